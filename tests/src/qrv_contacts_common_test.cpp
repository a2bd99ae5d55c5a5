// The contact query model: which persons reach the grammar, the query's
// fields, and the name-search shapes of the page query.
#include "oem/dvk_oem_pbook_location.h"
#include "platform/db/wex_db_query.h"
#include "src/QrvContactV2Populator.h"
#include "src/QrvContactsCommon.h"
#include "src/QrvContactsQuerySizeGetter.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A text that does not parse fails the test but does not stop it, so the message carries the text
// to show which literal was wrong.
WexObject parse(const std::string& text)
{
    WexObject value;
    EXPECT_EQ(WexObject::parse(text, value), WexErrNone) << text;
    return value;
}

// Queries are compared as this text, so the key order and spacing that toJson produces are part of
// what the tests expect.
std::string json(const WexObject& value)
{
    std::string text;
    value.toJson(text);
    return text;
}

struct PersonCase {
    const char* title;
    const char* person;
    bool valid;
    // Part of the expected line. Null means that nothing is checked, not that nothing is logged.
    const char* message;  // logged when not null
};

TEST(ContactsCommon, WhichPersonsAreValid)
{
    // Level 0 lets every line through, so a message is found whatever level it is logged at.
    WexLogger::configure("*=0");
    // A valid person needs something to be called by and at least one usable number. The name
    // needs a letter in any script; a company stands in only for empty names, so "123" with Acme
    // is still refused. Numbers typed company or car do not count, while an unknown type such as
    // pager does.
    const PersonCase cases[] = {
        {"given name only", R"({"name":{"givenName":"Ann"},"phoneNumbers":[{"value":"1","type":"type_mobile"}]})", true,
         nullptr},
        {"Chinese only (p7)", R"({"name":{"givenName":"张伟"},"phoneNumbers":[{"value":"1","type":"type_mobile"}]})", true,
         nullptr},
        {"Cyrillic only", R"({"name":{"familyName":"Иванов"},"phoneNumbers":[{"value":"1","type":"mobile"}]})", true,
         nullptr},
        {"company only (p4)",
         R"({"name":{"givenName":"","familyName":""},"organization":{"name":"Acme"},"phoneNumbers":[{"value":"1","type":"type_work"}]})",
         true, nullptr},
        {"no name", R"({"phoneNumbers":[{"value":"1","type":"type_mobile"}]})", false, "invalid contact: name not present"},
        {"digits only, no company", R"({"name":{"givenName":"123"},"phoneNumbers":[{"value":"1","type":"type_mobile"}]})",
         false, nullptr},
        {"digits and a company",
         R"({"name":{"givenName":"123"},"organization":{"name":"Acme"},"phoneNumbers":[{"value":"1","type":"type_mobile"}]})",
         false, "bogus entry.  Reason: weird case garbage in first/last name"},
        {"no phone numbers (p5)", R"({"name":{"givenName":"Eve"}})", false, "invalid contact: no phone numbers"},
        {"company and car numbers only",
         R"({"name":{"givenName":"Dana"},"phoneNumbers":[{"value":"1","type":"type_company"},{"value":"2","type":"car"}]})",
         false, "ignoring unused/unrecognized phone number of type"},
        {"a number without type", R"({"name":{"givenName":"Dana"},"phoneNumbers":[{"value":"1"}]})", false,
         "invalid contact: type not present (2)"},
        {"an unknown type counts as mobile",
         R"({"name":{"givenName":"Dana"},"phoneNumbers":[{"value":"1","type":"pager"}]})", true, nullptr},
        {"a name whose letters follow a NUL shows none",
         R"({"name":{"givenName":"\u0000Bob"},"phoneNumbers":[{"value":"1","type":"type_home"}]})", false, nullptr},
        {"a number without value", R"({"name":{"givenName":"Dana"},"phoneNumbers":[{"type":"type_home"}]})", false,
         "invalid contact: value not present"},
    };
    for (const PersonCase& c : cases) {
        SCOPED_TRACE(c.title);
        // A new capture for each case keeps a message logged for an earlier person from satisfying
        // this one.
        LogCapture log;
        WexObject person = parse(c.person);
        EXPECT_EQ(QrvContactsCommon::contactIsValid(person), c.valid);
        if (c.message != nullptr) {
            EXPECT_TRUE(log.contains(c.message));
        }
    }
}

TEST(ContactsCommon, LetterTestCoversEveryScriptAndKeepsLatin)
{
    // One letter is enough, as "x1" shows.
    for (const char* text : {"Ann", "José", "Ελένη", "Иван", "김", "さくら", "张伟", "x1"})
        EXPECT_TRUE(QrvContactsCommon::hasLetter(text)) << text;
    // The last text is not valid UTF-8; such bytes count as no letter rather than as an error.
    for (const char* text : {"", "123", "+-.", " \t", "\xff\xfe"})
        EXPECT_FALSE(QrvContactsCommon::hasLetter(text)) << text;
    // Letters after a NUL are not shown: the name ends before them.
    EXPECT_FALSE(QrvContactsCommon::hasLetter(std::string("\0Bob", 4)));
    // Letters before the NUL are enough. The length is passed because a string built from the bare
    // literal would end at the NUL, and the case would test nothing.
    EXPECT_TRUE(QrvContactsCommon::hasLetter(std::string("Bo\0b", 4)));
}

TEST(ContactsCommon, DefaultQueryFields)
{
    WexDbQuery query;
    QrvContactsCommon::fillDefaultQueryFields(query);
    EXPECT_EQ(query.from().str(), "com.orvel.person:1");
    // The comparison is between sets, so the order in which the fields are selected does not
    // matter, but a field too many or too few fails.
    EXPECT_EQ(query.selected(), (std::set<std::string>{"_rev", "name.familyName", "name.givenName", "next",
                                                        "organization.name", "phoneNumbers.type", "phoneNumbers.value"}));
    // The separator is a blank followed by a tab, the pair that divides "Ann \tLee" in the
    // searches below.
    EXPECT_EQ(QrvContactsCommon::nameSeparator.str(), " \t");
}

TEST(ContactsCommon, NameSearchQueryShapes)
{
    struct Case {
        const char* name;
        const char* where;
    };
    // The position of the tab chooses the shape. "Ann \tLee" splits at blank and tab into the
    // given name Ann and the family name Lee; a tab at the very start makes it a company search. A
    // name without the pair, such as "Ann Lee", is wholly a given name. The long name has 62
    // bytes, or 63 with its blank, and is searched with "%" instead of "=", since equality with a
    // cut name would miss the full one.
    const Case cases[] = {
        {"Ann \tLee",
         R"([{"collate":"primary","op":"=","prop":"names.familyName","val":"Lee"},)"
         R"({"collate":"primary","op":"=","prop":"names.givenName","val":"Ann"}])"},
        {"\tAcme Plumbing", R"([{"collate":"primary","op":"=","prop":"organization.name","val":"Acme Plumbing"}])"},
        // Both tabs are the marker of a filtered company search, or the
        // display name of a company whose own name begins with a tab.
        {"\t\tJensen Tools",
         R"([{"collate":"primary","op":"=","prop":"organization.name","val":["Jensen Tools","\tJensen Tools"]}])"},
        // Cut at the field's end, after a blank inside a long given name
        // (the blank itself is no part of the search), and as the entry
        // keeps it, without the blank.
        {"Mary Ann Elizabeth Catherine Josephine Margaret Victoria Louis ",
         R"([{"collate":"primary","op":"%","prop":"names.givenName",)"
         R"("val":"Mary Ann Elizabeth Catherine Josephine Margaret Victoria Louis"}])"},
        {"Mary Ann Elizabeth Catherine Josephine Margaret Victoria Louis",
         R"([{"collate":"primary","op":"%","prop":"names.givenName",)"
         R"("val":"Mary Ann Elizabeth Catherine Josephine Margaret Victoria Louis"}])"},
        // One name part is a given name; an empty part asks nothing.
        {"Ann Lee", R"([{"collate":"primary","op":"=","prop":"names.givenName","val":"Ann Lee"}])"},
        {"张伟", R"([{"collate":"primary","op":"=","prop":"names.givenName","val":"张伟"}])"},
        {" \tLee", R"([{"collate":"primary","op":"=","prop":"names.familyName","val":"Lee"}])"},
        {"Ann \t", R"([{"collate":"primary","op":"=","prop":"names.givenName","val":"Ann"}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        WexDbQuery query;
        query.from("com.orvel.person:1");
        ASSERT_EQ(QrvContactV2Populator::nameClauses(c.name, query), WexErrNone);
        WexObject encoded;
        ASSERT_EQ(query.toObject(encoded), WexErrNone);
        WexObject where;
        // The clauses are read back from the encoded query, so what is checked is the form in
        // which they are sent.
        ASSERT_EQ(encoded.get("where", where), WexErrNone) << json(encoded);
        EXPECT_EQ(json(where), c.where);
        // A name with only one part is a normal search and must not be reported as a failed split.
        EXPECT_FALSE(log.contains("Name split failed"));
    }
}

TEST(ContactsCommon, NumberTypesToLocations)
{
    // Case is ignored and the "type_" prefix is optional. The digit 2 is not dropped in general:
    // "home2" and "TYPE_WORK2" are known, but "main2" is not and falls back to 1, as do "pager"
    // and the empty type.
    const std::pair<const char*, dvk_oem_pbook_LocationType> cases[] = {
        {"type_mobile", 1}, {"HOME", 2}, {"home2", 2}, {"TYPE_WORK2", 3}, {"sim", 4}, {"main", 6}, {"main2", 1},
        {"company", 7},     {"personal", 10}, {"other", 12}, {"car", 9}, {"pager", 1}, {"", 1},
    };
    for (const auto& [type, location] : cases)
        EXPECT_EQ(QrvLocationGet(type), location) << type;
}

TEST(UpdateDecision, Thresholds)
{
    struct Case {
        bool background;
        long long previous;
        long long newCount;
        bool full;
    };
    // With 100 as the previous count, the foreground goes from no to yes between 50 and 51, while
    // in the background 6 is already enough. With 0 before, a single contact is enough in the
    // foreground, but 5 are not in the background. A new count of 0 after 0 asks for nothing in
    // either mode.
    const Case cases[] = {
        {false, 100, 50, false}, {false, 100, 51, true}, {false, 100, 60, true}, {false, 0, 1, true},
        {false, 0, 0, false},    {false, 9, 9, false},   {true, 0, 5, false},    {true, 100, 6, true},
        {true, 0, 0, false},
    };
    // The three inputs are printed on failure because the loop sets no trace of its own.
    for (const Case& c : cases)
        EXPECT_EQ(QrvContactsQuerySizeGetter::fullUpdateNeeded(c.background, c.previous, c.newCount), c.full)
            << c.background << " " << c.previous << " " << c.newCount;
}

} // namespace
