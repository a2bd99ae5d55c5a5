#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "oem/dvk_oem_dirs.h"
#include "tests/support/counting_allocator.h"
#include "tools/brevit_train/description.h"
#include "tools/brevit_train/lts_build.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// The tree's extra words join the lexicon in word order (class members are
// found by binary search over it); a word the lexicon has keeps its own
// pronunciation.
TEST(BrevitTrainWordList, ExtraWordsJoinTheLexiconInOrder)
{
    std::vector<LexiconEntry> lexicon = {{"call", {1}}, {"home", {2}}};
    LetterToSoundBuild build;
    build.extra = {{"kiwanis", {3}}, {"call", {9}}, {"baker", {4}}, {"kiwanis", {5}}};
    addExtraWords(lexicon, build);
    std::vector<std::string> words;
    for (const LexiconEntry& e : lexicon)
        words.push_back(e.word);
    EXPECT_EQ(words, (std::vector<std::string>{"baker", "call", "home", "kiwanis"}));
    EXPECT_EQ(lexicon[1].pron, (std::vector<uint16_t>{1}));
}

// The committed English set says a name of the tree's extra words as
// espeak-ng does, from its word list: the tree alone gets each of these
// wrong (Holmes as HH AA M Z, Isaac as IH S AA K, Stevens as S T EH V AH N
// Z...). The names that measure the tree (names.txt) stay out of the list.
TEST(BrevitTrainWordList, TheEnglishSetListsTheTreesWordsAsEspeakSaysThem)
{
    Description d;
    std::string error;
    ASSERT_TRUE(loadDescription(BREVIT_TRAIN_DATA, std::string(BREVIT_TRAIN_DATA) + "/settings.txt", d, error))
        << error;
    const std::vector<std::string> listed = {"bishop", "curtis", "holmes", "isaac", "leonard", "lynch", "stevens"};
    const std::string work = dvkOemWritableDir();
    std::filesystem::create_directories(work);
    std::vector<LexiconEntry> espeak;
    ASSERT_TRUE(pronounce(d.phones, listed, work, espeak));
    ASSERT_EQ(espeak.size(), listed.size());

    CountingAllocator allocator;
    BrevitEngine* engine = nullptr;
    ASSERT_EQ(Brevit_CreateFromBinFile(BREVIT_ENGLISH_SET, allocator.record(), &engine), EBrevit_OK);
    // The set's first pronunciation of a word, read inside the engine's
    // frame as an entry point reads it; "-" when the word list lacks it.
    const auto said = [&](const std::string& word) {
        std::string out = "-";
        BrevitPriv_Call(engine, [&](BrevitEngine* en) {
            Voc* voc = en->vocabulary;
            std::vector<uint16_t> text(word.begin(), word.end());
            text.push_back(0);
            const VocId id = Voc_LookupMasterIdFromOrthography(voc, text.data(), nullptr);
            std::vector<uint16_t> buffer(static_cast<size_t>(Voc_GetMaxRecogPronunciationLength(voc)) + 1);
            uint16_t* const prons[] = {buffer.data()};
            if (id == kVocNoId || Voc_GetRecogPronunciations(voc, id, 1, prons) < 1)
                return EBrevit_OK;
            out.clear();
            for (const uint16_t* p = buffer.data(); *p != 0xFFFF; ++p)
                out += (out.empty() ? "" : " ") + std::string(Voc_GetRecogPhonemeName(voc, *p));
            return EBrevit_OK;
        });
        return out;
    };
    for (const LexiconEntry& e : espeak) {
        std::string expected;
        for (uint16_t p : e.pron)
            expected += (expected.empty() ? "" : " ") + d.phones.names[p];
        EXPECT_EQ(said(e.word), expected) << e.word;
    }
    // Words the set lists for their own sake: general, command and training ones.
    std::set<std::string> own(d.generalWords.begin(), d.generalWords.end());
    own.insert(d.firstNames.begin(), d.firstNames.end());
    own.insert(d.lastNames.begin(), d.lastNames.end());
    for (const std::string& phrase : d.phrases)
        for (const std::string& w : wordsOf(phrase))
            own.insert(w);
    for (const std::string& name : wordListOf(std::string(BREVIT_TRAIN_DATA) + "/names.txt")) {
        if (!own.count(name)) {
            EXPECT_EQ(said(name), "-") << name;
        }
    }
    EXPECT_EQ(Brevit_Destroy(engine, nullptr), EBrevit_OK);
    EXPECT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
}

} // namespace
