// The hesitation grammar: one class of filler words from the string table,
// heard alone or repeated from start to end; nothing when the language has
// no such words; no leak whichever allocation fails.
#include "core/constraints/dvk_constraints_hesitation.h"

#include "tests/core/constraints/constraints_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using Row = std::tuple<std::string, std::string, int>;

class HesitationTest : public ConstraintClassTest {
protected:
    void SetUp() override
    {
        ConstraintClassTest::SetUp();
        table_ = dvk_constraints_createDynamicTable();
        ASSERT_NE(table_, nullptr);
    }
    void TearDown() override
    {
        dvk_constraints_destroyDynamicTable(&table_);
        ConstraintClassTest::TearDown();
    }

    // The string table again, with this text for the hesitation words.
    void hesitationWords(const std::u16string& text)
    {
        dvk_string_destroyStringTable(&strings_);
        StringFileWriter strings;
        strings.strings = numberedStrings(u"String ", 679);
        strings.strings[DVK_STR_HESITATIONS] = text;
        strings.textLength = 16812;
        writeTableFile("str_enus.bin", strings.bytes());
        strings_ = dvk_string_createStringTable(5);
        ASSERT_NE(dvk_string_loadStringTableRange(strings_, 0), nullptr);
    }

    static std::vector<Row> rows(const dvk_constraints_Constraint* c)
    {
        std::vector<Row> out;
        for (int32_t it = dvk_constraint_getFirstTransition(c); it != 0;
             it = dvk_constraint_getNextTransition(c, it))
            out.push_back({dvk_constraint_getTransitionFrom(c, it), dvk_constraint_getTransitionTo(c, it),
                           dvk_constraint_getTransitionPenalty(c, it)});
        return out;
    }

    dvk_constraints_DynamicTable* table_ = nullptr;
};

TEST_F(HesitationTest, FillerWordsAreHeardAloneOrRepeated)
{
    hesitationWords(u"uh|um");
    // A gate constraint first: the hesitations do not take its id.
    const int32_t ids[] = {100}, features[] = {68};
    const int32_t gateClass = dvk_constraints_addWordClass(table_, "VSearch #0", 9, ids, features, 1);
    ASSERT_NE(dvk_constraints_addConstraint(table_, "VSearch #0", &gateClass, 1), nullptr);
    ASSERT_EQ(dvk_constraints_addHesitations(table_, strings_), 0);

    dvk_constraints_Constraint* c = dvk_constraints_findHesitations(table_);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id, -3);
    EXPECT_STREQ(c->name, "hesitation");
    EXPECT_EQ(dvk_constraints_findDynamicConstraint(table_, "VSearch #0")->id, -2);
    dvk_constraints_WordClass* fillers = c->wordClasses[2];
    ASSERT_NE(fillers, nullptr);
    EXPECT_EQ(c->wordClasses[3], nullptr);
    EXPECT_EQ(fillers->key, 7);
    EXPECT_EQ(fillers->memberType, 1);  // "|" separates the words as members
    EXPECT_EQ(walkSurfaces(fillers, strings_), std::vector<std::u16string>{u"uh|um"});
    EXPECT_EQ(rows(c), (std::vector<Row>{{"_CONSTRAINT_CLASS_START", "hesitation", 0},
                                         {"hesitation", "hesitation", 0},
                                         {"hesitation", "_CONSTRAINT_CLASS_END", 0}}));
    EXPECT_EQ(c->option, 0);
    EXPECT_EQ(c->rulesProvider, nullptr);
}

TEST_F(HesitationTest, ALanguageWithoutFillerWordsHearsNone)
{
    hesitationWords(u"");
    ASSERT_EQ(dvk_constraints_addHesitations(table_, strings_), 0);
    EXPECT_EQ(dvk_constraints_findHesitations(table_), nullptr);
    dvk_constraints_Constraint** list = dvk_constraints_getDynamicConstraintList(table_);
    EXPECT_EQ(list[0], nullptr);
    dvk_constraints_destroyDynamicConstraintList(&list);
}

TEST_F(HesitationTest, ShortMemoryFailsTheBuildWithoutALeak)
{
    hesitationWords(u"uh");
    for (long n = 0;; ++n) {
        const long live = dvk_mem_liveBlocks();
        dvk_constraints_DynamicTable* table = dvk_constraints_createDynamicTable();
        ASSERT_NE(table, nullptr);
        dvk_mem_failAfter(n);
        const int result = dvk_constraints_addHesitations(table, strings_);
        dvk_mem_failAfter(-1);
        dvk_constraints_Constraint* c = dvk_constraints_findHesitations(table);
        const bool built = c != nullptr && rows(c).size() == 3;
        dvk_constraints_destroyDynamicTable(&table);
        EXPECT_EQ(dvk_mem_liveBlocks(), live) << "allocation " << n;
        EXPECT_EQ(built, result == 0) << "allocation " << n;
        if (result == 0)
            break;
        ASSERT_LT(n, 100) << "never built";
    }
}

}  // namespace
