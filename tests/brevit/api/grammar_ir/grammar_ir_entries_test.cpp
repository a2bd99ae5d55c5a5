// The run-time grammar entry points over a real grammar: results mapped from
// the grammar's own codes, the checks before and after the grammar, and
// terminals made from words with none, one or several vocabulary matches.
#include "core/brevit/search/grammar.h"
#include "tests/brevit/api/grammar_ir/grammar_ir_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Exercises the run-time grammar calls on generated engines and compares return codes and parse
// counts with tables. One test builds, clears and rebuilds rules and then parses with them, one
// uses an engine that has no grammar, and one makes terminals from word lists and probes them with
// single ids. Tables that store calls run them in row order, and later rows depend on what earlier
// ones left in the grammar. Tables that store results have made their calls by the time the loop
// reads them.
TEST_F(GrammarIRTest, GrammarEntryPointsMapTheGrammarsResults)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->grammar, nullptr);
    const VocId one = idOf(e, u"1");
    const VocId two = idOf(e, u"2");
    ASSERT_NE(one, 0xFFFFFFFFu);
    struct Row {
        const char* what;
        // The call is stored instead of its result, so the grammar is first touched in the loop
        // below, one row at a time.
        std::function<EBrevit()> call;
        EBrevit expected;
    };
    // Row order matters. "pair" must exist before the first clearing row can succeed, and that
    // success is why the identical call in the next row is refused.
    const std::vector<Row> rows = {
        {"a rule of digits", [&] { return Brevit_GrammarAddNonTerminal(e, "pair", "D D"); }, EBrevit_OK},
        {"a second alternative", [&] { return Brevit_GrammarAddNonTerminal(e, "pair", "D{3}"); }, EBrevit_OK},
        {"an unknown item", [&] { return Brevit_GrammarAddNonTerminal(e, "bad", "nosuchrule"); }, EBrevit_BadArgument},
        {"an empty expansion", [&] { return Brevit_GrammarAddNonTerminal(e, "bad", ""); }, EBrevit_BadArgument},
        {"a null name", [&] { return Brevit_GrammarAddNonTerminal(e, nullptr, "D"); }, EBrevit_BadArgument},
        {"an expression", [&] { return Brevit_GrammarAddTerminalExpression(e, "Dx", "~ D"); }, EBrevit_OK},
        {"a refused expression", [&] { return Brevit_GrammarAddTerminalExpression(e, "Dz", "D"); }, EBrevit_BadArgument},
        {"a null expression", [&] { return Brevit_GrammarAddTerminalExpression(e, "Dy", nullptr); }, EBrevit_BadArgument},
        {"clearing an unused rule", [&] { return Brevit_GrammarClearRule(e, "pair"); }, EBrevit_OK},
        {"clearing it again", [&] { return Brevit_GrammarClearRule(e, "pair"); }, EBrevit_BadArgument},
        {"clearing a null name", [&] { return Brevit_GrammarClearRule(e, nullptr); }, EBrevit_BadArgument},
        {"clearing everything", [&] { return Brevit_GrammarClear(e); }, EBrevit_OK},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.what;

    // "D" is not defined in this test, yet it still resolves after the clearing row, so clearing
    // leaves it in place. "pair" now has the two-digit form alone, without the earlier D{3}.
    ASSERT_EQ(Brevit_GrammarAddNonTerminal(e, "pair", "D D"), EBrevit_OK);
    int32_t parses = -1;
    // The count passed with this array selects a prefix: 2 gives "1 2", which fits "D D", and 1
    // gives "1", which is too short and yields 0 parses with an OK result.
    const VocId pair[] = {one, two};
    EXPECT_EQ(Brevit_GrammarParseExists(e, "pair", 2, pair, &parses), EBrevit_OK);
    EXPECT_EQ(parses, 1);
    EXPECT_EQ(Brevit_GrammarParseExists(e, "pair", 1, pair, &parses), EBrevit_OK);
    EXPECT_EQ(parses, 0);
}

TEST_F(GrammarIRTest, ParseCheckTestsItsArgumentsBeforeTheGrammar)
{
    model_set::ModelSetSpec s = grammar_ir::spec();
    // A capacity of 0 produces an engine whose grammar pointer is null, which the assertion below
    // confirms.
    s.params.word(kBrevitParamGrammarCapacity, 0);
    BrevitEngine* e = engine(s, "no_grammar.dvk");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->grammar, nullptr);
    const VocId ids[] = {1};
    // 7 is a marker: it must still be there after the refused parse calls, the one that reaches
    // the missing grammar included.
    int32_t parses = 7;
    const uint16_t* word[] = {u(u"call")};
    struct Row {
        const char* what;
        EBrevit result;
        EBrevit expected;
    };
    // These calls run while the list is being built. The parse check reports a bad argument before
    // it notices the missing grammar; the other calls report the missing grammar even when their
    // arguments are null or empty.
    const std::vector<Row> rows = {
        {"parse, null name", Brevit_GrammarParseExists(e, nullptr, 1, ids, &parses), EBrevit_BadArgument},
        {"parse, count 0", Brevit_GrammarParseExists(e, "r", 0, ids, &parses), EBrevit_BadArgument},
        {"parse, null ids", Brevit_GrammarParseExists(e, "r", 1, nullptr, &parses), EBrevit_BadArgument},
        {"parse, null out", Brevit_GrammarParseExists(e, "r", 1, ids, nullptr), EBrevit_BadArgument},
        {"parse, no grammar", Brevit_GrammarParseExists(e, "r", 1, ids, &parses), EBrevit_EngineError},
        {"clear rule, null name", Brevit_GrammarClearRule(e, nullptr), EBrevit_EngineError},
        {"clear", Brevit_GrammarClear(e), EBrevit_EngineError},
        {"non-terminal, empty", Brevit_GrammarAddNonTerminal(e, "", ""), EBrevit_EngineError},
        {"expression, null", Brevit_GrammarAddTerminalExpression(e, nullptr, nullptr), EBrevit_EngineError},
        {"terminal, null words", Brevit_GrammarAddTerminalU(e, "t", 1, nullptr), EBrevit_EngineError},
        {"terminal, words", Brevit_GrammarAddTerminalU(e, "t", 1, word), EBrevit_EngineError},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.result, row.expected) << row.what;
    EXPECT_EQ(parses, 7);
    // An engine error is not what refused these: the engine still works.
    EXPECT_EQ(e->broken, 0);
}

TEST_F(GrammarIRTest, TerminalsTakeEveryMatchOfTheirWords)
{
    BrevitEngine* e = engine();
    ASSERT_NE(e, nullptr);
    const VocId call = idOf(e, u"call");
    const VocId river = idOf(e, u"river");
    const VocId stop = idOf(e, u"stop");
    struct Row {
        const char* name;
        std::vector<std::u16string> words;
        EBrevit expected;
        // Ids the finished terminal must accept, and ids it must reject.
        std::vector<VocId> in, out;
    };
    // A word without a match is skipped, so "several" accepts call and river. If no word matches,
    // the terminal is still made and accepts none of the probed ids. An empty word refuses the
    // whole call.
    const std::vector<Row> rows = {
        {"one", {u"call"}, EBrevit_OK, {call}, {river}},
        {"several", {u"call", u"river", u"nowhere"}, EBrevit_OK, {call, river}, {stop}},
        {"none", {u"nowhere", u"elsewhere"}, EBrevit_OK, {}, {call, river, stop}},
        {"empty word", {u"call", u""}, EBrevit_BadArgument, {}, {}},
    };
    for (const Row& row : rows) {
        // These pointers borrow the strings inside the row, so the loop has to bind each word by
        // reference; a copy would be gone before the call reads it.
        std::vector<const uint16_t*> words;
        for (const std::u16string& w : row.words)
            words.push_back(u(w));
        EXPECT_EQ(Brevit_GrammarAddTerminalU(e, row.name, static_cast<int32_t>(words.size()), words.data()),
                  row.expected)
            << row.name;
        if (row.expected != EBrevit_OK)
            continue;
        for (VocId id : row.in) {
            // Starts at the opposite of the expected value, as in the loop below, so an output
            // that is not written fails the test.
            int32_t parses = 0;
            EXPECT_EQ(Brevit_GrammarParseExists(e, row.name, 1, &id, &parses), EBrevit_OK);
            EXPECT_EQ(parses, 1) << row.name;
        }
        for (VocId id : row.out) {
            int32_t parses = 1;
            EXPECT_EQ(Brevit_GrammarParseExists(e, row.name, 1, &id, &parses), EBrevit_OK);
            EXPECT_EQ(parses, 0) << row.name;
        }
    }
    const uint16_t* none[] = {u(u"call")};
    // The word list is valid in both calls, so the zero count and the null name are what is
    // refused.
    EXPECT_EQ(Brevit_GrammarAddTerminalU(e, "x", 0, none), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_GrammarAddTerminalU(e, nullptr, 1, none), EBrevit_BadArgument);
}

} // namespace
