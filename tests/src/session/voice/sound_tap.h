// Everything the service plays on "voicedial", every playback in order. The
// test ALSA device writes into $VOICEDIAL_OUT and truncates it at each
// opening, so the file would keep only the last sound; a named pipe read by
// a thread of its own keeps them all.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SoundTap {
public:
    explicit SoundTap(std::string path) : m_path(std::move(path))
    {
        ::unlink(m_path.c_str());
        if (::mkfifo(m_path.c_str(), 0600) != 0)
            return;
        ::setenv("VOICEDIAL_OUT", m_path.c_str(), 1);
        m_thread = std::thread([this] { run(); });
    }
    ~SoundTap()
    {
        m_stop = true;
        // The reader may wait for a writer in open: be one until it is gone.
        while (m_thread.joinable() && !m_done) {
            const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (m_thread.joinable())
            m_thread.join();
        ::unlink(m_path.c_str());
    }
    SoundTap(const SoundTap&) = delete;
    SoundTap& operator=(const SoundTap&) = delete;

    // Waits until everything written so far is read: the reader has seen
    // its last writer close. Once the service has stopped playing, the
    // samples are then whole.
    void waitDrained() const
    {
        while (m_thread.joinable() && !m_drained && !m_done)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::vector<int16_t> samples() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<int16_t> out(m_bytes.size() / 2);
        if (!out.empty())
            std::memcpy(out.data(), m_bytes.data(), out.size() * 2);
        return out;
    }

private:
    void run()
    {
        while (!m_stop) {
            m_drained = true;
            const int fd = ::open(m_path.c_str(), O_RDONLY);
            m_drained = false;
            if (fd < 0)
                break;
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bytes.append(buffer, static_cast<size_t>(n));
            }
            ::close(fd);
        }
        m_done = true;
    }

    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_drained{false};
    mutable std::mutex m_mutex;
    std::string m_bytes;
    std::thread m_thread;
};
