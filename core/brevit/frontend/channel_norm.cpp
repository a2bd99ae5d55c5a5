/*
 * Normalises frames by removing a mean per dimension and, when variance normalisation is in force,
 * dividing by a deviation. An utterance started with accumulation holds its frames back:
 * Accumulate gathers sums, Normalise delivers nothing, and Release turns the sums into means and
 * deviations. Otherwise Normalise delivers at once and may adapt the means and squares frame by
 * frame. The squares array serves both modes, as a scaled running sum while accumulating and as
 * the basis of the deviations afterwards, so the order StartUtterance, Accumulate, Release,
 * Normalise matters.
 */
#include "core/brevit/frontend/channel_norm.h"

#include "core/brevit/frontend/fe_fixed_math.h"
#include "core/brevit/frontend/fe_reader.h"
#include "core/brevit/frontend/fe_simd.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <cstring>

int32_t FEFix_ShiftRound(int32_t v, int32_t r)
{
    // r must be at least 1, which the loader ensures for both rate shifts. Negating in 64 bits
    // keeps the lowest 32-bit value valid. With r = 4, 24 gives 2 and -24 gives -2.
    const int64_t half = int64_t{1} << (r - 1);
    return static_cast<int32_t>(v >= 0 ? (v + half) >> r : -((-int64_t{v} + half) >> r));
}

int32_t FEFix_DivideRound(int64_t a, uint16_t d)
{
    // A zero deviation divides by 1 (stored values stay as they are).
    const int64_t divisor = d == 0 ? 1 : d;
    // Halves go away from zero: 7 / 2 gives (7 + 1) / 2 = 4, and -7 / 2 gives -4.
    return static_cast<int32_t>(a >= 0 ? (a + divisor / 2) / divisor
                                       : -((divisor / 2 - a) / divisor));
}

namespace {

bool shiftValid(int32_t shift, int32_t low) { return shift >= low && shift <= 30; }

int32_t root(int64_t square)
{
    // A variance can come out slightly negative through truncation and counts as 0; the top is
    // held to what the unsigned argument can carry.
    return FixedSqrt(static_cast<uint32_t>(square < 0 ? 0 : (square > 0xFFFFFFFF ? 0xFFFFFFFF : square)));
}

// The mean square about zero: where online updates start after a reset.
void squaresFromMeansAndStds(ChannelNorm* cn)
{
    // Both at -2^15 the sum is 2^31, one past the 32-bit range: it stops there.
    for (int32_t i = 0; i < cn->dim; ++i) {
        // A mean of 300 and a deviation of 400 give 90000 + 160000 = 250000.
        const int64_t square = int64_t{cn->means[i]} * cn->means[i] + int64_t{cn->stds[i]} * cn->stds[i];
        cn->squares[i] = static_cast<int32_t>(square > INT32_MAX ? INT32_MAX : square);
    }
}

} // namespace

ChannelNorm* ChannelNorm_LoadFromBinFile(DVKTar* tar, const char* prefix)
{
    BinFileReader* reader = FEReader_Open(tar, "bch0", prefix);
    if (reader == nullptr)
        return nullptr;
    auto* cn = static_cast<ChannelNorm*>(DVKMem_Calloc(sizeof(ChannelNorm)));
    int32_t dim = 0;
    // Four integers are read from normShift on, filling the two rate shifts and numLeading too, so
    // the struct order matters. A norm shift of at most 14 lets 1 << normShift fit an int16_t.
    bool ok = cn != nullptr && FEReader_ReadInts(reader, &cn->normShift, 4) &&
              BinFileReader_ReadInt(reader, &dim) &&
              BinFileReader_ReadUnsignedInt(reader, &cn->minFrames) &&
              BinFileReader_ReadBoolean(reader, &cn->adaptOnline) &&
              BinFileReader_ReadBoolean(reader, &cn->modelVariance) &&
              BinFileReader_ReadBoolean(reader, &cn->accumulateAll) &&
              BinFileReader_ReadBoolean(reader, &cn->splitLeading) && dim >= 1 && dim <= 4096 &&
              cn->normShift >= 0 && cn->normShift <= 14 && shiftValid(cn->meanRateShift, 1) &&
              shiftValid(cn->varRateShift, 1);
    if (cn != nullptr)
        cn->dim = dim;
    const uint32_t count = static_cast<uint32_t>(dim);
    ok = ok && FEReader_ReadInt16Array(reader, &cn->means, count) &&
         FEReader_ReadInt16Array(reader, &cn->stds, count) &&
         FEReader_ReadInt16Array(reader, &cn->initialMeans, count) &&
         FEReader_ReadInt16Array(reader, &cn->initialStds, count);
    BinFileReader_Delete(reader);
    if (ok) {
        cn->sums = static_cast<int64_t*>(DVKMem_Calloc(dim * sizeof(int64_t)));
        ok = cn->sums != nullptr;
        // squares exists only under modelVariance. normaliseVariance is set only where
        // modelVariance holds, so testing it is enough before touching squares.
        if (ok && cn->modelVariance) {
            cn->squares = static_cast<int32_t*>(DVKMem_Calloc(dim * sizeof(int32_t)));
            cn->squareShifts = static_cast<uint16_t*>(DVKMem_Calloc(dim * sizeof(uint16_t)));
            ok = cn->squares != nullptr && cn->squareShifts != nullptr;
        }
    }
    if (!ok) {
        ChannelNorm_Destroy(cn);
        return nullptr;
    }
    // Reset may write squares, so it must follow the allocations. It replaces the means just read
    // with initialMeans, and the stds with initialStds only when variance normalisation is in
    // force.
    ChannelNorm_Reset(cn);
    return cn;
}

void ChannelNorm_Reset(ChannelNorm* cn)
{
    std::memcpy(cn->means, cn->initialMeans, cn->dim * sizeof(int16_t));
    // Variance normalisation needs the model's squares as well as the block's word.
    cn->normaliseVariance = cn->modelVariance && BrevitParam_Word(kBrevitParamVarianceNorm) != 0 &&
                            BrevitParam_Word(kBrevitParamAltOutput) == 0;
    if (cn->normaliseVariance) {
        std::memcpy(cn->stds, cn->initialStds, cn->dim * sizeof(int16_t));
        squaresFromMeansAndStds(cn);
    }
}

void ChannelNorm_Restart(ChannelNorm* cn)
{
    // Unlike Reset this leaves the learnt means, deviations and squares alone and only decides
    // again whether variance normalisation applies.
    cn->normaliseVariance = cn->modelVariance && BrevitParam_Word(kBrevitParamVarianceNorm) != 0;
}

void ChannelNorm_StartUtterance(ChannelNorm* cn, int32_t accumulate)
{
    cn->runWord = 0;
    // Without accumulation the present means and deviations stay in use, and Normalise delivers
    // from the first frame.
    if (!accumulate) {
        cn->accumulating = 0;
        cn->started = 0;
        return;
    }
    cn->accumulating = 1;
    cn->started = 1;
    cn->frameCount = 0;
    std::memset(cn->sums, 0, cn->dim * sizeof(int64_t));
    // From here to Release, squares holds a sum scaled down by squareShifts, not a mean square.
    if (cn->normaliseVariance) {
        std::memset(cn->squares, 0, cn->dim * sizeof(int32_t));
        std::memset(cn->squareShifts, 0, cn->dim * sizeof(uint16_t));
    }
}

void ChannelNorm_Accumulate(ChannelNorm* cn, const int16_t* x, uint8_t flags)
{
    // Unless the model accumulates all frames, only those with flag bit 0 set count.
    if (!cn->accumulating || (!cn->accumulateAll && !(flags & 1)))
        return;
    for (int32_t i = 0; i < cn->dim; ++i) {
        cn->sums[i] += x[i];
        if (cn->normaliseVariance) {
            const int32_t shift = cn->squareShifts[i] & 0xFF;
            uint32_t sq = static_cast<uint32_t>(cn->squares[i]) +
                          (static_cast<uint32_t>(x[i] * x[i]) >> shift);
            // Keeping the sum below 2^30 leaves room for the next square, at most 2^30, within 32
            // bits. A sum of 1000000000 plus 10000 squared is 1100000000, so it is stored as
            // 275000000 with the shift raised by 2.
            if (sq > 0x3FFFFFFFu) {
                sq >>= 2;
                cn->squareShifts[i] = static_cast<uint16_t>((cn->squareShifts[i] & 0xFF00) | (shift + 2));
            }
            cn->squares[i] = static_cast<int32_t>(sq);
        }
    }
    cn->frameCount += 1;
}

int32_t ChannelNorm_Release(ChannelNorm* cn)
{
    if (!cn->accumulating)
        return 0;
    // The count must exceed minFrames, not merely reach it; with fewer frames the old means and
    // deviations stay.
    if (cn->frameCount > 0 && static_cast<uint32_t>(cn->frameCount) > cn->minFrames) {
        for (int32_t i = 0; i < cn->dim; ++i) {
            cn->means[i] = static_cast<int16_t>(cn->sums[i] / cn->frameCount);
            if (cn->normaliseVariance) {
                // Undoes the scaling after the division. A stored 4000000 over 100 frames with
                // shift 2 gives 40000 << 2 = 160000; with a mean of 300 the variance is 160000 -
                // 90000 = 70000.
                const int64_t m2 = (int64_t{cn->squares[i]} / cn->frameCount)
                                   << (cn->squareShifts[i] & 0xFF);
                const int64_t variance = m2 - int64_t{cn->means[i]} * cn->means[i];
                cn->squares[i] = static_cast<int32_t>(variance > INT32_MAX ? INT32_MAX : variance);
                // Deviations are stored as int16_t but divided by as uint16_t, so 40000 is kept as
                // -25536 and reads back as 40000.
                cn->stds[i] = static_cast<int16_t>(root(variance));
            }
        }
    } else if (cn->normaliseVariance) {
        // The accumulation overwrote squares, so they are rebuilt from the means and deviations
        // that stay in force.
        squaresFromMeansAndStds(cn);
    }
    // From now on Normalise delivers. The result is 1 even when too few frames came to change the
    // means.
    cn->accumulating = 0;
    return 1;
}

namespace {

// out = x - means, clipped to 16 bits: the saturating subtraction.
void subtractMeans(const int16_t* means, const int16_t* x, int32_t dim, int16_t* out)
{
    int32_t i = 0;
#if defined(__SSE2__)
    if (FESimd_Level() >= kFESimdSSE2)
        for (; i + 8 <= dim; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                             _mm_subs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(means + i))));
#endif
    // Finishes the last dim % 8 values, or does all of them without SSE2; the clip matches the
    // saturating subtraction.
    for (; i < dim; ++i)
        out[i] = FEFix_Clip16(x[i] - means[i]);
}

} // namespace

int32_t ChannelNorm_Normalise(ChannelNorm* cn, const int16_t* x, uint8_t flags, int16_t* out)
{
    if (cn->accumulating)
        return 0;
    const int32_t s = cn->normShift;
    // Adaptation needs flag bit 0 set and bit 3 clear.
    const bool adapt = cn->adaptOnline && (flags & 1) && !(flags & 8);
    if (!adapt && !cn->normaliseVariance) {
        subtractMeans(cn->means, x, cn->dim, out);
        return 1;
    }
    // Each x[i] is read before out[i] is written, here and in subtractMeans, so out may be the
    // same buffer as x.
    for (int32_t i = 0; i < cn->dim; ++i) {
        if (!adapt) {
            int32_t v = x[i] - cn->means[i];
            // Scaling by 1 << s makes one deviation read as 1 << s. With s = 8, a difference of
            // 300 and a deviation of 600 give 76800 / 600 = 128, which stands for 0.5.
            if (cn->normaliseVariance)
                v = FEFix_DivideRound(int64_t{v} * (1 << s), static_cast<uint16_t>(cn->stds[i]));
            out[i] = FEFix_Clip16(v);
            continue;
        }
        // The mean moves first, so the frame is normalised with a mean that already includes it.
        // From 100 towards 420 with rate shift 5 it moves by 320 / 32 = 10 to 110, leaving 310.
        cn->means[i] = FEFix_Clip16(cn->means[i] + FEFix_ShiftRound(x[i] - cn->means[i], cn->meanRateShift));
        // With splitLeading only the first numLeading dimensions are centred while adapting; the
        // means of the others still follow the input.
        const bool subtract = !cn->splitLeading || i < cn->numLeading;
        int32_t v = subtract ? FEFix_Clip16(x[i] - cn->means[i]) : x[i];
        if (cn->normaliseVariance) {
            const int64_t square = int64_t{v} * v;
            // The difference can pass the 32-bit range, so it is taken in 64 bits and clamped
            // before rounding.
            const int64_t step = square - cn->squares[i];
            cn->squares[i] += FEFix_ShiftRound(static_cast<int32_t>(
                                                   step > INT32_MAX ? INT32_MAX : (step < INT32_MIN ? INT32_MIN : step)),
                                               cn->varRateShift);
            // Taken from the squares just updated, so the division below already reflects this
            // frame.
            cn->stds[i] = static_cast<int16_t>(root(cn->squares[i]));
            v = FEFix_DivideRound(int64_t{v} * (1 << s), static_cast<uint16_t>(cn->stds[i]));
        }
        out[i] = FEFix_Clip16(v);
    }
    return 1;
}

int32_t ChannelNorm_IsAccumulating(const ChannelNorm* cn) { return cn->accumulating; }

void ChannelNorm_GetMeans(const ChannelNorm* cn, int16_t* out)
{
    std::memcpy(out, cn->means, cn->dim * sizeof(int16_t));
}

void ChannelNorm_SetMeans(ChannelNorm* cn, const int16_t* in)
{
    // initialMeans is untouched, so a later Reset discards the means set here.
    std::memcpy(cn->means, in, cn->dim * sizeof(int16_t));
}

void ChannelNorm_GetStds(const ChannelNorm* cn, int16_t* out)
{
    // With variance normalisation off, 1 << normShift is reported, the fixed-point 1.0, rather
    // than the stored deviations.
    for (int32_t i = 0; i < cn->dim; ++i)
        out[i] = cn->normaliseVariance ? cn->stds[i] : static_cast<int16_t>(1 << cn->normShift);
}

int16_t ChannelNorm_GetStd(const ChannelNorm* cn, int32_t i)
{
    return cn->normaliseVariance ? cn->stds[i] : static_cast<int16_t>(1 << cn->normShift);
}

void ChannelNorm_SetStds(ChannelNorm* cn, const int16_t* in)
{
    if (cn->normaliseVariance)
        std::memcpy(cn->stds, in, cn->dim * sizeof(int16_t));
}

void ChannelNorm_GetSquares(const ChannelNorm* cn, int32_t* out)
{
    // The neutral value is the square of the neutral deviation: with normShift 8, 65536 for 256.
    // squares may be null in that case and must not be read.
    for (int32_t i = 0; i < cn->dim; ++i)
        out[i] = cn->normaliseVariance ? cn->squares[i] : 1 << (2 * cn->normShift);
}

void ChannelNorm_SetSquares(ChannelNorm* cn, const int32_t* in)
{
    // Ignored when variance normalisation is off, since squares may then not be allocated.
    if (cn->normaliseVariance)
        std::memcpy(cn->squares, in, cn->dim * sizeof(int32_t));
}

uint32_t ChannelNorm_ComputeCRC(const ChannelNorm* cn)
{
    uint32_t crc = 0xFFFFFFFFu;
    crc = DVKCrc_AddInt(static_cast<uint32_t>(cn->normShift), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(cn->meanRateShift), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(cn->adaptOnline), crc);
    crc = DVKCrc_AddArray(cn->means, 2, cn->dim, crc);
    crc = DVKCrc_AddArray(cn->stds, 2, cn->dim, crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(cn->started), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(cn->accumulating), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(cn->runWord), crc);
    // Each sum's low 32 bits, as when they were 32-bit.
    for (int32_t i = 0; i < cn->dim; ++i)
        crc = DVKCrc_AddInt(static_cast<uint32_t>(cn->sums[i]), crc);
    // Depends on the allocation, not on normaliseVariance, so a model with variance adds its
    // squares even while the parameters switch it off.
    if (cn->squares != nullptr)
        crc = DVKCrc_AddArray(cn->squares, 4, cn->dim, crc);
    return crc;
}

void ChannelNorm_Destroy(ChannelNorm* cn)
{
    if (cn == nullptr)
        return;
    // Also runs after a failed load, when only some of the arrays have been made.
    DVKMem_Free(cn->means);
    DVKMem_Free(cn->stds);
    DVKMem_Free(cn->initialMeans);
    DVKMem_Free(cn->initialStds);
    DVKMem_Free(cn->sums);
    DVKMem_Free(cn->squares);
    DVKMem_Free(cn->squareShifts);
    DVKMem_Free(cn);
}
