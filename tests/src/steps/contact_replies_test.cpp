// The contact reader and the update decision against database replies the
// desktop database never gives (empty pages that name a next one, counts
// that are no counts), from a scripted database in this process.
#include "oem/dvk_oem_mem.h"
#include "platform/core/wex_string.h"
#include "src/QrVoiceCmdServiceApp.h"
#include "src/QrvContactV2Sem.h"
#include "src/QrvContactsQuerySizeGetter.h"
#include "src/QrvMetaDbInfo.h"
#include "src/QrvSettings.h"
#include "src/QrvWorkQueues.h"
#include "tests/platform/bus/private_bus.h"
#include "tests/src/service_end_double.h"
#include "tests/src/steps/scripted_db.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"
#include "tests/support/vr_thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

const bool kBus = (privateBusForEveryTest(), true);

// A valid person whose only number is `number`.
std::string person(const char* given, const char* number)
{
    return std::string(R"({"_rev": 1, "name": {"givenName": ")") + given +
           R"(", "familyName": "Lee"}, "phoneNumbers": [{"value": ")" + number + R"(", "type": "type_mobile"}]})";
}

class ContactReplies : public ::testing::Test {
protected:
    void SetUp() override
    {
        WexLogger::configure("*=0");
        ASSERT_EQ(m_app.open(), WexErrNone);
    }
    void TearDown() override { m_app.close(); }

    TempRoot m_root;
    ScriptedDb m_db;
    QrVoiceCmdServiceApp m_app;
    LogCapture log;
};

// Walks the whole book on "VR" as the suite does: the given names found.
std::vector<std::string> walk()
{
    std::vector<std::string> found;
    runOnVr([&] {
        for (auto it = QrvContactV2Sem::getFirst(false); it != nullptr; it = QrvContactV2Sem::getNext(it, false))
            if (auto p = QrvContactV2Sem::getCurrent(it)) {
                WexObject name;
                std::string given;
                p->get("name", name);
                name.get("givenName", given);
                found.push_back(given);
            }
    });
    return found;
}

TEST_F(ContactReplies, AnEmptyPageThatNamesANextOneDoesNotEndTheWalk)
{
    m_db.answer(R"({"results": [)" + person("Ann", "1") + R"(], "next": "azE="})");
    m_db.answer(R"({"results": [], "next": "azI="})");
    m_db.answer(R"({"results": [)" + person("Bob", "2") + "]}");
    EXPECT_EQ(walk(), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(m_db.finds().size(), 3u);
}

// A page whose "results" is no list of persons (an object, a text, a number,
// null) is a page the database did not give: the walk ends failed, so the
// update is not recorded. Read as an empty page or as persons that cannot be
// read, the walk went on past it and stored a watermark above persons it
// never saw, so incremental updates never brought them.
TEST_F(ContactReplies, APageWhoseResultsAreNoListFailsTheWalk)
{
    for (const std::string& results : {"{\"0\": " + person("Bob", "2") + "}", std::string(R"("Bob")"),
                                      std::string("7"), std::string("null")}) {
        SCOPED_TRACE(results);
        m_db.answer(R"({"results": [)" + person("Ann", "1") + R"(], "next": "azE="})");
        m_db.answer(R"({"results": )" + results + R"(, "next": "azI="})");
        m_db.answer(R"({"results": [)" + person("Cid", "3") + "]}");
        EXPECT_EQ(walk(), (std::vector<std::string>{"Ann"}));
        EXPECT_TRUE(QrvContactV2Sem::walkFailed());
        EXPECT_TRUE(log.contains("a page of the persons could not be read"));
        // The rest of the script is not asked for: drop it for the next case.
        m_db.clear();
    }
}

// A last page whose "next" is null names no further page: the walk ends
// there complete, and a name search ends as one that found nobody, rather
// than asking for a page keyed null and failing every walk of the book.
TEST_F(ContactReplies, ANullNextKeyEndsTheWalkComplete)
{
    const std::string ann = R"({"results": [)" + person("Ann", "1") + R"(], "next": "azE="})";
    struct Case {
        const char* what;
        std::vector<std::string> pages;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"one page", {R"({"results": [)" + person("Ann", "1") + R"(], "next": null})"}, {"Ann"}},
        {"the last of two", {ann, R"({"results": [)" + person("Bob", "2") + R"(], "next": null})"}, {"Ann", "Bob"}},
        {"an empty last page", {ann, R"({"results": [], "next": null})"}, {"Ann"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t finds = m_db.finds().size();
        for (const std::string& page : c.pages)
            m_db.answer(page);
        EXPECT_EQ(walk(), c.found);
        EXPECT_FALSE(QrvContactV2Sem::walkFailed());
        EXPECT_EQ(m_db.finds().size() - finds, c.pages.size());
        m_db.clear();
    }
    m_db.answer(ann);
    m_db.answer(R"({"results": [)" + person("Bob", "2") + R"(], "next": null})");
    dvk_oem_pbook_ContactIterator found = nullptr;
    runOnVr([&] { found = QrvContactV2Sem::findByName(QrvContactV2Sem::getFirst(false), "Zed Lee"); });
    EXPECT_EQ(found, nullptr);
    EXPECT_FALSE(log.contains("Error getting next page."));
    EXPECT_FALSE(log.contains("a page of the persons could not be read"));
}

// A walk whose page reader on "UI" gets no memory ends as one the database
// failed, instead of leaving "VR" waiting for its page for ever.
TEST_F(ContactReplies, AWalkWhosePageReaderGetsNoMemoryEndsAsFailed)
{
    m_db.answer(R"({"results": [)" + person("Ann", "1") + "]}");
    dvk_oem_mem_failOnceOnThisThread(0);
    EXPECT_EQ(walk(), std::vector<std::string>{});
    dvk_oem_mem_failOnceOnThisThread(-1);
    EXPECT_TRUE(log.contains("QrvLogUIContacts", WexLogError, "no page reader (out of memory)"));
    EXPECT_TRUE(QrvContactV2Sem::walkFailed());
    EXPECT_TRUE(m_db.finds().empty());
    // The next walk has its reader.
    EXPECT_EQ(walk(), (std::vector<std::string>{"Ann"}));
}

// A database that answers its pages in a loop: the same next key again, a
// cycle of keys, or empty pages that name the key they were asked with.
// Each reply re-arms the watchdog, so nothing but the query itself ends
// such a loop: the page asked with a key already followed fails, and the
// walk ends as one whose page the database failed (a name search as one
// that found nobody). The fake plays each loop `kLaps` times and then ends
// the data, so a query that follows the loop fails the test, not hangs it.
struct PageLoop {
    const char* what;
    std::vector<std::string> loop;       // played after Ann's page, which names "azE="
    const char* name;                    // a name search, or a walk
    std::vector<std::string> found;      // the given names a walk hands out
    size_t finds;
};

class PageLoops : public ContactReplies, public ::testing::WithParamInterface<PageLoop> {};

TEST_P(PageLoops, AKeyFollowedBeforeFailsThePage)
{
    const PageLoop& c = GetParam();
    constexpr int kLaps = 20;
    m_db.answer(R"({"results": [)" + person("Ann", "1") + R"(], "next": "azE="})");
    for (int lap = 0; lap < kLaps; ++lap)
        for (const std::string& reply : c.loop)
            m_db.answer(reply);
    m_db.answer(R"({"results": []})");
    if (c.name == nullptr) {
        EXPECT_EQ(walk(), c.found);
        EXPECT_TRUE(QrvContactV2Sem::walkFailed());
        EXPECT_TRUE(log.contains("a page of the persons could not be read"));
    } else {
        dvk_oem_pbook_ContactIterator found = nullptr;
        runOnVr([&] { found = QrvContactV2Sem::findByName(QrvContactV2Sem::getFirst(false), c.name); });
        EXPECT_EQ(found, nullptr);
        EXPECT_TRUE(log.contains("End of list."));
    }
    EXPECT_EQ(m_db.finds().size(), c.finds);
    EXPECT_TRUE(log.contains("QrvLogUIContacts", WexLogError, "Error getting next page."));
}

INSTANTIATE_TEST_SUITE_P(
    ContactReplies, PageLoops,
    ::testing::Values(
        PageLoop{"TheSameKey", {R"({"results": [)" + person("Bob", "2") + R"(], "next": "azE="})"}, nullptr,
                 {"Ann", "Bob"}, 2},
        PageLoop{"ACycleOfTwoKeys",
                 {R"({"results": [)" + person("Bob", "2") + R"(], "next": "azI="})",
                  R"({"results": [)" + person("Cid", "3") + R"(], "next": "azE="})"},
                 nullptr, {"Ann", "Bob", "Cid"}, 3},
        PageLoop{"EmptyPagesNamingTheirOwnKey", {R"({"results": [], "next": "azE="})"}, nullptr, {"Ann"}, 2},
        PageLoop{"ANameSearch", {R"({"results": [)" + person("Bob", "2") + R"(], "next": "azE="})"}, "Zed \tLee",
                 {}, 2}),
    [](const ::testing::TestParamInfo<PageLoop>& info) { return std::string(info.param.what); });

// The update decision's owner, as the request handler has it.
class Counts : public QrvContactsQuerySizeGetter {
public:
    explicit Counts(WexService* service) : QrvContactsQuerySizeGetter(service) { start(); }
    void getterDone(long long previous, long long newCount) override { done.emplace_back(previous, newCount); }
    std::vector<std::pair<long long, long long>> done;
};

// A count that is no count is as good as a failed one: a full update, and
// the bring-up goes on.
TEST_F(ContactReplies, CountsThatAreNoCountsOrderAFullUpdateAndGoOn)
{
    struct Case {
        std::vector<const char*> replies;
        size_t finds;  // how many counts are asked for
        long long previous;
    };
    const Case cases[] = {
        {{R"({"count": -1})"}, 1, -1},
        {{R"({"count": -9223372036854775808})"}, 1, -1},
        {{R"({"count": "4"})"}, 1, -1},
        {{R"({"count": 2.5})"}, 1, -1},
        {{R"({})"}, 1, -1},
        {{R"({"count": 3})", R"({"count": -2})"}, 2, 3},
        {{R"({"count": 3})", R"({"count": 18446744073709551615})"}, 2, 3},
        {{R"({"count": 3})", R"({"count": 2})", R"({"count": -1})"}, 3, 3},  // the deleted persons
    };
    QrvSettings::setBackgroundProcessingFlag(false);
    ServiceEndDouble end;
    size_t asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replies.back());
        QrvMetaDbInfo::setMetaDbInfoWatermark(9);
        for (const char* reply : c.replies)
            m_db.answer(reply);
        const size_t checked = log.count("CHECKED");
        Counts counts(QrVoiceCmdServiceApp::getSornaService());
        ASSERT_TRUE(runUntil([&] { return !counts.done.empty(); }));
        m_db.settle(*QrVoiceCmdServiceApp::getSornaService());
        EXPECT_EQ(m_db.finds().size(), asked + c.finds);
        EXPECT_EQ(counts.done, (std::vector<std::pair<long long, long long>>{{c.previous, -1}}));
        EXPECT_EQ(QrvMetaDbInfo::getMetaDbInfoWatermark(), -1);
        EXPECT_EQ(log.count("CHECKED"), checked + 1);
        asked = m_db.finds().size();
    }
    EXPECT_EQ(end.total(), 0);
    QrvSettings::setBackgroundProcessingFlag(true);
}

// The deleted persons' count brings the latest deletion's revision, which
// the record of the full update then covers: the walk, which reads no
// deleted person, stops at 5 here. A revision that is no revision, or not
// above the watermark counted from, is none.
TEST_F(ContactReplies, TheLatestDeletionIsCoveredByTheRecordOfTheFullUpdate)
{
    struct Case {
        const char* deleted;  // the third reply; the watermark counted from is 9
        long long stored;
    };
    const Case cases[] = {
        {R"({"count": 1, "results": [{"_rev": 12}]})", 12},
        {R"({"count": 3, "results": [{"_rev": 9223372036854775807}]})", 9223372036854775807},
        {R"({"count": 1})", 5},
        {R"({"count": 1, "results": []})", 5},
        {R"({"count": 1, "results": [{}]})", 5},
        {R"({"count": 1, "results": [{"_rev": "12"}]})", 5},
        {R"({"count": 1, "results": [{"_rev": 9}]})", 5},
        {R"({"count": 1, "results": [{"_rev": -4}]})", 5},
        {R"({"count": 0, "results": [{"_rev": 12}]})", 5},
    };
    QrvSettings::setBackgroundProcessingFlag(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleted);
        QrvMetaDbInfo::setMetaDbInfoWatermark(9);
        m_db.answer(R"({"count": 3})");
        m_db.answer(R"({"count": 2})");
        m_db.answer(c.deleted);
        Counts counts(QrVoiceCmdServiceApp::getSornaService());
        ASSERT_TRUE(runUntil([&] { return !counts.done.empty(); }));
        // The full update's walk, then its record.
        QrvMetaDbInfo::setMetaDbInfoWatermark(-1);
        QrvMetaDbInfo::updateMetaDbInfoWatermark(5);
        QrvMetaDbInfo::writeMetaDbInfoFile();
        EXPECT_EQ(QrvMetaDbInfo::getMetaDbInfoWatermark(), c.stored);
    }
    QrvSettings::setBackgroundProcessingFlag(true);
}

// A watermark above every revision of the book (a database reset or
// restored) orders a full update: the first count brings the highest live
// revision at or below it; when that is below it and nothing changed since,
// a fourth count brings the highest deleted one at or below it. A reply that
// does not tell leaves the decision as the counts make it; one that fails
// orders a full update, as any failed count.
TEST_F(ContactReplies, AWatermarkAboveEveryRevisionOfTheBookOrdersAFullUpdate)
{
    const char* failed = R"({"returnValue": false, "errorCode": -3970, "errorText": "db failure"})";
    struct Case {
        const char* title;
        std::vector<const char*> replies;  // the watermark is 9
        size_t finds;
        std::pair<long long, long long> done;
        long long watermark;  // after the decision
    };
    const Case cases[] = {
        {"a live person at it", {R"({"count": 3, "results": [{"_rev": 9}]})", R"({"count": 0})", R"({"count": 0})"},
         3, {3, 0}, 9},
        {"a deleted person at it",
         {R"({"count": 3, "results": [{"_rev": 5}]})", R"({"count": 0})", R"({"count": 0})",
          R"({"count": 1, "results": [{"_rev": 9}]})"},
         4, {3, 0}, 9},
        {"every revision below it",
         {R"({"count": 3, "results": [{"_rev": 5}]})", R"({"count": 0})", R"({"count": 0})",
          R"({"count": 2, "results": [{"_rev": 7}]})"},
         4, {3, 0}, -1},
        {"no deleted person",
         {R"({"count": 3, "results": [{"_rev": 5}]})", R"({"count": 0})", R"({"count": 0})", R"({"count": 0})"}, 4,
         {3, 0}, -1},
        {"no person at all", {R"({"count": 0})", R"({"count": 0})", R"({"count": 0})", R"({"count": 0})"}, 4, {0, 0},
         -1},
        {"changes since", {R"({"count": 3, "results": [{"_rev": 5}]})", R"({"count": 2})", R"({"count": 0})"}, 3,
         {3, 2}, 9},
        {"the fourth fails",
         {R"({"count": 3, "results": [{"_rev": 5}]})", R"({"count": 0})", R"({"count": 0})", failed}, 4, {3, -1},
         -1},
        {"the fourth tells no revision",
         {R"({"count": 3, "results": [{"_rev": 5}]})", R"({"count": 0})", R"({"count": 0})", R"({"count": 1})"}, 4,
         {3, 0}, 9},
        {"the first tells no revision", {R"({"count": 3})", R"({"count": 0})", R"({"count": 0})"}, 3, {3, 0}, 9},
        {"the first's revision is text",
         {R"({"count": 3, "results": [{"_rev": "5"}]})", R"({"count": 0})", R"({"count": 0})"}, 3, {3, 0}, 9},
        {"the first's revision is above it",
         {R"({"count": 3, "results": [{"_rev": 12}]})", R"({"count": 0})", R"({"count": 0})"}, 3, {3, 0}, 9},
    };
    QrvSettings::setBackgroundProcessingFlag(false);
    size_t asked = m_db.finds().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        QrvMetaDbInfo::setMetaDbInfoWatermark(9);
        for (const char* reply : c.replies)
            m_db.answer(reply);
        Counts counts(QrVoiceCmdServiceApp::getSornaService());
        ASSERT_TRUE(runUntil([&] { return !counts.done.empty(); }));
        m_db.settle(*QrVoiceCmdServiceApp::getSornaService());
        EXPECT_EQ(counts.done, (std::vector<std::pair<long long, long long>>{c.done}));
        EXPECT_EQ(QrvMetaDbInfo::getMetaDbInfoWatermark(), c.watermark);
        ASSERT_EQ(m_db.finds().size(), asked + c.finds);
        if (c.finds == 4) {
            // The fourth: the deleted persons at or below the watermark.
            const std::string& fourth = m_db.finds()[asked + 3];
            EXPECT_NE(fourth.find(R"("_del")"), std::string::npos) << fourth;
            EXPECT_NE(fourth.find(R"("<=")"), std::string::npos) << fourth;
        }
        asked = m_db.finds().size();
    }
    QrvSettings::setBackgroundProcessingFlag(true);
}

// An owner that destroys the getter in its completion, as the bring-up does.
struct CountsHolder {
    std::unique_ptr<QrvContactsQuerySizeGetter> getter;
    std::vector<std::pair<long long, long long>> done;
};

class OwnedCounts : public QrvContactsQuerySizeGetter {
public:
    OwnedCounts(WexService* service, CountsHolder& holder) : QrvContactsQuerySizeGetter(service), m_holder(holder)
    {
        start();
    }
    void getterDone(long long previous, long long newCount) override
    {
        m_holder.done.emplace_back(previous, newCount);
        m_holder.getter.reset();
    }

private:
    CountsHolder& m_holder;
};

// A count the database fails, or a request it refuses, leaves the counts
// unknown: the decision goes to a full update and the bring-up goes on, in
// the background run too, instead of waiting for the watchdog.
TEST_F(ContactReplies, CountsTheDatabaseFailsOrderAFullUpdateAndGoOn)
{
    const char* notReady = R"({"returnValue": false, "errorCode": -5005, "errorText": "not ready"})";
    const char* failed = R"({"returnValue": false, "errorCode": -3970, "errorText": "db failure"})";
    struct Case {
        const char* title;
        bool background;
        bool refused;  // the request is refused before it is sent
        std::vector<const char*> replies;
        size_t finds;
        std::vector<std::pair<long long, long long>> done;
        long long watermark;  // after the decision; the stored one is 9
        int shutdowns;
    };
    const Case cases[] = {
        {"first count fails", false, false, {notReady}, 1, {{-1, -1}}, -1, 0},
        {"first count fails, background", true, false, {failed}, 1, {{-1, -1}}, -1, 0},
        {"second count fails", false, false, {R"({"count": 3})", notReady}, 2, {{3, -1}}, -1, 0},
        {"second count fails, background", true, false, {R"({"count": 3})", failed}, 2, {{3, -1}}, -1, 0},
        {"request refused", false, true, {}, 0, {{-1, -1}}, -1, 0},
        {"request refused, background", true, true, {}, 0, {{-1, -1}}, -1, 0},
        // The counts that succeed decide as before. The two are followed by
        // a count of the persons deleted since, whom only a full update
        // drops: it forces one where the two allow an incremental update.
        {"incremental", false, false, {R"({"count": 3})", R"({"count": 2})", R"({"count": 0})"}, 3, {{3, 2}}, 9, 0},
        {"full", false, false, {R"({"count": 3})", R"({"count": 4})", R"({"count": 0})"}, 3, {{3, 4}}, -1, 0},
        {"full, background", true, false, {R"({"count": 3})", R"({"count": 6})", R"({"count": 0})"}, 3, {{3, 6}},
         -1, 0},
        {"nothing to do, background", true, false, {R"({"count": 3})", R"({"count": 5})", R"({"count": 0})"}, 3,
         {}, 9, 1},
        {"deleted since", false, false, {R"({"count": 3})", R"({"count": 2})", R"({"count": 1})"}, 3, {{3, 2}}, -1,
         0},
        {"deleted since, background", true, false, {R"({"count": 3})", R"({"count": 5})", R"({"count": 1})"}, 3,
         {{3, 5}}, -1, 0},
        {"deleted count fails", false, false, {R"({"count": 3})", R"({"count": 2})", notReady}, 3, {{3, -1}}, -1, 0},
        {"deleted count fails, background", true, false, {R"({"count": 3})", R"({"count": 5})", failed}, 3,
         {{3, -1}}, -1, 0},
    };
    size_t asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ServiceEndDouble end;
        QrvSettings::setBackgroundProcessingFlag(c.background);
        QrvMetaDbInfo::setMetaDbInfoWatermark(9);
        for (const char* reply : c.replies)
            m_db.answer(reply);
        CountsHolder holder;
        WexService* service = c.refused ? nullptr : QrVoiceCmdServiceApp::getSornaService();
        holder.getter = std::make_unique<OwnedCounts>(service, holder);
        // Never from within the owner's construction.
        EXPECT_TRUE(holder.done.empty());
        ASSERT_TRUE(runUntil([&] { return !holder.done.empty() || end.total() > 0; }));
        m_db.settle(*QrVoiceCmdServiceApp::getSornaService());
        EXPECT_EQ(holder.done, c.done);
        EXPECT_EQ(holder.getter == nullptr, !c.done.empty());
        EXPECT_EQ(QrvMetaDbInfo::getMetaDbInfoWatermark(), c.watermark);
        EXPECT_EQ(end.shutdowns, c.shutdowns);
        EXPECT_EQ(end.closings, 0);
        EXPECT_EQ(m_db.finds().size(), asked + c.finds);
        asked = m_db.finds().size();
    }
    EXPECT_TRUE(log.contains("QrvLogUIContacts", WexLogError, "err=-5005"));
    EXPECT_TRUE(log.contains("QrvLogUIContacts", WexLogError, "err=-3970"));
    QrvSettings::setBackgroundProcessingFlag(true);
}

// A getter dropped before its refusal is heard of calls no one back.
TEST_F(ContactReplies, ARefusedCountOfAGetterDroppedAtOnceCallsNoOneBack)
{
    QrvSettings::setBackgroundProcessingFlag(false);
    const size_t forced = log.count("full update forced");
    CountsHolder holder;
    holder.getter = std::make_unique<OwnedCounts>(nullptr, holder);
    holder.getter.reset();
    ASSERT_TRUE(runUntil([&] { return log.count("full update forced") > forced; }));
    EXPECT_TRUE(holder.done.empty());
    QrvSettings::setBackgroundProcessingFlag(true);
}

// A getter whose private part gets no memory cannot count: as with a
// failed count, a full update, and the bring-up goes on from the loop, once.
TEST_F(ContactReplies, ACountWithoutMemoryOrdersAFullUpdateAndGoesOn)
{
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "foreground");
        ServiceEndDouble end;
        QrvSettings::setBackgroundProcessingFlag(background);
        QrvMetaDbInfo::setMetaDbInfoWatermark(9);
        const size_t asked = m_db.finds().size();
        const size_t refused = log.count("error -5001");
        CountsHolder holder;
        dvk_oem_mem_failOnceOnThisThread(0);
        holder.getter = std::make_unique<OwnedCounts>(QrVoiceCmdServiceApp::getSornaService(), holder);
        dvk_oem_mem_failOnceOnThisThread(-1);
        EXPECT_EQ(log.count("error -5001"), refused + 1);
        EXPECT_TRUE(holder.done.empty());
        ASSERT_TRUE(runUntil([&] { return !holder.done.empty(); }));
        // Whatever else the loop still had runs before the verdict is read.
        m_db.settle(*QrVoiceCmdServiceApp::getSornaService());
        EXPECT_EQ(holder.done, (std::vector<std::pair<long long, long long>>{{-1, -1}}));
        EXPECT_EQ(holder.getter, nullptr);
        EXPECT_EQ(QrvMetaDbInfo::getMetaDbInfoWatermark(), -1);
        EXPECT_EQ(m_db.finds().size(), asked);
        EXPECT_EQ(end.total(), 0);
    }
    QrvSettings::setBackgroundProcessingFlag(true);
}

// Of two getters without memory the one dropped at once calls no one back;
// the other is answered once.
TEST_F(ContactReplies, ACountWithoutMemoryOfAGetterDroppedAtOnceCallsNoOneBack)
{
    QrvSettings::setBackgroundProcessingFlag(false);
    CountsHolder dropped;
    CountsHolder kept;
    dvk_oem_mem_failOnceOnThisThread(0);
    dropped.getter = std::make_unique<OwnedCounts>(QrVoiceCmdServiceApp::getSornaService(), dropped);
    dvk_oem_mem_failOnceOnThisThread(0);
    kept.getter = std::make_unique<OwnedCounts>(QrVoiceCmdServiceApp::getSornaService(), kept);
    dvk_oem_mem_failOnceOnThisThread(-1);
    dropped.getter.reset();
    bool after = false;
    QrvExecuteInUiThread([](void* flag) { *static_cast<bool*>(flag) = true; }, &after, QRV_THREAD_ALWAYS_POST);
    ASSERT_TRUE(runUntil([&] { return after; }));
    EXPECT_TRUE(dropped.done.empty());
    EXPECT_EQ(kept.done, (std::vector<std::pair<long long, long long>>{{-1, -1}}));
    EXPECT_EQ(kept.getter, nullptr);
    QrvSettings::setBackgroundProcessingFlag(true);
}

// The counts want no persons: they ask for none (the first count for the
// highest revision it counts alone, the deleted persons' count for the
// latest one's), and a reply that brings some anyway
// puts none of their names or numbers into the notice log.
TEST_F(ContactReplies, CountsAskForNoPersonsAndLogNone)
{
    const std::string page = R"({"count": 2, "results": [)" + person("Philippa", "4085550101") + "]}";
    for (int i = 0; i < 3; ++i)
        m_db.answer(page);
    QrvSettings::setBackgroundProcessingFlag(false);
    Counts counts(QrVoiceCmdServiceApp::getSornaService());
    ASSERT_TRUE(runUntil([&] { return !counts.done.empty(); }));
    EXPECT_EQ(counts.done, (std::vector<std::pair<long long, long long>>{{2, 2}}));
    ASSERT_EQ(m_db.finds().size(), 3u);
    // The first and the third bring one revision each, the second nothing.
    EXPECT_NE(m_db.finds()[1].find(R"("limit":0)"), std::string::npos) << m_db.finds()[1];
    for (size_t i : {0u, 2u}) {
        EXPECT_NE(m_db.finds()[i].find(R"("limit":1)"), std::string::npos) << m_db.finds()[i];
        EXPECT_NE(m_db.finds()[i].find(R"("select":["_rev"])"), std::string::npos) << m_db.finds()[i];
    }
    EXPECT_TRUE(log.contains("QrvLogUIContacts", WexLogNotice, "count=2"));
    for (const LogCapture::Line& line : log.lines()) {
        if (line.level < WexLogNotice)
            continue;
        EXPECT_EQ(line.text.find("4085550101"), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find("Philippa"), std::string::npos) << line.text;
    }
    QrvSettings::setBackgroundProcessingFlag(true);
}

// A database that keeps naming pages it has never named before, each with a
// person (or with none): once a query has read twice the persons the update
// decision counted and 100 more, it asks no further page, and the walk ends
// failed as on a database error (the update is not recorded), a name search
// as one that found nobody. A book that grew by fewer while it was read is
// walked to its end. The fake ends its pages after `pages`, so a query that
// follows them all fails the test, not hangs it.
TEST_F(ContactReplies, AQueryEndsWellPastTheCountedBook)
{
    struct Case {
        const char* what;
        int pages;
        bool withPerson;
        const char* name;  // a name search, or a walk
        bool ended;        // before the fake's last page
    };
    const Case cases[] = {
        {"a book grown while walked", 60, true, nullptr, false},
        {"persons without end", 400, true, nullptr, true},
        {"empty pages without end", 400, false, nullptr, true},
        {"a name search", 400, true, "Zed \tLee", true},
    };
    QrvSettings::setBackgroundProcessingFlag(false);
    // The decision counts 2 persons covered, 1 since and none deleted.
    for (const char* count : {R"({"count": 2})", R"({"count": 1})", R"({"count": 0})"})
        m_db.answer(count);
    Counts counts(QrVoiceCmdServiceApp::getSornaService());
    ASSERT_TRUE(runUntil([&] { return !counts.done.empty(); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int page = 0; page < c.pages; ++page) {
            WexString key;
            ASSERT_EQ(WexString::base64Encode("page " + std::to_string(page), key), WexErrNone);
            m_db.answer(R"({"results": [)" + (c.withPerson ? person("Ann", "1") : std::string()) + R"(], "next": ")" +
                        key.str() + R"("})");
        }
        m_db.answer(R"({"results": []})");
        const size_t asked = m_db.finds().size();
        const size_t failed = log.count("a page of the persons could not be read");
        if (c.name == nullptr) {
            const size_t found = walk().size();
            if (!c.ended) {
                EXPECT_EQ(found, static_cast<size_t>(c.pages));
            }
            EXPECT_EQ(log.count("a page of the persons could not be read"), failed + (c.ended ? 1 : 0));
        } else {
            dvk_oem_pbook_ContactIterator found = nullptr;
            runOnVr([&] { found = QrvContactV2Sem::findByName(QrvContactV2Sem::getFirst(false), c.name); });
            EXPECT_EQ(found, nullptr);
        }
        // Every page and the last one, or fewer.
        EXPECT_EQ(m_db.finds().size() - asked < static_cast<size_t>(c.pages) + 1, c.ended);
        m_db.clear();
    }
    EXPECT_TRUE(log.contains("QrvLogUIContacts", WexLogError, "more than the book of 3 could give"));
    QrvSettings::setBackgroundProcessingFlag(true);
}

} // namespace
