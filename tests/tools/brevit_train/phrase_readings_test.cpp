#include "tests/tools/brevit_train/committed_phones.h"
#include "tools/brevit_train/phrase_readings.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> variantsOf(const PhoneSet& set, const LexiconEntry& e)
{
    std::vector<std::string> out;
    for (const auto& v : e.variants)
        out.push_back(phoneNames(set, v));
    return out;
}

// A word gets the reading espeak-ng gave it inside a phrase once, however
// many phrases give it; a reading equal to its own adds nothing, nor does
// a phrase whose tokens do not match its words one for one (the token
// "s'End" must not be taken for "send a").
TEST(BrevitTrainPhraseReadings, AddsEachWordsOtherReadingInsideThePhrasesOnce)
{
    const PhoneSet set = committedPhones();
    auto entry = [&](const char* word, std::initializer_list<const char*> pron) {
        return LexiconEntry{word, phoneIds(set, pron), {}, -1};
    };
    std::vector<LexiconEntry> lexicon{entry("a", {"EY"}), entry("send", {"S", "EH", "N", "D"}),
                                      entry("text", {"T", "EH", "K", "S", "T"}),
                                      entry("message", {"M", "EH", "S", "IH", "JH"}), entry("an", {"AE", "N"})};
    const std::vector<std::string> phrases{"send a text", "Send a message", "send an email", "send an"};
    const std::vector<std::string> readings{"s'End a# t'Ekst", "s'End a# m'EsI2dZ", "s'End a#n 'i:meIl",
                                            "s'End"};
    EXPECT_EQ(addPhraseReadings(set, phrases, readings, lexicon), 2u);
    EXPECT_EQ(variantsOf(set, lexicon[0]), std::vector<std::string>{"AH"});
    EXPECT_EQ(variantsOf(set, lexicon[4]), std::vector<std::string>{"AH N"});
    for (size_t i : {1u, 2u, 3u})
        EXPECT_TRUE(lexicon[i].variants.empty()) << lexicon[i].word;
    // A second pass finds them all known.
    EXPECT_EQ(addPhraseReadings(set, phrases, readings, lexicon), 0u);
}

// A word's reading from the description joins its pronunciations once: a
// reading it already has adds nothing, and one for a word no phrase holds,
// or one whose text gives no phones, is an error, not a silent skip.
TEST(BrevitTrainWordReadings, AddsTheDescribedReadingOnceAndRefusesOnesThatCannotApply)
{
    const PhoneSet set = committedPhones();
    std::vector<LexiconEntry> lexicon{LexiconEntry{"0", set.fromEspeak("z'i@roU", nullptr), {}, -1},
                                      LexiconEntry{"oh", phoneIds(set, {"OW"}), {}, -1}};
    size_t added = 0;
    std::string error;
    const std::vector<WordReading> readings{{"0", "oh"}, {"0", "zero"}, {"oh", "oh"}};
    const std::vector<std::string> transcribed{"'oU", "z'i@roU", "'oU"};
    ASSERT_TRUE(addWordReadings(set, readings, transcribed, lexicon, added, error)) << error;
    EXPECT_EQ(added, 1u);
    EXPECT_EQ(variantsOf(set, lexicon[0]), std::vector<std::string>{"OW"});
    EXPECT_TRUE(lexicon[1].variants.empty());
    ASSERT_TRUE(addWordReadings(set, readings, transcribed, lexicon, added, error)) << error;
    EXPECT_EQ(added, 0u);

    const struct {
        WordReading reading;
        std::string transcribed;
    } refused[] = {{{"nought", "oh"}, "'oU"}, {{"0", "oh"}, ""}, {{"0", "oh"}, "_:"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.reading.word + " / \"" + c.transcribed + "\"");
        error.clear();
        EXPECT_FALSE(addWordReadings(set, {c.reading}, {c.transcribed}, lexicon, added, error));
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(variantsOf(set, lexicon[0]), std::vector<std::string>{"OW"});
}

// The committed description reads the dialling terminal "0" as "oh" too;
// a reading line without its word, colon or text is refused.
TEST(BrevitTrainWordReadings, TheDescriptionsReadingLinesAreReadAndMalformedOnesRefused)
{
    Description d;
    std::string error;
    ASSERT_TRUE(loadDescription(BREVIT_TRAIN_DATA, std::string(BREVIT_TRAIN_DATA) + "/settings.txt", d, error))
        << error;
    ASSERT_EQ(d.readings.size(), 1u);
    EXPECT_EQ(d.readings[0].word, "0");
    EXPECT_EQ(d.readings[0].text, "oh");

    std::string dir = (std::filesystem::temp_directory_path() / "brevit_train_readings_XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    std::filesystem::copy(BREVIT_TRAIN_DATA, dir, std::filesystem::copy_options::recursive |
                                                       std::filesystem::copy_options::overwrite_existing);
    const struct {
        const char* line;
        size_t readings;   // 0: refused
    } cases[] = {{"reading 0: oh | nought", 2}, {"reading 0 oh", 0}, {"reading : oh", 0},
                 {"reading 0:", 0},             {"reading 0: |", 0}, {"reading 0 1: oh", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::ofstream(dir + "/commands.txt") << "phrase 0 1 2\n" << c.line << "\n";
        Description one;
        error.clear();
        EXPECT_EQ(loadDescription(dir, dir + "/settings.txt", one, error), c.readings > 0) << error;
        if (c.readings > 0)
            EXPECT_EQ(one.readings.size(), c.readings);
        else
            EXPECT_NE(error.find(c.line), std::string::npos) << error;
    }
    std::filesystem::remove_all(dir);
}

} // namespace
