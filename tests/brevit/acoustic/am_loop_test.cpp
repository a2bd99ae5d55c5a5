// The free loop's best cost against every state scored afresh, frame by
// frame, in recognition and in a reading's accumulation pass, on the model
// as loaded and after its means were adapted; the loop's cost and the
// frame's best state against a second copy of the model that scores every
// state.
#include "core/brevit/acoustic/am_adapt.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/brevit/acoustic/adaptation_fixture.h"
#include "tests/support/param_block_builder.h"

#include <climits>
#include <vector>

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

// What scoring every state of the frame gives: the least cost (silence's
// among them), silence's cost and the best state as AM_GetBestState reads
// it.
struct EveryState {
    int32_t least = INT32_MAX;
    int32_t silence = 0;
    uint16_t best = kAMNoState;
};

EveryState scoreEveryState(AM* am, const AMScoringSet* set, const Bytes& frame, int32_t index)
{
    const int16_t value = 0;
    AM_NewFrame(am, frame.data(), &value, set, index, 1);
    EveryState e;
    for (int32_t s = 0; s < am->numStates; ++s)
        e.least = std::min(e.least, AM_GetStateScore(am, s));
    e.silence = am->cache[am->silenceStateId];
    AM_EndFrame(am, index, nullptr);
    AM_GetBestState(am, index, &e.best);
    return e;
}

TEST_F(LoopTest, TheLoopScoreAndBestStateAreThoseOfScoringEveryState)
{
    // Allowances that put silence less the allowance below, among and
    // above the states' costs, and (as offsets from each frame's own
    // silence less least) one either side of the frame's least and on it;
    // a decoder's share of the states scored before the loop, from none to
    // most.
    struct Allowance {
        bool fromFrame;
        int32_t value;
    };
    const Allowance allowances[] = {{false, -400}, {false, -40}, {false, 0},    {false, 15},  {false, 40},
                                    {false, 120},  {false, 400}, {false, 20000}, {true, -1}, {true, 0},
                                    {true, 1}};
    const int32_t decoderShares[] = {0, 3, 6};
    // The loop takes the states 64 at a time: a model of a few, and one of
    // three blocks with silence and the filler in the later ones, where
    // runs of states cross from block to block.
    struct Model {
        int32_t states;
        uint16_t silence;
        uint16_t filler;
        std::vector<int32_t> near;  // the states the frames lie near (empty: all)
    };
    const Model models[] = {{8, 0, 65535, {}}, {150, 70, 129, {0, 5, 63, 64, 70, 100, 127, 128, 129, 149}}};
    for (const Model& model : models) {
        SCOPED_TRACE(::testing::Message() << model.states << " states");
        ScopedParamBlock params{ParamBlockBuilder().word(kBrevitParamFilledListCapacity, 64)};
        Case plain{"recognition", Adapted::None, 0, false};
        AcousticModelSpec spec = loopSpec(plain);
        if (model.states != spec.states) {
            spec.states = model.states;
            spec.tree = AcousticTreeSpec::none();
        }
        spec.silenceState = model.silence;
        spec.fillerState = model.filler;
        spec.componentsPerState = 12;
        spec.weights.assign(static_cast<size_t>(spec.states * 12 * spec.dim), 64);
        spec.constants.assign(static_cast<size_t>(spec.states * 12), 0);
        std::mt19937 meansRandom(5);
        spec.means.clear();
        for (int32_t i = 0; i < spec.states * 12 * spec.dim; ++i)
            spec.means.push_back(static_cast<uint8_t>(std::uniform_int_distribution<int>(60, 189)(meansRandom)));
        AM* am = load(spec);
        AM* every = load(spec);
        ASSERT_NE(am, nullptr);
        ASSERT_NE(every, nullptr);
        std::unique_ptr<AMScoringSet, void (*)(AMScoringSet*)> set(AM_NewScoringSet(), AM_DeleteScoringSet);
        std::unique_ptr<AMScoringSet, void (*)(AMScoringSet*)> everySet(AM_NewScoringSet(), AM_DeleteScoringSet);
        AM_GetScoringFunctions(am, set.get(), 0, 0);
        AM_GetScoringFunctions(every, everySet.get(), 0, 0);
        ASSERT_EQ(set->cachedScorer, AM_CalculateScoreCSV);
        ASSERT_NE(am->distancesInRange, 0);
        std::mt19937 random(31);
        std::vector<StateFrame> frames = framesAround(am, random, 4, 0, 9.0, model.near);
        std::shuffle(frames.begin(), frames.end(), random);
        // Some frame of the table leaves the best state to be settled when read.
        bool leftOpen = false;
        for (int32_t level = kAMSimdScalar; level <= AMSimd_MaxLevel(); ++level) {
            ASSERT_EQ(AMSimd_SetLevel(level), level);
            for (const Allowance& a : allowances)
                for (const int32_t share : decoderShares) {
                    SCOPED_TRACE(::testing::Message() << "level " << level << ", allowance " << a.value
                                                      << (a.fromFrame ? " from the frame's" : "")
                                                      << ", decoder's states " << share);
                    AM_ResetFrameState(am);
                    AM_ResetFrameState(every);
                    for (int32_t f = 0; f < static_cast<int32_t>(frames.size()); ++f) {
                        const Bytes& frame = frames[static_cast<size_t>(f)].frame;
                        const EveryState expected = scoreEveryState(every, everySet.get(), frame, f);
                        const int32_t allowance = a.value + (a.fromFrame ? expected.silence - expected.least : 0);
                        const int16_t value = 0;
                        AM_NewFrame(am, frame.data(), &value, set.get(), f, 1);
                        for (int32_t k = 0; k < share; ++k)
                            AM_GetStateScore(am, (f + 5 * k) % am->numStates);
                        const int32_t loop = AM_GetLoopScore(am, allowance);
                        leftOpen = leftOpen || am->loopBestOpen != 0;
                        ASSERT_EQ(loop, std::min(expected.least + allowance, expected.silence)) << "frame " << f;
                        // The best state is read after the frame's end, as the
                        // warp's update reads it.
                        AM_EndFrame(am, f, nullptr);
                        uint16_t best = kAMNoState;
                        ASSERT_EQ(AM_GetBestState(am, f, &best), 1);
                        ASSERT_EQ(best, expected.best) << "frame " << f;
                    }
                }
        }
        AMSimd_SetLevel(AMSimd_MaxLevel());
        EXPECT_TRUE(leftOpen);
    }
}

} // namespace
