/*
 * Plays the phone's user interface from script commands and turns replies into lines of JSON. Both
 * the script and the screen timer send through call(), and answers come back to a Replies handler:
 * one shared by the "UIevent" requests, and a new one for each "registerUI" subscription. Replies
 * to the subscription also reach screenShown(), which restarts the timer for a display request;
 * when it runs out, screenTimedOut() sends an event through call() again. start() has to come
 * before a command that sends, as it supplies the service.
 */
#include "sim/sim_phone_app.h"

#include "platform/core/wex_logger.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

WexLogger s_log("SimPhoneApp");

// The whole word has to be the number: "3x" is refused because end stops at the x, and an empty
// word because strtol would read it as 0. On refusal, out keeps its value.
bool toInt(const std::string& word, int32_t& out)
{
    char* end = nullptr;
    long value = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

// The texts of a screen the user's answer goes by, folded; null for a
// screen without them (a state or a level).
WexObject foldedScreen(const WexObject& screen)
{
    WexObject out = WexObject::object();
    for (const char* key : {"commands", "items"}) {
        WexObject list;
        if (screen.get(key, list) != WexErrNone || !list.isArray())
            continue;
        WexObject folded = WexObject::array();
        for (size_t i = 0; i < list.size(); ++i) {
            // Declared inside the loop, so that one entry's text cannot carry over to the next. An
            // entry is appended in each round, which keeps the folded list at the same indexes as
            // the screen's own.
            std::string text;
            list.at(i, text);  // a non-text entry folds as ""
            folded.append(SimPhoneApp::foldName(text));
        }
        out.put(key, folded);
    }
    std::string body;
    if (screen.get("bodyText", body) == WexErrNone)
        out.put("bodyText", SimPhoneApp::foldName(body));
    // Replies takes the null object as a sign to leave "folded" out of the line.
    return out.size() > 0 ? out : WexObject();
}

} // namespace

std::string SimPhoneApp::foldName(std::string_view text)
{
    const auto size = static_cast<gssize>(text.size());
    // Text with a zero byte inside also fails this test and is returned as it is. The GLib calls
    // below need valid UTF-8, as g_utf8_normalize returns null for anything else.
    if (!g_utf8_validate(text.data(), size, nullptr))
        return std::string(text);
    // Folding may take a letter apart (U+01F0 folds to "j" and a combining
    // caron), so the canonical form comes before and after it.
    gchar* decomposed = g_utf8_normalize(text.data(), size, G_NORMALIZE_NFD);
    // The normalised copy is terminated by a zero byte, hence -1 for its length. A capital E with
    // acute, in one piece or two, becomes "E" plus accent, then "e" plus accent, and is composed
    // at the end to the single small letter.
    gchar* folded = g_utf8_casefold(decomposed, -1);
    gchar* composed = g_utf8_normalize(folded, -1, G_NORMALIZE_NFC);
    std::string out = composed;
    g_free(composed);
    g_free(folded);
    g_free(decomposed);
    return out;
}

// Writes each reply of one method's requests as a JSON line.
class SimPhoneApp::Replies : public WexSignalHandler {
public:
    Replies(FILE* out, const char* method, SimPhoneApp* screens = nullptr)
        : m_out(out), m_method(method), m_screens(screens)
    {
    }

    // Called for replies and errors alike; both are written, with err in the line. The screen
    // timer starts after the line is out, so a screen is printed before its own timeout.
    WexErr Result(WexObject& reply, WexErr err)
    {
        WexObject line = WexObject::object();
        line.put("method", m_method);
        line.put("error", err);
        line.put("reply", reply);
        // m_screens is set for the "registerUI" handler alone, so answers to "UIevent" are not
        // folded and leave the timer as it is.
        if (m_screens != nullptr && m_screens->m_foldedNames && reply.isObject()) {
            if (WexObject folded = foldedScreen(reply); !folded.isNull())
                line.put("folded", folded);
        }
        std::string text;
        if (WexErr jsonErr = line.toJson(text))
            return jsonErr;
        std::fprintf(m_out, "%s\n", text.c_str());
        std::fflush(m_out);
        if (m_screens != nullptr && err == WexErrNone)
            m_screens->screenShown(reply);
        return WexErrNone;
    }

    WexReplySlot slot{this, &Replies::Result};

private:
    FILE* m_out;
    // Kept as a bare pointer, so the name has to outlive the handler; the callers pass string
    // literals.
    const char* m_method;
    SimPhoneApp* m_screens;
};

SimPhoneApp::SimPhoneApp(FILE* out, bool screenTimers, bool foldedNames)
    : m_out(out), m_screenTimers(screenTimers), m_foldedNames(foldedNames)
{
}

// The subscription's handler holds a bare pointer to this object, so its slot is cancelled before
// the object goes.
SimPhoneApp::~SimPhoneApp()
{
    stop();
}

WexErr SimPhoneApp::start(WexService& service)
{
    m_service = &service;
    // One handler serves the "UIevent" calls, as they share the method name and keep no state
    // between replies.
    m_events = wexMakeRefCounted<Replies>(m_out, "UIevent");
    return m_events ? WexErrNone : WexErrNoMemory;
}

// Ends the timer along with the subscription, since a screen means nothing without it. m_events is
// left alone, so "event" still works after "cancel". With nothing active the call does nothing.
void SimPhoneApp::stop()
{
    stopScreenTimer();
    if (m_registerUi) {
        // Holds the handler until its slot is cancelled and the member reset.
        WexRefCountedPtr<Replies> keep = m_registerUi;
        keep->slot.cancel();
        m_registerUi.reset();
    }
}

WexErr SimPhoneApp::command(const std::vector<std::string>& words)
{
    if (words.empty())
        return WexErrNotFound;
    const std::string& verb = words[0];
    if (verb == "register") {
        if (words.size() != 1)
            return WexErrInvalidArg;
        return registerUI();
    }
    if (verb == "event") {
        int32_t event = 0;
        int32_t index = 0;
        if (words.size() != 3 || !toInt(words[1], event) || !toInt(words[2], index))
            return WexErrInvalidArg;
        WexObject params = WexObject::object();
        params.put("event", event);
        params.put("index", index);
        return call("UIevent", params, 1, false);
    }
    if (verb == "cancel") {
        if (words.size() != 1)
            return WexErrInvalidArg;
        stop();
        return WexErrNone;
    }
    return WexErrNotFound;
}

WexErr SimPhoneApp::registerUI()
{
    // One call brings an open-ended run of replies, so their number is not limited as it is for an
    // event, which expects 1.
    return call("registerUI", WexObject::object(), WexServiceRequest::Unlimited, true);
}

WexErr SimPhoneApp::call(const char* method, const WexObject& params, int replies, bool subscription)
{
    if (m_service == nullptr)
        return WexErrBadState;
    WexRefCountedPtr<Replies> handler = m_events;
    if (subscription) {
        // A new handler per subscription gives it a slot of its own, so the old one can be
        // cancelled without touching the new.
        handler = wexMakeRefCounted<Replies>(m_out, method, this);
        if (!handler)
            return WexErrNoMemory;
    }
    WexRefCountedPtr<WexServiceRequest> request;
    if (WexErr err = m_service->createRequest(request))
        return err;
    // If sending fails, the method returns before stop(), and the earlier subscription and its
    // timer carry on.
    if (WexErr err = request->send(handler->slot, ServiceName, method, params, replies)) {
        s_log.log(WexLogError, "%s: cannot send: %s", method, wexErrText(err));
        return err;
    }
    if (subscription) {
        // One subscription at a time. The old one is cancelled only after the
        // new request went out, so the service sees the replacement first and
        // not a user interface that went away.
        stop();
        // Stored after stop(), which would otherwise cancel the new subscription. stop() has also
        // ended the timer of the last screen shown.
        m_registerUi = handler;
    }
    return WexErrNone;
}

void SimPhoneApp::screenShown(const WexObject& request)
{
    std::string command;
    // rfind() with position 0 tests the start of the text, so any command beginning with "display"
    // counts as a screen.
    if (request.get("command", command) != WexErrNone || command.rfind("display", 0) != 0)
        return;  // states and levels leave the screen as it is
    // Comes before the timeout is looked at, because a new screen ends the old one's timer even if
    // it has none itself.
    stopScreenTimer();
    if (!m_screenTimers)
        return;
    int64_t timeout = 0;
    if (request.get("defaultTimeout", timeout) != WexErrNone || timeout <= 0)
        return;  // -1 and 0: the screen stays until something else happens
    // Reset first, so that the id of the previous screen is not reported for a request that has
    // none.
    m_screenId = -1;
    request.get("screenId", m_screenId);
    m_screenTimeout = timeout;
    // Limited to what guint holds: 4294967296 would otherwise be cast to 0 and fire at once. The
    // printed timeout is the one requested.
    m_screenTimer = g_timeout_add(static_cast<guint>(std::min<int64_t>(timeout, G_MAXUINT)), &screenTimedOut, this);
}

void SimPhoneApp::stopScreenTimer()
{
    if (m_screenTimer != 0)
        g_source_remove(m_screenTimer);
    m_screenTimer = 0;
}

gboolean SimPhoneApp::screenTimedOut(gpointer data)
{
    auto* self = static_cast<SimPhoneApp*>(data);
    // The source goes away when this callback returns, so the id is cleared before call() or a
    // later stopScreenTimer() could use it.
    self->m_screenTimer = 0;
    if (!self->m_registerUi)
        return G_SOURCE_REMOVE;
    // Written before the event is sent, so the output shows the timeout ahead of the reply it
    // brings.
    std::fprintf(self->m_out, R"({"defaultTimeout":%lld,"method":"screenTimeout","screenId":%d})" "\n",
                 static_cast<long long>(self->m_screenTimeout), self->m_screenId);
    std::fflush(self->m_out);
    WexObject params = WexObject::object();
    params.put("event", TimeoutEvent);
    params.put("index", 0);
    self->call("UIevent", params, 1, false);
    return G_SOURCE_REMOVE;
}
