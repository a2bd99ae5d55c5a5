// Starting, stepping and ending recognition passes over scripted decoders:
// which decoder a mode runs on and how it is set up, what the frame step
// reports for each decoder state and queue situation, and how a pass ends.
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "tests/brevit/api/recognition/recognition_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Words = std::vector<std::pair<int, uint32_t>>;

// The tests drive whole passes through the public calls and read the outcome from two places: the
// engine's own fields and the call log each scripted decoder keeps. A typical test starts
// listening and a pass, sets m_scripts[n].state or engine fields by hand, steps or stops, then
// checks calls(n, name), with clearLogs dropping whatever came before the step under test. Order
// matters, because the scripted state at the moment of the start differs from the one under test.
// Mode 3 falls to decoder 1 when decoder 3 is absent, so many tests read log 1.
class RecognitionControl : public RecognitionFixture {};

// The internal mode is what a decoder's UttInit receives, so 10 for argument 5 and 11 for argument
// 10 turn up again in the decoder table below. Arguments outside 1 to 10 are not refused by the
// mapping itself: 11, -3 and 99 all become 1, the same as 7.
TEST_F(RecognitionControl, ModeArgumentsMapToInternalModes)
{
    const std::vector<std::pair<int32_t, int32_t>> rows = {
        {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 10}, {6, 6}, {7, 1}, {8, 8}, {9, 9}, {10, 11}, {11, 1}, {-3, 1}, {99, 1},
    };
    for (const auto& [mode, internal] : rows)
        EXPECT_EQ(BrevitPriv_MapRecognitionMode(mode), internal) << mode;
}

// One start: the decoders the model set provides, the constraint and parameter it runs with, and
// the expected result. A row with empty inits and current -1 expects a refusal that reaches no
// decoder's UttInit.
struct ChoiceRow {
    std::string name;
    int32_t mode;
    // Indexed by decoder number, 0 to 4, like inits below.
    std::array<bool, 5> decoders;
    bool stateTable;
    uint32_t word846;
    EBrevit result;
    // Per decoder, the modes its UttInit got, in order.
    std::array<std::vector<int32_t>, 5> inits;
    // Decoder current right after the start. With a lead-in this is 4, although the decoder that
    // will take over has been initialised too.
    int current;  // -1: none
};

// Reduces UttInit log lines to their modes, one for each line and in call order. For "UttInit 105
// 106 | 2 1 3 0 0 0 0" the third number after the bar, 3, is the mode.
std::vector<int32_t> initModes(const std::vector<std::string>& lines)
{
    std::vector<int32_t> modes;
    // The left-context words stand before the bar and vary in number, so the parse starts behind
    // it. Without a bar, npos + 1 wraps to 0, the first extraction fails on the word UttInit and
    // the mode comes out as 0.
    for (const std::string& line : lines) {
        // "UttInit ... | leftCount count mode a b c d"
        std::istringstream in(line.substr(line.find('|') + 1));
        int32_t left = 0, count = 0, mode = 0;
        in >> left >> count >> mode;
        modes.push_back(mode);
    }
    return modes;
}

// Command mode 3 prefers decoder 3 and falls back to decoder 1, but a state-table constraint
// together with the word parameter at 1 sends it to decoder 0 as internal mode 10. When decoder 4
// exists it runs first in mode 11 as a lead-in, while the mode's own decoder is initialised in the
// same start.
TEST_F(RecognitionControl, EachModeRunsOnItsDecoder)
{
    const std::array<bool, 5> main = {true, true, false, false, false};
    const std::array<bool, 5> withThree = {true, true, false, true, false};
    const std::array<bool, 5> withFour = {true, true, false, true, true};
    // In "mode 10 on decoder 4" the lead-in and the pass itself share one decoder, hence the two
    // inits {11, 11}. Modes 8 and 9 are accepted as modes but answer EBrevit_NoData, whereas mode
    // 0 is a bad argument.
    const std::vector<ChoiceRow> rows = {
        {"command on decoder 3", 3, withThree, false, 0, EBrevit_OK, {{{}, {}, {}, {3}, {}}}, 3},
        {"command without decoder 3", 3, main, false, 0, EBrevit_OK, {{{}, {3}, {}, {}, {}}}, 1},
        {"state table with word 846", 3, withThree, true, 1, EBrevit_OK, {{{10}, {}, {}, {}, {}}}, 0},
        {"state table without word 846", 3, withThree, true, 0, EBrevit_OK, {{{}, {}, {}, {3}, {}}}, 3},
        {"mode 5", 5, withThree, false, 0, EBrevit_OK, {{{10}, {}, {}, {}, {}}}, 0},
        {"mode 1", 1, main, false, 0, EBrevit_OK, {{{1}, {}, {}, {}, {}}}, 0},
        {"mode 7 as 1", 7, main, false, 0, EBrevit_OK, {{{1}, {}, {}, {}, {}}}, 0},
        {"mode 2", 2, main, false, 0, EBrevit_OK, {{{2}, {}, {}, {}, {}}}, 0},
        {"mode 4", 4, main, false, 0, EBrevit_OK, {{{4}, {}, {}, {}, {}}}, 0},
        {"mode 10 without decoder 4", 10, main, false, 0, EBrevit_BadArgument, {}, -1},
        {"mode 10 on decoder 4", 10, withFour, false, 0, EBrevit_OK, {{{}, {}, {}, {}, {11, 11}}}, 4},
        {"lead-in before mode 3", 3, withFour, false, 0, EBrevit_OK, {{{}, {}, {}, {3}, {11}}}, 4},
        {"lead-in before mode 1", 1, withFour, false, 0, EBrevit_OK, {{{1}, {}, {}, {}, {11}}}, 4},
        {"mode 0", 0, main, false, 0, EBrevit_BadArgument, {}, -1},
        {"mode 8 without a session", 8, main, false, 0, EBrevit_NoData, {}, -1},
        {"mode 9 without a session", 9, main, false, 0, EBrevit_NoData, {}, -1},
    };
    // Gives each row a model-set file name of its own: set0.dvk, set1.dvk and so on.
    int made = 0;
    for (const ChoiceRow& row : rows) {
        SCOPED_TRACE(row.name);
        clearLogs();
        BrevitEngine* e = engine({row.decoders, {{kBrevitParamDecoderKind6, row.word846}}},
                                 "set" + std::to_string(made++) + ".dvk");
        // The decoder set and the word parameter are properties of the model set, so each row
        // needs a new engine, which is destroyed at the end of the row.
        ASSERT_NE(e, nullptr);
        const int32_t constraint = row.stateTable ? stateTableConstraint(e) : wholeVocabulary(e);
        ASSERT_GE(constraint, 0);
        listenAndStart(e, row.mode, constraint, row.result);
        // All five logs are compared, so an init on a decoder the row does not name fails as well.
        for (int n = 0; n < 5; ++n)
            EXPECT_EQ(initModes(calls(n, "UttInit")), row.inits[static_cast<size_t>(n)]) << "decoder " << n;
        EXPECT_EQ(e->currentDecoder, row.current < 0 ? nullptr : slot(e, row.current));
        EXPECT_EQ(e->recognitionRunning, row.result == EBrevit_OK ? 1 : 0);
        // Every successful row with decoder 4 begins with the lead-in, mode 10 included.
        // savedDecoder then holds the decoder to switch to when the lead-in ends.
        if (row.result == EBrevit_OK && row.decoders[4]) {
            EXPECT_EQ(e->recognition.leadInActive, 1);
            EXPECT_NE(e->recognition.savedDecoder, nullptr);
        }
        destroy(e);
    }
}

// Modes 3 and 5 with no constraints are refused, while mode 1 needs none. The last start reuses
// the same id, so a refused start must leave the utterance open for another attempt.
TEST_F(RecognitionControl, CommandModesNeedAConstraint)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    uint32_t id = 0;
    ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
    for (int32_t mode : {3, 5}) {
        EXPECT_EQ(Brevit_StartRecognizing(e, id, mode, 0, nullptr, 0, nullptr), EBrevit_BadArgument) << mode;
        EXPECT_EQ(e->currentDecoder, nullptr);
    }
    EXPECT_EQ(Brevit_StartRecognizing(e, id, 1, 0, nullptr, 0, nullptr), EBrevit_OK);
}

// Each row varies one argument of a mode 3 start. All rows use the same utterance, so a refused or
// successful start must not use it up.
TEST_F(RecognitionControl, ArgumentsOutOfRangeAreRefused)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    const int32_t c = wholeVocabulary(e);
    ASSERT_GE(c, 0);
    uint32_t id = 0;
    ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
    // The same valid index 1024 times, so the count alone decides between the first two rows.
    // Repeated indices are accepted.
    std::vector<int32_t> many(1024, c);
    const VocId left[1] = {kVocKindActive | 1};
    // The first index is valid and the second is not, which shows that the entries after the first
    // are checked too.
    const int32_t unknown[2] = {c, c + 50};
    const int32_t empty[1] = {-1};
    struct Row {
        std::string name;
        int32_t leftCount;
        const VocId* left;
        int32_t count;
        const int32_t* indices;
        EBrevit result;
    };
    // Accepted rows stand before refused ones on purpose of the check below: 1023 constraints
    // start a pass, and the refusal of 1024 must then leave no current decoder behind.
    const std::vector<Row> rows = {
        {"1023 constraints", 0, nullptr, 1023, many.data(), EBrevit_OK},
        {"1024 constraints", 0, nullptr, 1024, many.data(), EBrevit_BadArgument},
        {"negative constraint count", 0, nullptr, -1, many.data(), EBrevit_BadArgument},
        {"negative left-context count", -2, left, 1, many.data(), EBrevit_BadArgument},
        {"no left-context array", 1, nullptr, 1, many.data(), EBrevit_BadArgument},
        {"an index without a constraint", 0, nullptr, 2, unknown, EBrevit_BadArgument},
        {"index -1", 0, nullptr, 1, empty, EBrevit_BadArgument},
        {"one left-context word", 1, left, 1, many.data(), EBrevit_OK},
    };
    for (const Row& row : rows) {
        clearLogs();
        EXPECT_EQ(Brevit_StartRecognizing(e, id, 3, row.leftCount, row.left, row.count, row.indices), row.result)
            << row.name;
        // A refusal has to come before UttInit, since a decoder initialised for a refused pass
        // would be left in the middle of an utterance.
        EXPECT_EQ(calls(1, "UttInit").size(), row.result == EBrevit_OK ? 1u : 0u) << row.name;
        if (row.result != EBrevit_OK) {
            EXPECT_EQ(e->currentDecoder, nullptr) << row.name;
        }
    }
}

// 12 words less the 7 that are kept drops the first 5, so words 105 to 111 remain in their order.
// The nearest words to the new speech are the ones kept.
TEST_F(RecognitionControl, ALeftContextOfTwelveKeepsTheLastSeven)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    const int32_t c = wholeVocabulary(e);
    uint32_t id = 0;
    ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
    std::vector<VocId> left(12);
    for (uint32_t i = 0; i < 12; ++i)
        left[i] = kVocKindActive | (100 + i);
    ASSERT_EQ(Brevit_StartRecognizing(e, id, 3, 12, left.data(), 1, &c), EBrevit_OK);
    // The log shows the words without the kVocKindActive bits, and after the bar 7 context words,
    // 1 constraint and mode 3. The engine's own copy, checked next, keeps those bits.
    EXPECT_EQ(calls(1, "UttInit"),
              std::vector<std::string>{"UttInit 105 106 107 108 109 110 111 | 7 1 3 0 0 0 0"});
    EXPECT_EQ(e->recognition.leftContextCount, 7);
    EXPECT_EQ(std::vector<VocId>(e->recognition.leftContext, e->recognition.leftContext + 7),
              std::vector<VocId>(left.begin() + 5, left.end()));
}

// Modes 1 and 7 share record 2, in line with 7 mapping to 1. Modes 2 and 3 use record 1, and mode
// 6, which runs no decoder, has record 3. The settings are compared by address, so they must point
// into the engine's array and not at a copy.
TEST_F(RecognitionControl, ModesPickTheirEndPointer)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    const int32_t c = wholeVocabulary(e);
    for (const auto& [mode, record] : std::vector<std::pair<int32_t, int>>{{1, 2}, {7, 2}, {3, 1}, {2, 1}, {6, 3}}) {
        listenAndStart(e, mode, c);
        EXPECT_EQ(e->endPointerSettings, &e->endPointers[record]) << mode;
    }
}

// A higher sensitivity lowers the threshold: with scale 7 and base 100, sensitivity 10 gives 93
// and -10 gives 107.
TEST_F(RecognitionControl, RejectionThresholdFollowsTheSensitivity)
{
    BrevitEngine* e = engine({{true, true, false, false, false},
                              {{kBrevitParamRejectionScale, 7},
                               {kBrevitParamRejectionBase, 100},
                               {kBrevitParamRecognitionRejection, 5}}});
    ASSERT_NE(e, nullptr);
    const int32_t c = wholeVocabulary(e);
    // The full range is covered because rounding shows only between multiples of ten: sensitivity
    // 3 gives -21 / 10 = -2 and so 98, where rounding down would give 97, and -3 gives 102.
    for (int32_t s = -10; s <= 10; ++s) {
        clearLogs();
        e->rejectionSensitivity = s;
        listenAndStart(e, 3, c);
        // 7 x -s / 10 toward zero, plus 100.
        const int32_t expected = 100 + (-7 * s) / 10;
        EXPECT_EQ(calls(1, "SetRejectionParameters"),
                  std::vector<std::string>{"SetRejectionParameters 5 " + std::to_string(expected)})
            << s;
    }
    // With the scripted decoder answering 0 the start must fail and leave no current decoder.
    m_scripts[1].answer = 0;
    listenAndStart(e, 3, c, EBrevit_BadArgument);
    EXPECT_EQ(e->currentDecoder, nullptr);
}

// Both flags block a pass that needs a decoder, yet mode 6 still starts under either, as it only
// detects the utterance. Each flag is put back before the next case so that one cause is tested at
// a time.
TEST_F(RecognitionControl, WrongStatesRefuseTheStart)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    const int32_t c = wholeVocabulary(e);
    e->decoderKindFlag = 1;
    listenAndStart(e, 3, c, EBrevit_WrongState);
    listenAndStart(e, 6, -1);
    e->decoderKindFlag = 0;
    e->recognitionStarted = 0;
    listenAndStart(e, 3, c, EBrevit_WrongState);
    listenAndStart(e, 6, -1);
    e->recognitionStarted = 1;
    // An utterance neither kept in the queue nor the newest.
    uint32_t id = listenAndStart(e, 3, c);
    uint32_t next = 0;
    ASSERT_EQ(Brevit_StartListening(e, &next), EBrevit_OK);
    // A pass was started for id before this, so the two checks that follow also show that a
    // refused start leaves no earlier pass current or running.
    EXPECT_EQ(Brevit_StartRecognizing(e, id + 7, 3, 0, nullptr, 1, &c), EBrevit_NoSuchUtterance);
    EXPECT_EQ(e->currentDecoder, nullptr);
    EXPECT_EQ(e->recognitionRunning, 0);
}

// What the frame step reports, from the rules for a frame, no frame, the
// flush of a decoder already done and the empty queue after a frame.
int32_t expectedStatus(int32_t state, bool frame, bool listening, bool endOfSpeech, bool done)
{
    // Statuses 0 and 1 finish the pass; 2 asks for another step and 3 means waiting for audio. A 2
    // reached below is provisional: with the queue empty it becomes 1 once listening has stopped,
    // stays 2 for a decoder already done, and is otherwise 3. State 1 with a frame, still
    // listening, no end and not done therefore goes from 2 to 3.
    int32_t status = 2;
    if (!frame) {
        // Without a frame and with the decoder not done, its state plays no part. Stopped
        // listening takes precedence over a found end of speech, so both together give 1 and not
        // 0.
        if (!done) {
            status = !listening ? 1 : endOfSpeech ? 0 : 3;
        } else {
            // A done decoder with nothing queued is judged by its state, and a found end of speech
            // no longer counts. States 4 and 5 give 2 even when listening has stopped, which the
            // last step turns into 1.
            switch (state) {
            case 1:
                status = listening ? 2 : 1;
                break;
            case 4:
            case 5:
                status = 2;
                break;
            default:
                status = 0;
            }
        }
    } else {
        // With a frame the state decides first. In state 1 a found end gives 0 even when listening
        // has stopped, and the done flag matters only in the last step.
        switch (state) {
        case 1:
            status = endOfSpeech ? 0 : 2;
            break;
        case 4:
        case 5:
            status = 2;
            break;
        default:
            status = 0;
        }
    }
    // No frame remains after the step.
    if (status == 2)
        status = !listening ? 1 : done ? 2 : 3;
    return status;
}

// Runs 6 states by 4 flags, 96 situations, on one engine and compares each with expectedStatus.
TEST_F(RecognitionControl, FrameStepStatusForEachSituation)
{
    BrevitEngine* e = engine({{true, true, false, false, false}, {{kBrevitParamEndOnSpeechEnd, 1}}});
    ASSERT_NE(e, nullptr);
    const int32_t c = wholeVocabulary(e);
    for (int32_t state : {0, 1, 2, 3, 4, 5})
        for (bool frame : {false, true})
            for (bool listening : {false, true})
                for (bool endOfSpeech : {false, true})
                    for (bool done : {false, true}) {
                        SCOPED_TRACE(testing::Message() << "state " << state << " frame " << frame << " listening "
                                                        << listening << " end " << endOfSpeech << " done " << done);
                        // The previous round left its own state in the script, so state 1 is
                        // restored for the start. The state under test is set only after the pass
                        // is running.
                        m_scripts[1].state = 1;
                        listenAndStart(e, 3, c);
                        Decoder* d = e->decoder1;
                        // Set after the start, so that the value under test is the one the frame
                        // step sees.
                        d->uttDone = done ? 1 : 0;
                        m_scripts[1].state = state;
                        if (frame)
                            queueFrames(e, 1);
                        // The listening flag and the audio input's stopped flag are kept opposite,
                        // as the situation needs both to agree.
                        e->listening = listening ? 1 : 0;
                        e->audioInput.stopped = listening ? 0 : 1;
                        e->audioInput.endFound = endOfSpeech ? 1 : 0;
                        e->audioInput.endFoundFrames = 0;
                        int32_t status = -1;
                        ASSERT_EQ(Brevit_ProcessFrame(e, &status), EBrevit_OK);
                        EXPECT_EQ(status, expectedStatus(state, frame, listening, endOfSpeech, done));
                        // Ties the reported status to the stored flag: 0 and 1 set finished, 2 and
                        // 3 leave it clear.
                        EXPECT_EQ(e->recognition.finished, status == 0 || status == 1 ? 1 : 0);
                    }
}

// The status is written even when the call fails, so a caller looping on it stops. A null pointer
// gives EBrevit_BadArgument although no pass is running either, so the argument check comes first.
TEST_F(RecognitionControl, WithoutAPassTheStepReportsFinished)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    int32_t status = -1;
    EXPECT_EQ(Brevit_ProcessFrame(e, &status), EBrevit_WrongState);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Brevit_ProcessFrame(e, nullptr), EBrevit_BadArgument);
}

// Two frames are queued so that one remains after the switch: the first step finishes decoder 4
// and makes decoder 3 current, and status 2 says to go on. The frame limit ends the lead-in only,
// not the pass.
TEST_F(RecognitionControl, TheLeadInDecoderHandsOverAtItsFrameLimit)
{
    BrevitEngine* e = engine({{true, true, false, true, true}, {}});
    ASSERT_NE(e, nullptr);
    const int32_t c = wholeVocabulary(e);
    listenAndStart(e, 3, c);
    ASSERT_EQ(e->currentDecoder, e->decoder4);
    queueFrames(e, 2);
    m_scripts[4].state = kDecoderStateFrameLimit;
    int32_t status = -1;
    ASSERT_EQ(Brevit_ProcessFrame(e, &status), EBrevit_OK);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(calls(4, "UttFinish"), std::vector<std::string>{"UttFinish -"});
    EXPECT_EQ(e->currentDecoder, e->decoder3);
    EXPECT_EQ(e->recognition.leadInActive, 0);
    // The next frame goes to the decoder that took over.
    ASSERT_EQ(Brevit_ProcessFrame(e, &status), EBrevit_OK);
    EXPECT_EQ(calls(3, "ProcessFrame").size(), 1u);
    // Still one call, from the first step: the frame that ended the lead-in is not repeated and
    // the next one goes to decoder 3 alone.
    EXPECT_EQ(calls(4, "ProcessFrame").size(), 1u);
}

// Watchdog callback that counts its calls through the user pointer and returns 1 to ask for a
// stop.
int32_t stopAtOnce(void* calls)
{
    ++*static_cast<int*>(calls);
    return 1;
}

// Stopping first feeds the queued frames to a running decoder, unless the caller rejects the
// result or the watchdog breaks in, and both of those mark the utterance rejected. Finished and
// failed decoders get no more frames. UttFinish comes exactly once in every case.
TEST_F(RecognitionControl, EndingAPass)
{
    struct Row {
        std::string name;
        int32_t state;
        int32_t reject;
        bool watchdog;
        size_t frames;     // the decoder's frame calls during the stop
        bool rejected;
    };
    const std::vector<Row> rows = {
        {"running, drained", 1, 0, false, 3, false},
        {"running, rejected without a drain", 1, 1, false, 0, true},
        {"running, the watchdog stops the drain", 1, 0, true, 0, true},
        {"finished", 2, 0, false, 0, false},
        {"finished, rejected", 2, 1, false, 0, true},
        {"failed", 3, 0, false, 0, false},
        {"starting: drained, frames the decoder does not take", 4, 0, false, 0, false},
    };
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    const int32_t c = wholeVocabulary(e);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        listenAndStart(e, 3, c);
        queueFrames(e, 3);
        // Listening stops with three frames still queued, which gives the drain a fixed length of
        // three.
        ASSERT_EQ(Brevit_StopListening(e), EBrevit_OK);
        m_scripts[1].state = row.state;
        // Cleared after the start, so the counts below cover the stop alone.
        clearLogs();
        int watchdogCalls = 0;
        // Set anew for each row, with null removing the callback of the row before, because the
        // counter it writes to lives for one round only.
        ASSERT_EQ(Brevit_SetWatchDogCallback(e, row.watchdog ? &stopAtOnce : nullptr, &watchdogCalls), EBrevit_OK);
        EXPECT_EQ(Brevit_StopRecognizing(e, row.reject), EBrevit_OK);
        EXPECT_EQ(calls(1, "ProcessFrame").size(), row.frames);
        EXPECT_EQ(calls(1, "SetRejected").size(), row.rejected ? 1u : 0u);
        EXPECT_EQ(calls(1, "UttFinish").size(), 1u);
        EXPECT_EQ(e->recognitionRunning, 0);
        // One call with no frame decoded shows that the watchdog is asked before the first frame
        // of the drain.
        EXPECT_EQ(watchdogCalls, row.watchdog ? 1 : 0);
    }
    // Not running: both main decoders are rejected, nothing else happens.
    clearLogs();
    EXPECT_EQ(Brevit_StopRecognizing(e, 0), EBrevit_OK);
    EXPECT_EQ(calls(0, "SetRejected").size(), 1u);
    EXPECT_EQ(calls(1, "SetRejected").size(), 1u);
    EXPECT_TRUE(calls(1, "UttFinish").empty());
}

// Mode 6 takes frames from the queue without a decoder. After the first of two frames one remains,
// giving 2, and a found end of speech then gives 0. The choice count of -1 shows that no list was
// built, as opposed to an empty one with count 0.
TEST_F(RecognitionControl, UtteranceDetectionOnlyNeverDecodes)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    listenAndStart(e, 6, -1);
    queueFrames(e, 2);
    int32_t status = -1;
    ASSERT_EQ(Brevit_ProcessFrame(e, &status), EBrevit_OK);
    EXPECT_EQ(status, 2);
    e->audioInput.endFound = 1;
    ASSERT_EQ(Brevit_ProcessFrame(e, &status), EBrevit_OK);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Brevit_StopRecognizing(e, 0), EBrevit_OK);
    for (int n = 0; n < 5; ++n)
        for (const char* call : {"UttInit", "ProcessFrame", "UttFinish", "GetChoicesAndScores"})
            EXPECT_TRUE(calls(n, call).empty()) << n << " " << call;
    EXPECT_EQ(BrevitPriv_CurrentChoiceList(e)->count, -1);
}

// The main decoders receive a reduced level, 2 as 1, -2 as -1 and 3 as 0, while the engine keeps
// the number it was given. Decoder 3 is not told at all.
TEST_F(RecognitionControl, ComputationLevelsPassedAndKept)
{
    BrevitEngine* e = engine({{true, true, false, true, false}, {}});
    ASSERT_NE(e, nullptr);
    for (const auto& [level, passed] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {2, 1}, {-2, -1}, {3, 0}}) {
        clearLogs();
        EXPECT_EQ(Brevit_SetComputation(e, level), EBrevit_OK);
        for (int n : {0, 1})
            EXPECT_EQ(calls(n, "SetComputation"), std::vector<std::string>{"SetComputation " + std::to_string(passed)})
                << level;
        EXPECT_TRUE(calls(3, "SetComputation").empty());
        EXPECT_EQ(e->recognition.computationLevel, level);
    }
}

// With the parameter at 1, the call fills the cache of decoder 1 and leaves decoder 0 alone.
TEST_F(RecognitionControl, PrecomputingFillsTheSecondDecodersCache)
{
    BrevitEngine* e = engine({{true, true, false, false, false}, {{kBrevitParamPrecomputePronCache, 1}}});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Brevit_PrecomputeStartRecognizing(e), EBrevit_OK);
    EXPECT_EQ(calls(1, "FillPronCacheAllClasses"), std::vector<std::string>{"FillPronCacheAllClasses m 1"});
    EXPECT_TRUE(calls(0, "FillPronCacheAllClasses").empty());
}

// Two live engines have different addresses and file names, so a checksum taking in either would
// differ here. It must also follow the pass: it changes after a frame and again after the stop.
TEST_F(RecognitionControl, EnginesDrivenAlikeHaveOneRecognitionChecksum)
{
    BrevitEngine* first = engine({}, "first.dvk");
    BrevitEngine* second = engine({}, "second.dvk");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const uint32_t fresh = BrevitPriv_RecognitionStateCRC(first);
    EXPECT_EQ(BrevitPriv_RecognitionStateCRC(second), fresh);
    for (BrevitEngine* e : {first, second}) {
        const int32_t c = wholeVocabulary(e);
        listenAndStart(e, 3, c);
        queueFrames(e, 2);
        int32_t status = 0;
        ASSERT_EQ(Brevit_ProcessFrame(e, &status), EBrevit_OK);
    }
    const uint32_t during = BrevitPriv_RecognitionStateCRC(first);
    EXPECT_EQ(BrevitPriv_RecognitionStateCRC(second), during);
    EXPECT_NE(during, fresh);
    for (BrevitEngine* e : {first, second})
        ASSERT_EQ(Brevit_StopRecognizing(e, 0), EBrevit_OK);
    EXPECT_EQ(BrevitPriv_RecognitionStateCRC(first), BrevitPriv_RecognitionStateCRC(second));
    EXPECT_NE(BrevitPriv_RecognitionStateCRC(first), during);
}

TEST_F(RecognitionControl, EveryFailedAllocationOfTheRecognitionDataIsReported)
{
    BrevitEngine* e = engine({{true, true, false, false, false},
                              {{kBrevitParamTopChoiceSlots, 3}, {kBrevitParamKeptUtterances, 2}}});
    ASSERT_NE(e, nullptr);
    CountingAllocator& allocator = *m_allocators.back();
    InEngine in(e);
    // Drops the tables made with the engine, so the baseline counts only blocks that every failed
    // attempt must return to.
    BrevitPriv_FreeRecognitionData(e);
    const size_t baseline = allocator.liveBlocks();
    bool made = false;
    // Round n lets n - 1 allocations succeed and fails the next, so each allocation of the build
    // fails once. The first n beyond their number lets the build through and ends the loop; 200 is
    // only a bound against running on.
    for (uint64_t n = 1; !made && n < 200; ++n) {
        allocator.failAt(allocator.calls() + n);
        const int32_t ready = BrevitPriv_CreateRecognitionData(e);
        made = ready == 1;
        if (!made) {
            EXPECT_EQ(e->recognitionStarted, 0) << n;
            // Freeing has to cope with tables that are only partly built, wherever the failure
            // fell.
            BrevitPriv_FreeRecognitionData(e);
            EXPECT_EQ(allocator.liveBlocks(), baseline) << n;
        }
    }
    // The last round left a failure armed for a later call. Call numbers start at 1, so 0 matches
    // none to come.
    allocator.failAt(0);
    ASSERT_TRUE(made);
    EXPECT_EQ(e->recognitionStarted, 1);
    // The sizes come from the two parameters. The checks after them read the last element of each
    // table, such as history entry 19 of 20 and store word 39 of 40, so a fill that ends early
    // shows.
    EXPECT_EQ(e->rescoring.topChoiceCount, 3);
    EXPECT_EQ(e->rescoring.keptCount, 2);
    EXPECT_EQ(e->rescoring.topChoices[2].record[1], -1);
    EXPECT_EQ(e->rescoring.topChoices[2].record[2], 0x40000000);
    EXPECT_EQ(e->rescoring.history[19].utteranceId, -1);
    EXPECT_EQ(e->rescoring.kept[1].utteranceId, -1);
    EXPECT_EQ(e->rescoring.wordStore[39], 0xFFFFFFFFu);
}

// A slot's record has at least 25 32-bit values, so 2147483647 slots come to more than 200 GB.
// Creation must report the memory error, hand out no engine and give back every block it had
// already taken.
TEST_F(RecognitionControl, TablesTooLargeForTheAllocatorFailCreation)
{
    model_set::ModelSetSpec spec;
    spec.params.word(kBrevitParamTopChoiceSlots, 0x7FFFFFFF);
    BrevitEngine* engine = nullptr;
    CountingAllocator allocator;
    EXPECT_EQ(create(write(spec), &engine, &allocator), EBrevit_MemoryError);
    EXPECT_EQ(engine, nullptr);
    EXPECT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
}

} // namespace
