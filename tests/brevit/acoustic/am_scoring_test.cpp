/*
 * Checks acoustic model scoring against hand-worked costs on a small fixture model, and on random
 * models by comparing two ways of reaching the same score. A test usually builds a spec, loads it
 * together with a parameter block, starts a frame, and then reads scores and the model's cache,
 * which later calls in the same frame build on. Silence is scored at frame start and other states
 * when they are asked for, so the order of calls decides what is cached. The closing tests cover
 * feature packing and conversion, mean and weight storage, frame end, and the choice of scoring
 * paths.
 */
#include "core/brevit/acoustic/am_params.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/shortlist.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/brevit/acoustic/acoustic_fixture.h"
#include "tests/support/param_block_builder.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

const std::vector<uint8_t> kX = {10, 20, 30, 40};
const std::vector<uint8_t> kX2 = {20, 20, 20, 20};
// The weights are uneven, so a weight applied to the wrong dimension changes the sum; the flat row
// in kR2 makes it visible when a state or component picks the wrong row.
const std::vector<uint32_t> kR1 = {40, 20, 10, 30};
const std::vector<uint32_t> kR2 = {10, 10, 10, 10};

// Five states over seven components: silence 0, filler 3, state 4 empty.
AcousticModelSpec fixtureSpec(int32_t covType)
{
    AcousticModelSpec s;
    s.states = 5;
    // State s owns components offsets[s] up to but not including offsets[s + 1]: state 2 has 3, 4
    // and 5, and the repeated 7 leaves state 4 with none.
    s.offsets = {0, 1, 3, 6, 7, 7};
    s.dim = 4;
    s.covType = covType;
    // Four bytes per component. Components 2 and 4 have the same mean, which makes states 1 and 2
    // tie under covariance type 2; the tie-breaking checks depend on that.
    s.means = {12, 18, 33, 41, 30, 30, 30, 30, 11, 22, 28, 44, 60, 10,
               0,  90, 11, 22, 28, 44, 200, 200, 200, 200, 20, 20, 20, 20};
    // Example for state 0, type 2 and kX: the differences 2, 2, 3, 1 give 4*40 + 4*20 + 9*10 +
    // 1*30 = 360, plus the constant 1000 is 1360. Then (1360 * 100 + 128) / 4096 = 33.2, cut to
    // 33; the divisor is 2 to the power of twice the shift of 6. Changing a mean, weight, constant
    // or one of these factors invalidates the expected costs in most tests below.
    s.multiplier = 100;
    s.rounding = 128;
    s.shift = 6;
    s.ceiling = 16000;
    s.silenceState = 0;
    s.fillerState = 3;
    s.hasFiller = true;
    s.tree = AcousticTreeSpec::none();
    s.weights.clear();
    // Type 2 shares one weight row among all components, type 3 has one row per state, and type 4
    // one per component.
    const int32_t rows = covType == 2 ? 1 : covType == 3 ? 5 : 7;
    for (int32_t r = 0; r < rows; ++r) {
        const auto& w = (covType == 2 || r % 2 == 0) ? kR1 : kR2;
        s.weights.insert(s.weights.end(), w.begin(), w.end());
        // The constants differ from row to row for types 3 and 4, so picking the wrong row shows
        // up in the cost even where the weights are equal.
        s.constants.push_back(covType == 2 ? 1000 : covType == 3 ? 500 * r : 1000 * (r % 3));
    }
    return s;
}

class ScoringTest : public AcousticTest {
protected:
    void TearDown() override
    {
        // The set is still null if a test never called loadFixture, and deletion accepts null. The
        // set and the block go before the base class tears down.
        AM_DeleteScoringSet(m_set);
        m_params.reset();
        AcousticTest::TearDown();
    }

    // Loads with the parameter block built so far (word 80 = 8 by default).
    AM* loadFixture(const AcousticModelSpec& spec, bool withBlock = true)
    {
        // Destroying the old block first keeps two blocks from being alive together; a plain
        // assignment would construct the new one before releasing the old. Without a block
        // m_params stays null, so word() must not be used then.
        m_params.reset();
        if (withBlock)
            m_params = std::make_unique<ScopedParamBlock>(m_builder);
        m_am = load(spec);
        EXPECT_NE(m_am, nullptr);
        // One set serves all models a test loads through here and is refilled for each, so its
        // contents always belong to the latest one.
        if (m_set == nullptr)
            m_set = AM_NewScoringSet();
        if (m_am != nullptr)
            AM_GetScoringFunctions(m_am, m_set, 1, 1);
        return m_am;
    }

    // Edits the live block, so a change takes effect without reloading, but it is lost at the next
    // loadFixture, which builds a fresh block from m_builder. Changes to m_builder work the other
    // way round: they need a load to be seen.
    uint32_t& word(int index) { return m_params->block().words[index]; }

    // Needs a loaded model, and x must hold at least as many bytes as the model reads, since no
    // length is passed on. With reset false, the index decides whether this counts as the same
    // frame or a new one.
    void frame(const std::vector<uint8_t>& x, int32_t index = 0, bool reset = true,
               int16_t value = 0)
    {
        AM_NewFrame(m_am, x.data(), &value, m_set, index, reset);
    }

    // The capacity of 8 exceeds the fixture's five states, so the list of filled states does not
    // overflow unless a test lowers it.
    ParamBlockBuilder m_builder = ParamBlockBuilder().word(kBrevitParamFilledListCapacity, 8);
    std::unique_ptr<ScopedParamBlock> m_params;
    AMScoringSet* m_set = nullptr;
    AM* m_am = nullptr;
};

TEST_F(ScoringTest, StateCostsByCovarianceType)
{
    // A state costs as much as its cheapest component. For state 1 and kX, type 2 gives component
    // 2 a sum of 640 + 1000 = 1640, so 40; type 3 uses the flat row and constant 500, 250 + 500 =
    // 750, so 18; type 4 has constant 2000, 2640, so 64. The empty state 4 gets the ceiling.
    const struct {
        int32_t type;
        std::vector<int32_t> costs;
        AMStateKernel kernel;
    } cases[] = {
        {2, {33, 40, 40, 439, 16000}, AM_CalculateScoreCSV},
        {3, {8, 18, 40, 183, 16000}, AM_CalculateFullScore},
        {4, {8, 64, 40, 415, 16000}, AM_CalculateScoreCSV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        AM* am = loadFixture(fixtureSpec(c.type));
        ASSERT_NE(am, nullptr);
        EXPECT_EQ(am->stateKernel, c.kernel);
        EXPECT_EQ(am->componentKernel, &AM_CalculateComponentScoreCSV);
        frame(kX);
        for (int32_t s = 0; s < 5; ++s) {
            // Both kernels and the caching entry point must agree whichever kernel was installed
            // for the type, so the installed kernel is only a choice of route and not of result.
            EXPECT_EQ(AM_CalculateScoreCSV(am, s), c.costs[static_cast<size_t>(s)]) << s;
            EXPECT_EQ(AM_CalculateFullScore(am, s), c.costs[static_cast<size_t>(s)]) << s;
            EXPECT_EQ(AM_GetStateScore(am, s), c.costs[static_cast<size_t>(s)]) << s;
        }
    }
}

TEST_F(ScoringTest, CeilingAndShiftBoundTheCost)
{
    AM* am = loadFixture(fixtureSpec(2));
    ASSERT_NE(am, nullptr);
    frame(kX);
    // Raising the ceiling past 16384 separates the two kernels on an empty state: one follows the
    // new ceiling while the other stays at 16384. With the fixture's ceiling of 16000 both return
    // the same.
    AM_SetLimits(am, 20000, 0);
    EXPECT_EQ(AM_CalculateScoreCSV(am, 4), 20000);   // the empty state's scaled sentinel
    EXPECT_EQ(AM_CalculateFullScore(am, 4), 16384);
    for (const auto& [shift, cost] : {std::pair{1, 8}, std::pair{30, 0}}) {
        // Written straight into the loaded model, so the frame prepared above stays in use. At
        // either shift all five states, the empty one included, are expected to cost the same.
        am->scoreShift = shift;
        for (int32_t s = 0; s < 5; ++s)
            EXPECT_EQ(AM_CalculateScoreCSV(am, s), cost) << "shift " << shift << " state " << s;
    }
}

TEST_F(ScoringTest, BestCachedScoreIsTheMinimumAboveTheNotComputedMark)
{
    AM* am = loadFixture(fixtureSpec(2));
    ASSERT_NE(am, nullptr);
    // A ceiling above the not-computed mark: every state of the frame costs it.
    AM_SetLimits(am, 20000, 0);
    // Frame start scores silence by itself, so the loop has to overwrite entry 0 as well; its real
    // cost would otherwise be the minimum. With every entry filled, the search has to work on the
    // planted values.
    frame(kX);
    for (int32_t s = 0; s < 5; ++s)
        am->cache[s] = 20000;
    EXPECT_EQ(AM_GetBestCachedScore(am), 20000);
    am->cache[3] = 19999;
    EXPECT_EQ(AM_GetBestCachedScore(am), 19999);
}

TEST_F(ScoringTest, ModelWithoutParametersScoresNothing)
{
    AcousticModelSpec spec;
    spec.noParameters = true;
    AM* am = loadFixture(spec);
    ASSERT_NE(am, nullptr);
    // Neither a fresh frame with a nonzero value nor a following frame that keeps the cache may
    // make a model without parameters produce a score.
    frame(kX, 0, true, 7);
    frame(kX2, 1, false);
    EXPECT_EQ(AM_GetStateScore(am, 0), kAMNotComputed);
    EXPECT_EQ(AM_GetStateScoreUncached(am, 0), kAMNotComputed);
    EXPECT_EQ(AM_GetBestCachedScore(am), kAMNotComputed);
    EXPECT_EQ(AM_GetFrameGarbageScore(am), kAMNotComputed);
    // The filler has its own answer here, 16383, the same one a model without a filler gives.
    EXPECT_EQ(AM_GetFillerScore(am), 16383);
    // Starts at -1 so that the zero checked below proves the call wrote it; crc starts at 1
    // further down for the same reason.
    int32_t fillerLower = -1;
    EXPECT_EQ(AM_GetNonSpeechScore(am, &fillerLower), kAMNotComputed);
    EXPECT_EQ(fillerLower, 0);
    EXPECT_EQ(AM_IsSilenceFrame(am), 0);
    EXPECT_EQ(AM_GetSilenceScoreBias(am), 0);
    uint16_t best = 0;
    EXPECT_EQ(AM_GetBestState(am, 1, &best), 0);
    EXPECT_EQ(AM_GetNumScoredStates(am), 0);
    uint32_t crc = 1;
    AM_EndFrame(am, 0, &crc);
    EXPECT_EQ(crc, 0u);
    AM_ResetFrameState(am);
    AM_Reset(am);
}

TEST_F(ScoringTest, FullScoreAgreesWithCsvOnRandomModels)
{
    // The fixed seed makes every run draw the same models and frames, so a failure reported by
    // model, frame and state can be reproduced.
    std::mt19937 random(7);
    const auto pick = [&](uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    for (int model = 0; model < 20; ++model) {
        AcousticModelSpec spec;
        spec.tree = AcousticTreeSpec::none();
        spec.states = static_cast<int32_t>(pick(1, 6));
        spec.dim = static_cast<int32_t>(pick(1, 36));
        spec.covType = static_cast<int32_t>(pick(2, 4));
        spec.offsets = {0};
        // Each state gets one to four components, so none is empty, and the ceiling drawn below
        // stays at or under 16383. That keeps out the case where the two kernels differ, an empty
        // state under a ceiling above 16384.
        for (int32_t s = 0; s < spec.states; ++s)
            spec.offsets.push_back(spec.offsets.back() + pick(1, 4));
        const int32_t rows = spec.varRows();
        for (int32_t i = 0; i < rows * spec.dim; ++i)
            spec.weights.push_back(pick(0, 255));
        for (int32_t i = 0; i < rows; ++i)
            spec.constants.push_back(static_cast<int32_t>(pick(0, (1u << 20) - 1)));
        for (int32_t i = 0; i < spec.components() * spec.dim; ++i)
            spec.means.push_back(static_cast<uint8_t>(pick(0, 255)));
        spec.multiplier = static_cast<int32_t>(pick(1, 256));
        spec.rounding = static_cast<int32_t>(pick(0, 1u << 16));
        spec.shift = 8;
        spec.ceiling = static_cast<int16_t>(pick(0, 16383));
        AM* am = loadFixture(spec);
        ASSERT_NE(am, nullptr);
        for (int f = 0; f < 10; ++f) {
            std::vector<uint8_t> x(static_cast<size_t>(spec.dim));
            for (auto& b : x)
                b = static_cast<uint8_t>(pick(0, 255));
            frame(x, f);
            for (int32_t s = 0; s < spec.states; ++s)
                ASSERT_EQ(AM_CalculateFullScore(am, s), AM_CalculateScoreCSV(am, s))
                    << "model " << model << " frame " << f << " state " << s;
        }
    }
}

TEST_F(ScoringTest, CacheKeepsEachFramesScores)
{
    AM* am = loadFixture(fixtureSpec(2));
    ASSERT_NE(am, nullptr);
    frame(kX);
    // Only silence has been scored at this point; the filler, like the other states, waits until
    // something asks for it.
    EXPECT_EQ(am->cache[0], 33);
    for (int32_t s = 1; s < 5; ++s)
        EXPECT_EQ(am->cache[s], kAMNotComputed) << s;
    uint16_t best = 0;
    // States 1 and 2 both cost 40. Scoring them in either order must leave state 1 as the best, so
    // a tie goes to the lower index and not to whichever came first.
    for (const auto& order : {std::vector<int32_t>{2, 1}, std::vector<int32_t>{1, 2}}) {
        frame(kX, 0, true);
        for (int32_t s : order)
            AM_GetStateScore(am, s);
        EXPECT_EQ(am->bestState, 1);
        EXPECT_EQ(am->bestScore, 40);
        EXPECT_EQ(AM_GetBestState(am, 0, &best), 1);
        EXPECT_EQ(best, 0);  // silence is at least as good
    }
    EXPECT_EQ(AM_GetNumScoredStates(am), 3);
    // The frame under way has index 0, so asking for index 1 is refused: the result is 0 and the
    // state reads 65535.
    EXPECT_EQ(AM_GetBestState(am, 1, &best), 0);
    EXPECT_EQ(best, 65535);
    // Silence ties state 1.
    frame({9, 20, 30, 41}, 0, true);
    // The tie exists only after rounding down: silence sums to 1530, which gives 37.4, and state 1
    // to 1550, which gives 37.8. Both become 37, and silence wins a tie.
    EXPECT_EQ(AM_GetStateScore(am, 1), 37);
    EXPECT_EQ(am->cache[0], 37);
    EXPECT_EQ(AM_GetBestState(am, 0, &best), 1);
    EXPECT_EQ(best, 0);

    // The same index without reset keeps everything; a new one keeps the
    // states, rescores silence and marks the filler.
    frame(kX, 5, true);
    AM_GetStateScore(am, 1);
    AM_GetStateScore(am, 2);
    AM_GetStateScore(am, 3);
    // The features change but the index does not, so the cached costs of kX must survive: silence
    // stays at 33, while kX2 would give 453.
    frame(kX2, 5, false);
    EXPECT_EQ(am->cache[0], 33);
    EXPECT_EQ(am->cache[3], 439);
    // With a new index, silence is rescored to 453: (2560 + 80 + 1690 + 13230 + 1000) * 100 /
    // 4096. States 1 and 2 still hold the 40 of kX, while the filler has to be scored again.
    frame(kX2, 6, false);
    EXPECT_EQ(am->cache[0], 453);
    EXPECT_EQ(am->cache[1], 40);
    EXPECT_EQ(am->cache[2], 40);
    EXPECT_EQ(am->cache[3], kAMNotComputed);
}

// The free loop's best on one model against scoring every state on its
// twin, frame by frame: the same value and best state, some states left
// unscored where the weights allow a bound, and a following frame that keeps
// the cache finds every state's cost of the frame before, as the twin does.
TEST_F(ScoringTest, TheLoopLeavesOnlyStatesThatCannotWinAndTheNextFrameScoresThem)
{
    std::mt19937 random(11);
    const auto pick = [&](uint32_t low, uint32_t high) {
        return std::uniform_int_distribution<uint32_t>(low, high)(random);
    };
    // With weights up to 800 the largest distance is 39 * 255 * 255 * 800, about 2.03 billion,
    // which fits a signed 32-bit integer even with the constant added. With 65535 it is over 160
    // billion, so the model must not be marked as in range and the loop may skip nothing.
    for (const uint32_t heaviest : {800u, 65535u}) {
        AcousticModelSpec spec;
        spec.tree = AcousticTreeSpec::none();
        spec.states = 12;
        spec.dim = 39;
        spec.covType = 4;
        spec.offsets = {0};
        for (int32_t st = 0; st < spec.states; ++st)
            spec.offsets.push_back(spec.offsets.back() + pick(1, 32));
        for (int32_t i = 0; i < spec.varRows() * spec.dim; ++i)
            spec.weights.push_back(pick(0, heaviest));
        for (int32_t i = 0; i < spec.varRows(); ++i)
            spec.constants.push_back(static_cast<int32_t>(pick(0, 1u << 20)));
        for (int32_t i = 0; i < spec.components() * spec.dim; ++i)
            spec.means.push_back(static_cast<uint8_t>(pick(0, 255)));
        // Costs of about a millionth of the distance, well below the ceiling.
        spec.multiplier = 1;
        spec.rounding = 128;
        spec.shift = 10;
        spec.ceiling = 16000;
        spec.silenceState = 0;
        spec.fillerState = 11;
        spec.hasFiller = true;
        AM* am = loadFixture(spec);
        AM* twin = load(spec);
        ASSERT_NE(am, nullptr);
        ASSERT_NE(twin, nullptr);
        EXPECT_EQ(am->distancesInRange, heaviest == 800u ? 1 : 0);
        // The twin has a scoring set of its own, as m_set was filled for the other model; the
        // smart pointer also frees it when an assertion leaves the test early.
        const std::unique_ptr<AMScoringSet, void (*)(AMScoringSet*)> twinSet(AM_NewScoringSet(),
                                                                            AM_DeleteScoringSet);
        AM_GetScoringFunctions(twin, twinSet.get(), 1, 1);
        int32_t skipped = 0;
        for (int32_t f = 0; f < 60; ++f) {
            std::vector<uint8_t> x(39);
            const uint8_t centre = static_cast<uint8_t>(pick(40, 200));
            // The centre lies between 40 and 200 and moves by at most 15, so the byte stays within
            // 25 to 215 and never wraps.
            for (auto& b : x)
                b = static_cast<uint8_t>(centre + pick(0, 30) - 15);
            // Every third frame keeps the cache. Before that frame begins, the loop has left
            // states unscored, and the comparison below requires them to hold the previous frame's
            // cost, as in the twin.
            const bool reset = f % 3 != 2;
            const int16_t value = 0;
            AM_NewFrame(am, x.data(), &value, m_set, f, reset);
            AM_NewFrame(twin, x.data(), &value, twinSet.get(), f, reset);
            for (int32_t st = 0; st < spec.states; ++st)
                ASSERT_EQ(am->cache[st], twin->cache[st]) << "frame " << f << " state " << st;
            // Scores about a third of the states beforehand, the same ones in both models, so the
            // loop also meets caches that are already partly filled.
            for (int32_t st = 0; st < spec.states; ++st)
                if (pick(0, 2) == 0) {
                    AM_GetStateScore(am, st);
                    AM_GetStateScore(twin, st);
                }
            const int32_t got = AM_GetLoopScore(am, 80);
            skipped += am->loopSkipped;
            // The twin scores every state to find its best. The loop result is that best plus the
            // penalty of 80, or silence's cost if lower: a best of 50 with silence at 100 gives
            // 100. Silence was cached at frame start, so the order in which the two arguments are
            // evaluated does not matter.
            const int32_t want = std::min(AM_GetBestCachedScore(twin) + 80, int32_t{twin->cache[0]});
            ASSERT_EQ(got, want) << "frame " << f;
            uint16_t best = 0, twinBest = 0;
            EXPECT_EQ(AM_GetBestState(am, f, &best), AM_GetBestState(twin, f, &twinBest));
            EXPECT_EQ(best, twinBest) << "frame " << f;
            EXPECT_EQ(am->bestScore, twin->bestScore) << "frame " << f;
            AM_EndFrame(am, 0, nullptr);
            AM_EndFrame(twin, 0, nullptr);
        }
        // Guards the test itself: without a skipped state in the first case, the comparisons would
        // say nothing about the bound.
        if (heaviest == 800u)
            EXPECT_GT(skipped, 0);
        else
            EXPECT_EQ(skipped, 0);
    }
}

TEST_F(ScoringTest, FullFilledListMakesTheResetClearEverything)
{
    // Silence plus states 1, 2 and 4 make four scored states for three list places. A reset that
    // cleared only the listed states would leave one stale cost behind, so a full list has to lead
    // to clearing the whole cache.
    m_builder.word(kBrevitParamFilledListCapacity, 3);
    AM* am = loadFixture(fixtureSpec(2));
    ASSERT_NE(am, nullptr);
    frame(kX);
    for (int32_t s : {1, 2, 4})
        AM_GetStateScore(am, s);
    EXPECT_EQ(AM_GetNumScoredStates(am), 4);
    AM_ResetStateScoreCache(am);
    for (int32_t s = 0; s < 5; ++s)
        EXPECT_EQ(am->cache[s], kAMNotComputed) << s;
}

TEST_F(ScoringTest, FillerEntryIsRaisedOncePerFrameStart)
{
    m_builder.word(kBrevitParamFillerEntry, 5);
    AM* am = loadFixture(fixtureSpec(2));
    ASSERT_NE(am, nullptr);
    frame(kX, 0, true);
    // The filler's cost of 439 plus the entry of 5. Starting the same index again without reset
    // keeps the cached 444 and adds the entry once more, giving 449, so the cost is not
    // recomputed.
    EXPECT_EQ(am->cache[3], 444);
    frame(kX, 0, false);
    EXPECT_EQ(am->cache[3], 449);
}

TEST_F(ScoringTest, SilenceFrameAndNonSpeechScore)
{
    AM* am = loadFixture(fixtureSpec(2));
    ASSERT_NE(am, nullptr);
    int32_t fillerLower = -1;
    frame(kX);
    // The filler costs 439 and silence 33, a gap of 406. The gap must exceed the margin: a margin
    // equal to it is not a silence frame, one less is.
    word(kBrevitParamSpeechSilenceMargin) = 406;
    EXPECT_EQ(AM_IsSilenceFrame(am), 0);
    word(kBrevitParamSpeechSilenceMargin) = 405;
    EXPECT_EQ(AM_IsSilenceFrame(am), 1);
    EXPECT_EQ(AM_GetNonSpeechScore(am, &fillerLower), 33);
    EXPECT_EQ(fillerLower, 0);
    frame(kX2);
    // On kX2 the filler's mean matches exactly and only the constant remains, 1000 * 100 / 4096 =
    // 24, against 453 for silence, so the filler is the lower one.
    EXPECT_EQ(AM_GetNonSpeechScore(am, &fillerLower), 24);
    EXPECT_EQ(fillerLower, 1);
    // With this word set the score is still 24, but the filler is no longer reported as the lower
    // of the two.
    word(kBrevitParamBestCachedFiller) = 1;
    EXPECT_EQ(AM_GetNonSpeechScore(am, &fillerLower), 24);
    EXPECT_EQ(fillerLower, 0);

    AcousticModelSpec noFiller = fixtureSpec(2);
    noFiller.hasFiller = false;
    // Loading again rebuilds the block from m_builder, so the margin and the flag written above
    // are gone. Without a filler no frame counts as silence, and the filler score is 16383.
    am = loadFixture(noFiller);
    ASSERT_NE(am, nullptr);
    frame(kX);
    EXPECT_EQ(AM_IsSilenceFrame(am), 0);
    EXPECT_EQ(AM_GetFillerScore(am), 16383);
}

TEST_F(ScoringTest, SilenceUsesTheFillerThroughTheGarbageScore)
{
    AcousticModelSpec spec = fixtureSpec(2);
    spec.silenceUsesFiller = true;
    AM* am = loadFixture(spec);
    ASSERT_NE(am, nullptr);
    frame(kX2);
    // Silence by itself would cost 453 on this frame; the 24 is the filler's cost, which shows
    // that the value was taken from there.
    EXPECT_EQ(am->cache[0], 24);
    // Silence is entered twice, before and after the filler, so the list and the count of scored
    // states show 3 for two distinct states. Code that uses the list must tolerate duplicates.
    ASSERT_EQ(am->filledCount, 3);
    EXPECT_EQ(am->filledList[0], 0);
    EXPECT_EQ(am->filledList[1], 3);
    EXPECT_EQ(am->filledList[2], 0);
    EXPECT_EQ(AM_GetNumScoredStates(am), 3);
    int32_t fillerLower = -1;
    EXPECT_EQ(AM_GetNonSpeechScore(am, &fillerLower), 24);
    EXPECT_EQ(fillerLower, 0);
}

TEST_F(ScoringTest, GarbageScoreByMethod)
{
    struct Case {
        const char* name;
        ParamBlockBuilder params;
        bool block;
        int16_t offset;
        std::vector<uint8_t> x;
        std::vector<int32_t> scoreFirst;
        int32_t garbage;
    };
    // A function rather than a shared object, so each case starts from a fresh builder and no
    // method word leaks from one case into the next.
    const auto base = [] { return ParamBlockBuilder().word(kBrevitParamFilledListCapacity, 8); };
    // For kX the five states cost 33, 40, 40, 439 and 16000. The average is 16552 / 5 = 3310, and
    // 113 / 3 = 37 when only silence and states 1 and 2 are scored. Without a block or a method
    // the filler's 439 is the answer. For kX2 the scored costs are 24, 268, 453 and 543, so
    // percentile 50 gives 268. The 16384 results lie above the ceiling and are not the cost of a
    // state.
    const Case cases[] = {
        {"no block", base(), false, 0, kX, {}, 439},
        {"no method", base(), true, 0, kX, {}, 439},
        {"average", base().word(kBrevitParamGarbageAverage, 1).real(kBrevitParamGarbageScale, 1.0),
         true, 0, kX, {}, 3310},
        {"average, half", base().word(kBrevitParamGarbageAverage, 1).real(kBrevitParamGarbageScale, 0.5),
         true, 0, kX, {}, 1655},
        {"average of the scored",
         base().word(kBrevitParamGarbageAverage, 1).real(kBrevitParamGarbageScale, 1.0)
             .word(kBrevitParamGarbageNoBestCached, 1),
         true, 0, kX, {1, 2}, 37},
        {"percentile 50",
         base().word(kBrevitParamGarbageByPercentile, 1).word(kBrevitParamGarbagePercentile, 50),
         true, 0, kX, {}, 40},
        {"percentile 80",
         base().word(kBrevitParamGarbageByPercentile, 1).word(kBrevitParamGarbagePercentile, 80),
         true, 0, kX, {}, 16384},
        {"percentile with offset",
         base().word(kBrevitParamGarbageByPercentile, 1).word(kBrevitParamGarbagePercentile, 50),
         true, -5, kX, {}, 35},
        {"offset below zero",
         base().word(kBrevitParamGarbageByPercentile, 1).word(kBrevitParamGarbagePercentile, 50),
         true, -50, kX, {}, 0},
        {"percentile of the scored",
         base().word(kBrevitParamGarbageByPercentile, 1).word(kBrevitParamGarbagePercentile, 50)
             .word(kBrevitParamGarbageNoBestCached, 1),
         true, 0, kX2, {1, 2, 3}, 268},
        {"percentile of the scored, 100",
         base().word(kBrevitParamGarbageByPercentile, 1).word(kBrevitParamGarbagePercentile, 100)
             .word(kBrevitParamGarbageNoBestCached, 1),
         true, 0, kX2, {1, 2, 3}, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_builder = c.params;
        AcousticModelSpec spec = fixtureSpec(2);
        // The offset belongs to the model, not the parameter block. It is added to the chosen
        // score and the sum stops at zero: 40 - 5 = 35, but 40 - 50 gives 0.
        spec.garbageOffset = c.offset;
        AM* am = loadFixture(spec, c.block);
        ASSERT_NE(am, nullptr);
        frame(c.x);
        for (int32_t s : c.scoreFirst)
            AM_GetStateScore(am, s);
        EXPECT_EQ(AM_GetFrameGarbageScore(am), c.garbage);
        EXPECT_EQ(am->garbageScore, c.garbage);
    }
}

TEST_F(ScoringTest, SilenceBiasFollowsTheFrameValue)
{
    struct Case {
        uint32_t limit;
        int16_t value;
        bool block;
        int32_t bias;
    };
    // The bias has the opposite sign to the frame value, and a value of zero or a missing block
    // gives none. A limit of 0 still allows one point. The word is unsigned, so -10 is stored as
    // 4294967286; the expected bias of 0 shows that it does not act as a huge limit.
    const Case cases[] = {
        {500, 100, true, -31}, {500, -100, true, 31}, {500, 0, true, 0},
        {0, 100, true, -1},    {0, -100, true, 1},    {static_cast<uint32_t>(-10), 100, true, 0},
        {500, 100, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.limit << " " << c.value << " " << c.block);
        m_builder = ParamBlockBuilder()
                        .word(kBrevitParamFilledListCapacity, 8)
                        .word(kBrevitParamBiasFactor, 1000)
                        .word(kBrevitParamScoreLimit, c.limit);
        AM* am = loadFixture(fixtureSpec(2), c.block);
        ASSERT_NE(am, nullptr);
        frame(kX, 0, true, c.value);
        AM_GetBestCachedScore(am);
        EXPECT_EQ(AM_GetSilenceScoreBias(am), c.bias);
    }
}

TEST_F(ScoringTest, FramePreparationPacksWordsAndSquares)
{
    AcousticModelSpec spec;
    spec.storage = AcousticStorage::HareTurtle;
    spec.byteWeights = true;
    AM* am = loadFixture(spec);
    ASSERT_NE(am, nullptr);
    std::vector<uint8_t> x(36);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<uint8_t>(i + 1);
    AM_PrepareFrame(am, x.data(), 1);
    // Bytes 1, 2, 3, 4 become 2, 1, 4, 3 from the top byte down: the first pair fills the high
    // half, and the later byte of each pair comes first.
    EXPECT_EQ(am->ipWork[0], 0x02010403u);
    EXPECT_EQ(am->ipWork[1], 0x06050807u);
    EXPECT_EQ(am->ipWork[2], 0x0A090C0Bu);
    // The head covers the first eight dimensions, 1 + 4 + ... + 64 = 204, and the tail the other
    // 28; together they must give the sum over all 36.
    EXPECT_EQ(am->sumSquaresHead, 204u);
    EXPECT_EQ(am->sumSquaresTail, 16002u);
    EXPECT_EQ(am->sumSquares, 16206u);
    // Squares of the same eight head values, two to a word: 1 and 3, 2 and 4, 5 and 7, 6 and 8.
    const uint32_t squares[] = {0x00010009u, 0x00040010u, 0x00190031u, 0x00240040u};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(am->htPackedSquares[i], squares[i]) << i;

    AcousticModelSpec fourBit;
    fourBit.storage = AcousticStorage::InnerProduct;
    fourBit.covType = 5;
    fourBit.fourBitMeans = true;
    fourBit.dim = 24;
    am = loadFixture(fourBit);
    ASSERT_NE(am, nullptr);
    std::vector<uint8_t> nibbles(24);
    for (size_t i = 0; i < nibbles.size(); ++i)
        nibbles[i] = static_cast<uint8_t>((i + 1) % 16);
    AM_PrepareFrame(am, nibbles.data(), 1);
    // Four dimensions fill each 16-bit half with the first in its lowest nibble: 1, 2, 3, 4 give
    // 0x4321 in the high half and 5 to 8 give 0x8765 in the low one. The second word runs through
    // the wrap from 15 to 0.
    EXPECT_EQ(am->ipWork[0], 0x43218765u);
    EXPECT_EQ(am->ipWork[1], 0xCBA90FEDu);

    // Twelve dimensions still pack six words from zeroed scratch.
    AcousticModelSpec small;
    small.storage = AcousticStorage::InnerProduct;
    small.covType = 5;
    small.dim = 12;
    am = loadFixture(small);
    ASSERT_NE(am, nullptr);
    AM_PrepareFrame(am, x.data(), 1);
    EXPECT_EQ(am->ipWork[2], 0x0A090C0Bu);
    // x still has 36 nonzero bytes here, so a zero sixth word shows that nothing past dimension 12
    // was read and that no value of an earlier frame remained.
    EXPECT_EQ(am->ipWork[5], 0u);
}

TEST_F(ScoringTest, FrameConversionAndNullFrames)
{
    AcousticModelSpec spec = fixtureSpec(2);
    spec.conversion = true;
    spec.conversionShift = 2;
    spec.conversionOffset = 10;
    spec.lowFeature = 0;
    spec.highFeature = 63;
    AM* am = loadFixture(spec);
    ASSERT_NE(am, nullptr);
    const std::vector<uint8_t> x = {200, 255, 30, 0};
    AM_PrepareFrame(am, x.data(), 1);
    // Conversion divides by 4 with rounding, subtracts the offset 10 and clamps to 0 to 63: 200
    // gives 50 - 10 = 40, 255 gives 64 - 10 = 54 (without rounding it would be 53), and 30 gives 8
    // - 10, raised to 0.
    EXPECT_EQ(am->featureCopy[0], 40);
    EXPECT_EQ(am->featureCopy[1], 54);
    EXPECT_EQ(am->featureCopy[2], 0);

    spec = fixtureSpec(2);
    spec.lowFeature = 7;
    spec.minConverted = 0;
    spec.maxConverted = 200;
    am = loadFixture(spec);
    ASSERT_NE(am, nullptr);
    // A null frame is valid input: every dimension takes the low feature byte.
    AM_PrepareFrame(am, nullptr, 1);
    for (int d = 0; d < 4; ++d)
        EXPECT_EQ(am->featureCopy[d], 7);
    const float reals[] = {2.5f, -2.5f, 199.5f, std::numeric_limits<float>::quiet_NaN()};
    uint8_t out[4] = {};
    AM_ConvertFloatFeature(am, reals, out, 4);
    // Halves round up here, 2.5 to 3 and 199.5 to 200. Results are held between minConverted and
    // maxConverted, and NaN falls to the lower end.
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[2], 200);
    EXPECT_EQ(out[3], 0);
    const int32_t ints[] = {-5, 100, 300, 200};
    AM_ConvertIntFeature(am, ints, out, 4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 200);
    uint8_t clamp[4] = {0, 201, 255, 9};
    AM_ClampFeature(am, clamp);
    EXPECT_EQ(clamp[1], 200);
    EXPECT_EQ(clamp[2], 200);
    const double doubles[] = {1.4, 6.6, 300.0, -3.0};
    AM_ConvertDoubleFeatureDim(am, doubles, out);
    // The double conversion uses different limits from the float and integer ones: it raises small
    // results to the low feature byte 7, and 300 comes out as 255, not as the 200 of maxConverted.
    EXPECT_EQ(out[0], 7);   // below the low feature byte
    EXPECT_EQ(out[1], 7);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[3], 7);
}

TEST_F(ScoringTest, ComponentMeansRoundTripThroughEveryStorage)
{
    const struct {
        const char* name;
        AcousticStorage storage;
        int32_t covType;
        bool byteWeights;
    } forms[] = {
        {"bytes", AcousticStorage::Bytes, 4, false},
        {"inner product", AcousticStorage::InnerProduct, 5, false},
        {"Hare/Turtle", AcousticStorage::HareTurtle, 4, true},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.name);
        AcousticModelSpec spec;
        spec.storage = f.storage;
        spec.covType = f.covType;
        spec.byteWeights = f.byteWeights;
        AM* am = loadFixture(spec);
        ASSERT_NE(am, nullptr);
        std::vector<uint8_t> mean(36);
        // Values run from 1 to 106, so they fit a byte and differ in every dimension; a mean read
        // back in the wrong order cannot pass.
        for (size_t d = 0; d < mean.size(); ++d)
            mean[d] = static_cast<uint8_t>(3 * d + 1);
        AM_StoreComponentMean(am, 3, 1, mean.data());
        const uint8_t* back = AM_GetComponentMean(am, 3, 1);
        EXPECT_EQ(std::vector<uint8_t>(back, back + 36), mean);
    }
    // A zero weight keeps no mean: the low feature byte stands for it.
    AcousticModelSpec spec;
    spec.storage = AcousticStorage::HareTurtle;
    spec.byteWeights = true;
    spec.lowFeature = 5;
    AM* am = loadFixture(spec);
    ASSERT_NE(am, nullptr);
    // Clears the first weight after loading, so the mean byte that was stored for dimension 0 no
    // longer counts when it is read back.
    static_cast<uint8_t*>(am->htWeights.data)[0] = 0;
    EXPECT_EQ(AM_GetComponentMean(am, 0, 0)[0], 5);
}

TEST_F(ScoringTest, WeightRowsAndModelStates)
{
    AcousticModelSpec spec;
    spec.dim = 24;
    spec.storage = AcousticStorage::InnerProduct;
    spec.laplacian = true;
    spec.fourBitMeans = true;
    spec.fourBitWeights = true;
    AM* am = loadFixture(spec);
    ASSERT_NE(am, nullptr);
    const uint8_t row[12] = {0x21, 0x43, 0x65, 0x87};
    uint16_t out[24] = {};
    AM_UnpackWeightRow(am, row, out);
    // Within a group of four bytes the last is read first and the low nibble comes before the high
    // one: 0x87 gives 7, 8, then 0x65 gives 5, 6, and so on down to 0x21.
    EXPECT_EQ(std::vector<uint16_t>(out, out + 8), (std::vector<uint16_t>{7, 8, 5, 6, 3, 4, 1, 2}));

    am = loadFixture(AcousticModelSpec{});
    ASSERT_NE(am, nullptr);
    int32_t count = 0;
    const uint16_t* states = AM_GetModelStates(am, 3, &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(states[0], 4);
    EXPECT_EQ(states[1], 7);
    AM_GetModelStates(am, 0, &count);
    EXPECT_EQ(count, 1);
    // Compares addresses, not contents: both calls must return the same array.
    EXPECT_EQ(AM_GetModelStateIds(am, 3), states);
}

TEST_F(ScoringTest, FrameEndsAndRunsWithoutAllocating)
{
    AM* am = loadFixture(fixtureSpec(4));
    ASSERT_NE(am, nullptr);
    uint32_t crc = 1;
    frame(kX, 0);
    AM_EndFrame(am, 0, &crc);
    EXPECT_EQ(crc, 0u);
    // Ending a frame detaches the scorer, so the scoring set has to be handed over again at the
    // next frame start, as frame() does.
    EXPECT_EQ(am->cachedScorer, nullptr);
    // Turned on in the live block: the next frame end reports the checksum, where the one before
    // gave 0.
    word(kBrevitParamCrcTracing) = 1;
    frame(kX, 1);
    AM_EndFrame(am, 0, &crc);
    EXPECT_EQ(crc, AM_ComputeCRC(am, 1));
    word(kBrevitParamCrcTracing) = 0;

    // Counted after the first frames have run, so only the frame loop is measured. It mixes resets
    // with frames that keep the cache, and a single allocation in its hundred frames would change
    // the count.
    const uint64_t calls = m_allocator.calls();
    for (int32_t f = 2; f < 102; ++f) {
        frame(f % 2 ? kX : kX2, f, f % 3 == 0);
        AM_GetBestCachedScore(am);
        AM_GetFrameGarbageScore(am);
        AM_GetSilenceScoreBias(am);
        AM_EndFrame(am, 0, &crc);
    }
    EXPECT_EQ(m_allocator.calls(), calls);

    AM_Reset(am);
    // A full reset leaves no current frame, marked by index -1, and sets the second frame word to
    // 65535; resetting only the frame state afterwards brings that word to 0.
    EXPECT_EQ(am->frameIndex, -1);
    EXPECT_EQ(am->secondFrameWord, 65535);
    EXPECT_EQ(am->cache[1], kAMNotComputed);
    AM_ResetFrameState(am);
    EXPECT_EQ(am->secondFrameWord, 0);
}

TEST_F(ScoringTest, ScoringSetsTakeOnlyInstalledPaths)
{
    struct Case {
        int32_t covType;
        bool wantShortlist;
        AMStateKernel cached;
    };
    // Type 4 has no raw distance to choose clusters with: no shortlist path.
    const Case cases[] = {
        {2, true, AM_GetScoreByShlstCompressed},
        {2, false, AM_CalculateScoreCSV},
        {4, true, AM_CalculateScoreCSV},
    };
    for (const Case& c : cases) {
        AcousticModelSpec spec = fixtureSpec(c.covType);
        spec.shortlist = true;
        AM* am = loadFixture(spec);
        ASSERT_NE(am, nullptr);
        // A set of its own, so that the flags and scorers checked below come from this request and
        // not from the one loadFixture made with the shortlist wanted.
        AMScoringSet* set = AM_NewScoringSet();
        ASSERT_NE(set, nullptr);
        AM_GetScoringFunctions(am, set, c.wantShortlist, 1);
        EXPECT_EQ(set->useShortlist, c.cached == AM_GetScoreByShlstCompressed);
        EXPECT_EQ(set->useVQ, 0);
        EXPECT_EQ(set->cachedScorer, c.cached);
        // Only the cached path may go through the shortlist; the direct scorer stays the full
        // computation in each case.
        EXPECT_EQ(set->directScorer, &AM_CalculateScoreCSV);
        EXPECT_EQ(set->componentScorer, &AM_CalculateComponentScoreCSV);
        AM_SetScoringSet(am, set);
        EXPECT_EQ(am->cachedScorer, c.cached);
        AM_DeleteScoringSet(set);
    }
    AM_DeleteScoringSet(nullptr);
}

} // namespace
