/*
 * Runs voice capture as a state machine that turns the media library's change reports into
 * one-shot callbacks for whoever asked to start or stop. The manager's statics create one client
 * and one connector on first use. The connector passes bus events to the client, which loads the
 * capture object, waits for it to report ready, creates the pipe and starts recording into it. A
 * start that comes too early is remembered until the ready report. Shut-down completes when the
 * library's disconnect comes back through the connector, and a disconnect nobody asked for ends
 * the session instead.
 */
#include "src/MediaRecorderService.h"

#include "platform/core/wex_root.h"
#include "src/QrVoiceCmdServiceApp.h"
#include "src/QrvAudioUi.h"
#include "src/QrvLog.h"
#include "src/QrvServiceEnd.h"
#include "src/QrvWorkQueues.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

WexLogger& recordLog()
{
    return QrvLog::UIthread::qrvLogRecord;
}

WexLogger& managerLog()
{
    return QrvLog::UIthread::qrvLog;
}

constexpr const char* kWaveMime = "audio/vnd.wave";
constexpr uint32_t kRate = 8000;
constexpr float kCaptureSeconds = 600.0f;

// initPimpl creates these two together. The connector points back at the client with a raw pointer
// while the client shares ownership of the connector, so the client's destructor can still clear
// that pointer. Shut-down drops the client first and keeps the connector until the disconnect has
// been handled.
std::shared_ptr<MediaRecorderSornaConnector> mediaRecorderSornaConnector;
std::shared_ptr<MediaRecorderService> mediaRecorderService;
// Non-null means a shut-down was asked for; that is how shutdownCallback tells an expected
// disconnect from a lost capture service.
MediaRecorderManager::DoneCallback mediaServerDoneCallback = nullptr;
// The shut-down's completion has run: a second disconnect reports nothing.
bool mediaServerDone = false;
// The capture service went away before the shut-down: none will answer it.
bool mediaServerGone = false;

std::string pipePath()
{
    return wexRootPath(MediaRecorderService::namedPipeFileName);
}

// For log lines: where pointers are wider than int the upper bits are dropped, so the number can't
// be turned back into a pointer.
template <class F>
int asInt(F* pointer)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(pointer));
}

} // namespace

// ---- connector ----

void MediaRecorderSornaConnector::connected()
{
    // The pointer is null before registration and again once the client's destructor has cleared
    // it, while the connector may live on.
    if (m_service != nullptr)
        m_service->connected();
}

QbOrvelService* MediaRecorderSornaConnector::connectToBus()
{
    return m_service != nullptr ? m_service->connectToBus() : nullptr;
}

void MediaRecorderSornaConnector::disconnected()
{
    // shutdownCallback drops the file-scope reference to this connector, so it is handed to the UI
    // thread instead of being called directly from the connector's own method.
    QrvExecuteInUiThread(MediaRecorderManager::shutdownCallback, nullptr, QRV_THREAD_ALWAYS_POST);
}

// ---- client ----

void MediaRecorderService::Pending::run()
{
    // The slot is emptied before the call, so a callback may store a new one in the same slot
    // without losing it, and a nested run finds nothing to repeat.
    Callback callback = fn;
    void* argument = context;
    fn = nullptr;
    context = nullptr;
    if (callback != nullptr)
        callback(argument);
}

MediaRecorderService::MediaRecorderService(std::shared_ptr<MediaRecorderSornaConnector> connector)
    : m_connector(std::move(connector))
{
    WexSornaService* service = QrVoiceCmdServiceApp::getSornaService();
    m_bus = service != nullptr ? service->getService() : nullptr;
    // Construction goes on without a bus; connectToBus then hands the library a null service.
    if (m_bus == nullptr)
        recordLog().log(WexLogError, "Attempt to create Media object before service is ready");
    // The audio format stays unset here: connected takes a missing one as a sign that loading
    // can't begin yet.
    m_loadOptions = std::make_shared<media::LoadOptions>();
    m_loadOptions->imageFormat = std::make_shared<media::CaptureFormat>();
    m_loadOptions->videoFormat = std::make_shared<media::CaptureFormat>();
}

MediaRecorderService::~MediaRecorderService()
{
    if (m_connector)
        m_connector->registerMediaRecorderService(nullptr);
    // A start that never came to run owns its record.
    if (m_init.fn == InitAndStartCallbackContext::initAndStartCallback)
        delete static_cast<InitAndStartCallbackContext*>(m_init.context);
    ::unlink(pipePath().c_str());
}

void MediaRecorderService::init(Callback cb, void* context)
{
    recordLog().log(WexLogInfo, "%s", __func__);
    if (mSornaMediaCapture) {
        // A second capture object would leave the first one writing.
        recordLog().log(WexLogDebug, "%s: capture object exists already", __func__);
        // A callback already waiting keeps its place, because it may own the heap record of a
        // start that has not run yet.
        if (m_init.fn == nullptr)
            m_init = Pending{cb, context};
        return;
    }
    // Stored before the listener is attached, so a ready report finds the callback in place.
    m_init = Pending{cb, context};
    mSornaMediaCapture = media::MediaClient::createSornaMediaCapture(m_connector);
    if (mSornaMediaCapture)
        mSornaMediaCapture->addListener(this);
    // Called directly so that the device is set without waiting for the library to report a device
    // change.
    captureDevicesChanged();
}

void MediaRecorderService::start(Callback startDone, void* startDoneContext, Callback started, void* startedContext)
{
    recordLog().log(WexLogInfo, "%s", __func__);
    // The two callbacks mark different moments: startDone runs once the pipe exists and the
    // capture has been asked for, started when the library reports the capture running.
    m_startDone = Pending{startDone, startDoneContext};
    if (m_peerGone) {
        // The recorder waits for this; with no capture it then reads nothing.
        recordLog().log(WexLogError, "%s: no capture service", __func__);
        m_startDone.run();
        return;
    }
    m_started = Pending{started, startedContext};
    // Remembered for readyChanged, which begins the capture if the client is still loading now.
    m_startRequested = true;
    if (m_state == STATE_READY_TO_CAPTURE)
        startHelper();
}

void MediaRecorderService::startHelper()
{
    recordLog().log(WexLogInfo, "%s", __func__);
    // A pipe left from an earlier capture is removed first. The new one has to exist before
    // startDone runs, since the recorder waiting for that callback opens it next.
    const std::string path = pipePath();
    ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0644) != 0 && errno != EEXIST) {
        recordLog().log(WexLogError, "Could not create name pipe errno=%x name=%s", errno, path.c_str());
        ::unlink(path.c_str());
        // The recorder waits for this; it then fails to open the pipe.
        m_startDone.run();
        // The state stays at STATE_READY_TO_CAPTURE, so a later stop completes at once instead of
        // waiting for a capture that did not begin.
        return;
    }
    if (mSornaMediaCapture) {
        media::AudioCaptureOptions options;
        options.maxSeconds = kCaptureSeconds;
        // Two bytes per 16-bit sample: 2 * 600 s * 8000 samples/s = 9,600,000 bytes, the same
        // length as the time limit.
        options.maxBytes = static_cast<uint32_t>(2.0f * kCaptureSeconds * 8000.0f);
        mSornaMediaCapture->startAudioCapture(path, options);
    }
    // Set before startDone runs, so a stop made from that callback finds a capture to end.
    m_state = STATE_CAPTURE_PRIMING;
    recordLog().log(WexLogDebug, "m_state = STATE_CAPTURE_PRIMING");
    m_startDone.run();
}

void MediaRecorderService::stop(Callback cb, void* context)
{
    recordLog().log(WexLogInfo, "%s", __func__);
    m_stop = Pending{cb, context};
    // Withdraws a start that still waits for readyChanged, which would otherwise open a capture
    // after the stop.
    m_startRequested = false;
    if (m_state == STATE_CAPTURING || m_state == STATE_CAPTURE_PRIMING) {
        recordLog().log(WexLogDebug, "stopping...");
        if (mSornaMediaCapture)
            mSornaMediaCapture->stopAudioCapture();
        // The callback stays in m_stop until audioCaptureChanged sees the running capture end, or
        // peerGone gives up on it.
        return;
    }
    // No capture runs that could end.
    m_stop.run();
}

void MediaRecorderService::shutdown()
{
    recordLog().log(WexLogInfo, "%s", __func__);
    if (mSornaMediaCapture)
        mSornaMediaCapture->shutdown(this);
}

void MediaRecorderService::connected()
{
    if (m_state != STATE_INITIAL) {
        recordLog().log(WexLogWarning, "not in initialize state.  Hmmm....");
        return;
    }
    // The device comes from captureDevicesChanged and the format from
    // supportedAudioFormatsChanged; both must have run before the connection is reported for the
    // load to go out.
    if (m_loadOptions->deviceUri.empty() || !m_loadOptions->audioFormat || !mSornaMediaCapture)
        return;
    recordLog().log(WexLogDebug, "doing load");
    mSornaMediaCapture->load(m_loadOptions);
    m_state = STATE_LOADING;
    recordLog().log(WexLogDebug, "m_state = STATE_LOADING");
}

void MediaRecorderService::peerGone()
{
    recordLog().log(WexLogError, "%s: the capture service went away (m_state = %d)", __func__, m_state);
    // Flag and state change before any callback runs. If m_init holds a delayed start, it calls
    // start from inside run, sees the flag and completes at once instead of waiting for a ready
    // report.
    m_peerGone = true;
    m_state = STATE_INITIAL;
    m_startRequested = false;
    // Dropped without a call: it would announce a capture that is not running.
    m_started = Pending{};
    // A start waiting for a client, a start waiting for the capture to be
    // ready and a stop waiting for the capture's end: each caller blocks
    // until it hears back.
    m_init.run();
    m_startDone.run();
    m_stop.run();
}

QbOrvelService* MediaRecorderService::connectToBus()
{
    recordLog().log(WexLogDebug, "%s: %d", __func__, asInt(m_bus));
    return m_bus;
}

void MediaRecorderService::readyChanged()
{
    if (!mSornaMediaCapture || !mSornaMediaCapture->getReady() || mSornaMediaCapture->getAudioCapture())
        return;
    if (m_state == STATE_CAPTURE_PRIMING || m_state == STATE_CAPTURING) {
        // The pipe belongs to the capture under way.
        recordLog().log(WexLogDebug, "%s: ready while m_state = %d; nothing to do", __func__, m_state);
        return;
    }
    recordLog().log(WexLogDebug, "Ready to capture");
    m_state = STATE_READY_TO_CAPTURE;
    recordLog().log(WexLogDebug, "m_state = STATE_READY_TO_CAPTURE");
    // This callback may itself call start, which finds the state ready and moves it to
    // STATE_CAPTURE_PRIMING. The state is therefore tested again below, or the pipe would be
    // recreated and the capture started twice.
    m_init.run();
    if (m_startRequested && m_state == STATE_READY_TO_CAPTURE)
        startHelper();
}

void MediaRecorderService::supportedAudioFormatsChanged()
{
    if (!mSornaMediaCapture)
        return;
    std::shared_ptr<media::CaptureFormat> chosen;
    for (const auto& format : mSornaMediaCapture->getSupportedAudioFormats()) {
        // The first WAV format at 8000 Hz wins; null entries are skipped.
        if (format && format->mimeType == kWaveMime && format->sampleRate == kRate) {
            chosen = format;
            break;
        }
    }
    if (!chosen) {
        g_log("merrowind", G_LOG_LEVEL_WARNING, "No audio format found! Using fall-back format...");
        // Keeps the type and rate the search wanted, so the load options hold a format whatever
        // the library offers.
        chosen = std::make_shared<media::CaptureFormat>(media::CaptureFormat{256000, kRate, kWaveMime});
    }
    m_loadOptions->audioFormat = chosen;
    g_log("merrowind", G_LOG_LEVEL_DEBUG, "Audio format: '%s', Sample Rate: %lu, Bitrate: %lu",
          chosen->mimeType.c_str(), static_cast<unsigned long>(chosen->sampleRate),
          static_cast<unsigned long>(chosen->bitrate));
}

void MediaRecorderService::audioCaptureChanged()
{
    const bool capturing = mSornaMediaCapture && mSornaMediaCapture->getAudioCapture();
    // State and flag are tested as a pair, so a repeated report of the same condition moves
    // nothing and runs no callback twice.
    if (m_state == STATE_CAPTURE_PRIMING && capturing) {
        recordLog().log(WexLogInfo, "%s: m_state = STATE_CAPTURING", __func__);
        m_state = STATE_CAPTURING;
        m_started.run();
        return;
    }
    if (m_state == STATE_CAPTURING && !capturing) {
        recordLog().log(WexLogInfo, "%s: m_state = STATE_READY_TO_CAPTURE", __func__);
        m_state = STATE_READY_TO_CAPTURE;
        m_init.run();
        // The path comes from the capture service: only our own pipe is ours
        // to remove, never another empty file it names.
        const std::string path = mSornaMediaCapture->getCurrentAudioCapturePath();
        struct stat info {};
        // On Linux a FIFO has size 0, so our pipe passes this test, while a regular file holding
        // data at that path would stay.
        if (path == pipePath() && ::stat(path.c_str(), &info) == 0 && info.st_size == 0)
            ::unlink(path.c_str());
        // Runs last, so whoever waited for the stop finds the state ready again and the pipe
        // already dealt with.
        m_stop.run();
        return;
    }
    recordLog().log(WexLogInfo, "%s: m_state = %d mSornaMediaCapture->getAudioCapture()=%d", __func__, m_state,
                    capturing ? 1 : 0);
}

void MediaRecorderService::elapsedTimeChanged()
{
    if (mSornaMediaCapture)
        recordLog().log(WexLogDebug, "%0.3f sec", static_cast<double>(mSornaMediaCapture->getElapsedTime()));
}

uint32_t MediaRecorderService::levelFromVu(double rms, double peak, double* linearOut)
{
    double linear = 0.0;
    uint32_t level = 0;
    // A peak this close to full scale shows the top level whatever the rms is, and linearOut then
    // receives 0.
    if (peak >= 0.99) {
        level = 11;
    } else {
        // The peak weighs four times the rms. With rms 0.2 and peak 0.5 this gives (0.2 + 2.0) / 5
        // = 0.44, which is above 0.3 but not 0.45: level 6. At 0.05 or below the level stays 0.
        linear = (rms + 4.0 * peak) / 5.0;
        if (linear > 0.89)
            level = 10;
        else if (linear > 0.75)
            level = 9;
        else if (linear > 0.6)
            level = 8;
        else if (linear > 0.45)
            level = 7;
        else if (linear > 0.3)
            level = 6;
        else if (linear > 0.15)
            level = 5;
        else if (linear > 0.05)
            level = 4;
    }
    if (linearOut != nullptr)
        *linearOut = linear;
    return level;
}

void MediaRecorderService::vuDataChanged()
{
    // Reports from before the capture runs or after it has ended must not move the meter.
    if (m_state != STATE_CAPTURING || !mSornaMediaCapture) {
        recordLog().log(WexLogDebug, "%s: ignored", __func__);
        return;
    }
    const media::VolumeList data = mSornaMediaCapture->getVuData();
    // Only the first entry and its first values are used; calling front() on an empty list would
    // be undefined.
    if (data.empty() || !data.front() || data.front()->rms.empty() || data.front()->peak.empty())
        return;
    const double peak = data.front()->peak.front();
    const double rms = data.front()->rms.front();
    double linear = 0.0;
    const uint32_t level = levelFromVu(rms, peak, &linear);
    recordLog().log(WexLogDebug, "%s: rms=%f peak=%f levelPseudoLog=%d levelLinear=%f", __func__, rms, peak,
                    static_cast<int>(level), linear);
    QrvAudioUi::get().audioLevelUpdate(level);
}

void MediaRecorderService::captureDevicesChanged()
{
    if (mSornaMediaCapture)
        (void)mSornaMediaCapture->getCaptureDevices();
    m_loadOptions->deviceUri = "voicedialsource:";
    recordLog().log(WexLogDebug, "%s: Using audiod device '%s'", __func__, m_loadOptions->deviceUri.c_str());
}

void MediaRecorderService::errorChanged()
{
    if (mSornaMediaCapture)
        recordLog().log(WexLogDebug, "%d", mSornaMediaCapture->getError());
}

// ---- manager ----

void MediaRecorderManager::initPimpl()
{
    if (mediaRecorderService) {
        managerLog().log(WexLogWarning, "Already initialized!");
        return;
    }
    mediaRecorderSornaConnector = std::make_shared<MediaRecorderSornaConnector>();
    mediaRecorderService = std::make_shared<MediaRecorderService>(mediaRecorderSornaConnector);
    mediaRecorderSornaConnector->registerMediaRecorderService(mediaRecorderService.get());
}

// Fills the init slot when a client is created without a start to run.
void MediaRecorderManager::initCallback(void*) {}

void MediaRecorderManager::init()
{
    initPimpl();
    if (!mediaRecorderService) {
        managerLog().log(WexLogError, "MediaRecorderManager initialization failed");
        QrvServiceEnd::get().shutdownStart();
        return;
    }
    mediaRecorderService->init(initCallback, nullptr);
}

void MediaRecorderManager::start(Callback startDone, void* startDoneContext, Callback started, void* startedContext)
{
    if (mediaRecorderService) {
        managerLog().log(WexLogDebug, "starting MediaRecorderService");
        mediaRecorderService->start(startDone, startDoneContext, started, startedContext);
        return;
    }
    managerLog().log(WexLogDebug, "creating new MediaRecorderService");
    initPimpl();
    // The client becomes ready long after this call returns, so the arguments live on the heap.
    // initAndStartCallback frees them, or the client's destructor if the callback has not run.
    auto* record = new InitAndStartCallbackContext{startDone, startDoneContext, started, startedContext};
    mediaRecorderService->init(InitAndStartCallbackContext::initAndStartCallback, record);
}

void InitAndStartCallbackContext::initAndStartCallback(void* context)
{
    auto* record = static_cast<InitAndStartCallbackContext*>(context);
    if (mediaRecorderService)
        mediaRecorderService->start(record->startDone, record->startDoneContext, record->started,
                                    record->startedContext);
    // Pending::run cleared the slot before calling, so the client's destructor won't free this
    // record again.
    delete record;
}

void MediaRecorderManager::stop(Callback cb, void* context)
{
    if (mediaRecorderService) {
        mediaRecorderService->stop(cb, context);
        return;
    }
    // With no client there is no capture to end, and the caller may be blocked until it hears
    // back.
    if (cb != nullptr)
        cb(context);
}

void MediaRecorderManager::shutdownStart(DoneCallback cb)
{
    managerLog().log(WexLogTrace, "%s: entered", __func__);
    if (mediaServerDoneCallback != nullptr) {
        managerLog().log(WexLogError, "%s: already called.  Ignoring.  old cb = %d.  New cb = %d", __func__,
                         asInt(mediaServerDoneCallback), asInt(cb));
        return;
    }
    // Stored before the client is told to shut down, so the resulting disconnect is recognised as
    // ours.
    mediaServerDoneCallback = cb;
    if (!mediaRecorderService || mediaServerGone) {
        // No capture service would answer the shut-down with its disconnect.
        mediaRecorderService.reset();
        mediaServerDone = true;
        if (cb != nullptr)
            cb();
        return;
    }
    mediaRecorderService->shutdown();
    mediaRecorderService.reset();
}

void MediaRecorderManager::shutdownCallback(void*)
{
    mediaRecorderSornaConnector.reset();
    if (mediaServerDoneCallback == nullptr) {
        // Not ours: the capture service itself went away mid-session.
        mediaServerGone = true;
        if (mediaRecorderService)
            mediaRecorderService->peerGone();
        // No capture will come back: the session would listen to nothing
        // until its dialog gave up. It ends now, with the down chirp, as the
        // recorder's own failures end it, and as a failed one: the user was
        // cut off, not done.
        QrvServiceEnd::get().closingSequenceFailed();
        return;
    }
    // The shut-down completes once, however often the library disconnects.
    if (mediaServerDone)
        return;
    // Set before the call, so a disconnect handled while the callback runs does not complete the
    // shut-down again.
    mediaServerDone = true;
    mediaServerDoneCallback();
}

void MediaRecorderManager::removePipe()
{
    ::unlink(pipePath().c_str());
}

void MediaRecorderManager::read(Recorder::RecordBufInfo&)
{
    managerLog().log(WexLogTrace, "%s: entered", __func__);
}

MediaRecorderService* MediaRecorderManager::serviceForTesting()
{
    return mediaRecorderService.get();
}

void MediaRecorderManager::resetForTesting()
{
    mediaRecorderService.reset();
    mediaRecorderSornaConnector.reset();
    mediaServerDoneCallback = nullptr;
    mediaServerDone = false;
    mediaServerGone = false;
}

// ---- level helpers ----

int SCVolumeConvertPercentToTic(int percent)
{
    const int clamped = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    // Adding 6 before the division rounds to about the nearest step of 11: 4 gives 0, 5 gives 1,
    // 50 gives 5 and 100 gives 9, the highest tic.
    return (clamped + 6) / 11;
}

void interpretLevel(double level, int& bars, int& band)
{
    // The 0.1 keeps a product that floating point leaves just under a whole number from losing a
    // bar: 0.5 gives 10.1, so 10 bars.
    const double raw = level * 20.0 + 0.1;
    // Range is checked before the cast, since converting a double that does not fit an int is
    // undefined; the negated test also sends NaN to 0 bars.
    bars = !(raw >= 0.0) ? 0 : (raw >= 20.0 ? 20 : static_cast<int>(raw));
    if (level < 0.05)
        band = 0;
    else if (level < 0.2)
        band = 1;
    else if (level < 0.5)
        band = 2;
    else if (level < 0.8)
        band = 3;
    else if (level < 0.999)
        band = 4;
    else
        band = 5;
}
