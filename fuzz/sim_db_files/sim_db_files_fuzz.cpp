// The desktop database reads a data directory of kind files that anyone may
// have written by hand: the input is one such file, read beside the built-in
// persons and calls. It is refused with a reason or read whole; once read,
// every object has an id of its own and a revision no later than the
// database's, and the database takes a new object after them.
#include "sim/sim_db.h"
#include "sim/sim_db_store.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

using json = nlohmann::json;

// A directory with the built-in files, made once and removed at exit; the
// input goes in as z.json.
struct Directory {
    std::string path;
    ~Directory()
    {
        for (const char* name : {"com.orvel.person_1.json", "com.orvel.phonecall_1.json", "z.json"})
            g_unlink((path + "/" + name).c_str());
        g_rmdir(path.c_str());
    }
};

const std::string& directory()
{
    static const Directory dir{[] {
        char pattern[] = "/tmp/mwsimfuzz.XXXXXX";
        if (g_mkdtemp(pattern) == nullptr)
            std::abort();
        for (const char* name : {"com.orvel.person_1.json", "com.orvel.phonecall_1.json"}) {
            gchar* text = nullptr;
            gsize length = 0;
            const std::string from = std::string(SimDb::defaultDataDir()) + "/" + name;
            if (!g_file_get_contents(from.c_str(), &text, &length, nullptr) ||
                !g_file_set_contents((std::string(pattern) + "/" + name).c_str(), text, static_cast<gssize>(length),
                                     nullptr))
                std::abort();
            g_free(text);
        }
        return std::string(pattern);
    }()};
    return dir.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = directory() + "/z.json";
    if (!g_file_set_contents(path.c_str(), reinterpret_cast<const char*>(data), static_cast<gssize>(size), nullptr))
        std::abort();
    SimDbStore store;
    std::string why;
    if (store.load(directory(), why) != WexErrNone) {
        if (why.empty())
            std::abort();
        return 0;
    }
    const json file = json::parse(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    const std::string kind = file["kind"]["id"].get<std::string>();
    std::set<std::string> ids;
    for (const std::string& name : {kind, std::string("com.orvel.person:1"), std::string("com.orvel.phonecall:1")}) {
        const std::vector<json>* records = store.records(name);
        if (records == nullptr)
            std::abort();
        for (const json& record : *records) {
            auto id = record.find("_id");
            auto rev = record.find("_rev");
            if (id == record.end() || !id->is_string() || !ids.insert(id->get<std::string>()).second)
                std::abort();
            if (rev == record.end() || !rev->is_number_integer() || rev->get<int64_t>() > store.revision())
                std::abort();
        }
    }
    const int64_t revision = store.revision();
    SimDbStore::Result put = store.call("put", {{"objects", {{{"_kind", kind}}}}});
    if (put.error == WexErrNone && store.revision() <= revision)
        std::abort();
    return 0;
}
