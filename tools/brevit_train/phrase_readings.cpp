/*
 * Turns espeak-ng transcriptions into phone sequences and appends the new ones to the variants of
 * existing lexicon entries; no entry is created and no main pronunciation changes. Transcriptions
 * of whole phrases are matched to words by position, and what does not match is skipped. Readings
 * given for a single word are checked strictly, and the first bad one ends the work with an error.
 */
#include "tools/brevit_train/phrase_readings.h"

#include <algorithm>
#include <map>
#include <sstream>

size_t addPhraseReadings(const PhoneSet& phones, const std::vector<std::string>& phrases,
                         const std::vector<std::string>& readings, std::vector<LexiconEntry>& lexicon)
{
    // Holds indices into lexicon; emplace keeps the first where a word occurs twice, the same
    // entry find_if picks in addWordReadings.
    std::map<std::string, size_t> at;
    for (size_t i = 0; i < lexicon.size(); ++i)
        at.emplace(lexicon[i].word, i);
    size_t added = 0;
    for (size_t p = 0; p < phrases.size() && p < readings.size(); ++p) {
        const std::vector<std::string> words = wordsOf(phrases[p]);
        std::vector<std::string> read;
        std::istringstream in(readings[p]);
        for (std::string token; in >> token;)
            read.push_back(token);
        // espeak-ng may join or split words (numbers, contractions): then
        // no token can be told to be a word's.
        if (read.size() != words.size())
            continue;
        for (size_t k = 0; k < words.size(); ++k) {
            const auto entry = at.find(words[k]);
            if (entry == at.end())
                continue;
            LexiconEntry& e = lexicon[entry->second];
            std::vector<uint16_t> pron = phones.fromEspeak(read[k], nullptr);
            // Variants added earlier in this call count too, so a word read alike in two phrases
            // gains one variant.
            const bool known = pron == e.pron || std::find(e.variants.begin(), e.variants.end(), pron) != e.variants.end();
            if (pron.empty() || known)
                continue;
            e.variants.push_back(std::move(pron));
            ++added;
        }
    }
    return added;
}

// Variants added before a failing reading stay in the lexicon and in added; nothing is rolled
// back.
bool addWordReadings(const PhoneSet& phones, const std::vector<WordReading>& readings,
                     const std::vector<std::string>& transcribed, std::vector<LexiconEntry>& lexicon,
                     size_t& added, std::string& error)
{
    added = 0;
    for (size_t r = 0; r < readings.size(); ++r) {
        const auto entry = std::find_if(lexicon.begin(), lexicon.end(),
                                        [&](const LexiconEntry& e) { return e.word == readings[r].word; });
        if (entry == lexicon.end()) {
            error = "the reading of \"" + readings[r].word + "\" is for a word no phrase holds";
            return false;
        }
        // A reading without a transcription gets an empty pron and so ends in the same error as
        // one without phones.
        std::vector<uint16_t> pron =
            r < transcribed.size() ? phones.fromEspeak(transcribed[r], nullptr) : std::vector<uint16_t>{};
        if (pron.empty()) {
            error = "the reading \"" + readings[r].text + "\" of \"" + readings[r].word + "\" has no phones";
            return false;
        }
        if (pron == entry->pron ||
            std::find(entry->variants.begin(), entry->variants.end(), pron) != entry->variants.end())
            continue;
        entry->variants.push_back(std::move(pron));
        ++added;
    }
    return true;
}
