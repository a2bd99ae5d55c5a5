// Front-end stage files for tests, tools and benchmarks: the records of
// "bsc0", "bh0", "bfc0", "bmt0", "bns0" and "bdc0" as plain structures, generated so
// that the fixed-point stages compute the true transforms (a Hamming window,
// exact FFT tables, mel-spaced triangular filters, a DCT-II matrix), the
// records of "bdf0", "bcw0", "bld0", "bch0" and "bcp0", and their writers
// over BinFileWriter. Tests change fields before writing to
// build damaged or inconsistent models.
//
// Header-only and free of GoogleTest: it calls the engine runtime, which the
// shared support library does not link.
#pragma once

#include "core/brevit/runtime/bin_file_writer.h"
#include "core/brevit/runtime/dvk_tar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace frontend_model {

// Generates the tables of a small speech front end and serialises them as archive sub-files. The
// make functions derive each table from a few dimensions, and SampleStageModel and FrontEndModel
// gather the results into sets that agree by default. Each write overload then puts one record's
// fields out in the fixed order of its format, and writeSubFile opens, fills and closes the
// sub-file around it. Nothing is validated or recomputed when writing: a field changed after
// generation goes out as it stands, and the tables derived from it stay as they were.
struct SampleSettings {
    int32_t sampleRate = 8000;
    int32_t samplesInShift = 80;
    int32_t samplesInWindow = 200;
    int32_t bufferLength = 200;
    int32_t fftSize = 256;
    int32_t foldWindow = 0;
    int32_t filterBankValue1 = 0;
    int32_t filterBankValue2 = 0;
    int32_t numChannels = 23;
    int32_t numCepstra = 13;
    int32_t rawSamples = 0;
    int32_t powerScale = 0;
};

// Holds only the rising half of a symmetric window: 100 values for a 200-sample one.
struct Window {
    int32_t windowLength = 0;
    int32_t outputLength = 0;
    int32_t fold = 0;
    std::vector<int16_t> halfWindow;
};

// Tables for a real transform of size points done as a complex one of size / 2 points; stages is
// the base-2 logarithm of that half size.
struct FFT {
    int32_t size = 0;
    int32_t stages = 0;
    // Pairs of sine then cosine in Q14, size / 2 of them.
    std::vector<int16_t> splitTwiddles;
    // Pairs of cosine then negated sine in Q15, size / 4 of them. Both the order and the scale
    // differ from splitTwiddles.
    std::vector<int16_t> twiddles;
    std::vector<int16_t> bitReverse;
};

struct FilterBank {
    int32_t numChannels = 0;
    int32_t value1 = 0;
    int32_t value2 = 0;
    int32_t snapshotFlag = 0;
    int32_t blockScaled = 1;
    int32_t snapshotValue1 = 0;
    int32_t snapshotValue2 = 0;
    // Stored apart from the weights and written as it is, so it has to be updated by hand when the
    // vector changes.
    int32_t numWeights = 0;
    int32_t logShift = 10;
    int32_t logQuadratic = 0;
    int32_t blockScaled2 = 0;
    // The channels' weights end to end: channel c has bounds[c + 2] - bounds[c] of them, starting
    // at bin bounds[c].
    std::vector<int16_t> weights;
    // Has numChannels + 2 entries, as neighbouring triangles share their edges.
    std::vector<uint32_t> bounds;
};

struct DCT {
    int32_t numInputs = 0;
    int32_t numCepstra = 0;
    int32_t inputShift = 10;
    int32_t c0Shift = 15;
    int32_t matrixShift = 13;
    std::vector<std::vector<int16_t>> matrix;  // numCepstra - 1 rows of numInputs
};

// Rounds to the nearest integer, halves away from zero, and saturates. A full-scale 32768 becomes
// 32767 instead of wrapping to -32768.
inline int16_t roundQ(double value)
{
    return static_cast<int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

inline Window makeWindow(int32_t length, int32_t outputLength, bool fold)
{
    Window w;
    w.windowLength = length;
    w.outputLength = outputLength;
    w.fold = fold ? 1 : 0;
    const double pi = std::acos(-1.0);
    // Q15 Hamming values. The first is 32767 * 0.08, stored as 2621. The loop body needs a length
    // of at least 2, so the divisor length - 1 is never zero.
    for (int32_t i = 0; i < length / 2; ++i)
        w.halfWindow.push_back(roundQ(32767.0 * (0.54 - 0.46 * std::cos(2 * pi * i / (length - 1)))));
    return w;
}

// Expects a power of two: the stage count, the quarter-size twiddle table and the bit reversal all
// rely on it.
inline FFT makeFFT(int32_t size)
{
    FFT f;
    f.size = size;
    // Stops when 2^stages reaches size / 2. For 256 points, 2 << 7 is 256, which gives 7 stages
    // over 128 complex points.
    while ((2 << f.stages) < size)
        ++f.stages;
    const double pi = std::acos(-1.0);
    const int32_t points = size / 2;
    // The angle steps by a full turn over size, so the table covers half a turn. With 256 points,
    // k = 0 gives (0, 16384) and k = 64 gives (16384, 0).
    for (int32_t k = 0; k < points; ++k) {
        const double phi = 2 * pi * k / size;
        f.splitTwiddles.push_back(roundQ(16384 * std::sin(phi)));
        f.splitTwiddles.push_back(roundQ(16384 * std::cos(phi)));
    }
    for (int32_t k = 0; k < size / 4; ++k) {
        const double theta = 2 * pi * k / points;
        // The cosine of 0 would be 32768, one more than int16_t holds, so it is capped at 32767.
        // The negated sine below may reach -32768, which does fit.
        f.twiddles.push_back(roundQ(std::min(32767.0, std::round(32768 * std::cos(theta)))));
        f.twiddles.push_back(roundQ(-32768 * std::sin(theta)));
    }
    // Mirrors the low stages bits of each index. With 7 stages, 1 becomes 64 and 3 becomes 96.
    // Results stay below size / 2.
    for (int32_t i = 0; i < points; ++i) {
        int32_t r = 0;
        for (int32_t b = 0; b < f.stages; ++b)
            if (i & (1 << b))
                r |= 1 << (f.stages - 1 - b);
        f.bitReverse.push_back(static_cast<int16_t>(r));
    }
    return f;
}

// Mel-spaced triangles over bins 0 .. N/2 - 1, bounds strictly rising.
inline FilterBank makeFilterBank(int32_t channels, int32_t fftSize, int32_t sampleRate)
{
    FilterBank b;
    b.numChannels = channels;
    auto mel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
    auto hz = [](double m) { return 700.0 * (std::pow(10.0, m / 2595.0) - 1.0); };
    // The last bin below the Nyquist bin; the edges are spaced evenly in mel from 0 up to its
    // frequency.
    const int32_t top = fftSize / 2 - 1;
    const double topMel = mel(static_cast<double>(top) * sampleRate / fftSize);
    for (int32_t i = 0; i < channels + 2; ++i) {
        const double f = hz(topMel * i / (channels + 1));
        uint32_t bin = static_cast<uint32_t>(std::lround(f * fftSize / sampleRate));
        // Low edges lie close together in hertz and may round to the same bin. Pushing each at
        // least one past the previous keeps both slopes' divisors above zero. With too many
        // channels for the transform size, this can carry the last bounds beyond top.
        if (i > 0)
            bin = std::max(bin, b.bounds.back() + 1);
        b.bounds.push_back(bin);
    }
    for (int32_t c = 0; c < channels; ++c) {
        const double lo = b.bounds[c];
        const double mid = b.bounds[c + 1];
        const double hi = b.bounds[c + 2];
        // The upper edge is left out, since its weight would be 0, while the lower edge is stored
        // with its 0. The default first channel has bounds 0, 2, 4 and so the weights 0, 16384,
        // 32767, 16384.
        for (uint32_t k = b.bounds[c]; k < b.bounds[c + 2]; ++k) {
            const double w = k < mid ? (k - lo) / (mid - lo) : (hi - k) / (hi - mid);
            b.weights.push_back(roundQ(32767.0 * w));
        }
    }
    b.numWeights = static_cast<int32_t>(b.weights.size());
    return b;
}

// Builds the cosine rows without any orthonormal factor. Row 0 would be all ones, so it is not
// stored and matrix[0] belongs to cepstrum 1.
inline DCT makeDCT(int32_t inputs, int32_t cepstra)
{
    DCT d;
    d.numInputs = inputs;
    d.numCepstra = cepstra;
    const double pi = std::acos(-1.0);
    for (int32_t k = 1; k < cepstra; ++k) {
        std::vector<int16_t> row;
        // Scaled by 2^matrixShift, 8192 by default. For 23 inputs, the first entry of row k = 1 is
        // cos(pi / 46) * 8192, or 8173.
        for (int32_t i = 0; i < inputs; ++i)
            row.push_back(roundQ(std::ldexp(std::cos(pi * k * (i + 0.5) / inputs), d.matrixShift)));
        d.matrix.push_back(row);
    }
    return d;
}

// The noise-reduction stage's record ("bns0"), written only when a sample
// stage carries one. Log weights are Q10 natural logs.
struct NoiseReduction {
    int32_t numChannels = 0;
    int32_t logShift = 10;
    int32_t initFrames = 10;
    int32_t updateDelay = 1;
    int32_t adaptiveFloor = 0;
    int32_t powerGain = 0;
    int16_t bandScoreFloor = -2048;
    int16_t scoreExpOffset = 0;
    int16_t scoreOffset = -1536;
    int16_t scoreNumWeight = -108;
    int16_t scoreNumConst = -4006;
    int16_t scoreDenWeight = -2358;
    int16_t scoreDenConst = -21;
    int16_t speechThreshold = 0;
    int16_t ringThreshold = -1024;
    int16_t noiseRateOffset = 8000;
    int16_t noiseRateMax = -2358;
    int16_t prioriWeightPrev = -21;
    int16_t prioriWeightPost = -4006;
    int16_t gainFloor = -2358;
    int16_t snrThreshold = 2048;
    int16_t bandBias = 512;
    int16_t levelStartOffset = 3072;
    // In Q10 logs, -228 and -1648 are 0.8 and 0.2, a pair of smoothing weights that sums to one;
    // the fall pair below is 0.99 and 0.01.
    int16_t levelRiseOld = -228;
    int16_t levelRiseNew = -1648;
    int16_t levelFallOld = -10;
    int16_t levelFallNew = -4716;
    int16_t cleanFloor = -8000;
    int16_t subtractBias = 0;
    int16_t fillThreshold = 0;
    int16_t fillDecrement = 512;
    int16_t postFillThreshold = 512;
    int16_t postFillDecrement = 1024;
    int16_t updateHigh = 2048;
    int16_t updateLow = 0;
    int16_t updateSwitch = 32767;
    int16_t updateSteps = 4;
    int16_t e1Low = -11789;  // ln 10^-5
    // The step is rounded to Q10 before it is multiplied: 107 * 139 = 14873, and -11789 + 14873 =
    // 3084. Multiplying the exact step first would give 3051.
    int16_t e1High = 3084;   // e1Low + 107 steps of ln 10 / 17
    // One entry for each of the first frames after the very first, so initFrames - 1 in both
    // vectors.
    std::vector<int16_t> initNoiseWeight;
    std::vector<int16_t> initInputWeight;
    // Exclusive end channel of each band; a band starts where the previous one ended.
    std::vector<int16_t> bandEnds;
    std::vector<int16_t> bandOffsets;
    // Entry i pairs with entry i of updateInputWeight, and each pair sums to one: 0.95 with 0.05,
    // 0.98 with 0.02, 0.99 with 0.01, 0.995 with 0.005. Their length equals the default
    // updateSteps, so change all three together.
    std::vector<int16_t> updateNoiseWeight{-53, -21, -10, -5};
    std::vector<int16_t> updateInputWeight{-3068, -4006, -4716, -5425};
};

// The value must be above zero, as the logarithm of 0 has no integer result. Unlike roundQ this
// does not saturate, which is enough for the ratios and band widths used here.
inline int16_t q10Log(double value)
{
    return static_cast<int16_t>(std::lround(1024.0 * std::log(value)));
}

// The stage behind m channels: a running mean over the first frames, and
// three equal bands.
inline NoiseReduction makeNoiseReduction(int32_t m)
{
    NoiseReduction s;
    s.numChannels = m;
    // Frame f, counted from 0, is blended as f / (f + 1) of the old mean plus 1 / (f + 1) of the
    // input. At f = 1 both weights are one half, stored as -710. The 1.0 keeps the division out of
    // integers.
    for (int32_t f = 1; f < s.initFrames; ++f) {
        s.initNoiseWeight.push_back(q10Log(f / (f + 1.0)));
        s.initInputWeight.push_back(q10Log(1 / (f + 1.0)));
    }
    // Integer division makes the bands equal only to within a channel: 23 channels end at 7, 15
    // and 23. At least 3 channels are needed, or the first band is empty and its width has no
    // logarithm.
    s.bandEnds = {static_cast<int16_t>(m / 3), static_cast<int16_t>(2 * m / 3),
                  static_cast<int16_t>(m)};
    int32_t start = 0;
    for (int16_t end : s.bandEnds) {
        // The log of the band's width: 7 channels give 1993 and 8 give 2129.
        s.bandOffsets.push_back(q10Log(end - start));
        start = end;
    }
    return s;
}

// A complete set of sample-stage files.
struct SampleStageModel {
    SampleSettings settings;
    Window window;
    FFT fft;
    FilterBank bank;
    DCT dct;
    // Left empty by make; a test that wants the stage assigns makeNoiseReduction with the bank's
    // channel count.
    std::optional<NoiseReduction> noiseReduction;

    // 8 kHz, 10 ms shift, 25 ms window, 256-point FFT, 23 channels, 13
    // cepstra unless the settings say otherwise.
    static SampleStageModel make(const SampleSettings& s = SampleSettings())
    {
        // The tables are computed from the settings once, here. To get a consistent model with
        // other dimensions, change the settings before this call; changing them in the result
        // gives a mismatched one.
        SampleStageModel m;
        m.settings = s;
        // The window's output length is the transform size, not the window length, so 200 samples
        // go with 256 outputs by default.
        m.window = makeWindow(s.samplesInWindow, s.fftSize, s.foldWindow != 0);
        m.fft = makeFFT(s.fftSize);
        m.bank = makeFilterBank(s.numChannels, s.fftSize, s.sampleRate);
        m.dct = makeDCT(s.numChannels, s.numCepstra);
        return m;
    }
};

struct DeltaFilter {
    int32_t halfWidth = 2;
    int32_t numStatics = 13;
    int32_t featureLength = 39;
    int32_t replicateEdges = 1;
    int32_t useTaps = 0;
    std::vector<int16_t> deltaTaps;  // 2N + 1 (written only with useTaps)
    std::vector<int16_t> accelTaps;
};

// Regression taps with h = N/2: k / (2 sum k^2) in Q14 for |k| <= h, zeros
// out to N; the second order is that kernel convolved with itself.
inline DeltaFilter makeDeltaFilter(int32_t halfWidth, int32_t statics, int32_t length, bool taps,
                                   bool replicate)
{
    DeltaFilter f;
    f.halfWidth = halfWidth;
    f.numStatics = statics;
    f.featureLength = length;
    f.replicateEdges = replicate;
    f.useTaps = taps;
    // Without taps both vectors stay empty, and the writer skips them because useTaps is 0.
    if (!taps)
        return f;
    // Halving the width leaves room for the second order: convolving a kernel of reach h with
    // itself reaches 2h, which still fits within halfWidth on either side.
    const int32_t h = halfWidth / 2;
    double q = 0;
    for (int32_t k = 1; k <= h; ++k)
        q += 2.0 * k * k;
    std::vector<double> kernel(2 * halfWidth + 1, 0.0);
    // A halfWidth below 2 makes h and q zero; the test then yields a zero tap instead of 0 / 0.
    for (int32_t k = -h; k <= h; ++k)
        kernel[halfWidth + k] = q > 0 ? k / q : 0.0;
    std::vector<double> accel(2 * halfWidth + 1, 0.0);
    for (int32_t a = -h; a <= h; ++a)
        for (int32_t b = -h; b <= h; ++b)
            accel[halfWidth + a + b] += kernel[halfWidth + a] * kernel[halfWidth + b];
    // A halfWidth of 2 gives h = 1 and q = 2, so the delta taps are 0, -8192, 0, 8192, 0 and the
    // acceleration taps 4096, 0, -8192, 0, 4096.
    for (int32_t i = 0; i < 2 * halfWidth + 1; ++i) {
        f.deltaTaps.push_back(roundQ(16384 * kernel[i]));
        f.accelTaps.push_back(roundQ(16384 * accel[i]));
    }
    return f;
}

struct CepstralWarp {
    int32_t numStatics = 13;
    int32_t numUsed = 12;
};

// All matrix rows should have the same length, because the writer announces only the first row's.
// The counts are separate fields and are not derived from the vectors.
struct LinearTransform {
    int32_t numOutputs = 0;
    int32_t rowLength = 1;
    int32_t numRows = 0;
    int32_t numDiagonal = 0;
    int32_t shiftA = 6;
    int32_t offsetShift = 0;
    int32_t shiftB = 4;
    std::vector<int32_t> rowIndex;
    std::vector<int16_t> offsets;
    std::vector<std::vector<int16_t>> matrix;
};

// A diagonal transform of every feature: scale / 2^(shiftA + shiftB), offset 128.
inline LinearTransform makeDiagonalTransform(int32_t features, int16_t scale = 1024)
{
    // Each row holds a single value, which agrees with the default rowLength of 1. The default
    // scale of 1024 over 2^(6 + 4) is a gain of exactly one.
    LinearTransform t;
    t.numOutputs = features;
    t.numRows = features;
    t.numDiagonal = features;
    for (int32_t i = 0; i < features; ++i) {
        t.rowIndex.push_back(i);
        t.offsets.push_back(128);
        t.matrix.push_back({scale});
    }
    return t;
}

struct OutputTransforms {
    LinearTransform first;
    // Decides alone whether second is written; filling second without setting this leaves it out
    // of the file.
    bool hasSecond = false;
    LinearTransform second;
};

struct ChannelNorm {
    int32_t normShift = 10;
    int32_t meanRateShift = 7;
    int32_t varRateShift = 9;
    int32_t numLeading = 0;
    int32_t dim = 0;
    uint32_t minFrames = 0;
    int32_t adaptOnline = 0;
    int32_t normaliseVariance = 0;
    int32_t accumulateAll = 0;
    int32_t splitLeading = 0;
    std::vector<int16_t> means, stds, initialMeans, initialStds;
};

// Gives the current and the initial statistics the same values. The default deviation of 1024 is
// 2^normShift for the default shift.
inline ChannelNorm makeChannelNorm(int32_t dim, int16_t mean = 0, int16_t std = 1024)
{
    ChannelNorm c;
    c.dim = dim;
    c.means.assign(dim, mean);
    c.stds.assign(dim, std);
    c.initialMeans.assign(dim, mean);
    c.initialStds.assign(dim, std);
    return c;
}

struct EnergyStage {
    int32_t dim = 0;
    int32_t arrayLength = 0;
    int32_t scaleShift = 10;
    int32_t warmupFrames = 10;
    int32_t rateShift = 6;
    int32_t kept = 0;
    int16_t minRange = 256;
    int16_t rangeSlope = 0;
    int16_t rangeOffset = 0;
    int16_t shrink = 10;
    int16_t jumpFactor = 16384;
    std::vector<int16_t> slopes, offsets;
};

// Tracks dim means; the c0 mean sits a quarter of the range above the floor
// and every deviation is a fifth of the range plus 64.
inline EnergyStage makeEnergyStage(int32_t dim, int32_t normalisedDim)
{
    EnergyStage e;
    e.dim = dim;
    // One slot more than the normalised dimension, because slot 0 holds the c0 mean and the
    // deviations follow: 39 features need 40 entries.
    e.arrayLength = normalisedDim + 1;
    // Slopes are fractions of 2^scaleShift = 1024, so 205 is about a fifth and the 256 set in slot
    // 0 below is a quarter.
    e.slopes.assign(e.arrayLength, 205);
    e.offsets.assign(e.arrayLength, 64);
    e.slopes[0] = 256;
    e.offsets[0] = 0;
    return e;
}

// "bfx1": the front end's configuration.
struct FrontEndConfig {
    // Several values here repeat those in the stage records, such as the sample counts, numCepstra
    // and deltaHalfWidth. Nothing links the copies, so a test that wants a valid model changes
    // both.
    int32_t sampleRate = 8000;
    int32_t frameShiftMs = 10;
    int32_t windowMs = 25;
    int32_t samplesInShift = 80;
    int32_t samplesInWindow = 200;
    int32_t numCepstra = 13;
    int32_t featureLength = 39;
    int32_t cepstralShift = 7;
    int32_t featureDim = 39;
    int32_t minRingFrames = 5;
    int32_t ringSize = 32;
    int32_t deltaHalfWidth = 2;
    int32_t trackerLagFrames = 8;
    int32_t cnLag = 0;
    // This flag and hasCepstralWarp also decide whether writeFrontEnd includes the "bcp0" and
    // "bcw0" sub-files.
    int32_t hasEnergyStage = 0;
    int32_t hasCepstralWarp = 0;
    int32_t flushDeltaAtEnd = 1;
    int32_t altOutput = 0;
    int32_t channelCheck = 0;
    int32_t diagonalTransform = 1;
};

// A complete front end: 8 kHz, 10 ms shift, 25 ms window, 13 cepstra and
// their two orders of dynamics (N = 2, edges replicated), channel means
// only (c0's at a typical level), a diagonal transform of x / 16 + 128 to
// 39 bytes.
struct FrontEndModel {
    int32_t fixedPoint = 1;  // "bfty"
    FrontEndConfig config;
    // The stage records are built from literal dimensions, not from config, so changing config
    // later does not resize them.
    SampleStageModel sample = SampleStageModel::make();
    DeltaFilter delta = makeDeltaFilter(2, 13, 39, false, true);
    ChannelNorm channelNorm = typicalChannel();
    EnergyStage energy = makeEnergyStage(13, 39);     // written when config asks for it
    CepstralWarp cepstralWarp = {13, 12};              // likewise
    OutputTransforms output = diagonalOutput(39);

    static ChannelNorm typicalChannel()
    {
        ChannelNorm c = makeChannelNorm(39, 0, 1024);
        // Both copies are set so that the initial mean and the current one agree.
        c.means[0] = c.initialMeans[0] = 6000;
        return c;
    }

    static OutputTransforms diagonalOutput(int32_t features)
    {
        OutputTransforms t;
        // A scale of 64 over 2^(6 + 4) is the gain of 1/16.
        t.first = makeDiagonalTransform(features, 64);
        return t;
    }
};

// Stops at the first failed write. The int16_t fields passed by the callers widen here, so every
// scalar takes the same integer write.
inline bool writeInts(BinFileWriter* w, std::initializer_list<int32_t> values)
{
    for (int32_t v : values)
        if (BinFileWriter_WriteInt(w, v) != 1)
            return false;
    return true;
}

// Passes null for an empty vector, since data() may return anything then. The element size comes
// from T, so changing a field's vector type changes the file's layout.
template <typename T>
bool writeArray(BinFileWriter* w, const std::vector<T>& values)
{
    return BinFileWriter_WriteArray(w, values.empty() ? nullptr : values.data(),
                                    static_cast<uint32_t>(values.size()), sizeof(T)) == 1;
}

// The list order is the file's layout, here and in the overloads below: reordering it breaks the
// format even though it still compiles.
inline bool write(BinFileWriter* w, const SampleSettings& s)
{
    return writeInts(w, {s.sampleRate, s.samplesInShift, s.samplesInWindow, s.bufferLength,
                         s.fftSize, s.foldWindow, s.filterBankValue1, s.filterBankValue2,
                         s.numChannels, s.numCepstra, s.rawSamples, s.powerScale});
}

inline bool write(BinFileWriter* w, const Window& x)
{
    return writeInts(w, {x.windowLength, x.outputLength, x.fold}) && writeArray(w, x.halfWindow);
}

inline bool write(BinFileWriter* w, const FFT& x)
{
    return writeInts(w, {x.size, x.stages}) && writeArray(w, x.splitTwiddles) &&
           writeArray(w, x.twiddles) && writeArray(w, x.bitReverse);
}

// numWeights goes out from its field, not from weights.size(), which lets a test write a count
// that disagrees with the array.
inline bool write(BinFileWriter* w, const FilterBank& x)
{
    return writeInts(w, {x.numChannels, x.value1, x.value2, x.snapshotFlag, x.blockScaled,
                         x.snapshotValue1, x.snapshotValue2, x.numWeights, x.logShift,
                         x.logQuadratic, x.blockScaled2}) &&
           writeArray(w, x.weights) && writeArray(w, x.bounds);
}

inline bool write(BinFileWriter* w, const NoiseReduction& x)
{
    return writeInts(w, {x.numChannels, x.logShift, x.initFrames, x.updateDelay, x.adaptiveFloor,
                         x.powerGain, x.bandScoreFloor, x.scoreExpOffset, x.scoreOffset,
                         x.scoreNumWeight, x.scoreNumConst, x.scoreDenWeight, x.scoreDenConst,
                         x.speechThreshold, x.ringThreshold, x.noiseRateOffset, x.noiseRateMax,
                         x.prioriWeightPrev, x.prioriWeightPost, x.gainFloor, x.snrThreshold,
                         x.bandBias, x.levelStartOffset, x.levelRiseOld, x.levelRiseNew,
                         x.levelFallOld, x.levelFallNew, x.cleanFloor, x.subtractBias,
                         x.fillThreshold, x.fillDecrement, x.postFillThreshold,
                         x.postFillDecrement, x.updateHigh, x.updateLow, x.updateSwitch,
                         x.updateSteps, x.e1Low, x.e1High}) &&
           writeArray(w, x.initNoiseWeight) && writeArray(w, x.initInputWeight) &&
           writeArray(w, x.bandEnds) && writeArray(w, x.bandOffsets) &&
           writeArray(w, x.updateNoiseWeight) && writeArray(w, x.updateInputWeight);
}

inline bool write(BinFileWriter* w, const DCT& x)
{
    if (!writeInts(w, {x.numInputs, x.numCepstra, x.inputShift, x.c0Shift, x.matrixShift}))
        return false;
    // The matrix dimensions come from the matrix itself rather than from numCepstra. An empty
    // matrix has no row to measure, so numInputs stands in for the column count.
    const uint32_t rows = static_cast<uint32_t>(x.matrix.size());
    const uint32_t columns = rows == 0 ? static_cast<uint32_t>(x.numInputs)
                                       : static_cast<uint32_t>(x.matrix[0].size());
    if (BinFileWriter_WriteUnsignedInt(w, rows) != 1 ||
        BinFileWriter_WriteUnsignedInt(w, columns) != 1)
        return false;
    for (const auto& row : x.matrix)
        if (!writeArray(w, row))
            return false;
    return true;
}

inline bool write(BinFileWriter* w, const DeltaFilter& x)
{
    if (!writeInts(w, {x.halfWidth, x.numStatics, x.featureLength, x.replicateEdges, x.useTaps}))
        return false;
    // With useTaps at 0 the record ends after the integers, and that still counts as success.
    return !x.useTaps || (writeArray(w, x.deltaTaps) && writeArray(w, x.accelTaps));
}

inline bool write(BinFileWriter* w, const CepstralWarp& x)
{
    return writeInts(w, {x.numStatics, x.numUsed});
}

// Writes integers, row indices and offsets, then the matrix as its row count, its column count and
// one array per row, the same matrix layout as the DCT record. An empty matrix reports rowLength
// columns.
inline bool writeTransform(BinFileWriter* w, const LinearTransform& x)
{
    if (!writeInts(w, {x.numOutputs, x.rowLength, x.numRows, x.numDiagonal, x.shiftA,
                       x.offsetShift, x.shiftB}) ||
        !writeArray(w, x.rowIndex) || !writeArray(w, x.offsets))
        return false;
    const uint32_t columns = x.matrix.empty() ? static_cast<uint32_t>(x.rowLength)
                                              : static_cast<uint32_t>(x.matrix[0].size());
    if (BinFileWriter_WriteUnsignedInt(w, static_cast<uint32_t>(x.matrix.size())) != 1 ||
        BinFileWriter_WriteUnsignedInt(w, columns) != 1)
        return false;
    for (const auto& row : x.matrix)
        if (!writeArray(w, row))
            return false;
    return true;
}

// The flag goes between the two transforms, so a reader learns whether a second one follows before
// reaching it.
inline bool write(BinFileWriter* w, const OutputTransforms& x)
{
    return writeTransform(w, x.first) && writeInts(w, {x.hasSecond ? 1 : 0}) &&
           (!x.hasSecond || writeTransform(w, x.second));
}

inline bool write(BinFileWriter* w, const ChannelNorm& x)
{
    // The cast on minFrames is needed because a braced list refuses the narrowing from unsigned;
    // the bits are kept.
    return writeInts(w, {x.normShift, x.meanRateShift, x.varRateShift, x.numLeading, x.dim,
                         static_cast<int32_t>(x.minFrames), x.adaptOnline, x.normaliseVariance,
                         x.accumulateAll, x.splitLeading}) &&
           writeArray(w, x.means) && writeArray(w, x.stds) && writeArray(w, x.initialMeans) &&
           writeArray(w, x.initialStds);
}

inline bool write(BinFileWriter* w, const EnergyStage& x)
{
    return writeInts(w, {x.dim, x.arrayLength, x.scaleShift, x.warmupFrames, x.rateShift, x.kept,
                         x.minRange, x.rangeSlope, x.rangeOffset, x.shrink, x.jumpFactor}) &&
           writeArray(w, x.slopes) && writeArray(w, x.offsets);
}

inline bool write(BinFileWriter* w, const FrontEndConfig& c)
{
    return writeInts(w, {c.sampleRate, c.frameShiftMs, c.windowMs, c.samplesInShift,
                         c.samplesInWindow, c.numCepstra, c.featureLength, c.cepstralShift,
                         c.featureDim, c.minRingFrames, c.ringSize, c.deltaHalfWidth,
                         c.trackerLagFrames, c.cnLag, c.hasEnergyStage, c.hasCepstralWarp,
                         c.flushDeltaAtEnd, c.altOutput, c.channelCheck, c.diagonalTransform});
}

// One record set as a sub-file; false when any write failed.
template <typename Record>
bool writeSubFile(DVKTar* tar, const char* tag, const Record& record, const char* prefix = nullptr)
{
    BinFileWriter* w = BinFileWriter_Create(tar, tag, prefix);
    if (w == nullptr)
        return false;
    // The overload is found through the record's namespace when the template is instantiated, so
    // write functions declared further down also work.
    const bool ok = write(w, record);
    // The writer is deleted before ok is tested, so it is released even when the record failed.
    // Success is 0 for this call but 1 for the write calls.
    return BinFileWriter_Delete(w) == 0 && ok;
}

// Stops at the first sub-file that fails and leaves the earlier ones in the tar.
inline bool writeSampleStage(DVKTar* tar, const SampleStageModel& m, const char* prefix = nullptr)
{
    return writeSubFile(tar, "bsc0", m.settings, prefix) &&
           writeSubFile(tar, "bh0", m.window, prefix) && writeSubFile(tar, "bfc0", m.fft, prefix) &&
           writeSubFile(tar, "bmt0", m.bank, prefix) && writeSubFile(tar, "bdc0", m.dct, prefix) &&
           (!m.noiseReduction || writeSubFile(tar, "bns0", *m.noiseReduction, prefix));
}

// Wraps the lone integer of "bfty" in a type of this namespace, because a plain int32_t would not
// lead writeSubFile's lookup to the overload below.
struct FixedPointFlag {
    int32_t value;
};

inline bool write(BinFileWriter* w, const FixedPointFlag& f) { return writeInts(w, {f.value}); }

// Every sub-file of a front end ("bfty", "bfx1" and the stages).
inline bool writeFrontEnd(DVKTar* tar, const FrontEndModel& m, const char* prefix = nullptr)
{
    // The energy and warp records always exist in the model, but only the config flags put them in
    // the archive. A failure skips everything after it.
    return writeSubFile(tar, "bfty", FixedPointFlag{m.fixedPoint}, prefix) &&
           writeSubFile(tar, "bfx1", m.config, prefix) && writeSampleStage(tar, m.sample, prefix) &&
           writeSubFile(tar, "bdf0", m.delta, prefix) &&
           writeSubFile(tar, "bch0", m.channelNorm, prefix) &&
           (!m.config.hasEnergyStage || writeSubFile(tar, "bcp0", m.energy, prefix)) &&
           (!m.config.hasCepstralWarp || writeSubFile(tar, "bcw0", m.cepstralWarp, prefix)) &&
           writeSubFile(tar, "bld0", m.output, prefix);
}

} // namespace frontend_model
