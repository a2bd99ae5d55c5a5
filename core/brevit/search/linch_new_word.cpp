// New words from a word end: the successors of the ending word's grammar
// position (through the constraint's iterator, with or without a language
// model, or through the frame's seed transitions), or the fixed word slots
// of continuous search.
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/linch_decoder_parts.h"
#include "core/brevit/search/linch_recombine.h"
#include "core/brevit/search/linch_search.h"
#include "core/brevit/search/linch_successors.h"
#include "core/brevit/search/search_framework_calls.h"
#include "core/brevit/search/search_lexicon_calls.h"

#include <algorithm>

namespace {

// Parameter words come back unsigned; the cast lets them be compared with signed counts such as
// newWordCount.
int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

// The constraint index is the ten bits 21 to 30, so it lies in 0 .. 1023 and is never negative: a
// high word of 0x00600000 gives 3. Callers need only check the upper bound.
int32_t constraintOf(uint32_t high) { return static_cast<int32_t>((high >> 21) & 0x3FFu); }

// The final bit is laid over the position in the high word by offer(). It must come off first, or
// a final and a non-final record of one position would look up different ids.
ActiveId positionOf(uint32_t low, uint32_t high) { return ActiveId_FromWords(high & ~kLinChFinalBit, low); }

// A successor becomes a new-word record when its cost stays within the
// threshold; tree words take the slot of their tree.
void offer(LinChDecoder* d, int32_t k, int32_t cost, int32_t node, const ConstraintSuccessor& s)
{
    // A cost equal to the threshold still passes.
    if (cost > d->pruneThreshold)
        return;
    LinChNewWord r{};
    r.ref = node;
    r.second = 0;
    r.activeIdLow = ActiveId_Low(s.next);
    r.activeIdHigh = ActiveId_High(s.next) | (s.final != 0 ? kLinChFinalBit : 0u);
    r.pron = s.member;
    if (s.classTree != nullptr) {
        const int32_t index = LinChDecoder_FindOrAddExpandedState(d, k, r.activeIdLow, r.activeIdHigh, s.classTree);
        // The lookup can fail the decoder, and its index then must not be turned into a pron.
        if (d->state == kDecoderStateFailed)
            return;
        // Tree records are numbered above the vocabulary: with 1000 entries, index 0 becomes pron
        // 1001. The recombination code tells them from words by pron > numVocEntries.
        r.pron = static_cast<uint16_t>(d->numVocEntries + 1 + index);
    }
    r.cost = static_cast<int16_t>(cost);
    // A refusal means either that the offer is beaten or that it is held; held offers reach
    // findOrAdd later, in LinChRecombine_FilterOffers. The record must be complete here, cost
    // included, since it is copied as it stands. Tree words skip the weighing.
    if (d->recombine != nullptr && s.classTree == nullptr && !LinChRecombine_Admit(d, k, s.next, r))
        return;
    d->findOrAdd(d, &r);
}

void startIterator(LinChDecoder* d, Constraint* con, ConstraintIterator* it, int32_t cost, uint16_t pron,
                   uint32_t low, uint32_t high, int32_t node)
{
    ClassPair_InitIterator(con, it);
    // The ending word's node and cost go into the iterator only when this parameter is set.
    if (word(kBrevitParamRecordTreeState) != 0)
        ClassPair_SetIteratorWord(it, node, cost);
    Constraint_IteratorInit(con, it, pron, 0, positionOf(low, high), kConstraintNoPron);
    (void)d;
}

// Successors come from the kept list when there is one, otherwise from running the constraint's
// iterator. Both ways go through offerOne, so costs are formed alike.
void iterate(LinChDecoder* d, int32_t cost, uint16_t pron, uint32_t low, uint32_t high, int32_t node, bool withLM)
{
    const int32_t k = constraintOf(high);
    if (k >= d->numConstraints)
        return;
    // The ending word is the whole n-gram history, so it is looked up once for all successors;
    // without the model the 0 is never read.
    const uint16_t ending = withLM ? Voc_GetActiveIdFromPronId(d->base.vocabulary, pron, nullptr) : uint16_t{0};
    auto offerOne = [&](const ConstraintSuccessor& s) {
        // The score is read as signed 16 bits and summed in 32, so the sum cannot wrap before
        // offer() compares it with the threshold.
        int32_t added = static_cast<int16_t>(s.score);
        // For a plain word the n-gram score replaces the transition score; a tree successor keeps
        // its transition score.
        if (withLM && s.classTree == nullptr)
            added = Voc_ScoreNGram(d->base.vocabulary, &ending, 1,
                                   Voc_GetActiveIdFromPronId(d->base.vocabulary, s.member, nullptr));
        offer(d, k, cost + added, node, s);
    };
    int32_t n = 0;
    const ConstraintSuccessor* kept = LinChSuccessors_Find(d, k, pron, positionOf(low, high), false, &n);
    // A list that is found but empty also ends here: the iterator is run only when no list exists.
    if (kept != nullptr) {
        for (int32_t i = 0; i < n && d->state != kDecoderStateFailed; ++i)
            offerOne(kept[i]);
        return;
    }
    Constraint* con = d->constraints[k];
    ConstraintIterator it{};
    startIterator(d, con, &it, cost, pron, low, high, node);
    ConstraintSuccessor s{};
    // The state is tested before the iterator advances, so nothing more is drawn after an offer
    // has failed the decoder.
    while (d->state != kDecoderStateFailed && Constraint_IteratorNext(con, &it, &s) != 0)
        offerOne(s);
}

// A slot of continuous search takes a strictly lower offer.
void offerSlot(LinChDecoder* d, LinChNewWord* slot, int32_t cost, int32_t node)
{
    // A tie keeps the earlier node: against a slot at 500, an offer of 500 loses and 499 wins. The
    // 16383 limit also keeps the cost within the slot's 16 bits.
    if (cost > 16383 || cost >= slot->cost)
    {
        // The losing offer is noted with its margin and its distance from the best: offer 520,
        // slot 500, best 450 give 20 and 70. An unfilled slot or the same node is no rivalry.
        if (d->closeCallOn && d->closeCalls != nullptr && slot->cost != kLinChDeadCost && cost <= 16383 &&
            slot->ref != node)
            LinChDecoder_NoteCloseCall(d, node, slot->ref, static_cast<int16_t>(cost - slot->cost),
                                       static_cast<int16_t>(cost - d->bestCost));
        return;
    }
    // Here the slot's old holder is the loser, so this must run before the slot is overwritten.
    if (d->closeCallOn && d->closeCalls != nullptr && slot->cost != kLinChDeadCost && slot->ref != node)
        LinChDecoder_NoteCloseCall(d, slot->ref, node, static_cast<int16_t>(slot->cost - cost),
                                   static_cast<int16_t>(slot->cost - d->bestCost));
    slot->cost = static_cast<int16_t>(cost);
    slot->ref = node;
}

} // namespace

void LinChDecoderNoTimes_NewWordConstraintNoLM(LinChDecoder* d, int32_t cost, uint16_t pron, uint32_t low,
                                               uint32_t high, int32_t node)
{
    iterate(d, cost, pron, low, high, node, false);
}

void LinChDecoderNoTimes_NewWordConstraintWithLM(LinChDecoder* d, int32_t cost, uint16_t pron, uint32_t low,
                                                 uint32_t high, int32_t node)
{
    iterate(d, cost, pron, low, high, node, true);
}

void LinChDecoderNoTimes_NewWordFMConstraint(LinChDecoder* d, int32_t cost, uint16_t pron, uint32_t low,
                                             uint32_t high, int32_t node)
{
    const int32_t k = constraintOf(high);
    if (k >= d->numConstraints)
        return;
    Constraint* con = d->constraints[k];
    // Seed transitions exist only for class-pair constraints; other types get no new words by this
    // route.
    if (Constraint_GetType(con) != kConstraintTypeClassPair)
        return;
    const auto* seeds = reinterpret_cast<const uint16_t*>(d->frameSeedWords);
    const ActiveId at = positionOf(low, high);
    // The count returned may exceed the capacity passed in, which is how a buffer that is too
    // small shows itself.
    int32_t n = ClassPair_GetFrameSeedTransitions(con, pron, pron, seeds, at, d->frameSeedCount,
                                                  d->fmTransitionCapacity, d->fmTransitions);
    if (n > d->fmTransitionCapacity) {
        // Twice the count reported, sized in 64 bits.
        const uint64_t entries = 2ull * static_cast<uint64_t>(n);
        const uint64_t bytes = entries * sizeof(ConstraintSuccessor);
        // The allocator takes a 32-bit size and the capacity is a signed 32-bit count; a request
        // beyond either takes the same path as a failed allocation.
        auto* grown = entries <= INT32_MAX && bytes <= 0xFFFFFFFFull
                          ? static_cast<ConstraintSuccessor*>(DVKMem_Malloc(static_cast<uint32_t>(bytes)))
                          : nullptr;
        if (grown == nullptr) {
            d->state = kDecoderStateFailed;
            return;
        }
        // The old buffer is released only once the new one exists, so a failure leaves the
        // decoder's pointer and capacity matching. Nothing is copied, as the second call fills the
        // list afresh.
        DVKMem_Free(d->fmTransitions);
        d->fmTransitions = grown;
        d->fmTransitionCapacity = static_cast<int32_t>(entries);
        n = ClassPair_GetFrameSeedTransitions(con, pron, pron, seeds, at, d->frameSeedCount, d->fmTransitionCapacity,
                                              d->fmTransitions);
    }
    const uint16_t ending = d->useLM ? Voc_GetActiveIdFromPronId(d->base.vocabulary, pron, nullptr) : uint16_t{0};
    // The smaller of the two bounds keeps the loop inside the buffer even if the second count is
    // again above the capacity.
    for (int32_t i = 0; i < std::min(n, d->fmTransitionCapacity) && d->state != kDecoderStateFailed; ++i) {
        const ConstraintSuccessor& s = d->fmTransitions[i];
        // Unlike iterate(), this route adds the n-gram score on top of the transition score.
        int32_t c = cost + static_cast<int16_t>(s.score);
        if (d->useLM)
            c += Voc_ScoreNGram(d->base.vocabulary, &ending, 1,
                                Voc_GetActiveIdFromPronId(d->base.vocabulary, s.member, nullptr));
        offer(d, k, c, node, s);
    }
}

// Each slot's pron is fixed beforehand, so the grammar position is not needed; only cost and node
// compete for the slot.
void LinChDecoderNoTimes_NewWordContinuousSlots(LinChDecoder* d, int32_t cost, uint16_t pron, uint32_t, uint32_t,
                                                int32_t node)
{
    const uint16_t ending = d->useLM ? Voc_GetActiveIdFromPronId(d->base.vocabulary, pron, nullptr) : uint16_t{0};
    for (int32_t i = 0; i < d->newWordCount; ++i) {
        LinChNewWord* slot = LinChDecoder_NewWordAt(d, i);
        int32_t lm = 0;
        if (d->useLM)
            lm = Voc_ScoreNGram(d->base.vocabulary, &ending, 1,
                                Voc_GetActiveIdFromPronId(d->base.vocabulary, slot->pron, nullptr));
        offerSlot(d, slot, cost + lm, node);
    }
}

void LinChDecoderNoTimes_NewWordContinuous(LinChDecoder* d, int32_t cost, uint16_t pron, uint32_t low,
                                           uint32_t high, int32_t node)
{
    const int32_t count = d->newWordCount;
    // Scoring in one call needs the model, a word count within the parameter's limit and an
    // allocated word list. Otherwise the slots are scored one by one.
    if (!d->useLM || count > word(kBrevitParamLmNextWords) || d->lmNextWords[0] == nullptr) {
        LinChDecoderNoTimes_NewWordContinuousSlots(d, cost, pron, low, high, node);
        return;
    }
    const uint16_t ending = Voc_GetActiveIdFromPronId(d->base.vocabulary, pron, nullptr);
    // The word list must stand in slot order, because score i is added to slot i below. The
    // returned history key is stored and handed back at the next call.
    d->lmHistoryKey = Voc_ScoreNextWords(d->base.vocabulary, 1, &ending, count,
                                         reinterpret_cast<const uint16_t*>(d->lmNextWords[0]), d->lmHistoryKey,
                                         d->lmNextWords[1]);
    for (int32_t i = 0; i < count; ++i)
        offerSlot(d, LinChDecoder_NewWordAt(d, i), cost + d->lmNextWords[1][i], node);
}
