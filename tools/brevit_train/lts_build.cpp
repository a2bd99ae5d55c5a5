/*
 * Turns word lists into espeak-ng pronunciations, trains the letter-to-sound tree on them and
 * measures the result through the engine's generator. buildLetterToSound drives the work: it reads
 * the lists, drops test words and repeats, has the rest pronounced, sets development words aside,
 * trains, and then scores the held-back, development and name words. The entries and the tree's
 * misses travel in LetterToSoundBuild, from which addExtraWords and addWords can later merge words
 * into a lexicon. Training has to come before that merge, because the build keeps the lexicon's
 * words and the extra words apart.
 */
#include "tools/brevit_train/lts_build.h"

#include "tools/brevit_train/speech.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

std::vector<std::string> wordListOf(const std::string& path)
{
    std::vector<std::string> out;
    // A file that cannot be opened gives an empty list, just as an empty file does, since the
    // first getline fails.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Trailing blanks go, and with them the carriage return of a CRLF file. Leading blanks
        // stay, so '#' marks a comment in the first column alone.
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        for (char& c : line)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> firstWords(const std::string& path, double count)
{
    std::vector<std::string> words = count > 0 ? wordListOf(path) : std::vector<std::string>{};
    // The min lets resize shorten the list but never pad it with empty words; a fractional count
    // is cut down, so 2.9 gives two words.
    words.resize(std::min(words.size(), static_cast<size_t>(std::max(0.0, count))));
    return words;
}

int32_t stressedVowel(const PhoneSet& phones, const std::string& line, const std::vector<uint16_t>& pron)
{
    const size_t mark = line.find('\'');
    if (mark == std::string::npos)
        return -1;
    // Mapping the text in front of the mark counts the phones before it, which is the index of the
    // first phone after it: with two phones before the mark the search starts at k = 2. If no
    // vowel follows, the result is -1 as well.
    for (size_t k = phones.fromEspeak(line.substr(0, mark), nullptr).size(); k < pron.size(); ++k)
        if (std::string("AEIOU").find(phones.names[pron[k]][0]) != std::string::npos)
            return static_cast<int32_t>(k);
    return -1;
}

bool vowelPhone(const PhoneSet& phones, uint16_t id)
{
    return id < phones.names.size() && !phones.names[id].empty() &&
           std::string("AEIOU").find(phones.names[id][0]) != std::string::npos;
}

bool pronounce(const PhoneSet& phones, const std::vector<std::string>& words, const std::string& work,
               std::vector<LexiconEntry>& out)
{
    out.clear();
    std::vector<std::string> transcribed;
    // An empty list needs no run of espeak-ng and counts as success.
    if (!words.empty() && !transcribe(work, "en-us", words, transcribed))
        return false;
    for (size_t i = 0; i < words.size(); ++i) {
        std::vector<uint16_t> pron = phones.fromEspeak(transcribed[i], nullptr);
        // Words without phones are skipped, so out may be shorter than words and their indexes
        // need not agree. Callers read the word from the entry instead.
        if (!pron.empty())
            out.push_back({words[i], pron, {}, stressedVowel(phones, transcribed[i], pron)});
    }
    return true;
}

bool buildLetterToSound(const Description& d, const std::string& dataDir, const std::vector<LexiconEntry>& lexicon,
                        const std::string& work, LetterToSoundBuild& out, std::string& error)
{
    out = LetterToSoundBuild{};
    const std::vector<std::string> testNames = wordListOf(dataDir + "/names.txt");
    // Words of names.txt are kept out of both sources of training, the extra words here and the
    // lexicon below, so that the names' figure is for words the tree has not learnt.
    const std::set<std::string> untrained(testNames.begin(), testNames.end());
    std::vector<std::string> extra = firstWords(dataDir + "/lts_words.txt", d.setting("lts_words", 0));
    // Proper nouns beyond those: the words of names said as espeak-ng says them.
    for (const std::string& w : firstWords(dataDir + "/lts_proper_nouns.txt", d.setting("lts_proper_nouns", 0)))
        extra.push_back(w);
    std::set<std::string> seen;
    // insert(w).second is false for a word met before, so the first copy stays. The survivors keep
    // their order, lts_words.txt before the proper nouns, which decides what addExtraWords takes
    // as the first count words.
    extra.erase(std::remove_if(extra.begin(), extra.end(),
                               [&](const std::string& w) { return untrained.count(w) > 0 || !seen.insert(w).second; }),
                extra.end());
    std::vector<LexiconEntry> extraEntries, nameEntries;
    if (!pronounce(d.phones, extra, work, extraEntries) || !pronounce(d.phones, testNames, work, nameEntries)) {
        error = "espeak-ng could not transcribe the letter-to-sound words";
        return false;
    }
    // Names the lexicon holds are learnt from there: leave them out of it.
    std::vector<LexiconEntry> learnt;
    for (const LexiconEntry& e : lexicon)
        if (!untrained.count(e.word))
            learnt.push_back(e);
    out.extraWords = extraEntries.size();
    // Taken before the development words are split off, so extra holds those too. They can be
    // listed later, or reported as mispronounced, though the tree did not learn from them.
    out.extra = extraEntries;
    LetterToSoundOptions options;
    options.minGain = d.setting("lts_min_gain", options.minGain);
    options.minSamples = static_cast<int32_t>(d.setting("lts_min_samples", options.minSamples));
    options.reach = static_cast<int32_t>(d.setting("lts_reach", options.reach));
    options.stressMinGain = static_cast<int32_t>(d.setting("lts_stress_min_gain", options.stressMinGain));
    options.softRounds = static_cast<int32_t>(d.setting("lts_soft_em", options.softRounds));
    for (uint16_t id = 1; id < d.phones.names.size(); ++id)
        if (vowelPhone(d.phones, id))
            options.vowelPhones.push_back(id);
    // For tuning only: every lts_dev_every-th extra word is left out and measured.
    const auto devEvery = static_cast<size_t>(std::max(0.0, d.setting("lts_dev_every", 0)));
    std::vector<LexiconEntry> dev, trainedExtra;
    // With lts_dev_every at 5 the entries 4, 9, 14 and so on go to dev; with 0 the first test
    // fails and each entry is trained on.
    for (size_t i = 0; i < extraEntries.size(); ++i)
        (devEvery > 0 && i % devEvery == devEvery - 1 ? dev : trainedExtra).push_back(extraEntries[i]);
    out.result =
        trainLetterToSound(learnt, static_cast<int32_t>(d.setting("held_back_every", 10)), trainedExtra, options);
    if (!dev.empty()) {
        std::vector<size_t> all(dev.size());
        // letterToSoundAccuracy takes indexes into its list, so measuring a whole list needs 0 to
        // size - 1.
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        std::printf("  development words left out: %zu, %.2f%% right\n", dev.size(),
                    100 * letterToSoundAccuracy(out.result.fields, dev, all, work));
    }
    std::vector<size_t> allNames(nameEntries.size());
    for (size_t i = 0; i < allNames.size(); ++i)
        allNames[i] = i;
    // The heldBack indexes count within learnt, the list that was trained on, not within lexicon,
    // which may still hold test names. Looking them up in lexicon would measure the wrong words.
    out.heldBackAccuracy = letterToSoundAccuracy(out.result.fields, learnt, out.result.heldBack, work);
    out.namesAccuracy = letterToSoundAccuracy(out.result.fields, nameEntries, allNames, work);
    out.names = nameEntries.size();
    for (size_t i : out.result.heldBack)
        out.heldBackWords.push_back(learnt[i]);
    out.developmentWords = dev;
    out.nameWords = nameEntries;
    std::vector<std::string> extraWords;
    for (const LexiconEntry& e : extraEntries)
        extraWords.push_back(e.word);
    // One result per word in the order given, so generated[i] belongs to extraEntries[i] in the
    // comparison below.
    const auto generated = generatedPronunciations(out.result.fields, extraWords, work);
    if (out.heldBackAccuracy < 0 || out.namesAccuracy < 0 || !generated) {
        error = "the letter-to-sound tree does not load";
        return false;
    }
    for (size_t i = 0; i < extraEntries.size(); ++i)
        if ((*generated)[i] != extraEntries[i].pron)
            out.mispronounced.push_back(extraEntries[i]);
    if (options.stressMinGain > 0)
        std::printf("  stress: %d ending rules; the learnt words' stressed nucleus placed right for %.1f%%\n",
                    out.result.stressRules, 100 * out.result.stressRight);
    std::printf("  letter-to-sound tree: %d words (%zu extra), %zu nodes; held-back word accuracy %.1f%% (%zu words), "
                "names %.1f%% (%zu); it says %zu of the extra words otherwise than espeak-ng\n",
                out.result.trained, out.extraWords, out.result.fields.tree.nodes.size(), 100 * out.heldBackAccuracy,
                out.result.heldBack.size(), 100 * out.namesAccuracy, out.names, out.mispronounced.size());
    return true;
}

void addExtraWords(std::vector<LexiconEntry>& lexicon, const LetterToSoundBuild& build, size_t count)
{
    // The count is capped at the number of extra words, so a large setting adds what there is.
    addWords(lexicon, {build.extra.begin(), build.extra.begin() + static_cast<std::ptrdiff_t>(std::min(count, build.extra.size()))});
}

void addWords(std::vector<LexiconEntry>& lexicon, std::vector<LexiconEntry> added)
{
    const auto byWord = [](const LexiconEntry& a, const LexiconEntry& b) { return a.word < b.word; };
    // set_union needs both lists sorted by the same comparison. The stable sort keeps entries of
    // the same word in their given order, so the earlier one wins below.
    std::stable_sort(lexicon.begin(), lexicon.end(), byWord);
    std::stable_sort(added.begin(), added.end(), byWord);
    std::vector<LexiconEntry> merged;
    merged.reserve(lexicon.size() + added.size());
    // Equal words: set_union takes the lexicon's entry.
    std::set_union(lexicon.begin(), lexicon.end(), added.begin(), added.end(), std::back_inserter(merged), byWord);
    // set_union keeps repeats within a list: a word held once by the lexicon and twice by added
    // comes out twice, the lexicon's entry first. unique then keeps the first of each run.
    merged.erase(std::unique(merged.begin(), merged.end(),
                             [](const LexiconEntry& a, const LexiconEntry& b) { return a.word == b.word; }),
                 merged.end());
    lexicon = std::move(merged);
}
