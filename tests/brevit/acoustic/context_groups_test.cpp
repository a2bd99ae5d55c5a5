// The context record is built by walking the tree once per pair of context
// classes (phones no question tells apart). On randomised small trees of
// every question form it must hold exactly what a walk over every
// (left, centre, right) triple gives, and two phones of one class must end
// every walk at the same leaf.
#include "core/brevit/acoustic/am_phones.h"
#include "core/brevit/acoustic/decision_tree.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/brevit/acoustic/acoustic_fixture.h"
#include "tests/support/param_block_builder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The flags that choose which tables randomTreeModel fills: compressed adds one side bit per node,
// and shared adds the map of centres and one centre bit per node.
struct TreeForm {
    const char* name;
    bool compressed;
    bool shared;
    bool children16;
};

const TreeForm kForms[] = {
    {"plain questions", false, false, false},
    {"compressed questions", true, false, false},
    {"compressed questions, shared roots", true, true, true},
};

// A random subtree of n internal nodes, numbered in pre-order from offset;
// leaves take the values leaf, leaf + 1, ...
void growSubtree(std::mt19937& random, int32_t n, int32_t offset, int32_t* leaf,
                 std::vector<int16_t>& no, std::vector<int16_t>& yes, int32_t base)
{
    // A subtree without internal nodes is a single leaf, which has no entry in no or yes. The
    // caller has to count that leaf itself.
    if (n == 0)
        return;
    // base is where this tree starts in the shared arrays and offset is the position within the
    // tree. Child links store the offset, negated, so they do not depend on base. The root has
    // offset 0 and is nobody's child, so a link is below 0 and a leaf is 0 or above.
    const int32_t node = base + offset;
    // One node is used up here and the other n - 1 are divided between the sides. A tree of 3
    // nodes split 1 and 1 gets no = -1 and yes = -2 at the root, leaves 0 and 1 under node 1, and
    // leaves 2 and 3 under node 2. In general n nodes end in n + 1 leaves.
    const int32_t toNo = static_cast<int32_t>(random() % static_cast<uint32_t>(n));
    const int32_t toYes = n - 1 - toNo;
    // The no side first, then the yes side, in pre-order.
    if (toNo == 0) {
        no[static_cast<size_t>(node)] = static_cast<int16_t>((*leaf)++);
    } else {
        no[static_cast<size_t>(node)] = static_cast<int16_t>(-(offset + 1));
        growSubtree(random, toNo, offset + 1, leaf, no, yes, base);
    }
    if (toYes == 0) {
        yes[static_cast<size_t>(node)] = static_cast<int16_t>((*leaf)++);
    } else {
        // The yes subtree starts after this node and the toNo nodes of the no side. The call below
        // must pass the same offset, or the link would point at another node.
        yes[static_cast<size_t>(node)] = static_cast<int16_t>(-(offset + 1 + toNo));
        growSubtree(random, toYes, offset + 1 + toNo, leaf, no, yes, base);
    }
}

// A model over P phonemes and two state positions whose tree asks random
// questions of random sides; each centre's leaves are its own states, in
// ascending ranges, and the model rows are a random share of the state
// pairs, so some triples have no model.
AcousticModelSpec randomTreeModel(std::mt19937& random, const TreeForm& form, int32_t P)
{
    AcousticTreeSpec t;
    t.phones = P;
    t.positions = 2;
    t.compressed = form.compressed;
    t.shared = form.shared;
    t.children16 = form.children16;
    t.bytesPerQuestion = 2;
    t.bitsPerQuestion = 16;
    // One to four questions of 16 bits, which covers the at most 8 phonemes that the tests ask
    // for.
    const int32_t questions = 1 + static_cast<int32_t>(random() % 4);
    for (int32_t q = 0; q < questions * t.bytesPerQuestion; ++q) {
        // Sparse rows, so that many phones answer alike.
        t.questionBits.push_back(static_cast<uint8_t>(random() & random() & 0xFF));
    }
    int32_t state = 0;
    // Holds the states a centre c can end in at position s, at index c * 2 + s, for pairing up the
    // model rows further down.
    std::vector<std::vector<uint16_t>> leaves(static_cast<size_t>(P) * 2);
    for (int32_t c = 0; c < P; ++c) {
        if (form.shared)
            t.sharedMap.push_back(static_cast<int16_t>(c));
        for (int32_t s = 0; s < 2; ++s) {
            const int32_t nodes = static_cast<int32_t>(random() % 5);
            const auto first = static_cast<int32_t>(t.no.size());
            t.no.resize(t.no.size() + static_cast<size_t>(nodes));
            t.yes.resize(t.yes.size() + static_cast<size_t>(nodes));
            int32_t leaf = 0;
            // growSubtree gets the absolute start first as its base and counts the leaves from 0
            // for this tree, so the state added through the root makes them unique. From state 10,
            // a tree of 2 nodes has the leaves 10 to 12 and the next tree starts at 13.
            growSubtree(random, nodes, 0, &leaf, t.no, t.yes, first);
            if (nodes == 0)
                leaf = 1;
            t.roots.push_back({first, nodes, state});
            for (int32_t v = 0; v < leaf; ++v)
                leaves[static_cast<size_t>(c * 2 + s)].push_back(static_cast<uint16_t>(state + v));
            state += leaf;
            for (int32_t n = 0; n < nodes; ++n)
                t.questionIndex.push_back(static_cast<uint8_t>(random() % static_cast<uint32_t>(questions)));
        }
    }
    const auto nodes = static_cast<int32_t>(t.no.size());
    // One bit per node, rounded up to whole bytes: 9 nodes take (9 + 7) / 8 = 2 bytes.
    for (int32_t i = 0; i < (nodes + 7) / 8; ++i) {
        if (form.compressed)
            t.sideBits.push_back(static_cast<uint8_t>(random()));
        if (form.shared)
            t.centreBits.push_back(static_cast<uint8_t>(random()));
    }
    t.maxStateId = state - 1;

    AcousticModelSpec spec;
    spec.dim = 4;
    spec.states = state;
    spec.tree = t;
    // Centres and their states are visited in ascending order, so the rows come out sorted and the
    // models of one centre form a range that lies before those of the next. About one pair in five
    // is left out.
    for (int32_t c = 0; c < P; ++c)
        for (uint16_t a : leaves[static_cast<size_t>(c * 2)])
            for (uint16_t b : leaves[static_cast<size_t>(c * 2 + 1)])
                if (random() % 5 != 0)
                    spec.modelRows.push_back({a, b});
    // Keeps the table from being empty. State 0 is a leaf of position 0 only, so no walk gives the
    // pair {0, 0}.
    if (spec.modelRows.empty())
        spec.modelRows.push_back({0, 0});
    return spec;
}

// The context record as a walk over every triple builds it.
struct FullWalk {
    // Set when the models of two centres overlap; the tables after first then stay empty, and the
    // loader is expected to reject the model.
    bool refused = false;
    std::vector<uint16_t> first;
    std::vector<uint32_t> entryBytes, entryStart;
    std::vector<uint8_t> leftEntries, rightEntries;
    std::vector<uint8_t> rightSets, leftSets;
};

void setBit(uint8_t* set, uint32_t i)
{
    // Bits count from the lowest of each byte: bit 10 is the third lowest bit of byte 1.
    set[i / 8] = static_cast<uint8_t>(set[i / 8] | (1u << (i % 8)));
}

FullWalk walkEveryTriple(const AM* am)
{
    FullWalk w;
    const int32_t P = AM_GetNumPhonemes(am);
    const int32_t M = AM_GetNumPhoneModels(am);
    auto model = [am](int32_t l, int32_t c, int32_t r) {
        return AM_GetTriphoneId(am, static_cast<uint16_t>(l), static_cast<uint16_t>(c), static_cast<uint16_t>(r));
    };
    // The extra entry at P holds the model count, so that the range of centre c is first[c] up to
    // first[c + 1], also for the last centre.
    w.first.assign(static_cast<size_t>(P) + 1, static_cast<uint16_t>(M));
    // Running from the last centre down means first[c + 1] is final when centre c needs it as its
    // upper limit.
    for (int32_t c = P - 1; c >= 0; --c) {
        uint16_t lowest = static_cast<uint16_t>(M);
        for (int32_t l = 0; l < P; ++l)
            for (int32_t r = 0; r < P; ++r) {
                const uint16_t m = model(l, c, r);
                if (m == kAMNoModel)
                    continue;
                // A model at or past the start of the next centre's range cannot be addressed by
                // an offset within this centre's range, so the walk gives up here.
                if (m >= w.first[static_cast<size_t>(c) + 1]) {
                    w.refused = true;
                    return w;
                }
                lowest = std::min(lowest, m);
            }
        // A centre without any model takes over the start of the next one, which gives it an empty
        // range.
        w.first[static_cast<size_t>(c)] = std::min(lowest, w.first[static_cast<size_t>(c) + 1]);
    }
    uint32_t total = 0;
    for (int32_t c = 0; c < P; ++c) {
        // An entry is a two-byte default model and one bit per model of the centre, rounded up to
        // bytes. Nine models take 2 + 2 = 4 bytes, and a centre without models still takes 2.
        // There is one entry per phoneme, so with P = 5 the nine-model centre fills 20 bytes.
        w.entryBytes.push_back(2 + (w.first[static_cast<size_t>(c) + 1] - w.first[static_cast<size_t>(c)] + 7u) / 8);
        w.entryStart.push_back(total);
        total += w.entryBytes.back() * static_cast<uint32_t>(P);
    }
    w.leftEntries.assign(total, 0);
    w.rightEntries.assign(total, 0);
    for (int32_t side = 0; side < 2; ++side)
        for (int32_t c = 0; c < P; ++c)
            for (int32_t fixed = 0; fixed < P; ++fixed) {
                uint8_t* e = (side == 0 ? w.leftEntries : w.rightEntries).data() +
                             w.entryStart[static_cast<size_t>(c)] +
                             static_cast<size_t>(fixed) * w.entryBytes[static_cast<size_t>(c)];
                // The default is the model found with phone 0 on the free side, and it may be
                // kAMNoModel. It is copied with memcpy because an entry can start at an odd
                // address, for instance when entries are 3 bytes long.
                const uint16_t def = side == 0 ? model(fixed, c, 0) : model(0, c, fixed);
                std::memcpy(e, &def, 2);
                for (int32_t v = 0; v < P; ++v) {
                    const uint16_t m = side == 0 ? model(fixed, c, v) : model(v, c, fixed);
                    // The bits count from the first model of the centre, which is why first had to
                    // be complete before the entries are filled.
                    if (m != kAMNoModel)
                        setBit(e + 2, m - w.first[static_cast<size_t>(c)]);
                }
            }
    // Eight bytes per model give room for 64 phones. The size is taken from at least one model, so
    // the arrays are not empty even when M is 0.
    w.rightSets.assign(static_cast<size_t>(std::max(M, 1)) * 8, 0);
    w.leftSets.assign(w.rightSets.size(), 0);
    for (int32_t l = 0; l < P; ++l)
        for (int32_t c = 0; c < P; ++c)
            for (int32_t r = 0; r < P; ++r) {
                const uint16_t m = model(l, c, r);
                // m selects a row of 8 bytes, so a value at or past M would write beyond the end
                // of both sets.
                if (m >= M)
                    continue;
                setBit(w.rightSets.data() + size_t{m} * 8, static_cast<uint32_t>(r));
                setBit(w.leftSets.data() + size_t{m} * 8, static_cast<uint32_t>(l));
            }
    return w;
}

template <typename T>
std::vector<T> copied(const T* data, size_t count)
{
    // The record's arrays are bare pointers without a length. Callers pass the expected length, so
    // a record with shorter arrays would be read past its end.
    return std::vector<T>(data, data + count);
}

class ContextGroupsTest : public AcousticTest {
protected:
    void withContextWords(bool on)
    {
        // The old block has to go first. Assigning over it would build the new block while the old
        // one still stood, and the old one's destructor would run last.
        m_params.reset();
        ParamBlockBuilder words;
        if (on)
            words.word(kBrevitParamFirstModelTable, 1)
                .word(kBrevitParamCentreModelTable, 1)
                .word(kBrevitParamModelRightContexts, 1)
                .word(kBrevitParamModelLeftContexts, 1);
        m_params = std::make_unique<ScopedParamBlock>(words);
    }
    std::unique_ptr<ScopedParamBlock> m_params;
};

TEST_F(ContextGroupsTest, TheContextRecordHoldsWhatAWalkOverEveryTripleGives)
{
    std::mt19937 random(20261216);
    int32_t compared = 0;
    for (const TreeForm& form : kForms)
        for (int32_t round = 0; round < 40; ++round) {
            // Two to eight phonemes.
            const int32_t P = 2 + static_cast<int32_t>(random() % 7);
            const AcousticModelSpec spec = randomTreeModel(random, form, P);
            SCOPED_TRACE(std::string(form.name) + ", round " + std::to_string(round) + ", " +
                         std::to_string(P) + " phonemes");
            // The walk over every triple asks the model without a record.
            withContextWords(false);
            AM* plain = load(spec);
            ASSERT_NE(plain, nullptr);
            // This walk has to finish before the words are switched on, because it must not get
            // its answers from the tables it is meant to check. The second load then builds the
            // record from the same spec.
            const FullWalk want = walkEveryTriple(plain);
            withContextWords(true);
            AM* am = load(spec);
            if (want.refused) {
                EXPECT_EQ(am, nullptr);
                continue;
            }
            ASSERT_NE(am, nullptr);
            ++compared;
            // The first three tables are compared with ASSERT, since they fix the sizes and
            // offsets of the rest; after a mismatch there, the lengths used below would no longer
            // fit the record.
            const AMContextRecord* r = am->context;
            ASSERT_NE(r, nullptr);
            // The entries are sized by the first-model table.
            ASSERT_EQ(copied(r->firstModel, want.first.size()), want.first);
            ASSERT_EQ(copied(r->entryBytes, want.entryBytes.size()), want.entryBytes);
            ASSERT_EQ(copied(r->entryStart, want.entryStart.size()), want.entryStart);
            EXPECT_EQ(copied(r->leftEntries, want.leftEntries.size()), want.leftEntries);
            EXPECT_EQ(copied(r->rightEntries, want.rightEntries.size()), want.rightEntries);
            EXPECT_EQ(copied(r->rightSets, want.rightSets.size()), want.rightSets);
            EXPECT_EQ(copied(r->leftSets, want.leftSets.size()), want.leftSets);
        }
    // Most random models are sound enough to build a record.
    EXPECT_GT(compared, 60);
}

TEST_F(ContextGroupsTest, PhonesOfOneClassEndEveryWalkAtOneLeaf)
{
    std::mt19937 random(7);
    for (const TreeForm& form : kForms)
        for (int32_t round = 0; round < 20; ++round) {
            const int32_t P = 2 + static_cast<int32_t>(random() % 7);
            SCOPED_TRACE(std::string(form.name) + ", round " + std::to_string(round));
            withContextWords(false);
            AM* am = load(randomTreeModel(random, form, P));
            ASSERT_NE(am, nullptr);
            const DecisionTree* tree = am->tree;
            for (uint16_t c = 0; c < P; ++c)
                for (const int32_t side : {kDTLeftContext, kDTRightContext}) {
                    std::vector<uint16_t> classOf(static_cast<size_t>(P));
                    // The call fills classOf with one class per phone for this centre and side,
                    // over both state positions, and returns the number of classes.
                    const int32_t classes = DecisionTree_GroupContextPhones(tree, c, 2, side, P, classOf.data());
                    ASSERT_GE(classes, 1);
                    // Numbered in the order of their first phone.
                    int32_t next = 0;
                    // next is the lowest class not met so far. Classes 0, 1, 0, 2 pass and leave
                    // next at 3, while 0, 2 fails at the second phone because class 1 was passed
                    // over.
                    for (uint16_t p = 0; p < P; ++p) {
                        ASSERT_LE(static_cast<int32_t>(classOf[p]), next);
                        if (static_cast<int32_t>(classOf[p]) == next)
                            ++next;
                    }
                    EXPECT_EQ(next, classes);
                    for (uint16_t a = 0; a < P; ++a)
                        for (uint16_t b = 0; b < P; ++b) {
                            if (classOf[a] != classOf[b])
                                continue;
                            // Phones a and b take turns on the grouped side while the other side
                            // runs over all phones. Only equal classes are compared, so a grouping
                            // that is finer than needed would still pass here.
                            for (uint16_t other = 0; other < P; ++other)
                                for (int32_t s = 0; s < 2; ++s) {
                                    const uint16_t left = side == kDTLeftContext ? a : other;
                                    const uint16_t right = side == kDTLeftContext ? other : a;
                                    const uint16_t left2 = side == kDTLeftContext ? b : other;
                                    const uint16_t right2 = side == kDTLeftContext ? other : b;
                                    ASSERT_EQ(DecisionTree_GetLeaf(tree, left, c, right, s),
                                              DecisionTree_GetLeaf(tree, left2, c, right2, s))
                                        << "phones " << a << " and " << b << " centre " << c;
                                }
                        }
                }
        }
}

// A tree over 256 phonemes that asks, of the left side only, whether the
// phone is one of two: every right phone is one class, the left ones three.
TEST_F(ContextGroupsTest, PhonesNoQuestionAsksAboutShareOneClass)
{
    AcousticTreeSpec t;
    t.phones = 256;
    t.positions = 1;
    t.compressed = true;
    t.bytesPerQuestion = 32;
    t.bitsPerQuestion = 256;
    t.questionBits.assign(64, 0);
    // Question 0 holds only phone 17, which is byte 2, bit 1. Question 1 starts at byte 32 and
    // holds only phone 200, which is bit 0 of byte 32 + 25 = 57.
    t.questionBits[17 / 8] = static_cast<uint8_t>(1u << (17 % 8));
    t.questionBits[32 + 200 / 8] = static_cast<uint8_t>(1u << (200 % 8));
    for (int32_t c = 0; c < 256; ++c) {
        // Each centre has two nodes and three states. The root asks question 0, and yes ends at
        // leaf 2. No leads through -1 to node 1, which asks question 1 and ends at leaf 1 for yes
        // and leaf 0 for no. Centre 5 thus has nodes 10 and 11 and states 15 to 17.
        t.roots.push_back({2 * c, 2, 3 * c});
        t.no.insert(t.no.end(), {-1, 0});
        t.yes.insert(t.yes.end(), {2, 1});
        t.questionIndex.insert(t.questionIndex.end(), {0, 1});
    }
    // 2 x 256 = 512 nodes need 64 bytes of side bits. All are set, which makes all questions ask
    // about the left phone.
    t.sideBits.assign(64, 0xFF);
    t.maxStateId = 767;
    AcousticModelSpec spec;
    spec.dim = 4;
    spec.states = 768;
    spec.tree = t;
    spec.modelRows = {{0}};
    withContextWords(false);
    AM* am = load(spec);
    ASSERT_NE(am, nullptr);
    std::vector<uint16_t> classOf(256);
    EXPECT_EQ(DecisionTree_GroupContextPhones(am->tree, 5, 1, kDTRightContext, 256, classOf.data()), 1);
    EXPECT_EQ(std::count(classOf.begin(), classOf.end(), 0), 256);
    ASSERT_EQ(DecisionTree_GroupContextPhones(am->tree, 5, 1, kDTLeftContext, 256, classOf.data()), 3);
    // Classes are numbered by their first phone and not by leaf. Phone 0 opens class 0, phone 17
    // class 1 and phone 200 class 2, although 17 ends at leaf 2 and 200 at leaf 1.
    for (int32_t p = 0; p < 256; ++p)
        EXPECT_EQ(classOf[static_cast<size_t>(p)], p == 17 ? 1 : (p == 200 ? 2 : 0)) << p;
}

} // namespace
