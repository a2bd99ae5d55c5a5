// The vector forms of the acoustic kernels' inner sums. Every level gives the
// bits of the portable loop (sums are modulo 2^32, as the scalar kernels
// wrap); the level is chosen once from the CPU and can be lowered, so tests
// compare the levels and benchmarks time them.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kAMSimdScalar = 0;
inline constexpr int32_t kAMSimdSSE2 = 1;
inline constexpr int32_t kAMSimdAVX2 = 2;
// AVX-512 with its 16-bit dot products: the grouped kernel only; the rows'
// kernels run their AVX2 form.
inline constexpr int32_t kAMSimdAVX512 = 3;

// The level in use: the best the CPU and the build support unless lowered.
// Read on every state scored: a plain variable, set once at start-up.
extern int32_t gAMSimdLevel;
inline int32_t AMSimd_Level() { return gAMSimdLevel; }
// The best level the CPU and the build support.
int32_t AMSimd_MaxLevel();
// Sets the level, clipped to AMSimd_MaxLevel(); returns the one in force.
int32_t AMSimd_SetLevel(int32_t level);

// Sum over d in [0, n) of w[d] * (m[d] - x[d])^2, modulo 2^32: the weighted
// distance of byte means to the frame's bytes, with 16-bit or byte weights.
uint32_t AM_WeightedSquares16(const uint16_t* w, const uint8_t* m, const uint8_t* x, int32_t n);
uint32_t AM_WeightedSquares8(const uint8_t* w, const uint8_t* m, const uint8_t* x, int32_t n);
// The least of start and constant_k + AM_WeightedSquares16(w + k * wStride,
// m + k * mStride, x, n) over rows k < count, compared as signed 32-bit
// values: a state's best component, the frame read once for all. constant_k
// is constants[k], or shared when constants is null; a weight stride of 0
// gives every row the same weights.
// bounded promises that every row's sum, constant included, lies in
// [0, 2^31) without wrapping: a row is then summed only while it can still
// end below the least so far. The result is the same either way while the
// promise holds.
uint32_t AM_WeightedMinimum16(const uint16_t* w, size_t wStride, const uint8_t* m, size_t mStride,
                              const int32_t* constants, uint32_t shared, const uint8_t* x, int32_t n, int32_t count,
                              uint32_t start, int32_t bounded);
// Whether AM_WeightedMinimum16Biased runs in its vector form for count rows
// of n dimensions at the level in use; elsewhere it gives the same result
// more slowly than AM_WeightedMinimum16.
int32_t AMSimd_MultiplyAddServes(int32_t n, int32_t count);
// 2^15 x the sum of a row's n weights, modulo 2^32.
uint32_t AM_WeightBias(const uint16_t* w, int32_t n);
// AM_WeightedMinimum16 for weights below 2^15, with biased constants:
// constant_k already holds AM_WeightBias of row k; shared, used when
// constants is null, goes with one weight row for all (stride 0). Each
// square then enters less 2^15, a signed 16-bit value, and one multiply-add
// takes two dimensions; the sums are the same modulo 2^32. headConstants
// (or headShared) hold the constants biased by the first 16 weights alone,
// for bounded, whose promise is AM_WeightedMinimum16's.
uint32_t AM_WeightedMinimum16Biased(const uint16_t* w, size_t wStride, const uint8_t* m, size_t mStride,
                                    const int32_t* constants, uint32_t shared, const int32_t* headConstants,
                                    uint32_t headShared, const uint8_t* x, int32_t n, int32_t count, uint32_t start,
                                    int32_t bounded);

// Rows laid out dimension first (am_simd_grouped.cpp): groups of eight rows
// in which each pair of dimensions of the eight rows lies side by side,
// weights (below 2^15) first, then means. Lanes past the last row have
// zero weights and means.
inline constexpr int32_t kAMGroupRows = 8;
inline constexpr int32_t kAMGroupMaxDim = 80;
// The dimensions whose sum bounds a row from below (the heads' constants).
// Set by instruction counts on the bench's speech, clean and noisy: with
// the short head in front, a longer head stops more of the groups that pass
// it than the extra pairs cost.
inline constexpr int32_t kAMGroupHeadDims = 22;
// The fewer dimensions whose sum the kernels test first, where a bound
// holds: most groups answer early whether a row can lie below it.
inline constexpr int32_t kAMGroupShortHeadDims = 10;
// The more dimensions, past the head, whose sum the kernels test last
// before the rest, where a bound holds.
inline constexpr int32_t kAMGroupMidHeadDims = 30;
// Bytes of one group of rows of n dimensions: per pair of dimensions, eight
// rows' two 16-bit weights and two means.
inline size_t AM_GroupBytes(int32_t n)
{
    return static_cast<size_t>((n + 1) / 2) * 2 * kAMGroupRows * (sizeof(uint16_t) + 1);
}
// Lays count rows of n (at most kAMGroupMaxDim) dimensions out as
// (count + 7) / 8 groups at out. order, when not null, lists the n
// dimensions in the order they are laid out (the frame then takes the same
// order): the sums are the same, but the heads' dimensions are those listed
// first. rows, when not null, lists the count rows in the order they are
// laid out.
void AM_GroupRows(const uint16_t* w, size_t wStride, const uint8_t* m, size_t mStride, int32_t n, int32_t count,
                  const uint8_t* order, uint8_t* out, const int32_t* rows = nullptr);
// A frame of n dimensions as the grouped kernel reads it: each pair of
// values as 32 bits (the first in the low half) eight times over, 32 bytes
// a pair.
inline constexpr size_t kAMGroupPairBytes = 32;
void AM_GroupFrame(const uint8_t* x, int32_t n, const uint8_t* order, uint8_t* pairs);
// AM_WeightedMinimum16Biased over count groups of n dimensions (at most
// kAMGroupMaxDim) against a frame laid out by AM_GroupFrame: constants
// holds each lane's biased constant, eight a group (INT32_MAX for lanes
// past the rows), heads the same biased by the first kAMGroupHeadDims
// weights alone, for bounded, whose promise is AM_WeightedMinimum16's. The
// same least on every level.
uint32_t AM_GroupedMinimum16(const uint8_t* groups, const int32_t* constants, const int32_t* heads,
                             const uint8_t* pairs, int32_t n, int32_t count, uint32_t start, int32_t bounded);
// The form AM_GroupedMinimum16 runs for n dimensions at a level, for a
// caller that scores many states at one level.
using AMGroupedKernel = uint32_t (*)(const uint8_t* groups, const int32_t* constants, const int32_t* heads,
                                     const uint8_t* pairs, int32_t n, int32_t count, uint32_t start,
                                     int32_t bounded);
AMGroupedKernel AM_GroupedKernelFor(int32_t n, int32_t level);
// AM_GroupedMinimum16, always bounded, for the free loop: a group is left
// once its short heads (the constants biased by the first
// kAMGroupShortHeadDims weights alone) are none below the least, then as
// there once its heads are none below, then once its middle heads (biased
// by the first kAMGroupMidHeadDims) are none below. The same least.
uint32_t AM_GroupedLoopMinimum16(const uint8_t* groups, const int32_t* constants, const int32_t* heads,
                                 const int32_t* shortHeads, const int32_t* midHeads, const uint8_t* pairs, int32_t n,
                                 int32_t count, uint32_t start);
using AMGroupedLoopKernel = uint32_t (*)(const uint8_t* groups, const int32_t* constants, const int32_t* heads,
                                         const int32_t* shortHeads, const int32_t* midHeads, const uint8_t* pairs,
                                         int32_t n, int32_t count, uint32_t start);
AMGroupedLoopKernel AM_GroupedLoopKernelFor(int32_t n, int32_t level);
