// The training front end's running channel means: the engine's fixed-point
// stage against a double reference, what they take away (a constant
// colouring of the channel), and utterances that do not lean on the one
// before.
#include "core/brevit/frontend/fe.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "oem/dvk_oem_dirs.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/param_block_builder.h"
#include "tools/brevit_train/description.h"
#include "tools/brevit_train/model_set_build.h"
#include "tests/tools/brevit_train/training_front_end.h"
#include "tools/brevit_train/speech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using FrontEnd = TrainingFrontEnd;

constexpr size_t kDim = 39;

enum class Means { Fixed, Running, Online };

// The online means start from these (c1-c12, raw cepstral units).
const std::vector<int16_t> kSpeechMeans = {0, -900, 550, -180, -150, -380, -250, -20, -150, 30, -60, -120, 15};

FrontEnd frontEnd(Means means)
{
    Description d;
    if (means == Means::Running)
        d.settings["channel_means_running"] = 1;
    if (means == Means::Online)
        d.settings["channel_means_online"] = 8;
    return loadTrainingFrontEnd(d, "frontend" + std::to_string(static_cast<int>(means)) + ".dvk", kSpeechMeans);
}

// A voiced sound: a 120 Hz pulse train through two resonances that move
// halfway (two vowels), with a little noise, at a speaking level.
std::vector<int16_t> vowels(uint32_t seed, double f0 = 120)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 30);
    std::vector<int16_t> out;
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    const int n = 12000;
    for (int i = 0; i < n; ++i) {
        const bool second = i >= n / 2;
        const double pulse = std::fmod(i * f0 / 8000.0, 1.0) < f0 / 8000.0 ? 4000.0 : 0.0;
        auto resonance = [](double x, double& a, double& b, double hz, double bw) {
            const double r = std::exp(-M_PI * bw / 8000.0);
            const double y = x + 2 * r * std::cos(2 * M_PI * hz / 8000.0) * a - r * r * b;
            b = a;
            a = y;
            return y * (1 - r);
        };
        const double v = resonance(pulse, y1, y2, second ? 300 : 700, 80);
        const double w = resonance(v, z1, z2, second ? 2300 : 1200, 120);
        out.push_back(static_cast<int16_t>(std::lround(std::clamp(w * 2 + noise(random), -32000.0, 32000.0))));
    }
    return out;
}

// A handset's colouring: first-order pre-emphasis and 6 dB less level.
std::vector<int16_t> coloured(const std::vector<int16_t>& x)
{
    std::vector<int16_t> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = static_cast<int16_t>(std::lround(0.5 * (x[i] - 0.6 * (i ? x[i - 1] : 0))));
    return y;
}

} // namespace

// Each static cepstrum (c1-c12) leaves the front end less its running mean:
// the first ten frames averaged, then 1/64 of each frame's distance. The
// double reference follows the fixed-means output (the cepstra at the same
// byte scale) with that recursion, the mean taken two frames ahead of the
// frame it is subtracted from (the dynamics' reach); the engine's bytes stay
// within 1.5 of it (measured: at most 1.1, from the bytes' rounding).
TEST(BrevitTrainChannelMeans, RunningMeansFollowADoubleReference)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    FrontEnd fixed = frontEnd(Means::Fixed), running = frontEnd(Means::Running);
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(running, nullptr);
    const std::vector<int16_t> samples = vowels(7);
    int32_t count = 0, runningCount = 0;
    const std::vector<uint8_t> plain = frontEndFrames(fixed.get(), samples, count);
    const std::vector<uint8_t> normalised = frontEndFrames(running.get(), samples, runningCount);
    ASSERT_EQ(count, runningCount);
    ASSERT_GT(count, 100);
    double worst = 0;
    for (size_t c = 1; c <= 12; ++c) {
        std::vector<double> means(static_cast<size_t>(count));
        double m = 0;
        for (size_t t = 0; t < means.size(); ++t) {
            const double x = plain[t * kDim + c] - 128.0;
            ASSERT_GT(plain[t * kDim + c], 0) << "the fixed output clipped at frame " << t;
            ASSERT_LT(plain[t * kDim + c], 255) << "the fixed output clipped at frame " << t;
            m = t < 10 ? (x + static_cast<double>(t) * m) / static_cast<double>(t + 1) : m + (x - m) / 64;
            means[t] = m;
        }
        for (size_t t = 0; t < means.size(); ++t) {
            const double want = plain[t * kDim + c] - means[std::min(t + 2, means.size() - 1)];
            worst = std::max(worst, std::abs(want - normalised[t * kDim + c]));
        }
    }
    EXPECT_LE(worst, 1.5);
}

// The same sound through another channel (pre-emphasis, 6 dB quieter):
// with fixed means its static cepstra move by over 1.5 bytes a frame on
// average (measured 2.3); with running means, once they have settled (the
// second half), by less than a third of that (0.3).
TEST(BrevitTrainChannelMeans, AChannelsColouringLeavesTheFeatures)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    const std::vector<int16_t> clean = vowels(11), handset = coloured(clean);
    double moved[2] = {0, 0};
    for (int running = 0; running < 2; ++running) {
        FrontEnd fe = frontEnd(running != 0 ? Means::Running : Means::Fixed);
        ASSERT_NE(fe, nullptr);
        int32_t a = 0, b = 0;
        const std::vector<uint8_t> x = frontEndFrames(fe.get(), clean, a);
        const std::vector<uint8_t> y = frontEndFrames(fe.get(), handset, b);
        ASSERT_EQ(a, b);
        double sum = 0;
        int n = 0;
        for (int32_t t = a / 2; t < a; ++t)
            for (size_t c = 1; c <= 12; ++c, ++n)
                sum += std::abs(x[static_cast<size_t>(t) * kDim + c] - y[static_cast<size_t>(t) * kDim + c]);
        moved[running] = sum / n;
    }
    EXPECT_GT(moved[0], 1.5);
    EXPECT_LT(moved[1], moved[0] / 3);
}

// An utterance's features do not depend on what the front end heard
// before (another talker, another level): each starts from the reset state,
// as the engine starts each listen.
TEST(BrevitTrainChannelMeans, AnUtteranceIsHeardAloneWhateverCameBefore)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    for (Means means : {Means::Running, Means::Online}) {
        SCOPED_TRACE(static_cast<int>(means));
        FrontEnd fe = frontEnd(means);
        ASSERT_NE(fe, nullptr);
        const std::vector<int16_t> first = coloured(vowels(3, 210)), second = vowels(5);
        int32_t count = 0;
        const std::vector<uint8_t> alone = frontEndFrames(fe.get(), second, count);
        (void)frontEndFrames(fe.get(), first, count);
        const std::vector<uint8_t> after = frontEndFrames(fe.get(), second, count);
        EXPECT_EQ(alone, after);
    }
}

// Online means start from the training speech's and move on speech frames
// only, 1/256 of each frame's distance. The double reference runs that
// recursion over the fixed-means output (at the same byte scale) and the
// front end's speech decisions. The engine's steps are whole cepstral units,
// so a mean within 128 units (2.5 bytes) of the frames stops moving: its
// bytes stay within 2.5 of the reference (measured: at most 2.04).
TEST(BrevitTrainChannelMeans, OnlineMeansFollowADoubleReference)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    FrontEnd fixed = frontEnd(Means::Fixed), online = frontEnd(Means::Online);
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(online, nullptr);
    // Half a second of a quiet room, then the vowels.
    std::mt19937 random(17);
    std::normal_distribution<double> hiss(0, 20);
    std::vector<int16_t> samples;
    for (int i = 0; i < 4000; ++i)
        samples.push_back(static_cast<int16_t>(std::lround(hiss(random))));
    const std::vector<int16_t> voiced = vowels(13);
    samples.insert(samples.end(), voiced.begin(), voiced.end());
    int32_t count = 0, onlineCount = 0;
    std::vector<uint8_t> speech;
    const std::vector<uint8_t> plain = frontEndFrames(fixed.get(), samples, count);
    const std::vector<uint8_t> normalised = frontEndFrames(online.get(), samples, onlineCount, &speech);
    ASSERT_EQ(count, onlineCount);
    size_t spoken = 0;
    for (uint8_t s : speech)
        spoken += s;
    // Both decisions are there: the leading silence and the vowels.
    ASSERT_GT(spoken, 50u);
    ASSERT_LT(spoken, speech.size() - 20);
    double worst = 0;
    for (size_t c = 1; c <= 12; ++c) {
        double m = kSpeechMeans[c] * 20.0 / 1024;
        for (size_t t = 0; t < static_cast<size_t>(count); ++t) {
            const double x = plain[t * kDim + c] - 128.0;
            ASSERT_GT(plain[t * kDim + c], 0) << "the fixed output clipped at frame " << t;
            ASSERT_LT(plain[t * kDim + c], 255) << "the fixed output clipped at frame " << t;
            if (speech[t])
                m += (x - m) / 256;
            worst = std::max(worst, std::abs(128.0 + x - m - normalised[t * kDim + c]));
        }
    }
    EXPECT_LE(worst, 2.5);
}
