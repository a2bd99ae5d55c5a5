// Contact walks as the suite makes them: the iterators on "VR", each page
// fetched on "UI" through the service application's database client from
// merrowind-sim's database at a page size of 3.
#include "oem/dvk_oem_phonebook.h"
#include "platform/db/wex_db_service_client.h"
#include "src/QrVoiceCmdServiceApp.h"
#include "src/QrvContactV2Sem.h"
#include "src/QrvMetaDbInfo.h"
#include "src/QrvStringConv.h"
#include "tests/platform/bus/private_bus.h"
#include "tests/platform/bus/sim_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"
#include "tests/support/vr_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

const bool kBus = (privateBusForEveryTest(), true);

// Seven persons in "_id" order: p3 (digits only) and p5 (no number) are not
// valid.
const char* kPersons = R"({"kind": {"id": "com.orvel.person:1", "owner": "com.orvel.contacts"}, "records": [
 {"_id": "p1", "_rev": 1, "name": {"givenName": "Ann", "familyName": "Lee"},
  "names": [{"givenName": "Ann", "familyName": "Lee"}], "phoneNumbers": [{"value": "1", "type": "type_mobile"}]},
 {"_id": "p2", "_rev": 2, "name": {"givenName": "Carl", "familyName": "Jensen"},
  "names": [{"givenName": "Carl", "familyName": "Jensen"}], "organization": {"name": "Jensen Tools"},
  "phoneNumbers": [{"value": "2", "type": "type_work"}]},
 {"_id": "p3", "_rev": 3, "name": {"givenName": "123"}, "phoneNumbers": [{"value": "3", "type": "type_mobile"}]},
 {"_id": "p4", "_rev": 4, "name": {"givenName": "", "familyName": ""}, "organization": {"name": "Acme"},
  "phoneNumbers": [{"value": "4", "type": "type_work"}]},
 {"_id": "p5", "_rev": 5, "name": {"givenName": "Eve", "familyName": "Novak"}},
 {"_id": "p6", "_rev": 6, "name": {"givenName": "Jose", "familyName": "Muller"},
  "organization": {"name": "Muller AG"}, "phoneNumbers": [{"value": "6", "type": "type_mobile"}]},
 {"_id": "p7", "_rev": 7, "name": {"givenName": "张伟"}, "phoneNumbers": [{"value": "7", "type": "type_mobile"}]}
]})";

std::string idOf(const WexObject& person)
{
    // The selected properties carry no "_id": the phone number names the person.
    WexObject numbers;
    WexObject first;
    std::string value;
    person.get("phoneNumbers", numbers);
    numbers.at(0, first);
    first.get("value", value);
    return "p" + value;
}

// Walks the whole query on "VR" as the suite does.
std::vector<std::string> walk(bool modifiedOnly)
{
    std::vector<std::string> found;
    runOnVr([&] {
        for (auto it = QrvContactV2Sem::getFirst(modifiedOnly); it != nullptr; it = QrvContactV2Sem::getNext(it, false))
            if (auto person = QrvContactV2Sem::getCurrent(it))
                found.push_back(idOf(*person));
    });
    return found;
}

class ContactWalk : public ::testing::Test {
protected:
    virtual const char* persons() const { return kPersons; }

    void SetUp() override
    {
        WexLogger::configure("*=0");
        m_data.writeFile("/com.orvel.person_1.json", persons());
        m_sim = std::make_unique<SimProcess>(
            std::vector<const char*>{"--data", m_data.path().c_str(), "--page-size", "3"});
        ASSERT_EQ(m_app.open(), WexErrNone);
        ASSERT_TRUE(waitForName(QrVoiceCmdServiceApp::getSornaService()->getService()->connection, "com.orvel.db"));
    }
    void TearDown() override { m_app.close(); }

    // Stores the person again, as Ann of that family name: it gets the
    // highest revision.
    void touch(const char* id, const std::string& familyName = "Lee")
    {
        WexDbServiceClient db(QrVoiceCmdServiceApp::getSornaService());
        struct Reply : WexSignalHandler {
            WexErr result(WexObject&, WexErr e)
            {
                err = e;
                done = true;
                return WexErrNone;
            }
            bool done = false;
            WexErr err = WexErrNone;
            WexReplySlot slot{this, &Reply::result};
        };
        auto reply = wexMakeRefCounted<Reply>();
        WexObject person;
        ASSERT_EQ(WexObject::parse(std::string(R"({"_id":")") + id +
                                       R"(","_kind":"com.orvel.person:1","name":{"givenName":"Ann","familyName":")" + familyName +
                                       R"("},"names":[{"givenName":"Ann","familyName":")" + familyName +
                                       R"("}],"phoneNumbers":[{"value":"1","type":"type_mobile"}]})",
                                   person),
                  WexErrNone);
        ASSERT_EQ(db.put(reply->slot, person), WexErrNone);
        ASSERT_TRUE(runUntil([&] { return reply->done; }));
        ASSERT_EQ(reply->err, WexErrNone);
    }

    TempRoot m_data{false};
    std::unique_ptr<SimProcess> m_sim;
    QrVoiceCmdServiceApp m_app;
    LogCapture log;
};

TEST_F(ContactWalk, AllPagesGiveTheValidPersonsAndRaiseTheWatermark)
{
    EXPECT_EQ(walk(false), (std::vector<std::string>{"p1", "p2", "p4", "p6", "p7"}));
    EXPECT_EQ(QrvMetaDbInfo::getMetaDbInfoWatermark(), 7);

    // The first person now has the highest revision: the walk, in revision
    // order, brings her last, and the watermark ends at her revision.
    touch("p1");
    QrvMetaDbInfo::setMetaDbInfoWatermark(-1);
    EXPECT_EQ(walk(false), (std::vector<std::string>{"p2", "p4", "p6", "p7", "p1"}));
    EXPECT_EQ(QrvMetaDbInfo::getMetaDbInfoWatermark(), 8);
}

TEST_F(ContactWalk, AModifiedOnlyWalkKeepsTheWatermarkOfItsStart)
{
    touch("p1");  // the highest revision
    QrvMetaDbInfo::setMetaDbInfoWatermark(3);
    // Later pages still bring the persons changed after 3.
    EXPECT_EQ(walk(true), (std::vector<std::string>{"p4", "p6", "p7", "p1"}));
}

// A person edited after her page was read, then another edited whose page
// comes later: the walk's watermark must not pass over her edit, or no
// incremental update brings it. Each edit must reach the grammar, by the
// full walk or by the modified-only walk that follows it.
TEST_F(ContactWalk, AnEditMadeDuringAFullWalkIsNotLost)
{
    std::vector<int64_t> read;
    const auto note = [&](dvk_oem_pbook_ContactIterator it) {
        int64_t rev = -1;
        if (auto person = QrvContactV2Sem::getCurrent(it); person && person->get("_rev", rev) == WexErrNone)
            read.push_back(rev);
    };
    dvk_oem_pbook_ContactIterator it = nullptr;
    runOnVr([&] {
        it = QrvContactV2Sem::getFirst(false);
        note(it);
    });
    touch("p1");  // read already: revision 8
    touch("p6");  // not read yet: revision 9
    runOnVr([&] {
        for (it = QrvContactV2Sem::getNext(it, false); it != nullptr; it = QrvContactV2Sem::getNext(it, false))
            note(it);
        for (it = QrvContactV2Sem::getFirst(true); it != nullptr; it = QrvContactV2Sem::getNext(it, true))
            note(it);
    });
    for (int64_t edit : {8, 9})
        EXPECT_NE(std::find(read.begin(), read.end(), edit), read.end()) << "the edit at revision " << edit;
}

// Ann Lee renamed Ann Smith after the full walk: the incremental update's
// walk brings her under her new name, and the dialog's search finds her by
// it and no longer by the old one.
TEST_F(ContactWalk, ARenamedPersonComesWithTheChangedOnesUnderHerNewName)
{
    EXPECT_EQ(walk(false).size(), 5u);
    const long long watermark = QrvMetaDbInfo::getMetaDbInfoWatermark();
    touch("p1", "Smith");
    QrvMetaDbInfo::setMetaDbInfoWatermark(watermark);
    std::vector<std::string> names;
    runOnVr([&] {
        for (auto it = QrvContactV2Sem::getFirst(true); it != nullptr; it = QrvContactV2Sem::getNext(it, true)) {
            WexObject name;
            std::string given, family;
            if (auto person = QrvContactV2Sem::getCurrent(it); person && person->get("name", name) == WexErrNone &&
                                                                name.get("givenName", given) == WexErrNone &&
                                                                name.get("familyName", family) == WexErrNone)
                names.push_back(given + " " + family);
        }
    });
    EXPECT_EQ(names, std::vector<std::string>{"Ann Smith"});
    for (const auto& [name, found] : {std::pair{"Ann \tSmith", true}, std::pair{"Ann \tLee", false}}) {
        SCOPED_TRACE(name);
        bool hit = false;
        runOnVr([&] { hit = QrvContactV2Sem::findByName(QrvContactV2Sem::getFirst(false), name) != nullptr; });
        EXPECT_EQ(hit, found);
    }
}

TEST_F(ContactWalk, IteratorsAreSlotsThatAreNeverReused)
{
    runOnVr([] {
        auto first = QrvContactV2Sem::getFirst(false);
        auto second = QrvContactV2Sem::getFirst(false);
        EXPECT_EQ(reinterpret_cast<intptr_t>(first), 1);
        EXPECT_EQ(reinterpret_cast<intptr_t>(second), 2);
        EXPECT_EQ(QrvContactV2Sem::getNext(nullptr, false), nullptr);
        EXPECT_EQ(QrvContactV2Sem::getCurrent(nullptr), nullptr);
        EXPECT_EQ(QrvContactV2Sem::getCurrent(reinterpret_cast<dvk_oem_pbook_ContactIterator>(9)), nullptr);
        // The second walked to its end: its slot answers nothing any more.
        for (auto it = second; it != nullptr; it = QrvContactV2Sem::getNext(it, false))
            QrvContactV2Sem::getCurrent(it);
        EXPECT_EQ(QrvContactV2Sem::getCurrent(second), nullptr);
        EXPECT_EQ(QrvContactV2Sem::getNext(second, false), nullptr);
        EXPECT_EQ(reinterpret_cast<intptr_t>(QrvContactV2Sem::getFirst(false)), 3);
    });
    EXPECT_TRUE(log.contains("getNext: Invalid contact iterator 0.  Ignoring request."));
    EXPECT_TRUE(log.contains("getCurrent: Invalid contact iterator 9.  Ignoring request."));
}

TEST_F(ContactWalk, NameSearches)
{
    struct Case {
        const char* name;
        const char* found;  // null: none
    };
    const Case cases[] = {
        {"Carl \tJensen", "p2"},
        {"\tAcme", "p4"},
        {"\t\tMuller AG", "p6"},  // both tabs mark the filtered company search
        {"Nobody", nullptr},
        {"Carl \tJens", nullptr},  // a short name is never a prefix
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string found;
        runOnVr([&] {
            auto it = QrvContactV2Sem::findByName(QrvContactV2Sem::getFirst(false), c.name);
            if (it != nullptr)
                if (auto person = QrvContactV2Sem::getCurrent(it))
                    found = idOf(*person);
        });
        EXPECT_EQ(found, c.found != nullptr ? c.found : "");
    }
}

// The name the dialog heard, looked up again and again in one session, asks
// the database once; a walk of the book makes the next search ask again.
TEST_F(ContactWalk, ANameSearchedAgainBeforeTheNextWalkIsAnsweredWithoutTheDatabase)
{
    auto search = [](const char* name) {
        std::string found;
        runOnVr([&] {
            auto it = QrvContactV2Sem::findByName(QrvContactV2Sem::getFirst(false), name);
            if (it != nullptr)
                if (auto person = QrvContactV2Sem::getCurrent(it))
                    found = idOf(*person);
        });
        return found;
    };
    EXPECT_EQ(search("Carl \tJensen"), "p2");
    EXPECT_EQ(search("\t\tMuller AG"), "p6");
    EXPECT_EQ(walk(false).size(), 5u);
    EXPECT_EQ(search("Ann \tLee"), "p1");
    m_sim.reset();  // the database is gone
    EXPECT_EQ(search("Ann \tLee"), "p1");
    EXPECT_EQ(search("Carl \tJensen"), "");  // searched before the walk
    EXPECT_EQ(search("Eve \tNovak"), "");
}

TEST_F(ContactWalk, ADatabaseFailureMidWalkEndsItCleanly)
{
    std::vector<std::string> found;
    dvk_oem_pbook_ContactIterator it = nullptr;
    runOnVr([&] {
        it = QrvContactV2Sem::getFirst(false);
        if (auto person = QrvContactV2Sem::getCurrent(it))
            found.push_back(idOf(*person));
    });
    m_sim.reset();  // the database goes away after the first page
    runOnVr([&] {
        for (it = QrvContactV2Sem::getNext(it, false); it != nullptr; it = QrvContactV2Sem::getNext(it, false))
            if (auto person = QrvContactV2Sem::getCurrent(it))
                found.push_back(idOf(*person));
    });
    EXPECT_EQ(found, (std::vector<std::string>{"p1", "p2"}));
    EXPECT_TRUE(log.contains("persons db request failed: "));
}

// Names longer than the phonebook entry's 63 units, cut in the family name,
// inside the separator, in a given name alone, in a company, after
// two-byte characters and inside an emoji's surrogate pair (which leaves 62
// units); the two first differ only after the cut. p9's cut name is also the
// start of p4's (and, but for case, of p10's, found first): a cut name asked
// as a prefix must still find only its own person.
const char* kLongNames = R"({"kind": {"id": "com.orvel.person:1", "owner": "com.orvel.contacts"}, "records": [
 {"_id": "p1", "_rev": 1, "name": {"givenName": "Alexander Maximilian Christopher",
  "familyName": "Montgomery Wellington Fairweather"}, "names": [{"givenName": "Alexander Maximilian Christopher",
  "familyName": "Montgomery Wellington Fairweather"}], "phoneNumbers": [{"value": "1", "type": "type_mobile"}]},
 {"_id": "p2", "_rev": 2, "name": {"givenName": "Alexander Maximilian Christopher",
  "familyName": "Montgomery Wellington Fairbanks"}, "names": [{"givenName": "Alexander Maximilian Christopher",
  "familyName": "Montgomery Wellington Fairbanks"}], "phoneNumbers": [{"value": "2", "type": "type_mobile"}]},
 {"_id": "p3", "_rev": 3, "name": {"givenName": "Wolfgang Amadeus Theophilus Johannes Chrysostomus Sebastian Xa",
  "familyName": "Smith"}, "names": [{"givenName": "Wolfgang Amadeus Theophilus Johannes Chrysostomus Sebastian Xa",
  "familyName": "Smith"}], "phoneNumbers": [{"value": "3", "type": "type_mobile"}]},
 {"_id": "p4", "_rev": 4, "name": {"givenName": "Maximiliana Josephine Alexandrina Victoria Wilhelmina Charlotte Augusta"},
  "names": [{"givenName": "Maximiliana Josephine Alexandrina Victoria Wilhelmina Charlotte Augusta"}],
  "phoneNumbers": [{"value": "4", "type": "type_mobile"}]},
 {"_id": "p5", "_rev": 5, "name": {"givenName": "", "familyName": ""},
  "organization": {"name": "Pacific Northwest Regional Plumbing Heating and Air Conditioning Services"},
  "phoneNumbers": [{"value": "5", "type": "type_work"}]},
 {"_id": "p6", "_rev": 6, "name": {"givenName": "José María Núñez de la Concepción",
  "familyName": "Fernández de Córdoba y Aguilar Villanueva"}, "names": [{"givenName": "José María Núñez de la Concepción",
  "familyName": "Fernández de Córdoba y Aguilar Villanueva"}], "phoneNumbers": [{"value": "6", "type": "type_mobile"}]},
 {"_id": "p7", "_rev": 7, "name": {"givenName": "Alexander Maximilian Christopher",
  "familyName": "Montgomery Wellington Smith 🎉 Fairweather"}, "names": [{"givenName": "Alexander Maximilian Christopher",
  "familyName": "Montgomery Wellington Smith 🎉 Fairweather"}], "phoneNumbers": [{"value": "7", "type": "type_mobile"}]},
 {"_id": "p8", "_rev": 8, "name": {"givenName": "Maximiliana Josephine Alexandrina Victorie Wilhelmina Charlott😀 Augusta"},
  "names": [{"givenName": "Maximiliana Josephine Alexandrina Victorie Wilhelmina Charlott😀 Augusta"}],
  "phoneNumbers": [{"value": "8", "type": "type_mobile"}]},
 {"_id": "p9", "_rev": 9, "name": {"givenName": "Maximiliana Josephine Alexandrina Victoria Wilhelmina Charlott😀 Augusta"},
  "names": [{"givenName": "Maximiliana Josephine Alexandrina Victoria Wilhelmina Charlott😀 Augusta"}],
  "phoneNumbers": [{"value": "9", "type": "type_mobile"}]},
 {"_id": "p10", "_rev": 10, "name": {"givenName": "maximiliana josephine alexandrina victoria wilhelmina charlott😀 Augusta"},
  "names": [{"givenName": "maximiliana josephine alexandrina victoria wilhelmina charlott😀 Augusta"}],
  "phoneNumbers": [{"value": "10", "type": "type_mobile"}]},
 {"_id": "p11", "_rev": 11, "name": {"givenName": "Mary Ann Elizabeth Catherine Josephine Margaret Victoria Louis Beatrice"},
  "names": [{"givenName": "Mary Ann Elizabeth Catherine Josephine Margaret Victoria Louis Beatrice"}],
  "phoneNumbers": [{"value": "11", "type": "type_mobile"}]},
 {"_id": "p12", "_rev": 12, "name": {"givenName": "", "familyName": ""},
  "organization": {"name": "\tPacific Coast Tabbed Imports Wholesale Distribution Logistics Group"},
  "phoneNumbers": [{"value": "12", "type": "type_work"}]},
 {"_id": "p13", "_rev": 13, "name": {"givenName": "", "familyName": ""}, "organization": {"name": "\tAcme Tabbed"},
  "phoneNumbers": [{"value": "13", "type": "type_work"}]},
 {"_id": "p14", "_rev": 14, "name": {"givenName": "Ann", "familyName": "Lee"}, "names": [{"givenName": "Ann",
  "familyName": "Lee"}], "organization": {"name": "Pacific Northwest Regional Plumbing Heating and Air Conditioning Services"},
  "phoneNumbers": [{"value": "14", "type": "type_mobile"}]}
]})";

class LongNames : public ContactWalk {
protected:
    const char* persons() const override { return kLongNames; }
};

// The suite looks a heard name up by the display name the phonebook entry
// gave it, cut to 63 units: every contact is found again by it, and its
// own number comes with it.
TEST_F(LongNames, EachContactIsFoundAgainByItsCutDisplayName)
{
    std::vector<std::pair<std::string, std::string>> found;   // number listed, number found
    runOnVr([&] {
        for (auto it = dvk_oem_pbook_getFirstContact(); it != nullptr; it = dvk_oem_pbook_getNextContact(it)) {
            dvk_oem_pbook_Entry listed{};
            dvk_oem_pbook_getContactEntry(it, &listed);
            auto again = dvk_oem_pbook_findContactByName(dvk_oem_pbook_getFirstContact(), listed.name, nullptr, nullptr);
            dvk_oem_pbook_Entry entry{};
            if (again != nullptr)
                dvk_oem_pbook_getContactEntry(again, &entry);
            found.emplace_back(W2Ch(listed.numbers[0]).c_str(), entry.count > 0 ? W2Ch(entry.numbers[0]).c_str() : "");
        }
    });
    EXPECT_EQ(found, (std::vector<std::pair<std::string, std::string>>{
                         {"1", "1"}, {"2", "2"}, {"3", "3"}, {"4", "4"}, {"5", "5"}, {"6", "6"}, {"7", "7"},
                         {"8", "8"}, {"9", "9"}, {"10", "10"}, {"11", "11"}, {"12", "12"}, {"13", "13"},
                         {"14", "14"}}));
    EXPECT_TRUE(log.contains("field name exceeded"));
}

// A cut at a blank inside a long given name leaves no blank at the end of
// the grammar's name: the recogniser gives names back without one, and the
// contact is found by what it gives back.
TEST_F(LongNames, AGivenNameCutAtABlankIsFoundByTheNameHeard)
{
    std::string listed, number;
    runOnVr([&] {
        auto it = dvk_oem_pbook_getFirstContact();
        for (; it != nullptr; it = dvk_oem_pbook_getNextContact(it)) {
            dvk_oem_pbook_Entry entry{};
            dvk_oem_pbook_getContactEntry(it, &entry);
            if (entry.count > 0 && W2Ch(entry.numbers[0]).c_str() == std::string("11"))
                listed = W2Ch(entry.name).c_str();
        }
        auto again = dvk_oem_pbook_findContactByName(
            dvk_oem_pbook_getFirstContact(), Ch2W("Mary Ann Elizabeth Catherine Josephine Margaret Victoria Louis").c_str(),
            nullptr, nullptr);
        dvk_oem_pbook_Entry entry{};
        if (again != nullptr)
            dvk_oem_pbook_getContactEntry(again, &entry);
        number = entry.count > 0 ? W2Ch(entry.numbers[0]).c_str() : "";
    });
    EXPECT_EQ(listed, "Mary Ann Elizabeth Catherine Josephine Margaret Victoria Louis");
    EXPECT_EQ(number, "11");
}

// The company search with the filter (two tabs) asks for the company by
// the start the field keeps of a long one: it finds the persons there and
// only those; a company whose own name begins with a tab is found by its
// display name, which shows two tabs.
TEST_F(LongNames, CompanySearchesWithTheFilter)
{
    struct Case {
        const char* name;
        std::vector<std::string> found;   // numbers, in order
    };
    const Case cases[] = {
        {"\t\tPacific Northwest Regional Plumbing Heating and Air Condition", {"14", "5"}},
        {"\t\tPacific Northwest Regional Plumbing Heating and Air Conditioning Services", {"14", "5"}},
        {"\t\tPacific Northwest Regional Plumbing Heating and Air Condenser", {}},
        {"\t\tPacific Coast Tabbed Imports Wholesale Distribution Logistics", {"12"}},
        {"\t\tAcme Tabbed", {"13"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> found;
        runOnVr([&] {
            auto it = dvk_oem_pbook_findContactByName(dvk_oem_pbook_getFirstContact(), Ch2W(c.name).c_str(), nullptr,
                                                      nullptr);
            while (it != nullptr) {
                dvk_oem_pbook_Entry entry{};
                dvk_oem_pbook_getContactEntry(it, &entry);
                found.push_back(entry.count > 0 ? W2Ch(entry.numbers[0]).c_str() : "");
                it = dvk_oem_pbook_getNextContact(it);
                if (it != nullptr)
                    it = dvk_oem_pbook_findContactByName(it, Ch2W(c.name).c_str(), nullptr, nullptr);
            }
        });
        EXPECT_EQ(found, c.found);
    }
}

// A long name's cut is logged when the book is first walked; the searches
// that look at it again, candidates skipped or found, add no line.
TEST_F(LongNames, ACutIsLoggedOnceNotForEverySearch)
{
    std::vector<std::u16string> names;
    runOnVr([&] {
        for (auto it = dvk_oem_pbook_getFirstContact(); it != nullptr; it = dvk_oem_pbook_getNextContact(it)) {
            dvk_oem_pbook_Entry entry{};
            dvk_oem_pbook_getContactEntry(it, &entry);
            names.emplace_back(reinterpret_cast<const char16_t*>(entry.name));
        }
    });
    const size_t walked = log.count("field name exceeded");
    EXPECT_GT(walked, 0u);
    runOnVr([&] {
        for (int round = 0; round < 2; ++round)
            for (const std::u16string& name : names) {
                auto it = dvk_oem_pbook_findContactByName(dvk_oem_pbook_getFirstContact(),
                                                          reinterpret_cast<const dvk_ucs2_Char*>(name.c_str()),
                                                          nullptr, nullptr);
                dvk_oem_pbook_Entry entry{};
                if (it != nullptr)
                    dvk_oem_pbook_getContactEntry(it, &entry);
            }
    });
    EXPECT_EQ(log.count("field name exceeded"), walked);
}

// Names the same but for case and marks: the search finds all of them (the
// database compares at primary strength). The person whose own entry shows
// the very name asked answers it, wherever the search's pages put her;
// a name no entry shows takes the first one the same but for case and
// marks, and the walk goes on from there over the others. Three persons a
// page.
const char* kMarkedNames = R"({"kind": {"id": "com.orvel.person:1", "owner": "com.orvel.contacts"}, "records": [
 {"_id": "p1", "_rev": 1, "name": {"givenName": "José", "familyName": "Müller"},
  "names": [{"givenName": "José", "familyName": "Müller"}], "phoneNumbers": [{"value": "1", "type": "type_mobile"}]},
 {"_id": "p2", "_rev": 2, "name": {"givenName": "José", "familyName": "Muller"},
  "names": [{"givenName": "José", "familyName": "Muller"}], "phoneNumbers": [{"value": "2", "type": "type_mobile"}]},
 {"_id": "p3", "_rev": 3, "name": {"givenName": "jose", "familyName": "müller"},
  "names": [{"givenName": "jose", "familyName": "müller"}], "phoneNumbers": [{"value": "3", "type": "type_mobile"}]},
 {"_id": "p4", "_rev": 4, "name": {"givenName": "Jose", "familyName": "Muller"},
  "names": [{"givenName": "Jose", "familyName": "Muller"}], "phoneNumbers": [{"value": "4", "type": "type_mobile"}]},
 {"_id": "p5", "_rev": 5, "name": {"givenName": "Ann", "familyName": "Lee"},
  "names": [{"givenName": "Ann", "familyName": "Lee"}], "phoneNumbers": [{"value": "5", "type": "type_mobile"}]}
]})";

class MarkedNames : public ContactWalk {
protected:
    const char* persons() const override { return kMarkedNames; }
};

TEST_F(MarkedNames, TheVeryNameIsPreferredToOneTheSameButForCaseAndMarks)
{
    struct Case {
        const char* name;
        std::vector<std::string> found;   // numbers, first the answer, then the walk on
    };
    const Case cases[] = {
        {"José \tMüller", {"1", "2", "3", "4"}},
        {"José \tMuller", {"2", "3", "4"}},
        {"jose \tmüller", {"3", "4"}},
        {"Jose \tMuller", {"4"}},   // on the search's second page
        {"JOSE \tMÜLLER", {"1", "2", "3", "4"}},   // nobody's: the first found
        {"Ann \tLee", {"5"}},
        {"ANN \tLEE", {"5"}},
        // A name of one part asks for the given name alone, which finds Ann
        // Lee: she is not named so, not even but for case.
        {"Ann", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> found;
        runOnVr([&] {
            auto it = dvk_oem_pbook_findContactByName(dvk_oem_pbook_getFirstContact(), Ch2W(c.name).c_str(), nullptr,
                                                      nullptr);
            if (it == nullptr)
                return;
            dvk_oem_pbook_Entry entry{};
            dvk_oem_pbook_getContactEntry(it, &entry);
            found.push_back(W2Ch(entry.numbers[0]).c_str());
            // The walk goes on over the rest of the search.
            while ((it = dvk_oem_pbook_getNextContact(it)) != nullptr) {
                dvk_oem_pbook_getContactEntry(it, &entry);
                found.push_back(W2Ch(entry.numbers[0]).c_str());
            }
        });
        EXPECT_EQ(found, c.found);
    }
}

} // namespace
