// Shared pieces of the text entry points: reading a word's forms, the
// spacing and capitalisation of a word after others, and the mapping of the
// callers' tokenising modes onto the vocabulary's tokeniser kinds.
#pragma once

#include "core/brevit/api/brevit.h"

#include <cstdint>

// Tokeniser kinds handed to the vocabulary.
inline constexpr int32_t kBrevitTokenizeRecognition = 1;
inline constexpr int32_t kBrevitTokenizeSynthesis = 4;

// The tokeniser kind of a caller's mode: 1, 2 and 3 recognition (1); 4, 5
// and 6 the script-aware kinds 7, 8 and 9; anything else 0.
int32_t BrevitPriv_MapTokenizeKind(int32_t mode);

// A word's surface (surface true) or spoken form copied into buffer: 0, 4
// for an id not in use, 10 when cut to capacity - 1 characters.
EBrevit BrevitPriv_CopyWordForm(BrevitEngine* engine, VocId wordId, bool surface, int32_t capacity,
                                uint16_t* buffer);

// The spaces before the k-th id of list (k from 1; list[0] is the context)
// and whether its first letter is capitalised, from at most the ten ids
// before it. Nothing for an id not in use: false.
bool BrevitPriv_GetWordFormatting(BrevitEngine* engine, const VocId* list, int32_t k, int32_t* spaces,
                                  int32_t* capitalise);
