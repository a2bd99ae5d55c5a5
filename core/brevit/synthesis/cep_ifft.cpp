/*
 * Turns a packed half spectrum into real samples, in place. CepIFFT_Apply first folds the spectrum
 * into that of a complex sequence half as long, then reorders it by bit reversal, runs two stages
 * that need no multiplication, and finishes with twiddled stages of doubling span. The tables are
 * built for the largest order, and smaller orders step through them more coarsely. Each stage
 * halves its results to hold them near 16 bits. The SSE2 and scalar paths produce the same samples
 * and the same clip count; vectorButterflies, set at load, chooses between them.
 */
#include "core/brevit/synthesis/cep_ifft.h"

#include "core/brevit/runtime/bin_file_reader.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/synthesis/cep_fixed.h"
#include "core/brevit/synthesis/cep_load.h"

#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Offsets are 16-bit, so S stays within 2^16.
constexpr int32_t kMaxOrder = 15;

// Entries are offsets in 16-bit values, twice the reversed index: for order 3, index 1 reverses to
// 4 and its entry must be 8. Passing this test also bounds the swaps in CepIFFT_Apply, since no
// entry can point outside the buffer.
bool isBitReversal(const uint16_t* table, int32_t order)
{
    const uint32_t pairs = 1u << order;
    for (uint32_t i = 0; i < pairs; ++i) {
        uint32_t r = 0;
        for (int32_t b = 0; b < order; ++b)
            r |= ((i >> b) & 1u) << (order - 1 - b);
        if (table[i] != 2 * r)
            return false;
    }
    return true;
}

// Half the sum, with halves rounded up: (3, 4) gives 4 and (-3, -4) gives -3. Callers pass -b for
// a difference; the wide type makes room for the negative of -32768. Clipping is still possible,
// as 32767 and 32768 give 32768.
inline int16_t halve(int64_t a, int64_t b) { return CepFixed_Sat16((a + 1 + b) >> 1); }

#if defined(__SSE2__)
// The lanes take c * br - s * bi as two single products and s * br + c * bi
// as one pmaddwd: exact and within 32 bits unless a cosine is -32768.
bool twiddlesFitLanes(const CepIFFT* ifft)
{
    // Cosines sit in the even slots. If c, s, br and bi were all -32768, s * br + c * bi would be
    // 2^31 and wrap in a 32-bit lane; a cosine of at least -32767 keeps both the sums and their
    // negatives in range.
    for (uint32_t i = 0; i < ifft->tableSize / 2; i += 2)
        if (ifft->butterfly[i] == -32768)
            return false;
    return true;
}

// The clipped ones of eight 32-bit results, counted as the scalar path
// counts them (rare: checked for all eight at once first).
inline __attribute__((always_inline)) void countClips(__m128i lo, __m128i hi)
{
    // Adding 32768 moves the 16-bit range to 0..65535, so the upper half of a lane is zero exactly
    // when the value fits: 32767 leaves 0, 32768 leaves 1. The shift is logical, so values that
    // are too low show up as well.
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i outside = _mm_or_si128(_mm_srli_epi32(_mm_add_epi32(lo, bias), 16),
                                         _mm_srli_epi32(_mm_add_epi32(hi, bias), 16));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(outside, _mm_setzero_si128())) == 0xFFFF)
        return;
    int32_t values[8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(values + 4), hi);
    for (int32_t v : values)
        (void)CepFixed_Sat16(v);  // counts it
}

// Real parts r and imaginary parts i of four points, saturated and
// interleaved back into w.
inline __attribute__((always_inline)) void storeFour(int16_t* w, __m128i r, __m128i i)
{
    const __m128i lo = _mm_unpacklo_epi32(r, i);
    const __m128i hi = _mm_unpackhi_epi32(r, i);
    // Counting has to come before the pack, which saturates without leaving a trace.
    countClips(lo, hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_packs_epi32(lo, hi));
}

// Loads a cosine and its sine as one lane, the cosine in the low half. The copy avoids any demand
// on alignment or pointer type.
inline int32_t twiddlePair(const int16_t* at)
{
    int32_t pair;
    std::memcpy(&pair, at, sizeof pair);
    return pair;
}

// One twiddled stage, four butterflies at a time (h >= 4). With t the
// twiddled product, (x * 32768 + 32768 +- t) >> 16 is (x + 1 + (+-t >> 15)) >> 1
// exactly, so every step fits 32 bits.
void stageSse2(const CepIFFT* ifft, int64_t stride, int32_t h, int32_t pairs, int16_t* w)
{
    const __m128i odd = _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u));
    const __m128i one = _mm_set1_epi32(1);
    for (int32_t group = 0; group < pairs; group += 2 * h) {
        for (int32_t p = 0; p < h; p += 4) {
            const int16_t* t = ifft->butterfly + p * stride;
            const __m128i cs = _mm_setr_epi32(twiddlePair(t), twiddlePair(t + stride), twiddlePair(t + 2 * stride),
                                              twiddlePair(t + 3 * stride));
            // Cosines and sines are split so that each pmaddwd yields a single product, which can
            // then be subtracted. Negating the sine in 16 bits instead would fail for -32768.
            const __m128i cOnly = _mm_andnot_si128(odd, cs);
            const __m128i sOnly = _mm_and_si128(odd, cs);
            // Swaps each pair to (s, c), so one pmaddwd with (br, bi) gives s * br + c * bi.
            const __m128i sc = _mm_shufflehi_epi16(_mm_shufflelo_epi16(cs, 0xB1), 0xB1);
            int16_t* a = w + 2 * (group + p);
            int16_t* b = a + 2 * h;
            const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
            const __m128i bv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
            const __m128i tr = _mm_sub_epi32(_mm_madd_epi16(bv, cOnly), _mm_madd_epi16(bv, sOnly));
            const __m128i ti = _mm_madd_epi16(bv, sc);
            // The left shift drops the imaginary half and the arithmetic right shift then extends
            // the sign of the real one. The added one is the rounding term, shared by both
            // outputs.
            const __m128i ar = _mm_add_epi32(_mm_srai_epi32(_mm_slli_epi32(av, 16), 16), one);
            const __m128i ai = _mm_add_epi32(_mm_srai_epi32(av, 16), one);
            const __m128i zero = _mm_setzero_si128();
            storeFour(a, _mm_srai_epi32(_mm_add_epi32(ar, _mm_srai_epi32(tr, 15)), 1),
                      _mm_srai_epi32(_mm_add_epi32(ai, _mm_srai_epi32(ti, 15)), 1));
            // The product is negated before the shift, since the shift rounds down: for t = 1, -t
            // >> 15 is -1 but -(t >> 15) is 0. Swapping the two would break equality with the
            // scalar path.
            storeFour(b, _mm_srai_epi32(_mm_add_epi32(ar, _mm_srai_epi32(_mm_sub_epi32(zero, tr), 15)), 1),
                      _mm_srai_epi32(_mm_add_epi32(ai, _mm_srai_epi32(_mm_sub_epi32(zero, ti), 15)), 1));
        }
    }
}
#endif

// One twiddled stage: h is the distance in points between the two halves of a butterfly, and
// stride the distance in 16-bit slots between neighbouring twiddles. The caller keeps h x stride
// at half the table size, so the last twiddle read stays inside the butterfly table.
void stageScalar(const CepIFFT* ifft, int64_t stride, int32_t h, int32_t pairs, int16_t* w)
{
    for (int32_t group = 0; group < pairs; group += 2 * h) {
        for (int32_t p = 0; p < h; ++p) {
            const int64_t c = ifft->butterfly[p * stride];
            const int64_t s = ifft->butterfly[p * stride + 1];
            int16_t* a = w + 2 * (group + p);
            int16_t* b = a + 2 * h;
            const int64_t ar = a[0], ai = a[1], br = b[0], bi = b[1];
            const int64_t tr = c * br - bi * s;
            const int64_t ti = s * br + c * bi;
            // The product carries 15 fraction bits, so the sample is raised to match; the shift by
            // 16 removes them and halves the result. A sample of 100 with a product worth 50 gives
            // (150 * 32768 + 32768) >> 16 = 75.
            a[0] = CepFixed_Sat16((ar * 32768 + 32768 + tr) >> 16);
            a[1] = CepFixed_Sat16((ai * 32768 + 32768 + ti) >> 16);
            b[0] = CepFixed_Sat16((ar * 32768 + 32768 - tr) >> 16);
            b[1] = CepFixed_Sat16((ai * 32768 + 32768 - ti) >> 16);
        }
    }
}

#if defined(__SSE2__)
// The two untwiddled stages, one block of four points at a time: the pairs
// of the first stage, saturated, then the block's radix-4 step.
void firstStagesSse2(int32_t pairs, int16_t* w)
{
    const __m128i one = _mm_set1_epi32(1);
    const __m128i upperHalf = _mm_set_epi32(-1, -1, 0, 0);
    const __m128i lastLane = _mm_set_epi32(-1, 0, 0, 0);
    // Two's complement negation in the lanes whose mask is all ones; the other lanes pass
    // unchanged.
    auto negate = [](__m128i v, __m128i lanes) { return _mm_sub_epi32(_mm_xor_si128(v, lanes), lanes); };
    // (x0 + 1 + x1) >> 1 and (x0 + 1 - x1) >> 1 of the block's two points in v.
    auto pair = [&](__m128i v) {
        // The low point is copied to both halves and the high point likewise, negated in the upper
        // half. One addition then gives the sum in lanes 0 and 1 and the difference in lanes 2 and
        // 3.
        const __m128i sum = _mm_add_epi32(_mm_shuffle_epi32(v, 0x44), one);
        return _mm_srai_epi32(_mm_add_epi32(sum, negate(_mm_shuffle_epi32(v, 0xEE), upperHalf)), 1);
    };
    for (int32_t p = 0; p < pairs; p += 4) {
        int16_t* q = w + 2 * p;
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i lo = pair(_mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16));
        const __m128i hi = pair(_mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16));
        countClips(lo, hi);
        // Saturating here matches the scalar path, which stores 16-bit values between its two
        // stages.
        const __m128i y = _mm_packs_epi32(lo, hi);
        const __m128i a = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(y, y), 16), one);
        // (r2, i2, i3, -r3): what q0 and q1 take from q2 and q3.
        const __m128i t = negate(_mm_shuffle_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(y, y), 16), 0xB4), lastLane);
        // Adding t gives points 0 and 1, subtracting it gives 2 and 3. The rounding one is already
        // in a, so both agree with halve.
        const __m128i front = _mm_srai_epi32(_mm_add_epi32(a, t), 1);
        const __m128i back = _mm_srai_epi32(_mm_sub_epi32(a, t), 1);
        countClips(front, back);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm_packs_epi32(front, back));
    }
}
#endif

void firstStagesScalar(int32_t pairs, int16_t* w)
{
    for (int32_t p = 0; p + 1 < pairs; p += 2) {
        int16_t* a = w + 2 * p;
        int16_t* b = a + 2;
        const int64_t ar = a[0], ai = a[1], br = b[0], bi = b[1];
        a[0] = halve(ar, br);
        a[1] = halve(ai, bi);
        b[0] = halve(ar, -br);
        b[1] = halve(ai, -bi);
    }
    // The twiddles of this stage are 1 and -i, and -i x (r3 + i x i3) is i3 - i x r3, so swapping
    // parts and changing signs is enough. With only two points the loop does not run.
    for (int32_t p = 0; p + 3 < pairs; p += 4) {
        int16_t* q0 = w + 2 * p;
        int16_t* q1 = q0 + 2;
        int16_t* q2 = q0 + 4;
        int16_t* q3 = q0 + 6;
        const int64_t r0 = q0[0], i0 = q0[1], r2 = q2[0], i2 = q2[1];
        q0[0] = halve(r0, r2);
        q0[1] = halve(i0, i2);
        q2[0] = halve(r0, -r2);
        q2[1] = halve(i0, -i2);
        const int64_t r1 = q1[0], i1 = q1[1], r3 = q3[0], i3 = q3[1];
        q1[0] = halve(r1, i3);
        q1[1] = halve(i1, -r3);
        q3[0] = halve(r1, -i3);
        q3[1] = halve(i1, r3);
    }
}

} // namespace

namespace {

bool readCepIFFT(BinFileReader* reader, CepIFFT* ifft)
{
    // The order is bounded before it serves as a shift count. A largest order of 9 demands a table
    // size of 1024.
    bool ok = BinFileReader_ReadUnsignedInt(reader, &ifft->tableSize) &&
              BinFileReader_ReadInt(reader, &ifft->maxOrder) && ifft->maxOrder >= 1 &&
              ifft->maxOrder <= kMaxOrder && ifft->tableSize == 2u << ifft->maxOrder;
    int16_t* reverse = nullptr;
    ok = ok && CepLoad_ReadShorts(reader, ifft->tableSize, &ifft->realTwiddles) &&
         CepLoad_ReadShorts(reader, ifft->tableSize / 2, &ifft->butterfly) &&
         CepLoad_ReadShorts(reader, ifft->tableSize / 2, &reverse);
    // Offsets reach 65534 at order 15, so the entries must be read as unsigned although they are
    // loaded as shorts.
    ifft->bitReverse = reinterpret_cast<uint16_t*>(reverse);
    ok = ok && isBitReversal(ifft->bitReverse, ifft->maxOrder);
#if defined(__SSE2__)
    // Tested once, as the tables stay fixed after loading. A cosine of -32768 does not reject the
    // record; it sends transforms to the scalar path, whose 64-bit sums can hold it.
    ifft->vectorButterflies = ok && twiddlesFitLanes(ifft) ? 1 : 0;
#endif
    return ok;
}

} // namespace

CepIFFT* CepIFFT_LoadFromBinFile(DVKTar* tar, const char* prefix)
{
    return CepLoad_Object(tar, "bif0", prefix, readCepIFFT, CepIFFT_Delete);
}

void CepIFFT_Delete(CepIFFT* ifft)
{
    if (ifft == nullptr)
        return;
    DVKMem_Free(ifft->realTwiddles);
    DVKMem_Free(ifft->butterfly);
    DVKMem_Free(ifft->bitReverse);
    DVKMem_Free(ifft);
}

void CepIFFT_Apply(const CepIFFT* ifft, int32_t order, int16_t* w)
{
    // An order outside the tables leaves the buffer untouched.
    if (order < 1 || order > ifft->maxOrder)
        return;
    // For a largest order of 9 and order 8, down is 1, n is 512, pairs is 256 and d is 4, so bin k
    // takes its twiddle from slots 4k and 4k + 1.
    const int32_t down = ifft->maxOrder - order;
    const int32_t n = static_cast<int32_t>(ifft->tableSize >> down);
    const int32_t pairs = n / 2;
    const int32_t d = 2 << down;

    // Real-input step: the spectrum of the real frame becomes the spectrum
    // of its even and odd samples packed as one complex sequence.
    const int64_t a0 = w[0];
    const int64_t b0 = w[1];
    // The first pair packs two real values, the lowest and the top bin. The quarter scale matches
    // the factor 16384 / 65536 applied to f + g in the loop below.
    w[0] = CepFixed_Sat16((a0 + b0 + 2) >> 2);
    w[1] = CepFixed_Sat16((a0 - b0 + 2) >> 2);
    // A bin and its mirror are rewritten together, which is why all four inputs are read before
    // any is stored. For n = 512, k runs from 1 to 127 against mirrors 255 to 129, leaving bin 128
    // for afterwards.
    for (int32_t k = 1; k < n / 4; ++k) {
        int16_t* front = w + 2 * k;
        int16_t* back = w + 2 * (pairs - k);
        const int64_t s = ifft->realTwiddles[k * d];
        const int64_t c = ifft->realTwiddles[k * d + 1];
        const int64_t f = front[0];
        const int64_t fi = front[1];
        const int64_t g = back[0];
        const int64_t gi = back[1];
        const int64_t diff = f - g;
        const int64_t t1 = diff * s + (gi + fi) * c;
        const int64_t base = (f + g) * 16384 + 32768;
        const int64_t t2 = (gi + fi) * s + 32768 - diff * c;
        const int64_t m = (fi - gi) * 16384;
        front[0] = CepFixed_Sat16((base - t1) >> 16);
        back[0] = CepFixed_Sat16((base + t1) >> 16);
        front[1] = CepFixed_Sat16((m - t2) >> 16);
        back[1] = CepFixed_Sat16((-t2 - m) >> 16);
    }
    // The middle bin is its own mirror, so a quarter of f + f comes down to halving it. The result
    // cannot leave 16 bits, so no saturation is needed.
    if (n / 4 >= 1) {
        int16_t* mid = w + 2 * (n / 4);
        mid[0] = static_cast<int16_t>((mid[0] + 1) >> 1);
        mid[1] = static_cast<int16_t>((mid[1] + 1) >> 1);
    }

    const int32_t reverseStep = 1 << down;
    // Reversing p shifted left by down in the full width equals reversing p in the short width:
    // with orders 4 and 3, p = 1 reads entry 2, which is 8, so the partner is 4. Swapping only
    // when the partner is larger keeps a pair from being swapped back.
    for (int32_t p = 0; p < pairs; ++p) {
        const int32_t partner = ifft->bitReverse[p * reverseStep] / 2;
        if (partner > p) {
            std::swap(w[2 * p], w[2 * partner]);
            std::swap(w[2 * p + 1], w[2 * partner + 1]);
        }
    }

#if defined(__SSE2__)
    // A vector block holds four points, so the two-point transform of order 1 has to take the
    // scalar route.
    if (ifft->vectorButterflies != 0 && pairs >= 4)
        firstStagesSse2(pairs, w);
    else
#endif
        firstStagesScalar(pairs, w);
    // The stages so far have joined groups of four, so the span starts at 4. The stride depends on
    // the full table, not on the order: with a table size of 1024 it is 128, and the four twiddles
    // sit at slots 0, 128, 256 and 384.
    int64_t stride = ifft->tableSize / 8;
    for (int32_t h = 4; h < pairs; h *= 2, stride /= 2) {
#if defined(__SSE2__)
        if (ifft->vectorButterflies != 0) {
            stageSse2(ifft, stride, h, pairs, w);
            continue;
        }
#endif
        stageScalar(ifft, stride, h, pairs, w);
    }
}
