/*
 * Drives the fixed-point sample stage from archive to cepstra. Synthetic models are written to an
 * archive and loaded back, then either refused by the loader or fed 80 samples at a time, with the
 * returned status, row and flags compared with the stage's own fields. A live stage goes through
 * load, StartUtterance, feeds and Destroy in that order; the window contents, the last sample and
 * the frame count carry over between feeds. The last test sets synthesised speech against a
 * double-precision model of the same chain.
 */
#include "core/brevit/frontend/fe_sample_stage.h"

#include "core/brevit/frontend/fe_simd.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/brevit/frontend/frontend_test_util.h"
#include "tests/support/param_block_builder.h"

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using frontend_model::SampleStageModel;

// Gives the tests a way to turn a model into a loaded stage and to feed it. Going through a real
// archive means that the loader's checks run on each model too.
class SampleStageTest : public FrontEndTest {
protected:
    // Returns null when the archive cannot be opened or the loader refuses the model. The archive
    // is closed and gone before the caller sees the stage, so the stage has to work without it.
    // The caller owns the stage and must destroy it.
    FEFixSampleStage* load(const SampleStageModel& model)
    {
        ArchiveFixture archive;
        frontend_fixture::addSampleStage(archive, model);
        archive.finish();
        DVKTar* tar = archive.openForRead();
        FEFixSampleStage* stage = tar != nullptr ? FEFixSampleStage_LoadFromBinFile(tar, nullptr)
                                                 : nullptr;
        archive.close(tar);
        return stage;
    }

    // Feeds one shift; returns the status, the row and the flags.
    struct Fed {
        int32_t status;
        std::vector<int16_t> row;
        // Bit 2 marks speech; the FeedCepstra test ties the returned status to it.
        uint8_t flags;
    };
    // x must hold one full shift, because only its pointer is passed on and a short vector would
    // be read past its end.
    Fed feed(FEFixSampleStage* stage, const std::vector<int16_t>& x)
    {
        // The fill values make outputs that a call leaves unwritten stand out, where zeros could
        // pass for results.
        Fed f{0, std::vector<int16_t>(stage->numCepstra, 0x5A5A), 0xEE};
        f.status = FEFixSampleStage_FeedSamples(stage, x.data(), f.row.data(), &f.flags);
        return f;
    }
};

// Draws from -amplitude to amplitude inclusive, so amplitude must stay within int16. At the
// default 3000 two neighbours are equal about once in 6001 draws, which keeps accidental silence
// runs out of the tests. The caller's generator advances, so successive shifts differ.
std::vector<int16_t> noise(int count, std::mt19937& random, int amplitude = 3000)
{
    std::uniform_int_distribution<int> d(-amplitude, amplitude);
    std::vector<int16_t> x(count);
    for (auto& v : x)
        v = static_cast<int16_t>(d(random));
    return x;
}

TEST_F(SampleStageTest, FirstTwoShiftsOnlyFillTheWindow)
{
    FEFixSampleStage* stage = load(SampleStageModel::make());
    ASSERT_NE(stage, nullptr);
    FEFixSampleStage_StartUtterance(stage);
    std::mt19937 random(1);
    // Two shifts bring 160 samples, too few for the 200-sample window; the third brings the total
    // to 240.
    EXPECT_EQ(feed(stage, noise(80, random)).status, kFEStatusNoFrame);
    EXPECT_EQ(feed(stage, noise(80, random)).status, kFEStatusNoFrame);
    const Fed third = feed(stage, noise(80, random));
    EXPECT_TRUE(third.status == kFEStatusSpeech || third.status == kFEStatusNoSpeech);
    // The count covers the two filling calls as well, so it is 3 after the first real frame.
    EXPECT_EQ(stage->frameCount, 3);
    EXPECT_GT(FEFixSampleStage_GetEnergy(stage), 0);
    FEFixSampleStage_Destroy(stage);
}

TEST_F(SampleStageTest, DigitalSilenceRepeatsThePreviousFrame)
{
    struct Case {
        int zeroDifferences;
        // The limit lies between 31 and 32 zero differences in a row; 78 holds nearly the whole
        // shift.
        bool skipped;
    } const cases[] = {{31, false}, {32, true}, {78, true}};
    for (const Case& c : cases) {
        FEFixSampleStage* stage = load(SampleStageModel::make());
        ASSERT_NE(stage, nullptr);
        FEFixSampleStage_StartUtterance(stage);
        std::mt19937 random(2);
        // The window is full from the third shift on, so by the fourth there is a real row and
        // status to repeat.
        for (int i = 0; i < 4; ++i)
            feed(stage, noise(80, random));
        const int32_t frames = stage->frameCount;
        // A copy, because the feed below may overwrite the stage's own row.
        const std::vector<int16_t> previous(stage->cepstra, stage->cepstra + stage->numCepstra);
        const int32_t previousStatus = stage->lastStatus;
        // A run of equal samples gives zero differences after its first one.
        std::vector<int16_t> x = noise(80, random);
        // Writes one sample more than the differences wanted: for 32, samples 47 to 79 are 33
        // equal values, and the step into the first of them is not zero.
        for (int i = 79 - c.zeroDifferences; i < 80; ++i)
            x[i] = 1234;
        const Fed fed = feed(stage, x);
        if (c.skipped) {
            // A skipped shift hands back the old row and status, clears the flags and does not
            // count as a frame.
            EXPECT_EQ(fed.row, previous) << c.zeroDifferences;
            EXPECT_EQ(fed.status, previousStatus);
            EXPECT_EQ(fed.flags, 0);
            EXPECT_EQ(stage->frameCount, frames);
        } else {
            EXPECT_EQ(stage->frameCount, frames + 1) << c.zeroDifferences;
        }
        FEFixSampleStage_Destroy(stage);
    }
}

// A tracker that starts each utterance afresh takes the first frames it
// hears as the floor. Skipped zeros are heard as the quietest frame, so a
// steady sound after them is speech, as it is after quiet noise; heard
// first, the same sound is only the floor.
TEST_F(SampleStageTest, DigitalSilenceIsTheTrackersQuietestFrame)
{
    // Set up before the loads and kept for the whole test, so the three stages run under the same
    // parameter.
    ScopedParamBlock block(ParamBlockBuilder().word(kBrevitParamResetEachUtterance, 1));
    struct Case {
        const char* lead;
        int shifts;
        int amplitude;  // 0: exact zeros
        bool speech;
    } const cases[] = {{"none", 0, 0, false}, {"zeros", 30, 0, true}, {"quiet noise", 30, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lead);
        FEFixSampleStage* stage = load(SampleStageModel::make());
        ASSERT_NE(stage, nullptr);
        FEFixSampleStage_StartUtterance(stage);
        std::mt19937 random(4);
        for (int i = 0; i < c.shifts; ++i) {
            // Noise of amplitude 2 is nearly silent but keeps changing, so it takes the normal
            // path, while 80 exact zeros take the skip path. Both must leave the tracker with a
            // low floor.
            const std::vector<int16_t> lead = c.amplitude == 0 ? std::vector<int16_t>(80, 0)
                                                               : noise(80, random, c.amplitude);
            // The 0xEE that feed() puts in the flags has bit 2 set, so this also fails if a call
            // leaves the flags unwritten, including the first two, which yield no frame.
            EXPECT_EQ(feed(stage, lead).flags & 2, 0);
        }
        int speechFrames = 0;
        for (int i = 0; i < 30; ++i)
            speechFrames += (feed(stage, noise(80, random)).flags & 2) != 0;
        // Only whether speech is found matters; the number of frames the tracker needs to react is
        // left open.
        EXPECT_EQ(speechFrames > 0, c.speech) << speechFrames;
        FEFixSampleStage_Destroy(stage);
    }
}

// Audio clipped at full scale holds a rail for longer than a silence run:
// that is the loudest sound there is, not digital silence, on every vector
// level. A run anywhere inside the range still is silence.
TEST_F(SampleStageTest, ClippedAudioIsNoDigitalSilence)
{
    struct Case {
        int16_t held;
        int from;
        // The rails are 32767, -32768 and also -32767; one step inside, at 32766 or -32766, a held
        // value is silence again. The starts 8 and 3 put the run on and off a multiple of eight
        // samples.
        bool skipped;
    } const cases[] = {{32767, 8, false}, {-32768, 3, false}, {-32767, 8, false}, {32766, 8, true}, {-32766, 3, true}};
    for (int32_t level = kFESimdScalar; level <= FESimd_MaxLevel(); ++level) {
        // The level must really be taken, or the same code path would be tested twice under two
        // names.
        ASSERT_EQ(FESimd_SetLevel(level), level);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "level " << level << ", held at " << c.held);
            FEFixSampleStage* stage = load(SampleStageModel::make());
            ASSERT_NE(stage, nullptr);
            FEFixSampleStage_StartUtterance(stage);
            std::mt19937 random(6);
            for (int i = 0; i < 3; ++i)
                feed(stage, noise(80, random));
            std::vector<int16_t> x = noise(80, random);
            // 64 held samples give 63 zero differences, well past the 32 that count as silence, so
            // only the held value can decide the outcome.
            for (int i = c.from; i < c.from + 64; ++i)
                x[i] = c.held;
            const int32_t frames = stage->frameCount;
            const std::vector<int16_t> previous(stage->cepstra, stage->cepstra + stage->numCepstra);
            const Fed fed = feed(stage, x);
            EXPECT_EQ(stage->frameCount, frames + (c.skipped ? 0 : 1));
            // Compares in both directions: a skipped shift repeats the row, and a clipped one must
            // produce a new row.
            EXPECT_EQ(fed.row == previous, c.skipped);
            FEFixSampleStage_Destroy(stage);
        }
    }
    // The level outlives this test, so the highest one is put back for the tests that follow.
    FESimd_SetLevel(FESimd_MaxLevel());
}

TEST_F(SampleStageTest, ZeroRunsCountAfreshInEachCall)
{
    FEFixSampleStage* stage = load(SampleStageModel::make());
    ASSERT_NE(stage, nullptr);
    FEFixSampleStage_StartUtterance(stage);
    std::mt19937 random(3);
    for (int i = 0; i < 3; ++i)
        feed(stage, noise(80, random));
    // 20 zero differences at the end of one call and 20 at the start of the
    // next: neither call holds 32.
    std::vector<int16_t> a = noise(80, random);
    // 21 equal samples from 59 to 79, of which the first is the step into the run: 20 zero
    // differences.
    for (int i = 59; i < 80; ++i)
        a[i] = 500;
    std::vector<int16_t> b = noise(80, random);
    // The first difference is taken against the last sample of the previous call, also 500, so
    // these 20 samples give 20 zeros. A run carried over between calls would reach 40 and skip the
    // shift.
    for (int i = 0; i < 20; ++i)
        b[i] = 500;
    feed(stage, a);
    // Read after a, so that the check below judges b alone.
    const int32_t frames = stage->frameCount;
    feed(stage, b);
    EXPECT_EQ(stage->frameCount, frames + 1);
    FEFixSampleStage_Destroy(stage);
}

TEST_F(SampleStageTest, DifferencesAreClippedAndStartFromZero)
{
    FEFixSampleStage* stage = load(SampleStageModel::make());
    ASSERT_NE(stage, nullptr);
    FEFixSampleStage_StartUtterance(stage);
    std::vector<int16_t> x(80, 0);
    x[0] = 5;             // against 0: 5
    x[1] = 20005;         // +20000
    x[2] = 5;             // -20000
    // From 5 to -32768 is -32773, and the step up to 32767 is 65535. Neither fits in 16 bits, so
    // the clip must act on a wider difference.
    x[3] = -32768;
    x[4] = 32767;
    // Neighbours in this sawtooth differ by 1 or -6, so no silence run forms and the shift is
    // really processed.
    for (int i = 5; i < 80; ++i)
        x[i] = static_cast<int16_t>(i % 7);
    feed(stage, x);
    // New samples enter at the end of the buffer, so the latest shift is its last 80 entries. They
    // are stored as differences, not as raw samples.
    const int16_t* newest = stage->samples + stage->bufferLength - 80;
    EXPECT_EQ(newest[0], 5);
    EXPECT_EQ(newest[1], 16383);
    // The clip is symmetric: -16383, not -16384.
    EXPECT_EQ(newest[2], -16383);
    EXPECT_EQ(newest[3], -16383);
    EXPECT_EQ(newest[4], 16383);
    // The raw sample is kept, here 79 % 7 = 2, because the next call takes its first difference
    // against it.
    EXPECT_EQ(stage->lastSample, x[79]);
    FEFixSampleStage_Destroy(stage);
}

TEST_F(SampleStageTest, AllZeroWindowGivesZeroEnergyAndSpectrum)
{
    SampleStageModel model = SampleStageModel::make();
    model.settings.rawSamples = 1;  // zeros pass without the silence skip
    FEFixSampleStage* stage = load(model);
    ASSERT_NE(stage, nullptr);
    FEFixSampleStage_StartUtterance(stage);
    const std::vector<int16_t> zeros(80, 0);
    const Fed fed = feed(stage, zeros);
    EXPECT_NE(fed.status, kFEStatusNoFrame);  // raw samples: a frame every call
    EXPECT_EQ(FEFixSampleStage_GetEnergy(stage), 0);
    // Called directly to see the window's own result, which a feed does not return: 15 when the
    // whole window is zero.
    EXPECT_EQ(FrameWindow_Apply(stage->window, stage->samples, stage->fftBuffer), 15);
    // fftSize + 2 values are the fftSize / 2 + 1 complex bins of a real transform, 129 pairs for
    // 256 points. The part past the 200 window samples must be cleared as well.
    for (int i = 0; i < stage->fftSize + 2; ++i)
        ASSERT_EQ(stage->fftBuffer[i], 0) << i;
    // These come from the feed above, as the direct window call does not touch them.
    for (int i = 0; i < stage->numChannels; ++i)
        EXPECT_EQ(stage->filterOutputs[i], 0);
    FEFixSampleStage_Destroy(stage);
}

TEST_F(SampleStageTest, FeedCepstraRunsOnlyTheTracker)
{
    FEFixSampleStage* stage = load(SampleStageModel::make());
    ASSERT_NE(stage, nullptr);
    FEFixSampleStage_StartUtterance(stage);
    std::vector<int16_t> cepstra(stage->numCepstra, 7);
    cepstra[0] = 30000;
    std::vector<int16_t> row(stage->numCepstra);
    uint8_t flags = 0;
    // Energy is limited to 0 to 65535: 70000 is stored as 65535, and the -4 further down as 0. The
    // cepstra pass through unchanged.
    const int32_t status = FEFixSampleStage_FeedCepstra(stage, cepstra.data(), 70000, row.data(), &flags);
    EXPECT_EQ(row, cepstra);
    EXPECT_EQ(FEFixSampleStage_GetEnergy(stage), 65535);
    EXPECT_EQ(status, (flags & 2) ? kFEStatusSpeech : kFEStatusNoSpeech);
    EXPECT_EQ(stage->lastStatus, kFEStatusNoFrame);  // left as it was
    FEFixSampleStage_FeedCepstra(stage, cepstra.data(), -4, row.data(), &flags);
    EXPECT_EQ(FEFixSampleStage_GetEnergy(stage), 0);
    FEFixSampleStage_Destroy(stage);
}

TEST_F(SampleStageTest, LoadingRefusesInconsistentModels)
{
    using Mutate = void (*)(SampleStageModel&);
    struct Case {
        const char* name;
        Mutate mutate;
    } const cases[] = {
        {"odd window length", [](SampleStageModel& m) {
             // Window and buffer shrink together, so they still agree with each other. What
             // remains is the odd length, which two mirrored halves cannot make up.
             m.settings.samplesInWindow = 199;
             m.settings.bufferLength = 199;
             m.window = frontend_model::makeWindow(199, 256, false);
             m.window.halfWindow.push_back(100);
         }},
        {"empty half window", [](SampleStageModel& m) { m.window.halfWindow.clear(); }},
        {"half window count", [](SampleStageModel& m) { m.window.halfWindow.pop_back(); }},
        {"window length differs", [](SampleStageModel& m) { m.window = frontend_model::makeWindow(160, 256, false); }},
        {"window output differs from FFT", [](SampleStageModel& m) { m.window.outputLength = 512; }},
        {"FFT shorter than window without fold", [](SampleStageModel& m) {
             // 200 window samples do not fit into 128 FFT inputs unless the window is folded.
             m.settings.fftSize = 128;
             m.window = frontend_model::makeWindow(200, 128, false);
             m.fft = frontend_model::makeFFT(128);
         }},
        {"fold with FFT below half the window", [](SampleStageModel& m) {
             // Window, FFT and filter bank are all rebuilt for 64 points, so they match; 64 is
             // still less than the 100 samples of half a window.
             m.settings.foldWindow = 1;
             m.settings.fftSize = 64;
             m.window = frontend_model::makeWindow(200, 64, true);
             m.fft = frontend_model::makeFFT(64);
             m.bank = frontend_model::makeFilterBank(23, 64, 8000);
         }},
        {"fold with FFT above the window", [](SampleStageModel& m) {
             // With 256 inputs for 200 samples there is nothing to fold, even though both fold
             // flags agree.
             m.settings.foldWindow = 1;
             m.window = frontend_model::makeWindow(200, 256, true);
         }},
        {"fold flags disagree", [](SampleStageModel& m) { m.settings.foldWindow = 1; }},
        {"FFT size differs", [](SampleStageModel& m) { m.fft = frontend_model::makeFFT(512); }},
        {"FFT table empty", [](SampleStageModel& m) { m.fft.twiddles.clear(); }},
        {"buffer below window", [](SampleStageModel& m) { m.settings.bufferLength = 199; }},
        {"shift below 1", [](SampleStageModel& m) { m.settings.samplesInShift = 0; }},
        {"shift above buffer", [](SampleStageModel& m) { m.settings.samplesInShift = 201; }},
        {"sample rate below 1", [](SampleStageModel& m) { m.settings.sampleRate = 0; }},
        {"channel count differs", [](SampleStageModel& m) { m.settings.numChannels = 22; }},
        {"channel count beyond any spectrum", [](SampleStageModel& m) { m.settings.numChannels = 1 << 28; }},
        {"cepstrum count beyond any spectrum", [](SampleStageModel& m) { m.settings.numCepstra = 1 << 28; }},
        {"cepstrum count differs", [](SampleStageModel& m) { m.settings.numCepstra = 12; }},
        {"filter weights empty", [](SampleStageModel& m) { m.bank.weights.clear(); }},
        {"filter weight count differs", [](SampleStageModel& m) { m.bank.numWeights += 1; }},
        {"filter weights do not cover the bins", [](SampleStageModel& m) {
             // The count is raised along with the vector, so those two agree and the mismatch is
             // with the bins that the bounds span.
             m.bank.weights.push_back(1);
             m.bank.numWeights += 1;
         }},
        {"filter bounds count", [](SampleStageModel& m) { m.bank.bounds.pop_back(); }},
        {"filter bounds decrease", [](SampleStageModel& m) { std::swap(m.bank.bounds[3], m.bank.bounds[4]); }},
        {"filter bounds past the spectrum", [](SampleStageModel& m) {
             // A 256-point FFT has bins 0 to 128, so an end bound may be 129 at most. Weights and
             // their count grow together to stay in step.
             m.bank.bounds.back() = 130;
             m.bank.weights.resize(m.bank.weights.size() + 2, 0);
             m.bank.numWeights += 2;
         }},
        {"log shift above 13", [](SampleStageModel& m) { m.bank.logShift = 14; }},
        {"DCT inputs differ", [](SampleStageModel& m) { m.dct = frontend_model::makeDCT(22, 13); }},
        {"DCT matrix shape", [](SampleStageModel& m) { m.dct.matrix.pop_back(); }},
        {"DCT shifts far out of range", [](SampleStageModel& m) {
             // C++ leaves shifts by negative amounts undefined, so values like these have to be
             // caught at load time.
             m.dct.matrixShift = -1936946036;
             m.dct.c0Shift = -1946157041;
         }},
        {"DCT rounding shift below 1", [](SampleStageModel& m) {
             m.dct.matrixShift = 0;
             m.dct.inputShift = 15;
         }},
    };
    for (const Case& c : cases) {
        // A fresh valid model for each case, so that mutations do not add up.
        SampleStageModel model = SampleStageModel::make();
        c.mutate(model);
        FEFixSampleStage* stage = load(model);
        EXPECT_EQ(stage, nullptr) << c.name;
        // In the passing case the stage is null, so Destroy has to accept null; otherwise it frees
        // a model that loaded against expectation.
        FEFixSampleStage_Destroy(stage);
    }
}

TEST_F(SampleStageTest, LoadingRefusesMissingSubFiles)
{
    // Leaves out one of the five sub-files per round and writes the other four unchanged, so the
    // refusal is due to the one that is absent.
    for (const char* missing : {"bsc0", "bh0", "bfc0", "bmt0", "bdc0"}) {
        const SampleStageModel m = SampleStageModel::make();
        ArchiveFixture archive;
        const std::string tag = missing;
        if (tag != "bsc0") frontend_fixture::addSampleSettings(archive, m.settings);
        if (tag != "bh0") frontend_fixture::addWindow(archive, m.window);
        if (tag != "bfc0") frontend_fixture::addFFT(archive, m.fft);
        if (tag != "bmt0") frontend_fixture::addFilterBank(archive, m.bank);
        if (tag != "bdc0") frontend_fixture::addDCT(archive, m.dct);
        archive.finish();
        DVKTar* tar = archive.openForRead();
        EXPECT_EQ(FEFixSampleStage_LoadFromBinFile(tar, nullptr), nullptr) << missing;
        archive.close(tar);
    }
}

TEST_F(SampleStageTest, LinearWarpBreakPastTheSpectrumIsRefused)
{
    // 4000 Hz is half of the 8 kHz sample rate, the upper edge of the spectrum. The model is the
    // valid default, so the parameter alone causes the refusal, and it must be set before the
    // load.
    ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamLinearWarpBreakHz, 4000));
    FEFixSampleStage* stage = load(SampleStageModel::make());
    EXPECT_EQ(stage, nullptr);
    FEFixSampleStage_Destroy(stage);
}

TEST_F(SampleStageTest, LoadingSurvivesEveryAllocationFailure)
{
    ArchiveFixture archive;
    frontend_fixture::addSampleStage(archive, SampleStageModel::make());
    archive.finish();
    DVKTar* tar = archive.openForRead();
    ASSERT_NE(tar, nullptr);
    // The attempts share one open archive, so a load that gives up halfway must leave it usable
    // for the next.
    expectLoadSurvivesEveryAllocationFailure(
        m_allocator, [&] { return FEFixSampleStage_LoadFromBinFile(tar, nullptr); },
        [](FEFixSampleStage* s) { FEFixSampleStage_Destroy(s); });
    archive.close(tar);
}

// ---- speech against a double-precision reference -------------------------------

// The same chain in double precision: first difference with the same clip,
// the model's window coefficients, an exact DFT magnitude, the model's
// filter weights, the natural log and an exact cosine transform, scaled as
// the fixed-point stages scale them.
std::vector<std::vector<double>> referenceCepstra(const SampleStageModel& m,
                                                  const std::vector<int16_t>& x)
{
    const int shift = m.settings.samplesInShift;
    const int w = m.settings.samplesInWindow;
    const int n = m.settings.fftSize;
    const double pi = std::acos(-1.0);
    std::vector<double> d(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        // The first sample is set against 0, as in a stage that has just started an utterance.
        const int previous = i == 0 ? 0 : x[i - 1];
        d[i] = std::clamp(x[i] - previous, -16383, 16383);
    }
    std::vector<std::vector<double>> out;
    // The first frame ends at sample 240, where the stage's third feed yields its first row, so
    // 800 samples give 8 frames in both.
    for (size_t end = 3 * shift; end <= x.size(); end += shift) {
        // Zeros fill the places past the window. The window must not be longer than the FFT, since
        // folding is not modelled here.
        std::vector<double> frame(n, 0.0);
        for (int i = 0; i < w; ++i) {
            // Only half of the window is stored and the second half mirrors it: of 200 samples, 99
            // and 100 both use entry 99, and 199 uses entry 0.
            const int16_t c = i < w / 2 ? m.window.halfWindow[i] : m.window.halfWindow[w - 1 - i];
            frame[i] = d[end - w + i] * c / 32768.0;
        }
        std::vector<double> magnitude(n / 2 + 1);
        for (int k = 0; k <= n / 2; ++k) {
            std::complex<double> sum = 0;
            // Stops at w because the padded rest of the frame adds nothing.
            for (int i = 0; i < w; ++i)
                sum += frame[i] * std::polar(1.0, -2 * pi * double(k) * i / n);
            magnitude[k] = std::abs(sum);
        }
        const int channels = m.bank.numChannels;
        std::vector<double> logs(channels);
        // Runs on across the channels: the weights lie one channel after the other, so resetting
        // it per channel would reuse the first channel's weights.
        size_t wi = 0;
        for (int c = 0; c < channels; ++c) {
            double sum = 0;
            // A channel spans two steps of the bounds, so neighbours overlap, and 23 channels need
            // 25 bounds.
            for (uint32_t k = m.bank.bounds[c]; k < m.bank.bounds[c + 2]; ++k)
                sum += magnitude[k] * m.bank.weights[wi++] / 32768.0;
            // The floor keeps the log finite when a channel is empty.
            logs[c] = std::log(std::max(sum, 1e-9)) * (1 << m.bank.logShift);
        }
        std::vector<double> cepstra(m.dct.numCepstra);
        // The scale of c0 is applied to all coefficients, so the comparison also expects the
        // matrix rows to come out at that scale.
        const double scale = std::ldexp(1.0, m.dct.inputShift - m.dct.c0Shift);
        for (int k = 0; k < m.dct.numCepstra; ++k) {
            double sum = 0;
            for (int i = 0; i < channels; ++i)
                sum += (k == 0 ? 1.0 : std::cos(pi * k * (i + 0.5) / channels)) * logs[i];
            cepstra[k] = sum * scale;
        }
        out.push_back(cepstra);
    }
    return out;
}

// Speech from espeak-ng at 8 kHz (sox), with a little noise so that no
// frame is digital silence.
std::vector<int16_t> synthesisedSpeech()
{
    // The process id keeps test processes that run at the same time out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("fe_speech_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string wide = (dir / "speech.wav").string();
    const std::string raw = (dir / "speech.raw").string();
    const std::string command =
        "espeak-ng -w '" + wide + "' 'Call Margaret Oliphant on her mobile, please.' && "
        "sox -D '" + wide + "' -r 8000 -c 1 -b 16 -e signed-integer -t raw '" + raw + "'";
    std::vector<int16_t> samples;
    // The && makes the command fail if either program fails. The result is then empty, and the
    // caller's size check reports it.
    if (std::system(command.c_str()) == 0) {
        std::ifstream in(raw, std::ios::binary);
        // The raw file has no header and is read in the machine's own byte order.
        int16_t v = 0;
        while (in.read(reinterpret_cast<char*>(&v), sizeof(v)))
            samples.push_back(v);
    }
    std::filesystem::remove_all(dir);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> dither(-3, 3);
    // The sum is formed in int and clamped, since a sample near full scale could otherwise wrap
    // round.
    for (auto& s : samples)
        s = static_cast<int16_t>(std::clamp(s + dither(random), -32768, 32767));
    return samples;
}

TEST_F(SampleStageTest, SpeechCepstraFollowTheDoublePrecisionChain)
{
    std::vector<int16_t> speech = synthesisedSpeech();
    ASSERT_GT(speech.size(), 8000u) << "espeak-ng and sox are needed";
    const SampleStageModel model = SampleStageModel::make();
    // Cuts the speech to whole shifts, as a feed reads 80 samples from the pointer it gets; 8050
    // samples become 8000.
    speech.resize(speech.size() / 80 * 80);
    const auto reference = referenceCepstra(model, speech);

    FEFixSampleStage* stage = load(model);
    ASSERT_NE(stage, nullptr);
    FEFixSampleStage_StartUtterance(stage);
    std::vector<int16_t> row(stage->numCepstra);
    uint8_t flags = 0;
    size_t frame = 0;
    double worstC0 = 0;
    double worst = 0;
    double total = 0;
    size_t values = 0;
    for (size_t at = 0; at < speech.size(); at += 80) {
        const int32_t status = FEFixSampleStage_FeedSamples(stage, &speech[at], row.data(), &flags);
        // The first two calls yield nothing and must not use up a reference frame, so the third
        // call meets entry 0. A shift skipped as silence would return the previous status and take
        // an entry with a stale row.
        if (status == kFEStatusNoFrame)
            continue;
        ASSERT_LT(frame, reference.size());
        const auto& want = reference[frame++];
        // c0 is tracked apart from the other coefficients, because it sums the channels without
        // the cosine and so takes up a shared error in full.
        worstC0 = std::max(worstC0, std::fabs(row[0] - want[0]));
        for (int k = 0; k < stage->numCepstra; ++k) {
            const double error = std::fabs(row[k] - want[k]);
            if (k > 0)
                worst = std::max(worst, error);
            total += error;
            ++values;
        }
    }
    // Catches a stage that yields too few rows: 8000 samples are 100 calls and 98 frames.
    EXPECT_EQ(frame, reference.size());
    // One nat of every channel's energy moves c0 by 736 units (23 channels of
    // 1024 / 32). The integer magnitudes of faint bins make the quietest
    // frames the worst: at most 48 units (0.065 nat), on average under 4.
    EXPECT_LE(worstC0, 48.0);
    EXPECT_LE(worst, 48.0);
    EXPECT_LE(total / values, 4.0);
    FEFixSampleStage_Destroy(stage);
}

} // namespace
