// The desktop database's pages of an ordered query, walked to the end, are
// the whole sorted set cut in order: checked against a brute-force sort of
// every match over a book with ties, names equal but for case or accents,
// values of other types and records without the ordered property.
#include "sim/sim_db_match.h"
#include "sim/sim_db_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

const char* const Kind = "com.orvel.test:1";

// Names that collate equal at one strength or another, and values of other
// types; null stands for a record without a name.
const json kNames[] = {"Zoë", "zoe", "ZOE", "Zoe", "Émile", "emile", "Emile", "émile", "Ann", "ann", "Åsa",
                       "asa", "Asa", "Bo", "bo", "", "Łukasz", "lukasz", 3, 2.5, -1, true, false,
                       json(), json(), json::object({{"a", 1}})};

class SimDbPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(store.call("putKind", {{"id", Kind}, {"owner", "test"}}).error, WexErrNone);
        std::mt19937 random(7);
        json objects = json::array();
        for (int i = 0; i < 300; ++i) {
            // Ids whose text order is not their number's order ("r10" < "r9").
            json object = {{"_kind", Kind}, {"_id", "r" + std::to_string((i * 37) % 300)}};
            const json& name = kNames[random() % std::size(kNames)];
            if (!name.is_null())
                object["name"] = name;
            if (random() % 10 == 0)
                object["_del"] = true;
            objects.push_back(object);
        }
        SimDbStore::Result put = store.call("put", {{"objects", objects}});
        ASSERT_EQ(put.error, WexErrNone) << put.text;
    }

    // Every record the query matches, sorted as a whole: by the first value
    // of the order property (null when absent), then by id.
    std::vector<std::string> reference(const json& query, bool needsName, WexDbCollationStrength collation) const
    {
        struct Row {
            json value;
            std::string id;
        };
        std::vector<Row> rows;
        bool incDel = query.value("incDel", false);
        for (const json& record : *store.records(Kind)) {
            if (!incDel && record.value("_del", false))
                continue;
            if (needsName && !record.contains("name"))
                continue;
            rows.push_back({query.contains("orderBy") ? record.value(query["orderBy"].get<std::string>(), json())
                                                      : json(),
                            record["_id"]});
        }
        bool desc = query.value("desc", false);
        std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
            int c = SimDbMatch::compare(a.value, b.value, collation);
            if (c == 0)
                c = a.id < b.id ? -1 : (b.id < a.id ? 1 : 0);
            return desc ? c > 0 : c < 0;
        });
        std::vector<std::string> ids;
        for (const Row& row : rows)
            ids.push_back(row.id);
        return ids;
    }

    SimDbStore store{10};
};

TEST_F(SimDbPagesTest, PagesCutTheWholeSortedSetInOrder)
{
    // A where clause on the ordered property brings its collation to the order.
    auto onName = [](const char* collate) {
        json clause = {{"prop", "name"}, {"op", "!="}, {"val", "nobody"}};
        if (collate != nullptr)
            clause["collate"] = collate;
        return json::array({clause});
    };
    struct Case {
        json query;
        bool needsName;
        WexDbCollationStrength collation;
    };
    const Case cases[] = {
        {{{"from", Kind}, {"orderBy", "name"}, {"where", onName("primary")}, {"limit", 7}}, true,
         WexDbCollationPrimary},
        {{{"from", Kind}, {"orderBy", "name"}, {"where", onName("primary")}, {"desc", true}, {"limit", 13}}, true,
         WexDbCollationPrimary},
        {{{"from", Kind}, {"orderBy", "name"}, {"where", onName("secondary")}, {"limit", 1}}, true,
         WexDbCollationSecondary},
        {{{"from", Kind}, {"orderBy", "name"}, {"where", onName("secondary")}, {"desc", true}}, true,
         WexDbCollationSecondary},
        {{{"from", Kind}, {"orderBy", "name"}, {"where", onName(nullptr)}, {"limit", 50}}, true, WexDbCollationNone},
        {{{"from", Kind}, {"orderBy", "name"}}, false, WexDbCollationNone},
        {{{"from", Kind}, {"desc", true}, {"incDel", true}, {"limit", 9}}, false,
         WexDbCollationNone},
        {{{"from", Kind}, {"limit", 11}}, false, WexDbCollationNone},
        {{{"from", Kind}, {"orderBy", "name"}, {"limit", 400}}, false, WexDbCollationNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.dump());
        std::vector<std::string> expected = reference(c.query, c.needsName, c.collation);
        ASSERT_GT(expected.size(), 200u);
        size_t limit = c.query.value("limit", 10);
        json query = c.query;
        std::vector<std::string> seen;
        for (int pages = 0; pages < 400; ++pages) {
            SimDbStore::Result r = store.call("find", {{"query", query}, {"count", true}});
            ASSERT_EQ(r.error, WexErrNone) << r.text;
            EXPECT_EQ(r.fields["count"], expected.size());
            size_t left = expected.size() - seen.size();
            EXPECT_EQ(r.fields["results"].size(), std::min(limit, left));
            for (const json& record : r.fields["results"])
                seen.push_back(record["_id"]);
            EXPECT_EQ(r.fields.contains("next"), left > limit);
            if (!r.fields.contains("next"))
                break;
            query["page"] = r.fields["next"];
        }
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(SimDbPagesTest, AZeroLimitCountsWithoutResults)
{
    SimDbStore::Result r = store.call("find", {{"query", {{"from", Kind}, {"limit", 0}}}, {"count", true}});
    ASSERT_EQ(r.error, WexErrNone) << r.text;
    EXPECT_TRUE(r.fields["results"].empty());
    EXPECT_FALSE(r.fields.contains("next"));
    EXPECT_EQ(r.fields["count"], reference({{"from", Kind}}, false, WexDbCollationNone).size());
}

} // namespace
