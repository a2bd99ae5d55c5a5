// The free loop's best cost against every state scored afresh, frame by
// frame, in recognition and in a reading's accumulation pass, on the model
// as loaded and after its means were adapted.
#include "core/brevit/acoustic/am_adapt.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/brevit/acoustic/adaptation_fixture.h"
#include "tests/support/param_block_builder.h"

#include <climits>

namespace {

using LoopTest = AcousticTest;

enum class Adapted { None, Transform, Map };

struct Case {
    const char* name;
    Adapted adapted;
    int32_t method;   // AM_InitAdaptation's method
    bool accumulate;  // each frame also accumulated for its state
};

// The transform's 40 single-component states or MAP's 8 of two components.
AcousticModelSpec loopSpec(const Case& c)
{
    AcousticModelSpec s = c.adapted == Adapted::Transform ? mllrSpec(21) : adaptableSpec(21);
    // A scaling under which every distance stays in range, so the loop
    // takes its bounded pass.
    s.multiplier = 1;
    s.rounding = 128;
    s.shift = 4;
    s.ceiling = 16383;
    return s;
}

TEST_F(LoopTest, TheLoopsBestIsTheLeastOfEveryStateScoredOnTheSameFrame)
{
    const Case cases[] = {
        {"recognition", Adapted::None, 0, false},
        {"recognition after a transform", Adapted::Transform, 9, false},
        {"recognition after MAP", Adapted::Map, 1, false},
        {"a reading's accumulation", Adapted::None, 1, true},
        {"a reading's accumulation after MAP", Adapted::Map, 1, true},
        {"a reading's accumulation after a transform", Adapted::Transform, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedParamBlock params{ParamBlockBuilder()
                                    .word(kBrevitParamFilledListCapacity, 64)
                                    .word(kBrevitParamAdaptCountWeight, 8)
                                    .word(kBrevitParamAdaptPriorWeight, 8)
                                    .real(kBrevitParamAdaptSilenceShare, 1.0)};
        AM* am = load(loopSpec(c));
        ASSERT_NE(am, nullptr);
        std::mt19937 random(22);
        // Frames away from the means, so that adapting moves them.
        const std::vector<StateFrame> readings = framesAround(am, random, 6, 7);
        if (c.adapted != Adapted::None) {
            const std::vector<Bytes> before = allMeans(am);
            ASSERT_EQ(AM_InitAdaptation(am, c.method, 0), 1);
            Scorer scorer(am);
            ASSERT_TRUE(scorer.accumulate(readings));
            ASSERT_EQ(AM_FinishAdaptation(am), 1);
            AM_FreeAdaptationBuffers(am);
            ASSERT_NE(allMeans(am), before);
        }
        if (c.accumulate) {
            ASSERT_EQ(AM_InitAdaptation(am, c.method, 0), 1);
        }
        std::unique_ptr<AMScoringSet, void (*)(AMScoringSet*)> set(AM_NewScoringSet(), AM_DeleteScoringSet);
        AM_GetScoringFunctions(am, set.get(), 0, 0);
        // The loop's own bounded pass, not the plain scan over every state.
        ASSERT_EQ(set->cachedScorer, AM_CalculateScoreCSV);
        ASSERT_NE(am->distancesInRange, 0);
        // Frames near one state and then near another, so that the best
        // state changes from frame to frame.
        std::vector<StateFrame> frames = framesAround(am, random, 3, 0, 6.0);
        std::shuffle(frames.begin(), frames.end(), random);
        AM_ResetFrameState(am);
        int32_t changes = 0, previous = -1;
        for (int32_t f = 0; f < static_cast<int32_t>(frames.size()); ++f) {
            const int16_t value = 0;
            AM_NewFrame(am, frames[static_cast<size_t>(f)].frame.data(), &value, set.get(), f, 1);
            const int32_t loop = AM_GetLoopBestScore(am);
            if (c.accumulate) {
                ASSERT_EQ(AM_AccumulateFrame(am, frames[static_cast<size_t>(f)].state, 0), 1);
            }
            int32_t least = INT32_MAX;
            for (int32_t s = 0; s < am->numStates; ++s)
                least = std::min(least, AM_GetStateScore(am, s));
            ASSERT_EQ(loop, least) << "frame " << f;
            AM_EndFrame(am, 0, nullptr);
            changes += least != previous ? 1 : 0;
            previous = least;
        }
        EXPECT_GT(changes, static_cast<int32_t>(frames.size()) / 2);
        if (c.accumulate)
            AM_FreeAdaptationBuffers(am);
    }
}

} // namespace
