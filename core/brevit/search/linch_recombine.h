// Member ends across classes. A word that ends a member of a class whose
// members are all one word long has a future that depends only on the
// class's outgoing transitions, its end flag and end score: in classes alike
// in these, the records of one pron at one phone differ only in the paths
// behind them (a family name after each of a phone book's first names).
// Each record keeps its own class position, so each path keeps its own
// words, scores and frames; but of each state of such records only the K
// cheapest live on, K being the length of the engine's choice lists
// (parameter word 207): a state with K cheaper rivals of the same future
// leads to no choice a list keeps, as every rival's path ends cheaper than
// any path through it. A caller asking for more choices than that gets the
// flat search's first K, then what survived. The cost grows with K: a
// family name is searched after K first names where one key served before.
#pragma once

#include "core/brevit/search/constraint.h"

#include <cstdint>

struct LinChDecoder;
struct LinChNewWord;

// Finds the classes alike in the decoder's constraints; without memory the
// search keeps every record, as the flat search does.
void LinChRecombine_Build(LinChDecoder* decoder);
void LinChRecombine_Clear(LinChDecoder* decoder);
// Kills the states that have K cheaper rivals, on the list the frame's
// update has just written (from the bottom of the page space).
void LinChRecombine_Prune(LinChDecoder* decoder);
// A new-word list begins: offers from here on start words together.
void LinChRecombine_NewOffers(LinChDecoder* decoder);
// A word offered at position next of constraint k (the new-word record r,
// its pron and cost set): false when it is dealt with here, turned away
// because K other classes alike offered the pron cheaper to the same list
// (every path from it would end dearer than theirs) or held until the list's
// last offer; true when the caller adds it now.
bool LinChRecombine_Admit(LinChDecoder* decoder, int32_t k, ActiveId next, const LinChNewWord& r);
// After the list's last offer: drops the offers that K other classes alike
// beat, which the order of the offers let in, and adds the held ones that
// none beat.
void LinChRecombine_FilterOffers(LinChDecoder* decoder);
