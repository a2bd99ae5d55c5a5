/*
 * Gives the shared block pointer its one definition, initially null.
 */
#include "core/brevit/runtime/brevit_global_parameters.h"

BrevitGlobalParameters* gpBrevitGlobalParameters = nullptr;
