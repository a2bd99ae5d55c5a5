// Weighted squared differences, eight dimensions a step with SSE2 and
// sixteen with AVX2. A squared byte difference fits 16 bits unsigned and a
// weight is at most 16 bits, so each product is formed whole from its low
// and high 16-bit halves and summed in 32-bit lanes with wrap-around: the
// order of the additions cannot change a sum modulo 2^32.
#include "core/brevit/acoustic/am_simd.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define AM_SIMD_X86 1
#include <immintrin.h>
#define AM_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace {

int32_t detectLevel()
{
#if defined(AM_SIMD_X86)
    if (__builtin_cpu_supports("avx2"))
        return kAMSimdAVX2;
    return kAMSimdSSE2;
#else
    return kAMSimdScalar;
#endif
}

int32_t& current()
{
    static int32_t level = detectLevel();
    return level;
}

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

int32_t AMSimd_Level() { return current(); }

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
