// The adaptation cycle and MAP: method choice, per-component statistics of
// aligned frames in 16-bit fixed point, the MAP mean update and the
// accumulator checksums.
#include "core/brevit/acoustic/am_adapt.h"

#include "core/brevit/acoustic/am_kernel_util.h"
#include "core/brevit/acoustic/am_params.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/am_util.h"
#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Collects weighted statistics of aligned frames and moves the model's component means by them.
// AM_InitAdaptation installs the hooks for a method and allocates the buffers, AM_AccumulateFrame
// feeds frames through those hooks, and AM_FinishAdaptation applies MLLR, MAP or both, or puts the
// base means back when the guard holds. The shared state is am->amf: per component a count, the
// part of it that is prior, and the sums of deviations from the component's mean. These are 16-bit
// values, so they are divided together whenever one outgrows its range, which keeps their ratios.
int16_t clip16(int64_t v)
{
    return static_cast<int16_t>(std::clamp<int64_t>(v, -kAMFLimit, kAMFLimit - 1));
}

// Base states, and the added ones when the model has added phone models.
int32_t accumulatedStates(const AM* am)
{
    return am->numStates + (am->hasAddedModels ? std::max(am->addedStateCount, 0) : 0);
}

int32_t largestComponentCount(const AM* am)
{
    // Starting from 1 also covers the added states, which have a single component each and are not
    // visited by the loop.
    int32_t most = 1;
    for (int32_t s = 0; s < am->numStates; ++s)
        most = std::max(most, AM_GetNumComponents(am, s));
    return most;
}

void releaseWork(AM* am)
{
    DVKMem_Free(am->adaptScores);
    DVKMem_Free(am->adaptWeights);
    DVKMem_Free(am->adaptIndexes);
    DVKMem_Free(am->adaptVector);
    am->adaptScores = nullptr;
    am->adaptWeights = nullptr;
    am->adaptIndexes = nullptr;
    am->adaptVector = nullptr;
}

bool allocateWork(AM* am)
{
    // Three buffers hold one entry per component of the largest state, so a frame of whichever
    // state fits; the fourth holds one value per feature dimension.
    const auto k = static_cast<uint32_t>(largestComponentCount(am));
    am->adaptScores = static_cast<uint16_t*>(DVKMem_Calloc(k * 2));
    am->adaptWeights = static_cast<uint32_t*>(DVKMem_Calloc(k * 4));
    am->adaptIndexes = static_cast<uint32_t*>(DVKMem_Calloc(k * 4));
    am->adaptVector = static_cast<int32_t*>(DVKMem_Calloc(static_cast<uint32_t>(std::max(am->featureDim, 1)) * 4));
    if (am->adaptScores != nullptr && am->adaptWeights != nullptr && am->adaptIndexes != nullptr &&
        am->adaptVector != nullptr)
        return true;
    // A partial set is dropped whole, because AM_AccumulateStateFrame tests adaptScores alone to
    // learn whether the buffers exist.
    releaseWork(am);
    return false;
}

bool isMLLRMethod(int32_t method)
{
    // Methods 3 and 9 also leave an MLLR run pending, but AM_InitAdaptation asks only the class
    // table of them, not the hook.
    return method == 2 || method == 4 || method == 5;
}

void freeState(AMFStateAccumulator* st)
{
    if (st == nullptr)
        return;
    // The sums array is missing when an allocation failed half way through
    // AM_AMFAllocStateAccumulator, so it is tested before it is indexed.
    for (uint32_t c = 0; st->sums != nullptr && c < st->componentCount; ++c)
        DVKMem_Free(st->sums[c]);
    DVKMem_Free(st->sums);
    DVKMem_Free(st->counts);
    DVKMem_Free(st->priorCounts);
    DVKMem_Free(st);
}

AMFStateAccumulator* stateAccumulator(const AM* am, int32_t state)
{
    const AMFAccumulators* acc = am->amf;
    // Null also comes back for a state in range that has had no frame yet, since records are made
    // on first use. Callers take null as no statistics.
    if (acc == nullptr || state < 0 || static_cast<uint32_t>(state) >= acc->stateCount)
        return nullptr;
    return acc->states[state];
}

// Divides every value by the smallest power of two that brings the count
// within count limit and every sum within +-16384 (truncating toward 0).
int32_t halvingDivisor(int64_t count, int64_t countLimit, const int64_t* sums, int32_t dim)
{
    int64_t largest = 0;
    for (int32_t d = 0; d < dim; ++d)
        largest = std::max<int64_t>(largest, std::llabs(sums[d]));
    int32_t divisor = 1;
    // With a limit of 16384, a count of 20000 and a largest sum of 50000, divisor 2 gives 10000
    // and 25000, which is still too much, and 4 gives 5000 and 12500, so 4 is returned. A quotient
    // equal to the limit is accepted.
    while (std::llabs(count) / divisor > countLimit || largest / divisor > kAMFLimit)
        divisor *= 2;
    return divisor;
}

// Sums re-expressed against a component's new mean: the same frames,
// deviations now taken from new instead of old.
void rebaseSums(AMFStateAccumulator* st, uint32_t c, int32_t dim, const uint8_t* oldMean, const uint8_t* newMean)
{
    if (st->sums[c] == nullptr)
        return;
    const int32_t n = st->counts[c];
    std::vector<int64_t> t(static_cast<size_t>(dim));
    // Each unit of count shifts its deviation by the distance the mean moved. With count 100, sum
    // 250 and a mean going from 50 to 53, the sum becomes 250 - 300 = -50. The prior part of the
    // count is shifted too, so it goes on pulling towards the old mean.
    for (int32_t d = 0; d < dim; ++d)
        t[static_cast<size_t>(d)] =
            st->sums[c][d] - static_cast<int64_t>(n) * (static_cast<int32_t>(newMean[d]) - oldMean[d]);
    const int32_t divisor = halvingDivisor(n, kAMFLimit, t.data(), dim);
    for (int32_t d = 0; d < dim; ++d)
        st->sums[c][d] = static_cast<int16_t>(t[static_cast<size_t>(d)] / divisor);
    // Count, prior and sums share one divisor; dividing just one of them would change the mean
    // they describe.
    st->counts[c] = static_cast<int16_t>(n / divisor);
    st->priorCounts[c] = static_cast<int16_t>(st->priorCounts[c] / divisor);
}

// A mean the update below leaves as it is, told without dividing: every
// sum within [-n/2, n - n/2) of the count n, and the mean in range.
bool staysPut(const AMFStateAccumulator* st, uint32_t c, int32_t dim, const uint8_t* mean, int32_t lo, int32_t hi)
{
    const int32_t n = st->counts[c];
    for (int32_t d = 0; d < dim; ++d) {
        // This mirrors the rounding in AM_MAPUpdateState. For a count of 100, sums from -50 to 49
        // round to no movement. The caller has already made sure that the count is above 0. A mean
        // outside lo..hi does not stay put, as the update would clamp it.
        const int32_t shifted = st->sums[c][d] + n / 2;
        if (shifted < 0 || shifted >= n || mean[d] < lo || mean[d] > hi)
            return false;
    }
    return true;
}

// Statistics no halving would touch.
bool settled(const AMFStateAccumulator* st, uint32_t c, int32_t dim)
{
    // rebaseSums would divide such values even for an unmoved mean, so a component that fails this
    // test must not take the shortcut.
    if (std::abs(st->counts[c]) > kAMFLimit)
        return false;
    for (int32_t d = 0; d < dim; ++d)
        if (std::abs(st->sums[c][d]) > kAMFLimit)
            return false;
    return true;
}

uint32_t priorWord(int word, int fallback)
{
    const uint32_t v = BrevitParam_Word(word);
    // An all-ones word stands for not set and hands over to the fallback word; 0 is a real value
    // and is kept.
    return v == 0xFFFFFFFFu ? BrevitParam_Word(fallback) : v;
}

} // namespace

// Adds one set of statistics to another in place. Sums are added in 64 bits and divided until they
// fit 16 again. Null addSums adds weight with no deviation, as if those frames lay on the mean.
// The prior is divided along with the rest but not increased, and may be null.
void AM_AMFAddStatistics(int16_t* count, int16_t* sums, int32_t dim, int32_t addCount, const int16_t* addSums,
                         int16_t* prior)
{
    std::vector<int64_t> t(static_cast<size_t>(dim));
    for (int32_t d = 0; d < dim; ++d)
        t[static_cast<size_t>(d)] = static_cast<int64_t>(sums[d]) + (addSums != nullptr ? addSums[d] : 0);
    const int64_t n = static_cast<int64_t>(*count) + addCount;
    const int32_t divisor = halvingDivisor(n, kAMFLimit, t.data(), dim);
    for (int32_t d = 0; d < dim; ++d)
        sums[d] = static_cast<int16_t>(t[static_cast<size_t>(d)] / divisor);
    *count = static_cast<int16_t>(n / divisor);
    if (prior != nullptr)
        *prior = static_cast<int16_t>(*prior / divisor);
}

int32_t AM_InitAdaptation(AM* am, int32_t method, int32_t treeSmoothing)
{
    const bool mllrMethod = isMLLRMethod(method);
    if (mllrMethod && (!am->hasMLLR || am->mllrHook == nullptr))
        return 0;
    // Every MLLR method reads the silence state's regression class.
    if ((mllrMethod || method == 3 || method == 9) && am->mllr.classes.data == nullptr)
        return 0;
    if (treeSmoothing && (am->tree == nullptr || am->flag21))
        return 0;
    // The refusals above return before anything in the model is touched; from here on the call
    // changes its state.
    am->adaptationActive = 1;
    if (method == 10) {
        // Other covariance types have no variance adaptation here. The call still succeeds but
        // leaves adaptation inactive, so later accumulate and finish calls return 1 without doing
        // anything.
        if (am->covType != 2 && am->covType != 4) {
            AM_FreeAdaptationBuffers(am);
            return 1;
        }
        am->accumulateHook = AM_GlobalVarianceAccum;
        am->initAccumulatorsHook = AM_GlobalVarianceInit;
        am->freeHook = AM_GlobalVarianceFree;
        am->adaptHook = AM_GlobalVarianceCompute;
    } else {
        am->accumulateHook = AM_AMFIncrementAccumulator;
        am->initAccumulatorsHook = AM_AMFInitAccumulators;
        am->freeHook = AM_AMFFreeAccumulators;
        am->adaptHook = AM_AdaptModelsUsingMAP;
    }
    if (mllrMethod && (!am->hasMLLR || (am->mllrHook != nullptr && am->mllr.classes.data != nullptr))) {
        // MLLR methods start with both feature flags cleared and without tree smoothing, whatever
        // the caller asked for. The tree check above has already seen the caller's value, so a
        // request for smoothing without a tree is refused even here.
        am->mllr.featureFlag1 = 0;
        am->mllr.featureFlag2 = 0;
        treeSmoothing = 0;
    }
    // A model that is not adaptable gets no accumulators, and the call can still succeed.
    if (am->adaptable && !am->initAccumulatorsHook(am, method, treeSmoothing)) {
        am->currentWeight = 0;
        releaseWork(am);
        am->adaptationActive = 0;
        return 0;
    }
    releaseWork(am);
    am->currentWeight = 0;
    if (!allocateWork(am)) {
        // Nothing to accumulate into: no longer active.
        am->adaptationActive = 0;
        return 0;
    }
    return 1;
}

int32_t AM_AccumulateFrame(AM* am, int32_t state, int32_t fillerMode)
{
    if (!am->adaptationActive)
        return 1;
    if (!AM_AccumulateStateFrame(am, state))
        return 0;
    // Frames are counted once per call, even when the state has no slot and was skipped.
    // AM_AdaptModelsUsingMAPPriv therefore subtracts skippedFrames again.
    if (AMFAccumulators* acc = am->amf) {
        if (state == am->silenceStateId)
            ++acc->silenceFrames;
        else
            ++acc->nonSilenceFrames;
    }
    const auto* marks = static_cast<const int8_t*>(am->stateBytes.data);
    // A state whose mark is positive also trains the filler with the same frame. This goes
    // straight to AM_AccumulateStateFrame, so the frame is not counted a second time above.
    if (am->sixthFlag && am->fillerStateId != kAMNoState && marks != nullptr && state >= 0 && static_cast<uint32_t>(state) < am->stateBytes.count &&
        marks[state] > 0 && fillerMode > 0)
        return AM_AccumulateStateFrame(am, am->fillerStateId);
    return 1;
}

int32_t AM_AccumulateStateFrame(AM* am, int32_t state)
{
    // States past the accumulated ones are counted and left out; the
    // accumulators have no slot for them.
    if (state < 0 || state >= accumulatedStates(am)) {
        if (am->amf != nullptr)
            ++am->amf->skippedFrames;
        return 1;
    }
    if (am->adaptScores == nullptr && !allocateWork(am))
        return 0;
    const int32_t k = AM_GetNumComponents(am, state);
    // Lower scores are better. If no component scores below this limit, best stays at the limit
    // and bestIndex at 0.
    int32_t best = kAMFLimit;
    int32_t bestIndex = 0;
    for (int32_t j = 0; j < k; ++j) {
        const int32_t score = AM_ScoreComponent(am, state, j);
        // The score is stored unsigned and cast back to signed when read below, so a negative one
        // survives the round trip.
        am->adaptScores[j] = static_cast<uint16_t>(score);
        if (score < best) {
            best = score;
            bestIndex = j;
        }
    }
    int32_t kept = 0;
    int64_t sum = 0;
    if (BrevitParam_Word(kBrevitParamNoPosteriorWeights) == 0) {
        for (int32_t j = 0; j < k; ++j) {
            // The weight depends on how far the component lies behind the best one; those with no
            // positive weight are left out, which keeps the first kept entries of both lists
            // packed.
            const int32_t w = AM_GetPosteriorWeight(am, static_cast<int16_t>(am->adaptScores[j]) - best);
            if (w > 0) {
                am->adaptWeights[kept] = static_cast<uint32_t>(w);
                am->adaptIndexes[kept++] = static_cast<uint32_t>(j);
                sum += w;
            }
        }
    } else {
        // With posterior weights switched off, the best component takes the whole frame.
        am->adaptWeights[0] = 1;
        am->adaptIndexes[kept++] = static_cast<uint32_t>(bestIndex);
        sum = 1;
    }
    if (kept == 0)
        return 1;
    const bool silence = state == am->silenceStateId;
    const double silenceShare = silence ? AM_ParamReal(kBrevitParamAdaptSilenceShare) : 1.0;
    int32_t result = 1;
    for (int32_t i = 0; i < kept; ++i) {
        // Splits adaptationValue over the kept components in proportion to their weights, rounded
        // to nearest. With a value of 100 and weights 3 and 1, the shares are (2 + 300) / 4 = 75
        // and (2 + 100) / 4 = 25. Silence frames are then scaled by their own parameter, so a
        // small share can drop to 0 and be skipped.
        int64_t share = (sum / 2 + static_cast<int64_t>(am->adaptationValue) * am->adaptWeights[i]) / sum;
        if (silence)
            share = static_cast<int64_t>(silenceShare * static_cast<double>(share));
        if (share > 0)
            result = static_cast<int32_t>(AM_CallAccumulateHook(
                am, am->featureCopy, state, static_cast<int32_t>(am->adaptIndexes[i]),
                static_cast<int16_t>(std::min<int64_t>(share, 32767))));
    }
    return result;
}

int32_t AM_FinishAdaptation(AM* am)
{
    if (!am->adaptationActive)
        return 1;
    const int32_t states = accumulatedStates(am);
    // The steps below write means, so writable copies, added states included, have to exist first.
    // A failure returns before the model is marked adapted.
    if (!AM_MakeParametersWritable(am, 1, states, states))
        return 0;
    am->adapted = 1;
    AMFAccumulators* acc = am->amf;
    uint32_t result = 1;
    bool mllrRan = false;
    if (am->adaptable && AM_AdaptationGuardHolds(am)) {
        // The voice is heard well as the model is: nothing moves, and what
        // an earlier reading's transform moved goes back, its statistics
        // with it, so a later update still uses every reading.
        if (acc->mllrBase != nullptr) {
            AM_MLLRRestoreBase(am);
            mllrRan = true;
        }
    } else if (am->adaptable && acc != nullptr && acc->mllrPending) {
        result = am->mllrHook != nullptr ? static_cast<uint32_t>(am->mllrHook(am)) : 1;
        mllrRan = true;
        if (result == 0)
            return 0;
        if (acc->mapAfterMLLR) {
            // The flag has to be cleared before the MAP hook runs: AM_AdaptModelsUsingMAPPriv
            // reports failure while an MLLR run is still pending.
            acc->mllrPending = 0;
            result = am->adaptHook != nullptr ? am->adaptHook(am) : 1;
            if (result == 0)
                return 0;
        }
    } else if (acc == nullptr || !acc->accumulateOnly) {
        // Reached for plain MAP and variance adaptation. Accumulators that only collect, as method
        // 6 sets them up, skip the hook, since the MAP step would return 0 and turn the finish
        // into a failure.
        result = am->adaptHook != nullptr ? am->adaptHook(am) : 1;
        if (result == 0)
            return 0;
    }
    if (am->innerProduct && am->adaptable) {
        // Companions are derived from the means. MAP recomputes them state by state as it goes, so
        // the pass over the whole model is needed only when MLLR ran or its base was restored.
        if (mllrRan)
            AM_ComputeCompanions(am);
        AM_ResetCompanions(am);
    }
    // The model now differs from the factory's: the engine reports itself adapted.
    am->adaptationStatus = 1;
    return static_cast<int32_t>(result);
}

namespace {

bool silenceOrFiller(const AM* am, int32_t state)
{
    return state == am->silenceStateId || state == am->fillerStateId;
}

// Whether the speech state scores at least as well as every other speech
// state on the current frame (silence and the filler, which fit much of
// anyone's speech, are not asked). Under the weighted-distance scorer each
// other state's components are summed only while they can still end below
// the state's own distance, and the first that does ends the question, so a
// frame costs a fraction of scoring every state; the state that beat the
// last frame's is asked first, as it mostly beats the next one's too. Under
// any other scorer every state is scored.
bool onFrameBest(AM* am, int32_t state, uint32_t* rival)
{
    const int32_t states = std::min(am->numStates, am->numScoredStates);
    // An added state lies outside this range and is never the best. AM_CountGuardFrame has already
    // counted its frame, so such frames lower the share of best frames.
    if (state < 0 || state >= states)
        return false;
    // Stopping early relies on partial distances that cannot wrap or shrink, which
    // distancesInRange promises for this scorer.
    const bool distances = am->cachedScorer == AM_CalculateScoreCSV && am->distancesInRange;
    const uint32_t ownDistance = distances ? AM_LeastWeightedDistance(am, state, am_kernel::kNoDistance, 1) : 0;
    const int32_t ownCost = distances ? 0 : AM_GetStateScore(am, state);
    const auto beats = [&](int32_t s) {
        if (s == state || silenceOrFiller(am, s))
            return false;
        // The comparison is strict, so a state that ties with another still counts as best.
        return distances ? AM_LeastWeightedDistance(am, s, ownDistance, 1) < ownDistance
                         : AM_GetStateScore(am, s) < ownCost;
    };
    // The remembered index is 0 in fresh accumulators, so the first frame simply asks state 0
    // first.
    if (static_cast<int32_t>(*rival) < states && beats(static_cast<int32_t>(*rival)))
        return false;
    for (int32_t s = 0; s < states; ++s)
        if (beats(s)) {
            *rival = static_cast<uint32_t>(s);
            return false;
        }
    return true;
}

} // namespace

void AM_CountGuardFrame(AM* am, int32_t state)
{
    AMFAccumulators* acc = am->amf;
    // Carried figures are final: once AM_CarryAdaptationGuard has put them in, later frames do not
    // add to them. A share of 0 turns the guard off and saves the scoring.
    if (!am->adaptationActive || acc == nullptr || acc->guardCarried ||
        BrevitParam_Word(kBrevitParamAdaptGuardShare) == 0 || silenceOrFiller(am, state))
        return;
    ++acc->guardFrames;
    if (onFrameBest(am, state, &acc->guardRival))
        ++acc->guardBestFrames;
}

int32_t AM_AdaptationGuardHolds(const AM* am)
{
    const AMFAccumulators* acc = am->amf;
    const uint64_t share = BrevitParam_Word(kBrevitParamAdaptGuardShare);
    if (acc == nullptr || share == 0 || acc->guardFrames == 0)
        return 0;
    // The share is in thousandths. With 900 and 50 frames, 46 best frames give 46000 >= 45000 and
    // the guard holds, while 44 give 44000 and it does not. The products are formed in 64 bits.
    return uint64_t{acc->guardBestFrames} * 1000 >= share * acc->guardFrames ? 1 : 0;
}

AMAdaptGuard AM_GetAdaptationGuard(const AM* am)
{
    const AMFAccumulators* acc = am->amf;
    return acc != nullptr ? AMAdaptGuard{acc->guardFrames, acc->guardBestFrames} : AMAdaptGuard{0, 0};
}

void AM_CarryAdaptationGuard(AM* am, AMAdaptGuard guard)
{
    // Needs accumulators to write into, so it has to follow AM_InitAdaptation or
    // AM_RestartAdaptation. Fresh accumulators start with zero counts, so figures to be kept must
    // be read with AM_GetAdaptationGuard before a restart.
    if (AMFAccumulators* acc = am->amf) {
        acc->guardFrames = guard.frames;
        acc->guardBestFrames = guard.bestFrames;
        acc->guardCarried = 1;
    }
}

int32_t AM_RestartAdaptation(AM* am)
{
    if (am->amf == nullptr)
        return 0;
    // Read before the buffers go, as the flag lives in them. The old statistics are lost even if
    // the new set-up with method 1, plain MAP, is then refused.
    const int32_t flag = static_cast<int32_t>(am->amf->treeSmoothing);
    AM_FreeAdaptationBuffers(am);
    return AM_InitAdaptation(am, 1, flag);
}

void AM_FreeAdaptationBuffers(AM* am)
{
    am->adaptationActive = 0;
    if (am->adaptable && am->freeHook != nullptr)
        am->freeHook(am);
    releaseWork(am);
}

uint32_t AM_AMFInitAccumulators(AM* am, int32_t method, int32_t treeSmoothing)
{
    AM_AMFFreeAccumulators(am);
    const int32_t states = accumulatedStates(am);
    if (states <= 0)
        return 0;
    auto* acc = static_cast<AMFAccumulators*>(DVKMem_Calloc(sizeof(AMFAccumulators)));
    if (acc == nullptr)
        return 0;
    // Just a table of pointers is made here; a state's record follows with its first frame, so
    // states that are never heard cost one pointer.
    acc->states = static_cast<AMFStateAccumulator**>(
        DVKMem_Calloc(static_cast<uint32_t>(states) * sizeof(AMFStateAccumulator*)));
    if (acc->states == nullptr) {
        DVKMem_Free(acc);
        return 0;
    }
    acc->stateCount = static_cast<uint32_t>(states);
    acc->featureDim = static_cast<uint32_t>(am->featureDim);
    acc->minTreeFrames = BrevitParam_Word(kBrevitParamTreeSmoothingMinFrames);
    acc->treeSmoothing = treeSmoothing != 0;
    switch (method) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 9:
        // For the MLLR methods the non-silence prior stays 0. Silence gets a prior only when its
        // class is -3.
        acc->silencePrior =
            AM_MLLRClassOf(am, am->silenceStateId) == -3 ? BrevitParam_Word(kBrevitParamAdaptCountWeight) : 0;
        acc->mllrPending = 1;
        acc->mapAfterMLLR = method == 3;
        break;
    case 6:
        // This method forces smoothing on and marks the statistics as collect-only, so no MAP
        // update is made from them.
        acc->treeSmoothing = 1;
        acc->accumulateOnly = 1;
        break;
    case 7:
        acc->nonSilencePrior = priorWord(kBrevitParamAdaptAltPriorWeight, kBrevitParamAdaptPriorWeight);
        acc->silencePrior = priorWord(kBrevitParamAdaptAltCountWeight, kBrevitParamAdaptCountWeight);
        break;
    case 8:
        acc->nonSilencePrior = BrevitParam_Word(kBrevitParamAdaptPresetPriorWeight);
        acc->silencePrior = BrevitParam_Word(kBrevitParamAdaptPresetCountWeight);
        // The preset decides about smoothing and overrides the value the caller passed.
        acc->treeSmoothing = BrevitParam_Word(kBrevitParamAdaptPresetTreeSmoothing) != 0;
        break;
    default:
        acc->nonSilencePrior = BrevitParam_Word(kBrevitParamAdaptPriorWeight);
        acc->silencePrior = BrevitParam_Word(kBrevitParamAdaptCountWeight);
        break;
    }
    am->amf = acc;
    return 1;
}

void AM_ScaleAdaptationPrior(AM* am, uint32_t numerator, uint32_t denominator)
{
    AMFAccumulators* acc = am != nullptr ? am->amf : nullptr;
    if (acc == nullptr || denominator == 0)
        return;
    // Scales the prior of records made from now on, so it belongs after the set-up and before the
    // first frame; a state that already has a record keeps its prior. A ratio of 1 to 2 halves the
    // prior. Fresh accumulators hold denominator 0, which means no scaling.
    acc->priorNumerator = numerator;
    acc->priorDenominator = denominator;
}

uint32_t AM_AMFAllocStateAccumulator(AM* am, int32_t state)
{
    AMFAccumulators* acc = am->amf;
    if (acc == nullptr || state < 0 || static_cast<uint32_t>(state) >= acc->stateCount)
        return 0;
    if (acc->states[state] != nullptr)
        return 1;
    const auto k = static_cast<uint32_t>(std::max(AM_GetNumComponents(am, state), 1));
    auto* st = static_cast<AMFStateAccumulator*>(DVKMem_Calloc(sizeof(AMFStateAccumulator)));
    if (st == nullptr)
        return 0;
    st->componentCount = k;
    // Each allocation is tried only if the one before it succeeded, so testing the last pointer
    // covers all three.
    st->counts = static_cast<int16_t*>(DVKMem_Calloc(2 * k));
    st->priorCounts = st->counts != nullptr ? static_cast<int16_t*>(DVKMem_Calloc(2 * k)) : nullptr;
    st->sums = st->priorCounts != nullptr ? static_cast<int16_t**>(DVKMem_Calloc(k * sizeof(int16_t*))) : nullptr;
    if (st->sums == nullptr) {
        freeState(st);
        return 0;
    }
    const uint32_t weight = state == am->silenceStateId ? acc->silencePrior : acc->nonSilencePrior;
    // Clipped before it is weighed, so the product stays in 64 bits.
    int64_t count = std::clamp<int64_t>(static_cast<int64_t>(am->adaptationValue) * static_cast<int64_t>(weight),
                                        -kAMFLimit, kAMFLimit);
    // One frame's shares add up to about adaptationValue, so the prior word reads as a number of
    // frames. A value of 100 and a weight of 10 give a prior of 1000, and a ratio of 1 to 2 brings
    // it to 500.
    if (acc->priorDenominator != 0)
        count = count * acc->priorNumerator / acc->priorDenominator;
    const int16_t prior = clip16(count);
    // The count starts at the prior with no deviation, as if that many frames had lain on the
    // present mean. Data has arrived once the count exceeds the prior.
    for (uint32_t c = 0; c < k; ++c)
        st->counts[c] = st->priorCounts[c] = prior;
    acc->states[state] = st;
    return 1;
}

uint32_t AM_AMFIncrementAccumulator(AM* am, const uint8_t* frame, int32_t state, int32_t component, int16_t weight)
{
    AMFAccumulators* acc = am->amf;
    if (acc == nullptr || frame == nullptr || state < 0 || static_cast<uint32_t>(state) >= acc->stateCount ||
        component < 0 || component >= AM_GetNumComponents(am, state))
        return 0;
    const int32_t dim = am->featureDim;
    std::vector<uint8_t> mean(static_cast<size_t>(dim));
    std::memcpy(mean.data(), AM_GetComponentMean(am, state, component), mean.size());
    if (!AM_AMFAllocStateAccumulator(am, state))
        return 0;
    AMFStateAccumulator* st = acc->states[state];
    const auto c = static_cast<uint32_t>(component);
    // Sums are allocated with the component's first frame, so a null vector marks a component
    // without data, and the MAP update passes over it.
    if (st->sums[c] == nullptr) {
        st->sums[c] = static_cast<int16_t*>(DVKMem_CallocOrThrow(static_cast<uint32_t>(dim) * 2));
        acc->meanVectorsPeak = std::max(acc->meanVectorsPeak, ++acc->meanVectors);
    }
    am->currentWeight = weight;
    const int64_t count = static_cast<int64_t>(st->counts[c]) + weight;
    std::vector<int64_t> t(static_cast<size_t>(dim));
    // Deviations are weighted: weight 75 with a frame value of 60 against a mean of 50 adds 750.
    for (int32_t d = 0; d < dim; ++d)
        t[static_cast<size_t>(d)] = st->sums[c][d] + static_cast<int64_t>(weight) * (frame[d] - mean[static_cast<size_t>(d)]);
    // One halving as a rule; more when a wide weight would still leave a
    // value out of range.
    const int32_t divisor = halvingDivisor(count, kAMFLimit - 1, t.data(), dim);
    // Dividing also shrinks what earlier frames contributed, so frames that come later weigh more
    // than those before the division.
    for (int32_t d = 0; d < dim; ++d)
        st->sums[c][d] = static_cast<int16_t>(t[static_cast<size_t>(d)] / divisor);
    st->counts[c] = static_cast<int16_t>(count / divisor);
    st->priorCounts[c] = static_cast<int16_t>(st->priorCounts[c] / divisor);
    return 1;
}

void AM_AMFFreeAccumulators(AM* am)
{
    AMFAccumulators* acc = am->amf;
    if (acc == nullptr)
        return;
    for (uint32_t s = 0; s < acc->stateCount; ++s)
        freeState(acc->states[s]);
    DVKMem_Free(acc->mllrBase);
    DVKMem_Free(acc->states);
    DVKMem_Free(acc);
    am->amf = nullptr;
}

uint32_t AM_AdaptModelsUsingMAP(AM* am)
{
    // Nothing to adapt counts as success here, whereas the function below returns 0 when it is
    // called without usable statistics.
    if (!am->adaptable || !am->fastDecoderOption || am->amf == nullptr)
        return 1;
    return AM_AdaptModelsUsingMAPPriv(am);
}

uint32_t AM_AdaptModelsUsingMAPPriv(AM* am)
{
    AMFAccumulators* acc = am->amf;
    if (acc == nullptr || acc->accumulateOnly || acc->mllrPending)
        return 0;
    // Smoothing needs more usable non-silence frames than the minimum: 700 counted with 250
    // skipped leaves 450, which is too few for a minimum of 500. A failed smoothing ends the
    // update before the loop below moves any mean.
    if (acc->treeSmoothing &&
        static_cast<int64_t>(acc->nonSilenceFrames) - acc->skippedFrames > static_cast<int64_t>(acc->minTreeFrames) &&
        !AM_AMFSmoothAllTrees(am))
        return 0;
    for (uint32_t s = 0; s < acc->stateCount; ++s)
        AM_MAPUpdateState(am, static_cast<int32_t>(s));
    // Makes the second parameter set refer to the adapted copies that exist.
    AM_PointAtAdaptedCopies(am);
    return 1;
}

void AM_MAPUpdateState(AM* am, int32_t state)
{
    AMFStateAccumulator* st = stateAccumulator(am, state);
    if (st == nullptr)
        return;
    const int32_t dim = am->featureDim;
    const int32_t lo = am->lowFeature;
    // std::clamp needs its bounds in order, so hi is never allowed below lo.
    const int32_t hi = std::max(am->lowFeature, am->highFeature);
    const int64_t r = hi - lo;
    std::vector<uint8_t> old(static_cast<size_t>(dim)), moved(static_cast<size_t>(dim));
    for (uint32_t c = 0; c < st->componentCount; ++c) {
        const int64_t n = st->counts[c];
        // Without data there is nothing to move by; a count not above 0
        // would divide by it.
        if (n <= st->priorCounts[c] || n <= 0 || st->sums[c] == nullptr)
            continue;
        std::memcpy(old.data(), AM_GetComponentMean(am, state, static_cast<int32_t>(c)), old.size());
        // Most components a reading did not reach stay where they are, and
        // rebasing them on the same mean would change nothing.
        if (staysPut(st, c, dim, old.data(), lo, hi) && settled(st, c, dim))
            continue;
        for (int32_t d = 0; d < dim; ++d) {
            // Adds the average deviation to the old mean, rounded to nearest. Division truncates
            // towards 0, so r * n is added first to keep the dividend positive and r is taken off
            // afterwards. With r 255, n 100, sum -170 and mean 50, this gives 25380 / 100 = 253,
            // then 253 - 255 + 50 = 48; without the offset it would be 49.
            const int64_t v = (r * n + n / 2 + st->sums[c][d]) / n - r + old[static_cast<size_t>(d)];
            moved[static_cast<size_t>(d)] = static_cast<uint8_t>(std::clamp<int64_t>(v, lo, hi));
        }
        if (old == moved && settled(st, c, dim))
            continue;
        AM_PutComponentMean(am, state, static_cast<int32_t>(c), moved.data());
        // The statistics now describe the frames around the moved mean, so
        // a later finish on the same frames leaves it where it is.
        rebaseSums(st, c, dim, old.data(), moved.data());
    }
    // Companions depend on the means, so they are recomputed once, after the last component has
    // moved.
    if (am->innerProduct)
        AM_ComputeStateCompanions(am, state);
}

void AM_MAPUpdateAndFreeState(AM* am, int32_t state)
{
    AMFStateAccumulator* st = stateAccumulator(am, state);
    if (st == nullptr)
        return;
    AM_MAPUpdateState(am, state);
    freeState(st);
    // The empty slot makes later updates, checksums and the final release pass over this state.
    am->amf->states[state] = nullptr;
}

// Expresses a component's statistics against another mean and adds a fresh prior there. It has to
// run while the model still holds the mean the sums were taken from, because that one is read from
// the model; afterwards the difference would be 0 and the sums would stay wrong.
void AM_RebaseAccumulator(AM* am, const uint8_t* mean, int32_t state, int32_t component)
{
    AMFStateAccumulator* st = stateAccumulator(am, state);
    if (st == nullptr || component < 0 || static_cast<uint32_t>(component) >= st->componentCount)
        return;
    const auto c = static_cast<uint32_t>(component);
    const int64_t n = st->counts[c];
    if (n <= st->priorCounts[c] || st->sums[c] == nullptr)
        return;
    const int32_t dim = am->featureDim;
    const uint8_t* m = AM_GetComponentMean(am, state, component);
    // The prior comes from the two standard words, not from the accumulators' own priors or their
    // scaling ratio.
    const uint32_t weight = BrevitParam_Word(state == am->silenceStateId ? kBrevitParamAdaptCountWeight
                                                                          : kBrevitParamAdaptPriorWeight);
    int64_t p = clip16(static_cast<int64_t>(am->adaptationValue) * static_cast<int64_t>(weight));
    std::vector<int64_t> t(static_cast<size_t>(dim));
    for (int32_t d = 0; d < dim; ++d)
        t[static_cast<size_t>(d)] = st->sums[c][d] - n * (static_cast<int32_t>(mean[d]) - m[d]);
    // The prior adds to the count but not to the sums, since it sits on the new mean. With count
    // 200, sum 600, a mean going from 50 to 52 and a prior of 100, the sum becomes 200 and the
    // count 300.
    int64_t total = n + p;
    const int32_t divisor = halvingDivisor(total, kAMFLimit, t.data(), dim);
    for (int32_t d = 0; d < dim; ++d)
        st->sums[c][d] = static_cast<int16_t>(t[static_cast<size_t>(d)] / divisor);
    total /= divisor;
    p /= divisor;
    st->counts[c] = static_cast<int16_t>(total);
    st->priorCounts[c] = static_cast<int16_t>(p);
}

// The statistics of an MLLR run that replaces a mean without MAP after it:
// kept, expressed against the new mean.
void AM_AMFMoveStatistics(AM* am, int32_t state, int32_t component, const uint8_t* oldMean, const uint8_t* newMean)
{
    AMFStateAccumulator* st = stateAccumulator(am, state);
    if (st == nullptr || component < 0 || static_cast<uint32_t>(component) >= st->componentCount)
        return;
    // Both means are passed in, so it does not matter which of them the model holds at the time.
    rebaseSums(st, static_cast<uint32_t>(component), am->featureDim, oldMean, newMean);
}

uint32_t AM_ComputeStateAccumulatorCRC(AM* am, int32_t state)
{
    uint32_t crc = 0xFFFFFFFFu;
    const AMFStateAccumulator* st = stateAccumulator(am, state);
    if (st == nullptr)
        return crc;
    // Covers the counts and prior counts but not the sums. A state without a record yields all
    // ones.
    crc = DVKCrc_AddInt(st->componentCount, crc);
    crc = DVKCrc_AddArray(st->counts, 2, static_cast<int32_t>(st->componentCount), crc);
    return DVKCrc_AddArray(st->priorCounts, 2, static_cast<int32_t>(st->componentCount), crc);
}

uint32_t AM_ComputeAccumulatorCRC(AM* am, int32_t withState)
{
    (void)withState;   // the accumulators are the state
    uint32_t crc = 0xFFFFFFFFu;
    const AMFAccumulators* acc = am->amf;
    if (acc == nullptr)
        return crc;
    crc = DVKCrc_AddInt(acc->mllrPending, crc);
    crc = DVKCrc_AddInt(acc->nonSilencePrior, crc);
    crc = DVKCrc_AddInt(acc->silencePrior, crc);
    // Records are added in state order, and states without one contribute nothing.
    for (uint32_t s = 0; s < acc->stateCount; ++s)
        if (acc->states[s] != nullptr)
            crc = DVKCrc_AddInt(AM_ComputeStateAccumulatorCRC(am, static_cast<int32_t>(s)), crc);
    return crc;
}

// Leaves the model as it is; collecting starts with AM_InitAdaptation.
void AM_StartEnrollmentSession(AM* am)
{
    (void)am;
}

void AM_EndEnrollmentSession(AM* am)
{
    (void)am;
}
