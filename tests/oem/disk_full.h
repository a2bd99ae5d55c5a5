// While it lives the process writes no byte more into any file, as on a full
// disk: a write fails with EFBIG (its signal ignored) instead of reaching the
// file. The data files' openers take only regular files, so a test of a full
// disk cannot write to a device like /dev/full.
#pragma once

#include <sys/resource.h>

#include <csignal>

class DiskFull {
public:
    DiskFull()
    {
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit none = m_saved;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &none);
    }
    ~DiskFull()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    DiskFull(const DiskFull&) = delete;
    DiskFull& operator=(const DiskFull&) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};
