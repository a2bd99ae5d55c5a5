#include "tests/tools/brevit_train/committed_phones.h"
#include "tools/brevit_train/phrase_readings.h"

#include <gtest/gtest.h>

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

} // namespace
