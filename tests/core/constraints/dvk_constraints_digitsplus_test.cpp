// Members made of digits, the recent-call numbers as spoken, and the cut of
// a trailing number off a location.
#include "core/constraints/dvk_constraints_members.h"
#include "tests/core/constraints/constraints_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::u16string>;

// Returns "(none)" for a null result, so that a failed call can't pass for the empty text expected
// from input such as "abc". The result belongs to the caller, hence the copy before it is
// destroyed.
std::u16string format(const std::u16string& number)
{
    dvk_ucs2_Char* text = formatRecentCallNumber(reinterpret_cast<const dvk_ucs2_Char*>(number.c_str()));
    if (text == nullptr)
        return u"(none)";
    std::u16string out(reinterpret_cast<const char16_t*>(text));
    dvk_ucs2_destroy(&text);
    return out;
}

// stripDigits cuts in place by ending the text earlier, which is why the parameter is a copy. The
// string object still has its old length afterwards, so the result is read again through c_str()
// up to the new end.
std::u16string stripped(std::u16string text)
{
    stripDigits(reinterpret_cast<dvk_ucs2_Char*>(text.data()));
    return std::u16string(text.c_str());
}

TEST_F(ConstraintClassTest, DigitClassesGiveTheTenDigits)
{
    const Texts digits = {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"};
    EXPECT_EQ(surfaces("digits1"), digits);
    EXPECT_EQ(surfaces("digits2"), digits);
    EXPECT_EQ(surfaces("plus"), Texts{u"+"});
}

// The digit and plus classes answer one shared buffer; freeEntry leaves it.
TEST_F(ConstraintClassTest, DigitEntriesShareOneBuffer)
{
    dvk_constraints_WordClass* digits = staticClass("digits1");
    dvk_constraints_WordClass* plus = staticClass("plus");
    const long live = dvk_mem_liveBlocks();
    dvk_ucs2_Char* surface = nullptr;
    dvk_ucs2_Char* spoken = nullptr;
    // The iterator of a digit class is the character code itself, so '7' asks for the text "7".
    // The unchanged block count shows that the entry allocates nothing.
    digits->getEntry(digits, strings_, '7', &surface, &spoken);
    dvk_ucs2_Char* first = surface;
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(surface)), u"7");
    EXPECT_EQ(spoken, nullptr);
    EXPECT_EQ(dvk_mem_liveBlocks(), live);
    digits->freeEntry(digits, &surface, &spoken);
    plus->getEntry(plus, strings_, '+', &surface, &spoken);
    // The same address comes back from the other class, so the "7" has been overwritten. Whoever
    // needs an entry for longer has to copy it before the next getEntry of either class.
    EXPECT_EQ(surface, first);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(surface)), u"+");
    // '/' and ':' are the codes just below '0' and just above '9', the two edges of the range. On
    // the first round surface still points at the buffer, so getEntry has to write the null
    // itself.
    for (dvk_constraints_Iterator wrong : {0, int{'/'}, int{':'}, int{'+'}}) {
        digits->getEntry(digits, strings_, wrong, &surface, &spoken);
        EXPECT_EQ(surface, nullptr) << wrong;
    }
    plus->getEntry(plus, strings_, '1', &surface, &spoken);
    EXPECT_EQ(surface, nullptr);
}

// A digit gets a blank before it as soon as anything has been written, a plus never does. So "1+2"
// becomes "1+ 2", "++" stays as it is, and in "+1" the digit follows the plus after a blank. Other
// characters are dropped and leave no blank behind.
TEST(RecentCallNumber, KeepsDigitsAndPlusWithABlankBeforeEveryDigitButTheFirst)
{
    struct Case {
        std::u16string number, spoken;
    } cases[] = {
        {u"+1 555 0100", u"+ 1 5 5 5 0 1 0 0"},
        {u"abc", u""},
        {u"", u""},
        {u"(555) 12-34", u"5 5 5 1 2 3 4"},
        {u"1+2", u"1+ 2"},
        {u" 1-", u"1"},
        {u"12", u"1 2"},
        {u"++", u"++"},
        {u"7", u"7"},
        {u"+", u"+"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format(c.number), c.spoken) << std::string(c.number.begin(), c.number.end());
}

TEST_F(ConstraintClassTest, RecentCallsAreSpokenNumbers)
{
    fakeRecentCalls() = {u"+1 555 0100", u"abc", u"0044 20-7946"};
    // A call without a single digit, "abc", stays a member with an empty text. It isn't skipped,
    // so the members match the calls one for one.
    EXPECT_EQ(surfaces("fn"), (Texts{u"+ 1 5 5 5 0 1 0 0", u"", u"0 0 4 4 2 0 7 9 4 6"}));
    expectWalkLeakFree("fn");
    fakeRecentCalls().clear();
    EXPECT_EQ(surfaces("fn"), Texts{});
}

// The cut works from the end: blanks, digits, then the blanks and punctuation before them. "Work
// -: 3 " shrinks to "Work", while "A1b2" loses only its last digit. It stops at the first
// character whatever that is, so "7-11" gives "7", "9" stays "9" and "  12" keeps one blank.
TEST(StripDigits, CutsATrailingNumberButNeverTheFirstCharacter)
{
    struct Case {
        std::u16string text, stripped;
    } cases[] = {
        {u"Work -: 3 ", u"Work"}, {u"7-11", u"7"},         {u"  12", u" "},
        {u"", u""},               {u"Mobile 1", u"Mobile"}, {u"Home", u"Home"},
        {u"Car\t2", u"Car"},      {u"9", u"9"},             {u"A1b2", u"A1b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stripped(c.text), c.stripped) << std::string(c.text.begin(), c.text.end());
}

} // namespace
