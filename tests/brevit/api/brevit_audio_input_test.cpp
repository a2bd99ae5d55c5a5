/*
 * Tests how the engine turns samples or packets into queued feature frames, with a scripted front
 * end in place of the real signal processing. A test fills m_words, calls make() for an engine,
 * starts listening and then puts samples. They are cut into shifts and fed to the front end, whose
 * scripted statuses drive the end-pointer and whose frame counters land in the queue. What comes
 * out is read back through the counts, the queue, the kept audio or the packets. Engines share the
 * fixture's front end unless a test passes its own, and TearDown destroys them.
 */
#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/frontend/sig_proc_packet.h"

#include "tests/brevit/api/engine_fixture.h"
#include "tests/brevit/api/scripted_front_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Samples in one shift. Each sample's value is its position in the stream, so the shifts begin
// with 0, 80, 160 and so on, and the expected lists can be read as positions.
constexpr int32_t kShift = 80;

// An engine over the scripted front end with the audio input set up; the
// end-pointer finds speech after 2 speech frames and its end after 3
// silence frames.
class AudioInputTest : public ::testing::Test {
protected:
    void SetUp() override { componentFakes().reset(); }
    void TearDown() override
    {
        // The front ends belong to the fixture or to a test's own body, and the latter are already
        // gone here. The pointer is therefore cleared before the destroy, so the engine cannot
        // reach them.
        for (BrevitEngine* e : m_engines) {
            e->frontEnd = nullptr;
            EXPECT_EQ(Brevit_Destroy(e, nullptr), EBrevit_OK);
        }
    }

    // Builds an engine ready to listen and leaves its destruction to TearDown. Without fe it uses
    // the shared m_fe, so several engines in one test may write to the same log.
    BrevitEngine* make(ParamBlockBuilder params = ParamBlockBuilder(), ScriptedFrontEnd* fe = nullptr)
    {
        params.word(kBrevitParamFrameQueueCapacity, 32).word(kBrevitParamUtteranceRecords, 10)
            .word(kBrevitParamCepstrumCount, 4);
        // The test's words go in after the defaults, so a repeated index overrides: the overflow
        // test sets a queue capacity of 8 over the 32 above.
        for (auto [index, value] : m_words)
            params.word(index, value);
        BrevitEngine* e = makeEngine(m_engineAllocator, params, {false});
        e->frontEnd = &(fe != nullptr ? *fe : m_fe).head;
        e->endPointerSettings = &e->endPointers[0];
        // With a frame of 10, the 20 and the 30 become the 2 speech frames and 3 silence frames
        // that the tests count on.
        UttDet_Init(e->endPointerSettings, 10, 20, 30, 0, 0);
        // Runs inside a call frame because the setup needs the engine's own context to be current,
        // its allocator among others.
        EXPECT_EQ(BrevitPriv_Call(e, [](BrevitEngine* x) -> EBrevit { return BrevitPriv_InitAudioInput(x, 4); }),
                  EBrevit_OK);
        m_engines.push_back(e);
        return e;
    }

    // Puts count samples whose first sample of each shift is its index.
    EBrevit put(BrevitEngine* e, int32_t count, int32_t* status)
    {
        // One sample more than asked for, so that data() is not null for a count of 0. A null
        // pointer would be refused as a bad argument, and the "count 0" row would then test
        // something else.
        std::vector<int16_t> samples(static_cast<size_t>(count) + 1);
        // m_sample runs on from one put to the next, so the numbering follows the stream and not
        // the single call.
        for (int32_t i = 0; i < count; ++i)
            samples[i] = static_cast<int16_t>(m_sample++);
        return Brevit_PutWaveSamples(e, samples.data(), count, status);
    }

    // The -9 is a value no count can have, so an answer that was not written shows up as a
    // failure.
    int32_t featureCount(BrevitEngine* e)
    {
        int32_t n = -9;
        EXPECT_EQ(Brevit_GetFeatureCount(e, &n), EBrevit_OK);
        return n;
    }

    // Starts from -9 and not -1, because -1 is a real answer here: it stands for an id with no
    // recorded utterance.
    int32_t framesIn(BrevitEngine* e, uint32_t id)
    {
        int32_t n = -9;
        EXPECT_EQ(Brevit_GetNFramesInUtt(e, id, &n), EBrevit_OK);
        return n;
    }

    // The counters of the queued frames, read as recognition reads them.
    std::vector<int32_t> readAll(BrevitEngine* e)
    {
        std::vector<int32_t> out;
        e->recognizingUtteranceId = 0xFFFFFFF0u;  // never fetch from the front end
        BrevitQueuedFrame f;
        // Empties the queue, since each read takes a frame off. The side value carries the front
        // end's frame counter, which starts at 1, so the list shows which frames survived and in
        // what order.
        while (BrevitPriv_NextQueuedFrame(e, &f, false))
            out.push_back(static_cast<int32_t>(f.sideValue));
        return out;
    }

    // Stops listening on a fresh engine whose pass (running or not, in the
    // mode) holds a list of three choices: rejected, the list is emptied and
    // the decoder told once.
    void expectStopRejects(int32_t running, int32_t mode, bool rejected)
    {
        // The fakes' call list must start empty, as the check below counts its entries: one call
        // if the pass was rejected and none if not.
        componentFakes().reset();
        BrevitEngine* e = make();
        // The same fake serves as first and current decoder. Listening is never started here, so
        // the outcome rests on the pass and the words in m_words alone.
        e->decoder0 = componentFakes().object<Decoder>("decoder0");
        e->currentDecoder = e->decoder0;
        e->recognitionRunning = running;
        e->recognitionMode = mode;
        e->choiceLists[0]->count = 3;
        ASSERT_EQ(Brevit_StopListening(e), EBrevit_OK);
        EXPECT_EQ(e->choiceLists[0]->count, rejected ? 0 : 3);
        EXPECT_EQ(componentFakes().calls.size(), rejected ? 1u : 0u);
        // The fake decoder is taken out again so that the destroy in TearDown does not come across
        // it.
        e->decoder0 = nullptr;
        e->currentDecoder = nullptr;
    }

    CallerContext m_caller;
    CountingAllocator m_engineAllocator;
    ScriptedFrontEnd m_fe;
    // Extra parameter words for the next make(). They must be set before it, as an engine that
    // already exists does not see a later change.
    std::vector<std::pair<int, uint32_t>> m_words;
    std::vector<BrevitEngine*> m_engines;
    // Index of the next sample. A test that compares positions over several engines sets it back
    // to 0 for each.
    int32_t m_sample = 0;
};

// One way of cutting a stream into calls and the state it must leave. The numbers of a row add up:
// 80 times frames, plus partial, is the sum of the chunks, as in 30 + 200 + 5 = 2 * 80 + 75.
struct ChunkRow {
    const char* name;
    std::vector<int32_t> chunks;
    int32_t frames;   // queued at the end
    int32_t partial;  // samples held
    std::vector<int16_t> shiftStarts;  // first sample of each shift fed
};

// How the samples are spread over calls must not matter: shifts start at multiples of 80 whatever
// the chunks, and a remainder below 80 waits for the next call.
TEST_F(AudioInputTest, SamplesAreCutIntoWholeShiftsAndTheRestIsHeld)
{
    const std::vector<ChunkRow> rows = {
        {"count 0", {0}, 0, 0, {}},
        {"less than a shift is held", {79}, 0, 79, {}},
        {"the next call completes the held shift first", {79, 1}, 1, 0, {0}},
        {"completed, then a whole shift from the call", {79, 81}, 2, 0, {0, 80}},
        {"two shifts at once", {160}, 2, 0, {0, 80}},
        {"three shifts and a tail", {250}, 3, 10, {0, 80, 160}},
        {"a tail, then shifts and a new tail", {30, 200, 5}, 2, 75, {0, 80}},
    };
    for (const ChunkRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The front end gathers first samples over its lifetime, so each row starts with a clean
        // one. Assigning in place keeps its address, which the engines of earlier rows still hold.
        m_fe = ScriptedFrontEnd();
        m_sample = 0;
        BrevitEngine* e = make();
        uint32_t id = 99;
        ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
        int32_t status = -1;
        for (int32_t chunk : row.chunks)
            ASSERT_EQ(put(e, chunk, &status), EBrevit_OK);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(featureCount(e), row.frames);
        EXPECT_EQ(e->audioInput.partialCount, row.partial);
        EXPECT_EQ(m_fe.firstSamples, row.shiftStarts);
    }
}

// Before listening starts, 200 samples would be two shifts and 40 held. The call still succeeds,
// but status 2 tells the caller that nothing was taken, and neither the front end nor the partial
// block sees a sample.
TEST_F(AudioInputTest, IdleSamplesAreNotConsumed)
{
    BrevitEngine* e = make();
    int32_t status = -1;
    EXPECT_EQ(put(e, 200, &status), EBrevit_OK);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(m_fe.firstSamples.empty());
    EXPECT_EQ(e->audioInput.partialCount, 0);
}

TEST_F(AudioInputTest, BadArgumentsGiveFour)
{
    BrevitEngine* e = make();
    int32_t status = 0;
    int16_t samples[4] = {};
    int32_t n = 0;
    EXPECT_EQ(Brevit_PutWaveSamples(e, nullptr, 4, &status), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_PutWaveSamples(e, samples, -1, &status), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_PutWaveSamples(e, samples, 4, nullptr), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_StartListening(e, nullptr), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_StartUtterance(e, 1, 1, 0, nullptr), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_GetFeatureCount(e, nullptr), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_GetNFramesInUtt(e, 0, nullptr), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_GetUttDetInfo(e, &n, nullptr), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_GetFeatureQueueStats(e, &n, &n, nullptr), EBrevit_BadArgument);
    uint32_t id = 0;
    ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
    // The missing id is refused, yet the listening that was open has ended by then, so a caller
    // cannot carry on with the old utterance after this answer.
    EXPECT_EQ(Brevit_StartListeningEnhanced(e, 1, 1, 0, nullptr), EBrevit_BadArgument);
    EXPECT_EQ(e->listening, 0);
}

// A second start closes the open utterance with its 3 frames and opens id 1 with none. The 2 later
// shifts count for id 1, which kBrevitUttCurrent also names, while id 7 was never opened and gives
// -1.
TEST_F(AudioInputTest, AListenWhileListeningRecordsTheOldUtteranceAndTakesTheNextId)
{
    BrevitEngine* e = make();
    uint32_t first = 99;
    uint32_t second = 99;
    int32_t status = 0;
    ASSERT_EQ(Brevit_StartListening(e, &first), EBrevit_OK);
    ASSERT_EQ(put(e, 3 * kShift, &status), EBrevit_OK);
    ASSERT_EQ(Brevit_StartListeningEnhanced(e, 1, 0, 0, &second), EBrevit_OK);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(framesIn(e, 0), 3);
    EXPECT_EQ(framesIn(e, 1), 0);
    EXPECT_EQ(framesIn(e, 7), -1);
    ASSERT_EQ(put(e, 2 * kShift, &status), EBrevit_OK);
    EXPECT_EQ(framesIn(e, 1), 2);
    EXPECT_EQ(framesIn(e, kBrevitUttCurrent), 2);
}

TEST_F(AudioInputTest, StopUtteranceTakesTheCurrentIdOnly)
{
    BrevitEngine* e = make();
    uint32_t id = 0;
    EXPECT_EQ(Brevit_StopUtterance(e, kBrevitUttCurrent, 1), EBrevit_BadArgument);  // idle
    ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
    // Started twice so that the current id is 1 and 0 is a past one, which the next call must
    // refuse.
    ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
    EXPECT_EQ(Brevit_StopUtterance(e, 0, 1), EBrevit_BadArgument);
    // With a last argument of 0 the stop succeeds but the front end is not ended, and the
    // utterance stays current: the same stop with 1 is still accepted afterwards.
    EXPECT_EQ(Brevit_StopUtterance(e, kBrevitUttCurrent, 0), EBrevit_OK);
    EXPECT_FALSE(m_fe.ended);
    EXPECT_EQ(Brevit_StopUtterance(e, id, 1), EBrevit_OK);
    EXPECT_TRUE(m_fe.ended);
}

// In this mode the caller's frame is 160 samples, fed as two blocks of 80. Three such frames give
// six feeds with counters 1 to 6, of which the queue keeps 2, 4 and 6.
TEST_F(AudioInputTest, HalfShiftFeedsTwoHalvesAndKeepsTheSecondFrameOfEachPair)
{
    m_words = {{kBrevitParamHalfShift, 1}};
    BrevitEngine* e = make();
    int32_t samples = 0;
    ASSERT_EQ(Brevit_GetNumberSamplesInFrame(e, &samples), EBrevit_OK);
    EXPECT_EQ(samples, 160);
    uint32_t id = 0;
    int32_t status = 0;
    ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
    ASSERT_EQ(put(e, 3 * 160, &status), EBrevit_OK);
    EXPECT_EQ(m_fe.firstSamples, (std::vector<int16_t>{0, 80, 160, 240, 320, 400}));
    EXPECT_EQ(readAll(e), (std::vector<int32_t>{2, 4, 6}));
}

// Status becomes 1 at the first speech frame, index 2. Silence starts at index 5, and its third
// frame, index 7, makes it 2. The speech from index 10 on does not bring it back to 1.
TEST_F(AudioInputTest, StatusFollowsTheEndPointerAndTwoSticks)
{
    BrevitEngine* e = make();
    uint32_t id = 0;
    ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
    m_fe.script(2, kFEStatusNoSpeech);
    m_fe.script(3, kFEStatusSpeech);
    m_fe.script(5, kFEStatusNoSpeech);
    m_fe.script(3, kFEStatusSpeech);
    std::vector<int32_t> statuses;
    for (int32_t i = 0; i < 13; ++i) {
        int32_t status = -1;
        ASSERT_EQ(put(e, kShift, &status), EBrevit_OK);
        statuses.push_back(status);
    }
    EXPECT_EQ(statuses, (std::vector<int32_t>{0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2}));
    int32_t startMs = 0;
    int32_t endMs = 0;
    ASSERT_EQ(Brevit_GetUttDetInfo(e, &startMs, &endMs), EBrevit_OK);
    // At 10 ms a frame, speech covers frames 2 to 4, hence a start of 20 and an end of 40. The end
    // is placed at the last speech frame and not where the silence was long enough to be noticed.
    EXPECT_EQ(startMs, 20);
    EXPECT_EQ(endMs, 40);
}

// Eight slots hold seven frames, as one slot stays unused. The next put fails at its first block,
// before feeding it, and drops the other blocks along with the tail of 5 samples.
TEST_F(AudioInputTest, AFullQueueHoldsCapacityLessOneThenOverflows)
{
    m_words = {{kBrevitParamFrameQueueCapacity, 8}};
    BrevitEngine* e = make();
    uint32_t id = 0;
    int32_t status = -1;
    ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
    ASSERT_EQ(put(e, 7 * kShift, &status), EBrevit_OK);
    EXPECT_EQ(featureCount(e), 7);
    EXPECT_EQ(put(e, 3 * kShift + 5, &status), EBrevit_FrameQueueOverflow);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m_fe.firstSamples.size(), 7u);  // the block was not fed
    EXPECT_EQ(e->audioInput.queueOverflowed, 1);
    EXPECT_EQ(e->audioInput.partialCount, 0);  // the rest was dropped
}

TEST_F(AudioInputTest, AChannelRestartRewindsToTheMarkAndKeepsListening)
{
    m_words = {{kBrevitParamChannelMapRestart, 250}};
    BrevitEngine* e = make();
    Decoder* decoder = componentFakes().object<Decoder>("decoder0");
    // A current decoder is needed for the restart to have someone to tell. It is removed again
    // before the later puts and the destroy.
    e->currentDecoder = decoder;
    uint32_t id = 0;
    int32_t status = -1;
    ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
    m_fe.script(3, kFEStatusSpeech);
    m_fe.script(1, kFEStatusChannelJump);
    ASSERT_EQ(put(e, 4 * kShift, &status), EBrevit_OK);
    EXPECT_EQ(status, 1);  // a restart counts as speech
    EXPECT_EQ(featureCount(e), 0);
    EXPECT_EQ(e->listening, 1);
    EXPECT_EQ(m_fe.log.back(), "RestartChannelMap 250");
    EXPECT_EQ(componentFakes().calls.back(), "Decoder_UttRestart decoder0");
    e->currentDecoder = nullptr;
    ASSERT_EQ(put(e, 2 * kShift, &status), EBrevit_OK);
    // Frames 1 to 3 went with the rewind and the jump left no frame of its own, so the first one
    // queued afterwards has counter 4.
    EXPECT_EQ(readAll(e), (std::vector<int32_t>{4, 5}));
}

// In deferred mode a put leaves its frames with the front end and the queue count stays 0. Reading
// a frame fetches it when the utterance being recognised is the one still open, which is the case
// readAll() avoids with its unused id.
TEST_F(AudioInputTest, DeferredFetchingLeavesTheFramesInTheFrontEnd)
{
    m_words = {{kBrevitParamDeferredFetching, 1}};
    BrevitEngine* e = make();
    uint32_t id = 0;
    int32_t status = -1;
    ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
    ASSERT_EQ(put(e, 3 * kShift, &status), EBrevit_OK);
    EXPECT_EQ(featureCount(e), 0);
    EXPECT_EQ(m_fe.frames.size(), 3u);
    // Recognition of the open utterance fetches them one at a time.
    e->recognizingUtteranceId = id;
    BrevitQueuedFrame f;
    ASSERT_TRUE(BrevitPriv_NextQueuedFrame(e, &f, false));
    EXPECT_EQ(f.sideValue, 1u);
    EXPECT_EQ(m_fe.frames.size(), 2u);
}

TEST_F(AudioInputTest, StopListeningMarksTrailingSilenceAndPlacesTheEnd)
{
    BrevitEngine* e = make();
    uint32_t id = 0;
    int32_t status = -1;
    ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
    m_fe.script(2, kFEStatusSpeech);
    m_fe.script(1, kFEStatusNoSpeech);  // not yet an end: 3 needed after speech
    // The front end gives up one more frame when it is ended, so 3 shifts put in lead to 4 frames
    // in the queue and in the utterance record.
    m_fe.drainFrames = 1;
    ASSERT_EQ(put(e, 3 * kShift, &status), EBrevit_OK);
    ASSERT_EQ(Brevit_StopListening(e), EBrevit_OK);
    const BrevitFrameQueue& q = e->audioInput.queue;
    EXPECT_EQ(featureCount(e), 4);
    // Slots 0..3: speech, speech, silence, silence. The walk starts two
    // before the write index and stops at the first speech frame (slot 1).
    std::vector<int32_t> bytes(q.endPointerBytes, q.endPointerBytes + 4);
    EXPECT_EQ(bytes, (std::vector<int32_t>{0, 0, 255, 0}));
    // Comes to 2, the frame right after the last speech frame in slot 1.
    EXPECT_EQ(q.speechEndFrame, 4 - 4 + 1 + 1);
    EXPECT_EQ(framesIn(e, id), 4);
    EXPECT_EQ(e->listening, 0);
    EXPECT_EQ(e->audioInput.stopped, 1);
}

// The rejection needs three things at once: the parameter word set, a pass running, and a mode
// that allows it. Each row after the first takes away one of them, and the choices must then
// survive the stop.
TEST_F(AudioInputTest, StoppingBeforeSpeechRejectsARunningPass)
{
    struct Row {
        const char* name;
        uint32_t word404;
        int32_t running;
        int32_t mode;
        bool rejected;
    };
    for (const Row& row : {Row{"rejected", 1, 1, 1, true}, Row{"word 404 clear", 0, 1, 1, false},
                           Row{"no pass", 1, 0, 1, false}, Row{"mode 6", 1, 1, 6, false}}) {
        SCOPED_TRACE(row.name);
        // Set before the helper runs, because the helper builds the engine from these words.
        m_words = {{kBrevitParamEarlyEndOfSpeech, row.word404}};
        expectStopRejects(row.running, row.mode, row.rejected);
    }
}

// A listen whose loudest part never stood out of its background by the
// set's minimum SNR is rejected as one without speech; with a quiet level
// set, only when nothing in it was louder than that either.
TEST_F(AudioInputTest, StoppingAListenWithNothingAboveTheBackgroundRejectsThePass)
{
    struct Row {
        const char* name;
        uint32_t minimumSNR;
        uint32_t quietLevel;
        int32_t energyStage;
        int32_t snr;
        uint16_t loudest;
        bool rejected;
    };
    // Each limit is tested on both sides: an SNR of 39 against 40 rejects and 40 does not, and
    // with a quiet level of 9000 a loudest value of 8999 rejects and 9000 does not. In the last
    // row the loudest value is stored as 65435 and must be read as -101, below -100; taken as
    // positive it would lie above the level and the pass would be kept.
    for (const Row& row : {Row{"below the minimum", 40, 0, 1, 39, 9000, true},
                           Row{"at the minimum", 40, 0, 1, 40, 9000, false},
                           Row{"test off", 0, 0, 1, 0, 9000, false},
                           Row{"no energy stage", 40, 0, 0, 0, 0, false},
                           Row{"quiet", 40, 9000, 1, 39, 8999, true},
                           Row{"as loud as the level", 40, 9000, 1, 39, 9000, false},
                           Row{"a negative level", 40, static_cast<uint32_t>(-100), 1, 39, static_cast<uint16_t>(-101),
                               true}}) {
        SCOPED_TRACE(row.name);
        m_words = {{kBrevitParamMinimumSNR, row.minimumSNR}, {kBrevitParamQuietLevel, row.quietLevel}};
        // Without an energy stage there are no levels to judge by, so that row must keep its
        // choices even though its SNR of 0 is below the minimum.
        m_fe.head.hasEnergyStage = row.energyStage;
        m_fe.snr = row.snr;
        m_fe.loudest = row.loudest;
        expectStopRejects(1, 1, row.rejected);
    }
}

// The split falls where recognition has read to. Of 5 queued frames 2 were read, so utterance 0 is
// recorded with 2 and the new utterance 1 starts with the 3 unread ones.
TEST_F(AudioInputTest, SplitRecordsTheRecognisedPartAndOpensTheRest)
{
    BrevitEngine* e = make();
    uint32_t id = 0;
    int32_t status = -1;
    uint32_t next = 0;
    EXPECT_EQ(Brevit_SplitUtterance(e, &next), EBrevit_WrongState);
    ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
    ASSERT_EQ(put(e, 5 * kShift, &status), EBrevit_OK);
    BrevitQueuedFrame f;
    // An id that no utterance has, so the two reads below take from the queue and do not ask the
    // front end.
    e->recognizingUtteranceId = 0xFFFFFFF0u;
    ASSERT_TRUE(BrevitPriv_NextQueuedFrame(e, &f, false));
    ASSERT_TRUE(BrevitPriv_NextQueuedFrame(e, &f, false));
    ASSERT_EQ(Brevit_SplitUtterance(e, &next), EBrevit_OK);
    EXPECT_EQ(next, 1u);
    EXPECT_EQ(framesIn(e, 0), 2);
    EXPECT_EQ(framesIn(e, 1), 3);
    ASSERT_TRUE(BrevitPriv_LoadQueuedUtterance(e, 0));
    // Loading a recorded utterance makes its id the listening one, so it goes back from 1 to 0.
    EXPECT_EQ(e->listeningUtteranceId, 0u);
}

TEST_F(AudioInputTest, FeedingAllocatesNothingAfterTheFirstPartialBlock)
{
    BrevitEngine* e = make();
    uint32_t id = 0;
    int32_t status = -1;
    ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
    // Fewer samples than a shift, so that the partial block is in use before the allocator's calls
    // are counted.
    ASSERT_EQ(put(e, 10, &status), EBrevit_OK);
    std::vector<int16_t> samples(173, 1);
    const uint64_t before = m_engineAllocator.calls();
    for (int32_t i = 0; i < 1000; ++i) {
        // The sizes run from 1 to 173, so calls end inside a shift, on its edge and beyond it. One
        // call completes 3 shifts at the most, from 79 held and 173 new samples, and readAll()
        // empties the queue each time so that it does not overflow.
        ASSERT_EQ(Brevit_PutWaveSamples(e, samples.data(), 1 + i % 173, &status), EBrevit_OK);
        readAll(e);
    }
    EXPECT_EQ(m_engineAllocator.calls(), before);
}

// Walks the two stores of raw audio through one utterance: a history ring of 4 blocks for what
// came before speech, and a kept buffer of 6 blocks for the speech itself. The second argument of
// BrevitPriv_KeepBlock is the result of the feed, which decides where the block goes.
TEST_F(AudioInputTest, KeptAudioFollowsTheFeedResults)
{
    BrevitEngine* e = make();
    BrevitAudioInput& a = e->audioInput;
    std::vector<int16_t> history(4 * kShift);
    std::vector<int16_t> kept(6 * kShift);
    // The stores are the test's own vectors, sized to match the capacities given. They are
    // detached at the end so that the engine does not release memory it does not own.
    a.waveHistory = history.data();
    a.historyCapacity = 4;
    a.waveBuffer = kept.data();
    a.waveCapacity = 6;
    a.enrollmentFlag = 1;
    a.recordAudio = 1;
    // A block filled with one value, so that a single sample tells which block is in a slot.
    auto block = [](int16_t v) { return std::vector<int16_t>(kShift, v); };
    // No speech: the history keeps the newest 4 blocks.
    for (int16_t v = 1; v <= 5; ++v)
        BrevitPriv_KeepBlock(e, 1, block(v).data());
    // Five blocks went into four places: block 1 was pushed out and 2 to 5 remain.
    EXPECT_EQ(a.historyCount, 4);
    // Speech: the history (2..5) moves into the kept audio, then the block.
    BrevitPriv_KeepBlock(e, 3, block(6).data());
    EXPECT_EQ(a.waveFrames, 5);
    EXPECT_EQ(kept[0], 2);
    EXPECT_EQ(kept[4 * kShift], 6);
    // End found: appended while there is room.
    BrevitPriv_KeepBlock(e, 2, block(7).data());
    BrevitPriv_KeepBlock(e, 2, block(8).data());
    // Block 7 took the sixth and last place. Block 8 found no room and was dropped without
    // disturbing the others.
    EXPECT_EQ(a.waveFrames, 6);
    EXPECT_EQ(kept[5 * kShift], 7);
    // A false start: the last (3 silence frames - 1) kept blocks go back
    // into the history before the new block.
    BrevitPriv_KeepBlock(e, 1, block(9).data());
    // Of the kept blocks 2 to 7 the last two, 6 and 7, return to the history and 9 follows them.
    // That makes three, read from 6 on.
    EXPECT_EQ(a.waveFrames, 0);
    EXPECT_EQ(a.historyCount, 3);
    EXPECT_EQ(history[a.historyRead * kShift], 6);
    // No frame: the history without buffering, the kept audio with it.
    BrevitPriv_KeepBlock(e, 5, block(10).data());
    EXPECT_EQ(a.historyCount, 4);
    a.cnBuffering = 1;
    BrevitPriv_KeepBlock(e, 5, block(11).data());
    EXPECT_EQ(a.waveFrames, 1);
    a.cnBuffering = 0;

    // The replay feeds every kept block and records a new utterance.
    const size_t fedBefore = m_fe.firstSamples.size();
    // One kept block, 11, is replayed and the ending adds one drained frame, which gives the 2
    // frames recorded for utterance 0. It is the first id, since nothing has listened on this
    // engine.
    m_fe.drainFrames = 1;
    int32_t ok = 0;
    ASSERT_EQ(BrevitPriv_Call(e, [&](BrevitEngine* x) -> EBrevit {
                  ok = BrevitPriv_ReprocessKeptAudio(x);
                  return 0;
              }),
              EBrevit_OK);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(m_fe.firstSamples.size(), fedBefore + 1);
    EXPECT_EQ(m_fe.firstSamples.back(), 11);
    EXPECT_EQ(framesIn(e, 0), 2);
    a.waveHistory = nullptr;
    a.waveBuffer = nullptr;
}

// ---- packets ------------------------------------------------------------------------

TEST_F(AudioInputTest, PacketsWhileIdleAndBeforeTheInfoBlock)
{
    // When nothing is listening, both directions succeed but say so in the status: 4 for a packet
    // asked for, 2 for a packet offered.
    BrevitEngine* e = make();
    std::vector<uint8_t> packet(64);
    int32_t status = -1;
    EXPECT_EQ(Brevit_GetNextSigProcPacket(e, packet.data(), &status), EBrevit_OK);
    EXPECT_EQ(status, 4);
    status = -1;
    EXPECT_EQ(Brevit_PutSigProcPacket(e, 0, packet.data(), &status), EBrevit_OK);
    EXPECT_EQ(status, 2);

    m_words = {{kBrevitParamPacketFormat, 1}};
    BrevitEngine* coded = make();
    EXPECT_EQ(coded->audioInput.outgoing.coderType, 1);
    // In the coded format packets are held back until the info block has been read, as the
    // receiver needs it to unpack them. The same call succeeds once the block is fetched.
    EXPECT_EQ(Brevit_GetNextSigProcPacket(coded, packet.data(), &status), EBrevit_WrongState);
    std::vector<uint8_t> info(kSigProcCodedInfoSize);
    ASSERT_EQ(Brevit_GetSigProcInfo(coded, info.data()), EBrevit_OK);
    EXPECT_EQ(Brevit_GetNextSigProcPacket(coded, packet.data(), &status), EBrevit_OK);
}

TEST_F(AudioInputTest, CaptureGetsOnePacketPerQueuedFrameInOrder)
{
    BrevitEngine* e = make();
    int32_t size = 0;
    ASSERT_EQ(Brevit_GetSigProcPacketSize(e, &size), EBrevit_OK);
    // Two bytes for each of the 4 cepstra and 9 more, 17 in all. The packet buffers of other tests
    // rely on this size.
    ASSERT_EQ(size, 2 * 4 + 9);
    uint32_t id = 0;
    ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
    m_fe.script(4, kFEStatusNoSpeech);
    m_fe.script(4, kFEStatusSpeech);
    m_fe.script(6, kFEStatusNoSpeech);
    std::vector<int32_t> counters;
    std::vector<int32_t> statuses;
    std::vector<uint8_t> packet(static_cast<size_t>(size));
    for (int32_t buffer = 0; buffer < 8; ++buffer) {
        int32_t status = -1;
        ASSERT_EQ(put(e, 160, &status), EBrevit_OK);
        // Takes packets until none is waiting, status 2, or listening is over, status 4. Each put
        // of 160 samples queues two frames, so one packet per put would fall behind.
        for (;;) {
            int32_t packetStatus = -1;
            ASSERT_EQ(Brevit_GetNextSigProcPacket(e, packet.data(), &packetStatus), EBrevit_OK);
            if (packetStatus == 2 || packetStatus == 4)
                break;
            int16_t cepstra[4] = {};
            ASSERT_EQ(SigProcPacket_Unpack(0, packet.data(), 4, cepstra, nullptr, nullptr, nullptr), 1);
            // The scripted front end puts its frame counter in the first cepstrum, so a lost,
            // doubled or swapped packet shows in the list.
            counters.push_back(cepstra[0]);
            statuses.push_back(packetStatus);
        }
    }
    ASSERT_EQ(Brevit_StopListening(e), EBrevit_OK);
    int32_t after = -1;
    ASSERT_EQ(Brevit_GetNextSigProcPacket(e, packet.data(), &after), EBrevit_OK);
    EXPECT_EQ(after, 4);
    std::vector<int32_t> expected;
    for (int32_t i = 1; i <= 16; ++i)
        expected.push_back(i);
    EXPECT_EQ(counters, expected);
    // All 16 frames are still counted after their packets were taken: sending does not use up the
    // frames meant for recognition.
    EXPECT_EQ(featureCount(e), 16);
    // 1 replaces 0 once the end was found (after the 3rd silence frame).
    EXPECT_EQ(statuses[9], 0);
    // Silence starts at index 8, so its third frame is index 10. The status stays 1 up to the last
    // packet.
    EXPECT_EQ(statuses[10], 1);
    EXPECT_EQ(statuses.back(), 1);
}

TEST_F(AudioInputTest, PacketsOfOneEngineQueueFramesInAnother)
{
    BrevitEngine* sender = make();
    ScriptedFrontEnd receiverFrontEnd;
    BrevitEngine* receiver = make(ParamBlockBuilder(), &receiverFrontEnd);
    int32_t infoSize = 0;
    ASSERT_EQ(Brevit_GetSigProcInfoSize(sender, &infoSize), EBrevit_OK);
    std::vector<uint8_t> info(static_cast<size_t>(infoSize));
    ASSERT_EQ(Brevit_GetSigProcInfo(sender, info.data()), EBrevit_OK);
    // The receiver must know the sender's packet format before the first packet arrives, so the
    // info block goes ahead of both starts.
    ASSERT_EQ(Brevit_PutSigProcInfo(receiver, infoSize, info.data()), EBrevit_OK);
    uint32_t id = 0;
    ASSERT_EQ(Brevit_StartListening(sender, &id), EBrevit_OK);
    ASSERT_EQ(Brevit_StartListening(receiver, &id), EBrevit_OK);
    int32_t status = -1;
    ASSERT_EQ(put(sender, 3 * kShift, &status), EBrevit_OK);
    std::vector<uint8_t> packet(17);
    for (int32_t i = 0; i < 3; ++i) {
        int32_t packetStatus = -1;
        ASSERT_EQ(Brevit_GetNextSigProcPacket(sender, packet.data(), &packetStatus), EBrevit_OK);
        ASSERT_EQ(packetStatus, 0);
        ASSERT_EQ(Brevit_PutSigProcPacket(receiver, 0, packet.data(), &status), EBrevit_OK);
    }
    // The receiver's front end is given cepstra and no samples. The numbers are the sender's frame
    // counters, which shows that the content arrived unchanged and in order.
    EXPECT_EQ(receiverFrontEnd.log, (std::vector<std::string>{"StartUtterance 0", "FeedCepstra 1",
                                                              "FeedCepstra 2", "FeedCepstra 3"}));
    EXPECT_EQ(featureCount(receiver), 3);
}

// A format that does not fit its packet must be refused before unpacking, or the unpacking would
// run past the packet or its tables. The raw row is one byte short, 16 where 4 cepstra need 17,
// and the last row has a fitting size and only its coder is wrong.
TEST_F(AudioInputTest, ReceivedPacketsWhoseFormatOverreachesAreRefused)
{
    struct Row {
        const char* name;
        BrevitSigProcFormat format;
    };
    const std::vector<Row> rows = {
        {"all-zero format", {0, 0, 0, 0, 0, 0}},
        {"raw packet shorter than its cepstra", {0, 8, 16, 4, 1, 1}},
        {"bit-packed with more cepstra than its table", {1, 22, 40, 14, 0, 0}},
        {"bit-packed packet shorter than its bits", {1, 22, 1, 4, 0, 0}},
        {"unknown coder", {2, 8, 17, 4, 0, 0}},
    };
    BrevitEngine* e = make();
    uint32_t id = 0;
    ASSERT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
    std::vector<uint8_t> packet(64);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Written straight into the engine, so that the check made for each packet is tested and
        // not one made when an info block is put.
        e->audioInput.incoming = row.format;
        int32_t status = -1;
        EXPECT_EQ(Brevit_PutSigProcPacket(e, 0, packet.data(), &status), EBrevit_BadArgument);
    }
    // The one entry is the start of the utterance.
    EXPECT_TRUE(m_fe.log.size() == 1u);  // nothing was fed
}

} // namespace
