// The installer "/usr/bin/ipkg" as a child process: spawned without a shell
// or path search, watched on the calling thread's work queue.
#pragma once

#include <glib.h>

#include <functional>
#include <string>

// "/usr/bin/ipkg" below the platform root.
std::string qrvIpkgPath();

// Spawns the installer with `command` and `argument`; `exited` runs on the
// calling thread's work queue once the child has exited, told whether it
// exited with status 0. The child is reaped whether or not `exited` still
// cares. False, with the spawn error's message, when the child could not be
// started.
bool qrvSpawnIpkg(const char* command, const std::string& argument, std::function<void(bool succeeded)> exited,
                  std::string& error, GPid* pid = nullptr, guint* sourceId = nullptr);
