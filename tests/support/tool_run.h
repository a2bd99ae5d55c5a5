// Runs one of the project's command-line tools and keeps what it said and
// how it ended, for the tools' tests.
#pragma once

#include <glib.h>
#include <sys/wait.h>

#include <string>
#include <vector>

struct ToolRun {
    bool started = false;
    int status = -1;  // the exit status; -1 when it did not exit normally
    std::string out, err;
};

inline ToolRun runTool(std::vector<std::string> args, const char* workingDir = nullptr)
{
    std::vector<gchar*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = -1;
    ToolRun run;
    run.started = g_spawn_sync(workingDir, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                               &status, nullptr);
    run.out = out != nullptr ? out : "";
    run.err = err != nullptr ? err : "";
    g_free(out);
    g_free(err);
    if (run.started && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}
