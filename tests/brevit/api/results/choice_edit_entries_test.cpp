// Seeded random discards and parses through the entry points, the list
// compared after every step with a reference edited by plain vectors.
#include "core/brevit/api/brevit.h"

#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/search/grammar.h"
#include "tests/brevit/api/results/choice_reference.h"
#include "tests/brevit/api/results/results_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace {

using namespace results_fixture;
namespace ref = choice_reference;

// Drives the entry points and a reference list through the same random steps. parseReference
// predicts both the new list and the changed flag of a parse, and m_seen records which outcomes
// the random data reached.
class ChoiceEditEntriesTest : public ::testing::Test {
protected:
    // The engine's parameter block current, as inside an entry point.
    struct EngineParams {
        // Saves the current block before replacing it, so scopes can nest and each one puts back
        // what it found. The block passed in must outlive the scope.
        explicit EngineParams(BrevitEngine* e) : previous(gpBrevitGlobalParameters)
        {
            gpBrevitGlobalParameters = e->parameters;
        }
        ~EngineParams() { gpBrevitGlobalParameters = previous; }
        BrevitGlobalParameters* previous;
    };

    // Lower scores are better: the confidence is the second score's lead over the best, held
    // within 0 to 100. Scores 20 and 50 give 30, and equal scores give 0.
    static int32_t confidenceOf(int32_t best, int32_t second)
    {
        return std::clamp(second - best, 0, 100);
    }

    // Active ids and pron-kind ids (what a rewrite maps prons to), so that
    // rewrites meet twins.
    ref::Choice randomChoice(std::mt19937& random)
    {
        // Reads m_pronWords, so the test has to fill that array from the current engine's
        // vocabulary before it asks for a choice.
        const VocId kWords[] = {kCall, kNewYork, kRiver, m_pronWords[0], m_pronWords[1], m_pronWords[2]};
        // Half of the choices carry zero class ids and member values throughout, which leaves
        // fewer fields in which two choices with equal words can differ.
        const bool plain = random() % 2 == 0;
        ref::Choice c;
        // Scores are multiples of ten from 0 to 50, so ties between choices are common.
        c.score = 10 * static_cast<int32_t>(random() % 6);
        c.grammarShare = static_cast<int16_t>(random() % 3);
        const size_t n = 1 + random() % 3;
        for (size_t k = 0; k < n; ++k) {
            c.words.push_back(kWords[random() % 6]);
            c.classIds.push_back(plain ? 0 : static_cast<uint32_t>(random() % 2));
            c.memberValues.push_back(plain ? 0 : static_cast<uint32_t>(random() % 2));
            c.classStarts.push_back(static_cast<uint8_t>(random() % 2));
            c.decoderValues.push_back(static_cast<uint16_t>(random() % 5));
            c.classEnds.push_back(static_cast<uint8_t>(random() % 2));
        }
        return c;
    }

    // The reference side of a parse of the whole choice i.
    int32_t parseReference(ref::List& list, size_t i, int32_t answer, const std::vector<uint16_t>& prons,
                           int32_t change)
    {
        // A copy, not a reference: the branches below remove entry i, and the original is still
        // needed for its score and for putting it back.
        const ref::Choice original = list.choices[i];
        const auto n = static_cast<int32_t>(original.words.size());
        int32_t changed = 0;
        bool parses = false;
        {
            EngineParams params(m_engine->e);
            parses = Grammar_ParseExists(m_grammar, "city", n, original.words.data()) > 0;
        }
        if (parses) {
            changed = 0;
            ++m_seen["parsed"];
        } else if (answer == 0) {
            // With answer 0 a choice that fails to parse is dropped, and the scripted prons play
            // no part.
            list.remove(i, true, confidenceOf);
            changed = 1;
            ++m_seen["dropped"];
        } else {
            ref::Choice rewritten = original;
            const size_t count = prons.size();
            rewritten.words.resize(count);
            {
                EngineParams params(m_engine->e);
                for (size_t k = 0; k < count; ++k)
                    rewritten.words[k] = Voc_PronIdToVocId(m_engine->e->vocabulary, prons[k]);
            }
            // Resizing keeps the values of the leading words, cuts the rest for a shorter rewrite
            // and fills with zeros for a longer one. Two words with class ids {1, 1} rewritten to
            // three give {1, 1, 0}.
            for (auto* v : {&rewritten.classIds, &rewritten.memberValues})
                v->resize(count);
            rewritten.classStarts.resize(count);
            rewritten.decoderValues.resize(count);
            rewritten.classEnds.resize(count);
            // An empty rewrite removes the choice and counts as a change, but adds nothing to
            // m_seen.
            if (count == 0) {
                list.remove(i, true, confidenceOf);
                // A rewrite of the same length whose score change is zero or negative is ignored:
                // the list keeps even the old words.
                changed = 1;
            } else if (change <= 0 && static_cast<int32_t>(count) == n) {
                changed = 0;
            } else {
                // Saved before the remove and insert pair, and restored after it, so that taking
                // the entry out for a moment leaves no trace in the confidence.
                const int32_t confidence = list.confidence;
                list.remove(i, false, confidenceOf);
                rewritten.score = original.score + change;
                bool twin = false;
                const int32_t position = list.insert(i, rewritten, false, confidenceOf, &twin);
                // Only a new position counts as a change. Choice 1 coming back at 1 reports 0
                // although its words and score may differ; coming back at 2 it reports 1.
                if (position >= 0) {
                    changed = position != static_cast<int32_t>(i) ? 1 : 0;
                    // The insert was refused, but not for a twin, so the original returns to its
                    // old index and the parse reports no change.
                    ++m_seen[changed != 0 ? "moved" : "rewritten in place"];
                } else if (!twin) {
                    list.insert(i, original, false, confidenceOf);
                    changed = 0;
                    // The rewrite equals a choice already listed, so entry i stays removed and the
                    // list is one shorter.
                    ++m_seen["put back"];
                } else {
                    changed = 1;
                    ++m_seen["twin"];
                }
                if (!list.choices.empty())
                    list.confidence = confidence;
            }
        }
        // Must follow the branches, since it overrides any confidence they left: once the best
        // choice has changed, -1 stands in for it.
        if (i == 0 && changed != 0)
            list.confidence = -1;
        // Runs even when changed is 0, because a rewrite in place can alter the second score. With
        // scores 10 and 30, a change of 15 raises the confidence from 20 to 35. A negative
        // confidence is left alone.
        if (i == 1 && list.confidence >= 0 && list.choices.size() > 1)
            list.confidence = confidenceOf(list.choices[0].score, list.choices[1].score);
        return changed;
    }

    CountingAllocator m_allocator;
    ScopedEngineContext m_context{m_allocator};
    VocabularyFixture m_vocabulary;
    // Declared after the allocator, context and vocabulary, so it is destroyed before them if an
    // assertion ends the test early.
    std::unique_ptr<ResultsEngine> m_engine;
    Grammar* m_grammar = nullptr;
    std::map<std::string, int> m_seen;  // outcomes of the reference's parses
    VocId m_pronWords[3] = {};
};

TEST_F(ChoiceEditEntriesTest, RandomDiscardsAndParsesKeepTheListEqualToTheReference)
{
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        // Capacity runs from 2 to 7 and word slots from 4 to 23, while a refill offers up to 6
        // choices of up to 3 words, so both limits can be exceeded.
        const auto capacity = static_cast<int32_t>(2 + random() % 6);
        const auto wordSlots = static_cast<int32_t>(4 + random() % 20);
        m_engine = std::make_unique<ResultsEngine>(m_allocator, m_vocabulary, Sizes{capacity, wordSlots, 4096});
        BrevitEngine* e = m_engine->e;
        {
            EngineParams params(e);
            m_grammar = Grammar_Create(e->vocabulary, 8, 32);
            ASSERT_EQ(Grammar_AddTerminal(m_grammar, "city", 1, &kNewYork, 1), 0);
        }
        e->grammar = m_grammar;
        {
            EngineParams params(e);
            for (int32_t p = 0; p < 3; ++p)
                m_pronWords[p] = Voc_PronIdToVocId(e->vocabulary, p);
        }
        BrevitChoiceList* list = m_engine->list();
        ref::List reference{capacity, wordSlots, -1, {}};
        for (int step = 0; step < 150; ++step) {
            // The test for an empty list comes first and also protects the modulo by the list size
            // further down.
            if (reference.choices.empty() || random() % 4 == 0) {
                // Refill: the list of a new pass, already built.
                list->count = 0;
                reference.choices.clear();
                const int n = 1 + static_cast<int>(random() % 6);
                for (int k = 0; k < n; ++k) {
                    const ref::Choice c = randomChoice(random);
                    // The reference inserts first, and its result is what the real insert must
                    // return, refusals included.
                    const int32_t want = reference.insert(reference.choices.size(), c, false, confidenceOf);
                    EXPECT_EQ(BrevitChoiceList_Insert(e, list, list->count, c.score, c.grammarShare, c.constraint,
                                                      static_cast<int32_t>(c.words.size()), c.words.data(),
                                                      c.classEnds.data(), c.classIds.data(), c.memberValues.data(),
                                                      c.classStarts.data(), c.decoderValues.data(), 0),
                              want);
                }
                list->confidence = reference.choices.size() > 1
                                       ? confidenceOf(reference.choices[0].score, reference.choices[1].score)
                                       : 100;
                reference.confidence = list->confidence;
                ASSERT_TRUE(ref::equal(list, reference)) << "seed " << seed << " step " << step;
                continue;
            }
            const size_t i = random() % reference.choices.size();
            if (random() % 3 == 0) {
                ASSERT_EQ(Brevit_DiscardChoice(e, static_cast<int32_t>(i)), EBrevit_OK);
                reference.remove(i, true, confidenceOf);
            } else {
                // Zero one time in three, which selects the dropping branch when the choice does
                // not parse.
                const int32_t answer = static_cast<int32_t>(random() % 3 != 0);
                // Rewrites may be longer than the choice, up to the word slots.
                const size_t longest = std::min<size_t>(reference.choices[i].words.size() + 3,
                                                        static_cast<size_t>(wordSlots));
                // The length runs from 0 to longest inclusive, so empty rewrites occur. For three
                // words and 4 word slots, longest is 4 rather than 6.
                std::vector<uint16_t> prons(random() % (longest + 1));
                for (uint16_t& p : prons)
                    p = static_cast<uint16_t>(random() % 3);
                // From -10 to 29, so rewrites can gain or lose rank.
                const int32_t change = static_cast<int32_t>(random() % 40) - 10;
                m_engine->decoder.answer = answer;
                m_engine->decoder.massageScripted = true;
                m_engine->decoder.massageProns = prons;
                m_engine->decoder.massageScore = change;
                // parseReference returns only 0 or 1, so a flag the entry point never wrote shows
                // up as a mismatch.
                int32_t changed = -1;
                const auto n = static_cast<int32_t>(reference.choices[i].words.size());
                ASSERT_EQ(Brevit_ParseChoiceWords(e, static_cast<int32_t>(i), "city", 0, n, &changed), EBrevit_OK);
                // This call also edits the reference, so it has to come before the list comparison
                // below.
                EXPECT_EQ(changed, parseReference(reference, i, answer, prons, change))
                    << "seed " << seed << " step " << step;
            }
            ASSERT_TRUE(ref::equal(list, reference)) << "seed " << seed << " step " << step;
        }
        {
            // The grammar is deleted while its engine still exists, with the same parameter block
            // current as when it was created.
            EngineParams params(e);
            Grammar_Delete(m_grammar);
        }
        m_grammar = nullptr;
        m_engine.reset();
    }
    // Every way a parse can end came up.
    for (const char* outcome : {"parsed", "dropped", "moved", "rewritten in place", "put back", "twin"})
        EXPECT_GT(m_seen[outcome], 0) << outcome;
}

} // namespace
