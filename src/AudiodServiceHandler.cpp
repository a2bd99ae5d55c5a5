/*
 * Sends the voice-command requests to the audio service and turns their replies into the next step
 * of the bring-up or of the session's end. The three requests go out through send and come back to
 * Result, which branches on the handler's type. An accepted activation leads to the subscription
 * through QrvBringUp, and the first status with a scenario sets the audio source, prepares capture
 * and reports back to the bring-up. The subscription's handler is shared through s_subscription,
 * so that it can be cancelled from outside.
 */
#include "src/AudiodServiceHandler.h"

#include "platform/bus/wex_service_request.h"
#include "platform/core/wex_errlog.h"
#include "src/QrVoiceCmdServiceHandler.h"
#include "src/QrvAudioControls.h"
#include "src/QrvBringUp.h"
#include "src/QrvBringupSteps.h"
#include "src/QrvLog.h"
#include "src/QrvServiceEnd.h"
#include "src/QrvSettings.h"

#include <cstring>

namespace {

WexLogger& uiLog()
{
    return QrvLog::UIthread::qrvLog;
}

constexpr const char* kService = "com.orvel.audio";

// The status subscription's handler; "UI" only.
WexRefCountedPtr<AudiodServiceHandler> s_subscription;

// The callers create the handler in the call itself, so its null check is made here once for all
// of them. The parameters are a single boolean, for example {"subscribe": true}.
WexErr send(WexService* service, const WexRefCountedPtr<AudiodServiceHandler>& handler, const char* method,
            const char* key, bool value, int replies)
{
    if (!handler)
        return WEX_THROWN(uiLog(), WexErrNoMemory);
    WexObject params = WexObject::object();
    params.put(key, value);
    WexRefCountedPtr<WexServiceRequest> request;
    if (WexErr err = WexServiceRequest::create(service, request))
        return WEX_CHECKED(uiLog(), err);
    if (WexErr err = request->send(handler->m_slot, kService, method, params, replies))
        return WEX_CHECKED(uiLog(), err);
    return WexErrNone;
}

// Both headset scenarios give the same source. An unknown name is logged and gives
// AUDIO_SOURCE_NONE, which status stores like any other path, so the bring-up still goes on.
QrvSettings::AudioSourceType audioPath(const std::string& scenario)
{
    if (scenario == "voice_command_bluetooth_sco")
        return QrvSettings::AUDIO_SOURCE_BLUETOOTH;
    if (scenario == "voice_command_back_speaker")
        return QrvSettings::AUDIO_SOURCE_HANDSET;
    if (scenario == "voice_command_headset" || scenario == "voice_command_headset_mic")
        return QrvSettings::AUDIO_SOURCE_HEADSET;
    uiLog().log(WexLogError, "bad audiod scenario setting");
    return QrvSettings::AUDIO_SOURCE_NONE;
}

// The bring-up's audio routing step.
class AudioRouting : public QrvAudioRoutingStep {
public:
    WexErr activate(WexService* service) override { return AudiodServiceHandler::activate(service); }
    WexErr subscribe(WexService* service) override { return AudiodServiceHandler::subscribe(service); }
    void cancel() override { AudiodServiceHandler::cancelSubscription(); }
};

} // namespace

template <>
QrvAudioRoutingStep& QrvSeam<QrvAudioRoutingStep>::defaultImpl()
{
    static AudioRouting impl;
    return impl;
}

WexErr AudiodServiceHandler::activate(WexService* service)
{
    return send(service, wexMakeRefCounted<AudiodServiceHandler>(ACTIVATE), "voiceCommand/control", "active", true,
                1);
}

WexErr AudiodServiceHandler::deactivate(WexService* service)
{
    return send(service, wexMakeRefCounted<AudiodServiceHandler>(DEACTIVATE), "voiceCommand/control", "active",
                false, 1);
}

WexErr AudiodServiceHandler::subscribe(WexService* service)
{
    // The earlier subscription is cancelled first, so that two of them don't both report to the
    // bring-up.
    cancelSubscription();
    s_subscription = wexMakeRefCounted<AudiodServiceHandler>(STATUS_SUBSCRIPTION);
    return send(service, s_subscription, "voiceCommand/status", "subscribe", true, WexServiceRequest::Unlimited);
}

void AudiodServiceHandler::cancelSubscription()
{
    // The local reference keeps the handler alive while its own cancel runs.
    WexRefCountedPtr<AudiodServiceHandler> old = std::move(s_subscription);
    if (old)
        old->cancel();
}

WexErr AudiodServiceHandler::Result(WexObject& reply, WexErr err)
{
    // Every error ends here with WexErrNone. Once a first status has come, an error on the
    // subscription goes no further than LogError, and the session goes on.
    if (err != WexErrNone) {
        QrVoiceCmdServiceHandler::LogError(err);
        // A refused activation, or a subscription that ends before its first
        // status, leaves capture never started and the bring-up waiting for
        // the watchdog: it ends now, as when the activation cannot be sent.
        if (m_type == ACTIVATE || (m_type == STATUS_SUBSCRIPTION && !m_statusReceived))
            QrvBringUp::audioStartFailed();
        return WexErrNone;
    }
    QrvLog::printObject(uiLog(), WexLogDebug, __func__, "audiod response", reply);
    switch (m_type) {
    case ACTIVATE:
        uiLog().log(WexLogInfo, "%s: audiod activated", __func__);
        // If the subscription can't be sent, no status will ever come, so the bring-up is told
        // now.
        if (WexErr e = QrvBringUp::AudiodSubscribe()) {
            QrvBringUp::audioStartFailed();
            return e;
        }
        return WexErrNone;
    case DEACTIVATE:
        uiLog().log(WexLogInfo, "%s: audiod deactivate", __func__);
        // The shut-down starts only once the service has confirmed that voice-command mode is off.
        QrvServiceEnd::get().shutdownStart();
        return WexErrNone;
    case STATUS_SUBSCRIPTION:
        return status(reply);
    }
    return WexErrNone;
}

WexErr AudiodServiceHandler::status(WexObject& reply)
{
    uiLog().log(WexLogInfo, "%s: audiod subscription response", __func__);
    std::string scenario;
    bool found = false;
    if (WexErr err = reply.getOptional("scenario", scenario, &found))
        return WEX_CHECKED(uiLog(), err);
    // A status without a scenario is dropped before m_statusReceived is set, so the next one can
    // still count as the first.
    if (!found) {
        uiLog().log(WexLogError, "Can't find scenario field");
        return WexErrNone;
    }
    const QrvSettings::AudioSourceType path = audioPath(scenario);
    // The comparison must come before the new path is stored. It is skipped for the first status,
    // when the stored source isn't yet this subscription's. A changed path is stored all the same,
    // despite the warning.
    if (m_statusReceived && QrvSettings::getAudioSourceType() != path)
        uiLog().log(WexLogWarning, "Audiod changing scenario in the middle of a session.  Not supported.");
    QrvSettings::setAudioSourceType(path);

    // A status without "active" counts as active and so can't end the session.
    bool active = true;
    bool activeFound = false;
    reply.getOptional("active", active, &activeFound);
    // The first status starts capture whatever its "active" says. Capture is initialised before
    // the bring-up hears that audio is ready.
    if (!m_statusReceived) {
        m_statusReceived = true;
        QrvMediaCaptureControl::get().init();
        QrvBringUp::notifyAudiodSubscrReceived();
        return WexErrNone;
    }
    // Only a later status can end the session: the exit event is recorded first, then the closing
    // sequence is asked for.
    if (activeFound && !active) {
        uiLog().log(WexLogDebug,
                    "Audiod requested exit of voice recognition mode.  Probably press/hold on volume button");
        QrVoiceCmdServiceHandler::S_setExitEventReceived();
        QrvServiceEnd::get().closingSequence();
        return WexErrNone;
    }
    uiLog().log(WexLogWarning, "Expecting only one audiod status response");
    return WexErrNone;
}
