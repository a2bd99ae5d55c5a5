// Phrase index: the log tables, counting, the word-pair model and retrieval
// of a fixed class, and random classes against a reference in doubles.
#include "core/brevit/lexicon/ir.h"

#include "core/brevit/lexicon/ir_parts.h"
#include "tests/brevit/lexicon/ir_test_base.h"
#include "tests/support/phrase_index_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Checks the phrase index from its tables up: log arithmetic first, then one small class whose
// costs can be worked out by hand, then limits and failures, and last random classes against a
// reference in doubles. Costs are -20 times a natural log, rounded, so adding costs multiplies
// probabilities and a lower cost is likelier. The helpers address slot 0 or the name "titles", so
// a test using them must create its class first in an empty index.
class IRTest : public IRTestBase {
protected:
    // Words a = 1, b = 2, c = 3; phrases "a b" (100), "a c" (101), "b" (102).
    IRClass* fixedClass()
    {
        EXPECT_EQ(IR_CreateClass(index(), "titles", 1), 0);
        EXPECT_EQ(add("titles", {1, 2}, 100), 1);
        EXPECT_EQ(add("titles", {1, 3}, 101), 1);
        EXPECT_EQ(add("titles", {2}, 102), 1);
        return IR_GetClass(index(), 0);
    }

    // The context is passed as a pointer to one word. As previous, 65533 stands for the phrase
    // start; as next, 65532 stands for its end.
    int16_t transition(uint16_t previous, uint16_t next)
    {
        return IR_ScoreWordTransition(index(), 0, 0, &previous, next);
    }

    std::vector<int16_t> context(uint16_t word, const std::vector<uint16_t>& ids)
    {
        std::vector<int16_t> out(ids.size());
        IR_GetTransitionScores(index(), 0, word, static_cast<int32_t>(ids.size()), ids.data(), out.data());
        return out;
    }

    std::vector<std::pair<uint32_t, int32_t>> matches(const std::vector<uint16_t>& ids)
    {
        uint32_t phraseIds[16];
        int32_t scores[16];
        const int32_t n = IR_GetMatches(index(), "titles", static_cast<int32_t>(ids.size()), ids.data(), 16,
                                        phraseIds, scores);
        std::vector<std::pair<uint32_t, int32_t>> out;
        for (int32_t i = 0; i < n; ++i)
            out.emplace_back(phraseIds[i], scores[i]);
        return out;
    }
};

TEST_F(IRTest, TablesFollowTheirRulesAndListedValues)
{
    const IRTables& t = IR_GetTables();
    // Entries are 20 ln n rounded, so 10 gives 46.05 and is stored as 46; zero has no logarithm
    // and holds 255.
    const std::vector<std::pair<int, int>> logN = {{0, 255}, {1, 0}, {2, 14}, {3, 22}, {10, 46}, {100, 92}, {256, 111}};
    for (auto [n, v] : logN)
        EXPECT_EQ(t.sLogNTable[n], v) << n;
    for (int i = 0; i < 256; ++i) {
        const int bits = i == 0 ? 0 : static_cast<int>(std::floor(std::log2(i))) + 1;
        EXPECT_EQ(t.sShiftPTable[i], bits) << i;
        EXPECT_EQ(t.sShiftPower[i], bits) << i;
    }
    // Entry k is k * 20 ln 2, rounded from the exact product: 4 * 13.863 = 55.45 gives 55, where
    // four steps of a rounded 14 would give 56.
    EXPECT_EQ(std::vector<int>(t.sPLogTwoTable, t.sPLogTwoTable + 16),
              (std::vector<int>{0, 14, 28, 42, 55, 69, 83, 97, 111, 125, 139, 152, 166, 180, 194, 208}));
    // Entry d is what a log-add takes off the smaller cost, 20 ln(1 + e^(-d/20)): d = 0 gives
    // 13.86, so 14.
    EXPECT_EQ(std::vector<int>(t.logAddCorrection, t.logAddCorrection + 10),
              (std::vector<int>{14, 13, 13, 12, 12, 12, 11, 11, 10, 10}));
    // The step from 2 to 1 lies between 1.504 at d = 51 and 1.433 at d = 52. At 73 the value 0.513
    // still rounds to 1; at 74 it is 0.488 and rounds to 0, so larger gaps need no correction.
    EXPECT_EQ(t.logAddCorrection[51], 2);
    for (int d = 52; d < 74; ++d)
        EXPECT_EQ(t.logAddCorrection[d], 1) << d;
    EXPECT_EQ(std::vector<int>(t.sWeightTable, t.sWeightTable + 21),
              (std::vector<int>{255, 60, 46, 38, 32, 28, 24, 21, 18, 16, 14, 12, 10, 9, 7, 6, 4, 3, 2, 1, 0}));
    EXPECT_EQ(t.sInverse[0], 256);
    for (int i = 1; i < 128; ++i)
        EXPECT_EQ(t.sInverse[i], 32768 / (128 + i)) << i;
    EXPECT_EQ(t.sInverse[1], 254);
    EXPECT_EQ(t.sInverse[127], 128);
    // Both ends fit 65536 * sqrt((128 + i) / 256): i = 0 gives 46341 and i = 127 gives 65408. The
    // values of the second table are the same curve divided by the square root of 2.
    EXPECT_EQ(t.sSqrtOne[0], 46341);
    EXPECT_EQ(t.sSqrtOne[127], 65408);
    EXPECT_EQ(t.sSqrtTwo[0], 32768);
    EXPECT_EQ(t.sSqrtTwo[127], 46250);
}

TEST_F(IRTest, LogNAndLogAddStayCloseToTheirDoubles)
{
    EXPECT_EQ(IR_LogN(1000), 138);
    EXPECT_EQ(IR_LogN(256), 111);
    EXPECT_EQ(IR_LogN(257), 111);
    double worst = 0;
    for (uint32_t x = 1; x <= 0x3FFFF; ++x)
        worst = std::max(worst, std::fabs(IR_LogN(x) - 20.0 * std::log(static_cast<double>(x))));
    EXPECT_LT(worst, 1.0);
    // Equal costs get the full correction, 100 - 14 = 86; a gap of 74 gets none, whichever side is
    // smaller.
    EXPECT_EQ(IR_LogAdd(100, 100), 86);
    EXPECT_EQ(IR_LogAdd(100, 174), 100);
    EXPECT_EQ(IR_LogAdd(174, 100), 100);
    for (int a = 0; a < 400; a += 7)
        for (int b = 0; b < 400; b += 3) {
            const double exact = -20.0 * std::log(std::exp(-a / 20.0) + std::exp(-b / 20.0));
            EXPECT_NEAR(IR_LogAdd(a, b), exact, 0.5 + 1e-9) << a << " " << b;
        }
}

TEST_F(IRTest, FixedClassCountsAndCosts)
{
    IRClass* c = fixedClass();
    ASSERT_NE(c, nullptr);
    // The weights are 0.3 and 0.7: -20 ln 0.3 = 24.08 and -20 ln 0.7 = 7.13. The total of 8 is
    // five words plus one boundary for each of the three phrases, and 20 ln 8 = 41.59 gives 42.
    EXPECT_EQ(c->costW, 24);
    EXPECT_EQ(c->costOneMinusW, 7);
    EXPECT_EQ(c->totalCount, 8u);
    EXPECT_EQ(c->words[0].count, 3u);
    EXPECT_EQ(c->words[IRClass_Map(c, 1)].count, 2u);
    EXPECT_EQ(c->words[IRClass_Map(c, 2)].count, 2u);
    EXPECT_EQ(c->words[IRClass_Map(c, 3)].count, 1u);
    EXPECT_EQ(c->logTotal, 42);
    ASSERT_EQ(IR_PrepareClassScores(index(), 0), 1);
    const uint16_t all[] = {1, 2, 3};
    int16_t start[3];
    IR_GetStartScores(index(), 0, 3, all, start);
    // The back-off to a word is logTotal + costW - logCount. For the boundary, counted 3 times,
    // that is 42 + 24 - 22 = 44; a and b give 52 and c gives 66.
    EXPECT_EQ(c->startScores[0], 44);
    EXPECT_EQ(std::vector<int16_t>(start, start + 3), (std::vector<int16_t>{12, 23, 66}));
    // A seen pair costs the first word's logCount + costOneMinusW - LogN(pair count), log-added to
    // the back-off of the second word. From a to b that is 14 + 7 - 0 = 21; against 52 the gap of
    // 31 takes off 4, leaving 17.
    EXPECT_EQ(transition(1, 2), 17);
    EXPECT_EQ(transition(1, 3), 19);
    EXPECT_EQ(transition(2, 1), 52);
    EXPECT_EQ(transition(3, 2), 52);
    // Start of a: 22 + 7 - 14 = 15, less 3 for the gap of 37 to 52. End after b: 14 + 7 - 14 = 7,
    // less 3 for the same gap to the boundary's 44.
    EXPECT_EQ(transition(65533, 1), 12);
    EXPECT_EQ(transition(2, 65532), 4);
    EXPECT_EQ(IR_ScoreWordEndInClass(index(), 0, 1), 44);
    EXPECT_EQ(IR_ScoreWordEndInClass(index(), 0, 2), 4);
    EXPECT_EQ(IR_ScoreWordEndInClass(index(), 0, 3), 4);
    EXPECT_EQ(context(1, {1, 2, 3}), (std::vector<int16_t>{52, 17, 19}));
    EXPECT_EQ(context(1, {1, 2, 3}), (std::vector<int16_t>{52, 17, 19}));
    context(2, {1});
    EXPECT_EQ(context(1, {1, 2, 3}), (std::vector<int16_t>{52, 17, 19}));
    // A context word outside the class leaves the back-off costs.
    EXPECT_EQ(context(200, {1, 2, 3}), (std::vector<int16_t>{52, 52, 66}));

    // Scanning and binary search find the same entries.
    for (uint32_t scanBelow : {1u, 100u}) {
        m_params.words[621] = scanBelow;
        EXPECT_EQ(transition(1, 2), 17) << scanBelow;
        EXPECT_EQ(transition(1, 3), 19) << scanBelow;
        EXPECT_EQ(transition(2, 3), 66) << scanBelow;
    }
}

TEST_F(IRTest, WithoutPairStartsEveryStartIsBackOffLessKw)
{
    m_params.words[626] = 1;
    fixedClass();
    const uint16_t all[] = {1, 2, 3};
    int16_t start[3];
    IR_GetStartScores(index(), 0, 3, all, start);
    // Taking costW off the back-off leaves logTotal - logCount: 42 - 14 = 28 for a and b, 42 - 0 =
    // 42 for c. Ends cost the plain boundary back-off of 44, with no pair count to lower it.
    EXPECT_EQ(std::vector<int16_t>(start, start + 3), (std::vector<int16_t>{28, 28, 42}));
    for (uint16_t w : all)
        EXPECT_EQ(IR_ScoreWordEndInClass(index(), 0, w), 44) << w;
}

TEST_F(IRTest, FixedClassMatches)
{
    fixedClass();
    using M = std::vector<std::pair<uint32_t, double>>;
    // The values fit 1024 times the cosine between query and phrase, a word weighing LogN(3) -
    // LogN(phrases holding it) + 1: a and b weigh 22 - 14 + 1 = 9, c weighs 23. So "a c" scores
    // 1024 * 23 / sqrt(9 * 9 + 23 * 23) = 953.59 for the query c, and "b" scores 1024 / sqrt(2) =
    // 724.08 for "a b". Words 200 and 65535 are outside the class and change nothing.
    const std::vector<std::pair<std::vector<uint16_t>, M>> cases = {
        {{1, 2}, {{100, 1024}, {102, 724.08}, {101, 263.85}}},
        {{3}, {{101, 953.59}}},
        {{2}, {{102, 1024}, {100, 724.08}}},
        {{200, 3, 65535}, {{101, 953.59}}},
        {{200}, {}},
    };
    for (const auto& [query, expected] : cases) {
        const auto got = matches(query);
        ASSERT_EQ(got.size(), expected.size()) << query.size();
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, expected[i].first) << i;
            EXPECT_NEAR(got[i].second, expected[i].second, 1.0) << i;
        }
    }
    uint32_t one[1];
    int32_t score[1];
    const uint16_t ab[] = {1, 2};
    EXPECT_EQ(IR_GetMatches(index(), "titles", 2, ab, 1, one, score), 1);
    EXPECT_EQ(one[0], 100u);
    EXPECT_EQ(IR_GetMatches(index(), "other", 2, ab, 1, one, score), 0);
}

TEST_F(IRTest, CountingEdgeCases)
{
    IR_CreateClass(index(), "c", 0);
    ASSERT_EQ(add("c", {5, 6}, 1), 1);
    ASSERT_EQ(add("c", {5, 6}, 2), 1);  // kept twice, pairs doubled
    ASSERT_EQ(add("c", {7}, 3), 1);     // one word: boundary counts it, it ends first
    ASSERT_EQ(add("c", {8, 9, 8}, 4), 1);
    IRClass* c = IR_GetClass(index(), 0);
    EXPECT_EQ(c->phraseCount, 4);
    const uint16_t a = IRClass_Map(c, 5);
    const uint16_t b = IRClass_Map(c, 6);
    const uint32_t* sa = IRClass_Successors(c, a);
    ASSERT_EQ(c->words[a].successorCount, 1);
    // Entries pair an index within the class with a count, so word ids go through IRClass_Map
    // before they are compared.
    EXPECT_EQ(sa[0], IRList_Entry(b, 2));
    const uint16_t w7 = IRClass_Map(c, 7);
    ASSERT_GE(c->words[w7].successorCount, 1);
    EXPECT_EQ(IRClass_Successors(c, w7)[0], IRList_Entry(0, 1));
    const uint32_t* boundary = IRClass_Successors(c, 0);
    bool seven = false;
    for (int i = 0; i < c->words[0].successorCount; ++i)
        seven = seven || boundary[i] == IRList_Entry(w7, 1);
    EXPECT_TRUE(seven);
    const uint16_t w8 = IRClass_Map(c, 8);
    ASSERT_EQ(c->words[w8].postingCount, 1);
    // The 3 is the phrase's position in the class, not its id 4; the 2 counts the word's two
    // places in it.
    EXPECT_EQ(IRClass_Postings(c, w8)[0], IRList_Entry(3, 2));
    const uint16_t ids[] = {5, 6};
    EXPECT_EQ(IR_ContainsPhrase(index(), "c", nullptr, 2, ids), 1);
    EXPECT_EQ(IR_ContainsPhrase(index(), "c", nullptr, 1, ids), 0);
    EXPECT_EQ(IR_ContainsPhrase(index(), "x", nullptr, 2, ids), 0);

    EXPECT_EQ(IR_RemoveClass(index(), "c"), 1);
    EXPECT_EQ(IR_RemoveClass(index(), "c"), 0);
    EXPECT_EQ(IR_FindClass(index(), "c"), -1);
    // The freed slot 0 is not handed out again, so an old slot number does not come to mean the
    // new class.
    EXPECT_EQ(IR_CreateClass(index(), "c", 0), 1);
    EXPECT_EQ(IR_CreateClass(index(), "c", 0), -1);
    EXPECT_EQ(IR_ClearClass(index(), "c"), 1);
    EXPECT_EQ(IR_ClearClass(index(), "gone"), 0);
    EXPECT_EQ(IR_TokenizeText(index(), "gone", nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(IRTest, RefusedPhrasesLeaveTheClassAsItWas)
{
    IR_CreateClass(index(), "c", 0);
    ASSERT_EQ(add("c", {5, 6}, 1), 1);
    const uint32_t crc = IR_ComputeCRC(index());
    // {5, 65535} and {4, 1000} put a good word before a bad one. Word 4 is new to the class, so
    // storing words before the whole phrase is checked would show in the CRC.
    const std::vector<std::vector<uint16_t>> refused = {{}, {65534}, {5, 65535}, {257}, {4, 1000}};
    for (const auto& ids : refused) {
        EXPECT_EQ(add("c", ids, 9), 0) << ids.size();
        EXPECT_EQ(IR_ComputeCRC(index()), crc);
    }
    EXPECT_EQ(add("missing", {5}, 9), 0);
}

TEST_F(IRTest, TheTotalCountLimitRefusesWithoutChange)
{
    IR_CreateClass(index(), "c", 0);
    // Word 7 repeated 4000 times gives 3999 pairs of 7 with itself, so the 17th phrase takes that
    // pair past 65535 (17 * 3999 = 67983).
    std::vector<uint16_t> long_(4000, 7);
    int32_t added = 0;
    while (add("c", long_, 1) == 1)
        ++added;
    IRClass* c = IR_GetClass(index(), 0);
    EXPECT_EQ(added, static_cast<int32_t>((kIRMaxTotal - 1) / 4001));
    const uint32_t crc = IR_ComputeCRC(index());
    EXPECT_EQ(add("c", long_, 1), 0);
    EXPECT_EQ(IR_ComputeCRC(index()), crc);
    // A phrase of room words also adds a boundary and would bring the total to kIRMaxTotal. One
    // word fewer lands on kIRMaxTotal - 1, the largest total accepted.
    const uint32_t room = kIRMaxTotal - 1 - c->totalCount;
    EXPECT_EQ(add("c", std::vector<uint16_t>(room, 7), 2), 0);
    EXPECT_EQ(IR_ComputeCRC(index()), crc);
    EXPECT_EQ(add("c", std::vector<uint16_t>(room - 1, 7), 2), 1);
    // A pair count past 16 bits holds at the largest value.
    EXPECT_EQ(IRList_Count(IRClass_Successors(c, IRClass_Map(c, 7))[1]), 65535);
}

TEST_F(IRTest, TheLastPhraseSlotAndAListOverflowAreRefusedWithoutChange)
{
    // Doubling from 1, a posting list stops at 32768 entries: the phrase
    // that would need one more is refused, although its first word is new.
    setParams(0, 30, 1);
    IR_CreateClass(index(), "c", 0);
    for (int32_t i = 0; i < 32768; ++i)
        ASSERT_EQ(add("c", {1}, static_cast<uint32_t>(i)), 1) << i;
    uint32_t crc = IR_ComputeCRC(index());
    EXPECT_EQ(add("c", {2, 1}, 0), 0);
    EXPECT_EQ(IR_ComputeCRC(index()), crc);
    EXPECT_EQ(add("c", {2}, 0), 1);

    setParams(0, 30, 2);
    IR_CreateClass(index(), "d", 0);
    // Alternating two words halves the posting lists, so the limit on phrases is reached before a
    // list is full.
    for (int32_t i = 0; i < kIRMaxPhrases; ++i)
        ASSERT_EQ(add("d", {static_cast<uint16_t>(1 + i % 2)}, static_cast<uint32_t>(i)), 1) << i;
    crc = IR_ComputeCRC(index());
    EXPECT_EQ(add("d", {3}, 0), 0);
    EXPECT_EQ(IR_ComputeCRC(index()), crc);
}

TEST_F(IRTest, EveryAllocationFailingInTurnRefusesWithoutChangeOrLeak)
{
    setParams(0, 30, 1);
    IR_CreateClass(index(), "c", 0);
    ASSERT_EQ(add("c", {5, 6, 7}, 1), 1);
    ASSERT_EQ(add("c", {6, 5}, 2), 1);
    const std::vector<uint16_t> phrase = {5, 8, 9, 5, 6, 10};
    for (uint64_t n = 1;; ++n) {
        const uint32_t crc = IR_ComputeCRC(index());
        const size_t blocks = m_allocator.liveBlocks();
        const uint64_t failures = m_allocator.failures();
        // The failing allocation moves one further along each round. A round with no failure
        // recorded shows that the add needs fewer than n allocations, and the loop ends.
        m_allocator.failAt(m_allocator.calls() + n);
        const int32_t result = add("c", phrase, 3);
        m_allocator.failAt(0);
        if (m_allocator.failures() == failures) {
            EXPECT_EQ(result, 1);
            break;
        }
        EXPECT_EQ(result, 0) << n;
        EXPECT_EQ(IR_ComputeCRC(index()), crc) << n;
        EXPECT_EQ(m_allocator.liveBlocks(), blocks) << n;
    }
    // Creating classes and preparing scores fail cleanly too.
    for (uint64_t n = 1; n < 8; ++n) {
        // The create need not fail here: once n is past its number of allocations the class is
        // made, and it is removed again so that the name is free for the next round.
        m_allocator.failAt(m_allocator.calls() + n);
        const int32_t slot = IR_CreateClass(index(), "new", 0);
        m_allocator.failAt(0);
        if (slot >= 0)
            IR_RemoveClass(index(), "new");
    }
    m_allocator.failNext();
    // A failed preparation leaves the class unprepared, not half done, so the next call can do the
    // work.
    EXPECT_EQ(IR_PrepareClassScores(index(), 0), 0);
    EXPECT_EQ(IR_PrepareClassScores(index(), 0), 1);
}

TEST_F(IRTest, UnpreparedAndOutsideWordsScoreInBounds)
{
    fixedClass();
    // Unprepared: scoring prepares first.
    EXPECT_EQ(transition(1, 2), 17);
    // Id 0 is among them although index 0 within a class is the boundary: callers reach the start
    // and end through 65533 and 65532.
    const uint16_t outside[] = {0, 4, 255, 256, 300, 65534, 65535};
    for (uint16_t w : outside) {
        EXPECT_EQ(transition(65533, w), kIRCostOutside) << w;
        EXPECT_EQ(transition(1, w), kIRCostOutside) << w;
        EXPECT_EQ(IR_ScoreWordEndInClass(index(), 0, w), kIRCostOutside) << w;
        EXPECT_EQ(transition(w, 2), 52) << w;  // no successors: back-off
    }
    // A failed preparation costs the outside cost.
    add("titles", {4}, 103);
    // The phrase just added made the earlier scores stale, so this transition has to prepare again
    // and meets the failure.
    m_allocator.failNext();
    EXPECT_EQ(transition(1, 2), kIRCostOutside);
    IR_CreateClass(index(), "empty", 0);
    EXPECT_LT(transition(65533, 1), kIRCostOutside);
    uint16_t p = 1;
    EXPECT_EQ(IR_ScoreWordTransition(index(), 1, 0, &p, 2), kIRCostOutside);
    EXPECT_EQ(IR_ScoreWordTransition(index(), 9, 0, &p, 2), kIRCostOutside);
}

// Random classes: every cost against the doubles, every match against the
// reference scores, ranking by score then phrase index.
TEST_F(IRTest, RandomClassesAgreeWithTheDoubleReference)
{
    std::mt19937 rng(84);
    double worstU = 0, worstT = 0, worstScore = 0;
    for (int round = 0; round < 60; ++round) {
        const uint32_t w = 5 * (1 + round % 19);
        const uint32_t prior = rng() % 4;
        // The weight is a percentage from 5 to 95. L0 has no counterpart in the reference, so
        // costs and matches must not depend on how large the lists start.
        setParams(prior, w, rng() % 4);
        // Dropping the index puts the next class in slot 0 again, under the new parameters; the
        // null makes index() build a new one.
        IR_Delete(m_index);
        m_index = nullptr;
        IR_CreateClass(index(), "r", 0);
        phrase_ref::Class ref;
        ref.prior = prior;
        ref.w = w / 100.0;
        const int phrases = 1 + static_cast<int>(rng() % 400);
        const int vocabulary = 2 + static_cast<int>(rng() % 60);
        for (int i = 0; i < phrases; ++i) {
            std::vector<uint16_t> p(1 + rng() % 6);
            for (uint16_t& id : p)
                id = static_cast<uint16_t>(1 + rng() % vocabulary);
            ASSERT_EQ(add("r", p, static_cast<uint32_t>(i)), 1);
            ref.phrases.push_back(p);
        }
        ref.count_all();
        IRClass* c = IR_GetClass(index(), 0);
        ASSERT_EQ(IR_PrepareClassScores(index(), 0), 1);
        for (auto [x, n] : ref.count) {
            const uint16_t lx = IRClass_Map(c, x);
            const double u = c->logTotal + c->costW - static_cast<double>(c->words[lx].logCount);
            worstU = std::max(worstU, std::fabs(u - ref.U(x)));
            uint16_t start = 65533;
            const double s = IR_ScoreWordTransition(index(), 0, 0, &start, x);
            worstT = std::max(worstT, std::fabs(s - ref.start(x)));
            worstT = std::max(worstT, std::fabs(IR_ScoreWordEndInClass(index(), 0, x) - ref.end(x)));
            for (auto [y, m] : ref.count) {
                uint16_t previous = x;
                const double t = IR_ScoreWordTransition(index(), 0, 0, &previous, y);
                worstT = std::max(worstT, std::fabs(t - ref.T(x, y)));
                if (ref.k(x, y) > 0) {
                    const double b = c->words[lx].logCount + c->costOneMinusW - static_cast<double>(IR_LogN(static_cast<uint32_t>(ref.k(x, y))));
                    worstU = std::max(worstU, std::fabs(b - ref.B(x, y)));
                }
            }
            std::vector<uint16_t> ids;
            for (auto [y, m] : ref.count)
                ids.push_back(y);
            std::vector<int16_t> out(ids.size());
            IR_GetTransitionScores(index(), 0, x, static_cast<int32_t>(ids.size()), ids.data(), out.data());
            for (size_t i = 0; i < ids.size(); ++i)
                ASSERT_NEAR(out[i], ref.T(x, ids[i]), 3.0);
        }
        for (int q = 0; q < 20; ++q) {
            std::vector<std::vector<uint16_t>> positions(1 + rng() % 3);
            for (auto& pos : positions) {
                pos.resize(1 + rng() % 3);
                for (uint16_t& id : pos)
                    id = static_cast<uint16_t>(1 + rng() % (vocabulary + 5));
            }
            const auto expected = ref.scores(positions, [](uint32_t x) { return static_cast<double>(IR_LogN(x)); });
            std::vector<int32_t> counts;
            std::vector<const uint16_t*> lists;
            for (const auto& pos : positions) {
                counts.push_back(static_cast<int32_t>(pos.size()));
                lists.push_back(pos.data());
            }
            // There is room for the whole class, so no match is cut off and the counts can be
            // compared. The ids double as phrase positions because i was used for both.
            std::vector<uint32_t> ids(phrases);
            std::vector<int32_t> scores(phrases);
            const int32_t n = IR_Match(index(), "r", static_cast<int32_t>(positions.size()), counts.data(),
                                       lists.data(), phrases, ids.data(), scores.data());
            ASSERT_EQ(static_cast<size_t>(n), expected.size());
            for (int32_t i = 0; i < n; ++i) {
                ASSERT_TRUE(expected.count(static_cast<int>(ids[i])));
                worstScore = std::max(worstScore, std::fabs(scores[i] - expected.at(static_cast<int>(ids[i]))));
                if (i > 0) {
                    ASSERT_GE(scores[i - 1], scores[i]);
                    if (scores[i - 1] == scores[i]) {
                        ASSERT_LT(ids[i - 1], ids[i]);
                    }
                }
            }
        }
    }
    // A back-off or pair cost combines two LogN values, off by less than 1 apiece, and a constant
    // rounded by at most 0.5, which gives 2.5. The rounding in the log-add brings a transition to
    // 3.
    EXPECT_LT(worstU, 2.5);
    EXPECT_LT(worstT, 3.0);
    EXPECT_LT(worstScore, 1.0);
}

// The fixed-point score across mantissas, top byte 0x80 included.
TEST_F(IRTest, ScoresFollowTheRatioForEveryMantissa)
{
    IR_CreateClass(index(), "s", 0);
    // One query word shared by phrases whose other words make D range widely.
    std::mt19937 rng(7);
    phrase_ref::Class ref;
    for (int i = 0; i < 300; ++i) {
        std::vector<uint16_t> p = {1};
        const int extra = static_cast<int>(rng() % 6);
        for (int k = 0; k < extra; ++k)
            p.push_back(static_cast<uint16_t>(2 + rng() % 200));
        add("s", p, static_cast<uint32_t>(i));
        ref.phrases.push_back(p);
    }
    ref.count_all();
    for (const std::vector<uint16_t>& query : std::vector<std::vector<uint16_t>>{{1}, {1, 1}, {1, 2, 3}, {1, 1, 1, 4, 5, 6}}) {
        const auto expected = ref.scores({query}, [](uint32_t x) { return static_cast<double>(IR_LogN(x)); });
        std::vector<uint32_t> ids(300);
        std::vector<int32_t> scores(300);
        const int32_t n = IR_GetMatches(index(), "s", static_cast<int32_t>(query.size()), query.data(), 300,
                                        ids.data(), scores.data());
        ASSERT_EQ(static_cast<size_t>(n), expected.size());
        for (int32_t i = 0; i < n; ++i)
            EXPECT_NEAR(scores[i], expected.at(static_cast<int>(ids[i])), 1.0) << ids[i];
    }
}

}  // namespace
