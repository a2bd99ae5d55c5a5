// The state-score cache: each state scored at most once a frame, the running
// best state, and the filler, garbage and silence-bias values built on it.
#include "core/brevit/acoustic/am_cache_scan.h"
#include "core/brevit/acoustic/am_da.h"
#include "core/brevit/acoustic/am_grouped.h"
#include "core/brevit/acoustic/am_kernel_util.h"
#include "core/brevit/acoustic/am_params.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/am_vq.h"

#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/brevit_param_words.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr int32_t kBins = 101;

bool isSilenceOrFiller(const AM* am, int32_t state)
{
    return state == am->silenceStateId || state == am->fillerStateId;
}

int32_t cachedOrScored(AM* am, int32_t state)
{
    const int16_t c = am->cache[state];
    return c == kAMNotComputed ? AM_GetStateScore(am, state) : c;
}

// Lowest cached cost of the states other than silence and filler.
int32_t minimumOtherCost(const AM* am)
{
    int32_t best = kAMNotComputed;
    for (int32_t s = 0; s < am->numScoredStates; ++s)
        if (!isSilenceOrFiller(am, s))
            best = std::min<int32_t>(best, am->cache[s]);
    return best;
}

int32_t averageGarbage(AM* am)
{
    if (BrevitParam_Word(kBrevitParamGarbageNoBestCached) == 0)
        AM_GetBestCachedScore(am);
    int64_t sum = 0;
    int32_t count = 0;
    for (int32_t s = 0; s < am->numScoredStates; ++s)
        if (am->cache[s] < kAMNotComputed) {
            sum += am->cache[s];
            ++count;
        }
    if (count == 0)
        return AM_GetFillerScore(am);
    double scale = 0;
    std::memcpy(&scale, &gpBrevitGlobalParameters->words[kBrevitParamGarbageScale], sizeof(scale));
    const double average = static_cast<double>(sum) * scale / count;
    if (std::isnan(average))
        return -32768;
    return static_cast<int32_t>(std::clamp(average, -32768.0, 32767.0));
}

int32_t percentileGarbage(AM* am, int32_t current)
{
    int32_t r = 0;
    if (BrevitParam_Word(kBrevitParamGarbageNoBestCached) != 0)
        r = am->bestValid ? am->bestScore : minimumOtherCost(am);
    else
        r = AM_GetBestCachedScore(am);
    int32_t bins[kBins] = {};
    int32_t count = 1;
    for (int32_t s = 1; s < am->numScoredStates; ++s) {
        const int32_t cost = am->cache[s];
        if (cost >= kAMNotComputed)
            continue;
        ++bins[std::clamp(cost - r, 0, kBins - 1)];
        ++count;
    }
    const int64_t target =
        static_cast<int64_t>(BrevitParam_Word(kBrevitParamGarbagePercentile)) * count / 100;
    int64_t accumulated = 0;
    for (int32_t i = 0; i < kBins - 1; ++i) {
        accumulated += bins[i];
        if (accumulated >= target)
            return r + i;
    }
    return current;
}

int32_t store(AM* am, int32_t state, int32_t cost) { return AM_KeepStateScore(am, state, cost); }

int32_t trainedStates(const AM* am)
{
    return std::min(am->numStates, am->numScoredStates);
}

// The lowest cached cost of the trained states other than silence and
// filler; 16384 when there is none. The runs between those two are
// scanned whole.
int32_t lowestSpeechCost(const AM* am)
{
    const int32_t n = trainedStates(am);
    int32_t skip[2] = {am->silenceStateId, am->fillerStateId};
    if (skip[0] > skip[1])
        std::swap(skip[0], skip[1]);
    int32_t best = kAMNotComputed;
    int32_t from = 0;
    for (const int32_t s : skip) {
        if (s < from || s >= n)
            continue;
        best = AM_LeastCost(am->cache + from, static_cast<size_t>(s - from), best);
        from = s + 1;
    }
    return n > from ? AM_LeastCost(am->cache + from, static_cast<size_t>(n - from), best) : best;
}

// The most states the free loop tests in one kernel call: a run that holds
// a row below the bound is tested again in parts, so a long one costs more
// than its calls save.
constexpr int32_t kLoopRun = 4;

// The end of the run of states from `from` that the free loop would each
// send to the grouped kernel: unscored this frame, neither silence nor
// filler (runnable: the states of from's block of 64 that are neither, bit
// 0 from itself), each with groups in the copy. A run stops at its block's
// end: how the states are split into runs changes no state's outcome.
int32_t groupedRunEnd(const AM* am, int32_t from, uint64_t runnable)
{
    const int32_t last = from + std::min(kLoopRun, std::countr_one(runnable));
    int32_t s = from;
    while (s < last && am->stateGroups[s + 1] > am->stateGroups[s])
        ++s;
    return s;
}

// The least of bound and the rows of the states [from, end), whose groups
// lie one after another in the copy. Inline: the loop calls it for most
// states it meets.
[[gnu::always_inline]] inline uint32_t leastOfRun(const AM* am, AMGroupedLoopKernel kernel, int32_t from, int32_t end,
                                                  uint32_t bound)
{
    const int32_t g = am->stateGroups[from];
    const int32_t count = am->stateGroups[end] - g;
    const auto at = static_cast<size_t>(g) * kAMGroupRows;
    return kernel(am->groupedRows + static_cast<size_t>(g) * am->groupedBytes, am->groupedConstants + at,
                  am->groupedHeads + at, am->groupedShortHeads + at, am->groupedMidHeads + at, am->groupedFrame,
                  am->featureDim, count, bound);
}

// Whether every row of the states [from, end) lies at or above bound. One
// kernel call over their groups: from the bound as its start the kernel's
// least stays the bound while no row goes below it, so it passes the same
// heads each state's own call would, and a run that holds no row below the
// bound is skipped whole.
bool runAtOrAbove(const AM* am, AMGroupedLoopKernel kernel, int32_t from, int32_t end, uint32_t bound)
{
    return leastOfRun(am, kernel, from, end, bound) >= bound;
}

} // namespace

int32_t AM_GetStateScore(AM* am, int32_t state)
{
    if (state < 0 || state >= am->numScoredStates)
        return kAMNotComputed;
    return store(am, state,
                 am->cachedScorer != nullptr ? static_cast<int16_t>(am->cachedScorer(am, state)) : kAMNotComputed);
}

namespace {

int32_t scoreThroughCache(const AMFrameScorer& s, int32_t state) { return AM_GetStateScore(s.am, state); }

// A state of the grouped copy through the kernel's pointer, where the level
// has no state scorer of its own.
int32_t scoreThroughKernel(const AMFrameScorer& s, int32_t state)
{
    if (static_cast<uint32_t>(state) >= static_cast<uint32_t>(s.direct))
        return AM_GetStateScore(s.am, state);
    const int32_t g = s.stateGroups[state];
    const int32_t count = s.stateGroups[state + 1] - g;
    if (count < 1)
        return AM_GetStateScore(s.am, state);
    const auto at = static_cast<size_t>(g) * kAMGroupRows;
    return AM_KeepGroupedState(s, state,
                               s.kernel(s.rows + static_cast<size_t>(g) * s.groupBytes, s.constants + at,
                                        s.heads + at, s.frame, s.featureDim, count, 0x40000000u /* no distance */,
                                        s.bounded));
}

} // namespace

void AM_InitFrameScorer(AM* am, AMFrameScorer* scorer)
{
    scorer->am = am;
    // The direct path is AM_CalculateScoreCSV's own, where the grouped copy
    // serves it.
    scorer->kernel = am->cachedScorer == AM_CalculateScoreCSV && am->cache != nullptr
                         ? AM_GroupedKernelServing(am)
                         : nullptr;
    scorer->direct = scorer->kernel != nullptr ? std::max(0, std::min(am->numStates, am->numScoredStates)) : 0;
    scorer->bounded = am->distancesInRange ? 1 : 0;
    scorer->stateGroups = am->stateGroups;
    scorer->rows = am->groupedRows;
    scorer->constants = am->groupedConstants;
    scorer->heads = am->groupedHeads;
    scorer->shortHeads = am->groupedShortHeads;
    scorer->midHeads = am->groupedMidHeads;
    scorer->frame = am->groupedFrame;
    scorer->groupBytes = am->groupedBytes;
    scorer->featureDim = am->featureDim;
    scorer->half = static_cast<uint32_t>(am->roundingWord / 2);
    scorer->multiplier = static_cast<uint32_t>(am->scoreMultiplier);
    const int64_t down = int64_t{am->scoreShift} - 2;
    const int64_t up = int64_t{am->scoreShift} + 2;
    const bool downInRange = down >= 0 && down < 32;
    const bool upInRange = up >= 0 && up < 32;
    scorer->down = downInRange ? static_cast<uint32_t>(down) : 0;
    scorer->downMask = downInRange ? ~0u : 0u;
    scorer->up = upInRange ? static_cast<uint32_t>(up) : 0;
    scorer->upMask = upInRange ? ~0u : 0u;
    // The level's own form serves only the kernel it would call.
    const AMStateScorer own = AM_GroupedStateScorerFor(am->featureDim, AMSimd_Level());
    if (scorer->kernel == nullptr)
        scorer->score = scoreThroughCache;
    else if (own != nullptr && scorer->kernel == AM_GroupedKernelFor(am->featureDim, AMSimd_Level()))
        scorer->score = own;
    else
        scorer->score = scoreThroughKernel;
}

int32_t AM_GetLoopBestScore(AM* am) { return AM_GetLoopBestScoreBelow(am, std::numeric_limits<int32_t>::max()); }

int32_t AM_GetLoopBestScoreBelow(AM* am, int32_t cap)
{
    am->loopBestOpen = 0;
    // Only the plain weighted kernel's distances are known to be in range;
    // a traced frame's checksum covers every cached cost.
    if (am->cachedScorer != AM_CalculateScoreCSV || !am->distancesInRange || am->noParameters ||
        BrevitParam_Word(kBrevitParamCrcTracing) != 0)
        return AM_GetBestCachedScore(am);
    const int32_t states = trainedStates(am);
    if (states < 1)
        return kAMNotComputed;
    // A speech state whose cost is above the lowest speech cost so far can
    // neither be the frame's best state nor lower the loop's best, so its
    // distances are summed only until they pass the least distance of a
    // higher cost.
    // A cost at or above the cap is not asked for, so the bound is the
    // least distance of a cost above both the lowest and cap - 1. While the
    // cap sets it, a skipped state may be dearer than the cap yet cheaper
    // than every state stored: the best state is then left open.
    int32_t lowest = lowestSpeechCost(am);
    const int32_t capLess = cap == std::numeric_limits<int32_t>::min() ? cap : cap - 1;
    uint32_t bound = AM_DistanceAbove(am, std::min(lowest, capLess));
    bool capBinds = capLess < lowest;
    bool bestOpen = false;
    int32_t best = std::numeric_limits<int32_t>::max();
    // What serves the distances is asked once for the loop, and a skipped
    // state is recorded once after it.
    const AMGroupedLoopKernel grouped = AM_GroupedLoopKernelServing(am);
    bool skipped = false;
    // The states from the one in hand up to this end hold a row below the
    // bound: a run's test found one, and nothing has been stored since.
    int32_t belowUntil = 0;
    // The states are taken 64 at a time: the costs stored before the loop
    // join the best in one pass, which marks the unscored states, and only
    // those are visited. Nothing the loop stores lies ahead of the state in
    // hand, so a block's marks hold until it is done.
    int32_t next = 0;  // the first state not yet visited or skipped
    for (int32_t block = 0; block < states; block += 64) {
        const auto size = static_cast<size_t>(std::min(64, states - block));
        uint64_t open = AM_MarkCostsLeastOfOthers(am->cache + block, size, kAMNotComputed, &best);
        uint64_t special = 0;
        for (const int32_t id : {am->silenceStateId, am->fillerStateId})
            if (id >= block && id < block + 64)
                special |= uint64_t{1} << (id - block);
        for (;;) {
            // States a run skipped into this block are done.
            if (next > block)
                open &= next - block >= 64 ? 0 : ~uint64_t{0} << (next - block);
            if (open == 0)
                break;
            const int32_t s = block + std::countr_zero(open);
            next = s + 1;
            // Most states the loop asks for end above the bound: a run of them
            // is tested in one kernel call, and a run that holds a row below
            // the bound is halved, its first half tested first, down to the
            // one state that is asked alone.
            if (grouped != nullptr && bound <= am_kernel::kNoDistance && !isSilenceOrFiller(am, s)) {
                int32_t end = groupedRunEnd(am, s, (open & ~special) >> (s - block));
                bool below = belowUntil > s;
                if (below)
                    end = std::min(end, belowUntil);
                bool above = false;
                while (end - s > 1) {
                    if (!below && runAtOrAbove(am, grouped, s, end, bound)) {
                        above = true;
                        break;
                    }
                    belowUntil = end;
                    below = false;
                    end = s + (end - s) / 2;
                }
                if (above) {
                    skipped = true;
                    bestOpen = bestOpen || capBinds;
                    next = end;
                    continue;
                }
            }
            int32_t cost = 0;
            if (isSilenceOrFiller(am, s) || bound > am_kernel::kNoDistance) {
                cost = AM_GetStateScore(am, s);
            } else {
                uint32_t d = 0;
                // A state outside the copy (none of its own groups) is
                // scored from its rows.
                if (grouped != nullptr && am->stateGroups[s + 1] > am->stateGroups[s])
                    d = leastOfRun(am, grouped, s, s + 1, bound);
                else
                    d = AM_LeastWeightedDistanceOfRows(am, s, bound, 1);
                if (d >= bound) {
                    skipped = true;
                    bestOpen = bestOpen || capBinds;
                    continue;
                }
                cost = store(am, s, AM_ScaleWeightedDistance(am, d));
            }
            // A state stored may have held the row its run's test found.
            belowUntil = 0;
            best = std::min(best, cost);
            if (!isSilenceOrFiller(am, s) && cost < lowest) {
                lowest = cost;
                capBinds = capLess < lowest;
                bound = AM_DistanceAbove(am, std::min(lowest, capLess));
            }
        }
    }
    if (skipped) {
        am->loopSkipped = 1;
        am->loopScorer = am->cachedScorer;
    }
    am->loopBestOpen = bestOpen ? 1 : 0;
    return best;
}

void AM_SettleLoopBest(AM* am)
{
    // With the scorer the loop used, on the frame still in the feature
    // copy: a reader may come after the frame's end.
    if (am->loopBestOpen)
        AM_ScoreLoopSkippedStates(am);
}

void AM_ScoreLoopSkippedStates(AM* am)
{
    if (!am->loopSkipped)
        return;
    am->loopSkipped = 0;
    am->loopBestOpen = 0;
    for (int32_t s = 0; s < trainedStates(am); ++s)
        if (am->cache[s] == kAMNotComputed)
            store(am, s, static_cast<int16_t>(am->loopScorer(am, s)));
}

void AM_ResetStateScoreCache(AM* am)
{
    am->loopSkipped = 0;
    am->loopBestOpen = 0;
    am->bestScore = kAMNotComputed;
    am->bestState = kAMNoState;
    am->bestValid = 1;
    if (am->cache == nullptr)
        return;
    if (am->filledCount < am->filledCapacity) {
        for (int32_t i = 0; i < am->filledCount; ++i)
            am->cache[am->filledList[i]] = kAMNotComputed;
    } else {
        AM_FillCosts(am->cache, am->cacheEntries, kAMNotComputed);
    }
    am->filledCount = 0;
}

int32_t AM_GetFillerScore(AM* am)
{
    if (am->noParameters || !am->fillerScoring || am->fillerStateId == kAMNoState)
        return 16383;
    return cachedOrScored(am, am->fillerStateId);
}

int32_t AM_GetBestCachedScore(AM* am)
{
    // On the VQ path the frame's best comes from its precompute, not from
    // scoring every state.
    if (am->useVQ && BrevitParam_Word(kBrevitParamDaBestScore) != 0) {
        if (am->daMode)
            return AM_DAGetBestScore(am);
        if (am->hasVQ)
            return AM_VQGetBestFrameScore(am);
    }
    const int32_t states = trainedStates(am);
    if (states < 1 || am->noParameters)
        return kAMNotComputed;
    // Costs run up to the score ceiling, which may lie above 16384.
    int32_t best = std::numeric_limits<int32_t>::max();
    for (int32_t s = 0; s < states; ++s)
        best = std::min(best, cachedOrScored(am, s));
    return best;
}

int32_t AM_GetFrameGarbageScore(AM* am)
{
    if (am->noParameters)
        return kAMNotComputed;
    if (am->garbageScore < kAMNotComputed)
        return am->garbageScore;
    AM_SettleLoopBest(am);
    cachedOrScored(am, am->silenceStateId);
    int32_t garbage = am->garbageScore;
    if (gpBrevitGlobalParameters == nullptr)
        garbage = AM_GetFillerScore(am);
    else if (BrevitParam_Word(kBrevitParamGarbageAverage) != 0)
        garbage = averageGarbage(am);
    else if (BrevitParam_Word(kBrevitParamGarbageByPercentile) != 0)
        garbage = percentileGarbage(am, garbage);
    else
        garbage = AM_GetFillerScore(am);
    garbage = std::clamp(garbage + am->garbageOffset, 0, 32767);
    am->garbageScore = static_cast<int16_t>(garbage);
    return garbage;
}

int32_t AM_GetSilenceScoreBias(AM* am)
{
    AM_SettleLoopBest(am);
    const int32_t best = am->bestValid ? am->bestScore : minimumOtherCost(am);
    if (best == kAMNotComputed || am->componentKernel == nullptr)
        return 0;
    const int32_t limit =
        best + static_cast<int16_t>(BrevitParam_Word(kBrevitParamScoreLimit) & 0xFFFF);
    int64_t count = 0;
    int64_t sum = 0;
    const bool listed = am->filledCount < am->filledCapacity;
    const int32_t n = listed ? am->filledCount : am->numScoredStates;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t s = listed ? am->filledList[i] : i;
        if (isSilenceOrFiller(am, s) || am->cache[s] > limit)
            continue;
        const int32_t components = AM_GetNumComponents(am, s);
        for (int32_t k = 0; k < components; ++k) {
            if (static_cast<int16_t>(am->componentKernel(am, s, k)) > limit)
                continue;
            ++count;
            sum += AM_GetComponentMean(am, s, k)[0];
        }
    }
    if (count == 0 || gpBrevitGlobalParameters == nullptr)
        return 0;
    const int64_t v = am->frameValue * (am->featureCopy[0] * count - sum) / (count * 16);
    const auto p = static_cast<int32_t>(static_cast<uint32_t>(
        static_cast<uint64_t>(std::llabs(v)) * static_cast<uint64_t>(v) *
        BrevitParam_Word(kBrevitParamBiasFactor)));
    if (p >= 0)
        return static_cast<int32_t>((static_cast<int64_t>(p) + 32768) >> 16);
    return -static_cast<int32_t>((32768 - static_cast<int64_t>(p)) >> 16);
}

const uint16_t* AM_GetModelStates(const AM* am, int32_t model, int32_t* count)
{
    if (count != nullptr)
        *count = model == am->silenceModelId ? am->specialStateCount : am->statesPerModel;
    return AM_GetModelStateIds(am, model);
}

const uint16_t* AM_GetModelStateIds(const AM* am, int32_t model)
{
    if (model < 0 || model >= am->numPhoneModels)
        return nullptr;
    return static_cast<const uint16_t*>(am->modelToState.data) +
           static_cast<size_t>(model) * static_cast<uint32_t>(am->statesPerModel);
}
