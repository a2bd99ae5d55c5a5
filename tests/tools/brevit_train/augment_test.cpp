// The augmentation settings reach the conditions drawn: the shares of
// speed changes, of frequency warps and of noiseless utterances, the speed
// and warp ranges, and the noise kinds in the proportions the settings give.
#include "tools/brevit_train/augment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Mix {
    int speed = 0;            // conditions with a speed change
    double lowest = 2, highest = 0;
    std::array<int, 5> noise{};   // by NoiseKind
};

Mix drawn(const AugmentSettings& s, int count)
{
    Mix m;
    for (int i = 0; i < count; ++i) {
        const Condition c = conditionFor(s, static_cast<uint64_t>(i));
        const size_t at = c.effects.find("speed ");
        if (at != std::string::npos) {
            ++m.speed;
            const double factor = std::atof(c.effects.c_str() + at + 6);
            m.lowest = std::min(m.lowest, factor);
            m.highest = std::max(m.highest, factor);
        }
        ++m.noise[static_cast<size_t>(c.noise)];
    }
    return m;
}

// A condition drawn with an extra setting keeps what it had without it.
void expectTheSameDraws(const Condition& c, const Condition& without, int i)
{
    EXPECT_EQ(describe(c).substr(0, describe(without).size()), describe(without)) << i;
    EXPECT_EQ(c.seed, without.seed);
    EXPECT_EQ(c.padBefore, without.padBefore);
    EXPECT_EQ(c.padAfter, without.padAfter);
    EXPECT_EQ(c.digitalSilence, without.digitalSilence);
}

TEST(BrevitTrainAugment, SettingsShapeTheConditionsDrawn)
{
    constexpr int kCount = 4000;
    struct Case {
        const char* what;
        double speedShare, speedRange, noiselessShare;
        std::array<double, 4> weights;   // pink, brown, babble, car
    };
    const Case cases[] = {
        {"defaults", 0.4, 0.08, 0.2, {5, 3, 4, 4}},
        {"wide speed changes", 0.7, 0.15, 0.2, {5, 3, 4, 4}},
        {"no speed change, noise on all", 0, 0.08, 0, {5, 3, 4, 4}},
        {"no noise", 1, 0.02, 1, {5, 3, 4, 4}},
        {"no babble", 0.4, 0.08, 0.2, {5, 3, 0, 4}},
        {"pink alone", 0.4, 0.08, 0.1, {1, 0, 0, 0}},
        {"babble and car, unequal", 0.4, 0.08, 0.3, {0, 0, 1, 3}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        AugmentSettings s;
        s.share = 1;
        s.speedShare = k.speedShare;
        s.speedRange = k.speedRange;
        s.noiselessShare = k.noiselessShare;
        s.pinkWeight = k.weights[0];
        s.brownWeight = k.weights[1];
        s.babbleWeight = k.weights[2];
        s.carWeight = k.weights[3];
        const Mix m = drawn(s, kCount);
        // Shares within four standard deviations of the binomial.
        const auto near = [&](int n, double p) {
            const double sd = std::sqrt(kCount * p * (1 - p));
            EXPECT_NEAR(n, kCount * p, 4 * sd + 0.5) << "share " << p;
        };
        near(m.speed, k.speedShare);
        if (m.speed > 0) {
            EXPECT_GE(m.lowest, 1 - k.speedRange - 1e-3);
            EXPECT_LE(m.highest, 1 + k.speedRange + 1e-3);
            // The range is used, not only bounded.
            EXPECT_LT(m.lowest, 1 - 0.8 * k.speedRange);
            EXPECT_GT(m.highest, 1 + 0.8 * k.speedRange);
        }
        const double rest = (1 - k.noiselessShare) / (k.weights[0] + k.weights[1] + k.weights[2] + k.weights[3]);
        near(m.noise[static_cast<size_t>(NoiseKind::None)], k.noiselessShare);
        near(m.noise[static_cast<size_t>(NoiseKind::Pink)], k.weights[0] * rest);
        near(m.noise[static_cast<size_t>(NoiseKind::Brown)], k.weights[1] * rest);
        near(m.noise[static_cast<size_t>(NoiseKind::Babble)], k.weights[2] * rest);
        near(m.noise[static_cast<size_t>(NoiseKind::Car)], k.weights[3] * rest);
    }
}

TEST(BrevitTrainAugment, UnaugmentedUtterancesStayClean)
{
    AugmentSettings s;
    s.share = 0;
    s.speedShare = 1;
    s.noiselessShare = 0;
    for (uint64_t i = 0; i < 500; ++i) {
        const Condition c = conditionFor(s, i);
        EXPECT_TRUE(c.effects.empty()) << i;
        EXPECT_EQ(c.noise, NoiseKind::None) << i;
    }
}

// The warp's share and range shape the factors drawn; only augmented
// utterances are warped; and the warp draws leave every other part of a
// condition as it was without them, so a set with the warp differs from
// one without in the warp alone.
TEST(BrevitTrainAugment, WarpSettingsShapeTheWarpsDrawnAndNothingElse)
{
    constexpr int kCount = 4000;
    struct Case {
        const char* what;
        double share, warpShare, warpRange;
    };
    const Case cases[] = {
        {"off", 1, 0, 0.12},
        {"half of them, +-12 %", 1, 0.5, 0.12},
        {"all, +-6 %", 1, 1, 0.06},
        {"all of the augmented, a third augmented", 0.33, 1, 0.1},
        {"all of the augmented, none augmented", 0, 1, 0.1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        AugmentSettings plain;
        plain.share = k.share;
        AugmentSettings s = plain;
        s.warpShare = k.warpShare;
        s.warpRange = k.warpRange;
        int warped = 0;
        double lowest = 2, highest = 0;
        for (int i = 0; i < kCount; ++i) {
            const Condition c = conditionFor(s, static_cast<uint64_t>(i));
            const Condition without = conditionFor(plain, static_cast<uint64_t>(i));
            expectTheSameDraws(c, without, i);
            EXPECT_EQ(without.warp, 1.0);
            if (c.warp != 1) {
                ++warped;
                lowest = std::min(lowest, c.warp);
                highest = std::max(highest, c.warp);
            }
        }
        const double p = k.share * k.warpShare;
        const double sd = std::sqrt(kCount * p * (1 - p));
        EXPECT_NEAR(warped, kCount * p, 4 * sd + 0.5);
        if (warped > 0) {
            EXPECT_GE(lowest, 1 - k.warpRange);
            EXPECT_LE(highest, 1 + k.warpRange);
            EXPECT_LT(lowest, 1 - 0.9 * k.warpRange);
            EXPECT_GT(highest, 1 + 0.9 * k.warpRange);
        }
    }
}

// A recording's floor: only utterances free of added noise and of digital
// silence get one, its level spread from a step to the setting's, and the
// other draws stay as they are without it; the floor lies under the words
// as well as in the pauses, at the level drawn whatever the talker's.
TEST(BrevitTrainAugment, FloorSettingDrawsAFloorUnderQuietRecordingsAlone)
{
    constexpr int kCount = 3000;
    for (const double floorMax : {0.0, 1.0, 16.0, 64.0}) {
        SCOPED_TRACE(floorMax);
        AugmentSettings plain;
        plain.share = 0.6;
        AugmentSettings s = plain;
        s.floorMax = floorMax;
        int floored = 0, eligible = 0;
        double lowest = 1e9, highest = 0;
        for (int i = 0; i < kCount; ++i) {
            const Condition c = conditionFor(s, static_cast<uint64_t>(i));
            const Condition without = conditionFor(plain, static_cast<uint64_t>(i));
            expectTheSameDraws(c, without, i);
            EXPECT_EQ(without.floor, 0.0);
            const bool quiet = !c.digitalSilence && c.noise == NoiseKind::None;
            eligible += quiet;
            if (c.floor > 0) {
                EXPECT_TRUE(quiet) << i;
                ++floored;
                lowest = std::min(lowest, c.floor);
                highest = std::max(highest, c.floor);
            }
        }
        if (floorMax <= 1) {
            EXPECT_EQ(floored, 0);
            continue;
        }
        EXPECT_EQ(floored, eligible);
        EXPECT_GE(lowest, 1.0);
        EXPECT_LE(highest, floorMax);
        EXPECT_LT(lowest, 1.2);
        EXPECT_GT(highest, 0.9 * floorMax);
    }
}

TEST(BrevitTrainAugment, FloorLiesUnderTheWordsAtItsOwnLevel)
{
    // A tone for the words, silence around it: the floor's power shows in
    // the pauses at the level drawn and stays when the talker is quieter.
    std::vector<int16_t> speech(4000);
    for (size_t i = 0; i < speech.size(); ++i)
        speech[i] = static_cast<int16_t>(8000 * std::sin(0.3 * static_cast<double>(i)));
    for (const NoiseKind kind : {NoiseKind::None, NoiseKind::Pink, NoiseKind::Brown}) {
        for (const double peak : {-3.0, -30.0}) {
            SCOPED_TRACE(static_cast<int>(kind));
            SCOPED_TRACE(peak);
            Condition c;
            c.digitalSilence = false;
            c.padBefore = 8000;
            c.padAfter = 0;
            c.peak = peak;
            c.seed = 7;
            c.floor = 20;
            c.floorKind = kind;
            const std::vector<int16_t> out = applyCondition(speech, c, {});
            ASSERT_EQ(out.size(), 12000u);
            double pause = 0;
            for (size_t i = 0; i < 8000; ++i)
                pause += static_cast<double>(out[i]) * out[i];
            EXPECT_NEAR(std::sqrt(pause / 8000), 20, 3);
            // Under the words: the output less the scaled tone is the floor.
            const double gain = 32767.0 * std::pow(10.0, peak / 20) / 8000;
            double under = 0;
            for (size_t i = 8000; i < 12000; ++i) {
                const double rest = out[i] - gain * speech[i - 8000];
                under += rest * rest;
            }
            EXPECT_GT(std::sqrt(under / 4000), 10) << "no floor under the words";
        }
    }
}

} // namespace
