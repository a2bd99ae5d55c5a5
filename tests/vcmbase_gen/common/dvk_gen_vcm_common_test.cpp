// What the modules share: paging against a page-by-page model, the per-gate
// rows, a screen and prompt script from rows, the yes/no listener, and
// assertions that name the module's own unit, and a list command given a
// name whose item has gone.
#include "vcmbase_gen/common/dvk_gen_vcm_common.h"

#include "core/utils/dvk_ucs2.h"
#include "sdk/common/dvk_settings.h"
#include "tests/support/log_capture.h"
#include "tests/support/assertion_pattern.h"
#include "tests/vcmbase_gen/harness/dialog_harness.h"
#include "tests/vcmbase_gen/harness/recording_answers.h"
#include "tests/core/prompt/recorder/prompt_list_recorder.h"
#include "core/nbest/dvk_nbest.h"

#include <gtest/gtest.h>

namespace {

using Log = std::vector<std::string>;

// The pages as the menu shows them: item numbers, -2 for more-options.
std::vector<std::vector<int32_t>> modelPages(int32_t items, int32_t perPage)
{
    // Items that just fit need no more-options entry, so 4 items at 4 a page make one page. No
    // items still make one page, an empty one.
    if (items <= perPage) {
        std::vector<int32_t> page;
        for (int32_t i = 0; i < items; i++)
            page.push_back(i);
        return {page};
    }
    std::vector<std::vector<int32_t>> pages;
    // More-options takes one place on each page, so a page advances by perPage - 1 items. 7 items
    // at 4 a page give 0 1 2 more, 3 4 5 more, 6 more: the last page has the entry as well, as it
    // leads back to the first.
    for (int32_t first = 0; first < items; first += perPage - 1) {
        std::vector<int32_t> page;
        for (int32_t i = first; i < items && i < first + perPage - 1; i++)
            page.push_back(i);
        page.push_back(DVK_GEN_PAGE_MORE);
        pages.push_back(page);
    }
    return pages;
}

TEST(GenVcmPager, MatchesThePageModel)
{
    // Two a page is the least that holds an item beside more-options. Up to 25 items, the sizes
    // take in the empty list, exact fits and last pages that are partly filled.
    for (int32_t perPage = 2; perPage <= 8; perPage++) {
        for (int32_t items = 0; items <= 25; items++) {
            SCOPED_TRACE(std::to_string(items) + " items, " + std::to_string(perPage) + " a page");
            dvk_gen_vcm_Pager pager;
            dvk_gen_vcm_pagerInit(&pager, items, perPage);
            const auto pages = modelPages(items, perPage);
            ASSERT_EQ(pager.pageCount, static_cast<int32_t>(pages.size()));
            // Twice round, so the turn from the last page is covered.
            for (size_t turn = 0; turn < 2 * pages.size(); turn++) {
                const auto& page = pages[turn % pages.size()];
                EXPECT_EQ(pager.page, static_cast<int32_t>(turn % pages.size()));
                EXPECT_EQ(dvk_gen_vcm_pagerEntries(&pager), static_cast<int32_t>(page.size()));
                // Runs past both ends of the page, so negative indexes and those beyond a short
                // last page must give DVK_GEN_PAGE_NONE.
                for (int32_t index = -2; index <= perPage + 1; index++) {
                    const int32_t expected = index >= 0 && index < static_cast<int32_t>(page.size())
                                                 ? page[static_cast<size_t>(index)]
                                                 : DVK_GEN_PAGE_NONE;
                    EXPECT_EQ(dvk_gen_vcm_pagerItemAt(&pager, index), expected) << "addMenuIndex " << index;
                }
                dvk_gen_vcm_pagerTurn(&pager);
            }
        }
    }
}

TEST(GenVcmPagerDeath, NeedsRoomForAnItem)
{
    dvk_gen_vcm_Pager pager;
    // With one entry a page, more-options would take the only place and paging could not move
    // forward.
    EXPECT_DEATH(dvk_gen_vcm_pagerInit(&pager, 3, 1),
                 assertionPattern("perPage >= 2", "dvk_gen_vcm_common.cpp", "dvk_gen_vcm_pagerInit"));
}

// A yes/no module made of the shared parts, its SELECT recorded.
std::vector<int32_t> s_selected;

// Stands in for a module's own SELECT handler: it notes the item and returns 0, so the session
// carries on and the tests can compare the order of selections.
int testSelect(dvk_vcm_Session*, dvk_ui_Event, int32_t index, dvk_msg_Message**)
{
    s_selected.push_back(index);
    return 0;
}

// 601 is the normal body and 602 replaces it when feature 27 is on. The middle softkey has neither
// text nor event, which the log shows as -1/0.
const dvk_gen_vcm_Screen kScreen = {
    DVK_GEN_SCREEN_TEXT, 9, 600, 601, 27, 602,
    {DVK_GEN_STR_SOFTKEY_HELP, DVK_STR_NULL, DVK_GEN_STR_SOFTKEY_BACK},
    {DVK_UI_EVENT_HELP, DVK_UI_EVENT_NONE, DVK_UI_EVENT_BACK},
    10000,
};
// Rows are said in table order until the END row. FIRST rows belong to the opening prompt, RETRY
// rows to a re-prompt and ALWAYS rows to both; the number before that is the level which the
// prompt mode filters by.
const dvk_gen_vcm_PromptItem kPrompts[] = {
    {DVK_GEN_PROMPT_EARCON, 5, 0, DVK_GEN_WHEN_FIRST},
    {DVK_GEN_PROMPT_RECORDED, 330, 2, DVK_GEN_WHEN_FIRST},
    {DVK_GEN_PROMPT_STRING, 34, 1, DVK_GEN_WHEN_ALWAYS},
    {DVK_GEN_PROMPT_RECORDED, DVK_GEN_PRM_RETRY, 3, DVK_GEN_WHEN_RETRY},
    {DVK_GEN_PROMPT_END, 0, 0, DVK_GEN_WHEN_ALWAYS},
};
// The shared functions find the screen and the prompt rows through this descriptor, and the unit
// path in it is the one their assertions report.
const dvk_gen_vcm_Descriptor kYesNo = {
    {"vcm_test_yesno", dvk_gen_vcm_screenInit, dvk_gen_vcm_scriptGetPrompt, dvk_gen_vcm_yesNoGetMenuReadoutPrompt,
     dvk_gen_vcm_yesNoGetConstraints, nullptr, dvk_gen_vcm_yesNoHandleResult, nullptr, nullptr, nullptr},
    "vcm_test/dvk_gen_vcm_test_yesno.cpp",
    &kScreen,
    kPrompts,
    {DVK_UI_EVENT_NONE, 0},
    nullptr,
};
// The default YES and NO handlers end up in SELECT with item 0 or 1, so testSelect sees spoken
// answers and events alike. The NONE row ends the table.
const dvk_vcm_Etable kYesNoEvents[] = {
    {DVK_UI_EVENT_SELECT, testSelect},
    {DVK_UI_EVENT_YES, dvk_vcm_defaultEventYesHandler},
    {DVK_UI_EVENT_NO, dvk_vcm_defaultEventNoHandler},
    {DVK_UI_EVENT_NONE, nullptr},
};

class GenVcmShapeTest : public DialogHarness {
protected:
    void SetUp() override
    {
        DialogHarness::SetUp();
        configureGates(1);
        open();
        // Removes what open() put on the stack, so the test module is the one that is stepped and
        // answered.
        dvk_vcm_clearStack(vcms);
        ASSERT_EQ(dvk_vcm_push(vcms, dvk_vcm_newVCM(vcms, &kYesNo.vtable, kYesNoEvents)), 0);
        s_selected.clear();
        // Drops the log of the setup, so that a test's first take() holds its own steps alone.
        take();
    }
    // Builds what the recogniser would return for a yes/no answer: one entry with the string's
    // text in the yes/no slot. 37 is the constraint the module listens with, as "listen 37 38" in
    // the log shows.
    dvk_nbest_List* answer(int32_t stringId)
    {
        dvk_nbest_List* list = dvk_nbest_create(37, "yesno", 80);
        dvk_nbest_addEntry(list);
        dvk_ucs2_Char* text = dvk_string_getString(strings, stringId);
        dvk_nbest_addValueNoIds(list, 0, DVK_GEN_SLOT_YESNO, "yesno", text, text);
        dvk_ucs2_destroy(&text);
        return list;
    }
};

TEST_F(GenVcmShapeTest, ScreenAndPromptScriptFollowTheRows)
{
    vcmDriverStep(&driver);
    EXPECT_EQ(take(), (Log{"step vcm_test_yesno", "text 9 title 600 body 601 keys 497/14 -1/0 492/4 time 10000",
                           "addEarcon 5", "addPrompt 330", "addStringId 34", "listen 37 38"}));
    // A re-prompt, with the feature that changes the body.
    feature(27, 1);
    // No answer at all leads to a re-prompt: the two FIRST rows drop out, string 34 stays, and the
    // RETRY row adds prompt 378.
    result(nullptr);
    EXPECT_EQ(take(), (Log{"step vcm_test_yesno", "text 9 title 600 body 602 keys 497/14 -1/0 492/4 time 10000",
                           "addStringId 34", "addPrompt 378", "listen 37 38"}));
    // Prompt mode 0: level 3 only, earcons too.
    promptMode(0);
    // State 0 makes this an opening prompt again; otherwise the earcon's FIRST row would not be
    // due.
    dvk_vcm_current(vcms)->state = 0;
    const Said said = sayInto([&](dvk_prompt_List* l) { return dvk_vcm_getPrompt(vcms, l); });
    EXPECT_EQ(said.result, 0);
    // The rows for 330 and 34 have levels 2 and 1 and are filtered out. The RETRY row has level 3
    // but is not due on an opening prompt.
    EXPECT_EQ(said.calls, (Log{"addEarcon 5"}));
}

TEST_F(GenVcmShapeTest, FailedPromptAddIsTheResult)
{
    // One failed add is enough: the script must hand the list's error 1 on and not report success.
    failNextPromptAdds(1);
    EXPECT_EQ(sayInto([&](dvk_prompt_List* l) { return dvk_vcm_getPrompt(vcms, l); }).result, 1);
}

TEST_F(GenVcmShapeTest, YesNoAnswersSelectTheirItems)
{
    dvk_msg_Message* message = nullptr;
    EXPECT_EQ(dvk_vcm_handleResult(vcms, answer(DVK_GEN_STR_YES), &message), 0);
    EXPECT_EQ(dvk_vcm_handleResult(vcms, answer(101), &message), 0);
    // An empty answer list is no result; the second in a row counts as no.
    dvk_vcm_current(vcms)->state = 0;
    // State 0 starts the count of misses afresh. This first miss selects nothing; the empty list
    // after it is the second one and selects item 1.
    EXPECT_EQ(dvk_vcm_handleResult(vcms, nullptr, &message), 0);
    EXPECT_EQ(dvk_vcm_handleResult(vcms, dvk_nbest_create(37, "yesno", 0), &message), 0);
    EXPECT_EQ(dvk_vcm_handleEvent(vcms, DVK_UI_EVENT_YES, 0, &message), 0);
    EXPECT_EQ(dvk_vcm_handleEvent(vcms, DVK_UI_EVENT_NO, 0, &message), 0);
    // In order: yes gives 0, string 101 gives 1, the second miss gives 1, and the YES and NO
    // events give 0 and 1.
    EXPECT_EQ(s_selected, (std::vector<int32_t>{0, 1, 1, 0, 1}));
}

TEST_F(GenVcmShapeTest, YesNoReadsOutItsTwoItems)
{
    feature(59, 1);
    // The spoken menu number is the item's index plus one. An index outside the two items adds
    // nothing and still returns 0.
    const struct {
        int32_t index;
        Log said;
    } cases[] = {{0, {"addMenuIndex 1", "addStringId 278"}}, {1, {"addMenuIndex 2", "addStringId 271"}}, {2, {}}, {-1, {}}};
    for (const auto& c : cases) {
        const Said said = sayInto([&](dvk_prompt_List* l) { return dvk_vcm_getMenuReadoutPrompt(vcms, l, c.index); });
        EXPECT_EQ(said.result, 0);
        EXPECT_EQ(said.calls, c.said) << c.index;
    }
}

TEST_F(GenVcmShapeTest, RowOfTheCurrentGate)
{
    // The row for gate 0 is the fallback: gate 24 has no row of its own and gets 5 from it, the
    // same as gate 0.
    const dvk_gen_vcm_GateRow rows[] = {{1, {17}}, {13, {88}}, {15, {37}}, {0, {5}}};
    for (const auto& [gate, value] : {std::pair{1, 17}, {13, 88}, {15, 37}, {0, 5}, {24, 5}}) {
        dvk_vcm_setGateCmd(vcms, gate);
        EXPECT_EQ(dvk_gen_vcm_forGate(vcms, rows)->values[0], value) << gate;
    }
}

TEST_F(GenVcmShapeTest, AssertionsNameTheModulesUnit)
{
    // The shared function is called directly, yet the unit in the message is the one from the
    // current module's descriptor. The pager has no module, so its assertion above names the
    // common file.
    EXPECT_DEATH(dvk_gen_vcm_scriptGetPrompt(vcms, nullptr, nullptr),
                 assertionPattern("prompts != ((void *)0)", "vcm_test/dvk_gen_vcm_test_yesno.cpp",
                                  "dvk_gen_vcm_scriptGetPrompt"));
}

}  // namespace

namespace {

// The confirmation setting as a radio-button module: its items are listed
// as value 2, 0, 1.
const dvk_gen_vcm_RadioItem kConfirmItems[] = {{480, 2}, {479, 0}, {483, 1}};
// The 3 is the length of kConfirmItems and has to change with it. The setter and the getter must
// belong to the same setting, since the screen marks what the getter returns and a touch stores
// through the setter.
const dvk_gen_vcm_Radio kConfirm = {
    96, 543, 172, kConfirmItems, 3, dvk_settings_setChoiceListConfirmMode, dvk_settings_getChoiceListConfirmMode,
    97, 175,
};
// Screen and prompt rows are null because the radio functions take their data from kConfirm
// instead. There is no constraint or result function, so the module is worked by events.
const dvk_gen_vcm_Descriptor kRadio = {
    {"vcm_test_radio", dvk_gen_vcm_radioInit, dvk_gen_vcm_radioGetPrompt, dvk_gen_vcm_radioGetMenuReadoutPrompt,
     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    "vcm_test/dvk_gen_vcm_test_radio.cpp",
    nullptr,
    nullptr,
    {DVK_UI_EVENT_NONE, 0},
    &kConfirm,
};
const dvk_vcm_Etable kRadioEvents[] = {
    {DVK_UI_EVENT_SELECT, dvk_gen_vcm_radioEventSelectHandler},
    {DVK_UI_EVENT_TIMEOUT, dvk_vcm_defaultEventTimeoutExitHandler},
    {DVK_UI_EVENT_NONE, nullptr},
};

class GenVcmRadioTest : public DialogHarness {
protected:
    void SetUp() override
    {
        DialogHarness::SetUp();
        configureGates(1);
        open();
        dvk_vcm_clearStack(vcms);
        ASSERT_EQ(dvk_vcm_push(vcms, dvk_vcm_newVCM(vcms, &kRadio.vtable, kRadioEvents)), 0);
        take();
    }
};

TEST_F(GenVcmRadioTest, ShowsTheStoredValuesItem)
{
    // Pairs of stored value and marked item. The list order is 2, 0, 1, so value 0 is item 1 and
    // value 2 is item 0; 7 matches no item and falls back to item 0.
    for (const auto& [mode, item] : {std::pair{0, 1}, {1, 2}, {2, 0}, {7, 0}}) {
        dvk_settings_setChoiceListConfirmMode(mode);
        // The stored value is read when the module is initialised, so init has to run again after
        // each change.
        ASSERT_EQ(dvk_vcm_init(vcms), 0);
        EXPECT_EQ(take(), (Log{"radio 96 title 543 second 172 [480,479,483] selected " + std::to_string(item) +
                               " keys 497/14 -1/0 492/4 time 30000"}))
            << mode;
    }
}

TEST_F(GenVcmRadioTest, SaysTitleBodyAndItems)
{
    const auto prompt = [&](dvk_prompt_List* l) { return dvk_vcm_getPrompt(vcms, l); };
    EXPECT_EQ(sayInto(prompt).calls, (Log{"addStringId 543", "addStringId 172"}));
    // Mode 1 silences the title and the body. The prompt is still built, just with nothing in it.
    promptMode(1);
    EXPECT_TRUE(sayInto(prompt).calls.empty());
    promptMode(3);
    // Index 3 is one past the last item and must say nothing without being an error.
    for (const auto& [index, said] : {std::pair{0, Log{"addStringId 480"}}, {2, Log{"addStringId 483"}}, {3, Log{}}}) {
        const Said item = sayInto([&](dvk_prompt_List* l) { return dvk_vcm_getMenuReadoutPrompt(vcms, l, index); });
        EXPECT_EQ(item.result, 0);
        EXPECT_EQ(item.calls, said) << index;
    }
}

TEST_F(GenVcmRadioTest, TouchStoresTheValueAndConfirms)
{
    // Starts from a value that neither touch stores, so a wrong write would be seen.
    dvk_settings_setChoiceListConfirmMode(2);
    dvk_msg_Message* message = nullptr;
    // There is no item 3: the touch is accepted with result 0 but leaves the setting at 2. The
    // next one, on item 1, stores that item's value 0 and not its index.
    EXPECT_EQ(dvk_vcm_handleEvent(vcms, DVK_UI_EVENT_SELECT, 3, &message), 0);
    EXPECT_EQ(dvk_settings_getChoiceListConfirmMode(), 2);
    EXPECT_EQ(dvk_vcm_handleEvent(vcms, DVK_UI_EVENT_SELECT, 1, &message), 0);
    EXPECT_EQ(dvk_settings_getChoiceListConfirmMode(), 0);
    EXPECT_EQ(top(), "vcm_settings_complete");
}

// A name the grammar still holds whose item has left the phone since the
// grammar was built (deleted during the session): the command finds nothing
// and says so as for a command not understood, and the user may try again.
// The session does not end as out of memory.
class GoneItemTest : public DialogHarness {
protected:
    void SetUp() override
    {
        DialogHarness::SetUp();
        stockItems();
        recordAnswers(&notifications);
    }
    // Assigns whole lists, so calling it again brings back whatever sayGone erased. Static because
    // it touches the shared fakes and no fixture state.
    static void stockItems()
    {
        fakePlaylists() = {{u"Road", u"", u"", u"", 30}, {u"Gym", u"", u"", u"", 31}};
        fakeGotoItems() = {{u"Maps", u"", u"", u"", 11, 1}, {u"Mail", u"", u"", u"", 12, 1}};
        fakeHelpItems() = {{u"Calls", u"", u"", u"", 21, 1}, {u"Texts", u"", u"", u"", 22, 1}};
    }
    void TearDown() override
    {
        fakePlaylists().clear();
        DialogHarness::TearDown();
    }
    // The root with the one gate, then `name` is taken from `items` (when
    // given) and said in the command's value slot.
    void sayGone(int32_t gate, int32_t slot, std::vector<FakeNamedItem>* items, const std::u16string& name)
    {
        configure({{{200}, {}, 400, -1, 68, gate}});
        // The session has to start while the item is still in its list; erasing it first would
        // test a name the grammar had not seen.
        start();
        take();
        if (items != nullptr)
            std::erase_if(*items, [&](const FakeNamedItem& item) { return item.name == name; });
        dvk_nbest_List* nbest = said(0);
        std::vector<dvk_ucs2_Char> units(name.begin(), name.end());
        // The n-best call takes a bare pointer, so the text needs its own terminating zero, which
        // the copy from the u16string's range leaves out.
        units.push_back(0);
        dvk_nbest_addValueNoIds(nbest, 0, slot, "gone", units.data(), units.data());
        result(nbest);
    }
};

TEST_F(GoneItemTest, NameNoLongerFoundIsNoMatch)
{
    // One row for each kind of item a command can name. "application" comes twice because two
    // gates carry the name in different slots, 10 and 9.
    const struct {
        const char* what;
        int32_t gate, slot;
        std::vector<FakeNamedItem>* items;  // NULL: the modes, fixed; the name is none of them
        std::u16string name;
    } cases[] = {
        {"playlist", 22, 23, &fakePlaylists(), u"Road"},
        {"application", 17, 10, &fakeGotoItems(), u"Maps"},
        {"application by slot 9", 21, 9, &fakeGotoItems(), u"Maps"},
        {"help topic", 20, 13, &fakeHelpItems(), u"Calls"},
        {"mode", 19, 18, nullptr, u"Loud"},
    };
    for (const auto& c : cases)
        for (int32_t nonListening : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + (nonListening != 0 ? " non-listening" : " listening"));
            // The round before erased its item, so the lists are filled again before the next
            // session starts.
            stockItems();
            // Feature 63 decides which no-match module appears, and it is set before sayGone
            // starts the session.
            feature(63, nonListening);
            // With feature 65 off, a missing playlist would start music instead of giving no
            // match, as the next test shows.
            feature(65, 1);
            sayGone(c.gate, c.slot, c.items, c.name);
            // 0 means that the step did not fail: a missing item is an ordinary outcome for the
            // session, not an error.
            EXPECT_EQ(driver.lastResult, 0);
            const Log log = take();
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log[0], nonListening != 0 ? "step vcm_nomatch_nonlisten" : "step vcm_nomatch_listen");
            if (nonListening == 0) {
                // Yes: back to the menu to say it again.
                event(DVK_UI_EVENT_YES);
                EXPECT_EQ(driver.lastResult, 0);
                EXPECT_EQ(top(), "vcm_root");
            }
            // Each round needs a session of its own, as sayGone configures and starts a new one.
            // The stored result is cleared too, so that it cannot leak into the next round.
            dvk_vcm_endSession(&vcms);
            driver.lastResult = 0;
        }
}

// Without feature 65 a music request that names nothing plays music of the
// application's own choice, a playlist gone since the grammar too.
TEST_F(GoneItemTest, PlaylistGoneWithoutFeature65PlaysAnyMusic)
{
    sayGone(22, 23, &fakePlaylists(), u"Road");
    EXPECT_EQ(driver.lastResult, 0);
    const Log log = take();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "step vcm_nomatch_nonlisten");
    // Empty names and zero ids ask for no particular music, so "Road" is not passed on.
    EXPECT_EQ(log.back(), "play '' '' '' '' 0 0 0 0");
    // Starting the music completes the command, so the session is over and there is no second try.
    EXPECT_EQ(dvk_vcm_done(vcms), 1);
}

}  // namespace
