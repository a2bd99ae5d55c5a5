// Weighted squared differences, eight dimensions a step with SSE2 and
// sixteen with AVX2. A squared byte difference fits 16 bits unsigned and a
// weight is at most 16 bits, so each product is formed whole from its low
// and high 16-bit halves and summed in 32-bit lanes with wrap-around: the
// order of the additions cannot change a sum modulo 2^32.
#include "core/brevit/acoustic/am_simd.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define AM_SIMD_X86 1
#include <immintrin.h>

#include <type_traits>
#define AM_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace {

int32_t detectLevel()
{
#if defined(AM_SIMD_X86)
    // Also run before main, where the CPU's features must be read first.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vnni"))
        return kAMSimdAVX512;
    if (__builtin_cpu_supports("avx2"))
        return kAMSimdAVX2;
    return kAMSimdSSE2;
#else
    return kAMSimdScalar;
#endif
}

} // namespace

int32_t gAMSimdLevel = detectLevel();

namespace {

inline int32_t& current() { return gAMSimdLevel; }

template <typename W>
uint32_t scalarSquares(const W* w, const uint8_t* m, const uint8_t* x, int32_t from, int32_t n)
{
    uint32_t sum = 0;
    for (int32_t d = from; d < n; ++d) {
        const auto diff = static_cast<uint32_t>(m[d] - x[d]);
        sum += static_cast<uint32_t>(w[d]) * (diff * diff);
    }
    return sum;
}

#if defined(AM_SIMD_X86)
// Eight weights widened to 16-bit lanes.
inline __m128i weights8(const uint16_t* w)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
}

inline __m128i weights8(const uint8_t* w)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w)), _mm_setzero_si128());
}

inline __m128i bytes8(const uint8_t* p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// acc plus the eight products of dimensions [d, d + 8), as 32-bit lanes;
// lanes outside keep count nothing.
template <typename W>
inline __m128i step8(__m128i acc, const W* w, const uint8_t* m, const uint8_t* x,
                     __m128i keep = _mm_set1_epi16(-1))
{
    const __m128i diff = _mm_sub_epi16(bytes8(m), bytes8(x));
    const __m128i squares = _mm_mullo_epi16(diff, diff);
    const __m128i weights = _mm_and_si128(weights8(w), keep);
    const __m128i low = _mm_mullo_epi16(weights, squares);
    const __m128i high = _mm_mulhi_epu16(weights, squares);
    acc = _mm_add_epi32(acc, _mm_unpacklo_epi16(low, high));
    return _mm_add_epi32(acc, _mm_unpackhi_epi16(low, high));
}

inline uint32_t lanes(__m128i acc)
{
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0x4E));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, 0xB1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(acc));
}

// The sum with the last n - d (fewer than eight) dimensions added as one
// step over the final eight, the lanes summed already given no weight: the
// models' 39 dimensions leave seven after the full steps. Shorter vectors
// than a step are summed one by one.
template <typename W>
uint32_t finish(__m128i acc, const W* w, const uint8_t* m, const uint8_t* x, int32_t d, int32_t n)
{
    const int32_t rest = n - d;
    if (rest == 0)
        return lanes(acc);
    if (n < 8)
        return lanes(acc) + scalarSquares(w, m, x, d, n);
    const __m128i keep =
        _mm_cmpgt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(static_cast<int16_t>(7 - rest)));
    const int32_t at = n - 8;
    return lanes(step8(acc, w + at, m + at, x + at, keep));
}

template <typename W>
uint32_t sse2Squares(const W* w, const uint8_t* m, const uint8_t* x, int32_t n)
{
    __m128i acc = _mm_setzero_si128();
    int32_t d = 0;
    for (; d + 8 <= n; d += 8)
        acc = step8(acc, w + d, m + d, x + d);
    return finish(acc, w, m, x, d, n);
}

AM_TARGET_AVX2 inline __m256i weights16(const uint16_t* w)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w));
}

AM_TARGET_AVX2 inline __m256i weights16(const uint8_t* w)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)));
}

template <typename W>
AM_TARGET_AVX2 uint32_t avx2Squares(const W* w, const uint8_t* m, const uint8_t* x, int32_t n)
{
    __m256i acc = _mm256_setzero_si256();
    int32_t d = 0;
    for (; d + 16 <= n; d += 16) {
        const __m256i mean = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + d)));
        const __m256i frame = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + d)));
        const __m256i diff = _mm256_sub_epi16(mean, frame);
        const __m256i squares = _mm256_mullo_epi16(diff, diff);
        const __m256i weights = weights16(w + d);
        const __m256i low = _mm256_mullo_epi16(weights, squares);
        const __m256i high = _mm256_mulhi_epu16(weights, squares);
        acc = _mm256_add_epi32(acc, _mm256_unpacklo_epi16(low, high));
        acc = _mm256_add_epi32(acc, _mm256_unpackhi_epi16(low, high));
    }
    __m128i half = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    if (d + 8 <= n) {
        half = step8(half, w + d, m + d, x + d);
        d += 8;
    }
    return finish(half, w, m, x, d, n);
}

// Rows scored against one frame: the frame's 16-dimension blocks are widened
// once, and the last block, when the dimensions are no multiple of 16, is
// taken over the final 16 with the squares already counted masked out. Eight
// rows' lanes are summed together and their minimum kept in lanes. Blocks is
// a template argument so that the frame stays in registers.
constexpr int32_t kRowBlocks = 5;

struct RowFrame {
    __m256i block[kRowBlocks];
    int32_t at[kRowBlocks];
    __m256i tailKeep;
};

template <int32_t From, int32_t To, int32_t Blocks>
AM_TARGET_AVX2 inline __m256i rowSum(const uint16_t* w, const uint8_t* m, const RowFrame& f)
{
    __m256i acc = _mm256_setzero_si256();
    for (int32_t b = From; b < To; ++b) {
        const __m256i mean = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + f.at[b])));
        const __m256i diff = _mm256_sub_epi16(mean, f.block[b]);
        __m256i squares = _mm256_mullo_epi16(diff, diff);
        if (b == Blocks - 1)
            squares = _mm256_and_si256(squares, f.tailKeep);
        const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + f.at[b]));
        const __m256i low = _mm256_mullo_epi16(weights, squares);
        const __m256i high = _mm256_mulhi_epu16(weights, squares);
        acc = _mm256_add_epi32(acc, _mm256_unpacklo_epi16(low, high));
        acc = _mm256_add_epi32(acc, _mm256_unpackhi_epi16(low, high));
    }
    return acc;
}

// The eight lane sums of eight accumulators, in order.
AM_TARGET_AVX2 inline __m256i sumEight(const __m256i a[8])
{
    const __m256i s01 = _mm256_hadd_epi32(a[0], a[1]);
    const __m256i s23 = _mm256_hadd_epi32(a[2], a[3]);
    const __m256i s45 = _mm256_hadd_epi32(a[4], a[5]);
    const __m256i s67 = _mm256_hadd_epi32(a[6], a[7]);
    const __m256i s0123 = _mm256_hadd_epi32(s01, s23);
    const __m256i s4567 = _mm256_hadd_epi32(s45, s67);
    return _mm256_add_epi32(_mm256_permute2x128_si256(s0123, s4567, 0x20),
                            _mm256_permute2x128_si256(s0123, s4567, 0x31));
}

AM_TARGET_AVX2 RowFrame rowFrame(const uint8_t* x, int32_t n)
{
    RowFrame f;
    const int32_t blocks = (n + 15) / 16;
    for (int32_t b = 0; b < blocks; ++b) {
        f.at[b] = b + 1 < blocks ? 16 * b : n - 16;
        f.block[b] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + f.at[b])));
    }
    const int32_t counted = 16 * (blocks - 1) - f.at[blocks - 1];
    f.tailKeep = _mm256_cmpgt_epi16(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                    _mm256_set1_epi16(static_cast<int16_t>(counted - 1)));
    return f;
}

// Eight rows' constants from constants, or the shared one.
AM_TARGET_AVX2 inline __m256i constantsOf(const int32_t* constants, uint32_t shared, __m256i inside, int32_t rows)
{
    if (constants == nullptr)
        return _mm256_set1_epi32(static_cast<int32_t>(shared));
    if (rows >= 8)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(constants));
    return _mm256_maskload_epi32(constants, inside);
}

AM_TARGET_AVX2 inline int32_t leastLane(__m256i v)
{
    __m128i l = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    l = _mm_min_epi32(l, _mm_shuffle_epi32(l, 0x4E));
    l = _mm_min_epi32(l, _mm_shuffle_epi32(l, 0xB1));
    return _mm_cvtsi128_si32(l);
}

// Eight rows' sums over blocks [From, To) of Blocks, constants not added;
// rows past the last sum to 0.
template <int32_t From, int32_t To, int32_t Blocks>
AM_TARGET_AVX2 inline __m256i eightRowSums(const uint16_t* w, size_t wStride, const uint8_t* m, size_t mStride,
                                           const RowFrame& f, int32_t rows)
{
    __m256i acc[8];
    for (int32_t r = 0; r < 8; ++r) {
        const auto row = static_cast<size_t>(r);
        acc[r] = r < rows ? rowSum<From, To, Blocks>(w + row * wStride, m + row * mStride, f) : _mm256_setzero_si256();
    }
    return sumEight(acc);
}

template <int32_t Blocks>
AM_TARGET_AVX2 uint32_t avx2MinimumOf(const uint16_t* w, size_t wStride, const uint8_t* m, size_t mStride,
                                      const int32_t* constants, uint32_t shared, const RowFrame& f, int32_t count,
                                      uint32_t start)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i none = _mm256_set1_epi32(static_cast<int32_t>(start));
    __m256i least = none;
    for (int32_t k = 0; k < count; k += 8) {
        const int32_t rows = count - k;
        const auto first = static_cast<size_t>(k);
        const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(rows), lane);
        const __m256i v = _mm256_add_epi32(
            eightRowSums<0, Blocks, Blocks>(w + first * wStride, wStride, m + first * mStride, mStride, f, rows),
            constantsOf(constants != nullptr ? constants + k : nullptr, shared, inside, rows));
        // Lanes past the rows take the start.
        least = _mm256_min_epi32(least, _mm256_blendv_epi8(none, v, inside));
    }
    return static_cast<uint32_t>(leastLane(least));
}

AM_TARGET_AVX2 inline int32_t laneSum(__m256i v)
{
    return static_cast<int32_t>(lanes(_mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1))));
}

// The least of best and rest(r, head) over the rows r inside whose heads
// lie below the least so far: a row's head bounds its whole sum.
template <typename Rest>
AM_TARGET_AVX2 inline int32_t leastOfOpenRows(__m256i head, __m256i inside, int32_t best, const Rest& rest)
{
    const __m256i open = _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(best), head), inside);
    auto wanted = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(open)));
    if (wanted == 0)
        return best;
    alignas(32) int32_t heads[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(heads), head);
    for (; wanted != 0; wanted &= wanted - 1) {
        const int32_t r = __builtin_ctz(wanted);
        if (heads[r] >= best)
            continue;
        const int32_t d = rest(r, heads[r]);
        best = d < best ? d : best;
    }
    return best;
}

// Rows whose sums are known not to wrap and to start at zero or above
// (constants included): eight rows' first blocks are summed together, and
// only a row whose first block is still below the least so far is summed
// to its end.
template <int32_t Blocks>
AM_TARGET_AVX2 uint32_t avx2BoundedMinimumOf(const uint16_t* w, size_t wStride, const uint8_t* m, size_t mStride,
                                             const int32_t* constants, uint32_t shared, const RowFrame& f,
                                             int32_t count, uint32_t start)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    auto best = static_cast<int32_t>(start);
    for (int32_t k = 0; k < count; k += 8) {
        const int32_t rows = count - k;
        const auto first = static_cast<size_t>(k);
        const uint16_t* wk = w + first * wStride;
        const uint8_t* mk = m + first * mStride;
        const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(rows), lane);
        const __m256i head = _mm256_add_epi32(eightRowSums<0, 1, Blocks>(wk, wStride, mk, mStride, f, rows),
                                              constantsOf(constants != nullptr ? constants + k : nullptr, shared,
                                                          inside, rows));
        best = leastOfOpenRows(head, inside, best, [&]([[maybe_unused]] int32_t r, int32_t d) AM_TARGET_AVX2 {
            if constexpr (Blocks > 1) {
                const auto row = static_cast<size_t>(r);
                d += laneSum(rowSum<1, Blocks, Blocks>(wk + row * wStride, mk + row * mStride, f));
            }
            return d;
        });
    }
    return static_cast<uint32_t>(best);
}

// One row's biased sum over blocks [From, To): weights below 2^15 and
// squares less 2^15 are signed 16-bit values, so one multiply-add gives two
// dimensions' exact products. The blocks are unrolled and the frame kept in
// registers.
template <int32_t From, int32_t To, int32_t Blocks>
AM_TARGET_AVX2 inline __m256i biasedRowSum(const uint16_t* w, const uint8_t* m, const __m256i (&x)[Blocks],
                                           const int32_t (&at)[Blocks], __m256i keep, __m256i bias)
{
    __m256i acc = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (int32_t b = From; b < To; ++b) {
        const __m256i mean = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + at[b])));
        const __m256i diff = _mm256_sub_epi16(mean, x[b]);
        const __m256i squares = _mm256_xor_si256(_mm256_mullo_epi16(diff, diff), bias);
        __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + at[b]));
        if (b == Blocks - 1)
            weights = _mm256_and_si256(weights, keep);
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(weights, squares));
    }
    return acc;
}

// The constants of a biased pass: the rows' own or one shared, for whole
// rows and for their first block alone.
struct BiasedConstants {
    const int32_t* rows;
    uint32_t shared;
    const int32_t* heads;
    uint32_t headShared;
};

// Bounded, the rows' sums lie in [0, 2^31) without wrapping, whole or
// their first block alone: eight rows' first blocks are summed together
// and only a row whose first block is still below the least so far is
// summed to its end.
template <int32_t Blocks, bool Bounded>
AM_TARGET_AVX2 uint32_t avx2BiasedMinimumOf(const uint16_t* w, size_t wStride, const uint8_t* m, size_t mStride,
                                            const BiasedConstants& c, const uint8_t* x, int32_t n, int32_t count,
                                            uint32_t start)
{
    __m256i frame[Blocks];
    int32_t at[Blocks];
#pragma GCC unroll 8
    for (int32_t b = 0; b < Blocks; ++b) {
        at[b] = b + 1 < Blocks ? 16 * b : n - 16;
        frame[b] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + at[b])));
    }
    const __m256i keep =
        _mm256_cmpgt_epi16(_mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                           _mm256_set1_epi16(static_cast<int16_t>(16 * (Blocks - 1) - at[Blocks - 1] - 1)));
    const __m256i bias = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i none = _mm256_set1_epi32(static_cast<int32_t>(start));
    constexpr int32_t kSummed = Bounded ? 1 : Blocks;
    __m256i least = none;
    auto best = static_cast<int32_t>(start);
    for (int32_t k = 0; k < count; k += 8) {
        const int32_t rows = count - k;
        const uint16_t* wk = w + static_cast<size_t>(k) * wStride;
        const uint8_t* mk = m + static_cast<size_t>(k) * mStride;
        __m256i acc[8];
        if (rows >= 8) {
#pragma GCC unroll 8
            for (int32_t r = 0; r < 8; ++r)
                acc[r] = biasedRowSum<0, kSummed, Blocks>(wk + static_cast<size_t>(r) * wStride,
                                                          mk + static_cast<size_t>(r) * mStride, frame, at, keep, bias);
        } else {
            for (int32_t r = 0; r < 8; ++r)
                acc[r] = r < rows ? biasedRowSum<0, kSummed, Blocks>(wk + static_cast<size_t>(r) * wStride,
                                                                     mk + static_cast<size_t>(r) * mStride, frame, at,
                                                                     keep, bias)
                                  : _mm256_setzero_si256();
        }
        const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(rows), lane);
        const int32_t* own = Bounded ? c.heads : c.rows;
        const __m256i v = _mm256_add_epi32(sumEight(acc), constantsOf(own != nullptr ? own + k : nullptr,
                                                                      Bounded ? c.headShared : c.shared, inside, rows));
        if constexpr (!Bounded) {
            // Lanes past the rows take the start.
            least = _mm256_min_epi32(least, _mm256_blendv_epi8(none, v, inside));
        } else {
            best = leastOfOpenRows(v, inside, best, [&](int32_t r, int32_t head) AM_TARGET_AVX2 {
                // The rest of the row and the rest of its bias.
                const uint32_t rest = c.rows != nullptr
                                          ? static_cast<uint32_t>(c.rows[k + r]) - static_cast<uint32_t>(c.heads[k + r])
                                          : c.shared - c.headShared;
                auto d = static_cast<int32_t>(static_cast<uint32_t>(head) + rest);
                if constexpr (Blocks > 1)
                    d += laneSum(biasedRowSum<1, Blocks, Blocks>(wk + static_cast<size_t>(r) * wStride,
                                                                 mk + static_cast<size_t>(r) * mStride, frame, at,
                                                                 keep, bias));
                return d;
            });
        }
    }
    return Bounded ? static_cast<uint32_t>(best) : static_cast<uint32_t>(leastLane(least));
}

// call(blocks) with the number of 16-dimension blocks of n as a constant,
// so that each count has its own unrolled kernel.
template <typename Call>
AM_TARGET_AVX2 inline uint32_t byBlocks(int32_t n, const Call& call)
{
    switch ((n + 15) / 16) {
    case 1:
        return call(std::integral_constant<int32_t, 1>{});
    case 2:
        return call(std::integral_constant<int32_t, 2>{});
    case 3:
        return call(std::integral_constant<int32_t, 3>{});
    case 4:
        return call(std::integral_constant<int32_t, 4>{});
    default:
        return call(std::integral_constant<int32_t, 5>{});
    }
}

template <bool Bounded>
AM_TARGET_AVX2 uint32_t avx2BiasedMinimum(const uint16_t* w, size_t wStride, const uint8_t* m, size_t mStride,
                                          const BiasedConstants& c, const uint8_t* x, int32_t n, int32_t count,
                                          uint32_t start)
{
    return byBlocks(n, [&](auto blocks) AM_TARGET_AVX2 {
        return avx2BiasedMinimumOf<decltype(blocks)::value, Bounded>(w, wStride, m, mStride, c, x, n, count, start);
    });
}

template <int32_t Blocks, bool Bounded>
AM_TARGET_AVX2 inline uint32_t minimumOver(const uint16_t* w, size_t wStride, const uint8_t* m, size_t mStride,
                                           const int32_t* constants, uint32_t shared, const RowFrame& f,
                                           int32_t count, uint32_t start)
{
    if constexpr (Bounded)
        return avx2BoundedMinimumOf<Blocks>(w, wStride, m, mStride, constants, shared, f, count, start);
    else
        return avx2MinimumOf<Blocks>(w, wStride, m, mStride, constants, shared, f, count, start);
}

template <bool Bounded>
AM_TARGET_AVX2 uint32_t avx2Minimum(const uint16_t* w, size_t wStride, const uint8_t* m, size_t mStride,
                                    const int32_t* constants, uint32_t shared, const uint8_t* x, int32_t n,
                                    int32_t count, uint32_t start)
{
    const RowFrame f = rowFrame(x, n);
    return byBlocks(n, [&](auto blocks) AM_TARGET_AVX2 {
        return minimumOver<decltype(blocks)::value, Bounded>(w, wStride, m, mStride, constants, shared, f, count,
                                                             start);
    });
}

// Whether a state's rows are summed eight at a time.
inline bool avx2Rows(int32_t n, int32_t count)
{
    // A state of one to three components is quicker one row at a time.
    return current() >= kAMSimdAVX2 && n >= 16 && n <= 16 * kRowBlocks && count >= 4;
}

#endif

template <typename W>
uint32_t squares(const W* w, const uint8_t* m, const uint8_t* x, int32_t n)
{
#if defined(AM_SIMD_X86)
    const int32_t level = current();
    if (level >= kAMSimdAVX2)
        return avx2Squares(w, m, x, n);
    if (level >= kAMSimdSSE2)
        return sse2Squares(w, m, x, n);
#endif
    return scalarSquares(w, m, x, 0, n);
}

} // namespace

int32_t AMSimd_MaxLevel()
{
    static const int32_t level = detectLevel();
    return level;
}

int32_t AMSimd_SetLevel(int32_t level)
{
    const int32_t top = AMSimd_MaxLevel();
    current() = level < kAMSimdScalar ? kAMSimdScalar : (level > top ? top : level);
    return current();
}

uint32_t AM_WeightedSquares16(const uint16_t* w, const uint8_t* m, const uint8_t* x, int32_t n)
{
    return squares(w, m, x, n);
}

uint32_t AM_WeightedSquares8(const uint8_t* w, const uint8_t* m, const uint8_t* x, int32_t n)
{
    return squares(w, m, x, n);
}

uint32_t AM_WeightedMinimum16(const uint16_t* w, size_t wStride, const uint8_t* m, size_t mStride,
                              const int32_t* constants, uint32_t shared, const uint8_t* x, int32_t n, int32_t count,
                              uint32_t start, int32_t bounded)
{
#if defined(AM_SIMD_X86)
    if (avx2Rows(n, count))
        return bounded != 0 ? avx2Minimum<true>(w, wStride, m, mStride, constants, shared, x, n, count, start)
                            : avx2Minimum<false>(w, wStride, m, mStride, constants, shared, x, n, count, start);
#else
    (void)bounded;
#endif
    uint32_t best = start;
    for (int32_t k = 0; k < count; ++k) {
        const auto row = static_cast<size_t>(k);
        const uint32_t d = (constants != nullptr ? static_cast<uint32_t>(constants[k]) : shared) +
                           squares(w + row * wStride, m + row * mStride, x, n);
        best = static_cast<int32_t>(d) < static_cast<int32_t>(best) ? d : best;
    }
    return best;
}

int32_t AMSimd_MultiplyAddServes(int32_t n, int32_t count)
{
#if defined(AM_SIMD_X86)
    return avx2Rows(n, count) ? 1 : 0;
#else
    (void)n;
    (void)count;
    return 0;
#endif
}

uint32_t AM_WeightBias(const uint16_t* w, int32_t n)
{
    uint32_t sum = 0;
    for (int32_t d = 0; d < n; ++d)
        sum += w[d];
    return sum << 15;
}

uint32_t AM_WeightedMinimum16Biased(const uint16_t* w, size_t wStride, const uint8_t* m, size_t mStride,
                                    const int32_t* constants, uint32_t shared, const int32_t* headConstants,
                                    uint32_t headShared, const uint8_t* x, int32_t n, int32_t count, uint32_t start,
                                    int32_t bounded)
{
#if defined(AM_SIMD_X86)
    if (avx2Rows(n, count)) {
        const BiasedConstants c{constants, shared, headConstants, headShared};
        return bounded != 0 ? avx2BiasedMinimum<true>(w, wStride, m, mStride, c, x, n, count, start)
                            : avx2BiasedMinimum<false>(w, wStride, m, mStride, c, x, n, count, start);
    }
#else
    (void)headConstants;
    (void)headShared;
    (void)bounded;
#endif
    uint32_t best = start;
    for (int32_t k = 0; k < count; ++k) {
        const uint16_t* row = w + static_cast<size_t>(k) * wStride;
        const uint32_t d = (constants != nullptr ? static_cast<uint32_t>(constants[k]) : shared) - AM_WeightBias(row, n) +
                           squares(row, m + static_cast<size_t>(k) * mStride, x, n);
        best = static_cast<int32_t>(d) < static_cast<int32_t>(best) ? d : best;
    }
    return best;
}
