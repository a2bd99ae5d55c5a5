// Measures the voice's letter-to-sound tree alone, as brevit_voice learns
// it, without building the voice:
//
//   brevit_voice_lts --data DIR --work DIR [--jobs N] [--vowels FILE]
//
// The tree learnt from every word, read on the names it never learnt; and
// one learnt without every tenth word, read on those. For each: words read
// as festival reads them (phones alone), phones right, and the words said
// without a vowel or with a vowel doubled (listed in FILE).
#include "oem/dvk_oem_dirs.h"
#include "tests/support/system_engine_context.h"
#include "tools/brevit_voice/description.h"
#include "tools/brevit_voice/festival.h"
#include "tools/brevit_voice/letter_to_sound.h"
#include "tools/brevit_train/letter_to_sound.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::vector<uint16_t> phonesOnly(std::vector<uint16_t> p)
{
    p.erase(std::remove_if(p.begin(), p.end(), [](uint16_t x) { return x <= 2; }), p.end());
    return p;
}

std::string spelt(const VoiceDescription& d, const std::vector<uint16_t>& phones)
{
    std::string out;
    for (uint16_t p : phones)
        out += (out.empty() ? "" : " ") + (p > 2 && p - 3u < d.phones.size() ? d.phones[p - 3u].name : "?");
    return out;
}

bool measure(const char* title, const VoiceLetterToSound& tree, const VoiceDescription& d,
             const FestivalLexicon& lexicon, const std::vector<std::string>& words, const std::string& work,
             std::FILE* list)
{
    std::vector<std::vector<uint16_t>> generated;
    if (!generateVoiceReadings(tree.fields, words, work, generated))
        return false;
    const auto vowel = [&](uint16_t p) { return voiceVowel(d, p); };
    size_t right = 0, phones = 0, rightPhones = 0, vowelless = 0, doubled = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::vector<uint16_t> said = phonesOnly(generated[i]);
        const std::vector<uint16_t> expected = phonesOnly(voiceReading(lexicon.at(words[i]), d));
        right += said == expected;
        phones += expected.size();
        rightPhones += phonesRight(said, expected);
        const VowelFault fault = vowelFault(said, expected, vowel);
        if (fault == VowelFault::kNone)
            continue;
        (fault == VowelFault::kVowelless ? vowelless : doubled) += 1;
        std::fprintf(list, "%s\t%s\t%s\t%s (festival %s)\n", title,
                     fault == VowelFault::kVowelless ? "vowel-less" : "doubled", words[i].c_str(),
                     spelt(d, said).c_str(), spelt(d, expected).c_str());
    }
    std::printf("  %s: %zu words, %.1f%% right, phones %.1f%% right; %zu without a vowel, %zu with a vowel doubled\n",
                title, words.size(), words.empty() ? 0.0 : 100.0 * static_cast<double>(right) / static_cast<double>(words.size()),
                phones == 0 ? 0.0 : 100.0 * static_cast<double>(rightPhones) / static_cast<double>(phones), vowelless,
                doubled);
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: brevit_voice_lts --data DIR --work DIR [--jobs N] [--vowels FILE]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string data, work, vowels = "/dev/null";
    int32_t jobs = 3;
    for (int i = 1; i < argc; i += 2) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (arg == "--data")
            data = argv[i + 1];
        else if (arg == "--work")
            work = argv[i + 1];
        else if (arg == "--vowels")
            vowels = argv[i + 1];
        else if (arg == "--jobs")
            jobs = std::max(1, std::atoi(argv[i + 1]));
        else
            return usage();
    }
    if (data.empty() || work.empty())
        return usage();
    std::error_code ec;
    std::filesystem::create_directories(work, ec);
    work = std::filesystem::absolute(work).string();
    // The engine's file layer writes below the platform root.
    setenv("MERROWIND_ROOT", work.c_str(), 1);
    std::filesystem::create_directories(dvkOemWritableDir(), ec);
    SystemEngineContext context;
    VoiceDescription d;
    std::string error;
    FestivalLexicon lexicon, learnt;
    if (!loadVoiceDescription(data, d, error) || !festivalLexicon(d.words, work, jobs, lexicon, error) ||
        !festivalLexicon(d.letterToSoundWords, work + "/letter-to-sound", jobs, learnt, error, false)) {
        std::fprintf(stderr, "brevit_voice_lts: %s\n", error.c_str());
        return 1;
    }
    // As the voice learns: the word list's words and the lexicon's, never a name.
    for (const auto& entry : lexicon)
        learnt.insert(entry);
    for (const std::string& name : d.names)
        learnt.erase(name);
    std::FILE* list = std::fopen(vowels.c_str(), "w");
    if (list == nullptr)
        return usage();
    std::vector<std::string> names;
    for (const std::string& n : d.names)
        if (lexicon.count(n) && std::all_of(n.begin(), n.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            names.push_back(n);
    const VoiceLetterToSound all = trainVoiceLetterToSound(d, learnt);
    const VoiceLetterToSound part = trainVoiceLetterToSound(d, learnt, 10);
    const bool ok = measure("names", all, d, lexicon, names, work, list) &&
                    measure("held back", part, d, learnt, part.heldBack, work, list);
    std::fclose(list);
    return ok ? 0 : 1;
}
