#include "oem/dvk_oem_dirs.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/system_engine_context.h"
#include "tools/brevit_voice/units.h"
#include "tools/brevit_voice/voice_set.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// A voice whose lexicon holds `count` eight-letter words of nine phones.
struct ManyWordVoice {
    VoiceDescription description;
    FestivalLexicon lexicon;
    VoiceModels models;

    explicit ManyWordVoice(int32_t count)
    {
        for (const char* p : {"k", "ao", "l", "ih", "v", "er", "z", "eh", "d"})
            description.phones.push_back({p, {}});
        for (int32_t n = 0; n < count; ++n) {
            std::string text(8, 'a');
            for (int32_t k = 7, v = n; k >= 0 && v > 0; --k, v /= 26)
                text[static_cast<size_t>(k)] = static_cast<char>('a' + v % 26);
            description.words.push_back(text);
            lexicon[text] = {{{"k", "ao", "l"}, 1}, {{"ih", "v", "er", "z", "eh", "d"}, 0}};
        }
        // The trajectory optimiser's weights are all the models this needs.
        models.cepWeights.assign(static_cast<size_t>(3 * models.D), 1.0);
        models.pitchWeights.assign(3, 1.0);
    }
};

// A voice is written only whole: a lexicon its word list cannot hold fails
// the voice, naming the part, and leaves no file, where before the set was
// written without its vocabulary and the builder reported success.
TEST(VoiceSet, AVoiceWhosePartCannotBeWrittenIsNotWritten)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    const std::string dir = dvkOemWritableDir() + "/voice_set";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/voice.bin";
    std::filesystem::remove(path);
    const ManyWordVoice voice(7000);
    std::string error;
    EXPECT_FALSE(writeVoiceSet(path, voice.description, voice.lexicon, voice.models, pron_generator::Fields{}, error));
    EXPECT_NE(error.find("the vocabulary"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Digits and "+" in a text are said as the words they stand for: through
// the engine's own front end a text with them gives exactly the units
// (phones and all 53 context bytes) of the text spelt out, where before the
// voice's lexicon lacked them and the front end left them out.
TEST(VoiceSet, DigitsAndPlusAreSaidAsTheWordsTheyStandFor)
{
    SystemEngineContext context;
    VoiceDescription d;
    std::string error;
    ASSERT_TRUE(loadVoiceDescription(MERROWIND_VOICE_DESCRIPTION, d, error)) << error;
    // A made-up reading a word: one stressed syllable of a phone a letter.
    FestivalLexicon lexicon;
    auto add = [&](const std::string& word) {
        FestivalSyllable s;
        s.stress = 1;
        for (char c : word)
            s.phones.push_back(d.phones[static_cast<size_t>(c - 'a') % d.phones.size()].name);
        lexicon[word] = {s};
    };
    for (const char* w : {"call", "extension"})
        add(w);
    for (const auto& [symbol, word] : d.symbolWords)
        add(word);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"call 4451", "call four four five one"},
        {"extension 7", "extension seven"},
        {"+1 555 0100", "plus one five five five zero one zero zero"},
        {"0123456789", "zero one two three four five six seven eight nine"},
        {"call 2, extension 36", "call two, extension three six"},
    };
    std::vector<std::string> lines;
    for (const auto& [text, spelt] : cases) {
        lines.push_back(text);
        lines.push_back(spelt);
    }
    lines.push_back("call");
    const std::string dir = dvkOemWritableDir() + "/voice_set";
    std::filesystem::create_directories(dir);
    std::vector<std::vector<UnitFeatures>> units;
    ASSERT_TRUE(corpusUnits(dir, d, lexicon, lines, units));
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_GT(units[2 * i].size(), units.back().size()) << cases[i].first;
        EXPECT_TRUE(units[2 * i] == units[2 * i + 1]) << cases[i].first;
    }
}

} // namespace
