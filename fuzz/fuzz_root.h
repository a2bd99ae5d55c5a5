// A private platform root for a fuzz target's process: made once, named in
// MERROWIND_ROOT and removed at exit, so no input reaches the machine's own
// files.
#pragma once

#include <cstdlib>
#include <filesystem>

inline void useFuzzRoot()
{
    static const bool rooted = [] {
        char pattern[] = "/tmp/mwfuzz.XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        setenv("MERROWIND_ROOT", pattern, 1);
        std::atexit([] { std::filesystem::remove_all(std::getenv("MERROWIND_ROOT")); });
        return true;
    }();
    (void)rooted;
}
