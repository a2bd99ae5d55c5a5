// The desktop phone's call log: a call it places is the one the service's
// redial query finds next, named after the contact holding the number.
#include "sim/sim_call_log.h"
#include "sim/sim_db.h"
#include "sim/sim_db_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using json = nlohmann::json;

// The service's query for the number to redial.
const json kLastOutgoing = {{"from", SimCallLog::Kind},
                            {"select", {"to.addr", "to.name", "to.personAddressType"}},
                            {"where",
                             {{{"prop", "to.service"}, {"op", "="}, {"val", "phone"}},
                              {{"prop", "from.service"}, {"op", "="}, {"val", "phone"}},
                              {{"prop", "type"}, {"op", "="}, {"val", "outgoing"}}}},
                            {"orderBy", "timestamp"},
                            {"desc", true},
                            {"limit", 1}};

class SimCallLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_EQ(store.load(SimDb::defaultDataDir(), why), WexErrNone) << why;
        SimDbStore::Result r = store.call(
            "put", {{"objects",
                     {{{"_kind", "com.orvel.person:1"},
                       {"name", {{"givenName", ""}, {"familyName", ""}}},
                       {"organization", {{"name", "Acme Plumbing"}}},
                       {"phoneNumbers", {{{"value", "+1 (206) 555-0194"}, {"type", "type_work"}}}}},
                      {{"_kind", "com.orvel.person:1"},
                       {"name", {{"givenName", "Bo"}, {"familyName", "Ek"}}},
                       {"phoneNumbers", {{{"value", "555-0142"}, {"type", "type_home"}}}}},
                      {{"_kind", "com.orvel.person:1"},
                       {"_del", true},
                       {"name", {{"givenName", "Gone"}, {"familyName", "Away"}}},
                       {"phoneNumbers", {{{"value", "2065550177"}, {"type", "type_home"}}}}},
                      // A deletion mark that is no boolean, as a hand-edited
                      // data file or another client may write it: the
                      // contact list does not show it.
                      {{"_kind", "com.orvel.person:1"},
                       {"_del", "yes"},
                       {"name", {{"givenName", "Odd"}, {"familyName", "Mark"}}},
                       {"phoneNumbers", {{{"value", "2065550166"}, {"type", "type_home"}}}}}}}});
        ASSERT_EQ(r.error, WexErrNone) << r.text;
    }

    // The redial query's answer after placing a call to `number`.
    json placeAndFind(const std::string& number)
    {
        SimDbStore::Result put =
            store.call("put", {{"objects", {SimCallLog::outgoingCall(store, number, now += 1000)}}});
        EXPECT_EQ(put.error, WexErrNone) << put.text;
        SimDbStore::Result found = store.call("find", {{"query", kLastOutgoing}});
        EXPECT_EQ(found.error, WexErrNone) << found.text;
        return found.fields["results"];
    }

    SimDbStore store;
    int64_t now = 4102444800000;  // later than every loaded call
};

TEST_F(SimCallLogTest, ThePlacedCallIsTheNextRedial)
{
    struct Case {
        const char* number;
        const char* want;  // the redial query's "to"
    };
    const Case cases[] = {
        // Another spelling of a contact's number still names the contact.
        {"408-555-0101", R"([{"addr":"408-555-0101","name":"Ann Lee","personAddressType":"type_mobile"}])"},
        {"2065550194", R"([{"addr":"2065550194","name":"Acme Plumbing","personAddressType":"type_work"}])"},
        // The very digits win over a number listed earlier that only ends
        // in them (Carl Jensen's 650-555-0142), whichever way round.
        {"555 0142", R"([{"addr":"555 0142","name":"Bo Ek","personAddressType":"type_home"}])"},
        {"6505550142", R"([{"addr":"6505550142","name":"Carl Jensen","personAddressType":"type_work"}])"},
        // No contact (a deleted one does not count): the number alone.
        {"2065550177", R"([{"addr":"2065550177"}])"},
        {"2065550166", R"([{"addr":"2065550166"}])"},
        {"5551212", R"([{"addr":"5551212"}])"},
        // Too few digits in common to be the same number.
        {"0194", R"([{"addr":"0194"}])"},
    };
    for (const Case& c : cases) {
        json results = placeAndFind(c.number);
        ASSERT_EQ(results.size(), 1u) << c.number;
        EXPECT_EQ(results[0]["to"], json::parse(c.want)) << c.number;
    }
}

} // namespace
