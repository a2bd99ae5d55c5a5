// The successors of a grammar position, walked once an utterance. A word
// ends in frame after frame at the same position (and the grammar's start is
// offered after every frame of silence), and its successors are the same
// each time, so the walk is kept and replayed.
#pragma once

#include "core/brevit/search/constraint.h"

#include <cstdint>

struct LinChDecoder;

// A slot of the index: a walked position and its run in the entries; a
// count of -1 marks a walk too long to keep.
struct LinChSuccessorSlot {
    uint64_t position;
    uint32_t epoch;
    uint16_t previous;
    uint8_t fromStart;
    uint8_t keys;  // kLinChSuccessors* flags of a walk from the start
    int32_t start;
    int32_t count;
};

// What a kept walk from a constraint's start holds: no run-time tree word,
// and no two successors with the same new-word key (pron alone, or pron
// and position without the end bit), so each makes a record of its own.
inline constexpr uint8_t kLinChSuccessorsNoTrees = 1;
inline constexpr uint8_t kLinChSuccessorsDistinctProns = 2;
inline constexpr uint8_t kLinChSuccessorsDistinctPositions = 4;

struct LinChSuccessorCache {
    LinChSuccessorSlot* slots;
    uint32_t mask;
    uint32_t epoch;
    int32_t used;
    ConstraintSuccessor* entries;
    int32_t count;
    int32_t capacity;
};

// The successors of constraint k at position after a word with pron
// previous, or (fromStart) of the constraint's start after silence, in the
// iterator's order. Null when they cannot be kept: the caller walks them.
// keys, when given, receives the walk's kLinChSuccessors* flags (0 but
// for a walk from the start).
const ConstraintSuccessor* LinChSuccessors_Find(LinChDecoder* decoder, int32_t k, uint16_t previous,
                                                ActiveId position, bool fromStart, int32_t* count,
                                                uint8_t* keys = nullptr);
// Forgets every walk: the constraints may differ in the next utterance.
// Made at the first utterance; 0 when it cannot be.
int32_t LinChSuccessors_Reset(LinChDecoder* decoder);
void LinChSuccessors_Free(LinChDecoder* decoder);
