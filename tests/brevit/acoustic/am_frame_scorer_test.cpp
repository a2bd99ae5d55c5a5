// A search's frame scorer against AM_GetStateScore on a second copy of the
// model: the same cost for every state asked, and the same cache, filled
// list and best state after the frame, on every SIMD level, whether the
// grouped copy serves the scorer or the states go through the cache's own
// call.
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/brevit/acoustic/adaptation_fixture.h"
#include "tests/support/param_block_builder.h"

#include <vector>

namespace {

using FrameScorerTest = AcousticTest;

struct Case {
    const char* name;
    int32_t multiplier;  // 1: every distance in range (the bounded kernel)
    int32_t shift;
    bool byteWeights;    // another state kernel: never the grouped copy
    int32_t filledCapacity;
    int32_t dim;         // 39: the shipped models' unrolled forms
};

AcousticModelSpec scorerSpec(const Case& c)
{
    AcousticModelSpec s = adaptableSpec(7, 12);
    std::mt19937 random(11);
    if (c.dim != s.dim) {
        s.dim = c.dim;
        s.weights.resize(static_cast<size_t>(s.states * s.componentsPerState * c.dim));
        s.means.clear();
        for (size_t i = 0; i < s.weights.size(); ++i)
            s.means.push_back(static_cast<uint8_t>(std::uniform_int_distribution<int>(60, 189)(random)));
    }
    s.multiplier = c.multiplier;
    s.shift = c.shift;
    s.rounding = 128;
    s.ceiling = 16383;
    s.byteWeights = c.byteWeights;
    // Weights and constants that differ row by row, so that rows are
    // pruned at their heads and the best state changes from frame to frame.
    for (auto& w : s.weights)
        w = static_cast<uint16_t>(std::uniform_int_distribution<int>(16, 120)(random));
    for (auto& k : s.constants)
        k = std::uniform_int_distribution<int32_t>(0, 4000)(random);
    return s;
}

std::vector<int16_t> cacheOf(const AM* am) { return {am->cache, am->cache + am->numScoredStates}; }

std::vector<uint16_t> filledOf(const AM* am)
{
    return {am->filledList, am->filledList + std::min(am->filledCount, am->filledCapacity)};
}

TEST_F(FrameScorerTest, ScoresKeepsAndTracksAsTheCacheDoesStateByState)
{
    const Case cases[] = {
        {"grouped copy, distances in range", 1, 4, false, 64, 12},
        {"grouped copy, distances out of range", 100, 6, false, 64, 12},
        {"grouped copy, filled list overflowing", 1, 4, false, 5, 12},
        // Shifts whose steps down (shift - 2) or up (shift + 2) fall outside
        // a 32-bit shift: that step gives 0.
        {"grouped copy, no step down", 1, 1, false, 64, 12},
        {"grouped copy, no step up", 1, 30, false, 64, 12},
        {"grouped copy, 39 dimensions, in range", 1, 6, false, 64, 39},
        {"grouped copy, 39 dimensions, out of range", 100, 8, false, 64, 39},
        {"byte weights", 1, 4, true, 64, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedParamBlock params{ParamBlockBuilder().word(kBrevitParamFilledListCapacity, c.filledCapacity)};
        const AcousticModelSpec spec = scorerSpec(c);
        AM* am = load(spec);
        AM* reference = load(spec);
        ASSERT_NE(am, nullptr);
        ASSERT_NE(reference, nullptr);
        std::unique_ptr<AMScoringSet, void (*)(AMScoringSet*)> set(AM_NewScoringSet(), AM_DeleteScoringSet);
        std::unique_ptr<AMScoringSet, void (*)(AMScoringSet*)> referenceSet(AM_NewScoringSet(),
                                                                           AM_DeleteScoringSet);
        AM_GetScoringFunctions(am, set.get(), 0, 0);
        AM_GetScoringFunctions(reference, referenceSet.get(), 0, 0);
        std::mt19937 random(3);
        std::vector<StateFrame> frames = framesAround(am, random, 2, 0, 6.0);
        std::shuffle(frames.begin(), frames.end(), random);
        // Every state twice in a shuffled order, and ids outside the cache.
        std::vector<int32_t> asked;
        for (int32_t s = 0; s < am->numScoredStates; ++s)
            asked.insert(asked.end(), {s, s});
        asked.insert(asked.end(), {-1, am->numScoredStates, am->numScoredStates + 3});
        for (int32_t level = kAMSimdScalar; level <= AMSimd_MaxLevel(); ++level) {
            ASSERT_EQ(AMSimd_SetLevel(level), level);
            AM_ResetFrameState(am);
            AM_ResetFrameState(reference);
            bool direct = false;
            for (int32_t f = 0; f < static_cast<int32_t>(frames.size()); ++f) {
                SCOPED_TRACE(::testing::Message() << "level " << level << ", frame " << f);
                const int16_t value = 0;
                const Bytes& frame = frames[static_cast<size_t>(f)].frame;
                // Every other frame keeps the cache, so that the filled
                // list's reset is met as well as the whole cache's.
                AM_NewFrame(am, frame.data(), &value, set.get(), f, f % 2);
                AM_NewFrame(reference, frame.data(), &value, referenceSet.get(), f, f % 2);
                AMFrameScorer scorer{};
                AM_InitFrameScorer(am, &scorer);
                direct = direct || scorer.kernel != nullptr;
                std::shuffle(asked.begin(), asked.end(), random);
                for (const int32_t s : asked)
                    ASSERT_EQ(AM_ScoreState(scorer, s), AM_GetStateScore(reference, s)) << "state " << s;
                ASSERT_EQ(cacheOf(am), cacheOf(reference));
                ASSERT_EQ(am->filledCount, reference->filledCount);
                ASSERT_EQ(filledOf(am), filledOf(reference));
                ASSERT_EQ(am->bestScore, reference->bestScore);
                ASSERT_EQ(am->bestState, reference->bestState);
                ASSERT_EQ(am->bestValid, reference->bestValid);
                AM_EndFrame(am, f, nullptr);
                AM_EndFrame(reference, f, nullptr);
            }
            // The grouped copy serves the plain kernel from AVX2 up, and
            // never another kernel.
            EXPECT_EQ(direct, !c.byteWeights && level >= kAMSimdAVX2);
        }
        AMSimd_SetLevel(AMSimd_MaxLevel());
    }
}

} // namespace
