// The speech API end to end on "VR": entry points from the test's thread,
// the engine over the scripted recognition engine, real prompt lists and
// suite audio, notifications back on the test's thread.
#include "core/dkapi/dvk_dkapi_engine.h"
#include "core/dkapi/dvk_dkapi_requests.h"
#include "core/nbest/dvk_nbest.h"
#include "core/vre/dvk_vre.h"
#include "tests/core/ce/ce_fixture.h"

#include <functional>
#include <string>

// One record for the whole process, built on first use. The notification callbacks below append to
// it and it outlives each test, which is why the fixture empties it before it starts counting.
CeAnswers& ceAnswers()
{
    static CeAnswers answers;
    return answers;
}

namespace {

// The tests rely on a model set for this language and on none for language 6.
const dvk_lang_Language kEnglish = 5;

// Logs the status as text, so a test can compare the order and number of answers in one go, for
// example {"notify 1", "notify 0"}.
void onNotify(int32_t status, void*)
{
    ceAnswers().add("notify " + std::to_string(status));
}

// Copies up to the terminator, so text must be neither null nor unterminated.
std::u16string str(const dvk_ucs2_Char* text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// Only a cast: the result is valid as long as the text it was made from, which for a literal is
// the whole run.
const dvk_ucs2_Char* u(const char16_t* text)
{
    return reinterpret_cast<const dvk_ucs2_Char*>(text);
}

// A result record with its own text array.
struct Result {
    // At least one row is made, so the record has a real array to point to even for capacity 0.
    explicit Result(int32_t capacity) : texts(capacity > 0 ? capacity : 1)
    {
        // count works both ways: it goes in as the room in texts and comes back as the number
        // filled, which is what got() reads. The record points into this object's own vector, so
        // pass a Result by reference; a copy's record would still write to the first one's rows.
        record.count = capacity;
        record.texts = texts.data();
    }
    std::vector<std::u16string> got() const
    {
        std::vector<std::u16string> out;
        for (int32_t i = 0; i < record.count; ++i)
            out.push_back(str(record.texts[i]));
        return out;
    }
    std::vector<dvk_ucs2_Char[256]> texts;
    DKAPI_Result record{-1, 0, nullptr};
};

// Runs the API from the test's thread, with one engine per test. A test calls createEngine(),
// makes requests and takes their answers with next(); engine state itself is looked at inside
// runOnVr. Whatever engine is left is destroyed in TearDown.
class Dkapi : public CeTest {
protected:
    void SetUp() override
    {
        CeTest::SetUp();
        // The busy count belongs to the process, not to the engine, so a test that left it raised
        // would have the next one's requests refused.
        dvk_dkapi_setBusy(0);
        forget();
    }
    void TearDown() override
    {
        if (engine_ != nullptr) {
            // Counting starts again, so that answered(1) waits for the answer to the destroy and
            // is not satisfied by an older line.
            forget();
            // The destroy starts from an idle API, whatever the test left pending.
            dvk_dkapi_setBusy(0);
            EXPECT_EQ(DKAPI_Destroy(&engine_, onNotify, nullptr), 0);
            EXPECT_TRUE(answered(1));
            EXPECT_EQ(engine_, nullptr);
        }
        // Also after a test that destroyed the engine itself: what its
        // stopped prompts and recordings still post to "VR" is handled
        // before the process's statics go.
        settle();
        dvk_dkapi_setBusy(0);
        CeTest::TearDown();
    }
    void createEngine()
    {
        // The return value only says that the request was taken. How the build ended comes as the
        // notification, so the handle is looked at after it. A failed ASSERT leaves this helper
        // but not the test that called it.
        ASSERT_EQ(DKAPI_Create(&engine_, kEnglish, 0, onNotify, nullptr), 0);
        ASSERT_TRUE(answered(1));
        ASSERT_EQ(answers(), (std::vector<std::string>{"notify 0"}));
        ASSERT_NE(engine_, nullptr);
        forget();
    }
    // Waits for `count` notifications more than the test has taken so far
    // and returns them all. Counted from what was taken, not from what has
    // come: a notification may be handled before the test asks for it (every
    // wait pumps "UI", runOnVr's too), and must not be waited for again.
    static std::vector<std::string> next(size_t count = 1)
    {
        // After forget(), the first next() waits for one line and returns it; a second next()
        // waits for two and returns both. That is why later expectations repeat earlier answers or
        // look at back() only.
        s_taken += count;
        EXPECT_TRUE(answered(s_taken));
        return answers();
    }
    // Drops the notifications so far; counting starts again.
    static void forget()
    {
        // Lines and counter must be reset together: with the counter left at 2, next() would wait
        // for a third line in a list that has just been emptied.
        ceAnswers().lines.clear();
        s_taken = 0;
    }
    // Static because next() and forget() are; it carries over between tests until SetUp calls
    // forget().
    static inline size_t s_taken = 0;
    // Null means there is nothing for TearDown to destroy; a successful DKAPI_Destroy sets it back
    // to null.
    DKAPI_Handle engine_ = nullptr;
};

TEST_F(Dkapi, VersionAndTheSynthesisTypeOfTheModelSet)
{
    EXPECT_STREQ(DKAPI_Version(), "DKAPI 2.0");
    int32_t expected = -1;
    runOnVr([&] {
        int32_t code = 0, info = 0;
        // The expectation is taken from the model set in use, not fixed: a code from 1 to 3 is
        // passed on as it is, and any other code or an unsupported language counts as 0.
        expected = dvk_vre_isLanguageSupported(kEnglish, 1, &code, &info) && code >= 1 && code <= 3 ? code : 0;
    });
    EXPECT_EQ(DKAPI_GetSupportedTTSType(kEnglish), expected);
    EXPECT_EQ(DKAPI_GetSupportedTTSType(6), 0) << "no model set for the language";
}

TEST_F(Dkapi, CreateRefusesBadArgumentsAndLanguagesWithoutModelsAtOnce)
{
    DKAPI_Handle handle = nullptr;
    // One row each for no place for the handle, no callback, and a language without models.
    const struct {
        DKAPI_Handle* handle;
        dvk_lang_Language language;
        DKAPI_Notify notify;
        int expected;
    } rows[] = {
        {nullptr, kEnglish, onNotify, DKAPI_BAD_ARGUMENT},
        {&handle, kEnglish, nullptr, DKAPI_BAD_ARGUMENT},
        {&handle, 6, onNotify, DKAPI_LANGUAGE_NOT_SUPPORTED},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DKAPI_Create(row.handle, row.language, 0, row.notify, nullptr), row.expected);
    // Gives a wrongly posted request time to answer. Without it an empty list would only show that
    // nothing had come yet.
    settle();
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(dvk_dkapi_isBusy(), 0);
    runOnVr([] { EXPECT_EQ(dvk_dkapi_getEngine(), nullptr); });
}

TEST_F(Dkapi, CreateAnswersAfterItsBuildASecondCreateFourAndDestroyClearsTheHandle)
{
    createEngine();
    runOnVr([&] { EXPECT_EQ(dvk_dkapi_getEngine(), engine_); });
    DKAPI_Handle second = nullptr;
    // The second create is accepted at the door and turned down later: status 4 comes as a
    // notification and its handle stays null, while the first engine stays.
    ASSERT_EQ(DKAPI_Create(&second, kEnglish, 0, onNotify, nullptr), 0);
    EXPECT_EQ(next(), (std::vector<std::string>{"notify 4"}));
    EXPECT_EQ(second, nullptr);
    forget();
    // Takes the address of the handle, because the destroy has to clear the caller's variable.
    ASSERT_EQ(DKAPI_Destroy(&engine_, onNotify, nullptr), 0);
    EXPECT_EQ(next(), (std::vector<std::string>{"notify 0"}));
    EXPECT_EQ(engine_, nullptr);
    runOnVr([] { EXPECT_EQ(dvk_dkapi_getEngine(), nullptr); });
}

// Lets n allocations succeed before one fails, for n = 0, 1, 2 and on, until a create gets through
// untouched. After each failed round the number of live blocks must be back where it began.
TEST_F(Dkapi, EveryAllocationFailingInTurnDuringCreateReportsThreeOnceAndLeaksNothing)
{
    const long before = dvk_mem_liveBlocks();
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        forget();
        // Built by hand before any failure is armed, so that the counted allocations are those of
        // handling the message, not of making it.
        dvk_msg_Message* message = dvk_dkapi_newCreateMsg(&engine_, kEnglish, onNotify, nullptr);
        ASSERT_NE(message, nullptr);
        // The answer goes to the sender's address, so it must name the test's thread for the
        // callback to be heard here.
        message->sender = dvk_msg_getMyAddr();
        runOnVr([&] {
            // Armed and disarmed inside the same step, so that what later steps allocate does not
            // fail.
            dvk_mem_failAfter(n);
            dvk_msg_receive(message);
            dvk_mem_failAfter(-1);
        });
        ASSERT_TRUE(answered(1));
        // Any second answer would arrive by now, so the comparisons with a one-line list below
        // also prove that the create answered once.
        settle();
        if (engine_ != nullptr) {
            // Only a notification may have failed once the engine stands.
            if (answers() == std::vector<std::string>{"notify 0"}) {
                // A sweep that ended after a few rounds would mean that the failures never reached
                // the build.
                EXPECT_GT(n, 10);
                break;
            }
            forget();
            // The engine stands although its answer was not a plain 0, so it is destroyed to get
            // back to the block count taken at the start.
            ASSERT_EQ(DKAPI_Destroy(&engine_, onNotify, nullptr), 0);
            ASSERT_TRUE(answered(1));
            settle();
        } else {
            // Status 3 is the answer for running out of memory, and the handle must have stayed
            // null.
            EXPECT_EQ(answers(), (std::vector<std::string>{"notify 3"}));
        }
        runOnVr([] { EXPECT_EQ(dvk_dkapi_getEngine(), nullptr); });
        EXPECT_EQ(dvk_mem_liveBlocks(), before);
        // Stops a sweep that would otherwise never end if no round succeeded.
        ASSERT_LT(n, 100000);
    }
}

TEST_F(Dkapi, ARequestWhileOneIsPendingIsRefusedAndPostsNothing)
{
    createEngine();
    std::vector<int16_t> longPrompt(16000, 300);
    // 16000 samples of two bytes each, hence the length 32000. The prompt has to be long enough to
    // be still pending when the next two requests are made.
    DKAPI_PromptRequest prompt{DKAPI_PROMPT_DATA, 0, 9, longPrompt.data(), 32000, 0, 0, 100, 0};
    ASSERT_EQ(DKAPI_PlayPrompt(engine_, &prompt, onNotify, nullptr), 0);
    Result result(1);
    EXPECT_EQ(DKAPI_PickFromPhonebook(engine_, nullptr, &result.record, onNotify, nullptr, 5000), DKAPI_BUSY);
    EXPECT_EQ(DKAPI_PlayPrompt(engine_, &prompt, onNotify, nullptr), DKAPI_BUSY);
    EXPECT_EQ(next(), (std::vector<std::string>{"notify 0"})) << "only the prompt answers";
    settle();
    // Still one line after everything has settled: the refused requests were answered by their
    // return value alone.
    EXPECT_EQ(answers().size(), 1u);
    EXPECT_EQ(dvk_dkapi_isBusy(), 0);
}

TEST_F(Dkapi, EntryPointsRefuseMissingArguments)
{
    createEngine();
    Result r(1);
    DKAPI_Result* d = &r.record;
    DKAPI_PromptRequest p{};
    uint8_t buffer[8];
    int32_t length = 0, valid = 0;
    DKAPI_List list = nullptr;
    const dvk_ucs2_Char* items[] = {nullptr};
    // A copy, so that the Destroy rows cannot touch the fixture's own handle.
    DKAPI_Handle e = engine_;
    // The calls are made here, in order, as the array is filled. In each row something required is
    // null or a number is out of range, such as the last argument 0 in the fifth row or the buffer
    // size 0 in the first capture row.
    const int rows[] = {
        DKAPI_Destroy(nullptr, onNotify, nullptr),
        DKAPI_Destroy(&e, nullptr, nullptr),
        DKAPI_Abort(nullptr, nullptr),
        DKAPI_PlayPrompt(e, nullptr, onNotify, nullptr),
        DKAPI_PickFromPhonebook(e, nullptr, d, onNotify, nullptr, 0),
        DKAPI_PickFromPhonebook(e, nullptr, nullptr, onNotify, nullptr, 10),
        DKAPI_PhoneNumber(nullptr, nullptr, d, onNotify, nullptr, 10),
        DKAPI_Digits(e, nullptr, d, 1, 3, nullptr, nullptr, 10),
        DKAPI_PickFromMusicLibrary(e, nullptr, 5, d, d, d, d, onNotify, nullptr, 10),
        DKAPI_PickFromMusicLibrary(e, nullptr, 0, d, d, nullptr, d, onNotify, nullptr, 10),
        DKAPI_CreateList(e, nullptr, &list, onNotify, nullptr),
        DKAPI_CreateList(e, items, nullptr, onNotify, nullptr),
        DKAPI_IsListItemValid(e, nullptr, 0, &valid),
        DKAPI_PickFromList(e, &p, nullptr, d, onNotify, nullptr, 10),
        DKAPI_StartRecogDataCapture(e, nullptr, buffer, &length, 0, 10, onNotify, nullptr),
        DKAPI_StartRecogDataCapture(e, nullptr, buffer, nullptr, 8, 10, onNotify, nullptr),
        DKAPI_StopRecogDataCapture(nullptr),
        DKAPI_GetNetworkTTS(e, 1, 0, onNotify, nullptr),
        DKAPI_DestroyNetworkTTS(e, 0, onNotify, nullptr),
    };
    // Rows are numbered from 0, so "row 4" is the phonebook request with 0 as its last argument.
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(rows[i], DKAPI_BAD_ARGUMENT) << "row " << i;
    settle();
    EXPECT_TRUE(answers().empty());
    // A refused call must not leave the busy count raised, or the next proper request would be
    // turned away.
    EXPECT_EQ(dvk_dkapi_isBusy(), 0);
}

TEST_F(Dkapi, NetworkSynthesisIsNotAvailable)
{
    createEngine();
    // The request itself is accepted with 0; that the service is missing is told by status 5
    // afterwards.
    ASSERT_EQ(DKAPI_GetNetworkTTS(engine_, 1, 2, onNotify, nullptr), 0);
    EXPECT_EQ(next(), (std::vector<std::string>{"notify 5"}));
    ASSERT_EQ(DKAPI_DestroyNetworkTTS(engine_, 1, onNotify, nullptr), 0);
    EXPECT_EQ(next(), (std::vector<std::string>{"notify 5", "notify 5"}));
}

// Plain arithmetic without an engine, so no fixture is needed.
TEST(DkapiPrompt, SpeedAndVolumeFollowTheSettingsWithinTheirRanges)
{
    // The speed is percent of the setting, held to 20 to 500: 200% of 300 is 600 and becomes 500,
    // 20% of 50 is 10 and becomes 20. A percent that is itself out of range counts as 100: 10 with
    // 150 gives 150, not 15 raised to 20, and 600 with 150 gives 150, not 500.
    const struct {
        int32_t percent, setting, speed;
    } speeds[] = {{200, 300, 500}, {100, 150, 150}, {10, 150, 150}, {600, 150, 150},
                  {20, 50, 20},    {50, 100, 50},   {500, 100, 500}};
    for (const auto& row : speeds)
        EXPECT_EQ(dvk_dkapi_promptSpeed(row.percent, row.setting), row.speed) << row.percent << " " << row.setting;
    // Offset and setting are added and the sum is held to -10 to 10: 5 + 8 = 13 becomes 10, and 2
    // + 3 stays 5.
    const struct {
        int32_t offset, setting, volume;
    } volumes[] = {{5, 8, 10}, {-5, -8, -10}, {2, 3, 5}, {0, 0, 0}};
    for (const auto& row : volumes)
        EXPECT_EQ(dvk_dkapi_promptVolume(row.offset, row.setting), row.volume) << row.offset << " " << row.setting;
    for (int32_t number : {1, 60, 120})
        EXPECT_EQ(dvk_dkapi_translatePrompt(number), -1);
}

TEST_F(Dkapi, AListReportsItsItemsRecognisableAndAPickedItemByItsWholeText)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    createEngine();
    // The null ends the list, so it has two items, with indices 0 and 1.
    const dvk_ucs2_Char* items[] = {u(u"Ann"), u(u"Bob|bob"), nullptr};
    DKAPI_List list = nullptr;
    ASSERT_EQ(DKAPI_CreateList(engine_, items, &list, onNotify, nullptr), 0);
    EXPECT_EQ(next(), (std::vector<std::string>{"notify 0"}));
    ASSERT_NE(list, nullptr);
    for (int32_t i : {0, 1}) {
        int32_t valid = -1;
        EXPECT_EQ(DKAPI_IsListItemValid(engine_, list, i, &valid), 0);
        EXPECT_EQ(valid, 1) << i;
    }
    int32_t valid = -1;
    // Index 2 is one past the last item and is refused by the return value.
    EXPECT_EQ(DKAPI_IsListItemValid(engine_, list, 2, &valid), DKAPI_BAD_ARGUMENT);
    // The recogniser hears the spoken form after the bar, yet the result below must be the whole
    // text "Bob|bob".
    runOnVr([] { fakeBrevit().choices = {FakeChoice{"dkapiPfl", {{"dkapiPfl", u"bob"}}}}; });
    Result result(2);
    ASSERT_EQ(DKAPI_PickFromList(engine_, nullptr, list, &result.record, onNotify, nullptr, 5000), 0);
    // Asked on the engine's thread after the pick has been posted: both items are walked, index 0
    // as ~0 (-1) and index 1 as ~1 (-2).
    runOnVr([] {
        EXPECT_EQ(dvk_dkapi_pfl_getFirst(), ~0);
        EXPECT_EQ(dvk_dkapi_pfl_getNext(~0), ~1);
    });
    // The first line is the answer to the list, the second the answer to the pick.
    EXPECT_EQ(next(), (std::vector<std::string>{"notify 0", "notify 0"}));
    EXPECT_EQ(result.got(), (std::vector<std::u16string>{u"Bob|bob"}));
    EXPECT_EQ(result.record.confidence, 70);
}

// A list is asked about only through the engine that made it: a list of a
// destroyed engine, one the engine never made, or a live list under
// another handle is refused and the answer left alone.
TEST_F(Dkapi, AListItemIsAnsweredOnlyForAListOfTheLiveEngine)
{
    const dvk_ucs2_Char* items[] = {u(u"Ann"), nullptr};
    createEngine();
    DKAPI_List gone = nullptr;
    ASSERT_EQ(DKAPI_CreateList(engine_, items, &gone, onNotify, nullptr), 0);
    ASSERT_EQ(next(), (std::vector<std::string>{"notify 0"}));
    ASSERT_NE(gone, nullptr);
    forget();
    // Kept because the destroy sets engine_ to null, and the stale handle itself is what gets
    // tried.
    const DKAPI_Handle destroyed = engine_;
    ASSERT_EQ(DKAPI_Destroy(&engine_, onNotify, nullptr), 0);
    ASSERT_EQ(next(), (std::vector<std::string>{"notify 0"}));
    forget();
    {
        // Starts at -1, which is neither of the answers 0 and 1, so an answer written despite the
        // refusal would show.
        int32_t valid = -1;
        EXPECT_EQ(DKAPI_IsListItemValid(destroyed, gone, 0, &valid), DKAPI_BAD_ARGUMENT) << "no engine stands";
        EXPECT_EQ(valid, -1);
    }
    createEngine();
    DKAPI_List live = nullptr;
    ASSERT_EQ(DKAPI_CreateList(engine_, items, &live, onNotify, nullptr), 0);
    ASSERT_EQ(next(), (std::vector<std::string>{"notify 0"}));
    forget();
    dvk_ucs2_Char text[] = {'A', 0};
    // The hand-made list has one item, so index 0 is in range and the refusal can only come from
    // the list not being the engine's.
    dvk_dkapi_ListItem foreignItem{text, 1};
    dvk_dkapi_List foreign{&foreignItem, 1, nullptr};
    // Has an address of its own but was never built by DKAPI_Create.
    dvk_dkapi_Engine otherEngine{};
    const struct {
        const char* name;
        DKAPI_Handle engine;
        DKAPI_List list;
    } rows[] = {
        {"a list of a destroyed engine", engine_, gone},
        {"a list the engine never made", engine_, &foreign},
        {"the live list under another handle", &otherEngine, live},
    };
    for (const auto& row : rows) {
        int32_t valid = -1;
        EXPECT_EQ(DKAPI_IsListItemValid(row.engine, row.list, 0, &valid), DKAPI_BAD_ARGUMENT) << row.name;
        EXPECT_EQ(valid, -1) << row.name;
    }
    int32_t valid = -1;
    // The counterpart to the rows above: the same live list under its own engine is answered, so
    // the refusals are not due to the list or the index.
    EXPECT_EQ(DKAPI_IsListItemValid(engine_, live, 0, &valid), DKAPI_OK);
    EXPECT_EQ(valid, 1);
    settle();
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(dvk_dkapi_isBusy(), 0);
}

TEST_F(Dkapi, APhonebookNameIsRecognisedFromTheMicrophone)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    fakeOemPbook().contacts = {FakePbookEntry{u"Ann", u"", u"", u"", {{1, u"5550100"}}}};
    createEngine();
    runOnVr([] { fakeBrevit().choices = {FakeChoice{"dkapiNames", {{"names", u"Ann"}}}}; });
    Result result(3);
    DKAPI_PromptRequest prompt{DKAPI_PROMPT_NUMBER, 7, 0, nullptr, 0, 1, 0, 100, 0};
    // The call log is searched only from here on, so that calls made while the engine was created
    // do not count.
    const size_t before = fakeBrevit().calls.size();
    ASSERT_EQ(DKAPI_PickFromPhonebook(engine_, &prompt, &result.record, onNotify, nullptr, 5000), 0);
    EXPECT_EQ(next(), (std::vector<std::string>{"notify 0"}));
    EXPECT_EQ(result.got(), (std::vector<std::u16string>{u"Ann"}));
    // The name must have come through a started recognition, not just from the phonebook.
    runOnVr([&] { EXPECT_FALSE(fakeBrevitCalls(before, {"StartRecognizing"}).empty()); });
}

TEST_F(Dkapi, ADigitsRequestGivesTheGrammarItsCountsUntilTheEngineGoes)
{
    createEngine();
    std::vector<int16_t> longPrompt(40000, 300);
    // 40000 samples, 80000 bytes: the prompt keeps the request pending while the counts are read
    // and the abort is sent.
    DKAPI_PromptRequest prompt{DKAPI_PROMPT_DATA, 0, 9, longPrompt.data(), 80000, 0, 0, 100, 0};
    Result result(1);
    ASSERT_EQ(DKAPI_Digits(engine_, &prompt, &result.record, 3, 7, onNotify, nullptr, 5000), 0);
    runOnVr([] {
        int32_t minimum = 0, maximum = 0;
        dvk_dkapi_getDigitRecogLen(&minimum, &maximum);
        EXPECT_EQ(minimum, 3);
        EXPECT_EQ(maximum, 7);
    });
    ASSERT_EQ(DKAPI_Abort(onNotify, nullptr), 0);
    // The digits request is answered first, with 1 for aborted, then the abort itself with 0.
    EXPECT_EQ(next(2), (std::vector<std::string>{"notify 1", "notify 0"}));
    ASSERT_EQ(DKAPI_Destroy(&engine_, onNotify, nullptr), 0);
    EXPECT_EQ(next().back(), "notify 0");
    runOnVr([] {
        // Set to -1 so that the zeros below are known to have been written by the call.
        int32_t minimum = -1, maximum = -1;
        dvk_dkapi_getDigitRecogLen(&minimum, &maximum);
        EXPECT_EQ(minimum, 0);
        EXPECT_EQ(maximum, 0);
    });
}

// A request from its prompt (synthesis, or a recorded prompt and an earcon)
// through listening or capture to its notification, with the suite thread's
// n-th allocation failing: the request ends with one notification, 0 or 3;
// after a 3 an abort frees the API; every block comes back.
TEST_F(Dkapi, EveryAllocationFailingInTurnDuringARequestNotifiesOnceAndLeaksNothing)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    fakeOemPbook().contacts = {FakePbookEntry{u"Ann", u"", u"", u"", {{1, u"5550100"}}}};
    createEngine();
    const dvk_ucs2_Char* items[] = {u(u"Ann"), u(u"Bob|bob"), nullptr};
    DKAPI_List list = nullptr;
    ASSERT_EQ(DKAPI_CreateList(engine_, items, &list, onNotify, nullptr), 0);
    ASSERT_EQ(next(), (std::vector<std::string>{"notify 0"}));
    settle();
    // Taken after the list has been made, since the list stays allocated through all rounds.
    const long before = dvk_mem_liveBlocks();
    const DKAPI_PromptRequest spoken{DKAPI_PROMPT_TEXT, 0, 0, u(u"hello"), 0, 0, 0, 100, 0};
    const DKAPI_PromptRequest recorded{DKAPI_PROMPT_NUMBER, 7, 0, nullptr, 0, 1, 0, 100, 0};
    std::vector<uint8_t> captured(1000);
    int32_t capturedLength = 0;
    // Each case pairs what the recogniser is to hear with the request to make, so that one loop
    // can run them all.
    const struct {
        const char* what;
        FakeChoice heard;
        std::function<int(Result&)> request;
    } requests[] = {
        {"synthesis", {}, [&](Result&) { return DKAPI_PlayPrompt(engine_, &spoken, onNotify, nullptr); }},
        {"a name after synthesis",
         FakeChoice{"dkapiNames", {{"names", u"Ann"}}},
         [&](Result& r) { return DKAPI_PickFromPhonebook(engine_, &spoken, &r.record, onNotify, nullptr, 5000); }},
        {"a name after a prompt and an earcon",
         FakeChoice{"dkapiNames", {{"names", u"Ann"}}},
         [&](Result& r) { return DKAPI_PickFromPhonebook(engine_, &recorded, &r.record, onNotify, nullptr, 5000); }},
        {"an item of a list",
         FakeChoice{"dkapiPfl", {{"dkapiPfl", u"bob"}}},
         [&](Result& r) { return DKAPI_PickFromList(engine_, &spoken, list, &r.record, onNotify, nullptr, 5000); }},
        {"a capture",
         {},
         [&](Result&) {
             return DKAPI_StartRecogDataCapture(engine_, &spoken, captured.data(), &capturedLength,
                                                static_cast<int32_t>(captured.size()), 400, onNotify, nullptr);
         }},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(r.what);
        for (long n = 0;; ++n) {
            SCOPED_TRACE(n);
            forget();
            // The script is set again in each round, so that rounds differ only in which
            // allocation fails.
            runOnVr([&] {
                fakeBrevit().choices = {r.heard};
                fakeBrevit().packetStatuses = {0, 1, 2, 2, 0};
            });
            Result result(3);
            // Arms the failure for the suite's thread alone; what the test's thread allocates to
            // post the request is not counted.
            runOnVr([n] { dvk_mem_failAfterOnThisThread(n); });
            ASSERT_EQ(r.request(result), 0);
            ASSERT_TRUE(answered(1)) << "no notification";
            // Settles before the failure is switched off, so that the clean-up after the
            // notification runs under it as well.
            settle();
            runOnVr([] { dvk_mem_failAfterOnThisThread(-1); });
            const std::vector<std::string> heard = answers();
            ASSERT_EQ(heard.size(), 1u) << ::testing::PrintToString(heard);
            // After a 3 the API stays busy until an abort. The abort answers just 0, with no 1
            // before it, because the failed request has already had its answer.
            if (heard[0] == "notify 3") {
                forget();
                ASSERT_EQ(DKAPI_Abort(onNotify, nullptr), 0);
                ASSERT_TRUE(answered(1));
                EXPECT_EQ(answers(), std::vector<std::string>{"notify 0"});
                settle();
            } else {
                EXPECT_EQ(heard[0], "notify 0");
            }
            EXPECT_EQ(dvk_dkapi_isBusy(), 0);
            // Holds after failed and successful rounds alike, so it catches blocks lost on either
            // way out.
            EXPECT_EQ(dvk_mem_liveBlocks(), before);
            // The first round that is answered 0 ends the sweep for this request; the bound below
            // catches one that never gets there.
            if (heard[0] == "notify 0")
                break;
            ASSERT_LT(n, 2000);
        }
    }
}

TEST_F(Dkapi, OutOfMemoryReportsThreeKeepsTheFlagAndAnAbortFreesIt)
{
    createEngine();
    DKAPI_PromptRequest prompt{DKAPI_PROMPT_TEXT, 0, 0, u(u"hello"), 0, 0, 0, 100, 0};
    dvk_msg_Message* message = dvk_dkapi_newPlayPromptMsg(engine_, &prompt, onNotify, nullptr);
    ASSERT_NE(message, nullptr);
    message->sender = dvk_msg_getMyAddr();
    // Raised by hand because the message is handed over directly, not through DKAPI_PlayPrompt,
    // and the request must count as pending.
    dvk_dkapi_setBusy(1);
    runOnVr([&] {
        // 0 makes the very first allocation of handling the message fail.
        dvk_mem_failAfterOnThisThread(0);
        dvk_msg_receive(message);
        dvk_mem_failAfterOnThisThread(-1);
    });
    EXPECT_EQ(next(), (std::vector<std::string>{"notify 3"}));
    // Refused although the failed prompt has been answered: the out-of-memory answer does not
    // lower the busy count.
    EXPECT_EQ(DKAPI_PlayPrompt(engine_, &prompt, onNotify, nullptr), DKAPI_BUSY);
    ASSERT_EQ(DKAPI_Abort(onNotify, nullptr), 0);
    EXPECT_EQ(next(), (std::vector<std::string>{"notify 3", "notify 0"})) << "nothing pending any more";
    // Accepted again, which shows that the abort really freed the API; 5 is the usual answer to
    // this request.
    ASSERT_EQ(DKAPI_GetNetworkTTS(engine_, 1, 2, onNotify, nullptr), 0);
    EXPECT_EQ(next(), (std::vector<std::string>{"notify 3", "notify 0", "notify 5"}));
}

TEST_F(Dkapi, AbortEndsThePendingRequestWithOneThenAnswersZero)
{
    createEngine();
    std::vector<int16_t> longPrompt(40000, 300);
    DKAPI_PromptRequest prompt{DKAPI_PROMPT_DATA, 0, 9, longPrompt.data(), 80000, 0, 0, 100, 0};
    ASSERT_EQ(DKAPI_PlayPrompt(engine_, &prompt, onNotify, nullptr), 0);
    ASSERT_EQ(DKAPI_Abort(onNotify, nullptr), 0);
    // The order matters to callers: the pending request hears its end before the abort reports
    // that it is done.
    EXPECT_EQ(next(2), (std::vector<std::string>{"notify 1", "notify 0"}));
    settle();
    // Neither the prompt nor the abort may answer a second time once everything has run out.
    EXPECT_EQ(answers().size(), 2u);
    ASSERT_EQ(DKAPI_GetNetworkTTS(engine_, 1, 2, onNotify, nullptr), 0);
    EXPECT_EQ(next().back(), "notify 5");
}

// A prompt's data the caller got wrong (less than one sample of PCM, an
// unknown vocoder) is passed over: the request is answered as done.
TEST_F(Dkapi, PromptDataWithNothingToPlayIsPassedOver)
{
    createEngine();
    const int16_t samples[2] = {300, 300};
    // One byte is less than a two-byte sample. The other two cases have a proper length of 4 bytes
    // and fail only by their vocoder type.
    const struct {
        int32_t vocoderType, length;
    } cases[] = {{9, 1}, {12, 4}, {-1, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vocoderType);
        DKAPI_PromptRequest prompt{DKAPI_PROMPT_DATA, 0, c.vocoderType, samples, c.length, 0, 0, 100, 0};
        ASSERT_EQ(DKAPI_PlayPrompt(engine_, &prompt, onNotify, nullptr), 0);
        // The earlier cases' answers are still in the list, so only the newest one is compared.
        EXPECT_EQ(next().back(), "notify 0");
    }
}

// What a request made from inside the aborted request's notification gets:
// the abort's own notification is still on its way, so the API is busy.
DKAPI_Handle s_engineForNotify = nullptr;
// -1 says that the request inside the notification was never tried, which neither success nor
// DKAPI_BUSY could be taken for.
int s_triedInsideFirst = -1;

// Makes its request only on status 1, the aborted request's own answer, and then logs the status
// like onNotify, so the order of answers can still be compared.
void onNotifyTryingAgain(int32_t status, void* context)
{
    if (status == 1)
        s_triedInsideFirst = DKAPI_GetNetworkTTS(s_engineForNotify, 1, 2, onNotify, nullptr);
    onNotify(status, context);
}

TEST_F(Dkapi, ARequestBetweenTheAbortedRequestsNotificationAndTheAbortsIsRefused)
{
    createEngine();
    std::vector<int16_t> longPrompt(40000, 300);
    DKAPI_PromptRequest prompt{DKAPI_PROMPT_DATA, 0, 9, longPrompt.data(), 80000, 0, 0, 100, 0};
    // Handed over through a static because the callback is a plain function and cannot capture the
    // fixture's handle.
    s_engineForNotify = engine_;
    s_triedInsideFirst = -1;
    ASSERT_EQ(DKAPI_PlayPrompt(engine_, &prompt, onNotifyTryingAgain, nullptr), 0);
    ASSERT_EQ(DKAPI_Abort(onNotify, nullptr), 0);
    EXPECT_EQ(next(2), (std::vector<std::string>{"notify 1", "notify 0"}));
    EXPECT_EQ(s_triedInsideFirst, DKAPI_BUSY);
    EXPECT_EQ(dvk_dkapi_isBusy(), 0) << "both notifications end both requests";
    // A second abort beside the first: the first abort's answer leaves the
    // second pending.
    ASSERT_EQ(DKAPI_PlayPrompt(engine_, &prompt, onNotify, nullptr), 0);
    ASSERT_EQ(DKAPI_Abort(onNotify, nullptr), 0);
    // This abort finds the prompt already ended by the first, so it adds a 0 of its own and no
    // second 1.
    ASSERT_EQ(DKAPI_Abort(onNotify, nullptr), 0);
    // The first two lines are from the first half of the test; the prompt and its two aborts add
    // the last three.
    EXPECT_EQ(next(3), (std::vector<std::string>{"notify 1", "notify 0", "notify 1", "notify 0", "notify 0"}));
    EXPECT_EQ(dvk_dkapi_isBusy(), 0);
    ASSERT_EQ(DKAPI_GetNetworkTTS(engine_, 1, 2, onNotify, nullptr), 0);
    EXPECT_EQ(next().back(), "notify 5");
}

// Notifications that name their requester by the context.
void onTagged(int32_t status, void* context)
{
    // The context must be a terminated string that lives until the notification is handled.
    // "create" with status 1 is logged as "create 1".
    ceAnswers().add(std::string(static_cast<const char*>(context)) + " " + std::to_string(status));
}

// An abort taken while the engine's grammar build runs waits for the build
// to stop; another abort, or a destroy, taken in the same step (the build's
// next step still queued) must leave every requester one answer of its own.
TEST_F(Dkapi, AbortsAndADestroyWaitingForTheBuildToStopAreEachAnsweredOnce)
{
    // Arrays rather than literals, because the context is passed as a pointer to non-const. They
    // are locals of the test, so the answers have to be in before it returns.
    char create[] = "create", firstAbort[] = "first abort", secondAbort[] = "second abort", destroy[] = "destroy";
    const struct {
        const char* name;
        // A factory instead of a finished message: the second message is made only when its own
        // case runs.
        std::function<dvk_msg_Message*()> second;
        std::vector<std::string> heard;
    } cases[] = {
        {"another abort",
         [&] { return dvk_dkapi_newAbortMsg(onTagged, secondAbort); },
         {"create 1", "first abort 0", "second abort 0"}},
        {"a destroy",
         [&] { return dvk_dkapi_newDestroyMsg(&engine_, onTagged, destroy); },
         {"create 1", "first abort 0", "destroy 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case with two aborts can leave an engine behind; it is destroyed so that the next
        // create does not meet one.
        if (engine_ != nullptr) {
            forget();
            dvk_dkapi_setBusy(0);
            ASSERT_EQ(DKAPI_Destroy(&engine_, onNotify, nullptr), 0);
            ASSERT_TRUE(answered(1));
            settle();
        }
        forget();
        dvk_msg_Message* messages[] = {dvk_dkapi_newCreateMsg(&engine_, kEnglish, onTagged, create),
                                       dvk_dkapi_newAbortMsg(onTagged, firstAbort), c.second()};
        for (dvk_msg_Message* message : messages) {
            ASSERT_NE(message, nullptr);
            // Set by hand, as these messages skip the entry points; the three answers have to come
            // back to this thread.
            message->sender = dvk_msg_getMyAddr();
        }
        // Three requests are pending, so the busy count is set to 1 and raised twice. It is back
        // at 0 below only if each answer lowered it once.
        dvk_dkapi_setBusy(1);
        dvk_dkapi_addBusy();
        dvk_dkapi_addBusy();
        // All three messages are handled in a single step on the engine's thread, so the queued
        // next part of the build cannot run between them.
        runOnVr([&] {
            dvk_msg_receive(messages[0]);
            ASSERT_NE(dvk_dkapi_getEngine(), nullptr);
            // Makes sure of the situation under test: without a running build the aborts would
            // have nothing to wait for.
            ASSERT_EQ(dvk_dkapi_getEngine()->rebuildRunning, 1);
            dvk_msg_receive(messages[1]);
            dvk_msg_receive(messages[2]);
        });
        EXPECT_EQ(next(3), c.heard);
        settle();
        // next() returns as soon as three answers are there; a repeated one would show only after
        // settling.
        EXPECT_EQ(answers(), c.heard) << "an answer came twice";
        EXPECT_EQ(dvk_dkapi_isBusy(), 0);
    }
    // The last case destroyed the engine, so the handle is clear and TearDown has nothing to do.
    EXPECT_EQ(engine_, nullptr);
    runOnVr([] { EXPECT_EQ(dvk_dkapi_getEngine(), nullptr); });
}

TEST_F(Dkapi, ACaptureHoldsTheInfoEveryPacketAndTheTrailer)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    createEngine();
    // Two packets come out of one buffer, one of a later one.
    runOnVr([] { fakeBrevit().packetStatuses = {0, 1, 2, 2, 0}; });
    // Filled with 0xEE so that a write beyond the reported length can be seen.
    std::vector<uint8_t> buffer(1000, 0xEE);
    int32_t length = -1;
    ASSERT_EQ(DKAPI_StartRecogDataCapture(engine_, nullptr, buffer.data(), &length,
                                          static_cast<int32_t>(buffer.size()), 400, onNotify, nullptr),
              0);
    EXPECT_EQ(next(), (std::vector<std::string>{"notify 0"}));
    // 10 for the info, 20 for each of the three packets and 4 for the trailer make 74, so byte 74
    // must still hold 0xEE.
    EXPECT_EQ(length, 10 + 3 * 20 + 4);
    EXPECT_EQ(buffer[static_cast<size_t>(length)], 0xEE) << "nothing written past the capture";
    runOnVr([] { EXPECT_EQ(dvk_dkapi_getEngine()->captureVre, nullptr); });
}

// A stop taken while the capture's prompt still plays ends the capture
// there: the request hears 1 with nothing captured, and the API is free.
TEST_F(Dkapi, AStopDuringTheCapturePromptEndsTheCaptureWithNothingKept)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    createEngine();
    std::vector<int16_t> longPrompt(40000, 300);
    DKAPI_PromptRequest prompt{DKAPI_PROMPT_DATA, 0, 9, longPrompt.data(), 80000, 0, 0, 100, 0};
    std::vector<uint8_t> buffer(1000, 0xEE);
    int32_t length = -1;
    // Both messages are made by hand so that start and stop can be handled in one step; through
    // the entry points the prompt might move on in between.
    dvk_msg_Message* start = dvk_dkapi_newStartDataCaptureMsg(engine_, &prompt, buffer.data(), &length,
                                                              static_cast<int32_t>(buffer.size()), 400, onNotify,
                                                              nullptr);
    dvk_msg_Message* stop = dvk_dkapi_newStopDataCaptureMsg(engine_);
    ASSERT_NE(start, nullptr);
    ASSERT_NE(stop, nullptr);
    start->sender = stop->sender = dvk_msg_getMyAddr();
    dvk_dkapi_setBusy(1);
    runOnVr([&] {
        dvk_msg_receive(start);
        // If no prompt were playing, the stop would meet the capture itself, which is a different
        // path.
        ASSERT_NE(dvk_dkapi_getEngine()->prompts, nullptr) << "the prompt plays";
        dvk_msg_receive(stop);
    });
    EXPECT_EQ(next(), (std::vector<std::string>{"notify 1"}));
    settle();
    EXPECT_EQ(answers().size(), 1u);
    // It began at -1, so 0 means that the length was written, and the untouched first byte shows
    // that no data was.
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(dvk_dkapi_isBusy(), 0);
    runOnVr([] {
        EXPECT_EQ(dvk_dkapi_getEngine()->captureVre, nullptr);
        EXPECT_EQ(dvk_dkapi_getEngine()->prompts, nullptr);
    });
    ASSERT_EQ(DKAPI_GetNetworkTTS(engine_, 1, 2, onNotify, nullptr), 0);
    EXPECT_EQ(next().back(), "notify 5");
}

// Results shaped from lists made by hand.
class DkapiResults : public SuiteMemoryTest {
protected:
    void TearDown() override
    {
        // Comes before the base class's TearDown, so the list is no longer held when the suite's
        // memory fixture ends.
        dvk_nbest_destroy(&nbest_);
        SuiteMemoryTest::TearDown();
    }
    // An entry with the given class values (empty texts allowed).
    void entry(std::vector<std::pair<const char*, std::u16string>> values, const char16_t* utterance = u"")
    {
        // The list is made with the first entry. The 80 given here is the confidence that the
        // music test expects in its records.
        if (nbest_ == nullptr)
            nbest_ = dvk_nbest_create(1, "dkapiMusic", 80);
        const int32_t i = dvk_nbest_addEntry(nbest_);
        ASSERT_GE(i, 0);
        // Each value gets a slot of its own, counting from 10, so an entry can hold a song and an
        // artist side by side.
        int32_t slot = 10;
        for (auto& [tag, text] : values)
            ASSERT_EQ(dvk_nbest_addValueNoIds(nbest_, i, slot++, tag, u(text.c_str()), nullptr), 0);
        // Added even when empty, so an entry without a given utterance has an empty one.
        ASSERT_EQ(dvk_nbest_addUtt(nbest_, i, u(utterance)), 0);
    }
    dvk_nbest_List* nbest_ = nullptr;
};

TEST_F(DkapiResults, MusicDropsEntriesWithoutTextAndRepeats)
{
    entry({{"song", u"Alpha"}, {"artist", u"Zed"}});
    entry({{"song", u""}, {"artist", u""}, {"album", u""}});
    entry({{"song", u"Alpha"}, {"artist", u"Zed"}});
    entry({{"playlist", u"Mix"}});
    entry({{"song", u"Beta"}, {"album", u"Blue"}});
    entry({{"simplePlaylist", u"Road"}});
    Result song(3), artist(3), album(3), playlist(1);
    // The order is fixed by the call: song, artist, album, playlist.
    DKAPI_Result* const records[4] = {&song.record, &artist.record, &album.record, &playlist.record};
    // The second entry has no text and the third repeats the first, so both drop out. Each record
    // is packed on its own: "Blue" is the first album although its song "Beta" is the second song,
    // so positions in two records do not belong together. "Road" finds the one-row playlist record
    // already holding "Mix".
    dvk_dkapi_fillMusicResults(records, nbest_);
    EXPECT_EQ(song.got(), (std::vector<std::u16string>{u"Alpha", u"Beta"}));
    EXPECT_EQ(artist.got(), (std::vector<std::u16string>{u"Zed"}));
    EXPECT_EQ(album.got(), (std::vector<std::u16string>{u"Blue"}));
    EXPECT_EQ(playlist.got(), (std::vector<std::u16string>{u"Mix"})) << "the record holds one";
    for (DKAPI_Result* record : records)
        EXPECT_EQ(record->confidence, 80);
}

TEST_F(DkapiResults, ARecordTakesAtMostItsCountOfTextsEachCutTo255Units)
{
    // Longer than a row of 256 units, which takes 255 and the terminator.
    const std::u16string longText(300, u'x');
    entry({}, longText.c_str());
    entry({}, u"two");
    entry({}, u"three");
    // Room for two, so the third entry is left out although it would fit by length.
    Result result(2);
    dvk_dkapi_fillResult(&result.record, nbest_, nullptr);
    EXPECT_EQ(result.got(), (std::vector<std::u16string>{longText.substr(0, 255), u"two"}));
    Result none(2);
    // Without a list the record must still be written: count goes from 2 to 0, so a caller does
    // not read rows that were never filled.
    dvk_dkapi_fillResult(&none.record, nullptr, nullptr);
    EXPECT_EQ(none.record.count, 0);
    EXPECT_EQ(none.record.confidence, 0);
}

}  // namespace
