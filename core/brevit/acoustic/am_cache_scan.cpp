// The cache's whole-array passes: SSE2 steps with a plain tail, or the
// plain loop alone off x86.
#include "core/brevit/acoustic/am_cache_scan.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#define AM_SCAN_SSE2 1
#endif

void AM_FillCosts(int16_t* costs, size_t n, int16_t value)
{
    size_t i = 0;
#if defined(AM_SCAN_SSE2)
    const __m128i v = _mm_set1_epi16(value);
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(costs + i), v);
#endif
    for (; i < n; ++i)
        costs[i] = value;
}

int32_t AM_CountCostsOtherThan(const int16_t* costs, size_t n, int16_t value)
{
    int32_t count = 0;
    size_t i = 0;
#if defined(AM_SCAN_SSE2)
    const __m128i v = _mm_set1_epi16(value);
    const __m128i ones = _mm_set1_epi16(1);
    // Each lane counts its equal entries down by one a step; a run of at
    // most 32768 steps keeps the lanes' counts within 16 bits.
    while (i + 8 <= n) {
        const size_t end = i + std::min<size_t>((n - i) / 8, 32768) * 8;
        __m128i equal = _mm_setzero_si128();
        for (; i < end; i += 8)
            equal = _mm_add_epi16(equal, _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(costs + i)), v));
        // The lanes' counts are 0 to -32768: madd by 1 reads them signed.
        __m128i sum = _mm_madd_epi16(equal, ones);
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
        count += _mm_cvtsi128_si32(sum);
    }
    count += static_cast<int32_t>(i);
#endif
    for (; i < n; ++i)
        count += costs[i] != value;
    return count;
}

int32_t AM_LeastCost(const int16_t* costs, size_t n, int32_t start)
{
    int32_t least = start;
    size_t i = 0;
#if defined(AM_SCAN_SSE2)
    if (n >= 8) {
        __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(costs));
        for (i = 8; i + 8 <= n; i += 8)
            m = _mm_min_epi16(m, _mm_loadu_si128(reinterpret_cast<const __m128i*>(costs + i)));
        m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0x4E));
        m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0xB1));
        m = _mm_min_epi16(m, _mm_shufflelo_epi16(m, 0xB1));
        least = std::min<int32_t>(least, static_cast<int16_t>(_mm_extract_epi16(m, 0)));
    }
#endif
    for (; i < n; ++i)
        least = std::min<int32_t>(least, costs[i]);
    return least;
}

uint64_t AM_MarkCostsLeastOfOthers(const int16_t* costs, size_t n, int16_t value, int32_t* least)
{
    uint64_t marked = 0;
    size_t i = 0;
#if defined(AM_SCAN_SSE2)
    if (n >= 8) {
        // A marked cost reads as the greatest one, which decides the least
        // only when every cost is marked: that case keeps least as it is.
        const __m128i v = _mm_set1_epi16(value);
        const __m128i greatest = _mm_set1_epi16(INT16_MAX);
        __m128i m = greatest;
        for (; i + 8 <= n; i += 8) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(costs + i));
            const __m128i equal = _mm_cmpeq_epi16(c, v);
            marked |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(equal, equal)) & 0xFF) << i;
            m = _mm_min_epi16(m, _mm_or_si128(_mm_andnot_si128(equal, c), _mm_and_si128(equal, greatest)));
        }
        m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0x4E));
        m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0xB1));
        m = _mm_min_epi16(m, _mm_shufflelo_epi16(m, 0xB1));
        if (marked != (~uint64_t{0} >> (64 - i)))
            *least = std::min<int32_t>(*least, static_cast<int16_t>(_mm_extract_epi16(m, 0)));
    }
#endif
    for (; i < n; ++i) {
        if (costs[i] == value)
            marked |= uint64_t{1} << i;
        else
            *least = std::min<int32_t>(*least, costs[i]);
    }
    return marked;
}

void AM_ClampBytes(uint8_t* bytes, size_t n, uint8_t low, uint8_t high)
{
    size_t i = 0;
#if defined(AM_SCAN_SSE2)
    const __m128i lo = _mm_set1_epi8(static_cast<char>(low));
    const __m128i hi = _mm_set1_epi8(static_cast<char>(high));
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        // std::clamp's own order: the maximum first, then the minimum.
        const __m128i r = _mm_min_epu8(_mm_max_epu8(b, lo), hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), r);
    }
#endif
    for (; i < n; ++i)
        bytes[i] = std::min(std::max(bytes[i], low), high);
}
