/*
 * Turns a feature vector into clipped bytes with integer arithmetic. Loading reads one or two
 * transforms from a bin file, checks them, and for one-coefficient rows prepares a flat block of
 * rows, scales and split offsets. Applying uses that block when it exists, with AVX2 for the bulk
 * of the outputs if possible, and otherwise multiplies whole matrix rows. Both paths compute the
 * same rounded, shifted and clipped value. The checks made at load time are what let the apply
 * step index and shift without testing anything again.
 */
#include "core/brevit/frontend/linear_transform.h"

#include "core/brevit/frontend/fe_reader.h"
#include "core/brevit/frontend/fe_simd.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_mem.h"

#if defined(FE_SIMD_AVX2)
#include <immintrin.h>
#endif

namespace {

bool valid(const LinearTransform* t)
{
    // Each shift is bounded before the two are added, so file values near the int32 limit cannot
    // overflow the sum.
    if (t->shiftA < 0 || t->shiftA > 30 || t->shiftB < 0 || t->shiftB > 30)
        return false;
    const int32_t shift = t->shiftA + t->shiftB;
    // The limits serve later arithmetic: a total shift of at least 1 keeps the rounding term 1 <<
    // (s - 1) defined, an offset shift no larger than the total keeps s - offsetShift from going
    // negative, and numDiagonal within numRows keeps LinearTransform_GetScales inside the matrix.
    if (t->numOutputs < 1 || t->numOutputs > 4096 || t->rowLength < 1 || t->rowLength > 4096 ||
        t->numRows < 1 || t->numRows > 4096 || t->numDiagonal < 0 || t->numDiagonal > t->numRows ||
        t->shiftA < 0 || t->shiftB < 0 || shift < 1 || shift > 30 || t->offsetShift < 0 ||
        t->offsetShift > shift)
        return false;
    // Applying uses these indices unchecked on the matrix, the offsets and, for a diagonal, the
    // features.
    for (int32_t j = 0; j < t->numOutputs; ++j)
        if (t->rowIndex[j] < 0 || t->rowIndex[j] >= t->numRows)
            return false;
    return true;
}

// One transform's records; the object is freed by the caller on failure.
bool readTransform(BinFileReader* reader, LinearTransform* t)
{
    // One read fills the seven consecutive int32 fields from numOutputs to shiftB, so their order
    // in the struct is the file's order.
    if (!FEReader_ReadInts(reader, &t->numOutputs, 7))
        return false;
    void* rowIndex = nullptr;
    void* offsets = nullptr;
    void* matrix = nullptr;
    uint32_t outputs = 0;
    uint32_t rows = 0;
    int32_t matrixRows = 0;
    int32_t columns = 0;
    bool ok = BinFileReader_AllocateAndReadArray(reader, sizeof(int32_t), &rowIndex, &outputs);
    // Each pointer goes into the transform before the result is tested, so that after a failed
    // read LinearTransform_Destroy still finds what was allocated.
    t->rowIndex = static_cast<int32_t*>(rowIndex);
    ok = ok && BinFileReader_AllocateAndReadArray(reader, sizeof(int16_t), &offsets, &rows);
    t->offsets = static_cast<int16_t*>(offsets);
    ok = ok && BinFileReader_AllocateAndReadArray2D(reader, &matrix, &matrixRows, &columns,
                                                    sizeof(int16_t));
    t->matrix = static_cast<int16_t**>(matrix);
    // The array lengths are compared first because valid() walks numOutputs entries of rowIndex, a
    // count that comes from a separate record.
    return ok && outputs == static_cast<uint32_t>(t->numOutputs) && rowIndex != nullptr &&
           rows == static_cast<uint32_t>(t->numRows) && offsets != nullptr &&
           matrixRows == t->numRows && columns == t->rowLength && valid(t);
}

// The diagonal form of a loaded transform, when it is one; false without
// memory. The high part is at most 2^15 + 1 in size (the offset's scale is
// at most 2^s).
bool prepareDiagonal(LinearTransform* t)
{
    // Longer rows leave diagonal null, which sends LinearTransform_Apply to the matrix path; this
    // is not a failure.
    if (t->rowLength != 1)
        return true;
    const int32_t s = t->shiftA + t->shiftB;
    // One block holds four arrays of numOutputs each: rows, scales, low parts, high parts. With at
    // most 4096 outputs it takes 65536 bytes at most.
    auto* d = static_cast<int32_t*>(DVKMem_Calloc(static_cast<uint32_t>(t->numOutputs) * 4 * sizeof(int32_t)));
    if (d == nullptr)
        return false;
    const int32_t n = t->numOutputs;
    t->diagonalInOrder = 1;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t r = t->rowIndex[j];
        // Rounding and offset are joined at scale 2^s. With s = 4, offsetShift = 2 and offset -5
        // this is 8 - 20 = -12, which splits into high -1 and low 4; a scale of 3 and a feature of
        // 10 then give ((30 + 4) >> 4) - 1 = 1, the same as (30 - 12) >> 4.
        const int64_t added = (int64_t{1} << (s - 1)) + int64_t{t->offsets[r]} * (int64_t{1} << (s - t->offsetShift));
        const int64_t high = added >> s;
        d[j] = r;
        d[n + j] = t->matrix[r][0];
        // The low part lies in 0 to 2^s - 1. A product of two int16 values is at most 2^30, so
        // with s up to 30 the sum stays at or below 2^31 - 1.
        d[2 * n + j] = static_cast<int32_t>(added - (high << s));
        d[3 * n + j] = static_cast<int32_t>(high);
        // A single output taken from another row clears the flag for good, since the vector loop
        // loads features consecutively.
        t->diagonalInOrder = t->diagonalInOrder && r == j;
    }
    t->diagonal = d;
    return true;
}

#if defined(FE_SIMD_AVX2)
// Eight outputs at a time while eight remain, output j from row j; returns
// the first output left. The packs saturate as the clip does.
FE_TARGET_AVX2 int32_t diagonalAvx2(const int16_t* x, const int32_t* scale, const int32_t* low,
                                    const int32_t* high, int32_t s, int32_t outputs, uint8_t* out)
{
    const __m128i by = _mm_cvtsi32_si128(s);
    int32_t j = 0;
    for (; j + 8 <= outputs; j += 8) {
        const __m256i v = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + j)));
        const __m256i p = _mm256_add_epi32(
            _mm256_mullo_epi32(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(scale + j))),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + j)));
        const __m256i r = _mm256_add_epi32(_mm256_sra_epi32(p, by),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + j)));
        // Packing to int16 first does not disturb the clip: 40000 becomes 32767 and then 255, and
        // -5 stays negative and becomes 0.
        const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(words, words));
    }
    return j;
}
#endif

} // namespace

// Both transforms must load and be prepared, or neither is returned. The caller owns what it gets
// and releases each with LinearTransform_Destroy.
LinearTransform* LinearTransform_LoadFromBinFile(DVKTar* tar, const char* prefix,
                                                 LinearTransform** second)
{
    *second = nullptr;
    BinFileReader* reader = FEReader_Open(tar, "bld0", prefix);
    if (reader == nullptr)
        return nullptr;
    auto* first = static_cast<LinearTransform*>(DVKMem_Calloc(sizeof(LinearTransform)));
    LinearTransform* other = nullptr;
    int32_t hasSecond = 0;
    bool ok = first != nullptr && readTransform(reader, first) &&
              BinFileReader_ReadBoolean(reader, &hasSecond);
    if (ok && hasSecond) {
        other = static_cast<LinearTransform*>(DVKMem_Calloc(sizeof(LinearTransform)));
        ok = other != nullptr && readTransform(reader, other);
    }
    ok = ok && prepareDiagonal(first) && (other == nullptr || prepareDiagonal(other));
    BinFileReader_Delete(reader);
    // Either pointer may be null or its object half filled here; LinearTransform_Destroy returns
    // at once for null and relies on the zeroed allocation for fields not yet read.
    if (!ok) {
        LinearTransform_Destroy(first);
        LinearTransform_Destroy(other);
        return nullptr;
    }
    *second = other;
    return first;
}

void LinearTransform_Apply(const LinearTransform* t, const int16_t* x, uint8_t* out)
{
    // The transform's fields held locally: every byte stored through out
    // may alias them, and they would be read again for each output.
    const int32_t s = t->shiftA + t->shiftB;
    const int32_t outputs = t->numOutputs;
    const int32_t length = t->rowLength;
    const int32_t* rowIndex = t->rowIndex;
    const int16_t* offsets = t->offsets;
    int16_t* const* matrix = t->matrix;
    const int64_t round = int64_t{1} << (s - 1);
    const int64_t offsetScale = int64_t{1} << (s - t->offsetShift);
    if (const int32_t* d = t->diagonal) {
        // (scale x + rounding + offset) >> s as high + ((scale x + low) >> s):
        // the low part keeps the sum inside 32 bits.
        const int32_t* scale = d + outputs;
        const int32_t* low = d + 2 * outputs;
        const int32_t* high = d + 3 * outputs;
        int32_t j = 0;
#if defined(FE_SIMD_AVX2)
        // The vector loop stops at a multiple of eight, so 20 outputs leave 16 to 19 for the
        // scalar loop, which also does everything when rows are out of order.
        if (t->diagonalInOrder && FESimd_Level() >= kFESimdAVX2)
            j = diagonalAvx2(x, scale, low, high, s, outputs, out);
#endif
        for (; j < outputs; ++j) {
            const int32_t v = high[j] + ((scale[j] * x[d[j]] + low[j]) >> s);
            out[j] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
        return;
    }
    for (int32_t j = 0; j < outputs; ++j) {
        const int32_t r = rowIndex[j];
        const int16_t* row = matrix[r];
        // 4096 products of up to 2^30 can reach 2^42, hence the 64-bit sum.
        int64_t acc = 0;
        // A single coefficient belongs to feature r, whereas the general loop would multiply it by
        // feature 0.
        if (length == 1) {
            acc = int32_t{row[0]} * x[r];
        } else {
            for (int32_t i = 0; i < length; ++i)
                acc += int32_t{row[i]} * x[i];
        }
        // The offset has offsetShift fraction bits and is raised to s before the common shift.
        // With s = 4, a sum of 24 and no offset, (24 + 8) >> 4 rounds 1.5 up to 2.
        const int64_t v = (acc + round + (int64_t{offsets[r]} * offsetScale)) >> s;
        out[j] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

void LinearTransform_GetScales(const LinearTransform* t, int16_t* scales, int32_t* shift)
{
    *shift = t->shiftA + t->shiftB;
    // Without a matrix the count written is numOutputs, not numDiagonal, so scales needs room for
    // that many.
    if (t->matrix == nullptr) {
        for (int32_t j = 0; j < t->numOutputs; ++j)
            scales[j] = 1;
        return;
    }
    for (int32_t i = 0; i < t->numDiagonal; ++i)
        scales[i] = t->matrix[i][0];
}

const int32_t* LinearTransform_GetRowIndex(const LinearTransform* t) { return t->rowIndex; }

// The order of rows, offsets, row indices and fields determines the value, so changing it changes
// every checksum. The prepared diagonal block is left out, being derived from these; null gives
// the start value.
uint32_t LinearTransform_ComputeCRC(const LinearTransform* t)
{
    uint32_t crc = 0xFFFFFFFFu;
    if (t == nullptr)
        return crc;
    for (int32_t r = 0; r < t->numRows; ++r)
        crc = DVKCrc_AddArray(t->matrix[r], 2, t->rowLength, crc);
    crc = DVKCrc_AddArray(t->offsets, 2, t->numRows, crc);
    crc = DVKCrc_AddArray(t->rowIndex, 4, t->numOutputs, crc);
    // Walks the seven int32 fields as if they were an array, so a field added between numOutputs
    // and shiftB would enter the checksum as well as the file read.
    for (const int32_t* v = &t->numOutputs; v <= &t->shiftB; ++v)
        crc = DVKCrc_AddInt(static_cast<uint32_t>(*v), crc);
    return crc;
}

void LinearTransform_Destroy(LinearTransform* t)
{
    if (t == nullptr)
        return;
    DVKMem_Free(t->rowIndex);
    DVKMem_Free(t->offsets);
    DVKMem_2DFree(t->matrix);
    DVKMem_Free(t->diagonal);
    DVKMem_Free(t);
}
