// Frame start and end, frame preparation and the frame-level summaries.
#include "core/brevit/acoustic/am_cache_scan.h"
#include "core/brevit/acoustic/am_dynsil.h"
#include "core/brevit/acoustic/am_grouped.h"
#include "core/brevit/acoustic/am_scoring.h"

#include "core/brevit/runtime/brevit_param_words.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

int16_t cached(const AM* am, int32_t state)
{
    return am->cache[state];
}

// Lists the state although its score was just cleared. When the list is full the entry is dropped,
// and AM_GetNumScoredStates counts the cache instead.
void markNotComputed(AM* am, int32_t state)
{
    am->cache[state] = kAMNotComputed;
    if (am->filledCount < am->filledCapacity)
        am->filledList[am->filledCount++] = static_cast<uint16_t>(state);
}

int32_t silenceScore(AM* am)
{
    const int16_t s = cached(am, am->silenceStateId);
    return s == kAMNotComputed ? AM_GetStateScore(am, am->silenceStateId) : s;
}

// Requires low <= high, as std::clamp does.
uint8_t clampByte(int32_t v, uint8_t low, uint8_t high)
{
    return static_cast<uint8_t>(std::clamp<int32_t>(v, low, high));
}

} // namespace

void AM_Reset(AM* am)
{
    // -1 makes the next AM_NewFrame with an ordinary index from 0 up count as a changed frame.
    am->frameIndex = -1;
    am->secondFrameWord = 65535;
    if (am->cache != nullptr)
        AM_FillCosts(am->cache, am->cacheEntries, kAMNotComputed);
    am->filledCount = 0;
    am->loopSkipped = 0;
    am->loopBestOpen = 0;
    am->bestScore = kAMNotComputed;
    am->bestState = kAMNoState;
    // The best is valid but empty: bestState names no state until something is scored.
    am->bestValid = 1;
    am->garbageScore = kAMNotComputed;
    if (am->featureCopy != nullptr)
        std::memset(am->featureCopy, 0, static_cast<size_t>(am->featureDim));
    // Must follow the clearing of featureCopy, because the grouped frame is derived from it.
    AM_GroupedFrameChanged(am);
    if (am->innerProduct && !am->laplacian && am->ipWork != nullptr) {
        std::memset(am->ipWork, 0, sizeof(uint32_t) * 6);
        am->sumSquares = am->sumSquaresHead = am->sumSquaresTail = 0;
    }
    if (am->laplacian)
        std::memset(am->laplacianWork, 0, sizeof(am->laplacianWork));
}

// Derives the packed words and square sums from featureCopy, so it has to run after the copy is
// final. The squares are split into the first 8 dimensions (head) and the rest up to scoringDim
// (tail).
void AM_PackFrameWords(AM* am)
{
    const uint8_t* b = am->featureCopy;
    uint32_t head = 0, tail = 0;
    for (int32_t d = 0; d < am->scoringDim; ++d)
        (d < 8 ? head : tail) += static_cast<uint32_t>(b[d] * b[d]);
    am->sumSquaresHead = head;
    am->sumSquaresTail = tail;
    am->sumSquares = head + tail;
    if (am->ipWork != nullptr) {
        if (am->fourBitMeans) {
            // Each word takes eight features of 4 bits, the first four in the high half. Features
            // 1 to 8 give 0x43218765. A value above 15 would spill into its neighbour, and 24
            // bytes are read whatever the dimension.
            for (int32_t k = 0; k < 3; ++k) {
                const uint8_t* g = b + 8 * k;
                am->ipWork[k] = static_cast<uint32_t>(g[4]) | static_cast<uint32_t>(g[5]) << 4 |
                                static_cast<uint32_t>(g[6]) << 8 | static_cast<uint32_t>(g[7]) << 12 |
                                static_cast<uint32_t>(g[0]) << 16 | static_cast<uint32_t>(g[1]) << 20 |
                                static_cast<uint32_t>(g[2]) << 24 | static_cast<uint32_t>(g[3]) << 28;
            }
        } else {
            // Fills at least six words, and more beyond 24 dimensions: dimension 26 gives 7 words
            // and reads 28 bytes, so the buffers must reach that far. Bytes 1, 2, 3, 4 become
            // 0x02010403.
            for (int32_t j = 0; j < 6 || 4 * j < am->featureDim; ++j) {
                const uint8_t* g = b + 4 * j;
                am->ipWork[j] = (static_cast<uint32_t>(g[0]) | static_cast<uint32_t>(g[1]) << 8) << 16 |
                                (static_cast<uint32_t>(g[2]) | static_cast<uint32_t>(g[3]) << 8);
            }
        }
    }
    if (am->hareTurtle && am->htSquares != nullptr) {
        const uint16_t* q = am->htSquares;
        for (int32_t k = 0; 4 * k < am->featureDim; ++k) {
            // Squares 0 and 2 share one word, 1 and 3 the next. Features 1, 2, 3, 4 have squares
            // 1, 4, 9, 16 and give 0x00010009 and 0x00040010.
            am->htPackedSquares[2 * k] = static_cast<uint32_t>(q[4 * k]) << 16 | q[4 * k + 2];
            am->htPackedSquares[2 * k + 1] = static_cast<uint32_t>(q[4 * k + 1]) << 16 | q[4 * k + 3];
        }
    }
    if (am->threshold) {
        // The frame's own squares come off the limits once per frame: a partialThreshold of 5000
        // with head 1200 leaves 3800. The subtraction is unsigned so that it wraps instead of
        // overflowing a signed value.
        am->frameThreshold = static_cast<int32_t>(static_cast<uint32_t>(am->partialThreshold) - head);
        am->framePenalty = static_cast<int32_t>(static_cast<uint32_t>(am->backoffPenalty) - tail);
    }
}

// Fills featureCopy and then all that is derived from it. A null frame stands for one with each
// feature at lowFeature. With an MLLR feature flag set the frame is not copied, and the later
// steps use what featureCopy already holds.
void AM_PrepareFrame(AM* am, const uint8_t* frame, int32_t changed)
{
    if (am->noParameters)
        return;
    const int32_t dim = am->featureDim;
    uint8_t* copy = am->featureCopy;
    if (frame == nullptr) {
        std::memset(copy, am->lowFeature, static_cast<size_t>(dim));
    } else if (!(am->hasMLLR && (am->mllr.featureFlag1 || am->mllr.featureFlag2))) {
        if (!am->conversionOption) {
            std::memcpy(copy, frame, static_cast<size_t>(dim));
        } else {
            const int32_t s = am->conversionShift;
            // Half a step is added so the shift rounds to nearest: with shift 3, 20 becomes (20 +
            // 4) >> 3 = 3, where a plain shift gives 2.
            const int32_t half = s > 0 ? 1 << (s - 1) : 0;
            for (int32_t d = 0; d < dim; ++d) {
                const int64_t v = static_cast<int64_t>((frame[d] + half) >> s) - am->conversionOffset;
                // Limited to -1..256 before narrowing, which keeps a far-off value on its own side
                // of the byte range: 3 - 5 = -2 becomes -1 and ends at lowFeature.
                copy[d] = clampByte(static_cast<int32_t>(std::clamp<int64_t>(v, -1, 256)),
                                    am->lowFeature, am->highFeature);
            }
        }
    }
    AM_GroupedFrameChanged(am);
    if (am->hareTurtle) {
        // The largest square, 255 * 255 = 65025, fits 16 bits.
        for (int32_t d = 0; d < dim; ++d)
            am->htSquares[d] = static_cast<uint16_t>(copy[d] * copy[d]);
        AM_PackFrameWords(am);
    }
    // For the same frame index the inner-product words, VQ tables and shortlist from the earlier
    // call are kept. The steps above run regardless because featureCopy was rewritten.
    if (!changed)
        return;
    if (am->innerProduct && !am->laplacian) {
        AM_PackFrameWords(am);
    } else if (am->innerProduct && am->laplacian) {
        // Unlike the words of AM_PackFrameWords, the nibbles run straight up from the low end:
        // features 1 to 8 give 0x87654321.
        for (int32_t k = 0; k < 3; ++k) {
            uint32_t word = 0;
            for (int32_t i = 0; i < 8; ++i)
                word |= static_cast<uint32_t>(copy[8 * k + i]) << (4 * i);
            am->laplacianWork[k] = word;
        }
    }
    if ((am->hasVQ || am->daMode) && am->useVQ && am->vqPrecompute != nullptr)
        am->vqPrecompute(am);
    if (am->hasShortlist && am->useShortlist && am->shortlistSetup != nullptr)
        am->shortlistSetup(am->shortlist, copy, am);
}

void AM_NewFrame(AM* am, const uint8_t* frame, const int16_t* frameValue, const AMScoringSet* set,
                 int32_t frameIndex, int32_t reset)
{
    // A model without parameters has no kernels, cache or scratch to score
    // with: every state reads as not computed.
    if (am->noParameters)
        return;
    // Rebuilt before anything below computes a score.
    if (am->groupedStale)
        AM_BuildGroupedRows(am);
    // Both sides are cut to 16 bits, as the stored index is. Index 40000 is stored as -25536, and
    // comparing it uncut would report a change on each call.
    const bool changed = am->frameIndex != static_cast<int16_t>(frameIndex);
    am->frameIndex = static_cast<int16_t>(frameIndex);
    if (reset) {
        AM_ResetStateScoreCache(am);
        am->garbageScore = kAMNotComputed;
    } else {
        // The cache carries over: what the loop left unscored is scored
        // with the frame it belonged to, still in the feature copy.
        AM_ScoreLoopSkippedStates(am);
        // Silence and filler are rescored for the new frame even when the other cached scores
        // carry over. This has to come after the skipped states are scored with the old features.
        if (changed) {
            markNotComputed(am, am->silenceStateId);
            if (am->fillerStateId != kAMNoState)
                markNotComputed(am, am->fillerStateId);
        }
    }
    AM_SetScoringSet(am, set);
    AM_PrepareFrame(am, frame, changed);
    am->frameActive = 1;
    am->frameValue = frameValue != nullptr ? *frameValue : 0;
    // Scored only now, when featureCopy holds the new frame.
    am->cache[am->silenceStateId] = static_cast<int16_t>(silenceScore(am));
    // Silence takes the lower of its own cost and the garbage cost: 420 against 300 gives 300. The
    // dynamic silence bound is then not applied.
    if (am->silenceUsesFiller) {
        const int32_t garbage = AM_GetFrameGarbageScore(am);
        am->cache[am->silenceStateId] =
            static_cast<int16_t>(std::min<int32_t>(garbage, am->cache[am->silenceStateId]));
        if (am->filledCount < am->filledCapacity)
            am->filledList[am->filledCount++] = am->silenceStateId;
    } else if (am->hasDynSil && changed)
        AM_DynSilScoreFrame(am);
    // The cached filler cost includes the entry word, for example 200 + 50 = 250. With word 0
    // nothing is written here.
    if (am->hasFiller && am->fillerStateId != kAMNoState &&
        BrevitParam_Word(kBrevitParamFillerEntry) != 0)
        am->cache[am->fillerStateId] = static_cast<int16_t>(
            AM_GetFillerScore(am) + static_cast<int32_t>(BrevitParam_Word(kBrevitParamFillerEntry)));
}

// Dropping the scorers makes the uncached and component scores read as not computed until scorers
// are set again. The crc output stays 0 unless tracing is on.
void AM_EndFrame(AM* am, int32_t, uint32_t* crc)
{
    if (crc != nullptr)
        *crc = 0;
    am->frameActive = 0;
    am->directScorer = nullptr;
    am->cachedScorer = nullptr;
    am->componentScorer = nullptr;
    if (BrevitParam_Word(kBrevitParamCrcTracing) != 0 && crc != nullptr)
        *crc = AM_ComputeCRC(am, 1);
}

void AM_ResetFrameState(AM* am)
{
    // Passing changed as 1 also rebuilds the words derived from the lowFeature frame.
    AM_PrepareFrame(am, nullptr, 1);
    AM_ResetStateScoreCache(am);
    am->secondFrameWord = 0;
    am->frameIndex = -1;
}

int32_t AM_GetStateScoreUncached(AM* am, int32_t state)
{
    if (am->noParameters)
        return kAMNotComputed;
    // Silence is read from the cache because the garbage and dynamic silence bounds are applied
    // only there; the direct scorer would give the cost without them.
    if (state == am->silenceStateId)
        return cached(am, state);
    return am->directScorer != nullptr ? static_cast<int16_t>(am->directScorer(am, state))
                                       : kAMNotComputed;
}

int32_t AM_ScoreStateDirect(AM* am, int32_t state, int32_t, int32_t)
{
    return am->directScorer != nullptr ? static_cast<int16_t>(am->directScorer(am, state))
                                       : kAMNotComputed;
}

int32_t AM_ScoreComponent(AM* am, int32_t state, int32_t component)
{
    return am->componentScorer != nullptr
               ? static_cast<int16_t>(am->componentScorer(am, state, component))
               : kAMNotComputed;
}

// Gives the lower of silence and filler cost, unless a parameter word selects the best cached or
// the garbage score; those two paths leave fillerLower at 0.
int32_t AM_GetNonSpeechScore(AM* am, int32_t* fillerLower)
{
    if (fillerLower != nullptr)
        *fillerLower = 0;
    if (am->noParameters)
        return kAMNotComputed;
    if (BrevitParam_Word(kBrevitParamBestCachedFiller) != 0)
        return AM_GetBestCachedScore(am);
    if (BrevitParam_Word(kBrevitParamFillerScore) != 0)
        return std::min(AM_GetFrameGarbageScore(am), silenceScore(am));
    const int32_t f = am->hasFiller ? AM_GetFillerScore(am) : 16383;
    const int32_t s = silenceScore(am);
    // A tie goes to silence. Silence 500 and filler 420 return 420 with the flag set; 420 and 420
    // return silence's cost with the flag 0. Without a filler, 16383 takes its place.
    if (s > f) {
        if (fillerLower != nullptr)
            *fillerLower = 1;
        return f;
    }
    return s;
}

// The result is the lower of silence and the loop's best plus the allowance. With silence 500 and
// allowance 80 the cap is 420: a best of 390 gives 470, while 450 would give 530 and so returns
// 500. The 64-bit sums keep extreme allowances from overflowing.
int32_t AM_GetLoopScore(AM* am, int32_t allowance)
{
    if (am->noParameters)
        return kAMNotComputed;
    const int32_t silence = silenceScore(am);
    // A best at or above silence less the allowance gives silence's cost.
    const auto cap = static_cast<int32_t>(std::clamp<int64_t>(int64_t{silence} - allowance, INT32_MIN, INT32_MAX));
    const int64_t best = AM_GetLoopBestScoreBelow(am, cap);
    return static_cast<int32_t>(std::min<int64_t>(best + allowance, silence));
}

int32_t AM_IsSilenceFrame(AM* am)
{
    if (!am->hasFiller || am->noParameters)
        return 0;
    const auto margin = static_cast<int16_t>(AM_GetFillerScore(am) - silenceScore(am));
    // Strictly greater: filler 600, silence 450 and a margin word of 100 give 150 > 100, silence.
    // A difference of exactly 100 is not.
    return margin > static_cast<int32_t>(BrevitParam_Word(kBrevitParamSpeechSilenceMargin));
}

// Returns 0 with kAMNoState when the index, cut to 16 bits, is not the current frame's.
int32_t AM_GetBestState(AM* am, int32_t frameIndex, uint16_t* state)
{
    *state = kAMNoState;
    if (static_cast<int16_t>(frameIndex) != am->frameIndex || am->cache == nullptr)
        return 0;
    AM_SettleLoopBest(am);
    // With a maintained best, a tie goes to silence.
    if (am->bestValid) {
        *state = am->bestScore >= cached(am, am->silenceStateId) ? am->silenceStateId
                                                                 : am->bestState;
        return 1;
    }
    // Otherwise the cache is scanned. The strict comparison keeps the lowest index on a tie and
    // passes over states not computed; the filler is left out. If nothing qualifies the result is
    // still 1, with kAMNoState.
    int32_t best = kAMNotComputed;
    for (int32_t s = 0; s < am->numScoredStates; ++s)
        if (cached(am, s) < best && s != am->fillerStateId) {
            best = cached(am, s);
            *state = static_cast<uint16_t>(s);
        }
    return 1;
}

int32_t AM_GetNumScoredStates(const AM* am)
{
    // While the list has room its length is the answer, so a state listed twice counts twice. A
    // full list may have dropped entries, so the cache is counted.
    if (am->filledCount < am->filledCapacity)
        return am->filledCount;
    return am->numScoredStates > 0
               ? AM_CountCostsOtherThan(am->cache, static_cast<size_t>(am->numScoredStates), kAMNotComputed)
               : 0;
}
