// Every stage's vector kernels against its portable code, bit for bit, on
// random, full-scale and adversarial inputs and on tables anywhere in the
// range the loaders accept.
#include "core/brevit/frontend/fe_simd.h"

#include "core/brevit/frontend/cepstrum_dct.h"
#include "core/brevit/frontend/channel_norm.h"
#include "core/brevit/frontend/fe_fixed_math.h"
#include "core/brevit/frontend/fe_sample_stage.h"
#include "core/brevit/frontend/filter_bank.h"
#include "core/brevit/frontend/frame_window.h"
#include "core/brevit/frontend/spectrum_stage.h"
#include "tests/brevit/frontend/frontend_test_util.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs run() at the portable level and at every vector level this machine
// has: each must give what the portable level gives.
template <typename Run>
void expectEveryLevelAgrees(Run run, const std::string& what)
{
    // The level is process-wide state, so the one in force on entry is kept and put back at the
    // end; otherwise later tests would run at whatever level the loop finished on.
    const int32_t saved = FESimd_Level();
    // The portable result is taken first and becomes the reference. Since run() is called again
    // for each vector level, it has to be repeatable: fresh output buffers, and a reset of any
    // state that one call leaves for the next.
    FESimd_SetLevel(kFESimdScalar);
    const auto expected = run();
    for (int32_t level = kFESimdSSE2; level <= FESimd_MaxLevel(); ++level) {
        // FESimd_SetLevel returns the level it settled on after clipping. Checking it proves that
        // the comparison below runs the level named in its message and not a lower one a second
        // time.
        ASSERT_EQ(FESimd_SetLevel(level), level);
        EXPECT_EQ(run(), expected) << what << " at level " << level;
    }
    FESimd_SetLevel(saved);
}

// Both bounds are inclusive. The generator is taken by reference and moves on with each call, so
// an extra call in the middle of a test changes the data of the calls after it, though a fixed
// seed still gives the same data on each run.
std::vector<int16_t> randomInt16(std::mt19937& random, size_t count, int32_t lo = -32768,
                                 int32_t hi = 32767)
{
    std::uniform_int_distribution<int32_t> d(lo, hi);
    std::vector<int16_t> v(count);
    for (auto& x : v)
        x = static_cast<int16_t>(d(random));
    return v;
}

class FESimdTest : public FrontEndTest {};

TEST_F(FESimdTest, LevelIsClippedToWhatTheMachineHas)
{
    const int32_t saved = FESimd_Level();
    // Requests outside the range are clipped at both ends, not refused: -3 lands on the portable
    // level and 99 on the machine's highest. The return value is the clipped level, which
    // expectEveryLevelAgrees relies on.
    EXPECT_EQ(FESimd_SetLevel(-3), kFESimdScalar);
    EXPECT_EQ(FESimd_Level(), kFESimdScalar);
    EXPECT_EQ(FESimd_SetLevel(99), FESimd_MaxLevel());
    FESimd_SetLevel(saved);
}

// The log as first written: normalised one doubling or halving at a time,
// the polynomial in 64 bits.
int16_t referenceLog(int32_t value, int32_t exponent, int32_t q, int32_t quadratic)
{
    // Zero and negative values have no logarithm; they give 0 whatever the exponent and q, and
    // leaving here also keeps the doubling loop below from running forever on 0.
    if (value < 1)
        return 0;
    // Brings v into 16384..32767 while n counts doublings less halvings. A value of 5 is doubled
    // 12 times to 20480, so n is 12; 100000 is halved twice to 25000, so n is -2. Bits shifted out
    // by a halving are dropped without rounding.
    int32_t v = value;
    int32_t n = 0;
    while (v < 16384) {
        v <<= 1;
        ++n;
    }
    while (v > 32767) {
        v >>= 1;
        --n;
    }
    // The offset above 16384 lies in 0..16383, so it is a fraction with 14 bits, and it is 0 for
    // exact powers of two.
    const int64_t m = v - 16384;
    int64_t p = 0;
    if (quadratic) {
        // Two roundings are folded into the constants. 999309312 is 30496 * 32768 + 16384, so the
        // inner shift rounds to nearest, and the trailing 16384 is the half for the shift by 15
        // that is applied to p further down.
        p = m * ((999309312 - 7783 * m) >> 15) + 16384;
    } else {
        static constexpr int64_t kCoefficients[5] = {32739, -16055, 9361, -4360, 1028};
        // t holds successive powers of m, rounded back to 14 fraction bits after each product. For
        // m = 8192 it runs 8192, 4096, 2048, 1024, 512, so the five coefficients weigh m up to its
        // fifth power.
        int64_t t = m;
        for (int i = 0; i < 5; ++i) {
            p += kCoefficients[i] * t;
            t = (m * t + 8192) >> 14;
        }
    }
    // 158998 is 14 * 11357, which cancels the 14 doublings of value 1, so its log is 0 at exponent
    // 0. The leading term is half of the final divisor and needs q at most 13. For value 2,
    // exponent 0 and q 10: n is 13, r is 8 + 158998 - 147641 = 11365, and 11365 >> 4 gives 710. A
    // larger exponent lowers the result.
    const int64_t r = (int64_t{1} << (13 - q)) + 158998 - 11357 * int64_t{n + exponent} + (p >> 15);
    return FEFix_Clip16(r >> (14 - q));
}

TEST_F(FESimdTest, FixedLogMatchesTheStepwiseNormalisation)
{
    // The dense run covers the values below 1 and both edges of the normalised range, 16384 and
    // 32768, so the cases of doubling, halving and neither are met one value at a time.
    std::vector<int32_t> values;
    for (int32_t v = -2; v <= 40000; ++v)
        values.push_back(v);
    // The number of shifts changes at powers of two, so values just below and above each are
    // tried. The loop ends at 30 because 1 << 31 does not fit in int32_t.
    for (int32_t b = 14; b <= 30; ++b)
        for (int32_t d = -2; d <= 2; ++d)
            values.push_back((1 << b) + d);
    values.push_back(INT32_MAX);
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> any(1, INT32_MAX);
    for (int i = 0; i < 20000; ++i)
        values.push_back(any(random));
    // About 60,000 values go through 36 settings, so ASSERT stops at the first mismatch instead of
    // printing a flood. The exponents of -300 and 300 push the result beyond 16 bits at q 10 and
    // 13, which exercises the final clip.
    for (int32_t exponent : {-300, -16, 0, 7, 18, 300})
        for (int32_t q : {0, 10, 13})
            for (int32_t quadratic : {0, 1})
                for (int32_t v : values)
                    ASSERT_EQ(FixedLog(v, exponent, q, quadratic),
                              referenceLog(v, exponent, q, quadratic))
                        << v << " e " << exponent << " q " << q << " quadratic " << quadratic;
}

TEST_F(FESimdTest, FixedLogsMatchOneByOne)
{
    std::mt19937 random(17);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    // Values below 1 sit next to positive ones, so a block handled in one go has to give 0 in some
    // lanes and a logarithm in others.
    std::vector<int32_t> values = {0, -1, 1, 2, 16383, 16384, 32767, 32768, INT32_MAX, INT32_MIN};
    for (int32_t b = 0; b <= 30; ++b)
        for (int32_t d = -1; d <= 1; ++d)
            values.push_back((1 << b) + d);
    // The shift spreads the sizes: at 0 the full 32-bit range remains, at 30 just -2..1. The sign
    // survives, so about half of the values stay negative.
    for (int i = 0; i < 3000; ++i)
        values.push_back(any(random) >> (i % 31));
    // Exponents inside and outside the range the vector path takes.
    for (int32_t exponent : {-40000, -31999, -16, 0, 18, 31999, 40000})
        for (int32_t q : {0, 10, 13})
            for (int32_t quadratic : {0, 1}) {
                // FixedLog itself gives the expected values, and the preceding test ties it to the
                // stepwise reference, so the batch form is checked against that chain and not
                // merely between levels.
                std::vector<int16_t> expected;
                for (int32_t v : values)
                    expected.push_back(FixedLog(v, exponent, q, quadratic));
                // Lengths with and without a part block of four, and past
                // eight with the last eight taken again.
                for (size_t count : {values.size(), size_t{31}, size_t{15}, size_t{9}, size_t{8}, size_t{7}, size_t{3}})
                    expectEveryLevelAgrees(
                        [&] {
                            // The filler makes an element that was not written stand out; a zero
                            // could pass for the log of a value below 1.
                            std::vector<int16_t> out(count, 0x5A5A);
                            FixedLogs(values.data(), static_cast<int32_t>(count), exponent, q,
                                      quadratic, out.data());
                            // The level comparison alone would miss an error that the portable
                            // batch code shares with the vector code. Here expected may be longer
                            // than out, and just its first count entries are compared.
                            EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin()));
                            return out;
                        },
                        "e " + std::to_string(exponent) + " q " + std::to_string(q));
            }
}

TEST_F(FESimdTest, MagnitudeSpectrum)
{
    std::mt19937 random(5);
    std::vector<std::pair<std::string, std::vector<int16_t>>> inputs;
    inputs.reserve(4);
    inputs.emplace_back("random", randomInt16(random, 2 * 4096));
    inputs.emplace_back("quiet", randomInt16(random, 2 * 4096, -200, 200));
    // With both parts at -32768 the squares add up to 2^31, one more than a signed 32-bit sum can
    // hold.
    inputs.emplace_back("full scale", std::vector<int16_t>(2 * 64, -32768));
    std::vector<int16_t> sweep;  // every real part against a few imaginary ones
    for (int32_t im : {0, 1, -181, 32767, -32768})
        for (int32_t re = -32768; re <= 32767; ++re) {
            sweep.push_back(static_cast<int16_t>(re));
            sweep.push_back(static_cast<int16_t>(im));
        }
    inputs.emplace_back("sweep", sweep);
    // Each input is run whole and then cut to its first 7 bins and its first one. The stage is
    // created with twice the bin count because the data holds a real and an imaginary value per
    // bin.
    for (const auto& [name, fft] : inputs) {
        // Bin counts with and without a part block of four.
        for (int32_t bins : {static_cast<int32_t>(fft.size() / 2), 7, 1}) {
            SpectrumStage* stage = SpectrumStage_Create(2 * bins);
            ASSERT_NE(stage, nullptr);
            // Pins the mode the stage is created with, so a changed default fails here instead of
            // quietly moving the comparison to other kernels.
            ASSERT_EQ(stage->mode, 4);
            expectEveryLevelAgrees(
                [&] {
                    // The output has one slot more than there are bins, filled with a marker. As
                    // the whole vector is compared, a level that writes to that slot differently
                    // from the portable code is caught.
                    std::vector<uint32_t> out(bins + 1, 0xA5A5A5A5u);
                    SpectrumStage_Apply(stage, fft.data(), out.data());
                    return out;
                },
                name + " " + std::to_string(bins));
            SpectrumStage_Destroy(stage);
        }
    }
}

TEST_F(FESimdTest, Window)
{
    std::mt19937 random(7);
    struct Shape {
        const char* name;
        frontend_model::Window window;
    };
    std::vector<Shape> shapes = {
        {"hamming 200 in 256", frontend_model::makeWindow(200, 256, false)},
        {"hamming 200 folded to 128", frontend_model::makeWindow(200, 128, true)},
        {"22 in 30", frontend_model::makeWindow(22, 30, false)},
        {"22 folded to 13", frontend_model::makeWindow(22, 13, true)},
        {"2 in 2", frontend_model::makeWindow(2, 2, false)},
    };
    frontend_model::Window adversarial = frontend_model::makeWindow(50, 64, false);
    // A 50-sample window has a table of 25 entries, one half of it. Entry 0 is forced to -32768,
    // whose negation does not fit in 16 bits and whose product with a -32768 sample is 2^30.
    adversarial.halfWindow = randomInt16(random, 25);
    adversarial.halfWindow[0] = -32768;
    shapes.push_back({"random table", adversarial});
    // The previous push_back stored a copy, so the same object can be refilled for the next shape
    // without changing the one already listed.
    adversarial.halfWindow.assign(25, -32768);
    shapes.push_back({"all -32768", adversarial});

    for (const Shape& shape : shapes) {
        FrameWindow* window = loadRecord("bh0", shape.window, FrameWindow_LoadFromBinFile);
        ASSERT_NE(window, nullptr) << shape.name;
        const size_t w = window->windowLength;
        std::vector<std::pair<std::string, std::vector<int16_t>>> inputs;
        inputs.emplace_back("random", randomInt16(random, w));
        inputs.emplace_back("full scale", std::vector<int16_t>(w, -32768));
        inputs.emplace_back("zero", std::vector<int16_t>(w, 0));
        // Every block exponent: peaks from 1 to 2^14.
        for (int32_t bits = 0; bits <= 14; ++bits) {
            // Samples are drawn from -2^bits to 2^bits - 1 and the middle one is then set to
            // 2^bits, so the peak is exactly that. For bits = 3 the draw is -8..7 and the middle
            // sample is 8.
            std::vector<int16_t> x = randomInt16(random, w, -(1 << bits), (1 << bits) - 1);
            x[w / 2] = static_cast<int16_t>(1 << bits);
            inputs.emplace_back("peak 2^" + std::to_string(bits), x);
        }
        for (const auto& [name, in] : inputs)
            expectEveryLevelAgrees(
                [&] {
                    std::vector<int16_t> out(window->outputLength, 0x5A5A);
                    const int32_t k = FrameWindow_Apply(window, in.data(), out.data());
                    // The returned exponent is appended to the samples so that the level
                    // comparison covers it too; equal samples with different exponents would mean
                    // different signals.
                    out.push_back(static_cast<int16_t>(k));
                    return out;
                },
                std::string(shape.name) + " " + name);
        FrameWindow_Destroy(window);
    }
}

// Channels with random bounds (equal neighbours included) and random
// weights anywhere in int16.
frontend_model::FilterBank randomBank(std::mt19937& random, int32_t channels, uint32_t first,
                                      uint32_t maxStep)
{
    frontend_model::FilterBank b;
    b.numChannels = channels;
    std::uniform_int_distribution<uint32_t> step(0, maxStep);
    // There are channels + 2 bounds, and channel c spans bounds[c] up to but not including
    // bounds[c + 2], so neighbours overlap. With bounds 3, 5, 5, 9, channel 0 has two weights and
    // channel 1 has four, stored one after the other. A step of 0 makes equal neighbours.
    b.bounds.push_back(first);
    for (int32_t i = 0; i <= channels; ++i)
        b.bounds.push_back(b.bounds.back() + step(random));
    for (int32_t c = 0; c < channels; ++c) {
        const auto w = randomInt16(random, b.bounds[c + 2] - b.bounds[c]);
        b.weights.insert(b.weights.end(), w.begin(), w.end());
    }
    b.numWeights = static_cast<int32_t>(b.weights.size());
    if (b.numWeights == 0) {  // the loader wants at least one weight
        // Reached when each step came out as 0. The last bound is the upper end of the last
        // channel alone, so raising it by one adds exactly one bin there, matched by the single
        // weight.
        b.bounds.back() += 1;
        b.weights.push_back(-32768);
        b.numWeights = 1;
    }
    return b;
}

TEST_F(FESimdTest, FilterBank)
{
    std::mt19937 random(3);
    std::vector<std::pair<std::string, frontend_model::FilterBank>> banks;
    banks.emplace_back("mel 23", frontend_model::makeFilterBank(23, 256, 8000));
    banks.emplace_back("mel 40 of 512", frontend_model::makeFilterBank(40, 512, 16000));
    banks.emplace_back("random", randomBank(random, 17, 3, 9));
    banks.emplace_back("random narrow", randomBank(random, 30, 0, 2));
    banks.emplace_back("random wide", randomBank(random, 3, 5, 60));
    banks.emplace_back("one channel", randomBank(random, 1, 2, 30));
    frontend_model::FilterBank loud = randomBank(random, 6, 1, 20);
    loud.weights.assign(loud.weights.size(), -32768);
    banks.emplace_back("all -32768", loud);

    for (auto& [name, record] : banks) {
        // The spectrum runs three bins past the last bound, so it is longer than what the channels
        // cover.
        const uint32_t bins = record.bounds.back() + 3;
        std::vector<std::pair<std::string, std::vector<uint32_t>>> spectra;
        auto uniform = [&](uint32_t lo, uint32_t hi) {
            std::uniform_int_distribution<uint32_t> d(lo, hi);
            std::vector<uint32_t> s(bins);
            for (auto& v : s)
                v = d(random);
            return s;
        };
        spectra.emplace_back("magnitudes", uniform(0, 32767));
        spectra.emplace_back("quiet", uniform(0, 40));
        spectra.emplace_back("zero", std::vector<uint32_t>(bins, 0));
        spectra.emplace_back("all 32767", std::vector<uint32_t>(bins, 32767));
        std::vector<uint32_t> one = uniform(0, 32767);
        // The bin changed is the last one the bank covers. Code that picks a 16-bit path by
        // looking at the magnitudes has to look as far as the end of the range to notice it.
        one[record.bounds.back() - 1] = 32768;  // one bin past int16
        spectra.emplace_back("one bin 32768", one);
        spectra.emplace_back("powers", uniform(0, 0x7FFFFFFF));
        for (int32_t blockScaled : {0, 1})
            for (int32_t quadratic : {0, 1}) {
                // These settings are part of the record, so the bank is loaded afresh for each of
                // the four combinations. The log shift goes with the log form: 13 for the
                // quadratic one, 10 for the other.
                record.blockScaled = blockScaled;
                record.logQuadratic = quadratic;
                record.logShift = quadratic ? 13 : 10;
                FilterBank* bank = loadRecord("bmt0", record, FilterBank_LoadFromBinFile);
                ASSERT_NE(bank, nullptr) << name;
                for (const auto& [spectrumName, s] : spectra)
                    for (int32_t exponent : {-7, 0, 9})
                        expectEveryLevelAgrees(
                            [&] {
                                std::vector<int16_t> out(bank->numChannels, 0x5A5A);
                                FilterBank_Apply(bank, exponent, s.data(), out.data());
                                return out;
                            },
                            name + " " + spectrumName + " block " + std::to_string(blockScaled) +
                                " e " + std::to_string(exponent));
                FilterBank_Destroy(bank);
            }
    }
}

TEST_F(FESimdTest, CosineTransform)
{
    std::mt19937 random(9);
    std::vector<std::pair<std::string, frontend_model::DCT>> tables;
    tables.emplace_back("23 to 13", frontend_model::makeDCT(23, 13));
    tables.emplace_back("31 to 13", frontend_model::makeDCT(31, 13));
    tables.emplace_back("40 to 20", frontend_model::makeDCT(40, 20));
    tables.emplace_back("5 to 3", frontend_model::makeDCT(5, 3));
    frontend_model::DCT adversarial = frontend_model::makeDCT(19, 9);
    // Only the matrix entries are replaced; the dimensions and shifts stay as makeDCT set them, so
    // the record still has a consistent shape.
    for (auto& row : adversarial.matrix)
        row = randomInt16(random, row.size());
    tables.emplace_back("random matrix", adversarial);
    for (auto& row : adversarial.matrix)
        row.assign(row.size(), -32768);
    tables.emplace_back("all -32768", adversarial);
    // Sums of up to 3 x 2^30: past 32 signed bits, inside 32 unsigned ones.
    frontend_model::DCT three = frontend_model::makeDCT(3, 3);
    for (auto& row : three.matrix)
        row.assign(row.size(), -32768);
    // One weight of the opposite sign makes row 1 add products of both signs for inputs that share
    // a sign, while the other rows add products of one sign.
    three.matrix[1][2] = 32767;
    tables.emplace_back("three at -32768", three);
    frontend_model::DCT shifts = frontend_model::makeDCT(16, 4);
    // With the two smaller shifts at 0 and the matrix shift at 30, the scaling is left to one
    // large shift, far from the way the other tables divide it.
    shifts.inputShift = 0;
    shifts.c0Shift = 0;
    shifts.matrixShift = 30;
    tables.emplace_back("shift 30", shifts);

    for (const auto& [name, record] : tables) {
        CepstrumDCT* dct = loadRecord("bdc0", record, CepstrumDCT_LoadFromBinFile);
        ASSERT_NE(dct, nullptr) << name;
        const size_t m = dct->numInputs;
        std::vector<std::pair<std::string, std::vector<int16_t>>> inputs;
        inputs.emplace_back("log energies", randomInt16(random, m, -3000, 12000));
        inputs.emplace_back("small", randomInt16(random, m, -3, 3));
        inputs.emplace_back("full range", randomInt16(random, m));
        inputs.emplace_back("all -32768", std::vector<int16_t>(m, -32768));
        inputs.emplace_back("all 32767", std::vector<int16_t>(m, 32767));
        for (const auto& [inputName, in] : inputs)
            expectEveryLevelAgrees(
                [&] {
                    std::vector<int16_t> out(dct->numCepstra, 0x5A5A);
                    CepstrumDCT_Apply(dct, in.data(), out.data());
                    return out;
                },
                name + " " + inputName);
        CepstrumDCT_Destroy(dct);
    }
}

// Mean subtraction without deviations: every level gives x - mean clipped
// to 16 bits (the portable rule, checked on its own too), over dimensions
// around the eight-lane steps and differences past both ends.
TEST_F(FESimdTest, ChannelNormalisation)
{
    std::mt19937 random(12);
    for (const int32_t dim : {1, 7, 8, 9, 13, 16, 39}) {
        frontend_model::ChannelNorm record = frontend_model::makeChannelNorm(dim);
        // The running and the initial means get the same random values, so the starting means are
        // the same whichever of the two is used. They span the full 16-bit range.
        record.means = record.initialMeans = randomInt16(random, static_cast<size_t>(dim));
        ChannelNorm* cn = loadRecord("bch0", record, ChannelNorm_LoadFromBinFile);
        ASSERT_NE(cn, nullptr) << dim;
        // The expected values below hold for plain mean subtraction, so the test first makes sure
        // that the loaded record does not ask for division by deviations.
        ASSERT_EQ(cn->normaliseVariance, 0);
        for (const auto& in : {randomInt16(random, static_cast<size_t>(dim)),
                               std::vector<int16_t>(static_cast<size_t>(dim), -32768),
                               std::vector<int16_t>(static_cast<size_t>(dim), 32767)}) {
            std::vector<int16_t> want(static_cast<size_t>(dim));
            // The subtraction is done in int, where it cannot overflow: -32768 - 32767 is -65535,
            // which then clips to -32768. The want vector is worked out once for all levels, so
            // the Normalise calls below must leave the means as they are.
            for (int32_t i = 0; i < dim; ++i)
                want[i] = static_cast<int16_t>(std::clamp(in[i] - cn->means[i], -32768, 32767));
            expectEveryLevelAgrees(
                [&] {
                    // The extra last element is a marker. It is left out of the comparison with
                    // want but stays in the returned vector, so a level that writes past the
                    // dimension differs from the portable result.
                    std::vector<int16_t> out(static_cast<size_t>(dim) + 1, 0x5A5A);
                    EXPECT_EQ(ChannelNorm_Normalise(cn, in.data(), 0, out.data()), 1);
                    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.end() - 1), want) << dim;
                    return out;
                },
                "dimension " + std::to_string(dim));
        }
        ChannelNorm_Destroy(cn);
    }
}

// The whole stage, samples to cepstra and tracker bits, over speech-like
// input, loud noise, clipping steps and digital silence.
TEST_F(FESimdTest, SampleStage)
{
    using frontend_model::SampleStageModel;
    std::mt19937 random(13);
    const double pi = std::acos(-1.0);
    std::vector<int16_t> signal;
    for (int i = 0; i < 8000; ++i) {
        const double t = i / 8000.0;
        double v = 0;
        // Twelve harmonics of 140 Hz at 8000 samples a second, with amplitudes falling as 1/h.
        // Even if their peaks coincided the sum would stay below 12,500, so the cast to 16 bits
        // cannot overflow.
        for (int h = 1; h <= 12; ++h)
            v += 4000.0 / h * std::sin(2 * pi * 140 * h * t);
        signal.push_back(static_cast<int16_t>(std::lround(v)));
    }
    const auto noise = randomInt16(random, 4000);
    signal.insert(signal.end(), noise.begin(), noise.end());
    // Silence here means a constant value, not zero, so a check for equal neighbours and a check
    // for zeros give different answers on it.
    signal.insert(signal.end(), 800, 1234);  // digital silence
    for (int i = 0; i < 800; ++i)
        signal.push_back(i % 16 < 8 ? 32767 : -32768);

    // Runs of equal samples, 29 to 34 long, at every offset within a shift
    // and across shift boundaries.
    for (int32_t length = 29; length <= 34; ++length)
        for (int32_t offset = 0; offset < 90; offset += 7) {
            // Each block is 200 samples, two and a half shifts of 80, so successive blocks start
            // alternately on the frame grid and halfway between. The longest run ends at 84 + 34 =
            // 118, well inside its block.
            std::vector<int16_t> x = randomInt16(random, 200, -3000, 3000);
            std::fill(x.begin() + offset, x.begin() + offset + length, x[offset]);
            signal.insert(signal.end(), x.begin(), x.end());
        }
    // A raw window whose squares pass 2^30 by a little: quartered once, after
    // which the small samples' squares lose their low bits (a sum that
    // skipped the quartering reads louder). After zeros, on the 80-sample
    // frame grid.
    signal.resize((signal.size() / 80 + 3) * 80, 0);
    // The -32768 squares to exactly 2^30 by itself, so the nonzero samples after it carry the sum
    // past that limit; each 352 adds 123904. The zeros in front keep earlier signal out of the
    // sum.
    signal.insert(signal.end(), 40, 0);
    signal.push_back(-32768);
    signal.insert(signal.end(), 400, 352);

    frontend_model::SampleSettings folded;
    folded.fftSize = 128;
    folded.foldWindow = 1;
    frontend_model::SampleSettings raw;
    raw.rawSamples = 1;
    for (const auto& settings : {frontend_model::SampleSettings(), folded, raw}) {
        ArchiveFixture archive;
        frontend_fixture::addSampleStage(archive, SampleStageModel::make(settings));
        archive.finish();
        // The archive has to be finished before it is opened for reading. It is closed again
        // before the stage is first used, so the stage must not depend on the open archive after
        // loading.
        DVKTar* tar = archive.openForRead();
        FEFixSampleStage* stage = FEFixSampleStage_LoadFromBinFile(tar, nullptr);
        archive.close(tar);
        ASSERT_NE(stage, nullptr);
        expectEveryLevelAgrees(
            [&] {
                FEFixSampleStage_Reset(stage);  // the tracker adapts across utterances
                FEFixSampleStage_StartUtterance(stage);
                std::vector<int32_t> trace;
                // The row is declared outside the loop and is traced after each feed. When a feed
                // gives no frame, the trace records what the buffer then holds, so a stray write
                // to it at one level shows up as a difference.
                std::vector<int16_t> row(stage->numCepstra);
                const size_t shift = stage->samplesInShift;
                // Feeds one shift at a time and leaves out a final part shift, since FeedSamples
                // is handed just a pointer and reads from it without knowing where the signal
                // ends.
                for (size_t at = 0; at + shift <= signal.size(); at += shift) {
                    uint8_t flags = 0;
                    const int32_t status =
                        FEFixSampleStage_FeedSamples(stage, &signal[at], row.data(), &flags);
                    trace.push_back(status);
                    trace.push_back(flags);
                    // An energy read before the first frame would come from the preceding run at
                    // another level, and the traces could then differ with no fault in the
                    // kernels.
                    if (status != kFEStatusNoFrame)  // else the last utterance's
                        trace.push_back(FEFixSampleStage_GetEnergy(stage));
                    trace.insert(trace.end(), row.begin(), row.end());
                }
                return trace;
            },
            settings.foldWindow ? "folded" : (settings.rawSamples ? "raw" : "default"));
        FEFixSampleStage_Destroy(stage);
    }
}

} // namespace
