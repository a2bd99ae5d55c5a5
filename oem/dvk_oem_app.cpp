#include "oem/dvk_oem_app.h"

#include "oem/dvk_oem_mem.h"
#include "oem/dvk_oem_phonebook.h"
#include "oem/dvk_oem_ui.h"
#include "platform/core/wex_logger.h"
#include "src/DownChirpAndExit.h"
#include "src/QrVoiceCmdServiceHandler.h"
#include "src/QrvRecordInhibitor.h"
#include "src/QrvServiceEnd.h"
#include "src/QrvSettings.h"
#include "src/QrvStringConv.h"
#include "src/QrvWorkQueues.h"

#include <cstring>
#include <string>

namespace {

WexLogger s_log("DvkOemApp");

void trace(const char* function)
{
    s_log.log(WexLogDebug, "%s: enter", function);
    s_log.log(WexLogDebug, "%s: exit", function);
}

const char* completionText(dvk_app_CompletionCode code)
{
    switch (code) {
    case DVK_APP_SUCCESS: return "success";
    case DVK_APP_ABORTED: return "aborted";
    case DVK_APP_TIMED_OUT: return "timed out";
    case DVK_APP_INVALID_LANGUAGE: return "invalid language";
    case DVK_APP_OUT_OF_MEMORY: return "out of memory";
    case DVK_APP_CANCELLED: return "cancelled";
    case DVK_APP_INCOMPLETE: return "incomplete";
    case DVK_APP_ALREADY_CREATED: return "already created";
    case DVK_APP_ALWAYS_AVAILABLE_EXIT: return "ended by an always-available command";
    case DVK_APP_UPDATE_FAILED: return "grammar update failed";
    }
    return "Unknown error";
}

void notifyExitUIThread(void*)
{
    QrVoiceCmdServiceHandler::UISubscriptionCancel();
    QrvServiceEnd::get().closingSequence();
}

// A session the suite ended by a failure of its own (out of memory, a
// language it has no data for, an abort) ends the service with a failure
// status, as a refused launch does.
void notifyFailedExitUIThread(void*)
{
    QrVoiceCmdServiceHandler::UISubscriptionCancel();
    QrvServiceEnd::get().closingSequenceFailed();
}

// A copy the "UI" thread frees, or null when memory is short.
char* copyOf(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(dvk_oem_mem_alloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

// On "UI": the number goes to the UI table's call slot, which launches the
// phone application and ends the service.
void phoneCall(void* holder)
{
    char* number = static_cast<char*>(holder);
    QrvSettings::setDialingOutFlag();
    dvkOemUiFuncs_p->notifyCallCmd(number);
    dvk_oem_mem_free(number);
}

// A done action of the record inhibitor: runs on "VR".
void phoneCallWrapper(void* holder)
{
    QrvExecuteInUiThread(phoneCall, holder, QRV_THREAD_ALWAYS_POST);
}

// A completed command the service has no action for: the dialog has said
// what it does and ended its session, so the service ends as after an exit
// instead of waiting for the watchdog with nothing left to do.
void endWithoutAction(const char* function)
{
    trace(function);
    s_log.log(WexLogInfo, "%s: nothing to do for this command.  Ending the session.", function);
    QrvExecuteInUiThread(notifyExitUIThread, nullptr, QRV_THREAD_ALWAYS_POST);
}

struct SendHolder {
    char* number;
    dvk_app_MessageType type;
};

// On "UI": the messaging application is launched with the number and the
// kind of message, and the service ends as after a call.
void sendMessage(void* holder)
{
    auto* send = static_cast<SendHolder*>(holder);
    // The session is already ending (the user said stop, or the watchdog or
    // an error closed it while the message was on its way): nothing is
    // handed over, and the closing under way ends the service.
    if (QrvServiceEnd::get().closingStarted()) {
        s_log.log(WexLogWarning, "%s: the session is closing: no message", __func__);
        dvk_oem_mem_free(send->number);
        dvk_oem_mem_free(send);
        return;
    }
    WexObject params = WexObject::object();
    params.put("number", send->number);
    params.put("messageType", static_cast<int32_t>(send->type));
    WexObject launch = WexObject::object();
    launch.put("id", "com.orvel.app.messaging");
    launch.put("params", params);
    dvk_oem_mem_free(send->number);
    dvk_oem_mem_free(send);
    // A launch the bus refused never reached the messaging application: the
    // message is not sent, and the session ends as a failed one, with its
    // chirp and a failure status, unless an end was already asked for.
    if (WexErr err = QrVoiceCmdServiceHandler::serviceSendStatic("com.orvel.applicationManager", "launch", launch)) {
        s_log.log(WexLogError, "%s: launch not sent: %s; no message", __func__, wexErrText(err));
        QrvServiceEnd::get().closingSequenceFailed();
        return;
    }
    // The messaging application takes over: a closing asked for from now on
    // ends the service without the chirp. Set here, on "UI", where the
    // closing's own step runs too, so exactly one of the two ends the session.
    DownChirpAndExit::supressDownChirp();
    s_log.log(WexLogInfo, "%s: message handed over.  Shutting down normally.", __func__);
    QrvServiceEnd::get().shutdownStart();
}

void sendMessageWrapper(void* holder)
{
    QrvExecuteInUiThread(sendMessage, holder, QRV_THREAD_ALWAYS_POST);
}

} // namespace

const dvk_app_Notifications dvkCallbacks = {
    dvk_notifyExit,   dvk_NotifyCallCmd,         dvk_NotifySendCmd, dvk_NotifyLookupCmd,
    dvk_NotifyConnectToCmd, dvk_NotifyGoToCmd,   dvk_NotifyGoToCalendarCmd, dvk_NotifyPlayCmd,
    nullptr,          dvk_NotifyCheckCmd,        nullptr,           nullptr,
    nullptr,          dvk_NotifyHelpCmd,
};

void dvk_notifyExit(dvk_app_CompletionCode code, void*)
{
    // The user's cancel and an always-available command that ends the
    // session are ordinary ends, not failures; a failure says what it was.
    if (code == DVK_APP_CANCELLED || code == DVK_APP_ALWAYS_AVAILABLE_EXIT)
        s_log.log(WexLogInfo, "%s: ended: %s", __func__, completionText(code));
    else if (code != DVK_APP_SUCCESS)
        s_log.log(WexLogError, "%s: failure.  Error was \"%s\"", __func__, completionText(code));
    // A question the user left unanswered ends the session without an
    // action, but the service did what it was asked.
    const bool failed = code != DVK_APP_SUCCESS && code != DVK_APP_CANCELLED &&
                        code != DVK_APP_ALWAYS_AVAILABLE_EXIT && code != DVK_APP_TIMED_OUT;
    QrvExecuteInUiThread(failed ? notifyFailedExitUIThread : notifyExitUIThread, nullptr, QRV_THREAD_ALWAYS_POST);
}

void dvk_NotifyCallCmd(const dvk_ucs2_Char*, const dvk_ucs2_Char*, const dvk_ucs2_Char* number,
                       void*)
{
    s_log.log(WexLogInfo, "%s: Calling selected phone number...", __func__);
    W2Ch text(number);
    if (number == nullptr || text.c_str() == nullptr) {
        s_log.log(WexLogError, "%s: the number cannot be converted; no call", __func__);
        QrvExecuteInUiThread(notifyExitUIThread, nullptr, QRV_THREAD_ALWAYS_POST);
        return;
    }
    // Without its copy the number is lost: end the session rather than
    // hand a null number on.
    char* holder = copyOf(text.c_str());
    if (holder == nullptr) {
        s_log.log(WexLogError, "%s: no memory for the number; no call", __func__);
        QrvExecuteInUiThread(notifyExitUIThread, nullptr, QRV_THREAD_ALWAYS_POST);
        return;
    }
    // The chirp is given up only where the call is handed over (on "UI"):
    // a closing that comes first, while the call waits for the inhibition,
    // places no call and must still sound its chirp.
    RecordInhibitor::S_addDoneAction(phoneCallWrapper, holder);
}

// The dialog has said "Sending" and stops there: a send that did nothing
// would leave the session hanging until the watchdog. A number goes to the
// messaging application; anything else (a group, no digit) ends the session.
void dvk_NotifySendCmd(const dvk_ucs2_Char*, const dvk_ucs2_Char*, const dvk_ucs2_Char* number,
                       const dvk_ucs2_Char*, dvk_app_MessageType type, void*)
{
    W2Ch text(number);
    // A message goes to the number itself: the pause, wait or extension a
    // call dials after it would make an address no network delivers to.
    const char* converted = number != nullptr ? text.c_str() : nullptr;
    const std::string address =
        converted != nullptr ? std::string(converted, dvk_oem_pbook_messageAddressLength(converted)) : std::string();
    const char* digits = converted != nullptr ? address.c_str() : nullptr;
    if (digits == nullptr || std::strpbrk(digits, "0123456789") == nullptr) {
        s_log.log(WexLogError, "%s: no number to send to; no message", __func__);
        QrvExecuteInUiThread(notifyExitUIThread, nullptr, QRV_THREAD_ALWAYS_POST);
        return;
    }
    s_log.log(WexLogInfo, "%s: Sending to selected phone number...", __func__);
    auto* holder = static_cast<SendHolder*>(dvk_oem_mem_alloc(sizeof(SendHolder)));
    char* copy = holder != nullptr ? copyOf(digits) : nullptr;
    if (copy == nullptr) {
        dvk_oem_mem_free(holder);
        s_log.log(WexLogError, "%s: no memory for the number; no message", __func__);
        QrvExecuteInUiThread(notifyExitUIThread, nullptr, QRV_THREAD_ALWAYS_POST);
        return;
    }
    holder->number = copy;
    holder->type = type;
    RecordInhibitor::S_addDoneAction(sendMessageWrapper, holder);
}
void dvk_NotifyLookupCmd(const dvk_ucs2_Char*, dvk_app_LookupMode, void*) { endWithoutAction(__func__); }
void dvk_NotifyConnectToCmd(const dvk_ucs2_Char*, void*) { endWithoutAction(__func__); }
void dvk_NotifyGoToCmd(const dvk_ucs2_Char*, int32_t, void*) { endWithoutAction(__func__); }
void dvk_NotifyGoToCalendarCmd(dvk_app_GoToCalendarMode, void*) { endWithoutAction(__func__); }
void dvk_NotifyPlayCmd(const dvk_ucs2_Char*, const dvk_ucs2_Char*, const dvk_ucs2_Char*,
                       const dvk_ucs2_Char*, int32_t, int32_t, int32_t, int32_t, void*) { endWithoutAction(__func__); }
void dvk_NotifyCheckCmd(dvk_app_CheckItem, void*) { endWithoutAction(__func__); }
void dvk_NotifyHelpCmd(const dvk_ucs2_Char*, int32_t, void*) { endWithoutAction(__func__); }

const char* dvk_app_Version()
{
    return nullptr;
}
