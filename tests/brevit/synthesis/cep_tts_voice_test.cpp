// The cepstral synthesiser over a whole written voice: loading, checksums,
// refusals, start codes and frame stepping (durations, rate, pauses,
// voicing, pass-through).
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/synthesis/cep_optimizer.h"
#include "tests/brevit/synthesis/case_name.h"
#include "tests/brevit/synthesis/voice_fixture.h"

#include <functional>
#include <numeric>
#include <string>
#include <vector>

namespace {

using synthesis_voice::VoiceSpec;
using synthesis_voice::testVoice;

// What stepping alone hands out, frame by frame.
struct StepTrace {
    // The four vectors run in parallel: index k is the same frame in each, because trace pushes to
    // all of them once per step.
    std::vector<int32_t> unit, position, voicing, passThrough;
    size_t frames() const { return unit.size(); }
    // Frames of one state (0 when it was skipped).
    int32_t framesOf(int32_t u, int32_t p) const
    {
        int32_t n = 0;
        for (size_t k = 0; k < unit.size(); ++k)
            n += unit[k] == u && position[k] == p;
        return n;
    }
};

// Drives a started utterance with CepTTS_StepFrame alone, so no samples are made. It uses the
// utterance up: a test that also wants audio has to start it again.
StepTrace trace(CepTTS* t)
{
    StepTrace s;
    CepTTSFrame frame{};
    // After a step that returns nonzero, the utterance's own fields describe the frame just handed
    // out, so they are read before the next step.
    while (CepTTS_StepFrame(t, &frame)) {
        s.unit.push_back(t->utterance->unitCount);
        // The unit's phone is the one its features name.
        EXPECT_EQ(t->utterance->currentPhone, t->utterance->features[2]);
        s.position.push_back(t->utterance->statePosition);
        s.voicing.push_back(frame.voicing);
        s.passThrough.push_back(frame.passThrough);
    }
    return s;
}

const uint16_t kHelloWorld[] = {u'h', u'e', u'l', u'l', u'o', u' ', u'w', u'o', u'r', u'l', u'd', 0};

using CepTTSVoice = VoiceTest;

TEST_F(CepTTSVoice, SpeaksHelloWorldToTheEnd)
{
    TTS* t = load();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(TTS_GetEncoding(t), kTTSEncodingPCM);
    ASSERT_EQ(TTS_StartUtteranceFromText(t, kHelloWorld, 4, 16000, 100, 0), kTTSDone);
    const StepTrace steps = trace(cep(t));
    ASSERT_GT(steps.frames(), 0u);
    // Stepping has run the utterance to its end, hence a second, identical start before the
    // samples are fetched.
    ASSERT_EQ(TTS_StartUtteranceFromText(t, kHelloWorld, 4, 16000, 100, 0), kTTSDone);
    std::vector<int16_t> pcm;
    EXPECT_EQ(speakToEnd(t, pcm), kTTSNothingToSay);
    // At 16000 Hz each stepped frame becomes 80 samples, so 10 frames would give 800. Equality
    // shows that no frame is lost or doubled on the way to the samples, the last ones included.
    EXPECT_EQ(static_cast<int32_t>(pcm.size()), static_cast<int32_t>(steps.frames()) * 80);
    // Done stays done until a new start.
    int16_t sample[4];
    // Starting at -1 makes the check for 0 mean that the call itself wrote the count.
    int32_t n = -1;
    EXPECT_EQ(TTS_ProcessUtterancePCM(t, 4, sample, &n), kTTSNothingToSay);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(TTS_ProcessUtterancePCM(t, 4, sample, &n), kTTSNothingToSay);
}

int32_t start(TTS* t, int32_t speed = 100, const uint16_t* text = kHelloWorld)
{
    return TTS_StartUtteranceFromText(t, text, kTTSEncodingPCM, 16000, speed, 0);
}

TEST_F(CepTTSVoice, StartAndProcessCodes)
{
    TTS* t = load();
    ASSERT_NE(t, nullptr);
    int16_t pcm[8];
    int32_t n = -1;
    // A process call before any start finds the loader's stopped state.
    EXPECT_EQ(TTS_ProcessUtterancePCM(t, 8, pcm, &n), kTTSNothingToSay);
    // The codes differ: speed 0 is a failure, while an encoding or a rate that is not accepted is
    // "not supported".
    EXPECT_EQ(start(t, 0), kTTSFailure);
    EXPECT_EQ(TTS_StartUtteranceFromText(t, kHelloWorld, 3, 16000, 100, 0), kTTSNotSupported);
    EXPECT_EQ(TTS_StartUtteranceFromText(t, kHelloWorld, 4, 11025, 100, 0), kTTSNotSupported);
    const uint16_t empty[] = {0};
    EXPECT_EQ(start(t, 100, empty), kTTSNothingToSay);
    EXPECT_EQ(cep(t)->utterance->finished, 1);
    EXPECT_EQ(TTS_StartUtteranceFromIds(t, 0, nullptr, 4, 16000, 100, 0), kTTSNothingToSay);
    EXPECT_EQ(TTS_ProcessUtterancePCM(t, 8, pcm, &n), kTTSNothingToSay);
    // A good start after the refusals shows that they leave the voice usable. The stop then ends
    // the utterance, so the process call finds nothing although no sample was fetched.
    EXPECT_EQ(start(t), kTTSDone);
    EXPECT_EQ(TTS_StopUtterance(t), kTTSDone);
    EXPECT_EQ(TTS_ProcessUtterancePCM(t, 8, pcm, &n), kTTSNothingToSay);
    // The half rate is the generator's other rate.
    EXPECT_EQ(TTS_StartUtteranceFromText(t, kHelloWorld, 4, 8000, 100, 0), kTTSDone);
    EXPECT_EQ(TTS_StartFromText(t, kHelloWorld, 16000, 0, 0, 10, nullptr, nullptr), 0);
}

TEST_F(CepTTSVoice, SwitchedOffSynthesisNeverReachesTheSynthesiser)
{
    TTS* t = load();
    ASSERT_NE(t, nullptr);
    // Set after the load, so the test covers the gate in the start, process and stop calls and not
    // a refused load.
    setParam(kBrevitParamSynthesisEnabled, 0);
    int16_t pcm[8];
    int32_t n = 0;
    EXPECT_EQ(start(t), kTTSNotAvailable);
    EXPECT_EQ(TTS_ProcessUtterancePCM(t, 8, pcm, &n), kTTSNotAvailable);
    EXPECT_EQ(TTS_StopUtterance(t), kTTSNotAvailable);
    EXPECT_EQ(cep(t)->utterance->unitCount, -1);
}

TEST_F(CepTTSVoice, IdsSpeakAsTheirText)
{
    TTS* t = load();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(start(t), kTTSDone);
    std::vector<int16_t> byText, byIds;
    ASSERT_EQ(speakToEnd(t, byText), kTTSNothingToSay);
    const VocId ids[] = {Voc_LookupIdFromOrthography(m_vocabulary->voc(), reinterpret_cast<const uint16_t*>(u"hello")),
                         Voc_LookupIdFromOrthography(m_vocabulary->voc(), reinterpret_cast<const uint16_t*>(u"world"))};
    ASSERT_EQ(TTS_StartUtteranceFromIds(t, 2, ids, 4, 16000, 100, 0), kTTSDone);
    ASSERT_EQ(speakToEnd(t, byIds), kTTSNothingToSay);
    EXPECT_EQ(byIds, byText);
    // Half the rate, half the samples; a stop half-way and the same start again.
    ASSERT_EQ(TTS_StartUtteranceFromIds(t, 2, ids, 4, 8000, 100, 0), kTTSDone);
    std::vector<int16_t> half;
    ASSERT_EQ(speakToEnd(t, half), kTTSNothingToSay);
    EXPECT_EQ(half.size() * 2, byText.size());
    ASSERT_EQ(start(t), kTTSDone);
    std::vector<int16_t> cut;
    // The result is not asserted, because this utterance is meant to stay unfinished. The equal
    // samples after the restart show that nothing of the cut utterance carries over.
    speakToEnd(t, cut, 160, 40);
    EXPECT_EQ(TTS_StopUtterance(t), kTTSDone);
    ASSERT_EQ(start(t), kTTSDone);
    std::vector<int16_t> again;
    ASSERT_EQ(speakToEnd(t, again), kTTSNothingToSay);
    EXPECT_EQ(again, byText);
}

TEST_F(CepTTSVoice, ShortStatesCarryTheirHundredths)
{
    VoiceSpec v = testVoice();
    // With one frame a state, a speed above 100 gives less than a whole frame, so the carried
    // fraction decides whether a state is heard at all.
    v.vowel.durations = v.pause.durations = v.other.durations = {1, 1, 1};
    TTS* t = load(v);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(start(t, 150), kTTSDone);
    // A speed of 150 gives 100 * 100 / 150 = 66.67, rounded to 67 hundredths of the trees'
    // durations.
    EXPECT_EQ(cep(t)->utterance->rateFactor, 67);
    const StepTrace s = trace(cep(t));
    // 67, 134, 101 hundredths: 0, 1 and 1 frames.
    EXPECT_EQ(s.framesOf(1, 1), 0);
    // What does not fill a frame is carried into the next state: 67 gives 0 frames and leaves 67,
    // 67 + 67 = 134 gives 1 and leaves 34, 34 + 67 = 101 gives 1 and leaves 1.
    EXPECT_EQ(s.framesOf(1, 2), 1);
    EXPECT_EQ(s.framesOf(1, 3), 1);
}

TEST_F(CepTTSVoice, PauseLengthsPerState)
{
    VoiceSpec v = testVoice();
    v.S = 5;
    v.frameShift = 5;
    // The expected lengths are hundredths of a frame per state: 200 / 5 = 40 frames over 5 states
    // is 8 frames, or 800. In the same way 150 gives 600 and 50 gives 200.
    v.edgePause = 200;
    v.phrasePause1 = 150;
    v.phrasePause2 = 50;
    v.pause.durations = {4, 4, 4, 4, 4};
    TTS* t = load(v);
    ASSERT_NE(t, nullptr);
    struct Row {
        int32_t speed, edge, phrase1, phrase2;
    };
    // Speed scales the phrase pauses but not the edge pause: at 200 the 600 and 200 become 300 and
    // 100, at 50 they double to 1200 and 400.
    for (const Row& r : {Row{100, 800, 600, 200}, Row{200, 800, 300, 100}, Row{50, 800, 1200, 400}}) {
        ASSERT_EQ(start(t, r.speed), kTTSDone);
        const CepTTSUtterance* u = cep(t)->utterance;
        EXPECT_EQ(u->edgePauseFrames, r.edge) << r.speed;
        EXPECT_EQ(u->phrasePause1Frames, r.phrase1) << r.speed;
        EXPECT_EQ(u->phrasePause2Frames, r.phrase2) << r.speed;
    }
    // With word 922 the opening and closing pauses take the edge length at
    // any speed; without it the trees' durations.
    for (uint32_t pauses : {1u, 0u})
        for (int32_t speed : {100, 200}) {
            setParam(kBrevitParamPauseUnits, pauses);
            ASSERT_EQ(start(t, speed), kTTSDone);
            const StepTrace s = trace(cep(t));
            // The trees' 4 frames are halved at speed 200. Both values differ from the edge
            // pause's 8, so the two sources cannot be confused.
            const int32_t trees = speed == 100 ? 4 : 2;
            for (int32_t unit : {1, s.unit.back()})
                for (int32_t p = 1; p <= 5; ++p)
                    EXPECT_EQ(s.framesOf(unit, p), pauses ? 8 : trees) << pauses << " " << speed << " " << unit << " " << p;
        }
}

TEST_F(CepTTSVoice, VoicingDecisionHoldsAcrossThresholds)
{
    TTS* t = load();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(start(t), kTTSDone);
    CepTTSUtterance* u = cep(t)->utterance;
    std::vector<int32_t> decided;
    // The order matters: 120 turns voicing on and 40 turns it off, while 80 lies between the
    // thresholds and keeps the previous decision, so it gives 1 after 120 and 0 after 40.
    for (int32_t value : {120, 80, 40, 80}) {
        // One frame left keeps the step in the current state, so that it uses the values planted
        // here and not those of a following state.
        u->framesLeft = 1;
        u->voicingValue = value;
        u->flagDecided = 1;
        CepTTSFrame f{};
        ASSERT_EQ(CepTTS_StepFrame(cep(t), &f), 1);
        decided.push_back(f.voicing);
    }
    EXPECT_EQ(decided, (std::vector<int32_t>{1, 1, 0, 0}));
    // The other flags give fixed types under the decided one.
    struct Row {
        int32_t two, decided, one, type;
    };
    // With voicingValue 0 the decided flag gives type 0, so the last row shows it winning over
    // both others. Without it flagTwo gives 2, ahead of flagOne's 1.
    for (const Row& r : {Row{1, 0, 1, 2}, Row{0, 0, 1, 1}, Row{0, 0, 0, 0}, Row{1, 1, 1, 0}}) {
        u->framesLeft = 1;
        u->voicingValue = 0;
        u->flagTwo = r.two;
        u->flagDecided = r.decided;
        u->flagOne = r.one;
        CepTTSFrame f{};
        ASSERT_EQ(CepTTS_StepFrame(cep(t), &f), 1);
        EXPECT_EQ(f.voicing, r.type) << r.two << r.decided << r.one;
    }
}

TEST_F(CepTTSVoice, PausesPassThroughOutsideTheirSmoothedFrames)
{
    VoiceSpec v = testVoice();
    v.S = 2;
    v.vowel.durations = {3, 4};
    v.pause.durations = {4, 4};
    v.other.durations = {2, 2};
    v.frameShift = 5;
    v.edgePause = 40;   // 4 frames a state
    TTS* t = load(v);
    ASSERT_NE(t, nullptr);
    setParam(kBrevitParamPauseUnits, 1);
    setParam(kBrevitParamSmoothingPassThrough, 2);
    ASSERT_EQ(start(t), kTTSDone);
    const StepTrace s = trace(cep(t));
    // The opening and closing pauses have 2 states of 4 frames, 8 frames each. With fewer than 16
    // frames in all, the two slices would overlap or leave the vector.
    ASSERT_GE(s.frames(), 16u);
    // The opening pause is smoothed only in its last P frames, the closing
    // one only in its first P.
    const std::vector<int32_t> opening(s.passThrough.begin(), s.passThrough.begin() + 8);
    const std::vector<int32_t> closing(s.passThrough.end() - 8, s.passThrough.end());
    EXPECT_EQ(opening, (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(closing, (std::vector<int32_t>{0, 0, 1, 1, 1, 1, 1, 1}));
    // Inside the utterance nothing passes through.
    for (size_t k = 8; k + 8 < s.frames(); ++k)
        EXPECT_EQ(s.passThrough[k], 0) << k;
}

// The vocoder's wrapper adds a constant, so only the other parts move it.
TEST_F(CepTTSVoice, ChecksumIsTheVoicesOwn)
{
    const uint32_t base = TTS_ComputeCRC(load(), 1, 0);
    // A second load has to give the same value, or the differences below would say nothing about
    // the edits.
    EXPECT_EQ(TTS_ComputeCRC(load(), 1, 0), base);
    const std::vector<std::pair<const char*, std::function<void(VoiceSpec&)>>> edits = {
        {"header word", [](VoiceSpec& v) { v.headerWord = 8; }},
        {"phoneme set", [](VoiceSpec& v) { v.setCRCs[0] ^= 1; }},
        {"pos set", [](VoiceSpec& v) { v.setCRCs[1] ^= 1; }},
        {"semantic set", [](VoiceSpec& v) { v.setCRCs[2] ^= 1; }},
        {"header short", [](VoiceSpec& v) { v.headerShorts[2] = 9; }},
        {"tag", [](VoiceSpec& v) { v.headerTag[3] = '2'; }},
        {"phone short", [](VoiceSpec& v) { v.phoneShorts[1] = 9; }},
        {"edge pause", [](VoiceSpec& v) { v.edgePause = 151; }},
        {"speed scale", [](VoiceSpec& v) { v.speedScale = 90; }},
        {"hold threshold", [](VoiceSpec& v) { v.voicingHoldThreshold = 51; }},
        {"voicing table", [](VoiceSpec& v) { v.voicingOne.assign(31, 0); v.voicingOne[5] = 1; }},
        {"front end", [](VoiceSpec& v) { v.frontEnd.tagBeam = 43; }},
        {"trees", [](VoiceSpec& v) { v.vowel.durations = {3, 4, 5}; }},
        {"optimiser", [](VoiceSpec& v) { v.kernelLength = 3; }},
    };
    for (const auto& [name, edit] : edits) {
        // A new copy for each edit keeps the changes from adding up, so a checksum equal to base
        // points to the one part that is not covered.
        VoiceSpec v = testVoice();
        edit(v);
        TTS* t = load(v);
        ASSERT_NE(t, nullptr) << name;
        EXPECT_NE(TTS_ComputeCRC(t, 1, 0), base) << name;
    }
}

// One way to spoil a voice that otherwise loads; damage changes the spec before the voice is
// written.
struct Refusal {
    std::string name;
    std::function<void(VoiceSpec&)> damage;
};

class CepTTSRefusal : public VoiceTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CepTTSRefusal, LoadsNothing)
{
    VoiceSpec v = testVoice();
    GetParam().damage(v);
    EXPECT_EQ(load(v), nullptr);
}

// Limits are approached from both sides where possible: formats 3 and 5, or voicing tables of 30
// and 32 entries where 31 load. The order 0 case keeps the trees and the optimiser at 13, so that
// the zero stands in the voice's own order.
INSTANTIATE_TEST_SUITE_P(
    Voices, CepTTSRefusal,
    ::testing::Values(
        Refusal{"no btt0", [](VoiceSpec& v) { v.omitted.insert("btt0"); }},
        Refusal{"format 3", [](VoiceSpec& v) { v.format = 3; }},
        Refusal{"format 5", [](VoiceSpec& v) { v.format = 5; }},
        Refusal{"short btt0", [](VoiceSpec& v) { v.stopAfterHeader = true; }},
        Refusal{"voicing table short", [](VoiceSpec& v) { v.voicingTwo.assign(30, 0); }},
        Refusal{"voicing table long", [](VoiceSpec& v) { v.voicingOne.assign(32, 0); }},
        Refusal{"no trees", [](VoiceSpec& v) { v.omitted.insert("btc0"); }},
        Refusal{"no vocoder", [](VoiceSpec& v) { v.omitted.insert("bcs0"); }},
        Refusal{"order 0", [](VoiceSpec& v) { v.D = 0; v.treeD = v.optimizerD = 13; }},
        Refusal{"order not the trees'", [](VoiceSpec& v) { v.treeD = 14; }},
        Refusal{"order not the optimiser's", [](VoiceSpec& v) { v.optimizerD = 14; }},
        Refusal{"order below the vocoder's", [](VoiceSpec& v) { v.cepstralLength = 14; }},
        Refusal{"no states", [](VoiceSpec& v) { v.S = 0; }},
        Refusal{"states past the durations", [](VoiceSpec& v) { v.durationDim = 2; }},
        Refusal{"frame shift 0", [](VoiceSpec& v) { v.frameShift = 0; }},
        Refusal{"post-scale without table", [](VoiceSpec& v) { v.postScale = 1; }}),
    caseName<Refusal>);

TEST_F(CepTTSVoice, OutputRingBelowTheBlockIsRefused)
{
    // Set before the load, which checks it. Nine slots refused and ten accepted pin the smallest
    // ring exactly.
    setParam(kBrevitParamOutputRingSlots, 9);
    EXPECT_EQ(load(), nullptr);
    setParam(kBrevitParamOutputRingSlots, 10);
    EXPECT_NE(load(), nullptr);
}

TEST_F(CepTTSVoice, PostScaleWithItsTableLoads)
{
    VoiceSpec v = testVoice();
    // The counterpart of the "post-scale without table" refusal: the same flag loads once its
    // table is there.
    v.postScale = 1;
    v.postScaleTable.assign(13, 2);
    EXPECT_NE(load(v), nullptr);
}

// Every allocation of a load failing in turn: none, or the engine error
// raised, and nothing left allocated.
TEST_F(CepTTSVoice, EachAllocationFailingLeavesNothing)
{
    // Written before the counting starts, so the archive's own allocations are not among those
    // made to fail.
    DVKTar* tar = write(testVoice());
    const uint64_t before = m_allocator.calls();
    // A load with no failure, run to learn how many allocations there are to fail in turn.
    TTS_Delete(TTS_LoadFromBinFile(tar, nullptr, m_vocabulary->voc()));
    const uint64_t calls = m_allocator.calls() - before;
    ASSERT_GT(calls, 10u);
    for (uint64_t n = 1; n <= calls; ++n) {
        const size_t live = m_allocator.liveBlocks();
        // failAt takes an absolute call number, so n counts from here: after 500 calls, n = 3
        // fails call 503.
        m_allocator.failAt(m_allocator.calls() + n);
        TTS* t = nullptr;
        // A raised error leaves the lambda before t is assigned, so t is null whether the load
        // returns null or raises.
        DVKErr_Protect([&] { t = TTS_LoadFromBinFile(tar, nullptr, m_vocabulary->voc()); });
        m_allocator.failAt(0);
        EXPECT_EQ(t, nullptr) << "allocation " << n;
        // Frees a voice that loaded against expectation, so that the block count below shows just
        // what the load itself left behind.
        TTS_Delete(t);
        EXPECT_EQ(m_allocator.liveBlocks(), live) << "allocation " << n;
    }
}

// Every allocation of an utterance (start and process calls to the end)
// failing in turn: the call answers a failure and raises no engine error
// (which would leave the whole engine broken), the next utterance still
// speaks as before, and nothing is left behind once the voice goes (the
// fixture checks at its end).
TEST_F(CepTTSVoice, EachAllocationFailingInAnUtteranceLeavesTheVoiceSpeaking)
{
    TTS* t = load();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(start(t), kTTSDone);
    std::vector<int16_t> expected;
    ASSERT_EQ(speakToEnd(t, expected), kTTSNothingToSay);
    // A stop gives the smoother's rings back, so the next start takes them again.
    for (const bool stopFirst : {false, true}) {
        // The loop needs no limit: once n lies beyond the last allocation of the run, the failure
        // count stays the same and the pass ends.
        for (uint64_t n = 1;; ++n) {
            const uint64_t failures = m_allocator.failures();
            std::vector<int16_t> pcm;
            // The stop comes before the failure is armed, so that its own allocator calls cannot
            // shift n.
            if (stopFirst) {
                ASSERT_EQ(TTS_StopUtterance(t), kTTSDone);
            }
            m_allocator.failAt(m_allocator.calls() + n);
            const int raised = DVKErr_Protect([&] {
                if (start(t) == kTTSDone)
                    speakToEnd(t, pcm);
            });
            m_allocator.failAt(0);
            if (m_allocator.failures() == failures) {
                EXPECT_EQ(raised, 0);
                EXPECT_EQ(pcm, expected);
                break;
            }
            const std::string where = "allocation " + std::to_string(n) + (stopFirst ? " after a stop" : "");
            EXPECT_EQ(raised, 0) << where;
            std::vector<int16_t> again;
            // The voice is not loaded again: the same object has to recover from the failed call
            // and give the same samples.
            ASSERT_EQ(start(t), kTTSDone) << where;
            EXPECT_EQ(speakToEnd(t, again), kTTSNothingToSay) << where;
            EXPECT_EQ(again, expected) << where;
        }
    }
}

} // namespace
