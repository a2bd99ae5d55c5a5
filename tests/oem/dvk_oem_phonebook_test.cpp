// The phonebook provider without the contact reader: persons fed through
// the person point into the entry filler, the location walk without a
// bundle, the number format, the field copy and the number-type map.
#include "oem/dvk_oem_copy_field.h"
#include "oem/dvk_oem_phonebook.h"

#include "platform/core/wex_logger.h"
#include "platform/core/wex_root.h"
#include "src/QrvLangSettingGetter.h"
#include "src/QrvResourceBundle.h"
#include "src/QrvSettings.h"
#include "tests/src/lang_setting_answer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::u16string text(const dvk_ucs2_Char* s)
{
    return std::u16string(reinterpret_cast<const char16_t*>(s));
}

std::u16string u16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::shared_ptr<WexObject> s_person;

std::shared_ptr<WexObject> currentPerson(dvk_oem_pbook_ContactIterator)
{
    return s_person;
}

// {"name": {...}, "organization": {"name": ...}, "phoneNumbers": [...]} from
// JSON-like pieces; an absent piece stays out.
struct Person {
    const char* given = nullptr;
    const char* family = nullptr;
    const char* company = nullptr;
    std::vector<std::pair<const char*, const char*>> numbers;  // type (or null), value (or null)
    bool hasName = true;
    bool hasNumbers = true;
};

std::shared_ptr<WexObject> make(const Person& p)
{
    auto person = std::make_shared<WexObject>(WexObject::object());
    if (p.hasName) {
        WexObject name = WexObject::object();
        if (p.given)
            name.put("givenName", p.given);
        if (p.family)
            name.put("familyName", p.family);
        person->put("name", name);
    }
    if (p.company) {
        WexObject organization = WexObject::object();
        organization.put("name", p.company);
        person->put("organization", organization);
    }
    if (p.hasNumbers) {
        WexObject numbers = WexObject::array();
        for (const auto& [type, value] : p.numbers) {
            WexObject n = WexObject::object();
            if (type)
                n.put("type", type);
            if (value)
                n.put("value", value);
            numbers.append(n);
        }
        person->put("phoneNumbers", numbers);
    }
    return person;
}

class OemPhonebookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        oemPbookUnitTestInit();
        QrvResourceBundleNS::resetForTesting();
        dvkOemPbookSetPersonSource(currentPerson);
        s_person.reset();
    }
    void TearDown() override
    {
        dvkOemPbookSetPersonSource(nullptr);
        s_person.reset();
        QrvLangSettingGetter::resetForTesting();
        QrvResourceBundleNS::resetForTesting();
    }
    dvk_oem_pbook_Entry fill(const Person& p, bool withNumbers = true)
    {
        s_person = make(p);
        return fillCurrent(withNumbers);
    }
    dvk_oem_pbook_Entry fillCurrent(bool withNumbers = true)
    {
        dvk_oem_pbook_Entry entry;
        std::memset(&entry, 0x55, sizeof entry);  // what the filler leaves alone shows
        entry.name4[0] = 'x';
        (withNumbers ? dvk_oem_pbook_getContactEntry : dvk_oem_pbook_getContactNameEntry)(nullptr, &entry);
        return entry;
    }
};

std::vector<std::pair<int32_t, std::u16string>> numbersOf(const dvk_oem_pbook_Entry& e)
{
    std::vector<std::pair<int32_t, std::u16string>> out;
    for (int32_t i = 0; i < e.count; ++i)
        out.emplace_back(e.locTypes[i], text(e.numbers[i]));
    return out;
}

TEST_F(OemPhonebookTest, DisplayNamesOfNamesAndCompanies)
{
    const std::string longName = std::string(62, 'A') + "\xF0\x9F\x98\x80";  // then U+1F600
    // Rows are added one call at a time: GCC 12 at -O3 misreads the
    // clean-up of a braced table of vectors as reading uninitialised ones.
    struct Case {
        Person person;
        std::u16string name;
        int32_t count;  // -1: a placeholder
    };
    std::vector<Case> cases;
    const auto row = [&cases](Person person, std::u16string name, int32_t count) {
        cases.push_back({std::move(person), std::move(name), count});
    };
    row({"G", "F", nullptr, {{"MOBILE", "1"}}}, u"G \tF", 1);
    row({nullptr, "F", nullptr, {{"MOBILE", "1"}}}, u" \tF", 1);
    row({"G", nullptr, nullptr, {{"MOBILE", "1"}}}, u"G", 1);
    row({"Иван", nullptr, nullptr, {{"MOBILE", "1"}}}, u"Иван", 1);
    row({"张伟", nullptr, nullptr, {{"MOBILE", "1"}}}, u"张伟", 1);
    row({"", "", "Acme Plumbing", {{"MOBILE", "1"}}}, u"\tAcme Plumbing", 1);
    row({nullptr, nullptr, "Acme Plumbing", {{"MOBILE", "1"}}}, u"\tAcme Plumbing", 1);
    row({"123", nullptr, "Acme", {{"MOBILE", "1"}}}, u"", -1);   // weird case garbage
    row({"123", nullptr, nullptr, {{"MOBILE", "1"}}}, u"", -1);  // no letter
    row({"G", nullptr, nullptr, {}, false}, u"", -1);            // no name object
    row({"G", nullptr, nullptr, {}}, u"", -1);                   // no number kept
    row({"G", nullptr, nullptr, {{"COMPANY", "1"}, {"CAR", "2"}}}, u"", -1);
    row({longName.c_str(), nullptr, nullptr, {{"MOBILE", "1"}}},
        std::u16string(62, u'A'), 1);
    for (const auto& c : cases) {
        const dvk_oem_pbook_Entry e = fill(c.person);
        EXPECT_EQ(text(e.name), c.name) << (c.person.given ? c.person.given : "");
        EXPECT_EQ(e.count, c.count);
        EXPECT_EQ(text(e.name2), u"");
        if (c.count == -1) {
            EXPECT_EQ(text(e.organisation), u"");
            EXPECT_EQ(text(e.numbers[7]), u"");
            EXPECT_EQ(e.locTypes[7], 0);
            EXPECT_EQ(text(e.name4), u"");
        }
    }
    // Without numbers a usable person counts none; the fourth text is kept.
    const dvk_oem_pbook_Entry names = fill({"G", "F", "Acme", {}, true, false}, false);
    EXPECT_EQ(text(names.name), u"G \tF");
    EXPECT_EQ(text(names.organisation), u"Acme");
    EXPECT_EQ(names.count, 0);
    EXPECT_EQ(names.name4[0], 'x');
    // No current person: the nonsense name no spoken name matches.
    s_person.reset();
    const dvk_oem_pbook_Entry none = fillCurrent();
    EXPECT_EQ(text(none.name), u"goauiwegkuzkuzkuzfoiugw kzkaeofiwoaiueg");
    EXPECT_EQ(none.count, -1);
}

TEST_F(OemPhonebookTest, NamesAreKeptToSixtyThreeUnits)
{
    const std::string a63(63, 'a'), a64(64, 'a');
    EXPECT_EQ(text(fill({a63.c_str(), nullptr, nullptr, {{"HOME", "1"}}}).name), std::u16string(63, u'a'));
    EXPECT_EQ(text(fill({a64.c_str(), nullptr, nullptr, {{"HOME", "1"}}}).name), std::u16string(63, u'a'));
    // A cut after a blank leaves no blank at the end (the recogniser gives
    // the name back without it); a name that is not cut keeps its own.
    const std::string a61 = std::string(61, 'a');
    EXPECT_EQ(text(fill({(a61 + "  bb").c_str(), nullptr, nullptr, {{"HOME", "1"}}}).name), std::u16string(61, u'a'));
    const std::string a62 = std::string(62, 'a');
    EXPECT_EQ(text(fill({a62.c_str(), "Lee", nullptr, {{"HOME", "1"}}}).name), std::u16string(62, u'a'));
    EXPECT_EQ(text(fill({"Ann ", nullptr, nullptr, {{"HOME", "1"}}}).name), u"Ann ");
}

TEST_F(OemPhonebookTest, NumbersAreFilteredTypedAndCappedAtEight)
{
    const dvk_oem_pbook_Entry e = fill({"G", nullptr, nullptr,
                                        {{"type_mobile", "+1 (650) 555-1234 ext. 5"},
                                         {"HOME2", "1+2"},
                                         {"type_fax", "VOICE MAIL"},
                                         {nullptr, "#31#"},
                                         {"CAR", "9"},
                                         {"WORK", nullptr},
                                         {"OTHER", ""},
                                         {"MAIN", "abc"},
                                         {"SIM", "7w8p9"}}});
    // An empty value and one without a digit take no slot: nothing to call.
    EXPECT_EQ(numbersOf(e), (std::vector<std::pair<int32_t, std::u16string>>{{1, u"+16505551234t5"},
                                                                            {2, u"12"},
                                                                            {1, u"VOICE MAIL"},
                                                                            {0, u"#31#"},
                                                                            {4, u"7w8p9"}}));
    Person ten{"G", nullptr, nullptr, {}};
    std::vector<std::string> values;
    for (int i = 0; i < 10; ++i)
        values.push_back(std::to_string(i));
    for (const std::string& v : values)
        ten.numbers.push_back({"MOBILE", v.c_str()});
    const dvk_oem_pbook_Entry capped = fill(ten);
    EXPECT_EQ(capped.count, 8);
    EXPECT_EQ(text(capped.numbers[7]), u"7");
}

// The suite labels at most three numbers of a numbered type (mobile, home,
// work, main) and one of each other type, and drops the rest: numbers it can
// label take the slots before those it would drop, each type in its order.
TEST_F(OemPhonebookTest, NumbersTheSuiteCanLabelComeBeforeTheOthers)
{
    using Numbers = std::vector<std::pair<const char*, std::string>>;
    using Expected = std::vector<std::pair<int32_t, std::u16string>>;
    auto repeat = [](const char* type, int count, int first) {
        Numbers out;
        for (int i = 0; i < count; ++i)
            out.push_back({type, std::to_string(first + i)});
        return out;
    };
    auto join = [](Numbers a, const Numbers& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char* what;
        Numbers numbers;
        Expected expected;
    } cases[] = {
        {"eight mobiles, then a home",
         join(repeat("MOBILE", 8, 10), {{"HOME", "20"}}),
         {{1, u"10"}, {1, u"11"}, {1, u"12"}, {2, u"20"}, {1, u"13"}, {1, u"14"}, {1, u"15"}, {1, u"16"}}},
        {"eight without a type, then a mobile",
         join(repeat(nullptr, 8, 10), {{"MOBILE", "20"}}),
         {{1, u"20"}, {0, u"10"}, {0, u"11"}, {0, u"12"}, {0, u"13"}, {0, u"14"}, {0, u"15"}, {0, u"16"}}},
        {"a hundred, the last a mobile",
         join(repeat("WORK", 99, 100), {{"MOBILE", "7"}}),
         {{3, u"100"}, {3, u"101"}, {3, u"102"}, {1, u"7"}, {3, u"103"}, {3, u"104"}, {3, u"105"}, {3, u"106"}}},
        {"two SIM numbers and four homes among nine",
         {{"SIM", "1"}, {"HOME", "2"}, {"SIM", "3"}, {"HOME", "4"}, {"HOME", "5"}, {"HOME", "6"}, {"OTHER", "7"},
          {"MOBILE", "8"}, {"MOBILE", "9"}},
         {{4, u"1"}, {2, u"2"}, {2, u"4"}, {2, u"5"}, {12, u"7"}, {1, u"8"}, {1, u"9"}, {4, u"3"}}},
        {"eight that fit keep their order",
         {{"SIM", "1"}, {"HOME", "2"}, {"SIM", "3"}, {nullptr, "4"}, {"MOBILE", "5"}},
         {{4, u"1"}, {2, u"2"}, {4, u"3"}, {0, u"4"}, {1, u"5"}}},
    };
    for (const auto& c : cases) {
        Person person{"G", nullptr, nullptr, {}};
        for (const auto& [type, value] : c.numbers)
            person.numbers.push_back({type, value.c_str()});
        EXPECT_EQ(numbersOf(fill(person)), c.expected) << c.what;
    }
}

// One number written twice under one kind is offered once, so it takes no
// second place of that kind; under two kinds it is two choices.
TEST_F(OemPhonebookTest, ANumberRepeatedUnderOneKindIsOfferedOnce)
{
    const dvk_oem_pbook_Entry e = fill({"G", nullptr, nullptr,
                                        {{"MOBILE", "555-1234"},
                                         {"type_mobile", "(555) 1234"},
                                         {"HOME", "5551234"},
                                         {"MOBILE", "555 0000"},
                                         {"MOBILE", "5559999"},
                                         {"HOME2", "555-1234"}}});
    EXPECT_EQ(numbersOf(e), (std::vector<std::pair<int32_t, std::u16string>>{
                                {1, u"5551234"}, {2, u"5551234"}, {1, u"5550000"}, {1, u"5559999"}}));
}

// Letters in a number are dialled as their keypad digits; the dialler's
// own letters and extension markers keep their meaning; a number that would
// not fit its slot is refused whole (and said so once), never cut.
TEST_F(OemPhonebookTest, LettersDialAsKeypadDigitsAndLongNumbersAreRefused)
{
    const struct {
        const char* value;
        const char* dialled;  // "": not offered
    } cases[] = {
        {"1-800-FLOWERS", "18003569377"},
        {"1-800-flowers", "18003569377"},
        {"1 800 GO FEDEX", "18004633339"},
        {"(212) 555-PIZZA", "21255574992"},
        {"555-1234 x 12", "5551234t12"},
        {"555-1234 Ext 12", "5551234t12"},
        {"555-1234 P 12", "5551234p12"},
        {"555-1234w12", "5551234w12"},
        {"555-1234pp12", "5551234pp12"},  // two pauses, not "77"
        {"555-1234 PW 12", "5551234pw12"},
        // The address book's pause and wait keep the digits after them apart.
        {"555-1234,12", "5551234p12"},
        {"555-1234,,12#", "5551234pp12#"},
        {"555-1234;12", "5551234w12"},
        {",5551234", "5551234"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ 0", "222333444555666777788899990"},
        {"abc", ""},
        {"", ""},
        {"+", ""},
        {"*#", ""},
    };
    for (const auto& c : cases) {
        const dvk_oem_pbook_Entry e = fill({"G", nullptr, nullptr, {{"HOME", c.value}, {"WORK", "1"}}});
        const std::vector<std::pair<int32_t, std::u16string>> expected =
            *c.dialled ? std::vector<std::pair<int32_t, std::u16string>>{{2, u16(c.dialled)}, {3, u"1"}}
                       : std::vector<std::pair<int32_t, std::u16string>>{{3, u"1"}};
        EXPECT_EQ(numbersOf(e), expected) << c.value;
    }

    std::vector<std::string> refusals;
    WexLogger::setSink([&](const WexLogger::Record& r) {
        if (r.text.find("longer than a dial string") != std::string::npos)
            refusals.push_back(r.text);
    });
    const std::string longest(63, '9'), tooLong(64, '9'), huge(500, '9');
    EXPECT_EQ(numbersOf(fill({"G", nullptr, nullptr, {{"HOME", longest.c_str()}}})),
              (std::vector<std::pair<int32_t, std::u16string>>{{2, u16(longest)}}));
    EXPECT_EQ(refusals.size(), 0u);
    EXPECT_EQ(numbersOf(fill({"G", nullptr, nullptr, {{"HOME", tooLong.c_str()}, {"WORK", "1"}}})),
              (std::vector<std::pair<int32_t, std::u16string>>{{3, u"1"}}));
    EXPECT_EQ(refusals.size(), 1u);
    // Its only number refused, the contact is a placeholder: never offered.
    EXPECT_EQ(fill({"G", nullptr, nullptr, {{"HOME", huge.c_str()}}}).count, -1);
    WexLogger::setSink({});
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_NE(refusals[1].find("500"), std::string::npos) << refusals[1];
}

// Digits of other scripts and the full-width forms an input method types
// are dialled as the ASCII they stand for; none of them is dropped.
TEST_F(OemPhonebookTest, DigitsOfAnyScriptAndFullWidthFormsAreDialled)
{
    const struct {
        const char* value;
        const char* dialled;
    } cases[] = {
        {"＋44 20 7946 0958", "+442079460958"},
        {"０９０-1234-5678", "09012345678"},
        {"٠٥٠ 123 4567", "0501234567"},  // Arabic-Indic
        {"۰۹۱۲ ۳۴۵ ۶۷۸۹", "09123456789"},  // Persian, no ASCII digit
        {"१२३४५", "12345"},               // Devanagari
        {"１-８００-ＦＬＯＷＥＲＳ", "18003569377"},
        {"555－1234，12＃", "5551234p12#"},
    };
    for (const auto& c : cases) {
        const dvk_oem_pbook_Entry e = fill({"G", nullptr, nullptr, {{"HOME", c.value}}});
        EXPECT_EQ(numbersOf(e), (std::vector<std::pair<int32_t, std::u16string>>{{2, u16(c.dialled)}})) << c.value;
    }
}

// Every 81st entry tells the watchdog the walk is alive; without a UI
// queue the ping shows as the queue's complaint.
TEST_F(OemPhonebookTest, EveryEightyFirstEntryPingsTheWatchdog)
{
    std::vector<int> pings;
    int call = 0;
    WexLogger::setSink([&](const WexLogger::Record& r) {
        if (r.text.find("UI thread not created yet!") != std::string::npos)
            pings.push_back(call);
    });
    s_person = make({"G", nullptr, nullptr, {{"MOBILE", "1"}}});
    for (call = 1; call <= 170; ++call)
        fillCurrent(false);
    WexLogger::setSink({});
    EXPECT_EQ(pings, (std::vector<int>{81, 162}));
}

TEST_F(OemPhonebookTest, LocationWalkWithoutBundleGivesTheKeyTexts)
{
    std::vector<std::u16string> names;
    std::vector<int32_t> types, capabilities;
    dvk_oem_pbook_Location location;
    for (dvk_oem_pbook_LocationIterator it = dvk_oem_pbook_getFirstLocation(5); it != nullptr;
         it = dvk_oem_pbook_getNextLocation(it)) {
        dvk_oem_pbook_getLocation(it, &location);
        names.push_back(text(location.name));
        types.push_back(location.type);
        capabilities.push_back(location.capability);
        EXPECT_EQ(text(location.synonym), u"");
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"MOBILE 1", u"MOBILE 2", u"MOBILE 3", u"HOME 1", u"HOME 2",
                                                  u"HOME 3", u"WORK 1", u"WORK 2", u"WORK 3", u"SIM", u"MAIN 1",
                                                  u"MAIN 2", u"MAIN 3", u"COMPANY", u"PERSONAL", u"OTHER", u"CAR"}));
    EXPECT_EQ(types, (std::vector<int32_t>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 6, 6, 6, 7, 10, 12, 9}));
    // Mobile numbers serve calls and messages, the rest calls only.
    EXPECT_EQ(capabilities, (std::vector<int32_t>{4, 4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

// Localized names longer than twenty bytes keep their numbers, a name of the
// parent locale's bundle is taken, and a name no bundle has keeps its key
// text.
TEST_F(OemPhonebookTest, LocationWalkTakesTheBundlesNames)
{
    const std::string target = wexRootPath("/usr/lib/merrowind/resources");
    ASSERT_EQ(g_mkdir_with_parents(target.c_str(), 0700), 0);
    for (const char* name : {"/ru.res", "/ru_RU.res"}) {
        gchar* bundle = nullptr;
        gsize size = 0;
        ASSERT_TRUE(g_file_get_contents((std::string(OEM_TEST_RESOURCES_DIR) + name).c_str(), &bundle, &size, nullptr));
        ASSERT_TRUE(g_file_set_contents((target + name).c_str(), bundle, static_cast<gssize>(size), nullptr));
        g_free(bundle);
    }
    answerLanguage("ru", "RU");

    std::vector<std::u16string> names;
    dvk_oem_pbook_Location location;
    for (dvk_oem_pbook_LocationIterator it = dvk_oem_pbook_getFirstLocation(19); it != nullptr;
         it = dvk_oem_pbook_getNextLocation(it)) {
        dvk_oem_pbook_getLocation(it, &location);
        names.push_back(text(location.name));
    }
    // HOME's name comes from the parent bundle: ICU's fallback warning is no
    // failure.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Мобильный телефон 1", u"Мобильный телефон 2",
                                                  u"Мобильный телефон 3", u"Домашний 1", u"Домашний 2", u"Домашний 3",
                                                  u"WORK 1", u"WORK 2", u"WORK 3", u"SIM", u"MAIN 1", u"MAIN 2",
                                                  u"MAIN 3", u"COMPANY", u"Персональный", u"OTHER", u"CAR"}));
}

TEST_F(OemPhonebookTest, NumberTypesMapToLocations)
{
    const struct {
        const char* type;
        dvk_oem_pbook_LocationType location;
    } cases[] = {{"type_Home2", 2}, {"HOME", 2}, {"work2", 3}, {"type_fax", 1}, {"MOBILE2", 1},
                 {"type_personal", 10}, {"car", 9}, {"Other", 12}, {"", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(QrvLocationGet(c.type), c.location) << c.type;
}

// A call dials a contact's number with what follows its pause, wait or
// extension; a message goes to the number before them.
TEST_F(OemPhonebookTest, AMessageGoesToTheNumberACallDialsFirst)
{
    const struct {
        const char *value, *dialled, *messaged;
    } cases[] = {
        {"+1 206 555 0199 x12", "+12065550199t12", "+12065550199"},
        {"555-1234,,12#", "5551234pp12#", "5551234"},
        {"555-1234;12", "5551234w12", "5551234"},
        {"1-800-FLOWERS", "18003569377", "18003569377"},
        {"*67 555 1234", "*675551234", "*675551234"},
    };
    for (const auto& c : cases) {
        const dvk_oem_pbook_Entry e = fill({"G", nullptr, nullptr, {{"HOME", c.value}}});
        ASSERT_EQ(numbersOf(e), (std::vector<std::pair<int32_t, std::u16string>>{{2, u16(c.dialled)}})) << c.value;
        EXPECT_EQ(std::string(c.dialled, dvk_oem_pbook_messageAddressLength(c.dialled)), c.messaged) << c.value;
    }
    EXPECT_EQ(dvk_oem_pbook_messageAddressLength("p12"), 0u);
    EXPECT_EQ(dvk_oem_pbook_messageAddressLength(nullptr), 0u);
}

TEST_F(OemPhonebookTest, FormatGroupsByLengthInRegionZero)
{
    const struct {
        int32_t region;
        const char *number, *formatted;
    } cases[] = {
        {0, "6505551234", "650-555-1234"}, {0, "16505551234", "1-650-555-1234"}, {0, "5551234", "555-1234"},
        {0, "55512345", "55512345"},       {0, "abcdefghij", "abc-def-ghij"},    {0, "", ""},
        {1, "6505551234", "6505551234"},
    };
    for (const auto& c : cases) {
        dvk_ucs2_Char number[DVK_OEM_PBOOK_TEXT_LENGTH];
        copyField(number, c.number);
        dvk_oem_pbook_formatPhoneNumber(5, c.region, number);
        EXPECT_EQ(text(number), u16(c.formatted)) << c.number;
    }
}

TEST_F(OemPhonebookTest, CopyFieldCutsAtSixtyThreeUnitsNeverInsideAPair)
{
    dvk_ucs2_Char field[DVK_OEM_PBOOK_TEXT_LENGTH];
    copyField(field, std::string(70, 'x').c_str());
    EXPECT_EQ(text(field), std::u16string(63, u'x'));
    copyField(field, WexString(std::string(62, 'y') + "\xF0\x9F\x98\x80"));
    EXPECT_EQ(text(field), std::u16string(62, u'y'));
    copyField(field, WexString(std::string(61, 'y') + "\xF0\x9F\x98\x80"));
    EXPECT_EQ(text(field), std::u16string(61, u'y') + u"\U0001F600");
    copyField(field, "\xC3\x28");  // no UTF-8: empty
    EXPECT_EQ(text(field), u"");
}

TEST_F(OemPhonebookTest, FixedAnswers)
{
    EXPECT_EQ(dvk_oem_pbook_getDefaultSendLocType(), 1);
    EXPECT_EQ(dvk_oem_pbook_getDefaultSendEmailLocType(), 5);
    EXPECT_EQ(dvk_oem_pbook_getFirstSimCard(), nullptr);
    EXPECT_EQ(dvk_oem_pbook_getFirstGroup(), nullptr);
    EXPECT_EQ(dvk_oem_pbook_findContactByName(nullptr, nullptr, nullptr, nullptr), nullptr);
    dvk_ucs2_Char a[DVK_OEM_PBOOK_TEXT_LENGTH] = {'a', 0}, b[DVK_OEM_PBOOK_TEXT_LENGTH] = {'b', 0},
                                                c[DVK_OEM_PBOOK_TEXT_LENGTH] = {'c', 0};
    dvk_oem_pbook_getLastNumber(a, b, c);
    EXPECT_EQ(text(a) + text(b) + text(c), u"ac");
    dvk_oem_pbook_getVoicemailNumber(a);
    EXPECT_EQ(text(a), u"VOICE MAIL");
    QrvSettings::OutgoingCall call;
    call.name = "Carl Jensen";
    call.addr = "6505550142";
    call.personAddressType = "WORK";
    QrvSettings::setLastOutgoingCall(call);
    dvk_oem_pbook_getLastDialedNumber(a, b, c);
    EXPECT_EQ(text(a) + u"|" + text(b) + u"|" + text(c), u"Carl Jensen|6505550142|WORK");
    // Before any update decision a changed-contact walk is refused.
    EXPECT_EQ(dvk_oem_pbook_getFirstModifiedContact(), nullptr);
    EXPECT_EQ(dvk_oem_pbook_getNextModifiedContact(reinterpret_cast<void*>(1)), nullptr);
}

// Redial dials what it is given: a last number cut to its slot would call
// someone else, so one that does not fit is not offered at all.
TEST_F(OemPhonebookTest, ALastNumberLongerThanItsSlotIsNotOffered)
{
    const struct {
        std::string addr;
        std::u16string offered;
    } cases[] = {
        {"6505550142", u"6505550142"},
        {std::string(63, '7'), std::u16string(63, u'7')},
        {std::string(64, '7'), u""},
        {"+1650555014" + std::string(60, '1'), u""},
        {std::string(500, '7'), u""},
    };
    for (const auto& c : cases) {
        QrvSettings::OutgoingCall call;
        call.name = "Carl Jensen";
        call.addr = c.addr;
        call.personAddressType = "WORK";
        QrvSettings::setLastOutgoingCall(call);
        dvk_ucs2_Char name[DVK_OEM_PBOOK_TEXT_LENGTH] = {}, number[DVK_OEM_PBOOK_TEXT_LENGTH] = {'x', 0},
                      location[DVK_OEM_PBOOK_TEXT_LENGTH] = {};
        dvk_oem_pbook_getLastDialedNumber(name, number, location);
        EXPECT_EQ(text(number), c.offered) << c.addr.size() << " characters";
        EXPECT_EQ(text(name) + u"|" + text(location), u"Carl Jensen|WORK") << c.addr.size() << " characters";
    }
}

} // namespace
