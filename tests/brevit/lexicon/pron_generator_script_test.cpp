/*
 * Checks the kind that splits a text into runs of one script, hands each run to the sub-generator
 * for that script and joins the results into one pron. Expected prons come mostly from the same
 * sub-models loaded on their own, so the tests check the join rather than fixed phoneme lists.
 * They also follow the room reported when a run does not fit, the word class passed down, and what
 * the loader refuses.
 */
#include "core/brevit/lexicon/pron_generator_script.h"
#include "tests/brevit/lexicon/pron_generator_fixture.h"

namespace {

using namespace pron_generator;

// A plain function pointer carries no state, so recordClass leaves what it saw here; clear it
// before a run that is to be checked.
std::vector<int32_t> gRecordedClasses;

int32_t recordClass(const PG*, const uint16_t*, int32_t wordClass, uint16_t* output, int32_t,
                    int32_t*, int32_t, int32_t*)
{
    gRecordedClasses.push_back(wordClass);
    output[0] = kPGPronEnd;
    return 0;
}

class ScriptGenerator : public GeneratorTest {
protected:
    void SetUp() override
    {
        m_tree = loadGenerator(toyModel());
        m_korean = loadGenerator(koreanToy());
        ASSERT_NE(m_tree, nullptr);
        ASSERT_NE(m_korean, nullptr);
    }
    void TearDown() override
    {
        PG_Delete(m_tree);
        PG_Delete(m_korean);
        GeneratorTest::TearDown();
    }

    // One pron of each sub-generator alone.
    Pron alone(const PG* sub, const std::u16string& text)
    {
        const Generated g = generateBy(sub, text, 0, 1);
        EXPECT_EQ(g.count, 1);
        return g.count == 1 ? g.prons[0] : Pron{};
    }

    // No separator goes between runs. The end mark is in neither list, so tests add 1 for it when
    // they work out the room.
    static Pron joined(const Pron& a, const Pron& b)
    {
        Pron p = a;
        p.insert(p.end(), b.begin(), b.end());
        return p;
    }

    PG* m_tree = nullptr;
    PG* m_korean = nullptr;
};

TEST_F(ScriptGenerator, RunsOfOneScriptJoinIntoOnePron)
{
    use(scriptToy());
    const Pron base = alone(m_tree, u"base");
    const Pron hanguk = alone(m_korean, u"한국");
    struct Case {
        std::u16string text;
        Pron pron;   // empty: none
    };
    // ba and se are spoken as two words: あ gives no phonemes but still splits the run. needed
    // stays 0 even for the text without a pron, as nothing to say is no lack of room.
    const std::vector<Case> cases = {
        {u"base한국", joined(base, hanguk)},
        {u"한국base", joined(hanguk, base)},
        {u"ba\u3042se", joined(alone(m_tree, u"ba"), alone(m_tree, u"se"))},   // あ ends the run
        {u"base", base},
        {u"\u3042\u3044", {}},
    };
    for (const Case& c : cases) {
        const Generated g = generate(c.text, 0, 3);
        EXPECT_EQ(g.prons, c.pron.empty() ? std::vector<Pron>{} : std::vector<Pron>{c.pron})
            << std::string(c.text.begin(), c.text.end());
        EXPECT_TRUE(g.count > 0 || g.endsEmpty);
        EXPECT_EQ(g.needed, 0);
    }
    EXPECT_EQ(generate(u"base한국", 0, 0).count, 0);
}

TEST_F(ScriptGenerator, ARunThatDoesNotFitMeasuresTheRest)
{
    use(scriptToy());
    const auto total = static_cast<int32_t>(alone(m_tree, u"base").size() + alone(m_korean, u"한국").size() + 1);
    Generated g = generate(u"base한국", 0, 1, total);
    EXPECT_EQ(g.count, 1);
    EXPECT_EQ(g.needed, 0);
    // One short: the Korean run does not fit. Far short: neither does the first.
    for (int32_t room : {total - 1, 3, 1}) {
        // needed is total for each of these rooms, so the Korean run is measured even when base
        // has already failed to fit.
        g = generate(u"base한국", 0, 1, room);
        EXPECT_EQ(g.count, 0) << room;
        EXPECT_TRUE(g.endsEmpty) << room;
        EXPECT_EQ(g.needed, total) << room;
    }
}

// A run whose pron fits the room only before its phone rewrite is measured
// like any run that does not fit, never dropped from the joined pron.
TEST_F(ScriptGenerator, ARunTooLongOnlyAfterItsRewriteIsMeasuredNotDropped)
{
    Fields tree = toyModel();
    std::vector<search_tables::PhoneRule> rules;
    // Each phone maps to itself except B, which becomes three, so a B in the pron adds two
    // entries.
    for (uint16_t p = 1; p <= T; ++p)
        rules.push_back({{p}, p == B ? std::vector<uint16_t>{B, B, B} : std::vector<uint16_t>{p}});
    tree.common.phoneRewrite = search_tables::phoneRewrite(rules, 11, 0, 2);
    tree.common.phoneRewriteFlag = 1;
    PG* rewriting = loadGenerator(tree);
    ASSERT_NE(rewriting, nullptr);
    const Pron base = alone(rewriting, u"base");
    const Pron plain = alone(m_tree, u"base");
    PG_Delete(rewriting);
    ASSERT_GT(base.size(), plain.size());
    const Pron hanguk = alone(m_korean, u"한국");
    use(scriptSplit({{1, nest(tree)}, {9, nest(koreanToy())}}));
    const auto total = static_cast<int32_t>(hanguk.size() + base.size() + 1);
    // The first room leaves base just its length before the rewrite and the end mark; the second
    // is one entry short of the rewritten length. A pron of 한국 alone would look like a success, so
    // both must give no pron and report total.
    for (int32_t room : {static_cast<int32_t>(hanguk.size() + plain.size() + 1), total - 1}) {
        const Generated g = generate(u"한국base", 0, 1, room);
        EXPECT_EQ(g.count, 0) << room;
        EXPECT_TRUE(g.endsEmpty) << room;
        EXPECT_EQ(g.needed, total) << room;
    }
    EXPECT_EQ(generate(u"한국base", 0, 1, total).prons, std::vector<Pron>{joined(hanguk, base)});
    // Alone, the generator tells the room its rewritten pron takes.
    use(tree);
    const Generated g = generate(u"base", 0, 1, static_cast<int32_t>(plain.size() + 1));
    EXPECT_EQ(g.count, 0);
    EXPECT_EQ(g.needed, static_cast<int32_t>(base.size() + 1));
}

TEST_F(ScriptGenerator, SubGeneratorsServeTheirScriptAndSeeAPlainClass)
{
    // The first code equal to a script serves it.
    use(scriptSplit({{9, nest(koreanToy())}, {9, nest(japaneseToy())}, {8, nest(japaneseToy())}}));
    // The Hangul run goes to the first entry with code 9, the Korean one, and the Japanese one
    // under the same code is passed over; 日本 is served by code 8.
    EXPECT_EQ(prons(u"한국日本"), (std::vector<Pron>{joined(alone(m_korean, u"한국"), {3005, 3007})}));

    use(scriptToy());
    // The cast holds only while m_pg is a script split, as it is after use(scriptToy()).
    auto* split = reinterpret_cast<PGScriptSplit*>(m_pg);
    for (int32_t i = 0; i < split->count; ++i)
        split->subs[i]->textToMasterPron = recordClass;
    gRecordedClasses.clear();
    for (int32_t k : {5, 2, 0, 1, 3, 13})
        generate(u"base한국", k, 1);
    // Two entries per call, one for each run: classes 1 and 2 arrive unchanged, while 5, 3 and 13
    // arrive as 0. The second run is called although the first gave nothing.
    EXPECT_EQ(gRecordedClasses, (std::vector<int32_t>{0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0}));
}

TEST_F(ScriptGenerator, ChecksumCoversEveryField)
{
    expectChecksumCoversEveryField<ScriptFields>(
        scriptToy(), {
                         [](ScriptFields& f) { f.scripts[1] = 8; },
                         [](ScriptFields& f) { f.common.stressId = 9; },
                         [](ScriptFields& f) { std::swap(f.subs[0], f.subs[1]); },
                         [](ScriptFields& f) {
                             // A change inside a nested record has to show in the outer checksum
                             // too.
                             KoreanFields k = koreanToy();
                             k.jamo.entries[0] = 1;
                             f.subs[1] = nest(k);
                         },
                     });
}

TEST_F(ScriptGenerator, RefusesInconsistentRecords)
{
    expectRefusedRows<ScriptFields>(
        scriptToy(), {
                         {"a script code short", [](ScriptFields& f) { f.scripts.pop_back(); }},
                         {"a sub-generator missing", [](ScriptFields& f) { f.subs.pop_back(); }},
                         {"negative count", [](ScriptFields& f) { f.count = -1; }},
                         {"65 sub-generators", [](ScriptFields& f) {
                              // Count, codes and sub-generators agree at 65, so the number itself
                              // is the ground for refusal.
                              f.count = 65;
                              f.scripts.assign(65, 1);
                              f.subs.assign(65, nest(japaneseToy()));
                          }},
                     });
    // A split with no sub-generators still loads; it just finds no pron.
    use(scriptSplit({}));
    EXPECT_EQ(generate(u"base").count, 0);
    expectAllocationFailuresRefused(scriptToy());
}

} // namespace
