#include "sim/sim_app_manager.h"

#include "platform/core/wex_logger.h"
#include "sim/sim_line.h"

#include <string>
#include <utility>

namespace {

WexLogger s_log("SimAppManager");

bool launchesVoiceCommand(const WexObject& payload)
{
    std::string id;
    std::string action;
    WexObject params;
    return payload.get("id", id) == WexErrNone && id == "com.orvel.app.phone" &&
           payload.get("params", params) == WexErrNone && params.get("action", action) == WexErrNone &&
           action == "voicecommand";
}

// The number a launch of the phone application asks it to call; empty for
// any other launch.
std::string callNumber(const WexObject& payload)
{
    std::string id;
    std::string number;
    WexObject params;
    if (payload.get("id", id) != WexErrNone || id != "com.orvel.app.phone" ||
        payload.get("params", params) != WexErrNone || params.get("number", number) != WexErrNone)
        return {};
    return number;
}

// The applications the desktop has: a launch of any other fails, as the
// platform's own manager refuses an application it does not have.
bool installed(const std::string& id)
{
    return id == "com.orvel.app.phone" || id == "com.orvel.app.messaging";
}

} // namespace

SimAppManager::SimAppManager(std::function<void()> onVoiceCommand, FILE* out,
                             std::function<void(const std::string&)> onCall)
    : m_onVoiceCommand(std::move(onVoiceCommand)), m_out(out), m_onCall(std::move(onCall))
{
}

WexErr SimAppManager::invoke(WexServiceMessage* message)
{
    const WexObject& payload = message->payload();
    simPrintCall(m_out, message->method(), payload);
    std::string id;
    if (payload.get("id", id) != WexErrNone)
        return message->replyError(WexErrMissingProperty, "launch needs the application's \"id\"");
    if (!installed(id))
        return message->replyError(WexErrNotFound, ("no application " + id).c_str());
    if (WexErr err = message->reply())
        return err;
    if (launchesVoiceCommand(payload) && m_onVoiceCommand) {
        s_log.log(WexLogInfo, "launch for voice command: registering");
        m_onVoiceCommand();
    }
    if (const std::string number = callNumber(payload); !number.empty() && m_onCall)
        m_onCall(number);
    return WexErrNone;
}
