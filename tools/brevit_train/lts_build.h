// The letter-to-sound tree of a model set: learnt from the lexicon and the
// description's extra words (lts_words.txt, the settings' lts_words first
// lines), measured on the lexicon's held-back words and on names the tree
// never learnt (names.txt), through the engine's own generator.
#pragma once

#include "tools/brevit_train/description.h"
#include "tools/brevit_train/letter_to_sound.h"

#include <string>
#include <vector>

struct LetterToSoundBuild {
    LetterToSoundResult result;
    double heldBackAccuracy = 0;
    double namesAccuracy = 0;
    size_t names = 0;
    size_t extraWords = 0;
    std::vector<LexiconEntry> extra;   // the extra words with espeak-ng's pronunciations
    // The extra words the tree says otherwise than espeak-ng (its first
    // pronunciation), with espeak-ng's.
    std::vector<LexiconEntry> mispronounced;
    // The words measured: the lexicon's held back, the extra words left
    // out for development, and names.txt's.
    std::vector<LexiconEntry> heldBackWords, developmentWords, nameWords;
};

// The phone set's vowels (a name starting A, E, I, O or U).
bool vowelPhone(const PhoneSet& phones, uint16_t id);

// Logs a line per figure; false with a message when espeak-ng fails or the
// tree does not load.
bool buildLetterToSound(const Description& d, const std::string& dataDir, const std::vector<LexiconEntry>& lexicon,
                        const std::string& work, LetterToSoundBuild& out, std::string& error);

// The lexicon with the tree's first count extra words added (sorted, a
// word the lexicon already holds kept as it is): a name among them is then
// said as espeak-ng says it, not as the tree guesses.
void addExtraWords(std::vector<LexiconEntry>& lexicon, const LetterToSoundBuild& build, size_t count);

// The lexicon with the words added, sorted; a word it already holds keeps
// its own entry.
void addWords(std::vector<LexiconEntry>& lexicon, std::vector<LexiconEntry> added);

// Words of a file, one a line, lower case; comments and blank lines left out.
std::vector<std::string> wordListOf(const std::string& path);

// The first count words of a list file (none when count is 0 or less).
std::vector<std::string> firstWords(const std::string& path, double count);

// The index in pron (phones.fromEspeak(line)) of the first vowel after
// espeak-ng's first main-stress mark in line; -1 without one.
int32_t stressedVowel(const PhoneSet& phones, const std::string& line, const std::vector<uint16_t>& pron);

// espeak-ng's en-us pronunciations of the words mapped onto the phone set;
// words without phones left out.
bool pronounce(const PhoneSet& phones, const std::vector<std::string>& words, const std::string& work,
               std::vector<LexiconEntry>& out);
