// Result graph: insertions against a plain list of nodes searched in full
// (every merge mode, with a roomy hash, one small enough to fill, and none),
// paths against walking the parents by hand, the end-frame and best-score
// rules, a full graph, oversized hash tables, and running out of memory.
#include "core/brevit/search/result_graph.h"

#include "tests/support/counting_allocator.h"
#include "tests/support/param_block_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Graphs are locals of the test bodies, so they are gone when TearDown runs and a block still live
// is a leak. The allocator is declared before the context that refers to it and so outlives it.
class ResultGraphTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(m_allocator.liveBlocks(), 0u) << m_allocator.describeLeaks(); }

    CountingAllocator m_allocator;
    ScopedEngineContext m_context{m_allocator};
};

// Owns one graph for a scope. params is a member, so it is installed before the constructor body
// creates the graph, and the destructor body deletes the graph before params goes. When creation
// fails g stays null, which the tests check for, and the destructor passes that null on.
struct Graph {
    // The parameter block stays installed while the graph lives.
    Graph(int32_t maximum, uint32_t hashBits, uint32_t reserve = 0)
        : params(ParamBlockBuilder()
                     .word(kBrevitParamNodeHashBits, hashBits)
                     .word(kBrevitParamNodeHashReserve, reserve))
    {
        g = ResultGraph_Create(maximum);
    }
    ~Graph() { ResultGraph_Delete(g); }
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
    ScopedParamBlock params;
    ResultGraph* g = nullptr;
};

// What the reference keeps of a node. high includes the flag as bit 31, the form in which the
// graph stores it too.
struct RefNode {
    uint32_t parent;
    uint16_t word;
    uint32_t low;
    uint32_t high;
    int16_t score;
    int16_t frame;
};

// The whole list searched for the match rule of the mode.
uint32_t referenceAdd(std::vector<RefNode>& nodes, int mode, uint32_t parent, uint16_t word,
                      uint32_t low, uint32_t high, int16_t score, int16_t frame)
{
    // Mode 0 compares parent and word alone, mode 1 adds low and the whole of high, and mode 2
    // adds low and high without bit 31. For example, high 0x8 and 0x80000008 differ in bit 31
    // alone: two nodes in mode 1, one in mode 2.
    for (size_t i = 0; i < nodes.size(); ++i) {
        RefNode& n = nodes[i];
        bool same = n.parent == parent && n.word == word;
        if (mode == 1)
            same = same && n.low == low && n.high == high;
        if (mode == 2)
            same = same && n.low == low && ((n.high ^ high) & 0x7FFFFFFFu) == 0;
        if (same) {
            // Only a strictly lower score replaces the score and its frame, so a tie keeps the
            // earlier frame. low and high stay those of the first insertion, which matters in
            // modes 0 and 2, where a merged history may carry others.
            if (score < n.score) {
                n.score = score;
                n.frame = frame;
            }
            return static_cast<uint32_t>(i);
        }
    }
    // New nodes go at the end, so a position in this list can be compared directly with the
    // graph's node index.
    nodes.push_back({parent, word, low, high, score, frame});
    return static_cast<uint32_t>(nodes.size() - 1);
}

// One random history added to the graph and to the reference list (a new
// sentence one time in newSentence, words and sub-positions below the
// counts given): whether both give the same node.
::testing::AssertionResult addRandom(ResultGraph* g, std::vector<RefNode>& nodes, int mode, std::mt19937& rng,
                                     uint32_t newSentence, uint32_t words, uint32_t lows)
{
    // The empty list is tested first, as there would be no node to choose as parent and the modulo
    // would divide by zero.
    const uint32_t parent = nodes.empty() || rng() % newSentence == 0 ? kResultGraphNone
                                                                      : static_cast<uint32_t>(rng() % nodes.size());
    const auto word = static_cast<uint16_t>(rng() % words);
    const uint32_t low = rng() % lows;
    const uint32_t high = (rng() % 2) << 3;
    const auto flag = static_cast<int32_t>(rng() % 2);
    const auto score = static_cast<int16_t>(rng() % 100);
    const auto frame = static_cast<int16_t>(rng() % 50);
    // AddNode takes the flag as an argument of its own, while the reference expects it already in
    // bit 31 of high.
    const uint32_t storedHigh = flag != 0 ? high | 0x80000000u : high;
    // Both sides change on each call, so the indexes agree only if the list and the graph started
    // empty together and took the same insertions.
    const uint32_t expected = referenceAdd(nodes, mode, parent, word, low, storedHigh, score, frame);
    const uint32_t got = ResultGraph_AddNode(g, parent, word, low, high, flag, score, frame);
    if (got == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "node " << got << ", the reference " << expected;
}

TEST_F(ResultGraphTest, InsertionsMatchAFullSearchInEveryMode)
{
    struct Lookup {
        uint32_t hashBits;
        uint32_t reserve;
    };
    // No hash, a roomy one, ones that fill and fall back, a reserve above the
    // size, and a negative reserve (none: a full table would be probed for ever).
    const Lookup lookups[] = {{0, 0}, {12, 0}, {4, 3}, {5, 0}, {3, 100}, {3, 0xFFFFFFFFu}};
    for (int mode = 0; mode < 3; ++mode) {
        std::vector<uint32_t> crcs;
        for (const Lookup& lookup : lookups) {
            // The seed depends on the mode and not on the lookup, so each hash setting receives
            // the same insertions and the checksums collected below can be compared.
            std::mt19937 rng(830 + static_cast<uint32_t>(mode));
            Graph graph(3000, lookup.hashBits, lookup.reserve);
            ASSERT_NE(graph.g, nullptr);
            ResultGraph_ResetWithModes(graph.g, mode == 1, mode == 2);
            std::vector<RefNode> nodes;
            // 2500 insertions stay below the maximum of 3000, so a full graph cannot disturb the
            // comparison. Four words and two sub-positions are few enough for histories to repeat
            // and merge.
            for (int i = 0; i < 2500; ++i)
                ASSERT_TRUE(addRandom(graph.g, nodes, mode, rng, 5, 4, 2))
                    << "mode " << mode << " hash " << lookup.hashBits << " insertion " << i;
            ASSERT_EQ(graph.g->count, static_cast<int32_t>(nodes.size()));
            for (size_t i = 0; i < nodes.size(); ++i) {
                const ResultGraphNode& n = *ResultGraph_Node(graph.g, static_cast<uint32_t>(i));
                EXPECT_EQ(n.score, nodes[i].score);
                EXPECT_EQ(n.endFrame, nodes[i].frame);
                EXPECT_EQ(n.high, nodes[i].high);
            }
            crcs.push_back(ResultGraph_ComputeCRC(graph.g));
        }
        // The hash settings change only how a node is found, so they must not show in the
        // checksum.
        for (uint32_t crc : crcs)
            EXPECT_EQ(crc, crcs[0]) << "mode " << mode;
    }
}

// A reset leaves every slot of the table empty, whether it clears the few
// nodes a pass made one by one or the whole table: few nodes in a large
// table, nodes crowded into a small one (long probes past each other), as
// many as clear the whole table, and a reserve that kept nodes out. The
// graph then takes the same insertions again as a fresh one.
TEST_F(ResultGraphTest, ResetEmptiesEveryHashSlot)
{
    struct Case {
        uint32_t hashBits;
        uint32_t reserve;
        int inserts;
    };
    const Case cases[] = {{12, 0, 300}, {8, 0, 32}, {6, 0, 8}, {8, 0, 200}, {6, 60, 8}, {6, 0, 60}};
    for (const Case& c : cases) {
        for (int mode = 0; mode < 3; ++mode) {
            Graph graph(3000, c.hashBits, c.reserve);
            ASSERT_NE(graph.g, nullptr);
            // The first round checks the table after a reset of a new graph; the later ones check
            // what the insertions of the round before left behind. The seed changes with the
            // round, so those leftovers belong to a different history.
            for (int round = 0; round < 3; ++round) {
                std::mt19937 rng(97 + static_cast<uint32_t>(round));
                ResultGraph_ResetWithModes(graph.g, mode == 1, mode == 2);
                // 0xFFFFFFFF marks an empty slot. One left filled would point at a node of the
                // round before.
                for (uint32_t i = 0; i < graph.g->hashSize; ++i)
                    ASSERT_EQ(graph.g->hash[i], 0xFFFFFFFFu)
                        << "bits " << c.hashBits << " mode " << mode << " round " << round << " slot " << i;
                // The reference starts afresh with the graph, whose node numbers begin at 0 again
                // after a reset.
                std::vector<RefNode> nodes;
                for (int i = 0; i < c.inserts; ++i)
                    ASSERT_TRUE(addRandom(graph.g, nodes, mode, rng, 4, 5, 3))
                        << "bits " << c.hashBits << " mode " << mode << " round " << round << " insertion " << i;
            }
        }
    }
}

// A merge into a node named in advance takes the histories AddNode would
// find that node for under the mode (the flag counts only with the full
// activeId, the activeId not at all in the plain mode), and then agrees with
// AddNode: the same node, the lower score and its end frame; another history,
// or a node not yet made, changes nothing.
TEST_F(ResultGraphTest, MergeIntoAKnownNodeAgreesWithAddNode)
{
    for (int mode = 0; mode < 3; ++mode) {
        std::mt19937 rng(61 + static_cast<uint32_t>(mode));
        Graph graph(3000, 10);
        ASSERT_NE(graph.g, nullptr);
        ResultGraph_ResetWithModes(graph.g, mode == 1, mode == 2);
        for (int i = 0; i < 300; ++i) {
            const uint32_t parent = graph.g->count == 0 || rng() % 4 == 0
                                        ? kResultGraphNone
                                        : static_cast<uint32_t>(rng() % static_cast<uint32_t>(graph.g->count));
            // The order in which these arguments draw from rng is left to the compiler, so the
            // graph may differ between builds. The probes do not depend on it, since they read the
            // nodes back from the graph.
            ResultGraph_AddNode(graph.g, parent, static_cast<uint16_t>(rng() % 6), rng() % 3, (rng() % 3) << 3,
                                static_cast<int32_t>(rng() % 2), static_cast<int16_t>(rng() % 100),
                                static_cast<int16_t>(rng() % 50));
        }
        for (int probe = 0; probe < 2000; ++probe) {
            // Going 2 past the count makes some probes name a node that does not exist yet.
            const auto node = static_cast<uint32_t>(rng() % static_cast<uint32_t>(graph.g->count + 2));
            // A copy and not a reference, because the score and frame from before the merge are
            // compared with those after it.
            const ResultGraphNode held = node < static_cast<uint32_t>(graph.g->count)
                                             ? *ResultGraph_Node(graph.g, node)
                                             : ResultGraphNode{kResultGraphNone, 0, 0, 0, 0, 0};
            // Turns the stored node back into the arguments that made it: bit 31 of high becomes
            // the flag and the rest is passed as high.
            uint32_t parent = held.parent, low = held.low, high = held.high & 0x7FFFFFFFu;
            uint16_t word = held.word;
            int32_t flag = (held.high & 0x80000000u) != 0 ? 1 : 0;
            // Four of the six draws change one part of the history; the other two leave it whole,
            // so that about a third of the probes must merge in any mode when the node exists.
            switch (rng() % 6) {
            case 0: parent = parent == kResultGraphNone ? 0 : kResultGraphNone; break;
            case 1: word = static_cast<uint16_t>(word + 1); break;
            case 2: low ^= 1; break;
            case 3: flag ^= 1; break;
            default: break;  // the node's own history
            }
            // The activeId AddNode compares: none, all of it with the flag,
            // or all but the flag.
            const uint32_t flagged = flag != 0 ? high | 0x80000000u : high;
            // With held.high 0x80000008 and the flag flipped to 0, flagged is 0x8: no match in
            // mode 1, but a match in modes 0 and 2. Mode 2 needs no test of the other bits of
            // high, as no draw above changes them.
            const bool sameId = mode == 0 || (low == held.low && (mode == 2 || flagged == held.high));
            // The range test is needed because the stand-alone history used for a node not yet
            // made would otherwise match itself.
            const bool own = node < static_cast<uint32_t>(graph.g->count) && parent == held.parent &&
                             word == held.word && sameId;
            const auto score = static_cast<int16_t>(rng() % 100);
            const auto frame = static_cast<int16_t>(rng() % 50);
            const int32_t count = graph.g->count;
            ASSERT_EQ(ResultGraph_MergeInto(graph.g, node, parent, word, low, high, flag, score, frame), own ? 1 : 0)
                << "mode " << mode << " probe " << probe;
            ASSERT_EQ(graph.g->count, count);
            if (!own) {
                if (node < static_cast<uint32_t>(count)) {
                    EXPECT_EQ(ResultGraph_Node(graph.g, node)->score, held.score);
                    EXPECT_EQ(ResultGraph_Node(graph.g, node)->endFrame, held.endFrame);
                }
                continue;
            }
            const ResultGraphNode merged = *ResultGraph_Node(graph.g, node);
            EXPECT_EQ(merged.score, std::min(held.score, score));
            EXPECT_EQ(merged.endFrame, score < held.score ? frame : held.endFrame);
            // AddNode must find the same node for the same arguments. Its score is no longer lower
            // than the one held after the merge, so this second call changes nothing.
            EXPECT_EQ(ResultGraph_AddNode(graph.g, parent, word, low, high, flag, score, frame), node);
            EXPECT_EQ(ResultGraph_Node(graph.g, node)->score, merged.score);
            EXPECT_EQ(graph.g->count, count);
        }
    }
}

TEST_F(ResultGraphTest, MergeRules)
{
    struct Case {
        int32_t full;
        int32_t masked;
        uint32_t secondLow;
        int32_t secondFlag;
        bool merges;
    };
    const Case cases[] = {
        {0, 1, 7, 1, true},    // masked: bit 31 apart merges
        {1, 0, 7, 1, false},   // full: the flag is part of the position
        {1, 0, 7, 0, true},
        {0, 0, 9, 1, true},    // neither: parent and word decide
        {0, 1, 9, 0, false},
    };
    // The first node has low 7 and flag 0; the second differs from it at most in these two, with
    // parent, word and high equal. Whether they become one node is thus decided by the modes
    // alone.
    for (const Case& c : cases) {
        Graph graph(16, 0);
        ASSERT_NE(graph.g, nullptr);
        ResultGraph_ResetWithModes(graph.g, c.full, c.masked);
        const uint32_t a = ResultGraph_AddNode(graph.g, kResultGraphNone, 3, 7, 0x48, 0, 20, 5);
        const uint32_t b = ResultGraph_AddNode(graph.g, kResultGraphNone, 3, c.secondLow, 0x48, c.secondFlag, 10, 8);
        EXPECT_EQ(a == b, c.merges) << c.full << c.masked << c.secondLow << c.secondFlag;
    }
    // The same history again: a worse score leaves it, a better one lowers score and frame.
    Graph graph(16, 6);
    ASSERT_NE(graph.g, nullptr);
    const uint32_t n = ResultGraph_AddNode(graph.g, kResultGraphNone, 3, 0, 0, 0, 20, 5);
    // The score equals the one held and is not lower, so the end frame stays 5 and does not become
    // 9.
    EXPECT_EQ(ResultGraph_AddNode(graph.g, kResultGraphNone, 3, 0, 0, 0, 20, 9), n);
    EXPECT_EQ(ResultGraph_Node(graph.g, n)->endFrame, 5);
    EXPECT_EQ(ResultGraph_AddNode(graph.g, kResultGraphNone, 3, 0, 0, 0, 4, 9), n);
    EXPECT_EQ(ResultGraph_Node(graph.g, n)->score, 4);
    EXPECT_EQ(ResultGraph_Node(graph.g, n)->endFrame, 9);
}

TEST_F(ResultGraphTest, PathsMatchWalkingTheParents)
{
    std::mt19937 rng(211);
    Graph graph(4096, 8);
    ASSERT_NE(graph.g, nullptr);
    ResultGraph_ResetWithModes(graph.g, 1, 0);
    std::vector<uint32_t> parents;
    for (int i = 0; i < 400; ++i) {
        const uint32_t parent = parents.empty() || rng() % 8 == 0 ? kResultGraphNone
                                                                  : static_cast<uint32_t>(rng() % parents.size());
        // The word is the insertion number and differs each time, so no two histories merge and
        // the index returned equals the number of nodes before it. high is packed as the path
        // reads it: a state from bit 3, a constraint from bit 21 and the flag in bit 31.
        const uint32_t index = ResultGraph_AddNode(graph.g, parent, static_cast<uint16_t>(i), (rng() % 3) | ((rng() % 5) << 10),
                                                   (rng() % 9) << 3 | (rng() % 4) << 21, static_cast<int32_t>(rng() % 2),
                                                   0, static_cast<int16_t>(rng() % 300));
        ASSERT_EQ(index, parents.size());
        parents.push_back(parent);
    }
    for (uint32_t node = 0; node < parents.size(); ++node) {
        std::vector<uint32_t> chain;  // newest first
        for (uint32_t at = node; at != kResultGraphNone; at = parents[at])
            chain.push_back(at);
        for (int32_t maximum : {1, 3, 59}) {
            // A path longer than the maximum keeps its oldest nodes. With a chain of 5 and a
            // maximum of 3, the output holds chain[4], chain[3] and chain[2], and the newest two
            // are dropped.
            const size_t kept = std::min<size_t>(chain.size(), static_cast<size_t>(maximum));
            uint16_t words[59];
            uint32_t states[59];
            int16_t frames[59];
            uint8_t flags[59] = {};
            int32_t constraint = -1;
            ASSERT_EQ(ResultGraph_GetPath(graph.g, node, words, states, nullptr, nullptr, frames, flags, maximum,
                                          &constraint),
                      static_cast<int32_t>(kept));
            // The constraint is that of the node asked for, even when the path was cut and this
            // node is not in it. State 5 and constraint 2 pack to 0x400028: shifted by 21 it gives
            // 2, shifted by 3 and masked with 0x3FFFF it gives 5.
            EXPECT_EQ(constraint, static_cast<int32_t>((ResultGraph_Node(graph.g, node)->high >> 21) & 0x3FF));
            // One forward pass lowers a frame not below the next one; it
            // does not revisit earlier positions.
            std::vector<int16_t> expectedFrames;
            for (size_t i = 0; i < kept; ++i)
                expectedFrames.push_back(ResultGraph_Node(graph.g, chain[chain.size() - 1 - i])->endFrame);
            // Raised before the pass below, which may lower it again: frames 0, 1 become 1, 1 and
            // then 0, 1.
            if (expectedFrames[0] == 0)
                expectedFrames[0] = 1;
            for (size_t i = 0; i + 1 < kept; ++i)
                if (expectedFrames[i] >= expectedFrames[i + 1])
                    expectedFrames[i] = static_cast<int16_t>(expectedFrames[i + 1] - 1);
            for (size_t i = 0; i < kept; ++i) {
                const ResultGraphNode& n = *ResultGraph_Node(graph.g, chain[chain.size() - 1 - i]);
                EXPECT_EQ(words[i], n.word);
                EXPECT_EQ(states[i], (n.high >> 3) & 0x3FFFF);
                EXPECT_EQ(flags[i], n.high >> 31);
                EXPECT_EQ(frames[i], expectedFrames[i]) << i;
            }
        }
    }
}

TEST_F(ResultGraphTest, EndFramesAreMadeToRise)
{
    struct Case {
        int16_t in[3];
        int16_t out[3];
    };
    // In the first case the leading 0 becomes 1 and the rest already rises. In the second, 3 is
    // below 4 and stays, then the middle 4 is not below the last and becomes 3. The first 3 now
    // equals its neighbour but is not looked at again.
    const Case cases[] = {{{0, 3, 5}, {1, 3, 5}}, {{3, 4, 4}, {3, 3, 4}}};
    for (const Case& c : cases) {
        Graph graph(16, 0);
        ASSERT_NE(graph.g, nullptr);
        uint32_t node = kResultGraphNone;
        for (int i = 0; i < 3; ++i)
            node = ResultGraph_AddNode(graph.g, node, static_cast<uint16_t>(i), 0, 0, 0, 0, c.in[i]);
        uint16_t words[3];
        int16_t frames[3];
        // Outputs that are not wanted are passed as null. The maximum of 59 exceeds the arrays,
        // which is fine here because the chain has exactly three nodes.
        ASSERT_EQ(ResultGraph_GetPath(graph.g, node, words, nullptr, nullptr, nullptr, frames, nullptr, 59, nullptr), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(frames[i], c.out[i]) << i;
    }
}

TEST_F(ResultGraphTest, BestPath)
{
    Graph graph(16, 0);
    ASSERT_NE(graph.g, nullptr);
    uint16_t words[4];
    int32_t count = -1;
    int32_t score = 0;
    uint32_t node = 0;
    // With no best node the call still sets its outputs: count goes from -1 to 0 and score to
    // kResultGraphNoScore.
    EXPECT_EQ(ResultGraph_GetBestPath(graph.g, words, nullptr, nullptr, nullptr, nullptr, 4, &count, &score, &node, 0,
                                      nullptr, nullptr),
              0);
    EXPECT_EQ(score, kResultGraphNoScore);
    EXPECT_EQ(count, 0);
    uint32_t last = kResultGraphNone;
    // A single chain with words 10 to 15, end frames 1 to 6, and the flag on the third node alone.
    for (int i = 0; i < 6; ++i)
        last = ResultGraph_AddNode(graph.g, last, static_cast<uint16_t>(10 + i), 0, 0x80u << 21, i == 2, 0, static_cast<int16_t>(i + 1));
    ResultGraph_UpdateBest(graph.g, last, kResultGraphNoScore);
    EXPECT_EQ(ResultGraph_HasBest(graph.g), 0) << "only a lower score sets the best";
    graph.g->bestNode = last;  // a best node left at the unscored value
    int32_t constraint = -1;
    // 9 is neither flag value, so an entry the call did not write would show.
    uint8_t flags[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(ResultGraph_GetBestPath(graph.g, words, nullptr, nullptr, nullptr, nullptr, 4, &count, &score, &node, 1,
                                      flags, &constraint),
              0);
    EXPECT_EQ(score, 1073691824);
    // count may exceed the room of 4 that was passed, so a caller must not use it alone to bound
    // its reads of words.
    EXPECT_EQ(count, 6) << "the full length";
    EXPECT_EQ(node, last);
    EXPECT_EQ(constraint, 0x80);
    const uint16_t oldest[] = {10, 11, 12, 13};
    const uint8_t cutFlags[] = {0, 0, 1, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(words[i], oldest[i]) << "the oldest words are kept";
        EXPECT_EQ(flags[i], cutFlags[i]) << i;
    }
    // 40 is lower than the unscored value, so node 2 becomes the best. Its path of three words
    // fits the room of 4, and the call now gives 1.
    ResultGraph_UpdateBest(graph.g, 2, 40);
    uint8_t whole[3];
    EXPECT_EQ(ResultGraph_GetBestPath(graph.g, words, nullptr, nullptr, nullptr, nullptr, 4, &count, &score, &node, 1,
                                      whole, nullptr),
              1);
    EXPECT_EQ(score, 40);
    EXPECT_EQ(count, 3);
    // Node 2 was added with its flag set, and the cut path above shows it as 1, where the node was
    // not the newest.
    EXPECT_EQ(whole[2], 0) << "the newest of a whole path has no flag";
    const uint16_t history[] = {10, 11, 12};
    // The words must be a whole history, oldest first from a sentence start: 10, 11, 12 leads to
    // node 2, while 11, 12 is only the end of it and finds nothing.
    EXPECT_EQ(ResultGraph_FindHistory(graph.g, 3, history), 2u);
    EXPECT_EQ(ResultGraph_FindHistory(graph.g, 2, history + 1), kResultGraphNone);
}

TEST_F(ResultGraphTest, FullGraphOverflows)
{
    Graph graph(1024, 0);
    ASSERT_NE(graph.g, nullptr);
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(ResultGraph_AddNode(graph.g, kResultGraphNone, static_cast<uint16_t>(i), 0, 0, 0, 0, 0), i);
    EXPECT_EQ(ResultGraph_GetOverflow(graph.g), 0);
    // Word 5000 is a new history and needs a node the graph cannot give, so AddNode returns
    // kResultGraphNone and the overflow is recorded until a reset.
    EXPECT_EQ(ResultGraph_AddNode(graph.g, kResultGraphNone, 5000, 0, 0, 0, 0, 0), kResultGraphNone);
    EXPECT_EQ(ResultGraph_GetOverflow(graph.g), 1);
    EXPECT_EQ(ResultGraph_AddNode(graph.g, kResultGraphNone, 7, 0, 0, 0, 0, 0), 7u) << "old histories still found";
    ResultGraph_Reset(graph.g);
    EXPECT_EQ(ResultGraph_GetOverflow(graph.g), 0);
    EXPECT_EQ(graph.g->count, 0);
}

TEST_F(ResultGraphTest, HashTablesTooLargeToAddressFailCreation)
{
    // Creation must refuse these sizes and leave g null. TearDown then checks that nothing
    // allocated before the refusal is still held.
    for (uint32_t bits : {30u, 31u, 32u, 40u}) {
        Graph graph(16, bits);
        EXPECT_EQ(graph.g, nullptr) << bits;
    }
}

TEST_F(ResultGraphTest, EachAllocationFailingInTurn)
{
    // Round n makes the nth allocation from now fail, so each allocation of the same work fails
    // once, in turn.
    for (uint64_t n = 1;; ++n) {
        const uint64_t failures = m_allocator.failures();
        m_allocator.failAt(m_allocator.calls() + n);
        bool done = false;
        {
            Graph graph(4096, 6);
            if (graph.g != nullptr) {
                bool overflowed = false;
                // 2100 insertions are well below the maximum of 4096, so a refused node can only
                // come from a failed allocation, and it must be reported as an overflow.
                for (uint32_t i = 0; i < 2100; ++i)
                    if (ResultGraph_AddNode(graph.g, kResultGraphNone, static_cast<uint16_t>(i), 0, 0, 0, 0, 0) ==
                        kResultGraphNone)
                        overflowed = true;
                EXPECT_EQ(overflowed, ResultGraph_GetOverflow(graph.g) == 1);
            }
            // No new failure means that n lies past the last allocation made, so each of them has
            // had its turn and the loop can end.
            done = m_allocator.failures() == failures;
        }
        // Disarms the failure, which in the last round was never reached.
        m_allocator.failAt(0);
        EXPECT_EQ(m_allocator.liveBlocks(), 0u) << n;
        if (done)
            break;
    }
}

}  // namespace

TEST_F(ResultGraphTest, RaisedGraphKeepsItsNodesAndTakesMore)
{
    // With a hash that must grow with the nodes and without one (a scan).
    for (uint32_t bits : {11u, 0u}) {
        SCOPED_TRACE(bits);
        Graph graph(1024, bits);
        ASSERT_NE(graph.g, nullptr);
        // Each node has the one before it as its parent, so the later lookups also depend on node
        // numbers staying the same when the maximum is raised.
        for (uint32_t i = 0; i < 1024; ++i)
            ASSERT_EQ(ResultGraph_AddNode(graph.g, i == 0 ? kResultGraphNone : i - 1, static_cast<uint16_t>(i), i, 0,
                                          0, 0, 0),
                      i);
        // Fills the graph past its maximum first, to show that raising it clears the overflow as
        // well.
        ASSERT_EQ(ResultGraph_AddNode(graph.g, kResultGraphNone, 5000, 0, 0, 0, 0, 0), kResultGraphNone);
        ASSERT_EQ(ResultGraph_RaiseMaximum(graph.g, 4096), 1);
        EXPECT_EQ(ResultGraph_GetOverflow(graph.g), 0);
        for (uint32_t i = 0; i < 1024; ++i)
            EXPECT_EQ(ResultGraph_AddNode(graph.g, i == 0 ? kResultGraphNone : i - 1, static_cast<uint16_t>(i), i, 0,
                                          0, 0, 0),
                      i)
                << "an old history is found again";
        // 3072 more nodes bring the graph to exactly 4096, so the insertion after them must be
        // refused under the new maximum.
        for (uint32_t i = 1024; i < 4096; ++i)
            ASSERT_EQ(ResultGraph_AddNode(graph.g, i - 1, static_cast<uint16_t>(i), i, 0, 0, 0, 0), i);
        EXPECT_EQ(ResultGraph_AddNode(graph.g, kResultGraphNone, 5000, 0, 0, 0, 0, 0), kResultGraphNone);
    }
}
