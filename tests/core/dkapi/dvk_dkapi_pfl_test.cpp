// The phrase list as the grammar walks it, and the digit counts.
#include "core/dkapi/dvk_dkapi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const dvk_ucs2_Char* u(const char16_t* text)
{
    return reinterpret_cast<const dvk_ucs2_Char*>(text);
}

// A null pointer becomes "(none)", since building a std::u16string from null is undefined; a
// missing entry can then be compared like any other text.
std::u16string str(const dvk_ucs2_Char* text)
{
    return text == nullptr ? u"(none)" : std::u16string(reinterpret_cast<const char16_t*>(text));
}

class PhraseList : public ::testing::Test {
protected:
    // The list and the digit counts are set through free functions, not through an object of the
    // test, so without this reset they would carry over into the next one. The case without a list
    // relies on finding null and 0, 0.
    void TearDown() override
    {
        dvk_dkapi_setPhraseList(nullptr);
        dvk_dkapi_setDigitRecogLen(0, 0);
    }
};

TEST_F(PhraseList, WithoutAListTheWalkIsEmptyAndNoDigitsRequestRuns)
{
    EXPECT_EQ(dvk_dkapi_pfl_getFirst(), 0);
    // An iterator is the bitwise complement of an item's index: ~0 is -1 for item 0, ~2 is -3 for
    // item 2. No index from 0 up gives 0, which leaves 0 free to mean the end.
    EXPECT_EQ(dvk_dkapi_pfl_getNext(~0), 0);
    // Both pointers start non-null, so the checks below pass only if the call itself writes null.
    const dvk_ucs2_Char* text = u(u"x");
    const dvk_ucs2_Char* spoken = text;
    dvk_dkapi_pfl_getEntry(~0, &text, &spoken);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(spoken, nullptr);
    // Nonzero starting values show that the zeros come from the call.
    int32_t minimum = 7, maximum = 9;
    dvk_dkapi_getDigitRecogLen(&minimum, &maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 0);
}

TEST_F(PhraseList, TheWalkSkipsItemsTheRecogniserCannotTakeAndSpokenFormsFollowTheBar)
{
    // The items point into these strings, so the array has to outlive the use of the list.
    std::u16string texts[] = {u"Ann", u"Cy|", u"Bob|bob", u"Dee|d|e"};
    dvk_dkapi_ListItem items[] = {{reinterpret_cast<dvk_ucs2_Char*>(texts[0].data()), 1},
                                  {reinterpret_cast<dvk_ucs2_Char*>(texts[1].data()), 0},
                                  {reinterpret_cast<dvk_ucs2_Char*>(texts[2].data()), 1},
                                  {reinterpret_cast<dvk_ucs2_Char*>(texts[3].data()), 1}};
    dvk_dkapi_List list{items, 4, nullptr};
    dvk_dkapi_setPhraseList(&list);
    EXPECT_EQ(dvk_dkapi_pfl_getFirst(), ~0);
    // Item 1 has the flag 0, so the walk steps from index 0 straight to 2.
    EXPECT_EQ(dvk_dkapi_pfl_getNext(~0), ~2);
    EXPECT_EQ(dvk_dkapi_pfl_getNext(~2), ~3);
    EXPECT_EQ(dvk_dkapi_pfl_getNext(~3), 0);
    EXPECT_EQ(dvk_dkapi_pfl_getNext(0), 0);
    EXPECT_EQ(dvk_dkapi_pfl_getNext(~4), 0) << "past the list";
    // The text keeps its bar, while the spoken form starts after the first one: "Dee|d|e" gives
    // "d|e". Without a bar both are the whole text. Item 1 reads as absent although it holds
    // "Cy|".
    const struct {
        int32_t iterator;
        std::u16string text, spoken;
    } rows[] = {
        {~0, u"Ann", u"Ann"},
        {~1, u"(none)", u"(none)"},
        {~2, u"Bob|bob", u"bob"},
        {~3, u"Dee|d|e", u"d|e"},
        {~4, u"(none)", u"(none)"},
        {0, u"(none)", u"(none)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.iterator);
        const dvk_ucs2_Char* text = nullptr;
        const dvk_ucs2_Char* spoken = nullptr;
        dvk_dkapi_pfl_getEntry(row.iterator, &text, &spoken);
        EXPECT_EQ(str(text), row.text);
        EXPECT_EQ(str(spoken), row.spoken);
    }
    dvk_dkapi_setDigitRecogLen(3, 7);
    int32_t minimum = 0, maximum = 0;
    dvk_dkapi_getDigitRecogLen(&minimum, &maximum);
    EXPECT_EQ(minimum, 3);
    EXPECT_EQ(maximum, 7);
}

TEST_F(PhraseList, AnEmptyListHasNoFirstItem)
{
    // Unlike a null list, this one exists but has a count of 0 and no item array to read.
    dvk_dkapi_List list{nullptr, 0, nullptr};
    dvk_dkapi_setPhraseList(&list);
    EXPECT_EQ(dvk_dkapi_pfl_getFirst(), 0);
}

// The walk starts at the first item the recogniser can take: an item it
// cannot is never the first entry (it would be an empty one).
TEST_F(PhraseList, TheFirstItemIsTheFirstTheRecogniserCanTake)
{
    std::u16string texts[] = {u"@@", u"##", u"Eve"};
    dvk_dkapi_ListItem items[] = {{reinterpret_cast<dvk_ucs2_Char*>(texts[0].data()), 0},
                                  {reinterpret_cast<dvk_ucs2_Char*>(texts[1].data()), 0},
                                  {reinterpret_cast<dvk_ucs2_Char*>(texts[2].data()), 1}};
    dvk_dkapi_List list{items, 3, nullptr};
    dvk_dkapi_setPhraseList(&list);
    EXPECT_EQ(dvk_dkapi_pfl_getFirst(), ~2);
    EXPECT_EQ(dvk_dkapi_pfl_getNext(~2), 0);
    // The count of 2 cuts off "Eve", the one item that can be taken, so the search has to stop at
    // the count and find nothing.
    dvk_dkapi_List none{items, 2, nullptr};
    dvk_dkapi_setPhraseList(&none);
    EXPECT_EQ(dvk_dkapi_pfl_getFirst(), 0);
}

}  // namespace
