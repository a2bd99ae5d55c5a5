// Phrase classes of the engine's phrase retrieval index, each paired with a
// word class of the same name in the class manager.
#pragma once

#include "core/brevit/api/brevit.h"

#include <cstdint>

struct BrevitEngine;

// Adds a phrase from text to the named class, or with phrase id 0xFFFFFFFF
// only asks whether the class holds it; out: 1 added (or held).
EBrevit BrevitPriv_AddIRPhrase(BrevitEngine* engine, const char* className, const uint16_t* text,
                               uint32_t phraseId, int32_t* out);
