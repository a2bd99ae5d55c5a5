// Walking a class-pair constraint: the plain and cached iterators against a
// brute-force walk of the class graph, the example class of the member runs
// with and without parameter word 213, and the preparation per utterance.
#include "core/brevit/search/class_pair_search.h"

#include "core/brevit/lexicon/ir.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/class_networks.h"
#include "core/brevit/search/class_pair_constraint.h"
#include "core/brevit/search/class_pair_iterator.h"
#include "core/brevit/search/constraint_class.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/whole_voc_constraint.h"
#include "tests/brevit/search/constraint_test.h"
#include "tests/brevit/search/fake_vocabulary.h"
#include "tests/support/class_pair_network.h"
#include "tests/support/param_block_builder.h"
#include "core/brevit/runtime/brevit_global_parameters.h"

#include <algorithm>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <random>
#include <tuple>
#include <vector>

namespace {

// (pron, next position, final, score) of one successor.
using Offer = std::tuple<uint16_t, ActiveId, uint32_t, uint16_t>;
using Offers = std::vector<Offer>;

// As a restriction this means that any pron may be offered. The tree tests also meet it as the
// member of a successor that stands for a whole class.
constexpr uint16_t kNone = kConstraintNoPron;

// build() sets up a vocabulary, the two managers and one constraint from a network. The walks then
// collect the cost of each pron path from the iterators or the batch call, in the same form as the
// brute force, so that the two maps can be compared directly.
class ClassPairSearchTest : public ConstraintTest {
protected:
    // The objects are released before the base fixture is torn down, while what that fixture
    // provides is still in place.
    void TearDown() override
    {
        release();
        ConstraintTest::TearDown();
    }

    // Also called by build(), so it must cope with a fixture that holds nothing yet. The
    // constraint is deleted first because it was created on the class manager; the classes that
    // nothing refers to any more can then be removed before the managers go.
    void release()
    {
        if (m_con != nullptr)
            ClassPairConstraint_Delete(m_con, 0);
        m_con = nullptr;
        if (m_classes != nullptr)
            ClassManager_RemoveUnreferencedClasses(m_classes);
        ConstraintManager_Delete(m_constraints);
        ClassManager_Delete(m_classes);
        m_constraints = nullptr;
        m_classes = nullptr;
        m_vocabulary.reset();
    }

    // May be called repeatedly within one test, as the random and allocation tests do: the
    // previous network is released first. The assertions return from this function only, so a
    // caller that loops checks HasFatalFailure() afterwards.
    void build(const ClassPairNetwork& net)
    {
        release();
        m_net = net;
        m_vocabulary = std::make_unique<FakeVocabulary>(net.words);
        m_constraints = ConstraintManager_Create(4);
        m_classes = ClassManager_Create(m_vocabulary->voc(), nullptr, m_constraints, 4);
        ASSERT_NE(m_classes, nullptr);
        m_con = ClassPairNetwork_Build(net, m_classes, "net");
        ASSERT_NE(m_con, nullptr);
    }

    uint32_t classId(const char* name) { return static_cast<uint32_t>(ClassManager_FindClass(m_classes, name)); }

    // Collects all successors of one position in the order they are offered. The flag selects the
    // pair of functions directly instead of going through the constraint's slots, so either walk
    // can be tested whichever one is installed.
    Offers offers(uint16_t previous, ActiveId id, uint16_t restrict = kNone, bool cached = false)
    {
        ConstraintIterator it;
        ClassPairConstraint_PrepareIterator(m_con, &it);
        if (cached)
            CCCache_IteratorInit(m_con, &it, previous, 0, id, restrict);
        else
            ClassPairConstraint_IteratorInit(m_con, &it, previous, 0, id, restrict);
        Offers out;
        ConstraintSuccessor s{};
        while ((cached ? CCCache_IteratorNext(&it, m_con, &s) : ClassPairConstraint_IteratorNext(&it, m_con, &s)) != 0)
            out.emplace_back(s.member, s.next, s.final, s.score);
        return out;
    }

    // Walks the iterators from the start; with compareCache, the cached walk
    // must offer the same successors wherever a word was taken.
    void walk(uint16_t previous, ActiveId id, std::vector<uint16_t>& prons, int32_t cost, size_t maxProns,
              PronCosts& out, bool compareCache)
    {
        // Stops paths at maxProns, which also bounds the recursion when a class can follow itself.
        if (prons.size() == maxProns)
            return;
        const Offers plain = offers(previous, id);
        // At the start there is no preceding pron, so the cached walk is compared from the second
        // step on. Both lists are sorted because the two walks may offer the same successors in a
        // different order.
        if (compareCache && previous != kConstraintSilencePron) {
            Offers cached = offers(previous, id, kNone, true);
            Offers sortedPlain = plain;
            std::sort(cached.begin(), cached.end());
            std::sort(sortedPlain.begin(), sortedPlain.end());
            EXPECT_EQ(cached, sortedPlain) << "at " << std::hex << id;
        }
        for (const auto& [pron, next, final, score] : plain) {
            prons.push_back(pron);
            const int32_t step = cost + score;
            if (final != 0) {
                Constraint* table[1] = {m_con};
                // The end score is looked up from the position reached and kept out of step, since
                // the path may also go on from here without it.
                const int32_t total = step + Constraint_GetTransitionScore(table, next);
                // Different classes or members can give the same prons. The map keeps the lowest
                // total, which is what the brute force reports.
                auto [at, fresh] = out.emplace(prons, total);
                if (!fresh && total < at->second)
                    at->second = total;
            }
            walk(pron, next, prons, step, maxProns, out, compareCache);
            prons.pop_back();
        }
    }

    PronCosts iteratorPaths(size_t maxProns, bool compareCache = false)
    {
        PronCosts out;
        std::vector<uint16_t> prons;
        walk(kConstraintSilencePron, Constraint_MakeStartActiveId(0), prons, 0, maxProns, out, compareCache);
        return out;
    }

    // start -> A{x:5, x y:7, x z:9}:2 -> end:4; x (word 1) has prons 1 and 2,
    // y (2) pron 3, z (3) pron 4.
    void buildExample()
    {
        ClassPairNetwork net;
        net.words = {{1, {1, 2}}, {2, {3}}, {3, {4}}};
        // The full cost of a path is the start transition, the member's weight and the end
        // transition: x costs 2 + 5 + 4 = 11, x y costs 2 + 7 + 4 = 13 and x z costs 2 + 9 + 4 =
        // 15. Many tests below use these three sums.
        net.classes = {{"A", {{{1}, 5}, {{1, 2}, 7}, {{1, 3}, 9}}, true}};
        net.transitions = {{0, 1, 2}, {1, 0, 4}};
        build(net);
    }

    // Returns size_t so that the answer, 0 or 1, can be compared with the count() of a set or map
    // without a signed and unsigned mix.
    size_t legal(const std::vector<uint16_t>& prons)
    {
        return static_cast<size_t>(
            Constraint_IsLegalPronSequence(&m_con, 1, prons.data(), static_cast<int32_t>(prons.size())));
    }

    // Position in constraint 0: the class, the member's index and the word within the member, both
    // counted from 0. For the example, at("A", 1, 1) is the y of "x y".
    ActiveId at(const char* name, uint32_t member, uint32_t sub) { return ActiveId_Make(0, classId(name), member, sub); }

    std::vector<uint16_t> allProns() const
    {
        std::vector<uint16_t> prons;
        for (const auto& [word, ps] : m_net.words)
            prons.insert(prons.end(), ps.begin(), ps.end());
        return prons;
    }

    // The batch successors of a position with every pron a candidate.
    Offers batch(uint16_t previous, ActiveId id)
    {
        const std::vector<uint16_t> candidates = allProns();
        // The first request has room for two records on purpose, so that positions with more
        // successors go through the overflow case. The start of the example has six: the first
        // call returns 6, and the second is given room for all of them.
        std::vector<ConstraintSuccessor> out(2);
        ClassPairSuccessorRequest request{static_cast<int32_t>(candidates.size()), candidates.data(), 2, out.data()};
        const int32_t n = ClassPairConstraint_ExpandSuccessors(m_con, previous, 0, id, &request);
        // Records past the capacity are counted: ask again with room for all.
        out.resize(static_cast<size_t>(std::max(n, 1)));
        // The capacity is the exact count, so the second call is tested without a spare record.
        // The vector itself keeps at least one element, which matters when there are no successors
        // and n is 0.
        request.capacity = n;
        request.out = out.data();
        EXPECT_EQ(ClassPairConstraint_ExpandSuccessors(m_con, previous, 0, id, &request), n);
        Offers offers;
        for (int32_t k = 0; k < n; ++k)
            offers.emplace_back(out[static_cast<size_t>(k)].member, out[static_cast<size_t>(k)].next,
                                out[static_cast<size_t>(k)].final, out[static_cast<size_t>(k)].score);
        return offers;
    }

    // The same walk as walk(), fed by the batch call. A separate function keeps the two forms from
    // sharing the code under comparison.
    void batchWalk(uint16_t previous, ActiveId id, std::vector<uint16_t>& prons, int32_t cost, size_t maxProns,
                   PronCosts& out)
    {
        if (prons.size() == maxProns)
            return;
        for (const auto& [pron, next, final, score] : batch(previous, id)) {
            prons.push_back(pron);
            const int32_t step = cost + score;
            if (final != 0) {
                // Here the end score is taken from the class-pair function with the state of the
                // position, where walk() goes through the general call with a table of
                // constraints. Both must lead to the same totals.
                const int32_t total = step + ClassPairConstraint_GetEndScore(m_con, ActiveId_GetState(next), 0, 0, 0);
                auto [at, fresh] = out.emplace(prons, total);
                if (!fresh && total < at->second)
                    at->second = total;
            }
            batchWalk(pron, next, prons, step, maxProns, out);
            prons.pop_back();
        }
    }

    PronCosts batchPaths(size_t maxProns)
    {
        PronCosts out;
        std::vector<uint16_t> prons;
        batchWalk(kConstraintSilencePron, Constraint_MakeStartActiveId(0), prons, 0, maxProns, out);
        return out;
    }

    // Takes the prons in spoken order and turns them round, since the check wants the latest
    // first: {1, 3} is passed as {3, 1}.
    int32_t endingLegal(const std::vector<uint16_t>& spoken)
    {
        std::vector<uint16_t> latestFirst(spoken.rbegin(), spoken.rend());
        return ClassPairConstraint_IsLegalPronEndingReverse(m_con, latestFirst.data(),
                                                            static_cast<int32_t>(latestFirst.size()));
    }

    ClassPairNetwork m_net;
    std::unique_ptr<FakeVocabulary> m_vocabulary;
    ConstraintManager* m_constraints = nullptr;
    ClassManager* m_classes = nullptr;
    Constraint* m_con = nullptr;
};

TEST_F(ClassPairSearchTest, ExampleClassOffersEveryMemberWithoutSharedRuns)
{
    buildExample();
    const ActiveId start = Constraint_MakeStartActiveId(0);
    // Without shared runs each member is entered on its own, once per pron of its first word:
    // three members times two prons of x gives six. The scores are the start transition plus the
    // member's weight, 2 + 5 = 7, 2 + 7 = 9 and 2 + 9 = 11. Only the one-word member is final.
    EXPECT_EQ(offers(kConstraintSilencePron, start),
              (Offers{{1, at("A", 0, 0), 1, 7}, {2, at("A", 0, 0), 1, 7}, {1, at("A", 1, 0), 0, 9},
                      {2, at("A", 1, 0), 0, 9}, {1, at("A", 2, 0), 0, 11}, {2, at("A", 2, 0), 0, 11}}));
    // The weight of "x y" was paid on entering the member, so its second word adds 0.
    EXPECT_EQ(offers(1, at("A", 1, 0)), (Offers{{3, at("A", 1, 1), 1, 0}}));
    // The end of a member that may end the utterance has nowhere to go.
    EXPECT_EQ(offers(3, at("A", 1, 1)), Offers{});
    // The end transition of 4 is added to the scores above: 7 + 4 = 11, 9 + 0 + 4 = 13 and 11 + 0
    // + 4 = 15, each for both prons of x.
    const PronCosts costs = iteratorPaths(4);
    EXPECT_EQ(costs, (PronCosts{{{1}, 11}, {{2}, 11}, {{1, 3}, 13}, {{2, 3}, 13}, {{1, 4}, 15}, {{2, 4}, 15}}));
}

TEST_F(ClassPairSearchTest, ExampleClassUnderSharedRunsAddsEachMembersScoreOnce)
{
    ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamSingleWordMemberScore, 1));
    buildExample();
    const ActiveId start = Constraint_MakeStartActiveId(0);
    // The two members of more than one word now share a single entry, at the first of them. It
    // carries the start transition of 2 alone, because which weight applies is not known until the
    // next word. The one-word member still gets 2 + 5 = 7.
    EXPECT_EQ(offers(kConstraintSilencePron, start),
              (Offers{{1, at("A", 0, 0), 1, 7}, {2, at("A", 0, 0), 1, 7}, {1, at("A", 1, 0), 0, 2},
                      {2, at("A", 1, 0), 0, 2}}));
    // From the shared position both continuations are offered, each bringing its own member's
    // weight: 7 for y and 9 for z, which lands in member 2.
    EXPECT_EQ(offers(1, at("A", 1, 0)), (Offers{{3, at("A", 1, 1), 1, 7}, {4, at("A", 2, 1), 1, 9}}));
    const PronCosts costs = iteratorPaths(4);
    // The weight moves from the first word to the second, but the totals are those of the walk
    // without sharing: 2 + 7 + 4 = 13 and 2 + 9 + 4 = 15.
    EXPECT_EQ(costs, (PronCosts{{{1}, 11}, {{2}, 11}, {{1, 3}, 13}, {{2, 3}, 13}, {{1, 4}, 15}, {{2, 4}, 15}}));
}

TEST_F(ClassPairSearchTest, RestrictionOffersOnlyThatPronOfMembersStartingWithItsWord)
{
    buildExample();
    const ActiveId start = Constraint_MakeStartActiveId(0);
    // Pron 2 is the second pron of x, which starts all three members. Each of them is offered
    // once, without pron 1.
    EXPECT_EQ(offers(kConstraintSilencePron, start, 2),
              (Offers{{2, at("A", 0, 0), 1, 7}, {2, at("A", 1, 0), 0, 9}, {2, at("A", 2, 0), 0, 11}}));
    // y starts no member: nothing.
    EXPECT_EQ(offers(kConstraintSilencePron, start, 3), Offers{});
    // The restriction holds inside a member too: the next word of "x y" is y with pron 3, so
    // asking for pron 4 gives nothing.
    EXPECT_EQ(offers(1, at("A", 1, 0), 4), Offers{});
    {
        // The setting changes while the constraint stays as built, so the shared entry depends on
        // the parameter at the time of the walk. Pron 1 is offered for the one-word member and
        // once for the shared run.
        ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamSingleWordMemberScore, 1));
        EXPECT_EQ(offers(kConstraintSilencePron, start, 1), (Offers{{1, at("A", 0, 0), 1, 7}, {1, at("A", 1, 0), 0, 2}}));
    }
}

TEST_F(ClassPairSearchTest, WordOrderSkipsPronsThatMayNotFollow)
{
    ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamCanFollowCheck, 1));
    buildExample();
    // The ban concerns the pair of prons 1 and 3, not the words: y can still follow x when x was
    // spoken with pron 2, as the second check shows.
    m_vocabulary->forbidFollowing(1, 3);
    EXPECT_EQ(offers(1, at("A", 1, 0)), Offers{});
    EXPECT_EQ(offers(2, at("A", 1, 0)), (Offers{{3, at("A", 1, 1), 1, 0}}));
}

TEST_F(ClassPairSearchTest, RandomNetworksWalkAsTheBruteForceDoes)
{
    std::mt19937 rng(54);
    int withPaths = 0;
    for (int round = 0; round < 300; ++round) {
        // The two flags run through their four combinations in any four successive rounds, so each
        // combination gets 75 of the 300.
        const bool sharedRuns = round % 2 == 1;
        const bool cache = round % 4 >= 2;
        ScopedParamBlock params(ParamBlockBuilder()
                                    .word(kBrevitParamSingleWordMemberScore, sharedRuns ? 1 : 0)
                                    .word(kBrevitParamSuccessorPronPool, 200));
        ClassPairNetwork net = ClassPairNetwork_Random(rng);
        if (cache) {
            // The cached walk is meant for classes without weights; utterance preparation keeps
            // the plain one for the others. The weights are therefore taken out before the network
            // is built, and the brute force below sees the same changed network.
            for (NetworkClass& c : net.classes) {
                c.weights = false;
                for (NetworkMember& m : c.members)
                    m.weight = 0;
            }
        }
        build(net);
        if (HasFatalFailure())
            return;
        if (cache) {
            // The cached iterators are compared only once this preparation has succeeded; it is
            // needed after each build, since that makes new classes.
            ASSERT_EQ(ClassManager_CreateSuccPronIds(m_classes), 1);
        }
        const PronCosts expected = ClassPairNetwork_Paths(net, 4);
        withPaths += expected.empty() ? 0 : 1;
        // With the cache flag set, the walk also compares the two iterators at every position it
        // reaches, so a difference shows up where it arises and not only in the final costs.
        EXPECT_EQ(iteratorPaths(4, cache), expected) << "round " << round;
        // The whole-path check answers as the brute force for every sequence
        // of up to two prons and for every path.
        const PronCosts shortOnes = ClassPairNetwork_Paths(net, 2);
        // Trying all single prons and all pairs also covers sequences that must be refused, which
        // the loop over the expected paths cannot do.
        std::vector<uint16_t> prons;
        for (const auto& [word, ps] : net.words)
            prons.insert(prons.end(), ps.begin(), ps.end());
        for (uint16_t a : prons) {
            EXPECT_EQ(legal({a}), shortOnes.count({a})) << "round " << round << " pron " << a;
            for (uint16_t b : prons)
                EXPECT_EQ(legal({a, b}), shortOnes.count({a, b})) << "round " << round << " " << a << " " << b;
        }
        for (const auto& [path, cost] : expected)
            EXPECT_EQ(legal(path), 1u) << "round " << round;
        // Stops at the first network that fails, so the output is not buried under later rounds.
        if (HasFailure())
            return;
    }
    // The draw must give networks that accept something.
    EXPECT_GT(withPaths, 150);
}

// A word with more prons than the walk fetches at once offers every one of
// them in the word list's order, as first and as later word of a member.
TEST_F(ClassPairSearchTest, AWordWithMorePronsThanTheWalkHoldsOffersEveryOne)
{
    ClassPairNetwork net;
    net.words = {{1, {1, 2, 3, 4, 5, 6}}, {2, {7, 8, 9, 10}}, {3, {11, 12, 13}}};
    // The six-pron word is the first word of nothing but member 0 and the last word of member 1,
    // so one class covers it in both places.
    net.classes = {{"A", {{{1, 2}, 5}, {{3, 1}, 6}}, true}};
    net.transitions = {{0, 1, 2}, {1, 0, 4}};
    build(net);
    // Positions and scores are left out, because this test is about the number and order of the
    // prons.
    const auto prons = [](const Offers& o) {
        std::vector<uint16_t> out;
        for (const Offer& x : o)
            out.push_back(std::get<0>(x));
        return out;
    };
    // The start offers the six prons of word 1 for the first member and then the three of word 3
    // for the second, nine in all.
    EXPECT_EQ(prons(offers(kConstraintSilencePron, Constraint_MakeStartActiveId(0))),
              (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 11, 12, 13}));
    // Both checks step into the second word: after word 1 come the four prons of word 2, and after
    // word 3 all six of word 1.
    EXPECT_EQ(prons(offers(1, at("A", 0, 0))), (std::vector<uint16_t>{7, 8, 9, 10}));
    EXPECT_EQ(prons(offers(11, at("A", 1, 0))), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(ClassPairSearchTest, IteratorStepsAllocateNothing)
{
    buildExample();
    ConstraintIterator it;
    ClassPairConstraint_PrepareIterator(m_con, &it);
    // The count is read after the iterator has been prepared, so preparation is not part of the
    // claim. Calls are compared and not live blocks, so memory that was taken and given back would
    // show as well.
    const uint64_t before = m_allocator.calls();
    ConstraintSuccessor s{};
    // The two positions offer six successors and one, so a round adds 7 and the loop ends after
    // 1,429 rounds with 10,003 steps. The counter is tested between rounds, not within them.
    for (int step = 0; step < 10000;) {
        ClassPairConstraint_IteratorInit(m_con, &it, kConstraintSilencePron, 0, Constraint_MakeStartActiveId(0), kNone);
        while (ClassPairConstraint_IteratorNext(&it, m_con, &s) != 0)
            ++step;
        ClassPairConstraint_IteratorInit(m_con, &it, 1, 0, at("A", 1, 0), kNone);
        while (ClassPairConstraint_IteratorNext(&it, m_con, &s) != 0)
            ++step;
    }
    EXPECT_EQ(m_allocator.calls(), before);
}

TEST_F(ClassPairSearchTest, UttInitInstallsTheCachedWalkOnlyWhenEveryClassFits)
{
    // A pool of 200 is far more than the three prons of this network, so here the size cannot be
    // what keeps the cached walk out.
    ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamSuccessorPronPool, 200));
    ClassPairNetwork net;
    net.words = {{1, {1, 2}}, {2, {3}}};
    net.classes = {{"A", {{{1}, 0}, {{1, 2}, 0}}, false}, {"B", {{{2}, 0}}, false}};
    net.transitions = {{0, 1, 1}, {1, 2, 3}, {2, 0, 0}};
    build(net);
    ASSERT_EQ(ClassManager_CreateSuccPronIds(m_classes), 1);
    // The list of class ids ends at the first -1. Filled with -1 it names no class.
    int32_t list[4] = {-1, -1, -1, -1};
    ASSERT_EQ(ClassPairConstraint_UttInit(m_con, list, 1, 0), 1);
    // The replaced slots are checked directly; the calls after this go through them and so reach
    // the cached functions without naming them.
    EXPECT_EQ(m_con->ops.IteratorInit, &CCCache_IteratorInit);
    EXPECT_EQ(m_con->ops.IteratorNext, &CCCache_IteratorNext);
    // Through the slots: the end of A offers B's word with the member index.
    ConstraintIterator it;
    ClassPairConstraint_PrepareIterator(m_con, &it);
    Constraint_IteratorInit(m_con, &it, 1, 0, at("A", 0, 0), kNone);
    ConstraintSuccessor s{};
    ASSERT_EQ(Constraint_IteratorNext(m_con, &it, &s), 1);
    // The score is the transition from A to B, 3, plus B's weight of 0. The successor is final
    // because B has a transition to the end.
    EXPECT_EQ(Offer(s.member, s.next, s.final, s.score), Offer(3, at("B", 0, 0), 1, 3));
    EXPECT_EQ(Constraint_IteratorNext(m_con, &it, &s), 0);

    // Puts the plain functions back, so the checks that follow do not start from the slots
    // installed above.
    ClassPairConstraint_ResetPointers(m_con);
    EXPECT_EQ(m_con->ops.IteratorInit, &ClassPairConstraint_IteratorInit);
    // Without the decoder's flag, or with a class listed by another
    // constraint, the plain walk stays.
    ASSERT_EQ(ClassPairConstraint_UttInit(m_con, list, 0, 0), 1);
    EXPECT_EQ(m_con->ops.IteratorInit, &ClassPairConstraint_IteratorInit);
    // Naming B in the list stands for another constraint having claimed it. One class is enough to
    // keep the whole constraint on the plain walk.
    list[0] = static_cast<int32_t>(classId("B"));
    list[1] = -1;
    ASSERT_EQ(ClassPairConstraint_UttInit(m_con, list, 1, 0), 1);
    EXPECT_EQ(m_con->ops.IteratorInit, &ClassPairConstraint_IteratorInit);
}

TEST_F(ClassPairSearchTest, UttInitKeepsThePlainWalkForClassesWithWeights)
{
    ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamSuccessorPronPool, 200));
    buildExample();
    ASSERT_EQ(ClassManager_CreateSuccPronIds(m_classes), 1);
    int32_t list[4] = {-1, -1, -1, -1};
    // Preparation still returns 1: keeping the plain walk is a normal outcome, not a failure. The
    // stored decoder flag ends up 0 although 1 was passed.
    ASSERT_EQ(ClassPairConstraint_UttInit(m_con, list, 1, 0), 1);
    EXPECT_EQ(m_con->ops.IteratorInit, &ClassPairConstraint_IteratorInit);
    EXPECT_EQ(reinterpret_cast<ClassPairConstraint*>(m_con)->decoderFlag, 0);
}

TEST_F(ClassPairSearchTest, UttInitNotesAClassThatDoesNotFitThePool)
{
    // The two words of A have two prons each, four in all, which is more than the pool of 2.
    ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamSuccessorPronPool, 2));
    ClassPairNetwork net;
    net.words = {{1, {1, 2}}, {2, {3, 4}}};
    net.classes = {{"A", {{{1}, 0}, {{2}, 0}}, false}};
    net.transitions = {{0, 1, 0}, {1, 0, 0}};
    build(net);
    ASSERT_EQ(ClassManager_CreateSuccPronIds(m_classes), 1);
    int32_t list[4] = {-1, -1, -1, -1};
    ASSERT_EQ(ClassPairConstraint_UttInit(m_con, list, 1, 0), 1);
    EXPECT_EQ(m_con->ops.IteratorInit, &ClassPairConstraint_IteratorInit);
    // The list is an output as well: the class that did not fit is entered in it, and the -1 after
    // it still marks the end.
    EXPECT_EQ(list[0], static_cast<int32_t>(classId("A")));
    EXPECT_EQ(list[1], -1);
}

TEST_F(ClassPairSearchTest, FramesInvalidateOrBuildTheStartLists)
{
    buildExample();
    ConstraintClass* a = ClassManager_GetClass(m_classes, classId("A"));
    const std::vector<uint16_t> prons{2, 3};
    // The list is built by hand, so that there is something for the next frame to drop.
    ClassManager_RequestStartList(m_classes, classId("A"));
    ASSERT_EQ(ConstraintClass_BuildStartList(a, 2, prons.data(), 1, m_vocabulary->voc()), 1);
    ASSERT_GE(a->startListCount, 0);
    // The prons are passed as bytes below, but the count of 2 is in prons. The 7 after it is the
    // key that the frame's start lists are stored with.
    Constraint* table[1] = {m_con};
    // Without start lists every frame drops them.
    ASSERT_EQ(Constraint_PrepareFrameAll(table, 1, reinterpret_cast<const uint8_t*>(prons.data()), 2, 7), 1);
    // A count of -1 means that there is no list at all, as distinct from a list that was built and
    // is empty, which has count 0.
    EXPECT_EQ(a->startListCount, -1);
    EXPECT_EQ(reinterpret_cast<ClassPairConstraint*>(m_con)->frameCounter, -1);

    ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamStartLists, 1));
    // Asks for the list once more now that start lists are switched on. The same frame call then
    // builds it where it dropped it before.
    ClassManager_RequestStartList(m_classes, classId("A"));
    ASSERT_EQ(Constraint_PrepareFrameAll(table, 1, reinterpret_cast<const uint8_t*>(prons.data()), 2, 7), 1);
    // Pron 2 belongs to x, which starts every member of A, so the list has at least one entry.
    EXPECT_GE(a->startListCount, 1);
    EXPECT_EQ(a->startListKey, 7);
    // The counter goes from -1 to 0 on the first frame that is prepared with start lists on.
    EXPECT_EQ(reinterpret_cast<ClassPairConstraint*>(m_con)->frameCounter, 0);
}

TEST_F(ClassPairSearchTest, FramePreparationFailingAtEachAllocationReportsIt)
{
    ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamStartLists, 1));
    const std::vector<uint16_t> prons{2, 3, 4};
    // Each pass makes a later allocation fail, the k-th after arming. The loop has no upper limit:
    // it ends at the first k that is past the last allocation of the call, so all of them have
    // been tried whatever their number.
    for (uint64_t k = 1;; ++k) {
        buildExample();
        reinterpret_cast<ClassPairConstraint*>(m_con)->stateTableFlag = 1;
        const uint64_t failures = m_allocator.failures();
        // Armed after the setup, so that the allocations of buildExample() are not the ones that
        // fail.
        m_allocator.failAt(m_allocator.calls() + k);
        const int32_t result = ClassPairConstraint_PrepareFrame(m_con, reinterpret_cast<const uint8_t*>(prons.data()), 3, 1);
        // The result alone would not tell whether the injected failure was reached, so the
        // allocator's own count of failures decides it.
        const bool failed = m_allocator.failures() != failures;
        // Disarmed before anything else runs, or a later allocation of the test itself might be
        // the one to fail.
        m_allocator.failAt(0);
        if (!failed) {
            EXPECT_EQ(result, 1);
            // The scratch space holds one entry for each of the three prons passed in.
            EXPECT_EQ(reinterpret_cast<ClassPairConstraint*>(m_con)->scratchCapacity, 3);
            break;
        }
        EXPECT_EQ(result, 0) << "allocation " << k;
        // A frame that failed does not count: the counter keeps the value it had before the first
        // frame.
        EXPECT_EQ(reinterpret_cast<ClassPairConstraint*>(m_con)->frameCounter, -1);
        release();
    }
}

TEST_F(ClassPairSearchTest, UttInitFailingAtEachAllocationReportsIt)
{
    // All three settings are on so that the preparation takes its optional steps, whose
    // allocations are then among those made to fail.
    ScopedParamBlock params(ParamBlockBuilder()
                                .word(kBrevitParamSuccessorPronPool, 200)
                                .word(kBrevitParamClassWordIndex, 1)
                                .word(kBrevitParamStartLists, 1));
    for (uint64_t k = 1;; ++k) {
        buildExample();
        // Runs before the failure is armed, so the loop tests the allocations of UttInit alone.
        ASSERT_EQ(ClassManager_CreateSuccPronIds(m_classes), 1);
        int32_t list[4] = {-1, -1, -1, -1};
        const uint64_t failures = m_allocator.failures();
        m_allocator.failAt(m_allocator.calls() + k);
        const int32_t result = ClassPairConstraint_UttInit(m_con, list, 1, 0);
        const bool failed = m_allocator.failures() != failures;
        m_allocator.failAt(0);
        if (!failed) {
            EXPECT_EQ(result, 1);
            break;
        }
        EXPECT_EQ(result, 0) << "allocation " << k;
    }
}

TEST_F(ClassPairSearchTest, WordSequencesScoreTheirOwnMembersWeightOnce)
{
    // One spoken sequence and its parse: for each pron the index of the member it belongs to, and
    // the cost of the whole including the transitions.
    struct Row {
        bool sharedRuns;
        std::vector<uint16_t> prons;
        std::vector<int32_t> members;
        int32_t score;
    };
    // The rows repeat the same sums with and without shared runs, 11, 13 and 15, because sharing
    // may change where a weight is added but not the total. An empty sequence costs 0.
    const std::vector<Row> rows{
        {false, {1}, {0}, 11},       {false, {2, 3}, {1, 1}, 13}, {false, {1, 4}, {2, 2}, 15},
        {true, {2}, {0}, 11},        {true, {1, 3}, {1, 1}, 13},  {true, {1, 4}, {2, 2}, 15},
        {false, {}, {}, 0},
    };
    for (const Row& row : rows) {
        ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamSingleWordMemberScore, row.sharedRuns ? 1 : 0));
        buildExample();
        const uint32_t a = classId("A");
        std::vector<uint32_t> classes(row.prons.size(), a);
        std::vector<uint8_t> flags(row.prons.size(), 0);
        // Each row is a single member, so only its first pron is marked as a start. The empty row
        // has no flag to set.
        if (!flags.empty())
            flags[0] = 1;
        EXPECT_EQ(ClassPairConstraint_ScoreWordSequence(m_con, static_cast<int32_t>(row.prons.size()), row.prons.data(),
                                                        classes.data(), row.members.data(), flags.data(), 0),
                  row.score)
            << row.sharedRuns << " " << row.prons.size();
    }
}

TEST_F(ClassPairSearchTest, StartClassesAnswerForTheirMembers)
{
    ClassPairNetwork net;
    net.words = {{1, {1}}, {2, {2}}, {3, {3}}};
    net.classes = {{"A", {{{1}, 0}, {{1, 2}, 0}}, false}, {"B", {{{3}, 0}}, false}, {"C", {{{2}, 0}}, false}};
    net.transitions = {{0, 1, 0}, {0, 2, 0}, {1, 3, 0}, {3, 0, 0}};
    build(net);
    // Without a buffer the call only counts. A contributes two members and B one, so the answer is
    // 3.
    EXPECT_EQ(ClassPairConstraint_CountStartWords(m_con, nullptr), 3);
    std::vector<uint16_t> words(3);
    EXPECT_EQ(ClassPairConstraint_CountStartWords(m_con, words.data()), 3);
    // The first words are listed once per member and not made unique: word 1 appears twice because
    // it starts both members of A.
    EXPECT_EQ(words, (std::vector<uint16_t>{1, 1, 3}));
    // Word 3 starts the one member of B, and B follows the start directly.
    EXPECT_EQ(ClassPairConstraint_ActiveIsGateWord(m_con, 3), 1);
    // Word 2 starts a member of C only, which is no start class.
    EXPECT_EQ(ClassPairConstraint_ActiveIsGateWord(m_con, 2), 0);
    EXPECT_EQ(ClassPairConstraint_HasStartIRClass(m_con), 0);
    EXPECT_EQ(ClassPairConstraint_GetClassFlag(m_con, at("A", 0, 0)), 0);
}

TEST_F(ClassPairSearchTest, RandomNetworksEndParseAndExpandAsTheBruteForceDoes)
{
    std::mt19937 rng(5454);
    int endings = 0;
    for (int round = 0; round < 200; ++round) {
        // As the flags depend on the round modulo 2 and modulo 4, the four combinations get 50
        // rounds each.
        const bool sharedRuns = round % 2 == 1;
        const bool startLists = round % 4 >= 2;
        ScopedParamBlock params(ParamBlockBuilder()
                                    .word(kBrevitParamSingleWordMemberScore, sharedRuns ? 1 : 0)
                                    .word(kBrevitParamStartLists, startLists ? 1 : 0));
        const ClassPairNetwork net = ClassPairNetwork_Random(rng);
        build(net);
        if (HasFatalFailure())
            return;
        const PronCosts expected = ClassPairNetwork_Paths(net, 4);
        const std::vector<uint16_t> prons = allProns();
        if (startLists) {
            // Start lists of every class built from every pron for this frame.
            for (const NetworkClass& c : net.classes)
                ClassManager_RequestStartList(m_classes, classId(c.name.c_str()));
            // All prons are passed as this frame's candidates, so the start lists leave out
            // nothing that the brute force would find.
            ASSERT_EQ(ClassPairConstraint_PrepareFrame(m_con, reinterpret_cast<const uint8_t*>(prons.data()),
                                                       static_cast<int32_t>(prons.size()), 1),
                      1);
        }
        // The same expected paths hold for all four settings: neither sharing runs nor using start
        // lists may change what is offered in total.
        EXPECT_EQ(batchPaths(4), expected) << "round " << round;

        // Endings of up to three prons.
        const std::set<std::vector<uint16_t>> legalEndings = ClassPairNetwork_Endings(net, 3);
        // Counts the rounds that had something to find, for the check after the loop.
        endings += legalEndings.empty() ? 0 : 1;
        ASSERT_EQ(ClassPairConstraint_BuildActiveIdTable(m_con), 1);
        // All sequences of one, two and three prons are tried, legal or not, so wrong acceptances
        // are found as well as wrong refusals.
        for (uint16_t a : prons) {
            EXPECT_EQ(endingLegal({a}), legalEndings.count({a})) << "round " << round << " " << a;
            for (uint16_t b : prons) {
                EXPECT_EQ(endingLegal({a, b}), legalEndings.count({a, b})) << "round " << round << " " << a << " " << b;
                for (uint16_t c : prons)
                    EXPECT_EQ(endingLegal({a, b, c}), legalEndings.count({a, b, c}))
                        << "round " << round << " " << a << " " << b << " " << c;
            }
        }

        // Parses of sequences of first prons: the lowest cost with scores,
        // else 0; none for sequences no path has.
        std::map<uint16_t, uint16_t> wordOf;
        // Maps the first pron of a word back to the word. A pron that is not in the map is some
        // word's second or later one.
        for (const auto& [word, ps] : net.words)
            wordOf[ps[0]] = word;
        // Turns prons into words and asks for a parse. at() throws for a pron that is not a first
        // one, so callers have to make sure of that beforehand.
        auto parse = [&](const std::vector<uint16_t>& path, int32_t* cost) {
            std::vector<uint32_t> words;
            for (uint16_t p : path)
                words.push_back(kFakeVocActiveKind | wordOf.at(p));
            std::vector<uint32_t> classes(path.size());
            std::vector<uint8_t> flags(path.size());
            return ClassPairConstraint_FindParse(m_con, static_cast<int32_t>(words.size()), words.data(),
                                                 classes.data(), cost, flags.data());
        };
        for (const auto& [path, cost] : expected) {
            bool firstProns = true;
            for (uint16_t p : path)
                firstProns = firstProns && wordOf.count(p) != 0;
            if (!firstProns)
                continue;
            // Starts at -1, which no expected cost equals, so a parse that leaves the cost
            // unwritten fails the comparison.
            int32_t parsed = -1;
            EXPECT_EQ(parse(path, &parsed), 1) << "round " << round;
            EXPECT_EQ(parsed, net.scores ? cost : 0) << "round " << round;
        }
        // All pairs of first prons, including those that no path has. The expected paths go up to
        // four prons, so a missing pair really is one that must not parse.
        for (const auto& [a, wa] : wordOf)
            for (const auto& [b, wb] : wordOf) {
                int32_t parsed = -1;
                EXPECT_EQ(parse({a, b}, &parsed), expected.count({a, b})) << "round " << round;
            }
        if (HasFailure())
            return;
    }
    // At least half of the 200 rounds, and one more, must have had a legal ending; otherwise the
    // loops above would mostly have compared refusals.
    EXPECT_GT(endings, 100);
}

TEST_F(ClassPairSearchTest, ExampleClassInOneBatch)
{
    for (const bool sharedRuns : {false, true}) {
        ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamSingleWordMemberScore, sharedRuns ? 1 : 0));
        buildExample();
        const ActiveId start = Constraint_MakeStartActiveId(0);
        // At the start the batch form may list the successors in another order than the iterator,
        // so both sides are sorted. Inside a member, further down, the order is compared as well.
        const auto sorted = [](Offers o) {
            std::sort(o.begin(), o.end());
            return o;
        };
        EXPECT_EQ(sorted(batch(kConstraintSilencePron, start)), sorted(offers(kConstraintSilencePron, start)))
            << sharedRuns;
        EXPECT_EQ(batch(1, at("A", 1, 0)), offers(1, at("A", 1, 0))) << sharedRuns;
        // The candidate scan of a member's next word offers only candidates.
        ScopedParamBlock scan(ParamBlockBuilder()
                                  .word(kBrevitParamSingleWordMemberScore, sharedRuns ? 1 : 0)
                                  .word(kBrevitParamCandidateScan, 1)
                                  .word(kBrevitParamCandidateScanMinMembers, 1));
        // Pron 4 is z. It continues "x z" but not "x y", which is what separates the two modes
        // below.
        const uint16_t onlyZ = 4;
        std::vector<ConstraintSuccessor> out(4);
        ClassPairSuccessorRequest request{1, &onlyZ, 4, out.data()};
        // Position 0 of member 1 stands for "x y" alone without shared runs, and y is no
        // candidate, so nothing is found. With shared runs it also stands for "x z", and z is
        // offered.
        EXPECT_EQ(ClassPairConstraint_ExpandSuccessors(m_con, 1, 0, at("A", 1, 0), &request), sharedRuns ? 1 : 0);
        if (sharedRuns) {
            // The position moves on to member 2, the one that holds z, with that member's weight
            // of 9.
            EXPECT_EQ(out[0].next, at("A", 2, 1));
            EXPECT_EQ(out[0].score, 9);
        }
    }
}

TEST_F(ClassPairSearchTest, ExampleClassEndingsAndParse)
{
    buildExample();
    // In spoken order: y alone ends "x y" too; nothing follows the end.
    const std::vector<std::pair<std::vector<uint16_t>, int32_t>> cases{
        {{1}, 1}, {{3}, 1}, {{4}, 1}, {{1, 3}, 1}, {{2, 4}, 1}, {{3, 1}, 0}, {{1, 1}, 0}, {{}, 1}, {{1, 3, 4}, 0}};
    // The refused cases are a wrong order, {3, 1}, a word after one that had to end the utterance,
    // {1, 1}, and a pron too many, {1, 3, 4}. Nothing spoken yet, {}, is legal.
    for (const auto& [spoken, legal] : cases)
        EXPECT_EQ(endingLegal(spoken), legal) << ::testing::PrintToString(spoken);
    const uint32_t words[2] = {kFakeVocActiveKind | 1, kFakeVocActiveKind | 3};
    uint32_t classes[2] = {};
    uint8_t flags[2] = {};
    int32_t cost = 0;
    ASSERT_EQ(ClassPairConstraint_FindParse(m_con, 2, words, classes, &cost, flags), 1);
    // The words are x and z, so the cost is 2 + 9 + 4 = 15.
    EXPECT_EQ(cost, 15);
    EXPECT_EQ(classes[0], classId("A"));
    EXPECT_EQ(classes[1], classId("A"));
    // The flag marks the word that begins a member: x does, and z continues the same one.
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    // A word without a pron cannot be parsed.
    const uint32_t unknown[1] = {kFakeVocActiveKind | 9};
    EXPECT_EQ(ClassPairConstraint_FindParse(m_con, 1, unknown, classes, &cost, flags), 0);
}

TEST_F(ClassPairSearchTest, ActiveIdTableKeepsMembersPastSixteenBits)
{
    ClassPairNetwork net;
    // This network has words but no classes or transitions; it only provides the vocabulary and
    // the managers for the class added by hand below.
    net.words = {{1, {1}}, {2, {2}}};
    build(net);
    // One class of 70,000 one-word members and a last member "x y".
    ASSERT_EQ(ClassManager_AddClass(m_classes, "big", 70001, 70002, 0, 0, 0, 0), 1);
    std::vector<uint16_t> member(1);
    for (int32_t m = 0; m < 70000; ++m) {
        // The filler words alternate between 100 and 101, neither of which is in the vocabulary,
        // so the prons asked about later can only match the member "x y".
        member[0] = static_cast<uint16_t>(100 + m % 2);
        ASSERT_EQ(ClassManager_AddClassMember(m_classes, "big", member.data(), 1, 0, 0), 1);
    }
    const uint16_t last[2] = {1, 2};
    ASSERT_EQ(ClassManager_AddClassMember(m_classes, "big", last, 2, 0, 0), 1);
    ASSERT_EQ(ClassManager_FinishEdit(m_classes), 1);
    const uint32_t big = classId("big");
    Constraint* con = ClassPairConstraint_Create("big", m_classes, 1, 2, 0);
    ASSERT_NE(con, nullptr);
    ASSERT_EQ(ClassPairConstraint_AddTransition(con, 0, big, 0), 1);
    ASSERT_EQ(ClassPairConstraint_AddTransition(con, big, 0, 0), 1);
    ASSERT_EQ(ClassPairConstraint_BuildActiveIdTable(con), 1);
    // Latest first, so this is pron 1 followed by pron 2, the whole of "x y". With a length of 1
    // only pron 2 is read, which ends the same member.
    const uint16_t latestFirst[2] = {2, 1};
    EXPECT_EQ(ClassPairConstraint_IsLegalPronEndingReverse(con, latestFirst, 2), 1);
    EXPECT_EQ(ClassPairConstraint_IsLegalPronEndingReverse(con, latestFirst, 1), 1);
    // Read latest first this is pron 2 followed by pron 1, an order that no member has.
    const uint16_t reversed[2] = {1, 2};
    EXPECT_EQ(ClassPairConstraint_IsLegalPronEndingReverse(con, reversed, 2), 0);
    // Members removed after the table was built are passed over.
    ASSERT_EQ(ClassManager_RemoveClassMembers(m_classes, "big"), 1);
    // Only the class is edited and the table is not built again, so the check below runs with a
    // table whose entries name members that are gone.
    ASSERT_EQ(ClassManager_FinishEdit(m_classes), 1);
    EXPECT_EQ(ClassPairConstraint_IsLegalPronEndingReverse(con, latestFirst, 2), 0);
    // The fixture knows m_con alone, so a constraint made inside the test is deleted here, while
    // its class manager still exists.
    ClassPairConstraint_Delete(con, 0);
}

TEST_F(ClassPairSearchTest, ReverseCheckAndParseFailingAtEachAllocationReportIt)
{
    for (uint64_t k = 1;; ++k) {
        buildExample();
        const uint16_t latestFirst[2] = {3, 1};
        const uint32_t words[2] = {kFakeVocActiveKind | 1, kFakeVocActiveKind | 3};
        uint32_t classes[2] = {};
        uint8_t flags[2] = {};
        int32_t cost = 0;
        const uint64_t failures = m_allocator.failures();
        // One armed failure covers both calls below: a small k falls into the reverse check, a
        // larger one into the parse.
        m_allocator.failAt(m_allocator.calls() + k);
        const int32_t ending = ClassPairConstraint_IsLegalPronEndingReverse(m_con, latestFirst, 2);
        const int32_t parsed = ClassPairConstraint_FindParse(m_con, 2, words, classes, &cost, flags);
        const bool failed = m_allocator.failures() != failures;
        m_allocator.failAt(0);
        if (!failed) {
            EXPECT_EQ(ending, 1);
            EXPECT_EQ(parsed, 1);
            break;
        }
        // Exactly one of the two fails and reports 0. The sum also shows that a failure in the
        // first call does not spoil the second, which still answers 1.
        EXPECT_EQ(ending + parsed, 1) << "allocation " << k;
    }
}

TEST_F(ClassPairSearchTest, ClassPairQueriesAnswerFromTheirClasses)
{
    buildExample();
    const uint32_t a = classId("A");
    // A second constraint on the same class A, with a transition from A to itself. Since the class
    // record is shared, changes to it further down show in both constraints.
    Constraint* loop = ClassPairConstraint_Create("loop", m_classes, 1, 2, 0);
    ASSERT_NE(loop, nullptr);
    ASSERT_EQ(ClassPairConstraint_AddTransition(loop, 0, a, 0), 1);
    ASSERT_EQ(ClassPairConstraint_AddTransition(loop, a, a, 0), 1);
    ASSERT_EQ(ClassPairConstraint_AddTransition(loop, a, 0, 0), 1);
    // This vocabulary belongs to the whole-vocabulary constraint alone. It is a local of the test,
    // and the constraint is deleted before it goes out of scope.
    FakeVocabulary words(std::map<uint16_t, std::vector<uint16_t>>{{1, {1}}});
    Constraint* voc = WholeVocConstraint_Create(words.voc(), 0);
    Constraint* mixed[3] = {m_con, voc, loop};

    // Without a buffer the words are counted with repeats: the members x, x y and x z have 1 + 2 +
    // 2 = 5 words, and two constraints use the class, which makes 10. The whole-vocabulary
    // constraint adds none.
    EXPECT_EQ(Constraint_CollectWordIds(mixed, 3, nullptr, 0), 10);
    uint16_t buffer[12] = {};
    EXPECT_EQ(Constraint_CollectWordIds(mixed, 3, buffer, 12), 3);
    EXPECT_EQ(std::vector<uint16_t>(buffer, buffer + 3), (std::vector<uint16_t>{1, 2, 3}));
    // Room for three ids: nothing is written past it.
    uint16_t tight[4] = {0, 0, 0, 0xBEEF};
    // The first three words of A's members are 1, 1 and 2, which are two different ids.
    EXPECT_EQ(Constraint_CollectWordIds(mixed, 3, tight, 3), 2);
    EXPECT_EQ(tight[3], 0xBEEF);

    EXPECT_EQ(Constraint_AnyHasLoopClass(mixed, 3), 0);
    {
        ScopedParamBlock params(ParamBlockBuilder().string(kBrevitParamSelfLoopClassName, "A"));
        // The class is found only if its name is the one in the parameter and it has a transition
        // to itself. With a count of 2 the constraint that has the loop is not looked at, and the
        // answer is 0.
        EXPECT_EQ(Constraint_AnyHasLoopClass(mixed, 3), 1);
        EXPECT_EQ(Constraint_AnyHasLoopClass(mixed, 2), 0);
    }
    ConstraintClass* record = ClassManager_GetClass(m_classes, a);
    record->rebuildTree = 0;
    EXPECT_EQ(Constraint_LexTreeNeedsBuilding(mixed, 3), 0);
    // Setting the mark on the one shared record is enough, as the constraints refer to the class
    // and keep no copy of the mark.
    record->rebuildTree = 1;
    EXPECT_EQ(Constraint_LexTreeNeedsBuilding(mixed, 3), 1);
    record->rebuildTree = 0;

    int32_t found[3] = {-1, -1, -1}, values[3] = {-1, -1, -1};
    Constraint_FindFirstFlaggedClass(mixed, 3, found, values);
    // All entries were -1 before, so the zeros show that each constraint's slot is written even
    // when no class is flagged.
    EXPECT_EQ(std::vector<int32_t>(found, found + 3), (std::vector<int32_t>{0, 0, 0}));
    record->flagA = 1;
    record->flagB = 7;
    Constraint_FindFirstFlaggedClass(mixed, 3, found, values);
    // Both class-pair constraints find the flagged class and report its flagB value of 7. The
    // whole-vocabulary constraint between them has no classes to look through and stays at 0.
    EXPECT_EQ(std::vector<int32_t>(found, found + 3), (std::vector<int32_t>{1, 0, 1}));
    EXPECT_EQ(std::vector<int32_t>(values, values + 3), (std::vector<int32_t>{7, 0, 7}));

    fakeLexicon().pronInfoRequests.clear();
    Constraint_FillPronCacheAllClasses(mixed, 1, nullptr);
    std::set<uint16_t> asked(fakeLexicon().pronInfoRequests.begin(), fakeLexicon().pronInfoRequests.end());
    // All prons of all words in the class are asked for: 1 and 2 for x, 3 for y and 4 for z.
    EXPECT_EQ(asked, (std::set<uint16_t>{1, 2, 3, 4}));

    // Frame preparation stops at the first constraint that fails: the
    // second is not prepared.
    {
        ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamStartLists, 1));
        reinterpret_cast<ClassPairConstraint*>(m_con)->stateTableFlag = 1;
        const uint16_t prons[2] = {1, 3};
        Constraint* two[2] = {m_con, loop};
        // The very next allocation fails, and it falls into the first constraint's preparation.
        m_allocator.failAt(m_allocator.calls() + 1);
        EXPECT_EQ(Constraint_PrepareFrameAll(two, 2, reinterpret_cast<const uint8_t*>(prons), 2, 1), 0);
        m_allocator.failAt(0);
        // The counter of the second constraint is still at its initial -1. Once the allocator
        // works again, the same call prepares both and the counter becomes 0.
        EXPECT_EQ(reinterpret_cast<ClassPairConstraint*>(loop)->frameCounter, -1);
        EXPECT_EQ(Constraint_PrepareFrameAll(two, 2, reinterpret_cast<const uint8_t*>(prons), 2, 1), 1);
        EXPECT_EQ(reinterpret_cast<ClassPairConstraint*>(loop)->frameCounter, 0);
    }
    Constraint_Delete(voc, 0);
    ClassPairConstraint_Delete(loop, 0);
}

TEST_F(ClassPairSearchTest, RandomNetworksScoreWordSequencesAsTheBruteForceDoes)
{
    std::mt19937 rng(213);
    int scored = 0;
    for (int round = 0; round < 200; ++round) {
        const bool sharedRuns = round % 2 == 1;
        ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamSingleWordMemberScore, sharedRuns ? 1 : 0));
        const ClassPairNetwork net = ClassPairNetwork_Random(rng);
        build(net);
        if (HasFatalFailure())
            return;
        // The manager keeps members sorted: its index of each member.
        auto memberIndex = [&](int k, int m) {
            // The classes of a parse are numbered from 1, while the network's vector starts at 0.
            const NetworkClass& c = net.classes[static_cast<size_t>(k - 1)];
            const ConstraintClass* record = ClassManager_GetClass(m_classes, classId(c.name.c_str()));
            const std::vector<uint16_t>& words = c.members[static_cast<size_t>(m)].words;
            // The manager's order can differ from the network's, so the member is found by
            // comparing its words. A result of -1 would mean that the manager lost it.
            for (int32_t i = 0; i < record->numMembers; ++i)
                if (ConstraintClass_CompareMemberToIds(record, i, words.data(), static_cast<int32_t>(words.size()), 0) == 0)
                    return i;
            return -1;
        };
        // Every parse is scored, not only the cheapest one for its prons: the classes and members
        // are given to the call, so it must return the cost of exactly that reading.
        for (const NetworkParse& p : ClassPairNetwork_Parses(net, 4)) {
            std::vector<uint32_t> classes;
            std::vector<int32_t> members;
            // The call wants one class and one member index for each pron, so a member of two
            // words fills two neighbouring entries with the same pair.
            for (size_t i = 0; i < p.prons.size(); ++i) {
                classes.push_back(classId(net.classes[static_cast<size_t>(p.classes[i] - 1)].name.c_str()));
                members.push_back(memberIndex(p.classes[i], p.members[i]));
            }
            EXPECT_EQ(ClassPairConstraint_ScoreWordSequence(m_con, static_cast<int32_t>(p.prons.size()), p.prons.data(),
                                                            classes.data(), members.data(), p.starts.data(), 0),
                      p.cost)
                << "round " << round << " " << ::testing::PrintToString(p.prons) << " members "
                << ::testing::PrintToString(members);
            ++scored;
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(scored, 200);
}

TEST_F(ClassPairSearchTest, TreeClassesRecordWhereTheyWereEntered)
{
    ScopedParamBlock params(ParamBlockBuilder()
                                .word(kBrevitParamMaxTrees, 2)
                                .word(kBrevitParamTreePronThreshold, 1)
                                .word(kBrevitParamRecordTreeState, 1));
    buildExample();
    // The trees are built here, and the check below makes sure that A got one, since without it
    // the rest of the test would run on the plain walk.
    ClassManager_PrecomputeClasses(m_classes);
    const uint32_t a = classId("A");
    ASSERT_NE(ClassManager_GetClassTree(m_classes, a), nullptr);
    auto* c = reinterpret_cast<ClassPairConstraint*>(m_con);
    c->stateTableFlag = 1;
    // The frame number is set by hand, so that the entries noted below fall into a known frame.
    c->frameCounter = 4;
    const ActiveId start = Constraint_MakeStartActiveId(0);
    // Enters the class from the start with two state words of the caller's choice and returns what
    // is offered. The words are set after the iterator is prepared and before it is started.
    // Depending on the last argument, the class is entered through its tree or member by member.
    auto enter = [&](int32_t wordA, int32_t wordB, bool plain) {
        ConstraintIterator it;
        ClassPairConstraint_PrepareIterator(m_con, &it);
        ClassPairIterator_Of(&it)->stateWords[0] = wordA;
        ClassPairIterator_Of(&it)->stateWords[1] = wordB;
        ClassPairConstraint_SetStateValues(&it, 77, 99);
        if (plain)
            ClassPairConstraint_IteratorInit(m_con, &it, kConstraintSilencePron, 0, start, kNone);
        else
            ClassPairConstraint_IteratorInitFromActiveId(m_con, &it, kConstraintSilencePron, 0, start, kNone);
        ConstraintSuccessor s{};
        Offers out;
        while (ClassPairConstraint_IteratorNext(&it, m_con, &s) != 0) {
            out.emplace_back(s.member, s.next, s.final, s.score);
            // Only the plain init hands the tree to the caller; the other one must leave the
            // pointer null for all successors.
            EXPECT_EQ(s.classTree != nullptr, plain);
        }
        return out;
    };
    // One successor for the whole class: the decoder enters its tree.
    EXPECT_EQ(enter(3, 3, true), (Offers{{kNone, at("A", 0, 0), 1, 2}}));
    EXPECT_EQ(ClassPairConstraint_GetStateCount(m_con, a, 4), 1);
    // The batch form serves a tree class as the iterator does.
    c->stateTableFlag = 0;
    EXPECT_EQ(batch(kConstraintSilencePron, start), (Offers{{kNone, at("A", 0, 0), 1, 2}}));
    c->stateTableFlag = 1;
    // Without the plain init, or with the second state word 0, nothing is noted.
    EXPECT_EQ(enter(3, 3, false).size(), 6u);
    // This entry leaves the count for frame 4 at 1, as it was after the first call.
    enter(3, 0, true);
    EXPECT_EQ(ClassPairConstraint_GetStateCount(m_con, a, 4), 1);
    c->frameCounter = 5;
    enter(1, 2, true);
    // Counts are kept per frame: the entry in frame 5 is counted there, and the one from frame 4
    // is still found.
    EXPECT_EQ(ClassPairConstraint_GetStateCount(m_con, a, 5), 1);
    EXPECT_EQ(ClassPairConstraint_GetStateCount(m_con, a, 4), 1);

    // Growing the tables fails at each allocation in turn: 0, nothing leaks.
    ConstraintIterator it;
    ClassPairConstraint_PrepareIterator(m_con, &it);
    // The second state word must not be 0, as nothing would be noted for it and the loop below
    // would have no allocation to fail.
    ClassPairIterator_Of(&it)->stateWords[1] = 1;
    ClassPairConstraint_IteratorInit(m_con, &it, kConstraintSilencePron, 0, start, kNone);
    for (uint64_t k = 1;; ++k) {
        // Each pass starts without tables, so recording has to allocate them again and the
        // numbering of the allocations stays the same.
        ClassPairConstraint_FreeStateTables(m_con);
        const uint64_t failures = m_allocator.failures();
        m_allocator.failAt(m_allocator.calls() + k);
        const int32_t result = ClassPairConstraint_RecordState(m_con, &it);
        const bool failed = m_allocator.failures() != failures;
        m_allocator.failAt(0);
        if (!failed) {
            EXPECT_EQ(result, 1);
            break;
        }
        EXPECT_EQ(result, 0) << "allocation " << k;
    }
}

TEST_F(ClassPairSearchTest, PhraseClassWordsAreScoredByThePhraseIndex)
{
    buildExample();
    // Phrases "a b", "a c", "b" with a = word 2 (pron 3), b = 1, c = 3: with
    // w = 30 % and lists of 2 the start cost of a is 12.
    ScopedParamBlock params(ParamBlockBuilder()
                                .word(kBrevitParamStartPriorCount, 0)
                                .word(kBrevitParamInterpolationWeight, 30)
                                .word(kBrevitParamInitialListCapacity, 2));
    IR* index = IR_Create(m_vocabulary->voc());
    ASSERT_NE(index, nullptr);
    const int32_t slot = IR_CreateClass(index, "titles", 1);
    ASSERT_GE(slot, 0);
    // The phrases are given as word ids: {2, 1}, {2, 3} and {1}, with the phrase ids 100 to 102.
    for (const auto& [ids, phraseId] : {std::pair{std::vector<uint16_t>{2, 1}, 100u}, {{2, 3}, 101u}, {{1}, 102u}})
        ASSERT_EQ(IR_AddPhrase(index, "titles", nullptr, static_cast<int32_t>(ids.size()), ids.data(), phraseId), 1);
    ASSERT_EQ(ClassManager_AddIRClass(m_classes, "phrases", 2, index, slot), 1);
    // The scores are prepared after all phrases have been added, and before the first transition
    // is scored.
    ASSERT_EQ(IR_PrepareClassScores(index, slot), 1);
    const uint32_t phrases = classId("phrases");
    struct Row {
        uint32_t from, to;
        bool noEntryScore;
        int32_t added;
    };
    // A word inside the phrase class, and an entry left unscored, add the
    // unknown-score mark 16384: nothing scores them against their predecessors.
    for (const Row& row : {Row{classId("A"), phrases, false, 12}, Row{phrases, phrases, false, 16384},
                           Row{classId("A"), phrases, true, 16384}, Row{phrases, classId("A"), false, 0}}) {
        // The parameter is changed in the block that is already in force, so one block serves all
        // four rows.
        params.block().words[kBrevitParamNoClassTransitionScore] = row.noEntryScore ? 1 : 0;
        // Starting from 5 shows that the call adds to the score instead of replacing it: entering
        // the phrase class with pron 3 gives 5 + 12 = 17, and leaving it for A keeps 5.
        int32_t score = 5;
        ClassPairConstraint_ScoreIRTransition(m_con, row.from, row.to, 0, 3, 0, &score);
        EXPECT_EQ(score, 5 + row.added) << row.from << " " << row.to;
    }
    // The index is owned by the test; the fixture has no pointer to it and would not free it.
    IR_Delete(index);
}

// Outer: start -> A:2 -> S:3 -> end:4, start -> S:5, S -> S:1, where S is the
// constraint start -> B:1 -> C:0 -> end:2, B -> end:6. Spliced, that is the
// flat network of A, B and C below.
class ClassPairExpansionTest : public ClassPairSearchTest {
protected:
    void SetUp() override
    {
        ClassPairNetwork inner;
        inner.words = {{1, {1}}, {2, {2}}, {3, {3}}};
        inner.classes = {{"A", {{{1}, 0}}, false}, {"B", {{{2}, 0}}, false}, {"C", {{{3}, 0}}, false}};
        // Class ids follow the order of the list above, so A is 1, B is 2 and C is 3. A has no
        // transition here; it is used by the outer network alone.
        inner.transitions = {{0, 2, 1}, {2, 3, 0}, {3, 0, 2}, {2, 0, 6}};
        build(inner);
        ASSERT_FALSE(HasFatalFailure());
        m_sub = m_con;
        // The constraint manager takes the inner constraint, and m_con is cleared so that
        // release() does not delete it a second time. The pointer is then free for the outer one.
        ASSERT_GE(ConstraintManager_AddConstraint(m_constraints, m_sub, -1), 0);
        m_con = nullptr;
        // The reference is used like a class id in the outer transitions, which is how a whole
        // constraint takes the place of a class.
        const int32_t ref = ClassManager_ConstraintRefFromIndex(m_classes, m_sub);
        ASSERT_GE(ref, 0);
        const auto s = static_cast<uint32_t>(ref);
        const uint32_t a = classId("A");
        m_con = ClassPairConstraint_Create("outer", m_classes, 2, 5, 1);
        ASSERT_NE(m_con, nullptr);
        for (const auto& [from, to, score] : std::vector<std::tuple<uint32_t, uint32_t, int32_t>>{
                 {0, a, 2}, {a, s, 3}, {s, 0, 4}, {0, s, 5}, {s, s, 1}})
            ASSERT_EQ(ClassPairConstraint_AddTransition(m_con, from, to, score), 1);
        ASSERT_EQ(ClassPairConstraint_HasConstraintClasses(m_con), 1);
        m_flat.words = inner.words;
        m_flat.classes = inner.classes;
        // Each score is the sum along the path through S. A to B is 3 + 1 = 4, start to B is 5 + 1
        // = 6, C to the end is 2 + 4 = 6 and B to the end is 6 + 4 = 10. Going round S adds its
        // own transition: B to B is 6 + 1 + 1 = 8, and C to B is 2 + 1 + 1 = 4.
        m_flat.transitions = {{0, 1, 2}, {1, 2, 4}, {3, 0, 6}, {2, 0, 10}, {0, 2, 6}, {3, 2, 4}, {2, 2, 8}, {2, 3, 0}};
    }

    Constraint* m_sub = nullptr;
    ClassPairNetwork m_flat;
};

TEST_F(ClassPairExpansionTest, AcceptsAndParsesWhatTheSplicedNetworkDoes)
{
    const PronCosts expected = ClassPairNetwork_Paths(m_flat, 4);
    ASSERT_FALSE(expected.empty());
    // Builds all sequences of up to four of the three prons, 3 + 9 + 27 + 81 = 120 besides the
    // empty one. Each length extends the sequences of the length before.
    std::vector<std::vector<uint16_t>> all{{}};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::vector<uint16_t>> longer;
        for (const auto& seq : all)
            if (static_cast<int>(seq.size()) == length - 1)
                for (uint16_t p : {1, 2, 3}) {
                    longer.push_back(seq);
                    longer.back().push_back(p);
                }
        // The new sequences are added after the inner loop, because growing the vector while it is
        // being walked would invalidate the loop's references.
        all.insert(all.end(), longer.begin(), longer.end());
    }
    int32_t idsAfterFirst = -1;
    for (const auto& seq : all) {
        if (seq.empty())
            continue;
        EXPECT_EQ(legal(seq), expected.count(seq)) << ::testing::PrintToString(seq);
        // Taken after the first check, as that one already has to splice the networks and make the
        // copies. From then on the number of ids must not grow.
        if (idsAfterFirst < 0)
            idsAfterFirst = m_classes->idsInUse;
        std::vector<uint32_t> words;
        // Word n has the single pron n in this network, so the pron can be used as the word
        // number.
        for (uint16_t p : seq)
            words.push_back(kFakeVocActiveKind | p);
        std::vector<uint32_t> classes(seq.size());
        std::vector<uint8_t> flags(seq.size());
        int32_t cost = -1;
        const int32_t parsed = ClassPairConstraint_FindParse(m_con, static_cast<int32_t>(seq.size()), words.data(),
                                                             classes.data(), &cost, flags.data());
        EXPECT_EQ(parsed, expected.count(seq)) << ::testing::PrintToString(seq);
        if (parsed == 0)
            continue;
        // The expected cost comes from the flat network, so this also checks the sums of the
        // spliced transitions.
        EXPECT_EQ(cost, expected.at(seq)) << ::testing::PrintToString(seq);
        // Words of the sub-constraint are reported in the classes it holds.
        for (size_t i = 0; i < seq.size(); ++i)
            EXPECT_EQ(classes[i], classId(seq[i] == 1 ? "A" : seq[i] == 2 ? "B" : "C"));
        // The result is the number of words that can be followed, so for an accepted sequence it
        // is the whole length. The copied vector lives until the end of the statement, which is
        // long enough for its data pointer.
        EXPECT_EQ(Constraint_IsLegalActivePath(m_con, m_vocabulary->voc(), std::vector<uint16_t>(seq).data(),
                                               static_cast<int32_t>(seq.size())),
                  static_cast<int32_t>(seq.size()));
    }
    // The copies are made once and held by the sub-constraint; no expansion
    // is left behind.
    EXPECT_EQ(m_classes->idsInUse, idsAfterFirst);
    // The one constraint left is the inner one, which the setup added.
    EXPECT_EQ(ConstraintManager_GetNumConstraints(m_constraints), 1);
}

TEST_F(ClassPairExpansionTest, ExpansionFailingAtEachAllocationGivesNull)
{
    // Taken before the first expansion, so it does not include the copies that an expansion makes.
    const int32_t before = m_classes->idsInUse;
    for (uint64_t k = 1;; ++k) {
        const uint64_t failures = m_allocator.failures();
        m_allocator.failAt(m_allocator.calls() + k);
        Constraint* expanded = ClassPairConstraint_Expand(m_con);
        const bool failed = m_allocator.failures() != failures;
        m_allocator.failAt(0);
        if (!failed) {
            ASSERT_NE(expanded, nullptr);
            EXPECT_NE(expanded, m_con);
            // rfind with position 0 looks at the beginning of the string only, so this tests for a
            // prefix and leaves the rest of the name open.
            EXPECT_EQ(std::string(expanded->name).rfind("00__ExpandedName", 0), 0u);
            // The expansion belongs to the caller, who has to delete it; the constraint it was
            // made from is untouched and is released by the fixture.
            ClassPairConstraint_Delete(expanded, 0);
            break;
        }
        EXPECT_EQ(expanded, nullptr) << "allocation " << k;
        // Only the sub-constraint's copies, when made, stay.
        EXPECT_TRUE(m_classes->idsInUse == before || m_classes->idsInUse == before + 2) << "allocation " << k;
    }
}

} // namespace
