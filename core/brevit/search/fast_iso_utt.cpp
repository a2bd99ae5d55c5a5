// Utterance set-up, end and choices of the isolated-word search.
#include "core/brevit/search/fast_decoder.h"

#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/lex_tree.h"
#include "core/brevit/lexicon/pron_cache.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/constraint.h"
#include "core/brevit/search/histogram.h"
#include "core/brevit/search/search_lexicon_calls.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Prepares a decoder for one utterance of isolated-word search and turns the word ends it collects
// into ranked choices. FastIso_UttInit resets the per-utterance fields, brings the lexicon trees
// up to date and seeds one hypothesis per tree; word ends then gather in wordEnds. Fast_GetChoice
// puts that list into its final form on first use, and FastIso_GetChoicesAndScores lays the
// choices out as word ids. A lower score is better, and offset is added when a score is handed
// out. Many settings come from numbered parameter words, read as signed values.
int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

int32_t failSetUp(FastDecoder* d)
{
    d->state = kDecoderStateStarting;
    return 0;
}

// Values below 2, zero and negatives included, become 1. As the cut in FastIso_FinaliseChoices is
// strict, a margin of 1 keeps just the choices that tie with the best score.
int32_t choiceMargin()
{
    const int32_t m = word(208);
    return m < 2 ? 1 : m;
}

// Grows a kept 16-bit list to at least need entries; false without memory.
bool reserveIds(uint16_t** list, int32_t* capacity, int64_t need)
{
    if (need <= *capacity)
        return true;
    if (need > 0x3FFFFFFF)
        return false;
    auto* grown = static_cast<uint16_t*>(DVKMem_Calloc(static_cast<uint32_t>(need) * sizeof(uint16_t)));
    if (grown == nullptr)
        return false;
    // The old entries are not copied, so callers refill the list after growing it. Freeing waits
    // until the allocation has succeeded, which leaves the old list usable on failure.
    DVKMem_Free(*list);
    *list = grown;
    *capacity = static_cast<int32_t>(need);
    return true;
}

// Class members are covered, so a changed class rebuilds the trees.
uint32_t constraintsCRC(Constraint* const* constraints, int32_t count)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (int32_t k = 0; k < count; ++k)
        crc = DVKCrc_AddValue(Constraint_ComputeCRC(constraints[k], 1), 4, crc);
    return crc;
}

// The trees over the prons of the constraints' words, rebuilt only when the
// constraints changed since the last build.
bool buildFromConstraints(FastDecoder* d, Constraint* const* constraints, int32_t count)
{
    Voc* voc = d->base.vocabulary;
    if (voc == nullptr)
        return false;
    const uint32_t crc = constraintsCRC(constraints, count);
    if (crc == d->constraintCRC && d->buildWords != nullptr)
        return true;
    // With no list this call just gives the size to reserve; the second one fills the list and
    // returns how many entries to use. Reserving at least one entry makes buildWords non-null even
    // for constraints without words.
    const int32_t words = Constraint_CollectWordIds(constraints, count, nullptr, 0);
    if (!reserveIds(&d->buildWords, &d->buildWordCap, std::max(words, 1)))
        return false;
    const int32_t distinct = Constraint_CollectWordIds(constraints, count, d->buildWords, d->buildWordCap);
    const AWL* list = Voc_GetActiveWordList(voc);
    int64_t need = 0;
    for (int32_t i = 0; i < distinct; ++i)
        need += std::max(AWL_GetNumProns(list, d->buildWords[i]), 0);
    if (!reserveIds(&d->buildProns, &d->buildPronCap, std::max<int64_t>(need, 1)))
        return false;
    int32_t prons = 0;
    // Each word's prons go right behind the previous ones: after words with 2 and 3 prons the next
    // one writes at index 5, with 5 less room.
    for (int32_t i = 0; i < distinct; ++i)
        prons += AWL_GetPronIds(list, d->buildWords[i], d->buildProns + prons, d->buildPronCap - prons);
    if (LexTree_BuildFromProns(d->tree, d->buildProns, prons, voc, d->base.model, nullptr, 0, 1, 0,
                               d->pronCache) == 0)
        return false;
    // Stored after the build, so a failure above does not mark these constraints as built.
    d->constraintCRC = crc;
    FastDecoder_RefreshTree(d);
    // A larger tree needs room for every arc live at once.
    return FastDecoder_ReserveHypotheses(d) != 0;
}

// The look-ahead for this utterance's left context.
void lookaheadForContext(FastDecoder* d)
{
    // The context is dropped before word 946 is tested, so this takes effect even when no
    // look-ahead is computed.
    if (word(597) != 0) {
        d->left[0] = d->left[1] = 0xFFFF;
        d->leftCount = 0;
    }
    if (word(946) == 0)
        return;
    if (d->leftCount == 0) {
        LexTree_ComputeLookahead(d->tree, d->statesPerModel);
        return;
    }
    const uint16_t history = d->left[d->leftCount - 1];
    for (int32_t t = 0; t < LexTree_GetNumTrees(d->tree); ++t)
        LexTree_RecomputeTreeLookahead(d->base.vocabulary, d->tree, t, d->statesPerModel, &history);
}

}  // namespace

// Sizes both hypothesis arrays from the trees and grows them when they are too small. One tree of
// 100 arcs without a pronCache needs 2 * 100 + 1 + 2 = 203 entries; with one, its expanded size is
// counted as well. Contents are not carried over, so this must not run while hypotheses are live.
int32_t FastDecoder_ReserveHypotheses(FastDecoder* d)
{
    const LexTree* tree = d->tree;
    const int32_t trees = LexTree_GetNumTrees(tree);
    uint64_t arcs = 0;
    for (int32_t t = 0; t < trees; ++t) {
        arcs += tree->arcsInUse[t];
        if (d->pronCache != nullptr)
            arcs += tree->expandedSize[t];
    }
    // Every arc live at once and a whole frame of new ones still fits.
    const uint64_t need = 2 * arcs + static_cast<uint64_t>(trees) + 2;
    if (need > 0x7FFFFFFFull / sizeof(FastHyp))
        return 0;
    if (d->hyps != nullptr && static_cast<uint64_t>(d->hypCapacity) >= need)
        return 1;
    // Both new arrays must exist before either old one goes, so on failure the decoder keeps a
    // matching pair and its capacity.
    auto* hyps = static_cast<FastHyp*>(DVKMem_Calloc(static_cast<uint32_t>(need * sizeof(FastHyp))));
    auto* ends = static_cast<FastWordEndHyp*>(DVKMem_Calloc(static_cast<uint32_t>(need * sizeof(FastWordEndHyp))));
    if (hyps == nullptr || ends == nullptr) {
        DVKMem_Free(hyps);
        DVKMem_Free(ends);
        return 0;
    }
    DVKMem_Free(d->hyps);
    DVKMem_Free(d->endHyps);
    d->hyps = hyps;
    d->endHyps = ends;
    d->hypCapacity = static_cast<int32_t>(need);
    return 1;
}

// Returns 1 with the decoder running, or 0 through failSetUp. Counters are reset first and the
// trees settled next; the seeds come last because their number and the room they need depend on
// the trees.
DecoderHandle FastIso_UttInit(FastDecoder* d, const uint16_t* leftIds, int32_t leftCount,
                              Constraint* const* constraints, int32_t constraintCount, int32_t mode)
{
    if (mode != 1 && mode != 2 && mode != 5)
        return failSetUp(d);
    d->frameIndex = 0;
    d->frameBest = d->secondBest = 0;
    d->prevBest = 0;
    d->hypCount = 0;
    d->wordEndCount = 0;
    d->choicesFinal = 0;
    d->bestHyp = -1;
    d->bestTree = 0;
    d->crossScore = kDecoderNoScore;
    d->firstNoWordEnd = -1;
    d->mode = mode;
    UttDet_Init(&d->endPointer, std::max(d->base.framePeriod, 1), word(580), d->endPointerSilence, word(262), 0);
    d->nothingToExtend = 0;
    d->skipToggle = 0;
    d->ringFill = 0;
    d->ringActive = d->delayRing != nullptr;
    if (d->pronCache != nullptr) {
        if (!PronCache_Reserve(d->pronCache, static_cast<uint32_t>(word(804)), static_cast<uint32_t>(word(805))))
            return failSetUp(d);
        if (word(801) != 0)
            PronCache_Reset(d->pronCache);
    }
    d->phonePenalty = static_cast<int16_t>(word(582));
    if (d->wordPenalty >= d->beam || word(564) == 0)
        return failSetUp(d);
    // Saturates instead of wrapping: a beam of 40000 becomes 32767, where a plain cast would give
    // -25536.
    d->beam16 = static_cast<int16_t>(std::clamp(d->beam, 0, 0x7FFF));
    d->wordPenalty16 = static_cast<int16_t>(std::clamp(d->wordPenalty, -0x8000, 0x7FFF));
    d->wordEndBeam = static_cast<int16_t>(word(570));
    d->wordEndWindow = static_cast<int16_t>(word(571));
    d->hypCap = word(564);

    d->left[0] = d->left[1] = 0xFFFF;
    d->leftCount = 0;
    if (leftIds != nullptr && leftCount >= 1) {
        // Of left ids 10, 20, 30 this keeps 30 alone when word 596 is 0; otherwise the branch
        // below keeps 20 and 30, newest last.
        if (leftCount == 1 || word(596) == 0) {
            d->left[0] = leftIds[leftCount - 1];
            d->leftCount = 1;
        } else {
            d->left[0] = leftIds[leftCount - 2];
            d->left[1] = leftIds[leftCount - 1];
            d->leftCount = 2;
        }
    }
    if (d->base.vocabulary != nullptr)
        lookaheadForContext(d);
    // With word 315 set the trees come from the constraints, which needs a vocabulary. Otherwise a
    // decoder without a vocabulary uses its tree as it stands.
    if (word(315) != 0) {
        if (!buildFromConstraints(d, constraints, constraintCount))
            return failSetUp(d);
    } else if (d->base.vocabulary != nullptr && !FastDecoder_RebuildTreeIfNecessary(&d->base)) {
        return failSetUp(d);
    }
    d->bestLookahead = LexTree_GetBestLookaheadScore(d->tree);

    const int32_t trees = LexTree_GetNumTrees(d->tree);
    // With 3 trees the arrays need at least 6 entries, or 5 when there is a dynamic tree.
    if (trees < 1 || d->hypCapacity <= trees + 2 - (LexTree_HasDynamicTree(d->tree) ? 1 : 0))
        return failSetUp(d);
    for (int32_t t = 0; t < trees; ++t)
        d->hyps[t] = FastHyp{0, 0, kFastEmpty, 0, 0};
    d->hypCount = trees;
    d->bestWordEnd = 0;
    d->offset = 0;
    // Set last, so that an early exit above cannot leave the decoder marked as running.
    d->state = kDecoderStateRunning;
    return 1;
}

// Orders by ascending score, then by ascending pron. std::qsort does not keep equal elements in
// their old order, so the second key is what makes the order of tied choices repeatable.
int32_t FastIso_CompareChoices(const void* a, const void* b)
{
    const auto* x = static_cast<const FastWordEnd*>(a);
    const auto* y = static_cast<const FastWordEnd*>(b);
    if (x->score != y->score)
        return x->score < y->score ? -1 : 1;
    return x->pron < y->pron ? -1 : (x->pron > y->pron ? 1 : 0);
}

void FastIso_FinaliseChoices(FastDecoder* d)
{
    // Runs once per utterance: wordEnds is sorted and shortened in place, and later calls read the
    // result. FastIso_UttInit clears the flag.
    if (d->choicesFinal)
        return;
    d->choicesFinal = 1;
    FastWordEnd* e = d->wordEnds;
    std::qsort(e, static_cast<size_t>(d->wordEndCount), sizeof(FastWordEnd), FastIso_CompareChoices);
    Voc* voc = d->base.vocabulary;
    if (word(585) != 0 && voc != nullptr) {
        // Prons that share an active id count as one choice. The list is sorted, so the first one
        // met has the best score and later ones are dropped; kept entries are packed at the front.
        int32_t kept = 0;
        for (int32_t i = 0; i < d->wordEndCount; ++i) {
            const int32_t active = Voc_GetActiveId(voc, Voc_PronIdToVocId(voc, e[i].pron));
            bool seen = false;
            for (int32_t j = 0; j < kept && !seen; ++j)
                seen = Voc_GetActiveId(voc, Voc_PronIdToVocId(voc, e[j].pron)) == active;
            if (!seen)
                e[kept++] = e[i];
        }
        d->wordEndCount = kept;
    }
    if (d->wordEndCount > 0) {
        // The cut is strict: with a best score of 100 and a margin of 50, 149 stays and 150 goes.
        // Capping the limit at kFastEmpty drops entries with that score or above, which can empty
        // the list.
        const int32_t limit = std::min<int32_t>(e[0].score + choiceMargin(), kFastEmpty);
        int32_t kept = 0;
        while (kept < d->wordEndCount && e[kept].score < limit)
            ++kept;
        d->wordEndCount = kept;
    }
}

// On failure score becomes kDecoderNoScore and pron is left as it was. The first call ends the
// collecting, since word ends added afterwards would be neither sorted nor trimmed.
int32_t Fast_GetChoice(FastDecoder* d, int32_t index, uint16_t* pron, int32_t* score)
{
    FastIso_FinaliseChoices(d);
    if (index < 0 || index >= d->wordEndCount || d->offset == kDecoderNoScore) {
        *score = kDecoderNoScore;
        return 0;
    }
    *pron = d->wordEnds[index].pron;
    *score = d->wordEnds[index].score + d->offset;
    return 1;
}

// Sorts without setting choicesFinal, so dropping repeats and cutting at the margin are still left
// to the first Fast_GetChoice.
int32_t FastIso_UttFinish(FastDecoder* d)
{
    std::qsort(d->wordEnds, static_cast<size_t>(d->wordEndCount), sizeof(FastWordEnd), FastIso_CompareChoices);
    return 1;
}

// Returns the number of choices written, not of slots used. wordIds and decoderValues are indexed
// by slot, two per choice; scores and perChoice are indexed by choice and may need room for limit
// entries. wordIds is required, while the other output arrays may be null.
int32_t FastIso_GetChoicesAndScores(FastDecoder* d, int32_t limit, int32_t* scores, int16_t* perChoice,
                                    int32_t capacity, uint32_t* wordIds, uint8_t* classEnds, uint32_t* classIds,
                                    uint32_t* memberValues, uint8_t* classStarts, uint16_t* decoderValues)
{
    const size_t n = capacity > 0 ? static_cast<size_t>(capacity) : 0;
    if (classEnds != nullptr)
        std::memset(classEnds, 0, n);
    if (classIds != nullptr)
        std::memset(classIds, 0, n * sizeof(uint32_t));
    if (memberValues != nullptr)
        std::memset(memberValues, 0, n * sizeof(uint32_t));
    if (classStarts != nullptr)
        std::memset(classStarts, 0, n);
    int32_t count = 0;
    int32_t used = 0;
    // A capacity of 5 gives two choices in slots 0 to 3; a third would need slots 4 and 5 plus the
    // spare one. A capacity of 2 gives none.
    for (int32_t i = 0; i < limit; ++i) {
        // Two words a choice, and a slot left for the caller's end marker.
        if (used + 2 >= capacity)
            break;
        uint16_t pron = 0;
        int32_t score = 0;
        if (!Fast_GetChoice(d, i, &pron, &score))
            break;
        const uint32_t id = d->base.vocabulary != nullptr ? Voc_PronIdToVocId(d->base.vocabulary, pron) : pron;
        wordIds[used] = id;
        wordIds[used + 1] = kDecoderEndOfChoice;
        if (decoderValues != nullptr)
            decoderValues[used] = decoderValues[used + 1] = 0xFFFF;
        used += 2;
        if (scores != nullptr)
            scores[count] = score;
        if (perChoice != nullptr)
            perChoice[count] = 0;
        ++count;
    }
    return count;
}

// Offers a word during a pause, before the utterance is over. The scan leaves wordEnds untouched,
// whereas finalising would trim it and keep later word ends from being ranked. The out parameter
// word hides the function of that name here.
int32_t FastIso_GetPartialResult(FastDecoder* d, int32_t, uint32_t* word)
{
    if (UttDet_IsSpeechPaused(&d->endPointer) == 0 || d->wordEndCount <= 0)
        return 0;
    int32_t best = 0;
    for (int32_t i = 1; i < d->wordEndCount; ++i)
        if (d->wordEnds[i].score < d->wordEnds[best].score)
            best = i;
    const uint16_t pron = d->wordEnds[best].pron;
    *word = d->base.vocabulary != nullptr ? Voc_PronIdToVocId(d->base.vocabulary, pron) : pron;
    return 1;
}

WordGraph* FastIso_CloneWordGraph(FastDecoder*) { return nullptr; }

// Digests settings and running scores, and with word 193 non-zero also the context, trees, caches
// and live lists. The value depends on the order and width of the additions, so moving or widening
// one changes it for the same state.
uint32_t FastIso_ComputeCRC(FastDecoder* d)
{
    uint32_t crc = Decoder_ComputeCommonCRC(&d->base);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(d->mode), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(d->state), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(d->hypCount), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(d->hypCap), crc);
    const int16_t scores[] = {d->frameBest, d->secondBest, d->beam16,   d->wordEndBeam,
                              d->wordEndWindow, d->anchor1, d->anchor2, d->wordPenalty16,
                              d->phonePenalty, d->prevBest, d->bestWordEnd, d->threshold};
    for (int16_t s : scores)
        crc = DVKCrc_AddShort(static_cast<uint16_t>(s), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(d->offset), crc);
    crc = DVKCrc_AddShort(static_cast<uint16_t>(d->frameIndex), crc);
    if (word(193) == 0)
        return crc;
    crc = DVKCrc_AddShort(d->left[0], crc);
    crc = DVKCrc_AddShort(d->left[1], crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(d->leftCount), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(d->frameChanged), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(d->skipToggle), crc);
    crc = DVKCrc_AddInt(LexTree_ComputeCRC(d->tree), crc);
    if (d->batch != nullptr && d->batchCount > 0)
        crc = DVKCrc_AddArray(d->batch, 2, d->batchCount, crc);
    if (d->pronCache != nullptr)
        crc = DVKCrc_AddInt(PronCache_ComputeCRC(d->pronCache), crc);
    if (d->histogram != nullptr)
        crc = DVKCrc_AddInt(Histogram_ComputeCRC(d->histogram), crc);
    crc = DVKCrc_AddInt(UttDet_ComputeCRC(&d->endPointer), crc);
    // Entries go in by list order, so sorting or trimming wordEnds changes the result.
    for (int32_t i = 0; i < d->wordEndCount; ++i)
        crc = DVKCrc_AddPair(d->wordEnds[i].pron, static_cast<uint16_t>(d->wordEnds[i].score), crc);
    for (int32_t i = 0; i < d->hypCount; ++i) {
        const FastHyp& h = d->hyps[i];
        crc = DVKCrc_AddShort(h.arc, crc);
        crc = DVKCrc_AddShort(static_cast<uint16_t>(h.score0), crc);
        crc = DVKCrc_AddShort(static_cast<uint16_t>(h.score1), crc);
        crc = DVKCrc_AddByte(h.best, crc);
        crc = DVKCrc_AddByte(h.depth, crc);
    }
    return crc;
}
