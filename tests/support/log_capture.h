// Collects every line the framework loggers print while it lives.
#pragma once

#include "platform/core/wex_logger.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class LogCapture {
public:
    struct Line {
        std::string logger;
        int level;
        std::string text;
    };

    LogCapture();
    ~LogCapture();

    std::vector<Line> lines() const;
    // True when some line's text contains the fragment (and, when given, came
    // from that logger at that level).
    bool contains(const std::string& fragment) const;
    bool contains(const std::string& logger, int level, const std::string& fragment) const;
    size_t count(const std::string& fragment) const;

    // Calls `f` with every later line's text as it is logged, on the
    // logging thread: a test that waits on many lines keeps its own counts
    // instead of scanning them all again and again (which holds every
    // logging thread at the capture's lock).
    void observe(std::function<void(const std::string& text)> f);

private:
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
    std::vector<std::function<void(const std::string&)>> m_observers;
};
