#include "tools/brevit_train/regression_classes.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

constexpr int32_t kDim = 6;

// Silence (state 0), then per cloud `perCloud` states of 4 components
// scattered by +-6 around the cloud's centre, then the filler.
AcousticModelSpec clouds(const std::vector<std::vector<double>>& centres, int32_t perCloud, uint32_t seed)
{
    AcousticModelSpec m;
    m.dim = kDim;
    m.states = 2 + static_cast<int32_t>(centres.size()) * perCloud;
    m.silenceState = 0;
    m.hasFiller = true;
    m.fillerState = static_cast<uint16_t>(m.states - 1);
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-6.0, 6.0);
    m.offsets.push_back(0);
    const auto addState = [&](const std::vector<double>& centre) {
        for (int k = 0; k < 4; ++k)
            for (int32_t d = 0; d < kDim; ++d)
                m.means.push_back(static_cast<uint8_t>(centre[static_cast<size_t>(d)] + jitter(random)));
        m.offsets.push_back(m.offsets.back() + 4);
    };
    addState(std::vector<double>(kDim, 128.0));
    for (const auto& c : centres)
        for (int32_t i = 0; i < perCloud; ++i)
            addState(c);
    addState(std::vector<double>(kDim, 128.0));
    return m;
}

// Well-apart groups of states come out as one class each, in whichever
// order; silence is left to MAP and the filler as trained.
TEST(RegressionClasses, StatesOfEachCloudShareAClassAndCloudsDiffer)
{
    const std::vector<std::vector<double>> centres = {
        {60, 60, 60, 60, 60, 60}, {190, 70, 190, 70, 190, 70}, {120, 200, 40, 200, 120, 40}};
    constexpr int32_t kPer = 9;
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        const AcousticModelSpec m = clouds(centres, kPer, seed);
        const std::vector<int8_t> classes = regressionClasses(m, 3);
        ASSERT_EQ(classes.size(), static_cast<size_t>(m.states));
        EXPECT_EQ(classes.front(), -3);
        EXPECT_EQ(classes.back(), -2);
        std::set<int8_t> seen;
        for (size_t c = 0; c < centres.size(); ++c) {
            const int8_t first = classes[1 + c * kPer];
            EXPECT_GE(first, 0);
            EXPECT_LT(first, 3);
            for (int32_t i = 0; i < kPer; ++i)
                EXPECT_EQ(classes[1 + c * kPer + static_cast<size_t>(i)], first) << c << " " << i;
            seen.insert(first);
        }
        EXPECT_EQ(seen.size(), centres.size());
        // The same model gives the same classes.
        EXPECT_EQ(regressionClasses(m, 3), classes);
    }
}

// One class takes every speech state; more classes than speech states
// stop at one state a class.
TEST(RegressionClasses, CountsAtTheEnds)
{
    const AcousticModelSpec m = clouds({{60, 60, 60, 60, 60, 60}, {190, 190, 190, 190, 190, 190}}, 2, 5);
    const std::vector<int8_t> one = regressionClasses(m, 1);
    EXPECT_EQ(one, (std::vector<int8_t>{-3, 0, 0, 0, 0, -2}));
    const std::vector<int8_t> many = regressionClasses(m, 50);
    EXPECT_EQ(std::set<int8_t>(many.begin() + 1, many.end() - 1), (std::set<int8_t>{0, 1, 2, 3}));
}

// The block the set carries: no transform applied yet (a factory model is
// not an adapted one), plain rather than inverse regression, the prior in
// frames; none at all when no classes are asked for.
TEST(RegressionClasses, TheMllrBlockOfTheSet)
{
    AcousticModelSpec m = clouds({{60, 60, 60, 60, 60, 60}, {190, 190, 190, 190, 190, 190}}, 3, 7);
    setUpRegressionClasses(m, 0, 50);
    EXPECT_FALSE(m.mllr);
    setUpRegressionClasses(m, 2, 50);
    EXPECT_TRUE(m.mllr);
    EXPECT_FALSE(m.mllrApplied);
    EXPECT_EQ(m.mllrClassCount, 2);
    EXPECT_EQ(m.mllrInverse, 0);
    EXPECT_TRUE(m.mllrPrior);
    EXPECT_FALSE(m.mllrIdentityPrior);
    EXPECT_EQ(m.mllrNumerator, 50);
    EXPECT_EQ(m.mllrDenominator, 1);
    EXPECT_EQ(m.mllrClasses, regressionClasses(m, 2));
}

} // namespace
