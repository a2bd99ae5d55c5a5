// The desktop database's answers, straight from its store (no bus).
#include "sim/sim_db.h"
#include "sim/sim_db_store.h"

#include "platform/core/wex_string.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using json = nlohmann::json;

// The kinds loaded from the data directory. The counts, ids and revisions expected below come from
// its files, so an edit there changes the numbers here.
const char* const Persons = "com.orvel.person:1";
const char* const Calls = "com.orvel.phonecall:1";

// Loads a new store for each test and does not call saveTo(), so a test's changes do not reach the
// next one.
class SimDbStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_EQ(store.load(SimDb::defaultDataDir(), why), WexErrNone) << why;
    }

    json ok(const std::string& method, const json& params)
    {
        SimDbStore::Result r = store.call(method, params);
        EXPECT_EQ(r.error, WexErrNone) << method << " " << params.dump() << ": " << r.text;
        return r.fields;
    }
    json find(const json& query, bool count = false)
    {
        json params = {{"query", query}};
        if (count)
            params["count"] = true;
        return ok("find", params);
    }
    // The reply must hold "results": operator[] on a const json does not add a missing key. A
    // result without "_id" turns into "?", so it shows up in the comparison instead of throwing.
    static std::vector<std::string> ids(const json& reply)
    {
        std::vector<std::string> out;
        for (const json& r : reply["results"])
            out.push_back(r.value("_id", "?"));
        return out;
    }

    // A query without a limit returns at most 4 results a page; a limit of its own takes the place
    // of that, as with the 20 used further down.
    SimDbStore store{4};
};

TEST_F(SimDbStoreTest, FindsLiveObjectsInPagesWithCount)
{
    std::vector<std::string> seen;
    json query = {{"from", Persons}, {"select", {"_id"}}};
    json reply = find(query, true);
    EXPECT_EQ(reply["count"], 9);
    int pages = 1;
    // Goes from page to page by putting the reply's "next" back into the query as "page", the rest
    // unchanged. The last page has no "next". pages starts at 1 because the first reply is already
    // here: 9 persons come as 4, 4 and 1, so 3 pages.
    for (;;) {
        for (const std::string& id : ids(reply))
            seen.push_back(id);
        if (!reply.contains("next"))
            break;
        ASSERT_LE(reply["results"].size(), 4u);
        query["page"] = reply["next"];
        reply = find(query);
        ++pages;
    }
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"}));

    // With the deleted ones.
    EXPECT_EQ(find({{"from", Persons}, {"incDel", true}}, true)["count"], 10);
    // Asking for "_del" itself finds the deleted record without "incDel".
    EXPECT_EQ(find({{"from", Persons}, {"where", {{{"prop", "_del"}, {"op", "="}, {"val", true}}}}})["results"][0]["_id"],
              "p10");
}

// The two counts that decide between a full and an incremental update.
TEST_F(SimDbStoreTest, CountsByRevision)
{
    auto count = [&](const char* op, int64_t rev) {
        json q = {{"from", Persons}, {"where", {{{"prop", "_rev"}, {"op", op}, {"val", rev}}}}};
        return find(q, true)["count"].get<int64_t>();
    };
    // -1 lies below the persons' revisions, so all 9 are newer. At 5 the same 9 split into 5 and
    // 4; the deleted p10 is counted on neither side.
    EXPECT_EQ(count("<=", -1), 0);
    EXPECT_EQ(count(">", -1), 9);
    EXPECT_EQ(count("<=", 5), 5);
    EXPECT_EQ(count(">", 5), 4);
    EXPECT_EQ(count(">", 9007199254740993LL), 0);
}

TEST_F(SimDbStoreTest, LastOutgoingPhoneCall)
{
    // The newest outgoing call: all three conditions must hold, "desc" puts the latest timestamp
    // first and the limit of 1 keeps just that. The selected paths go through "to", which is an
    // array.
    json q = {{"from", Calls},
              {"select", {"to.addr", "to.name", "to.personAddressType"}},
              {"where",
               {{{"prop", "from.service"}, {"op", "="}, {"val", "phone"}},
                {{"prop", "to.service"}, {"op", "="}, {"val", "phone"}},
                {{"prop", "type"}, {"op", "="}, {"val", "outgoing"}}}},
              {"orderBy", "timestamp"},
              {"desc", true},
              {"limit", 1}};
    json reply = find(q);
    ASSERT_EQ(reply["results"].size(), 1u);
    // A dotted path comes back as nested objects with the chosen fields alone, inside the array
    // they were found in.
    EXPECT_EQ(reply["results"][0],
              json::parse(R"({"to":[{"addr":"6505550142","name":"Carl Jensen","personAddressType":"type_work"}]})"));
    // A limit ends the page and not the query, so "next" leads on to the call before this one.
    EXPECT_TRUE(reply.contains("next"));
    q["page"] = reply["next"];
    EXPECT_EQ(find(q)["results"][0]["to"][0]["name"], "Ann Lee");
}

TEST_F(SimDbStoreTest, SelectsThroughArraysAndNames)
{
    // "organization.name" and "next" are selected but do not appear in the expected record: a
    // property that is not there is left out rather than returned as null.
    json q = {{"from", Persons},
              {"select", {"_rev", "name.familyName", "name.givenName", "phoneNumbers.value", "phoneNumbers.type",
                          "organization.name", "next"}},
              {"where", {{{"prop", "names.familyName"}, {"op", "="}, {"val", "LEE"}, {"collate", "primary"}}}}};
    json reply = find(q);
    ASSERT_EQ(reply["results"].size(), 1u);
    EXPECT_EQ(reply["results"][0], json::parse(R"({"_rev":1,"name":{"familyName":"Lee","givenName":"Ann"},
        "phoneNumbers":[{"type":"type_mobile","value":"4085550101"},{"type":"type_home","value":"4085550102"}]})"));

    struct Case {
        json where;
        std::vector<std::string> expected;
    };
    // "primary" collation ignores case and accents, "secondary" ignores case alone, and without
    // either the text has to be the same: "muller" finds p6 with the first and nothing with the
    // second. "%" with an array takes a match on any of its texts. Conditions in one "where" are
    // joined by and: above 2 and at most 4 leaves p3 and p4. The text "2" is not turned into a
    // number, so it matches no revision.
    const Case cases[] = {
        {{{{"prop", "organization.name"}, {"op", "="}, {"val", "acme plumbing"}, {"collate", "primary"}}}, {"p4"}},
        {{{{"prop", "organization.name"}, {"op", "="}, {"val", "acme plumbing"}}}, {}},
        {{{{"prop", "names.familyName"}, {"op", "="}, {"val", "muller"}, {"collate", "primary"}}}, {"p6"}},
        {{{{"prop", "names.familyName"}, {"op", "="}, {"val", "muller"}, {"collate", "secondary"}}}, {}},
        {{{{"prop", "name.givenName"}, {"op", "%"}, {"val", {"Gr", "Fr"}}}}, {"p8", "p9"}},
        {{{{"prop", "phoneNumbers.type"}, {"op", "="}, {"val", "type_car"}}}, {"p3"}},
        {{{{"prop", "name.familyName"}, {"op", "!="}, {"val", "Lee"}}}, {"p2", "p3", "p4", "p5", "p6", "p8", "p9"}},
        {{{{"prop", "_rev"}, {"op", ">"}, {"val", 2}}, {{"prop", "_rev"}, {"op", "<="}, {"val", 4}}}, {"p3", "p4"}},
        {{{{"prop", "_rev"}, {"op", ">"}, {"val", "2"}}}, {}},
    };
    for (const Case& c : cases) {
        json reply = find({{"from", Persons}, {"select", {"_id"}}, {"where", c.where}, {"limit", 20}});
        EXPECT_EQ(ids(reply), c.expected) << c.where.dump();
    }
}

TEST_F(SimDbStoreTest, OrdersAndLimits)
{
    json q = {{"from", Calls}, {"select", {"_id"}}, {"orderBy", "timestamp"}, {"limit", 3}};
    EXPECT_EQ(ids(find(q)), (std::vector<std::string>{"c5", "c1", "c2"}));
    q["desc"] = true;
    EXPECT_EQ(ids(find(q)), (std::vector<std::string>{"c4", "c3", "c2"}));
    // A limit of 0 asks for no records: no results and no "next", while the count still covers all
    // 5 calls.
    q["limit"] = 0;
    json none = find(q, true);
    EXPECT_TRUE(none["results"].empty());
    EXPECT_FALSE(none.contains("next"));
    EXPECT_EQ(none["count"], 5);
}

TEST_F(SimDbStoreTest, RefusesBadRequests)
{
    struct Case {
        const char* method;
        const char* params;
        WexErr error;
        const char* text;
    };
    const Case cases[] = {
        {"find", R"({"query":{"from":"com.orvel.person:1","select":[]}})", WexErrDbInvalidQuery,
         "db: select clause but no selected properties"},
        {"find", R"({"query":{"from":"com.orvel.person:1","filter":[{"prop":"a","op":"=","val":1}]}})",
         WexErrDbInvalidQuery, "db: filter not allowed in find"},
        {"find", R"({"query":{"from":"com.orvel.person:1","page":"e30="}})", WexErrDbInvalidQuery,
         "db: invalid query page"},
        {"find", R"({"query":{"from":"com.orvel.nothing:1"}})", WexErrNotFound, "db: kind not registered"},
        {"find", R"({})", WexErrMissingProperty, "db: find needs a \"query\""},
        {"put", R"({"objects":[{"a":1}]})", WexErrMissingProperty, "db: an object without \"_kind\""},
        {"put", R"({"objects":[{"_kind":"com.orvel.nothing:1"}]})", WexErrNotFound, "db: kind not registered"},
        {"put", R"({"objects":[{"_kind":"com.orvel.person:1","_id":5}]})", WexErrInvalidArg,
         "db: \"_id\" is not a text"},
        {"putKind", R"({"id":"k:1"})", WexErrMissingProperty, "db: a kind needs \"id\" and \"owner\""},
        {"delKind", R"({"id":"k:1"})", WexErrNotFound, "db: kind not registered"},
        {"del", R"({"purge":true})", WexErrMissingProperty, "db: del needs \"ids\" or a \"query\""},
        {"batch", R"({"operations":[{"method":"putKind","params":{}}]})", WexErrUnknownMethod,
         "db: putKind is not allowed in a batch"},
        {"compact", R"({})", WexErrUnknownMethod, "unknown method"},
    };
    // Taken before the refused calls, among them puts: a refusal must not use up a revision.
    int64_t rev = store.revision();
    for (const Case& c : cases) {
        SimDbStore::Result r = store.call(c.method, json::parse(c.params));
        EXPECT_EQ(r.error, c.error) << c.method << " " << c.params;
        EXPECT_EQ(r.text, c.text) << c.method << " " << c.params;
    }
    EXPECT_EQ(store.revision(), rev);
}

// A page key is any text a peer sends, base64 inside a string, so the bus's
// own limit on nesting does not reach it; comparing a deep one with the
// records' values recursed past the stack.
TEST_F(SimDbStoreTest, RefusesAPageKeyNestedDeeperThanTheBusCarries)
{
    // Builds an array of a sort value and an id, with the value nested depth times: a depth of 2
    // would give [{"a":{"a":1}},"p1"].
    const int depth = 100000;
    std::string key = "[";
    for (int i = 0; i < depth; ++i)
        key += "{\"a\":";
    key += "1" + std::string(depth, '}') + ",\"p1\"]";
    WexString page;
    ASSERT_EQ(WexString::base64Encode(key, page), WexErrNone);
    // Ordering by "phoneNumbers", which holds arrays of objects, is what would set the nested key
    // against nested values.
    SimDbStore::Result r =
        store.call("find", {{"query", {{"from", Persons}, {"orderBy", "phoneNumbers"}, {"page", page.str()}}}});
    EXPECT_EQ(r.error, WexErrDbInvalidQuery);
    EXPECT_EQ(r.text, "db: invalid query page");
}

TEST_F(SimDbStoreTest, PutAssignsIdsAndRevisionsAndReplaces)
{
    int64_t rev = store.revision();
    // The counter stands at 25 after the load, and putKind takes no revision, so the two objects
    // get 26 and 27.
    EXPECT_EQ(rev, 25);
    ok("putKind", {{"id", "com.orvel.merrowind:1"}, {"owner", "com.orvel.merrowind"}});
    // The first value is 2^53 + 1, which would come back as 2^53 if it passed through a double on
    // the way.
    json put = ok("put", {{"objects",
                           {{{"_kind", "com.orvel.merrowind:1"}, {"rev_watermark", 9007199254740993LL}},
                            {{"_kind", "com.orvel.merrowind:1"}, {"rev_watermark", 2}}}}});
    ASSERT_EQ(put["results"].size(), 2u);
    EXPECT_EQ(put["results"][0]["rev"], rev + 1);
    EXPECT_EQ(put["results"][1]["rev"], rev + 2);
    std::string first = put["results"][0]["id"];
    EXPECT_NE(first, put["results"][1]["id"].get<std::string>());
    EXPECT_EQ(store.changedKinds(), std::set<std::string>{"com.orvel.merrowind:1"});

    json found = find({{"from", "com.orvel.merrowind:1"}, {"where", {{{"prop", "_id"}, {"op", "="}, {"val", first}}}}});
    ASSERT_EQ(found["results"].size(), 1u);
    EXPECT_EQ(found["results"][0]["rev_watermark"].get<int64_t>(), 9007199254740993LL);
    EXPECT_EQ(found["results"][0]["_kind"], "com.orvel.merrowind:1");

    // A known id replaces its object.
    ok("put", {{"objects", {{{"_kind", "com.orvel.merrowind:1"}, {"_id", first}, {"rev_watermark", 7}}}}});
    json all = find({{"from", "com.orvel.merrowind:1"}}, true);
    EXPECT_EQ(all["count"], 2);
    // An unknown id is passed over without an error, so two ids give one result. Its revision is
    // rev + 3, as the replacement took a new one after the two inserts.
    json got = ok("get", {{"ids", {first, "nothing"}}});
    ASSERT_EQ(got["results"].size(), 1u);
    EXPECT_EQ(got["results"][0]["rev_watermark"], 7);
    EXPECT_EQ(got["results"][0]["_rev"], rev + 3);
}

TEST_F(SimDbStoreTest, DeleteMarksOrPurges)
{
    int64_t rev = store.revision();
    // Ids that are deleted already or unknown are skipped without an error. p1 alone is marked, so
    // the counter goes up by one.
    json del = ok("del", {{"ids", {"p1", "p10", "missing"}}});
    // p10 is deleted already.
    EXPECT_EQ(del["results"], json::parse(R"([{"id":"p1"}])"));
    EXPECT_EQ(find({{"from", Persons}}, true)["count"], 8);
    json marked = find({{"from", Persons}, {"incDel", true}, {"where", {{{"prop", "_id"}, {"op", "="}, {"val", "p1"}}}}});
    EXPECT_EQ(marked["results"][0]["_del"], true);
    EXPECT_EQ(marked["results"][0]["_rev"], rev + 1);

    // A purge also takes a record that is marked already: of the 10 persons, deleted ones
    // included, 9 are left.
    ok("del", {{"ids", {"p1"}}, {"purge", true}});
    EXPECT_EQ(find({{"from", Persons}, {"incDel", true}}, true)["count"], 9);

    json byQuery = ok("del", {{"query", {{"from", Calls}, {"where", {{{"prop", "type"}, {"op", "="}, {"val", "outgoing"}}}}}},
                              {"purge", true}});
    EXPECT_EQ(byQuery["count"], 4);
    EXPECT_EQ(store.records(Calls)->size(), 1u);
}

// A delete by query reaches every match, not the first page of them, and
// nothing that does not match.
TEST_F(SimDbStoreTest, DeleteByQueryReachesEveryPage)
{
    // Eleven records need three pages of 4, so a delete that stopped at the first page would
    // remove 4. A limit still holds: 6 removes 6 of the 11 and leaves 5.
    const struct {
        bool purge;
        int limit;  // -1: none
        int removed;
    } cases[] = {{false, -1, 11}, {true, -1, 11}, {true, 6, 6}, {false, 2, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "purge " << c.purge << " limit " << c.limit);
        SimDbStore fresh{4};
        std::string why;
        ASSERT_EQ(fresh.load(SimDb::defaultDataDir(), why), WexErrNone) << why;
        // ok() and find() work on the fixture's store, so the new one is moved into it; each case
        // then starts from the loaded data.
        store = std::move(fresh);
        const std::vector<json> persons = *store.records(Persons);
        const std::vector<json> calls = *store.records(Calls);
        json bulk = json::array();
        for (int i = 0; i < 11; ++i)
            bulk.push_back({{"_kind", Persons}, {"tag", "bulk"}, {"n", i}});
        ok("put", {{"objects", bulk}});

        json tagged = {{"from", Persons}, {"where", {{{"prop", "tag"}, {"op", "="}, {"val", "bulk"}}}}};
        json query = tagged;
        if (c.limit >= 0)
            query["limit"] = c.limit;
        json params = {{"query", query}};
        if (c.purge)
            params["purge"] = true;
        EXPECT_EQ(ok("del", params)["count"], c.removed);

        EXPECT_EQ(find(tagged, true)["count"], 11 - c.removed);
        const std::vector<json>& now = *store.records(Persons);
        // A marked record stays in the vector and a purged one leaves it. With a purge limited to
        // 6, the 11 added less 6 make 5 more than before.
        EXPECT_EQ(now.size(), persons.size() + 11 - (c.purge ? c.removed : 0));
        int marked = 0;
        // The check for "tag" keeps p10 out of the sum, as it was deleted before the test began.
        for (const json& r : now)
            marked += r.contains("tag") && r.value("_del", false) ? 1 : 0;
        EXPECT_EQ(marked, c.purge ? 0 : c.removed);
        // The others are as they were.
        EXPECT_TRUE(std::equal(persons.begin(), persons.end(), now.begin()));
        EXPECT_EQ(*store.records(Calls), calls);
    }
}

TEST_F(SimDbStoreTest, BatchIsAllOrNothing)
{
    // The find runs after the put in the same batch and already sees its object: 5 calls and 1
    // more make 6.
    json good = ok("batch", json::parse(R"({"operations":[
        {"method":"put","params":{"objects":[{"_kind":"com.orvel.phonecall:1","type":"missed"}]}},
        {"method":"find","params":{"query":{"from":"com.orvel.phonecall:1","select":["type"]},"count":true}}]})"));
    ASSERT_EQ(good["responses"].size(), 2u);
    EXPECT_EQ(good["responses"][0]["returnValue"], true);
    EXPECT_EQ(good["responses"][1]["count"], 6);

    int64_t rev = store.revision();
    // The delete of c1 works before the find fails, so it has to be undone: the count stays 6 and
    // the revision it took is given back.
    SimDbStore::Result bad = store.call("batch", json::parse(R"({"operations":[
        {"method":"del","params":{"ids":["c1"]}},
        {"method":"find","params":{"query":{"from":"nothing"}}}]})"));
    EXPECT_EQ(bad.error, WexErrNotFound);
    EXPECT_EQ(store.revision(), rev);
    EXPECT_EQ(find({{"from", Calls}}, true)["count"], 6);
}

// A temporary data directory with the built-in kinds copied in.
class SimDbDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // g_mkdtemp() writes the final name into this buffer, so it must be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/mwsimdb.XXXXXX";
        ASSERT_NE(g_mkdtemp(tmpl), nullptr);
        dir = tmpl;
        for (const char* name : {"com.orvel.person_1.json", "com.orvel.phonecall_1.json"}) {
            gchar* text = nullptr;
            gsize length = 0;
            std::string from = std::string(SimDb::defaultDataDir()) + "/" + name;
            ASSERT_TRUE(g_file_get_contents(from.c_str(), &text, &length, nullptr));
            ASSERT_TRUE(g_file_set_contents((dir + "/" + name).c_str(), text, static_cast<gssize>(length), nullptr));
            g_free(text);
        }
    }
    // g_rmdir() takes an empty directory only, so the entries go first. g_remove() also removes an
    // empty directory, which one test puts in place of a file. If a test has removed dir itself,
    // g_dir_open() returns null and the loop is skipped.
    void TearDown() override
    {
        if (GDir* d = g_dir_open(dir.c_str(), 0, nullptr)) {
            while (const gchar* name = g_dir_read_name(d))
                g_remove((dir + "/" + name).c_str());
            g_dir_close(d);
        }
        g_rmdir(dir.c_str());
    }
    bool exists(const char* name) const { return g_file_test((dir + "/" + name).c_str(), G_FILE_TEST_EXISTS); }

    std::string dir;
};

TEST_F(SimDbDirTest, ChangesSurviveAReload)
{
    {
        // The block ends this store before the second one loads, so what is checked below comes
        // from the files alone.
        SimDbStore store;
        std::string why;
        ASSERT_EQ(store.load(dir, why), WexErrNone) << why;
        // Names the directory that later changes are written to; the files are written within the
        // call, which fails if they cannot be.
        store.saveTo(dir);
        ASSERT_EQ(store.call("putKind", {{"id", "com.orvel.merrowind:1"}, {"owner", "com.orvel.merrowind"}}).error,
                  WexErrNone);
        ASSERT_EQ(store.call("put", {{"objects", {{{"_kind", "com.orvel.merrowind:1"}, {"rev_watermark", 9}}}}}).error,
                  WexErrNone);
        ASSERT_EQ(store.call("del", {{"ids", {"c1"}}, {"purge", true}}).error, WexErrNone);
        ASSERT_EQ(store.call("delKind", {{"id", Persons}}).error, WexErrNone);
    }
    EXPECT_TRUE(exists("com.orvel.merrowind_1.json"));
    EXPECT_FALSE(exists("com.orvel.person_1.json"));

    SimDbStore again;
    std::string why;
    ASSERT_EQ(again.load(dir, why), WexErrNone) << why;
    EXPECT_EQ(again.records(Persons), nullptr);
    ASSERT_NE(again.records("com.orvel.merrowind:1"), nullptr);
    json record = again.records("com.orvel.merrowind:1")->at(0);
    EXPECT_EQ(record["rev_watermark"], 9);
    // 25 after the first load and one put make 26. The new store takes its counter from the
    // records it loads.
    EXPECT_EQ(record["_rev"], 26);
    EXPECT_EQ(again.revision(), 26);
    EXPECT_EQ(again.records(Calls)->size(), 4u);
    // Its next id is not one already taken.
    SimDbStore::Result put = again.call("put", {{"objects", {{{"_kind", Calls}}}}});
    ASSERT_EQ(put.error, WexErrNone);
    EXPECT_NE(put.fields["results"][0]["id"], record["_id"]);
}

TEST_F(SimDbDirTest, AChangeTheDirectoryDoesNotTakeFailsAndIsNotMade)
{
    struct Case {
        const char* what;
        void (*spoil)(const std::string& dir, const std::string& persons);
    };
    const Case cases[] = {
        {"the persons' file is a directory",
         [](const std::string&, const std::string& file) {
             g_unlink(file.c_str());
             g_mkdir(file.c_str(), 0700);
         }},
        {"the data directory is gone",
         [](const std::string& data, const std::string& file) {
             g_unlink(file.c_str());
             g_unlink((data + "/com.orvel.phonecall_1.json").c_str());
             g_rmdir(data.c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimDbStore store;
        std::string why;
        ASSERT_EQ(store.load(dir, why), WexErrNone) << why;
        store.saveTo(dir);
        // Taken before the damage, to compare with the state after the failed put: memory must not
        // run ahead of the files.
        const size_t before = store.records(Persons)->size();
        const int64_t revision = store.revision();
        c.spoil(dir, dir + "/com.orvel.person_1.json");
        SimDbStore::Result put = store.call("put", {{"objects", {{{"_kind", Persons}, {"name", "Ann Lee"}}}}});
        EXPECT_EQ(put.error, WexErrFailed);
        EXPECT_NE(put.text.find("cannot write com.orvel.person_1.json"), std::string::npos) << put.text;
        EXPECT_EQ(store.records(Persons)->size(), before);
        EXPECT_EQ(store.revision(), revision);
        // The case has damaged the directory, so it is replaced by hand; the last SetUp() leaves
        // one for the framework's own TearDown().
        TearDown();
        SetUp();
    }
}

TEST_F(SimDbDirTest, KindsWhoseIdsMakeOneFileNameKeepFilesOfTheirOwn)
{
    // ":" has no place in a file name: both ids would be "a_1.json".
    const char* const kinds[] = {"a:1", "a_1", "a/1"};
    {
        SimDbStore store;
        std::string why;
        ASSERT_EQ(store.load(dir, why), WexErrNone) << why;
        store.saveTo(dir);
        for (const char* kind : kinds) {
            ASSERT_EQ(store.call("putKind", {{"id", kind}, {"owner", "test"}}).error, WexErrNone);
            // The mark holds the kind's own id, so a record read from another kind's file would
            // show.
            ASSERT_EQ(store.call("put", {{"objects", {{{"_kind", kind}, {"mark", kind}}}}}).error, WexErrNone);
        }
        // Deleting a_1 must remove its own file and leave the ones of a:1 and a/1.
        ASSERT_EQ(store.call("delKind", {{"id", "a_1"}}).error, WexErrNone);
    }
    SimDbStore again;
    std::string why;
    ASSERT_EQ(again.load(dir, why), WexErrNone) << why;
    EXPECT_EQ(again.records("a_1"), nullptr);
    for (const char* kind : {"a:1", "a/1"}) {
        ASSERT_NE(again.records(kind), nullptr) << kind;
        ASSERT_EQ(again.records(kind)->size(), 1u) << kind;
        EXPECT_EQ(again.records(kind)->at(0)["mark"], kind);
    }
}

TEST_F(SimDbDirTest, TheRevisionCounterNeverWraps)
{
    const std::string last = std::to_string(INT64_MAX);
    // The counter starts from the highest "_rev" loaded. One record at INT64_MAX therefore leaves
    // no number for the next change, whatever kind it is in.
    const std::string file = "{\"kind\":{\"id\":\"k:1\"},\"records\":[{\"_id\":\"a\",\"_rev\":" + last + "}]}";
    ASSERT_TRUE(g_file_set_contents((dir + "/z.json").c_str(), file.c_str(), -1, nullptr));
    SimDbStore store;
    std::string why;
    ASSERT_EQ(store.load(dir, why), WexErrNone) << why;
    EXPECT_EQ(store.revision(), INT64_MAX);
    // Each of these calls would take a revision. The batch deletes c1, a phone call, which shows
    // that the kinds share one counter.
    for (const auto& [method, params] : std::vector<std::pair<const char*, json>>{
             {"put", {{"objects", {{{"_kind", "k:1"}}}}}},
             {"del", {{"ids", {"a"}}}},
             {"batch", {{"operations", {{{"method", "del"}, {"params", {{"ids", {"c1"}}}}}}}}},
         }) {
        SimDbStore::Result result = store.call(method, params);
        EXPECT_EQ(result.error, WexErrFailed) << method;
        EXPECT_EQ(result.text, "db: no revision left") << method;
        EXPECT_EQ(store.records("k:1")->size(), 1u) << method;
        EXPECT_EQ(store.records("k:1")->at(0).value("_del", false), false) << method;
        EXPECT_EQ(store.revision(), INT64_MAX) << method;
    }
    // Purging takes no revision.
    EXPECT_EQ(store.call("del", {{"ids", {"a"}}, {"purge", true}}).error, WexErrNone);
}

TEST_F(SimDbDirTest, RefusesRevisionsItCannotCountOn)
{
    const std::string last = std::to_string(INT64_MAX);
    // The first number is 2^64 - 1, which fits an unsigned 64-bit integer but not int64_t. In the
    // second file the record without "_rev" has to be given one while loading, and INT64_MAX is
    // taken.
    const std::string cases[] = {
        "{\"kind\":{\"id\":\"k:1\"},\"records\":[{\"_rev\":18446744073709551615}]}",
        "{\"kind\":{\"id\":\"k:1\"},\"records\":[{\"_rev\":" + last + "},{\"x\":1}]}",
    };
    const char* const reasons[] = {"bad \"_rev\" 18446744073709551615", "no revision left"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(g_file_set_contents((dir + "/z.json").c_str(), cases[i].c_str(), -1, nullptr));
        SimDbStore store;
        std::string why;
        EXPECT_EQ(store.load(dir, why), WexErrBadJson) << cases[i];
        EXPECT_NE(why.find(reasons[i]), std::string::npos) << why;
    }
}

TEST_F(SimDbDirTest, RefusesFilesThatAreNoKinds)
{
    struct Case {
        std::string text;
        const char* why;
    };
    // A record nested far deeper than the bus carries: the load refuses it
    // instead of overflowing the stack.
    const std::string deep =
        "{\"kind\":{\"id\":\"k:1\"},\"records\":[{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}]}";
    // Depth counts from the top of the file: the outer object, "records" and the record are 3
    // levels, so 254 arrays reach 257, one over the limit of 256. A kind is known by the id in the
    // text and not by the file name, so z.json can clash with the persons' file. An "_id" must be
    // unique across kinds: p1 is taken by a person.
    const Case cases[] = {
        {deep, "values nested deeper than 256"},
        {"{\"kind\":{\"id\":\"k:1\"},\"records\":[{\"x\":" + std::string(254, '[') + std::string(254, ']') + "}]}",
         "values nested deeper than 256"},
        {"[]", "not a kind file"},
        {"{\"kind\":{\"owner\":\"x\"}}", "not a kind file"},
        {"{\"kind\":{\"id\":\"com.orvel.person:1\"}}", "is in another file too"},
        {"{\"kind\":{\"id\":\"k:1\"},\"records\":{}}", "\"records\" is not an array"},
        {"{\"kind\":{\"id\":\"k:1\"},\"records\":[1]}", "a record is not an object"},
        {"{\"kind\":{\"id\":\"k:1\"},\"records\":[{\"_id\":\"p1\"}]}", "repeated \"_id\""},
        {"{\"kind\":", "not a kind file"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(g_file_set_contents((dir + "/z.json").c_str(), c.text.c_str(), -1, nullptr));
        SimDbStore store;
        std::string why;
        // Any error will do here; the reason text tells the cases apart. Output is cut to 80
        // characters because the deep case runs to more than 200000.
        EXPECT_NE(store.load(dir, why), WexErrNone) << c.text.substr(0, 80);
        EXPECT_NE(why.find(c.why), std::string::npos) << c.text.substr(0, 80) << ": " << why;
    }
    // One level less than the bus refuses loads.
    const std::string deepest =
        "{\"kind\":{\"id\":\"k:1\"},\"records\":[{\"x\":" + std::string(253, '[') + std::string(253, ']') + "}]}";
    // 3 levels and 253 arrays make 256, the deepest nesting that still loads.
    ASSERT_TRUE(g_file_set_contents((dir + "/z.json").c_str(), deepest.c_str(), -1, nullptr));
    {
        SimDbStore store;
        std::string why;
        EXPECT_EQ(store.load(dir, why), WexErrNone) << why;
    }
    g_unlink((dir + "/z.json").c_str());
    SimDbStore store;
    std::string why;
    EXPECT_EQ(store.load(dir + "/missing", why), WexErrNotFound);
}

} // namespace
