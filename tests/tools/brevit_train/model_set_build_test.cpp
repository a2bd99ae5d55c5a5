#include "tools/brevit_train/model_set_build.h"

#include "core/brevit/lexicon/lexicon_engine_calls.h"
#include "core/brevit/lexicon/pron_generator.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_param_load.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "tests/support/counting_allocator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// count words of eight letters, nine phones each.
std::vector<vocabulary_fixture::WordSpec> manyWords(int32_t count)
{
    std::vector<vocabulary_fixture::WordSpec> words;
    for (int32_t n = 0; n < count; ++n) {
        std::u16string text(8, u'a');
        for (int32_t k = 7, v = n; k >= 0 && v > 0; --k, v /= 26)
            text[static_cast<size_t>(k)] = static_cast<char16_t>(u'a' + v % 26);
        words.push_back({text, u"", {"K AO L IH V ER Z EH D"}, true});
    }
    return words;
}

// A set is written only whole: a word list the plain store cannot hold
// fails the set with the reason, where before the set was written with
// wrapped offsets the engine refuses (or without its vocabulary). The
// writer needs an engine context: without one the scratch archive does not
// even open.
TEST(BrevitTrainModelSet, AWordListThePlainStoreCannotHoldFailsTheSet)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    struct Row {
        int32_t words;
        bool written;
    };
    for (const Row& r : std::vector<Row>{{4, true}, {5000, true}, {7000, false}}) {
        SCOPED_TRACE(r.words);
        model_set::ModelSetSpec spec;
        spec.words = manyWords(r.words);
        model_set::Records records;
        std::string error;
        EXPECT_EQ(modelSetRecords(spec, records, error), r.written) << error;
        EXPECT_EQ(records.has("mwl"), r.written);
        if (!r.written) {
            EXPECT_NE(error.find("the vocabulary failed"), std::string::npos) << error;
            EXPECT_NE(error.find("16-bit offsets cannot reach word"), std::string::npos) << error;
        }
    }
}

// Names the word list lacks are said as the set's letter-to-sound tree
// guesses; the English set lists espeak-ng's pronunciation of the tree's
// extra words it gets wrong. "thames" and "arkansas", which the tree says
// otherwise, come from the list as espeak-ng says them; before, the tree's
// guess was all the recogniser had. (The benches' names are in no list.)
void expectListedAsEspeakSays(CountingAllocator& allocator)
{
    ScopedEngineContext context(allocator);
    DVKTar* tar = DVKTar_OpenForRead(BREVIT_ENGLISH_SET);
    ASSERT_NE(tar, nullptr);
    // The set's own parameters choose its word-list store.
    struct SetParams {
        BrevitGlobalParameters* block;
        BrevitGlobalParameters* previous = gpBrevitGlobalParameters;
        ~SetParams()
        {
            gpBrevitGlobalParameters = previous;
            DVKMem_Free(block);
        }
    } params{DVKParam_LoadFromBinFile(tar, nullptr)};
    gpBrevitGlobalParameters = params.block;
    Voc* voc = params.block != nullptr ? Voc_LoadFromBinFile(tar, nullptr) : nullptr;
    PG* tree = PG_LoadFromBinFile(tar, nullptr);
    DVKTar_Close(tar);
    ASSERT_NE(voc, nullptr);
    ASSERT_NE(tree, nullptr);
    auto names = [&](const uint16_t* pron) {
        std::string out;
        for (; *pron != kPGPronEnd; ++pron)
            out += (out.empty() ? "" : " ") + std::string(Voc_GetMasterPhonemeName(voc, *pron));
        return out;
    };
    struct Row {
        const char16_t* word;
        const char* espeak;
    };
    for (const Row& r : std::vector<Row>{{u"thames", "T EH M Z"}, {u"arkansas", "AA R K AH N S AO"}}) {
        SCOPED_TRACE(std::string(r.espeak));
        const auto* text = reinterpret_cast<const uint16_t*>(r.word);
        uint16_t guessed[64];
        int32_t score = 0;
        ASSERT_GE(PG_TextToMasterPron(tree, text, 3, guessed, 64, &score, 1, nullptr), 1);
        EXPECT_NE(names(guessed), r.espeak) << "the tree now says it right: choose a word it gets wrong";
        const VocId id = Voc_LookupMasterIdFromOrthography(voc, text, reinterpret_cast<const uint16_t*>(u""));
        ASSERT_NE(id, kVocNoId) << "not in the word list";
        std::vector<uint16_t> listed(static_cast<size_t>(Voc_GetMaxMasterPronunciationLength(voc)) + 2, kPGPronEnd);
        uint16_t* pron = listed.data();
        ASSERT_EQ(Voc_GetMasterPronunciations(voc, id, 1, &pron, nullptr), 1);
        EXPECT_EQ(names(listed.data()), r.espeak);
    }
    PG_Delete(tree);
    Voc_Delete(voc);
}

TEST(BrevitTrainModelSet, TheEnglishSetSaysTheWordsItsTreeGetsWrongFromItsList)
{
    CountingAllocator allocator;
    expectListedAsEspeakSays(allocator);
    // (The context's scratch stack goes with it.)
    EXPECT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
}

} // namespace
