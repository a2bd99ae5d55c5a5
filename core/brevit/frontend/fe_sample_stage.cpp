/*
 * Turns 16-bit samples into one row of fixed-point cepstra per shift. A feed slides the sample
 * buffer, stores the new samples raw or as first differences, and passes the buffer through
 * window, FFT, spectrum, frequency warp, filter bank and cepstrum DCT, with the scale carried
 * beside the integers as an exponent. The level tracker then judges the first cepstrum and decides
 * between speech and no speech. Ready-made cepstra can join at that last step. Loading checks the
 * sizes once so that the per-frame code can index without checks, and
 * FEFixSampleStage_StartUtterance has to run between utterances to clear the sample history.
 */
#include "core/brevit/frontend/fe_sample_stage.h"

#include "core/brevit/frontend/fe_fixed_math.h"
#include "core/brevit/frontend/fe_reader.h"
#include "core/brevit/frontend/fe_simd.h"
#include "core/brevit/frontend/spectral_sub_load.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <cstring>

#if defined(FE_SIMD_AVX2)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The fields have no names in the file, so they must be read in exactly this order. The chain
// stops at the first failure, and the reader is deleted either way.
bool readSettings(DVKTar* tar, const char* prefix, FEFixSampleStage* stage)
{
    BinFileReader* reader = FEReader_Open(tar, "bsc0", prefix);
    if (reader == nullptr)
        return false;
    const bool ok = BinFileReader_ReadInt(reader, &stage->sampleRate) &&
                    BinFileReader_ReadInt(reader, &stage->samplesInShift) &&
                    BinFileReader_ReadInt(reader, &stage->samplesInWindow) &&
                    BinFileReader_ReadInt(reader, &stage->bufferLength) &&
                    BinFileReader_ReadInt(reader, &stage->fftSize) &&
                    BinFileReader_ReadBoolean(reader, &stage->foldWindow) &&
                    BinFileReader_ReadInt(reader, &stage->filterBankValue1) &&
                    BinFileReader_ReadInt(reader, &stage->filterBankValue2) &&
                    BinFileReader_ReadInt(reader, &stage->numChannels) &&
                    BinFileReader_ReadInt(reader, &stage->numCepstra) &&
                    BinFileReader_ReadBoolean(reader, &stage->rawSamples) &&
                    BinFileReader_ReadBoolean(reader, &stage->powerScale);
    BinFileReader_Delete(reader);
    return ok;
}

bool settingsValid(const FEFixSampleStage* s)
{
    // These limits protect later arithmetic. A window below 2^16 keeps the 16-bit divisor in
    // frameEnergy from becoming zero (65536 would), and a shift no longer than the buffer keeps
    // the count of retained samples from going negative.
    return s->sampleRate >= 1 && s->samplesInWindow >= 2 && s->samplesInWindow < (1 << 16) &&
           s->bufferLength >= s->samplesInWindow && s->bufferLength <= (1 << 20) &&
           s->samplesInShift >= 1 && s->samplesInShift <= s->bufferLength &&
           s->fftSize >= 8 && s->fftSize <= (1 << 16) && s->numChannels >= 1 &&
           s->numChannels <= 4096 && s->numCepstra >= 1 && s->numCepstra <= 4096;
}

// The stages must agree with "bsc0" and with each other on every size they
// index by.
bool stagesAgree(const FEFixSampleStage* s)
{
    // The bound at index numChannels + 1 may not pass the spectrum's fftSize / 2 + 1 values: 129
    // for an FFT size of 256.
    const FrameWindow* w = s->window;
    return w->windowLength == s->samplesInWindow && w->outputLength == s->fftSize &&
           w->fold == s->foldWindow && s->fft->size == s->fftSize &&
           s->filterBank->numChannels == s->numChannels &&
           s->filterBank->bounds[s->numChannels + 1] <= static_cast<uint32_t>(s->fftSize / 2 + 1) &&
           s->dct->numInputs == s->numChannels && s->dct->numCepstra == s->numCepstra;
}

template <typename T>
T* allocate(int32_t count)
{
    // Zero-filled, or null when there is no memory. The limits in settingsValid keep the byte
    // count far below 2^32.
    return static_cast<T*>(DVKMem_Calloc(static_cast<uint32_t>(count) * sizeof(T)));
}

// The copy of the previous cepstra into the ring row.
void repeatCepstra(const FEFixSampleStage* stage, int16_t* ringRow)
{
    std::memcpy(ringRow, stage->cepstra, stage->numCepstra * sizeof(int16_t));
}

// The common end of both feeds: it hands out the cepstra, lets the tracker judge the first one and
// counts the frame. The tracker's bits go into flags whole, but only the bit of value 2 sets the
// status, so 3 means speech and 1 doesn't.
int32_t finishFrame(FEFixSampleStage* stage, int16_t* ringRow, uint8_t* flags)
{
    std::memcpy(ringRow, stage->cepstra, stage->numCepstra * sizeof(int16_t));
    const int32_t bits = LevelTracker_Process(stage->tracker, stage->cepstra[0]);
    *flags = static_cast<uint8_t>(bits);
    stage->frameCount += 1;
    return (bits & 2) ? kFEStatusSpeech : kFEStatusNoSpeech;
}

// One sample of the energy sum: the sum is quartered (and later terms
// shifted down two more bits) whenever it passes 2^30.
inline void energyStep(int32_t x, uint32_t& acc, int32_t& shift)
{
    // Nothing overflows here: acc is at most 2^30 - 1 on entry and a square at most 2^30. From
    // that extreme the sum 2147483647 becomes 536870911 with shift 2, and acc x 2^shift goes on
    // standing for the true sum.
    acc += static_cast<uint32_t>(x * x) >> shift;
    if (acc > 0x3FFFFFFFu) {
        acc >>= 2;
        shift += 2;
    }
}

#if defined(__SSE2__)
// The sum of the squares of eight samples from v, added to acc's two 64-bit
// lanes: pmaddwd's pair sums are at most 2^31, exact when read unsigned.
inline __m128i addSquares(__m128i acc, const int16_t* v)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
    const __m128i p = _mm_madd_epi16(x, x);
    const __m128i zero = _mm_setzero_si128();
    return _mm_add_epi64(acc, _mm_add_epi64(_mm_unpacklo_epi32(p, zero), _mm_unpackhi_epi32(p, zero)));
}

#if defined(FE_SIMD_AVX2)
// Handles blocks of 16 and reports in done how far it got; the caller takes up the remainder.
FE_TARGET_AVX2 uint64_t sumOfSquaresAvx2(const int16_t* v, int32_t count, int32_t& done)
{
    __m256i acc = _mm256_setzero_si256();
    const __m256i zero = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + i));
        const __m256i p = _mm256_madd_epi16(x, x);
        acc = _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_unpacklo_epi32(p, zero),
                                                     _mm256_unpackhi_epi32(p, zero)));
    }
    done = i;
    return static_cast<uint64_t>(FESimd_SumWide(
        _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1))));
}
#endif

// The plain sum of the squares of whole blocks of eight from v (how many
// samples that is in done), modulo 2^64.
uint64_t sumOfSquares(const int16_t* v, int32_t count, int32_t& done)
{
    uint64_t sum = 0;
    int32_t i = 0;
#if defined(FE_SIMD_AVX2)
    // The loop below goes on from the i set here. For 412 samples this covers 400, the loop 8
    // more, and done becomes 408, leaving four to the caller.
    if (FESimd_Level() >= kFESimdAVX2)
        sum = sumOfSquaresAvx2(v, count, i);
#endif
    __m128i acc = _mm_setzero_si128();
    for (; i + 8 <= count; i += 8)
        acc = addSquares(acc, v + i);
    done = i;
    return sum + static_cast<uint64_t>(FESimd_SumWide(acc));
}
#endif

// RMS of the window, by the stage's own integer rules.
uint16_t frameEnergy(const int16_t* v, int32_t count)
{
    // At each point acc x 2^shift stands for the sum so far, less what the shifts cut off. The
    // vector paths must give the same acc and shift as energyStep taken sample by sample.
    uint32_t acc = 0;
    int32_t shift = 0;
    int32_t i = 0;
#if defined(__SSE2__)
    if (FESimd_Level() >= kFESimdSSE2) {
        // A window whose whole sum stays at or below 2^30 is never
        // quartered (the terms are not negative): its sum is the plain one.
        int32_t done = 0;
        const uint64_t sum = sumOfSquares(v, count, done);
        // When the plain sum fits, only the samples after the last whole block remain for the loop
        // at the end. Otherwise i is still 0 and the window is summed again with scaling.
        if (sum <= 0x3FFFFFFFu) {
            acc = static_cast<uint32_t>(sum);
            i = done;
        } else {
            // Otherwise eight terms at a time while their sum keeps the total
            // at or below 2^30; a block that would cross it goes term by term.
            for (; i + 8 <= count; i += 8) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
                // The low and high halves of each product, interleaved below into full 32-bit
                // squares.
                const __m128i lo = _mm_mullo_epi16(x, x);
                const __m128i hi = _mm_mulhi_epi16(x, x);
                // Each square is shifted before any are added, as energyStep does; shifting their
                // sum instead would round differently.
                const __m128i by = _mm_cvtsi32_si128(shift);
                // Each square is at most 2^30, so two of them fit 32 unsigned bits.
                const __m128i pairs = _mm_add_epi32(_mm_srl_epi32(_mm_unpacklo_epi16(lo, hi), by),
                                                    _mm_srl_epi32(_mm_unpackhi_epi16(lo, hi), by));
                const __m128i zero = _mm_setzero_si128();
                const __m128i wide = _mm_add_epi64(_mm_unpacklo_epi32(pairs, zero),
                                                   _mm_unpackhi_epi32(pairs, zero));
                const auto part = static_cast<uint64_t>(FESimd_SumWide(wide));
                if (acc + part <= 0x3FFFFFFFu) {
                    acc += static_cast<uint32_t>(part);
                } else {
                    // The shift may grow in the middle of the block, so each sample has to use the
                    // value current at its turn. The next block loads the new shift.
                    for (int32_t j = i; j < i + 8; ++j)
                        energyStep(v[j], acc, shift);
                }
            }
        }
    }
#endif
    for (; i < count; ++i)
        energyStep(v[i], acc, shift);
    // For 400 samples of 2000, the 269th square takes the sum to 1076000000, which is quartered to
    // 269000000 with shift 2. The other 131 add 1000000 each, giving 400000000, a mean of 1000000,
    // 4000000 after scaling back and a root of 2000.
    const uint32_t mean = acc / static_cast<uint16_t>(count);
    // Widened to 64 bits because shifting back can pass 32. The cap loses nothing, since FixedSqrt
    // gives 32767 for everything above 0x3FFFFFFF.
    const uint64_t scaled = uint64_t{mean} << shift;
    return static_cast<uint16_t>(FixedSqrt(scaled > 0xFFFFFFFFu ? 0xFFFFFFFFu
                                                                 : static_cast<uint32_t>(scaled)));
}

// A sample held at full scale (either negative rail, for converters that
// clip symmetrically) is clipped sound: its run of zero differences is the
// loudest audio there is, not digital silence.
inline bool atRail(int32_t v) { return v >= 32767 || v <= -32767; }

// The first difference of x into out, clipped to +-16383, from previous;
// true when 32 zero differences in a row occur away from the rails.
bool firstDifference(const int16_t* x, int32_t count, int32_t previous, int16_t* out)
{
    // The run carries over from block to block and into the scalar loop, but starts afresh with
    // each call, so a silence has to lie within one shift to be found.
    int32_t run = 0;
    bool silent = false;
    int32_t i = 0;
#if defined(__SSE2__)
    if (FESimd_Level() >= kFESimdSSE2) {
        const __m128i top = _mm_set1_epi16(16383);
        const __m128i bottom = _mm_set1_epi16(-16383);
        for (; i + 8 <= count; i += 8) {
            const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i));
            // Each lane gets the sample before it: the block moves up by one lane and previous
            // fills the lowest.
            const __m128i before = _mm_or_si128(
                _mm_slli_si128(now, 2), _mm_cvtsi32_si128(static_cast<uint16_t>(previous)));
            // Saturation only touches differences the clip would cut anyway.
            const __m128i d = _mm_max_epi16(_mm_min_epi16(_mm_subs_epi16(now, before), top), bottom);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), d);
            // Two mask bits a sample: set where the difference is zero and
            // the sample is off the rails.
            const __m128i rail = _mm_or_si128(_mm_cmpeq_epi16(now, _mm_set1_epi16(32767)),
                                              _mm_cmpgt_epi16(_mm_set1_epi16(-32766), now));
            const __m128i still = _mm_andnot_si128(rail, _mm_cmpeq_epi16(now, before));
            // A set pair of bits marks a sample that breaks the run. If only sample 3 does, the
            // mask is 0xC0: the trailing zeros give 3 samples that extend the old run, and the
            // leading zeros give (24 - 16) / 2 = 4 that begin a new one.
            const uint32_t nonzero = ~static_cast<uint32_t>(_mm_movemask_epi8(still)) & 0xFFFFu;
            if (nonzero == 0) {
                run += 8;
            } else {
                run += __builtin_ctz(nonzero) / 2;
                // Tested before run is replaced, or a run that ends inside this block would be
                // missed.
                silent = silent || run >= kFEDigitalSilenceRun;
                // Runs inside a block are too short to count; the top one goes on.
                run = (__builtin_clz(nonzero) - 16) / 2;
            }
            silent = silent || run >= kFEDigitalSilenceRun;
            // Needed for the first lane of the next block, or for the scalar loop when this was
            // the last one.
            previous = x[i + 7];
        }
    }
#endif
    for (; i < count; ++i) {
        // Taken in 32 bits, where the widest step, -32768 after 32767, is -65535 and is then
        // clipped to -16383.
        const int32_t d = x[i] - previous;
        previous = x[i];
        out[i] = static_cast<int16_t>(d < -16383 ? -16383 : (d > 16383 ? 16383 : d));
        run = d == 0 && !atRail(x[i]) ? run + 1 : 0;
        if (run >= kFEDigitalSilenceRun)
            silent = true;
    }
    return silent;
}

} // namespace

// Builds the whole stage or returns null. Each step runs only if those before it succeeded, and
// the zero-filled record leaves null pointers for parts not yet built, so one cleanup call serves
// every failure.
FEFixSampleStage* FEFixSampleStage_LoadFromBinFile(DVKTar* tar, const char* prefix)
{
    auto* stage = static_cast<FEFixSampleStage*>(DVKMem_Calloc(sizeof(FEFixSampleStage)));
    if (stage == nullptr)
        return nullptr;
    // The sizes are checked before they are used, as the allocations below depend on them.
    bool ok = readSettings(tar, prefix, stage) && settingsValid(stage);
    if (ok) {
        stage->samples = allocate<int16_t>(stage->bufferLength);
        // The two extra values make room for fftSize / 2 + 1 pairs, as many as spectrum has
        // entries.
        stage->fftBuffer = allocate<int16_t>(stage->fftSize + 2);
        stage->spectrum = allocate<uint32_t>(stage->fftSize / 2 + 1);
        stage->filterOutputs = allocate<int16_t>(stage->numChannels);
        stage->cepstra = allocate<int16_t>(stage->numCepstra);
        ok = stage->samples != nullptr && stage->fftBuffer != nullptr &&
             stage->spectrum != nullptr && stage->filterOutputs != nullptr &&
             stage->cepstra != nullptr;
    }
    ok = ok && (stage->window = FrameWindow_LoadFromBinFile(tar, prefix)) != nullptr;
    ok = ok && (stage->fft = FixedFFT_LoadFromBinFile(tar, prefix)) != nullptr;
    ok = ok && (stage->filterBank = FilterBank_LoadFromBinFile(tar, prefix)) != nullptr;
    // Works on the filter bank just loaded, so it can't come earlier.
    ok = ok && SpecSub_InstallFromBinFile(tar, prefix, stage->filterBank) != 0;
    ok = ok && (stage->dct = CepstrumDCT_LoadFromBinFile(tar, prefix)) != nullptr;
    // Reads through the window, FFT, filter bank and DCT pointers, so all four must be loaded by
    // now.
    ok = ok && stagesAgree(stage);
    ok = ok && (stage->spectrumStage = SpectrumStage_Create(stage->fftSize)) != nullptr;
    ok = ok && (stage->warp = FrequencyWarp_Create(stage->sampleRate, stage->fftSize)) != nullptr;
    ok = ok && (stage->tracker = LevelTracker_Create(stage->sampleRate, stage->samplesInShift)) !=
                   nullptr;
    if (!ok) {
        FEFixSampleStage_Destroy(stage);
        return nullptr;
    }
    // Returned by feeds that end before the first frame is complete.
    stage->lastStatus = kFEStatusNoFrame;
    return stage;
}

// The stage owns all its parts and buffers, so they go before the record that points to them. It
// also takes a half-built stage from the loader.
void FEFixSampleStage_Destroy(FEFixSampleStage* stage)
{
    if (stage == nullptr)
        return;
    LevelTracker_Destroy(stage->tracker);
    CepstrumDCT_Destroy(stage->dct);
    FilterBank_Destroy(stage->filterBank);
    FrequencyWarp_Destroy(stage->warp);
    SpectrumStage_Destroy(stage->spectrumStage);
    FixedFFT_Destroy(stage->fft);
    FrameWindow_Destroy(stage->window);
    DVKMem_Free(stage->samples);
    DVKMem_Free(stage->fftBuffer);
    DVKMem_Free(stage->spectrum);
    DVKMem_Free(stage->filterOutputs);
    DVKMem_Free(stage->cepstra);
    DVKMem_Free(stage);
}

// Takes exactly samplesInShift samples from x and returns a status. A feed can end in three ways:
// digital silence repeats the last cepstra, a window still filling leaves ringRow unwritten, and
// otherwise a new frame is computed.
int32_t FEFixSampleStage_FeedSamples(FEFixSampleStage* stage, const int16_t* x, int16_t* ringRow,
                                     uint8_t* flags)
{
    const int32_t shift = stage->samplesInShift;
    const int32_t keep = stage->bufferLength - shift;
    int16_t* newest = stage->samples + keep;
    *flags = 0;
    // The regions overlap when more is kept than dropped, hence memmove. With a buffer of 400 and
    // a shift of 160, samples 160 to 399 move to 0 to 239 and the new ones go in at 240.
    std::memmove(stage->samples, stage->samples + shift, keep * sizeof(int16_t));

    if (stage->rawSamples) {
        std::memcpy(newest, x, shift * sizeof(int16_t));
        // Raw mode doesn't wait for the window to fill: it computes a frame from the first feed
        // on, with the first shift also copied to the front of the buffer.
        if (stage->frameCount == 0)
            std::memcpy(stage->samples, x, shift * sizeof(int16_t));
    } else {
        const bool silent = firstDifference(x, shift, stage->lastSample, newest);
        // Updated before the silence check, so the next feed's first difference is right even when
        // this feed ends early.
        stage->lastSample = x[shift - 1];
        if (silent) {
            // A silent feed doesn't count as a frame and leaves flags at 0. The filter bank and
            // the tracker are still told, and the previous status is returned.
            FilterBank_HearDigitalSilence(stage->filterBank, stage->filterOutputs);
            // The tracker hears it as the quietest frame there is: a listen
            // that starts in zeros has its floor there, not at the first word.
            (void)LevelTracker_Process(stage->tracker, kFEDigitalSilenceC0);
            repeatCepstra(stage, ringRow);
            return stage->lastStatus;
        }
        // With a window of 400 and a shift of 160, the first two feeds bring 160 and 320 samples
        // and stop here; the third reaches 480 and gives the first frame.
        if ((stage->frameCount + 1) * shift < stage->samplesInWindow) {
            stage->frameCount += 1;
            return stage->lastStatus;
        }
    }

    stage->energy = frameEnergy(stage->samples, stage->samplesInWindow);
    // The steps from here on pass data through shared buffers: the window fills fftBuffer, the FFT
    // works on it in place, and the warp changes spectrum in place before the filter bank reads
    // it. Their order can't change.
    const int32_t k = FrameWindow_Apply(stage->window, stage->samples, stage->fftBuffer);
    const int32_t s = FixedFFT_Apply(stage->fft, stage->fftBuffer);
    SpectrumStage_Apply(stage->spectrumStage, stage->fftBuffer, stage->spectrum);
    FrequencyWarp_Apply(stage->warp, stage->spectrum);
    // Combines the scale results of the window and the FFT for the filter bank's logs. With k 3
    // and s 1 the exponent is 2; powerScale doubles it to 4, and rawSamples, which takes
    // precedence, gives 1 + 1 + 4 = 6.
    int32_t exponent = k - s;
    if (stage->rawSamples)
        exponent = s + 1 + 2 * (k - s);
    else if (stage->powerScale)
        exponent = 2 * (k - s);
    FilterBank_Apply(stage->filterBank, exponent, stage->spectrum, stage->filterOutputs);
    CepstrumDCT_Apply(stage->dct, stage->filterOutputs, stage->cepstra);
    stage->lastStatus = finishFrame(stage, ringRow, flags);
    return stage->lastStatus;
}

// Enters a frame whose cepstra were computed elsewhere, bypassing the sample buffer. The values
// are kept in the stage, so a later silent feed repeats them; lastStatus isn't updated.
int32_t FEFixSampleStage_FeedCepstra(FEFixSampleStage* stage, const int16_t* cepstra,
                                     int32_t energy, int16_t* ringRow, uint8_t* flags)
{
    // Clipped before narrowing, so that 70000 becomes 65535 and doesn't wrap round to 4464.
    stage->energy = static_cast<uint16_t>(energy < 0 ? 0 : (energy > 65535 ? 65535 : energy));
    std::memcpy(stage->cepstra, cepstra, stage->numCepstra * sizeof(int16_t));
    return finishFrame(stage, ringRow, flags);
}

// Forgets the sound of the previous utterance. The zero frameCount makes the window fill again,
// and the zero lastSample makes the first difference the first sample itself, clipped. The warp
// index is left as it is.
void FEFixSampleStage_StartUtterance(FEFixSampleStage* stage)
{
    std::memset(stage->samples, 0, stage->bufferLength * sizeof(int16_t));
    stage->frameCount = 0;
    stage->lastStatus = kFEStatusNoFrame;
    stage->lastSample = 0;
    FilterBank_StartUtterance(stage->filterBank);
    LevelTracker_StartUtterance(stage->tracker);
}

// Each feed finishes its own frame, so this stage has nothing left to flush.
void FEFixSampleStage_EndUtterance(FEFixSampleStage*) {}

// Affects the tracker only; the sample buffer and frame count are cleared by
// FEFixSampleStage_StartUtterance.
void FEFixSampleStage_Reset(FEFixSampleStage* stage) { LevelTracker_SetDefaults(stage->tracker); }

uint16_t FEFixSampleStage_GetEnergy(const FEFixSampleStage* stage) { return stage->energy; }

int32_t FEFixSampleStage_GetNumChannels(const FEFixSampleStage* stage)
{
    return stage->numChannels;
}

int32_t FEFixSampleStage_GetTrackerHistoryLength(const FEFixSampleStage* stage)
{
    return stage->tracker->L;
}

void FEFixSampleStage_GetFloorPeak(const FEFixSampleStage* stage, uint16_t out[2])
{
    LevelTracker_GetFloorPeak(stage->tracker, out);
}

void FEFixSampleStage_SetFloorPeak(FEFixSampleStage* stage, const uint16_t in[2])
{
    LevelTracker_SetFloorPeak(stage->tracker, in);
}

void FEFixSampleStage_GetFilterBankValues(const FEFixSampleStage* stage, uint32_t values[3])
{
    FilterBank_GetSnapshotValues(stage->filterBank, values);
}

void FEFixSampleStage_SetFilterBankValues(FEFixSampleStage* stage, const uint32_t values[3])
{
    FilterBank_SetSnapshotValues(stage->filterBank, values);
}

int32_t FEFixSampleStage_GetWarpIndex(const FEFixSampleStage* stage)
{
    return FrequencyWarp_GetIndex(stage->warp);
}

// The snapshot restore ignores this result because it has already checked the index against the
// permitted range.
int32_t FEFixSampleStage_SetWarpIndex(FEFixSampleStage* stage, int32_t index)
{
    return FrequencyWarp_SetIndex(stage->warp, index);
}

int32_t FEFixSampleStage_GetMaxWarpIndex(const FEFixSampleStage* stage)
{
    return FrequencyWarp_GetMaxIndex(stage->warp);
}

// Gives the tracker a first cepstrum without counting a frame or touching the stored cepstra and
// status. The result has the same bits that finishFrame tests.
int32_t FEFixSampleStage_RunTracker(FEFixSampleStage* stage, int16_t c0)
{
    return LevelTracker_Process(stage->tracker, c0);
}
