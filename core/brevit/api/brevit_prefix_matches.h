// The engine's cache of vocabulary words matching a typed prefix, so that a
// caller walking the matches of one prefix by index reads the vocabulary
// once. Every change of word activity empties it.
#pragma once

#include "core/brevit/api/brevit.h"

#include <cstdint>

inline constexpr int32_t kBrevitPrefixMatchMax = 20;

struct BrevitPrefixMatches {
    uint16_t* text;          // the prefix the matches are for; null until first use
    int32_t capacity;        // characters of text, terminator included
    int32_t flagA;
    int32_t flagB;
    int32_t count;           // the vocabulary's full match count
    VocId ids[kBrevitPrefixMatchMax];
};

// Empty: no text buffer, no matches.
void BrevitPriv_InitializePrefixMatchData(BrevitEngine* engine);
// Frees the text buffer (engine destruction).
void BrevitPriv_FreePrefixMatchData(BrevitEngine* engine);
// Forgets the cached prefix and its matches, keeping the buffer.
void BrevitPriv_ClearCachedLookup(BrevitEngine* engine);
