// Enrollment sessions end to end through the entry points, nothing stood in:
// the toy recogniser's set with its three words as one-word phrases and an
// adaptable model, read by a second speaker whose every tone is 8 % higher,
// driven as the suite drives adaptation (constraint, listen, enrollment
// pass, audio, stop, process; end with complete).
#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/segmenter.h"
#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_enrollment.h"
#include "core/brevit/api/brevit_enrollment_words.h"
#include "core/brevit/frontend/fe.h"
#include "core/brevit/frontend/utterance.h"
#include "core/brevit/search/decoder.h"
#include "tests/brevit/api/recognition/toy_recogniser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace toy_recogniser;

constexpr double kSecondSpeaker = 1.08;
constexpr VocId kEnd = 0xFFFFFFFFu;

struct SessionPlan {
    int warmup = 0;
    int scored = 0;
    int pronCheck = 0;
    int rejection = 0;
    int margin = 0;
    int againstSilence = 0;
};

class EnrollmentEndToEnd : public ToyRecogniserTest {
protected:
    void SetUp() override
    {
        ToyRecogniserTest::SetUp();
        m_means = stateMeans(write(toySet({}), "probe.dvk"));
        ASSERT_EQ(m_means.size(), 8u * 39u);
    }

    void TearDown() override
    {
        for (auto& [engine, allocator] : m_engines) {
            EXPECT_EQ(Brevit_Destroy(engine, nullptr), EBrevit_OK);
            EXPECT_EQ(allocator->liveBlocks(), 0u) << allocator->describeLeaks();
        }
        ToyRecogniserTest::TearDown();
    }

    // The toy set with an adaptable model and the words as phrases.
    model_set::ModelSetSpec enrollSet(const SessionPlan& plan) const
    {
        model_set::ModelSetSpec spec = toySet(m_means);
        AcousticModelSpec& model = *spec.models[0];
        model.adaptable = true;
        model.mapEnable = true;
        model.countUnit = 16;
        model.posteriorWeights.clear();
        for (int k = 0; k < 128; ++k)
            model.posteriorWeights.push_back(static_cast<uint16_t>(1024 - 8 * k));
        spec.enrollment.phrases = {{0xC0000000u, kEnd}, {0xC0000001u, kEnd}, {0xC0000002u, kEnd}};
        spec.enrollment.maxLength = 1;
        spec.params.word(kEnrollWordFrontEndPass, static_cast<uint32_t>(plan.warmup))
            .word(kEnrollWordWarpScored, static_cast<uint32_t>(plan.scored))
            .word(kEnrollWordStartKind, 1)
            .word(kEnrollWordEndKind, 1)
            .word(kEnrollWordKeptMs, 3000)
            .word(kEnrollWordHistoryMs, 500)
            .word(kEnrollWordChannelDelay, 0)
            .word(kEnrollWordPronCheck, static_cast<uint32_t>(plan.pronCheck))
            .word(kEnrollWordRejectionOn, static_cast<uint32_t>(plan.rejection))
            .word(kEnrollWordRejectionMargin, static_cast<uint32_t>(plan.margin))
            .word(kEnrollWordSegmenterFrames, 2000)
            .word(kEnrollWordAllCandidatesAligned, 1)
            .word(kEnrollWordWarpAgainstSilence, static_cast<uint32_t>(plan.againstSilence))
            .word(kBrevitParamLinearWarpBreakHz, 3000)
            .word(kBrevitParamFillerMode, 1)
            .word(kBrevitParamSegmentationFrames, 64);
        return spec;
    }

    BrevitEngine* make(const SessionPlan& plan, const std::string& name = "enroll.dvk")
    {
        auto allocator = std::make_unique<CountingAllocator>();
        BrevitEngine* e = nullptr;
        EXPECT_EQ(create(write(enrollSet(plan), name), &e, allocator.get()), EBrevit_OK);
        if (e != nullptr)
            m_engines.emplace_back(e, std::move(allocator));
        return e;
    }

    // The phrase set's word n, checked against the word list.
    static VocId phraseWord(BrevitEngine* e, int32_t n)
    {
        VocId word = kEnd;
        EXPECT_EQ(Brevit_GetNthEnrollmentWord(e, n, &word), EBrevit_OK);
        return word;
    }

    // A reading of the word's pron (silence, its states, silence).
    std::vector<int16_t> reading(BrevitEngine* e, uint16_t pron, double pitch)
    {
        int32_t rate = 0;
        EXPECT_EQ(Brevit_GetSampleRate(e, &rate), EBrevit_OK);
        std::vector<int16_t> samples = sound(0, 300, rate, m_random);
        for (uint16_t state : stateSequence(e, pron)) {
            const std::vector<int16_t> s = sound(state, 120, rate, m_random, pitch);
            samples.insert(samples.end(), s.begin(), s.end());
        }
        const std::vector<int16_t> tail = sound(0, 800, rate, m_random);
        samples.insert(samples.end(), tail.begin(), tail.end());
        return samples;
    }

    // One phrase read as the suite reads it; what stopping the pass said.
    // The reading's alignment, when asked for, is taken before the
    // adaptation uses it.
    static EBrevit read(BrevitEngine* e, VocId word, const std::vector<int16_t>& samples)
    {
        return read(e, std::vector<VocId>{word}, samples, nullptr);
    }

    static EBrevit read(BrevitEngine* e, std::vector<VocId> words, const std::vector<int16_t>& samples,
                        std::vector<uint16_t>* alignedStates)
    {
        EXPECT_EQ(Brevit_SetEnrollmentConstraint(e, static_cast<int32_t>(words.size()), words.data()), EBrevit_OK);
        uint32_t id = 0;
        EXPECT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
        EXPECT_EQ(Brevit_StartRecognizing(e, id, 8, 0, nullptr, 0, nullptr), EBrevit_OK);
        bool ended = false;
        for (size_t at = 0; at + kBuffer <= samples.size() && !ended; at += kBuffer) {
            int32_t status = 0;
            EXPECT_EQ(Brevit_PutWaveSamples(e, &samples[at], kBuffer, &status), EBrevit_OK);
            ended = status == 2;
            for (int32_t step = 2; step != 3 && !ended;) {
                EXPECT_EQ(Brevit_ProcessFrame(e, &step), EBrevit_OK);
                ended = step == 0;
                if (step == 1)
                    break;
            }
        }
        EXPECT_EQ(Brevit_StopListening(e), EBrevit_OK);
        for (int32_t step = 2; step != 0 && step != 1;)
            EXPECT_EQ(Brevit_ProcessFrame(e, &step), EBrevit_OK);
        const EBrevit stopped = Brevit_StopRecognizing(e, 0);
        if (alignedStates != nullptr) {
            const Segmentation* seg = e->decoder1->bestSegmentation;
            for (int32_t k = 0; seg != nullptr && k < seg->stateCount; ++k)
                alignedStates->insert(alignedStates->end(), seg->durations[k], seg->stateIds[k]);
        }
        EXPECT_EQ(Brevit_ProcessEnrollment(e), EBrevit_OK);
        return stopped;
    }

    // A reading heard without a pass and aligned to the word on decoder 1:
    // the alignment's score and the utterance's frames.
    static std::pair<int32_t, int32_t> align(BrevitEngine* e, VocId word, const std::vector<int16_t>& samples)
    {
        uint32_t id = 0;
        EXPECT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
        for (size_t at = 0; at + kBuffer <= samples.size(); at += kBuffer) {
            int32_t status = 0;
            EXPECT_EQ(Brevit_PutWaveSamples(e, &samples[at], kBuffer, &status), EBrevit_OK);
        }
        EXPECT_EQ(Brevit_StopListening(e), EBrevit_OK);
        InEngine in(e);
        EXPECT_TRUE(BrevitPriv_LoadQueuedUtterance(e, id));
        Utterance* u = e->audioInput.queue.utteranceBuffer;
        int32_t score = kDecoderNoScore;
        EXPECT_EQ(Decoder_AlignTranscription(e->decoder1, &word, 1, u, &score, nullptr, 1), 1);
        return {score, Utterance_GetNumFrames(u)};
    }

    // The reading aligned as align() does, then each speech frame's cost
    // against silence's on the same frame, lifted by 32768, summed.
    static int64_t speechAgainstSilence(BrevitEngine* e, VocId word, const std::vector<int16_t>& samples)
    {
        align(e, word, samples);
        InEngine in(e);
        Utterance* u = e->audioInput.queue.utteranceBuffer;
        const Segmentation* seg = e->decoder1->bestSegmentation;
        AM* am = e->acousticModel0;
        const uint16_t silence = AM_GetSilenceStateId(am);
        std::vector<uint16_t> states;
        for (int32_t k = 0; k < seg->stateCount; ++k)
            states.insert(states.end(), seg->durations[k], seg->stateIds[k]);
        Decoder_InitAMScoring(e->decoder1, 0, static_cast<int32_t>(BrevitParam_Word(kBrevitParamAlignmentScoring)));
        AM_ResetFrameState(am);
        Utterance_Rewind(u);
        int64_t total = 0;
        int32_t* side = nullptr;
        for (int32_t f = 0; f < static_cast<int32_t>(states.size()); ++f) {
            const uint8_t* frame = Utterance_GetNextFrame(u, &side);
            if (frame == nullptr)
                break;
            const int16_t value = side != nullptr ? static_cast<int16_t>(*side) : 0;
            AM_NewFrame(am, frame, &value, e->decoder1->scoringSet, f, 0);
            if (states[static_cast<size_t>(f)] != silence)
                total += 32768 + AM_GetStateScoreUncached(am, states[static_cast<size_t>(f)]) -
                         AM_GetStateScoreUncached(am, silence);
            AM_EndFrame(am, 0, nullptr);
        }
        return total;
    }

    static double alignmentCost(BrevitEngine* e, VocId word, const std::vector<int16_t>& samples)
    {
        const auto [score, frames] = align(e, word, samples);
        EXPECT_GT(frames, 0);
        return static_cast<double>(score) / std::max(frames, 1);
    }

    // Whether a pass over the whole vocabulary hears the reading as the word.
    bool recognises(BrevitEngine* e, int32_t constraint, uint16_t pron, const std::vector<int16_t>& samples)
    {
        hear(e, constraint, samples, *m_engines.front().second);
        const std::vector<VocId> first = firstChoice(e);
        InEngine in(e);
        return first.size() == 1 && Voc_IsSameWord(e->vocabulary, first[0], Voc_PronIdToVocId(e->vocabulary, pron));
    }

    // The engine's checksums of what storage carries: all but the last,
    // which covers the audio input and the pass (run-time state).
    static std::vector<uint32_t> savedCRCs(BrevitEngine* e)
    {
        const uint32_t* array = nullptr;
        int32_t count = 0;
        EXPECT_EQ(Brevit_ComputeCRCArray(e, 0, &array, &count), EBrevit_OK);
        EXPECT_EQ(count, 8);
        return array != nullptr && count == 8 ? std::vector<uint32_t>(array, array + 7) : std::vector<uint32_t>{};
    }

    static uint32_t modelCRC(BrevitEngine* e)
    {
        InEngine in(e);
        return AM_ComputeCRC(e->acousticModel0, 0);
    }

    std::vector<uint8_t> m_means;
    std::mt19937 m_random{17};
    std::vector<std::pair<BrevitEngine*, std::unique_ptr<CountingAllocator>>> m_engines;
};

TEST_F(EnrollmentEndToEnd, TheSecondSpeakerGetsTheBestWarpAndAnAdaptedModel)
{
    BrevitEngine* e = make({0, 3});
    ASSERT_NE(e, nullptr);
    int32_t adapted = -1;
    ASSERT_EQ(Brevit_GetEnrollmentStatus(e, &adapted), EBrevit_OK);
    EXPECT_EQ(adapted, 0);
    int32_t constraint = -1;
    ASSERT_EQ(Brevit_CreateWholeVocConstraint(e, nullptr, &constraint), EBrevit_OK);
    // Held-out readings: their alignment cost and what the engine hears.
    std::array<std::vector<int16_t>, 3> heldOut;
    std::array<bool, 3> heardBefore{};
    double before = 0;
    for (uint16_t pron = 0; pron < 3; ++pron) {
        heldOut[pron] = reading(e, pron, kSecondSpeaker);
        before += alignmentCost(e, phraseWord(e, pron), heldOut[pron]);
        heardBefore[pron] = recognises(e, constraint, pron, heldOut[pron]);
    }
    ASSERT_GE(std::count(heardBefore.begin(), heardBefore.end(), true), 2);
    const uint32_t crcBefore = modelCRC(e);

    // The warp search: each reading scored at each candidate warp.
    std::array<std::vector<int16_t>, 3> scored;
    ASSERT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
    EXPECT_EQ(e->enrollment.state, 4);
    for (uint16_t pron = 0; pron < 3; ++pron) {
        SCOPED_TRACE("warp reading " + std::to_string(pron));
        scored[pron] = reading(e, pron, kSecondSpeaker);
        EXPECT_EQ(read(e, phraseWord(e, pron), scored[pron]), EBrevit_OK);
    }
    EXPECT_EQ(e->enrollment.state, 6);
    EXPECT_EQ(e->enrollment.warpPending, 2);
    // The same readings heard by a fresh engine at each warp, aligned the
    // same way: the lowest total wins, the first of equal ones.
    int32_t best = 0;
    int64_t bestTotal = 0;
    for (int32_t c = 0; c < 5; ++c) {
        BrevitEngine* f = make({0, 0}, "warp" + std::to_string(c) + ".dvk");
        ASSERT_NE(f, nullptr);
        {
            InEngine in(f);
            ASSERT_EQ(FE_SetWarpIndex(f->frontEnd, kEnrollWarps[c]), 1);
        }
        int64_t total = 0;
        for (uint16_t pron = 0; pron < 3; ++pron)
            total += align(f, phraseWord(f, pron), scored[pron]).first;
        if (c == 0 || total < bestTotal) {
            best = c;
            bestTotal = total;
        }
    }
    EXPECT_EQ(e->enrollment.chosenWarp, kEnrollWarps[best]);
    {
        InEngine in(e);
        EXPECT_TRUE(AM_IsWarpIndexSet(e->acousticModel0));
        EXPECT_EQ(FE_GetWarpIndex(e->frontEnd), kEnrollWarps[best]);
    }

    // The adaptation stage: two rounds of the phrases, then the batch.
    for (int round = 0; round < 2; ++round)
        for (uint16_t pron = 0; pron < 3; ++pron) {
            SCOPED_TRACE("adaptation reading " + std::to_string(pron));
            EXPECT_EQ(read(e, phraseWord(e, pron), reading(e, pron, kSecondSpeaker)), EBrevit_OK);
        }
    ASSERT_EQ(Brevit_EndEnrollmentSession(e, 0), EBrevit_OK);
    EXPECT_EQ(Brevit_EndEnrollmentSession(e, 0), EBrevit_NoData);

    ASSERT_EQ(Brevit_GetEnrollmentStatus(e, &adapted), EBrevit_OK);
    EXPECT_EQ(adapted, 1);
    EXPECT_NE(modelCRC(e), crcBefore);
    double after = 0;
    for (uint16_t pron = 0; pron < 3; ++pron)
        after += alignmentCost(e, phraseWord(e, pron), heldOut[pron]);
    EXPECT_LT(after, before);
    for (uint16_t pron = 0; pron < 3; ++pron)
        if (heardBefore[pron]) {
            SCOPED_TRACE("still heard " + std::to_string(pron));
            EXPECT_TRUE(recognises(e, constraint, pron, reading(e, pron, kSecondSpeaker)));
        }

    // The user's state, saved as the suite saves it after a session, makes
    // a fresh engine of the same set the adapted one.
    ASSERT_EQ(Brevit_SaveToStorage(e, "enrolled_user.dvk"), EBrevit_OK);
    BrevitEngine* g = make({0, 3}, "fresh.dvk");
    ASSERT_NE(g, nullptr);
    EXPECT_NE(savedCRCs(g), savedCRCs(e));
    ASSERT_EQ(Brevit_LoadFromStorage(g, "enrolled_user.dvk"), EBrevit_OK);
    EXPECT_EQ(savedCRCs(g), savedCRCs(e));
    EXPECT_EQ(modelCRC(g), modelCRC(e));
    ASSERT_EQ(Brevit_GetEnrollmentStatus(g, &adapted), EBrevit_OK);
    EXPECT_EQ(adapted, 1);
}

// A pause the reading's recognition hears between two words would take the
// quieter speech around it from the words' states (in noise, much of it):
// the reading the model adapts on has silence at its two ends only, and
// every frame between them goes to a state of the words.
TEST_F(EnrollmentEndToEnd, AReadingWithAPauseBetweenItsWordsIsAlignedWithSilenceAtItsEndsOnly)
{
    BrevitEngine* e = make({0, 0});
    ASSERT_NE(e, nullptr);
    int32_t rate = 0;
    ASSERT_EQ(Brevit_GetSampleRate(e, &rate), EBrevit_OK);
    std::vector<int16_t> samples = sound(0, 300, rate, m_random);
    for (uint16_t pron = 0; pron < 2; ++pron) {
        if (pron == 1) {
            const std::vector<int16_t> pause = sound(0, 150, rate, m_random);
            samples.insert(samples.end(), pause.begin(), pause.end());
        }
        for (uint16_t state : stateSequence(e, pron)) {
            const std::vector<int16_t> s = sound(state, 120, rate, m_random);
            samples.insert(samples.end(), s.begin(), s.end());
        }
    }
    const std::vector<int16_t> tail = sound(0, 800, rate, m_random);
    samples.insert(samples.end(), tail.begin(), tail.end());
    ASSERT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
    std::vector<uint16_t> states;
    ASSERT_EQ(read(e, {phraseWord(e, 0), phraseWord(e, 1)}, samples, &states), EBrevit_OK);
    uint16_t silence = 0;
    {
        InEngine in(e);
        silence = AM_GetSilenceStateId(e->acousticModel0);
    }
    const auto first = std::find_if(states.begin(), states.end(), [&](uint16_t s) { return s != silence; });
    const auto last = std::find_if(states.rbegin(), states.rend(), [&](uint16_t s) { return s != silence; });
    ASSERT_NE(first, states.end());
    EXPECT_EQ(std::count(first, last.base(), silence), 0);
    // Both words' states are there, in the order read.
    std::vector<uint16_t> expected = stateSequence(e, 0);
    const std::vector<uint16_t> then = stateSequence(e, 1);
    expected.insert(expected.end(), then.begin(), then.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    std::vector<uint16_t> aligned(first, last.base());
    aligned.erase(std::unique(aligned.begin(), aligned.end()), aligned.end());
    EXPECT_EQ(aligned, expected);
    ASSERT_EQ(Brevit_EndEnrollmentSession(e, 0), EBrevit_OK);
}

// Noise warps with the speech, and scored alone a warp that fits the noise
// better wins for every speaker: each candidate is scored by its speech
// against silence at the same warp, reading by reading.
TEST_F(EnrollmentEndToEnd, WarpCandidatesAreScoredByTheirSpeechAgainstSilence)
{
    SessionPlan plan{0, 3};
    plan.againstSilence = 1;
    BrevitEngine* e = make(plan);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
    std::array<std::vector<int16_t>, 2> scored;
    for (uint16_t pron = 0; pron < 2; ++pron) {
        scored[pron] = reading(e, pron, kSecondSpeaker);
        EXPECT_EQ(read(e, phraseWord(e, pron), scored[pron]), EBrevit_OK);
    }
    ASSERT_EQ(e->enrollment.state, 4);
    for (int32_t c = 0; c < 5; ++c) {
        SCOPED_TRACE("candidate " + std::to_string(c));
        BrevitEngine* f = make({}, "warp" + std::to_string(c) + ".dvk");
        ASSERT_NE(f, nullptr);
        {
            InEngine in(f);
            ASSERT_EQ(FE_SetWarpIndex(f->frontEnd, kEnrollWarps[c]), 1);
        }
        int64_t total = 0;
        for (uint16_t pron = 0; pron < 2; ++pron)
            total += speechAgainstSilence(f, phraseWord(f, pron), scored[pron]);
        EXPECT_EQ(e->enrollment.warpTotals[c], total);
    }
    ASSERT_EQ(Brevit_EndEnrollmentSession(e, 1), EBrevit_OK);
}

// Adaptation alone (no front-end pass, no warp, as the English set adapts)
// leaves an engine that says it is adapted; saved to the user's storage and
// loaded into a fresh engine it says so too and hears as the adapted one.
TEST_F(EnrollmentEndToEnd, AModelAdaptedWithoutAWarpIsReportedAdaptedAndSurvivesTheStorage)
{
    BrevitEngine* e = make({0, 0});
    ASSERT_NE(e, nullptr);
    int32_t adapted = -1;
    ASSERT_EQ(Brevit_GetEnrollmentStatus(e, &adapted), EBrevit_OK);
    EXPECT_EQ(adapted, 0);
    const uint32_t crcBefore = modelCRC(e);
    ASSERT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
    for (uint16_t pron = 0; pron < 3; ++pron) {
        SCOPED_TRACE("adaptation reading " + std::to_string(pron));
        EXPECT_EQ(read(e, phraseWord(e, pron), reading(e, pron, kSecondSpeaker)), EBrevit_OK);
    }
    ASSERT_EQ(Brevit_EndEnrollmentSession(e, 0), EBrevit_OK);
    {
        InEngine in(e);
        EXPECT_FALSE(AM_IsWarpIndexSet(e->acousticModel0));
    }
    EXPECT_NE(modelCRC(e), crcBefore);
    ASSERT_EQ(Brevit_GetEnrollmentStatus(e, &adapted), EBrevit_OK);
    EXPECT_EQ(adapted, 1);

    ASSERT_EQ(Brevit_SaveToStorage(e, "adapted_user.dvk"), EBrevit_OK);
    BrevitEngine* g = make({0, 0}, "fresh.dvk");
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(Brevit_GetEnrollmentStatus(g, &adapted), EBrevit_OK);
    EXPECT_EQ(adapted, 0);
    ASSERT_EQ(Brevit_LoadFromStorage(g, "adapted_user.dvk"), EBrevit_OK);
    ASSERT_EQ(Brevit_GetEnrollmentStatus(g, &adapted), EBrevit_OK);
    EXPECT_EQ(adapted, 1);
    EXPECT_EQ(modelCRC(g), modelCRC(e));
    for (uint16_t pron = 0; pron < 3; ++pron) {
        SCOPED_TRACE("held-out reading " + std::to_string(pron));
        const std::vector<int16_t> heldOut = reading(e, pron, kSecondSpeaker);
        EXPECT_EQ(align(g, phraseWord(g, pron), heldOut), align(e, phraseWord(e, pron), heldOut));
    }
}

// One-word phrases are checked against each pronunciation while they are
// read; the checkers live as long as the adaptation stage, however long a
// reading the segmenters allow (word 742 here is above any word count).
TEST_F(EnrollmentEndToEnd, ReadingsOfOneWordPhrasesPassThePronunciationCheck)
{
    BrevitEngine* e = make({0, 0, 1});
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(Brevit_StartEnrollmentSession(e), EBrevit_OK);
    for (uint16_t pron = 0; pron < 3; ++pron) {
        SCOPED_TRACE("reading " + std::to_string(pron));
        EXPECT_EQ(read(e, phraseWord(e, pron), reading(e, pron, kSecondSpeaker)), EBrevit_OK);
        EXPECT_EQ(e->enrollment.pronSegmenterCount, 1);
    }
    EXPECT_EQ(e->enrollment.stageCount, 3);
    EXPECT_EQ(Brevit_EndEnrollmentSession(e, 0), EBrevit_OK);
    EXPECT_EQ(e->enrollment.pronSegmenters, nullptr);
}

} // namespace
