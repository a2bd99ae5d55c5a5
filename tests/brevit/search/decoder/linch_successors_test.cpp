// The successors the search keeps for a grammar position are those a fresh
// walk of the constraint's iterator gives, when first asked and when
// replayed, on random class-pair grammars; a new utterance walks anew.
#include "tests/brevit/search/decoder/decoder_test.h"

#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/class_pair_constraint.h"
#include "core/brevit/search/constraint_class.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/linch_successors.h"
#include "core/brevit/search/search_framework_calls.h"
#include "tests/support/linear_chain_fixture.h"

#include <random>
#include <string>
#include <vector>

namespace {

struct Position {
    ActiveId id;
    uint16_t previous;
    bool fromStart;
};

std::vector<ConstraintSuccessor> walk(Constraint* con, const Position& p)
{
    ConstraintIterator it{};
    ClassPair_InitIterator(con, &it);
    if (p.fromStart)
        Constraint_IteratorInitFromActiveId(con, &it, p.previous, 0, p.id, kConstraintNoPron);
    else
        Constraint_IteratorInit(con, &it, p.previous, 0, p.id, kConstraintNoPron);
    std::vector<ConstraintSuccessor> out;
    ConstraintSuccessor s{};
    while (Constraint_IteratorNext(con, &it, &s) != 0)
        out.push_back(s);
    return out;
}

void expectSame(const std::vector<ConstraintSuccessor>& want, const ConstraintSuccessor* got, int32_t n,
                const std::string& where)
{
    ASSERT_NE(got, nullptr) << where;
    ASSERT_EQ(n, static_cast<int32_t>(want.size())) << where;
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(got[i].member, want[i].member) << where << " #" << i;
        EXPECT_EQ(got[i].score, want[i].score) << where << " #" << i;
        EXPECT_EQ(got[i].next, want[i].next) << where << " #" << i;
        EXPECT_EQ(got[i].final, want[i].final) << where << " #" << i;
        EXPECT_EQ(got[i].classTree, want[i].classTree) << where << " #" << i;
    }
}

class LinChSuccessorsTest : public DecoderTest {
protected:
    void TearDown() override
    {
        DVKTempMem_DeleteMemStack();
        DecoderTest::TearDown();
    }
};

TEST_F(LinChSuccessorsTest, KeptWalksAreTheIteratorsOwnAndANewUtteranceWalksAnew)
{
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        LinearChainFixture f;
        ConstraintManager* constraints = ConstraintManager_Create(4);
        ClassManager* classes = ClassManager_Create(f.voc(), f.model(), constraints, 8);
        ASSERT_NE(classes, nullptr);
        // Members of one to three of the vocabulary's three active words.
        constexpr int kClasses = 5;
        std::vector<uint32_t> ids;
        for (int c = 0; c < kClasses; ++c) {
            const std::string name = "c" + std::to_string(c);
            const int members = 20 + static_cast<int>(random() % 30);
            ASSERT_EQ(ClassManager_AddClass(classes, name.c_str(), members, 3 * members, 0, 0, 0, 0), 1);
            for (int m = 0; m < members; ++m) {
                uint16_t words[3];
                const int length = 1 + static_cast<int>(random() % 3);
                for (int w = 0; w < length; ++w)
                    words[w] = static_cast<uint16_t>(random() % 3);
                ClassManager_AddClassMember(classes, name.c_str(), words, length, 0, 0);
            }
            ids.push_back(static_cast<uint32_t>(ClassManager_FindClass(classes, name.c_str())));
        }
        Constraint* con = ClassPairConstraint_Create("cp", classes, kClasses + 1, 4 * kClasses, 1);
        ASSERT_EQ(ClassPairConstraint_AddTransition(con, 0, ids[0], 3), 1);
        for (int c = 0; c < kClasses; ++c) {
            for (int t = 0; t < kClasses; ++t)
                if (t != 0 && random() % 2 == 0)
                    ClassPairConstraint_AddTransition(con, ids[c], ids[t], static_cast<int32_t>(random() % 50));
            if (random() % 2 == 0 || c == kClasses - 1)
                ClassPairConstraint_AddTransition(con, ids[c], 0, 0);
            if (c > 0 && random() % 2 == 0)
                ClassPairConstraint_AddTransition(con, 0, ids[c], static_cast<int32_t>(random() % 50));
        }
        LinChDecoder* d = f.decoder();
        ASSERT_EQ(f.uttInit(d, {con}), 1);
        Constraint* searched = d->constraints[0];

        // Every word position of every member, after two different words,
        // and the start: enough keys to grow the index more than once.
        std::vector<Position> positions{{Constraint_MakeActiveId(searched, 0), kConstraintSilencePron, true}};
        for (uint32_t id : ids) {
            const ConstraintClass* record = ClassManager_GetClass(classes, id);
            for (int32_t m = 0; m < record->numMembers; ++m)
                for (int32_t sub = 0; sub < ConstraintClass_GetMemberLength(record, m); ++sub)
                    for (uint16_t previous : {uint16_t{0}, uint16_t{1}})
                        positions.push_back({ActiveId_Make(0, id, static_cast<uint32_t>(m), static_cast<uint32_t>(sub)),
                                             previous, false});
        }
        ASSERT_GT(positions.size(), 300u);
        for (int round = 0; round < 2; ++round)
            for (size_t i = 0; i < positions.size(); ++i) {
                const Position& p = positions[i];
                int32_t n = -1;
                const ConstraintSuccessor* kept = LinChSuccessors_Find(d, 0, p.previous, p.id, p.fromStart, &n);
                expectSame(walk(searched, p), kept, n, "round " + std::to_string(round) + " at " + std::to_string(i));
            }

        // A fresh decoder refused memory after its utterance's set-up: what
        // fits the first tables is still the iterator's walk, the rest is
        // left to the caller (null), and nothing is raised.
        LinChDecoder* e = f.decoder();
        ASSERT_EQ(f.uttInit(e, {con}), 1);
        m_allocator.failNext(true);
        int32_t left = 0;
        for (size_t i = 0; i < positions.size(); ++i) {
            const Position& p = positions[i];
            int32_t n = -1;
            const ConstraintSuccessor* kept = LinChSuccessors_Find(e, 0, p.previous, p.id, p.fromStart, &n);
            if (kept == nullptr)
                ++left;
            else
                expectSame(walk(e->constraints[0], p), kept, n, "refused at " + std::to_string(i));
        }
        m_allocator.failAt(0);
        EXPECT_GT(left, 0);
        f.release(e);
        Decoder_Delete(&e->base, 0);

        // A member added to the first class the start enters: the next
        // utterance's start offers it too.
        const Position start = positions[0];
        const size_t before = walk(searched, start).size();
        // Four words long: no member drawn above is.
        const uint16_t added[] = {2, 1, 0, 2};
        ASSERT_EQ(ClassManager_AddClassMember(classes, "c0", added, 4, 0, 0), 1);
        ASSERT_EQ(f.uttInit(d, {con}), 1);
        searched = d->constraints[0];
        const std::vector<ConstraintSuccessor> after = walk(searched, start);
        ASSERT_GT(after.size(), before);
        int32_t n = -1;
        const ConstraintSuccessor* kept =
            LinChSuccessors_Find(d, 0, start.previous, Constraint_MakeActiveId(searched, 0), true, &n);
        expectSame(after, kept, n, "after the edit");

        f.release(d);
        Decoder_Delete(&d->base, 0);
        ClassPairConstraint_Delete(con, 0);
        ClassManager_RemoveUnreferencedClasses(classes);
        ConstraintManager_Delete(constraints);
        ClassManager_Delete(classes);
    }
}

} // namespace
