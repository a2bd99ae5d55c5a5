// The change-mode and help-me-with commands: a named item acts at once,
// none named offers the list, an empty list its own state.
#include "tests/vcmbase_gen/harness/dialog_harness.h"

#include "core/nbest/dvk_nbest.h"

#include <gtest/gtest.h>

namespace {

using Log = std::vector<std::string>;

// Each test opens a session, pushes one command, hands it a single result and reads top() to see
// which state the command moved to. One help topic, Calls, is stocked so that a spoken name can
// either match or miss.
class ListCommandTest : public DialogHarness {
protected:
    void SetUp() override
    {
        DialogHarness::SetUp();
        fakeHelpItems() = {{u"Calls", u"", u"", u"", 31, 1}};
    }
    // Returns what the result handling gave, or -1 when the push failed, which the expected 0 in
    // the tests then catches. Slot -1 with empty text stands for a command said without a name.
    int run(dvk_vcm_Module* (*make)(dvk_vcm_Session*), int32_t slot, const std::u16string& text)
    {
        open();
        if (dvk_vcm_push(vcms, make(vcms)) != 0)
            return -1;
        dvk_nbest_List* nbest = resultWith(slot, text);
        dvk_msg_Message* message = nullptr;
        const int result = dvk_vcm_handleResult(vcms, nbest, &message);
        // A message set by the handling is left to the caller, so it is destroyed here.
        if (message != nullptr)
            dvk_msg_destroy(&message);
        return result;
    }
    // The command's list-shown word, under the state it pushed.
    int32_t listShownBelow()
    {
        dvk_vcm_pop(vcms);   // frees the pushed state
        // With the pushed state gone the command's own context is current, and its first word is
        // the flag. The pop changes the stack, so top() has to be checked before this is called.
        return *static_cast<int32_t*>(dvk_vcm_currentContext(vcms));
    }
};

TEST_F(ListCommandTest, NamedModeIsSetAndAnnounced)
{
    EXPECT_EQ(run(dvk_gen_vcm_newChangeModeCmd, 18, u"Silent"), 0);
    EXPECT_EQ(top(), "vcm_changeModeComplete");
    ASSERT_EQ(dvk_vcm_init(vcms), 0);
    EXPECT_EQ(take(), (Log{"text 50 title 591 body \"String 202\n\nSilent\" keys 500/7 -1/0 492/4 time 10000"}));
}

TEST_F(ListCommandTest, UnknownModeIsNoMatch)
{
    EXPECT_EQ(run(dvk_gen_vcm_newChangeModeCmd, 18, u"Loud"), 0);
    EXPECT_EQ(top(), "vcm_nomatch_listen");
}

TEST_F(ListCommandTest, NoNameOffersTheModes)
{
    EXPECT_EQ(run(dvk_gen_vcm_newChangeModeCmd, -1, u""), 0);
    EXPECT_EQ(top(), "vcm_selectItem");
    EXPECT_EQ(listShownBelow(), 1);
}

TEST_F(ListCommandTest, NoModesInTheLanguage)
{
    fakeOemSettings().language = 0;
    EXPECT_EQ(run(dvk_gen_vcm_newChangeModeCmd, -1, u""), 0);
    EXPECT_EQ(top(), "vcm_nomodes");
    EXPECT_EQ(listShownBelow(), 1);  // set before the empty list is reported
}

TEST_F(ListCommandTest, HelpTopics)
{
    const struct {
        int32_t slot;
        std::u16string said;
        bool topics;
        const char* reached;
    } cases[] = {
        {13, u"Calls", true, "vcm_selectComplete"},
        {-1, u"", true, "vcm_selectItem"},
        {-1, u"", false, "vcm_nohelptopics"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reached);
        // The cleared list stays empty for later passes, so the row without topics must come last;
        // the list is refilled after the loop.
        if (!c.topics)
            fakeHelpItems().clear();
        EXPECT_EQ(run(dvk_gen_vcm_newHelpMeWithCmd, c.slot, c.said), 0);
        EXPECT_EQ(top(), c.reached);
        dvk_vcm_endSession(&vcms);
    }
    fakeHelpItems() = {{u"Calls", u"", u"", u"", 31, 1}};
    EXPECT_EQ(run(dvk_gen_vcm_newHelpMeWithCmd, 13, u"Texts"), 0);
    EXPECT_EQ(top(), "vcm_nomatch_listen");
}

}  // namespace
