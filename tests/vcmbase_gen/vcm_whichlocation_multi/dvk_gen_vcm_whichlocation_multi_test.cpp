// The choice among a contact's numbers, reached through the call command.
#include "tests/vcmbase_gen/vcm_callcmd/call_session.h"

#include "core/nbest/dvk_nbest.h"
#include "tests/sdk/common/fake_oem.h"

namespace {

class WhichLocationMultiTest : public CallSessionTest {
protected:
    dvk_nbest_List* label(const char16_t* text)
    {
        dvk_nbest_List* list = dvk_nbest_create(34, "label", 90);
        EXPECT_EQ(dvk_nbest_addEntry(list), 0);
        const auto* t = reinterpret_cast<const dvk_ucs2_Char*>(text);
        EXPECT_EQ(dvk_nbest_addValueNoIds(list, 0, 15, "label", t, t), 0);
        return list;
    }
};

const char kAnnScreen[] = "confirm 10 title 539 body \"Ann\" bar 586 items \"Mobile (555-0001)\" \"Home (555-0011)\" "
                          "selected 0 [] keys 497/14 -1/0 492/4 start 0 time 10000";

TEST_F(WhichLocationMultiTest, NameWithSeveralNumbersListsThem)
{
    EXPECT_EQ(after(heard(u"Ann")),
              (Log{"step vcm_whichlocationmulti", kAnnScreen, "addWords 11 12", "addPrompt 438", "addLocation Mobile",
                   "addPrompt 372", "addLocation Home", "addEarcon 3", "listen 34 37 38"}));
    EXPECT_EQ(dvk_vcm_savedStateExists(vcms), 1);
}

TEST_F(WhichLocationMultiTest, TouchedNumberIsCalled)
{
    after(heard(u"Ann"));
    event(DVK_UI_EVENT_SELECT, 1);
    const Log log = take();
    // The user chose the location: the name is not said again.
    EXPECT_EQ(Log(log.begin() + 2, log.end()),
              (Log{"addPrompt 53", "addLocation Home", "addEarcon 6", "addPrompt 309", "addText String 5 Ann Home",
                   "call 'Ann' 'Home' '5550011'"}));
    // A touch past the list does nothing.
    dvk_vcm_endSession(&vcms);
    start();
    after(heard(u"Ann"));
    event(DVK_UI_EVENT_SELECT, 2);
    EXPECT_EQ(top(), "vcm_whichlocationmulti");
}

TEST_F(WhichLocationMultiTest, SaidLabelIsCalled)
{
    after(heard(u"Ann"));
    const Log log = after(label(u"Mobile"));
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "call 'Ann' 'Mobile' '5550001'");
}

TEST_F(WhichLocationMultiTest, LocationNotFoundSaysSoAndLists)
{
    EXPECT_EQ(after(heard(u"Ann", u"Work")),
              (Log{"step vcm_whichlocationmulti", kAnnScreen, "addWords 11 12", "addLocation Work", "addPrompt 328",
                   "addPrompt 438", "addLocation Mobile", "addPrompt 372", "addLocation Home", "addEarcon 3",
                   "listen 34 37 38"}));
}

TEST_F(WhichLocationMultiTest, UnknownLabelAsksAgainThenNoMatch)
{
    after(heard(u"Ann"));
    const Log again = after(label(u"Work"));
    ASSERT_GE(again.size(), 4u);
    EXPECT_EQ(again[2], "addPrompt 378");
    EXPECT_EQ(again[3], "addPrompt 438");
    after(label(u"Work"));
    EXPECT_EQ(top(), "vcm_nomatch_listen");
    EXPECT_EQ(driver.lastResult, 0);
}

// The second Dora's five numbers do not fit a page of four: the location
// holding most gives way. A label said that is not on the page is still
// found.
TEST_F(WhichLocationMultiTest, LongListShowsOnePageAndSearchesAll)
{
    fakeOemSettings().locationPerPage = 4;
    after(heard(u"Dora"));
    ASSERT_EQ(top(), "vcm_selectItem");
    event(DVK_UI_EVENT_SELECT, 1);
    const Log log = take();
    ASSERT_GE(log.size(), 2u);
    const std::string& screen = log[1];
    const struct {
        const char* label;
        const char* number;
    } all[] = {
        {"Mobile", "5550106"}, {"Work", "5550107"}, {"Work 2", "5550108"}, {"Main", "5550109"}, {"Home", "5550110"},
    };
    std::vector<const char*> shown, leftOut;
    for (const auto& n : all)
        (screen.find("\"" + std::string(n.label) + " (") != std::string::npos ? shown : leftOut).push_back(n.label);
    EXPECT_EQ(shown.size(), 4u) << screen;
    // Cut from the fullest location: the second work number goes.
    ASSERT_EQ(leftOut.size(), 1u) << screen;
    EXPECT_EQ(std::string(leftOut[0]), "Work 2");
    const Log called = after(label(u"Work 2"));
    ASSERT_FALSE(called.empty());
    EXPECT_EQ(called.back(), "call 'Dora' 'Work 2' '5550108'");
}

// A label three of the numbers share ("Mobile" is in "Mobile 2" and
// "Mobile 3") narrows the list to them and asks again; the label of one
// of them then calls it.
TEST_F(WhichLocationMultiTest, SharedLabelNarrowsTheList)
{
    fakeOemPbook().contacts.push_back(
        {u"Fay", u"", u"", u"", {{1, u"5550201"}, {1, u"5550202"}, {1, u"5550203"}, {5, u"5550204"}}});
    after(heard(u"Fay"));
    const Log narrowed = after(label(u"Mobile"));
    EXPECT_EQ(top(), "vcm_whichlocationmulti");
    ASSERT_GE(narrowed.size(), 2u);
    EXPECT_EQ(narrowed[1], "confirm 10 title 539 body \"Fay\" bar 586 items \"Mobile (555-0201)\" "
                           "\"Mobile 2 (555-0202)\" \"Mobile 3 (555-0203)\" selected 0 [] keys 497/14 -1/0 "
                           "492/4 start 0 time 10000");
    EXPECT_TRUE(has(narrowed, "addLocation Mobile 3"));
    EXPECT_FALSE(has(narrowed, "addLocation Home"));
    const Log called = after(label(u"Mobile 2"));
    ASSERT_FALSE(called.empty());
    EXPECT_EQ(called.back(), "call 'Fay' 'Mobile 2' '5550202'");
}

// A label said to a page cut down (the whole list is searched again) and to
// numbers that share it (the list is narrowed), with every allocation
// failing in turn: each step answers 0 or 1 and leaves nothing behind, and
// once memory suffices the label does what it does with memory to spare.
TEST_F(WhichLocationMultiTest, LabelSaidWithEachAllocationFailing)
{
    fakeOemPbook().contacts.push_back(
        {u"Fay", u"", u"", u"", {{1, u"5550201"}, {1, u"5550202"}, {1, u"5550203"}, {5, u"5550204"}}});
    const struct {
        const char* what;
        int32_t perPage;
        const char16_t* name;
        int32_t touched;  // the contact of that name touched first, or -1
        const char16_t* label;
        const char* top;
        const char* last;  // the log's last line once memory suffices
    } kCases[] = {
        {"cut-down page", 4, u"Dora", 1, u"Work 2", "none", "call 'Dora' 'Work 2' '5550108'"},
        {"shared label", 8, u"Fay", -1, u"Mobile", "vcm_whichlocationmulti", "listen 34 37 38"},
        {"shared label over a page", 2, u"Fay", -1, u"Mobile", "vcm_whichlocationmulti", "listen 34 37 38"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        fakeOemSettings().locationPerPage = c.perPage;
        dvk_vcm_endSession(&vcms);
        const long base = dvk_mem_liveBlocks();
        for (long n = 0;; n++) {
            SCOPED_TRACE(n);
            start();
            after(heard(c.name));
            if (c.touched >= 0)
                event(DVK_UI_EVENT_SELECT, c.touched);
            take();
            ASSERT_EQ(top(), "vcm_whichlocationmulti");
            dvk_nbest_List* list = label(c.label);
            dvk_mem_failAfter(n);
            result(list);
            dvk_mem_failAfter(-1);
            const Log log = take();
            const int got = driver.lastResult;
            const std::string reached = top();
            dvk_vcm_endSession(&vcms);
            ASSERT_EQ(dvk_mem_liveBlocks(), base);
            EXPECT_TRUE(got == 0 || got == 1) << got;
            if (got == 0 && reached == c.top && !log.empty() && log.back() == c.last)
                break;
            ASSERT_LT(n, 1000);
        }
        start();
        take();
    }
}

// A touched number is the number called, though its label is part of other
// labels of the contact ("Mobile" of "Mobile 2"): each of Fay's numbers,
// touched in the first list and in the list narrowed to the mobiles.
TEST_F(WhichLocationMultiTest, TouchedNumberIsCalledWhereLabelsShareText)
{
    fakeOemPbook().contacts.push_back(
        {u"Fay", u"", u"", u"", {{1, u"5550201"}, {1, u"5550202"}, {1, u"5550203"}, {5, u"5550204"}}});
    const struct {
        bool narrowed;
        int32_t index;
        const char* call;
    } kCases[] = {
        {false, 0, "call 'Fay' 'Mobile' '5550201'"},   {false, 1, "call 'Fay' 'Mobile 2' '5550202'"},
        {false, 2, "call 'Fay' 'Mobile 3' '5550203'"}, {true, 0, "call 'Fay' 'Mobile' '5550201'"},
        {true, 1, "call 'Fay' 'Mobile 2' '5550202'"},  {true, 2, "call 'Fay' 'Mobile 3' '5550203'"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.call);
        restart();
        after(heard(u"Fay"));
        if (c.narrowed)
            after(label(u"Mobile"));
        ASSERT_EQ(top(), "vcm_whichlocationmulti");
        event(DVK_UI_EVENT_SELECT, c.index);
        const Log log = take();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), c.call);
        EXPECT_EQ(top(), "none");
    }
}

TEST_F(WhichLocationMultiTest, BackReturnsToTheRoot)
{
    after(heard(u"Ann"));
    event(DVK_UI_EVENT_BACK);
    EXPECT_EQ(top(), "vcm_root");
}

// "No" to the list declines every number, as the back key does; "yes"
// names none of them, so the question is asked again.
TEST_F(WhichLocationMultiTest, NoGoesBackAndYesAsksAgain)
{
    after(heard(u"Ann"));
    const Log declined = after(answer(99));
    EXPECT_EQ(top(), "vcm_root");
    for (const std::string& line : declined)
        EXPECT_EQ(line.find("call "), std::string::npos) << line;
    restart();
    after(heard(u"Ann"));
    const Log again = after(answer(100));
    EXPECT_EQ(top(), "vcm_whichlocationmulti");
    ASSERT_GE(again.size(), 4u);
    EXPECT_EQ(again[2], "addPrompt 378");
    EXPECT_EQ(again[3], "addPrompt 438");
}

}  // namespace
