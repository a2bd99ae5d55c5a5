// A command grammar built as the suite's recogniser wrapper builds it: the
// words made active from their text, a class filled with them, a class-pair
// constraint from the start through the class to the end, found again by
// name; each word's choice then parses over it as one phrase of the class.
#include "tests/brevit/api/words/word_engine_fixture.h"

namespace {

using word_engine::text;
using word_engine::units;

class GrammarEndToEndTest : public WordEngineTest {};

TEST_F(GrammarEndToEndTest, AClassPairGrammarOfTheToyWordsParsesEachWord)
{
    engine(false);
    const std::vector<std::u16string> toyWords = {u"call", u"cab", u"calf", u"kite"};
    int32_t classId = -1;
    ASSERT_EQ(Brevit_AddClass(m_engine, "commands", 4, 4, 0, 0, 0, &classId), EBrevit_OK);
    std::vector<VocId> wordOf;
    for (const std::u16string& word : toyWords) {
        VocId ids[32];
        int32_t count = 0;
        ASSERT_EQ(Brevit_MakePhraseActiveU(m_engine, units(word), 32, ids, &count), EBrevit_OK);
        ASSERT_EQ(count, 1);
        int32_t member = 0;
        ASSERT_EQ(Brevit_AddClassMemberFromIds(m_engine, "commands", count, ids, 0, 0, &member), EBrevit_OK);
        EXPECT_NE(member, 0);
        wordOf.push_back(ids[0]);
    }
    int32_t created = -1;
    ASSERT_EQ(Brevit_CreateEmptyClassPairConstraint(m_engine, "toy", 1, 2, 0, &created), EBrevit_OK);
    int32_t transition = 0;
    ASSERT_EQ(Brevit_AddClassPairTransition(m_engine, created, "_CONSTRAINT_CLASS_START", "commands", 0,
                                            &transition),
              EBrevit_OK);
    ASSERT_EQ(Brevit_AddClassPairTransition(m_engine, created, "commands", "_CONSTRAINT_CLASS_END", 0, &transition),
              EBrevit_OK);
    int32_t index = -1;
    ASSERT_EQ(Brevit_FindConstraint(m_engine, "toy", &index), EBrevit_OK);
    ASSERT_EQ(index, created);

    for (size_t k = 0; k < toyWords.size(); ++k) {
        const VocId word = wordOf[k];
        int32_t best = -1;
        uint32_t classIds[1] = {0};
        int32_t starts[1] = {-7};
        int32_t lengths[1] = {-7};
        int32_t phrases = -1;
        ASSERT_EQ(Brevit_FindBestParseAndBoundaries(m_engine, 1, &index, 1, &word, &best, classIds, starts, lengths,
                                                    &phrases, nullptr),
                  EBrevit_OK);
        EXPECT_EQ(best, index);
        EXPECT_EQ(phrases, 1);
        EXPECT_EQ(starts[0], 0);
        EXPECT_EQ(lengths[0], 1);
        EXPECT_EQ(classIds[0], static_cast<uint32_t>(classId));
        uint16_t surface[32];
        ASSERT_EQ(Brevit_GetSurfaceFormU(m_engine, word, 32, surface), EBrevit_OK);
        EXPECT_EQ(text(surface), toyWords[k]);
    }
}

} // namespace
