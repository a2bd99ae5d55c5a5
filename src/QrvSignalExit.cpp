#include "src/QrvSignalExit.h"

#include "src/QrvLog.h"
#include "src/QrvServiceEnd.h"

#include <glib-unix.h>
#include <glib.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};

// The handler only writes the signal's number into this pipe; the "UI" loop
// reads it and starts the closing there, where everything it touches lives.
int s_pipe[2] = {-1, -1};
guint s_watch = 0;
std::atomic<int> s_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");
struct sigaction s_previous[sizeof kSignals / sizeof kSignals[0]];

void onSignal(int signo)
{
    if (s_received.fetch_add(1) > 0) {
        // The closing already asked for has not ended the process: the
        // sender means it now.
        ::signal(signo, SIG_DFL);
        ::raise(signo);
        return;
    }
    const int saved = errno;
    const char byte = static_cast<char>(signo);
    [[maybe_unused]] const ssize_t written = ::write(s_pipe[1], &byte, 1);
    errno = saved;
}

gboolean onSignalOnUi(gint fd, GIOCondition, gpointer)
{
    char byte = 0;
    if (::read(fd, &byte, 1) != 1)
        return G_SOURCE_CONTINUE;
    const char* name = sigabbrev_np(static_cast<unsigned char>(byte));
    QrvLog::UIthread::qrvLog.log(WexLogNotice, "%s: SIG%s received: ending the session", __func__,
                                 name != nullptr ? name : "?");
    // A stop the user or the session asked for first is what ends it.
    QrvServiceEnd::get().closingSequenceFailed();
    s_watch = 0;
    return G_SOURCE_REMOVE;
}

} // namespace

QrvSignalExit::QrvSignalExit()
{
    s_received = 0;
    if (::pipe2(s_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        QrvLog::UIthread::qrvLog.log(WexLogError, "%s: no pipe (errno %d): TERM and INT end the process at once",
                                     __func__, errno);
        s_pipe[0] = s_pipe[1] = -1;
        return;
    }
    // The "UI" loop runs on the default context.
    s_watch = g_unix_fd_add(s_pipe[0], G_IO_IN, onSignalOnUi, nullptr);
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signo : kSignals)
        sigaddset(&action.sa_mask, signo);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        ::sigaction(kSignals[i], &action, &s_previous[i]);
}

QrvSignalExit::~QrvSignalExit()
{
    if (s_pipe[0] < 0)
        return;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        ::sigaction(kSignals[i], &s_previous[i], nullptr);
    if (s_watch != 0)
        g_source_remove(s_watch);
    s_watch = 0;
    ::close(s_pipe[0]);
    ::close(s_pipe[1]);
    s_pipe[0] = s_pipe[1] = -1;
}
