#include "oem/dvk_oem_dirs.h"
#include "tests/support/system_engine_context.h"
#include "tools/brevit_voice/letter_to_sound.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace {

std::string scratchDir()
{
    const std::string dir = dvkOemWritableDir() + "/voice";
    std::filesystem::create_directories(dir);
    return dir;
}

// The letters of the toy lexicon are its phones: a, e, i, o are vowels
// (aa, eh, iy, ow), u is "y uw" (so a stressed u's output is three
// phonemes long), every other letter the consonant of its name.
VoiceDescription toyDescription()
{
    VoiceDescription d;
    for (const char* v : {"aa", "eh", "iy", "ow", "uw"})
        d.phones.push_back({v, {"vowel"}});
    for (const char* c : {"b", "d", "f", "g", "k", "l", "m", "n", "ng", "p", "r", "s", "t", "v", "w", "y", "z"})
        d.phones.push_back({c, {"consonant"}});
    return d;
}

std::vector<std::string> phonesOf(char letter)
{
    static const std::map<char, std::vector<std::string>> vowels = {
        {'a', {"aa"}}, {'e', {"eh"}}, {'i', {"iy"}}, {'o', {"ow"}}, {'u', {"y", "uw"}}};
    const auto it = vowels.find(letter);
    return it != vowels.end() ? it->second : std::vector<std::string>{std::string(1, letter)};
}

bool vowelLetter(char c) { return std::string("aeiou").find(c) != std::string::npos; }

// Festival's form of a toy word: one syllable a vowel (its consonants
// before it), the first stressed; the syllables themselves do not matter,
// the generator marks its own.
std::vector<FestivalSyllable> toyEntry(const std::string& word)
{
    std::vector<FestivalSyllable> out;
    FestivalSyllable s;
    for (char c : word) {
        for (const std::string& p : phonesOf(c))
            s.phones.push_back(p);
        if (vowelLetter(c)) {
            s.stress = out.empty() ? 1 : 0;
            out.push_back(s);
            s = {};
        }
    }
    if (!s.phones.empty()) {
        if (out.empty())
            out.push_back(s);
        else
            out.back().phones.insert(out.back().phones.end(), s.phones.begin(), s.phones.end());
    }
    return out;
}

// Every word of two or three syllables over a few consonants and vowels:
// the tree learns each letter's phone and that the first vowel is stressed.
FestivalLexicon toyLexicon()
{
    FestivalLexicon lexicon;
    const std::string onsets[] = {"b", "d", "k", "l", "m", "n", "p", "r", "s", "t", "st", "pl", "br", "str"};
    const std::string vowels = "aeiou";
    for (const std::string& a : onsets)
        for (char v1 : vowels)
            for (const std::string& b : onsets)
                for (char v2 : {'a', 'o'}) {
                    const std::string word = a + v1 + b + v2;
                    lexicon[word] = toyEntry(word);
                }
    return lexicon;
}

std::string readingText(const std::vector<uint16_t>& reading, const VoiceDescription& d)
{
    std::ostringstream out;
    for (uint16_t p : reading) {
        out << (out.tellp() > 0 ? " " : "");
        if (p == 1)
            out << "'";
        else if (p == 2)
            out << ".";
        else
            out << d.phones[p - 3].name;
    }
    return out.str();
}

// The generator written for the voice reads words it never learnt with the
// letters' phones, the stress before the first vowel and each syllable
// closed before the longest onset English allows.
TEST(VoiceLetterToSound, UnlearntWordsGetStressAndTheLongestOnset)
{
    SystemEngineContext context;
    const VoiceDescription d = toyDescription();
    const FestivalLexicon lexicon = toyLexicon();
    const VoiceLetterToSound lts = trainVoiceLetterToSound(d, lexicon);
    EXPECT_EQ(static_cast<size_t>(lts.trained), lexicon.size());

    struct Case {
        std::string word, reading;
    };
    const std::vector<Case> cases = {
        {"kastra", "k ' aa . s t r aa ."},   // s + voiceless stop + liquid
        {"baplo", "b ' aa . p l ow ."},     // stop + liquid
        {"bansta", "b ' aa n . s t aa ."},  // s + stop after a coda
        {"kasmo", "k ' aa . s m ow ."},     // s + nasal
        {"baldo", "b ' aa l . d ow ."},     // liquid + stop: the stop alone
        {"rabo", "r ' aa . b ow ."},        // one consonant starts the syllable
        {"kubo", "k y ' uw . b ow ."},     // the stress mark before the vowel
        {"pimp", "p ' iy m p ."},           // one syllable
    };
    std::vector<std::string> words;
    for (const Case& c : cases)
        words.push_back(c.word);
    std::vector<std::vector<uint16_t>> readings;
    ASSERT_TRUE(generateVoiceReadings(lts.fields, words, scratchDir(), readings)) << "the generator does not load";
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(readingText(readings[i], d), cases[i].reading) << cases[i].word;
}

// A lexicon's own reading is what the generator writes for the same
// syllables: stress before the vowel, every syllable closed.
TEST(VoiceLetterToSound, FestivalsSyllablesAsTheVocabularyStoresThem)
{
    const VoiceDescription d = toyDescription();
    EXPECT_EQ(readingText(voiceReading({{{"k", "aa"}, 0}, {{"s", "t", "r", "aa"}, 1}}, d), d), "k aa . s t r ' aa .");
    EXPECT_EQ(readingText(voiceReading({{{"aa", "n"}, 2}}, d), d), "' aa n .");
}

} // namespace
