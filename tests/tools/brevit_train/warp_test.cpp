// The training front end's frequency warp: a factor moves the spectrum the
// way another vocal tract would, and it lasts one utterance.
#include "tests/support/counting_allocator.h"
#include "tests/tools/brevit_train/training_front_end.h"
#include "tools/brevit_train/speech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr size_t kDim = 39;

TrainingFrontEnd frontEnd() { return loadTrainingFrontEnd(Description{}, "warp_frontend.dvk"); }

// A steady vowel: a pulse train at f0 through resonances at f1 and f2.
std::vector<int16_t> vowel(double f0, double f1, double f2)
{
    std::vector<int16_t> out;
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    auto resonance = [](double x, double& a, double& b, double hz, double bw) {
        const double r = std::exp(-M_PI * bw / 8000.0);
        const double y = x + 2 * r * std::cos(2 * M_PI * hz / 8000.0) * a - r * r * b;
        b = a;
        a = y;
        return y * (1 - r);
    };
    for (int i = 0; i < 8000; ++i) {
        const double pulse = std::fmod(i * f0 / 8000.0, 1.0) < f0 / 8000.0 ? 4000.0 : 0.0;
        const double w = resonance(resonance(pulse, y1, y2, f1, 80), z1, z2, f2, 120);
        out.push_back(static_cast<int16_t>(std::lround(std::clamp(w * 2, -32000.0, 32000.0))));
    }
    return out;
}

// Mean byte distance of the static cepstra c1-c12 over the middle frames.
double distance(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t count)
{
    double sum = 0;
    int n = 0;
    for (int32_t t = count / 4; t < 3 * count / 4; ++t)
        for (size_t c = 1; c <= 12; ++c, ++n)
            sum += std::abs(a[static_cast<size_t>(t) * kDim + c] - b[static_cast<size_t>(t) * kDim + c]);
    return sum / n;
}

} // namespace

// A vowel warped by 1.1 sounds like the same vowel from a shorter vocal
// tract (resonances and pitch 10 % higher), and by 0.9 like a longer one:
// each warped rendition lies nearer its own target than the unwarped vowel
// or the opposite warp does.
TEST(BrevitTrainWarp, AFactorMovesTheSpectrumAsAnotherVocalTract)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    TrainingFrontEnd fe = frontEnd();
    ASSERT_NE(fe, nullptr);
    const std::vector<int16_t> base = vowel(120, 600, 1500);
    int32_t count = 0, n = 0;
    const std::vector<uint8_t> plain = frontEndFrames(fe.get(), base, count);
    ASSERT_GT(count, 60);
    for (double factor : {1.1, 0.9}) {
        SCOPED_TRACE(factor);
        const std::vector<uint8_t> warped = frontEndFrames(fe.get(), base, n, nullptr, factor);
        ASSERT_EQ(n, count);
        const std::vector<uint8_t> target =
            frontEndFrames(fe.get(), vowel(120 * factor, 600 * factor, 1500 * factor), n);
        ASSERT_EQ(n, count);
        const std::vector<uint8_t> opposite = frontEndFrames(fe.get(), base, n, nullptr, 2 - factor);
        const double toTarget = distance(warped, target, count);
        EXPECT_LT(toTarget, distance(plain, target, count));
        EXPECT_LT(toTarget, distance(opposite, target, count));
    }
}

// The warp is the utterance's alone: a factor of 1 is the front end as it
// is, and the utterance after a warped one is heard unwarped.
TEST(BrevitTrainWarp, AWarpLastsOneUtterance)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    TrainingFrontEnd fe = frontEnd();
    ASSERT_NE(fe, nullptr);
    const std::vector<int16_t> sound = vowel(140, 700, 1200);
    int32_t count = 0;
    const std::vector<uint8_t> alone = frontEndFrames(fe.get(), sound, count);
    EXPECT_EQ(frontEndFrames(fe.get(), sound, count, nullptr, 1.0), alone);
    const std::vector<uint8_t> warped = frontEndFrames(fe.get(), sound, count, nullptr, 1.12);
    EXPECT_NE(warped, alone);
    EXPECT_EQ(frontEndFrames(fe.get(), sound, count), alone);
}

// Factors the front end's linear warp cannot build are refused.
TEST(BrevitTrainWarp, FactorsOutsideTheWarpsReachAreRefused)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    TrainingFrontEnd fe = frontEnd();
    ASSERT_NE(fe, nullptr);
    EXPECT_TRUE(setFrontEndWarp(fe.get(), 0.88));
    EXPECT_TRUE(setFrontEndWarp(fe.get(), 1.5));
    EXPECT_FALSE(setFrontEndWarp(fe.get(), 0.4));
    EXPECT_FALSE(setFrontEndWarp(fe.get(), 2.1));
}
