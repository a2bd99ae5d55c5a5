// The suite's phonebook access over a fake porting family: entries grouped
// by location, merging, the filters, truncation, iterators and the fixed
// answers, with the number format the real one.
#include "sdk/common/dvk_pbook.h"

#include "tests/sdk/common/fake_oem.h"
#include "tests/sdk/common/fake_oem_pbook.h"
#include "tests/support/suite_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Numbers = std::vector<std::pair<std::u16string, std::u16string>>;  // number, location

// Views the literal as suite text without copying it.
const dvk_ucs2_Char* u(const char16_t* text)
{
    return reinterpret_cast<const dvk_ucs2_Char*>(text);
}

std::u16string str(const dvk_ucs2_Char* text)
{
    return text != nullptr ? std::u16string(reinterpret_cast<const char16_t*>(text)) : u"<none>";
}

// Lists the numbers in the entry's own order, so a comparison checks the grouping and the location
// given to a number as well as the number itself.
Numbers numbersOf(const dvk_pbook_Entry* entry)
{
    Numbers out;
    for (int32_t i = 0; i < dvk_pbook_getCount(entry); ++i)
        out.emplace_back(str(dvk_pbook_getPhoneNumberString(entry, i)), str(dvk_pbook_getLocationString(entry, i)));
    return out;
}

// Entries obtained through entry() belong to the fixture and must not be destroyed by the test.
// Entries a test gets straight from the suite, such as merged ones, it has to destroy itself.
class PbookTest : public SuiteMemoryTest {
protected:
    void SetUp() override
    {
        SuiteMemoryTest::SetUp();
        resetFakeOemSettings();
        resetFakeOemPbook();
        dvkPbookUnitTestInit();
    }
    void TearDown() override
    {
        // The entries have to go before the base class finishes its own TearDown. The check that
        // follows finds location iterators the suite opened in the fake and did not close.
        destroyOwned();
        EXPECT_EQ(fakeOemPbook().liveLocationIterators, 0);
        SuiteMemoryTest::TearDown();
    }
    // The entry of contact `position`; destroyed with the test.
    dvk_pbook_Entry* entry(uint32_t position)
    {
        // Positions count from 1, so entry(1) is contacts[0]. A null result is handed on but not
        // stored.
        dvk_pbook_Entry* e = dvk_pbook_getEntry(position);
        if (e != nullptr)
            owned_.push_back(e);
        return e;
    }
    void destroyOwned()
    {
        for (dvk_pbook_Entry*& e : owned_)
            dvk_pbook_destroyEntry(&e);
        // Emptying the list makes a second call harmless, and the destructor does make one after
        // TearDown.
        owned_.clear();
    }
    ~PbookTest() override { destroyOwned(); }

    std::vector<dvk_pbook_Entry*> owned_;
};

TEST_F(PbookTest, EntryKeepsAsManyNumbersPerTypeAsTheTypeHasLocations)
{
    // Types 1, 2 and 3 appear as MOBILE, HOME and WORK, 4 as SIM and 9 as CAR. Ann has four
    // numbers of type 1 but there are three mobile locations, so m4 is dropped and seven of her
    // eight numbers remain.
    fakeOemPbook().contacts = {
        {u"Ann", u"", u"Acme", u"", {{1, u"m1"}, {1, u"m2"}, {1, u"m3"}, {1, u"m4"}, {2, u"h1"}, {2, u"h2"}, {2, u"h3"}, {3, u"w1"}}},
        {u"Bo", u"", u"", u"", {{0, u"n1"}, {0, u"n2"}}},
        {u"Cy", u"cee", u"", u"t4", {{9, u"car1"}, {9, u"car2"}, {4, u"sim1"}, {11, u"x"}}},
    };
    dvk_pbook_Entry* ann = entry(1);
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(numbersOf(ann), (Numbers{{u"m1", u"MOBILE 1"}, {u"m2", u"MOBILE 2"}, {u"m3", u"MOBILE 3"},
                                       {u"h1", u"HOME 1"}, {u"h2", u"HOME 2"}, {u"h3", u"HOME 3"},
                                       {u"w1", u"WORK 1"}}));
    EXPECT_EQ(str(dvk_pbook_getCompany(ann)), u"Acme");
    EXPECT_EQ(dvk_pbook_getPronunciation(ann), nullptr);
    // Numbers without a type end with none.
    EXPECT_EQ(dvk_pbook_getCount(entry(2)), 0);
    dvk_pbook_Entry* cy = entry(3);
    // The numbers are ordered by type, not as the contact lists them, so the SIM number comes
    // before the car number. There is one CAR location, so car2 is dropped, and the number of type
    // 11 does not appear at all.
    EXPECT_EQ(numbersOf(cy), (Numbers{{u"sim1", u"SIM"}, {u"car1", u"CAR"}}));
    EXPECT_EQ(str(dvk_pbook_getPronunciation(cy)), u"cee");
    EXPECT_EQ(str(cy->text4), u"t4");
    EXPECT_EQ(fakeOemPbook().lastLanguage, 5);
}

TEST_F(PbookTest, ProviderTextsAreBoundedAndPlaceholdersGiveNoEntry)
{
    FakePbookEntry wide{std::u16string(70, u'N'), u"", u"", u"", {}};
    // Makes nine numbers: three of type 1, then six of type 2. Number k is the digit k repeated 70
    // times, so a result can be traced back to its slot.
    for (int k = 0; k < 9; ++k)
        wide.numbers.push_back({k < 3 ? 1 : 2, std::u16string(70, static_cast<char16_t>(u'0' + k))});
    wide.count = 12;  // more than the slots: eight are read
    fakeOemPbook().contacts = {wide, {u"", u"", u"", u"", {{1, u"5550100"}}}};
    dvk_pbook_Entry* e = entry(1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(str(dvk_pbook_getName(e)), std::u16string(63, u'N'));
    // The eight numbers read are three mobile and five home ones; home keeps three, which makes 3
    // + 3 = 6.
    EXPECT_EQ(dvk_pbook_getCount(e), 6);
    // Index 5 is the third home number, made with k = 5 and cut from 70 units to 63.
    EXPECT_EQ(str(dvk_pbook_getPhoneNumberString(e, 5)), std::u16string(63, u'5'));
    // The second contact has a number but no text of its own, so neither kind of entry is made for
    // it. Position 9 lies past the last contact and gives null as well.
    EXPECT_EQ(dvk_pbook_getEntry(2), nullptr);
    EXPECT_EQ(dvk_pbook_getNameEntry(2), nullptr);
    EXPECT_EQ(dvk_pbook_getEntry(9), nullptr);
}

TEST_F(PbookTest, TruncatingDropsFromTheFullestTypeLaterTypesFirst)
{
    fakeOemPbook().contacts = {
        {u"Ann", u"", u"", u"", {{1, u"m1"}, {1, u"m2"}, {1, u"m3"}, {2, u"h1"}, {2, u"h2"}, {2, u"h3"}}}};
    dvk_pbook_Entry* e = entry(1);
    // The result is how many numbers were dropped; a limit above the six present drops none.
    EXPECT_EQ(dvk_pbook_truncateEntryPhonebook(e, 7), 0);
    // From three mobile and three home numbers, the tie goes against the later type and h3 is
    // dropped. Mobile is then the fullest with three, so m3 goes next, which leaves two of each.
    EXPECT_EQ(dvk_pbook_truncateEntryPhonebook(e, 4), 2);
    EXPECT_EQ(numbersOf(e), (Numbers{{u"m1", u"MOBILE 1"}, {u"m2", u"MOBILE 2"}, {u"h1", u"HOME 1"}, {u"h2", u"HOME 2"}}));
    EXPECT_EQ(dvk_pbook_truncateEntryPhonebook(e, 0), 4);
    // A limit of 0 empties the entry, but it stays valid and can still be asked for its count.
    EXPECT_EQ(dvk_pbook_getCount(e), 0);
}

TEST_F(PbookTest, MergingInterleavesAndStopsAtTheLocations)
{
    fakeOemPbook().contacts = {
        {u"Ann", u"", u"", u"", {{1, u"a1"}, {1, u"a2"}}},
        {u"Ann", u"", u"", u"", {{1, u"b1"}, {1, u"b2"}, {2, u"bh"}}},
        {u"Ann", u"", u"", u"", {{1, u"c1"}, {2, u"bh"}}},
        {u"Ann", u"other", u"", u"", {{3, u"w"}}},
        {u"Ann", u"", u"Elsewhere", u"", {{3, u"w"}}},
        {u"Bo", u"", u"", u"", {{3, u"w"}}},
    };
    dvk_pbook_Entry* a = entry(1);
    // The result is the count after merging. Mobile numbers are taken in turn, a1, b1, a2, and b2
    // finds no fourth location; with bh that makes four.
    EXPECT_EQ(dvk_pbook_mergeEntry(a, entry(2)), 4);
    EXPECT_EQ(numbersOf(a), (Numbers{{u"a1", u"MOBILE 1"}, {u"b1", u"MOBILE 2"}, {u"a2", u"MOBILE 3"}, {u"bh", u"HOME 1"}}));
    // Mobile is full and the home number is there already.
    EXPECT_EQ(dvk_pbook_mergeEntry(a, entry(3)), 4);
    // A merge that adds no number is still counted, so mergeCount tells how many entries were
    // merged in, not how many numbers.
    EXPECT_EQ(a->mergeCount, 2);
    // Another pronunciation: no merge; another company or name: -1.
    fakeOemPbook().contacts[0].name2 = u"an";
    dvk_pbook_Entry* pronounced = entry(1);
    // The pronunciations "an" and "other" conflict. The result is the unchanged count of 2, so it
    // takes mergeCount to see that nothing was merged.
    EXPECT_EQ(dvk_pbook_mergeEntry(pronounced, entry(4)), 2);
    EXPECT_EQ(pronounced->mergeCount, 0);
    dvk_pbook_Entry* acme = entry(1);
    // This entry was fetched before the company is set below, so it has none; the -1 comes from
    // the different name.
    EXPECT_EQ(dvk_pbook_mergeEntry(acme, entry(6)), -1);
    fakeOemPbook().contacts[0].organisation = u"Acme";
    // Fetched again because a change to the fake contact shows in entries made after it.
    dvk_pbook_Entry* atAcme = entry(1);
    EXPECT_EQ(dvk_pbook_mergeEntry(atAcme, entry(5)), -1);
}

TEST_F(PbookTest, ANumberPresentUnderAnyTypeIsNotMergedAgain)
{
    fakeOemPbook().contacts = {{u"Ann", u"", u"", u"", {{1, u"5550001"}}}, {u"Ann", u"", u"", u"", {{2, u"5550001"}}}};
    dvk_pbook_Entry* merged = nullptr;
    // The result counts numbers. The second contact's copy is dropped even though a home location
    // is free, because duplicates are recognised by the number alone, whatever its type.
    EXPECT_EQ(dvk_pbook_getMergedEntry(u(u"Ann"), nullptr, nullptr, &merged), 1);
    dvk_pbook_destroyEntry(&merged);
}

TEST_F(PbookTest, MergedEntryTakesOnlyTheVeryNameAndDropsDuplicateSimNumbers)
{
    fakeOemPbook().contacts = {
        {u"ann lee", u"", u"", u"", {{3, u"4085550199"}}},
        {u"Ann Lee", u"", u"", u"", {{4, u"6505550100"}, {1, u"6505550100"}}},
        {u"Bo", u"", u"", u"", {{1, u"1"}}},
        {u"Ann Lee", u"", u"", u"", {{1, u"6505550101"}}},
    };
    dvk_pbook_Entry* merged = nullptr;
    // Case matters, so "ann lee" is left out. The second contact holds 6505550100 as both SIM and
    // mobile number and keeps the mobile one; the fourth contact adds the other number, which
    // makes two.
    EXPECT_EQ(dvk_pbook_getMergedEntry(u(u"Ann Lee"), nullptr, nullptr, &merged), 2);
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(numbersOf(merged), (Numbers{{u"6505550100", u"MOBILE 1"}, {u"6505550101", u"MOBILE 2"}}));
    dvk_pbook_destroyEntry(&merged);
    // After the contacts the SIM cards are searched (the one SIM location
    // free this time).
    fakeOemPbook().contacts[1].numbers = {{1, u"6505550100"}};
    fakeOemPbook().simCards = {{u"Ann Lee", u"", u"", u"", {{4, u"7"}}}};
    // Two mobile numbers from the contacts and one from the card.
    EXPECT_EQ(dvk_pbook_getMergedEntry(u(u"Ann Lee"), nullptr, nullptr, &merged), 3);
    EXPECT_EQ(numbersOf(merged), (Numbers{{u"6505550100", u"MOBILE 1"}, {u"6505550101", u"MOBILE 2"}, {u"7", u"SIM"}}));
    dvk_pbook_destroyEntry(&merged);
    EXPECT_EQ(dvk_pbook_getMergedEntry(u(u"ann lee"), nullptr, nullptr, &merged), 1);
    EXPECT_EQ(numbersOf(merged), (Numbers{{u"4085550199", u"WORK 1"}}));
    dvk_pbook_destroyEntry(&merged);
    // No match gives 0 with a null entry; -1 is kept for running out of memory, as the allocation
    // test below expects.
    EXPECT_EQ(dvk_pbook_getMergedEntry(u(u"Nobody"), nullptr, nullptr, &merged), 0);
    EXPECT_EQ(merged, nullptr);
}

TEST_F(PbookTest, FiltersByTypeCallTypeAndSpokenLocation)
{
    fakeOemPbook().contacts = {{u"Ann", u"", u"", u"", {{1, u"m1"}, {1, u"m2"}, {2, u"h1"}, {9, u"car"}}}};
    // A spoken location with a digit picks one location, and without it the whole type: "MOBILE 1"
    // finds one number, "MOBILE" two. The single car location is written without a digit but is
    // found with one too.
    struct Case {
        const char16_t* spoken;
        int32_t count;
    } cases[] = {{u"MOBILE 1", 1}, {u"MOBILE", 2}, {u"HOME 1", 1}, {u"CAR 1", 1}, {u"CAR", 1}, {u"WORK", 0}};
    for (const Case& c : cases) {
        // Filtering removes numbers from the entry for good, so each case starts from a fresh one.
        dvk_pbook_Entry* e = entry(1);
        EXPECT_EQ(dvk_pbook_countByLocation(e, u(c.spoken)), c.count) << std::string(c.spoken, c.spoken + std::char_traits<char16_t>::length(c.spoken));
        // Counting leaves the entry as it was, unlike the filter call that follows.
        EXPECT_EQ(dvk_pbook_getCount(e), 4);
        EXPECT_EQ(dvk_pbook_filterByLocation(e, u(c.spoken)), c.count);
        EXPECT_EQ(dvk_pbook_getCount(e), c.count);
    }
    dvk_pbook_Entry* e = entry(1);
    EXPECT_EQ(dvk_pbook_countByLocationType(e, 1), 2);
    EXPECT_EQ(dvk_pbook_countByCallType(e, 1), 4);
    EXPECT_EQ(dvk_pbook_countByCallType(e, 2), 2);  // the mobile numbers take messages
    EXPECT_EQ(dvk_pbook_countByCallType(e, 3), 0);
    // The filters work on what the previous one left: h1 alone remains, passes call type 1 and is
    // dropped by call type 2, which leaves the entry empty.
    EXPECT_EQ(dvk_pbook_filterByLocationType(e, 2), 1);
    EXPECT_EQ(numbersOf(e), (Numbers{{u"h1", u"HOME 1"}}));
    EXPECT_EQ(dvk_pbook_filterByCallType(e, 1), 1);
    EXPECT_EQ(dvk_pbook_filterByCallType(e, 2), 0);
    EXPECT_EQ(dvk_pbook_getCount(e), 0);
    // A null entry is treated as one without numbers.
    EXPECT_EQ(dvk_pbook_countByCallType(nullptr, 1), 0);
    EXPECT_EQ(dvk_pbook_filterByLocation(nullptr, u(u"HOME")), 0);
}

// Capability words decide per call type.
TEST_F(PbookTest, CallTypesFollowTheCapabilityWords)
{
    // The third field is the location type and the last one the capability word. The words are not
    // tested as plain bits: 1, 3 and 7 all have the lowest bit set, yet call type 1 counts two
    // numbers.
    fakeOemPbook().locations = {{u"A", u"", 1, 1}, {u"B", u"", 2, 2}, {u"C", u"", 3, 3}, {u"D", u"", 6, 7}, {u"E", u"", 10, 0}};
    fakeOemPbook().contacts = {{u"Ann", u"", u"", u"", {{1, u"a"}, {2, u"b"}, {3, u"c"}, {6, u"d"}, {10, u"e"}}}};
    dvk_pbook_Entry* e = entry(1);
    // A number keeps its place in the entry whatever its capability word, even with the word 0.
    EXPECT_EQ(dvk_pbook_getCount(e), 5);
    EXPECT_EQ(dvk_pbook_countByCallType(e, 1), 2);
    EXPECT_EQ(dvk_pbook_countByCallType(e, 2), 2);
    EXPECT_EQ(dvk_pbook_countByCallType(e, 3), 2);
    EXPECT_EQ(dvk_pbook_countByCallType(e, 4), 0);
}

TEST_F(PbookTest, IteratorsGoFromContactsToSimCardsKeepingBit31)
{
    fakeOemPbook().contacts = {{u"A"}, {u"B"}};
    fakeOemPbook().simCards = {{u"S"}};
    // Contacts and cards both use bit 31 here, so that bit alone cannot tell the suite which of
    // the two an iterator belongs to.
    fakeOemPbook().contactHighBit = 0x80000000u;
    fakeOemPbook().simHighBit = 0x80000000u;
    std::vector<std::u16string> names;
    // An iterator is a number and 0 ends the walk. Passing 0 on to getNextEntry is an error and
    // stops the program, as checked at the end.
    for (dvk_pbook_Iterator it = dvk_pbook_getFirstEntry(); it != 0; it = dvk_pbook_getNextEntry(it)) {
        dvk_pbook_Entry* e = dvk_pbook_getNameEntry(it);
        ASSERT_NE(e, nullptr);
        names.push_back(str(dvk_pbook_getName(e)));
        // A name entry is made without a number array.
        EXPECT_EQ(e->numbers, nullptr);
        dvk_pbook_destroyEntry(&e);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"A", u"B", u"S"}));
    // The fake asserts that each OEM iterator comes back with its own bit 31.
    const dvk_pbook_Iterator s = dvk_pbook_findEntryByName(dvk_pbook_getFirstEntry(), u(u"s"), nullptr, nullptr);
    // A failed search would give 0, so the set bit also proves that the card entry was found. The
    // lower case "s" matches "S" here, unlike in the merged lookup, which insists on the very
    // name.
    EXPECT_EQ(s & 0x80000000u, 0x80000000u);
    fakeOemPbook().modified = {2};
    const dvk_pbook_Iterator m = dvk_pbook_getFirstModifiedEntry();
    EXPECT_EQ(m, 2u);
    EXPECT_EQ(dvk_pbook_getNextModifiedEntry(m), 0u);
    dvk_pbook_resetModifiedEntryList();
    // The reset reaches the list of the SIM cards too.
    EXPECT_EQ(fakeOemPbook().calls.back(), "resetModifiedSimCardList");
    EXPECT_DEATH(dvk_pbook_getNextEntry(0), "iterator != 0");
}

TEST_F(PbookTest, OtherDataComesAsBoundedCopies)
{
    fakeOemPbook().voicemail = std::u16string(70, u'V');
    fakeOemPbook().lastDialed[0] = u"Carl Jensen";
    fakeOemPbook().lastDialed[1] = u"6505550142";
    fakeOemPbook().lastDialed[2] = u"WORK";
    fakeOemPbook().groups = {u"Family"};
    dvk_ucs2_Char* voicemail = dvk_pbook_getVoicemailNumber();
    EXPECT_EQ(str(voicemail), std::u16string(63, u'V'));
    // The text is a copy that the caller has to release, passing the address of the pointer.
    dvk_mem_dealloc(&voicemail);
    dvk_ucs2_Char *name = nullptr, *number = nullptr, *location = nullptr;
    dvk_pbook_getLastDialedNumber(&name, &number, &location);
    EXPECT_EQ(str(name) + u"|" + str(number) + u"|" + str(location), u"Carl Jensen|6505550142|WORK");
    for (dvk_ucs2_Char** p : {&name, &number, &location})
        dvk_mem_dealloc(p);
    // Lets one allocation succeed and the next fail. name must come back null as well, so the
    // caller is not left with half a result to release.
    dvk_mem_failAfter(1);
    dvk_pbook_getLastDialedNumber(&name, &number, &location);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(number, nullptr);
    dvk_mem_failAfter(-1);
    dvk_pbook_GroupIterator group = dvk_pbook_getFirstGroup();
    dvk_ucs2_Char* text = dvk_pbook_getGroup(group);
    EXPECT_EQ(str(text), u"Family");
    dvk_mem_dealloc(&text);
    // A walk over groups ends with null, where one over entries ends with 0.
    EXPECT_EQ(dvk_pbook_getNextGroup(group), nullptr);
    EXPECT_EQ(dvk_pbook_getDefaultSendLocType(), 1);
    EXPECT_EQ(dvk_pbook_getDefaultSendEmailLocType(), 5);
    EXPECT_EQ(dvk_pbook_getDefaultNumberEntry(), 0);
    EXPECT_EQ(dvk_pbook_getMergedDefaultNumberEntry(), -1);
    EXPECT_EQ(dvk_pbook_findDefaultNumber(), -1);
}

TEST_F(PbookTest, FormattingGroupsAllDigitNumbersOfTheDialingRegion)
{
    // Six units longer than the provider's text can be, to reach the path on which the number is
    // not cut.
    const std::u16string longNumber(DVK_OEM_PBOOK_TEXT_LENGTH + 6, u'5');
    // In region 0, ten digits are grouped 3-3-4, eleven with a leading 1 get that digit set apart,
    // and seven are grouped 3-4. Eight digits fit no pattern, and a plus sign means the text is
    // not all digits; both come back unchanged. So does a number in region 1.
    struct Case {
        int32_t region;
        const char16_t *number, *formatted;
    } cases[] = {
        {0, u"6505551234", u"650-555-1234"}, {0, u"16505551234", u"1-650-555-1234"}, {0, u"5551234", u"555-1234"},
        {0, u"55512345", u"55512345"},       {0, u"+16505551234", u"+16505551234"},  {0, u"", u""},
        {1, u"6505551234", u"6505551234"},
        // Longer than the provider's text: kept whole rather than cut to it.
        {0, longNumber.c_str(), longNumber.c_str()},
    };
    for (const Case& c : cases) {
        fakeOemSettings().dialingRegion = c.region;
        dvk_ucs2_Char* out = dvk_pbook_formatPhoneNumber(u(c.number));
        EXPECT_EQ(str(out), c.formatted);
        // Even an unchanged number comes back as a text of its own that has to be released.
        dvk_mem_dealloc(&out);
    }
}

TEST_F(PbookTest, EveryAllocationFailingInTurnLeavesNothingBehind)
{
    fakeOemPbook().contacts = {
        {u"Ann", u"an", u"Acme", u"t", {{1, u"a1"}, {2, u"a2"}}},
        {u"Ann", u"an", u"Acme", u"", {{1, u"b1"}, {4, u"a1"}}},
    };
    fakeOemPbook().simCards = {{u"Ann", u"", u"", u"", {{4, u"a2"}}}};
    // Each round lets one more allocation succeed than the last, so the failure moves through
    // every step of reading, copying and merging until a round needs no more than it is allowed.
    for (long fail = 0;; ++fail) {
        const long live = dvk_mem_liveBlocks();
        dvk_mem_failAfter(fail);
        dvk_pbook_Entry* a = dvk_pbook_getEntry(1);
        dvk_pbook_Entry* copy = a != nullptr ? dvk_pbook_copyEntry(a) : nullptr;
        dvk_pbook_Entry* merged = nullptr;
        const int32_t count = dvk_pbook_getMergedEntry(u(u"Ann"), nullptr, nullptr, &merged);
        // Ended before the checks, so that they do not run under the shortage themselves.
        dvk_mem_failAfter(-1);
        // Either the merge failed with -1 and gave no entry, or the result matches the numbers in
        // the entry.
        EXPECT_TRUE(count == -1 ? merged == nullptr : count == dvk_pbook_getCount(merged));
        const bool done = a != nullptr && copy != nullptr && merged != nullptr;
        if (copy != nullptr) {
            EXPECT_EQ(numbersOf(copy), numbersOf(a));
        }
        if (merged != nullptr) {
            // An entry that was made must be complete, even if an earlier step failed. The a1
            // under type 4 and the a2 on the card repeat numbers already present, so three remain.
            EXPECT_EQ(numbersOf(merged), (Numbers{{u"a1", u"MOBILE 1"}, {u"b1", u"MOBILE 2"}, {u"a2", u"HOME 1"}}));
        }
        // After a failure any of the three may be null, so destroying has to accept a pointer that
        // holds null.
        dvk_pbook_destroyEntry(&a);
        dvk_pbook_destroyEntry(&copy);
        dvk_pbook_destroyEntry(&merged);
        // Back to the count from before the round: a step that fails halfway must release what it
        // had already taken.
        EXPECT_EQ(dvk_mem_liveBlocks(), live) << "failing allocation " << fail;
        if (done)
            break;
        // Stops the loop if no round ever succeeds.
        ASSERT_LT(fail, 1000);
    }
}

} // namespace
