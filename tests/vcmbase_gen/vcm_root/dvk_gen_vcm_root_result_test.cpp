// What the root menu hands its call command: bare commands below the first
// entry are not what was said and are dropped before the command sees the
// list, so an uncertain call offers only the named candidates.
#include "tests/vcmbase_gen/vcm_callcmd/call_session.h"

namespace {

class RootResultTest : public CallSessionTest {
protected:
    // The call grammar whose "call" is optional, so a name alone is a call.
    void useCallGrammarWithOptionalCommand()
    {
        dvk_vcm_endSession(&vcms);
        configure({{{200}, {}, 400, 1, 68, 1}});
        start();
        take();
    }
};

TEST_F(RootResultTest, BareCommandsBelowTheFirstEntryAreDropped)
{
    dvk_nbest_List* list = heard(u"Dora", nullptr, nullptr, false, 40);
    ASSERT_EQ(dvk_nbest_addEntry(list), 1);
    addValues(list, 1, nullptr, nullptr, nullptr, false);  // "call" alone
    ASSERT_EQ(dvk_nbest_addEntry(list), 2);
    addValues(list, 2, u"Bob", nullptr, nullptr, false);
    ASSERT_EQ(dvk_nbest_addEntry(list), 3);
    addValues(list, 3, nullptr, nullptr, nullptr, false);
    const Log log = after(list);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "step vcm_confirm_listen");
    EXPECT_EQ(log[1].rfind("confirm 9 title 540 body \"\" bar 586 items \"Dora\" \"Bob\" selected 0 ", 0), 0u)
        << log[1];
}

// A name said without "call" holds one value, yet it is no bare command:
// the names after it stay, so a close call between two contacts is asked
// about rather than dialled.
TEST_F(RootResultTest, ANameSaidAloneKeepsTheNamesAfterIt)
{
    useCallGrammarWithOptionalCommand();
    dvk_nbest_List* list = dvk_nbest_create(constraintOf(0), "said", 9);
    ASSERT_EQ(dvk_nbest_addEntry(list), 0);
    const uint32_t ids[] = {11, 12};
    const auto* dora = reinterpret_cast<const dvk_ucs2_Char*>(u"Dora");
    ASSERT_EQ(dvk_nbest_addValue(list, 0, 20, "name", dora, dora, 2, ids, 0, nullptr), 0);
    ASSERT_EQ(dvk_nbest_addEntry(list), 1);
    addValues(list, 1, u"Bob", nullptr, nullptr, false);
    const Log log = after(list);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "step vcm_confirm_listen");
    EXPECT_EQ(log[1].rfind("confirm 9 title 540 body \"\" bar 586 items \"Dora\" \"Bob\" selected 0 ", 0), 0u)
        << log[1];
}

}  // namespace
