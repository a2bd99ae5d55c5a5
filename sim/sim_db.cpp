/*
 * Answers database calls from a JSON store and wakes watchers when a kind changes. SimDb owns the
 * store and passes bus calls to its Handler, which turns the payload into JSON, runs it on the
 * store, replies, and may keep the message as a watch. The kinds the store reports as changed then
 * select the watches that get a further reply. SimDb::put() reaches the same store without a
 * message and fires the same watches. start() creates the Handler, so invoke() fails before it,
 * while load() and put() need only the store.
 */
#include "sim/sim_db.h"

#include "platform/bus/wex_service_message.h"
#include "platform/core/wex_logger.h"

#include <list>
#include <string>

#ifndef MERROWIND_SIM_DATA_DIR
#define MERROWIND_SIM_DATA_DIR "sim/data"
#endif

namespace {

using json = nlohmann::json;

WexLogger s_log("SimDb");

WexErr toObject(const json& value, WexObject& out)
{
    // By default dump() throws on a string that is not valid UTF-8; the replace handler writes a
    // substitute character instead, so one bad record cannot end the process.
    return WexObject::parse(value.dump(-1, ' ', false, json::error_handler_t::replace), out);
}

} // namespace

class SimDb::Handler : public WexService::CategoryHandler {
public:
    explicit Handler(SimDbStore& store) : m_store(store) {}

    WexErr onCall(WexServiceMessage* message)
    {
        std::string text;
        if (WexErr err = message->payload().toJson(text))
            return err;
        s_log.log(WexLogInfo, "%s: %s", message->method(), text.c_str());
        // With exceptions turned off, unreadable text gives a discarded value instead of a throw.
        json params = json::parse(text, nullptr, false);
        std::string method = message->method();

        bool watch = method == "watch";
        if (method == "find") {
            auto flag = params.find("watch");
            // Compared, not converted: a "watch" of another type, such as the string "true",
            // counts as no watch and does not throw.
            watch = flag != params.end() && *flag == true;
        }
        SimDbStore::Result result;
        if (failPages && method == "find" && params.is_object() && params.contains("query") &&
            params["query"].is_object() && params["query"].contains("page"))
            return message->replyError(WexErrFailed, "db: unavailable");
        if (method == "watch") {
            // Checked as a find would be; its first reply says only that it is set.
            json probe = params;
            // The limit is changed on a copy, so the find checks the query without asking for
            // records. Its fields are then emptied, since a watch's first reply carries no
            // results.
            if (probe.is_object() && probe.contains("query") && probe["query"].is_object())
                probe["query"]["limit"] = 0;
            result = m_store.call("find", probe);
            result.fields = json::object();
        } else {
            result = m_store.call(method, params);
        }
        if (result.error == WexErrFailed)  // the store's own failure, not the request's
            s_log.log(WexLogWarning, "%s: %s", message->method(), result.text.c_str());
        if (result.error != WexErrNone)
            return message->replyError(result.error, result.text.c_str());

        WexObject reply;
        if (WexErr err = toObject(result.fields, reply))
            return err;
        if (WexErr err = message->reply(reply))
            return err;
        // The order matters: the message is kept only once the request has succeeded and its first
        // reply is out, so "fired" cannot arrive ahead of that reply.
        if (watch)
            keep(message, params["query"].value("from", ""));
        fire(m_store.changedKinds());
        return WexErrNone;
    }

    WexErr onCancel(WexServiceMessage* message)
    {
        m_watches.remove_if([message](const Watch& w) { return w.message.get() == message; });
        return WexErrNone;
    }

    void stop()
    {
        m_cancelSlot.cancel();
        m_watches.clear();
    }

    static const Method* table()
    {
        // One table serves both start() and methods(), so the names announced are the ones
        // handled. The empty last entry ends it: methods() stops at the null name.
        static const Method methods[] = {
            method("find", &Handler::onCall),    method("get", &Handler::onCall),
            method("put", &Handler::onCall),     method("del", &Handler::onCall),
            method("putKind", &Handler::onCall), method("delKind", &Handler::onCall),
            method("batch", &Handler::onCall),   method("watch", &Handler::onCall),
            {},
        };
        return methods;
    }

private:
    // A message still owed its second reply, with the "from" kind of its query.
    struct Watch {
        WexRefCountedPtr<WexServiceMessage> message;
        std::string kind;
    };

    void keep(WexServiceMessage* message, const std::string& kind)
    {
        message->notifyCancel(m_cancelSlot);
        m_watches.push_back({WexRefCountedPtr<WexServiceMessage>(message), kind});
    }

public:
    // Each watch on a changed kind gets its second (and last) reply.
    void fire(const std::set<std::string>& kinds)
    {
        if (kinds.empty())
            return;
        WexObject fired;
        fired.put("fired", true);
        for (auto it = m_watches.begin(); it != m_watches.end();) {
            if (kinds.count(it->kind) == 0) {
                ++it;
                continue;
            }
            // The local reference keeps the message alive once its entry is erased. Erasing before
            // the reply means a watch is spent even when that reply fails. With watches on kinds A
            // and B and a change in A, only the first is answered and removed; the second stays.
            WexRefCountedPtr<WexServiceMessage> message = it->message;
            it = m_watches.erase(it);
            if (WexErr err = message->reply(fired))
                s_log.log(WexLogWarning, "watch reply: %s", wexErrText(err));
        }
    }

public:
    // "db-fail-pages": a find that asks for a page after the first fails.
    bool failPages = false;

private:
    SimDbStore& m_store;
    std::list<Watch> m_watches;
    WexServiceMessage::CancelSlot m_cancelSlot{this, &Handler::onCancel};
};

const char* SimDb::defaultDataDir()
{
    return MERROWIND_SIM_DATA_DIR;
}

SimDb::SimDb(int pageSize, FILE* out)
    : m_store(pageSize), m_out(out)
{
}

SimDb::~SimDb()
{
    stop();
}

WexErr SimDb::load(const std::string& dir, bool writeBack, std::string& why)
{
    if (WexErr err = m_store.load(dir, why))
        return err;
    // Set only after the load succeeded, so a directory that could not be read does not become the
    // one written to.
    m_store.saveTo(writeBack ? dir : std::string());
    return WexErrNone;
}

WexErr SimDb::start(WexService&)
{
    m_handler = wexMakeRefCounted<Handler>(m_store);
    if (!m_handler)
        return WexErrNoMemory;
    return m_handler->addMethods(Handler::table(), false);
}

std::vector<std::string> SimDb::methods() const
{
    std::vector<std::string> names;
    for (const Handler::Method* m = Handler::table(); m->name != nullptr; ++m)
        names.push_back(m->name);
    return names;
}

WexErr SimDb::invoke(WexServiceMessage* message)
{
    if (!m_handler)
        return WexErrBadState;
    return m_handler->invoke(message);
}

WexErr SimDb::command(const std::vector<std::string>& words)
{
    if (words.size() == 1 && words[0] == "db-fail-pages" && m_handler) {
        // The flag lives on the Handler, so the command is recognised only after start(). No
        // command here clears it again.
        m_handler->failPages = true;
        return WexErrNone;
    }
    if (words.empty() || words[0] != "db-dump")
        return WexErrNotFound;
    if (words.size() != 2)
        return WexErrInvalidArg;
    // A null result means the store has no such kind, which is reported as a bad argument; a kind
    // without objects prints as an empty array.
    const std::vector<json>* records = m_store.records(words[1]);
    if (records == nullptr)
        return WexErrInvalidArg;
    std::fprintf(m_out, "%s\n", json(*records).dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    std::fflush(m_out);
    return WexErrNone;
}

WexErr SimDb::put(const json& object)
{
    // The same request shape as a bus "put", with a list of one object, so the store applies the
    // same checks.
    SimDbStore::Result result = m_store.call("put", {{"objects", json::array({object})}});
    if (result.error != WexErrNone) {
        s_log.log(WexLogWarning, "put: %s", result.text.c_str());
        return result.error;
    }
    // Without a Handler there are no watches to wake; the object is stored all the same.
    if (m_handler)
        m_handler->fire(m_store.changedKinds());
    return WexErrNone;
}

void SimDb::stop()
{
    if (m_handler) {
        // The extra reference keeps the Handler alive until its stop() returns, as releasing the
        // watches may run other code.
        WexRefCountedPtr<Handler> keep = m_handler;
        keep->stop();
    }
}
