/*
 * Keeps a process-wide registry of live loggers and their configured levels, and prints the lines
 * that pass a logger's level. A logger enters the registry on construction, which reads the
 * environment if nothing has configured levels yet, and leaves it on destruction. The registry
 * mutex guards the lists, the sink and the printing, while a logger's own level is atomic, so a
 * suppressed message costs no lock.
 */
#include "platform/core/wex_logger.h"

#include <pthread.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

namespace {

const char* const kLevelNames[] = {"trace", "debug", "info", "notice", "warning", "error"};

struct Registry {
    std::mutex mutex;
    std::vector<WexLogger*> loggers;
    std::map<std::string, int> levels;  // "*" is the default
    bool configured = false;
    WexLogger::Sink sink;

    // The exact name wins, then "*", then info. With "A=0,*=4", A gets 0 and B gets 4.
    int levelFor(const std::string& name)
    {
        auto it = levels.find(name);
        if (it == levels.end())
            it = levels.find("*");
        return it == levels.end() ? WexLogInfo : it->second;
    }

    // Called with the mutex held.
    void ensureConfigured()
    {
        if (configured)
            return;
        // Set even when the variable is absent, so the environment is looked up once.
        configured = true;
        const char* spec = std::getenv("MERROWIND_LOG");
        if (spec != nullptr)
            parse(spec);
    }

    // Replaces all earlier levels and skips entries it cannot read. "a=1,b=x,=3,*=9" leaves a=1
    // and *=6: b has no number, the third has no name, and 9 is clamped. Level 6 lies above error,
    // so it silences a logger.
    void parse(const std::string& spec)
    {
        levels.clear();
        size_t pos = 0;
        while (pos <= spec.size()) {
            size_t end = spec.find(',', pos);
            if (end == std::string::npos)
                end = spec.size();
            std::string entry = spec.substr(pos, end - pos);
            size_t eq = entry.find('=');
            if (eq != std::string::npos && eq > 0) {
                char* stop = nullptr;
                long value = std::strtol(entry.c_str() + eq + 1, &stop, 10);
                if (stop != entry.c_str() + eq + 1 && *stop == '\0')
                    levels[entry.substr(0, eq)] = static_cast<int>(std::clamp(value, 0L, 6L));
            }
            pos = end + 1;
        }
    }
};

Registry& registry()
{
    // Deliberately leaked: loggers are destroyed during static destruction in
    // any order, and must find the registry alive.
    // The time zone is read from the environment on the first local time
    // taken; it is read here, with the first logger, so a worker thread's
    // first log line never walks the environment while another thread sets
    // a variable in it.
    static Registry* instance = (tzset(), new Registry);
    return *instance;
}

void threadName(char* buffer, size_t size)
{
    if (pthread_getname_np(pthread_self(), buffer, size) != 0)
        std::snprintf(buffer, size, "?");
}

} // namespace

WexLogger::WexLogger(const char* name, WexLogger* parent)
    : m_name(name != nullptr ? name : ""), m_parent(parent), m_level(WexLogInfo)
{
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.ensureConfigured();
    m_level.store(reg.levelFor(m_name));
    reg.loggers.push_back(this);
}

WexLogger::~WexLogger()
{
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    // Keeps configure() and find() from reaching a destroyed logger.
    std::erase(reg.loggers, this);
}

void WexLogger::configure(const std::string& spec)
{
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    // Stops a logger built later from reading the environment over this spec.
    reg.configured = true;
    reg.parse(spec);
    for (WexLogger* logger : reg.loggers)
        logger->setLevel(reg.levelFor(logger->m_name));
}

WexLogger* WexLogger::find(const std::string& name)
{
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    // Among loggers sharing a name, the one constructed first is found.
    for (WexLogger* logger : reg.loggers)
        if (logger->m_name == name)
            return logger;
    return nullptr;
}

void WexLogger::setSink(Sink sink)
{
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.sink = std::move(sink);
}

void WexLogger::log(int level, const char* format, ...) const
{
    if (!isEnabled(level))
        return;
    va_list args;
    va_start(args, format);
    vlog(level, format, args);
    va_end(args);
}

void WexLogger::vlog(int level, const char* format, va_list args) const
{
    // Checked again because vlog() can be called directly.
    if (!isEnabled(level))
        return;
    va_list copy;
    // Measuring uses up a va_list, so it works on a copy and leaves `args` for the real
    // formatting.
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The extra byte is the terminating NUL, for which the string already has room.
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);

    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    // Linux limits thread names to 16 bytes, NUL included.
    char thread[16];
    threadName(thread, sizeof thread);
    const char* levelName = level >= 0 && level <= WexLogError ? kLevelNames[level] : "?";

    // Held through the print and the sink, so lines do not interleave. The mutex is not recursive:
    // a sink must not log an enabled message or call setSink().
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    std::fprintf(stderr, "%s.%03ld [%s] %s %s: %s\n", stamp, static_cast<long>(now.tv_usec / 1000),
                 thread, m_name.c_str(), levelName, text.c_str());
    if (reg.sink)
        reg.sink(Record{this, level, text});
}

// Keeps the pointer without copying the text, so the name must outlive the tracer, as __func__
// does.
WexTracer::WexTracer(const WexLogger& logger, const char* function)
    : m_logger(logger), m_function(function)
{
    m_logger.log(WexLogTrace, "> %s", m_function);
}

WexTracer::~WexTracer()
{
    m_logger.log(WexLogTrace, "< %s", m_function);
}
