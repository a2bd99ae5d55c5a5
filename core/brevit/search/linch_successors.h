// The successors of a grammar position, walked once an utterance. A word
// ends in frame after frame at the same position (and the grammar's start is
// offered after every frame of silence), and its successors are the same
// each time, so the walk is kept and replayed.
#pragma once

#include "core/brevit/search/constraint.h"

#include <cstdint>

struct LinChDecoder;
struct LinChSuccessorCache;

// The successors of constraint k at position after a word with pron
// previous, or (fromStart) of the constraint's start after silence, in the
// iterator's order. Null when they cannot be kept: the caller walks them.
const ConstraintSuccessor* LinChSuccessors_Find(LinChDecoder* decoder, int32_t k, uint16_t previous,
                                                ActiveId position, bool fromStart, int32_t* count);
// Forgets every walk: the constraints may differ in the next utterance.
void LinChSuccessors_Reset(LinChDecoder* decoder);
void LinChSuccessors_Free(LinChDecoder* decoder);
