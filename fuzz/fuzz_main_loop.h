// For fuzz targets whose thread plays "UI": pumps its default main context
// until the condition holds; a minute without it is a hang, reported as a
// crash.
#pragma once

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

inline void pumpUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            std::abort();
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
