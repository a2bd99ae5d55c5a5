// The phone application "com.orvel.app.phone" as the voice-command service's
// user interface: subscribes with "registerUI", forwards key and touch events
// with "UIevent", and writes every reply it receives to standard output as
// one JSON line: {"method": ..., "error": code, "reply": {...}}. With
// foldedNames a screen's line also has "folded": its "commands", "items" and
// "bodyText" as the phone compares names (foldName), so that a script that
// answers for the user matches "Émile Zola" to "émile zola".
//
// Like the platform's phone application it keeps each screen's timer: a
// display request whose "defaultTimeout" is above 0 starts it, the next
// display request replaces it, and when it runs out the application sends
// "UIevent" {"event": 1 (TIMEOUT), "index": 0}, first writing
// {"method": "screenTimeout", "screenId": N, "defaultTimeout": MS}.
// Tests of the display protocol itself turn the timers off.
//
// Script commands:
//   register             call "registerUI" (a subscription; an earlier one is
//                        cancelled once the new call has gone out)
//   event EVENT INDEX    call "UIevent" with {"event": EVENT, "index": INDEX}
//   cancel               cancel the "registerUI" subscription
#pragma once

#include "platform/bus/wex_service_request.h"
#include "sim/sim_peer.h"

#include <glib.h>

#include <cstdio>
#include <string>
#include <string_view>

class SimPhoneApp : public SimPeer {
public:
    static constexpr const char* BusName = "com.orvel.app.phone";
    static constexpr const char* ServiceName = "com.orvel.merrowind";

    explicit SimPhoneApp(FILE* out = stdout, bool screenTimers = true, bool foldedNames = false);
    ~SimPhoneApp() override;

    const char* busName() const override { return BusName; }
    WexErr start(WexService& service) override;
    WexErr command(const std::vector<std::string>& words) override;
    void stop() override;

    // What "register" does.
    WexErr registerUI();

    // TEXT as names are compared: Unicode case folded, in one canonical
    // form (an accent precomposed or not). Text that is no UTF-8 stays as
    // it is.
    static std::string foldName(std::string_view text);

    // The UI event the screen's timer sends when it runs out.
    static constexpr int32_t TimeoutEvent = 1;

private:
    class Replies;
    WexErr call(const char* method, const WexObject& params, int replies, bool subscription);
    void screenShown(const WexObject& request);
    void stopScreenTimer();
    static gboolean screenTimedOut(gpointer self);

    FILE* m_out;
    WexService* m_service = nullptr;
    WexRefCountedPtr<Replies> m_registerUi;  // the current subscription's slot
    WexRefCountedPtr<Replies> m_events;
    bool m_screenTimers;
    bool m_foldedNames;
    guint m_screenTimer = 0;
    int32_t m_screenId = -1;
    int64_t m_screenTimeout = 0;
};
