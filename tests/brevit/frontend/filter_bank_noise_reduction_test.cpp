// The filter bank's noise-reduction hook, and the stage behind a whole sample
// stage on a tone in white noise.
#include "core/brevit/frontend/fe_sample_stage.h"
#include "core/brevit/frontend/filter_bank.h"
#include "core/brevit/frontend/spectral_sub.h"
#include "tests/brevit/frontend/frontend_test_util.h"
#include "tests/support/spectral_sub_installer.h"

#include <cmath>
#include <random>
#include <vector>

namespace {

using Frame = std::vector<int16_t>;
using frontend_model::SampleStageModel;

using NoiseReductionHookTest = FrontEndTest;

// Loads one record into two banks and installs the stage in the hooked one. A second stage,
// reference, is run by hand on the plain bank's output. The hooked bank must give the same values
// bit for bit, so the hook may add nothing beyond one SpecSub_ProcessFrame call on the finished
// channels.
TEST_F(NoiseReductionHookTest, HookedBankCleansWhatThePlainBankComputes)
{
    struct Case {
        int32_t channels;
        int32_t blockScaled;
    };
    const Case cases[] = {{8, 1}, {8, 0}, {23, 1}, {23, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, block scaling "
                                        << c.blockScaled);
        frontend_model::FilterBank model = frontend_model::makeFilterBank(c.channels, 256, 8000);
        model.blockScaled = c.blockScaled;
        FilterBank* plain = loadRecord("bmt0", model, FilterBank_LoadFromBinFile);
        FilterBank* hooked = loadRecord("bmt0", model, FilterBank_LoadFromBinFile);
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(hooked, nullptr);
        EXPECT_EQ(hooked->noiseReduction, 0);  // "bmt0" alone sets no hook
        const spec_sub_installer::Settings settings = spec_sub_installer::defaults(c.channels);
        ASSERT_TRUE(spec_sub_installer::install(hooked, settings));
        // A separate instance with the same settings, because the stage carries state from frame
        // to frame. Sharing the hooked bank's stage would advance that state twice per frame.
        SpecSub* reference = spec_sub_installer::create(settings, c.channels);
        ASSERT_NE(reference, nullptr);

        // Seeding with the channel count gives both block-scaling cases of one size the same
        // spectra on each run.
        std::mt19937 random(c.channels);
        std::uniform_int_distribution<uint32_t> bin(1, 1u << 16);
        // A 256-point transform leaves 256 / 2 + 1 = 129 bins.
        std::vector<uint32_t> spectrum(129);
        Frame expected(c.channels);
        Frame out(c.channels);
        for (int32_t f = 0; f < 60; ++f) {
            // A new utterance begins mid-run. The bank has to restart its own stage, while the
            // reference is reset by hand to stay in step; from here on the outputs agree only if
            // both begin again from nothing.
            if (f == 40) {
                FilterBank_StartUtterance(hooked);
                EXPECT_EQ(hooked->specSub->frameCount, 0);
                SpecSub_Reset(reference);
            }
            // Frames 20 to 29 lift bins 21 to 39 by a factor of 64, so that the stage meets a loud
            // stretch as well as steady noise. The largest product, 65536 * 64 = 4194304, fits
            // easily in 32 bits.
            const uint32_t loud = f >= 20 && f < 30 ? 64 : 1;
            for (size_t k = 0; k < spectrum.size(); ++k)
                spectrum[k] = bin(random) * (k > 20 && k < 40 ? loud : 1);
            FilterBank_Apply(plain, 6, spectrum.data(), expected.data());
            // Kept before the next call, which cleans expected in place.
            const Frame unhooked = expected;
            SpecSub_ProcessFrame(reference, expected.data());
            FilterBank_Apply(hooked, 6, spectrum.data(), out.data());
            EXPECT_EQ(out, expected) << "frame " << f;
            if (f == 0 || f == 40) {
                EXPECT_EQ(out, unhooked) << "the first frame of an utterance passes";
            }
        }
        FilterBank_StartUtterance(plain);  // no stage: nothing to reset
        SpecSub_Destroy(reference);
        FilterBank_Destroy(plain);
        FilterBank_Destroy(hooked);  // takes the stage with it
        // Checked inside the loop, so a leak is reported under the case that caused it.
        EXPECT_EQ(m_allocator.liveBlocks(), 0u) << m_allocator.describeLeaks();
    }
}

// Installation has to be all or nothing: after a refusal or a failed allocation the bank still has
// no hook, no stage and no extra blocks, and a later installation on the same bank can succeed.
TEST_F(NoiseReductionHookTest, FailedInstallationLeavesTheBankPlain)
{
    FilterBank* bank = loadRecord("bmt0", frontend_model::makeFilterBank(8, 256, 8000),
                                  FilterBank_LoadFromBinFile);
    ASSERT_NE(bank, nullptr);
    // Blocks held by the bank itself, the level to which a failed installation must return.
    const size_t loaded = m_allocator.liveBlocks();

    // Settings for nine channels do not fit a bank of eight and are refused.
    EXPECT_FALSE(spec_sub_installer::install(bank, spec_sub_installer::defaults(9)));
    // Fails the first allocation of an installation, then the second, and so on. There is no upper
    // bound on n: the loop ends when an installation finishes before its n-th allocation. If it
    // needs three, n = 1 to 3 fail and n = 4 succeeds.
    for (uint64_t n = 1;; ++n) {
        const uint64_t failuresBefore = m_allocator.failures();
        // The failure point is counted from the allocator's running total, hence the calls already
        // made are added.
        m_allocator.failAt(m_allocator.calls() + n);
        const bool installed = spec_sub_installer::install(bank, spec_sub_installer::defaults(8));
        m_allocator.failAt(0);
        // The exit depends on whether a failure was really injected, not on the return value. An
        // installation that hit a failure and still reported success is thus caught below instead
        // of ending the loop.
        if (m_allocator.failures() == failuresBefore) {
            EXPECT_TRUE(installed);
            break;
        }
        EXPECT_FALSE(installed) << n;
        EXPECT_EQ(bank->noiseReduction, 0) << n;
        EXPECT_EQ(bank->specSub, nullptr) << n;
        EXPECT_EQ(m_allocator.liveBlocks(), loaded) << n << ": " << m_allocator.describeLeaks();
    }
    FilterBank_Destroy(bank);
}

// Two sample stages of the same settings, the second with the stage
// installed; null members when something failed (the first one made is
// destroyed again).
struct StagePair {
    FEFixSampleStage* plain = nullptr;
    FEFixSampleStage* cleaned = nullptr;
};

// Writes the settings as one record and loads it twice, so the two stages start out equal but
// share no state. The caller owns what is returned and must check both members for null before
// use.
StagePair loadStagePair(const frontend_model::SampleSettings& settings)
{
    ArchiveFixture archive;
    frontend_fixture::addSampleStage(archive, SampleStageModel::make(settings));
    archive.finish();
    DVKTar* tar = archive.openForRead();
    StagePair pair;
    if (tar == nullptr)
        return pair;
    pair.plain = FEFixSampleStage_LoadFromBinFile(tar, nullptr);
    pair.cleaned = FEFixSampleStage_LoadFromBinFile(tar, nullptr);
    archive.close(tar);
    // The stage is built for the same channel count as the bank, since a mismatch is refused.
    if (pair.cleaned != nullptr &&
        !spec_sub_installer::install(pair.cleaned->filterBank,
                                     spec_sub_installer::defaults(settings.numChannels))) {
        FEFixSampleStage_Destroy(pair.cleaned);
        pair.cleaned = nullptr;
    }
    return pair;
}

// Noise with a 1 kHz tone in its middle second, through a sample stage with
// and one without the stage.
struct ToneRun {
    // Filter outputs without the stage (in) and with it (out), and the stage's speech score after
    // the frame. The three vectors share one index, the frame number.
    std::vector<Frame> in;
    std::vector<Frame> out;
    std::vector<int16_t> score;
    int32_t t0 = -1;  // first and last frame whose window lies inside the tone
    int32_t t1 = -1;
};

// Feeds the same three seconds to both sample stages and compares their filter outputs frame by
// frame. The score must be positive during the tone and not in the noise; noise must drop in each
// channel by a bounded amount, and the channel holding the tone must lose almost nothing.
TEST_F(NoiseReductionHookTest, ToneInWhiteNoiseIsKeptWhileTheNoiseDrops)
{
    struct Case {
        int32_t channels;
        uint32_t seed;
    };
    const Case cases[] = {{23, 1}, {23, 2}, {16, 3}, {8, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, seed " << c.seed);
        frontend_model::SampleSettings settings;
        settings.numChannels = c.channels;
        const StagePair pair = loadStagePair(settings);
        FEFixSampleStage* plain = pair.plain;
        FEFixSampleStage* cleaned = pair.cleaned;
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(cleaned, nullptr);
        const SpecSub* st = cleaned->filterBank->specSub;

        const int32_t rate = settings.sampleRate;
        const int32_t shift = settings.samplesInShift;
        std::mt19937 random(c.seed);
        std::normal_distribution<double> noise(0.0, 1000.0);
        const double pi = std::acos(-1.0);
        ToneRun run;
        std::vector<int16_t> buffer(shift);
        std::vector<int16_t> row(settings.numCepstra);
        uint8_t flags = 0;
        for (int32_t fed = 0; fed < 3 * rate; fed += shift) {
            for (int32_t i = 0; i < shift; ++i) {
                const int32_t n = fed + i;
                double v = noise(random);
                if (n >= rate && n < 2 * rate)
                    v += 8000 * std::sin(2 * pi * 1000 * n / rate);
                // Clamped before the cast, since a rare large draw would otherwise wrap to the
                // opposite sign.
                buffer[i] = static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
            }
            // A block yields a frame only once the window is full. The stage's frame counter shows
            // whether this one did.
            const int32_t before = st->frameCount;
            // The feature row is not looked at in this test, so both stages may write to the same
            // one.
            FEFixSampleStage_FeedSamples(plain, buffer.data(), row.data(), &flags);
            FEFixSampleStage_FeedSamples(cleaned, buffer.data(), row.data(), &flags);
            if (st->frameCount == before)
                continue;  // the window is still filling
            const int32_t k = static_cast<int32_t>(run.in.size());
            // The window ends with the block just fed. With a shift of 80 and a window of 200, a
            // block fed at 8000 covers samples 7880 to 8079, so a tone starting at 8000 does not
            // yet fill it.
            const int32_t windowEnd = fed + shift;
            const int32_t windowStart = windowEnd - settings.samplesInWindow;
            // t0 is set once, by the first window that starts inside the tone. t1 is overwritten
            // until a window reaches past the tone's end, which leaves the last frame that fits.
            if (run.t0 < 0 && windowStart >= rate)
                run.t0 = k;
            if (windowEnd <= 2 * rate)
                run.t1 = k;
            run.in.emplace_back(plain->filterOutputs, plain->filterOutputs + c.channels);
            run.out.emplace_back(cleaned->filterOutputs, cleaned->filterOutputs + c.channels);
            run.score.push_back(st->speechScore);
        }
        // The stage behind st goes with its bank, so st must not be read after this. The checks
        // below use the copies in run.
        FEFixSampleStage_Destroy(plain);
        FEFixSampleStage_Destroy(cleaned);

        const int32_t frames = static_cast<int32_t>(run.in.size());
        // These bounds leave noise frames on both sides of the tone: at least 30 to 35 before it
        // and eight after it. They also keep the divisions by noiseFrames.size() away from zero.
        ASSERT_GT(run.t0, 40);
        ASSERT_LT(run.t1 + 20, frames);
        for (int32_t k = run.t0 + 5; k <= run.t1 - 3; ++k)
            EXPECT_GT(run.score[k], 0) << "tone frame " << k;
        // Leaves out the first 30 frames and a margin around the tone, five frames before t0 and
        // twelve after t1. Nothing is demanded of the score there.
        std::vector<int32_t> noiseFrames;
        for (int32_t k = 30; k < frames; ++k) {
            if (k <= run.t0 - 6 || k >= run.t1 + 13)
                noiseFrames.push_back(k);
        }
        for (int32_t k : noiseFrames)
            EXPECT_LE(run.score[k], 0) << "noise frame " << k;

        // Channel values are logarithms in steps of 1/1024 nat, so a difference is a gain: the
        // limits 500 and 1100 below are about 0.49 and 1.07 nat.
        std::vector<double> drop(c.channels, 0.0);
        std::vector<double> noiseLevel(c.channels, 0.0);
        std::vector<double> toneLevel(c.channels, 0.0);
        for (int32_t k : noiseFrames) {
            for (int32_t i = 0; i < c.channels; ++i) {
                drop[i] += run.in[k][i] - run.out[k][i];
                noiseLevel[i] += run.in[k][i];
            }
        }
        for (int32_t k = run.t0 + 5; k <= run.t1 - 3; ++k)
            for (int32_t i = 0; i < c.channels; ++i)
                toneLevel[i] += run.in[k][i];
        // Found as the channel that rises most from noise to tone. The rise is used, not the
        // level, because the noise itself need not be equally strong in each channel.
        int32_t toneChannel = 0;
        // Both ends count: t0 = 100 and t1 = 198 give frames 105 to 195, which is 91.
        const double toneFrames = run.t1 - 3 - (run.t0 + 5) + 1;
        for (int32_t i = 0; i < c.channels; ++i) {
            const double mean = drop[i] / noiseFrames.size();
            EXPECT_GE(mean, 500) << "channel " << i;
            EXPECT_LE(mean, 1100) << "channel " << i;
            const double rise = toneLevel[i] / toneFrames - noiseLevel[i] / noiseFrames.size();
            const double best = toneLevel[toneChannel] / toneFrames -
                                noiseLevel[toneChannel] / noiseFrames.size();
            if (rise > best)
                toneChannel = i;
        }
        // Checked per frame rather than on the mean, so no single tone frame may lose more than
        // 118 / 1024, about 0.12 nat.
        for (int32_t k = run.t0 + 5; k <= run.t1 - 3; ++k)
            EXPECT_LE(run.in[k][toneChannel] - run.out[k][toneChannel], 118)
                << "tone channel " << toneChannel << ", frame " << k;
    }
}

// Digital silence (a muted line, a recording padded with zeros) is skipped by
// the sample stage before the filter bank, but the noise-reduction stage
// still hears it as empty channels: words after at least the stage's first
// frames' worth of it are not taken for their own noise and pass as they
// came, while the skipped frames repeat the same features with the stage
// as without it.
TEST_F(NoiseReductionHookTest, WordsAfterDigitalSilenceAreNotTakenForTheNoise)
{
    const int32_t silentFrames[] = {10, 30};
    for (const int32_t silent : silentFrames) {
        SCOPED_TRACE(testing::Message() << silent << " frames of digital silence");
        const frontend_model::SampleSettings settings;
        const StagePair pair = loadStagePair(settings);
        FEFixSampleStage* plain = pair.plain;
        FEFixSampleStage* cleaned = pair.cleaned;
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(cleaned, nullptr);
        const int32_t m = settings.numChannels;
        const SpecSub* st = cleaned->filterBank->specSub;

        const int32_t shift = settings.samplesInShift;
        std::mt19937 random(static_cast<uint32_t>(silent));
        std::normal_distribution<double> noise(0.0, 3000.0);
        std::vector<int16_t> buffer(shift);
        // Separate rows here, because the features of the two stages are compared during the
        // silence.
        std::vector<int16_t> plainRow(settings.numCepstra);
        std::vector<int16_t> cleanedRow(settings.numCepstra);
        uint8_t flags = 0;
        int32_t loud = 0;
        for (int32_t block = 0; block < silent + 40; ++block) {
            for (int16_t& v : buffer)
                v = block < silent ? 0 : static_cast<int16_t>(std::lround(std::clamp(noise(random), -32768.0, 32767.0)));
            const int32_t before = st->frameCount;
            FEFixSampleStage_FeedSamples(plain, buffer.data(), plainRow.data(), &flags);
            FEFixSampleStage_FeedSamples(cleaned, buffer.data(), cleanedRow.data(), &flags);
            if (block < silent) {
                EXPECT_EQ(cleanedRow, plainRow) << "silent block " << block;
                // Holds from the first block on, even before a window has filled, unlike the loud
                // blocks below, which may pass without a frame.
                EXPECT_EQ(st->frameCount, before + 1) << "the stage did not hear silent block " << block;
                continue;
            }
            if (st->frameCount == before)
                continue;  // the window is still filling
            ++loud;
            // So far above the silence the gains round to within a few
            // hundredths of a nat of none.
            for (int32_t i = 0; i < m; ++i) {
                const int32_t drop = plain->filterOutputs[i] - cleaned->filterOutputs[i];
                EXPECT_GE(drop, 0) << "loud frame " << loud << ", channel " << i;
                EXPECT_LE(drop, 32) << "loud frame " << loud << ", channel " << i;
            }
        }
        // Guards against a run in which too few of the 40 loud blocks gave a frame for the limits
        // above to mean anything.
        EXPECT_GT(loud, 30);
        FEFixSampleStage_Destroy(plain);
        FEFixSampleStage_Destroy(cleaned);
    }
}

} // namespace
