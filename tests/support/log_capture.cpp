/*
 * Stores each record handed to the logger sink as a line under one mutex, which the queries also
 * take, so tests can search the log while other threads write it.
 */
#include "tests/support/log_capture.h"

LogCapture::LogCapture()
{
    WexLogger::setSink([this](const WexLogger::Record& record) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(Line{record.logger->name(), record.level, record.text});
        // Observers run with the mutex held, so one that calls back into this capture would lock
        // it twice.
        for (const auto& observer : m_observers)
            observer(record.text);
    });
}

LogCapture::~LogCapture()
{
    // The sink captured this, so it is replaced before the members are destroyed.
    WexLogger::setSink({});
}

std::vector<LogCapture::Line> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

bool LogCapture::contains(const std::string& fragment) const
{
    // Takes no lock here: count() locks the non-recursive mutex itself.
    return count(fragment) > 0;
}

bool LogCapture::contains(const std::string& logger, int level, const std::string& fragment) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Line& line : m_lines)
        if (line.logger == logger && line.level == level && line.text.find(fragment) != std::string::npos)
            return true;
    return false;
}

size_t LogCapture::count(const std::string& fragment) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t n = 0;
    for (const Line& line : m_lines)
        if (line.text.find(fragment) != std::string::npos)
            ++n;
    return n;
}

void LogCapture::observe(std::function<void(const std::string& text)> f)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_observers.push_back(std::move(f));
}
