// The rejection score a decoder gathers frame by frame from a real acoustic
// model: each frame adds the lower of the filler's and silence's costs, and
// the frames the filler wins are counted for the filler-scaled margin.
#include "tests/brevit/search/decoder/decoder_test.h"

#include "core/brevit/acoustic/am_scoring.h"
#include "tests/support/acoustic_model_writer.h"
#include "tests/support/archive_fixture.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kSilence = 0;
constexpr int32_t kFiller = 3;

// Five states of one component each over four features: silence 0 and
// filler 3 centred apart, so that frames drawn between them go either way.
AcousticModelSpec modelSpec(bool filler, bool noParameters = false)
{
    AcousticModelSpec s;
    s.noParameters = noParameters;
    s.states = 5;
    s.singleComponent = true;
    s.dim = 4;
    s.covType = 2;
    s.means = {40, 40, 40, 40, 90, 90, 90, 90, 120, 120, 120, 120, 160, 160, 160, 160, 220, 220, 220, 220};
    s.weights = {1, 1, 1, 1};
    s.constants = {1000};
    s.silenceState = kSilence;
    s.fillerState = filler ? kFiller : 65535;
    s.hasFiller = filler;
    s.tree = AcousticTreeSpec::none();
    return s;
}

class DecoderRejectionTest : public DecoderTest {
protected:
    void TearDown() override
    {
        AM_DeleteScoringSet(m_set);
        AM_Destroy(m_model);
        m_archive.reset();
        DecoderTest::TearDown();
    }

    AM* load(const AcousticModelSpec& spec)
    {
        AM_Destroy(m_model);
        m_archive = std::make_unique<ArchiveFixture>("rejection-model.dvk");
        writeAcousticModel(*m_archive, acousticModelRecords(spec));
        m_archive->finish();
        m_model = AM_LoadFromBinFile(m_archive->openForRead(), nullptr, 0);
        if (m_model != nullptr) {
            if (m_set == nullptr)
                m_set = AM_NewScoringSet();
            AM_GetScoringFunctions(m_model, m_set, 1, 1);
        }
        return m_model;
    }

    std::unique_ptr<ArchiveFixture> m_archive;
    AM* m_model = nullptr;
    AMScoringSet* m_set = nullptr;
};

TEST_F(DecoderRejectionTest, EachFrameAddsTheLowerNonSpeechCostAndCountsFillerWins)
{
    params(ParamBlockBuilder().word(kBrevitParamFilledListCapacity, 8));
    std::mt19937 rng(56);
    for (const bool filler : {true, false}) {
        SCOPED_TRACE(filler ? "filler model" : "no filler model");
        ASSERT_NE(load(modelSpec(filler)), nullptr);
        ScriptedDecoder script;
        Decoder* d = script.create();
        d->model = m_model;
        Decoder_SetRejection(d, 1, 0);
        d->fillerFrames = 0;   // as the utterance set-up leaves it
        int32_t total = 0, fillerWins = 0, silenceWins = 0;
        for (int32_t frame = 0; frame < 60; ++frame) {
            std::vector<uint8_t> x(4);
            for (uint8_t& v : x)
                v = static_cast<uint8_t>(30 + rng() % 150);
            const int16_t value = 0;
            AM_NewFrame(m_model, x.data(), &value, m_set, frame, 1);
            // The two costs as the kernels give them, apart from the cache.
            const int32_t silence = AM_GetStateScoreUncached(m_model, kSilence);
            const int32_t fill = filler ? AM_GetStateScoreUncached(m_model, kFiller) : 16383;
            const bool fillerWon = fill < silence;
            const int32_t expected = fillerWon ? fill : silence;
            EXPECT_EQ(Decoder_AccumulateRejectionScore(d), expected) << frame;
            total += expected;
            fillerWins += fillerWon ? 1 : 0;
            silenceWins += fillerWon ? 0 : 1;
            AM_EndFrame(m_model, 0, nullptr);
        }
        EXPECT_EQ(Decoder_GetRejectionScore(d), total);
        EXPECT_EQ(d->fillerFrames, fillerWins);
        if (filler) {
            EXPECT_GT(fillerWins, 5);
            EXPECT_GT(silenceWins, 5);
        }
        // The filler-scaled margin divides by the frames counted here.
        params(ParamBlockBuilder()
                   .word(kBrevitParamFilledListCapacity, 8)
                   .word(kBrevitParamFillerMargin, 1)
                   .word(kBrevitParamFillerMarginScale, 3));
        const int64_t raw = int64_t{5000} - 100 - total;
        EXPECT_EQ(Decoder_RejectionMargin(d, 5000, 100, 20), fillerWins != 0 ? 3 * raw / fillerWins - 20 : raw - 20);
        params(ParamBlockBuilder().word(kBrevitParamFilledListCapacity, 8));
        Decoder_Delete(d, 0);
    }
}

// With the phone-loop test on, each frame also adds the best cost of any
// state plus the allowance, or silence's cost when that is lower: checked
// against every state scored apart from the cache.
TEST_F(DecoderRejectionTest, EachFrameAddsTheBestStatePlusTheAllowanceToTheLoopScore)
{
    constexpr int32_t kAllowance = 7;
    params(ParamBlockBuilder()
               .word(kBrevitParamFilledListCapacity, 8)
               .word(kBrevitParamLoopRejection, 1)
               .word(kBrevitParamLoopAllowance, kAllowance));
    std::mt19937 rng(57);
    ASSERT_NE(load(modelSpec(true)), nullptr);
    ScriptedDecoder script;
    Decoder* d = script.create();
    d->model = m_model;
    Decoder_SetRejection(d, 1, 0);
    d->fillerFrames = 0;
    d->loopScore = 0;
    d->loopFrames = 0;
    int32_t total = 0, silenceTaken = 0, stateTaken = 0;
    for (int32_t frame = 0; frame < 60; ++frame) {
        // Every other frame near silence's mean.
        std::vector<uint8_t> x(4);
        for (uint8_t& v : x)
            v = static_cast<uint8_t>(frame % 2 == 0 ? 35 + rng() % 10 : 30 + rng() % 200);
        const int16_t value = 0;
        AM_NewFrame(m_model, x.data(), &value, m_set, frame, 1);
        int32_t best = INT32_MAX;
        for (int32_t s = 0; s < 5; ++s)
            best = std::min(best, AM_GetStateScoreUncached(m_model, s));
        const int32_t silence = AM_GetStateScoreUncached(m_model, kSilence);
        total += std::min(best + kAllowance, silence);
        (best + kAllowance < silence ? stateTaken : silenceTaken) += 1;
        Decoder_AccumulateRejectionScore(d);
        AM_EndFrame(m_model, 0, nullptr);
    }
    EXPECT_EQ(d->loopScore, total);
    EXPECT_EQ(d->loopFrames, 60);
    EXPECT_GT(stateTaken, 5);
    EXPECT_GT(silenceTaken, 5);
    Decoder_Delete(d, 0);
}

// Recognition turns rejection on after the utterance's set-up, so the first
// pass of a new decoder, and the first after an adaptation session (which
// turns rejection off for its readings without setting this decoder up for
// an utterance), start from what the set-up left: a filler count of -1 and
// the last recognition's loop sum and frame count, unless turning rejection on starts a
// fresh account.
TEST_F(DecoderRejectionTest, APassAfterOneWithoutRejectionStartsAFreshAccount)
{
    params(ParamBlockBuilder()
               .word(kBrevitParamFilledListCapacity, 8)
               .word(kBrevitParamLoopRejection, 1)
               .word(kBrevitParamLoopAllowance, 7));
    std::mt19937 rng(58);
    ASSERT_NE(load(modelSpec(true)), nullptr);
    ScriptedDecoder script;
    Decoder* d = script.create();
    d->model = m_model;
    std::vector<std::vector<uint8_t>> frames(40, std::vector<uint8_t>(4));
    for (auto& x : frames)
        for (uint8_t& v : x)
            v = static_cast<uint8_t>(30 + rng() % 200);
    struct Account {
        int32_t garbage, loop, fillers, loopFrames;
    };
    const auto pass = [&] {
        ASSERT_NE(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 0);
        Decoder_SetRejection(d, 1, 0);
        for (int32_t f = 0; f < static_cast<int32_t>(frames.size()); ++f) {
            const int16_t value = 0;
            AM_NewFrame(m_model, frames[static_cast<size_t>(f)].data(), &value, m_set, f, 1);
            Decoder_AccumulateRejectionScore(d);
            AM_EndFrame(m_model, 0, nullptr);
        }
    };
    const auto account = [&] { return Account{Decoder_GetRejectionScore(d), d->loopScore, d->fillerFrames, d->loopFrames}; };
    Decoder_SetRejection(d, 0, kDecoderRejectionOff);
    pass();
    const Account first = account();
    pass();
    const Account again = account();
    Decoder_SetRejection(d, 0, kDecoderRejectionOff);
    pass();
    const Account afterReadings = account();
    // Checked against the frames counted apart.
    int32_t fillers = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
        const int16_t value = 0;
        AM_NewFrame(m_model, frames[f].data(), &value, m_set, static_cast<int32_t>(f), 1);
        fillers += AM_GetStateScoreUncached(m_model, kFiller) < AM_GetStateScoreUncached(m_model, kSilence) ? 1 : 0;
        AM_EndFrame(m_model, 0, nullptr);
    }
    ASSERT_GT(fillers, 0);
    for (const Account& a : {first, again, afterReadings}) {
        EXPECT_EQ(a.garbage, again.garbage);
        EXPECT_EQ(a.loop, again.loop);
        EXPECT_EQ(a.fillers, fillers);
        EXPECT_EQ(a.loopFrames, static_cast<int32_t>(frames.size()));
    }
    Decoder_Delete(d, 0);
}

// A model without parameters scores nothing: every frame adds the
// not-computed cost and no filler win.
TEST_F(DecoderRejectionTest, AModelWithoutParametersAddsTheNotComputedCost)
{
    params(ParamBlockBuilder().word(kBrevitParamFilledListCapacity, 8));
    ASSERT_NE(load(modelSpec(true, true)), nullptr);
    ScriptedDecoder script;
    Decoder* d = script.create();
    d->model = m_model;
    Decoder_SetRejection(d, 1, 0);
    d->fillerFrames = 0;
    const std::vector<uint8_t> x = {90, 90, 90, 90};
    const int16_t value = 0;
    for (int32_t frame = 0; frame < 3; ++frame) {
        AM_NewFrame(m_model, x.data(), &value, m_set, frame, 1);
        EXPECT_EQ(Decoder_AccumulateRejectionScore(d), kAMNotComputed);
        AM_EndFrame(m_model, 0, nullptr);
    }
    EXPECT_EQ(Decoder_GetRejectionScore(d), 3 * kAMNotComputed);
    EXPECT_EQ(d->fillerFrames, 0);
    Decoder_Delete(d, 0);
}

// The loop test a frame divides the pass's margin by the frames from the
// first run of speech the loop hears to the last: the pauses around the
// words cost the path what they cost the loop, so the same words said after
// a long wait must be judged as they are said at once, and a click in the
// pause must not count as the words' start. 'p' is a frame at silence's
// mean, 's' one at a speech state's.
TEST_F(DecoderRejectionTest, ThePerFrameLoopTestLeavesOutThePausesAroundTheWords)
{
    struct Case {
        const char* frames;
        int32_t spoken;
    };
    const Case cases[] = {
        {"ssssssssss", 10},
        {"ppppppppppppppppppppssssssssss", 10},
        {"sssssssssspppppppppppppppppppp", 10},
        {"ppppppppppsssssppppsssssppppppppppp", 14},
        {"pppppppppsppppppppppsssssssssspppppppppp", 10},
        {"ppppppppppsspppppppppssssssssssppppppppp", 10},
        {"pppppppppppppppppppp", 20},
    };
    params(ParamBlockBuilder()
               .word(kBrevitParamFilledListCapacity, 8)
               .word(kBrevitParamLoopRejection, 1)
               .word(kBrevitParamLoopAllowance, 7));
    ASSERT_NE(load(modelSpec(true)), nullptr);
    ScriptedDecoder script;
    Decoder* d = script.create();
    d->model = m_model;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        Decoder_SetRejection(d, 1, 0);
        const std::string frames = c.frames;
        for (size_t f = 0; f < frames.size(); ++f) {
            const uint8_t v = frames[f] == 's' ? 120 : 40;
            const std::vector<uint8_t> x(4, v);
            const int16_t value = 0;
            AM_NewFrame(m_model, x.data(), &value, m_set, static_cast<int32_t>(f), 1);
            Decoder_AccumulateRejectionScore(d);
            AM_EndFrame(m_model, 0, nullptr);
        }
        EXPECT_EQ(d->loopFrames, static_cast<int32_t>(frames.size()));
        EXPECT_EQ(Decoder_SpokenFrames(d), c.spoken);
        // The words 20 a frame cheaper than the loop pass a threshold of
        // -15; 10 a frame do not.
        d->frameLoopThreshold = -1500;
        d->frameGarbageGate = INT32_MIN / 4;
        for (const int32_t perFrame : {-20, -10}) {
            const int32_t best = d->loopScore + perFrame * c.spoken;
            EXPECT_EQ(Decoder_IsRejectedPerFrame(d, best, 0), perFrame == -10 ? 1 : 0) << perFrame;
        }
    }
    Decoder_Delete(d, 0);
}

// A choice other than the best, weighed on its own score, is rejected
// exactly when the pass's own tests would reject it as the best: the garbage
// and loop tests of Decoder_IsRejected, and on a linear-chain pass the loop
// test a frame. Random accounts and thresholds, the choice scripted as the
// best so the pass's test can be asked the same question.
TEST_F(DecoderRejectionTest, AChoiceWeighedOnItsOwnScoreFailsWhereThePassWouldFail)
{
    std::mt19937 rng(1103);
    const auto draw = [&](int32_t low, int32_t high) {
        return low + static_cast<int32_t>(rng() % static_cast<uint32_t>(high - low + 1));
    };
    ScriptedDecoder script;
    script.state = kDecoderStateFinishedFast;
    script.answer = 0;
    Decoder* d = script.create();
    d->activeConstraint = 1;
    int32_t rejected = 0, perFrameAlone = 0;
    for (int32_t i = 0; i < 600; ++i) {
        const bool loopOn = i % 3 != 0;
        params(ParamBlockBuilder().word(kBrevitParamLoopRejection, loopOn ? 1 : 0));
        const bool on = i % 7 != 0;
        d->rejectionOn = on ? 1 : 0;
        d->loopFrames = draw(1, 300);
        d->loopSpeechFirst = draw(0, d->loopFrames - 1);
        d->loopSpeechLast = draw(d->loopSpeechFirst, d->loopFrames - 1);
        const int32_t spoken = Decoder_SpokenFrames(d);
        // The margins over the garbage path and the loop, drawn a frame
        // (in hundredths) around the thresholds below.
        const int32_t score = draw(20000, 40000);
        d->rejectionScore = score - draw(-1000, 300) * spoken / 100;
        d->rejectionThreshold = draw(-1000, 2500);
        d->loopScore = score - draw(-3000, 300) * spoken / 100;
        d->loopThreshold = i % 5 == 0 ? kDecoderLoopOff : draw(-1000, 3000);
        d->frameLoopThreshold = i % 4 == 1 ? kDecoderLoopOff : draw(-2500, -500);
        d->frameGarbageGate = draw(-800, 200);
        d->kind = i % 2 == 0 ? kDecoderKindLinearChain : 1;
        script.choices = {{score, {5}}};
        const bool whole = Decoder_IsRejected(d, d->rejectionThreshold) != 0;
        const bool perFrame =
            on && loopOn && d->kind == kDecoderKindLinearChain && Decoder_IsRejectedPerFrame(d, score, 0) != 0;
        ASSERT_EQ(Decoder_IsChoiceRejected(d, score, 0), whole || perFrame ? 1 : 0) << "case " << i;
        rejected += whole || perFrame ? 1 : 0;
        perFrameAlone += perFrame && !whole ? 1 : 0;
    }
    // Each answer, and the test a frame alone, were asked for often.
    EXPECT_GT(rejected, 100);
    EXPECT_LT(rejected, 500);
    EXPECT_GT(perFrameAlone, 20);
    Decoder_Delete(d, 0);
}

} // namespace
