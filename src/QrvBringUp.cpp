#include "src/QrvBringUp.h"

#include "src/DownChirpAndExit.h"
#include "src/QrVoiceCmdServiceApp.h"
#include "src/QrVoiceCmdServiceHandler.h"
#include "src/QrvBringupStart.h"
#include "src/QrvInitCheck.h"
#include "src/QrvLog.h"
#include "src/QrvResourceBundle.h"
#include "src/QrvServiceEnd.h"
#include "src/QrvSettings.h"
#include "src/QrvUiStateChange.h"
#include "src/QrvWorkQueues.h"

#include "platform/core/wex_errlog.h"

#include <exception>
#include <stdexcept>

namespace {

WexLogger& uiLog()
{
    return QrvLog::UIthread::qrvLog;
}

using Handler = QrVoiceCmdServiceHandler;

bool background()
{
    return QrvSettings::getBackgroundProcessingFlag();
}

const char* readiness(bool ready)
{
    return ready ? "ready" : "not ready";
}

// The handler, or null (logged) when the service has been shut down.
WexRefCountedPtr<Handler> singleton(const char* caller)
{
    WexRefCountedPtr<Handler> handler = Handler::S_getQrVoiceCmdServiceHandler();
    if (!handler)
        uiLog().log(WexLogWarning, "%s: no request handler (shut down).  Ignoring.", caller);
    return handler;
}

// Once the session is closing, the bring-up starts nothing more: a UI
// launched or a suite created now would only be torn down under the chirp.
bool sessionEnding(const char* caller)
{
    if (!DownChirpAndExit::closingRequested() && !QrVoiceCmdServiceApp::s_shutdownActive.load())
        return false;
    uiLog().log(WexLogDebug, "%s: the session is ending.  Nothing more starts.", caller);
    return true;
}

// The suite did not start: a contact update built nothing and a session
// never began, which the process's status says unless it was already asked
// to end.
void suiteDidNotStart(const char* caller, const char* why)
{
    QrvBringUp::backgroundUpdateFailed(why);
    if (QrVoiceCmdServiceApp::setExitFailureUnlessEnding())
        uiLog().log(WexLogError, "%s: the suite did not start: %s", caller, why);
}

void languagePackUnavailable(const char* caller)
{
    uiLog().log(WexLogError, "%s: language pack unavailable.  Exiting", caller);
    DownChirpAndExit::supressDownChirp();
    QrvServiceEnd::get().closingSequence();
}

// The handler's seams for the start of the bring-up and for initCheck.
class BringupStart : public QrvBringupStart {
public:
    void begin(Handler& handler) override { QrvBringUp::begin(handler); }
};

class InitCheck : public QrvInitCheck {
public:
    WexErr initCheck(Handler& handler) override { return QrvBringUp::initCheck(handler); }
};

} // namespace

template <>
QrvBringupStart& QrvSeam<QrvBringupStart>::defaultImpl()
{
    static BringupStart impl;
    return impl;
}

template <>
QrvInitCheck& QrvSeam<QrvInitCheck>::defaultImpl()
{
    static InitCheck impl;
    return impl;
}

void QrvBringUp::begin(Handler& handler)
{
    WEX_TRACE_FUNCTION(uiLog());
    QrvLanguageStep& language = QrvLanguageStep::get();
    if (!language.languageKnown())
        language.identify(handler.service());
    else
        languageSettingIdentified(handler);
}

void QrvBringUp::languageSettingIdentifiedStatic()
{
    if (WexRefCountedPtr<Handler> handler = singleton(__func__))
        languageSettingIdentified(*handler);
}

void QrvBringUp::languageSettingFailedStatic()
{
    // Without a handler there is no bring-up to unblock: nothing to say.
    WexRefCountedPtr<Handler> handler = Handler::S_getQrVoiceCmdServiceHandler();
    if (!handler)
        return;
    handler->m_languageFailed = true;
    // Without a language no grammar can be built: a contact update ends
    // now, failed, instead of waiting for the watchdog.
    if (background() && handler->m_state == Handler::STATE_RUNNING) {
        backgroundUpdateFailed("the locale could not be read");
        QrvServiceEnd::get().closingSequence();
        return;
    }
    // A UI that is already there created nothing while it waited for the
    // language: the suite is created now, and its creation ends the session.
    if (handler->m_uiRegistered) {
        initCheck(*handler);
        return;
    }
    // Nothing else comes: no language, no pack to check, no audio routing,
    // and no UI is launched. The session ends now, as one without a language
    // pack does (nothing was shown, so no chirp), but failed.
    if (!background() && handler->m_state == Handler::STATE_RUNNING && !sessionEnding(__func__)) {
        uiLog().log(WexLogError, "the session cannot start: the locale could not be read");
        QrVoiceCmdServiceApp::setExitFailure();
        DownChirpAndExit::supressDownChirp();
        QrvServiceEnd::get().closingSequence();
    }
}

void QrvBringUp::languageSettingIdentified(Handler& handler)
{
    WEX_TRACE_FUNCTION(uiLog());
    if (QrvLanguagePackStep::get().languagePacksInstalled()) {
        // A new count replaces one still running.
        QrvContactCountsStep::get().release();
        QrvContactCountsStep::get().start(handler.service());
        return;
    }
    QrvContactCountsStep::get().forgetVoiceData();
    watermarksSynced(handler);
}

void QrvBringUp::contactCountsDone(long long previous, long long newCount)
{
    uiLog().log(WexLogDebug, "%s: %lld %lld", __func__, previous, newCount);
    if (WexRefCountedPtr<Handler> handler = singleton(__func__))
        watermarksSynced(*handler);
}

void QrvBringUp::watermarksSynced(Handler& handler)
{
    WEX_TRACE_FUNCTION(uiLog());
    QrvContactCountsStep::get().release();
    switch (handler.m_state) {
    case Handler::STATE_LANGPACK_DOWNLOAD_BACKGROUND:
        languagePackUnavailable(__func__);
        return;
    case Handler::STATE_LANGPACK_DOWNLOAD_FOREGROUND:
        break;
    default:
        if (!QrvLanguagePackStep::get().languagePacksInstalled()) {
            languagePackUnavailable(__func__);
            return;
        }
        break;
    }
    handler.m_languageReady = true;
    loadLanguage(handler);
}

void QrvBringUp::loadLanguage(Handler& handler)
{
    WEX_TRACE_FUNCTION(uiLog());
    handler.m_languageReady = true;
    if (handler.m_audioReady)
        uiLog().log(WexLogError, "event sequence error related to audiod and language packs");
    QrvPhoneInfoStep::get().readBoardType(handler.service());
}

void QrvBringUp::loadLanguageStatic()
{
    WexRefCountedPtr<Handler> handler = singleton(__func__);
    if (!handler)
        return;
    if (handler->m_state == Handler::STATE_LANGPACK_DOWNLOAD_BACKGROUND) {
        QrvServiceEnd::get().shutdownStart();
        return;
    }
    loadLanguage(*handler);
}

void QrvBringUp::boardTypeSettingRead()
{
    WEX_TRACE_FUNCTION(uiLog());
    if (WexRefCountedPtr<Handler> handler = singleton(__func__))
        QrvPhoneInfoStep::get().readLastOutgoingCall(handler->service());
}

void QrvBringUp::outgoingCallGetterdone()
{
    WEX_TRACE_FUNCTION(uiLog());
    WexRefCountedPtr<Handler> handler = singleton(__func__);
    if (!handler)
        return;
    if (background()) {
        initCheck(*handler);
        return;
    }
    // A closing session switches no audio routing on: only its status
    // subscription, cancelled by the shut-down, would switch it back.
    if (sessionEnding(__func__))
        return;
    if (AudiodActivate(*handler) != WexErrNone)
        audioStartFailed();
}

void QrvBringUp::audioStartFailed()
{
    uiLog().log(WexLogError, "Audio start failure.  Exiting...");
    // The session never listened: the launcher is told it failed, unless an
    // end was already asked for.
    QrvServiceEnd::get().shutdownStartFailed();
}

WexErr QrvBringUp::AudiodActivate(Handler& handler)
{
    WEX_TRACE_FUNCTION(uiLog());
    if (WexErr err = QrvAudioRoutingStep::get().activate(handler.service()))
        return WEX_CHECKED(uiLog(), err);
    return WexErrNone;
}

WexErr QrvBringUp::AudiodSubscribe()
{
    WEX_TRACE_FUNCTION(uiLog());
    WexRefCountedPtr<Handler> handler = singleton(__func__);
    if (!handler)
        return WexErrNone;
    if (WexErr err = QrvAudioRoutingStep::get().subscribe(handler->service()))
        return WEX_CHECKED(uiLog(), err);
    return WexErrNone;
}

void QrvBringUp::notifyAudiodSubscrReceived()
{
    WEX_TRACE_FUNCTION(uiLog());
    WexRefCountedPtr<Handler> handler = singleton(__func__);
    if (!handler)
        return;
    handler->m_audioReady = true;
    startUI(*handler, QrvUiStep::REASON_SESSION_START);
}

void QrvBringUp::startUI(Handler& handler, QrvUiStep::Reason_E reason)
{
    WEX_TRACE_FUNCTION(uiLog());
    if (sessionEnding(__func__))
        return;
    if (handler.m_uiRegistered) {
        QrvUiStateChange::get().toNeither();
        initCheck(handler);
        return;
    }
    if (handler.m_uiLaunchRequested) {
        uiLog().log(WexLogError, "Internal download state inconsistency.  Ignoring startVoiceCommand primitive. %d %d",
                    1, handler.m_uiRegistered ? 1 : 0);
        return;
    }
    handler.m_uiLaunchRequested = true;
    QrvUiStep::get().launch(handler.service(), reason);
}

bool QrvBringUp::bringupComplete(const Handler& handler)
{
    return handler.m_uiRegistered && handler.m_languageReady && handler.m_audioReady && handler.m_uiSubscription &&
           handler.m_suiteReady;
}

WexErr QrvBringUp::initCheck(Handler& handler)
{
    WEX_TRACE_FUNCTION(uiLog());
    if (sessionEnding(__func__))
        return WexErrNone;
    // The handler must outlive a closing sequence started from here.
    WexRefCountedPtr<Handler> keep(&handler);
    uiLog().log(WexLogDebug, "language:\t%s", readiness(handler.m_languageReady));
    uiLog().log(WexLogDebug, "audio:\t%s", readiness(handler.m_audioReady));
    uiLog().log(WexLogDebug, "UI(subscription):\t%s", readiness(static_cast<bool>(handler.m_uiSubscription)));
    uiLog().log(WexLogDebug, "dravik:\t%s",
                handler.m_suiteReady ? "ready" : handler.m_suiteStarting ? "starting" : "not ready");

    if (handler.m_suiteReady && background()) {
        QrvServiceEnd::get().closingSequence();
        return WexErrNone;
    }

    // Callers are bus methods and completions on the main loop: a failure to
    // start the suite must end the session here, not unwind through GLib.
    try {
        startVRThread(handler);
    } catch (const std::exception& e) {
        uiLog().log(WexLogError, "%s", e.what());
        suiteDidNotStart(__func__, e.what());
        QrvServiceEnd::get().closingSequence();
        return WexErrNone;
    }

    if (background())
        return WexErrNone;

    if (bringupComplete(handler) && !handler.m_cmdRecogStarted) {
        handler.m_cmdRecogStarted = true;
        uiLog().log(WexLogDebug, "calling dvk_app_startCmdRecog()...");
        if (QrvSuiteStep::get().startCmdRecog() != 0) {
            uiLog().log(WexLogError, "dvk_app_startCmdRecog() failed.");
            // No dialog will run, and nothing else ends a session that never
            // began: it ends now, as one whose suite did not start, rather
            // than leave the user in front of a screen until the watchdog.
            QrVoiceCmdServiceApp::setExitFailure();
            QrvServiceEnd::get().closingSequence();
            return WexErrNone;
        }
        // The contacts' location names come from the resource bundle; loaded
        // here while the user speaks, it is not loaded after the words.
        QrvExecuteInUiThread([](void*) { QrvResourceBundleNS::QrvGetResourceBundle(); }, nullptr,
                             QRV_THREAD_ALWAYS_POST);
    }
    return WexErrNone;
}

void QrvBringUp::startVRThread(Handler& handler)
{
    if (handler.m_suiteStarting)
        return;
    // The suite reads the session's language as it is created, and in the
    // background the contact counts' verdict on the grammar update: a UI
    // that subscribes before the language is settled must not create it
    // early. The chain comes back here once the language is ready.
    if (!handler.m_languageReady && !handler.m_languageFailed) {
        uiLog().log(WexLogDebug, "%s: language not settled yet.  The suite waits.", __func__);
        return;
    }
    handler.m_suiteStarting = true;
    uiLog().log(WexLogDebug, "initializing dravik...");
    if (QrvSuiteStep::get().create(app_create_notify, &handler) != 0)
        throw std::runtime_error("failure starting Dravik");
    uiLog().log(WexLogDebug, "dvk_app_create() done");
}

void QrvBringUp::app_create_notify(dvk_app_CompletionCode code, void*)
{
    WEX_TRACE_FUNCTION(uiLog());
    // The report may come after the final shut-down released the handler
    // its context points to: only the live singleton is used.
    WexRefCountedPtr<Handler> handler = singleton(__func__);
    if (!handler)
        return;

    const char* text = nullptr;
    switch (static_cast<int32_t>(code)) {
    case DVK_APP_INCOMPLETE_START:
    case DVK_APP_INCOMPLETE:
        uiLog().log(WexLogDebug, "INCOMPLETE.  Continuing...");
        return;
    case DVK_APP_SUCCESS:
        uiLog().log(WexLogDebug, "Dravik done starting!");
        handler->setVRThreadActiveFlag();
        initCheck(*handler);
        return;
    case DVK_APP_ABORTED: text = "ERROR: Aborted"; break;
    case DVK_APP_TIMED_OUT: text = "ERROR: timed out"; break;
    case DVK_APP_INVALID_LANGUAGE: text = "ERROR: invalid language"; break;
    case DVK_APP_NO_MEMORY: text = "ERROR: No memory"; break;
    case DVK_APP_CANCELLED: text = "ERROR: Cancelled"; break;
    case DVK_APP_ALREADY_CREATED: text = "ERROR: already created"; break;
    case DVK_APP_USER_EXIT: text = "User request to exit"; break;
    case DVK_APP_UPDATE_FAILED:
        // No grammar was stored: the process ends reporting the failure.
        text = "ERROR: grammar update failed";
        QrVoiceCmdServiceApp::setExitFailure();
        break;
    default: return;
    }
    uiLog().log(WexLogDebug, "%s", text);
    // A suite that could not start built no grammar; a stop or a cancel was asked for.
    if (code != DVK_APP_CANCELLED && code != DVK_APP_USER_EXIT && code != DVK_APP_UPDATE_FAILED)
        suiteDidNotStart(__func__, text);
    QrvServiceEnd::get().closingSequence();
}

void QrvBringUp::backgroundUpdateFailed(const char* why)
{
    WexRefCountedPtr<Handler> handler = Handler::S_getQrVoiceCmdServiceHandler();
    if (!handler || handler->m_state != Handler::STATE_RUNNING || !background() || handler->m_suiteReady)
        return;
    if (QrVoiceCmdServiceApp::setExitFailureUnlessEnding())
        uiLog().log(WexLogError, "the contact update failed: %s", why);
}

void QrvBringUp::bringUpStalled(const char* why)
{
    backgroundUpdateFailed(why);
    WexRefCountedPtr<Handler> handler = Handler::S_getQrVoiceCmdServiceHandler();
    if (!handler || handler->m_state != Handler::STATE_RUNNING || background() || handler->m_cmdRecogStarted)
        return;
    if (QrVoiceCmdServiceApp::setExitFailureUnlessEnding())
        uiLog().log(WexLogError, "the session never started: %s", why);
}
