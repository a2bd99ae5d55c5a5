// voice_data: the English suite data (string, image and prompt tables and
// the gate-command configuration) from the committed description.
//
//   voice_data --data DIR --out DIR [--jobs N] [--voice NAME] [--speed WPM]
#include "tools/voice_data/suite_data.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Builds the whole suite in memory and only then writes its files, so a description or speech
// error leaves the output files of an earlier run untouched. Returns 2 for bad usage and 1 for an
// exception.
int main(int argc, char** argv)
{
    std::string data, out;
    int32_t jobs = 3;
    PromptVoice voice;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last, without a value, matches no branch below and ends in the usage
        // text.
        const bool value = i + 1 < argc;
        if (arg == "--data" && value)
            data = argv[++i];
        else if (arg == "--out" && value)
            out = argv[++i];
        else if (arg == "--jobs" && value)
            jobs = std::atoi(argv[++i]);
        else if (arg == "--voice" && value)
            voice.name = argv[++i];
        else if (arg == "--speed" && value)
            voice.speed = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: voice_data --data DIR --out DIR [--jobs N] [--voice NAME] [--speed WPM]\n");
            return 2;
        }
    }
    if (data.empty() || out.empty()) {
        std::fprintf(stderr, "usage: voice_data --data DIR --out DIR [--jobs N] [--voice NAME] [--speed WPM]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    // Flushed line by line, so progress shows at once even when the output goes to a pipe.
    auto log = [](const std::string& line) { std::printf("voice_data: %s\n", line.c_str()), std::fflush(stdout); };
    try {
        std::filesystem::create_directories(out);
        // Scratch audio goes below the output directory. It is removed after a successful build
        // only; an exception skips the removal.
        const std::string work = out + "/.voice_data_work";
        std::filesystem::create_directories(work);
        const SuiteData suite = makeSuiteData(readDescription(data), voice, jobs, work, log);
        std::filesystem::remove_all(work);
        for (const auto& [name, bytes] : suite.files) {
            const std::string path = out + "/" + name;
            // The temporary stream closes at the end of the statement, before the file is logged
            // as written.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
            log("wrote " + path + " (" + std::to_string(bytes.size()) + " bytes)");
        }
        log("prompt audio " + std::to_string(static_cast<int>(suite.audioSeconds)) + " s");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "voice_data: %s\n", e.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Adding 0.5 rounds to the nearest second: 12.6 gives 13.
    log("done in " + std::to_string(static_cast<int>(seconds + 0.5)) + " s");
    return 0;
}
