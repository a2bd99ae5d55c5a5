/*
 * Checks how the vocabulary adds a word from its text alone, with no spoken form and no pron
 * handed in: each token brings either a listed pron or one the generator makes, and these are
 * joined in order into the word's pron. Each test builds a vocabulary over the shared word list,
 * works out the expected phonemes from the generator or the fixture, and compares them with the
 * master prons read back. The refusal and allocation tests instead hold the vocabulary's CRC to
 * the value it had before the call.
 */
#include "tests/brevit/lexicon/vocabulary_tokenize_test.h"

#include "core/brevit/runtime/dvk_err.h"

namespace {

class FromTextTest : public TokenizeTest {
protected:
    // A boundary of 65535 means that no phoneme goes between tokens; another value is itself the
    // phoneme put at a script change. The language options come from tokenizeOptions(), so tests
    // differ only in these two settings.
    Voc* build(uint32_t boundary = 65535, uint32_t generated = 1)
    {
        VocabularyFixture::Options o = tokenizeOptions();
        o.boundary = boundary;
        o.params = {{kBrevitParamGeneratedPronunciations, generated}, {kBrevitParamAlternativesLimit1, 3}};
        return words(tokenizeWords(), o).voc();
    }

    // What the toy generator makes of text: its first pron.
    std::vector<uint16_t> generatedPron(Voc* voc, const std::u16string& text)
    {
        // Filled with end marks beforehand, so the search below stops at the end of what was
        // written.
        std::vector<uint16_t> out(256, kPGPronEnd);
        int32_t score = 0;
        EXPECT_EQ(PG_TextToMasterPron(voc->generator, VocabularyFixture::units(text), 0, out.data(), 256, &score, 1,
                                      nullptr),
                  1);
        // The end mark is dropped, as in pronsOf, so that sequences can be joined and compared
        // directly.
        out.resize(static_cast<size_t>(std::find(out.begin(), out.end(), kPGPronEnd) - out.begin()));
        return out;
    }

    std::vector<std::vector<uint16_t>> pronsOf(Voc* voc, VocId id)
    {
        std::vector<std::vector<uint16_t>> buffers(8, std::vector<uint16_t>(300, kPGPronEnd));
        std::vector<uint16_t*> ptrs;
        for (auto& b : buffers)
            ptrs.push_back(b.data());
        int32_t values[8];
        const int32_t n = Voc_GetMasterPronunciations(voc, id, 8, ptrs.data(), values);
        std::vector<std::vector<uint16_t>> out;
        // Bounded by the eight buffers as well as by the returned count, so no buffer past the
        // last is read.
        for (int32_t k = 0; k < n && k < 8; ++k)
            out.emplace_back(buffers[k].begin(), std::find(buffers[k].begin(), buffers[k].end(), kPGPronEnd));
        return out;
    }

    // The first sequence is taken by value, so cat(base, base) appends to a copy and leaves the
    // caller's vector unchanged.
    static std::vector<uint16_t> cat(std::vector<uint16_t> a, const std::vector<uint16_t>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

TEST_F(FromTextTest, RepeatedUnknownTokensJoinTheirGeneratedProns)
{
    Voc* voc = build();
    const std::vector<uint16_t> base = generatedPron(voc, u"base");
    ASSERT_FALSE(base.empty());
    VocId id = 0;
    // Starts at -1, a value the checks never expect, so the 1 below can only have been written by
    // the call.
    int32_t added = -1;
    EXPECT_EQ(Voc_AddWord(voc, u16(u"base base"), nullptr, nullptr, &id, &added), 0);
    EXPECT_EQ(added, 1);
    ASSERT_NE(id, kVocNoId);
    EXPECT_EQ(pronsOf(voc, id), (std::vector<std::vector<uint16_t>>{cat(base, base)}));
    // The whole text, blank included, is listed as one word under the id the add returned.
    EXPECT_EQ(m_fixture->id(u"base base"), id);
}

TEST_F(FromTextTest, AScriptChangePutsTheBoundaryPhonemeBetweenTokens)
{
    for (uint32_t boundary : {19u, 65535u}) {
        SCOPED_TRACE(boundary);
        Voc* voc = build(boundary);
        std::vector<uint16_t> expected = generatedPron(voc, u"base");
        // With 19 the expected pron is that of "base", then 19, then T AO; with 65535 T AO follows
        // directly.
        if (boundary != 65535)
            expected.push_back(static_cast<uint16_t>(boundary));
        expected = cat(expected, m_fixture->pron("T AO"));
        expected.pop_back();   // the fixture's end mark
        VocId id = 0;
        int32_t added = -1;
        // No blank stands between the two tokens, so the change of script alone has to split them.
        EXPECT_EQ(Voc_AddWord(voc, u16(u"base\u6771"), nullptr, nullptr, &id, &added), 0);
        EXPECT_EQ(added, 1);
        EXPECT_EQ(pronsOf(voc, id), (std::vector<std::vector<uint16_t>>{expected}));
    }
}

TEST_F(FromTextTest, KnownWordsBringTheirOwnPronsAndNoGeneratorMeansUnusable)
{
    Voc* voc = build();
    VocId id = 0;
    int32_t added = -1;
    EXPECT_EQ(Voc_AddWord(voc, u16(u"John New"), nullptr, nullptr, &id, &added), 0);
    EXPECT_EQ(added, 1);
    std::vector<uint16_t> john = m_fixture->pron("Z AA N"), newPron = m_fixture->pron("N UW");
    john.pop_back();
    newPron.pop_back();
    // Z AA N and N UW give Z AA N N UW: the two N phonemes that meet at the join are both kept.
    EXPECT_EQ(pronsOf(voc, id), (std::vector<std::vector<uint16_t>>{cat(john, newPron)}));

    VocabularyFixture::Options o = tokenizeOptions();
    o.generator = false;
    o.params = {{kBrevitParamGeneratedPronunciations, 1}, {kBrevitParamAlternativesLimit1, 3}};
    voc = words(tokenizeWords(), o).voc();
    const uint32_t crc = Voc_ComputeCRC(voc);
    // "base" has no listed pron, so without a generator nothing can supply one. The 0 checked next
    // is written by this call, as added still holds 1 from the first add.
    EXPECT_EQ(Voc_AddWordFromText(voc, u16(u"base"), &id, &added), kVocAddUnusable);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(Voc_ComputeCRC(voc), crc);
}

// A word added from its text alone (the read-back voice's way with a word
// it lacks): a token written with marks whose bare spelling is listed
// brings the listed prons, one whose bare spelling is not the rules' as
// before. The listed pron is kept with the word even by a store that
// keeps only prons the rules would not make again from its text.
TEST_F(FromTextTest, AMarkedTokenBringsItsBareSpellingsListedProns)
{
    for (const uint32_t keep : {1u, 0u}) {
        SCOPED_TRACE(keep);
        VocabularyFixture::Options o = tokenizeOptions();
        o.params = {{kBrevitParamGeneratedPronunciations, 1},
                    {kBrevitParamAlternativesLimit1, 3},
                    {kBrevitParamKeepPronunciations, keep}};
        // A new vocabulary for each setting; otherwise the words of the first round would already
        // be there and added would not be 1.
        Voc* voc = words(tokenizeWords(), o).voc();
        std::vector<uint16_t> john = m_fixture->pron("Z AA N"), newPron = m_fixture->pron("N UW");
        john.pop_back();
        newPron.pop_back();
        const std::vector<uint16_t> base = generatedPron(voc, u"base");
        const std::vector<std::pair<std::u16string, std::vector<uint16_t>>> cases = {
            {u"J\u00F6hn", john},
            {u"J\u00F6hn N\u00EBw", cat(john, newPron)},
            {u"JOHN N\u0117W", cat(john, newPron)},
            {u"b\u00E4se", base},
            {u"John b\u00E4se", cat(john, base)},
        };
        for (const auto& [text, pron] : cases) {
            SCOPED_TRACE(std::string(text.begin(), text.end()));
            VocId id = 0;
            int32_t added = -1;
            EXPECT_EQ(Voc_AddWord(voc, u16(text.c_str()), nullptr, nullptr, &id, &added), 0);
            EXPECT_EQ(added, 1);
            EXPECT_EQ(pronsOf(voc, id), (std::vector<std::vector<uint16_t>>{pron}));
            // The word is stored under the marked text as written; the bare spelling serves only
            // to find the pron.
            EXPECT_EQ(m_fixture->id(text), id);
        }
    }
}

TEST_F(FromTextTest, EveryAllocationFailingInTurnLeavesTheVocabularyAsItWas)
{
    Voc* voc = build();
    const uint32_t crc = Voc_ComputeCRC(voc);
    // Round n makes the nth allocation of the call fail; the loop ends at the first round in which
    // none fails.
    for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        const uint64_t failures = m_allocator.failures();
        // failAt takes a position in the allocator's running count, hence the calls already made
        // are added: after 40 calls, n = 3 names the 43rd.
        m_allocator.failAt(m_allocator.calls() + n);
        VocId id = 0;
        int32_t added = -1;
        int32_t result = -1;
        DVKErr_Protect([&] { result = Voc_AddWordFromText(voc, u16(u"base \u6771"), &id, &added); });
        // Disarmed before the checks, so that a failure the call never reached cannot strike later
        // code.
        m_allocator.failAt(0);
        // An unchanged failure count means the call needed fewer than n allocations and ran to its
        // end, so the add must have succeeded.
        if (m_allocator.failures() == failures) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(added, 1);
            break;
        }
        // All rounds share one vocabulary, so a word left behind by a failed round would also
        // spoil the final check that added is 1.
        EXPECT_EQ(Voc_ComputeCRC(voc), crc);
    }
}

}  // namespace
