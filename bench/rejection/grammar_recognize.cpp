// Recognises 8 kHz WAV files against a class-pair grammar given as text,
// through the engine's entry points: how the rejection bench hears the
// root menu, whose commands take names, numbers and fillers after them.
//
//   brevit_recognize_grammar --set PATH/lvr_enus.bin --grammar FILE [--param WORD=VALUE]...
//                            [--sensitivity N] [--trace-rejection] [--verbose] [--dialling-rules [--first-look]]
//                            --list WAVLIST
//
// With --dialling-rules the choices are the ones the service acts on: the
// region's dialling rules run over them as its result handler runs them,
// and a line "  confidence\t<0-100>" after each result gives the
// confidence the dialog reads of them; --first-look leaves out the
// service's second decoding of a list of more than one choice (what the
// rejection thresholds, chosen on the first pass's margins, are checked on).
//
//   brevit_recognize_grammar --set PATH/lvr_enus.bin --check-numbers FILE
//
// answers "<digits>\t1" or "<digits>\t0" for each line of digits of FILE
// ("8 1 3"): whether the rules take it as said.
// The grammar file is described in grammar_file.h. Output lines as
// brevit_recognize's: "<wav>\t<best text or (none)>\t<score>\t<ms>", with
// --trace-rejection its rejection fields (of the decoder's best choice, the
// one the pass's end weighed, before the rules edit the list), with
// --verbose every choice (and, traced, each word of the decoder's best one
// and each choice's own rejection fields, as the list's edit weighs a
// choice it brings to the top); traced with the rules, a line
// "  best replaced\t<0|1>" tells whether they took that best away.
#include "bench/rejection/dialling_rules.h"
#include "bench/rejection/grammar_file.h"
#include "tools/brevit_recognize/recognizer.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMaxWords = 64;

bool readGrammar(const std::string& path, GrammarFile& grammar, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    if (!parseGrammarFile(in, grammar, error)) {
        error = path + " " + error;
        return false;
    }
    return true;
}

bool refused(const std::string& what, EBrevit result, std::string& error)
{
    if (result == EBrevit_OK)
        return false;
    error = what + " refused (result " + std::to_string(result) + ")";
    return true;
}

// Every class with its members, then one constraint named as the
// recogniser's own so that it recognises with it.
bool build(Recognizer& recognizer, const GrammarFile& grammar, std::string& error)
{
    BrevitEngine* engine = recognizer.engine();
    for (const GrammarFile::Class& c : grammar.classes) {
        const auto size = static_cast<int32_t>(c.members.size());
        int32_t id = 0;
        if (refused("class " + c.name, Brevit_AddClass(engine, c.name.c_str(), size, size, 0, 0, 0, &id), error))
            return false;
        for (const std::string& text : c.members) {
            std::vector<uint16_t> wide(text.begin(), text.end());  // the grammar is ASCII
            wide.push_back(0);
            VocId ids[kMaxWords];
            int32_t count = 0;
            const EBrevit made = c.names ? Brevit_MakeNameActiveU(engine, wide.data(), kMaxWords, ids, &count)
                                         : Brevit_MakePhraseActiveU(engine, wide.data(), kMaxWords, ids, &count);
            int32_t member = 0;
            if (refused("\"" + text + "\"", made, error) ||
                refused("member \"" + text + "\"",
                        Brevit_AddClassMemberFromIds(engine, c.name.c_str(), count, ids, 0, 0, &member), error))
                return false;
        }
    }
    int32_t constraint = -1;
    if (refused("the constraint",
                Brevit_CreateEmptyClassPairConstraint(engine, "recognize", static_cast<int32_t>(grammar.classes.size()),
                                                      static_cast<int32_t>(grammar.transitions.size()), 0,
                                                      &constraint),
                error))
        return false;
    for (const GrammarFile::Next& t : grammar.transitions) {
        int32_t id = 0;
        if (refused(t.from + " -> " + t.to,
                    Brevit_AddClassPairTransition(engine, constraint, t.from.c_str(), t.to.c_str(), t.penalty, &id),
                    error))
            return false;
    }
    if (!recognizer.useRestoredConstraint()) {
        error = "the constraint was not found again";
        return false;
    }
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: brevit_recognize_grammar --set FILE --grammar FILE [--param WORD=VALUE]... "
                         "[--sensitivity N] [--trace-rejection] [--verbose] [--dialling-rules [--first-look]] "
                         "--list WAVLIST\n"
                         "       brevit_recognize_grammar --set FILE --check-numbers FILE\n");
    return 2;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "brevit_recognize_grammar: %s\n", message.c_str());
    return 1;
}

int checkNumbers(const std::string& set, const std::string& file)
{
    std::ifstream in(file);
    if (!in)
        return fail("cannot read " + file);
    Recognizer recognizer;
    std::string error;
    if (!recognizer.load(std::filesystem::absolute(set).string(), error))
        return fail(error);
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        bool taken = false;
        if (!diallingRulesTake(recognizer.engine(), line, taken, error))
            return fail(error);
        std::printf("%s\t%d\n", line.c_str(), taken ? 1 : 0);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string set, grammarFile, list, numbers;
    bool trace = false, verbose = false, sensitivitySet = false, rules = false, secondLook = true;
    int32_t sensitivity = 0;
    std::vector<std::pair<int32_t, uint32_t>> parameters;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool valued = arg == "--set" || arg == "--grammar" || arg == "--list" || arg == "--param" ||
                            arg == "--sensitivity" || arg == "--check-numbers";
        if (valued && i + 1 >= argc)
            return usage();
        if (arg == "--set")
            set = argv[++i];
        else if (arg == "--grammar")
            grammarFile = argv[++i];
        else if (arg == "--list")
            list = argv[++i];
        else if (arg == "--check-numbers")
            numbers = argv[++i];
        else if (arg == "--sensitivity") {
            sensitivity = static_cast<int32_t>(std::strtol(argv[++i], nullptr, 10));
            sensitivitySet = true;
        } else if (arg == "--param") {
            // Signed words are given as negative numbers: their two's complement.
            char* end = nullptr;
            const long word = std::strtol(argv[++i], &end, 10);
            if (*end != '=')
                return usage();
            parameters.emplace_back(static_cast<int32_t>(word), static_cast<uint32_t>(std::strtoll(end + 1, nullptr, 0)));
        } else if (arg == "--trace-rejection")
            trace = true;
        else if (arg == "--verbose")
            verbose = true;
        else if (arg == "--dialling-rules")
            rules = true;
        else if (arg == "--first-look")
            secondLook = false;
        else
            return usage();
    }
    std::string error;
    if (!set.empty() && !numbers.empty() && grammarFile.empty() && list.empty())
        return checkNumbers(set, numbers);
    if (set.empty() || grammarFile.empty() || list.empty())
        return usage();
    GrammarFile grammar;
    if (!readGrammar(grammarFile, grammar, error))
        return fail(error);
    std::vector<std::string> wavs;
    {
        std::ifstream in(list);
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                wavs.push_back(line);
    }
    Recognizer recognizer;
    // The engine's file layer reads relative names below its own root.
    if (!recognizer.load(std::filesystem::absolute(set).string(), error))
        return fail(error);
    for (const auto& [word, value] : parameters)
        if (!recognizer.setParameter(word, value, error))
            return fail(error);
    if (sensitivitySet && !recognizer.setSensitivity(sensitivity, error))
        return fail(error);
    if (!build(recognizer, grammar, error))
        return fail(error);

    int status = 0;
    std::vector<int16_t> samples;
    std::vector<RecognitionChoice> choices;
    for (const std::string& wav : wavs) {
        if (!readWav8k(wav, samples, error)) {
            std::fprintf(stderr, "brevit_recognize_grammar: %s\n", error.c_str());
            status = 1;
            continue;
        }
        const double start = processCpuMs();
        int32_t confidence = -1;
        if (!recognizer.recognize(samples, choices, error))
            return fail(wav + ": " + error);
        const RecognitionChoice best = choices.empty() ? RecognitionChoice{} : choices[0];
        if (rules && (!applyDiallingRules(recognizer.engine(), secondLook, confidence, error) ||
                      !recognizer.readChoices(choices, error)))
            return fail(wav + ": " + error);
        // The rules took the pass's best away (or rewrote it): the list's
        // edit weighed each choice that came to the top in turn.
        const bool replaced = !choices.empty() && (choices[0].text != best.text || choices[0].score != best.score);
        const double ms = processCpuMs() - start;
        std::printf("%s\t%s\t%d\t%.1f", wav.c_str(), choices.empty() ? "(none)" : choices[0].text.c_str(),
                    choices.empty() ? 0 : choices[0].score, ms);
        if (trace)
            printRejectionTrace(recognizer.rejectionTrace());
        std::printf("\n");
        if (verbose && trace)
            for (const std::string& w : recognizer.rejectionTrace().words)
                std::printf("  word\t%s\n", w.c_str());
        if (rules)
            std::printf("  confidence\t%d\n", static_cast<int>(confidence));
        if (rules && trace)
            std::printf("  best replaced\t%d\n", replaced ? 1 : 0);
        for (size_t c = 0; verbose && c < choices.size(); ++c) {
            std::printf("  %zu\t%s\t%d\t%d", c, choices[c].text.c_str(), choices[c].score,
                        choices[c].nonAcousticScore);
            if (trace)
                printRejectionTrace(recognizer.choiceTrace(static_cast<int32_t>(c)));
            std::printf("\n");
        }
    }
    return status;
}
