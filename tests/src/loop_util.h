// Helpers for tests that drive the "UI" main loop (the default main context)
// or wait for work on another queue.
#pragma once

#include <glib.h>

#include <functional>
#include <utility>

// Runs pending work of the default main context until done() holds or the
// time runs out; returns done(). The default is generous for a loaded
// machine: only a failing test waits it out.
inline bool iterateUntil(const std::function<bool()>& done, int timeoutMs = 120000)
{
    const gint64 end = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
    while (!done()) {
        if (g_get_monotonic_time() > end)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(200);
    }
    return true;
}

// A timer on the default main context, armed when made. GLib runs the due
// timers of one priority in the order they were armed, and one armed earlier
// with the same or a shorter period is due no later: once this one has fired,
// every such timer has had its turn, however late a loaded machine ran the
// loop. So a test shows that a timer did not fire, or not before its period,
// without waiting for a time of its own.
class LaterTimer {
public:
    explicit LaterTimer(int ms, std::function<void()> onFire = {}) : m_onFire(std::move(onFire))
    {
        m_id = g_timeout_add(static_cast<guint>(ms), fire, this);
    }
    ~LaterTimer()
    {
        if (!m_fired)
            g_source_remove(m_id);
    }
    LaterTimer(const LaterTimer&) = delete;
    LaterTimer& operator=(const LaterTimer&) = delete;

    bool fired() const { return m_fired; }
    // Runs the default main context until this timer has fired.
    bool wait() { return iterateUntil([this] { return m_fired; }); }

private:
    static gboolean fire(gpointer data)
    {
        auto* self = static_cast<LaterTimer*>(data);
        self->m_fired = true;
        if (self->m_onFire)
            self->m_onFire();
        return G_SOURCE_REMOVE;
    }

    std::function<void()> m_onFire;
    guint m_id = 0;
    bool m_fired = false;
};
