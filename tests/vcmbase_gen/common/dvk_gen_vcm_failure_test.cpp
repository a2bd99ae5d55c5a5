// The failure states' screens by gate command, and their yes/no answers,
// in sessions with the root menu saved below.
#include "tests/vcmbase_gen/harness/dialog_harness.h"
#include "tests/vcmbase_gen/harness/recording_answers.h"

#include "core/utils/dvk_ucs2.h"
#include "tests/vcmbase_gen/vcm_callcmd/call_send_phonebook.h"

#include <gtest/gtest.h>

namespace {

using Log = std::vector<std::string>;

// Zero-terminated because it is passed without a length, unlike kAnnWords, whose count of 2 goes
// along with it. The text shows up in the screen bodies as "Ann" before a newline, and the word
// ids in the prompt log as "addWords 7 8".
const dvk_ucs2_Char kAnn[] = {u'A', u'n', u'n', 0};
const uint32_t kAnnWords[] = {7, 8};

// Fixture for driving one failure state at a time. A test calls enter() to put the state on
// screen, answers with result() or event(), then compares what take() returns. take() also empties
// the log, so each comparison covers only what happened since the previous one.
class FailureTest : public DialogHarness {
protected:
    void SetUp() override
    {
        DialogHarness::SetUp();
        recordAnswers(&notifications);
        feature(59, 1);
        configureGates(2);
        open();
    }
    // The root saved, then the state made under the gate command and run.
    void enter(int32_t gate, const std::function<dvk_vcm_Module*(dvk_vcm_Session*)>& make)
    {
        // Clearing the stack and resetting the state first lets a test call enter() repeatedly,
        // even after an answer has finished the session. The root goes in with pushAndSave, which
        // gives a later yes or BACK something saved to return to.
        dvk_vcm_clearStack(vcms);
        dvk_vcm_resetState(vcms);
        // A failed ASSERT in this helper only returns from enter(); the calling test carries on
        // and will then report mismatches of its own. Look at the first failure.
        ASSERT_EQ(dvk_vcm_pushAndSave(vcms, dvk_gen_vcm_newRoot(vcms, 0)), 0);
        // Set before make() runs, so the gate command is in place both while the state is built
        // and while it is stepped.
        dvk_vcm_setGateCmd(vcms, gate);
        ASSERT_EQ(dvk_vcm_push(vcms, make(vcms)), 0);
        // Drops whatever the pushes logged, so that the next take() begins with the "step" line of
        // the state under test.
        take();
        vcmDriverStep(&driver);
    }
    // Returns the first log line that does not begin with "step", which is the screen line of a
    // state just entered. It uses up the whole log, prompts included, so call it once per enter().
    // With no such line it returns "none", which then appears in the failure message.
    std::string firstScreen()
    {
        for (const std::string& line : take())
            if (line.rfind("step", 0) != 0)
                return line;
        return "none";
    }
    // Builds a recognition result with one entry holding one "yesno" value, whose text is made
    // from the string id. The tests use 100 for yes and 101 for no.
    static dvk_nbest_List* yesNo(int32_t stringId)
    {
        dvk_nbest_List* list = dvk_nbest_create(37, "yesno", 90);
        dvk_nbest_addEntry(list);
        const std::string digits = std::to_string(stringId);
        // The digits are plain ASCII, so copying them one by one into 16-bit characters is enough:
        // 100 becomes "String 100", the same form in which string ids appear in the expected
        // screen bodies.
        const std::u16string text = u"String " + std::u16string(digits.begin(), digits.end());
        dvk_nbest_addValueNoIds(list, 0, 26, "yesno", reinterpret_cast<const dvk_ucs2_Char*>(text.c_str()),
                                reinterpret_cast<const dvk_ucs2_Char*>(text.c_str()));
        return list;
    }
};

struct ScreenCase {
    const char* state;
    std::function<dvk_vcm_Module*(dvk_vcm_Session*)> make;
    std::vector<std::pair<int32_t, int32_t>> gateScreen;  // -1: the state has no screen there
};

TEST_F(FailureTest, ScreenIdsByGateCommand)
{
    // Each pair is a gate command and the screen id expected under it. Gates may share a screen,
    // as 1 and 16 do for no contacts, and the states do not accept the same gates: no locations
    // has 3 where the others have 16.
    const ScreenCase cases[] = {
        {"nomatch_listen", dvk_gen_vcm_newNoMatchFound, {{0, 5}, {1, 17}, {13, 88}, {16, 37}, {22, 74}}},
        {"nomatch_nonlisten", dvk_gen_vcm_newNoMatchNonListening, {{0, 6}, {1, 18}, {13, 89}, {16, 38}, {22, 75}}},
        {"nocontacts_listen", dvk_gen_vcm_newNoContactsAvailable, {{1, 34}, {13, 84}, {16, 34}}},
        {"nocontacts_nonlisten", dvk_gen_vcm_newNoContactsNonListening, {{1, 35}, {13, 85}, {16, 35}}},
        {"nolocations_listen", [](dvk_vcm_Session* s) { return dvk_gen_vcm_newNoLocations(s, kAnn, kAnnWords, 2); },
         {{1, 15}, {13, 86}, {3, 27}}},
        {"nolocations_nonlisten",
         [](dvk_vcm_Session* s) { return dvk_gen_vcm_newNoLocationsNonListening(s, kAnn, kAnnWords, 2); },
         {{1, 16}, {13, 87}, {3, 28}}},
    };
    for (const ScreenCase& c : cases)
        for (const auto& [gate, screen] : c.gateScreen) {
            SCOPED_TRACE(std::string(c.state) + " gate " + std::to_string(gate));
            enter(gate, c.make);
            const std::string line = firstScreen();
            // The space in front and the " title" behind pin the whole number. Looking for 5 finds
            // "listen 5 title 593" but neither "listen 15 title" nor the 593 that follows.
            EXPECT_NE(line.find(" " + std::to_string(screen) + " title"), std::string::npos) << line;
        }
}

TEST_F(FailureTest, NoMatchListenScreenAndPrompts)
{
    enter(0, dvk_gen_vcm_newNoMatchFound);
    // The complete log of one entry, in order: the step, the screen, the prompts between two
    // earcons, and last the start of listening. Other tests rely on this order when they skip two
    // lines to reach the prompts.
    EXPECT_EQ(take(), (Log{"step vcm_nomatch_listen",
                           "listen 5 title 593 body 254 image -1 bar 586 [278,271] keys 514/17 -1/0 492/4 start 0 "
                           "time 10000",
                           "addEarcon 5", "addPrompt 325", "addEarcon 2", "listen 37 38"}));
    // Not understood: asked again, with the re-entry prompt.
    result(nullptr);
    const Log again = take();
    // Skips the step and screen lines and compares the rest. The repeated question opens with
    // prompt 416 in place of earcon 5 and prompt 325, then listens as before.
    EXPECT_EQ(Log(again.begin() + 2, again.end()), (Log{"addPrompt 416", "addEarcon 2", "listen 37 38"}));
    // Twice: counts as no.
    result(nullptr);
    EXPECT_EQ(top(), "vcm_nomatch_nonlisten");
}

TEST_F(FailureTest, NoMatchListenYesGoesBackToTheSavedRoot)
{
    // The spoken word, the event and touching item 0 must all lead to the same place. The state is
    // entered afresh for each, since an answer leaves it.
    const std::function<void()> answers[] = {
        [&] { result(yesNo(100)); },
        [&] { event(DVK_UI_EVENT_YES); },
        [&] { event(DVK_UI_EVENT_SELECT, 0); },
    };
    for (const auto& answer : answers) {
        enter(0, dvk_gen_vcm_newNoMatchFound);
        answer();
        EXPECT_EQ(top(), "vcm_root");
        // The name alone would also match a root resumed partway through, so the state number is
        // checked too.
        EXPECT_EQ(dvk_vcm_current(vcms)->state, 0);
    }
    const std::function<void()> noes[] = {
        [&] { result(yesNo(101)); },
        [&] { event(DVK_UI_EVENT_NO); },
        [&] { event(DVK_UI_EVENT_SELECT, 1); },
    };
    for (const auto& no : noes) {
        enter(0, dvk_gen_vcm_newNoMatchFound);
        no();
        EXPECT_EQ(top(), "vcm_nomatch_nonlisten");
    }
}

// A listening question left unanswered ends the session as the root menu's
// timeout does, instead of leaving the screen waiting.
TEST_F(FailureTest, ListeningStatesTimeOut)
{
    const struct {
        const char* state;
        int32_t gate;
        std::function<dvk_vcm_Module*(dvk_vcm_Session*)> make;
    } rows[] = {
        {"vcm_nomatch_listen", 0, dvk_gen_vcm_newNoMatchFound},
        {"vcm_nocontacts_listen", 13, dvk_gen_vcm_newNoContactsAvailable},
        {"vcm_nolocations_listen", 13,
         [](dvk_vcm_Session* s) { return dvk_gen_vcm_newNoLocations(s, kAnn, kAnnWords, 2); }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.state);
        enter(r.gate, r.make);
        // Discards the opening screen and prompts, so the comparison below proves that the timeout
        // produces nothing beyond the earcon step and the exit.
        take();
        event(DVK_UI_EVENT_TIMEOUT);
        EXPECT_EQ(take(), (Log{"step vcm_timeoutEarcon", "addEarcon 4", "exit 2"}));
        EXPECT_EQ(dvk_vcm_done(vcms), 1);
        // The timeout has finished this session, so it is closed and a new one opened for the next
        // row. The last row does the same and leaves an open session behind.
        dvk_vcm_endSession(&vcms);
        open();
    }
}

TEST_F(FailureTest, YesNoReadOut)
{
    enter(1, dvk_gen_vcm_newNoContactsAvailable);
    // Collects the calls made on a prompt list for one menu item. Indexes count from 0 but are
    // spoken from 1, so index 0 gives "addMenuIndex 1" followed by string 278, the first entry of
    // the screen's [278,271] bar. Index 2 is past the two items and must add nothing.
    const auto readout = [&](int32_t index) {
        return sayInto([&](dvk_prompt_List* l) { return dvk_vcm_getMenuReadoutPrompt(vcms, l, index); }).calls;
    };
    EXPECT_EQ(readout(0), (Log{"addMenuIndex 1", "addStringId 278"}));
    EXPECT_EQ(readout(1), (Log{"addMenuIndex 2", "addStringId 271"}));
    EXPECT_TRUE(readout(2).empty());
}

TEST_F(FailureTest, NoContactsListenYesAsksToAddAContact)
{
    enter(1, dvk_gen_vcm_newNoContactsAvailable);
    EXPECT_EQ(take(), (Log{"step vcm_nocontacts_listen",
                           "listen 34 title 602 body 151 image -1 bar 586 [278,271] keys 497/14 -1/0 492/4 start 0 "
                           "time 10000",
                           "addEarcon 5", "addPrompt 351", "addPrompt 33", "addEarcon 2", "listen 37 38"}));
    result(yesNo(100));
    // Yes does not move to another state: the lookup is the only thing logged and the session is
    // done. The enter() below can still reuse it because it clears the stack and resets the state.
    EXPECT_EQ(take(), (Log{"lookup '' 0"}));
    EXPECT_EQ(dvk_vcm_done(vcms), 1);
    enter(1, dvk_gen_vcm_newNoContactsAvailable);
    event(DVK_UI_EVENT_NO);
    EXPECT_EQ(top(), "vcm_nocontacts_nonlisten");
}

TEST_F(FailureTest, NoLocationsListenUnderTheLookUpCommand)
{
    enter(13, [](dvk_vcm_Session* s) { return dvk_gen_vcm_newNoLocations(s, kAnn, kAnnWords, 2); });
    // The body is made of the contact's name, a newline and a string chosen by gate command: 156
    // here, 153 under gate 1. The name is spoken from its word ids, ahead of the two prompts.
    EXPECT_EQ(take(), (Log{"step vcm_nolocations_listen",
                           "listen 86 title 594 body \"Ann\nString 156\" image -1 bar 586 [278,271] keys 497/14 -1/0 "
                           "492/4 start 0 time 10000",
                           "addEarcon 5", "addWords 7 8", "addPrompt 327", "addPrompt 35", "addEarcon 2",
                           "listen 37 38"}));
    result(yesNo(100));
    EXPECT_EQ(take(), (Log{"lookup 'Ann' 0"}));
    EXPECT_EQ(dvk_vcm_done(vcms), 1);

    enter(13, [](dvk_vcm_Session* s) { return dvk_gen_vcm_newNoLocations(s, kAnn, kAnnWords, 2); });
    take();
    event(DVK_UI_EVENT_NO);
    EXPECT_EQ(top(), "vcm_nolocations_nonlisten");
    const Log log = take();
    // Guards log[1], the screen line after the step. Being a non-listening screen, it starts with
    // "text" and has no item bar or start index.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1], "text 87 title 594 body \"Ann\nString 150\" keys 491/22 -1/0 492/4 time 15000");
    // The add-contact key leads to the same lookup, with the same name, as a yes to the listening
    // question.
    event(DVK_UI_EVENT_ADD_CONTACT);
    EXPECT_EQ(take(), (Log{"lookup 'Ann' 0"}));
    EXPECT_EQ(dvk_vcm_done(vcms), 1);
}

// The no-locations question reads its two items out, asks again when
// nothing was understood, and takes a third miss as no.
TEST_F(FailureTest, NoLocationsListenReadsOutAndAsksAgain)
{
    enter(1, [](dvk_vcm_Session* s) { return dvk_gen_vcm_newNoLocations(s, kAnn, kAnnWords, 2); });
    take();
    const auto readout = [&](int32_t index) {
        return sayInto([&](dvk_prompt_List* l) { return dvk_vcm_getMenuReadoutPrompt(vcms, l, index); }).calls;
    };
    EXPECT_EQ(readout(0), (Log{"addMenuIndex 1", "addStringId 278"}));
    EXPECT_EQ(readout(1), (Log{"addMenuIndex 2", "addStringId 271"}));
    EXPECT_TRUE(readout(2).empty());
    // A negative index must add nothing either, just like one past the end.
    EXPECT_TRUE(readout(-1).empty());

    result(nullptr);
    const Log again = take();
    // Without this check, begin() + 2 could run past the end of a short log.
    ASSERT_GE(again.size(), 2u);
    EXPECT_EQ(Log(again.begin() + 2, again.end()), (Log{"addPrompt 34", "addEarcon 2", "listen 37 38"}));
    EXPECT_EQ(top(), "vcm_nolocations_listen");
    // A second empty result in a row is not asked about again; it moves on to the non-listening
    // state, as a no would.
    result(nullptr);
    EXPECT_EQ(top(), "vcm_nolocations_nonlisten");
}

TEST_F(FailureTest, AGateCommandOutsideTheTableDies)
{
    // The statement runs in a child process, so this session survives. The second argument is
    // matched against the child's error output, which must therefore name the state. Gate 0 is not
    // accepted by no contacts, 8 by no match, nor 16 by no locations, though 16 is fine for the
    // other two.
    EXPECT_DEATH(enter(0, dvk_gen_vcm_newNoContactsAvailable), "vcm_nocontacts_listen");
    EXPECT_DEATH(enter(8, dvk_gen_vcm_newNoMatchFound), "vcm_nomatch_listen");
    EXPECT_DEATH(enter(16, [](dvk_vcm_Session* s) { return dvk_gen_vcm_newNoLocations(s, kAnn, kAnnWords, 2); }),
                 "vcm_nolocations_listen");
}

// The non-listening no-locations prompt: by gate command and feature 62.
TEST_F(FailureTest, NoLocationsNonListenPrompts)
{
    const auto make = [](dvk_vcm_Session* s) { return dvk_gen_vcm_newNoLocationsNonListening(s, kAnn, kAnnWords, 2); };
    // Leaves out the step and screen lines, so only the prompts are compared.
    const auto prompts = [&] {
        const Log log = take();
        return Log(log.begin() + 2, log.end());
    };
    enter(13, make);
    EXPECT_EQ(prompts(), (Log{"addStringId 594", "addText Ann\nString 150"}));
    enter(1, make);
    EXPECT_EQ(prompts(), (Log{"addStringId 596", "addText Ann\nString 152"}));
    // Switched on only after the two checks above, which need it off. With it, the title's string
    // id gives way to an earcon, the name's words and a prompt; the body text stays the same.
    feature(62, 1);
    enter(1, make);
    EXPECT_EQ(prompts(), (Log{"addEarcon 5", "addWords 7 8", "addPrompt 330", "addText Ann\nString 152"}));
}

// Every state under the gate commands its row lists: the whole screen.
TEST_F(FailureTest, ScreensByGateCommand)
{
    useEmptyPhonebook();
    const auto nolocations = [](dvk_vcm_Session* s) { return dvk_gen_vcm_newNoLocations(s, kAnn, kAnnWords, 2); };
    const auto nolocationsNon = [](dvk_vcm_Session* s) {
        return dvk_gen_vcm_newNoLocationsNonListening(s, kAnn, kAnnWords, 2);
    };
    // Joined between the body and the keys, so its leading and trailing spaces matter. For gate 0,
    // "listen 5 title 593 body 254" + listen + tutorialBack + " start 0 time 10000" gives exactly
    // the line NoMatchListenScreenAndPrompts expects.
    const std::string listen = " image -1 bar 586 [278,271] ";
    const std::string helpBack = "keys 497/14 -1/0 492/4";
    // The key layouts differ only in their first pair. This one belongs to gate 0, in both
    // no-match states.
    const std::string tutorialBack = "keys 514/17 -1/0 492/4";
    const std::string addBack = "keys 491/22 -1/0 492/4";
    const struct {
        int32_t gate;
        std::function<dvk_vcm_Module*(dvk_vcm_Session*)> make;
        std::string screen;
    } rows[] = {
        {0, dvk_gen_vcm_newNoMatchFound, "listen 5 title 593 body 254" + listen + tutorialBack + " start 0 time 10000"},
        {1, dvk_gen_vcm_newNoMatchFound, "listen 17 title 593 body 254" + listen + helpBack + " start 0 time 10000"},
        {13, dvk_gen_vcm_newNoMatchFound, "listen 88 title 593 body 254" + listen + helpBack + " start 0 time 10000"},
        {16, dvk_gen_vcm_newNoMatchFound, "listen 37 title 593 body 254" + listen + helpBack + " start 0 time 10000"},
        {22, dvk_gen_vcm_newNoMatchFound, "listen 74 title 593 body 254" + listen + helpBack + " start 0 time 10000"},
        {0, dvk_gen_vcm_newNoMatchNonListening, "text 6 title 593 body \"String 211\" " + tutorialBack + " time 10000"},
        {1, dvk_gen_vcm_newNoMatchNonListening,
         "text 18 title 593 body \"String 257 String 155\" " + helpBack + " time 10000"},
        {13, dvk_gen_vcm_newNoMatchNonListening, "text 89 title 593 body \"String 257\" " + helpBack + " time 10000"},
        {16, dvk_gen_vcm_newNoMatchNonListening, "text 38 title 593 body \"String 257\" " + helpBack + " time 10000"},
        {22, dvk_gen_vcm_newNoMatchNonListening, "text 75 title 593 body \"String 215\" " + helpBack + " time 10000"},
        {1, dvk_gen_vcm_newNoContactsAvailable, "listen 34 title 602 body 151" + listen + helpBack + " start 0 time 10000"},
        {13, dvk_gen_vcm_newNoContactsAvailable, "listen 84 title 602 body 151" + listen + helpBack + " start 0 time 10000"},
        {16, dvk_gen_vcm_newNoContactsAvailable, "listen 34 title 602 body 151" + listen + helpBack + " start 0 time 10000"},
        {1, dvk_gen_vcm_newNoContactsNonListening, "text 35 title 602 body 154 " + addBack + " time 10000"},
        {13, dvk_gen_vcm_newNoContactsNonListening, "text 85 title 602 body 154 " + addBack + " time 10000"},
        {16, dvk_gen_vcm_newNoContactsNonListening, "text 35 title 602 body 154 " + addBack + " time 10000"},
        {1, nolocations, "listen 15 title 596 body \"Ann\nString 153\"" + listen + helpBack + " start 0 time 10000"},
        {13, nolocations, "listen 86 title 594 body \"Ann\nString 156\"" + listen + helpBack + " start 0 time 10000"},
        {1, nolocationsNon, "text 16 title 596 body \"Ann\nString 152\" " + addBack + " time 15000"},
        {13, nolocationsNon, "text 87 title 594 body \"Ann\nString 150\" " + addBack + " time 15000"},
    };
    // Compares the entire screen line, where ScreenIdsByGateCommand looks only at the id. A new
    // gate command needs a row in both tables.
    for (const auto& r : rows) {
        enter(r.gate, r.make);
        const std::string line = firstScreen();
        EXPECT_EQ(line, r.screen) << "gate " << r.gate;
    }
}

// BACK, and yes in the no-match state, with no saved state: the dialog
// manager pops the state, so the module pushed below it (or, with nothing
// below, a restarted root menu) takes over.
TEST_F(FailureTest, BackWithoutASavedStatePopsTheQuestion)
{
    const struct {
        const char* state;
        int32_t gate;
        std::function<dvk_vcm_Module*(dvk_vcm_Session*)> make;
    } rows[] = {
        {"vcm_nomatch_listen", 0, dvk_gen_vcm_newNoMatchFound},
        {"vcm_nocontacts_listen", 1, dvk_gen_vcm_newNoContactsAvailable},
        {"vcm_nolocations_listen", 13,
         [](dvk_vcm_Session* s) { return dvk_gen_vcm_newNoLocations(s, kAnn, kAnnWords, 2); }},
    };
    // The order counts: the loop below tries both answers for no match but only the first, BACK,
    // for the other two states, where yes starts a lookup and ends the session instead of popping.
    // That makes eight runs: four with a root below and four without.
    const std::function<void()> answers[] = {
        [&] { event(DVK_UI_EVENT_BACK); },
        [&] { result(yesNo(100)); },
    };
    for (const auto& r : rows)
        for (bool below : {true, false})
            for (size_t a = 0; a < (std::string(r.state) == "vcm_nomatch_listen" ? 2u : 1u); a++) {
                SCOPED_TRACE(std::string(r.state) + (below ? " over the root" : " alone") + " answer " +
                             std::to_string(a));
                // Set up by hand because enter() would save the root, and this test needs a
                // session with no saved state. For the same reason the root below is added with a
                // plain push.
                dvk_vcm_clearStack(vcms);
                dvk_vcm_resetState(vcms);
                if (below) {
                    ASSERT_EQ(dvk_vcm_push(vcms, dvk_gen_vcm_newRoot(vcms, 0)), 0);
                }
                dvk_vcm_setGateCmd(vcms, r.gate);
                ASSERT_EQ(dvk_vcm_push(vcms, r.make(vcms)), 0);
                vcmDriverStep(&driver);
                // Confirms the starting point before answering. If the state were not on top, or
                // something had been saved, reaching the root would prove nothing about popping.
                ASSERT_EQ(top(), r.state);
                ASSERT_EQ(dvk_vcm_savedStateExists(vcms), 0);
                take();
                answers[a]();
                EXPECT_EQ(driver.lastResult, 0);
                EXPECT_EQ(top(), "vcm_root");
                ASSERT_NE(dvk_vcm_current(vcms), nullptr);
                // The root must be alone on the stack, whether it was uncovered or newly started;
                // a leftover question underneath would show up here.
                EXPECT_EQ(dvk_vcm_current(vcms)->next, nullptr);
                EXPECT_EQ(take().at(0), "step vcm_root");
            }
}

// In every yes/no state the spoken yes, YES and touching item 0 do the same;
// any other answer, NO, touching item 1 and two silences do what no does.
TEST_F(FailureTest, EveryWayOfAnsweringGivesTheSameLog)
{
    const struct {
        int32_t gate;
        std::function<dvk_vcm_Module*(dvk_vcm_Session*)> make;
    } states[] = {
        {0, dvk_gen_vcm_newNoMatchFound},
        {1, dvk_gen_vcm_newNoContactsAvailable},
        {13, [](dvk_vcm_Session* s) { return dvk_gen_vcm_newNoLocations(s, kAnn, kAnnWords, 2); }},
    };
    const std::vector<std::function<void()>> yeses = {
        [&] { result(yesNo(100)); },
        [&] { event(DVK_UI_EVENT_YES); },
        [&] { event(DVK_UI_EVENT_SELECT, 0); },
    };
    // The first entry is the reference the others are compared with, so a new way of saying no can
    // simply be appended. A result that holds no yes/no value, such as the name "Ann", counts as
    // no.
    const std::vector<std::function<void()>> noes = {
        [&] { event(DVK_UI_EVENT_NO); },
        [&] { result(yesNo(101)); },
        [&] { result(resultWith(20, u"Ann")); },
        [&] { event(DVK_UI_EVENT_SELECT, 1); },
        [&] {
            // The first silence only repeats the question. Its log is thrown away so that what
            // remains comes from the second silence and can match a plain no.
            result(nullptr);
            take();
            result(nullptr);
        },
    };
    for (const auto& state : states) {
        for (const auto* answers : {&yeses, &noes}) {
            Log first;
            for (size_t i = 0; i < answers->size(); i++) {
                SCOPED_TRACE("gate " + std::to_string(state.gate) + (answers == &yeses ? " yes " : " no ") +
                             std::to_string(i));
                enter(state.gate, state.make);
                take();
                (*answers)[i]();
                const Log log = take();
                if (i == 0) {
                    first = log;
                    // Two empty logs would compare equal, so the reference must hold something for
                    // the comparisons after it to mean anything.
                    EXPECT_FALSE(first.empty());
                } else {
                    EXPECT_EQ(log, first);
                }
            }
        }
    }
}

}  // namespace
