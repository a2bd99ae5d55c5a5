// Recognises 8 kHz 16-bit mono WAV files against a list of phrases or
// "call" and a class of names, through the engine's entry points only:
//
//   brevit_recognize --set PATH/lvr_enus.bin (--phrases FILE | --call-names FILE)
//                    [--verbose] (--list WAVLIST | WAV...)
//
// The model set is loaded and the constraint built once. Per file one line:
// "<wav>\t<best text or (none)>\t<score>\t<ms of recognition CPU>"; with
// --verbose every choice follows, indented. Unreadable files are told on
// standard error, the others still recognised, and the exit status is 1.
#include "tools/brevit_recognize/recognizer.h"

#include <ctime>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: brevit_recognize --set PATH/lvr_enus.bin (--phrases FILE | --call-names FILE) "
                         "[--verbose] (--list WAVLIST | WAV...)\n");
    return 2;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "brevit_recognize: %s\n", message.c_str());
    return 1;
}

// Non-empty lines, trailing white space (and a carriage return) removed.
bool readLines(const std::string& path, std::vector<std::string>& lines)
{
    std::ifstream in(path);
    if (!in)
        return false;
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return true;
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    std::string set, phrases, names, list;
    bool verbose = false;
    std::vector<std::string> wavs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = arg == "--set" || arg == "--phrases" || arg == "--call-names" || arg == "--list";
        if (valued && i + 1 >= argc)
            return usage();
        if (arg == "--set")
            set = argv[++i];
        else if (arg == "--phrases")
            phrases = argv[++i];
        else if (arg == "--call-names")
            names = argv[++i];
        else if (arg == "--list")
            list = argv[++i];
        else if (arg == "--verbose")
            verbose = true;
        else if (arg.rfind("--", 0) == 0)
            return usage();
        else
            wavs.push_back(arg);
    }
    if (set.empty() || phrases.empty() == names.empty() || list.empty() == wavs.empty())
        return usage();
    if (!list.empty() && !readLines(list, wavs))
        return fail("cannot read " + list);
    std::vector<std::string> texts;
    if (!readLines(phrases.empty() ? names : phrases, texts))
        return fail("cannot read " + (phrases.empty() ? names : phrases));
    if (texts.empty())
        return fail("no " + std::string(phrases.empty() ? "names" : "phrases") + " to recognise");

    Recognizer recognizer;
    std::string error;
    // The engine's file layer reads relative names below its own root.
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(set, ec).string();
    if (!recognizer.load(ec ? set : absolute, error))
        return fail(error);
    if (!(phrases.empty() ? recognizer.useCallNames(texts, error) : recognizer.usePhrases(texts, error)))
        return fail(error);

    int status = 0;
    std::vector<int16_t> samples;
    std::vector<RecognitionChoice> choices;
    for (const std::string& wav : wavs) {
        if (!readWav8k(wav, samples, error)) {
            std::fprintf(stderr, "brevit_recognize: %s\n", error.c_str());
            status = 1;
            continue;
        }
        const double start = cpuMs();
        if (!recognizer.recognize(samples, choices, error))
            return fail(wav + ": " + error);
        const double ms = cpuMs() - start;
        if (choices.empty())
            std::printf("%s\t(none)\t0\t%.1f\n", wav.c_str(), ms);
        else
            std::printf("%s\t%s\t%d\t%.1f\n", wav.c_str(), choices[0].text.c_str(), choices[0].score, ms);
        if (verbose)
            for (size_t c = 0; c < choices.size(); ++c)
                std::printf("  %zu\t%s\t%d\t%d\n", c, choices[c].text.c_str(), choices[c].score,
                            choices[c].nonAcousticScore);
        std::fflush(stdout);
    }
    return status;
}
