// The desktop database answers any call a peer sends on the bus: the input
// is a JSON array of [METHOD, PARAMS] pairs run in turn on the built-in
// persons and calls. Whatever they hold, a call is answered or refused
// without harm; a refused call changes nothing; every object keeps an id of
// its own and a revision no later than the database's, which never goes back.
#include "sim/sim_db.h"
#include "sim/sim_db_store.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

using json = nlohmann::json;

constexpr size_t kMostCalls = 16;

const SimDbStore& builtIn()
{
    static const SimDbStore store = [] {
        SimDbStore loaded(3);
        std::string why;
        if (loaded.load(SimDb::defaultDataDir(), why) != WexErrNone)
            std::abort();
        return loaded;
    }();
    return store;
}

json everything(const SimDbStore& store, const std::set<std::string>& kinds)
{
    json all = json::object();
    for (const std::string& kind : kinds)
        if (const std::vector<json>* records = store.records(kind))
            all[kind] = *records;
    return all;
}

void checkObjects(const SimDbStore& store, const std::set<std::string>& kinds)
{
    std::set<std::string> ids;
    for (const std::string& kind : kinds) {
        const std::vector<json>* records = store.records(kind);
        for (size_t i = 0; records != nullptr && i < records->size(); ++i) {
            const json& record = (*records)[i];
            auto id = record.find("_id");
            auto rev = record.find("_rev");
            if (id == record.end() || !id->is_string() || id->get<std::string>().empty() ||
                !ids.insert(id->get<std::string>()).second)
                std::abort();
            if (rev == record.end() || !rev->is_number_integer() || rev->get<int64_t>() > store.revision())
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const json calls = json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
    if (!calls.is_array())
        return 0;
    SimDbStore store = builtIn();
    std::set<std::string> kinds = {"com.orvel.person:1", "com.orvel.phonecall:1"};
    for (size_t i = 0; i < calls.size() && i < kMostCalls; ++i) {
        const json& call = calls[i];
        if (!call.is_array() || call.size() != 2 || !call[0].is_string())
            continue;
        const std::string method = call[0].get<std::string>();
        const json& params = call[1];
        if (params.is_object())
            if (auto id = params.find("id"); id != params.end() && id->is_string())
                kinds.insert(id->get<std::string>());  // a kind it may register
        const json before = everything(store, kinds);
        const int64_t revision = store.revision();
        const SimDbStore::Result result = store.call(method, params);
        if (result.error != WexErrNone) {
            if (store.revision() != revision || everything(store, kinds) != before)
                std::abort();
            continue;
        }
        if (store.revision() < revision || !result.fields.is_object())
            std::abort();
        checkObjects(store, kinds);
    }
    return 0;
}
