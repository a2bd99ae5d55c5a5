// The suite's phonebook over the real provider and merrowind-sim's contacts
// database (page size 3): the contact walk, merged entries by exact name and
// the update protocol, each step on "VR" as the suite makes it.
#include "oem/dvk_oem_phonebook.h"
#include "oem/dvk_oem_file.h"
#include "oem/dvk_oem_settings.h"
#include "platform/db/wex_db_service_client.h"
#include "sdk/common/dvk_pbook.h"
#include "src/QrVoiceCmdServiceApp.h"
#include "src/QrvFileSystem.h"
#include "src/QrvLangSettingGetter.h"
#include "src/QrvMetaDbInfo.h"
#include "src/QrvSettings.h"
#include "src/QrvUiStateChange.h"
#include "src/QrvWorkQueues.h"
#include "src/QrvServiceEnd.h"
#include "tests/platform/bus/private_bus.h"
#include "tests/platform/bus/sim_process.h"
#include "tests/src/lang_setting_answer.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"
#include "tests/support/vr_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Starts a simulated contacts database per test, opens the service against it and calls the
// phonebook functions on "VR" in the order the suite uses. Walk tests compare the entries that
// come back; update tests set a watermark, ask whether a full update is required, walk,
// acknowledge, and then read the record file the simulator wrote. That file and the UI calls
// arrive later, so they are polled for. Other contact sets come from derived fixtures that replace
// m_persons in their constructors. The comma expression below requests the private bus while the
// globals are initialized.
const bool kBus = (privateBusForEveryTest(), true);

// The records differ in one respect each: p1b from p1 only by case, p1c and p1d by a missing half
// of the name, p4 by having just a company, p35 by having a company beside a full name. The "_rev"
// values run from 1 to 9, and the watermark tests count on that: 6 leaves p35, p7 and p9 as
// changed, and 9 is the highest.
const char* kPersons = R"({"kind": {"id": "com.orvel.person:1", "owner": "com.orvel.contacts"}, "records": [
 {"_id": "p1", "_rev": 1, "name": {"givenName": "Ann", "familyName": "Lee"},
  "names": [{"givenName": "Ann", "familyName": "Lee"}],
  "phoneNumbers": [{"value": "6505550100", "type": "type_mobile"}, {"value": "6505550101", "type": "type_home"}]},
 {"_id": "p1b", "_rev": 2, "name": {"givenName": "ann", "familyName": "lee"},
  "names": [{"givenName": "ann", "familyName": "lee"}], "phoneNumbers": [{"value": "4085550199", "type": "type_work"}]},
 {"_id": "p1c", "_rev": 3, "name": {"givenName": "Ann"}, "names": [{"givenName": "Ann"}],
  "phoneNumbers": [{"value": "4085550100", "type": "type_mobile"}]},
 {"_id": "p1d", "_rev": 4, "name": {"familyName": "Lee"}, "names": [{"familyName": "Lee"}],
  "phoneNumbers": [{"value": "4085550101", "type": "type_mobile"}]},
 {"_id": "p3", "_rev": 5, "name": {"givenName": "Dan", "familyName": "Roe"},
  "names": [{"givenName": "Dan", "familyName": "Roe"}],
  "phoneNumbers": [{"value": "2125550199", "type": "type_car"}, {"value": "(212) 555-0100", "type": "type_mobile"}]},
 {"_id": "p4", "_rev": 6, "name": {"givenName": "", "familyName": ""}, "organization": {"name": "Acme Plumbing"},
  "phoneNumbers": [{"value": "8005550123", "type": "type_work"}]},
 {"_id": "p35", "_rev": 7, "name": {"givenName": "Bob", "familyName": "Stone"},
  "names": [{"givenName": "Bob", "familyName": "Stone"}], "organization": {"name": "Acme Plumbing"},
  "phoneNumbers": [{"value": "8005550124", "type": "type_mobile"}]},
 {"_id": "p7", "_rev": 8, "name": {"givenName": "张伟"}, "names": [{"givenName": "张伟"}],
  "phoneNumbers": [{"value": "01055501234", "type": "type_mobile"}]},
 {"_id": "p9", "_rev": 9, "name": {"givenName": "Eve", "familyName": "Novak"},
  "names": [{"givenName": "Eve", "familyName": "Novak"}],
  "phoneNumbers": [{"value": "7035550161", "type": "type_mobile"}, {"value": "7035550160", "type": "type_work"}]}
]})";

// A file whose last person is one the contact reader refuses (no letter in
// its name, no company): the walk still stops there.
const char* kPersonsEndingInvalid = R"({"kind": {"id": "com.orvel.person:1", "owner": "com.orvel.contacts"}, "records": [
 {"_id": "p1", "_rev": 1, "name": {"givenName": "Ann", "familyName": "Lee"},
  "names": [{"givenName": "Ann", "familyName": "Lee"}], "phoneNumbers": [{"value": "6505550100", "type": "type_mobile"}]},
 {"_id": "pz", "_rev": 2, "name": {"givenName": "123"}, "names": [{"givenName": "123"}],
  "phoneNumbers": [{"value": "6505550199", "type": "type_mobile"}]}
]})";

// Each 16-bit unit is encoded by itself, so surrogate pairs are not joined; the names used here
// have none. A null text gives an empty string.
std::string utf8(const dvk_ucs2_Char* text)
{
    std::string out;
    for (; text != nullptr && *text != 0; ++text) {
        const unsigned c = *text;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // U+5F20, the first character of p7's name, gives E5 BC A0: the top 4 bits, the middle
            // 6 and the low 6.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<dvk_ucs2_Char> ucs2(const char16_t* text)
{
    std::vector<dvk_ucs2_Char> out(text, text + std::char_traits<char16_t>::length(text));
    // The length above leaves out the terminator, and the phonebook is handed a bare pointer, so
    // the zero that ends the text has to be added.
    out.push_back(0);
    return out;
}

// "name: number (location), ..."
std::string describe(const dvk_pbook_Entry* entry)
{
    // An entry without numbers ends at the colon. Callers check for a null entry before they come
    // here.
    std::string out = utf8(dvk_pbook_getName(entry)) + ":";
    for (int32_t i = 0; i < dvk_pbook_getCount(entry); ++i)
        out += " " + utf8(dvk_pbook_getPhoneNumberString(entry, i)) + " (" + utf8(dvk_pbook_getLocationString(entry, i)) + ")";
    return out;
}

// A fixed answer that SetUp installs over the service's own language getter, so the language is
// the same in each test.
int32_t english()
{
    return 5;
}

// Runs on "UI" after everything posted there so far.
void settleUi()
{
    std::atomic<bool> done{false};
    // Always posting, even from the thread itself, puts the flag behind the work already queued;
    // run at once, it would prove nothing about that work.
    QrvExecuteInUiThread([](void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }, &done,
                         QRV_THREAD_ALWAYS_POST);
    ASSERT_TRUE(waitFor([&] { return done.load(); }));
}

// The service's end, recorded; `onClosing` runs when the closing sequence
// is asked for.
struct ServiceEnd : QrvServiceEnd {
    // The registration is global, so the object registers itself for its lifetime and takes the
    // pointer back when it goes.
    ServiceEnd() { QrvServiceEnd::set(this); }
    ~ServiceEnd() override { QrvServiceEnd::set(nullptr); }
    void closingSequence() override
    {
        // Counted before the hook runs, so closingStarted() is already true for whatever the hook
        // calls.
        ++closings;
        if (onClosing)
            onClosing();
    }
    void shutdownStart() override { ++shutdowns; }
    // Derived from the counter, so it turns true at the first closing request and stays true for
    // the rest of the test.
    bool closingStarted() const override { return closings.load() > 0; }
    std::function<void()> onClosing;
    std::atomic<int> closings{0};
    std::atomic<int> shutdowns{0};
};

// Only changes to "neither" are counted; a change to "initializing" passes without a trace, so no
// test can check for it here.
struct UiStates : QrvUiStateChange {
    void toInitializing() override {}
    void toNeither() override { ++neither; }
    std::atomic<int> neither{0};
};

// Each test gets its own data directory, simulator process and service. The order in SetUp
// matters: the data file exists before the simulator starts, and the service opens after both.
class PbookSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Several tests search or count log lines, so logging is configured before anything they
        // look for can be written.
        WexLogger::configure("*=0");
        oemPbookUnitTestInit();
        dvkPbookUnitTestInit();
        QrvUiStateChange::set(&m_ui);
        // The file is named after the kind "com.orvel.person:1", with the colon turned into an
        // underscore. A derived fixture has already chosen m_persons by now, since constructors
        // run before SetUp.
        m_data.writeFile("/com.orvel.person_1.json", m_persons);
        // With three records to a page, the nine persons of kPersons need three pages, so a full
        // walk has to fetch onward twice.
        m_sim = std::make_unique<SimProcess>(
            std::vector<const char*>{"--data", m_data.path().c_str(), "--page-size", "3"});
        // A failure here makes gtest skip the test body but still run TearDown, which therefore
        // also has to cope with an application that did not open.
        ASSERT_EQ(m_app.open(), WexErrNone);
        // After the open, which wires the service's own language getter.
        dvkOemSettingsSetLanguageSource(english);
        // Without this wait the first phonebook query could leave before the database's name has
        // an owner on the bus.
        ASSERT_TRUE(waitForName(QrVoiceCmdServiceApp::getSornaService()->getService()->connection, "com.orvel.db"));
    }
    void TearDown() override
    {
        // Closed first, while the objects and sources it may still call are in place; the global
        // pointers are cleared after that.
        m_app.close();
        QrvUiStateChange::set(nullptr);
        dvkOemSettingsSetLanguageSource(nullptr);
        QrvLangSettingGetter::resetForTesting();
        // Some tests turn this off and the setting is not part of the fixture, so it is put back
        // for the test that runs next.
        QrvSettings::setBackgroundProcessingFlag(true);
    }

    // The records of the service's own kind as the sim last wrote them back,
    // deleted ones left out; false while there is no such file.
    bool storedRecords(std::vector<WexObject>& live)
    {
        // Callers poll with the same vector, so without clearing it records of an earlier attempt
        // would add up and a wait for exactly one could miss its moment.
        live.clear();
        gchar* text = nullptr;
        if (!g_file_get_contents(m_data.at("/com.orvel.merrowind_1.json").c_str(), &text, nullptr, nullptr))
            return false;
        WexObject kind, records;
        // The records are read only if the text parsed. A file caught while incomplete gives
        // false, and a polling caller simply tries again.
        const bool parsed = WexObject::parse(text, kind) == WexErrNone && kind.get("records", records) == WexErrNone;
        g_free(text);
        for (size_t i = 0; parsed && i < records.size(); ++i) {
            WexObject record;
            bool deleted = false;
            records.at(i, record);
            // The flag starts as false for each record, so one that carries no "_del" counts as
            // live.
            record.getOptional("_del", deleted);
            if (!deleted)
                live.push_back(record);
        }
        return parsed;
    }

    // Voice data as an earlier update stored it, where the service looks.
    static void storeVoiceData()
    {
        const std::string path = QrvMetaDbInfo::voiceDataPath();
        gchar* dir = g_path_get_dirname(path.c_str());
        // g_file_set_contents creates no directories, so the parents have to exist before the
        // write below.
        ASSERT_EQ(g_mkdir_with_parents(dir, 0700), 0);
        g_free(dir);
        // The tests need the file to be there, not to be readable as voice data. The length -1
        // tells GLib to measure the zero-terminated text itself.
        ASSERT_TRUE(g_file_set_contents(path.c_str(), "voice data", -1, nullptr));
    }

    // The walk the suite makes for a full rebuild.
    static void walkEveryEntry()
    {
        // Iterator 0 marks the end. Entries are fetched and released although nobody looks at
        // them, because the rebuild tests expect this walk to bring the watermark up to the
        // highest "_rev".
        for (dvk_pbook_Iterator it = dvk_pbook_getFirstEntry(); it != 0; it = dvk_pbook_getNextEntry(it)) {
            dvk_pbook_Entry* entry = dvk_pbook_getEntry(it);
            dvk_pbook_destroyEntry(&entry);
        }
    }

    // Read once, in SetUp; a change made in a test body would come too late.
    const char* m_persons = kPersons;
    ServiceEnd m_end;
    UiStates m_ui;
    TempRoot m_data{false};
    std::unique_ptr<SimProcess> m_sim;
    // Members are destroyed in reverse order, so the application goes before the simulator, the UI
    // recorder and the service end it reports to, even if TearDown was left early.
    QrVoiceCmdServiceApp m_app;
    LogCapture log;
};

TEST_F(PbookSim, TheWalkGivesEveryUsableContactGroupedByLocation)
{
    std::vector<std::string> entries;
    runOnVr([&] {
        for (dvk_pbook_Iterator it = dvk_pbook_getFirstEntry(); it != 0; it = dvk_pbook_getNextEntry(it)) {
            dvk_pbook_Entry* entry = dvk_pbook_getEntry(it);
            // A position can yield no entry; it is passed over here, and a contact lost that way
            // shows up as a gap in the list compared below.
            if (entry != nullptr)
                entries.push_back(describe(entry));
            dvk_pbook_destroyEntry(&entry);
        }
    });
    // Given and family name are joined by a space and a tab. Without a given name the space and
    // tab stay (" \tLee"), without a family name both are missing ("Ann"), and a company stands
    // behind a lone tab. Dan's car number is dropped and "(212) 555-0100" is reduced to its
    // digits, which leaves one number, counted as MOBILE 1.
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "Ann \tLee: 6505550100 (MOBILE 1) 6505550101 (HOME 1)",
                           "ann \tlee: 4085550199 (WORK 1)",
                           "Ann: 4085550100 (MOBILE 1)",
                           " \tLee: 4085550101 (MOBILE 1)",
                           "Dan \tRoe: 2125550100 (MOBILE 1)",
                           "\tAcme Plumbing: 8005550123 (WORK 1)",  // revision order: p4 before p35
                           "Bob \tStone: 8005550124 (MOBILE 1)",
                           "张伟: 01055501234 (MOBILE 1)",
                           "Eve \tNovak: 7035550161 (MOBILE 1) 7035550160 (WORK 1)",
                       }));
}

// Looks up names that a looser match would mix: "Ann \tLee" must not bring in the number of "ann
// \tlee", nor "Ann" those of either. An unknown name gives count 0 and no entry.
TEST_F(PbookSim, MergedEntriesTakeOnlyTheVeryName)
{
    const struct {
        const char16_t* name;
        int32_t count;
        const char* described;
    } cases[] = {
        {u"张伟", 1, "张伟: 01055501234 (MOBILE 1)"},
        {u"Ann \tLee", 2, "Ann \tLee: 6505550100 (MOBILE 1) 6505550101 (HOME 1)"},
        {u"ann \tlee", 1, "ann \tlee: 4085550199 (WORK 1)"},
        {u"\tAcme Plumbing", 1, "\tAcme Plumbing: 8005550123 (WORK 1)"},
        {u"Ann", 1, "Ann: 4085550100 (MOBILE 1)"},
        {u" \tLee", 1, " \tLee: 4085550101 (MOBILE 1)"},
        {u"Nobody", 0, ""},
    };
    for (const auto& c : cases) {
        // No case expects -2, so a count the call left unset cannot pass for a result.
        int32_t count = -2;
        std::string described;
        runOnVr([&] {
            dvk_pbook_Entry* entry = nullptr;
            // The converted name is a temporary that lives until the end of this statement, long
            // enough for the call but not for a pointer kept after it.
            count = dvk_pbook_getMergedEntry(ucs2(c.name).data(), nullptr, nullptr, &entry);
            if (entry != nullptr)
                described = describe(entry);
            dvk_pbook_destroyEntry(&entry);
        });
        EXPECT_EQ(count, c.count) << c.described;
        EXPECT_EQ(described, c.described);
    }
}

TEST_F(PbookSim, WithoutVoiceDataTheUpdateIsFullAndTheUiLeavesItsState)
{
    answerLanguage("en", "US");
    // One file of each sort: the old data file, another language's voice data and that of the
    // language answered above. Only the last may survive the full update.
    const char* files[] = {"merrowindData.bin", "dvk_voc_dede.dat", "dvk_voc_enus.dat"};
    for (const char* name : files) {
        const std::string path = QrvFileSystem::makeFullPathname1(name);
        gchar* dir = g_path_get_dirname(path.c_str());
        g_mkdir_with_parents(dir, 0700);
        g_free(dir);
        ASSERT_TRUE(g_file_set_contents(path.c_str(), "x", 1, nullptr));
    }
    // A negative watermark means that no earlier update is on record, which by itself forces the
    // full update.
    QrvMetaDbInfo::setMetaDbInfoWatermark(-1);
    int32_t full = -1;
    // Starts as non-null so that the null checked below must have come from the call.
    void* modified = reinterpret_cast<void*>(1);
    runOnVr([&] {
        modified = dvk_oem_pbook_getFirstModifiedContact();
        full = dvk_pbook_fullUpdateRequired();
    });
    EXPECT_EQ(modified, nullptr);
    EXPECT_EQ(full, 1);
    // The state change reaches the UI side later than the call returns, so it is waited for rather
    // than read at once.
    EXPECT_TRUE(waitFor([&] { return m_ui.neither.load() == 1; }));
    EXPECT_TRUE(log.contains("saved _rev is < 0.  Doing full update..."));
    // The old file and other languages' voice data go; this language's stays.
    for (const char* name : files)
        EXPECT_EQ(dvk_oem_file_fexist(QrvFileSystem::makeFullPathname1(name).c_str()) != 0,
                  std::string(name) == "dvk_voc_enus.dat")
            << name;
}

TEST_F(PbookSim, WithVoiceDataOnlyChangedContactsAreWalked)
{
    // The file has to exist before the update is decided: with the same watermark and no file the
    // update becomes full, as the next test shows.
    storeVoiceData();
    QrvMetaDbInfo::setMetaDbInfoWatermark(6);
    int32_t full = -1;
    std::vector<std::string> names;
    runOnVr([&] {
        // Asking for the next contact before the first is out of order. The argument is no real
        // contact; the call has to answer null and log the misuse, and the proper walk below must
        // still work.
        EXPECT_EQ(dvk_oem_pbook_getNextModifiedContact(reinterpret_cast<void*>(1)), nullptr);
        full = dvk_pbook_fullUpdateRequired();
        // The walk over changed entries comes after the question whether a full update is
        // required, the order the suite keeps.
        for (dvk_pbook_Iterator it = dvk_pbook_getFirstModifiedEntry(); it != 0; it = dvk_pbook_getNextModifiedEntry(it)) {
            dvk_pbook_Entry* entry = dvk_pbook_getNameEntry(it);
            if (entry != nullptr)
                names.push_back(utf8(dvk_pbook_getName(entry)));
            dvk_pbook_destroyEntry(&entry);
        }
    });
    EXPECT_EQ(full, 0);
    EXPECT_TRUE(log.contains("unexpected call to dvk_oem_pbook_getNextModifiedContact"));
    // Watermark 6 leaves out revisions 1 to 6; those above it are Bob with 7, 张伟 with 8 and Eve
    // with 9.
    EXPECT_EQ(names, (std::vector<std::string>{"Bob \tStone", "张伟", "Eve \tNovak"}));
}

// The recogniser removes stored voice data it cannot read (cut short by a
// full disk, say) after the watermark was read: that watermark covers
// nothing now, and the update is a full one, recorded anew.
TEST_F(PbookSim, VoiceDataGoneSinceItsWatermarkWasReadMakesTheUpdateFull)
{
    QrvSettings::setBackgroundProcessingFlag(false);
    // A valid watermark, but storeVoiceData() is deliberately not called, so no voice data stands
    // behind it.
    QrvMetaDbInfo::setMetaDbInfoWatermark(6);
    int32_t full = -1;
    runOnVr([&] {
        full = dvk_pbook_fullUpdateRequired();
        walkEveryEntry();
        // The acknowledgement is what gets the record written; before it the walk has only
        // gathered the new watermark.
        dvk_pbook_resetFullUpdateRequired();
    });
    EXPECT_EQ(full, 1);
    EXPECT_TRUE(log.contains("the voice data is gone.  Its watermark is void."));
    std::vector<WexObject> live;
    // The simulator writes its file some time after the call returns, hence the polling. Exactly
    // one live record means that no older one was left beside it.
    ASSERT_TRUE(waitFor([&] { return storedRecords(live) && live.size() == 1; })) << "no record stored";
    int64_t watermark = 0;
    EXPECT_EQ(live[0].get("rev_watermark", watermark), WexErrNone);
    EXPECT_EQ(watermark, 9);  // the highest "_rev" of the whole walk
}

// A background run exists only to rebuild the grammar: once the rebuild is
// acknowledged its watermark is stored, and only then does the service end.
TEST_F(PbookSim, AFullRebuildStoresItsWatermarkThenEndsABackgroundRun)
{
    QrvSettings::setBackgroundProcessingFlag(true);
    QrvMetaDbInfo::setMetaDbInfoWatermark(-1);
    size_t writesBeforeTheEnd = 0;
    // The log is counted at the moment the closing is requested. A count taken after the run would
    // show that the write happened, but not that it came first.
    m_end.onClosing = [&] { writesBeforeTheEnd = log.count("writeMetaDbInfoFile()"); };
    runOnVr([&] {
        // A failed ASSERT in a lambda leaves only the lambda, so the checks after runOnVr still
        // run and may fail as well.
        ASSERT_EQ(dvk_pbook_fullUpdateRequired(), 1);
        walkEveryEntry();
        dvk_pbook_resetFullUpdateRequired();
    });
    EXPECT_EQ(m_end.closings, 1);
    EXPECT_EQ(writesBeforeTheEnd, 1u);
    std::vector<WexObject> live;
    ASSERT_TRUE(waitFor([&] { return storedRecords(live) && live.size() == 1; })) << "no record stored";
    int64_t watermark = 0;
    EXPECT_EQ(live[0].get("rev_watermark", watermark), WexErrNone);
    EXPECT_EQ(watermark, 9);  // the highest "_rev" of the walk
}

// The same steps as the background run with just the flag changed, so the flag alone decides
// whether the service ends after a rebuild.
TEST_F(PbookSim, AForegroundRebuildStaysUp)
{
    QrvSettings::setBackgroundProcessingFlag(false);
    QrvMetaDbInfo::setMetaDbInfoWatermark(-1);
    runOnVr([&] {
        ASSERT_EQ(dvk_pbook_fullUpdateRequired(), 1);
        walkEveryEntry();
        dvk_pbook_resetFullUpdateRequired();
    });
    std::vector<WexObject> live;
    ASSERT_TRUE(waitFor([&] { return storedRecords(live) && live.size() == 1; })) << "no record stored";
    // Checked after the record has appeared, so the rebuild is known to be complete, and neither
    // way of ending may have been used.
    EXPECT_EQ(m_end.closings + m_end.shutdowns, 0);
}

// The stored voice data already covers the contacts: acknowledging the
// update writes no new record over it.
TEST_F(PbookSim, AfterReusingThePreviousUpdateNothingIsWritten)
{
    QrvSettings::setBackgroundProcessingFlag(false);
    storeVoiceData();
    QrvMetaDbInfo::setMetaDbInfoWatermark(6);
    runOnVr([&] {
        ASSERT_EQ(dvk_pbook_fullUpdateRequired(), 0);
        for (dvk_pbook_Iterator it = dvk_pbook_getFirstModifiedEntry(); it != 0; it = dvk_pbook_getNextModifiedEntry(it)) {
            dvk_pbook_Entry* entry = dvk_pbook_getNameEntry(it);
            dvk_pbook_destroyEntry(&entry);
        }
        // Both acknowledgements are made, the one for the changed entries first, so that neither
        // of them can be the one that writes.
        dvk_pbook_resetModifiedEntryList();
        dvk_pbook_resetFullUpdateRequired();
    });
    // The checks below are for things that must not happen, so work already posted to "UI" has to
    // finish first; otherwise they could pass merely by being early.
    settleUi();
    EXPECT_EQ(log.count("writeMetaDbInfoFile"), 0u);
    EXPECT_EQ(log.count("putInfo"), 0u);
    std::vector<WexObject> live;
    // False here means that there is no readable record file, since this test started with an
    // empty store and nothing was put into it.
    EXPECT_FALSE(storedRecords(live));
    // The watermark in memory still moves from 6 to 9 through the walk over revisions 7 to 9,
    // although it is not stored.
    EXPECT_EQ(QrvMetaDbInfo::getMetaDbInfoWatermark(), 9);
}

class PbookSimEndingInvalid : public PbookSim {
protected:
    // Set in the constructor, because the base's SetUp writes the data file before the test body
    // starts.
    PbookSimEndingInvalid() { m_persons = kPersonsEndingInvalid; }
};

// The reader refuses the last person only once the walk stands on it: that
// position gives the fixed name no spoken name matches, with no numbers.
TEST_F(PbookSimEndingInvalid, TheWalkEndsWithTheFixedNameEntry)
{
    std::vector<std::string> entries;
    std::vector<int32_t> counts;
    runOnVr([&] {
        for (dvk_pbook_Iterator it = dvk_pbook_getFirstEntry(); it != 0; it = dvk_pbook_getNextEntry(it)) {
            dvk_pbook_Entry* entry = dvk_pbook_getEntry(it);
            if (entry != nullptr) {
                entries.push_back(describe(entry));
                // Kept beside the text so that the entry without numbers is shown by its count of
                // 0 and not only by how it prints.
                counts.push_back(dvk_pbook_getCount(entry));
            }
            dvk_pbook_destroyEntry(&entry);
        }
    });
    // Two records give two positions. "123" holds no letter and there is no company to fall back
    // on, so the second position carries the fixed name, and its stored number does not appear.
    EXPECT_EQ(entries, (std::vector<std::string>{"Ann \tLee: 6505550100 (MOBILE 1)",
                                                 "goauiwegkuzkuzkuzfoiugw kzkaeofiwoaiueg:"}));
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 0}));
}

} // namespace

namespace {

// One person for each of the nine location kinds, each with one number.
const char* kPersonsOnePerLocation = R"({"kind": {"id": "com.orvel.person:1", "owner": "com.orvel.contacts"}, "records": [
 {"_id": "l1", "_rev": 1, "name": {"givenName": "Mobile"}, "names": [{"givenName": "Mobile"}],
  "phoneNumbers": [{"value": "2065550101", "type": "type_mobile"}]},
 {"_id": "l2", "_rev": 2, "name": {"givenName": "Home"}, "names": [{"givenName": "Home"}],
  "phoneNumbers": [{"value": "2065550102", "type": "type_home"}]},
 {"_id": "l3", "_rev": 3, "name": {"givenName": "Work"}, "names": [{"givenName": "Work"}],
  "phoneNumbers": [{"value": "2065550103", "type": "type_work"}]},
 {"_id": "l4", "_rev": 4, "name": {"givenName": "Sim"}, "names": [{"givenName": "Sim"}],
  "phoneNumbers": [{"value": "2065550104", "type": "type_sim"}]},
 {"_id": "l5", "_rev": 5, "name": {"givenName": "Main"}, "names": [{"givenName": "Main"}],
  "phoneNumbers": [{"value": "2065550105", "type": "type_main"}]},
 {"_id": "l6", "_rev": 6, "name": {"givenName": "Company"}, "names": [{"givenName": "Company"}],
  "phoneNumbers": [{"value": "2065550106", "type": "type_company"}]},
 {"_id": "l7", "_rev": 7, "name": {"givenName": "Personal"}, "names": [{"givenName": "Personal"}],
  "phoneNumbers": [{"value": "2065550107", "type": "type_personal"}]},
 {"_id": "l8", "_rev": 8, "name": {"givenName": "Other"}, "names": [{"givenName": "Other"}],
  "phoneNumbers": [{"value": "2065550108", "type": "type_other"}]},
 {"_id": "l9", "_rev": 9, "name": {"givenName": "Car"}, "names": [{"givenName": "Car"}],
  "phoneNumbers": [{"value": "2065550109", "type": "type_car"}]}
]})";

// Gives each person a single number, so a location kind that is not read leaves that person with
// no entry at all instead of a shorter one.
class PbookSimLocations : public PbookSim {
protected:
    PbookSimLocations() { m_persons = kPersonsOnePerLocation; }
};

// The suite's call-type filter over the provider's locations: every kind of
// number can be called, only a mobile one takes a message, and none an
// e-mail (call types 1, 2, 3). -1: the person has no entry.
TEST_F(PbookSimLocations, EveryLocationServesCallsAndOnlyAMobileOneMessages)
{
    const struct {
        const char16_t* name;
        const char* described;
        int32_t calls, messages, mails;
    } cases[] = {
        {u"Mobile", "Mobile: 2065550101 (MOBILE 1)", 1, 1, 0},
        {u"Home", "Home: 2065550102 (HOME 1)", 1, 0, 0},
        {u"Work", "Work: 2065550103 (WORK 1)", 1, 0, 0},
        {u"Sim", "Sim: 2065550104 (SIM)", 1, 0, 0},
        {u"Main", "Main: 2065550105 (MAIN 1)", 1, 0, 0},
        {u"Company", "", -1, -1, -1},  // company and car numbers are never read
        {u"Personal", "Personal: 2065550107 (PERSONAL)", 1, 0, 0},
        {u"Other", "Other: 2065550108 (OTHER)", 1, 0, 0},
        {u"Car", "", -1, -1, -1},
    };
    for (const auto& c : cases) {
        std::string described, kept;
        // These stay at -1 when the lookup finds no entry, which tells a missing person apart from
        // one whose count is 0.
        int32_t calls = -1, messages = -1, mails = -1;
        runOnVr([&] {
            dvk_pbook_Entry* entry = nullptr;
            dvk_pbook_getMergedEntry(ucs2(c.name).data(), nullptr, nullptr, &entry);
            if (entry == nullptr)
                return;
            described = describe(entry);
            // Both counts are taken before the filter below, which narrows the entry itself: a
            // home number filtered for messages would leave nothing to count as callable.
            calls = dvk_pbook_countByCallType(entry, 1);
            mails = dvk_pbook_countByCallType(entry, 3);
            // The filter a send makes keeps exactly what the count said.
            messages = dvk_pbook_filterByCallType(entry, 2);
            // The first number is read only if the filter left one; otherwise index 0 would not
            // exist.
            kept = messages > 0 ? utf8(dvk_pbook_getPhoneNumberString(entry, 0)) : "";
            dvk_pbook_destroyEntry(&entry);
        });
        SCOPED_TRACE(utf8(ucs2(c.name).data()));
        EXPECT_EQ(described, c.described);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(mails, c.mails);
        if (c.messages > 0) {
            // In "Mobile: 2065550101 (MOBILE 1)" the first space is at index 7, so the ten
            // characters from index 8 are the number. The filter must have kept that very number,
            // not just the right count.
            EXPECT_EQ(kept, described.substr(described.find(' ') + 1, 10));
        }
    }
}

}  // namespace
