// The dimension-first copy of the trained states' components (am.h's
// groupedRows), kept in step with the means, weights and constants.
#pragma once

#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_simd.h"

#include <cstdint>

// A mean, weight row or constant changed: the copy is not read again until
// AM_BuildGroupedRows has run (AM_NewFrame runs it).
void AM_MarkGroupedStale(AM* am);
// Builds the copy when the model's form allows it, else leaves none; 0
// when an allocation failed (there is then no copy).
int32_t AM_BuildGroupedRows(AM* am);
void AM_FreeGroupedRows(AM* am);
// The feature copy was written: the grouped frame follows it.
void AM_GroupedFrameChanged(AM* am);
// The kernel through which the copy serves the trained states, or nullptr
// when it serves none (no copy, adapted means, or below AVX2: a level
// lowered to compare them leaves the rows' kernels to serve).
inline AMGroupedKernel AM_GroupedKernelServing(const AM* am)
{
    const int32_t level = AMSimd_Level();
    if (!am->groupedReady || am->adaptedMeans != nullptr || level < kAMSimdAVX2)
        return nullptr;
    return am->groupedKernels[level];
}
// The free loop's kernel of the level AM_GroupedKernelServing serves at.
inline AMGroupedLoopKernel AM_GroupedLoopKernelServing(const AM* am)
{
    return AM_GroupedKernelServing(am) != nullptr ? am->groupedLoopKernels[AMSimd_Level()] : nullptr;
}
// AM_LeastWeightedDistance's least from the copy, into least; 0 when the
// copy does not serve the state (the rows then do). Inline: it stands
// between every state scored and its kernel.
inline int32_t AM_GroupedLeastDistance(const AM* am, int32_t state, uint32_t start, int32_t bounded, uint32_t* least)
{
    // AM_GroupedKernelServing's test and the state's groups in one, in the
    // order that keeps the call short.
    const int32_t level = AMSimd_Level();
    if (!am->groupedReady || state < 0 || state >= am->numStates || am->adaptedMeans != nullptr ||
        level < kAMSimdAVX2)
        return 0;
    const int32_t g = am->stateGroups[state];
    const int32_t count = am->stateGroups[state + 1] - g;
    if (count < 1)
        return 0;
    const auto at = static_cast<size_t>(g) * kAMGroupRows;
    *least = am->groupedKernels[level](am->groupedRows + static_cast<size_t>(g) * am->groupedBytes,
                                       am->groupedConstants + at, am->groupedHeads + at, am->groupedFrame,
                                       am->featureDim, count, start, bounded);
    return 1;
}
