// Trains and measures the letter-to-sound tree alone, as brevit_train's
// first step does, for tuning it without building a model set:
//
//   brevit_lts --data DIR [--settings FILE] [--work DIR] [--names FILE[,FILE...]] [--vowels FILE]
//
// --names: how many of the files' words the set pronounces otherwise than
// espeak-ng (from its word list, else the tree), without the tree's extra
// words in the word list, with all of them and with those the tree says
// otherwise, and of what kind. --vowels: how many of the measured words
// (held back, development, names.txt's) the tree says without a vowel or
// with a vowel doubled, the words in FILE.
#include "tests/support/system_engine_context.h"
#include "tools/brevit_train/description.h"
#include "tools/brevit_train/lts_build.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

// A phone counts as a vowel by the first letter of its name. An empty name gives false, since
// phone[0] is then the null character.
bool vowel(const std::string& phone)
{
    return std::string("AEIOU").find(phone[0]) != std::string::npos;
}

// What sets the set's pronunciation apart from espeak-ng's.
const char* kindOf(const PhoneSet& phones, const std::vector<uint16_t>& set, const std::vector<uint16_t>& espeak)
{
    // Phones are compared place by place, which means something only for equal lengths, so a
    // difference in length settles the kind first.
    if (set.size() != espeak.size())
        return "a phone more or less";
    // One differing place where either side is not a vowel is enough, so a vowel said in place of
    // a consonant falls under this kind too.
    for (size_t k = 0; k < set.size(); ++k)
        if (set[k] != espeak[k] && (!vowel(phones.names[set[k]]) || !vowel(phones.names[espeak[k]])))
            return "another consonant";
    return "other vowels only";
}

std::string spelt(const PhoneSet& phones, const std::vector<uint16_t>& pron)
{
    std::string out;
    for (uint16_t p : pron)
        out += (out.empty() ? "" : " ") + phones.names[p];
    return out;
}

bool measureNames(const Description& d, const std::vector<LexiconEntry>& lexicon, const LetterToSoundBuild& build,
                  const std::string& files, const std::string& work)
{
    std::set<std::string> wordSet;
    // For "a.txt,b.txt" the first name ends at 5 and the next starts at 6. find then gives npos,
    // min turns that into the size 11, and start becomes 12, which ends the loop.
    for (size_t start = 0; start <= files.size();) {
        const size_t end = std::min(files.find(',', start), files.size());
        for (const std::string& w : wordListOf(files.substr(start, end - start)))
            wordSet.insert(w);
        start = end + 1;
    }
    std::vector<LexiconEntry> espeak;
    if (!pronounce(d.phones, {wordSet.begin(), wordSet.end()}, work, espeak))
        return false;
    // The words come from the pronounced entries, not from wordSet, because pronounce drops words
    // without phones; generated[i] must belong to espeak[i].
    std::vector<std::string> words;
    for (const LexiconEntry& e : espeak)
        words.push_back(e.word);
    const auto generated = generatedPronunciations(build.result.fields, words, work);
    if (!generated)
        return false;
    std::vector<LexiconEntry> listed = lexicon;
    // Both merged lists come back sorted by word, and the plain lexicon was built from a std::set,
    // so the binary search below works on each of the three.
    addExtraWords(listed, build, build.extra.size());
    std::vector<LexiconEntry> mispronounced = lexicon;
    addWords(mispronounced, build.mispronounced);
    const std::vector<std::pair<const std::vector<LexiconEntry>*, const char*>> lists = {
        {&lexicon, "without the tree's words listed"},
        {&listed, "with the tree's words listed"},
        {&mispronounced, "with the words the tree says otherwise listed"}};
    for (const auto& [list, title] : lists) {
        std::map<std::string, int> kinds;
        int wrong = 0, fromList = 0;
        for (size_t i = 0; i < espeak.size(); ++i) {
            const auto it = std::lower_bound(list->begin(), list->end(), espeak[i].word,
                                             [](const LexiconEntry& e, const std::string& k) { return e.word < k; });
            const bool inList = it != list->end() && it->word == espeak[i].word;
            // A listed word is said as its entry's main pronunciation, and the tree speaks for the
            // others. The entry's variants are not consulted.
            const std::vector<uint16_t>& pron = inList ? it->pron : (*generated)[i];
            fromList += inList;
            if (pron == espeak[i].pron)
                continue;
            ++wrong;
            ++kinds[kindOf(d.phones, pron, espeak[i].pron)];
            // The single words are printed for the first list alone; the other two report their
            // totals.
            if (list == &lexicon)
                std::printf("    %s: %s (espeak-ng %s)\n", espeak[i].word.c_str(), spelt(d.phones, pron).c_str(),
                            spelt(d.phones, espeak[i].pron).c_str());
        }
        std::printf("  %s: %zu names, %d from the word list, %d said otherwise than by espeak-ng", title,
                    espeak.size(), fromList, wrong);
        for (const auto& [kind, n] : kinds)
            std::printf("; %s %d", kind.c_str(), n);
        std::printf("\n");
    }
    return true;
}

// Counts per measured list; the words with their readings to the file.
bool measureVowels(const Description& d, const LetterToSoundBuild& build, const std::string& file,
                   const std::string& work)
{
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (out == nullptr)
        return false;
    const std::vector<std::pair<const std::vector<LexiconEntry>*, const char*>> lists = {
        {&build.heldBackWords, "held back"}, {&build.developmentWords, "development"}, {&build.nameWords, "names"}};
    const auto isVowel = [&](uint16_t id) { return vowelPhone(d.phones, id); };
    bool ok = true;
    for (const auto& [list, title] : lists) {
        std::vector<std::string> words;
        for (const LexiconEntry& e : *list)
            words.push_back(e.word);
        const auto generated = generatedPronunciations(build.result.fields, words, work);
        if (!generated) {
            // Leaving the loop instead of returning lets the file be closed below.
            ok = false;
            break;
        }
        size_t right = 0, rightPhones = 0, phones = 0, vowelless = 0, doubled = 0;
        for (size_t i = 0; i < words.size(); ++i) {
            const std::vector<uint16_t>& said = (*generated)[i];
            const std::vector<uint16_t>& pron = (*list)[i].pron;
            right += said == pron;
            phones += pron.size();
            // Scored against the expected phones: five expected phones with one substitution add 4
            // to rightPhones and 5 to phones, and a phone too many costs one as well.
            rightPhones += phonesRight(said, pron);
            const VowelFault fault = vowelFault(said, pron, isVowel);
            if (fault == VowelFault::kNone)
                continue;
            (fault == VowelFault::kVowelless ? vowelless : doubled) += 1;
            std::fprintf(out, "%s\t%s\t%s\t%s\n", title, fault == VowelFault::kVowelless ? "vowel-less" : "doubled",
                         words[i].c_str(), (spelt(d.phones, said) + " (espeak-ng " + spelt(d.phones, pron) + ")").c_str());
        }
        // An empty list, such as development when lts_dev_every is 0, prints 0 % instead of
        // dividing by zero.
        std::printf("  %s: %zu words, %.1f%% right, phones %.1f%% right; %zu without a vowel, %zu with a vowel doubled\n",
                    title, words.size(), words.empty() ? 0.0 : 100.0 * static_cast<double>(right) / static_cast<double>(words.size()),
                    phones == 0 ? 0.0 : 100.0 * static_cast<double>(rightPhones) / static_cast<double>(phones), vowelless, doubled);
    }
    std::fclose(out);
    return ok;
}

}   // namespace

// Parses the options, builds the word list as brevit_train starts it, trains the tree and then
// runs the measurements asked for. Returns 2 without --data and 1 when a stage fails.
int main(int argc, char** argv)
{
    std::string data, settings, work, names, vowels;
    // Options are read as pairs of name and value, hence the step of two and the bound that keeps
    // argv[i + 1] in range.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        (arg == "--data"       ? data
         : arg == "--settings" ? settings
         : arg == "--names"    ? names
         : arg == "--vowels"   ? vowels
                               : work) = argv[i + 1];
    }
    if (data.empty()) {
        std::fprintf(stderr, "usage: brevit_lts --data DIR [--settings FILE] [--work DIR] [--names FILES] [--vowels FILE]\n");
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
    // Lives to the end of main, so it spans the generator runs in the training and in both
    // measurements.
    SystemEngineContext context;
    std::vector<std::string> general = d.generalWords;
    general.resize(std::min(general.size(), static_cast<size_t>(d.setting("general_words", 400))));
    // The set drops repeats and sorts by bytes. pronounce keeps that order, so lexicon comes out
    // sorted as measureNames' search needs it.
    std::set<std::string> wordSet(general.begin(), general.end());
    for (const std::string& phrase : d.phrases)
        for (const std::string& w : wordsOf(phrase))
            wordSet.insert(w);
    wordSet.insert(d.firstNames.begin(), d.firstNames.end());
    wordSet.insert(d.lastNames.begin(), d.lastNames.end());
    std::vector<LexiconEntry> lexicon;
    LetterToSoundBuild build;
    // pronounce has no message to give, so an empty error points to it, while buildLetterToSound
    // sets one before it returns false.
    if (!pronounce(d.phones, {wordSet.begin(), wordSet.end()}, work, lexicon) ||
        !buildLetterToSound(d, data, lexicon, work, build, error)) {
        std::fprintf(stderr, "brevit_lts: %s\n", error.empty() ? "espeak-ng failed" : error.c_str());
        return 1;
    }
    if (!names.empty() && !measureNames(d, lexicon, build, names, work))
        return 1;
    if (!vowels.empty() && !measureVowels(d, build, vowels, work))
        return 1;
    return 0;
}
