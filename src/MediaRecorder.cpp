// The named-pipe recorder: the capture client (on "UI") starts a capture
// into the pipe; this side, on the recorder thread, reads it.
#include "platform/core/wex_root.h"
#include "platform/media/media_wav.h"
#include "src/MediaRecorderService.h"
#include "src/QrvAudioUi.h"
#include "src/QrvLog.h"
#include "src/QrvSemaphore.h"
#include "src/QrvWorkQueues.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

WexLogger& log()
{
    return QrvLog::multiThread::qrvLogRecorder();
}

template <class T>
int asInt(T* pointer)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(pointer));
}

void pimplDone(void* semaphore)
{
    static_cast<QrvSemaphore*>(semaphore)->signal();
}

void uiStateChangeToRecording(void*)
{
    QrvAudioUi::get().stateChangeToRecording();
}

void startPimplHwStartedRecording(void*)
{
    QrvExecuteInUiThread(uiStateChangeToRecording, nullptr, QRV_THREAD_ALWAYS_POST);
}

void startPimpl(void* semaphore)
{
    MediaRecorderManager::start(pimplDone, semaphore, startPimplHwStartedRecording, nullptr);
}

void stopPimpl(void* semaphore)
{
    MediaRecorderManager::stop(pimplDone, semaphore);
}

} // namespace

class MediaRecorderPimpl {
public:
    MediaRecorderPimpl()
        : m_semaphore(new QrvSemaphore)
    {
        QrvExecuteInUiThread(startPimpl, m_semaphore, QRV_THREAD_ALWAYS_POST);
        m_semaphore->wait();
        const std::string path = wexRootPath(MediaRecorderManager::namedPipeFileName());
        // Opened without waiting for the capture's writer, which may never
        // come: the wait is the reads' poll, which a stop wakes. Reads then
        // block as before once the poll has seen data.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0)
            m_stream = ::fdopen(fd, "rb");
        if (m_stream == nullptr && fd >= 0)
            ::close(fd);
        // Read through its descriptor only: nothing is held back in a buffer.
        if (m_stream != nullptr)
            std::setvbuf(m_stream, nullptr, _IONBF, 0);
    }

    ~MediaRecorderPimpl()
    {
        if (m_wake >= 0)
            ::close(m_wake);
        if (m_stream != nullptr) {
            std::fclose(m_stream);
            m_stream = nullptr;
        }
        QrvExecuteInUiThread(stopPimpl, m_semaphore, QRV_THREAD_ALWAYS_POST);
        m_semaphore->wait();
        delete m_semaphore;
    }

    MediaRecorderPimpl(const MediaRecorderPimpl&) = delete;
    MediaRecorderPimpl& operator=(const MediaRecorderPimpl&) = delete;

    int32_t read(Recorder::RecordBufInfo& info)
    {
        if (info.buffer == nullptr || m_stream == nullptr) {
            log().log(WexLogError, "%s: read error.  %d %d", "read", asInt(info.buffer), asInt(m_stream));
            if (info.buffer != nullptr && info.numFrames > 0)
                std::memset(info.buffer, 0, sizeof(int16_t) * static_cast<size_t>(info.numFrames));
            return 0;
        }
        const size_t wanted = sizeof(int16_t) * static_cast<size_t>(info.numFrames > 0 ? info.numFrames : 0);
        if (!m_headerChecked) {
            if (!readHeader()) {
                std::memset(info.buffer, 0, wanted);
                return 0;
            }
            m_headerChecked = true;
        }
        size_t got = 0;
        const End end = readFully(info.buffer, wanted, got);
        if (end == End::Stopped) {
            std::memset(info.buffer, 0, wanted);
            return 0;
        }
        if (end == End::Full)
            return info.numFrames;
        if (end == End::Eof)
            log().log(WexLogInfo, "%s: Pipe thread read EOF", "read");
        else
            log().log(WexLogError, "%s: Pipe thread read error, code=%x", "read", m_readError);
        std::fclose(m_stream);
        m_stream = nullptr;
        // A half sample is no sample.
        const size_t whole = got / sizeof(int16_t);
        std::memset(info.buffer + whole, 0, wanted - whole * sizeof(int16_t));
        return static_cast<int32_t>(whole);
    }

    void interrupt()
    {
        const uint64_t one = 1;
        if (m_wake >= 0 && ::write(m_wake, &one, sizeof one) < 0)
            log().log(WexLogError, "%s: %s", __func__, std::strerror(errno));
    }

private:
    enum class End { Full, Eof, Error, Stopped };

    // Waits until the pipe has samples (or its end) to read; false once the
    // recording is being stopped.
    bool samplesOrStop()
    {
        pollfd fds[2] = {{m_wake, POLLIN, 0}, {::fileno(m_stream), POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
        return (fds[0].revents & POLLIN) == 0;
    }

    // Reads `wanted` bytes into `bytes`, `got` of them before an end. Every
    // wait, also for the rest of a packet the capture wrote only in part,
    // is one a stop wakes.
    End readFully(void* bytes, size_t wanted, size_t& got)
    {
        got = 0;
        while (got < wanted) {
            if (!samplesOrStop())
                return End::Stopped;
            const ssize_t n = ::read(::fileno(m_stream), static_cast<char*>(bytes) + got, wanted - got);
            if (n == 0)
                return End::Eof;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                m_readError = errno;
                return End::Error;
            }
            got += static_cast<size_t>(n);
        }
        return End::Full;
    }

    // False when a stop came first.
    bool readHeader()
    {
        uint8_t header[44] = {};
        size_t got = 0;
        if (readFully(header, sizeof header, got) == End::Stopped)
            return false;
        if (got < sizeof header)
            log().log(WexLogError, "%s: can't read header", "readHeader");
        for (size_t i = 0; i < sizeof header; ++i) {
            if (header[i] != media::kCaptureWavHeader[i]) {
                log().log(WexLogWarning, "mismatch %d", static_cast<int>(i));
                break;
            }
        }
        char text[8 + 3 * sizeof header + 1] = "header: ";
        size_t used = 8;
        for (uint8_t byte : header)
            used += static_cast<size_t>(std::snprintf(text + used, sizeof text - used, "%02x ", byte));
        log().log(WexLogDebug, "%s", text);
        return true;
    }

    QrvSemaphore* m_semaphore;
    FILE* m_stream = nullptr;
    // Made before the recorder thread reads and written from any thread.
    int m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bool m_headerChecked = false;
    int m_readError = 0;
};

MediaRecorder::MediaRecorder()
    : m_pimpl(std::make_unique<MediaRecorderPimpl>())
{
}

MediaRecorder::~MediaRecorder() = default;

int32_t MediaRecorder::read(RecordBufInfo& info)
{
    return m_pimpl->read(info);
}

void MediaRecorder::interrupt()
{
    m_pimpl->interrupt();
}
