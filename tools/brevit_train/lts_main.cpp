// Trains and measures the letter-to-sound tree alone, as brevit_train's
// first step does, for tuning it without building a model set:
//
//   brevit_lts --data DIR [--settings FILE] [--work DIR]
#include "tests/support/system_engine_context.h"
#include "tools/brevit_train/description.h"
#include "tools/brevit_train/lts_build.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

int main(int argc, char** argv)
{
    std::string data, settings, work;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        (arg == "--data" ? data : arg == "--settings" ? settings : work) = argv[i + 1];
    }
    if (data.empty()) {
        std::fprintf(stderr, "usage: brevit_lts --data DIR [--settings FILE] [--work DIR]\n");
        return 2;
    }
    if (settings.empty())
        settings = data + "/settings.txt";
    if (work.empty())
        work = std::filesystem::temp_directory_path().string() + "/brevit_lts";
    std::error_code ec;
    std::filesystem::create_directories(work, ec);
    Description d;
    std::string error;
    if (!loadDescription(data, settings, d, error)) {
        std::fprintf(stderr, "brevit_lts: %s\n", error.c_str());
        return 1;
    }
    SystemEngineContext context;
    std::vector<std::string> general = d.generalWords;
    general.resize(std::min(general.size(), static_cast<size_t>(d.setting("general_words", 400))));
    std::set<std::string> wordSet(general.begin(), general.end());
    for (const std::string& phrase : d.phrases)
        for (const std::string& w : wordsOf(phrase))
            wordSet.insert(w);
    wordSet.insert(d.firstNames.begin(), d.firstNames.end());
    wordSet.insert(d.lastNames.begin(), d.lastNames.end());
    std::vector<LexiconEntry> lexicon;
    LetterToSoundBuild build;
    if (!pronounce(d.phones, {wordSet.begin(), wordSet.end()}, work, lexicon) ||
        !buildLetterToSound(d, data, lexicon, work, build, error)) {
        std::fprintf(stderr, "brevit_lts: %s\n", error.empty() ? "espeak-ng failed" : error.c_str());
        return 1;
    }
    return 0;
}
