// Recombination of member ends across classes. A word that ends a member of
// a class whose members are all one word long has a future that depends only
// on the class's outgoing transitions, its end flag and end score: records
// at such ends in classes alike in these are keyed by the first such class,
// so chains that reach the same word from different first words recombine.
// The winning path's own position is recovered from its back-pointer when
// the word's result-graph node is made.
#pragma once

#include "core/brevit/search/constraint.h"

#include <cstdint>

struct LinChDecoder;

// Finds the classes alike in the decoder's constraints; without memory the
// search keys every member on its own, as before.
void LinChRecombine_Build(LinChDecoder* decoder);
void LinChRecombine_Clear(LinChDecoder* decoder);
// The key a successor of constraint k is offered under.
ActiveId LinChRecombine_Key(LinChDecoder* decoder, int32_t k, ActiveId next);
// The position of a word started from parent, in place of its key.
void LinChRecombine_Restore(LinChDecoder* decoder, uint32_t parent, uint16_t pron, uint32_t* low, uint32_t* high);
