#include "core/brevit/frontend/spectral_sub.h"

#include "core/brevit/frontend/fe_simd.h"
#include "core/brevit/frontend/spectral_sub_tables.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(FE_SIMD_AVX2)
#include <immintrin.h>
#endif

namespace {

// Differences this far apart or more add or subtract nothing.
constexpr int32_t kLogTableReach = 8192;

int32_t bucket(int32_t d)
{
    if (d < 2048)
        return d >> 3;
    if (d < 4096)
        return 128 + (d >> 4);
    return 256 + (d >> 5);
}

// The log-add tables by d >> 3 (a bucket depends on nothing finer) for every
// d an int16 difference can take as 16 bits, 0 from 8192 on: the sums need
// no branch and no clamp. 32 bits wide for the vector gathers.
constexpr int32_t kStepEntries = 65536 / 8;

struct StepTables {
    int32_t sum[kStepEntries];
    int32_t difference[kStepEntries];
};

// Static storage starts zeroed and only the entries below the reach are
// written, so the zero tail's 56 KB are never touched at process start (a
// table built whole and copied in would fault in every page).
StepTables gSteps;

bool fillStepTables()
{
    for (int32_t i = 0; i < kLogTableReach / 8; ++i) {
        gSteps.sum[i] = lnSumExpTable[bucket(8 * i)];
        gSteps.difference[i] = lnDiffExpTable[bucket(8 * i)];
    }
    return true;
}

[[maybe_unused]] const bool gStepsFilled = fillStepTables();

// The entry of a difference, taken as it wraps to 16 bits.
inline int32_t stepIndex(int32_t d)
{
    return static_cast<uint16_t>(d) >> 3;
}

// The log-domain sums run for every channel of every frame: kept inline
// here, the exported forms below call them. |a - b| fits 16 bits.
inline int16_t logAdd(int16_t a, int16_t b)
{
    const int32_t d = a - b;
    const int32_t high = d < 0 ? b : a;
    return static_cast<int16_t>(high + gSteps.sum[static_cast<uint32_t>(d < 0 ? -d : d) >> 3]);
}

inline int16_t logSub(int16_t a, int16_t b)
{
    return static_cast<int16_t>(a + gSteps.difference[stepIndex(a - b)]);
}

// Whether m channels from a and from b share no storage.
bool apart(const int16_t* a, const int16_t* b, int32_t m)
{
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    const auto bytes = static_cast<uintptr_t>(m) * sizeof(int16_t);
    return x + bytes <= y || y + bytes <= x;
}

#if defined(FE_SIMD_AVX2)
// Sixteen channels at a time, the same bits as the scalar sums: the step
// tables read by gathers. A last chunk of fewer channels goes through a
// padded copy.
constexpr int32_t kLanes = 16;

FE_TARGET_AVX2 inline __m256i tableStep(const int32_t* table, __m256i d)
{
    const __m256i k = _mm256_srli_epi16(d, 3);
    const __m256i low = _mm256_i32gather_epi32(table, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(k)), 4);
    const __m256i high = _mm256_i32gather_epi32(table, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(k, 1)), 4);
    // packs works within each half: the quarters back in channel order.
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8);
}

FE_TARGET_AVX2 inline __m256i logAdd16(__m256i a, __m256i b)
{
    const __m256i high = _mm256_max_epi16(a, b);
    return _mm256_add_epi16(high, tableStep(gSteps.sum, _mm256_sub_epi16(high, _mm256_min_epi16(a, b))));
}

FE_TARGET_AVX2 inline __m256i logSub16(__m256i a, __m256i b)
{
    return _mm256_add_epi16(a, tableStep(gSteps.difference, _mm256_sub_epi16(a, b)));
}

FE_TARGET_AVX2 __m256i load16(const int16_t* p, int32_t n)
{
    if (n >= kLanes)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    alignas(32) int16_t padded[kLanes] = {};
    std::memcpy(padded, p, static_cast<size_t>(n) * sizeof(int16_t));
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(padded));
}

FE_TARGET_AVX2 void store16(int16_t* p, __m256i v, int32_t n)
{
    if (n >= kLanes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
        return;
    }
    alignas(32) int16_t padded[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(padded), v);
    std::memcpy(p, padded, static_cast<size_t>(n) * sizeof(int16_t));
}

// noise := logAdd(noise + alpha, previous + beta).
FE_TARGET_AVX2 void followNoise16(int16_t* noise, const int16_t* previous, int16_t alpha, int16_t beta, int32_t m)
{
    for (int32_t i = 0; i < m; i += kLanes) {
        const int32_t n = m - i;
        const __m256i v = logAdd16(_mm256_add_epi16(load16(noise + i, n), _mm256_set1_epi16(alpha)),
                                   _mm256_add_epi16(load16(previous + i, n), _mm256_set1_epi16(beta)));
        store16(noise + i, v, n);
    }
}

// Where a step of channels from i starts: a part step at the end is taken
// on the last sixteen channels instead, when there are that many and the
// step's inputs are not its outputs (the channels done twice then come
// out the same).
int32_t stepStart(int32_t i, int32_t m, bool again)
{
    return again && m - i < kLanes && m >= kLanes ? m - kLanes : i;
}

// SpecSub_SubtractNoise before its valley filling.
FE_TARGET_AVX2 void subtractNoise16(int16_t* out, int16_t* cleanSnr, const int16_t* x, const int16_t* noise,
                                    int16_t bias, int16_t cleanFloor, int32_t m)
{
    const __m256i lowest = _mm256_set1_epi16(cleanFloor);
    const bool again = apart(out, x, m) && apart(out, noise, m) && apart(cleanSnr, x, m) &&
                       apart(cleanSnr, noise, m) && apart(out, cleanSnr, m);
    for (int32_t step = 0; step < m; step += kLanes) {
        const int32_t i = stepStart(step, m, again);
        const int32_t n = m - i;
        const __m256i xi = load16(x + i, n);
        const __m256i ni = load16(noise + i, n);
        const __m256i floor = _mm256_add_epi16(ni, _mm256_set1_epi16(bias));
        const __m256i t = _mm256_max_epi16(logSub16(xi, floor), lowest);
        const __m256i v = _mm256_blendv_epi8(lowest, t, _mm256_cmpgt_epi16(xi, floor));
        store16(out + i, v, n);
        store16(cleanSnr + i, _mm256_sub_epi16(v, ni), n);
    }
}

// The a posteriori and a priori SNRs of SpecSub_ProcessFrame.
FE_TARGET_AVX2 void snrs16(SpecSub* st, int32_t m)
{
    const __m256i post = _mm256_set1_epi16(st->prioriWeightPost);
    const __m256i prev = _mm256_set1_epi16(st->prioriWeightPrev);
    // The state's own arrays, each allocated apart by SpecSub_CallocArrays.
    for (int32_t step = 0; step < m; step += kLanes) {
        const int32_t i = stepStart(step, m, true);
        const int32_t n = m - i;
        const __m256i ni = load16(st->noise + i, n);
        const __m256i p = _mm256_sub_epi16(logAdd16(ni, load16(st->clean + i, n)), ni);
        store16(st->postSnr + i, p, n);
        store16(st->prioriSnr + i,
                logAdd16(_mm256_add_epi16(p, post), _mm256_add_epi16(load16(st->prevPrioriSnr + i, n), prev)), n);
    }
}

// The gains applied and the next frame's a priori SNR memory (where the
// gains were: each chunk's gains are read before it is written).
FE_TARGET_AVX2 void applyGains16(SpecSub* st, const int16_t* x, int32_t m)
{
    for (int32_t i = 0; i < m; i += kLanes) {
        const int32_t n = m - i;
        const __m256i ni = load16(st->noise + i, n);
        const __m256i c = _mm256_add_epi16(load16(st->gain + i, n), load16(x + i, n));
        store16(st->clean + i, c, n);
        store16(st->prevPrioriSnr + i, _mm256_sub_epi16(logAdd16(ni, c), ni), n);
    }
}
#endif

// clean := min(clean, x), channel by channel.
void keepBelowInput(int16_t* clean, const int16_t* x, int32_t m)
{
    int32_t i = 0;
#if defined(__SSE2__)
    if (FESimd_Level() >= kFESimdSSE2)
        for (; i + 8 <= m; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(clean + i),
                             _mm_min_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(clean + i)),
                                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i))));
#endif
    for (; i < m; ++i)
        clean[i] = std::min(clean[i], x[i]);
}

bool vectorsServe()
{
#if defined(FE_SIMD_AVX2)
    return FESimd_Level() >= kFESimdAVX2;
#else
    return false;
#endif
}

int16_t logSumOf(const int16_t* values, int32_t count)
{
    int16_t sum = values[0];
    for (int32_t i = 1; i < count; ++i)
        sum = logAdd(sum, values[i]);
    return sum;
}

int16_t* callocChannels(int32_t count)
{
    return static_cast<int16_t*>(
        DVKMem_Calloc(static_cast<uint32_t>(count) * static_cast<uint32_t>(sizeof(int16_t))));
}

// The decaying line of one valley-filling pass, from `from` towards `to`
// (exclusive), over the values an earlier pass left.
void fillPass(int16_t* y, int32_t from, int32_t to, int32_t k, int32_t q, int16_t dec)
{
    const int32_t direction = to > from ? 1 : -1;
    int16_t e = static_cast<int16_t>(y[from] - dec);
    int16_t d = dec;
    for (int32_t i = from + direction; i != to; i += direction) {
        if (e > y[i]) {
            d = static_cast<int16_t>((k * d + (1 << (q - 1))) >> q);
            y[i] = e;
            e = static_cast<int16_t>(e - d);
        } else {
            e = static_cast<int16_t>(y[i] - dec);
            d = dec;
        }
    }
}

// Bit i - from set for each i in [from, to) (at most 64 of them) where
// a[i - 1] < a[i] >= a[i + 1] (peaks) or where a[i] < threshold (lows).
template <bool kPeaks>
uint64_t channelBits(const int16_t* a, int32_t from, int32_t to, int16_t threshold)
{
    uint64_t bits = 0;
    int32_t i = from;
#if defined(__SSE2__)
    if (FESimd_Level() >= kFESimdSSE2) {
        const __m128i limit = _mm_set1_epi16(threshold);
        // Peaks read a channel either side of the eight: from >= 1 and to
        // at most the last channel.
        for (; i + 8 <= to; i += 8) {
            const __m128i at = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
            __m128i set;
            if constexpr (kPeaks) {
                const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i - 1));
                const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + 1));
                set = _mm_andnot_si128(_mm_cmpgt_epi16(after, at), _mm_cmpgt_epi16(at, before));
            } else {
                set = _mm_cmpgt_epi16(limit, at);
            }
            const auto lanes = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(set, set))) & 0xFFu;
            bits |= uint64_t{lanes} << (i - from);
            // A part step at the end is taken on the last eight instead.
            if (i + 8 < to && i + 16 > to)
                i = to - 16;
        }
    }
#endif
    for (; i < to; ++i) {
        const bool set = kPeaks ? a[i] > a[i - 1] && !(a[i + 1] > a[i]) : a[i] < threshold;
        bits |= uint64_t{set} << (i - from);
    }
    return bits;
}

// The walk of SpecSub_FillValleys channel by channel: each segment runs
// from s to the next peak (where a rise turns), or to the last channel.
void walkValleys(int32_t m, int32_t q, int16_t* y, const int16_t* z, int16_t threshold, int16_t decrement)
{
    bool rising = y[1] > y[0];
    int32_t s = 0;
    for (;;) {
        int16_t lowest = z[s];
        int32_t j = s + 1;
        while (j < m - 1) {
            const bool r = y[j + 1] > y[j];
            if (rising && !r) {
                rising = false;
                break;
            }
            rising = r;
            lowest = std::min(lowest, z[j]);
            ++j;
        }
        if (threshold > lowest) {
            // Shallower lines for segments higher in frequency.
            const int32_t k = (1 << q) - ((j + s + 1) << q) / (2 * m);
            fillPass(y, s, j, k, q, decrement);
            fillPass(y, j, s, k, q, decrement);
        }
        if (j >= m - 1)
            return;
        s = j;
    }
}

// Largest of the three band scores against the floor; the first channel of
// each band enters without the bias.
int16_t bandMaximum(const SpecSub* st, const int16_t* x, int16_t bias)
{
    int16_t best = st->bandScoreFloor;
    int32_t c = 0;
    for (int32_t b = 0; b < kSpecSubBands; ++b) {
        int16_t score = static_cast<int16_t>(x[c] - st->noise[c]);
        for (++c; c < st->bandEnds[b]; ++c)
            score = logAdd(score, static_cast<int16_t>(x[c] - st->noise[c] - bias));
        best = std::max(best, static_cast<int16_t>(score - st->bandOffsets[b]));
    }
    return best;
}

void updateSpeechScore(SpecSub* st, const int16_t* x)
{
    const int16_t bias = st->globalSnr > st->snrThreshold ? st->bandBias : 0;
    const int16_t e = static_cast<int16_t>(bandMaximum(st, x, bias) + st->scoreExpOffset);
    const int32_t y = SpecSub_Exp(e, st->logShift);
    const int16_t s = st->speechScore;
    const int32_t score =
        logAdd(static_cast<int16_t>(s + st->scoreNumWeight), st->scoreNumConst) -
        logAdd(static_cast<int16_t>(s + st->scoreDenWeight), st->scoreDenConst) + st->scoreOffset +
        y;
    st->speechScore = static_cast<int16_t>(std::min(score, 8 << st->logShift));
}

void pushScore(SpecSub* st)
{
    const int16_t replaced = *st->ringPosition;
    *st->ringPosition = st->speechScore;
    if (++st->ringPosition == st->ringEnd)
        st->ringPosition = st->scoreRing;
    if (st->speechScore >= st->ringMax)
        st->ringMax = st->speechScore;
    else if (replaced == st->ringMax)
        st->ringMax = *std::max_element(st->scoreRing, st->ringEnd);
}

// No speech in the last five frames: the noise follows the previous input at
// a rate set by the ring's maximum.
void updateNoiseOnly(SpecSub* st)
{
    int16_t beta = logAdd(0, static_cast<int16_t>(st->ringMax + st->noiseRateOffset));
    beta = std::min(static_cast<int16_t>(-beta), st->noiseRateMax);
    const int16_t alpha = logSub(0, beta);
#if defined(FE_SIMD_AVX2)
    if (vectorsServe()) {
        followNoise16(st->noise, st->prevInput, alpha, beta, static_cast<int32_t>(st->noiseEnd - st->noise));
        return;
    }
#endif
    const int16_t* previous = st->prevInput;
    for (int16_t* n = st->noise; n < st->noiseEnd; ++n, ++previous)
        *n = logAdd(static_cast<int16_t>(*n + alpha), static_cast<int16_t>(*previous + beta));
}

// Speech present: only channels whose clean value stays near the noise move
// it, with weights scheduled by that distance.
void updateNoiseDuringSpeech(SpecSub* st, const int16_t* x)
{
    const int32_t m = st->numChannels;
    SpecSub_SubtractNoise(st, st->clean, x, st->noise, 0, 1);
    const int32_t steps = st->updateSteps;
    const int32_t range = static_cast<int16_t>(st->updateHigh - st->updateLow);
    const int32_t step = range / steps;
    const int32_t half = step / 2;
    // Each channel's own clean value and noise decide whether it moves: the
    // ones near the noise are picked out eight at a time.
    const auto update = [&](int32_t i) {
        const int16_t d = static_cast<int16_t>(st->clean[i] - st->noise[i]);
        if (d >= st->updateHigh)
            return;
        const int32_t u = d - st->updateLow + half;
        int32_t idx = 0;
        if (d > st->updateLow)
            idx = u < st->updateSwitch ? (steps * u) / range : u / step;
        if (idx < steps)
            st->noise[i] = logAdd(static_cast<int16_t>(st->noise[i] + st->updateNoiseWeight[idx]),
                                  static_cast<int16_t>(x[i] + st->updateInputWeight[idx]));
    };
    int32_t i = 0;
#if defined(__SSE2__)
    if (FESimd_Level() >= kFESimdSSE2) {
        const __m128i high = _mm_set1_epi16(st->updateHigh);
        for (; i + 8 <= m; i += 8) {
            const __m128i d = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(st->clean + i)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(st->noise + i)));
            const __m128i near = _mm_cmpgt_epi16(high, d);
            for (auto lanes = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(near, near))) & 0xFFu;
                 lanes != 0; lanes &= lanes - 1)
                update(i + __builtin_ctz(lanes));
        }
    }
#endif
    for (; i < m; ++i)
        update(i);
}

void steadyPhase(SpecSub* st, const int16_t* x)
{
    updateSpeechScore(st, x);
    pushScore(st);
    if (st->delayCount < st->updateDelay)
        ++st->delayCount;
    else if (st->ringMax <= st->ringThreshold)
        updateNoiseOnly(st);
    else
        updateNoiseDuringSpeech(st, x);
    std::copy(x, x + st->numChannels, st->prevInput);
}

void estimateNoise(SpecSub* st, const int16_t* x)
{
    const int32_t f = st->frameCount;
    const int32_t m = st->numChannels;
    if (f == 0) {
        std::copy(x, x + m, st->noise);
        st->speechScore = 0;
    } else if (f < st->initFrames) {
        const int16_t noiseWeight = st->initNoiseWeight[f - 1];
        const int16_t inputWeight = st->initInputWeight[f - 1];
        for (int32_t i = 0; i < m; ++i)
            st->noise[i] = logAdd(static_cast<int16_t>(st->noise[i] + noiseWeight),
                                  static_cast<int16_t>(x[i] + inputWeight));
        st->speechScore = 0;
    } else {
        steadyPhase(st, x);
    }
}

void trackSpeechLevel(SpecSub* st, const int16_t* x)
{
    if (st->speechScore > st->speechThreshold) {
        const int16_t e = logSumOf(x, st->numChannels);
        if (e > st->speechLevel)
            st->speechLevel = logAdd(static_cast<int16_t>(st->speechLevel + st->levelRiseOld),
                                     static_cast<int16_t>(e + st->levelRiseNew));
        else
            st->speechLevel = logAdd(static_cast<int16_t>(st->speechLevel + st->levelFallOld),
                                     static_cast<int16_t>(e + st->levelFallNew));
        st->levelInitialised = 1;
    } else if (st->frameCount < st->initFrames && !st->levelInitialised) {
        st->speechLevel = static_cast<int16_t>(st->noiseTotal + st->levelStartOffset);
    }
}

// ln(1 + S/N) of a clean value against the noise.
int16_t snrOf(int16_t noise, int16_t clean)
{
    return static_cast<int16_t>(logAdd(noise, clean) - noise);
}

bool halfE1Usable(const SpecSub* st)
{
    const int32_t range = st->e1High - st->e1Low;
    return st->logShift >= 1 && st->logShift <= 24 && range >= 107 && range <= INT16_MAX;
}

// The look-up made with the arrays, while the range and scale it was made
// for still hold; nullptr sends every value to SpecSub_HalfE1.
const int32_t* halfE1Table(const SpecSub* st)
{
    return st->halfE1 != nullptr && st->halfE1Low == st->e1Low && st->halfE1High == st->e1High &&
                   st->halfE1Shift == st->logShift
               ? st->halfE1
               : nullptr;
}

// SpecSub_HalfE1 from the look-up: below the range it is the range's first
// value, above it 0.
int32_t halfE1From(const SpecSub* st, const int32_t* table, int16_t v)
{
    if (v > st->e1High)
        return 0;
    return table[v < st->e1Low ? 0 : v - st->e1Low];
}

// SpecSub_HalfE1 once per value for the set, not three divisions a channel.
bool makeHalfE1Table(SpecSub* st)
{
    st->halfE1 = nullptr;
    if (!halfE1Usable(st))
        return true;
    const int32_t count = st->e1High - st->e1Low + 1;
    st->halfE1 = static_cast<int32_t*>(DVKMem_Calloc(static_cast<uint32_t>(count) * sizeof(int32_t)));
    if (st->halfE1 == nullptr)
        return false;
    for (int32_t i = 0; i < count; ++i)
        st->halfE1[i] = SpecSub_HalfE1(st, static_cast<int16_t>(st->e1Low + i));
    st->halfE1Low = st->e1Low;
    st->halfE1High = st->e1High;
    st->halfE1Shift = st->logShift;
    return true;
}

#if defined(FE_SIMD_AVX2)
FE_TARGET_AVX2 inline __m256i lowWide(__m256i x) { return _mm256_cvtepi16_epi32(_mm256_castsi256_si128(x)); }

FE_TARGET_AVX2 inline __m256i highWide(__m256i x) { return _mm256_cvtepi16_epi32(_mm256_extracti128_si256(x, 1)); }

// Eight gains from the a priori SNRs p and the a posteriori ones, as
// computeGains has them: the ½E1 look-up gathered, in 32-bit lanes, each
// gain cut to 16 bits as it is stored.
FE_TARGET_AVX2 inline __m256i gains8(__m256i p, __m256i w, __m256i v, const int32_t* table,
                                     const SpecSub* st, __m256i floor, bool power)
{
    const __m256i above = _mm256_cmpgt_epi32(v, _mm256_set1_epi32(st->e1High));
    const __m256i last = _mm256_set1_epi32(st->e1High - st->e1Low);
    const __m256i index = _mm256_min_epi32(
        _mm256_max_epi32(_mm256_sub_epi32(v, _mm256_set1_epi32(st->e1Low)), _mm256_setzero_si256()), last);
    const __m256i half = _mm256_andnot_si256(above, _mm256_i32gather_epi32(table, index, 4));
    __m256i g = _mm256_add_epi32(half, w);
    if (power)
        g = _mm256_add_epi32(g, g);
    g = _mm256_max_epi32(g, floor);
    g = _mm256_blendv_epi8(g, floor, _mm256_cmpgt_epi32(_mm256_set1_epi32(1), p));
    return _mm256_srai_epi32(_mm256_slli_epi32(g, 16), 16);
}

FE_TARGET_AVX2 void gains16(SpecSub* st, const int32_t* table, int16_t floor, int32_t m)
{
    const __m256i floor32 = _mm256_set1_epi32(floor);
    const bool power = st->powerGain != 0;
    // gain shares prevPrioriSnr's storage, apart from prioriSnr and postSnr.
    for (int32_t step = 0; step < m; step += kLanes) {
        const int32_t i = stepStart(step, m, true);
        const int32_t n = m - i;
        const __m256i p = load16(st->prioriSnr + i, n);
        // ln(xi / (1 + xi)), only where p > 0.
        const __m256i w = tableStep(gSteps.difference, p);
        const __m256i v = _mm256_add_epi16(load16(st->postSnr + i, n), w);
        const __m256i low = gains8(lowWide(p), lowWide(w), lowWide(v), table, st, floor32, power);
        const __m256i high = gains8(highWide(p), highWide(w), highWide(v), table, st, floor32, power);
        store16(st->gain + i, _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8), n);
    }
}
#endif

void computeGains(SpecSub* st)
{
    const int32_t m = st->numChannels;
    if (st->frameCount == 1) {
        std::fill(st->gain, st->gain + m, int16_t{0});
        return;
    }
    int16_t floor = st->gainFloor;
    if (st->adaptiveFloor)
        floor = static_cast<int16_t>(
            std::max<int32_t>(floor, std::min(0, st->globalSnr - st->snrThreshold)));
    const int32_t* table = halfE1Table(st);
#if defined(FE_SIMD_AVX2)
    if (table != nullptr && vectorsServe()) {
        gains16(st, table, floor, m);
        return;
    }
#endif
    for (int32_t i = 0; i < m; ++i) {
        const int16_t p = st->prioriSnr[i];
        if (p <= 0) {
            st->gain[i] = floor;
            continue;
        }
        const int16_t w = logSub(0, static_cast<int16_t>(-p));  // ln(xi / (1 + xi))
        const int16_t v = static_cast<int16_t>(st->postSnr[i] + w);
        int32_t g = (table != nullptr ? halfE1From(st, table, v) : SpecSub_HalfE1(st, v)) + w;
        if (st->powerGain)
            g *= 2;
        st->gain[i] = static_cast<int16_t>(std::max<int32_t>(floor, g));
    }
}

} // namespace

int32_t SpecSub_Bucket(int32_t d)
{
    return bucket(d);
}

void SpecSub_LogAdd(int16_t* acc, int16_t b)
{
    *acc = logAdd(*acc, b);
}

void SpecSub_LogSub(int16_t* acc, int16_t b)
{
    *acc = logSub(*acc, b);
}

int32_t SpecSub_Exp(int16_t e, int32_t logShift)
{
    const uint16_t bits = static_cast<uint16_t>(e);
    int64_t mant = int64_t{1} << 30;
    int32_t s = 1;
    for (int32_t i = 0; i < kSpecSubExpBits; ++i) {
        if (!(bits & (1u << i)))
            continue;
        mant = exp_mantissa_lut[i] * ((mant + (1 << 14)) >> 15);
        s += exp_scale_lut[i];
        if (mant < 0x3FFFE000) {
            mant *= 2;
            --s;
        }
    }
    while (mant < (int64_t{1} << 30)) {
        mant *= 2;
        --s;
    }
    if (s > 4)
        return 16 << logShift;
    const int32_t shift = 21 - s;
    return shift >= 31 ? 0 : static_cast<int32_t>(mant >> shift);
}

int32_t SpecSub_HalfE1(const SpecSub* st, int16_t v)
{
    const int32_t q = st->logShift;
    const int32_t round = 1 << (24 - q);
    const int32_t sh = 25 - q;
    if (v < st->e1Low)
        return (tableValues[0] + round) >> sh;
    if (v > st->e1High)
        return 0;
    const int32_t step = static_cast<int16_t>(st->e1High - st->e1Low) / 107;
    const int32_t j = (v - st->e1Low) / step;
    // The table's flat end stands for everything past its last interval.
    if (j >= kSpecSubE1TableSize - 1)
        return (tableValues[kSpecSubE1TableSize - 1] + round) >> sh;
    const int32_t r = v - st->e1Low - j * step;
    const int16_t d =
        static_cast<int16_t>((tableValues[j + 1] - tableValues[j] + round) >> sh);
    return ((tableValues[j] + round) >> sh) + (d * r + (step >> 1)) / step;
}

void SpecSub_SubtractNoise(SpecSub* st, int16_t* out, const int16_t* x, const int16_t* noise,
                           int16_t bias, int32_t fill)
{
    const bool vectors = vectorsServe();
#if defined(FE_SIMD_AVX2)
    if (vectors)
        subtractNoise16(out, st->cleanSnr, x, noise, bias, st->cleanFloor, st->numChannels);
#endif
    for (int32_t i = 0; i < st->numChannels && !vectors; ++i) {
        const int16_t floor = static_cast<int16_t>(noise[i] + bias);
        int16_t t = st->cleanFloor;
        if (x[i] > floor) {
            t = logSub(x[i], floor);
            t = std::max(t, st->cleanFloor);
        }
        out[i] = t;
        st->cleanSnr[i] = static_cast<int16_t>(t - noise[i]);
    }
    if (fill)
        SpecSub_FillValleys(st, out, st->cleanSnr, st->fillThreshold, st->fillDecrement);
}

void SpecSub_FillValleys(SpecSub* st, int16_t* y, const int16_t* z, int16_t threshold,
                         int16_t decrement)
{
    const int32_t m = st->numChannels;
    const int32_t q = st->logShift;
    if (m - 1 < 1)
        return;
    // Up to 64 channels the segments' ends and lows are read as bits taken
    // before any pass: a pass lifts only channels inside its segment, short
    // of the channels later segments read (z either y itself or apart).
    // Only the segments with a low channel are visited, in order.
    if (m > 64 || (z != y && !apart(y, z, m))) {
        walkValleys(m, q, y, z, threshold, decrement);
        return;
    }
    const uint64_t all = ~uint64_t{0};
    const uint64_t ends = channelBits<true>(y, 1, m - 1, 0) << 1 | 1 | uint64_t{1} << (m - 1);
    uint64_t lows = channelBits<false>(z, 0, m - 1, threshold);
    while (lows != 0) {
        const int32_t i = __builtin_ctzll(lows);
        const int32_t s = 63 - __builtin_clzll(ends & all >> (63 - i));
        const int32_t j = __builtin_ctzll(ends & all << (i + 1));
        // Shallower lines for segments higher in frequency.
        const int32_t k = (1 << q) - ((j + s + 1) << q) / (2 * m);
        fillPass(y, s, j, k, q, decrement);
        fillPass(y, j, s, k, q, decrement);
        if (j >= m - 1)
            return;
        lows &= all << j;
    }
}

void SpecSub_ProcessFrame(SpecSub* st, int16_t* x)
{
    const int32_t m = st->numChannels;
    estimateNoise(st, x);
    ++st->frameCount;
    st->noiseTotal = logSumOf(st->noise, m);
    trackSpeechLevel(st, x);

    st->globalSnr = static_cast<int16_t>(st->speechLevel - st->noiseTotal);
    SpecSub_SubtractNoise(st, st->clean, x, st->noise, st->subtractBias, 0);
    const bool vectors = vectorsServe();
#if defined(FE_SIMD_AVX2)
    if (vectors)
        snrs16(st, m);
#endif
    for (int32_t i = 0; i < m && !vectors; ++i) {
        st->postSnr[i] = snrOf(st->noise[i], st->clean[i]);
        st->prioriSnr[i] =
            logAdd(static_cast<int16_t>(st->postSnr[i] + st->prioriWeightPost),
                   static_cast<int16_t>(st->prevPrioriSnr[i] + st->prioriWeightPrev));
    }
    computeGains(st);
    // gain and prevPrioriSnr share storage: each gain is read before its
    // place takes the new memory.
#if defined(FE_SIMD_AVX2)
    if (vectors)
        applyGains16(st, x, m);
#endif
    for (int32_t i = 0; i < m && !vectors; ++i) {
        st->clean[i] = static_cast<int16_t>(st->gain[i] + x[i]);
        st->prevPrioriSnr[i] = snrOf(st->noise[i], st->clean[i]);
    }
    if (st->speechScore > st->speechThreshold) {
        SpecSub_FillValleys(st, st->clean, st->postSnr, st->postFillThreshold,
                            st->postFillDecrement);
        keepBelowInput(st->clean, x, m);
    }
    std::copy(st->clean, st->clean + m, x);
}

int32_t SpecSub_CallocArrays(SpecSub* st)
{
    const int32_t m = st->numChannels;
    int16_t** perChannel[] = {&st->noise,   &st->prevInput, &st->cleanSnr,     &st->prioriSnr,
                              &st->postSnr, &st->clean,     &st->prevPrioriSnr};
    bool ok = true;
    for (int16_t** array : perChannel)
        ok = ok && (*array = callocChannels(m)) != nullptr;
    ok = ok && (st->scoreRing = callocChannels(kSpecSubRingSize)) != nullptr;
    ok = ok && makeHalfE1Table(st);
    if (!ok) {
        for (int16_t** array : perChannel) {
            DVKMem_Free(*array);
            *array = nullptr;
        }
        DVKMem_Free(st->scoreRing);
        st->scoreRing = nullptr;
        return 0;
    }
    st->gain = st->prevPrioriSnr;
    st->gainEnd = st->gain + m;
    st->ringPosition = st->scoreRing;
    st->ringEnd = st->scoreRing + kSpecSubRingSize;
    return 1;
}

void SpecSub_Reset(SpecSub* st)
{
    const int32_t m = st->numChannels;
    st->frameCount = 0;
    std::fill(st->noise, st->noise + m, int16_t{0});
    std::fill(st->postSnr, st->postSnr + m, int16_t{0});
    std::fill(st->prevPrioriSnr, st->prevPrioriSnr + m, int16_t{0});
    std::fill(st->scoreRing, st->ringEnd, int16_t{0});
    st->ringPosition = st->scoreRing;
    st->ringMax = 0;
    st->speechScore = 0;
    st->globalSnr = 0;
    st->levelInitialised = 0;
    st->delayCount = 0;
}

void SpecSub_Destroy(SpecSub* st)
{
    if (st == nullptr)
        return;
    void* blocks[] = {st->noise,         st->prevInput,
                      st->scoreRing,     st->bandEndsBlock,
                      st->bandOffsetsBlock, st->cleanSnr,
                      st->prioriSnr,     st->postSnr,
                      st->clean,         st->prevPrioriSnr,
                      st->initNoiseWeightBlock, st->initInputWeightBlock,
                      st->updateNoiseWeightBlock, st->updateInputWeightBlock,
                      st->halfE1};
    for (void* block : blocks)
        DVKMem_Free(block);
    DVKMem_Free(st);
}
