/*
 * Loads voice descriptions and checks which command symbols get a spoken word. One test reads the
 * committed description. The other builds a small one in the writable directory, where the phones,
 * names, general words and commands stay fixed and only the settings file changes from case to
 * case. Both compare the symbol map and then look in the word list the description built.
 */
#include "oem/dvk_oem_dirs.h"
#include "tools/brevit_voice/description.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

// The committed description reads every dialling symbol of the recogniser's
// commands as a word of its own lexicon.
TEST(VoiceDescription, CommandSymbolsAreReadAsWords)
{
    VoiceDescription d;
    std::string error;
    ASSERT_TRUE(loadVoiceDescription(MERROWIND_VOICE_DESCRIPTION, d, error)) << error;
    const std::map<std::string, std::string> expected = {
        {"0", "zero"}, {"1", "one"}, {"2", "two"},   {"3", "three"}, {"4", "four"}, {"5", "five"},
        {"6", "six"},  {"7", "seven"}, {"8", "eight"}, {"9", "nine"}, {"+", "plus"}};
    EXPECT_EQ(d.symbolWords, expected);
    // The binary search relies on the word list being in ascending order, so a word that is
    // present but out of order could fail here too.
    for (const auto& [symbol, word] : d.symbolWords)
        EXPECT_TRUE(std::binary_search(d.words.begin(), d.words.end(), word)) << word;
}

void writeFile(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the description is loaded. A file already there is replaced whole.
    std::ofstream(path) << text;
}

// A command word that is no letters and has no reading fails the
// description, naming it: the voice would otherwise skip it silently.
TEST(VoiceDescription, ACommandSymbolWithoutAReadingFailsTheBuild)
{
    const std::string dir = dvkOemWritableDir() + "/voice_description";
    std::filesystem::create_directories(dir);
    writeFile(dir + "/phones.txt", "aa vowel\nk\n");
    std::string names;
    // Two letters keep the 200 names distinct: n = 27 gives "namebb" and n = 199 gives "namerh".
    for (int n = 0; n < 200; ++n)
        names += "name" + std::string(1, static_cast<char>('a' + n % 26)) + std::string(1, static_cast<char>('a' + n / 26)) + "\n";
    writeFile(dir + "/names.txt", names);
    writeFile(dir + "/general.txt", "plus\nextension\n");
    // These commands hold the symbols 1 and 2 but no "+".
    writeFile(dir + "/commands.txt", "phrase call 1\nclass 3 dial: dial | dial 2\n");
    const std::string settings = "commands commands.txt\nnames names.txt\ngeneral_words general.txt\n";
    struct Case {
        std::string symbols;
        bool ok;
        std::string missing;
    };
    const std::vector<Case> cases = {
        {"", false, "\"1\""},
        {"symbol_words 1 one\n", false, "\"2\""},
        {"symbol_words 1 one 2 2\n", false, "\"2\""},   // a reading must be a word
        {"symbol_words 1 one 2 two + plus\n", true, ""},
    };
    for (const Case& c : cases) {
        writeFile(dir + "/voice.txt", settings + c.symbols);
        VoiceDescription d;
        std::string error;
        EXPECT_EQ(loadVoiceDescription(dir, d, error), c.ok) << c.symbols;
        if (!c.ok) {
            EXPECT_NE(error.find(c.missing), std::string::npos) << error;
            continue;
        }
        // The passing case also gives "+" a reading, but no command here uses it, so it stays out
        // of the map.
        const std::map<std::string, std::string> expected = {{"1", "one"}, {"2", "two"}};
        EXPECT_EQ(d.symbolWords, expected);
        EXPECT_TRUE(std::binary_search(d.words.begin(), d.words.end(), "two"));
        EXPECT_FALSE(std::binary_search(d.words.begin(), d.words.end(), "2"));
    }
}

} // namespace
