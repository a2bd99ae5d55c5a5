// Sessions on the central engine: starts by mode, a start during the
// grammar build, a transaction from prompts through listening to the
// result, UI events and abort.
#include "tests/core/ce/ce_fixture.h"

#include "core/ce/dvk_ce_internal.h"
#include "core/vre/dvk_vre_record.h"
#include "core/constraints/dvk_constraints.h"
#include "core/prompt/dvk_prompt.h"
#include "core/lang/dvk_lang.h"
#include "core/utils/dvk_ucs2.h"
#include "core/vcm/dvk_vcm_internal.h"
#include "sdk/common/dvk_settings.h"
#include "sdk/common/dvk_ui.h"
#include "tests/support/amr_fixture.h"
#include "tests/support/suite_records.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

int s_context = 7;

class CeSession : public CeTest {
protected:
    // A module spec that outlives the test's body: the engine goes on calling
    // the session's modules (a prompt's end asks for its constraints) until
    // TearDown destroys it, after every local of the body is gone.
    ScriptedModule& spec() { return m_specs.emplace_back(); }
    // A session of command recognition on a created engine.
    void startSession()
    {
        create();
        startCmdRecog(&s_context);
        ASSERT_TRUE(waitFor([] { return sessionRuns(); }));
        settle();
    }
    // Puts the scripted module on top of the running session.
    void push(ScriptedModule* spec, const char* name)
    {
        runOnVr([&] {
            dvk_vcm_Session* vcms = dvk_ce_getState()->vcms;
            dvk_vcm_Module* module = newScriptedModule(vcms, spec, name, -1, false);
            ASSERT_NE(module, nullptr);
            ASSERT_EQ(dvk_vcm_push(vcms, module), 0);
        });
    }
    static bool called(const std::string& call)
    {
        bool found = false;
        runOnVr([&] {
            for (const std::string& c : scriptedCalls())
                found = found || c == call;
        });
        return found;
    }

    // One turn of an allocation sweep: a session with the module on top;
    // on "VR" `prepare`, then `step` with the suite thread's n-th allocation
    // failing, until `ended` holds or the application hears something;
    // memory is plenty again afterwards. What the application heard.
    std::vector<std::string> stepShortOfMemory(long n, ScriptedModule* module, const char* name,
                                               const std::function<void()>& prepare,
                                               const std::function<void()>& step,
                                               const std::function<bool()>& ended)
    {
        startCmdRecog(&s_context);
        EXPECT_TRUE(waitFor([] { return sessionRuns(); }));
        settle();
        push(module, name);
        ceAnswers().lines.clear();
        runOnVr([&] {
            scriptedCalls().clear();
            prepare();
            dvk_mem_failAfterOnThisThread(n);
            step();
        });
        const bool over = waitFor([&] { return ended() || !answers().empty(); });
        settle();
        runOnVr([] { dvk_mem_failAfterOnThisThread(-1); });
        EXPECT_TRUE(over) << "neither its end nor an answer";
        const std::vector<std::string> heard = answers();
        if (!heard.empty()) {
            EXPECT_EQ(heard, std::vector<std::string>{"exit 4 ctx"});
        }
        return heard;
    }
    // The engine only asks the audio to stop: the player and the recorder
    // hand back the messages (and blocks) they hold once they have wound
    // down on their own threads, which a loaded machine may take long to do.
    static void expectEveryBlockBackOnceTheAudioStops(long before)
    {
        EXPECT_TRUE(waitFor([] { return !QrvPlayerIsRunning() && !QrvRecorderIsRunning(); }))
            << "the audio did not stop";
        settle();
        EXPECT_EQ(dvk_mem_liveBlocks(), before);
    }
    // An abort ends the session, and every block is back.
    void abortSession(long before)
    {
        ceAnswers().lines.clear();
        ASSERT_EQ(dvk_app_abort(onAbort, nullptr), 0);
        ASSERT_TRUE(waitFor([] { return !answers().empty() && answers().back() == "abort 0"; }));
        settle();
        EXPECT_FALSE(sessionRuns());
        expectEveryBlockBackOnceTheAudioStops(before);
    }

    // A start request of the mode whose application's exit is onExit.
    static dvk_msg_Message* startMessage(void* context, int32_t mode)
    {
        dvk_app_Notifications table{};
        table.notifyExit = onExit;
        return dvk_ce_newStartMsg(&table, context, mode);
    }
    // On a fresh engine whose create begins a full grammar build, the
    // requests are received in order on "VR" while the build's next step is
    // still queued; each test says what that order must give.
    void receiveDuringTheBuild(std::vector<dvk_msg_Message*> requests)
    {
        destroyEngine();
        ceAnswers().lines.clear();
        fakeOemPbook().fullUpdate = 1;
        requests.insert(requests.begin(), dvk_ce_newCreateMsg(onCreate, nullptr));
        for (dvk_msg_Message* message : requests) {
            ASSERT_NE(message, nullptr);
            message->sender = dvk_msg_getMyAddr();
        }
        runOnVr([&] {
            for (dvk_msg_Message* message : requests)
                dvk_msg_receive(message);
            // (A destroy among them leaves no engine.)
            EXPECT_TRUE(dvk_ce_getState() == nullptr || dvk_ce_getState()->vre->rebuildInProgress == 1)
                << "the build stopped before its queued step ran";
        });
    }

private:
    std::deque<ScriptedModule> m_specs;
};

TEST_F(CeSession, StartModesWithoutADialogStartPointEndAtOnceWithCodeOne)
{
    create();
    using Start = int (*)(dvk_app_NotifyExit, void*);
    for (Start start : {dvk_app_startVoiceModeMenu, dvk_app_startVoiceModeEnrollment, dvk_app_startVoiceModeTutorial,
                        dvk_app_startVoiceModeReset}) {
        ceAnswers().lines.clear();
        ASSERT_EQ(start(onExit, &s_context), 0);
        ASSERT_TRUE(answered(1));
        EXPECT_EQ(answers(), (std::vector<std::string>{"exit 1 ctx"}));
        EXPECT_FALSE(sessionRuns());
    }
}

TEST_F(CeSession, AnAdaptationStartDuringTheBuildStopsItAndTheDeferredBuildWaitsForItsCall)
{
    dvk_msg_Message* createMessage = dvk_ce_newCreateMsg(onCreate, nullptr);
    dvk_app_Notifications table{};
    table.notifyExit = onExit;
    dvk_msg_Message* startMessage = dvk_ce_newStartMsg(&table, &s_context, DVK_CE_MODE_ADAPTATION_MENU);
    createMessage->sender = dvk_msg_getMyAddr();
    startMessage->sender = dvk_msg_getMyAddr();
    runOnVr([&] {
        dvk_msg_receive(createMessage);
        EXPECT_EQ(dvk_ce_updateContactsComplete(), 0);
        dvk_msg_receive(startMessage);
        EXPECT_EQ(dvk_ce_updateContactsComplete(), 1) << "the build no longer counts as running";
    });
    ASSERT_TRUE(waitFor([] { return sessionRuns(); }));
    settle();
    EXPECT_EQ(answers(), (std::vector<std::string>{"create 6"})) << "the stopped build answers nothing";
    EXPECT_TRUE(called("newAdaptation"));
    runOnVr([] {
        EXPECT_EQ(dvk_ce_getState()->rebuildDeferred, 1);
        EXPECT_EQ(dvk_ce_startUpdateContacts(), 0);
        EXPECT_EQ(dvk_ce_updateContactsComplete(), 0);
    });
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(answers(), (std::vector<std::string>{"create 6", "create 0"}));
    runOnVr([] {
        EXPECT_EQ(dvk_ce_contactsUpdatedSuccessfully(), 1);
        EXPECT_EQ(dvk_ce_getState()->rebuildDeferred, 0);
    });
}

TEST_F(CeSession, AListeningModuleRecordsTheMicrophoneAndItsResultReachesTheModule)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    startSession();
    ScriptedModule& listen = spec();
    listen.hasConstraints = true;
    listen.constraints = {&yesno_constraint};
    push(&listen, "vcm_listen");
    const size_t before = fakeBrevit().calls.size();
    ASSERT_NE(dvk_ui_sendEvent(DVK_UI_EVENT_SKIP, 0), 1);
    ASSERT_TRUE(waitFor([] { return called("vcm_listen.handleResult(-1)"); }))
        << ::testing::PrintToString(scriptedCalls());
    const std::vector<std::string> calls = fakeBrevitCalls(before, {"StartRecognizing", "StopRecognizing"});
    ASSERT_FALSE(calls.empty());
}

TEST_F(CeSession, AModuleWithoutConstraintsHandsItsContinuationToTheApplicationAndTheSessionEnds)
{
    startSession();
    ScriptedModule& last = spec();
    last.vtable.GetContinuation = [](dvk_vcm_Session* vcms, dvk_msg_Message** message, dvk_msg_Address* recipient,
                                     dvk_msg_Address defaultRecipient) {
        *recipient = defaultRecipient;
        *message = dvk_app_newNotifyExitRspMsg(vcms->cmdList.notifyExit, DVK_APP_SUCCESS, vcms->userContext);
        return *message == nullptr ? 1 : 0;
    };
    last.etable = {{DVK_UI_EVENT_NEXT, [](dvk_vcm_Session*, dvk_ui_Event, int32_t, dvk_msg_Message**) { return 0; }}};
    push(&last, "vcm_last");
    ceAnswers().lines.clear();
    ASSERT_EQ(dvk_ui_sendEvent(DVK_UI_EVENT_NEXT, 0), 0);
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(answers(), (std::vector<std::string>{"exit 0 ctx"}));
    EXPECT_FALSE(sessionRuns());
}

TEST_F(CeSession, AnEventWithoutAHandlerIsDropped)
{
    startSession();
    ceAnswers().lines.clear();
    ASSERT_EQ(dvk_ui_sendEvent(DVK_UI_EVENT_NEXT, 0), 0);
    settle();
    EXPECT_TRUE(sessionRuns());
    EXPECT_TRUE(answers().empty());
    EXPECT_EQ(dvk_ce_getPendingEventCount(), 0);
}

TEST_F(CeSession, AMenuReadoutPlaysOnlyForTheLastOfEventsPostedTogetherAndOnlyInPromptModesTwoAndThree)
{
    startSession();
    ScriptedModule& menu = spec();
    menu.vtable.GetMenuReadoutPrompt = [](dvk_vcm_Session*, dvk_prompt_List*, dvk_prompt_Table*, int32_t index) {
        scriptedCalls().push_back("readout(" + std::to_string(index) + ")");
        return 0;
    };
    push(&menu, "vcm_menu");
    const struct {
        int32_t promptMode;
        std::vector<std::string> readouts;
    } cases[] = {{3, {"readout(2)"}}, {2, {"readout(2)"}}, {1, {}}, {0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.promptMode);
        runOnVr([&] {
            scriptedCalls().clear();
            dvk_settings_setPromptMode(c.promptMode);
            // Both are queued before the first is handled.
            ASSERT_EQ(dvk_ui_sendEvent(DVK_UI_EVENT_SET_FOCUS, 1), 0);
            ASSERT_EQ(dvk_ui_sendEvent(DVK_UI_EVENT_SET_FOCUS, 2), 0);
        });
        settle();
        runOnVr([&] {
            EXPECT_EQ(scriptedCalls(), c.readouts);
            EXPECT_EQ(dvk_ce_getState()->readoutIndex, c.readouts.empty() ? dvk_ce_getState()->readoutIndex : 2);
        });
        EXPECT_EQ(dvk_ce_getPendingEventCount(), 0);
    }
}

TEST_F(CeSession, ASkipDuringThePromptsOfAListeningModuleStartsListeningAtOnce)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    startSession();
    ScriptedModule& listen = spec();
    listen.hasConstraints = true;
    listen.constraints = {&yesno_constraint};
    listen.vtable.GetPrompt = [](dvk_vcm_Session*, dvk_prompt_List* prompts, dvk_prompt_Table*) {
        for (int i = 0; i < 20; ++i)
            dvk_prompt_addEarcon(prompts, 0);
        return 0;
    };
    push(&listen, "vcm_listen");
    // Each skip is handled in one step on the suite thread: the first starts
    // the transaction's prompts, the second cuts them short.
    auto skip = [] {
        dvk_msg_Message* message = dvk_ce_newHandleEventMsg(DVK_UI_EVENT_SKIP, 0);
        ASSERT_NE(message, nullptr);
        dvk_msg_receive(message);
    };
    runOnVr([&] {
        skip();
        dvk_ce_State* state = dvk_ce_getState();
        EXPECT_EQ(state->promptStage, 1);
        EXPECT_NE(state->prompts, nullptr);
        EXPECT_EQ(state->listen.recording, 0);
        skip();
        EXPECT_EQ(state->promptStage, 0);
        EXPECT_EQ(state->prompts, nullptr);
        EXPECT_EQ(state->listen.recording, 1);
        EXPECT_EQ(state->listen.recognising, 1);
    });
    EXPECT_TRUE(waitFor([] { return called("vcm_listen.handleResult(-1)"); }));
}

// Handed to the engine on "VR" in one step, as its handler would get it.
void receiveEvent(int32_t event, int32_t index)
{
    dvk_msg_Message* message = dvk_ce_newHandleEventMsg(static_cast<dvk_ui_Event>(event), index);
    ASSERT_NE(message, nullptr);
    dvk_msg_receive(message);
}

int recordEvent(dvk_vcm_Session*, dvk_ui_Event event, int32_t index, dvk_msg_Message**)
{
    scriptedCalls().push_back("event(" + std::to_string(event) + ", " + std::to_string(index) + ")");
    return 0;
}

// On "VR": event 21 with `index` after the item `readoutIndex` was read out,
// in a prompt mode that reads menus out.
void receiveTwentyOne(int32_t readoutIndex, int32_t index)
{
    dvk_settings_setPromptMode(3);
    dvk_ce_getState()->readoutIndex = readoutIndex;
    dvk_ce_getState()->readoutHeld = 1;
    scriptedCalls().clear();
    receiveEvent(21, index);
}

int longPrompt(dvk_vcm_Session*, dvk_prompt_List* prompts, dvk_prompt_Table*)
{
    scriptedCalls().push_back("prompt");
    for (int i = 0; i < 20; ++i)
        dvk_prompt_addEarcon(prompts, 0);
    return 0;
}

TEST_F(CeSession, AnEventHandledWhileListeningStopsAudioAndRecognitionByItsRule)
{
    captureFrom(std::vector<int16_t>(80000, 100));
    startSession();
    ScriptedModule& listen = spec();
    listen.hasConstraints = true;
    listen.constraints = {&yesno_constraint};
    listen.vtable.GetPrompt = longPrompt;
    // A timer event without a running module timer is stale: the module
    // never sees it.
    const struct {
        int32_t event;
        int32_t recording, recognising;
        bool transaction, seen;
    } rows[] = {
        {DVK_UI_EVENT_VCM_TIMER, 1, 1, false, false}, {35, 1, 1, false, true}, {36, 1, 1, false, true},
        {37, 1, 1, false, true}, {DVK_UI_EVENT_SET_FOCUS, 1, 1, false, true}, {39, 0, 1, true, true},
        {DVK_UI_EVENT_NEXT, 0, 0, true, true}, {DVK_UI_EVENT_YES, 0, 0, true, true},
    };
    for (const auto& row : rows)
        listen.etable.push_back({static_cast<dvk_ui_Event>(row.event), recordEvent});
    push(&listen, "vcm_listen");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.event);
        runOnVr([&] {
            dvk_ce_State* state = dvk_ce_getState();
            // Into listening: the first skip starts the prompts, the second
            // cuts them short.
            receiveEvent(DVK_UI_EVENT_SKIP, 0);
            receiveEvent(DVK_UI_EVENT_SKIP, 0);
            ASSERT_EQ(state->listen.recording, 1);
            ASSERT_EQ(state->listen.recognising, 1);
            scriptedCalls().clear();
            receiveEvent(row.event, 6);
            EXPECT_EQ(state->listen.recording, row.recording);
            EXPECT_EQ(state->listen.recognising, row.recognising);
            std::vector<std::string> expected;
            if (row.seen)
                expected.push_back("event(" + std::to_string(row.event) + ", 6)");
            if (row.transaction)
                expected.push_back("prompt");
            EXPECT_EQ(scriptedCalls(), expected);
            EXPECT_EQ(state->promptStage, row.transaction ? 1 : 0);
            EXPECT_EQ(dvk_ce_stopAudioAndRecog(), 0);
        });
        settle();
    }
}

// A focus or a readout of where an item leads that will not be read out
// (prompt mode 1, or 21 with nothing read out) leaves a listening module
// listening.
TEST_F(CeSession, AReadoutThatDoesNotPlayLeavesAListeningModuleListening)
{
    captureFrom(std::vector<int16_t>(80000, 100));
    startSession();
    ScriptedModule& listen = spec();
    listen.hasConstraints = true;
    listen.constraints = {&yesno_constraint};
    listen.vtable.GetPrompt = longPrompt;
    push(&listen, "vcm_listen");
    const struct {
        int32_t promptMode;
        int32_t event;
    } rows[] = {{1, DVK_UI_EVENT_SET_FOCUS}, {1, 21}, {3, 21}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.event);
        runOnVr([&] {
            dvk_ce_State* state = dvk_ce_getState();
            dvk_settings_setPromptMode(row.promptMode);
            receiveEvent(DVK_UI_EVENT_SKIP, 0);
            receiveEvent(DVK_UI_EVENT_SKIP, 0);
            ASSERT_EQ(state->listen.recognising, 1);
            receiveEvent(row.event, 1);
            EXPECT_EQ(state->listen.recording, 1);
            EXPECT_EQ(state->listen.recognising, 1);
            EXPECT_EQ(dvk_ce_stopAudioAndRecog(), 0);
        });
        settle();
    }
}

TEST_F(CeSession, ASkipInAModuleThatDoesNotListenIsARestart)
{
    startSession();
    ScriptedModule& screen = spec();
    screen.etable = {{DVK_UI_EVENT_RESTART, recordEvent}};
    push(&screen, "vcm_screen");
    runOnVr([] {
        scriptedCalls().clear();
        receiveEvent(DVK_UI_EVENT_SKIP, 4);
        EXPECT_EQ(scriptedCalls(), (std::vector<std::string>{"event(3, 4)"}));
    });
}

// Nineteen selects the item being read out, once; with nothing read out in
// the current module (none yet, or one read out before the module's last
// transaction) it is dropped and the module stays as it was.
TEST_F(CeSession, NineteenSelectsTheItemReadOutOnceAndNothingWithoutAReadout)
{
    const struct {
        bool readout;
        bool transactionSince;
        std::vector<std::string> calls;
    } rows[] = {
        {true, false, {"event(18, 4)", "prompt"}},
        {false, false, {}},
        {true, true, {}},
    };
    startSession();
    ScriptedModule& menu = spec();
    menu.etable = {{DVK_UI_EVENT_SELECT, recordEvent}};
    menu.vtable.GetPrompt = longPrompt;
    push(&menu, "vcm_menu");
    for (const auto& row : rows) {
        runOnVr([&row] {
            dvk_ce_State* state = dvk_ce_getState();
            state->readoutIndex = 4;
            state->readoutHeld = row.readout ? 1 : 0;
            if (row.transactionSince)
                dvk_ce_startTransaction();
            EXPECT_EQ(dvk_ce_stopAudioAndRecog(), 0);
            scriptedCalls().clear();
            receiveEvent(19, 7);
            EXPECT_EQ(scriptedCalls(), row.calls);
            EXPECT_STREQ(dvk_vcm_getCurrentName(state->vcms), "vcm_menu");
            EXPECT_EQ(dvk_ce_stopAudioAndRecog(), 0);
        });
        settle();
    }
}

ScriptedModule s_items;

TEST_F(CeSession, TwentyOneReadsOutTheModuleTheReadItemLeadsToAndStepsBackFromIt)
{
    startSession();
    s_items = ScriptedModule{};
    s_items.vtable.GetMenuReadoutPrompt = [](dvk_vcm_Session*, dvk_prompt_List*, dvk_prompt_Table*, int32_t index) {
        scriptedCalls().push_back("items.readout(" + std::to_string(index) + ")");
        return 0;
    };
    ScriptedModule& menu = spec();
    menu.etable = {{DVK_UI_EVENT_SELECT, [](dvk_vcm_Session* vcms, dvk_ui_Event event, int32_t index,
                                            dvk_msg_Message** message) {
                        recordEvent(vcms, event, index, message);
                        return dvk_vcm_push(vcms, newScriptedModule(vcms, &s_items, "vcm_items", -1, false));
                    }}};
    push(&menu, "vcm_menu");
    runOnVr([] {
        receiveTwentyOne(4, 3);
        EXPECT_EQ(scriptedCalls(), (std::vector<std::string>{"event(18, 4)", "items.readout(3)"}));
        EXPECT_STREQ(dvk_vcm_getCurrentName(dvk_ce_getState()->vcms), "vcm_menu");
        EXPECT_NE(dvk_ce_getState()->prompts, nullptr) << "the readout plays";
    });
}

// Twenty-one on an item whose select leads nowhere (an index from the UI
// past the module's items) reads the item out and leaves the module shown:
// only a module the select pushed is stepped back from.
TEST_F(CeSession, TwentyOneOnAnItemThatLeadsNowhereLeavesTheModuleShown)
{
    startSession();
    ScriptedModule& menu = spec();
    menu.vtable.GetMenuReadoutPrompt = [](dvk_vcm_Session*, dvk_prompt_List*, dvk_prompt_Table*, int32_t index) {
        scriptedCalls().push_back("readout(" + std::to_string(index) + ")");
        return 0;
    };
    menu.etable = {{DVK_UI_EVENT_SELECT, recordEvent}};
    push(&menu, "vcm_menu");
    runOnVr([] {
        receiveTwentyOne(40, 40);
        EXPECT_EQ(scriptedCalls(), (std::vector<std::string>{"event(18, 40)", "readout(40)"}));
        EXPECT_STREQ(dvk_vcm_getCurrentName(dvk_ce_getState()->vcms), "vcm_menu");
    });
}

// Twenty-one on an item whose select replaces the module shown (a number
// of the location list chosen: the call's completion takes the stack over)
// goes on as the select would, with the module it left: stepping back from
// that module emptied the stack, and the session lived on without one, so
// the next event stopped the process.
TEST_F(CeSession, TwentyOneOnAnItemWhoseSelectReplacesTheModuleGoesOnWithTheNewOne)
{
    startSession();
    s_items = ScriptedModule{};
    s_items.vtable.GetPrompt = longPrompt;
    ScriptedModule& menu = spec();
    menu.etable = {{DVK_UI_EVENT_SELECT, [](dvk_vcm_Session* vcms, dvk_ui_Event event, int32_t index,
                                            dvk_msg_Message** message) {
                        recordEvent(vcms, event, index, message);
                        dvk_vcm_clearStack(vcms);
                        return dvk_vcm_push(vcms, newScriptedModule(vcms, &s_items, "vcm_items", -1, false));
                    }}};
    push(&menu, "vcm_menu");
    runOnVr([] {
        receiveTwentyOne(4, 3);
        ASSERT_EQ(dvk_vcm_done(dvk_ce_getState()->vcms), 0);
        EXPECT_STREQ(dvk_vcm_getCurrentName(dvk_ce_getState()->vcms), "vcm_items");
        EXPECT_EQ(scriptedCalls(), (std::vector<std::string>{"event(18, 4)", "prompt"}));
        EXPECT_EQ(dvk_ce_getState()->promptStage, 1);
    });
}

// Twenty-one selects the item read out to read out where it leads; when
// that select ends the dialog (a confirmation's yes calls), nothing is read
// out and the dialog ends as after any select: its final message reaches the
// application and the session is over, instead of the message being dropped
// and the session left without a module.
TEST_F(CeSession, TwentyOneOnAnItemThatEndsTheDialogEndsItAsASelectWould)
{
    startSession();
    ScriptedModule& confirm = spec();
    confirm.etable = {{DVK_UI_EVENT_SELECT, [](dvk_vcm_Session* vcms, dvk_ui_Event, int32_t,
                                               dvk_msg_Message** message) {
                           return dvk_vcm_exitWith(vcms, DVK_APP_SUCCESS, message);
                       }}};
    push(&confirm, "vcm_confirm");
    ceAnswers().lines.clear();
    runOnVr([] { receiveTwentyOne(0, 0); });
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(answers(), (std::vector<std::string>{"exit 0 ctx"}));
    EXPECT_FALSE(sessionRuns());
}

std::vector<uint8_t> s_amr;
dvk_prompt_Stream* s_stream = nullptr;

TEST_F(CeSession, AnEventStoppingAListThatPlaysAStreamEndsTheStreamWhileItIsQueued)
{
    s_amr = amrJoined(amrToneFrames(100, MR122));
    startSession();
    ScriptedModule& listen = spec();
    listen.hasConstraints = true;
    listen.constraints = {&yesno_constraint};
    // A stream whose data keeps coming: it is never finalised here.
    listen.vtable.GetPrompt = [](dvk_vcm_Session*, dvk_prompt_List* prompts, dvk_prompt_Table*) {
        s_stream = dvk_prompt_addStreamingVocData(prompts, DVK_OEM_AUDIO_VOCTYPE_AMR, 0);
        dvk_prompt_updateStreamingVocData(prompts, s_stream, s_amr.data(), static_cast<int32_t>(s_amr.size()));
        return 0;
    };
    listen.etable = {{DVK_UI_EVENT_NEXT, recordEvent}};
    push(&listen, "vcm_listen");
    runOnVr([] { receiveEvent(DVK_UI_EVENT_SKIP, 0); });
    // The list's play message has run: the stream is queued in the audio.
    runOnVr([] {
        dvk_ce_State* state = dvk_ce_getState();
        ASSERT_EQ(state->promptStage, 1);
        dvk_prompt_List* streaming = state->prompts;
        ASSERT_NE(streaming, nullptr);
        receiveEvent(DVK_UI_EVENT_NEXT, 0);
        EXPECT_NE(state->prompts, streaming);
        EXPECT_EQ(dvk_ce_stopAudioAndRecog(), 0);
    });
    settle();
    EXPECT_TRUE(sessionRuns());
}

TEST_F(CeSession, StoppingTheAudioAnywhereAroundTheEndOfAListLeaksNothing)
{
    captureFrom(std::vector<int16_t>(80000, 100));
    startSession();
    ScriptedModule& listen = spec();
    listen.hasConstraints = true;
    listen.constraints = {&yesno_constraint};
    listen.vtable.GetPrompt = [](dvk_vcm_Session*, dvk_prompt_List* prompts, dvk_prompt_Table*) {
        dvk_prompt_addEarcon(prompts, 0);
        return 0;
    };
    push(&listen, "vcm_listen");
    const long before = dvk_mem_liveBlocks();
    // The earcon plays for 160 ms: the stops fall before, at and after its
    // end, while its done message is on its way.
    for (int ms = 0; ms <= 400; ms += 20) {
        SCOPED_TRACE(ms);
        runOnVr([] { receiveEvent(DVK_UI_EVENT_SKIP, 0); });
        waitFor([] { return false; }, std::chrono::milliseconds(ms));
        runOnVr([] { EXPECT_EQ(dvk_ce_stopAudioAndRecog(), 0); });
        settle();
        runOnVr([] {
            EXPECT_EQ(dvk_ce_getState()->prompts, nullptr);
            EXPECT_EQ(dvk_ce_getState()->listen.recording, 0);
        });
        expectEveryBlockBackOnceTheAudioStops(before);
    }
}

// Prompts of an earcon, synthesis, a recorded prompt and synthesis again
// (made ahead while the prompt plays).
int mixedPrompts(dvk_prompt_List* prompts, dvk_prompt_Table* table)
{
    const dvk_ucs2_Char ann[] = {'A', 'n', 'n', 0};
    dvk_prompt_addEarcon(prompts, 0);
    dvk_prompt_addText(prompts, ann);
    dvk_prompt_addPrompt(prompts, table, 5);
    dvk_prompt_addText(prompts, ann);
    return dvk_prompt_checkErrorFlag(prompts);
}

// A step of a session with the suite thread's n-th allocation failing, for
// every n: a transaction from its prompts through listening to the result,
// an event during the prompts and the transaction it starts, a menu
// readout. The application hears 4 once, or the step ends as it would; an
// abort then ends the session and every block comes back.
TEST_F(CeSession, EveryAllocationFailingInTurnInAStepAnswersFourOrEndsAndLeaksNothing)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    create();
    settle();
    const long before = dvk_mem_liveBlocks();
    ScriptedModule& listen = spec();
    listen.hasConstraints = true;
    listen.constraints = {&yesno_constraint};
    listen.vtable.GetPrompt = [](dvk_vcm_Session*, dvk_prompt_List* prompts, dvk_prompt_Table* table) {
        return mixedPrompts(prompts, table);
    };
    listen.etable = {{DVK_UI_EVENT_NEXT, recordEvent}};
    ScriptedModule& menu = spec();
    menu.vtable.GetMenuReadoutPrompt = [](dvk_vcm_Session*, dvk_prompt_List* prompts, dvk_prompt_Table* table,
                                          int32_t) {
        scriptedCalls().push_back("readout");
        return mixedPrompts(prompts, table);
    };
    const auto listened = [] { return called("vcm_listen.handleResult(-1)"); };
    const auto readOut = [] {
        bool over = false;
        runOnVr([&] { over = dvk_ce_getState()->prompts == nullptr; });
        return called("readout") && over;
    };
    const struct {
        const char* what;
        ScriptedModule* module;
        const char* name;
        std::function<void()> before;  // on "VR", memory not yet short
        int32_t event;                 // handled with memory short; -1: a transaction starts
        std::function<bool()> ended;
    } steps[] = {
        {"a transaction", &listen, "vcm_listen", [] {}, -1, listened},
        {"an event during the prompts", &listen, "vcm_listen", [] { dvk_ce_startTransaction(); },
         DVK_UI_EVENT_NEXT, listened},
        {"a menu readout", &menu, "vcm_menu", [] { dvk_settings_setPromptMode(3); }, DVK_UI_EVENT_SET_FOCUS,
         readOut},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        for (long n = 0;; ++n) {
            SCOPED_TRACE(n);
            dvk_msg_Message* event = nullptr;
            const std::vector<std::string> heard = stepShortOfMemory(
                n, step.module, step.name,
                [&] {
                    step.before();
                    if (step.event >= 0)
                        event = dvk_ce_newHandleEventMsg(static_cast<dvk_ui_Event>(step.event), 1);
                },
                [&] {
                    if (event != nullptr)
                        dvk_msg_receive(event);
                    else
                        dvk_ce_startTransaction();
                },
                step.ended);
            abortSession(before);
            if (heard.empty())
                break;
            ASSERT_LT(n, 2000);
        }
    }
}

// A module step that fails after emptying the stack, as an exit whose
// notification cannot be made does.
int emptyAndFail(dvk_vcm_Session* vcms)
{
    dvk_vcm_clearStack(vcms);
    return 1;
}

// A step that fails with the dialog already over (its stack empty) reports
// 4 and ends the session: a session left without a module would meet the
// next event, prompt end or result with nothing to hand it to.
TEST_F(CeSession, AStepThatFailsWithTheDialogOverEndsTheSession)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    create();
    ScriptedModule& event = spec();
    event.etable = {{DVK_UI_EVENT_NEXT, [](dvk_vcm_Session* vcms, dvk_ui_Event, int32_t, dvk_msg_Message**) {
                         return emptyAndFail(vcms);
                     }}};
    ScriptedModule& continuation = spec();
    continuation.vtable.GetContinuation = [](dvk_vcm_Session* vcms, dvk_msg_Message**, dvk_msg_Address*,
                                             dvk_msg_Address) { return emptyAndFail(vcms); };
    ScriptedModule& result = spec();
    result.hasConstraints = true;
    result.constraints = {&yesno_constraint};
    result.vtable.handleResult = [](dvk_vcm_Session* vcms, dvk_nbest_List* nbest, dvk_msg_Message**, int32_t) {
        dvk_nbest_destroy(&nbest);
        return emptyAndFail(vcms);
    };
    const struct {
        const char* what;
        ScriptedModule* module;
        std::function<void()> step;  // on "VR"
    } rows[] = {
        {"an event", &event, [] { receiveEvent(DVK_UI_EVENT_NEXT, 0); }},
        {"a continuation", &continuation, [] { dvk_ce_startTransaction(); }},
        {"a result", &result, [] { dvk_ce_startTransaction(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        startCmdRecog(&s_context);
        ASSERT_TRUE(waitFor([] { return sessionRuns(); }));
        settle();
        push(row.module, "vcm_failing");
        ceAnswers().lines.clear();
        runOnVr(row.step);
        ASSERT_TRUE(answered(1));
        settle();
        EXPECT_EQ(answers(), (std::vector<std::string>{"exit 4 ctx"}));
        EXPECT_FALSE(sessionRuns());
        runOnVr([] { receiveEvent(DVK_UI_EVENT_EXIT, 0); });
        EXPECT_EQ(answers(), (std::vector<std::string>{"exit 4 ctx"}));
    }
}

TEST_F(CeSession, AnEventWithoutEngineOrSessionStillLowersThePendingCount)
{
    create();
    ASSERT_EQ(dvk_ui_sendEvent(DVK_UI_EVENT_NEXT, 0), 0);
    ASSERT_EQ(dvk_ui_sendEvent(DVK_UI_EVENT_EXIT, 0), 0);
    settle();
    EXPECT_EQ(dvk_ce_getPendingEventCount(), 0);
}

TEST_F(CeSession, AbortEndsTheSessionWithCodeOneAndANewStartWorks)
{
    startSession();
    ceAnswers().lines.clear();
    ASSERT_EQ(dvk_app_abort(onAbort, nullptr), 0);
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(answers(), (std::vector<std::string>{"exit 1 ctx", "abort 0"}));
    EXPECT_FALSE(sessionRuns());
    startCmdRecog(&s_context);
    EXPECT_TRUE(waitFor([] { return sessionRuns(); }));
}

// One session at a time: a start while one runs ends it as an abort would,
// so its application hears its end, and the new requester's session runs.
TEST_F(CeSession, AStartWhileASessionRunsEndsItWithCodeOneAndRunsTheNewOne)
{
    startSession();
    ceAnswers().lines.clear();
    startCmdRecog(nullptr);
    ASSERT_TRUE(answered(1));
    settle();
    EXPECT_EQ(answers(), (std::vector<std::string>{"exit 1 ctx"}));
    ASSERT_TRUE(sessionRuns());
    runOnVr([] { EXPECT_EQ(dvk_ce_getState()->vcms->userContext, nullptr); });
    ceAnswers().lines.clear();
    ASSERT_EQ(dvk_app_abort(onAbort, nullptr), 0);
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(answers(), (std::vector<std::string>{"exit 1", "abort 0"}));
}

// An abort that arrives during the grammar build waits for the build to
// stop; a start taken meanwhile (a tap right after the stop) belongs to a
// later session, which the abort must leave running. The messages are
// received in order on "VR" while the build's next step is still queued.
// The later start builds the stopped grammars again.
TEST_F(CeSession, AnAbortWaitingForTheBuildToStopLeavesAStartTakenAfterItRunning)
{
    struct Case {
        bool sessionAtAbort;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {false, {"create 6", "abort 0", "create 0"}},
        // The earlier session ends by the later start, once.
        {true, {"create 6", "exit 1 ctx", "abort 0", "create 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sessionAtAbort);
        std::vector<dvk_msg_Message*> requests;
        if (c.sessionAtAbort)
            requests.push_back(startMessage(&s_context, DVK_CE_MODE_CMD_RECOG));
        requests.push_back(dvk_ce_newAbortMsg(onAbort, nullptr));
        requests.push_back(startMessage(nullptr, DVK_CE_MODE_CMD_RECOG));
        receiveDuringTheBuild(requests);
        ASSERT_TRUE(waitFor([] { return !answers().empty() && answers().back() == "abort 0"; }));
        settle();
        EXPECT_EQ(answers(), c.heard);
        ASSERT_TRUE(sessionRuns()) << "the abort ended the later start's session";
        runOnVr([] { EXPECT_EQ(dvk_ce_getState()->vcms->userContext, nullptr); });
    }
}

// A start of a mode that stops the grammar build first waits for it; an
// abort or another start that comes meanwhile ends that waiting start as
// it would end its session: its application hears code 1, and no session
// of it begins once the build has stopped. A start of command recognition
// builds the stopped grammars again.
TEST_F(CeSession, AnAbortOrAStartEndsAStartStillWaitingForTheBuildToStop)
{
    struct Case {
        bool abort;  // else a start of command recognition
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {true, {"create 6", "exit 1 ctx", "abort 0"}},
        {false, {"create 6", "exit 1 ctx", "create 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.abort);
        receiveDuringTheBuild({startMessage(&s_context, DVK_CE_MODE_ADAPTATION_MENU),
                               c.abort ? dvk_ce_newAbortMsg(onAbort, nullptr)
                                       : startMessage(nullptr, DVK_CE_MODE_CMD_RECOG)});
        // The build's stop is what the waiting start was waiting for (a start
        // of command recognition runs it again, to its end).
        ASSERT_TRUE(waitFor([] {
            bool stopped = false;
            runOnVr([&] { stopped = dvk_ce_getState()->vre->rebuildInProgress == 0; });
            return stopped;
        }));
        settle();
        EXPECT_EQ(answers(), c.heard);
        EXPECT_FALSE(called("newAdaptation")) << "the waiting start's session began";
        EXPECT_EQ(sessionRuns(), !c.abort);
        if (!c.abort)
            runOnVr([] { EXPECT_EQ(dvk_ce_getState()->vcms->userContext, nullptr); });
    }
}

// Another abort or a destroy that comes while an abort waits for the
// grammar build to stop: every requester hears its own answer once.
TEST_F(CeSession, AnAbortWaitingForTheBuildIsAnsweredOnceWhatComesAfterIt)
{
    using Make = dvk_msg_Message* (*)();
    struct Case {
        const char* name;
        Make second;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {"abort",
         [] {
             return dvk_ce_newAbortMsg(
                 [](dvk_app_CompletionCode code, void*) { ceAnswers().add("second abort " + std::to_string(code)); },
                 nullptr);
         },
         {"create 6", "exit 1 ctx", "abort 0", "second abort 0"}},
        {"destroy", [] { return dvk_ce_newDestroyMsg(onDestroy, nullptr); },
         {"create 6", "abort 0", "destroy 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        receiveDuringTheBuild({startMessage(&s_context, DVK_CE_MODE_CMD_RECOG), dvk_ce_newAbortMsg(onAbort, nullptr),
                               c.second()});
        ASSERT_TRUE(waitFor([&] { return answers().size() >= c.heard.size(); }));
        // The build's queued step runs out before anything more is heard.
        settle();
        EXPECT_EQ(answers(), c.heard);
        EXPECT_FALSE(sessionRuns());
    }
}

// A destroy that comes while another waits for the grammar build to stop:
// the engine goes, and each requester hears its own answer once, the
// waiting one first.
TEST_F(CeSession, ADestroyWaitingForTheBuildIsAnsweredWhenAnotherDestroyComes)
{
    receiveDuringTheBuild(
        {startMessage(&s_context, DVK_CE_MODE_CMD_RECOG), dvk_ce_newDestroyMsg(onDestroy, nullptr),
         dvk_ce_newDestroyMsg(
             [](dvk_app_CompletionCode code, void*) { ceAnswers().add("second destroy " + std::to_string(code)); },
             nullptr)});
    ASSERT_TRUE(waitFor([] {
        const std::vector<std::string> heard = answers();
        return std::find(heard.begin(), heard.end(), "second destroy 0") != heard.end();
    }));
    // The build's queued step runs out before anything more is heard.
    settle();
    EXPECT_EQ(answers(), (std::vector<std::string>{"create 6", "destroy 0", "second destroy 0"}));
    runOnVr([] { EXPECT_EQ(dvk_ce_getState(), nullptr); });
}

// A create that comes while a destroy waits for the grammar build to stop
// (after one more destroy or not) makes a new engine once the old one has
// gone: it is not answered as already created, and the old engine's end
// does not take the new one with it.
TEST_F(CeSession, ACreateAfterADestroyWaitingForTheBuildMakesANewEngine)
{
    const auto secondDestroy = [](dvk_app_CompletionCode code, void*) {
        ceAnswers().add("second destroy " + std::to_string(code));
    };
    struct Case {
        bool twoDestroys;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {false, {"create 6", "destroy 0", "create 6", "create 0"}},
        {true, {"create 6", "destroy 0", "second destroy 0", "create 6", "create 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.twoDestroys);
        std::vector<dvk_msg_Message*> requests = {dvk_ce_newDestroyMsg(onDestroy, nullptr)};
        if (c.twoDestroys)
            requests.push_back(dvk_ce_newDestroyMsg(secondDestroy, nullptr));
        requests.push_back(dvk_ce_newCreateMsg(onCreate, nullptr));
        receiveDuringTheBuild(requests);
        ASSERT_TRUE(waitFor([&] { return answers().size() >= c.heard.size(); }));
        settle();
        EXPECT_EQ(answers(), c.heard);
        bool engine = false;
        runOnVr([&] { engine = dvk_ce_getState() != nullptr && dvk_ce_getState()->destroying == 0; });
        EXPECT_TRUE(engine) << "the new engine is gone";
    }
}

// An abort with the suite thread's n-th allocation failing, for every n:
// the application always hears of it (its answer, or 4 on its callback)
// and the session is over; it never waits for an answer that was dropped.
TEST_F(CeSession, AnAbortShortOfMemoryIsStillAnswered)
{
    create();
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        startCmdRecog(&s_context);
        ASSERT_TRUE(waitFor([] { return sessionRuns(); }));
        settle();
        ceAnswers().lines.clear();
        dvk_msg_Message* abort = dvk_ce_newAbortMsg(onAbort, nullptr);
        ASSERT_NE(abort, nullptr);
        abort->sender = dvk_msg_getMyAddr();
        dvk_ce_setOutOfMemoryTarget(onAbort, nullptr);
        runOnVr([&] {
            dvk_mem_failAfterOnThisThread(n);
            dvk_msg_receive(abort);
            dvk_mem_failAfterOnThisThread(-1);
        });
        EXPECT_TRUE(waitFor([] {
            const std::vector<std::string> heard = answers();
            return std::find(heard.begin(), heard.end(), "abort 0") != heard.end() ||
                   std::find(heard.begin(), heard.end(), "abort 4") != heard.end();
        })) << ::testing::PrintToString(answers());
        settle();
        EXPECT_FALSE(sessionRuns());
        if (answers() == std::vector<std::string>{"exit 1 ctx", "abort 0"})
            break;
        ASSERT_LT(n, 2000);
    }
}

TEST_F(CeSession, ExitOnTheUpdateScreenBeforeTheBuildEndsPostsNothingWhenItEnds)
{
    create();
    ceAnswers().lines.clear();
    runOnVr([] {
        dvk_ce_setWaitingForUpdateContactsComplete(1);
        dvk_ce_getState()->rebuildDeferred = 1;
        EXPECT_EQ(dvk_ce_startUpdateContacts(), 0);
    });
    ASSERT_TRUE(answered(1));
    EXPECT_EQ(answers(), (std::vector<std::string>{"create 0"}));
    settle();
    EXPECT_EQ(dvk_ce_getPendingEventCount(), 0) << "no event posted for a screen that is gone";
    runOnVr([] { EXPECT_EQ(dvk_ce_getState()->waitingForContactsUpdate, 0); });
}

// The end of a grammar build the update screen waits for reaches it as
// event 5; with the n-th allocation of the suite thread failing, for every
// n, it does, or the application hears 4: the screen is never left waiting
// for an event nobody sends. The build fails at its first engine call, so
// that few allocations lie before the event.
TEST_F(CeSession, TheUpdateScreenHearsTheBuildsEndOrTheApplicationHearsFour)
{
    startSession();
    ScriptedModule& update = spec();
    update.etable = {{DVK_UI_EVENT_NEXT, recordEvent}};
    const auto heardFour = [] {
        const std::vector<std::string> heard = answers();
        return std::find(heard.begin(), heard.end(), "exit 4 ctx") != heard.end();
    };
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        push(&update, "vcm_updateContacts");
        ceAnswers().lines.clear();
        // Each out-of-memory report goes to the last requester once.
        dvk_ce_setOutOfMemoryTarget(onExit, &s_context);
        int refused = 0;
        runOnVr([n, &refused] {
            scriptedCalls().clear();
            fakeBrevit().results["FindConstraint"] = {EBrevit_EngineError};
            dvk_ce_setWaitingForUpdateContactsComplete(1);
            dvk_ce_getState()->rebuildDeferred = 1;
            dvk_mem_failAfterOnThisThread(n);
            refused = dvk_ce_startUpdateContacts();
        });
        const bool ended = waitFor([&] { return refused != 0 || called("event(5, 0)") || heardFour(); });
        settle();
        runOnVr([] { dvk_mem_failAfterOnThisThread(-1); });
        ASSERT_TRUE(ended) << ::testing::PrintToString(answers());
        if (refused == 0 && called("event(5, 0)") && !heardFour())
            break;
        ASSERT_LT(n, 2000);
    }
}

// The stored adapted models, or "(none)".
std::string adaptedModels()
{
    char* name = dvk_lang_getRecognitionAdaptedModelFileName(5);
    const std::string path = suiteRecordPath(name);
    dvk_mem_dealloc(&name);
    if (!std::filesystem::exists(path))
        return "(none)";
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class CeAdaptation : public CeSession {
protected:
    // One adaptation utterance recorded from the microphone, to its end.
    void adaptOnce()
    {
        size_t before = 0;
        runOnVr([&] {
            before = fakeBrevit().calls.size();
            dvk_ce_startAdaptation();
            dvk_msg_Message* message = dvk_ce_getStartAdaptationMsg(dvk_ucs2_cvtFromLatin1("call home"));
            ASSERT_NE(message, nullptr);
            dvk_msg_send(message, dvk_msg_getDvkAddr());
        });
        ASSERT_TRUE(waitFor([&] {
            bool over = false;
            runOnVr([&] {
                over = !fakeBrevitCalls(before, {"StopRecognizing"}).empty() && !dvk_ce_getState()->adapting;
            });
            return over;
        }));
        settle();
    }
};

TEST_F(CeAdaptation, AnUtteranceEndsWithNextOrWithCancelWhenTheRecogniserCannotUseIt)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    startSession();
    ScriptedModule& adapt = spec();
    adapt.etable = {{DVK_UI_EVENT_NEXT, recordEvent}, {DVK_UI_EVENT_CANCEL, recordEvent}};
    push(&adapt, "vcm_adaptation_pleasesay");
    const struct {
        EBrevit stop;
        std::string event;
    } rows[] = {{EBrevit_OK, "event(5, 0)"}, {EBrevit_UtteranceNotUsable, "event(10, 0)"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stop);
        runOnVr([&] {
            scriptedCalls().clear();
            fakeBrevit().results["StopRecognizing"] = {row.stop};
        });
        adaptOnce();
        EXPECT_TRUE(waitFor([&] { return called(row.event); })) << ::testing::PrintToString(scriptedCalls());
        runOnVr([] { EXPECT_EQ(scriptedCalls().size(), 1u); });
    }
}

// While a phrase is being recorded, the engine alone says how it went, with
// NEXT or CANCEL once the recording has stopped. The same event from the
// phone in the meantime neither stops the recording nor reaches the module
// as a verdict; the engine's own answer then does, once.
TEST_F(CeAdaptation, ANextOrCancelFromThePhoneDuringARecordingIsNoVerdict)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    startSession();
    ScriptedModule& adapt = spec();
    adapt.etable = {{DVK_UI_EVENT_NEXT, recordEvent}, {DVK_UI_EVENT_CANCEL, recordEvent}};
    push(&adapt, "vcm_adaptation_pleasesay");
    for (dvk_ui_Event stray : {DVK_UI_EVENT_NEXT, DVK_UI_EVENT_CANCEL}) {
        SCOPED_TRACE(stray);
        runOnVr([&] {
            scriptedCalls().clear();
            fakeBrevit().results["StopRecognizing"] = {EBrevit_OK};
            dvk_ce_startAdaptation();
            dvk_msg_Message* message = dvk_ce_getStartAdaptationMsg(dvk_ucs2_cvtFromLatin1("call home"));
            ASSERT_NE(message, nullptr);
            dvk_msg_receive(message);
            ASSERT_EQ(dvk_ce_getState()->adapting, 1);
            // In the same step: the recording cannot have ended yet.
            receiveEvent(stray, 0);
            EXPECT_TRUE(scriptedCalls().empty()) << ::testing::PrintToString(scriptedCalls());
            EXPECT_EQ(dvk_ce_getState()->adapting, 1);
        });
        ASSERT_TRUE(waitFor([] { return called("event(5, 0)"); })) << ::testing::PrintToString(scriptedCalls());
        settle();
        runOnVr([] { EXPECT_EQ(scriptedCalls(), std::vector<std::string>{"event(5, 0)"}); });
    }
}

// An utterance whose recognition the recogniser cannot start leaves nothing
// marked as listening: the application hears 4, and a skip on the screen
// starts its transaction again rather than waiting for an utterance that
// never comes.
TEST_F(CeAdaptation, AnUtteranceTheRecogniserCannotStartLeavesNothingListening)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    startSession();
    ScriptedModule& adapt = spec();
    adapt.vtable.Init = [](dvk_vcm_Session*) {
        scriptedCalls().push_back("init");
        return 0;
    };
    push(&adapt, "vcm_adaptation_pleasesay");
    ceAnswers().lines.clear();
    dvk_ce_setOutOfMemoryTarget(onExit, &s_context);
    runOnVr([] {
        fakeBrevit().results["TokenizeU"] = {EBrevit_EngineError};
        dvk_ce_startAdaptation();
        dvk_msg_Message* message = dvk_ce_getStartAdaptationMsg(dvk_ucs2_cvtFromLatin1("call home"));
        ASSERT_NE(message, nullptr);
        dvk_msg_send(message, dvk_msg_getDvkAddr());
    });
    ASSERT_TRUE(answered(1));
    settle();
    EXPECT_EQ(answers(), (std::vector<std::string>{"exit 4 ctx"}));
    runOnVr([] {
        EXPECT_EQ(dvk_ce_getState()->adapting, 0);
        EXPECT_EQ(dvk_ce_getState()->listen.recognising, 0);
        scriptedCalls().clear();
        receiveEvent(DVK_UI_EVENT_SKIP, 0);
        EXPECT_EQ(scriptedCalls(), (std::vector<std::string>{"init"}));
    });
}

// A recogniser that cannot be made again for an adaptation leaves the engine
// without one: the application hears 4, and what the session does next (a
// transaction, an abort) goes on without reaching for the missing one.
TEST_F(CeAdaptation, AfterTheRecogniserCouldNotBeMadeAgainTheSessionStillEnds)
{
    startSession();
    ScriptedModule& adapt = spec();
    adapt.hasConstraints = true;
    adapt.constraints = {&yesno_constraint};
    push(&adapt, "vcm_adaptation_pleasesay");
    ceAnswers().lines.clear();
    dvk_ce_setOutOfMemoryTarget(onExit, &s_context);
    runOnVr([] {
        fakeBrevit().results["CreateFromBinFile"] = {EBrevit_MemoryError};
        dvk_ce_startAdaptation();
        ASSERT_EQ(dvk_ce_getState()->vre, nullptr);
        EXPECT_EQ(dvk_ce_isSystemAdapted(), 0);
        EXPECT_EQ(dvk_ce_rebuildSingleConstraint(&yesno_constraint), 1);
        dvk_ce_getState()->rebuildDeferred = 1;
        EXPECT_EQ(dvk_ce_startUpdateContacts(), 1);
        EXPECT_EQ(dvk_ce_updateContactsComplete(), 1) << "no build runs";
        dvk_ce_startTransaction();
    });
    ASSERT_TRUE(answered(1));
    settle();
    EXPECT_EQ(answers(), (std::vector<std::string>{"exit 4 ctx"}));
    ceAnswers().lines.clear();
    ASSERT_EQ(dvk_app_abort(onAbort, nullptr), 0);
    ASSERT_TRUE(answered(2));
    EXPECT_EQ(answers(), (std::vector<std::string>{"exit 1 ctx", "abort 0"}));
}

// An adaptation utterance with the suite thread's n-th allocation failing,
// for every n: it ends with its event (next or cancel) or the application
// hears 4; ending the adaptation without saving and an abort then give
// every block back.
TEST_F(CeAdaptation, EveryAllocationFailingInTurnInAnUtteranceAnswersFourOrEndsAndLeaksNothing)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    create();
    settle();
    const long before = dvk_mem_liveBlocks();
    ScriptedModule& adapt = spec();
    adapt.etable = {{DVK_UI_EVENT_NEXT, recordEvent}, {DVK_UI_EVENT_CANCEL, recordEvent}};
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        dvk_ucs2_Char* phrase = nullptr;
        bool refused = false;  // the module then fails its step: 4 follows from there
        const std::vector<std::string> heard = stepShortOfMemory(
            n, &adapt, "vcm_adaptation_pleasesay", [&] { phrase = dvk_ucs2_cvtFromLatin1("call home"); },
            [&] {
                dvk_ce_startAdaptation();
                dvk_msg_Message* message = dvk_ce_getStartAdaptationMsg(phrase);
                refused = message == nullptr;
                if (message != nullptr)
                    dvk_msg_send(message, dvk_msg_getDvkAddr());
            },
            [&] { return refused || called("event(5, 0)") || called("event(10, 0)"); });
        runOnVr([] { dvk_ce_endAdaptationSession(0); });
        abortSession(before);
        refused = refused || !heard.empty();
        if (!refused)
            break;
        ASSERT_LT(n, 2000);
    }
}

// The phrase goes with the message: one that cannot be made frees it, once.
TEST_F(CeAdaptation, AStartThatCannotBeMadeFreesItsPhraseOnce)
{
    create();
    runOnVr([] {
        dvk_ucs2_Char* phrase = dvk_ucs2_cvtFromLatin1("call home");
        ASSERT_NE(phrase, nullptr);
        dvk_mem_failAfterOnThisThread(0);
        EXPECT_EQ(dvk_ce_getStartAdaptationMsg(phrase), nullptr);
        dvk_mem_failAfterOnThisThread(-1);
    });
}

// An abort abandons an adaptation it finds open, read phrases or none: the
// readings are dropped, and the next command session listens and is heard.
TEST_F(CeAdaptation, AnAbortAbandonsTheAdaptationAndTheNextSessionListens)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    const struct {
        const char* name;
        bool read;
    } rows[] = {{"a phrase read", true}, {"no phrase read", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ceAnswers().lines.clear();
        startSession();
        ScriptedModule& adapt = spec();
        adapt.etable = {{DVK_UI_EVENT_NEXT, recordEvent}, {DVK_UI_EVENT_CANCEL, recordEvent}};
        push(&adapt, "vcm_adaptation_pleasesay");
        if (row.read)
            adaptOnce();
        else
            runOnVr([] { dvk_ce_startAdaptation(); });
        size_t from = 0;
        runOnVr([&] { from = fakeBrevit().calls.size(); });
        ceAnswers().lines.clear();
        ASSERT_EQ(dvk_app_abort(onAbort, nullptr), 0);
        ASSERT_TRUE(answered(2));
        EXPECT_EQ(answers(), (std::vector<std::string>{"exit 1 ctx", "abort 0"}));
        runOnVr([&] {
            EXPECT_EQ(dvk_ce_getState()->adaptationMode, 0);
            if (row.read) {
                EXPECT_EQ(fakeBrevitCalls(from, {"EndEnrollmentSession"}),
                          std::vector<std::string>{"EndEnrollmentSession(1)"});
            }
        });
        EXPECT_EQ(adaptedModels(), "(none)") << "an abandoned adaptation keeps nothing";

        ceAnswers().lines.clear();
        startCmdRecog(&s_context);
        ASSERT_TRUE(waitFor([] { return sessionRuns(); }));
        settle();
        ScriptedModule& listen = spec();
        listen.hasConstraints = true;
        listen.constraints = {&yesno_constraint};
        push(&listen, "vcm_listen");
        runOnVr([] { scriptedCalls().clear(); });
        ASSERT_NE(dvk_ui_sendEvent(DVK_UI_EVENT_SKIP, 0), 1);
        ASSERT_TRUE(waitFor([] { return called("vcm_listen.handleResult(-1)") || !answers().empty(); }));
        settle();
        EXPECT_TRUE(called("vcm_listen.handleResult(-1)")) << ::testing::PrintToString(scriptedCalls());
        EXPECT_EQ(answers(), std::vector<std::string>{});
        destroyEngine();
    }
}

// A step that leaves the adaptation's phrases another way than theirs (help
// plays the tutorial, whatever the state) abandons the adaptation: the
// readings are dropped and the state it leads to listens and is heard.
TEST_F(CeAdaptation, LeavingThePhrasesForTheTutorialAbandonsTheAdaptation)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    startSession();
    ScriptedModule& adapt = spec();
    adapt.etable = {{DVK_UI_EVENT_NEXT, recordEvent}, {DVK_UI_EVENT_CANCEL, recordEvent}};
    push(&adapt, "vcm_adaptation_pleasesay");
    adaptOnce();
    ScriptedModule& tutorial = spec();
    tutorial.hasConstraints = true;
    tutorial.constraints = {&yesno_constraint};
    scriptedUseSpec("newTutorial", &tutorial);
    size_t from = 0;
    runOnVr([&] {
        from = fakeBrevit().calls.size();
        scriptedCalls().clear();
    });
    ceAnswers().lines.clear();
    ASSERT_NE(dvk_ui_sendEvent(DVK_UI_EVENT_HELP, 0), 1);
    ASSERT_TRUE(waitFor([] { return called("vcm_tutorial.handleResult(-1)") || !answers().empty(); }));
    settle();
    scriptedUseSpec("newTutorial", nullptr);
    EXPECT_TRUE(called("vcm_tutorial.handleResult(-1)")) << ::testing::PrintToString(scriptedCalls());
    EXPECT_EQ(answers(), std::vector<std::string>{});
    runOnVr([&] {
        EXPECT_EQ(dvk_ce_getState()->adaptationMode, 0);
        EXPECT_EQ(fakeBrevitCalls(from, {"EndEnrollmentSession"}), std::vector<std::string>{"EndEnrollmentSession(1)"});
    });
    EXPECT_EQ(adaptedModels(), "(none)") << "an abandoned adaptation keeps nothing";
}

TEST_F(CeAdaptation, AnEndWithSaveStoresTheModelsAndAnAbandonedOneLeavesThemAsTheyWere)
{
    captureFrom(std::vector<int16_t>(8000, 100));
    create();
    adaptOnce();
    runOnVr([] { EXPECT_EQ(dvk_ce_endAdaptationSession(1), 0); });
    const std::string saved = adaptedModels();
    ASSERT_NE(saved, "(none)");
    adaptOnce();
    runOnVr([] {
        EXPECT_EQ(dvk_ce_getState()->adaptationMode, 1);
        EXPECT_EQ(dvk_ce_endAdaptationSession(0), 0);
        EXPECT_EQ(dvk_ce_getState()->adaptationMode, 0);
    });
    EXPECT_EQ(adaptedModels(), saved) << "backing out of a new adaptation keeps the old one";
    runOnVr([] { dvk_ce_resetAdaptation(); });
    EXPECT_EQ(adaptedModels(), "(none)");
}

}  // namespace
