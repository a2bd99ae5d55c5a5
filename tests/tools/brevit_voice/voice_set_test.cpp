#include "oem/dvk_oem_dirs.h"
#include "tests/support/counting_allocator.h"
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

} // namespace
