// The successors the search keeps for a grammar position are those a fresh
// walk of the constraint's iterator gives, when first asked and when
// replayed, on random class-pair grammars; a new utterance walks anew. The
// words started from silence are the records find-or-add makes of that walk.
#include "tests/brevit/search/decoder/decoder_test.h"

#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/class_pair_constraint.h"
#include "core/brevit/search/constraint_class.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/linch_decoder_parts.h"
#include "core/brevit/search/linch_successors.h"
#include "core/brevit/search/search_framework_calls.h"
#include "tests/support/linear_chain_fixture.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// One question to the search: the position, the word before it, and whether it is the grammar's
// start. The iterator walk and LinChSuccessors_Find are both asked with these same three values,
// so their answers can be compared directly.
struct Position {
    ActiveId id;
    uint16_t previous;
    bool fromStart;
};

// The reference answer. Each call uses a new iterator of its own, so nothing carries over from an
// earlier walk and an edit to the grammar shows at once. A position with no successors gives an
// empty vector.
std::vector<ConstraintSuccessor> walk(Constraint* con, const Position& p)
{
    // ClassPair_InitIterator prepares the zeroed iterator before the general init calls below, so
    // con has to be a class-pair constraint.
    ConstraintIterator it{};
    ClassPair_InitIterator(con, &it);
    // The start is entered through its own init function. The same flag goes to
    // LinChSuccessors_Find, so both sides have to take the same branch for the lists to agree.
    if (p.fromStart)
        Constraint_IteratorInitFromActiveId(con, &it, p.previous, 0, p.id, kConstraintNoPron);
    else
        Constraint_IteratorInit(con, &it, p.previous, 0, p.id, kConstraintNoPron);
    std::vector<ConstraintSuccessor> out;
    ConstraintSuccessor s{};
    // s is overwritten on each turn; push_back copies it first.
    while (Constraint_IteratorNext(con, &it, &s) != 0)
        out.push_back(s);
    return out;
}

// The lists must agree entry by entry and in order, not just as sets. A failed ASSERT returns from
// this helper only, so the calling test goes on with its next position.
void expectSame(const std::vector<ConstraintSuccessor>& want, const ConstraintSuccessor* got, int32_t n,
                const std::string& where)
{
    // Null is not an empty list: it means the walk was not kept, as the refused-memory part of the
    // test below counts it. A position with no successors must still give a non-null pointer and a
    // count of 0.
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
    // mt19937 gives the same sequence for a seed everywhere, so the trace names the grammar to
    // rebuild when a seed fails.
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
            // 20 to 49 members; 3 * members covers the longest case, in which every member has
            // three words.
            const int members = 20 + static_cast<int>(random() % 30);
            ASSERT_EQ(ClassManager_AddClass(classes, name.c_str(), members, 3 * members, 0, 0, 0, 0), 1);
            for (int m = 0; m < members; ++m) {
                uint16_t words[3];
                // Three words in lengths one to three make 3 + 9 + 27 = 39 different strings, so a
                // class drawing more than 39 members must repeat some. That is why the result of
                // adding is not asserted, and why the positions below are counted from the class
                // record and not from members.
                const int length = 1 + static_cast<int>(random() % 3);
                for (int w = 0; w < length; ++w)
                    words[w] = static_cast<uint16_t>(random() % 3);
                ClassManager_AddClassMember(classes, name.c_str(), words, length, 0, 0);
            }
            ids.push_back(static_cast<uint32_t>(ClassManager_FindClass(classes, name.c_str())));
        }
        Constraint* con = ClassPairConstraint_Create("cp", classes, kClasses + 1, 4 * kClasses, 1);
        // The start enters class 0 for certain. The edit at the end of the test adds a member to
        // that class and relies on the start's walk changing.
        ASSERT_EQ(ClassPairConstraint_AddTransition(con, 0, ids[0], 3), 1);
        for (int c = 0; c < kClasses; ++c) {
            // A class may follow itself, but none leads into class 0, which is therefore entered
            // from the start alone.
            for (int t = 0; t < kClasses; ++t)
                if (t != 0 && random() % 2 == 0)
                    ClassPairConstraint_AddTransition(con, ids[c], ids[t], static_cast<int32_t>(random() % 50));
            // The last class can always end the utterance, whatever the draws for the others.
            if (random() % 2 == 0 || c == kClasses - 1)
                ClassPairConstraint_AddTransition(con, ids[c], 0, 0);
            if (c > 0 && random() % 2 == 0)
                ClassPairConstraint_AddTransition(con, 0, ids[c], static_cast<int32_t>(random() % 50));
        }
        LinChDecoder* d = f.decoder();
        ASSERT_EQ(f.uttInit(d, {con}), 1);
        // The walks use the constraint the decoder holds, not con, so both sides read the same
        // object. The pointer has to be fetched again after each uttInit, as is done after the
        // edit.
        Constraint* searched = d->constraints[0];

        // Every word position of every member, after two different words,
        // and the start: enough keys to grow the index more than once.
        std::vector<Position> positions{{Constraint_MakeActiveId(searched, 0), kConstraintSilencePron, true}};
        // A member of three words gives sub 0, 1 and 2, each after word 0 and after word 1: six
        // positions. Two entries that differ only in the previous word are separate questions, and
        // an answer kept for one must not be given for the other without being equal to its walk.
        for (uint32_t id : ids) {
            const ConstraintClass* record = ClassManager_GetClass(classes, id);
            for (int32_t m = 0; m < record->numMembers; ++m)
                for (int32_t sub = 0; sub < ConstraintClass_GetMemberLength(record, m); ++sub)
                    for (uint16_t previous : {uint16_t{0}, uint16_t{1}})
                        positions.push_back({ActiveId_Make(0, id, static_cast<uint32_t>(m), static_cast<uint32_t>(sub)),
                                             previous, false});
        }
        ASSERT_GT(positions.size(), 300u);
        // Asked once each, then twice in a row (a word end asks again in
        // the next frame), then in a random order.
        std::vector<size_t> order(positions.size());
        // Indices are shuffled, not the positions themselves, because positions[0] has to stay the
        // start for the last part of the test.
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // Round 0 asks each position for the first time and the later rounds replay. Round 1 asks
        // twice in a row, round 2 goes through once more in the same order, and round 3 is
        // shuffled.
        for (int round = 0; round < 4; ++round) {
            if (round == 3)
                std::shuffle(order.begin(), order.end(), random);
            for (size_t i : order)
                for (int ask = 0; ask < (round == 1 ? 2 : 1); ++ask) {
                    const Position& p = positions[i];
                    // -1 can never equal a list's size, so a call that leaves the count unset is
                    // caught.
                    int32_t n = -1;
                    const ConstraintSuccessor* kept = LinChSuccessors_Find(d, 0, p.previous, p.id, p.fromStart, &n);
                    // The kept pointer is read before the next Find, so the test does not depend
                    // on how long it stays valid.
                    expectSame(walk(searched, p), kept, n,
                               "round " + std::to_string(round) + " at " + std::to_string(i));
                }
        }

        // A fresh decoder refused memory after its utterance's set-up: what
        // fits the first tables is still the iterator's walk, the rest is
        // left to the caller (null), and nothing is raised.
        LinChDecoder* e = f.decoder();
        // The set-up runs while memory is still granted. d would not do here, since the rounds
        // above have already filled what it keeps.
        ASSERT_EQ(f.uttInit(e, {con}), 1);
        m_allocator.failNext(true);
        int32_t left = 0;
        for (size_t i = 0; i < positions.size(); ++i) {
            const Position& p = positions[i];
            int32_t n = -1;
            const ConstraintSuccessor* kept = LinChSuccessors_Find(e, 0, p.previous, p.id, p.fromStart, &n);
            // Either answer is allowed for a single position, but a non-null one must be the whole
            // walk; a list cut short by the refusal fails on its count.
            if (kept == nullptr)
                ++left;
            else
                expectSame(walk(e->constraints[0], p), kept, n, "refused at " + std::to_string(i));
        }
        m_allocator.failAt(0);
        // At least one position must have been turned away, or the refusal was never reached and
        // the loop proved nothing.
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
        // The same decoder is used again on purpose: it still has the start's walk from the rounds
        // above, and that old answer is what must not come back.
        ASSERT_EQ(f.uttInit(d, {con}), 1);
        searched = d->constraints[0];
        const std::vector<ConstraintSuccessor> after = walk(searched, start);
        // If the edit had not lengthened the walk, a stale answer and a new one would look alike
        // and the comparison below would mean nothing.
        ASSERT_GT(after.size(), before);
        int32_t n = -1;
        const ConstraintSuccessor* kept =
            LinChSuccessors_Find(d, 0, start.previous, Constraint_MakeActiveId(searched, 0), true, &n);
        expectSame(after, kept, n, "after the edit");

        // The decoder goes before the constraint it searches, and the constraint before the
        // classes it was built on; with it gone, the classes can be removed as unreferenced.
        f.release(d);
        Decoder_Delete(&d->base, 0);
        ClassPairConstraint_Delete(con, 0);
        ClassManager_RemoveUnreferencedClasses(classes);
        ConstraintManager_Delete(constraints);
        ClassManager_Delete(classes);
    }
}

// The new-word list as it stands: its records and whether it needs sorting.
struct ListState {
    // Copies, so a state taken here stays as it was while the decoder's list is merged into or
    // sorted.
    std::vector<LinChNewWord> records;
    int32_t unsorted;
};

ListState listOf(LinChDecoder* d)
{
    ListState s{{}, d->offersUnsorted};
    for (int32_t i = 0; i < d->newWordCount; ++i)
        s.records.push_back(*LinChDecoder_NewWordAt(d, i));
    return s;
}

// Compares the order of the records and the unsorted flag as well as the contents, so two lists
// with the same words in another order differ. want comes from the decoder that was offered the
// walk, got from the one that started the words itself.
void expectSameList(const ListState& want, const ListState& got, const std::string& where)
{
    EXPECT_EQ(got.unsorted, want.unsorted) << where;
    // The loop indexes both vectors, so unequal counts have to stop here.
    ASSERT_EQ(got.records.size(), want.records.size()) << where;
    for (size_t i = 0; i < want.records.size(); ++i) {
        const LinChNewWord& a = want.records[i];
        const LinChNewWord& b = got.records[i];
        EXPECT_EQ(b.pron, a.pron) << where << " #" << i;
        EXPECT_EQ(b.cost, a.cost) << where << " #" << i;
        EXPECT_EQ(b.ref, a.ref) << where << " #" << i;
        EXPECT_EQ(b.activeIdLow, a.activeIdLow) << where << " #" << i;
        EXPECT_EQ(b.activeIdHigh, a.activeIdHigh) << where << " #" << i;
        EXPECT_EQ(b.second, a.second) << where << " #" << i;
        EXPECT_EQ(b.sixth, a.sixth) << where << " #" << i;
    }
}

// A frame's new-word list begins empty, as the word-end step leaves it.
void newFrame(LinChDecoder* d)
{
    // The three are reset together: with the count alone at zero, the other two would still
    // describe the last frame's list.
    d->newWordCount = 0;
    d->offerIndexed = -1;
    d->offersUnsorted = 0;
}

TEST_F(LinChSuccessorsTest, WordsFromSilenceAreTheRecordsFindOrAddMakesOfTheWalk)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // The insertion cost of 7 is the same 7 added by hand to each record of the walk below;
        // the two must change together.
        LinearChainFixture f(2, {{kBrevitParamWordInsertionCost, 7}});
        ConstraintManager* constraints = ConstraintManager_Create(4);
        ClassManager* classes = ClassManager_Create(f.voc(), f.model(), constraints, 8);
        ASSERT_NE(classes, nullptr);
        // Classes of one- and two-word members over the three active words:
        // a word may start members of several classes the start enters (the
        // same pron at two positions), or start two members of one class.
        constexpr int kClasses = 4;
        std::vector<uint32_t> ids;
        for (int c = 0; c < kClasses; ++c) {
            const std::string name = "s" + std::to_string(c);
            const int members = 1 + static_cast<int>(random() % 4);
            ASSERT_EQ(ClassManager_AddClass(classes, name.c_str(), members, 2 * members, 0, 0, 0, 0), 1);
            for (int m = 0; m < members; ++m) {
                uint16_t words[2];
                const int length = 1 + static_cast<int>(random() % 2);
                for (int w = 0; w < length; ++w)
                    words[w] = static_cast<uint16_t>(random() % 3);
                ClassManager_AddClassMember(classes, name.c_str(), words, length, 0, 0);
            }
            ids.push_back(static_cast<uint32_t>(ClassManager_FindClass(classes, name.c_str())));
        }
        Constraint* con = ClassPairConstraint_Create("start", classes, kClasses + 1, 4 * kClasses, 1);
        // Seeds 1 to 6 give 2, 3, 4, 1, 2 and 3 entered classes, so every number from one to all
        // four is tried.
        const int entered = 1 + static_cast<int>(seed % kClasses);
        for (int c = 0; c < entered; ++c)
            ASSERT_EQ(ClassPairConstraint_AddTransition(con, 0, ids[c], static_cast<int32_t>(random() % 40)), 1);
        for (int c = 0; c < kClasses; ++c)
            ClassPairConstraint_AddTransition(con, ids[c], 0, 0);

        for (int32_t withStates : {0, 1})
            for (bool prefilled : {false, true}) {
                const std::string where =
                    "withStates " + std::to_string(withStates) + (prefilled ? " after an offer" : " empty");
                // d starts words the search's way, e by offering the walk.
                LinChDecoder* d = f.decoder();
                LinChDecoder* e = f.decoder();
                ASSERT_EQ(f.uttInit(d, {con}), 1);
                ASSERT_EQ(f.uttInit(e, {con}), 1);
                // Set after uttInit and alike on both decoders, so the two lists are made under
                // the same setting.
                d->withStates = e->withStates = withStates;
                // Later frames start the same words again from another base cost, so a start that
                // is replayed must still take its costs from the current frame.
                for (int frame = 0; frame < 3; ++frame) {
                    newFrame(d);
                    newFrame(e);
                    LinChNewWord early{};
                    early.pron = 1;
                    early.ref = 4;
                    // In frame 0 a walk score of 5 makes a started cost of 100 + 5 + 7 = 112 and a
                    // score of 20 makes 127. The early offer at 120 can thus be dearer or cheaper
                    // than a word it meets.
                    early.cost = static_cast<int16_t>(120 + frame);
                    early.activeIdHigh = ActiveId_High(ActiveId_Make(0, ids[0], 0, 0));
                    if (prefilled) {
                        ASSERT_EQ(LinChDecoder_FindOrAdd(d, &early), 1);
                        ASSERT_EQ(LinChDecoder_FindOrAdd(e, &early), 1);
                    }
                    const int32_t base = 100 + 5 * frame;
                    LinChDecoder_NewWordSilenceConstraint(d, base, 65535, 0xFFFFFFFFu, 0x7FFFFFFFu, -1);
                    for (const ConstraintSuccessor& s :
                         walk(e->constraints[0], {Constraint_MakeActiveId(e->constraints[0], 0),
                                                  kConstraintSilencePron, true})) {
                        // The fields not set below stay zero, and second and sixth are compared
                        // too.
                        LinChNewWord r{};
                        r.ref = -1;
                        r.activeIdLow = ActiveId_Low(s.next);
                        // A record has no separate final flag; it is carried as a bit in the high
                        // word of the position.
                        r.activeIdHigh = ActiveId_High(s.next) | (s.final ? kLinChFinalBit : 0u);
                        r.pron = s.member;
                        // For example, in frame 1 a score of 12 gives 105 + 12 + 7 = 124.
                        r.cost = static_cast<int16_t>(base + static_cast<int16_t>(s.score) + 7);
                        ASSERT_EQ(LinChDecoder_FindOrAdd(e, &r), 1);
                    }
                    const std::string at = where + " frame " + std::to_string(frame);
                    // Checked before any sorting, so the started words must also arrive in the
                    // order that offering them one at a time gives, with the same unsorted flag.
                    expectSameList(listOf(e), listOf(d), at + " started");
                    // Offers after the start merge as with the walk's own
                    // records, cheaper or dearer.
                    for (int i = 0; i < 6; ++i) {
                        // The offer is a changed copy of a record already in d's list, or of early
                        // if the list is empty, so most of its fields match an existing entry. The
                        // same record goes to both decoders.
                        LinChNewWord r = d->newWordCount > 0
                                             ? *LinChDecoder_NewWordAt(d, static_cast<int32_t>(random() % d->newWordCount))
                                             : early;
                        r.ref = 10 + i;
                        // Moves the cost by -10 to +10.
                        r.cost = static_cast<int16_t>(r.cost + static_cast<int>(random() % 21) - 10);
                        // For i = 2 and 5 the pron changes while the position stays: 0 becomes 1,
                        // 1 becomes 0 and 2 becomes 3.
                        if (i % 3 == 2)
                            r.pron = static_cast<uint16_t>(r.pron ^ 1);
                        ASSERT_EQ(LinChDecoder_FindOrAdd(d, &r), 1);
                        ASSERT_EQ(LinChDecoder_FindOrAdd(e, &r), 1);
                    }
                    expectSameList(listOf(e), listOf(d), at + " offered");
                    LinChDecoder_SortOfferedWords(d);
                    LinChDecoder_SortOfferedWords(e);
                    // Records of equal cost must also come out in the same order.
                    expectSameList(listOf(e), listOf(d), at + " sorted");
                }
                f.release(d);
                f.release(e);
                Decoder_Delete(&d->base, 0);
                Decoder_Delete(&e->base, 0);
            }
        ClassPairConstraint_Delete(con, 0);
        ClassManager_RemoveUnreferencedClasses(classes);
        ConstraintManager_Delete(constraints);
        ClassManager_Delete(classes);
    }
}

} // namespace
