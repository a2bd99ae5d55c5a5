// The dimension-first copy of the trained states' components that state
// scores and the free loop read eight components at a time. It is derived
// from the loaded means and weights alone: a model with writable copies of
// its means is scored from its rows.
#include "core/brevit/acoustic/am_grouped.h"

#include "core/brevit/acoustic/am_kernel_util.h"
#include "core/brevit/acoustic/am_simd.h"

#include "core/brevit/runtime/dvk_mem.h"

#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define AM_BUILD_AVX2 1
#include <immintrin.h>
// Four dimensions' doubles a step, each lane the plain loop's own
// operations in its order (no fused multiply-add): the same bits.
#define AM_BUILD_TARGET __attribute__((target("avx2")))
#endif

using namespace am_kernel;

namespace {

// Whether the passes over every row run four dimensions a step: the copy is
// built only where AVX2 is, and a level lowered to compare them runs the
// plain loops.
bool vectorPasses() { return AMSimd_Level() >= kAMSimdAVX2; }

#if defined(AM_BUILD_AVX2)
AM_BUILD_TARGET inline __m256d fourBytes(const uint8_t* m)
{
    int32_t v = 0;
    std::memcpy(&v, m, sizeof(v));
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
}

AM_BUILD_TARGET inline __m256d fourWords(const uint16_t* w)
{
    return _mm256_cvtepi32_pd(_mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w))));
}

// chooseOrder's sums for one row over its first n / 4 x 4 dimensions; the
// rest are the caller's.
AM_BUILD_TARGET int32_t addRowSums(const uint8_t* m, const uint16_t* w, int32_t n, const double* centre,
                                   double* spread, double* weighted, double* weightSum)
{
    int32_t d = 0;
    for (; d + 4 <= n; d += 4) {
        const __m256d mean = fourBytes(m + d);
        const __m256d weight = fourWords(w + d);
        const __m256d off = _mm256_sub_pd(mean, _mm256_loadu_pd(centre + d));
        _mm256_storeu_pd(spread + d, _mm256_add_pd(_mm256_loadu_pd(spread + d), _mm256_mul_pd(off, off)));
        _mm256_storeu_pd(weighted + d, _mm256_add_pd(_mm256_loadu_pd(weighted + d),
                                                     _mm256_mul_pd(_mm256_mul_pd(weight, off), off)));
        _mm256_storeu_pd(weightSum + d, _mm256_add_pd(_mm256_loadu_pd(weightSum + d), weight));
    }
    return d;
}

// orderRows' terms w * (off^2 + quarter variance) of one row over its first
// n / 4 x 4 dimensions; the rest are the caller's.
AM_BUILD_TARGET int32_t rowTerms(const uint8_t* m, const uint16_t* w, int32_t n, const double* centre,
                                 const double* quarterVariance, double* terms)
{
    int32_t d = 0;
    for (; d + 4 <= n; d += 4) {
        const __m256d off = _mm256_sub_pd(fourBytes(m + d), _mm256_loadu_pd(centre + d));
        const __m256d spread = _mm256_add_pd(_mm256_mul_pd(off, off), _mm256_loadu_pd(quarterVariance + d));
        _mm256_storeu_pd(terms + d, _mm256_mul_pd(fourWords(w + d), spread));
    }
    return d;
}
#endif

bool groupable(const AM* am)
{
    return !am->noParameters && am->covType == 4 && am->weightsBiased && am->biasedConstants != nullptr &&
           !am->fourBitMeans && !am->innerProduct && !am->hareTurtle && am->featureDim >= 1 &&
           am->featureDim <= kAMGroupMaxDim && am->adaptedMeans == nullptr && am->means.data != nullptr &&
           am->means2 == am->means.data && am->numStates >= 1 && am->varStride >= am->featureDim &&
           am->meanStride >= am->featureDim && AMSimd_MaxLevel() >= kAMSimdAVX2;
}

// Whether every component of every trained state has its mean row, weight
// row and constants.
bool rowsInside(const AM* am)
{
    for (int32_t s = 0; s < am->numStates; ++s) {
        int32_t first = 0;
        const int32_t n = componentRange(am, s, &first);
        const int64_t end = int64_t{first} + n;
        if (n < 0 || first < 0 || end > am->varRows || end > am->biasedRows ||
            static_cast<uint64_t>(end) * static_cast<uint32_t>(am->meanStride) > am->means.count ||
            static_cast<uint64_t>(end) * static_cast<uint32_t>(am->varStride) > am->invVar16.count)
            return false;
    }
    return true;
}

// Calls f(state, component) for every component of every trained state.
template <typename F>
void forEachRow(const AM* am, F f)
{
    for (int32_t s = 0; s < am->numStates; ++s) {
        int32_t first = 0;
        const int32_t rows = componentRange(am, s, &first);
        for (int32_t k = 0; k < rows; ++k)
            f(s, first + k);
    }
}

// The mean of all components' means, per dimension; the count of
// components is returned.
double meansCentre(const AM* am, double* centre)
{
    // Byte sums are exact in 64 bits, as they were in a double below 2^53.
    uint64_t count = 0;
    uint64_t sums[kAMGroupMaxDim] = {};
    forEachRow(am, [&](int32_t s, int32_t c) {
        count += 1;
        const uint8_t* m = meanRow(am, s, c);
        for (int32_t d = 0; d < am->featureDim; ++d)
            sums[d] += m[d];
    });
    for (int32_t d = 0; d < am->featureDim; ++d)
        centre[d] = static_cast<double>(sums[d]) / static_cast<double>(count);
    return static_cast<double>(count);
}

// What a frame is expected to add to a row's distance: every component's
// mean about their common centre, per dimension, and a quarter of their
// variance.
struct FrameSpread {
    double centre[kAMGroupMaxDim];
    double quarterVariance[kAMGroupMaxDim];
};

// A quarter of the variance, from the sums of squared offsets about the
// centre of count means.
void fillSpread(const AM* am, double count, const double* squares, FrameSpread* f)
{
    for (int32_t d = 0; d < am->featureDim; ++d)
        f->quarterVariance[d] = count > 0 ? squares[d] / (4 * count) : 0;
}

void frameSpread(const AM* am, FrameSpread* f)
{
    *f = FrameSpread{};
    const double count = meansCentre(am, f->centre);
    double squares[kAMGroupMaxDim] = {};
    forEachRow(am, [&](int32_t s, int32_t c) {
        for (int32_t d = 0; d < am->featureDim; ++d) {
            const double off = meanRow(am, s, c)[d] - f->centre[d];
            squares[d] += off * off;
        }
    });
    fillSpread(am, count, squares, f);
}

// The dimensions in falling order of what they add to a component's
// distance from the others': the sum over components of the weight times
// the mean's spread about the mean of all components, plus the variance of
// those means. Dimensions that add much come first, so that the heads bound
// more of the whole. Chosen once, when the copy is first built; the walk
// gives the frame spread too.
void chooseOrder(AM* am, FrameSpread* f)
{
    const int32_t n = am->featureDim;
    const auto* weights = static_cast<const uint16_t*>(am->invVar16.data);
    double spread[kAMGroupMaxDim] = {};
    double weighted[kAMGroupMaxDim] = {};
    double weightSum[kAMGroupMaxDim] = {};
    *f = FrameSpread{};
    const double* centre = f->centre;
    const double count = meansCentre(am, f->centre);
    [[maybe_unused]] const bool vector = vectorPasses();
    forEachRow(am, [&](int32_t s, int32_t c) {
        const uint8_t* m = meanRow(am, s, c);
        const uint16_t* w = weights + static_cast<size_t>(c) * static_cast<uint32_t>(am->varStride);
        int32_t d = 0;
#if defined(AM_BUILD_AVX2)
        if (vector)
            d = addRowSums(m, w, n, centre, spread, weighted, weightSum);
#endif
        for (; d < n; ++d) {
            const double off = m[d] - centre[d];
            spread[d] += off * off;
            weighted[d] += w[d] * off * off;
            weightSum[d] += w[d];
        }
    });
    double worth[kAMGroupMaxDim] = {};
    for (int32_t d = 0; d < n; ++d) {
        worth[d] = weighted[d] + (count > 0 ? weightSum[d] * spread[d] / count : 0);
        am->groupedOrder[d] = static_cast<uint8_t>(d);
    }
    std::stable_sort(am->groupedOrder, am->groupedOrder + n,
                     [&](uint8_t a, uint8_t b) { return worth[a] > worth[b]; });
    fillSpread(am, count, spread, f);
}

// 2^15 x the sums of the row's weights of the first short-head, head and
// mid-head dimensions in the copy's order, modulo 2^32: one walk, each sum
// taken where its count of dimensions ends.
struct OrderedBiases {
    uint32_t shortHead;
    uint32_t head;
    uint32_t mid;
};

OrderedBiases orderedBiases(const AM* am, const uint16_t* row)
{
    static_assert(kAMGroupShortHeadDims <= kAMGroupHeadDims && kAMGroupHeadDims <= kAMGroupMidHeadDims);
    uint32_t sum = 0;
    OrderedBiases b{};
    int32_t d = 0;
    const auto upTo = [&](int32_t count) {
        for (; d < std::min(count, am->featureDim); ++d)
            sum += row[am->groupedOrder[d]];
        return sum << 15;
    };
    b.shortHead = upTo(kAMGroupShortHeadDims);
    b.head = upTo(kAMGroupHeadDims);
    b.mid = upTo(kAMGroupMidHeadDims);
    return b;
}

// A state's rows in the order the copy lays them out: by the distance
// expected of a frame (the row's constant plus its weighted squares of the
// offset from the centre and of the spread), least first. A state's least
// is the same in any order, but rows summed early that are likely near the
// frame bound the later heads sooner, and more groups end at their heads.
void orderRows(const AM* am, const FrameSpread& f, int32_t state, int32_t first, int32_t n, int32_t* rows,
               double* keys)
{
    const auto* weights = static_cast<const uint16_t*>(am->invVar16.data);
    [[maybe_unused]] const bool vector = vectorPasses();
    for (int32_t k = 0; k < n; ++k) {
        const uint8_t* m = meanRow(am, state, first + k);
        const uint16_t* w = weights + static_cast<size_t>(first + k) * static_cast<uint32_t>(am->varStride);
        double key = static_cast<int32_t>(rowConstant(am, first + k));
        int32_t d = 0;
#if defined(AM_BUILD_AVX2)
        // The terms four at a time, summed into the key in their order.
        if (vector) {
            double terms[kAMGroupMaxDim];
            const int32_t done = rowTerms(m, w, am->featureDim, f.centre, f.quarterVariance, terms);
            for (; d < done; ++d)
                key += terms[d];
        }
#endif
        for (; d < am->featureDim; ++d) {
            const double off = m[d] - f.centre[d];
            key += w[d] * (off * off + f.quarterVariance[d]);
        }
        keys[k] = key;
        rows[k] = k;
    }
    std::sort(rows, rows + n,
              [&](int32_t a, int32_t b) { return keys[a] < keys[b] || (keys[a] == keys[b] && a < b); });
}

// The grouped kernels read in lines of 64 bytes.
constexpr uint64_t kLine = 64;

uint64_t lineUp(uint64_t n) { return (n + kLine - 1) / kLine * kLine; }

// The most rows of a state that orderRows orders.
constexpr int32_t kOrderedRows = 256;

// Writes the copy into its blocks, sized for count groups.
void fillGroups(AM* am, uint32_t count, const FrameSpread& spread)
{
    const size_t bytes = AM_GroupBytes(am->featureDim);
    const auto* weights = static_cast<const uint16_t*>(am->invVar16.data);
    int32_t* whole = am->groupedConstants;
    int32_t* headOf = am->groupedConstants + kAMGroupRows * count;
    int32_t* shortOf = headOf + kAMGroupRows * count;
    int32_t* midOf = shortOf + kAMGroupRows * count;
    int32_t g = 0;
    for (int32_t s = 0; s < am->numStates; ++s) {
        am->stateGroups[s] = g;
        int32_t first = 0;
        const int32_t n = componentRange(am, s, &first);
        if (n < 1)
            continue;
        // A state of more rows than the order has room for keeps the model's.
        int32_t order[kOrderedRows];
        double keys[kOrderedRows];
        const int32_t* rows = n <= kOrderedRows ? order : nullptr;
        if (rows != nullptr)
            orderRows(am, spread, s, first, n, order, keys);
        // A component's weight row and constants are its own (type 4).
        AM_GroupRows(weights + static_cast<size_t>(first) * static_cast<uint32_t>(am->varStride),
                     static_cast<uint32_t>(am->varStride), meanRow(am, s, first),
                     static_cast<uint32_t>(am->meanStride), am->featureDim, n, am->groupedOrder,
                     am->groupedRows + static_cast<size_t>(g) * bytes, rows);
        for (int32_t k = 0; k < (n + kAMGroupRows - 1) / kAMGroupRows * kAMGroupRows; ++k) {
            const size_t lane = static_cast<size_t>(g) * kAMGroupRows + static_cast<size_t>(k);
            if (k >= n) {
                whole[lane] = headOf[lane] = shortOf[lane] = midOf[lane] = INT32_MAX;
                continue;
            }
            const int32_t c = first + (rows != nullptr ? rows[k] : k);
            const uint16_t* row = weights + static_cast<size_t>(c) * static_cast<uint32_t>(am->varStride);
            const OrderedBiases b = orderedBiases(am, row);
            whole[lane] = am->biasedConstants[c];
            headOf[lane] = static_cast<int32_t>(rowConstant(am, c) + b.head);
            shortOf[lane] = static_cast<int32_t>(rowConstant(am, c) + b.shortHead);
            midOf[lane] = static_cast<int32_t>(rowConstant(am, c) + b.mid);
        }
        g += (n + kAMGroupRows - 1) / kAMGroupRows;
    }
    am->stateGroups[am->numStates] = g;
    am->groupedHeads = headOf;
    am->groupedShortHeads = shortOf;
    am->groupedMidHeads = midOf;
    am->groupedBytes = bytes;
    for (int32_t level = kAMSimdScalar; level <= kAMSimdAVX512; ++level) {
        am->groupedKernels[level] = AM_GroupedKernelFor(am->featureDim, level);
        am->groupedLoopKernels[level] = AM_GroupedLoopKernelFor(am->featureDim, level);
    }
    AM_GroupedFrameChanged(am);
    am->groupedReady = 1;
}

} // namespace

void AM_MarkGroupedStale(AM* am)
{
    am->groupedReady = 0;
    am->groupedStale = 1;
}

void AM_FreeGroupedRows(AM* am)
{
    DVKMem_Free(am->groupedBlock);
    DVKMem_Free(am->stateGroups);
    am->groupedBlock = nullptr;
    am->groupedFrame = nullptr;
    am->groupedRows = nullptr;
    am->groupedConstants = nullptr;
    am->groupedHeads = nullptr;
    am->groupedShortHeads = nullptr;
    am->groupedMidHeads = nullptr;
    am->stateGroups = nullptr;
    am->groupedReady = 0;
}

int32_t AM_BuildGroupedRows(AM* am)
{
    am->groupedStale = 0;
    am->groupedReady = 0;
    if (!groupable(am) || !rowsInside(am)) {
        AM_FreeGroupedRows(am);
        return 1;
    }
    int64_t groups = 0;
    for (int32_t s = 0; s < am->numStates; ++s) {
        int32_t first = 0;
        groups += (componentRange(am, s, &first) + kAMGroupRows - 1) / kAMGroupRows;
    }
    const size_t bytes = AM_GroupBytes(am->featureDim);
    if (groups < 1 || static_cast<uint64_t>(groups) * bytes > UINT32_MAX / 2) {
        AM_FreeGroupedRows(am);
        return 1;
    }
    const auto count = static_cast<uint32_t>(groups);
    // The states' component counts stay with the model: a rebuild (after a
    // mean was written) writes in place, allocating nothing.
    if (am->stateGroups != nullptr && am->stateGroups[am->numStates] == static_cast<int32_t>(count)) {
        FrameSpread spread;
        frameSpread(am, &spread);
        fillGroups(am, count, spread);
        return 1;
    }
    AM_FreeGroupedRows(am);
    // The kernels read the copy, its constants and the frame 32 bytes at a
    // time: from a line's start no read straddles two lines.
    const uint64_t rowBytes = lineUp(uint64_t{count} * bytes);
    const uint64_t constantBytes = lineUp(uint64_t{4} * kAMGroupRows * count * sizeof(int32_t));
    const uint64_t blockBytes = kLine - 1 + rowBytes + constantBytes + kAMGroupMaxDim / 2 * kAMGroupPairBytes;
    if (blockBytes > kDVKMemMaxRequest)
        return 1;
    am->groupedBlock = DVKMem_Malloc(static_cast<uint32_t>(blockBytes));
    am->stateGroups = static_cast<int32_t*>(
        DVKMem_Malloc((static_cast<uint32_t>(am->numStates) + 1) * static_cast<uint32_t>(sizeof(int32_t))));
    if (am->groupedBlock == nullptr || am->stateGroups == nullptr) {
        AM_FreeGroupedRows(am);
        return 0;
    }
    const uintptr_t misalign = reinterpret_cast<uintptr_t>(am->groupedBlock) % kLine;
    am->groupedRows = static_cast<uint8_t*>(am->groupedBlock) + (misalign == 0 ? 0 : kLine - misalign);
    am->groupedConstants = reinterpret_cast<int32_t*>(am->groupedRows + rowBytes);
    am->groupedFrame = am->groupedRows + rowBytes + constantBytes;
    FrameSpread spread;
    chooseOrder(am, &spread);
    fillGroups(am, count, spread);
    return 1;
}

void AM_GroupedFrameChanged(AM* am)
{
    if (am->groupedFrame != nullptr && am->featureCopy != nullptr)
        AM_GroupFrame(am->featureCopy, am->featureDim, am->groupedOrder, am->groupedFrame);
}
