// The letter-to-sound generator end to end, nothing stood in: the toy
// recogniser's set with its words in the compressed store and a script-split
// generator as "bpm0" (Latin by the tree toy, Hangul by a Korean toy whose
// codes rewrite to the set's own phonemes). A Korean name the word list
// lacks is made active with the pron the Korean toy gives it, joins the
// grammar's class beside the listed words, and is heard from the tones of
// that pron like any listed word.
#include "core/brevit/lexicon/mwl.h"
#include "core/brevit/lexicon/mwl_compress.h"
#include "core/brevit/lexicon/pron_generator.h"
#include "tests/brevit/api/recognition/toy_recogniser.h"
#include "tests/support/pron_generator_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace toy_recogniser;

// Phoneme ids of the set's phoneme table (vocabulary_fixture::kPhonemes).
constexpr uint16_t kAA = 3, kK = 6, kN = 11, kUW = 12, kD = 20;

// The Korean toy (codes c of its tables, separators as the syllable mark)
// with codes rewritten to the set's phonemes: 한 D AA N, 국 K UW K; the
// codes its tables give beside those (B[19], the final A[40]) say nothing.
pron_generator::KoreanFields koreanInTheSetsPhonemes()
{
    pron_generator::KoreanFields f = pron_generator::koreanToy();
    std::vector<search_tables::Alternatives> codes(601);
    codes[19] = {{kD}};    // lead ㅎ, A[19]
    codes[200] = {{kAA}};  // vowel ㅏ
    codes[304] = {{kN}};   // tail ㄴ
    codes[101] = {{kK}};   // lead ㄱ after the tail ㄴ, A[101]
    codes[213] = {{kUW}};  // vowel ㅜ
    codes[301] = {{kK}};   // tail ㄱ
    f.common.mainRewrite = search_tables::rewrites(codes);
    return f;
}

const char* const kHangukPron = "D . AA N K . UW K .";
// The tree toy's best pron of "base" (stress and syllable marks), then the
// Korean run's.
const char* const kBaseHangukPron = "B ' AA S . D . AA N K . UW K .";

std::u16string read(const uint16_t* units)
{
    std::u16string out;
    for (; *units != 0; ++units)
        out.push_back(static_cast<char16_t>(*units));
    return out;
}

const uint16_t* units(const std::u16string& text)
{
    return reinterpret_cast<const uint16_t*>(text.c_str());
}

class EndToEndPronGenerator : public ToyRecogniserTest {
protected:
    // The toy set with the compressed store and generated prons, its
    // "bpm0" the script-split generator.
    std::string writeSet(const std::vector<uint8_t>& means)
    {
        model_set::ModelSetSpec spec = toySet(means);
        spec.vocabulary.compressed = true;
        // The generator's flag; its record is replaced below.
        spec.vocabulary.generator = true;
        // The general tokenizer, and a name of several tokens joins their
        // prons with no boundary phoneme between scripts.
        spec.vocabulary.tokenizeType = 2;
        spec.vocabulary.boundary = 0xFFFF;
        spec.params.word(kBrevitParamCompressedStore, kMWLStoreCompressed)
            .word(kBrevitParamGeneratedPronunciations, 1)
            .word(kBrevitParamAlternativesLimit1, 3);
        model_set::Records set = records(spec);
        std::string generator;
        {
            ScopedEngineContext context(m_writerAllocator);
            generator = model_set::subFileBytes([](BinFileWriter* w) {
                return pron_generator::write(w, pron_generator::scriptSplit(
                                                    {{1, pron_generator::nest(pron_generator::toyModel())},
                                                     {9, pron_generator::nest(koreanInTheSetsPhonemes())}}));
            });
        }
        EXPECT_FALSE(generator.empty());
        set.replace(kPGSubFileTag, generator);
        return write(set, "toy_generated.dvk");
    }

    static std::vector<std::string> masterProns(BrevitEngine* e, VocId id)
    {
        InEngine in(e);
        std::vector<std::vector<uint16_t>> buffers(8, std::vector<uint16_t>(64, kPGPronEnd));
        std::vector<uint16_t*> prons;
        for (auto& b : buffers)
            prons.push_back(b.data());
        std::vector<int32_t> values(8);
        const int32_t n = Voc_GetMasterPronunciations(e->vocabulary, id, 8, prons.data(), values.data());
        std::vector<std::string> out;
        for (int32_t k = 0; k < n && k < 8; ++k)
            out.push_back(vocabulary_fixture::namesOf(prons[static_cast<size_t>(k)]));
        return out;
    }
};

TEST_F(EndToEndPronGenerator, AKoreanNameGetsItsGeneratedPronAndIsHeard)
{
    const std::vector<uint8_t> means = stateMeans(write(toySet({}), "probe.dvk"));
    CountingAllocator allocator;
    BrevitEngine* e = nullptr;
    ASSERT_EQ(create(writeSet(means), &e, &allocator), EBrevit_OK);
    ASSERT_NE(e, nullptr);
    {
        InEngine in(e);
        // The words are in the compressed store.
        ASSERT_EQ(e->vocabulary->wordList->ops.Delete, sMasterWordListCompressBase.Delete);
        std::vector<uint16_t> out(128, kPGPronEnd);
        ASSERT_EQ(Voc_GeneratePronunciations(e->vocabulary, units(u"base한국"), 1, out.data(), 128), 1);
        EXPECT_EQ(vocabulary_fixture::namesOf(out.data()), kBaseHangukPron);
    }
    VocId name[32];
    int32_t count = 0;
    ASSERT_EQ(Brevit_MakeNameActiveU(e, units(u"한국"), 32, name, &count), EBrevit_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(masterProns(e, name[0]), std::vector<std::string>{kHangukPron});
    uint16_t surface[32] = {};
    ASSERT_EQ(Brevit_GetSurfaceFormU(e, name[0], 32, surface), EBrevit_OK);
    EXPECT_EQ(read(surface), u"한국");
    // The name joins the class of the listed words; the constraint runs
    // from the start through the class to the end.
    std::vector<VocId> members;
    for (const char16_t* text : {u"call", u"river", u"zed"}) {
        VocId id = 0;
        int32_t n = 0;
        ASSERT_EQ(Brevit_MakePhraseActiveU(e, units(text), 1, &id, &n), EBrevit_OK);
        ASSERT_EQ(n, 1);
        members.push_back(id);
    }
    members.push_back(name[0]);
    int32_t classId = -1;
    ASSERT_EQ(Brevit_AddClass(e, "commands", 4, 4, 0, 0, 0, &classId), EBrevit_OK);
    for (VocId id : members) {
        int32_t member = 0;
        ASSERT_EQ(Brevit_AddClassMemberFromIds(e, "commands", 1, &id, 0, 0, &member), EBrevit_OK);
        EXPECT_NE(member, 0);
    }
    int32_t constraint = -1;
    int32_t transition = 0;
    ASSERT_EQ(Brevit_CreateEmptyClassPairConstraint(e, "toy", 1, 2, 0, &constraint), EBrevit_OK);
    ASSERT_EQ(Brevit_AddClassPairTransition(e, constraint, "_CONSTRAINT_CLASS_START", "commands", 0, &transition),
              EBrevit_OK);
    ASSERT_EQ(Brevit_AddClassPairTransition(e, constraint, "commands", "_CONSTRAINT_CLASS_END", 0, &transition),
              EBrevit_OK);
    int32_t rate = 0;
    ASSERT_EQ(Brevit_GetSampleRate(e, &rate), EBrevit_OK);
    std::mt19937 random(5);
    for (VocId word : members) {
        SCOPED_TRACE("word " + std::to_string(word));
        int32_t pron = -1;
        {
            InEngine in(e);
            pron = Voc_GetFirstPronId(e->vocabulary, word);
        }
        ASSERT_GE(pron, 0);
        hear(e, constraint, spokenStates(stateSequence(e, static_cast<uint16_t>(pron)), rate, random), allocator);
        ChoiceParts choice;
        ASSERT_NO_FATAL_FAILURE(readChoiceParts(e, &choice));
        const std::vector<VocId>& ids = choice.ids;
        ASSERT_EQ(choice.words, 1);
        ASSERT_EQ(choice.parts, 1);
        ASSERT_NE(choice.firstClass, nullptr);
        EXPECT_STREQ(choice.firstClass, "commands");
        InEngine in(e);
        EXPECT_TRUE(Voc_IsSameWord(e->vocabulary, ids[0], word));
    }
    // A name of two scripts is one word: the tree toy's pron of its Latin
    // run joined to the Korean toy's of its Hangul run.
    {
        VocId joined[32];
        int32_t n = 0;
        ASSERT_EQ(Brevit_MakeNameActiveU(e, units(u"base한국"), 32, joined, &n), EBrevit_OK);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(masterProns(e, joined[0]), std::vector<std::string>{kBaseHangukPron});
    }
    EXPECT_EQ(Brevit_Destroy(e, nullptr), EBrevit_OK);
    EXPECT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
}

} // namespace
