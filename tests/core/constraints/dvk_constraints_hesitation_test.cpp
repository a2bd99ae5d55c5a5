// The never-acted-on grammar: hesitations from the string table heard once
// or repeated, the other questions' answers heard one alone, from start to
// end; nothing when the language has no such words; no leak whichever
// allocation fails.
#include "core/constraints/dvk_constraints_hesitation.h"

#include "tests/core/constraints/constraints_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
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

    // The string table again, with these texts for the hesitations and the
    // answers.
    void hesitationWords(const std::u16string& text, const std::u16string& answers = u"")
    {
        // The base fixture has already loaded a string table into strings_. It is replaced in the
        // same member because the walks and addHesitations both read from there. The new file has
        // to be written before the table is created and loaded.
        dvk_string_destroyStringTable(&strings_);
        StringFileWriter strings;
        strings.strings = numberedStrings(u"String ", 679);
        // The other texts stay numbered, and just these two decide what the grammar hears. Without
        // a second argument the answers are empty, which means the language has none.
        strings.strings[DVK_STR_HESITATIONS] = text;
        strings.strings[DVK_STR_ANSWERS] = answers;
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

    // Whether the constraint has a path from start to end through the
    // classes holding these words in turn (any class that holds a word).
    bool heard(const dvk_constraints_Constraint* c, const std::string& said)
    {
        // Holds the classes the path may be in after the words so far. A word moves it to each
        // class that contains the word and has a transition from one of them. If there is none the
        // set is empty and stays so, and the result is false: after "no" the path is in "answer",
        // which has no transition to itself, so "no home" fails.
        std::vector<std::string> at{"_CONSTRAINT_CLASS_START"};
        std::istringstream words(said);
        for (std::string word; words >> word;) {
            std::vector<std::string> next;
            // The first two places are the boundary classes, which hold no words.
            for (dvk_constraints_WordClass** wc = c->wordClasses + 2; *wc != nullptr; ++wc) {
                if (!holds(*wc, word))
                    continue;
                for (const Row& r : rows(c)) {
                    if (std::get<1>(r) == (*wc)->name &&
                        std::find(at.begin(), at.end(), std::get<0>(r)) != at.end())
                        next.push_back((*wc)->name);
                }
            }
            at = next;
        }
        // The path must also be able to end where the words stop. With no words at all it is still
        // at START, and as START has no transition straight to END, the empty text isn't heard.
        for (const Row& r : rows(c)) {
            if (std::get<1>(r) == "_CONSTRAINT_CLASS_END" && std::find(at.begin(), at.end(), std::get<0>(r)) != at.end())
                return true;
        }
        return false;
    }

    // A member may hold several words separated by bars. Joining the members with bars and closing
    // both ends makes the search match whole words: "uh|um" becomes "|uh|um|", where "|um|" is
    // found but "|u|" isn't.
    bool holds(dvk_constraints_WordClass* wc, const std::string& word)
    {
        std::u16string members;
        for (const std::u16string& s : walkSurfaces(wc, strings_))
            members += u"|" + s;
        members += u"|";
        return members.find(u"|" + std::u16string(word.begin(), word.end()) + u"|") != std::u16string::npos;
    }

    dvk_constraints_DynamicTable* table_ = nullptr;
};

// Hesitations loop; an answer is heard alone, never in a run (a run of
// answers is never one answer, and "no home" would take "go home").
TEST_F(HesitationTest, HesitationsLoopAndAnAnswerIsHeardAlone)
{
    // The cases cover both classes alone, the loop of the hesitations, a run of answers and the
    // two kinds mixed in either order. Mixed ones fail because no transition leads from one class
    // to the other.
    hesitationWords(u"uh|um", u"yes|no|home");
    ASSERT_EQ(dvk_constraints_addHesitations(table_, strings_), 0);
    const dvk_constraints_Constraint* c = dvk_constraints_findHesitations(table_);
    ASSERT_NE(c, nullptr);
    const struct {
        const char* said;
        bool heard;
    } cases[] = {
        {"uh", true},       {"um uh um", true},  {"yes", true},     {"home", true},
        {"no home", false}, {"yes no", false},   {"uh yes", false}, {"home um", false},
        {"", false},        {"hello", false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(heard(c, k.said), k.heard) << '"' << k.said << '"';
}

// Either string alone gives its own part of the grammar.
TEST_F(HesitationTest, ALanguageWithOnlyOneKindOfWordsHearsThatKind)
{
    const struct {
        std::u16string hesitations, answers;
        const char* said;
    } cases[] = {{u"uh", u"", "uh uh"}, {u"", u"yes", "yes"}};
    for (const auto& k : cases) {
        hesitationWords(k.hesitations, k.answers);
        // A new table for each round, since the constraint of the round before would otherwise
        // still be found. The string table has to be changed first, as the grammar is built from
        // it.
        dvk_constraints_destroyDynamicTable(&table_);
        table_ = dvk_constraints_createDynamicTable();
        ASSERT_EQ(dvk_constraints_addHesitations(table_, strings_), 0);
        const dvk_constraints_Constraint* c = dvk_constraints_findHesitations(table_);
        ASSERT_NE(c, nullptr) << k.said;
        // Hesitations need three rows: in from START, the loop, and out to END. Answers have no
        // loop and need two.
        EXPECT_EQ(rows(c).size(), k.answers.empty() ? 3u : 2u) << k.said;
        EXPECT_TRUE(heard(c, k.said)) << k.said;
    }
}

TEST_F(HesitationTest, HesitationsAndAnswersAreTwoClassesOfOneConstraint)
{
    hesitationWords(u"uh|um", u"yes|no");
    // A gate constraint first: the hesitations do not take its id.
    const int32_t ids[] = {100}, features[] = {68};
    const int32_t gateClass = dvk_constraints_addWordClass(table_, "VSearch #0", 9, ids, features, 1);
    ASSERT_NE(dvk_constraints_addConstraint(table_, "VSearch #0", &gateClass, 1), nullptr);
    ASSERT_EQ(dvk_constraints_addHesitations(table_, strings_), 0);

    dvk_constraints_Constraint* c = dvk_constraints_findHesitations(table_);
    ASSERT_NE(c, nullptr);
    // The gate constraint was added first and has -2, so the hesitations get -3. Both are found by
    // name, whatever their ids.
    EXPECT_EQ(c->id, -3);
    EXPECT_STREQ(c->name, "hesitation");
    EXPECT_EQ(dvk_constraints_findDynamicConstraint(table_, "VSearch #0")->id, -2);
    dvk_constraints_WordClass* fillers = c->wordClasses[2];
    dvk_constraints_WordClass* answers = c->wordClasses[3];
    ASSERT_NE(fillers, nullptr);
    ASSERT_NE(answers, nullptr);
    // The null that ends the list comes straight after the second class, so there are no others.
    EXPECT_EQ(c->wordClasses[4], nullptr);
    EXPECT_STREQ(answers->name, "answer");
    for (dvk_constraints_WordClass* wc : {fillers, answers}) {
        EXPECT_EQ(wc->key, 7);
        EXPECT_EQ(wc->memberType, 1);  // "|" separates the words as members
    }
    // The whole string is one member, bars included. The walk doesn't split it, and it is the
    // memberType of 1 that marks the bars as separators.
    EXPECT_EQ(walkSurfaces(fillers, strings_), std::vector<std::u16string>{u"uh|um"});
    EXPECT_EQ(walkSurfaces(answers, strings_), std::vector<std::u16string>{u"yes|no"});
    // The loop is the second row, and "answer" has no such row, which is what keeps answers from
    // being heard in a run. With all penalties at 0 the option stays 0.
    EXPECT_EQ(rows(c), (std::vector<Row>{{"_CONSTRAINT_CLASS_START", "hesitation", 0},
                                         {"hesitation", "hesitation", 0},
                                         {"hesitation", "_CONSTRAINT_CLASS_END", 0},
                                         {"_CONSTRAINT_CLASS_START", "answer", 0},
                                         {"answer", "_CONSTRAINT_CLASS_END", 0}}));
    EXPECT_EQ(c->option, 0);
    EXPECT_EQ(c->rulesProvider, nullptr);
}

TEST_F(HesitationTest, ALanguageWithoutFillerWordsHearsNone)
{
    hesitationWords(u"");
    // Having no words counts as success and not as failure: the result is 0 and no constraint is
    // added. The list is still made and holds nothing but its closing null.
    ASSERT_EQ(dvk_constraints_addHesitations(table_, strings_), 0);
    EXPECT_EQ(dvk_constraints_findHesitations(table_), nullptr);
    dvk_constraints_Constraint** list = dvk_constraints_getDynamicConstraintList(table_);
    EXPECT_EQ(list[0], nullptr);
    dvk_constraints_destroyDynamicConstraintList(&list);
}

TEST_F(HesitationTest, ShortMemoryFailsTheBuildWithoutALeak)
{
    // Both strings are filled so that the build goes through both classes and all five
    // transitions, and each of their allocations gets its turn to fail.
    hesitationWords(u"uh", u"yes");
    for (long n = 0;; ++n) {
        const long live = dvk_mem_liveBlocks();
        dvk_constraints_DynamicTable* table = dvk_constraints_createDynamicTable();
        ASSERT_NE(table, nullptr);
        // The failure is armed only after the table exists, so it can hit nothing but
        // addHesitations. It is switched off before anything is looked up.
        dvk_mem_failAfter(n);
        const int result = dvk_constraints_addHesitations(table, strings_);
        dvk_mem_failAfter(-1);
        dvk_constraints_Constraint* c = dvk_constraints_findHesitations(table);
        // A constraint with fewer than its five rows counts as not built. The result must be 0
        // exactly when the grammar is whole, so a half-made one may never be reported as done.
        const bool built = c != nullptr && rows(c).size() == 5;
        dvk_constraints_destroyDynamicTable(&table);
        // The count is compared after the table is gone. Parts that a failed build left in the
        // table are therefore allowed, as long as destroying the table frees them.
        EXPECT_EQ(dvk_mem_liveBlocks(), live) << "allocation " << n;
        EXPECT_EQ(built, result == 0) << "allocation " << n;
        if (result == 0)
            break;
        ASSERT_LT(n, 100) << "never built";
    }
}

}  // namespace
