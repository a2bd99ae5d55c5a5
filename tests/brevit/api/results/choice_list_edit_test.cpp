/*
 * Checks the engine's choice list edits against a plain vector model. One test feeds the
 * comparison function random choices and confirms the laws of an ordering, one applies long random
 * runs of inserts and removes to the engine's list and the model in step, and one takes single
 * inserts from a table with the results written out by hand. Lists come from makeList, are changed
 * through insert or BrevitChoiceList_Remove, and are compared by ref::equal. The test that makes a
 * list also deletes it.
 */
#include "core/brevit/api/brevit_choice_list.h"

#include "tests/brevit/api/results/choice_reference.h"
#include "tests/brevit/api/results/results_fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using results_fixture::ResultsEngine;
namespace ref = choice_reference;

class ChoiceListEditTest : public ::testing::Test {
protected:
    ChoiceListEditTest()
    {
        m_params = std::make_unique<ScopedParamBlock>(ParamBlockBuilder().word(kBrevitParamGapScale, 32));
    }

    // Models the decoder's confidence under a gap scale of 32: the score gap held to 0..100, lower
    // scores being better. Scores 10 and 45 give 35, 10 and 300 give 100, and a second score below
    // the best gives 0.
    static int32_t confidenceOf(int32_t best, int32_t second)
    {
        return std::min<int32_t>(std::max<int32_t>(second - best, 0), 100);
    }

    // The ranges are tiny so that equal scores and identical choices turn up often; with wide
    // ranges the twin and tie rules would hardly run. Lengths go from 0 to 3, so choices without
    // words occur too.
    ref::Choice randomChoice(std::mt19937& random)
    {
        ref::Choice c;
        c.score = 10 * static_cast<int32_t>(random() % 5);
        c.grammarShare = static_cast<int16_t>(random() % 3);
        c.constraint = reinterpret_cast<Constraint*>(static_cast<uintptr_t>(0x1000 + 8 * (random() % 3)));
        const size_t n = random() % 4;
        for (size_t k = 0; k < n; ++k) {
            c.words.push_back(0x80000000u + static_cast<uint32_t>(random() % 3));
            c.classIds.push_back(static_cast<uint32_t>(random() % 2));
            c.memberValues.push_back(static_cast<uint32_t>(random() % 2));
            c.classStarts.push_back(static_cast<uint8_t>(random() % 2));
            c.decoderValues.push_back(static_cast<uint16_t>(random() % 7));
            c.classEnds.push_back(static_cast<uint8_t>(random() % 2));
        }
        return c;
    }

    // All six arrays must have c.words.size() entries, since only that one length is passed. The
    // result is the position taken, or -1 when the choice is refused.
    int32_t insert(BrevitChoiceList* list, int32_t start, const ref::Choice& c, int32_t update)
    {
        return BrevitChoiceList_Insert(m_engine.e, list, start, c.score, c.grammarShare, c.constraint,
                                       static_cast<int32_t>(c.words.size()), c.words.data(),
                                       c.classEnds.data(), c.classIds.data(), c.memberValues.data(),
                                       c.classStarts.data(), c.decoderValues.data(), update);
    }

    // The limits are set in a parameter block that lives only until this function returns, so
    // Create has to run inside it. The caller owns the list.
    BrevitChoiceList* makeList(int32_t capacity, int32_t wordSlots)
    {
        ScopedParamBlock params(ParamBlockBuilder()
                                    .word(kBrevitParamNBestRecords, static_cast<uint32_t>(capacity))
                                    .word(kBrevitParamChoiceWordSlots, static_cast<uint32_t>(wordSlots)));
        BrevitChoiceList* list = BrevitChoiceList_Create();
        list->count = 0;
        list->confidence = -1;
        BrevitChoiceList_Normalize(list);
        return list;
    }

    CountingAllocator m_allocator;
    ScopedEngineContext m_context{m_allocator};
    VocabularyFixture m_vocabulary;
    ResultsEngine m_engine{m_allocator, m_vocabulary};
    std::unique_ptr<ScopedParamBlock> m_params;
};

TEST_F(ChoiceListEditTest, CompareChoicesIsATotalOrderOnRandomChoices)
{
    std::mt19937 random(63);
    std::vector<ref::Choice> choices;
    for (int i = 0; i < 60; ++i)
        choices.push_back(randomChoice(random));
    // Values whose difference wraps in 32 bits.
    ref::Choice wide;
    wide.words = {5};
    wide.classIds = {0x80000000u};
    wide.memberValues = {0x7FFFFFFFu};
    choices.push_back(wide);
    wide.classIds = {1};
    wide.memberValues = {0x80000001u};
    choices.push_back(wide);
    // This choice and the one before differ only in the member value: 0x80000001 - 1 is
    // 0x80000000, which is its own negative in 32 bits. A comparison by signed subtraction would
    // give the same sign both ways round and fail the swap check below.
    wide.memberValues = {1};
    choices.push_back(wide);
    auto cmp = [](const ref::Choice& a, const ref::Choice& b) {
        return BrevitChoiceList_CompareChoices(static_cast<int32_t>(a.words.size()), a.words.data(),
                                               a.memberValues.data(), a.classIds.data(),
                                               static_cast<int32_t>(b.words.size()), b.words.data(),
                                               b.memberValues.data(), b.classIds.data());
    };
    for (const ref::Choice& a : choices) {
        for (const ref::Choice& b : choices) {
            const int32_t ab = cmp(a, b);
            EXPECT_TRUE(ab == -1 || ab == 0 || ab == 1);
            EXPECT_EQ(ab, -cmp(b, a));
            // Zero is allowed only for choices that same() calls identical, so a difference in
            // score or constraint alone must still compare as 0.
            EXPECT_EQ(ab == 0, a.same(b));
            for (const ref::Choice& c : choices) {
                // Transitivity, ties included, over all 63 * 63 * 63 triples.
                if (ab <= 0 && cmp(b, c) <= 0) {
                    EXPECT_LE(cmp(a, c), 0);
                }
            }
        }
    }
}

TEST_F(ChoiceListEditTest, RandomInsertsAndRemovesKeepTheListEqualToTheReference)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        // Small limits make refusals and evictions frequent. With one word slot just a choice
        // without words fits, as its terminator takes the slot.
        const auto capacity = static_cast<int32_t>(1 + random() % 6);
        const auto wordSlots = static_cast<int32_t>(1 + random() % 14);
        BrevitChoiceList* list = makeList(capacity, wordSlots);
        ref::List reference{capacity, wordSlots, -1, {}};
        for (int step = 0; step < 200; ++step) {
            const bool update = random() % 2 == 0;
            if (random() % 3 == 0 && !reference.choices.empty()) {
                const size_t i = random() % reference.choices.size();
                // In the reference, inserts and removes leave a confidence of -1 at -1, so the
                // branches for a known confidence run only after a value is planted, the same one
                // in both lists.
                if (random() % 2 == 0 && list->count > 1) {
                    list->confidence = static_cast<int32_t>(random() % 101);
                    reference.confidence = list->confidence;
                }
                BrevitChoiceList_Remove(m_engine.e, list, static_cast<int32_t>(i), update ? 1 : 0);
                reference.remove(i, update, confidenceOf);
            } else {
                const ref::Choice c = randomChoice(random);
                // Up to one past the end, which the reference clamps to the end; the engine must
                // place the choice likewise.
                const size_t start = random() % (reference.choices.size() + 2);
                const int32_t wanted = reference.insert(start, c, update, confidenceOf);
                EXPECT_EQ(insert(list, static_cast<int32_t>(start), c, update ? 1 : 0), wanted)
                    << "seed " << seed << " step " << step;
            }
            // Stops at the first difference, because later steps would edit lists that no longer
            // match.
            ASSERT_TRUE(ref::equal(list, reference)) << "seed " << seed << " step " << step;
        }
        BrevitChoiceList_Delete(list);
    }
}

// One insert into a list of capacity 3 with 9 word slots. before and after are whole lists in
// their stored order, and wantPosition -1 means that the insert is refused.
struct InsertRow {
    const char* name;
    std::vector<std::pair<int32_t, std::vector<VocId>>> before;  // score, words
    int32_t start;
    int32_t score;
    std::vector<VocId> words;
    int32_t wantPosition;
    std::vector<std::pair<int32_t, std::vector<VocId>>> after;
};

TEST_F(ChoiceListEditTest, InsertRows)
{
    const std::vector<InsertRow> rows = {
        {"an identical twin ranked better leaves the list unchanged",
         {{10, {1, 2}}, {20, {3}}}, 0, 30, {1, 2}, -1, {{10, {1, 2}}, {20, {3}}}},
        {"an identical twin ranked worse is replaced",
         {{10, {3}}, {20, {1, 2}}}, 0, 5, {1, 2}, 0, {{5, {1, 2}}, {10, {3}}}},
        {"a new choice goes before choices of equal score",
         {{10, {3}}, {20, {4}}}, 0, 10, {5}, 0, {{10, {5}}, {10, {3}}, {20, {4}}}},
        {"the start position holds the choice below it",
         {{10, {3}}, {20, {4}}}, 2, 10, {5}, 2, {{10, {3}}, {20, {4}}, {10, {5}}}},
        // The choices after the position would go for the new one's room,
        // but the new one does not fit after the first: nothing is removed.
        {"refused for room before anything is removed",
         {{10, {3, 3, 3}}, {30, {4}}}, 0, 20, {5, 5, 5, 5, 5}, -1, {{10, {3, 3, 3}}, {30, {4}}}},
        {"choices pushed out of the word slots are dropped",
         {{10, {3}}, {20, {4, 4, 4, 4}}}, 0, 15, {5, 5}, 1, {{10, {3}}, {15, {5, 5}}}},
        {"a full list drops its worst",
         {{10, {1}}, {20, {2}}, {30, {3}}}, 0, 15, {4}, 1, {{10, {1}}, {15, {4}}, {20, {2}}}},
        {"a new worst choice of a full list is refused",
         {{10, {1}}, {20, {2}}, {30, {3}}}, 0, 40, {4}, -1, {{10, {1}}, {20, {2}}, {30, {3}}}},
    };
    for (const InsertRow& row : rows) {
        // In the row refused for room, the first choice takes 3 + 1 slots and the new one needs 5
        // + 1; the sum of 10 exceeds 9.
        BrevitChoiceList* list = makeList(3, 9);
        ref::List reference{3, 9, -1, {}};
        auto choiceOf = [](int32_t score, const std::vector<VocId>& words) {
            ref::Choice c;
            c.score = score;
            c.words = words;
            c.classIds.assign(words.size(), 0);
            c.memberValues.assign(words.size(), 0);
            c.classStarts.assign(words.size(), 0);
            c.decoderValues.assign(words.size(), 0);
            c.classEnds.assign(words.size(), 0);
            return c;
        };
        for (const auto& [score, words] : row.before) {
            ASSERT_GE(insert(list, list->count, choiceOf(score, words), 0), 0) << row.name;
            reference.choices.push_back(choiceOf(score, words));
        }
        ASSERT_TRUE(ref::equal(list, reference)) << row.name;
        // update is 0, so the confidence must stay at the -1 that wanted carries.
        EXPECT_EQ(insert(list, row.start, choiceOf(row.score, row.words), 0), row.wantPosition) << row.name;
        ref::List wanted{3, 9, -1, {}};
        for (const auto& [score, words] : row.after)
            wanted.choices.push_back(choiceOf(score, words));
        EXPECT_TRUE(ref::equal(list, wanted)) << row.name;
        BrevitChoiceList_Delete(list);
    }
}

} // namespace
