// Calls of the vocabulary's matcher (Voc_GetMatches) from other objects,
// counted by a linker wrap in this directory's test.
#pragma once

#include <cstdint>

int32_t& vocMatcherCalls();
