/*
 * Compiles grammar rules into class-pair constraints and checks which word sequences these accept.
 * The tests walk a constraint's class graph word by word and compare the outcome with fixed
 * answers, or with both the parse check and a reference parser over the same grammar. Others pin
 * the shape of the graph: how repetitions are copied, the limit on classes, the names given to new
 * classes and what a failed compilation leaves. The constraints refer by id to classes in one
 * shared class manager, so they are collected as they are made and deleted before the base fixture
 * is torn down.
 */
#include "core/brevit/search/grammar.h"

#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/search/class_pair_constraint.h"
#include "tests/brevit/search/grammar_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Words = std::vector<uint16_t>;

class GrammarCompileTest : public GrammarTest {
protected:
    // Constraints go first, while the class manager their class ids refer to is still there; the
    // base fixture's own teardown comes after.
    void TearDown() override
    {
        for (Constraint* con : m_compiled)
            Constraint_Delete(con, 0);
        m_compiled.clear();
        GrammarTest::TearDown();
    }

    // Returns null when the rule does not compile. A constraint that is made belongs to
    // m_compiled, so a test that deletes one itself must also take it out of the list, or the
    // teardown deletes it a second time.
    Constraint* compile(const Grammar* g, const char* name)
    {
        Constraint* con = Grammar_CompileRule(g, name, "compiled", m_classes, m_words.voc());
        if (con != nullptr)
            m_compiled.push_back(con);
        return con;
    }

    // Holds only for constraints that really are class-pair ones, as the grammar compiler's are;
    // nothing is checked at the cast.
    static ClassPairConstraint* pair(Constraint* con) { return reinterpret_cast<ClassPairConstraint*>(con); }

    // Walks the constraint's class graph: from the start through one class
    // per word, each word a one-word member of its class, to an end.
    bool accepts(Constraint* con, const Words& words)
    {
        // The compiler adds classes, so the class manager's edit is finished before its members
        // are looked up.
        EXPECT_EQ(ClassManager_FinishEdit(m_classes), 1);
        const ClassPairConstraint* c = pair(con);
        // All positions reachable so far are kept at once, since one word may fit several classes.
        // For D{2,4} the second D may be followed by another copy or by the end, and no choice is
        // made before the words run out. Position 0 is the start.
        std::set<int32_t> states{0};
        for (uint16_t w : words) {
            std::set<int32_t> next;
            for (int32_t a : states)
                for (uint32_t t = c->offsets[a]; t < c->offsets[a + 1]; ++t) {
                    // The successors of class a lie in targets from offsets[a] up to, but not
                    // including, offsets[a + 1].
                    const int32_t b = static_cast<int32_t>(c->targets[t]);
                    // Asking for a member that starts with the word is enough here, because the
                    // members are one word long. If no class takes the word the set becomes empty,
                    // and the answer is false.
                    if (ClassManager_HasMemberStartingWith(m_classes, c->classIds[b], w) != 0)
                        next.insert(b);
                }
            states = std::move(next);
        }
        // The start is not taken as an end, so an empty sequence is refused even for a rule that
        // can derive nothing.
        for (int32_t a : states)
            if (a != 0 && c->endFlags[a] != 0)
                return true;
        return false;
    }

    // D = {1}, E = {2}, F = {3}; word 4 only "." takes.
    Grammar* lettersGrammar()
    {
        Grammar* g = make(16, 64);
        EXPECT_EQ(terminal(g, "D", {1}), kGrammarDone);
        EXPECT_EQ(terminal(g, "E", {2}), kGrammarDone);
        EXPECT_EQ(terminal(g, "F", {3}), kGrammarDone);
        return g;
    }

    // Owns the constraints until teardown.
    std::vector<Constraint*> m_compiled;
};

// Every sequence of 1 to 5 of the words 1..4.
std::vector<Words> allSequences()
{
    // Builds each length from the one before by adding one of the four words: 4 + 16 + 64 + 256 +
    // 1024 = 1364 sequences. The empty sequence only seeds the first layer and is not returned.
    std::vector<Words> out;
    std::vector<Words> layer{{}};
    for (int length = 1; length <= 5; ++length) {
        std::vector<Words> next;
        for (const Words& w : layer)
            for (uint16_t x = 1; x <= 4; ++x) {
                Words longer = w;
                longer.push_back(x);
                next.push_back(longer);
                out.push_back(longer);
            }
        layer = std::move(next);
    }
    return out;
}

// A name that appears again adds an alternative to its rule: X with "D" and then X with "E{1,2}"
// takes one D, or one or two E.
struct AgreementCase {
    // Rules in order (name, alternative); the last one's name is checked.
    std::vector<std::pair<const char*, const char*>> rules;
};

// The compiled constraint, the parse check and the direct reference accept
// the same sequences.
TEST_F(GrammarCompileTest, CompilationAndParseCheckAcceptTheSameSequences)
{
    const std::vector<AgreementCase> cases = {
        {{{"R", "D{2,4}"}}},
        {{{"R", "D{2,}"}}},
        {{{"R", "E D{*} F"}}},
        {{{"R", "D{?} E{?}"}}},
        {{{"R", "D E{0,2} F"}, {"R", "F{2}"}}},
        {{{"X", "D"}, {"X", "E{1,2}"}, {"R", "X{*} F"}}},
        // These disagreed before an empty-deriving item was compiled as
        // optional, polarity 0 compiled to the words it does not list, and
        // {n, m} with n above m meant n repetitions for rules too.
        {{{"X", "D{?} E{?}"}, {"R", "X F"}}},
        {{{"R", "D{3,2}"}}},
        {{{"X", "D"}, {"R", "X{3,2}"}}},
        {{{"R", ". E"}}},
        {{{"X", "D{?}"}, {"R", "X{2,3} E"}}},
        // More of the same kinds.
        {{{"X", "D{?} E"}, {"X", "F{+}"}, {"R", "X{2} D"}}},
        {{{"X", "D{?} E{?}"}, {"Y", "X{2} F{?}"}, {"R", "Y{1,2} D{?}"}}},
        {{{"R", "NotD{2} ."}}},
        {{{"R", "D{?} E{?} F{?} D"}, {"R", "E{?} E{?} F"}}},
    };
    const std::vector<Words> sequences = allSequences();
    for (size_t k = 0; k < cases.size(); ++k) {
        // Each case gets a fresh grammar, so names such as R and X can be used again without
        // gathering alternatives from earlier cases.
        Grammar* g = lettersGrammar();
        ASSERT_EQ(Grammar_AddTerminalExpression(g, "NotD", "~ D"), kGrammarDone);
        for (const auto& [name, text] : cases[k].rules)
            ASSERT_EQ(Grammar_AddNonTerminal(g, name, text), kGrammarDone) << k << " " << text;
        const char* name = cases[k].rules.back().first;
        Constraint* con = compile(g, name);
        ASSERT_NE(con, nullptr) << k;
        EXPECT_EQ(ClassPairConstraint_Check(con), 1);
        const int32_t rule = Grammar_FindName(g->ruleNames, g->ruleNameOffsets, g->ruleCount, name);
        int32_t accepted = 0;
        for (const Words& words : sequences) {
            WordIds listed;
            for (uint16_t w : words)
                listed.push_back(listedWord(w));
            // The reference is asked with the words as the grammar lists them, while the parse
            // check and the walk take the plain word ids.
            const bool reference = ReferenceParser(g, listed).parses(rule);
            const bool parsed = parses(g, name, words) == 1;
            const bool walked = accepts(con, words);
            std::string text;
            for (uint16_t w : words)
                text += std::to_string(w) + " ";
            EXPECT_EQ(parsed, reference) << "case " << k << ": " << text;
            EXPECT_EQ(walked, reference) << "case " << k << ": " << text;
            accepted += reference ? 1 : 0;
        }
        // If all three refused everything they would agree without having tested anything, so at
        // least one sequence must be accepted.
        EXPECT_GT(accepted, 0) << k;
    }
}

// Random small grammars: rules over D, E, F, "." and NotD and the rules
// before them, with bounds of every kind.
TEST_F(GrammarCompileTest, RandomGrammarsAgreeWithTheReference)
{
    // The seed is fixed, so a grammar that fails comes up again on the next run.
    std::mt19937 rng(79);
    const char* bounds[] = {"", "{?}", "{*}", "{+}", "{2}", "{2,3}", "{3,2}", "{0,2}", "{2,}"};
    // Sequences stop at four words, 340 instead of 1364, because the whole set is tried against
    // each of the 60 grammars.
    std::vector<Words> sequences;
    for (const Words& w : allSequences())
        if (w.size() <= 4)
            sequences.push_back(w);
    for (int round = 0; round < 60; ++round) {
        Grammar* g = lettersGrammar();
        ASSERT_EQ(Grammar_AddTerminalExpression(g, "NotD", "~ D"), kGrammarDone);
        std::vector<std::string> symbols = {"D", "E", "F", ".", "NotD"};
        std::string text;
        const int rules = 1 + static_cast<int>(rng() % 3);
        for (int r = 0; r < rules; ++r) {
            const std::string name = "R" + std::to_string(r);
            const int alternatives = 1 + static_cast<int>(rng() % 2);
            for (int a = 0; a < alternatives; ++a) {
                std::string items;
                const int count = 1 + static_cast<int>(rng() % 3);
                for (int i = 0; i < count; ++i)
                    items += symbols[rng() % symbols.size()] + bounds[rng() % 9] + " ";
                ASSERT_EQ(Grammar_AddNonTerminal(g, name.c_str(), items.c_str()), kGrammarDone) << items;
                text += name + " = " + items + "| ";
            }
            // The name joins the symbols only after its alternatives are written, so a rule can
            // use earlier rules but never itself, and no grammar is recursive.
            symbols.push_back(name);
        }
        const std::string top = "R" + std::to_string(rules - 1);
        Constraint* con = compile(g, top.c_str());
        ASSERT_NE(con, nullptr) << text;
        // Rules are numbered in the order they were added, so the last one has index rules - 1.
        const int32_t rule = rules - 1;
        for (const Words& words : sequences) {
            WordIds listed;
            for (uint16_t w : words)
                listed.push_back(listedWord(w));
            const bool reference = ReferenceParser(g, listed).parses(rule);
            EXPECT_EQ(parses(g, top.c_str(), words) == 1, reference) << text << words.size();
            EXPECT_EQ(accepts(con, words), reference) << text << words.size();
        }
        // Deleted within the round and taken off the list, where compile() had put it last. Only
        // then are its classes unreferenced and can be removed; otherwise the rounds would pile up
        // classes in the shared manager.
        Constraint_Delete(con, 0);
        m_compiled.pop_back();
        ClassManager_RemoveUnreferencedClasses(m_classes);
    }
}

TEST_F(GrammarCompileTest, RepetitionsBecomeCopiesOfTheClass)
{
    Grammar* g = lettersGrammar();
    ASSERT_EQ(Grammar_AddNonTerminal(g, "Range", "D{2,4}"), kGrammarDone);
    ASSERT_EQ(Grammar_AddNonTerminal(g, "Open", "D{2,}"), kGrammarDone);
    ASSERT_EQ(Grammar_AddNonTerminal(g, "Star", "E D{*}"), kGrammarDone);
    Constraint* range = compile(g, "Range");
    ASSERT_NE(range, nullptr);
    // Four copies of D's class in a row, ends after the second to the fourth.
    ASSERT_EQ(pair(range)->classCount, 5);
    std::vector<uint32_t> ends(8);
    // Class 0 is the start, and as a successor it stands for the end, so its predecessors are the
    // classes where a sequence may stop. The fifth class counted above is the start as well.
    EXPECT_EQ(ClassPairConstraint_GetPredecessors(range, 0, ends.data()), 3);
    EXPECT_EQ(accepts(range, {1}), false);
    EXPECT_EQ(accepts(range, {1, 1, 1, 1}), true);
    EXPECT_EQ(accepts(range, {1, 1, 1, 1, 1}), false);

    Constraint* open = compile(g, "Open");
    ASSERT_NE(open, nullptr);
    // The start and two copies of D, with no copy added for the open end: nine words are accepted
    // only because the graph loops.
    EXPECT_EQ(pair(open)->classCount, 3);
    EXPECT_TRUE(accepts(open, Words(9, 1)));

    Constraint* star = compile(g, "Star");
    ASSERT_NE(star, nullptr);
    // The start, E and one D: the star costs a single class that can be skipped or repeated.
    EXPECT_EQ(pair(star)->classCount, 3);
    EXPECT_TRUE(accepts(star, {2}));
    EXPECT_TRUE(accepts(star, {2, 1, 1}));
}

TEST_F(GrammarCompileTest, NestedRepetitionsPastTheClassLimitAreRefused)
{
    // Each level copies the one below four times: 4^6 = 4,096 copies of D's
    // class compile, one more is refused before any is made.
    Grammar* g = lettersGrammar();
    ASSERT_EQ(Grammar_AddNonTerminal(g, "L1", "D{4}"), kGrammarDone);
    for (int level = 2; level <= 6; ++level) {
        const std::string below = "L" + std::to_string(level - 1) + "{4}";
        ASSERT_EQ(Grammar_AddNonTerminal(g, ("L" + std::to_string(level)).c_str(), below.c_str()), kGrammarDone);
    }
    // Past needs 4,096 + 1 copies and Deep 4 * 4,096 = 16,384, so one goes over the limit by the
    // least possible and the other by far.
    ASSERT_EQ(Grammar_AddNonTerminal(g, "Past", "L6 E"), kGrammarDone);
    ASSERT_EQ(Grammar_AddNonTerminal(g, "Deep", "L6{4}"), kGrammarDone);
    const int32_t classesBefore = m_classes->idsInUse;
    EXPECT_EQ(compile(g, "Past"), nullptr);
    EXPECT_EQ(compile(g, "Deep"), nullptr);
    // The refusal must come before any class is added, so the number of ids in use has not moved.
    EXPECT_EQ(m_classes->idsInUse, classesBefore);
    Constraint* most = compile(g, "L6");
    ASSERT_NE(most, nullptr);
    // The 4,096 copies and the start.
    EXPECT_EQ(pair(most)->classCount, 4097);
}

TEST_F(GrammarCompileTest, TerminalClassesTakeConsecutiveFreeNames)
{
    Grammar* g = lettersGrammar();
    Constraint* first = compile(g, "D");
    Constraint* second = compile(g, "D");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Index 0 is the start, so the terminal's own class is at index 1.
    const std::string a = ClassManager_GetClassName(m_classes, pair(first)->classIds[1]);
    const std::string b = ClassManager_GetClassName(m_classes, pair(second)->classIds[1]);
    ASSERT_EQ(a.rfind("00__ClassName", 0), 0u);
    // The prefix is 13 characters long and the rest is the number. It is read from the first name
    // and not assumed, and the later names are checked relative to it.
    const unsigned k = static_cast<unsigned>(std::stoul(a.substr(13)));
    // Compiling D a second time makes a class of its own instead of sharing the first.
    EXPECT_EQ(b, "00__ClassName" + std::to_string(k + 1));
    EXPECT_TRUE(accepts(first, {1}));
    EXPECT_FALSE(accepts(first, {1, 1}));

    // A name already taken (restored user state holds names made by an
    // earlier process) is passed over.
    const std::string taken = "00__ClassName" + std::to_string(k + 2);
    ASSERT_EQ(ClassManager_AddClass(m_classes, taken.c_str(), 1, 1, 0, 0, 0, 0), 1);
    Constraint* third = compile(g, "E");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(std::string(ClassManager_GetClassName(m_classes, pair(third)->classIds[1])),
              "00__ClassName" + std::to_string(k + 3));
    EXPECT_STREQ(third->name, "compiled");
    EXPECT_EQ(compile(g, "Undefined"), nullptr);
}

TEST_F(GrammarCompileTest, OptionalItemsAreSkippedOverInASequence)
{
    Grammar* g = lettersGrammar();
    // The parts stay owned by m_compiled: both sequences below are built from them, and each
    // result is a further constraint to delete.
    Constraint* c[3] = {compile(g, "D"), compile(g, "E"), compile(g, "F")};
    // D and E may be left out, F may not. So {3} alone passes, {1, 2} lacks its F, and {2, 1, 3}
    // fails because skipping does not change the order.
    const uint8_t optional[3] = {1, 1, 0};
    Constraint* seq = Grammar_CompileSequence(c, optional, "seq", m_classes, 3, 3);
    ASSERT_NE(seq, nullptr);
    // Grammar_CompileSequence is called directly, not through compile(), so the result is put on
    // the list by hand.
    m_compiled.push_back(seq);
    for (const auto& [words, accepted] : std::vector<std::pair<Words, bool>>{
             {{3}, true}, {{1, 3}, true}, {{2, 3}, true}, {{1, 2, 3}, true}, {{1, 2}, false}, {{2, 1, 3}, false}})
        EXPECT_EQ(accepts(seq, words), accepted) << words.size();
    // Between two and three in a row, no flags.
    Constraint* run = Grammar_CompileSequence(c, nullptr, "run", m_classes, 2, 3);
    ASSERT_NE(run, nullptr);
    m_compiled.push_back(run);
    EXPECT_FALSE(accepts(run, {1}));
    EXPECT_TRUE(accepts(run, {1, 2}));
    EXPECT_TRUE(accepts(run, {1, 2, 3}));
    // A maximum of 0 leaves nothing to build, and the result is null.
    EXPECT_EQ(Grammar_CompileSequence(c, nullptr, "none", m_classes, 1, 0), nullptr);
}

// Any allocation failing: none (or the engine error from the scratch stack),
// and everything made on the way is given back with the class manager.
TEST_F(GrammarCompileTest, AllocationFailuresLeaveNothingBehind)
{
    Grammar* g = lettersGrammar();
    ASSERT_EQ(Grammar_AddNonTerminal(g, "X", "D{?} E"), kGrammarDone);
    ASSERT_EQ(Grammar_AddNonTerminal(g, "R", "X{2,3} F{*} ."), kGrammarDone);
    // One compilation first, so that the scratch stack has its block.
    ASSERT_NE(compile(g, "R"), nullptr);
    // Fails the first allocation, then the second and so on, each time in a new compilation, until
    // one runs through with nothing failing.
    for (uint64_t n = 1;; ++n) {
        const uint64_t failures = m_allocator.failures();
        Constraint* con = nullptr;
        m_allocator.failAt(m_allocator.calls() + n);
        const int raised =
            DVKErr_Protect([&] { con = Grammar_CompileRule(g, "R", "compiled", m_classes, m_words.voc()); });
        // The failure is switched off before the result is looked at, so the checks and the
        // clean-up do not run into it.
        m_allocator.failAt(0);
        if (con != nullptr)
            m_compiled.push_back(con);
        // No new failure means the compilation made fewer than n allocations, so every point of
        // failure has been tried and this result must be whole.
        if (m_allocator.failures() == failures) {
            EXPECT_EQ(raised, 0);
            ASSERT_NE(con, nullptr);
            // Read as X = 2, X = 1 2, then F twice and 4 for the ".".
            EXPECT_TRUE(accepts(con, {2, 1, 2, 3, 3, 4}));
            EXPECT_GT(n, 1u);
            break;
        }
        // A failed allocation must show as a null result, not as a raised error.
        EXPECT_EQ(raised, 0) << n;
        EXPECT_EQ(con, nullptr) << n;
        // Classes made before the failure belong to no constraint; they are removed so that the
        // next attempt does not start with leftovers.
        ClassManager_RemoveUnreferencedClasses(m_classes);
    }
}

} // namespace
