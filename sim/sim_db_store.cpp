/*
 * Answers database requests over records held in memory, with an optional JSON copy on disk. A
 * request enters through call(), which hands it to run() and from there to one handler; find and a
 * delete by query share select() for matching, ordering and paging. Reads use the live state,
 * while other methods work on a copy that replaces it only after the handler, the revision check
 * and save() have all succeeded. Handlers therefore may stop halfway with an error and need no
 * undo. They rely on what load() and put() ensure: each record is an object with a text "_id"
 * found once in the whole database.
 */
#include "sim/sim_db_store.h"

#include "platform/core/wex_object.h"
#include "platform/core/wex_string.h"
#include "platform/db/wex_db_query.h"
#include "sim/sim_db_match.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

namespace {

using json = nlohmann::json;
using Result = SimDbStore::Result;

const char* const KindNotRegistered = "db: kind not registered";

// The fields stay an empty object, so an error carries no half-built reply.
Result failure(WexErr error, std::string text)
{
    Result r;
    r.error = error;
    r.text = std::move(text);
    return r;
}

std::string dump(const json& value)
{
    // Without the replace handler, dump() throws on text that is not valid UTF-8; here the bad
    // bytes become replacement characters.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A file name for a kind: its id with anything unusual in a file name
// replaced ("com.orvel.person:1" -> "com.orvel.person_1.json").
std::string fileNameFor(const std::string& kind)
{
    std::string name;
    for (char c : kind)
        name += (g_ascii_isalnum(c) || c == '.' || c == '-' || c == '_') ? c : '_';
    return name + ".json";
}

// The kind's file name, numbered when another kind holds it already: ids
// that differ only where a file name cannot ("a:1" and "a_1") would
// otherwise write, and delete, one file.
template <class Kinds>
std::string freeFileName(const Kinds& kinds, const std::string& kind)
{
    const std::string plain = fileNameFor(kind);
    std::string name = plain;
    // The caller's own kind must still have an empty file name, or it would count as taken by
    // itself. With "a_1.json" held by another kind, "a:1" gets "a_1-2.json", then "a_1-3.json" if
    // that is held too.
    for (int n = 2;; ++n) {
        const bool taken = std::any_of(kinds.begin(), kinds.end(), [&](const auto& k) { return k.second.file == name; });
        if (!taken)
            return name;
        // The 5 is the length of ".json", which fileNameFor() appends to each name; the number
        // goes in front of it.
        name = plain.substr(0, plain.size() - 5) + "-" + std::to_string(n) + ".json";
    }
}

// The next revision. The counter never wraps: at its end the state is
// marked spent, and the change that needed one is refused as a whole.
template <class State>
int64_t nextRevision(State& state)
{
    // Callers get the last number again and carry on, so whoever owns the state must look at the
    // flag before keeping it, as load() and call() do.
    if (state.rev == INT64_MAX) {
        state.revisionsSpent = true;
        return state.rev;
    }
    return ++state.rev;
}

// A kind's file is written under this name first: no "*.json", so a
// leftover is never loaded.
const char* const NewSuffix = ".new";

// A JSON text whose values nest no deeper than the bus carries; deeper ones
// are refused (`tooDeep`), as no peer could be answered with them and
// copying, comparing and writing them recurse: a data file or a page key
// deep enough overflowed the stack.
json parseBounded(const char* begin, const char* end, bool& tooDeep)
{
    tooDeep = false;
    // The outermost value has depth 0 and each array or object around a value adds one: in [[7]]
    // the 7 is at depth 2. Once the flag is set it stays set, so everything read after that is
    // dropped as well.
    json::parser_callback_t depthCheck = [&tooDeep](int depth, json::parse_event_t, json&) {
        tooDeep = tooDeep || depth >= WexObject::kMaxDepth;
        return !tooDeep;
    };
    // The last argument turns exceptions off: broken text gives a discarded value, which is
    // neither object nor array, so the callers' type checks refuse it.
    json value = json::parse(begin, end, depthCheck, false);
    return tooDeep ? json(json::value_t::discarded) : value;
}

// On false `out` keeps its old value. A value of another type counts the same as a missing one.
bool readText(const json& params, const char* key, std::string& out)
{
    auto it = params.find(key);
    if (it == params.end() || !it->is_string())
        return false;
    out = it->get<std::string>();
    return true;
}

// The pointer leads into `params` and is good only as long as that is.
const json* readArray(const json& params, const char* key)
{
    auto it = params.find(key);
    return it != params.end() && it->is_array() ? &*it : nullptr;
}

bool isDeleted(const json& record)
{
    // Only the boolean true counts; a number 1 or a text "true" leaves the record live.
    auto it = record.find("_del");
    return it != record.end() && *it == true;
}

bool purgeFlag(const json& params)
{
    // Anything but a boolean true means no purge, so a malformed flag leads to marking, which
    // keeps the record, and not to removal.
    auto it = params.find("purge");
    return it != params.end() && it->is_boolean() && it->get<bool>();
}

} // namespace

// A size of zero or less falls back to the default; a page of zero records would have no last
// record to continue from.
SimDbStore::SimDbStore(int pageSize)
    : m_pageSize(pageSize > 0 ? pageSize : DefaultPageSize)
{
}

const std::vector<SimDbStore::json>* SimDbStore::records(const std::string& kind) const
{
    // The pointer leads into the current state. A successful load or a successful changing call
    // replaces that state, so callers must fetch the pointer again afterwards.
    auto it = m_state.kinds.find(kind);
    return it != m_state.kinds.end() ? &it->second.records : nullptr;
}

// Everything is read into a separate State that takes over only at the end, so a failed load
// leaves the records held before. Missing revisions and ids are filled in after the last file,
// when all the given ones are known.
WexErr SimDbStore::load(const std::string& dir, std::string& why)
{
    GError* error = nullptr;
    GDir* handle = g_dir_open(dir.c_str(), 0, &error);
    if (handle == nullptr) {
        why = error->message;
        g_error_free(error);
        return WexErrNotFound;
    }
    std::vector<std::string> names;
    while (const gchar* name = g_dir_read_name(handle))
        if (g_str_has_suffix(name, ".json"))
            names.emplace_back(name);
    g_dir_close(handle);
    // A directory lists its names in no fixed order. Sorting makes the generated ids, and the file
    // blamed for a repeated kind or id, the same on each run.
    std::sort(names.begin(), names.end());

    State state;
    // Shared by all files, since get, put and del look an id up across every kind.
    std::set<std::string> ids;
    std::vector<json*> unnamed;
    for (const std::string& name : names) {
        std::string path = dir + "/" + name;
        gchar* contents = nullptr;
        gsize length = 0;
        if (!g_file_get_contents(path.c_str(), &contents, &length, &error)) {
            why = error->message;
            g_error_free(error);
            return WexErrNotFound;
        }
        bool tooDeep = false;
        json file = parseBounded(contents, contents + length, tooDeep);
        g_free(contents);
        if (tooDeep) {
            why = path + ": values nested deeper than " + std::to_string(WexObject::kMaxDepth);
            return WexErrBadJson;
        }
        std::string kindId;
        // The order matters: each test makes the next one valid, and "kind" is looked up with []
        // only once it is known to exist.
        if (!file.is_object() || !file.contains("kind") || !file["kind"].is_object() ||
            !readText(file["kind"], "id", kindId) || kindId.empty()) {
            why = path + ": not a kind file (an object with \"kind\": {\"id\": ...})";
            return WexErrBadJson;
        }
        if (state.kinds.count(kindId) != 0) {
            why = path + ": kind " + kindId + " is in another file too";
            return WexErrBadJson;
        }
        Kind& kind = state.kinds[kindId];
        kind.object = file["kind"];
        kind.file = name;
        if (file.contains("records")) {
            if (!file["records"].is_array()) {
                why = path + ": \"records\" is not an array";
                return WexErrBadJson;
            }
            kind.records = file["records"].get<std::vector<json>>();
        }
        for (json& record : kind.records) {
            // Later code calls value() on records, which throws on anything that is not an object.
            if (!record.is_object()) {
                why = path + ": a record is not an object";
                return WexErrBadJson;
            }
            // The file decides the kind; a different "_kind" written in the record is overwritten.
            record["_kind"] = kindId;
            auto id = record.find("_id");
            // insert() both checks and registers the id, so a second record with it fails the load
            // even when it sits in another kind's file.
            if (id != record.end() && (!id->is_string() || !ids.insert(id->get<std::string>()).second)) {
                why = path + ": bad or repeated \"_id\" " + dump(*id);
                return WexErrBadJson;
            }
            auto rev = record.find("_rev");
            // Such a number would turn negative when read as int64_t: 9223372036854775808 is one
            // past the limit. It is refused before the conversion below.
            if (rev != record.end() && rev->is_number_unsigned() && rev->get<uint64_t>() > INT64_MAX) {
                why = path + ": bad \"_rev\" " + dump(*rev);
                return WexErrBadJson;
            }
            // The counter ends at the highest revision read: after 7, 12 and 3 it is 12, and the
            // next one given out is 13.
            if (rev != record.end() && rev->is_number_integer())
                state.rev = std::max(state.rev, rev->get<int64_t>());
            // The address stays good until the ids are assigned: a map does not move its values
            // when kinds are added, and no record list grows once it has been read.
            if (id == record.end())
                unnamed.push_back(&record);
        }
    }
    // Records written by hand may leave "_id" and "_rev" to the database.
    for (auto& [name, kind] : state.kinds) {
        for (json& record : kind.records) {
            // A "_rev" that is text or a fraction is replaced like a missing one. Doing this after
            // all files are read keeps a new number from repeating one in a later file.
            if (!record.contains("_rev") || !record["_rev"].is_number_integer())
                record["_rev"] = nextRevision(state);
        }
    }
    if (state.revisionsSpent) {
        why = dir + ": no revision left for the records without \"_rev\"";
        return WexErrBadJson;
    }
    // Ids already in the files are skipped: with "sim1" taken, the first unnamed record becomes
    // "sim2".
    for (json* record : unnamed) {
        std::string id;
        do
            id = "sim" + std::to_string(state.nextId++);
        while (!ids.insert(id).second);
        (*record)["_id"] = id;
    }
    m_state = std::move(state);
    return WexErrNone;
}

bool SimDbStore::knows(const std::string& method) const
{
    // Must list the same names as the dispatch in run(); a method added to one belongs in the
    // other.
    static const char* const methods[] = {"find", "get", "put", "del", "putKind", "delKind", "batch"};
    return std::find(std::begin(methods), std::end(methods), method) != std::end(methods);
}

// The order of steps for a change is run, revision check, save, take over. A return before the
// last one drops the copy, which is how a batch that fails at its third operation loses its first
// two as well.
SimDbStore::Result SimDbStore::call(const std::string& method, const json& params)
{
    try {
        std::set<std::string> changed;
        if (method == "find" || method == "get") {  // reads work on the records themselves
            // A read changes no kind, so the list left by an earlier change must not linger.
            m_changed.clear();
            return run(m_state, method, params, changed);
        }
        State state = m_state;
        Result result = run(state, method, params, changed);
        if (result.error != WexErrNone)
            return result;
        // Handlers do not report a spent counter themselves; they go on with a repeated number, so
        // the result is thrown away here.
        if (state.revisionsSpent)
            return failure(WexErrFailed, "db: no revision left");
        // Files of kinds that were there before and are missing from the new state. A kind that
        // was never saved has no file name and nothing to remove.
        std::vector<std::string> goneFiles;
        for (const auto& [name, kind] : m_state.kinds)
            if (state.kinds.count(name) == 0 && !kind.file.empty())
                goneFiles.push_back(kind.file);
        // A change the directory does not take is no change: answered as a
        // success, it would be gone at the next start.
        std::string why;
        if (!save(state, changed, goneFiles, why))
            return failure(WexErrFailed, "db: " + why);
        m_state = std::move(state);
        m_changed = changed;
        return result;
    } catch (const std::bad_alloc&) {
        return failure(WexErrNoMemory, wexErrText(WexErrNoMemory));
    }
}

// Takes the state as an argument so the same handlers serve the live records and a working copy.
// batch() comes back here for each operation with the same state and the same `changed`, which
// thus gathers the kinds of all operations.
SimDbStore::Result SimDbStore::run(State& state, const std::string& method, const json& params,
                                   std::set<std::string>& changed) const
{
    // The handlers look up their parameters by name and do not check this again.
    if (!params.is_object())
        return failure(WexErrBadJson, "payload is not a JSON object");
    if (method == "find")
        return find(state, params);
    if (method == "get")
        return get(state, params);
    if (method == "put")
        return put(state, params, changed);
    if (method == "del")
        return del(state, params, changed);
    if (method == "putKind")
        return putKind(state, params, changed);
    if (method == "delKind")
        return delKind(state, params, changed);
    if (method == "batch")
        return batch(state, params, changed);
    return failure(WexErrUnknownMethod, wexErrText(WexErrUnknownMethod));
}

// Filters the records by all clauses, drops those up to the page key, sorts what is left and cuts
// it to the limit. The page holds a pointer to the kind and indices into its records, so it must
// be used before those records are added to or removed.
SimDbStore::Result SimDbStore::select(State& state, const json& queryJson, Page& out, bool everyMatch) const
{
    WexObject object;
    if (WexErr err = WexObject::parse(dump(queryJson), object))
        return failure(err, wexErrText(err));
    WexDbQuery query;
    if (WexErr err = query.fromObject(object))
        return failure(err, query.errorText());
    if (WexErr err = query.validateFind())
        return failure(err, query.errorText());
    auto kindIt = state.kinds.find(query.from().str());
    if (kindIt == state.kinds.end())
        return failure(WexErrNotFound, KindNotRegistered);
    Kind& kind = kindIt->second;

    std::vector<SimDbMatch::Clause> clauses = SimDbMatch::clauses(query.whereClauses());
    // A query that does not mention "_del" gets the clause "_del" equal to false, which also
    // matches records without the property. A query with its own clause on it decides for itself.
    if (query.whereClauses().count("_del") == 0) {
        SimDbMatch::Clause live;
        live.property = "_del";
        live.lowerOp = WexDbQuery::OpEq;
        live.lowerVal = false;
        clauses.push_back(std::move(live));
    }
    std::string orderBy = query.order().str();
    // Ordering has no collation of its own: it borrows that of a where clause on the same
    // property, and uses none without one.
    WexDbCollationStrength collation = WexDbCollationNone;
    auto ordered = query.whereClauses().find(orderBy);
    if (ordered != query.whereClauses().end())
        collation = ordered->second.collation;

    // Sort key: the order property's first value (null when absent), then
    // the id. A text's collation key is made once here, not per comparison.
    static const json absent;
    // `value` is not owned: it points into a record, the page key or `absent`, all of which
    // outlive the sort. `index` is the record's place in the kind.
    struct Key {
        const json* value;
        std::string collated;
        std::string id;
        size_t index;
    };
    auto makeKey = [&](const json& value, std::string id, size_t index) {
        Key key{&value, std::string(), std::move(id), index};
        if (value.is_string())
            key.collated = collationKey(value.get<std::string>(), collation);
        return key;
    };
    bool desc = query.desc();
    // Equal values are ordered by id, which is unique, so no two records tie and paging neither
    // repeats nor skips one. `desc` turns the id order round as well: two records of value 30 with
    // ids "a" and "b" come as b, a.
    auto before = [&](const Key& a, const Key& b) {
        // Collated keys exist only for texts; any other pair, such as a number and a text, goes
        // through compare(), which orders by type first.
        int c = a.value->is_string() && b.value->is_string()
                    ? a.collated.compare(b.collated)
                    : SimDbMatch::compare(*a.value, *b.value, collation);
        if (c == 0)
            c = a.id.compare(b.id);
        return desc ? c > 0 : c < 0;
    };

    // Declared outside the block because `after` keeps a pointer into it during the whole scan.
    json pageKey;
    std::optional<Key> after;  // only matches past it, when a page is asked for
    if (!query.page().empty()) {
        const std::string key = query.page().key().str();
        bool tooDeep = false;
        pageKey = parseBounded(key.data(), key.data() + key.size(), tooDeep);
        // The key has the form written at the end of this method, the last record's order value
        // and id, such as [30,"sim4"]. Text that is broken or too deep fails here too, as it
        // parses to a discarded value.
        if (!pageKey.is_array() || pageKey.size() != 2 || !pageKey[1].is_string())
            return failure(WexErrDbInvalidQuery, "db: invalid query page");
        // The index is a filler; the comparison does not read it.
        after = makeKey(pageKey[0], pageKey[1].get<std::string>(), 0);
    }

    std::vector<Key> matches;
    std::vector<const json*> found;
    int64_t total = 0;
    for (size_t i = 0; i < kind.records.size(); ++i) {
        const json& record = kind.records[i];
        bool all = std::all_of(clauses.begin(), clauses.end(),
                               [&](const SimDbMatch::Clause& c) { return SimDbMatch::matches(record, c); });
        if (!all)
            continue;
        // Counted before the page key is applied, so the total is the same on every page.
        ++total;
        found.clear();
        if (!orderBy.empty())
            SimDbMatch::values(record, orderBy, found);
        // When a path reaches several values only the first one orders the record. Without an
        // order property every record has the null value, and the id alone decides.
        Key key = makeKey(found.empty() ? absent : *found.front(), record.value("_id", ""), i);
        // Strictly past the key, so the record that ended the previous page is not given again.
        if (!after || before(*after, key))
            matches.push_back(std::move(key));
    }
    // A limit in the query wins over both defaults, so a delete by query with a limit of 10
    // touches at most 10 records.
    size_t limit = query.limit() >= 0 ? static_cast<size_t>(query.limit())
                   : everyMatch       ? matches.size()
                                      : static_cast<size_t>(m_pageSize);
    size_t end = std::min(matches.size(), limit);
    // Only the first `end` places need to be in order; the matches behind them are left unsorted.
    std::partial_sort(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(end), matches.end(), before);
    out.kind = &kind;
    out.selected = query.selected();
    out.total = total;
    out.indices.clear();
    for (size_t i = 0; i < end; ++i)
        out.indices.push_back(matches[i].index);
    out.next.clear();
    // With 250 matches and pages of 100, the first two pages carry a key and the third, with 50
    // left, does not. A limit of 0 gives none either, having no last record.
    if (end < matches.size() && end > 0) {
        const Key& last = matches[end - 1];
        WexString next;
        // The key holds the plain value, not its collated form; the next call collates it again
        // with the collation of its own query.
        if (WexErr err = WexString::base64Encode(dump(json::array({*last.value, last.id})), next))
            return failure(err, wexErrText(err));
        out.next = next.str();
    }
    return Result();
}

SimDbStore::Result SimDbStore::find(State& state, const json& params) const
{
    auto query = params.find("query");
    if (query == params.end() || !query->is_object())
        return failure(WexErrMissingProperty, "db: find needs a \"query\"");
    Page page;
    Result result = select(state, *query, page);
    if (result.error != WexErrNone)
        return result;
    json results = json::array();
    for (size_t index : page.indices)
        results.push_back(SimDbMatch::project(page.kind->records[index], page.selected));
    result.fields["results"] = std::move(results);
    // A missing "next" is how the caller learns that this was the last page.
    if (!page.next.empty())
        result.fields["next"] = page.next;
    auto count = params.find("count");
    if (count != params.end() && count->is_boolean() && count->get<bool>())
        result.fields["count"] = page.total;
    return result;
}

SimDbStore::Result SimDbStore::get(State& state, const json& params) const
{
    const json* ids = readArray(params, "ids");
    if (ids == nullptr)
        return failure(WexErrMissingProperty, "db: get needs \"ids\"");
    json results = json::array();
    // Results follow the order of the ids asked for. An unknown id adds nothing and is no error,
    // so there may be fewer results than ids; an id asked for twice is answered twice.
    for (const json& id : *ids) {
        for (const auto& [name, kind] : state.kinds)
            for (const json& record : kind.records)
                if (record.value("_id", json()) == id)
                    results.push_back(record);
    }
    Result result;
    result.fields["results"] = std::move(results);
    return result;
}

// Objects are stored one after another, so a later one with the same "_id" replaces an earlier one
// of the same call. An error at any object returns at once, and call() then drops those already
// stored.
SimDbStore::Result SimDbStore::put(State& state, const json& params, std::set<std::string>& changed) const
{
    const json* objects = readArray(params, "objects");
    if (objects == nullptr)
        return failure(WexErrMissingProperty, "db: put needs \"objects\"");
    json results = json::array();
    for (const json& object : *objects) {
        std::string kindId;
        if (!object.is_object() || !readText(object, "_kind", kindId))
            return failure(WexErrMissingProperty, "db: an object without \"_kind\"");
        auto kindIt = state.kinds.find(kindId);
        if (kindIt == state.kinds.end())
            return failure(WexErrNotFound, KindNotRegistered);
        // A copy, because the id and revision are written into it and the parameters are const.
        json record = object;
        std::string id;
        if (record.contains("_id")) {
            if (!readText(record, "_id", id) || id.empty())
                return failure(WexErrInvalidArg, "db: \"_id\" is not a text");
            // Replacing: the old object goes, wherever it was.
            for (auto& [name, kind] : state.kinds) {
                auto& records = kind.records;
                auto old = std::find_if(records.begin(), records.end(),
                                        [&](const json& r) { return r.value("_id", "") == id; });
                if (old != records.end()) {
                    // The new version is appended below, so a replaced object moves to the end of
                    // its list. If it comes back under another "_kind", both kinds count as
                    // changed and both files are written.
                    records.erase(old);
                    changed.insert(name);
                }
            }
        } else {
            // The id counter is not saved and starts at 1 after a restart, so each candidate is
            // checked against every record: with "sim1" and "sim2" loaded, the first new object
            // becomes "sim3".
            bool taken = true;
            while (taken) {
                id = "sim" + std::to_string(state.nextId++);
                taken = false;
                for (const auto& [name, kind] : state.kinds)
                    for (const json& r : kind.records)
                        taken = taken || r.value("_id", "") == id;
            }
        }
        record["_id"] = id;
        // A "_rev" sent with the object is overwritten, not compared with the stored one.
        record["_rev"] = nextRevision(state);
        kindIt->second.records.push_back(record);
        changed.insert(kindId);
        results.push_back({{"id", id}, {"rev", record["_rev"]}});
    }
    Result result;
    result.fields["results"] = std::move(results);
    return result;
}

SimDbStore::Result SimDbStore::del(State& state, const json& params, std::set<std::string>& changed) const
{
    bool purge = purgeFlag(params);
    // Marks or removes records[index] of `kind`; false when there is nothing to do.
    auto remove = [&](const std::string& name, Kind& kind, size_t index) {
        json& record = kind.records[index];
        if (purge) {
            kind.records.erase(kind.records.begin() + static_cast<std::ptrdiff_t>(index));
        } else {
            // Marking twice changes nothing: no new revision, no entry in the reply, and the
            // kind's file is not rewritten. A purge does remove a record already marked.
            if (isDeleted(record))
                return false;
            record["_del"] = true;
            record["_rev"] = nextRevision(state);
        }
        changed.insert(name);
        return true;
    };

    if (const json* ids = readArray(params, "ids")) {
        json results = json::array();
        for (const json& id : *ids) {
            for (auto& [name, kind] : state.kinds) {
                for (size_t i = 0; i < kind.records.size(); ++i) {
                    if (kind.records[i].value("_id", json()) == id) {
                        if (remove(name, kind, i))
                            results.push_back({{"id", id}});
                        // An id occurs once per kind, and after a purge the index points at the
                        // next record, so the scan of this kind ends here.
                        break;
                    }
                }
            }
        }
        Result result;
        result.fields["results"] = std::move(results);
        return result;
    }
    auto query = params.find("query");
    if (query == params.end() || !query->is_object())
        return failure(WexErrMissingProperty, "db: del needs \"ids\" or a \"query\"");
    Page page;
    // Asks for every match, since the reply has no page key with which to continue a delete.
    Result result = select(state, *query, page, true);
    if (result.error != WexErrNone)
        return result;
    // Equals the key in the state's map, as load() and putKind() both file a kind under its
    // object's "id"; save() finds the kind by this name.
    std::string name = page.kind->object.value("id", "");
    // From the back, so the indices still hold while purging.
    std::sort(page.indices.rbegin(), page.indices.rend());
    int64_t count = 0;
    // Marking gives out revisions from the back: for indices 5 and 2 with the counter at 10,
    // record 5 gets 11 and record 2 gets 12. Records already marked do not add to the count.
    for (size_t index : page.indices)
        count += remove(name, *page.kind, index) ? 1 : 0;
    result.fields["count"] = count;
    return result;
}

SimDbStore::Result SimDbStore::putKind(State& state, const json& params, std::set<std::string>& changed) const
{
    std::string id;
    std::string owner;
    if (!readText(params, "id", id) || id.empty() || !readText(params, "owner", owner))
        return failure(WexErrMissingProperty, "db: a kind needs \"id\" and \"owner\"");
    // Finds the kind or creates it. Replacing a kind swaps only its object and keeps its records
    // and file name; a new one has an empty file name until save() picks one.
    Kind& kind = state.kinds[id];
    kind.object = params;
    changed.insert(id);
    return Result();
}

SimDbStore::Result SimDbStore::delKind(State& state, const json& params, std::set<std::string>& changed) const
{
    std::string id;
    if (!readText(params, "id", id))
        return failure(WexErrMissingProperty, "db: delKind needs \"id\"");
    if (state.kinds.erase(id) == 0)
        return failure(WexErrNotFound, KindNotRegistered);
    // The name is reported although the kind is gone. save() skips it, and its file is removed
    // through the list that call() builds.
    changed.insert(id);
    return Result();
}

// Operations run in order on one state, so a find sees what a put before it in the same batch
// stored.
SimDbStore::Result SimDbStore::batch(State& state, const json& params, std::set<std::string>& changed) const
{
    const json* operations = readArray(params, "operations");
    if (operations == nullptr)
        return failure(WexErrMissingProperty, "db: batch needs \"operations\"");
    json responses = json::array();
    for (const json& operation : *operations) {
        std::string method;
        if (!operation.is_object() || !readText(operation, "method", method) || !operation.contains("params"))
            return failure(WexErrMissingProperty, "db: a batch operation needs \"method\" and \"params\"");
        // Kinds cannot be changed in a batch. Refusing "batch" itself also keeps run() and batch()
        // from calling each other more than one level deep.
        if (method != "find" && method != "get" && method != "put" && method != "del")
            return failure(WexErrUnknownMethod, "db: " + method + " is not allowed in a batch");
        Result one = run(state, method, operation["params"], changed);
        // The failed operation's error becomes the whole reply, and the responses gathered so far
        // are dropped.
        if (one.error != WexErrNone)
            return one;
        one.fields["returnValue"] = true;
        responses.push_back(std::move(one.fields));
    }
    Result result;
    result.fields["responses"] = std::move(responses);
    return result;
}

bool SimDbStore::save(State& state, const std::set<std::string>& kinds, const std::vector<std::string>& goneFiles,
                      std::string& why) const
{
    if (m_saveDir.empty())
        return true;
    // Every changed kind is written beside its file first, and put in place
    // only once all are written: a full disk leaves the old files whole.
    std::vector<std::string> written;
    // Files already renamed no longer have a ".new" beside them; unlinking those does nothing.
    auto discard = [&] {
        for (const std::string& file : written)
            g_unlink((m_saveDir + "/" + file + NewSuffix).c_str());
    };
    for (const std::string& name : kinds) {
        auto it = state.kinds.find(name);
        // A kind removed by this call has nothing to write; its file is in `goneFiles`.
        if (it == state.kinds.end())
            continue;
        Kind& kind = it->second;
        // The name is stored in the state being saved, so it lasts once call() takes that state
        // over, and later saves write the same file.
        if (kind.file.empty())
            kind.file = freeFileName(state.kinds, name);
        json file = {{"kind", kind.object}, {"records", kind.records}};
        std::string text = file.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
        std::string path = m_saveDir + "/" + kind.file + NewSuffix;
        GError* error = nullptr;
        if (!g_file_set_contents(path.c_str(), text.c_str(), static_cast<gssize>(text.size()), &error)) {
            why = "cannot write " + kind.file + ": " + error->message;
            g_error_free(error);
            discard();
            return false;
        }
        written.push_back(kind.file);
    }
    for (const std::string& file : goneFiles)
        g_unlink((m_saveDir + "/" + file).c_str());
    // Each rename replaces the old file in a single step, so a reader finds either the old text or
    // the new one, not a part of it.
    for (const std::string& file : written) {
        const std::string path = m_saveDir + "/" + file;
        if (g_rename((path + NewSuffix).c_str(), path.c_str()) != 0) {
            why = "cannot write " + file + ": " + g_strerror(errno);
            discard();
            return false;
        }
    }
    return true;
}
