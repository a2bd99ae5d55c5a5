#include "src/QrVoiceCmdServiceHandler.h"

#include "oem/dvk_oem_settings.h"
#include "oem/dvk_oem_ui.h"
#include "oem/dvk_oem_watchdog.h"
#include "platform/bus/wex_service_request.h"
#include "platform/core/wex_errlog.h"
#include "src/QrvBringupStart.h"
#include "src/QrvInitCheck.h"
#include "src/QrvLangSettingGetter.h"
#include "src/QrvLangPackDownloadStart.h"
#include "src/QrvLog.h"
#include "src/QrvServiceEnd.h"
#include "src/QrvSettings.h"
#include "src/QrvSuiteUiEvent.h"
#include "src/QrvUiStateChange.h"
#include "src/QrvWatchdog.h"

#include <new>
#include <string>

WexRefCountedPtr<QrVoiceCmdServiceHandler> QrVoiceCmdServiceHandler::s_qrVoiceCmdServiceHandler;

namespace {

WexLogger& uiLog()
{
    return QrvLog::UIthread::qrvLog;
}

// A request taken but not acted on: a success that says why.
WexErr replyIgnored(WexServiceMessage* message, const char* why)
{
    WexObject info = WexObject::object();
    if (WexErr err = info.put("info", why))
        return WEX_CHECKED(uiLog(), err);
    if (WexErr err = message->reply(info))
        return WEX_CHECKED(uiLog(), err);
    return WexErrNone;
}

using Handler = QrVoiceCmdServiceHandler;

const WexService::CategoryHandler::Method s_methods[] = {
    WexService::CategoryHandler::method("syncDone", &Handler::syncDone),
    WexService::CategoryHandler::method("startVoiceCommand", &Handler::StartVoiceCommand),
    WexService::CategoryHandler::method("stopVoiceCommand", &Handler::StopVoiceCommand),
    WexService::CategoryHandler::method("registerUI", &Handler::registerUI),
    WexService::CategoryHandler::method("UIevent", &Handler::UIevent),
    {},
};

// Every method logs what it was sent before acting.
void logReceived(WexServiceMessage* message)
{
    QrvLog::printObject(uiLog(), WexLogInfo, message->method(), "message received", message->payload());
}

} // namespace

const char* QrVoiceCmdServiceHandler::stateName(int state)
{
    switch (state) {
    case STATE_INITIALIZED: return "STATE_INITIALIZED";
    case STATE_LANGPACK_DOWNLOAD_FOREGROUND: return "STATE_LANGPACK_DOWNLOAD_FOREGROUND";
    case STATE_LANGPACK_DOWNLOAD_BACKGROUND: return "STATE_LANGPACK_DOWNLOAD_BACKGROUND";
    case STATE_RUNNING: return "STATE_RUNNING";
    }
    return "unknown";
}

QrVoiceCmdServiceHandler::QrVoiceCmdServiceHandler(WexSornaService& service) : m_service(&service) {}

QrVoiceCmdServiceHandler::~QrVoiceCmdServiceHandler()
{
    // The subscription refers to this handler: it must not report to it later.
    if (m_uiSubscription)
        m_uiSubscription->cancel();
}

WexRefCountedPtr<QrVoiceCmdServiceHandler> QrVoiceCmdServiceHandler::newService(WexSornaService& service)
{
    if (s_qrVoiceCmdServiceHandler) {
        uiLog().log(WexLogError, "Service already running");
        // The running handler and whatever it was doing are dropped as the
        // process ends: that is no success to report.
        QrvServiceEnd::get().shutdownStartFailed();
    }
    auto* handler = new (std::nothrow) QrVoiceCmdServiceHandler(service);
    if (handler == nullptr)
        return {};
    s_qrVoiceCmdServiceHandler = WexRefCountedPtr<QrVoiceCmdServiceHandler>(handler);
    return s_qrVoiceCmdServiceHandler;
}

WexRefCountedPtr<QrVoiceCmdServiceHandler> QrVoiceCmdServiceHandler::S_getQrVoiceCmdServiceHandler()
{
    return s_qrVoiceCmdServiceHandler;
}

WexErr QrVoiceCmdServiceHandler::Init()
{
    if (WexErr err = addMethods(s_methods, false))
        return WEX_CHECKED(uiLog(), err);
    // The porting layer's long file work counts as a sign of life.
    dvkOemSetAlivePing(&QrvWatchdog::iAmAlive);
    // The porting layer's settings follow the session's language.
    dvkOemSettingsSetLanguageSource(&QrvLangSettingGetter::getCurrentLanguage);
    QrvWatchdog::start();
    return WexErrNone;
}

bool QrVoiceCmdServiceHandler::isRunningInForeground() const
{
    return m_state == STATE_LANGPACK_DOWNLOAD_FOREGROUND || m_state == STATE_RUNNING;
}

WexErr QrVoiceCmdServiceHandler::badState(WexServiceMessage* message, const char* caller)
{
    if (WexErr err = message->replyError(WexErrBadState, "Bad state"))
        return WEX_CHECKED(uiLog(), err);
    uiLog().log(WexLogError, "%s: bad state", caller);
    // The request was refused and the process ends without doing what it was
    // asked: the launcher is told it failed, unless an end was already asked for.
    QrvServiceEnd::get().shutdownStartFailed();
    return WexErrNone;
}

// ---- bus methods ------------------------------------------------------------

WexErr QrVoiceCmdServiceHandler::syncDone(WexServiceMessage* message)
{
    WEX_TRACE_FUNCTION(uiLog());
    logReceived(message);
    return StartCommon(message, false);
}

WexErr QrVoiceCmdServiceHandler::StartVoiceCommand(WexServiceMessage* message)
{
    WEX_TRACE_FUNCTION(uiLog());
    logReceived(message);
    std::string source;  // required, not used
    if (WexErr err = message->payload().get("source", source))
        return WEX_CHECKED(uiLog(), err);
    return StartCommon(message, true);
}

WexErr QrVoiceCmdServiceHandler::StartCommon(WexServiceMessage* message, bool foreground)
{
    // The process is already ending (a stop, an error or the watchdog came
    // first): nothing would start, so the caller is not told that it did.
    if (QrvServiceEnd::get().closingStarted()) {
        uiLog().log(WexLogInfo, "%s: the service is ending.  Ignoring request.", __func__);
        return replyIgnored(message, "ignored: exiting");
    }
    if (m_state == STATE_LANGPACK_DOWNLOAD_FOREGROUND || m_state == STATE_RUNNING) {
        uiLog().log(WexLogInfo, "%s: already running.  Ignoring request.", __func__);
        return replyIgnored(message, "ignored: already running");
    }
    if (WexErr err = message->reply())
        return WEX_CHECKED(uiLog(), err);
    // Only an accepted request makes the service a foreground session: a
    // refused one must not turn a running background update around.
    if (foreground)
        QrvSettings::setBackgroundProcessingFlag(false);
    if (m_state == STATE_INITIALIZED) {
        uiLog().log(WexLogInfo, "%s: m_state = STATE_INITIALIZED", __func__);
        m_state = STATE_RUNNING;
    } else {
        uiLog().log(WexLogInfo, "%s: m_state=%d", __func__, m_state);
    }
    QrvBringupStart::get().begin(*this);
    return WexErrNone;
}

WexErr QrVoiceCmdServiceHandler::StopVoiceCommand(WexServiceMessage* message)
{
    WEX_TRACE_FUNCTION(uiLog());
    uiLog().log(WexLogNotice, "%s", message->method());
    WexErr err = m_state != STATE_INITIALIZED ? message->reply()
                                              : message->replyError(WexErrNotRunning, "merrowind wasn't running");
    if (err)
        return WEX_CHECKED(uiLog(), err);
    // The session is over, as when audio routing ends it: an event the UI
    // sends during the closing (a tap that would go on to place a call) no
    // longer reaches the suite.
    if (m_state != STATE_INITIALIZED)
        m_exitEventReceived = true;
    QrvServiceEnd::get().closingSequence();
    return WexErrNone;
}

WexErr QrVoiceCmdServiceHandler::registerUI(WexServiceMessage* message)
{
    WEX_TRACE_FUNCTION(uiLog());
    logReceived(message);
    if (m_state == STATE_INITIALIZED)
        return badState(message, __func__);

    if (m_uiSubscription)
        uiLog().log(WexLogWarning, "UI subscription already received.  Replacing it with new subscription.");
    auto subscription = wexMakeRefCounted<QrvUiSubscription>(*this, message);
    if (!subscription)
        return WEX_THROWN(uiLog(), WexErrNoMemory);
    // Only a UI that can be reached counts as registered.
    m_uiRegistered = true;
    // The replaced subscriber is told it is done, as at the end of a session:
    // it would otherwise wait for display requests that go to the new one.
    closeUiSubscription();
    m_uiSubscription = subscription;

    if (WexErr err = message->reply())
        return WEX_CHECKED(uiLog(), err);

    switch (m_state) {
    case STATE_LANGPACK_DOWNLOAD_FOREGROUND:
        break;
    case STATE_LANGPACK_DOWNLOAD_BACKGROUND:
        m_state = STATE_LANGPACK_DOWNLOAD_FOREGROUND;
        uiLog().log(WexLogDebug, "m_state = STATE_LANGPACK_DOWNLOAD_FOREGROUND");
        break;
    case STATE_RUNNING:
        QrvWatchdog::iAmAlive();
        QrvUiStateChange::get().toInitializing();
        QrvInitCheck::get().initCheck(*this);
        break;
    }
    return WexErrNone;
}

WexErr QrVoiceCmdServiceHandler::UIevent(WexServiceMessage* message)
{
    WEX_TRACE_FUNCTION(uiLog());
    logReceived(message);
    if (m_state == STATE_INITIALIZED || !m_suiteReady)
        return badState(message, __func__);

    QrvWatchdog::iAmAlive();
    int32_t event = 0;
    int32_t index = 0;
    if (WexErr err = message->payload().get("event", event))
        return WEX_CHECKED(uiLog(), err);
    if (WexErr err = message->payload().get("index", index))
        return WEX_CHECKED(uiLog(), err);
    uiLog().log(WexLogDebug, "event=%d index=%d", event, index);

    // The suite takes a negative item index for select or set-focus as a
    // programming error and stops the process: from the bus it is bad input.
    // A select past the items of the screen shown would be dropped by the
    // dialog: the user interface is told, not answered as if it had worked.
    // A set-focus there, where menus are read out, would stop the listening
    // to read out nothing and hold an item that does not exist for a later
    // "select the item read out": it is refused the same way.
    const int32_t selectable = DvkOemUI::selectableItems();
    const bool itemEvent = event == QrvSuiteUiEvent::EVENT_SELECT || event == QrvSuiteUiEvent::EVENT_SET_FOCUS;
    const bool pastTheScreen = itemEvent && selectable >= 0 && index >= selectable;
    if ((index < 0 && itemEvent) || pastTheScreen) {
        if (pastTheScreen)
            uiLog().log(WexLogWarning, "%s: event %d for item %d of a screen of %d items: refused", __func__, event,
                        index, selectable);
        else
            uiLog().log(WexLogWarning, "%s: event %d needs an item index, got %d: refused", __func__, event, index);
        if (WexErr err = message->replyError(WexErrInvalidArg, "invalid index for this event"))
            return WEX_CHECKED(uiLog(), err);
        return WexErrNone;
    }
    // Yes or no where the screen asks nothing would be dropped the same way.
    if ((event == QrvSuiteUiEvent::EVENT_YES || event == QrvSuiteUiEvent::EVENT_NO) && !DvkOemUI::yesNoOffered()) {
        uiLog().log(WexLogWarning, "%s: event %d where no yes or no is asked: refused", __func__, event);
        if (WexErr err = message->replyError(WexErrInvalidArg, "no question for this event"))
            return WEX_CHECKED(uiLog(), err);
        return WexErrNone;
    }

    // Every closing ends the session for the UI, not only a stop or audio
    // routing's end: after the watchdog or a suite error began it, a tap
    // reaching the suite could still go on to place a call.
    if (QrvServiceEnd::get().closingStarted())
        m_exitEventReceived = true;
    if (m_exitEventReceived) {
        uiLog().log(WexLogNotice, "Exit event received previously.  Ignoring this event (%d %d)", event, index);
        // The event is dropped, but the UI's call still waits for its answer:
        // left unanswered it would hang there until the bus timed it out.
        return replyIgnored(message, "ignored: exiting");
    }
    if (event == QrvSuiteUiEvent::EVENT_EXIT)
        m_exitEventReceived = true;

    if (!QrvSuiteUiEvent::get().sendEvent(event, index)) {
        // A lost exit would leave a session that ignores every later event:
        // it ends here instead. Any other event is answered as not taken.
        if (event == QrvSuiteUiEvent::EVENT_EXIT) {
            QrvServiceEnd::get().closingSequence();
        } else {
            if (WexErr err = message->replyError(WexErrNoMemory, "event not delivered"))
                return WEX_CHECKED(uiLog(), err);
            return WexErrNone;
        }
    }
    if (WexErr err = message->reply())
        return WEX_CHECKED(uiLog(), err);
    return WexErrNone;
}

// ---- operations no bus method reaches ---------------------------------------

WexErr QrVoiceCmdServiceHandler::setLogLevel(WexServiceMessage* message)
{
    WEX_TRACE_FUNCTION(uiLog());
    logReceived(message);
    if (m_state == STATE_INITIALIZED)
        return badState(message, __func__);
    QrvWatchdog::iAmAlive();
    std::string level;
    if (WexErr err = message->payload().get("level", level))
        return WEX_CHECKED(uiLog(), err);
    if (WexErr err = message->reply())
        return WEX_CHECKED(uiLog(), err);
    uiLog().log(WexLogDebug, "log level set to ...%s", level.c_str());
    return WexErrNone;
}

WexErr QrVoiceCmdServiceHandler::rebuild(WexServiceMessage* message)
{
    WEX_TRACE_FUNCTION(uiLog());
    logReceived(message);
    if (WexErr err = message->reply())
        return WEX_CHECKED(uiLog(), err);
    if (m_state == STATE_INITIALIZED) {
        uiLog().log(WexLogInfo, "m_state = STATE_INITIALIZED");
        m_state = STATE_RUNNING;
        QrvBringupStart::get().begin(*this);
    }
    return WexErrNone;
}

WexErr QrVoiceCmdServiceHandler::downloadTicket(WexServiceMessage* message)
{
    WEX_TRACE_FUNCTION(uiLog());
    logReceived(message);
    if (m_state == STATE_INITIALIZED)
        return badState(message, __func__);
    int64_t ticket = 0;
    std::string action;
    if (WexErr err = message->payload().get("ticket", ticket))
        return WEX_CHECKED(uiLog(), err);
    if (WexErr err = message->payload().get("action", action))
        return WEX_CHECKED(uiLog(), err);

    if (action == "started") {
        uiLog().log(WexLogDebug, "Received download ticket (%lld) from UI", static_cast<long long>(ticket));
        if (WexErr err = message->reply())
            return WEX_CHECKED(uiLog(), err);
        m_state = STATE_LANGPACK_DOWNLOAD_FOREGROUND;
        uiLog().log(WexLogDebug, "m_state = STATE_LANGPACK_DOWNLOAD_FOREGROUND");
        QrvLangPackDownloadStart::get().run(*this, ticket);
        return WexErrNone;
    }
    if (action == "user canceled") {
        if (WexErr err = message->reply())
            return WEX_CHECKED(uiLog(), err);
        return WexErrNone;
    }
    if (WexErr err = message->replyError(WexErrUnexpectedAction, "expected \"started\" or \"user canceled\""))
        return WEX_CHECKED(uiLog(), err);
    return WexErrNone;
}

// ---- the UI subscription ----------------------------------------------------

void QrVoiceCmdServiceHandler::releaseUiSubscription()
{
    // The old message keeps the subscription alive while it listens for a
    // cancel: stop listening, or a later cancel of a replaced subscription
    // would end the session.
    WexRefCountedPtr<QrvUiSubscription> old = std::move(m_uiSubscription);
    if (old)
        old->cancel();
}

void QrVoiceCmdServiceHandler::closeUiSubscription()
{
    WexRefCountedPtr<QrvUiSubscription> subscription = m_uiSubscription;
    releaseUiSubscription();
    if (!subscription)
        return;
    WexServiceMessage* message = subscription->msg();
    if (message == nullptr || message->isCancelled())
        return;
    uiLog().log(WexLogDebug, "cancelling UI subscription...");
    if (WexErr err = message->replyError(WexErrNone, ""))
        WEX_CAUGHT(uiLog(), err);
}

WexErr QrVoiceCmdServiceHandler::UIexited()
{
    WEX_TRACE_FUNCTION(uiLog());
    WexRefCountedPtr<QrVoiceCmdServiceHandler> keep(this);
    if (m_state == STATE_LANGPACK_DOWNLOAD_FOREGROUND) {
        m_state = STATE_LANGPACK_DOWNLOAD_BACKGROUND;
        uiLog().log(WexLogDebug, "m_state = STATE_LANGPACK_DOWNLOAD_BACKGROUND");
        releaseUiSubscription();
    } else if (m_suiteReady) {
        if (!QrvSuiteUiEvent::get().sendEvent(QrvSuiteUiEvent::EVENT_EXIT, 0))
            QrvServiceEnd::get().closingSequence();
    } else {
        QrvServiceEnd::get().closingSequence();
    }
    return WexErrNone;
}

WexErr QrVoiceCmdServiceHandler::UISubscriptionCancel()
{
    WexRefCountedPtr<QrVoiceCmdServiceHandler> handler = s_qrVoiceCmdServiceHandler;
    if (!handler || !handler->m_uiSubscription)
        return WexErrNone;
    handler->closeUiSubscription();
    return WexErrNone;
}

WexErr QrVoiceCmdServiceHandler::uiRequestNoNesting(WexObject& request, const char* command)
{
    WexRefCountedPtr<QrVoiceCmdServiceHandler> handler = s_qrVoiceCmdServiceHandler;
    if (!handler) {
        uiLog().log(WexLogError, "s_qrVoiceCmdServiceHandler is 0");
        return WexErrNone;
    }
    if (!handler->m_uiSubscription) {
        std::string json;
        if (request.toJson(json) != WexErrNone)
            json = "?";
        uiLog().log(WexLogError, "s_qrVoiceCmdServiceHandler->m_uiSubscription is 0.  command=%s {%s}",
                    command != nullptr ? command : "", json.c_str());
        return WexErrNone;
    }
    WexRefCountedPtr<QrvUiSubscription> subscription = handler->m_uiSubscription;
    WexServiceMessage* message = subscription->msg();
    if (message == nullptr) {
        uiLog().log(WexLogError, "s_qrVoiceCmdServiceHandler->m_uiSubscription->msg() is 0");
        return WexErrNone;
    }
    if (WexErr err = request.put(WexServiceMessage::ReturnValueKey, true))
        return WEX_CHECKED(uiLog(), err);
    if (WexErr err = request.put("command", command != nullptr ? command : ""))
        return WEX_CHECKED(uiLog(), err);
    QrvLog::printObject(uiLog(), WexLogDebug, __func__, request);
    if (WexErr err = message->reply(request))
        return WEX_CHECKED(uiLog(), err);
    return WexErrNone;
}

// ---- outgoing requests ------------------------------------------------------

WexErr QrVoiceCmdServiceHandler::serviceSend(const char* service, const char* method, const WexObject& params,
                                             int replies)
{
    WexRefCountedPtr<WexServiceRequest> request;
    if (WexErr err = WexServiceRequest::create(m_service, request))
        return WEX_CHECKED(uiLog(), err);
    if (uiLog().isEnabled(WexLogDebug)) {
        WexObject what = WexObject::object();
        what.put("service", service != nullptr ? service : "");
        what.put("method", method != nullptr ? method : "");
        what.put("params", params);
        QrvLog::printObject(uiLog(), WexLogDebug, __func__, what);
    }
    auto handler = wexMakeRefCounted<SendHandler>();
    if (!handler)
        return WEX_THROWN(uiLog(), WexErrNoMemory);
    if (WexErr err = request->send(handler->m_slot, service, method, params, replies))
        return WEX_CHECKED(uiLog(), err);
    return WexErrNone;
}

WexErr QrVoiceCmdServiceHandler::serviceSendStatic(const char* service, const char* method, const WexObject& params)
{
    WexRefCountedPtr<QrVoiceCmdServiceHandler> handler = s_qrVoiceCmdServiceHandler;
    if (!handler) {
        uiLog().log(WexLogError, "ERROR in %s: s_qrVoiceCmdServiceHandler is 0", __func__);
        // Nothing went out: a caller told otherwise would report the launch
        // as handed over.
        return WexErrBadState;
    }
    return handler->serviceSend(service, method, params, 1);
}

WexErr QrVoiceCmdServiceHandler::SendHandler::SendResult(WexObject& reply, WexErr err)
{
    if (err != WexErrNone) {
        LogError(err);
        return WexErrNone;
    }
    if (uiLog().isEnabled(WexLogDebug)) {
        std::string json;
        if (reply.toJson(json) != WexErrNone)
            json = "?";
        uiLog().log(WexLogDebug, "send success, response: %s", json.c_str());
    }
    return WexErrNone;
}

void QrVoiceCmdServiceHandler::SendHandler::handleCancel(const WexSlotBase&)
{
    uiLog().log(WexLogDebug, "%s: request ended without a reply", __func__);
}

void QrVoiceCmdServiceHandler::LogError(WexErr err)
{
    uiLog().log(WexLogDebug, "send failed: %s", wexErrText(err));
}

// ---- statics of the session's end -------------------------------------------

void QrVoiceCmdServiceHandler::S_setExitEventReceived()
{
    if (s_qrVoiceCmdServiceHandler)
        s_qrVoiceCmdServiceHandler->m_exitEventReceived = true;
}

void QrVoiceCmdServiceHandler::shutdown()
{
    uiLog().log(WexLogTrace, "%s: entered", __func__);
    WexRefCountedPtr<QrVoiceCmdServiceHandler> handler = std::move(s_qrVoiceCmdServiceHandler);
    if (!handler)
        return;
    // The service is going away: a UI still subscribed gets the same closing
    // reply as after the suite's exit. Callers do not notice a service that
    // leaves the bus, so without it the UI would wait on the subscription
    // (and go on showing the session) for ever.
    handler->closeUiSubscription();
}
