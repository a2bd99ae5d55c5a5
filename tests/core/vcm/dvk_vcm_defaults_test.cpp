/*
 * Checks the default event handlers and helper functions that dialog modules share, then the calls
 * a session makes to the engine. Handlers are called directly or through a scripted module's event
 * table, and their effect is read from the list scriptedCalls(), the name of the current module or
 * recorded events. The confirmation tests depend on global settings, so each sets the mode and
 * sensitivity it needs first. The last tests compare the answers given with no engine table
 * installed with those of a table made here.
 */
#include "tests/core/vcm/vcm_fixture.h"

#include "core/ce/dvk_ce_dialog.h"
#include "oem/dvk_oem_settings.h"
#include "sdk/common/dvk_settings.h"

#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Kept outside the test because an event table holds plain function pointers, which cannot carry a
// reference to a local list.
std::vector<std::pair<int32_t, int32_t>> s_selects;
int recordSelect(dvk_vcm_Session*, dvk_ui_Event event, int32_t index, dvk_msg_Message**)
{
    s_selects.push_back({event, index});
    return 0;
}

// YES and NO raise SELECT on the same module with index 0 and 1, so the table needs an entry for
// SELECT as well. The index 5 passed in must not show up: the expected pairs are {18, 0} and {18,
// 1}, 18 being SELECT.
TEST_F(VcmTest, YesAndNoSelectTheFirstAndSecondItem)
{
    vcms = newSession(0);
    ASSERT_NE(vcms, nullptr);
    ScriptedModule& spec = newSpec();
    spec.etable = {{DVK_UI_EVENT_YES, dvk_vcm_defaultEventYesHandler},
                   {DVK_UI_EVENT_NO, dvk_vcm_defaultEventNoHandler},
                   {DVK_UI_EVENT_SELECT, recordSelect}};
    ASSERT_EQ(dvk_vcm_push(vcms, newScriptedModule(vcms, &spec, "L", -1, false)), 0);
    s_selects.clear();
    dvk_msg_Message* message = nullptr;
    EXPECT_EQ(dvk_vcm_handleEvent(vcms, DVK_UI_EVENT_YES, 5, &message), 0);
    EXPECT_EQ(dvk_vcm_handleEvent(vcms, DVK_UI_EVENT_NO, 5, &message), 0);
    EXPECT_EQ(s_selects, (std::vector<std::pair<int32_t, int32_t>>{{18, 0}, {18, 1}}));
}

TEST_F(VcmTest, SettingsItemPushesOverTheStackAndZeroStartsTheMenuAlone)
{
    vcms = newSession(0);
    ASSERT_NE(vcms, nullptr);
    dvk_msg_Message* message = nullptr;
    // The whole list is compared below, so calls recorded earlier have to go first.
    scriptedCalls().clear();
    EXPECT_EQ(dvk_vcm_defaultEventSettingsHandler(vcms, DVK_UI_EVENT_SETTINGS, 2, &message), 0);
    EXPECT_EQ(scriptedCalls(), Calls{"pushSettingsMenuItem(2)"});
    EXPECT_STREQ(dvk_vcm_getCurrentName(vcms), "vcm_tutorial");
    scriptedCalls().clear();
    EXPECT_EQ(dvk_vcm_defaultEventSettingsHandler(vcms, DVK_UI_EVENT_SETTINGS, 0, &message), 0);
    EXPECT_EQ(scriptedCalls(), Calls{"newSettings"});
    EXPECT_STREQ(dvk_vcm_getCurrentName(vcms), "vcm_settings");
    // A count of 1 shows that the item pushed by the first call is gone: index 0 replaces the
    // stack, where index 2 added to it.
    EXPECT_EQ(vcms->moduleCount, 1);
}

// The gate command picks the first three numbers, while 513 and 3 stay the same. Gate 2 has no
// second and third text, which shows as -1. The session is reused, so help must also open when
// help is already the current module.
TEST_F(VcmTest, HelpShowsTheGateCommandsTexts)
{
    vcms = newSession(0);
    ASSERT_NE(vcms, nullptr);
    const struct {
        int32_t gate;
        const char* call;
    } cases[] = {{13, "newHelp(90, 569, 315, 513, 3)"}, {28, "newHelp(39, 563, 309, 513, 3)"},
                 {2, "newHelp(297, -1, -1, 513, 3)"}};
    for (const auto& c : cases) {
        dvk_vcm_setGateCmd(vcms, c.gate);
        scriptedCalls().clear();
        dvk_msg_Message* message = nullptr;
        EXPECT_EQ(dvk_vcm_defaultEventHelpHandler(vcms, DVK_UI_EVENT_HELP, 0, &message), 0);
        EXPECT_EQ(scriptedCalls(), Calls{c.call});
        EXPECT_STREQ(dvk_vcm_getCurrentName(vcms), "vcm_help");
    }
}

// Mode 1 never asks and modes 0 and 3 always do, whether or not the entries agree. Mode 2 leaves
// it to the sensitivity: 0 never asks, 1 and 2 ask when the entries differ, 3 always asks.
TEST_F(VcmTest, ConfirmationFollowsModeAndSensitivity)
{
    dvk_nbest_List* split = names(2, {{"Ann", nullptr}, {"Bob", nullptr}});  // confidence 40
    dvk_nbest_List* agreed = names(2, {{"Ann", nullptr}, {"Ann", nullptr}});
    for (int32_t mode : {0, 1, 3}) {
        dvk_settings_setChoiceListConfirmMode(mode);
        EXPECT_EQ(dvk_vcm_needNameConfirmation(split), mode == 1 ? 0 : 1) << mode;
        EXPECT_EQ(dvk_vcm_needNameConfirmation(agreed), mode == 1 ? 0 : 1) << mode;
    }
    // The sensitivity cases need this mode, since the other three give the same answer for both
    // lists.
    dvk_settings_setChoiceListConfirmMode(2);
    const struct {
        int32_t sensitivity;
        int32_t split, agreed, number;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 0, 1}, {2, 1, 0, 1}, {3, 1, 1, 1}};
    for (const auto& c : cases) {
        dvk_settings_setSensitivityMode(c.sensitivity);
        EXPECT_EQ(dvk_vcm_needNameConfirmation(split), c.split) << c.sensitivity;
        EXPECT_EQ(dvk_vcm_needNameConfirmation(agreed), c.agreed) << c.sensitivity;
        // Without a slot entries never agree.
        EXPECT_EQ(dvk_vcm_needNumberConfirmation(agreed), c.number) << c.sensitivity;
    }
    dvk_nbest_destroy(&split);
    dvk_nbest_destroy(&agreed);
}

// One entry left of a close call (its runner-up dropped before the dialog
// saw it): the low confidence alone asks; one entry heard with nothing
// near it does not.
TEST_F(VcmTest, ANameLeftAloneOfACloseCallIsConfirmed)
{
    // Mode 2 with sensitivity 1 is a setting where the list itself decides, so the different
    // answers below come from the lists.
    dvk_settings_setChoiceListConfirmMode(2);
    dvk_settings_setSensitivityMode(1);
    dvk_nbest_List* close = names(2, {{"Ann", nullptr}});  // confidence 40
    EXPECT_EQ(dvk_vcm_needNameConfirmation(close), 1);
    // Built by hand because names() gives confidence 40, and this list needs 100.
    dvk_nbest_List* sure = dvk_nbest_create(2, "test", 100);
    addText(sure, dvk_nbest_addEntry(sure), 20, "Ann");
    EXPECT_EQ(dvk_vcm_needNameConfirmation(sure), 0);
    dvk_nbest_destroy(&close);
    dvk_nbest_destroy(&sure);
}

TEST_F(VcmTest, ConcatStringsJoinsTextsAndAMissingOneGivesNull)
{
    vcms = newSession(0);
    ASSERT_NE(vcms, nullptr);
    const dvk_ucs2_Char space[] = {u' ', 0};
    // The string numbers end with -1, and the separator goes between texts, not after the last.
    dvk_ucs2_Char* joined = dvk_vcm_concatStrings(vcms, space, 2, 53, -1);
    EXPECT_EQ(latin1(joined), "String 2 String 53");
    dvk_ucs2_destroy(&joined);
    // String 4096 has no text, and the result is null instead of the part already found.
    EXPECT_EQ(dvk_vcm_concatStrings(vcms, space, 2, 4096, -1), nullptr);
}

TEST_F(VcmTest, EngineCallsWithoutAnEngine)
{
    vcms = newSession(0);
    ASSERT_NE(vcms, nullptr);
    // With no table installed the contact and music queries answer 1, so a dialog does not wait
    // for an engine that is not there.
    EXPECT_EQ(dvk_vcm_updateContactsComplete(vcms), 1);
    EXPECT_EQ(dvk_vcm_contactsUpdatedSuccessfully(vcms), 1);
    EXPECT_EQ(dvk_vcm_musicUpdatedSuccessfully(vcms), 1);
    dvk_vcm_setWaitingForUpdateContactsComplete(vcms, 1);
    EXPECT_EQ(dvk_ce_isSystemAdapted(), 0);
    EXPECT_EQ(dvk_ce_endAdaptationSession(1), 1);
    // These three return nothing; the check is that they can be called without an engine, the last
    // even with a null address.
    dvk_ce_startAdaptation();
    dvk_ce_resetAdaptation();
    dvk_ce_sessionOutOfMemory(nullptr);
    // The default recording message drops its phrase with it.
    dvk_msg_Message* message = dvk_ce_getStartAdaptationMsg(dvk_ucs2_cvtFromLatin1("call"));
    ASSERT_NE(message, nullptr);
    // Receiving the message uses it up together with the phrase, which was created inline and has
    // no other owner, so nothing is destroyed here.
    dvk_msg_receive(message);
}

// Without an engine too, the phrase goes with the message: one that cannot
// be made frees it, once.
TEST_F(VcmTest, ARecordingMessageThatCannotBeMadeWithoutAnEngineFreesItsPhraseOnce)
{
    dvk_ucs2_Char* phrase = dvk_ucs2_cvtFromLatin1("call");
    ASSERT_NE(phrase, nullptr);
    // Set after the phrase exists, so it is the message that fails. The phrase already belongs to
    // the callee and must not be destroyed here as well.
    dvk_mem_failAfter(0);
    EXPECT_EQ(dvk_ce_getStartAdaptationMsg(phrase), nullptr);
    dvk_mem_failAfter(-1);
}

int s_scripted = 0;
int32_t scriptedComplete(void)
{
    return 0;
}
// Returns the number of the call, so slots that share this function can be told apart by their
// results.
int32_t scriptedFlag(void)
{
    return ++s_scripted;
}

TEST_F(VcmTest, AnInstalledTableTakesTheCalls)
{
    vcms = newSession(0);
    ASSERT_NE(vcms, nullptr);
    // Entries are matched by position, so their order must follow the struct. Where a result is
    // checked, it differs from the default or counts calls: completion gives 0 instead of 1, and
    // the two success queries give 1 and then 2.
    dvk_ce_DialogCalls calls = {[](dvk_msg_Address) {}, scriptedComplete, [](int32_t) {},
                                scriptedFlag,            scriptedFlag,     scriptedFlag,
                                [] {},                   [] {},            [](int32_t) { return 0; },
                                [](dvk_ucs2_Char* phrase) -> dvk_msg_Message* {
                                    // The function in the table takes over the phrase, so it has
                                    // to free it even though it makes no message.
                                    dvk_ucs2_destroy(&phrase);
                                    return nullptr;
                                }};
    dvk_ce_setDialogCalls(&calls);
    EXPECT_EQ(dvk_vcm_updateContactsComplete(vcms), 0);
    EXPECT_EQ(dvk_vcm_contactsUpdatedSuccessfully(vcms), 1);
    EXPECT_EQ(dvk_vcm_musicUpdatedSuccessfully(vcms), 2);
    EXPECT_EQ(dvk_ce_endAdaptationSession(0), 0);
    // The table is global while calls is local, so it is taken out before the test ends. The 1
    // below shows that the defaults are back.
    dvk_ce_setDialogCalls(nullptr);
    EXPECT_EQ(dvk_vcm_updateContactsComplete(vcms), 1);
}

}  // namespace
