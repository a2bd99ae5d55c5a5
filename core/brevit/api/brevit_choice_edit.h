// The insertion behind BrevitChoiceList_Insert, saying why it refused.
#pragma once

#include "core/brevit/api/brevit.h"

#include <cstdint>

struct BrevitChoiceList;
struct Constraint;

// One choice to insert; every per-word array holds wordCount entries.
struct BrevitChoiceInsert {
    int32_t start;
    int32_t score;
    int16_t grammarShare;
    Constraint* constraint;
    int32_t wordCount;
    const VocId* words;
    const uint8_t* classEnds;
    const uint32_t* classIds;
    const uint32_t* memberValues;
    const uint8_t* classStarts;
    const uint16_t* decoderValues;
    int32_t updateConfidence;
};

inline constexpr int32_t kBrevitInsertDone = 0;
inline constexpr int32_t kBrevitInsertRefusedForRoom = 1;
inline constexpr int32_t kBrevitInsertRefusedForTwin = 2;

// The new position, or -1 with the reason in refusal.
int32_t BrevitPriv_InsertChoice(BrevitEngine* engine, BrevitChoiceList* list,
                                const BrevitChoiceInsert& choice, int32_t* refusal);
