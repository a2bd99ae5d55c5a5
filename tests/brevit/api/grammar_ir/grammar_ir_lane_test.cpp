// The grammar and phrase-class entry points end to end over the real
// components of a generated engine: the suite's dialling rules built through
// the entry points parse exactly the digit strings a reference parser of the
// same rules accepts; a class of twenty titles ranks each
// title first for its own text, and survives saving and loading into a
// fresh engine with the same matches and checksums; a storage written
// without the phrase index loads with the classes and an empty index, and
// recognition can still be prepared.
#include "core/brevit/lexicon/ir.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/class_networks.h"
#include "core/brevit/search/constraint_class.h"
#include "core/brevit/search/grammar.h"
#include "tests/brevit/api/grammar_ir/grammar_ir_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

// Runs generated engines with an added plus word through two long scenarios. For the grammar, one
// rule table feeds both the engine and a small bit-set parser, and their answers are compared
// string by string. For phrases, a class named "titles" is filled, saved and loaded into new
// engines, and matches and checksums are compared with those of the engine that wrote them. Writer
// and readers are created from the same word list and parameters, so a difference after loading
// comes from the storage path.
struct Rule {
    const char* name;
    const char* expansion;
};

// The suite's dialling rules (the recogniser wrapper hands its rule sets to
// the grammar one alternative at a time), in their order.
const std::vector<Rule>& diallingRules()
{
    // Rows with the same name are alternatives of one rule. A rule name used in an expansion is
    // defined by an earlier row, and that order must be kept: the table is added from top to
    // bottom, and the grammar refuses an expansion with an item it does not know. D, Not0, Not1,
    // Not01, the plus sign and the single digits have no row of their own, so the engine has to
    // supply them.
    static const std::vector<Rule> rules = {
        {"6to17", "D{6}"}, {"6to17", "D{7}"}, {"6to17", "D{8}"}, {"6to17", "D{9}"}, {"6to17", "D{10}"},
        {"6to17", "D{11}"}, {"6to17", "D{12}"}, {"6to17", "D{13}"}, {"6to17", "D{14}"}, {"6to17", "D{15}"},
        {"6to17", "D{16}"}, {"6to17", "D{17}"}, {"5to17", "D{5}"}, {"5to17", "6to17"}, {"6to18", "6to17"},
        {"6to18", "D{18}"}, {"USAAreaCode", "Not01 D{1} Not1"}, {"USAAreaCode", "Not01 Not1 1"},
        {"USAExchange", "Not01 D{2}"}, {"USALocal", "D{4}"},
        {"NorthAmericanNumberNoPlus", "1 USAAreaCode USAExchange USALocal"},
        {"NorthAmericanNumberNoPlus", "1 USAExchange USALocal"},
        {"NorthAmericanNumberNoPlus", "USAAreaCode USAExchange USALocal"},
        {"NorthAmericanNumberNoPlus", "USAExchange USALocal"},
        {"NorthAmericanNumberNoPlus", "0 1 1 Not01 5to17"},
        {"NorthAmericanNumberNoPlus", "0 1 1 1 USAAreaCode USAExchange USALocal"},
        {"NorthAmericanNumberNoPlus", "4 1 1"}, {"NorthAmericanNumberNoPlus", "5 1 1"},
        {"NorthAmericanNumberNoPlus", "6 1 1"}, {"NorthAmericanNumberPlus", "NorthAmericanNumberNoPlus"},
        {"NorthAmericanNumberPlus", "+ 1 USAAreaCode USAExchange USALocal"},
        {"NorthAmericanNumberPlus", "+ Not01 5to17"}, {"OtherNumberNoPlus", "6to18"},
        {"OtherNumberPlus", "OtherNumberNoPlus"}, {"OtherNumberPlus", "+ Not0 5to17"},
        {"KoreanNumber", "D{7}"}, {"KoreanNumber", "D{8}"}, {"KoreanNumber", "D{9}"}, {"KoreanNumber", "D{10}"},
        {"KoreanNumber", "D{11}"}, {"KoreanNumber", "0 D{4}"}, {"KoreanNumber", "0 D{5}"},
        {"KoreanNumber", "1 0 0"}, {"KoreanNumber", "1 0 6"}, {"KoreanNumber", "1 1 0"}, {"KoreanNumber", "1 1 4"},
        {"KoreanNumber", "1 1 5"}, {"KoreanNumber", "1 1 6"}, {"KoreanNumber", "1 2 0"}, {"KoreanNumber", "1 2 1"},
        {"KoreanNumber", "1 2 3"}, {"KoreanNumber", "1 2 8"}, {"KoreanNumber", "1 3 1"}, {"KoreanNumber", "1 3 2"},
        {"KoreanNumber", "1 8 2"}, {"KoreanNumber", "1 8 8"}, {"KoreanNumber", "1 3 0 0"},
        {"KoreanNumber", "1 3 0 1"}, {"KoreanNumber", "1 3 3 0"}, {"KoreanNumber", "1 3 3 1"},
        {"KoreanNumber", "1 3 3 2"}, {"KoreanNumber", "1 3 3 3"}, {"KoreanNumber", "1 3 3 6"},
        {"KoreanNumber", "1 3 3 7"}, {"KoreanNumber", "1 3 3 9"}, {"KoreanNumber", "1 3 5 5"},
        {"KoreanNumber", "1 3 5 7"}, {"KoreanNumber", "1 3 6 6"}, {"KoreanNumber", "1 3 6 9"},
        {"KoreanNumber", "1 3 7 7"}, {"KoreanNumber", "1 3 8 2"}, {"KoreanNumber", "1 3 8 8"},
        {"KoreanNumber", "1 3 9 1"}, {"KoreanNumber", "1 3 9 8"}, {"KoreanNumber", "1 3 9 9"},
        {"RussianNumber", "8 D{10}"}, {"RussianNumber", "Not0 D{7}"}, {"RussianNumber", "Not0 D{6}"},
        {"RussianNumber", "Not0 D{5}"}, {"RussianNumber", "Not0 D{4}"}, {"RussianNumber", "0 0 6to18"},
        {"RussianNumber", "+ Not0 6to18"},
    };
    return rules;
}

// A reference parser of the rules over digit strings: the positions where
// an item started at pos can end, as a bit set. Terminals of the digit words
// are character sets, rules their alternatives, X{n} n copies of X. The rules
// are read into numbered parts once, so a string costs no allocation.
struct Part {
    int item;     // an index into Items::names
    // 1 for a plain item, n for an item written X{n}.
    int repeat;
};

// Three parallel vectors share one numbering. An item with a non-empty set is a terminal;
// otherwise it is a rule described by its alternatives. A name that is neither a known terminal
// nor defined by a row would be a rule without alternatives, which accepts nothing.
struct Items {
    std::vector<std::string> names;
    std::vector<std::string> sets;                          // a terminal's characters, empty for a rule
    std::vector<std::vector<std::vector<Part>>> rules;      // a rule's alternatives

    // Returns the number of a name, adding it to all three vectors on first sight so that they
    // stay the same length. A name gets the same number whether it is first met inside an
    // expansion or as the name of a rule.
    int of(const std::string& name)
    {
        const auto found = std::find(names.begin(), names.end(), name);
        if (found != names.end())
            return static_cast<int>(found - names.begin());
        static const std::map<std::string, std::string> terminals = {
            {"D", "0123456789"}, {"Not0", "123456789"}, {"Not1", "023456789"}, {"Not01", "23456789"}, {"+", "+"}};
        const auto t = terminals.find(name);
        names.push_back(name);
        // A known terminal takes its listed characters and a one-character digit name stands for
        // itself, so "4" gets the set "4". "6to17" also begins with a digit but is longer than one
        // character, so it gets an empty set and counts as a rule.
        sets.push_back(t != terminals.end() ? t->second
                       : name.size() == 1 && name[0] >= '0' && name[0] <= '9' ? name
                                                                              : std::string());
        rules.emplace_back();
        return static_cast<int>(names.size()) - 1;
    }
};

const Items& items()
{
    // Built on first use and then shared, because the comparison test asks for it again for each
    // string it tries.
    static const Items all = [] {
        Items out;
        for (const Rule& r : diallingRules()) {
            std::vector<Part> parts;
            // Splitting at white space turns "Not01 D{1} Not1" into three parts.
            std::istringstream words(r.expansion);
            for (std::string part; words >> part;) {
                int repeat = 1;
                const size_t brace = part.find('{');
                if (brace != std::string::npos) {
                    // The number is read before the name is cut, since both come from the same
                    // string. For "D{18}" std::stoi sees "18}", stops at the brace and gives 18;
                    // the name left is "D".
                    repeat = std::stoi(part.substr(brace + 1));
                    part = part.substr(0, brace);
                }
                parts.push_back({out.of(part), repeat});
            }
            // The number is fetched before the vector is indexed, because of() may append to the
            // rules and move their storage.
            const int rule = out.of(r.name);
            out.rules[static_cast<size_t>(rule)].push_back(parts);
        }
        return out;
    }();
    return all;
}

// Bit p of the result is set when the item, started at pos, can end just before character p. A
// terminal yields at most the bit pos + 1. The positions live in 32 bits, so a string may have at
// most 31 characters; the longest one used here has 7. The recursion ends because the rules refer
// to earlier rules and never back to themselves.
uint32_t ends(int item, const std::string& s, size_t pos)
{
    const Items& all = items();
    const std::string& set = all.sets[static_cast<size_t>(item)];
    if (!set.empty())
        return pos < s.size() && set.find(s[pos]) != std::string::npos ? 1u << (pos + 1) : 0u;
    uint32_t out = 0;
    for (const std::vector<Part>& alternative : all.rules[static_cast<size_t>(item)]) {
        // Holds the positions reachable so far in this alternative. For "Not01 D{2}" on "234" it
        // begins as binary 1, becomes 10 after the 2, 100 after the 3 and 1000 after the 4. Bit 3
        // equals the length, so the whole string is taken.
        uint32_t at = 1u << pos;
        for (const Part& part : alternative)
            for (int k = 0; k < part.repeat && at != 0; ++k) {
                // The item is tried from each position still alive and the ends are merged, so
                // different split points are followed together. When none is left, the remaining
                // repeats and parts are skipped.
                uint32_t next = 0;
                for (size_t p = 0; p <= s.size(); ++p)
                    if ((at >> p) & 1u)
                        next |= ends(part.item, s, p);
                at = next;
            }
        // Merging the alternatives answers whether a parse exists but loses how many there are.
        out |= at;
    }
    return out;
}

// A prefix is not enough: the bit for the full length must be set when starting at 0. A name
// missing from the table gives false.
bool referenceParses(const std::string& rule, const std::string& s)
{
    const Items& all = items();
    const auto found = std::find(all.names.begin(), all.names.end(), rule);
    return found != all.names.end() &&
           ((ends(static_cast<int>(found - all.names.begin()), s, 0) >> s.size()) & 1u) != 0;
}

// The shared word list has no plus sign, while several dialling rules use "+" as an item.
std::vector<vocabulary_fixture::WordSpec> laneWords()
{
    std::vector<vocabulary_fixture::WordSpec> words = grammar_ir::words();
    words.push_back({u"+", u"plus", {"B L AA S"}, true});
    return words;
}

// Titles of vocabulary words and of two words it lacks (made as the titles
// go in).
const std::vector<std::u16string>& titles()
{
    // A title's position fixes its phrase id, so reordering the list changes the ids. Titles share
    // many words, for example "blue sky" and "kest river sky", so a title has competitors when it
    // is looked up by its own text.
    static const std::vector<std::u16string> list = {
        u"blue sky",       u"red river",      u"call stop",      u"tesk kest",      u"blue river 1",
        u"sky 2 3",        u"stop red 4",     u"call 5",         u"tesk 6 7",       u"kest river sky",
        u"8 9",            u"blue red call",  u"stop sky tesk",  u"river 1 2",      u"kest 3 blue",
        u"red 5 6",        u"call sky 7",     u"stop 8 kest",    u"9 tesk river",   u"1 3 5 7"};
    return list;
}

class GrammarIRLaneTest : public GrammarIRTest {
protected:
    // The dialling table alone has more than 40 rows, so the grammar capacity is set to 120 here
    // instead of the fixture's 40. The tests below make their engines through this method, which
    // keeps the words of a writing and a reading engine the same.
    BrevitEngine* laneEngine(const std::string& name = "lane.dvk")
    {
        model_set::ModelSetSpec s = grammar_ir::spec();
        s.words = laneWords();
        s.params.word(kBrevitParamGrammarCapacity, 120);
        return engine(s, name);
    }
    // The outcome of one look-up. Equality includes the order of ids and scores, so two lists with
    // the same phrases ranked differently are not equal.
    struct Matches {
        EBrevit result = EBrevit_EngineError;
        std::vector<int32_t> ids, scores;
        bool operator==(const Matches& o) const { return result == o.result && ids == o.ids && scores == o.scores; }
    };
    // Leaves room for 20 results, as many as there are titles, so a list over this class is not
    // cut short.
    static Matches matches(BrevitEngine* e, const std::u16string& text)
    {
        Matches m;
        m.ids.assign(20, -1);
        m.scores.assign(20, -1);
        // Starts at 0 so that a call that fails without writing a count gives empty lists.
        int32_t count = 0;
        m.result = Brevit_GetIRMatchesFromText(e, "titles", u(text), 20, m.ids.data(), m.scores.data(), &count);
        // Drops the unused -1 entries; otherwise they would take part in comparisons.
        m.ids.resize(static_cast<size_t>(count));
        m.scores.resize(static_cast<size_t>(count));
        return m;
    }
    // The class of the twenty titles, phrase ids from 100.
    static void addTitles(BrevitEngine* e)
    {
        int32_t created = 0;
        ASSERT_EQ(Brevit_CreateIRClass(e, "titles", 1, &created), EBrevit_OK);
        ASSERT_EQ(created, 1);
        for (size_t k = 0; k < titles().size(); ++k) {
            int32_t added = 0;
            // The ids run from 100 for "blue sky" to 119 for "1 3 5 7". The offset keeps a phrase
            // id from being confused with a position in the list.
            ASSERT_EQ(Brevit_AddIRPhraseU(e, "titles", u(titles()[k]), static_cast<int32_t>(100 + k), &added),
                      EBrevit_OK)
                << k;
            ASSERT_EQ(added, 1) << k;
        }
    }
    // Covers the phrase index alone. Together with classCRC it lets a test tell which of the two
    // components came back from a storage.
    static uint32_t indexCRC(BrevitEngine* e)
    {
        uint32_t crc = 0;
        inEngine(e, [&](BrevitEngine* en) { crc = IR_ComputeCRC(en->phraseIndex); });
        return crc;
    }
    // Copies every sub-file of the archive at from but the one named without.
    static void copyArchiveWithout(BrevitEngine* e, const std::string& from, const std::string& to, const char* without)
    {
        // Each sub-file is read whole into memory, closed, and then written under its old name, so
        // the order of the archive is kept. The assertions leave just this inner function; the
        // caller's ASSERT_NO_FATAL_FAILURE is what ends the test.
        inEngine(e, [&](BrevitEngine*) {
            DVKTar* in = DVKTar_OpenForRead(from.c_str());
            ASSERT_NE(in, nullptr);
            char** names = DVKTar_BuildDirectory(in);
            ASSERT_NE(names, nullptr);
            const int32_t n = DVKTar_GetNSubFiles(in);
            DVKTar* out = DVKTar_OpenForWrite(to.c_str());
            ASSERT_NE(out, nullptr);
            int32_t copied = 0;
            for (int32_t k = 0; k < n; ++k) {
                if (std::strcmp(names[k], without) == 0)
                    continue;
                DVKTarSubFile* sub = DVKTar_SubFileOpen(in, names[k]);
                ASSERT_NE(sub, nullptr) << names[k];
                // Sized from the archive's own record, and the read must return exactly that many
                // bytes, so a short read cannot pass for a complete copy.
                std::vector<uint8_t> bytes(DVKTar_SubFileGetSize(sub));
                ASSERT_EQ(DVKTar_SubFileRead(sub, bytes.data(), static_cast<int32_t>(bytes.size())),
                          static_cast<int32_t>(bytes.size()));
                DVKTar_SubFileClose(sub);
                DVKTarSubFile* copy = DVKTar_SubFileCreate(out, names[k]);
                ASSERT_NE(copy, nullptr) << names[k];
                ASSERT_EQ(DVKTar_SubFileWrite(copy, bytes.data(), static_cast<int32_t>(bytes.size())),
                          static_cast<int32_t>(bytes.size()));
                ASSERT_EQ(DVKTar_SubFileClose(copy), 0) << names[k];
                ++copied;
            }
            // Exactly one entry must have been left out. If the name did not occur, copied would
            // equal n and the tests built on the reduced archive would prove nothing.
            EXPECT_EQ(copied, n - 1) << "the storage has no " << without;
            EXPECT_EQ(DVKTar_Close(out), 0);
            EXPECT_EQ(DVKTar_Close(in), 0);
        });
    }
    // Taken from the class manager, which can hold "titles" even when the phrase index has no such
    // class.
    static uint32_t classCRC(BrevitEngine* e)
    {
        uint32_t crc = 0;
        inEngine(e, [&](BrevitEngine* en) { crc = ClassManager_ComputeCRC(en->classManager, 0); });
        return crc;
    }
    // Copies the values into a vector so that two engines are compared by content and not by
    // address. An array left null gives an empty vector.
    static std::vector<uint32_t> crcArray(BrevitEngine* e)
    {
        const uint32_t* array = nullptr;
        int32_t count = 0;
        EXPECT_EQ(Brevit_ComputeCRCArray(e, 0, &array, &count), EBrevit_OK);
        return array != nullptr ? std::vector<uint32_t>(array, array + count) : std::vector<uint32_t>{};
    }
};

TEST_F(GrammarIRLaneTest, DiallingRulesParseWhatTheirReferenceAccepts)
{
    BrevitEngine* e = laneEngine();
    ASSERT_NE(e, nullptr);
    // Starting from a cleared grammar keeps alternatives that did not come from the table from
    // joining the rules under test.
    ASSERT_EQ(Brevit_GrammarClear(e), EBrevit_OK);
    for (const Rule& r : diallingRules())
        ASSERT_EQ(Brevit_GrammarAddNonTerminal(e, r.name, r.expansion), EBrevit_OK) << r.name << " " << r.expansion;
    VocId digit[10];
    // Looks up the ids once; the loops below then build the id sequences from this array.
    for (int d = 0; d < 10; ++d) {
        digit[d] = idOf(e, std::u16string(1, static_cast<char16_t>(u'0' + d)));
        ASSERT_NE(digit[d], 0xFFFFFFFFu) << d;
    }
    // Within five digits only these start rules take anything.
    const std::vector<std::string> starts = {"NorthAmericanNumberPlus", "KoreanNumber", "RussianNumber"};
    for (const std::string& start : starts) {
        int32_t accepted = 0;
        for (int length = 1; length <= 5; ++length) {
            // Becomes 10 to the power of length, so n runs through all strings of that length,
            // those with leading zeros included.
            int64_t limit = 1;
            for (int k = 0; k < length; ++k)
                limit *= 10;
            for (int64_t n = 0; n < limit; ++n) {
                std::string digits(static_cast<size_t>(length), '0');
                std::vector<VocId> ids(static_cast<size_t>(length));
                int64_t v = n;
                // Fills text and ids together from the right, so both parsers get the same string.
                // With length 3 and n = 7 the text is "007"; the loop runs for the full length and
                // does not stop when v reaches 0.
                for (int k = length - 1; k >= 0; --k, v /= 10) {
                    digits[static_cast<size_t>(k)] = static_cast<char>('0' + v % 10);
                    ids[static_cast<size_t>(k)] = digit[v % 10];
                }
                int32_t parses = -1;
                ASSERT_EQ(Brevit_GrammarParseExists(e, start.c_str(), length, ids.data(), &parses), EBrevit_OK);
                const bool expected = referenceParses(start, digits);
                // Compares zero with non-zero, because the reference does not count parses. The
                // assertion ends the test at the first difference instead of reporting thousands.
                ASSERT_EQ(parses != 0, expected) << start << " " << digits;
                int32_t direct = -1;
                // Asks the grammar without the entry point in between. Equal numbers show that the
                // entry point passes the parse count on unchanged.
                inEngine(e, [&](BrevitEngine* en) {
                    direct = Grammar_ParseExists(en->grammar, start.c_str(), length, ids.data());
                });
                ASSERT_EQ(direct, parses) << start << " " << digits;
                accepted += parses != 0 ? 1 : 0;
            }
        }
        // Each start rule takes some of these strings, and not all.
        EXPECT_GT(accepted, 0) << start;
        // 111110 is the number of strings tried for a start rule: 10 + 100 + 1000 + 10000 +
        // 100000. Together with the check above, this rules out two parsers that agree because
        // both accept everything or nothing.
        EXPECT_LT(accepted, 111110) << start;
    }
    // A plus sign starts the international forms.
    const VocId plus = idOf(e, u"+");
    ASSERT_NE(plus, 0xFFFFFFFFu);
    // Spells "+442071". The plus and the first 4 satisfy "+ Not0", and the remaining 42071 is five
    // digits long, the shortest form 5to17 takes.
    std::vector<VocId> international = {plus, digit[4], digit[4], digit[2], digit[0], digit[7], digit[1]};
    int32_t parses = 0;
    EXPECT_EQ(Brevit_GrammarParseExists(e, "OtherNumberPlus", 7, international.data(), &parses), EBrevit_OK);
    EXPECT_EQ(parses, 1);
    EXPECT_TRUE(referenceParses("OtherNumberPlus", "+442071"));
    // The same ids fail without the plus form, since 6to18 is made of digits alone.
    EXPECT_EQ(Brevit_GrammarParseExists(e, "OtherNumberNoPlus", 7, international.data(), &parses), EBrevit_OK);
    EXPECT_EQ(parses, 0);
}

// The answers of the writing engine are recorded before it saves and serve as the standard for the
// loaded one.
TEST_F(GrammarIRLaneTest, TwentyTitlesSurviveTheStorage)
{
    BrevitEngine* e = laneEngine("titles.dvk");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->phraseIndex, nullptr);   // made at core initialisation
    // An assertion inside addTitles returns from that function alone; this wrapper stops the test
    // as well, before matches are taken from a half-filled class.
    ASSERT_NO_FATAL_FAILURE(addTitles(e));
    const std::vector<std::u16string>& titles = ::titles();
    std::vector<Matches> before;
    for (size_t k = 0; k < titles.size(); ++k) {
        before.push_back(matches(e, titles[k]));
        ASSERT_EQ(before.back().result, EBrevit_OK);
        ASSERT_FALSE(before.back().ids.empty()) << k;
        // A title looked up by its own text must come first, with the full score of 1024.
        EXPECT_EQ(before.back().ids[0], static_cast<int32_t>(100 + k)) << k;
        EXPECT_EQ(before.back().scores[0], 1024) << k;
    }
    // This text is no title, so the comparison also covers a list without an exact hit. It becomes
    // entry 20, after the twenty titles.
    before.push_back(matches(e, u"river blue"));
    const std::string storage = pathOf("titles_storage.dvk");
    ASSERT_EQ(Brevit_SaveToStorage(e, storage.c_str()), EBrevit_OK);

    BrevitEngine* fresh = laneEngine("titles.dvk");
    ASSERT_NE(fresh, nullptr);
    // The new engine must not know the class yet; otherwise finding it later would not show that
    // it came from the storage.
    int32_t exists = 1;
    ASSERT_EQ(Brevit_IRClassExists(fresh, "titles", &exists), EBrevit_OK);
    EXPECT_EQ(exists, 0);
    ASSERT_EQ(Brevit_LoadFromStorage(fresh, storage.c_str()), EBrevit_OK);
    ASSERT_EQ(Brevit_IRClassExists(fresh, "titles", &exists), EBrevit_OK);
    EXPECT_EQ(exists, 1);
    // Checksums are compared before the fresh engine matches any text, because matching can add
    // words to the vocabulary.
    EXPECT_EQ(indexCRC(fresh), indexCRC(e));
    EXPECT_EQ(crcArray(fresh), crcArray(e));
    // Compares the complete lists, with codes, ids, scores and order, where the first pass checked
    // just the top result.
    for (size_t k = 0; k < titles.size(); ++k)
        EXPECT_EQ(matches(fresh, titles[k]), before[k]) << k;
    EXPECT_EQ(matches(fresh, u"river blue"), before.back());
    // The restored phrase classes are ready for a pass.
    int32_t prepared = 0;
    // Non-zero means success here, unlike the entry points, which return a code.
    inEngine(fresh, [&](BrevitEngine* en) { prepared = ClassManager_PrepareForRecognition(en->classManager, 0); });
    EXPECT_NE(prepared, 0);
    EXPECT_EQ(Brevit_PrecomputeStartRecognizing(fresh), EBrevit_OK);
}

// A phrase class whose index slot is gone cannot be prepared for a pass:
// precomputing the start says so instead of answering success.
TEST_F(GrammarIRLaneTest, PrecomputingTheStartFailsWhenAClassCannotBePrepared)
{
    BrevitEngine* e = laneEngine("titles.dvk");
    ASSERT_NE(e, nullptr);
    addTitles(e);
    // Succeeds while the class is intact, so the failure further down can be put down to the
    // changed slot.
    EXPECT_EQ(Brevit_PrecomputeStartRecognizing(e), EBrevit_OK);
    int32_t slot = -1;
    inEngine(e, [&](BrevitEngine* en) {
        ConstraintClass* c = ClassManager_GetClass(en->classManager, ClassManager_FindClass(en->classManager, "titles"));
        ASSERT_NE(c, nullptr);
        // The real slot is kept for the repair. If the class were not found, the assertion would
        // leave the lambda and slot would stay -1, which the check after it catches.
        slot = c->irClassIndex;
        // The index holds one phrase class, so a number 1000 higher refers to no class in it.
        c->irClassIndex = slot + 1000;
    });
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Brevit_PrecomputeStartRecognizing(e), EBrevit_EngineError);
    // Puts the saved slot back, looking the class up again by name.
    inEngine(e, [&](BrevitEngine* en) {
        ClassManager_GetClass(en->classManager, ClassManager_FindClass(en->classManager, "titles"))->irClassIndex =
            slot;
    });
    // Success after the repair shows that the reported error did not leave the engine unusable.
    EXPECT_EQ(Brevit_PrecomputeStartRecognizing(e), EBrevit_OK);
}

// A storage written without the phrase index (as before the index was
// stored) holds the classes but no phrases: it loads into a fresh engine,
// the classes come back as saved, the index stays empty and answers as an
// empty one, and recognition can be prepared.
TEST_F(GrammarIRLaneTest, AStorageWithoutThePhraseIndexLoadsWithAnEmptyIndex)
{
    BrevitEngine* e = laneEngine("titles.dvk");
    ASSERT_NE(e, nullptr);
    ASSERT_NO_FATAL_FAILURE(addTitles(e));
    const std::string storage = pathOf("titles_storage.dvk");
    ASSERT_EQ(Brevit_SaveToStorage(e, storage.c_str()), EBrevit_OK);
    const std::string withoutIndex = pathOf("titles_without_index.dvk");
    // "bir0" is the sub-file that holds the phrase index. The copy itself checks that it was there
    // to be dropped.
    ASSERT_NO_FATAL_FAILURE(copyArchiveWithout(e, storage, withoutIndex, "bir0"));

    BrevitEngine* fresh = laneEngine("titles.dvk");
    ASSERT_NE(fresh, nullptr);
    // Taken before loading, this is the checksum of an index without phrases and the standard for
    // the checks below.
    const uint32_t emptyIndex = indexCRC(fresh);
    ASSERT_EQ(Brevit_LoadFromStorage(fresh, withoutIndex.c_str()), EBrevit_OK);
    EXPECT_EQ(fresh->broken, 0);
    ASSERT_NE(fresh->phraseIndex, nullptr);
    EXPECT_EQ(indexCRC(fresh), emptyIndex);
    // Shows that the filled index has a different checksum, so the equality above is not met by
    // just any index.
    EXPECT_NE(indexCRC(e), emptyIndex);
    // The class manager's classes are the saved ones.
    EXPECT_EQ(classCRC(fresh), classCRC(e));
    int32_t id = -1;
    // The class manager knows "titles" while the index does not. The calls that follow run in this
    // split state.
    inEngine(fresh, [&](BrevitEngine* en) { id = ClassManager_FindClass(en->classManager, "titles"); });
    EXPECT_GE(id, 0);

    // The index holds no phrase class: no matches, as for any class it lacks.
    int32_t exists = 1;
    ASSERT_EQ(Brevit_IRClassExists(fresh, "titles", &exists), EBrevit_OK);
    EXPECT_EQ(exists, 0);
    // The text look-up finds the name in the class manager but not in the index and reports an
    // engine error. It does not break the engine, which is checked again further down.
    const Matches m = matches(fresh, titles()[0]);
    EXPECT_EQ(m.result, EBrevit_EngineError);
    EXPECT_TRUE(m.ids.empty());
    const VocId blue = idOf(fresh, u"blue");
    ASSERT_NE(blue, 0xFFFFFFFFu);
    int32_t ids[4] = {-1, -1, -1, -1}, scores[4] = {-1, -1, -1, -1}, count = -1;
    // The look-up by word ids meets the same split state but answers with a bad argument. The
    // count starts at -1, so the 0 below must have been written by the call.
    EXPECT_EQ(Brevit_GetIRMatches(fresh, "titles", 0, &blue, 0, 0, 4, ids, scores, &count), EBrevit_BadArgument);
    EXPECT_EQ(count, 0);
    int32_t contained = 1;
    // The flag starts at 1, so a refused call must still set it to 0.
    EXPECT_EQ(Brevit_IsIRPhraseInClass(fresh, "titles", u(titles()[0]), &contained), EBrevit_EngineError);
    EXPECT_EQ(contained, 0);

    // Recognition can be prepared over the restored classes.
    int32_t prepared = 0;
    inEngine(fresh, [&](BrevitEngine* en) { prepared = ClassManager_PrepareForRecognition(en->classManager, 0); });
    EXPECT_NE(prepared, 0);
    EXPECT_EQ(Brevit_PrecomputeStartRecognizing(fresh), EBrevit_OK);
    EXPECT_EQ(fresh->broken, 0);

    // Saved again (now with the empty index) and loaded: still prepared.
    const std::string again = pathOf("titles_again.dvk");
    // Saving from the loaded engine writes an index that is present but empty, a different case
    // from an archive without one.
    ASSERT_EQ(Brevit_SaveToStorage(fresh, again.c_str()), EBrevit_OK);
    BrevitEngine* third = laneEngine("titles.dvk");
    ASSERT_NE(third, nullptr);
    ASSERT_EQ(Brevit_LoadFromStorage(third, again.c_str()), EBrevit_OK);
    // Compared with the first engine and not the second, so a change on either of the two trips
    // through storage would show.
    EXPECT_EQ(classCRC(third), classCRC(e));
    EXPECT_EQ(indexCRC(third), emptyIndex);
    // Overwrites the result left by the second engine, so the check after it is about the third.
    inEngine(third, [&](BrevitEngine* en) { prepared = ClassManager_PrepareForRecognition(en->classManager, 0); });
    EXPECT_NE(prepared, 0);
    EXPECT_EQ(Brevit_PrecomputeStartRecognizing(third), EBrevit_OK);
}

} // namespace
