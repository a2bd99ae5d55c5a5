// Weighted squares of eight rows at once, dimension first: a group holds
// each pair of dimensions of its eight rows side by side, so that one
// multiply-add gives eight rows' products of two dimensions and the lanes
// are the rows' sums, with no sums across lanes. The weights are below 2^15
// and each square enters less 2^15, as in AM_WeightedMinimum16Biased: the
// sums are the same modulo 2^32 on every level.
#include "core/brevit/acoustic/am_simd.h"

#include "core/brevit/acoustic/am_scoring.h"

#include <cstring>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define AM_GROUPED_X86 1
#include <immintrin.h>
#define AM_TARGET_AVX2 __attribute__((target("avx2")))
#define AM_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vnni")))
#endif

namespace {

constexpr int32_t kLanes = kAMGroupRows;
constexpr int32_t kHeadPairs = kAMGroupHeadDims / 2;
constexpr int32_t kShortHeadPairs = kAMGroupShortHeadDims / 2;
constexpr int32_t kMidHeadPairs = kAMGroupMidHeadDims / 2;

int32_t pairsOf(int32_t n) { return (n + 1) / 2; }

const uint16_t* groupWeights(const uint8_t* group) { return reinterpret_cast<const uint16_t*>(group); }

const uint8_t* groupMeans(const uint8_t* group, int32_t pairs)
{
    return group + static_cast<size_t>(pairs) * 2 * kLanes * sizeof(uint16_t);
}

// A square less 2^15 as the signed 16-bit value the multiply-add reads.
int32_t biasedSquare(uint8_t m, uint8_t x)
{
    const int32_t diff = int32_t{m} - x;
    return static_cast<int16_t>(static_cast<uint16_t>(diff * diff) ^ 0x8000u);
}

// Frame value d from the frame's pairs (lane 0 of each pair's 32 bytes).
uint8_t frameValue(const uint8_t* pairs, int32_t d)
{
    uint16_t v = 0;
    std::memcpy(&v, pairs + static_cast<size_t>(d / 2) * kAMGroupPairBytes + 2 * (d % 2), sizeof(v));
    return static_cast<uint8_t>(v);
}

// The lanes' sums over every pair of one group, one by one.
void scalarSums(const uint8_t* group, const uint8_t* pairs, int32_t n, uint32_t* sums)
{
    const int32_t count = pairsOf(n);
    const uint16_t* w = groupWeights(group);
    const uint8_t* m = groupMeans(group, count);
    for (int32_t d = 0; d < 2 * count; ++d)
        for (int32_t lane = 0; lane < kLanes; ++lane) {
            const size_t at = static_cast<size_t>(d / 2) * 2 * kLanes + 2 * static_cast<size_t>(lane) + d % 2;
            sums[lane] += static_cast<uint32_t>(int32_t{w[at]} * biasedSquare(m[at], frameValue(pairs, d)));
        }
}

uint32_t scalarMinimum(const uint8_t* groups, const int32_t* constants, const uint8_t* pairs, int32_t n,
                       int32_t count, uint32_t start)
{
    const size_t bytes = AM_GroupBytes(n);
    auto best = static_cast<int32_t>(start);
    for (int32_t g = 0; g < count; ++g) {
        uint32_t sums[kLanes];
        for (int32_t lane = 0; lane < kLanes; ++lane)
            sums[lane] = static_cast<uint32_t>(constants[g * kLanes + lane]);
        scalarSums(groups + static_cast<size_t>(g) * bytes, pairs, n, sums);
        for (const uint32_t v : sums)
            best = static_cast<int32_t>(v) < best ? static_cast<int32_t>(v) : best;
    }
    return static_cast<uint32_t>(best);
}

#if defined(AM_GROUPED_X86)
// The sum of pairs [From, To) of one group added to acc. With a pair count
// known at compile time the pairs are unrolled; two accumulators, so that
// consecutive multiply-adds do not wait on each other.
template <int32_t From, int32_t To>
AM_TARGET_AVX2 inline __m256i pairSums(const uint16_t* w, const uint8_t* m, const __m256i* xp, int32_t, int32_t,
                                       __m256i acc)
{
    const __m256i bias = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
    __m256i other = _mm256_setzero_si256();
#pragma GCC unroll 40
    for (int32_t p = From; p < To; ++p) {
        const __m256i mean = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 16 * p)));
        const __m256i diff = _mm256_sub_epi16(mean, _mm256_loadu_si256(xp + p));
        const __m256i square = _mm256_xor_si256(_mm256_mullo_epi16(diff, diff), bias);
        const __m256i sum =
            _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16 * p)), square);
        if ((p - From) % 2 == 0)
            acc = _mm256_add_epi32(acc, sum);
        else
            other = _mm256_add_epi32(other, sum);
    }
    return _mm256_add_epi32(acc, other);
}

// The same for pair counts known only at run time.
template <>
AM_TARGET_AVX2 inline __m256i pairSums<-1, -1>(const uint16_t* w, const uint8_t* m, const __m256i* xp, int32_t from,
                                                 int32_t to, __m256i acc)
{
    const __m256i bias = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
    for (int32_t p = from; p < to; ++p) {
        const __m256i mean = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 16 * p)));
        const __m256i diff = _mm256_sub_epi16(mean, _mm256_loadu_si256(xp + p));
        const __m256i square = _mm256_xor_si256(_mm256_mullo_epi16(diff, diff), bias);
        acc = _mm256_add_epi32(
            acc, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16 * p)), square));
    }
    return acc;
}

// The least lane in every lane, without a round trip through a scalar.
AM_TARGET_AVX2 inline __m256i leastInEveryLane(__m256i v)
{
    v = _mm256_min_epi32(v, _mm256_permute2x128_si256(v, v, 0x01));
    v = _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0x4E));
    return _mm256_min_epi32(v, _mm256_shuffle_epi32(v, 0xB1));
}

AM_TARGET_AVX2 inline int32_t leastLane(__m256i v)
{
    __m128i l = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    l = _mm_min_epi32(l, _mm_shuffle_epi32(l, 0x4E));
    l = _mm_min_epi32(l, _mm_shuffle_epi32(l, 0xB1));
    return _mm_cvtsi128_si32(l);
}

// The group loop, once per vector form: each form has its own target, so
// that the AVX2 form never holds an AVX-512 instruction.
#define AM_GROUPED_TARGET AM_TARGET_AVX2
#define AM_GROUPED_MINIMUM avx2Minimum
#define AM_GROUPED_SUMS pairSums
#include "core/brevit/acoustic/am_simd_grouped_loop.inc"

// The AVX-512 form: two pairs of a group a step, their products added in
// by one dot-product instruction; the step's halves (two pairs of the same
// eight rows) are added at the end.
template <int32_t From, int32_t To>
AM_TARGET_AVX512 inline __m256i pairSums512(const uint16_t* w, const uint8_t* m, const __m256i* xp, int32_t from,
                                            int32_t to, __m256i acc)
{
    const __m512i bias = _mm512_set1_epi16(static_cast<int16_t>(0x8000));
    __m512i even = _mm512_setzero_si512();
    __m512i odd = _mm512_setzero_si512();
    const int32_t first = From < 0 ? from : From;
    const int32_t last = To < 0 ? to : To;
    int32_t p = first;
#pragma GCC unroll 20
    for (; p + 1 < last; p += 2) {
        const __m512i mean = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(m + 16 * p)));
        const __m512i diff = _mm512_sub_epi16(mean, _mm512_loadu_si512(xp + p));
        const __m512i square = _mm512_xor_si512(_mm512_mullo_epi16(diff, diff), bias);
        const __m512i weights = _mm512_loadu_si512(w + 16 * p);
        if ((p - first) % 4 == 0)
            even = _mm512_dpwssd_epi32(even, weights, square);
        else
            odd = _mm512_dpwssd_epi32(odd, weights, square);
    }
    // The halves taken with a given source (the plain forms leave it
    // undefined, which GCC 12 reports as uninitialised).
    const __m512i both = _mm512_add_epi32(even, odd);
    const __m256i none = _mm256_setzero_si256();
    acc = _mm256_add_epi32(acc, _mm256_add_epi32(_mm512_mask_extracti64x4_epi64(none, 0xF, both, 0),
                                                 _mm512_mask_extracti64x4_epi64(none, 0xF, both, 1)));
    if (p < last) {
        const __m256i bias256 = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
        const __m256i mean = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 16 * p)));
        const __m256i diff = _mm256_sub_epi16(mean, _mm256_loadu_si256(xp + p));
        const __m256i square = _mm256_xor_si256(_mm256_mullo_epi16(diff, diff), bias256);
        acc = _mm256_dpwssd_epi32(acc, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16 * p)), square);
    }
    return acc;
}

#define AM_GROUPED_TARGET AM_TARGET_AVX512
#define AM_GROUPED_MINIMUM avx512Minimum
#define AM_GROUPED_SUMS pairSums512
#include "core/brevit/acoustic/am_simd_grouped_loop.inc"

// The kernels' entries in AMGroupedKernel's and AMGroupedLoopKernel's forms.
template <int32_t Pairs, int32_t Head>
AM_TARGET_AVX2 uint32_t avx2Entry(const uint8_t* groups, const int32_t* constants, const int32_t* heads,
                                  const uint8_t* pairs, int32_t n, int32_t count, uint32_t start, int32_t bounded)
{
    return avx2Minimum<Pairs, Head, 0, 0>(groups, constants, heads, nullptr, nullptr,
                                          reinterpret_cast<const __m256i*>(pairs), n, count, start,
                                          bounded != 0 && heads != nullptr, false);
}

template <int32_t Pairs, int32_t Head>
AM_TARGET_AVX512 uint32_t avx512Entry(const uint8_t* groups, const int32_t* constants, const int32_t* heads,
                                      const uint8_t* pairs, int32_t n, int32_t count, uint32_t start, int32_t bounded)
{
    return avx512Minimum<Pairs, Head, 0, 0>(groups, constants, heads, nullptr, nullptr,
                                            reinterpret_cast<const __m256i*>(pairs), n, count, start,
                                            bounded != 0 && heads != nullptr, false);
}

// Where a state's groups lie in the grouped copy, for the state entries of
// every level: no groups (count 0) where the copy does not serve the state.
struct StateGroups {
    const uint8_t* groups;
    size_t at;  // the state's first lane of constants and heads
    int32_t count;
};

template <int32_t Pairs>
[[gnu::always_inline]] inline StateGroups groupsOfState(const AMFrameScorer& s, int32_t state)
{
    if (static_cast<uint32_t>(state) >= static_cast<uint32_t>(s.direct))
        return {};
    const int32_t g = s.stateGroups[state];
    const int32_t count = s.stateGroups[state + 1] - g;
    if (count < 1)
        return {};
    const size_t bytes = Pairs > 0 ? AM_GroupBytes(2 * Pairs) : s.groupBytes;
    return {s.rows + static_cast<size_t>(g) * bytes, static_cast<size_t>(g) * kLanes, count};
}

// Whether a state entry tests the heads: the copy has every level of them
// and its distances stay in range.
[[gnu::always_inline]] inline bool boundedState(const AMFrameScorer& s)
{
    return s.bounded != 0 && s.heads != nullptr && s.shortHeads != nullptr && s.midHeads != nullptr;
}

// AM_ScoreState's whole state with the form's kernel inline: the groups'
// bytes known at compile time for an unrolled form.
template <int32_t Pairs, int32_t Head, int32_t Short, int32_t Mid>
[[gnu::flatten]] AM_TARGET_AVX2 int32_t avx2StateEntry(const AMFrameScorer& s, int32_t state)
{
    const StateGroups r = groupsOfState<Pairs>(s, state);
    if (r.count < 1)
        return AM_GetStateScore(s.am, state);
    const auto* frame = reinterpret_cast<const __m256i*>(s.frame);
    // Bounded or not is settled here, so that the group loop tests nothing
    // of it: each is a loop of its own.
    const uint32_t least =
        boundedState(s)
            ? avx2Minimum<Pairs, Head, Short, Mid>(r.groups, s.constants + r.at, s.heads + r.at,
                                                   s.shortHeads + r.at, s.midHeads + r.at, frame,
                                                   s.featureDim, r.count, 0x40000000u /* no distance */,
                                                   true, true)
            : avx2Minimum<Pairs, Head, 0, 0>(r.groups, s.constants + r.at, nullptr, nullptr, nullptr, frame,
                                             s.featureDim, r.count, 0x40000000u, false, false);
    return AM_KeepGroupedState(s, state, least);
}

template <int32_t Pairs, int32_t Head, int32_t Short, int32_t Mid>
[[gnu::flatten]] AM_TARGET_AVX512 int32_t avx512StateEntry(const AMFrameScorer& s, int32_t state)
{
    const StateGroups r = groupsOfState<Pairs>(s, state);
    if (r.count < 1)
        return AM_GetStateScore(s.am, state);
    const auto* frame = reinterpret_cast<const __m256i*>(s.frame);
    // Bounded or not is settled here, so that the group loop tests nothing
    // of it: each is a loop of its own.
    const uint32_t least =
        boundedState(s)
            ? avx512Minimum<Pairs, Head, Short, Mid>(r.groups, s.constants + r.at, s.heads + r.at,
                                                     s.shortHeads + r.at, s.midHeads + r.at, frame,
                                                     s.featureDim, r.count, 0x40000000u /* no distance */,
                                                     true, true)
            : avx512Minimum<Pairs, Head, 0, 0>(r.groups, s.constants + r.at, nullptr, nullptr, nullptr, frame,
                                               s.featureDim, r.count, 0x40000000u, false, false);
    return AM_KeepGroupedState(s, state, least);
}

template <int32_t Pairs, int32_t Head, int32_t Short, int32_t Mid>
AM_TARGET_AVX2 uint32_t avx2LoopEntry(const uint8_t* groups, const int32_t* constants, const int32_t* heads,
                                      const int32_t* shortHeads, const int32_t* midHeads, const uint8_t* pairs,
                                      int32_t n, int32_t count, uint32_t start)
{
    return avx2Minimum<Pairs, Head, Short, Mid>(groups, constants, heads, shortHeads, midHeads,
                                           reinterpret_cast<const __m256i*>(pairs), n, count, start, true, false);
}

template <int32_t Pairs, int32_t Head, int32_t Short, int32_t Mid>
AM_TARGET_AVX512 uint32_t avx512LoopEntry(const uint8_t* groups, const int32_t* constants, const int32_t* heads,
                                          const int32_t* shortHeads, const int32_t* midHeads, const uint8_t* pairs,
                                          int32_t n, int32_t count, uint32_t start)
{
    return avx512Minimum<Pairs, Head, Short, Mid>(groups, constants, heads, shortHeads, midHeads,
                                             reinterpret_cast<const __m256i*>(pairs), n, count, start, true, false);
}
#endif

uint32_t scalarEntry(const uint8_t* groups, const int32_t* constants, const int32_t*, const uint8_t* pairs, int32_t n,
                     int32_t count, uint32_t start, int32_t)
{
    return scalarMinimum(groups, constants, pairs, n, count, start);
}

uint32_t scalarLoopEntry(const uint8_t* groups, const int32_t* constants, const int32_t*, const int32_t*,
                         const int32_t*, const uint8_t* pairs, int32_t n, int32_t count, uint32_t start)
{
    return scalarMinimum(groups, constants, pairs, n, count, start);
}

} // namespace

void AM_GroupRows(const uint16_t* w, size_t wStride, const uint8_t* m, size_t mStride, int32_t n, int32_t count,
                  const uint8_t* order, uint8_t* out, const int32_t* rows)
{
    const int32_t pairs = pairsOf(n);
    const size_t bytes = AM_GroupBytes(n);
    // Where each dimension comes from and goes to, worked out once.
    size_t from[kAMGroupMaxDim];
    size_t at[kAMGroupMaxDim];
    for (int32_t d = 0; d < n; ++d) {
        from[d] = static_cast<size_t>(order != nullptr ? order[d] : d);
        at[d] = static_cast<size_t>(d / 2) * 2 * kLanes + static_cast<size_t>(d % 2);
    }
    for (int32_t g = 0; g * kLanes < count; ++g) {
        uint8_t* group = out + static_cast<size_t>(g) * bytes;
        std::memset(group, 0, bytes);
        auto* gw = reinterpret_cast<uint16_t*>(group);
        uint8_t* gm = group + static_cast<size_t>(pairs) * 2 * kLanes * sizeof(uint16_t);
        for (int32_t lane = 0; lane < kLanes && g * kLanes + lane < count; ++lane) {
            const auto row = static_cast<size_t>(rows != nullptr ? rows[g * kLanes + lane] : g * kLanes + lane);
            const uint16_t* wRow = w + row * wStride;
            const uint8_t* mRow = m + row * mStride;
            uint16_t* wLane = gw + 2 * static_cast<size_t>(lane);
            uint8_t* mLane = gm + 2 * static_cast<size_t>(lane);
            for (int32_t d = 0; d < n; ++d) {
                wLane[at[d]] = wRow[from[d]];
                mLane[at[d]] = mRow[from[d]];
            }
        }
    }
}

void AM_GroupFrame(const uint8_t* x, int32_t n, const uint8_t* order, uint8_t* pairs)
{
    const auto at = [&](int32_t d) { return x[order != nullptr ? order[d] : d]; };
    for (int32_t p = 0; p < pairsOf(n); ++p) {
        const uint32_t high = 2 * p + 1 < n ? at(2 * p + 1) : 0u;
        const uint32_t pair = at(2 * p) | high << 16;
        for (int32_t lane = 0; lane < kLanes; ++lane)
            std::memcpy(pairs + static_cast<size_t>(p) * kAMGroupPairBytes + 4 * static_cast<size_t>(lane), &pair,
                        sizeof(pair));
    }
}

AMGroupedKernel AM_GroupedKernelFor(int32_t n, int32_t level)
{
#if defined(AM_GROUPED_X86)
    if (n >= 1 && n <= kAMGroupMaxDim) {
        // The models' 39 dimensions have their own unrolled kernels.
        const bool unrolled = pairsOf(n) == 20;
        if (level >= kAMSimdAVX512)
            return unrolled ? avx512Entry<20, kHeadPairs> : avx512Entry<-1, -1>;
        if (level >= kAMSimdAVX2)
            return unrolled ? avx2Entry<20, kHeadPairs> : avx2Entry<-1, -1>;
    }
#else
    (void)n;
    (void)level;
#endif
    return scalarEntry;
}

uint32_t AM_GroupedMinimum16(const uint8_t* groups, const int32_t* constants, const int32_t* heads,
                             const uint8_t* pairs, int32_t n, int32_t count, uint32_t start, int32_t bounded)
{
    return AM_GroupedKernelFor(n, AMSimd_Level())(groups, constants, heads, pairs, n, count, start, bounded);
}

AMStateScorer AM_GroupedStateScorerFor(int32_t n, int32_t level)
{
#if defined(AM_GROUPED_X86)
    if (n >= 1 && n <= kAMGroupMaxDim) {
        const bool unrolled = pairsOf(n) == 20;
        if (level >= kAMSimdAVX512)
            return unrolled ? avx512StateEntry<20, kHeadPairs, kShortHeadPairs, kMidHeadPairs>
                            : avx512StateEntry<-1, -1, -1, -1>;
        if (level >= kAMSimdAVX2)
            return unrolled ? avx2StateEntry<20, kHeadPairs, kShortHeadPairs, kMidHeadPairs>
                            : avx2StateEntry<-1, -1, -1, -1>;
    }
#else
    (void)n;
    (void)level;
#endif
    return nullptr;
}

AMGroupedLoopKernel AM_GroupedLoopKernelFor(int32_t n, int32_t level)
{
#if defined(AM_GROUPED_X86)
    if (n >= 1 && n <= kAMGroupMaxDim) {
        const bool unrolled = pairsOf(n) == 20;
        if (level >= kAMSimdAVX512)
            return unrolled ? avx512LoopEntry<20, kHeadPairs, kShortHeadPairs, kMidHeadPairs>
                            : avx512LoopEntry<-1, -1, -1, -1>;
        if (level >= kAMSimdAVX2)
            return unrolled ? avx2LoopEntry<20, kHeadPairs, kShortHeadPairs, kMidHeadPairs>
                            : avx2LoopEntry<-1, -1, -1, -1>;
    }
#else
    (void)n;
    (void)level;
#endif
    return scalarLoopEntry;
}

uint32_t AM_GroupedLoopMinimum16(const uint8_t* groups, const int32_t* constants, const int32_t* heads,
                                 const int32_t* shortHeads, const int32_t* midHeads, const uint8_t* pairs, int32_t n,
                                 int32_t count, uint32_t start)
{
    return AM_GroupedLoopKernelFor(n, AMSimd_Level())(groups, constants, heads, shortHeads, midHeads, pairs, n, count,
                                                      start);
}
