// Recognises 8 kHz 16-bit mono WAV files against a list of phrases or
// "call" and a class of names, through the engine's entry points only:
//
//   brevit_recognize --set PATH/lvr_enus.bin (--phrases FILE | --call-names FILE)
//                    [--adapt ADAPTLIST [--restore FILE] [--after-only] [--alignments]] [--param WORD=VALUE]... [--param-text WORD=TEXT]...
//                    [--sensitivity N] [--garbage-offset N] [--trace-rejection] [--noise-reduction] [--prons FILE]
//                    [--verbose] (--list WAVLIST | WAV...)
//
// The model set is loaded and the constraint built once. Per file one line:
// "<wav>\t<best text or (none)>\t<score>\t<ms of recognition CPU>"; with
// --verbose every choice follows, indented. Unreadable files are told on
// standard error, the others still recognised, and the exit status is 1.
//
// --param WORD=VALUE sets a word of the set's parameter block before the
// constraint is built (tuning experiments: beams, list forms; word 519,
// the linear warp's break, reaches the front end at once);
// --param-text WORD=TEXT writes a text slot from that word on (the class
// the decoder optimises, from word 755).
//
// --sensitivity N sets the engine's rejection sensitivity (-10 .. 10, as
// the suite could); --garbage-offset N replaces the set's garbage offset
// (the cost added to every frame's garbage score); --trace-rejection adds
// these fields to each line: the best choice's margin over the garbage path before the threshold (a pass is
// rejected when it exceeds the threshold; "-" when nothing was weighed)
// and the threshold the pass used, then the margin over the phone-loop path
// before its own threshold, then the listen's SNR and its loudest frame's
// c0 (the energy stage's; 0 without it), then the largest margin of one
// word of the best choice over the phone loop on that word's own frames and
// the word's place ("-" when not weighed), then the number of frames the
// per-frame test divides the margins by (from the first frame the loop
// heard as speech to the last), then the
// most speech frames a phone of a word holds, in hundredths (the
// stretched-word test's measure), then the worst word's margin over the
// loop a frame of its own, in hundredths (the squeezed-word test's), then
// the worst word's margin over the loop of phones in order ("-" when that
// loop does not run). Tuning
// reads the margins with the threshold out of reach and picks the
// threshold from them.
//
// --noise-reduction installs the front end's noise-reduction stage, with
// the parameters the tests use, in a set that does not carry one: for
// measuring the stage before training a set with it.
//
// --prons FILE ("WORD PHONE PHONE ..." lines, the set's phone names)
// gives those words these pronunciations in place of the set's own (its
// word list's or its letter-to-sound tree's); a word on several lines gets
// each. For measuring what a word's pronunciation costs, not a product path.
//
// --adapt ADAPTLIST ("<wav>\t<text it says>" lines) measures speaker
// adaptation: the files are recognised, the engine adapted on each listed
// reading with its known text as the suite's adaptation dialog does, and the
// files recognised again. Each result line then starts with "before\t" or
// "after\t", and each reading gives "adapt\t<wav>\t<used or unused>\t<ms>"
// between them, then "adapted\t<0 or 1>\t<ms>": whether the engine reports
// itself adapted, and the CPU the session's end (the final update) took.
//
// --restore FILE (with --adapt) also checks that the adaptation survives the
// user storage: the adapted engine's state is saved to FILE (below
// $MERROWIND_ROOT), a fresh engine made from the set loads it, and the files
// are recognised a third time, each line starting with "restored\t".
// --after-only leaves out the recognition before adapting (a bench that has
// it from a run without --adapt). --alignments adds, after each used
// reading, "align\t<wav>\t" and the states it was adapted on as
// "<state>*<frames>" from its first frame on, and after the session
// "warp\t<index>", the warp it chose (0 when none).
#include "tools/brevit_recognize/recognizer.h"


#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: brevit_recognize --set PATH/lvr_enus.bin (--phrases FILE | --call-names FILE) "
                         "[--adapt ADAPTLIST [--restore FILE] [--after-only] [--alignments]] [--param WORD=VALUE]... [--param-text WORD=TEXT]... "
                         "[--sensitivity N] [--garbage-offset N] [--trace-rejection] [--noise-reduction] [--prons FILE] [--verbose] "
                         "(--list WAVLIST | WAV...)\n");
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

struct Reading {
    std::string wav;
    std::string text;
};

// "<wav>\t<text>" lines; false with the line's number when one has no text.
bool readReadings(const std::string& path, std::vector<Reading>& readings, std::string& error)
{
    std::vector<std::string> lines;
    if (!readLines(path, lines)) {
        error = "cannot read " + path;
        return false;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const size_t tab = lines[i].find('\t');
        if (tab == 0 || tab == std::string::npos || tab + 1 == lines[i].size()) {
            error = path + " line " + std::to_string(i + 1) + ": not \"<wav>\\t<text>\"";
            return false;
        }
        readings.push_back({lines[i].substr(0, tab), lines[i].substr(tab + 1)});
    }
    return true;
}

// Recognises every file, one line each (prefixed when adapting); false when
// the engine refused a step, with the status 1 kept for unreadable files.
bool recogniseAll(Recognizer& recognizer, const std::vector<std::string>& wavs, const char* prefix, bool verbose,
                  bool trace, int& status, std::string& error)
{
    std::vector<int16_t> samples;
    std::vector<RecognitionChoice> choices;
    for (const std::string& wav : wavs) {
        std::string unreadable;
        if (!readWav8k(wav, samples, unreadable)) {
            std::fprintf(stderr, "brevit_recognize: %s\n", unreadable.c_str());
            status = 1;
            continue;
        }
        const double start = processCpuMs();
        if (!recognizer.recognize(samples, choices, error)) {
            error = wav + ": " + error;
            return false;
        }
        const double ms = processCpuMs() - start;
        if (choices.empty())
            std::printf("%s%s\t(none)\t0\t%.1f", prefix, wav.c_str(), ms);
        else
            std::printf("%s%s\t%s\t%d\t%.1f", prefix, wav.c_str(), choices[0].text.c_str(), choices[0].score, ms);
        if (trace)
            printRejectionTrace(recognizer.rejectionTrace());
        std::printf("\n");
        if (verbose && trace)
            for (const std::string& w : recognizer.rejectionTrace().words)
                std::printf("  word\t%s\n", w.c_str());
        if (verbose)
            for (size_t c = 0; c < choices.size(); ++c)
                std::printf("  %zu\t%s\t%d\t%d\n", c, choices[c].text.c_str(), choices[c].score,
                            choices[c].nonAcousticScore);
        std::fflush(stdout);
    }
    return true;
}

bool adaptOnAll(Recognizer& recognizer, const std::vector<Reading>& readings, bool alignments, int& status,
                std::string& error)
{
    if (!recognizer.startAdaptation(error))
        return false;
    std::vector<int16_t> samples;
    for (const Reading& r : readings) {
        std::string unreadable;
        if (!readWav8k(r.wav, samples, unreadable)) {
            std::fprintf(stderr, "brevit_recognize: %s\n", unreadable.c_str());
            status = 1;
            continue;
        }
        const double start = processCpuMs();
        bool used = false;
        if (!recognizer.adaptOn(samples, r.text, used, error)) {
            error = r.wav + ": " + error;
            return false;
        }
        std::printf("adapt\t%s\t%s\t%.1f\n", r.wav.c_str(), used ? "used" : "unused", processCpuMs() - start);
        if (alignments && used) {
            std::printf("align\t%s\t", r.wav.c_str());
            for (const auto& [state, frames] : recognizer.lastAlignment())
                std::printf("%u*%u ", state, frames);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    bool adapted = false;
    const double start = processCpuMs();
    if (!recognizer.endAdaptation(error))
        return false;
    const double ms = processCpuMs() - start;
    if (!recognizer.adapted(adapted, error))
        return false;
    std::printf("adapted\t%d\t%.1f\n", adapted ? 1 : 0, ms);
    if (alignments)
        std::printf("warp\t%d\n", recognizer.warpIndex());
    std::fflush(stdout);
    return true;
}

struct Setup {
    std::string set;
    std::vector<std::pair<int32_t, uint32_t>> parameters;
    std::vector<std::pair<int32_t, std::string>> textParameters;
    std::vector<std::string> texts;
    bool names = false;
    std::vector<std::string> prons;
    std::optional<int16_t> garbageOffset;
    std::optional<int32_t> sensitivity;
    bool noiseReduction = false;
};

// An engine from the set with the parameters applied and the constraint
// built; a saved user state, when given, is loaded instead: it holds the
// adapted model and the saved engine's classes and constraint.
bool prepare(Recognizer& recognizer, const Setup& setup, const std::string& saved, std::string& error)
{
    // The engine's file layer reads relative names below its own root.
    std::error_code ec;
    const std::string absolute = std::filesystem::absolute(setup.set, ec).string();
    if (!recognizer.load(ec ? setup.set : absolute, error))
        return false;
    for (const auto& [wordIndex, text] : setup.textParameters)
        if (!recognizer.setParameterText(wordIndex, text, error))
            return false;
    for (const auto& [wordIndex, value] : setup.parameters)
        if (!recognizer.setParameter(wordIndex, value, error))
            return false;
    if (setup.garbageOffset)
        recognizer.setGarbageOffset(*setup.garbageOffset);
    if (setup.noiseReduction && !recognizer.installNoiseReduction(error))
        return false;
    if (setup.sensitivity && !recognizer.setSensitivity(*setup.sensitivity, error))
        return false;
    if (!recognizer.setPronunciations(setup.prons, error))
        return false;
    if (!saved.empty()) {
        if (!recognizer.restore(saved, error))
            return false;
        if (!recognizer.useRestoredConstraint()) {
            error = saved + " holds no constraint to recognise with";
            return false;
        }
        return true;
    }
    return setup.names ? recognizer.useCallNames(setup.texts, error) : recognizer.usePhrases(setup.texts, error);
}

} // namespace

int recogniseFromArgs(int argc, char** argv)
{
    std::string set, phrases, names, list, adapt, restore, prons;
    bool verbose = false, afterOnly = false, alignments = false, trace = false, noiseReduction = false;
    bool sensitivitySet = false, offsetSet = false;
    long sensitivity = 0, garbageOffset = 0;
    std::vector<std::string> wavs;
    std::vector<std::pair<int32_t, uint32_t>> parameters;
    std::vector<std::pair<int32_t, std::string>> textParameters;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = arg == "--set" || arg == "--phrases" || arg == "--call-names" || arg == "--list" ||
                            arg == "--adapt" || arg == "--restore" || arg == "--param" || arg == "--param-text" ||
                            arg == "--sensitivity" || arg == "--garbage-offset" || arg == "--prons";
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
        else if (arg == "--adapt")
            adapt = argv[++i];
        else if (arg == "--restore")
            restore = argv[++i];
        else if (arg == "--prons")
            prons = argv[++i];
        else if (arg == "--sensitivity") {
            char* end = nullptr;
            sensitivity = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || end == argv[i])
                return usage();
            sensitivitySet = true;
        } else if (arg == "--garbage-offset") {
            char* end = nullptr;
            garbageOffset = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || end == argv[i] || garbageOffset < INT16_MIN || garbageOffset > INT16_MAX)
                return usage();
            offsetSet = true;
        } else if (arg == "--trace-rejection")
            trace = true;
        else if (arg == "--noise-reduction")
            noiseReduction = true;
        else if (arg == "--param" || arg == "--param-text") {
            const std::string setting = argv[++i];
            char* end = nullptr;
            const long wordIndex = std::strtol(setting.c_str(), &end, 10);
            if (end == setting.c_str() || *end != '=' || end[1] == '\0' || wordIndex < 0 || wordIndex > INT32_MAX)
                return usage();
            if (arg == "--param-text") {
                textParameters.emplace_back(static_cast<int32_t>(wordIndex), std::string(end + 1));
                continue;
            }
            // Signed words (thresholds) are given as negative numbers and
            // stored as their 32-bit two's complement.
            char* valueEnd = nullptr;
            const long long value = std::strtoll(end + 1, &valueEnd, 0);
            if (valueEnd == end + 1 || *valueEnd != '\0' || value < INT32_MIN || value > UINT32_MAX)
                return usage();
            parameters.emplace_back(static_cast<int32_t>(wordIndex), static_cast<uint32_t>(value));
        } else if (arg == "--verbose")
            verbose = true;
        else if (arg == "--after-only")
            afterOnly = true;
        else if (arg == "--alignments")
            alignments = true;
        else if (arg.rfind("--", 0) == 0)
            return usage();
        else
            wavs.push_back(arg);
    }
    if (set.empty() || phrases.empty() == names.empty() || list.empty() == wavs.empty() ||
        ((!restore.empty() || afterOnly || alignments) && adapt.empty()))
        return usage();
    if (!list.empty() && !readLines(list, wavs))
        return fail("cannot read " + list);
    std::vector<std::string> texts;
    if (!readLines(phrases.empty() ? names : phrases, texts))
        return fail("cannot read " + (phrases.empty() ? names : phrases));
    if (texts.empty())
        return fail("no " + std::string(phrases.empty() ? "names" : "phrases") + " to recognise");
    std::vector<Reading> readings;
    std::string error;
    if (!adapt.empty() && !readReadings(adapt, readings, error))
        return fail(error);
    if (!adapt.empty() && readings.empty())
        return fail("no readings to adapt on in " + adapt);

    Setup setup{set, parameters, textParameters, texts, phrases.empty(), {}, {}, {}};
    if (!prons.empty() && !readLines(prons, setup.prons))
        return fail("cannot read " + prons);
    if (offsetSet)
        setup.garbageOffset = static_cast<int16_t>(garbageOffset);
    if (sensitivitySet)
        setup.sensitivity = static_cast<int32_t>(sensitivity);
    setup.noiseReduction = noiseReduction;
    auto recognizer = std::make_unique<Recognizer>();
    if (!prepare(*recognizer, setup, "", error))
        return fail(error);

    int status = 0;
    if (adapt.empty())
        return recogniseAll(*recognizer, wavs, "", verbose, trace, status, error) ? status : fail(error);
    if ((!afterOnly && !recogniseAll(*recognizer, wavs, "before\t", verbose, trace, status, error)) ||
        !adaptOnAll(*recognizer, readings, alignments, status, error) ||
        !recogniseAll(*recognizer, wavs, "after\t", verbose, trace, status, error))
        return fail(error);
    if (restore.empty())
        return status;
    if (!recognizer->save(restore, error))
        return fail(error);
    // The engine's parameter block and allocator are the process's: the
    // adapted engine goes before the fresh one comes.
    recognizer.reset();
    recognizer = std::make_unique<Recognizer>();
    if (!prepare(*recognizer, setup, restore, error) ||
        !recogniseAll(*recognizer, wavs, "restored\t", verbose, trace, status, error))
        return fail(error);
    return status;
}

int main(int argc, char** argv)
{
    const int status = recogniseFromArgs(argc, argv);
    // Results cut short by a full disk would be counted as if whole by the
    // benches that read them: the exit says they are not.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "brevit_recognize: cannot write the results: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}
