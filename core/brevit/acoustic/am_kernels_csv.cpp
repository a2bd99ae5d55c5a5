// Weighted distances over 16-bit inverse-variance rows and byte means: the
// reference family that scales by the weighted-distance rule.
#include "core/brevit/acoustic/am_grouped.h"
#include "core/brevit/acoustic/am_kernel_util.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/am_simd.h"

#include <algorithm>
#include <cstdint>

using namespace am_kernel;

namespace {

uint32_t weightedDistance(const AM* am, int32_t state, int32_t component)
{
    const int32_t row = AM_WeightRowIndex(am, state, component);
    const uint16_t* w = static_cast<const uint16_t*>(am->invVar16.data) +
                        static_cast<size_t>(row) * static_cast<uint32_t>(am->varStride);
    const uint8_t* m = meanRow(am, state, component);
    const uint8_t* x = am->featureCopy;
    return weightConstant(am, state, row) + AM_WeightedSquares16(w, m, x, am->featureDim);
}

} // namespace

int32_t AM_ScaleScalarDistance(const AM* am, uint32_t distance)
{
    const uint32_t scaled = static_cast<uint32_t>(am->roundingWord / 2) +
                            static_cast<uint32_t>(am->scoreMultiplier) * distance;
    const auto cost = static_cast<int32_t>(AM_ShiftRight(scaled, am->scoreShift));
    return static_cast<int16_t>(cost < am->scoreCeiling ? cost : am->scoreCeiling);
}

// The biased constants of the multiply-add kernel, whole rows and their
// first 16 weights, when every weight of every row is below 2^15.
void AM_FillBiasedConstants(AM* am)
{
    AM_MarkGroupedStale(am);
    am->weightsBiased = 0;
    const auto* weights = static_cast<const uint16_t*>(am->invVar16.data);
    if (am->biasedConstants == nullptr || weights == nullptr || am->featureDim < 1 ||
        am->varStride < am->featureDim || am->varRows < 1 || am->varRows > am->biasedRows ||
        am->invVar16.count < static_cast<uint64_t>(am->varRows) * static_cast<uint32_t>(am->varStride) ||
        (am->rowConstants.data != nullptr && am->rowConstants.count < static_cast<uint32_t>(am->varRows)))
        return;
    int32_t* heads = am->biasedConstants + am->biasedRows;
    const int32_t headDims = std::min(am->featureDim, 16);
    for (int32_t row = 0; row < am->varRows; ++row) {
        const uint16_t* w = weights + static_cast<size_t>(row) * static_cast<uint32_t>(am->varStride);
        // One pass gives the head's sum, the whole row's and the check
        // (AM_WeightBias's sums, modulo 2^32 as there).
        uint32_t head = 0;
        uint32_t heaviest = 0;
        for (int32_t d = 0; d < headDims; ++d) {
            head += w[d];
            heaviest |= w[d];
        }
        uint32_t whole = head;
        for (int32_t d = headDims; d < am->featureDim; ++d) {
            whole += w[d];
            heaviest |= w[d];
        }
        if (heaviest >= 0x8000)
            return;
        am->biasedConstants[row] = static_cast<int32_t>(rowConstant(am, row) + (whole << 15));
        heads[row] = static_cast<int32_t>(rowConstant(am, row) + (head << 15));
    }
    am->weightsBiased = 1;
}

void AM_CheckDistanceRange(AM* am)
{
    AM_FillBiasedConstants(am);
    am->distancesInRange = 0;
    const auto* weights = static_cast<const uint16_t*>(am->invVar16.data);
    if (weights == nullptr || am->featureDim < 1 || am->varStride < am->featureDim || am->varRows < 1 ||
        am->invVar16.count < static_cast<uint64_t>(am->varRows) * static_cast<uint32_t>(am->varStride) ||
        (am->rowConstants.data != nullptr && am->rowConstants.count < static_cast<uint32_t>(am->varRows)))
        return;
    // A squared byte difference is at most 255^2 whatever the means.
    constexpr int64_t kMostSquare = 255 * 255;
    for (int32_t row = 0; row < am->varRows; ++row) {
        const int64_t constant = static_cast<int32_t>(rowConstant(am, row));
        const uint16_t* w = weights + static_cast<size_t>(row) * static_cast<uint32_t>(am->varStride);
        int64_t weight = 0;
        for (int32_t d = 0; d < am->featureDim; ++d)
            weight += w[d];
        if (constant < 0 || constant + kMostSquare * weight > INT32_MAX)
            return;
    }
    const uint64_t scaled = uint64_t{static_cast<uint32_t>(am->roundingWord / 2)} +
                            uint64_t{static_cast<uint32_t>(am->scoreMultiplier)} *
                                AM_ShiftRight(INT32_MAX, int64_t{am->scoreShift} - 2);
    am->distancesInRange = scaled <= UINT32_MAX ? 1 : 0;
}

namespace {

// The scaling's inverse: the first distance of the first step whose cost
// exceeds cost, or 0 when the scaling has no such form.
uint32_t distanceEstimate(const AM* am, int32_t cost)
{
    const int64_t shift = am->scoreShift;
    const auto multiplier = static_cast<uint32_t>(am->scoreMultiplier);
    if (cost < 0 || shift < 2 || shift > 29 || multiplier == 0)
        return 0;
    const int64_t wanted = (int64_t{cost} + 1) << (shift + 2);
    const int64_t left = wanted - static_cast<uint32_t>(am->roundingWord / 2);
    if (left <= 0)
        return 0;
    const int64_t steps = (left + multiplier - 1) / multiplier;
    const int64_t distance = steps << (shift - 2);
    return distance > INT32_MAX ? 0 : static_cast<uint32_t>(distance);
}

} // namespace

uint32_t AM_DistanceAbove(const AM* am, int32_t cost)
{
    // The scaling rises with the distance over [0, 2^31) when in range.
    uint32_t low = 0, high = INT32_MAX;
    if (AM_ScaleWeightedDistance(am, high) <= cost)
        return INT32_MAX;
    // The loop's bound moves every frame: the inverse, checked on both
    // sides, spares the search; anything it misses is searched as before.
    const uint32_t guess = distanceEstimate(am, cost);
    if (guess > 0 && AM_ScaleWeightedDistance(am, guess) > cost && AM_ScaleWeightedDistance(am, guess - 1) <= cost)
        return guess;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (AM_ScaleWeightedDistance(am, mid) > cost)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

int32_t AM_WeightRowIndex(const AM* am, int32_t state, int32_t component)
{
    // Added states have no weight row of their own: they take the first.
    if (state >= am->numStates)
        return 0;
    switch (am->covType) {
    case 4:
        return component;
    case 3:
        return state;
    default:
        return 0;
    }
}

uint32_t AM_LeastWeightedDistanceOfRows(const AM* am, int32_t state, uint32_t start, int32_t bounded)
{
    const bool bound = bounded != 0 && am->distancesInRange;
    int32_t first = 0;
    const int32_t n = componentRange(am, state, &first);
    if (n <= 0)
        return start;
    // A state's components lie in consecutive mean rows and, with a weight
    // row and constant each, in consecutive weight rows and constants.
    const bool ownRows = am->covType == 4 && !extra(am, state);
    const int32_t row = AM_WeightRowIndex(am, state, first);
    const uint16_t* w = static_cast<const uint16_t*>(am->invVar16.data) +
                        static_cast<size_t>(row) * static_cast<uint32_t>(am->varStride);
    const size_t wStride = ownRows ? static_cast<uint32_t>(am->varStride) : 0;
    const uint8_t* m = meanRow(am, state, first);
    const auto mStride = static_cast<uint32_t>(am->meanStride);
    const uint32_t shared = ownRows ? 0u : weightConstant(am, state, row);
    if (am->weightsBiased && AMSimd_MultiplyAddServes(am->featureDim, n)) {
        const int32_t* biased = am->biasedConstants + row;
        const int32_t* heads = am->biasedConstants + am->biasedRows + row;
        const uint32_t base = rowConstant(am, row);
        return AM_WeightedMinimum16Biased(w, wStride, m, mStride, ownRows ? biased : nullptr,
                                          shared + static_cast<uint32_t>(*biased) - base, ownRows ? heads : nullptr,
                                          shared + static_cast<uint32_t>(*heads) - base, am->featureCopy,
                                          am->featureDim, n, start, bound ? 1 : 0);
    }
    const int32_t* constants = ownRows && am->rowConstants.data != nullptr
                                   ? static_cast<const int32_t*>(am->rowConstants.data) + row
                                   : nullptr;
    return AM_WeightedMinimum16(w, wStride, m, mStride, constants, shared, am->featureCopy, am->featureDim, n,
                                start, bound ? 1 : 0);
}

int32_t AM_CalculateScoreCSV(AM* am, int32_t state)
{
    // Bounded by the state's own least so far: a component that cannot end
    // below it is left partly summed, the least is the same.
    return AM_ScaleWeightedDistance(am, AM_LeastWeightedDistance(am, state, kNoDistance, 1));
}

int32_t AM_CalculateComponentScoreCSV(AM* am, int32_t state, int32_t component)
{
    const int32_t c = componentOf(am, state, component);
    return AM_ScaleWeightedDistance(am, c < 0 ? kNoDistance : weightedDistance(am, state, c));
}

int32_t AM_CalculateFullScore(AM* am, int32_t state)
{
    const int32_t n = AM_GetNumComponents(am, state);
    int32_t best = kAMNotComputed;
    for (int32_t k = 0; k < n; ++k) {
        const auto cost = static_cast<int16_t>(am->componentKernel(am, state, k));
        if (cost < best)
            best = cost;
    }
    return best < am->scoreCeiling ? best : am->scoreCeiling;
}
