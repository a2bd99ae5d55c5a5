/*
 * Turns a vector of channel values into cepstra: c0 is the scaled sum of the inputs, the others
 * are products with the matrix rows, all rounded and clipped to 16 bits. Loading checks the shifts
 * and builds a zero-padded matrix and input buffer for the vector code. Apply computes c0, then
 * tries rowsSSE2, which hands groups of four rows to AVX2 where it can, and falls back to
 * rowsScalar when the vector code is absent or declines. The vector paths use the same rounding
 * and clip as the scalar one, so the choice of path must not change the output.
 */
#include "core/brevit/frontend/cepstrum_dct.h"

#include "core/brevit/frontend/fe_fixed_math.h"
#include "core/brevit/frontend/fe_reader.h"
#include "core/brevit/frontend/fe_simd.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(FE_SIMD_AVX2)
#include <immintrin.h>
#endif

namespace {

// The combined shift must be at least 1, because the row code rounds with 1 << (shift - 1), and at
// most 30 so that its masks fit 32 bits. Shifts of 4 (input), 6 (c0) and 15 (matrix) combine to
// 17.
bool shiftsValid(const CepstrumDCT* dct)
{
    auto inRange = [](int32_t shift) { return shift >= 0 && shift <= 30; };
    if (!inRange(dct->inputShift) || !inRange(dct->c0Shift) || !inRange(dct->matrixShift))
        return false;
    const int32_t rounding = dct->matrixShift + dct->c0Shift - dct->inputShift;
    return rounding >= 1 && rounding <= 30;
}

bool padMatrix(CepstrumDCT* dct)
{
    const int32_t m = dct->numInputs;
    const int32_t rows = dct->numCepstra - 1;
    // Rounds up to a multiple of 8: 23 inputs become 24.
    dct->paddedInputs = (m + 7) / 8 * 8;
    dct->paddedInput =
        static_cast<int16_t*>(DVKMem_Calloc(dct->paddedInputs * sizeof(int16_t)));
    if (dct->paddedInput == nullptr)
        return false;
    // With c0 alone there are no rows; paddedMatrix stays null and rowMagnitude 0.
    if (rows == 0)
        return true;
    dct->paddedMatrix = static_cast<int16_t*>(
        DVKMem_Calloc(static_cast<uint32_t>(rows) * dct->paddedInputs * sizeof(int16_t)));
    if (dct->paddedMatrix == nullptr)
        return false;
    for (int32_t k = 0; k < rows; ++k) {
        int64_t magnitude = 0;
        for (int32_t i = 0; i < m; ++i) {
            dct->paddedMatrix[k * dct->paddedInputs + i] = dct->matrix[k][i];
            // Widened before abs, since the magnitude of -32768 does not fit 16 bits.
            magnitude += std::abs(int32_t{dct->matrix[k][i]});
        }
        dct->rowMagnitude = magnitude > dct->rowMagnitude ? magnitude : dct->rowMagnitude;
    }
    return true;
}

// c1 .. c(K-1) the portable way.
void rowsScalar(const CepstrumDCT* dct, const int16_t* in, int16_t* out, int32_t shift)
{
    const int32_t m = dct->numInputs;
    for (int32_t k = 1; k < dct->numCepstra; ++k) {
        const int16_t* row = dct->matrix[k - 1];
        int64_t acc = 0;
        for (int32_t i = 0; i < m; ++i)
            acc += int32_t{row[i]} * in[i];
        // Adding half before the arithmetic shift rounds to nearest, with ties going up. The
        // vector paths must keep this rule.
        out[k] = FEFix_Clip16((acc + (int64_t{1} << (shift - 1))) >> shift);
    }
}

#if defined(__SSE2__)
// The sum and the largest magnitude of the inputs, from their zero-padded
// copy in one pass (the zeros change neither).
void sumAndLargest(const CepstrumDCT* dct, int32_t* sum, int32_t* largest)
{
    const __m128i ones = _mm_set1_epi16(1);
    __m128i acc = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
    __m128i low = _mm_setzero_si128();
    for (int32_t b = 0; b < dct->paddedInputs / 8; ++b) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dct->paddedInput + 8 * b));
        // Multiplying by ones adds neighbouring inputs into 32-bit lanes. With at most 4096 inputs
        // the sum stays within 2^27, so the lanes cannot overflow.
        acc = _mm_add_epi32(acc, _mm_madd_epi16(v, ones));
        // The extremes are tracked apart because -32768 has no positive counterpart in 16 bits.
        high = _mm_max_epi16(high, v);
        low = _mm_min_epi16(low, v);
    }
    // Folds four lanes into one: first the 64-bit halves are swapped and added, then the
    // neighbouring lanes.
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
    acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
    *sum = _mm_cvtsi128_si32(acc);
    *largest = FESimd_LargestMagnitude(high, low);
}

#if defined(FE_SIMD_AVX2)
// One row's pmaddwd lanes over the padded input, sixteen inputs a step.
FE_TARGET_AVX2 inline __m256i rowLanes(const int16_t* x, const int16_t* row, int32_t padded)
{
    __m256i acc = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 16 <= padded; i += 16)
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)),
                                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i))));
    // The padded length is a multiple of 8, so the remainder is either nothing or exactly one
    // 128-bit step: 24 inputs take 16 and then 8. Inserting into a zeroed register keeps the upper
    // lanes defined.
    if (i < padded) {
        const __m128i last = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)));
        acc = _mm256_add_epi32(acc, _mm256_inserti128_si256(_mm256_setzero_si256(), last, 0));
    }
    return acc;
}

// Rows four at a time while no partial sum can reach 2^31 (see rowsSSE2):
// their lanes summed together, then (sum + 2^(shift - 1)) >> shift kept in
// 32 bits as (sum >> shift) plus the carry of its low bits and the
// rounding, and the clip done by the pack. Returns the next row's k.
FE_TARGET_AVX2 int32_t fourRowsAvx2(const CepstrumDCT* dct, int16_t* out, int32_t shift)
{
    const int32_t padded = dct->paddedInputs;
    const int16_t* x = dct->paddedInput;
    const __m128i by = _mm_cvtsi32_si128(shift);
    const __m128i low = _mm_set1_epi32(static_cast<int32_t>((uint32_t{1} << shift) - 1));
    const __m128i rounding = _mm_set1_epi32(1 << (shift - 1));
    int32_t k = 1;
    // With numCepstra 12, k runs over 1 and 5 and the function returns 9, leaving c9 to c11 to the
    // caller.
    for (; k + 4 <= dct->numCepstra; k += 4) {
        const int16_t* row = dct->paddedMatrix + static_cast<size_t>(k - 1) * padded;
        const __m256i ab = _mm256_hadd_epi32(rowLanes(x, row, padded), rowLanes(x, row + padded, padded));
        const __m256i cd = _mm256_hadd_epi32(rowLanes(x, row + 2 * padded, padded), rowLanes(x, row + 3 * padded, padded));
        // hadd works within each 128-bit half, so after two rounds each half holds a partial sum
        // for each of the four rows, in row order. Adding the halves completes them.
        const __m256i halves = _mm256_hadd_epi32(ab, cd);
        const __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
        // Adding the rounding to the full sum could overflow near 2^31, so only the low bits take
        // it. With shift 4 a sum of 24 gives 24 >> 4 = 1 plus a carry of (8 + 8) >> 4 = 1, which
        // is 2, just as (24 + 8) >> 4.
        const __m128i carry = _mm_sra_epi32(_mm_add_epi32(_mm_and_si128(sums, low), rounding), by);
        const __m128i v = _mm_add_epi32(_mm_sra_epi32(sums, by), carry);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + k), _mm_packs_epi32(v, v));
    }
    return k;
}
#endif

// The rows by pmaddwd over the padded input, copied in already, whose
// largest magnitude is largest. With inputs small enough that no partial
// sum can reach 2^31 the lanes are summed in 32 bits; else, while no input
// is -32768 (so no pmaddwd lane can overflow), in 64 bits. False, leaving
// out alone, otherwise.
bool rowsSSE2(const CepstrumDCT* dct, int32_t largest, int16_t* out, int32_t shift)
{
    // The largest input times the largest row magnitude bounds every partial sum. An input peak of
    // 2000 with a row magnitude of 1000000 gives 2000000000 and stays narrow; a peak of 3000 does
    // not.
    const bool narrow = largest * dct->rowMagnitude < (int64_t{1} << 31);
    // Two products of -32768 by -32768 add up to 2^31, which a pmaddwd lane cannot hold. This test
    // must come before out is written.
    if (!narrow && largest > 32767)
        return false;
    const int32_t blocks = dct->paddedInputs / 8;
    const int64_t rounding = int64_t{1} << (shift - 1);
    int32_t first = 1;
#if defined(FE_SIMD_AVX2)
    if (narrow && FESimd_Level() >= kFESimdAVX2)
        first = fourRowsAvx2(dct, out, shift);
#endif
    // Rows lie end to end, so row simply runs on from one k to the next while x goes back to the
    // start.
    const int16_t* row = dct->paddedMatrix + static_cast<size_t>(first - 1) * dct->paddedInputs;
    for (int32_t k = first; k < dct->numCepstra; ++k) {
        const int16_t* x = dct->paddedInput;
        int64_t sum = 0;
        if (narrow) {
            __m128i acc = _mm_setzero_si128();
            for (int32_t b = 0; b < blocks; ++b, x += 8, row += 8)
                acc = _mm_add_epi32(
                    acc, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(row))));
            acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
            acc = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
            sum = _mm_cvtsi128_si32(acc);
        } else {
            __m128i acc = _mm_setzero_si128();
            for (int32_t b = 0; b < blocks; ++b, x += 8, row += 8)
                acc = FESimd_AddMaddWide(acc, _mm_loadu_si128(reinterpret_cast<const __m128i*>(x)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
            sum = FESimd_SumWide(acc);
        }
        out[k] = FEFix_Clip16((sum + rounding) >> shift);
    }
    return true;
}
#endif

} // namespace

CepstrumDCT* CepstrumDCT_LoadFromBinFile(DVKTar* tar, const char* prefix)
{
    BinFileReader* reader = FEReader_Open(tar, "bdc0", prefix);
    if (reader == nullptr)
        return nullptr;
    auto* dct = static_cast<CepstrumDCT*>(DVKMem_Calloc(sizeof(CepstrumDCT)));
    // The five integers fill numInputs to matrixShift in struct order, so those fields must keep
    // their order. The bounds are checked before the matrix is read.
    bool ok = dct != nullptr &&
              FEReader_ReadInts(reader, &dct->numInputs, 5) && dct->numInputs >= 1 &&
              dct->numInputs <= 4096 && dct->numCepstra >= 1 && dct->numCepstra <= 4096 &&
              shiftsValid(dct);
    void* matrix = nullptr;
    int32_t rows = 0;
    int32_t columns = 0;
    ok = ok && BinFileReader_AllocateAndReadArray2D(reader, &matrix, &rows, &columns,
                                                    sizeof(int16_t));
    // Handed over before its shape is checked, so that Destroy also frees a matrix that is then
    // rejected.
    if (dct != nullptr)
        dct->matrix = static_cast<int16_t**>(matrix);
    // padMatrix comes last because it indexes the matrix by the sizes just compared.
    ok = ok && rows == dct->numCepstra - 1 && (rows == 0 || columns == dct->numInputs) &&
         padMatrix(dct);
    BinFileReader_Delete(reader);
    if (!ok) {
        CepstrumDCT_Destroy(dct);
        return nullptr;
    }
    return dct;
}

void CepstrumDCT_Apply(const CepstrumDCT* dct, const int16_t* in, int16_t* out)
{
    const int32_t m = dct->numInputs;
    int32_t sum = 0;
#if defined(__SSE2__)
    const bool vectors = FESimd_Level() >= kFESimdSSE2;
    int32_t largest = 0;
    if (vectors) {
        // Only the first numInputs values are overwritten, so the zeros behind them last from
        // load. The buffer belongs to dct despite the const, so two calls on the same dct must not
        // run at once.
        std::memcpy(dct->paddedInput, in, m * sizeof(int16_t));
        sumAndLargest(dct, &sum, &largest);
    } else
#endif
        for (int32_t i = 0; i < m; ++i)
            sum += in[i];
    int64_t c0 = 0;
    if (dct->inputShift < dct->c0Shift) {
        // d is at least 1 here, as equal shifts take the other branch. A sum of 1005 with d = 3
        // gives (1005 + 4) >> 3 = 126.
        const int32_t d = dct->c0Shift - dct->inputShift;
        c0 = (int64_t{sum} + (int64_t{1} << (d - 1))) >> d;
    } else {
        c0 = int64_t{sum} << (dct->inputShift - dct->c0Shift);
    }
    // Only the top is a designed clip; the bottom guards the 16-bit store.
    out[0] = FEFix_Clip16(c0 > 32767 ? 32767 : c0);

    const int32_t shift = dct->matrixShift + dct->c0Shift - dct->inputShift;
#if defined(__SSE2__)
    if (vectors && rowsSSE2(dct, largest, out, shift))
        return;
#endif
    // The scalar rows read in again after out[0] has been written, so in and out must not overlap.
    rowsScalar(dct, in, out, shift);
}

void CepstrumDCT_Destroy(CepstrumDCT* dct)
{
    if (dct == nullptr)
        return;
    DVKMem_2DFree(dct->matrix);
    DVKMem_Free(dct->paddedMatrix);
    DVKMem_Free(dct->paddedInput);
    DVKMem_Free(dct);
}
