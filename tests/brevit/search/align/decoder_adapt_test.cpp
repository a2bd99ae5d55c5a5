// Scoring along a segmentation against the model scored frame by frame;
// accumulation from a segmentation against the same frames fed by hand into
// a twin model (equal accumulator checksums); the adaptation cycle's
// results; the word-model training gate.
#include "core/brevit/acoustic/am_adapt.h"
#include "core/brevit/search/scoring.h"
#include "tests/brevit/search/align/align_test.h"
#include "tests/support/acoustic_model_writer.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/param_block_builder.h"

#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

// A model loaded from its spec, destroyed with the holder.
class ModelHolder {
public:
    // Writes the spec to an archive and loads the model back from it. The destructor destroys the
    // model while m_archive still exists.
    ModelHolder(const AcousticModelSpec& spec, const std::string& name) : m_archive(name)
    {
        writeAcousticModel(m_archive, acousticModelRecords(spec));
        m_archive.finish();
        m_model = AM_LoadFromBinFile(m_archive.openForRead(), nullptr, 0);
    }
    ~ModelHolder() { AM_Destroy(m_model); }
    ModelHolder(const ModelHolder&) = delete;
    ModelHolder& operator=(const ModelHolder&) = delete;
    AM* get() { return m_model; }

private:
    ArchiveFixture m_archive;
    AM* m_model = nullptr;
};

// 8 states x 2 components, 12 dimensions, adaptable with MAP.
AcousticModelSpec adaptableSpec()
{
    AcousticModelSpec s;
    s.states = 8;
    s.componentsPerState = 2;
    s.dim = 12;
    s.covType = 4;
    s.adaptable = true;
    s.mapEnable = true;
    s.weights.assign(8 * 2 * 12, 64);
    s.constants.assign(8 * 2, 0);
    // The fixed seed gives equal means on each call, which is what lets a model and its twin start
    // out identical. The range 60 to 189 leaves room for the offsets of up to 3 that SetUp adds:
    // 57 to 192 still fits a byte.
    std::mt19937 random(7);
    for (int32_t i = 0; i < 8 * 2 * 12; ++i)
        s.means.push_back(static_cast<uint8_t>(std::uniform_int_distribution<int>(60, 189)(random)));
    s.countUnit = 16;
    s.posteriorWeights.clear();
    // The weights fall in steps of 8 from 1024 to 1024 - 8 * 127 = 8, so the last of the 128 is
    // still above zero.
    for (int k = 0; k < 128; ++k)
        s.posteriorWeights.push_back(static_cast<uint16_t>(1024 - 8 * k));
    return s;
}

// Puts a scripted decoder on the model. voc stays null where a test works on state ids alone. The
// tests release the result with dropDecoder, which also deletes its scoring set.
Decoder* scriptedOn(ScriptedDecoder& script, AM* model, Voc* voc = nullptr)
{
    Decoder* d = script.create();
    d->vocabulary = voc;
    d->model = model;
    d->framePeriod = 10;
    Decoder_CreateAMScoreState(d);
    return d;
}

std::vector<uint8_t> randomFrames(int32_t count, int32_t dim, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> out(static_cast<size_t>(count * dim));
    for (uint8_t& b : out)
        b = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
    return out;
}

// A segmentation of the states and durations, scored.
struct SegmentationHolder {
    // frameCount is summed onto what Segmentation_Alloc leaves in it, so it has to start at 0.
    // Tests that want an unusable segmentation overwrite the fields afterwards.
    SegmentationHolder(const std::vector<uint16_t>& states, const std::vector<uint16_t>& durations)
        : seg(Segmentation_Alloc(static_cast<int32_t>(states.size()), 1))
    {
        seg->stateCount = static_cast<int32_t>(states.size());
        for (size_t k = 0; k < states.size(); ++k) {
            seg->stateIds[k] = states[k];
            seg->durations[k] = durations[k];
            seg->frameCount += durations[k];
        }
        // A score other than kDecoderNoScore, since accumulation refuses a segmentation carrying
        // that one.
        seg->score = 100;
    }
    ~SegmentationHolder() { Segmentation_Delete(seg); }
    SegmentationHolder(const SegmentationHolder&) = delete;
    SegmentationHolder& operator=(const SegmentationHolder&) = delete;
    Segmentation* seg;
};

class DecoderAdaptTest : public AlignTest {};

// Takes each frame's cost from the model once, then builds the expected results for the eight
// combinations of rejection, counted silence and output mode from those same costs.
TEST_F(DecoderAdaptTest, ScoresAlongASegmentationAsTheModelScoresEachFrame)
{
    LinearChainFixture f(2, alignPreset(), true);
    const uint16_t silence = AM_GetSilenceStateId(f.model());
    const std::vector<uint16_t> states = {silence, 3, 4, silence};
    // Eight frames: 0 and 1 in silence, 2 to 4 in state 3, frame 5 in state 4, 6 and 7 in silence
    // again.
    const std::vector<uint16_t> durations = {2, 3, 1, 2};
    const int32_t dim = AM_GetFeatureDim(f.model());
    const std::vector<uint8_t> data = randomFrames(8, dim, 5);
    UtteranceHolder utterance(f.model(), data);
    SegmentationHolder held(states, durations);

    // What each frame costs in its state and what rejection takes off it.
    std::vector<int32_t> s, r;
    {
        AMScoringSet* set = AM_NewScoringSet();
        AM_GetScoringFunctions(f.model(), set, 0, 0);
        AM_ResetFrameState(f.model());
        int32_t t = 0;
        for (size_t k = 0; k < states.size(); ++k)
            for (int32_t i = 0; i < durations[k]; ++i, ++t) {
                AM_NewFrame(f.model(), &data[static_cast<size_t>(t * dim)], nullptr, set, t, 0);
                s.push_back(AM_GetStateScoreUncached(f.model(), states[k]));
                int32_t filler = 0;
                // The state's cost less the non-speech score, which is cut to 16 bits first;
                // adding up s - r later gives the non-speech scores back.
                r.push_back(s.back() - static_cast<int16_t>(AM_GetNonSpeechScore(f.model(), &filler)));
                AM_EndFrame(f.model(), 0, nullptr);
            }
        AM_DeleteScoringSet(set);
    }
    for (int32_t rejecting : {0, 1})
        for (int32_t countSilence : {0, 1})
            for (int32_t mode : {0, 1}) {
                ScriptedDecoder script;
                Decoder* d = scriptedOn(script, f.model(), f.voc());
                Decoder_InitAMScoring(d, 0, 0);
                d->rejectionOn = rejecting;
                // A leftover value: a pass that added to it instead of starting from 0 would end
                // 12345 too high.
                d->rejectionScore = 12345;
                // -1 marks entries that have to stay unwritten: in mode 0 the last four of the
                // eight, and the whole rejection array when rejection is off.
                std::vector<int32_t> acoustic(8, -1), rejection(8, -1);
                int32_t total = 0;
                std::vector<int32_t> wantAcoustic(8, -1), wantRejection(8, -1);
                int32_t t = 0;
                for (size_t k = 0; k < states.size(); ++k) {
                    int32_t sum = 0, rsum = 0;
                    for (int32_t i = 0; i < durations[k]; ++i, ++t) {
                        // Leaving silence out affects the total and the acoustic sums per state,
                        // not the rejection values or the entries per frame. With countSilence 0
                        // and mode 0 the acoustic array starts 0, s[2] + s[3] + s[4], s[5], 0, and
                        // the total is s[2] to s[5] added up.
                        const bool counted = countSilence != 0 || states[k] != silence;
                        if (counted) {
                            total += s[static_cast<size_t>(t)];
                            sum += s[static_cast<size_t>(t)];
                        }
                        rsum += r[static_cast<size_t>(t)];
                        if (mode != 0) {
                            wantAcoustic[static_cast<size_t>(t)] = s[static_cast<size_t>(t)];
                            if (rejecting)
                                wantRejection[static_cast<size_t>(t)] = r[static_cast<size_t>(t)];
                        }
                    }
                    if (mode == 0) {
                        wantAcoustic[k] = sum;
                        if (rejecting)
                            wantRejection[k] = rsum;
                    }
                }
                const std::string what = "rejection " + std::to_string(rejecting) + ", silence " +
                                         std::to_string(countSilence) + ", mode " + std::to_string(mode);
                EXPECT_EQ(Decoder_ScoreAlongSegmentation(d, held.seg, utterance.get(), countSilence, mode,
                                                         acoustic.data(), rejection.data()),
                          total)
                    << what;
                EXPECT_EQ(acoustic, wantAcoustic) << what;
                EXPECT_EQ(rejection, wantRejection) << what;
                if (rejecting) {
                    int32_t nonSpeech = 0;
                    for (size_t i = 0; i < s.size(); ++i)
                        nonSpeech += s[i] - r[i];
                    EXPECT_EQ(d->rejectionScore, nonSpeech) << "the rejection score starts again at 0";
                }
                dropDecoder(d);
            }
    // A segmentation reaching past the utterance scores the frames held.
    ScriptedDecoder script;
    Decoder* d = scriptedOn(script, f.model(), f.voc());
    Decoder_InitAMScoring(d, 0, 0);
    // The segmentation asks for 12 frames and the utterance holds 8: state 3 gets frames 0 to 4
    // and state 4 the remaining three, 5 to 7.
    SegmentationHolder longer({3, 4}, {5, 7});
    int32_t want = 0;
    for (size_t t = 0; t < 8; ++t) {
        const CostTable costs(f.model(), data, dim);
        want += costs.at(static_cast<int32_t>(t), t < 5 ? 3 : 4);
    }
    EXPECT_EQ(Decoder_ScoreAlongSegmentation(d, longer.seg, utterance.get(), 1, 0, nullptr, nullptr), want);
    SegmentationHolder none({3}, {1});
    none.seg->stateCount = 0;
    EXPECT_EQ(Decoder_ScoreAlongSegmentation(d, none.seg, utterance.get(), 1, 0, nullptr, nullptr), 0);
    dropDecoder(d);
}

// With the phone-loop test on, each frame of the pass adds the loop's cost
// of that frame: the least cost of any state on it plus the allowance, or
// silence's when lower. The frames differ from one to the next, so a cost
// kept from the frame before would be another frame's.
TEST_F(DecoderAdaptTest, TheLoopScoreAlongASegmentationIsEachFramesOwn)
{
    constexpr int32_t kAllowance = 7;
    LinearChainFixture f(2, alignPreset({{kBrevitParamLoopRejection, 1}, {kBrevitParamLoopAllowance, kAllowance}}),
                         true);
    const uint16_t silence = AM_GetSilenceStateId(f.model());
    const std::vector<uint16_t> states = {silence, 3, 4, 5, silence};
    const std::vector<uint16_t> durations = {3, 4, 4, 4, 3};
    const int32_t dim = AM_GetFeatureDim(f.model());
    // Each frame near a state's mean, a different state and distance each
    // frame, so that the least cost moves.
    std::vector<uint8_t> data;
    for (int32_t t = 0; t < 18; ++t) {
        // The modulus is one less than the state count and 1 is added, so state 0 is left out. The
        // shift t % 4 goes up on even dimensions and down on odd ones: frame 6 lies 2 away from
        // its mean in each dimension, before clamping. The clamp keeps a mean near 0 or 255 from
        // wrapping.
        const uint8_t* mean = AM_GetComponentMean(f.model(), 1 + (5 * t) % (AM_GetNumStates(f.model()) - 1), 0);
        for (int32_t i = 0; i < dim; ++i)
            data.push_back(static_cast<uint8_t>(std::clamp(mean[i] + (t % 4) * (i % 2 == 0 ? 1 : -1), 0, 255)));
    }
    UtteranceHolder utterance(f.model(), data);
    SegmentationHolder held(states, durations);
    const CostTable costs(f.model(), data, dim);
    int32_t want = 0;
    for (int32_t t = 0; t < 18; ++t) {
        // Silence is among the states searched, so least is at most its cost, and the allowance
        // decides which side wins. With least 40 and allowance 7, silence at 45 gives 45 and
        // silence at 60 gives 47.
        int32_t least = INT32_MAX;
        for (int32_t s = 0; s < AM_GetNumStates(f.model()); ++s)
            least = std::min(least, costs.at(t, s));
        want += std::min(least + kAllowance, costs.at(t, silence));
    }
    ScriptedDecoder script;
    Decoder* d = scriptedOn(script, f.model(), f.voc());
    Decoder_InitAMScoring(d, 0, 0);
    Decoder_SetRejection(d, 1, 0);
    std::vector<int32_t> rejection(18, 0);
    Decoder_ScoreAlongSegmentation(d, held.seg, utterance.get(), 1, 1, nullptr, rejection.data());
    EXPECT_EQ(d->loopFrames, 18);
    EXPECT_EQ(d->loopScore, want);
    dropDecoder(d);
}

// Fixture of the accumulation tests: an adaptable model and its twin,
// frames drawn near four states' means.
class AccumulationTest : public AlignTest {
protected:
    void SetUp() override
    {
        // Two models from one spec: the decoder adapts the first, feedTwin the second, and equal
        // checksums are taken to mean that both accumulated the same frames in the same states.
        m_modelHolder = std::make_unique<ModelHolder>(adaptableSpec(), "adapt-a.dvk");
        m_twinHolder = std::make_unique<ModelHolder>(adaptableSpec(), "adapt-b.dvk");
        ASSERT_NE(m_model.get(), nullptr);
        ASSERT_NE(m_twin.get(), nullptr);
        m_dim = AM_GetFeatureDim(m_model.get());
        std::mt19937 random(3);
        for (size_t k = 0; k < m_states.size(); ++k)
            for (int32_t i = 0; i < m_durations[k]; ++i) {
                const uint8_t* mean = AM_GetComponentMean(m_model.get(), m_states[k], i % 2);
                for (int32_t j = 0; j < m_dim; ++j)
                    m_frames.push_back(static_cast<uint8_t>(mean[j] + std::uniform_int_distribution<int>(-3, 3)(random)));
            }
    }
    void TearDown() override
    {
        // The members would be destroyed only after TearDown, too late for the base class, which
        // expects no live blocks; so the buffers and then the models are released by hand here.
        AM_FreeAdaptationBuffers(m_model.get());
        AM_FreeAdaptationBuffers(m_twin.get());
        m_modelHolder.reset();
        m_twinHolder.reset();
        AlignTest::TearDown();
    }

    // The frames fed by hand, as the decoder feeds them, into the twin.
    void feedTwin(const std::vector<uint16_t>& states, const std::vector<uint16_t>& durations, int32_t flag)
    {
        // t runs on across the states, so the lists describe a run from frame 0 and may stop
        // before the last frame held. The twin has to be prepared with AM_InitAdaptation first.
        // Accumulating comes between AM_NewFrame and AM_EndFrame because it takes no frame of its
        // own and works on the one then open.
        AMScoringSet* set = AM_NewScoringSet();
        AM_GetScoringFunctions(m_twin.get(), set, 0, 0);
        int32_t t = 0;
        for (size_t k = 0; k < states.size(); ++k)
            for (int32_t i = 0; i < durations[k]; ++i, ++t) {
                const int16_t side = 0;
                AM_NewFrame(m_twin.get(), &m_frames[static_cast<size_t>(t * m_dim)], &side, set, t, 0);
                EXPECT_EQ(AM_AccumulateFrame(m_twin.get(), states[k], flag), 1);
                AM_EndFrame(m_twin.get(), 0, nullptr);
            }
        AM_DeleteScoringSet(set);
    }

    // The models go before the leak check.
    std::unique_ptr<ModelHolder> m_modelHolder, m_twinHolder;
    // Refers to the holder, not to the model, so it can be set up while the holders are still
    // empty and finds the model SetUp puts there. get() goes through the holder and must not be
    // called while that is empty, before SetUp or after TearDown.
    struct Ref {
        std::unique_ptr<ModelHolder>& holder;
        AM* get() { return holder->get(); }
    };
    Ref m_model{m_modelHolder};
    Ref m_twin{m_twinHolder};
    int32_t m_dim = 0;
    // With the durations below, state 1 has frames 0 to 2, state 3 frames 3 to 6, state 4 frames 7
    // and 8, and state 6 frames 9 to 11.
    const std::vector<uint16_t> m_states = {1, 3, 4, 6};
    const std::vector<uint16_t> m_durations = {3, 4, 2, 3};
    std::vector<uint8_t> m_frames;
};

TEST_F(AccumulationTest, FramesReachTheModelInSegmentationOrder)
{
    for (int32_t flag : {0, 1}) {
        ScriptedDecoder script;
        Decoder* d = scriptedOn(script, m_model.get());
        Decoder_InitAMScoring(d, 0, 0);
        ASSERT_EQ(AM_InitAdaptation(m_model.get(), 1, 0), 1);
        ASSERT_EQ(AM_InitAdaptation(m_twin.get(), 1, 0), 1);
        const uint32_t fresh = AM_ComputeAccumulatorCRC(m_twin.get(), 1);
        UtteranceHolder utterance(m_model.get(), m_frames);
        SegmentationHolder held(m_states, m_durations);
        // With flag 0 the call just counts the utterance: the twin is not fed, and the checksums
        // still have to agree. With flag 1 the frames are accumulated as well.
        EXPECT_EQ(Decoder_AccumulateFromSegmentation(d, 0, nullptr, utterance.get(), held.seg, flag), 0);
        EXPECT_EQ(d->adaptationCount, 1);
        if (flag != 0) {
            feedTwin(m_states, m_durations, flag);
            // Guards the comparison below: if feeding did not move the checksum, equality would
            // prove nothing.
            EXPECT_NE(AM_ComputeAccumulatorCRC(m_twin.get(), 1), fresh);
        }
        EXPECT_EQ(AM_ComputeAccumulatorCRC(m_model.get(), 1), AM_ComputeAccumulatorCRC(m_twin.get(), 1))
            << "flag " << flag;
        AM_FreeAdaptationBuffers(m_model.get());
        AM_FreeAdaptationBuffers(m_twin.get());
        dropDecoder(d);
    }
}

// Digital silence reaches the decoder as a run of identical frames, and the
// three frames on either side of it carry the run in their deltas: a
// reading whose trailing zeros are aligned to its last state adapts as the
// frames before those, fed by hand, do.
TEST_F(AccumulationTest, DigitalSilenceAndTheFramesBesideItAddNothing)
{
    const std::vector<uint8_t> spoken = m_frames;
    std::vector<uint8_t> padded = spoken;
    // The last spoken frame repeated 40 times, 52 frames in all. The source is spoken, not padded,
    // since growing padded may move its storage and invalidate iterators into it.
    for (int32_t i = 0; i < 40; ++i)
        padded.insert(padded.end(), spoken.end() - m_dim, spoken.end());
    std::vector<uint16_t> durations = m_durations;
    durations.back() = static_cast<uint16_t>(durations.back() + 40);
    ScriptedDecoder script;
    Decoder* d = scriptedOn(script, m_model.get());
    Decoder_InitAMScoring(d, 0, 0);
    ASSERT_EQ(AM_InitAdaptation(m_model.get(), 1, 0), 1);
    ASSERT_EQ(AM_InitAdaptation(m_twin.get(), 1, 0), 1);
    UtteranceHolder utterance(m_model.get(), padded);
    SegmentationHolder held(m_states, durations);
    // The run of identical frames starts at 11, the last spoken one, and the three before it, 8, 9
    // and 10, drop out too. That leaves frames 0 to 7: state 4 keeps one of its two frames and
    // state 6 none.
    EXPECT_EQ(Decoder_AccumulateFromSegmentation(d, 0, nullptr, utterance.get(), held.seg, 1), 0);
    // Frames 0-7 of 12 spoken: states 1, 3 and the first frame of 4.
    feedTwin({1, 3, 4}, {3, 4, 1}, 1);
    EXPECT_EQ(AM_ComputeAccumulatorCRC(m_model.get(), 1), AM_ComputeAccumulatorCRC(m_twin.get(), 1));
    // The means the two move to agree as well; the last state keeps its own.
    const std::vector<uint8_t> trained(AM_GetComponentMean(m_model.get(), 6, 0),
                                       AM_GetComponentMean(m_model.get(), 6, 0) + m_dim);
    ASSERT_EQ(AM_FinishAdaptation(m_model.get()), 1);
    ASSERT_EQ(AM_FinishAdaptation(m_twin.get()), 1);
    for (const uint16_t state : m_states)
        for (int32_t c = 0; c < 2; ++c)
            EXPECT_EQ(0, std::memcmp(AM_GetComponentMean(m_model.get(), state, c),
                                     AM_GetComponentMean(m_twin.get(), state, c), static_cast<size_t>(m_dim)))
                << state << " " << c;
    // State 6 got no frame in either model, so besides agreeing with the twin its mean must not
    // have moved at all.
    EXPECT_EQ(0, std::memcmp(AM_GetComponentMean(m_model.get(), 6, 0), trained.data(), trained.size()));
    dropDecoder(d);
}

// Neither the scoring nor the model's adaptation is set up here, so these results have to come
// without a frame being scored or accumulated.
TEST_F(AccumulationTest, UnusableSegmentationsAreRefused)
{
    ScriptedDecoder script;
    Decoder* d = scriptedOn(script, m_model.get());
    UtteranceHolder utterance(m_model.get(), m_frames);
    SegmentationHolder noScore(m_states, m_durations);
    noScore.seg->score = kDecoderNoScore;
    SegmentationHolder noFrames(m_states, m_durations);
    noFrames.seg->frameCount = 0;
    // 3 + 4 + 2 + 4 = 13 frames, one more than the utterance holds.
    SegmentationHolder tooLong(m_states, {3, 4, 2, 4});
    // The cast gives the three list entries one type; a bare nullptr would keep the compiler from
    // deducing it.
    for (Segmentation* seg : {noScore.seg, noFrames.seg, static_cast<Segmentation*>(nullptr)})
        for (int32_t flag : {0, 1})
            EXPECT_EQ(Decoder_AccumulateFromSegmentation(d, 0, nullptr, utterance.get(), seg, flag), 3);
    // Longer than the utterance: refused before any frame is accumulated;
    // counting alone reads no frame.
    EXPECT_EQ(Decoder_AccumulateFromSegmentation(d, 0, nullptr, utterance.get(), tooLong.seg, 1), 3);
    EXPECT_EQ(d->adaptationCount, 0);
    EXPECT_EQ(Decoder_AccumulateFromSegmentation(d, 0, nullptr, utterance.get(), tooLong.seg, 0), 0);
    EXPECT_EQ(d->adaptationCount, 1);
    dropDecoder(d);
}

TEST_F(AccumulationTest, FinishAndRestartFollowTheirWords)
{
    struct Case {
        uint32_t finish, restart;
    };
    // Case{0, 1} shows that asking for a restart without a finish does nothing: the twin is left
    // as fed, and the checksums have to agree.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{1, 1}, Case{0, 1}}) {
        ScopedParamBlock params(ParamBlockBuilder()
                                    .word(kBrevitParamFinishAdaptation, c.finish)
                                    .word(kBrevitParamRestartAdaptation, c.restart));
        ScriptedDecoder script;
        Decoder* d = scriptedOn(script, m_model.get());
        Decoder_InitAMScoring(d, 0, 0);
        ASSERT_EQ(AM_InitAdaptation(m_model.get(), 1, 0), 1);
        ASSERT_EQ(AM_InitAdaptation(m_twin.get(), 1, 0), 1);
        UtteranceHolder utterance(m_model.get(), m_frames);
        SegmentationHolder held(m_states, m_durations);
        EXPECT_EQ(Decoder_AccumulateFromSegmentation(d, 0, nullptr, utterance.get(), held.seg, 1), 0);
        feedTwin(m_states, m_durations, 1);
        if (c.finish) {
            ASSERT_EQ(AM_FinishAdaptation(m_twin.get()), 1);
            if (c.restart) {
                ASSERT_EQ(AM_RestartAdaptation(m_twin.get()), 1);
            }
        }
        const std::string what = std::to_string(c.finish) + std::to_string(c.restart);
        EXPECT_EQ(AM_ComputeCRC(m_model.get(), 1), AM_ComputeCRC(m_twin.get(), 1)) << what;
        EXPECT_EQ(AM_ComputeAccumulatorCRC(m_model.get(), 1), AM_ComputeAccumulatorCRC(m_twin.get(), 1)) << what;
        EXPECT_EQ(Decoder_ApplyAdaptation(d), 0);
        AM_FreeAdaptationBuffers(m_model.get());
        AM_FreeAdaptationBuffers(m_twin.get());
        dropDecoder(d);
    }
}

TEST_F(AccumulationTest, AModelThatCannotAccumulateGivesFour)
{
    ScriptedDecoder script;
    Decoder* d = scriptedOn(script, m_model.get());
    Decoder_InitAMScoring(d, 0, 0);
    // Prepared before the failure is armed, so that the allocation that fails belongs to the
    // accumulation call and not to this one.
    ASSERT_EQ(AM_InitAdaptation(m_model.get(), 1, 0), 1);
    UtteranceHolder utterance(m_model.get(), m_frames);
    SegmentationHolder held(m_states, m_durations);
    // The model's first accumulation needs memory it does not get.
    m_allocator.failAt(m_allocator.calls() + 1);
    EXPECT_EQ(Decoder_AccumulateFromSegmentation(d, 0, nullptr, utterance.get(), held.seg, 1), 4);
    m_allocator.failAt(0);
    // A frame that could not be accumulated leaves the utterance uncounted.
    EXPECT_EQ(d->adaptationCount, 0);
    dropDecoder(d);
}

TEST_F(AccumulationTest, StatesAlignThenAccumulate)
{
    ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamPruneOffset, 30000).word(kBrevitParamSegmentationFrames, 8));
    ScriptedDecoder script;
    Decoder* d = scriptedOn(script, m_model.get());
    UtteranceHolder utterance(m_model.get(), m_frames);
    const auto n = static_cast<int32_t>(m_states.size());
    // Nothing prepared: refused before aligning.
    EXPECT_EQ(Decoder_AdaptOnUtteranceFromStates(d, n, m_states.data(), utterance.get()), 3);
    // Preparing succeeds with 1, unlike the calls around it, where 0 is success. It readies the
    // decoder's own model, so just the twin needs AM_InitAdaptation by hand.
    ASSERT_EQ(Decoder_SegmentAndAdapt(d, 1, 0), 1);
    ASSERT_EQ(AM_InitAdaptation(m_twin.get(), 1, 0), 1);
    EXPECT_EQ(d->adaptationCount, 0);
    EXPECT_EQ(Decoder_AdaptOnUtteranceFromStates(d, n, m_states.data(), utterance.get()), 0);
    EXPECT_EQ(d->adaptationCount, 1);
    const Segmentation* best = Decoder_GetSegmentation(d);
    ASSERT_NE(best, nullptr);
    ASSERT_EQ(best->stateCount, n);
    // The twin gets the durations the aligner chose, not m_durations, so the test does not depend
    // on the alignment finding the ones the frames were drawn with.
    feedTwin(m_states, std::vector<uint16_t>(best->durations, best->durations + n), 1);
    EXPECT_EQ(AM_ComputeAccumulatorCRC(m_model.get(), 1), AM_ComputeAccumulatorCRC(m_twin.get(), 1));
    // More states than frames: the alignment fails, nothing is counted.
    const std::vector<uint16_t> many(20, 1);
    EXPECT_EQ(Decoder_AdaptOnUtteranceFromStates(d, 20, many.data(), utterance.get()), 3);
    EXPECT_EQ(d->adaptationCount, 1);
    // Resetting drops the aligner and both segmentations, so best is not to be used after this.
    Decoder_ResetAdaptation(d);
    EXPECT_EQ(d->aligner, nullptr);
    EXPECT_EQ(d->workingSegmentation, nullptr);
    EXPECT_EQ(d->bestSegmentation, nullptr);
    EXPECT_EQ(m_model.get()->adaptationActive, 0);
    dropDecoder(d);
}

TEST_F(AccumulationTest, AdaptationCycleResults)
{
    ScriptedDecoder script;
    Decoder* d = scriptedOn(script, m_model.get());
    {
        // No segmentation size: nothing can be prepared.
        ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamSegmentationFrames, 0));
        EXPECT_EQ(Decoder_SegmentAndAdapt(d, 1, 0), 0);
        EXPECT_EQ(m_model.get()->adaptationActive, 0);
    }
    ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamSegmentationFrames, 4));
    // 9 is a leftover count; the call below fails and still has to set it to 0.
    d->adaptationCount = 9;
    // MLLR methods need MLLR classes the model does not have.
    EXPECT_EQ(Decoder_SegmentAndAdapt(d, 2, 0), 0);
    EXPECT_EQ(d->adaptationCount, 0);
    EXPECT_EQ(Decoder_SegmentAndAdapt(d, 1, 0), 1);
    EXPECT_EQ(d->workingSegmentation->wordCapacity, 4);
    d->adaptationCount = 9;
    // Here 0 is success and 4 means the method could not be prepared, while
    // Decoder_SegmentAndAdapt gives 1 and 0 for the same two outcomes.
    EXPECT_EQ(Decoder_AdaptAcousticModel(d, 2, 0), 4);
    EXPECT_EQ(Decoder_AdaptAcousticModel(d, 1, 0), 0);
    EXPECT_EQ(d->adaptationCount, 0);
    EXPECT_EQ(m_model.get()->adaptationActive, 1);
    EXPECT_EQ(Decoder_ApplyAdaptation(d), 0);
    Decoder_ResetAdaptation(d);
    EXPECT_EQ(m_model.get()->adaptationActive, 0);
    dropDecoder(d);
}

// A result of 2 means the gate stayed shut, 0 that training ran and 3 that it failed. The trained
// model is compared with a twin trained by a direct call to Scoring_TrainWordModel.
TEST_F(DecoderAdaptTest, WordModelTrainingRunsOnlyWhenSwitchedOn)
{
    AcousticModelSpec spec;
    spec.addedModels = true;
    spec.addedPhones = 60;
    ModelHolder model(spec, "train-a.dvk");
    ModelHolder twin(spec, "train-b.dvk");
    ASSERT_NE(model.get(), nullptr);
    VocabularyFixture vocabulary;
    const int32_t dim = AM_GetFeatureDim(model.get());
    const std::vector<uint8_t> data = randomFrames(20, dim, 4);
    struct Case {
        uint32_t minFrames, minWords;
        int32_t want;
    };
    // Both words have to allow the run: 160 with a word count of 0 is refused, and so is 63 with a
    // count of 1. The cases place the limit on frames above 63 and at most at 160 without pinning
    // it. Just the last case trains; a second one would start from a vocabulary that has already
    // given up ids, while the twin's is new.
    const Case cases[] = {{0, 0, 2}, {63, 1, 2}, {160, 0, 2}, {160, 1, 0}};
    for (const Case& c : cases) {
        BrevitGlobalParameters& p = vocabulary.params();
        p.words[kBrevitParamSegmentationMinFrames] = c.minFrames;
        p.words[kBrevitParamSegmentationMinWords] = c.minWords;
        p.words[kBrevitParamPruneOffset] = 30000;
        ScriptedDecoder script;
        Decoder* d = scriptedOn(script, model.get(), vocabulary.voc());
        Decoder_InitAMScoring(d, 0, 0);
        UtteranceHolder utterance(model.get(), data);
        std::vector<uint16_t> phones(64, 0);
        int32_t units = -1;
        EXPECT_EQ(Decoder_RunScoring(d, utterance.get(), 0, 0, 20, phones.data(), &units), c.want);
        EXPECT_EQ(d->aligner, nullptr);
        EXPECT_EQ(d->workingSegmentation, nullptr);
        if (c.want == 0) {
            // The same training run directly on the twin, over a vocabulary
            // of its own (training takes free phoneme ids from it).
            VocabularyFixture twinVocabulary;
            twinVocabulary.params() = vocabulary.params();
            Segmenter* seg = Segmenter_Create(twin.get(), twinVocabulary.voc(), 10);
            AMScoringSet* set = AM_NewScoringSet();
            AM_GetScoringFunctions(twin.get(), set, 0, 0);
            UtteranceHolder again(twin.get(), data);
            std::vector<uint16_t> twinPhones(64, 0);
            int32_t twinUnits = -1;
            EXPECT_EQ(Scoring_TrainWordModel(again.get(), 0, 0, twinVocabulary.voc(), twin.get(), seg, set, 20,
                                             twinPhones.data(), &twinUnits),
                      1);
            EXPECT_EQ(units, twinUnits);
            EXPECT_EQ(phones, twinPhones);
            // Neither model was trained in the earlier cases, so both have had exactly one run
            // when they are compared.
            EXPECT_EQ(AM_ComputeCRC(model.get(), 1), AM_ComputeCRC(twin.get(), 1));
            AM_DeleteScoringSet(set);
            Segmenter_Delete(seg);
        }
        dropDecoder(d);
    }
    // Training that fails (no frames between lead and trail): 3.
    {
        BrevitGlobalParameters& p = vocabulary.params();
        // The same words that let the last case above run, so the 3 comes from training and not
        // from the gate.
        p.words[kBrevitParamSegmentationMinFrames] = 160;
        p.words[kBrevitParamSegmentationMinWords] = 1;
        ScriptedDecoder script;
        Decoder* d = scriptedOn(script, model.get(), vocabulary.voc());
        Decoder_InitAMScoring(d, 0, 0);
        UtteranceHolder utterance(model.get(), randomFrames(3, dim, 1));
        std::vector<uint16_t> phones(32, 0);
        int32_t units = 0;
        // 2 leading and 2 trailing frames out of 3 leave nothing to train on.
        EXPECT_EQ(Decoder_RunScoring(d, utterance.get(), 2, 2, 3, phones.data(), &units), 3);
        EXPECT_EQ(d->aligner, nullptr);
        dropDecoder(d);
    }
}

} // namespace
