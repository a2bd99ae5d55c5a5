// c0's scale in the set's front end (the settings' c0_shift). At the
// generator's scale c0 passes its 16-bit limit from about -45 dBFS, so every
// louder frame reads alike and c0's dynamics (the only trace of it in the
// features) say nothing of loud speech, in noise least of all. The scale
// moves c0 alone: c1-c12 and their dynamics keep theirs.
#include "core/brevit/frontend/fe.h"
#include "tests/support/counting_allocator.h"
#include "tests/tools/brevit_train/training_front_end.h"
#include "tools/brevit_train/description.h"
#include "tools/brevit_train/speech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kC0Delta = 13;   // c0's own byte is left out of the output

// A voiced sound (harmonics of 150 Hz up to 3 kHz) in white noise 10 dB
// below it, at `first` dBFS for half a second and `second` for the next.
std::vector<int16_t> levelStep(double first, double second)
{
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 1);
    std::vector<int16_t> out(8000);
    const double pi = std::acos(-1.0);
    for (size_t i = 0; i < out.size(); ++i) {
        double v = 0;
        for (int h = 1; h * 150 <= 3000; ++h)
            v += std::sin(2 * pi * 150 * h * static_cast<double>(i) / 8000) / h;
        v = v / 2 + 0.1 * noise(random);
        const double level = std::pow(10.0, (i < out.size() / 2 ? first : second) / 20);
        out[i] = static_cast<int16_t>(std::clamp(std::lround(v * level * 32767), -32768L, 32767L));
    }
    return out;
}

std::vector<uint8_t> featuresOf(const Description& d, const std::vector<int16_t>& samples, int32_t& count)
{
    TrainingFrontEnd fe = loadTrainingFrontEnd(d, "frontend-c0.dvk");
    if (fe == nullptr)
        return {};
    return frontEndFrames(fe.get(), samples, count);
}

int largestC0Delta(const std::vector<uint8_t>& frames, int32_t count)
{
    const size_t dim = frames.size() / static_cast<size_t>(std::max(count, 1));
    int largest = 0;
    for (size_t f = 0; f < static_cast<size_t>(count); ++f)
        largest = std::max(largest, std::abs(frames[f * dim + kC0Delta] - 128));
    return largest;
}

// At the generator's scale a step from -20 to -6 dBFS leaves c0's delta at
// its middle (both levels read c0's limit); at half the scale every step
// shows.
TEST(BrevitTrainC0Scale, AtHalfTheScaleC0HearsALevelStepInLoudSound)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    Description d;
    d.settings["c0_shift"] = 14;
    // Quiet (below c0's limit at either scale), ordinary and loud steps of 14 dB.
    for (const auto& [first, second] : {std::pair{-60.0, -46.0}, {-30.0, -16.0}, {-20.0, -6.0}}) {
        SCOPED_TRACE(std::to_string(first) + " to " + std::to_string(second) + " dBFS");
        int32_t count = 0;
        const std::vector<uint8_t> frames = featuresOf(d, levelStep(first, second), count);
        ASSERT_GT(count, 90);
        EXPECT_GE(largestC0Delta(frames, count), 8);
    }
}

TEST(BrevitTrainC0Scale, TheScaleOfC0MovesC0Alone)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    const std::vector<int16_t> samples = levelStep(-50, -36);
    Description generator;
    int32_t count = 0;
    const std::vector<uint8_t> reference = featuresOf(generator, samples, count);
    ASSERT_GT(count, 90);
    const size_t dim = reference.size() / static_cast<size_t>(count);
    ASSERT_EQ(dim, 39u);
    for (double shift : {13.0, 14.0, 15.0}) {
        SCOPED_TRACE("c0 shift " + std::to_string(shift));
        Description d;
        d.settings["c0_shift"] = shift;
        int32_t n = 0;
        const std::vector<uint8_t> frames = featuresOf(d, samples, n);
        ASSERT_EQ(n, count);
        size_t differing = 0, c0Differing = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            const size_t feature = i % dim;
            if (feature % 13 == 0)
                c0Differing += frames[i] != reference[i];
            else
                differing += frames[i] != reference[i];
        }
        EXPECT_EQ(differing, 0u);
        if (shift != 13) {
            EXPECT_GT(c0Differing, 0u);
        }
    }
}

} // namespace
