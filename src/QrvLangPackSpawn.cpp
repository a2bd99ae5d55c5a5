/*
 * Starts the installer as a child process and hands its exit to a callback on the calling thread's
 * work queue. The callback is copied to the heap and belongs to the child watch, which frees it
 * when the watch is destroyed.
 */
#include "src/QrvLangPackSpawn.h"

#include "platform/core/wex_root.h"
#include "src/QrvLangPackRemover.h"
#include "src/QrvLog.h"
#include "src/workqueue.h"

namespace {

WexLogger& uiLog()
{
    return QrvLog::UIthread::qrvLog;
}

void childExited(GPid pid, gint status, gpointer data)
{
    uiLog().log(WexLogDebug, "%s: pid=%d status=%d", __func__, static_cast<int>(pid), status);
    g_spawn_close_pid(pid);
    (*static_cast<std::function<void(bool)>*>(data))(g_spawn_check_wait_status(status, nullptr));
}

// Runs when the watch source goes away, whether or not the child's exit was ever dispatched, so
// the callback is freed exactly once.
void watchDestroyed(gpointer data)
{
    uiLog().log(WexLogDebug, "%s", __func__);
    delete static_cast<std::function<void(bool)>*>(data);
}

} // namespace

std::string qrvIpkgPath()
{
    return wexRootPath("/usr/bin/ipkg");
}

bool qrvSpawnIpkg(const char* command, const std::string& argument, std::function<void(bool succeeded)> exited,
                  std::string& error, GPid* pidOut, guint* sourceId)
{
    const std::string program = qrvIpkgPath();
    gchar* argv[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>(command),
                     const_cast<gchar*>(argument.c_str()), nullptr};
    GPid pid = 0;
    GError* spawnError = nullptr;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib would reap the child itself and the watch could not
    // get its status. On failure the callback is never called and the output pid and source id
    // stay unwritten.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, glibCallsThisRightBeforeExec, nullptr,
                       &pid, &spawnError)) {
        error = spawnError != nullptr ? spawnError->message : "unknown error";
        if (spawnError != nullptr)
            g_error_free(spawnError);
        return false;
    }
    GSource* watch = g_child_watch_source_new(pid);
    // A child watch calls its function with pid, status and data, although the setter takes a
    // GSourceFunc; hence the cast.
    g_source_set_callback(watch, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(childExited)),
                          new std::function<void(bool)>(std::move(exited)), watchDestroyed);
    workqueue* self = workqueue_self();
    const guint id = g_source_attach(watch, self != nullptr ? workqueue_getContext(self) : nullptr);
    // The context holds its own reference from the attach, so the watch lives on until it fires or
    // is destroyed.
    g_source_unref(watch);
    if (pidOut != nullptr)
        *pidOut = pid;
    if (sourceId != nullptr)
        *sourceId = id;
    return true;
}
