// Word starts of the linear-chain search: the rescoring-word list and the
// frame seeds it gives, the new-word list and the cost of each new word,
// merging word starts (find-or-add), the run-time tree table and the frame's
// best costs.
#include "core/brevit/search/linch_decoder.h"

#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/linch_decoder_parts.h"
#include "core/brevit/search/linch_successors.h"
#include "core/brevit/search/search_framework_calls.h"
#include "core/brevit/search/search_lexicon_calls.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// Size of the stack buffer in LinChDecoder_AddRescoreWord; pronunciations of a word beyond this
// count are left out.
constexpr int32_t kMaxWordProns = 200;

int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

// One record is held back for the end record that LinChDecoder_EndNewWordList writes at index
// newWordCount. With no pages the result is -1, which callers must treat as no room at all.
int32_t listCapacity(const LinChDecoder* d) { return kLinChPageRecords * d->newWordPageCount - 1; }

// The order of records with states: activeId high word without bit 31, then low word.
uint64_t stateKey(const LinChNewWord& r)
{
    // The key fits in 63 bits, and offerKey depends on that when it packs the key beside a 16-bit
    // pron.
    return (static_cast<uint64_t>(r.activeIdHigh & 0x7FFFFFFFu) << 32) | r.activeIdLow;
}

// Without states a pron alone is the key, so equal prons are one word start; with states the same
// pron may stand once for each state key.
int compareKeys(const LinChNewWord& a, const LinChNewWord& b, bool withStates)
{
    if (a.pron != b.pron)
        return a.pron < b.pron ? -1 : 1;
    if (!withStates)
        return 0;
    const uint64_t ka = stateKey(a), kb = stateKey(b);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

// The lower cost wins; a close call notes the loser when histories differ.
void merge(LinChDecoder* d, LinChNewWord* old, const LinChNewWord* offer)
{
    // Strictly lower, so on a tie the record already in the list stays.
    const bool offerWins = offer->cost < old->cost;
    if (d->closeCallOn && d->closeCalls != nullptr && offer->ref != old->ref) {
        const LinChNewWord* loser = offerWins ? old : offer;
        const LinChNewWord* winner = offerWins ? offer : old;
        // The first figure is the margin between the two, the second the loser's distance from the
        // frame's best. With old 120, offer 100 and bestCost 90 they are 20 and 30. The note must
        // come before the overwrite below, which destroys the old ref and cost.
        LinChDecoder_NoteCloseCall(d, loser->ref, winner->ref, static_cast<int16_t>(loser->cost - winner->cost),
                                   static_cast<int16_t>(loser->cost - d->bestCost));
    }
    // Only the history and the cost move over. In an expanded list pron is the link to the next
    // record, so copying the whole offer would cut the chain.
    if (offerWins) {
        old->ref = offer->ref;
        old->cost = offer->cost;
    }
}

int16_t lmScore(const LinChDecoder* d, uint16_t pron)
{
    if (!d->useLM)
        return 0;
    // The history is at most one word; without a context word its length is passed as 0 and the
    // word is scored with no history.
    const uint16_t history = static_cast<uint16_t>(d->contextWord);
    // The n-gram score is asked for by active id, so the pron has to be mapped first.
    const int32_t active = Voc_GetActiveIdFromPronId(d->base.vocabulary, pron, nullptr);
    return static_cast<int16_t>(Voc_ScoreNGram(d->base.vocabulary, &history, d->hasContext == 1 ? 1 : 0, active));
}

void offerSuccessor(LinChDecoder* d, int32_t k, int32_t base, const ConstraintSuccessor& s, bool trees)
{
    // Turns one constraint transition into a word start and offers it. ref is -1 because no word
    // history lies behind it.
    LinChNewWord r{};
    r.ref = -1;
    r.activeIdLow = ActiveId_Low(s.next);
    r.activeIdHigh = ActiveId_High(s.next) | (s.final ? kLinChFinalBit : 0u);
    r.pron = s.member;
    // A successor with a class tree is entered through the tree instead of as one word. It gets a
    // pron past the vocabulary: with 1000 entries, tree index 2 becomes 1003, so it cannot collide
    // with a real pron.
    if (trees && s.classTree != nullptr) {
        const int32_t index = LinChDecoder_FindOrAddExpandedState(d, k, r.activeIdLow, r.activeIdHigh, s.classTree);
        // A full tree table returns index 0, which is also a valid index, so the decoder state is
        // what tells failure apart.
        if (d->state == kDecoderStateFailed)
            return;
        r.pron = static_cast<uint16_t>(d->numVocEntries + 1 + index);
    }
    // The language model score uses s.member, not r.pron, because r.pron may by now be a tree slot
    // with no vocabulary entry.
    r.cost = static_cast<int16_t>(base + static_cast<int16_t>(s.score) + d->wordInsertionCost + lmScore(d, s.member));
    // The function pointer selects the list layout: plain, expanded without states, or expanded
    // with states.
    d->findOrAdd(d, &r);
}

void sortSeeds(int16_t* seeds, int32_t* count)
{
    // Seeds are stored as int16_t but are unsigned prons. Compared as signed numbers, those from
    // 32768 up would sort before all the others.
    auto* begin = reinterpret_cast<uint16_t*>(seeds);
    std::sort(begin, begin + *count);
    *count = static_cast<int32_t>(std::unique(begin, begin + *count) - begin);
}

} // namespace

// ---- rescoring words ----
void LinChDecoder_AddRescoreWord(LinChDecoder* d, int32_t activeWord, int32_t frame)
{
    uint16_t prons[kMaxWordProns];
    const uint32_t vocId = Voc_ActiveIdToVocId(d->base.vocabulary, activeWord);
    // The clamp keeps the loop inside the buffer even when the vocabulary reports more
    // pronunciations than fit.
    const int32_t n = std::min(Voc_GetPronIds(d->base.vocabulary, vocId, prons, kMaxWordProns), kMaxWordProns);
    for (int32_t i = 0; i < n; ++i)
        LinChDecoder_AddRescorePair(&d->base, static_cast<int16_t>(prons[i]), static_cast<int16_t>(frame));
}

// Orders by frame, then pron. A result of 0 means the same pron at the same frame, which
// LinChDecoder_SortRescoreList uses to drop duplicates.
int LinChDecoder_CompareRescoreWords(const void* a, const void* b)
{
    const auto* x = static_cast<const LinChRescoreWord*>(a);
    const auto* y = static_cast<const LinChRescoreWord*>(b);
    if (x->frame != y->frame)
        return x->frame < y->frame ? -1 : 1;
    return x->pron < y->pron ? -1 : x->pron > y->pron ? 1 : 0;
}

// Frame order is what lets the list builders stop at the first word too far ahead, and
// LinChDecoder_DropOldRescoreWords cut a prefix. It has to run after pairs are added and before
// those.
void LinChDecoder_SortRescoreList(LinChDecoder* d)
{
    if (d->rescoreCount < 1)
        return;
    std::qsort(d->rescoreWords, static_cast<size_t>(d->rescoreCount), sizeof(LinChRescoreWord),
               LinChDecoder_CompareRescoreWords);
    // kept counts the distinct entries at the front, and each entry is compared with the last one
    // kept. Sorted (frame, pron) pairs (5,7), (5,7), (6,2) leave two entries.
    int32_t kept = 1;
    for (int32_t i = 1; i < d->rescoreCount; ++i)
        if (LinChDecoder_CompareRescoreWords(&d->rescoreWords[i], &d->rescoreWords[kept - 1]) != 0)
            d->rescoreWords[kept++] = d->rescoreWords[i];
    d->rescoreCount = kept;
}

void LinChDecoder_DropOldRescoreWords(LinChDecoder* d)
{
    int32_t old = 0;
    // With seedKeepFrames 10 at frame 25, a word at frame 14 goes (24 < 25) and one at 15 stays.
    // The scan stops at the first word to keep, so the list must be sorted by frame.
    while (old < d->rescoreCount && d->rescoreWords[old].frame + d->seedKeepFrames < d->frameIndex)
        ++old;
    if (old == 0)
        return;
    // The ranges may overlap; a forward copy is valid because the destination starts before the
    // source.
    std::copy(d->rescoreWords + old, d->rescoreWords + d->rescoreCount, d->rescoreWords);
    d->rescoreCount -= old;
}

// ---- new-word list ----
void LinChDecoder_SortNewWords(LinChDecoder* d, int32_t first, int32_t last)
{
    // An in-place quicksort by pron alone, so records with equal prons end in no particular order.
    // Records are reached by index because the list is split into pages.
    while (first < last) {
        // The pivot is held by value, since the swaps below may move the record it came from.
        const uint16_t pivot = LinChDecoder_NewWordAt(d, (first + last) / 2)->pron;
        int32_t i = first, j = last;
        while (i <= j) {
            // Both scans stop at records equal to the pivot, which keeps them inside the range
            // without a bounds test.
            while (LinChDecoder_NewWordAt(d, i)->pron < pivot)
                ++i;
            while (LinChDecoder_NewWordAt(d, j)->pron > pivot)
                --j;
            if (i <= j)
                std::swap(*LinChDecoder_NewWordAt(d, i++), *LinChDecoder_NewWordAt(d, j--));
        }
        // The smaller side recursively, the larger by looping.
        if (j - first < last - i) {
            // Recursing only into the smaller side keeps the stack depth logarithmic in the list
            // length, even when the pivots split badly.
            LinChDecoder_SortNewWords(d, first, j);
            first = i;
        } else {
            LinChDecoder_SortNewWords(d, i, last);
            last = j;
        }
    }
}

// Closes the list with a record whose pron is kLinChNoPron. It sits at index newWordCount and is
// not counted, so this must be called again whenever the count changes.
void LinChDecoder_EndNewWordList(LinChDecoder* d)
{
    // A count equal to the capacity is still allowed, because the capacity already leaves out the
    // end record.
    if (d->newWordCount < 0 || d->newWordCount > listCapacity(d))
        return;
    LinChNewWord* end = LinChDecoder_NewWordAt(d, d->newWordCount);
    end->pron = kLinChNoPron;
    end->cost = 0;
}

// Adds the rescoring words that are due to whatever the list already holds, then sorts it, keeps
// one record per pron and closes it.
void LinChDecoder_BuildNewWordList(LinChDecoder* d)
{
    const int32_t capacity = listCapacity(d);
    if (capacity < 0)
        return;
    int32_t count = std::max(d->newWordCount, 0);
    for (int32_t i = 0; i < d->rescoreCount && count < capacity; ++i) {
        const LinChRescoreWord& w = d->rescoreWords[i];
        // With seedLeadFrames 5 at frame 20, words up to frame 25 are taken and one at 26 ends the
        // loop. Breaking is right only because the rescoring list is in frame order.
        if (w.frame - d->seedLeadFrames > d->frameIndex)
            break;
        LinChNewWord* r = LinChDecoder_NewWordAt(d, count++);
        r->pron = w.pron;
        // The word enters dead; LinChDecoder_ScoreNewWords or
        // LinChDecoder_NewWordSilenceContinuous gives it a real cost later.
        r->cost = kLinChDeadCost;
    }
    if (count > 1) {
        LinChDecoder_SortNewWords(d, 0, count - 1);
        // Equal prons are neighbours after the sort, so comparing with the last kept record finds
        // every duplicate.
        int32_t kept = 1;
        for (int32_t i = 1; i < count; ++i)
            if (LinChDecoder_NewWordAt(d, i)->pron != LinChDecoder_NewWordAt(d, kept - 1)->pron)
                *LinChDecoder_NewWordAt(d, kept++) = *LinChDecoder_NewWordAt(d, i);
        count = kept;
    }
    // A full list gives its last record to the end record.
    if (count == capacity)
        --count;
    d->newWordCount = count;
    // No count is ever -1, so the next find-or-add is bound to rebuild its index. A count that
    // merely happened to match would otherwise pass off the old index as current.
    d->offerIndexed = -1;
    LinChDecoder_EndNewWordList(d);
    const int32_t next = word(kBrevitParamLmNextWords);
    if (d->useLM && count >= 1 && count <= next && d->lmNextWords[0] != nullptr) {
        // The key belonged to the previous set of words, so it is reset along with them. Active
        // ids are stored in list order, and entry i must go on matching record i until the scores
        // are used.
        d->lmHistoryKey = -1;
        for (int32_t i = 0; i < count; ++i)
            d->lmNextWords[0][i] = static_cast<int16_t>(
                Voc_GetActiveIdFromPronId(d->base.vocabulary, LinChDecoder_NewWordAt(d, i)->pron, nullptr));
    }
}

void LinChDecoder_SortFrameSeedList(LinChDecoder* d)
{
    if (d->frameSeedWords != nullptr)
        sortSeeds(d->frameSeedWords, &d->frameSeedCount);
}

void LinChDecoder_BuildFrameSeedList(LinChDecoder* d)
{
    // Without a seed buffer the capacity is 0, and the filling below is skipped.
    const int32_t capacity = d->frameSeedWords != nullptr ? word(kBrevitParamSeedWords) : 0;
    d->frameSeedCount = 0;
    for (int32_t i = 0; i < d->rescoreCount && capacity > 0; ++i) {
        const LinChRescoreWord& w = d->rescoreWords[i];
        if (w.frame - d->seedLeadFrames > d->frameIndex)
            break;
        d->frameSeedWords[d->frameSeedCount++] = static_cast<int16_t>(w.pron);
        // When the buffer fills, sorting and dropping duplicates may free room. With capacity 4,
        // the seeds 7, 3, 7, 9 shrink to 3, 7, 9 and filling goes on; only a buffer full of
        // distinct seeds ends it.
        if (d->frameSeedCount == capacity) {
            LinChDecoder_SortFrameSeedList(d);
            if (d->frameSeedCount == capacity)
                break;
        }
    }
    LinChDecoder_SortFrameSeedList(d);
    // A full buffer gives up its highest seed, so the final count stays below the capacity.
    if (capacity > 0 && d->frameSeedCount == capacity)
        --d->frameSeedCount;
    // The constraints receive the seeds only once they are sorted and distinct; a zero result
    // fails the decoder.
    if (word(kBrevitParamRecordTreeState) == 0 &&
        ClassPair_SeedFrameWords(d->constraints, d->numConstraints, reinterpret_cast<uint16_t*>(d->frameSeedWords),
                                 d->frameSeedCount, d->frameIndex) == 0)
        d->state = kDecoderStateFailed;
}

// ---- costs of new words ----
void LinChDecoder_ScoreNewWords(LinChDecoder* d, int32_t base, uint16_t, uint32_t, uint32_t, int32_t)
{
    // Overwrites ref and cost of every record in the list, including the dead cost that
    // LinChDecoder_BuildNewWordList gave. Each word is scored on its own against the current
    // context word.
    for (int32_t i = 0; i < d->newWordCount; ++i) {
        LinChNewWord* r = LinChDecoder_NewWordAt(d, i);
        r->ref = -1;
        r->cost = static_cast<int16_t>(base + d->wordInsertionCost + lmScore(d, r->pron));
    }
}

void LinChDecoder_NewWordSilenceContinuous(LinChDecoder* d, int32_t base, uint16_t pron, uint32_t low, uint32_t high,
                                           int32_t node)
{
    const int32_t count = d->newWordCount;
    if (count < 1)
        return;
    // These are the conditions under which LinChDecoder_BuildNewWordList fills the active ids.
    // When one fails there is no batch to score, and the words are scored one by one.
    if (!d->useLM || count > word(kBrevitParamLmNextWords) || d->lmNextWords[0] == nullptr) {
        LinChDecoder_ScoreNewWords(d, base, pron, low, high, node);
        return;
    }
    const uint16_t history = static_cast<uint16_t>(d->contextWord);
    // The key returned here is passed in again on the next call, and LinChDecoder_BuildNewWordList
    // sets it back to -1 when the words change.
    d->lmHistoryKey = Voc_ScoreNextWords(d->base.vocabulary, d->hasContext == 1 ? 1 : 0, &history, count,
                                         reinterpret_cast<const uint16_t*>(d->lmNextWords[0]), d->lmHistoryKey,
                                         d->lmNextWords[1]);
    for (int32_t i = 0; i < count; ++i) {
        LinChNewWord* r = LinChDecoder_NewWordAt(d, i);
        r->ref = -1;
        // Score i belongs to record i, so the list must not be reordered between building it and
        // this point.
        r->cost = static_cast<int16_t>(base + d->wordInsertionCost + d->lmNextWords[1][i]);
    }
}

namespace {

// The start's words into an empty plain list, each a record of its own (the
// walk's flags say so): the records find-or-add would append one by one,
// written in the offers' order without its index, which the next offer
// rebuilds from them. False when that does not hold; the caller offers them.
bool startEmptyList(LinChDecoder* d, int32_t base, const ConstraintSuccessor* kept, int32_t n, uint8_t keys)
{
    const bool withStates = d->withStates != 0;
    // What makes a record distinct depends on the key in use: the position when states are kept,
    // otherwise the pron.
    const uint8_t distinct = withStates ? kLinChSuccessorsDistinctPositions : kLinChSuccessorsDistinctProns;
    // Each test rules out a case where plain appending would differ from find-or-add: class trees,
    // shared keys, language model scores, another list layout, no offer index, records already
    // present, or a list that might have to grow.
    if ((keys & kLinChSuccessorsNoTrees) == 0 || (keys & distinct) == 0 || d->useLM ||
        d->findOrAdd != LinChDecoder_FindOrAdd || d->offerSlots == nullptr || d->newWordCount != 0 ||
        n + 1 >= listCapacity(d))
        return false;
    bool unsorted = false;
    for (int32_t i = 0; i < n; ++i) {
        const ConstraintSuccessor& s = kept[i];
        LinChNewWord r{};
        r.ref = -1;
        r.activeIdLow = ActiveId_Low(s.next);
        r.activeIdHigh = ActiveId_High(s.next) | (s.final ? kLinChFinalBit : 0u);
        r.pron = s.member;
        r.cost = static_cast<int16_t>(base + static_cast<int16_t>(s.score) + d->wordInsertionCost);
        LinChNewWord* at = LinChDecoder_NewWordAt(d, i);
        // The same neighbour test that LinChDecoder_FindOrAdd makes when it appends, so
        // LinChDecoder_SortOfferedWords runs in the same cases.
        if (i > 0 && compareKeys(*LinChDecoder_NewWordAt(d, i - 1), r, withStates) > 0)
            unsorted = true;
        *at = r;
    }
    d->newWordCount = n;
    // The flag is only ever raised here; LinChDecoder_SortOfferedWords lowers it.
    if (unsorted)
        d->offersUnsorted = 1;
    d->offerIndexed = -1;
    return true;
}

} // namespace

// Offers, for each constraint, the words that can follow silence from its start position. A kept
// successor list is used where one is found; otherwise the constraint is walked with an iterator.
void LinChDecoder_NewWordSilenceConstraint(LinChDecoder* d, int32_t base, uint16_t, uint32_t, uint32_t, int32_t)
{
    for (int32_t k = 0; k < d->numConstraints && d->state != kDecoderStateFailed; ++k) {
        Constraint* con = d->constraints[k];
        int32_t n = 0;
        uint8_t keys = 0;
        const ConstraintSuccessor* kept =
            LinChSuccessors_Find(d, k, kConstraintSilencePron, Constraint_MakeActiveId(con, k), true, &n, &keys);
        if (kept != nullptr) {
            // This works only while the list is empty, so once one constraint has added words the
            // later ones go through find-or-add and merge with them.
            if (startEmptyList(d, base, kept, n, keys))
                continue;
            // The state is tested on each turn because an offer with a class tree can fill the
            // tree table and fail the decoder.
            for (int32_t i = 0; i < n && d->state != kDecoderStateFailed; ++i)
                offerSuccessor(d, k, base, kept[i], true);
            continue;
        }
        ConstraintIterator it{};
        ClassPair_InitIterator(con, &it);
        if (word(kBrevitParamRecordTreeState) != 0)
            ClassPair_SetIteratorWord(&it, -1, base);
        Constraint_IteratorInitFromActiveId(con, &it, kConstraintSilencePron, 0, Constraint_MakeActiveId(con, k),
                                            kConstraintNoPron);
        ConstraintSuccessor s{};
        while (Constraint_IteratorNext(con, &it, &s) != 0 && d->state != kDecoderStateFailed)
            offerSuccessor(d, k, base, s, true);
    }
}

// Like LinChDecoder_NewWordSilenceConstraint, but limited to the frame's seed words, so
// LinChDecoder_BuildFrameSeedList must have run first. Constraints that are not class pairs are
// passed over.
void LinChDecoder_NewWordSilenceFMConstraint(LinChDecoder* d, int32_t base, uint16_t, uint32_t, uint32_t, int32_t)
{
    const auto* seeds = reinterpret_cast<const uint16_t*>(d->frameSeedWords);
    for (int32_t k = 0; k < d->numConstraints; ++k) {
        Constraint* con = d->constraints[k];
        if (Constraint_GetType(con) != kConstraintTypeClassPair)
            continue;
        const ActiveId start = Constraint_MakeActiveId(con, k);
        int32_t n = ClassPair_GetFrameSeedTransitions(con, kConstraintSilencePron, kConstraintSilencePron, seeds, start,
                                                      d->frameSeedCount, d->fmTransitionCapacity, d->fmTransitions);
        // The count reported can exceed the buffer. The buffer is then replaced by a larger one
        // and the same query is made again.
        if (n > d->fmTransitionCapacity) {
            // Twice the count reported, sized in 64 bits.
            const uint64_t entries = 2ull * static_cast<uint64_t>(n);
            const uint64_t bytes = entries * sizeof(ConstraintSuccessor);
            // The old contents are not needed because the query is repeated. Pointer and capacity
            // are cleared together, so a failed allocation leaves an empty buffer and not a stale
            // size.
            DVKMem_Free(d->fmTransitions);
            d->fmTransitions = nullptr;
            d->fmTransitionCapacity = 0;
            // The capacity is kept as int32_t and the allocator takes a 32-bit byte count, so both
            // limits are checked before either cast.
            if (entries > INT32_MAX || bytes > 0xFFFFFFFFull ||
                (d->fmTransitions = static_cast<ConstraintSuccessor*>(DVKMem_Malloc(static_cast<uint32_t>(bytes)))) ==
                    nullptr) {
                d->state = kDecoderStateFailed;
                return;
            }
            d->fmTransitionCapacity = static_cast<int32_t>(entries);
            n = ClassPair_GetFrameSeedTransitions(con, kConstraintSilencePron, kConstraintSilencePron, seeds, start,
                                                  d->frameSeedCount, d->fmTransitionCapacity, d->fmTransitions);
        }
        // Transitions are offered with trees off, so each goes in under its own pron.
        for (int32_t i = 0; i < std::min(n, d->fmTransitionCapacity); ++i)
            offerSuccessor(d, k, base, d->fmTransitions[i], false);
    }
}

// ---- find-or-add ----
namespace {

uint32_t offerHash(const LinChNewWord& r, bool withStates)
{
    // Only the key goes into the hash. Cost and ref must stay out, or two offers of one word start
    // would land in different slots.
    uint64_t x = (uint64_t{r.pron} << 47) ^ (withStates ? stateKey(r) : 0u);
    // The pron sits at bit 47 and up, and the shift folds it down among the low bits. A multiply
    // carries only upwards, so this lets the pron affect the whole product, whose better mixed
    // upper half is returned.
    x ^= x >> 31;
    x *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(x >> 32);
}

// Must agree with offerHash and compareKeys on what a key is; a field counted in one and not in
// the others would split or join records wrongly.
bool sameKey(const LinChNewWord& a, const LinChNewWord& b, bool withStates)
{
    return a.pron == b.pron && (!withStates || stateKey(a) == stateKey(b));
}

// The index slot of the record's key: its record, or the empty slot it
// would take. Inline: every offer probes, and a call cost more than the
// probe.
[[gnu::always_inline]] inline LinChOfferSlot* offerSlot(LinChDecoder* d, const LinChNewWord& r, bool withStates)
{
    // The table size is a power of two, so the mask wraps the probe round to the start.
    const uint32_t mask = d->offerSlotMask;
    for (uint32_t at = offerHash(r, withStates) & mask;; at = (at + 1) & mask) {
        LinChOfferSlot* slot = &d->offerSlots[at];
        // A slot from another epoch counts as empty, and testing that first keeps its old index
        // from being followed. Slots are never emptied singly within an epoch, so the first empty
        // one proves the key absent.
        if (slot->epoch != d->offerEpoch || sameKey(*LinChDecoder_NewWordAt(d, slot->index), r, withStates))
            return slot;
    }
}

void newOfferEpoch(LinChDecoder* d)
{
    // Raising the epoch empties the whole index without touching the slots. Epoch 0 is kept for
    // slots never used, so the live epoch must never be 0.
    if (++d->offerEpoch == 0) {
        // Wrapped: every slot is cleared so no old epoch can match again.
        for (uint32_t i = 0; i <= d->offerSlotMask; ++i)
            d->offerSlots[i].epoch = 0;
        d->offerEpoch = 1;
    }
}

// The list changed outside find-or-add (a new frame, a rebuilt or sorted
// list): the index starts again from the records it holds.
void reindexOffers(LinChDecoder* d, bool withStates)
{
    newOfferEpoch(d);
    for (int32_t i = 0; i < d->newWordCount; ++i) {
        // If two records share a key, the slot ends up pointing at the later one.
        LinChOfferSlot* slot = offerSlot(d, *LinChDecoder_NewWordAt(d, i), withStates);
        slot->epoch = d->offerEpoch;
        slot->index = i;
    }
    // Index and list are in step while this equals newWordCount; that is the test
    // LinChDecoder_FindOrAdd makes.
    d->offerIndexed = d->newWordCount;
}

// A record's sort key with its place in the list: pron, then (with states)
// the state key, then the place; compared as one 128-bit number.
struct OfferKey {
    // The pron in the top 16 bits, then the upper 48 bits of the state key.
    uint64_t high;
    // The lower 15 bits of the state key from bit 48 up, with the place in the list in the low 32
    // bits.
    uint64_t low;
    bool operator<(const OfferKey& o) const { return high != o.high ? high < o.high : low < o.low; }
};

OfferKey offerKey(const LinChNewWord& r, bool withStates, int32_t index)
{
    const uint64_t state = withStates ? stateKey(r) : 0u;  // 63 bits
    // Pron 2, state key 0x8001 and place 5 give high = (2 << 48) | 1 and low = (1 << 48) | 5.
    return {(uint64_t{r.pron} << 48) | (state >> 15), ((state & 0x7FFFu) << 48) | static_cast<uint32_t>(index)};
}

// The scratch holds the records and, after them, their keys.
OfferKey* offerKeys(LinChDecoder* d) { return reinterpret_cast<OfferKey*>(d->offerScratch + d->offerScratchCapacity); }

} // namespace

// Half as many pages again, the offer index and sort scratch with them;
// records stay where they are, so the list's contents keep their places.
static bool growOfferedList(LinChDecoder* d)
{
    // One page becomes two, four become six. The sum is made in 64 bits so it cannot overflow
    // before the check.
    const int64_t pages = int64_t{d->newWordPageCount} + std::max(1, d->newWordPageCount / 2);
    if (pages > INT32_MAX / kLinChPageRecords)
        return false;
    // The index grows before the pages. If the pages then fail, the index is only larger than
    // needed, and the list is never larger than its index.
    return LinChDecoder_ReserveOfferIndex(d, static_cast<int32_t>(pages)) != 0 &&
           LinChDecoder_GrowPages(reinterpret_cast<void***>(&d->newWordPages), &d->newWordPageCount,
                                  static_cast<int32_t>(pages), sizeof(LinChNewWord)) != 0;
}

int32_t LinChDecoder_ReserveOfferIndex(LinChDecoder* d, int32_t pages)
{
    const int64_t records = int64_t{kLinChPageRecords} * pages;
    // At most half full, so a probe ends soon.
    uint64_t size = 1;
    // The smallest power of two that is at least twice the records: 1000 records give 2048 slots.
    while (size < 2 * static_cast<uint64_t>(records))
        size <<= 1;
    // Nothing is done when both the slots and the scratch are already large enough, so the call
    // can be repeated cheaply and never shrinks them.
    if (d->offerSlots != nullptr && size <= uint64_t{d->offerSlotMask} + 1 && records <= d->offerScratchCapacity)
        return 1;
    const uint64_t scratchBytes = static_cast<uint64_t>(records) * (sizeof(LinChNewWord) + sizeof(OfferKey));
    if (size * sizeof(LinChOfferSlot) > 0xFFFFFFFFull || scratchBytes > 0xFFFFFFFFull)
        return 0;
    // Zeroed slots carry epoch 0, and the epoch starts at 1 below, so the new table reads as
    // empty.
    auto* slots = static_cast<LinChOfferSlot*>(DVKMem_Calloc(static_cast<uint32_t>(size * sizeof(LinChOfferSlot))));
    auto* scratch = static_cast<LinChNewWord*>(DVKMem_Malloc(static_cast<uint32_t>(scratchBytes)));
    // Both blocks must be there before the old ones are freed; on failure the decoder keeps its
    // previous index and scratch intact.
    if (slots == nullptr || scratch == nullptr) {
        DVKMem_Free(slots);
        DVKMem_Free(scratch);
        return 0;
    }
    DVKMem_Free(d->offerSlots);
    DVKMem_Free(d->offerScratch);
    d->offerSlots = slots;
    d->offerSlotMask = static_cast<uint32_t>(size - 1);
    d->offerEpoch = 1;
    d->offerIndexed = -1;
    d->offerScratch = scratch;
    d->offerScratchCapacity = static_cast<int32_t>(records);
    return 1;
}

// Returns 1 when the offer was merged or added and 0 when it was dropped.
int32_t LinChDecoder_FindOrAdd(LinChDecoder* d, const LinChNewWord* record)
{
    if (d->offerSlots == nullptr)
        return 0;
    const bool withStates = d->withStates != 0;
    if (d->offerIndexed != d->newWordCount)
        reindexOffers(d, withStates);
    LinChOfferSlot* slot = offerSlot(d, *record, withStates);
    // A slot of the current epoch can only have been returned for an equal key, so the offer
    // competes with that record.
    if (slot->epoch == d->offerEpoch) {
        merge(d, LinChDecoder_NewWordAt(d, slot->index), record);
        return 1;
    }
    // A full list would end the utterance with nothing heard, so it grows
    // instead (a class of thousands of members offers them all in one
    // frame); only a failed allocation drops the offer.
    if (d->newWordCount + 1 >= listCapacity(d)) {
        if (!growOfferedList(d))
            return 0;
        // Growing may have replaced the slot table, which leaves the slot found earlier pointing
        // into freed memory. The index is rebuilt and the key probed again.
        reindexOffers(d, withStates);
        slot = offerSlot(d, *record, withStates);
    }
    const int32_t at = d->newWordCount++;
    // Comparing with the last record is enough, since a list is sorted when each neighbouring pair
    // is. Sorting itself waits for LinChDecoder_SortOfferedWords.
    if (at > 0 && compareKeys(*LinChDecoder_NewWordAt(d, at - 1), *record, withStates) > 0)
        d->offersUnsorted = 1;
    *LinChDecoder_NewWordAt(d, at) = *record;
    slot->epoch = d->offerEpoch;
    slot->index = at;
    // Keeps the index in step, so the next offer need not rebuild it.
    d->offerIndexed = d->newWordCount;
    return 1;
}

void LinChDecoder_SortOfferedWords(LinChDecoder* d)
{
    // In an expanded list the position is the pron and records are linked by index, so its records
    // must not move.
    if (d->expanded || !d->offersUnsorted)
        return;
    d->offersUnsorted = 0;
    const int32_t count = std::min(d->newWordCount, d->offerScratchCapacity);
    if (count < 2 || d->offerScratch == nullptr)
        return;
    const bool withStates = d->withStates != 0;
    OfferKey* keys = offerKeys(d);
    // The records are copied out first because writing them back in sorted order would overwrite
    // ones not yet placed.
    for (int32_t i = 0; i < count; ++i) {
        d->offerScratch[i] = *LinChDecoder_NewWordAt(d, i);
        keys[i] = offerKey(d->offerScratch[i], withStates, i);
    }
    // Keys are unique in the list, so the places never decide the order.
    std::sort(keys, keys + count);
    for (int32_t i = 0; i < count; ++i)
        *LinChDecoder_NewWordAt(d, i) = d->offerScratch[keys[i].low & 0xFFFFFFFFu];
    // The count is unchanged but the places are not, so the index has to be marked stale by hand.
    d->offerIndexed = -1;
}

// The expanded list's slot for the record's pron: null past the list (the
// offer is dropped) or when an empty slot took the record whole.
static LinChNewWord* expandedSlot(LinChDecoder* d, const LinChNewWord* record)
{
    if (record->pron >= d->newWordSlots - 1)
        return nullptr;
    LinChNewWord* head = LinChDecoder_NewWordAt(d, record->pron);
    // The dead cost marks an empty slot; any other cost means the offer must compete with what is
    // there.
    if (head->cost != kLinChDeadCost)
        return head;
    *head = *record;
    // The slot number already tells the pron, so the field serves as the link to the next record,
    // and kLinChNoPron ends the chain.
    head->pron = kLinChNoPron;
    return nullptr;
}

int32_t LinChDecoder_FindOrAddExpandedNoStates(LinChDecoder* d, const LinChNewWord* record)
{
    const int32_t slot = record->pron;
    // Null from expandedSlot can mean dropped or stored. Ruling out the range first leaves stored
    // as the only meaning below.
    if (slot >= d->newWordSlots - 1)
        return 0;
    LinChNewWord* head = expandedSlot(d, record);
    if (head == nullptr)
        return 1;
    merge(d, head, record);
    return 1;
}

// Each vocabulary slot heads a chain of records with ascending state keys, one for each key. The
// head stays in its slot and further records are taken from the end of the list.
int32_t LinChDecoder_FindOrAddExpandedStates(LinChDecoder* d, const LinChNewWord* record)
{
    const int32_t slot = record->pron;
    if (slot >= d->newWordSlots - 1)
        return 0;
    LinChNewWord* head = expandedSlot(d, record);
    if (head == nullptr)
        return 1;
    // Slots past the vocabulary belong to class trees, which have a table entry for each state
    // already, so they hold one record and no chain.
    if (slot > d->numVocEntries) {
        merge(d, head, record);
        return 1;
    }
    const uint64_t key = stateKey(*record);
    int32_t previous = -1;
    int32_t at = slot;
    // Stops at the first record whose key is not below the offer's, which is either its equal or
    // the one it goes in front of.
    while (at != kLinChNoPron && stateKey(*LinChDecoder_NewWordAt(d, at)) < key) {
        previous = at;
        at = LinChDecoder_NewWordAt(d, at)->pron;
    }
    if (at != kLinChNoPron && stateKey(*LinChDecoder_NewWordAt(d, at)) == key) {
        merge(d, LinChDecoder_NewWordAt(d, at), record);
        return 1;
    }
    // A free record from the end; links are 16-bit indices.
    const int32_t free = d->newWordCount;
    // kLinChNoPron ends a chain and so cannot serve as an index; the first test leaves one record
    // spare at the end of the pages.
    if (kLinChPageRecords * d->newWordPageCount - free < 2 || free >= kLinChNoPron)
        return 0;
    ++d->newWordCount;
    LinChNewWord* taken = LinChDecoder_NewWordAt(d, free);
    if (previous < 0) {
        // Before the head: the head's contents move out, the head takes the offer.
        *taken = *head;
        *head = *record;
        // The moved record kept the old head's link when it was copied, so only the new head needs
        // one.
        head->pron = static_cast<uint16_t>(free);
    } else {
        *taken = *record;
        // With chained keys 5 and 9 and an offer of 7, the new record points to 9 and the record
        // of 5 is then pointed at it. At the end of the chain the link copied is kLinChNoPron.
        taken->pron = static_cast<uint16_t>(at);
        LinChDecoder_NewWordAt(d, previous)->pron = static_cast<uint16_t>(free);
    }
    return 1;
}

int32_t LinChDecoder_FindOrAddExpandedState(LinChDecoder* d, int32_t constraintIndex, uint32_t, uint32_t activeIdHigh,
                                            LexTree* tree)
{
    // The state is the 18 bits from bit 3 of the high word up.
    const int32_t state = static_cast<int32_t>((activeIdHigh >> 3) & 0x3FFFFu);
    // A tree is shared only for the same state of the same constraint, and where tags are kept,
    // under the current tag.
    for (int32_t i = 0; i < d->numTrees; ++i)
        if (d->treeIds[i] == state && d->treeWords[i] == constraintIndex &&
            (d->treeTags == nullptr || d->treeTags[i] == d->treeTag))
            return i;
    if (d->numTrees >= d->treeCapacity || d->trees == nullptr) {
        // The returned 0 is no usable index here; offerSuccessor checks the failed state before
        // using it.
        d->state = kDecoderStateFailed;
        return 0;
    }
    const int32_t i = d->numTrees++;
    d->trees[i] = tree;
    d->treeWords[i] = static_cast<int16_t>(constraintIndex);
    d->treeIds[i] = state;
    if (d->treeTags != nullptr)
        d->treeTags[i] = d->treeTag;
    return i;
}

// ---- best costs ----
void LinChDecoder_UpdateFrameBest(LinChDecoder* d)
{
    // Starts from the present best, so the call can lower it but never raise it.
    int16_t best = d->bestCost;
    if (!d->expanded) {
        for (int32_t i = 0; i < d->newWordCount; ++i)
            best = std::min(best, LinChDecoder_NewWordAt(d, i)->cost);
    } else {
        // The highest tree slot is numVocEntries + 1 + (treeCapacity - 1), which is this sum; the
        // other bound is the last slot that expandedSlot accepts.
        const int32_t last = std::min(d->treeCapacity + d->numVocEntries, d->newWordSlots - 2);
        for (int32_t slot = 0; slot <= last; ++slot) {
            // An empty slot may hold an old link, so it must be skipped before its chain is
            // followed.
            if (LinChDecoder_NewWordAt(d, slot)->cost == kLinChDeadCost)
                continue;
            for (int32_t at = slot; at != kLinChNoPron; at = LinChDecoder_NewWordAt(d, at)->pron) {
                best = std::min(best, LinChDecoder_NewWordAt(d, at)->cost);
                // A tree slot holds a single record, so its link is not followed.
                if (slot > d->numVocEntries)
                    break;
            }
        }
    }
    d->bestCost = best;
}

// Takes the tightest of three limits and returns it relative to bestCost. With bestCost 100 and
// newWordBeam 50, bestWordEndCost 120 and wordEndBeam 20, and pruneThreshold 145, the limits are
// 150, 140 and 145, so the result is 40.
int32_t LinChDecoder_GetWordEndLimit(LinChDecoder* d)
{
    int16_t threshold = static_cast<int16_t>(d->bestCost + d->newWordBeam);
    threshold = std::min(threshold, static_cast<int16_t>(d->bestWordEndCost + d->wordEndBeam));
    threshold = std::min(threshold, d->pruneThreshold);
    int32_t limit = threshold;
    // With more word ends than wordEndCap, the histogram supplies the threshold, given the beam
    // limit as an argument.
    if (d->wordEndHistogram != nullptr && d->wordEndHistogram->count > d->wordEndCap)
        limit = Histogram_GetPruneThreshold(d->wordEndHistogram, d->wordEndCap, d->bestCost, threshold);
    return limit - d->bestCost;
}

int32_t LinChDecoder_IsSettled(LinChDecoder* d)
{
    // While the silence hypothesis is alive the result is 0, whatever the best word is.
    if (d->silenceHyp.cost[0] < kLinChDeadCost)
        return 0;
    // Once silence is dead, a best pron equal to garbagePron settles it at once; otherwise
    // bestModel must be 0.
    if (d->bestPron == d->garbagePron)
        return 1;
    return d->bestModel == 0 ? 1 : 0;
}
