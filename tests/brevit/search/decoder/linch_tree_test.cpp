// Class members reached through their class's run-time lexical tree: the
// tree-aware merge moves records along the tree's arcs, and a member's final
// arc ends as that member's word. The frame best follows the same search
// without the tree (member by member) while the spoken member is heard.
#include "tests/brevit/search/decoder/decoder_test.h"

#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/lex_tree.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/class_networks.h"
#include "core/brevit/search/class_pair_constraint.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/linch_search.h"
#include "core/brevit/search/linch_successors.h"
#include "core/brevit/search/result_graph.h"
#include "tests/support/linear_chain_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::pair<int, uint32_t>>;

class LinChTreeTest : public DecoderTest {
protected:
    void TearDown() override
    {
        DVKTempMem_DeleteMemStack();
        DecoderTest::TearDown();
    }
};

// The real tree builder, not the other decoder tests' stand-in: naming one of
// its functions links it, and its definitions replace the weak ones.
__attribute__((used)) const auto kRealTreeBuilder = &LexTree_BuildFromPronRange;

constexpr uint16_t kSpoken = 1;  // its models are no other pron's

// An end of the second word in the result graph. state is taken from the node's active id, where
// the first test expects the id of the class "names".
struct Node {
    uint16_t word;
    uint32_t state;
    int16_t frame;
    bool operator==(const Node&) const = default;
};

// What one run leaves behind. runClass copies everything in here because its decoder, graph and
// vocabulary are gone when it returns, and the tests compare two such runs.
struct TreeRun {
    std::vector<int32_t> best;  // the frame best after each frame
    std::vector<Node> ends;     // result-graph nodes of the second spoken pron
    uint16_t second = 0;        // the second spoken pron, a member of "names"
    int32_t wordFrames = 0;     // frames until its last state
    int32_t trees = 0;
    // Summed over all frames, so one record alive for ten frames counts ten times.
    int32_t treeRecordsSeen = 0;
    int32_t classId = 0;
    // Stays 0xFFFF if the graph has no best final node.
    uint16_t finalWord = 0xFFFF;  // word of the best final node after the last frame
    // Stays -1 if the run stops before UttFinish.
    int32_t finishState = -1;     // the state UttFinish leaves
    std::vector<uint32_t> choice; // the first choice's words
    uint32_t expectedChoice[2] = {};  // the spoken words as choices name them
};

// The run with the tree and the run without it are compared frame by frame, so pruning must not
// take different records from the two; the beams of 16000 are there to leave it little to do. Only
// the tree settings differ between the two runs.
Words params(bool trees, bool expanded)
{
    Words w = {{kBrevitParamBaseBeamLevel, 16000}, {kBrevitParamBeamLevel1, 16000},
               {kBrevitParamPruneOffset, 16000},   {kBrevitParamNewWordBeam, 16000},
               {kBrevitParamWordEndBeam, 16000},   {kBrevitParamWordInsertionCost, 50},
               {kBrevitParamGraphWordPenalty, 70}, {kBrevitParamDecoderOut2, 100000},
               {kBrevitParamWordEndCap, 100000},   {kBrevitParamTreeCapacity, 4}};
    if (trees) {
        // With a threshold of 2, "names" gets a tree while "first", with its single member, gets
        // none; build asserts both.
        w.insert(w.end(), {{kBrevitParamTreePronThreshold, 2}, {kBrevitParamAllowPauseRequests, 1},
                           {kBrevitParamMaxTrees, 1}});
    } else {
        w.insert(w.end(), {{kBrevitParamMaxTrees, 0}});
    }
    if (expanded)
        w.push_back({kBrevitParamExpandedNewWords, 1});
    return w;
}

// Two classes in a row, as in "call" and a name: "first" holds the spoken
// pron's word, "names" every other active word (its tree: trees start only
// from a word end, never from silence).
class ClassSearch {
public:
    ClassSearch(bool trees, bool expanded) : m_trees(trees), f(2, params(trees, expanded), true) {}
    // build may stop at a failed ASSERT, so each pointer is tested before it is released. The
    // decoder goes first, then the constraint it searches, then the classes. f is a member and is
    // destroyed after this body, so the vocabulary and model outlast everything made from them.
    ~ClassSearch()
    {
        if (d != nullptr) {
            f.release(d);
            Decoder_Delete(&d->base, 0);
        }
        if (cp != nullptr)
            ClassPairConstraint_Delete(cp, 0);
        if (classes != nullptr) {
            ClassManager_RemoveUnreferencedClasses(classes);
            ClassManager_Delete(classes);
        }
        if (constraints != nullptr)
            ConstraintManager_Delete(constraints);
    }
    // A copy would release the same decoder, constraint and classes a second time.
    ClassSearch(const ClassSearch&) = delete;
    ClassSearch& operator=(const ClassSearch&) = delete;

    // optionalEnding: "first" may also end the utterance; endScore: what
    // ending after "names" costs.
    void build(bool optionalEnding = false, int32_t endScore = 0)
    {
        // A failed ASSERT leaves build but not its caller, so callers must check HasFatalFailure
        // before they use d or cp.
        constraints = ConstraintManager_Create(4);
        classes = ClassManager_Create(f.voc(), f.model(), constraints, 4);
        ASSERT_NE(classes, nullptr);
        ASSERT_EQ(ClassManager_AddClass(classes, "first", 2, 2, 0, 0, 0, 0), 1);
        ASSERT_EQ(ClassManager_AddClass(classes, "names", 8, 8, 0, 0, 0, 0), 1);
        d = f.decoder();
        ASSERT_NE(d, nullptr);
        // Classes hold active word ids, not prons, so the spoken pron is translated first.
        const uint16_t spoken = Voc_GetActiveIdFromPronId(f.voc(), kSpoken, nullptr);
        ASSERT_EQ(ClassManager_AddClassMember(classes, "first", &spoken, 1, 0, 0), 1);
        std::vector<uint16_t> members;
        for (int32_t p = 1; p < Voc_GetNumPronIds(f.voc()); ++p) {
            const uint16_t a = Voc_GetActiveIdFromPronId(f.voc(), static_cast<uint16_t>(p), nullptr);
            // Skips prons without an active word, the spoken word, and words already taken: two
            // prons of one word translate to the same active id, which must be added once only.
            if (a != kConstraintNoPron && a != spoken && std::find(members.begin(), members.end(), a) == members.end())
                members.push_back(a);
        }
        ASSERT_FALSE(members.empty());
        for (uint16_t m : members)
            ASSERT_EQ(ClassManager_AddClassMember(classes, "names", &m, 1, 0, 0), 1);
        uint16_t prons[8] = {};
        // The second spoken pron is the first pron of the last member added.
        ASSERT_GE(Voc_GetPronIds(f.voc(), Voc_ActiveIdToVocId(f.voc(), members.back()), prons, 8), 1);
        second = prons[0];
        const auto first = static_cast<uint32_t>(ClassManager_FindClass(classes, "first"));
        names = static_cast<uint32_t>(ClassManager_FindClass(classes, "names"));
        // The trees are built once all members are in, and before the grammar and the utterance
        // use the classes.
        ClassManager_BuildClassTrees(classes, 0);
        ASSERT_EQ(ClassManager_GetClassTree(classes, first), nullptr);
        // This is the one thing in which the two kinds of run should differ: "names" has a tree
        // exactly when trees were asked for.
        ASSERT_EQ(ClassManager_GetClassTree(classes, names) != nullptr, m_trees);
        cp = ClassPairConstraint_Create("cp", classes, 2, 4, endScore != 0 ? 1 : 0);
        ASSERT_NE(cp, nullptr);
        // 0 stands for both the start and the end, so the grammar reads start, "first", "names",
        // end.
        ASSERT_EQ(ClassPairConstraint_AddTransition(cp, 0, first, 0), 1);
        ASSERT_EQ(ClassPairConstraint_AddTransition(cp, first, names, 0), 1);
        ASSERT_EQ(ClassPairConstraint_AddTransition(cp, names, 0, endScore), 1);
        if (optionalEnding) {
            ASSERT_EQ(ClassPairConstraint_AddTransition(cp, first, 0, 0), 1);
        }
        firstId = first;
    }

    // Silence, the spoken pron, the second pron, then trailing silence;
    // wordFrames is set to the frames before the trailing silence.
    std::vector<int32_t> states(int32_t trailing)
    {
        // Reads the silence state and the states per model from the decoder, so the tests call it
        // after uttInit. Each state is held for three frames: a pron of three models with two
        // states each would take 3 * 2 * 3 = 18 frames after the ten of silence.
        std::vector<int32_t> out(10, d->silenceState);
        for (uint16_t pron : {kSpoken, second}) {
            const uint16_t* models = nullptr;
            const int32_t n = LinChDecoder_PronModels(d, pron, &models);
            for (int32_t j = 0; j < n; ++j)
                for (int32_t s = 0; s < d->statesPerModel; ++s)
                    for (int32_t k = 0; k < 3; ++k)
                        out.push_back(AM_GetModelStateIds(d->base.model, models[j])[s]);
        }
        wordFrames = static_cast<int32_t>(out.size());
        out.insert(out.end(), static_cast<size_t>(trailing), d->silenceState);
        return out;
    }

    bool m_trees;
    LinearChainFixture f;
    ConstraintManager* constraints = nullptr;
    ClassManager* classes = nullptr;
    Constraint* cp = nullptr;
    LinChDecoder* d = nullptr;
    uint16_t second = 0;
    uint32_t names = 0;
    uint32_t firstId = 0;
    int32_t wordFrames = 0;
};

// Runs one utterance from the first frame to the finish and records what the tests compare. It
// builds its own fixture on each call, so a run with the tree and one without share no state.
void runClass(bool trees, bool expanded, TreeRun* out)
{
    ClassSearch c(trees, expanded);
    c.build();
    // build's failed ASSERT returned only to here; going on would use a decoder or constraint that
    // may be null.
    if (::testing::Test::HasFatalFailure())
        return;
    LinChDecoder* d = c.d;
    out->second = c.second;
    out->classId = static_cast<int32_t>(c.names);
    ASSERT_EQ(c.f.uttInit(d, {c.cp}), 1);
    const std::vector<int32_t> states = c.states(20);
    out->wordFrames = c.wordFrames;
    const std::vector<uint8_t> data = c.f.frames(states);
    const auto dim = static_cast<size_t>(AM_GetFeatureDim(c.f.model()));
    const int32_t side = 0;
    for (size_t t = 0; t < states.size(); ++t) {
        Decoder_ProcessFrame(&d->base, &data[t * dim], &side);
        // Stops at the first failed frame, so the message names the frame and not a later result.
        ASSERT_NE(d->state, kDecoderStateFailed) << t;
        int32_t best = 0, silence = 0, end = 0;
        Decoder_GetKeyScores(&d->base, &best, &silence, &end);
        out->best.push_back(best);
        const int32_t start = LinChDecoder_ListStart(d);
        // hypCount is one more than the number of live records, hence i + 1: with hypCount 2, only
        // the record at start is visited.
        for (int32_t i = start; i + 1 < start + d->hypCount; ++i)
            if (LinChDecoder_HypAt(d, i)->pron > d->numVocEntries)
                ++out->treeRecordsSeen;
    }
    for (int32_t node = 0; node < d->resultGraph->count; ++node) {
        const auto at = static_cast<uint32_t>(node);
        // The nodes and the best one are read before UttFinish, so they show what the frames alone
        // produced.
        if (ResultGraph_GetNodeWord(d->resultGraph, at) != out->second)
            continue;
        uint32_t low = 0, high = 0;
        ResultGraph_GetNodeActiveId(d->resultGraph, at, &low, &high);
        // The top bit of the high word is not part of the position and is cleared before the
        // active id is put together.
        out->ends.push_back({out->second, ActiveId_GetState(ActiveId_FromWords(high & 0x7FFFFFFFu, low)), 0});
    }
    uint32_t best = kResultGraphNone;
    int32_t bestScore = 0;
    ResultGraph_GetBest(d->resultGraph, &best, &bestScore);
    if (best != kResultGraphNone)
        out->finalWord = ResultGraph_GetNodeWord(d->resultGraph, best);
    Decoder_UttFinish(&d->base, nullptr);
    out->finishState = d->state;
    out->trees = d->numTrees;
    // In any other end state choice stays empty, and the comparison with the expected words fails.
    if (d->state == kDecoderStateFinishedFast) {
        int32_t scores[1] = {};
        int16_t shares[1] = {};
        // Filled with the end mark beforehand, so the reading loop stops after the last word even
        // if the call writes only the words.
        std::vector<uint32_t> ids(64, kDecoderEndOfChoice);
        int32_t confidence = -1;
        if (Decoder_GetChoicesAndScores(&d->base, nullptr, nullptr, 1, scores, shares, 64, ids.data(), nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, &confidence) == 1)
            for (size_t i = 0; i < ids.size() && ids[i] != kDecoderEndOfChoice; ++i)
                out->choice.push_back(ids[i]);
    }
    // Choices name words by vocabulary id, so both spoken prons are translated.
    out->expectedChoice[0] = Voc_PronIdToVocId(c.f.voc(), kSpoken);
    out->expectedChoice[1] = Voc_PronIdToVocId(c.f.voc(), c.second);
}

} // namespace

TEST_F(LinChTreeTest, AClassMemberReachedThroughItsTreeEndsAsAWord)
{
    // Each setting of expanded gets its own pair of runs, since the tree and member searches are
    // comparable only under the same parameters.
    for (bool expanded : {false, true}) {
        SCOPED_TRACE(expanded ? "expanded" : "plain");
        TreeRun tree, chains;
        runClass(true, expanded, &tree);
        runClass(false, expanded, &chains);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(tree.trees, 1);
        // Without tree records on one side and their absence on the other, the frame comparison
        // below would only set a search against itself.
        EXPECT_GT(tree.treeRecordsSeen, 0);
        EXPECT_EQ(chains.treeRecordsSeen, 0);
        // Through the tree or member by member, the spoken member's path is
        // the same search while it is heard.
        for (int32_t t = 0; t < tree.wordFrames; ++t)
            ASSERT_EQ(tree.best[static_cast<size_t>(t)], chains.best[static_cast<size_t>(t)]) << "frame " << t;
        // Checked first, because the loop over the ends would pass on an empty list.
        ASSERT_FALSE(tree.ends.empty());
        // The word that left the tree must carry a position in the class "names", the same kind a
        // member searched on its own has.
        for (const Node& n : tree.ends)
            EXPECT_EQ(n.state, static_cast<uint32_t>(tree.classId));
    }
}

// "call" and a name: the utterance ends in a class member heard through its
// tree, and closes with that member as the best final word.
TEST_F(LinChTreeTest, AnUtteranceEndingInATreeWordFinishesWithIt)
{
    for (bool expanded : {false, true}) {
        SCOPED_TRACE(expanded ? "expanded" : "plain");
        TreeRun tree, chains;
        runClass(true, expanded, &tree);
        runClass(false, expanded, &chains);
        if (HasFatalFailure())
            return;
        // The run without the tree is held to the spoken word too, so the tree is not merely
        // compared with a search that went wrong in the same way.
        EXPECT_EQ(chains.finalWord, chains.second);
        EXPECT_EQ(chains.finishState, kDecoderStateFinishedFast);
        EXPECT_EQ(tree.finalWord, tree.second);
        EXPECT_EQ(tree.finishState, kDecoderStateFinishedFast);
        // The choice reads "call" and the name either way.
        const std::vector<uint32_t> expected(std::begin(tree.expectedChoice), std::end(tree.expectedChoice));
        // Both runs are checked against the spoken words themselves; they agree on these because
        // both fixtures are built from the same vocabulary.
        EXPECT_EQ(chains.choice, expected);
        EXPECT_EQ(tree.choice, expected);
    }
}

namespace {

using Growth = std::vector<uint32_t>;

// A snapshot of the sizes that may grow while frames are processed. If two snapshots are equal,
// none of these stores has grown in between. A decoder without kept successors counts as zero in
// the last two places.
Growth growthOf(const LinChDecoder* d)
{
    const PronCache* p = d->pronCache;
    const LinChSuccessorCache* kept = d->successors;
    return {d->resultGraph->chunksAllocated, p->scratchCapacity, p->phonemePagesInUse, p->expandedPagesInUse,
            p->pairPagesInUse, p->byIdPagesInUse, kept != nullptr ? kept->mask : 0u,
            kept != nullptr ? static_cast<uint32_t>(kept->capacity) : 0u};
}

} // namespace

TEST_F(LinChTreeTest, ASecondUtteranceThroughClassesAllocatesNothingPerFrame)
{
    // Covers all four combinations of tree and expanded words, since they reach memory by
    // different paths.
    for (bool trees : {false, true})
        for (bool expanded : {false, true}) {
            SCOPED_TRACE(std::string(trees ? "class tree" : "members") + (expanded ? ", expanded" : ", plain"));
            // One decoder serves both utterances: what the first one allocated has to be still
            // there for the second.
            ClassSearch c(trees, expanded);
            c.build();
            if (HasFatalFailure())
                return;
            const int32_t side = 0;
            const auto dim = static_cast<size_t>(AM_GetFeatureDim(c.f.model()));
            for (int32_t utterance = 0; utterance < 2; ++utterance) {
                ASSERT_EQ(c.f.uttInit(c.d, {c.cp}), 1);
                std::vector<int32_t> states = c.states(0);
                // Both utterances get the same 200 frames, the words followed by silence, so the
                // second needs nothing the first did not.
                states.resize(200, c.d->silenceState);
                const std::vector<uint8_t> data = c.f.frames(states);
                uint64_t calls = 0;
                for (size_t t = 0; t < states.size(); ++t) {
                    const uint64_t before = m_allocator.calls();
                    const Growth grown = growthOf(c.d);
                    Decoder_ProcessFrame(&c.d->base, &data[t * dim], &side);
                    // Only calls made inside ProcessFrame count; the utterance's set-up may
                    // allocate.
                    calls += m_allocator.calls() - before;
                    ASSERT_NE(c.d->state, kDecoderStateFailed) << t;
                    // In the first, only result-graph chunks, the pron
                    // cache and the kept successor walks grow.
                    if (m_allocator.calls() != before) {
                        // An allocation in a frame where none of the watched sizes moved comes
                        // from somewhere else and fails here.
                        EXPECT_NE(growthOf(c.d), grown) << "frame " << t;
                    }
                }
                // The first utterance may allocate as it grows; the second must not allocate at
                // all.
                if (utterance == 1) {
                    EXPECT_EQ(calls, 0u);
                    // Shows that the second utterance really went through the tree, or really did
                    // without it.
                    EXPECT_EQ(c.d->numTrees, trees ? 1 : 0);
                }
            }
        }
}

// The second end-pointer's end rule: the best hypothesis is a registered
// end, and with an optional ending also silence dead, no record able to
// continue and every record at the last word of its member.
TEST_F(LinChTreeTest, TheSecondEndPointerWaitsForTheEndRule)
{
    ClassSearch c(false, false);
    c.build(true);
    if (HasFatalFailure())
        return;
    // Set before uttInit, which takes it up: the assertion below checks that the second
    // end-pointer is on.
    c.f.set(kBrevitParamSecondEndPointer, 100);  // below the first's 300 ms
    LinChDecoder* d = c.d;
    ASSERT_EQ(c.f.uttInit(d, {c.cp}), 1);
    ASSERT_EQ(d->secondEndPointerOn, 1);
    ASSERT_EQ(d->secondEndOption, 1);
    // Each row sets up by hand the state that the rule reads. The row without optional ending has
    // silence alive and a record that can go on, yet is accepted: these two conditions count only
    // when the option is set.
    struct Row {
        const char* name;
        int32_t score;
        int32_t option;
        bool silence;
        bool inFirst;
        int32_t accepted;
    } rows[] = {
        {"the best is no registered end", 1011, 1, false, false, 0},
        {"no optional ending", 1010, 0, true, true, 1},
        {"silence alive", 1010, 1, true, false, 0},
        {"a record that can go on", 1010, 1, false, true, 0},
        {"every record at a member end", 1010, 1, false, false, 1},
    };
    const uint32_t node = ResultGraph_AddNode(d->resultGraph, kResultGraphNone, 1, 0, 0, 1, 0, 0);
    ASSERT_NE(node, kResultGraphNone);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The best of the row before would otherwise stay in the graph and compete with this row's
        // score.
        ResultGraph_ClearBest(d->resultGraph);
        ResultGraph_UpdateBest(d->resultGraph, node, row.score);
        d->bestCost = 10;
        // bestCost 10 and normaliserSum 1000 make a running total of 1010. A graph score of 1010
        // says the best hypothesis is a registered end; 1011 says it is not.
        d->normaliserSum = 1000;
        // build(true) made the grammar's own value 1; the row replaces it, so one grammar serves
        // all cases.
        d->secondEndOption = row.option;
        // Alive here means a cost of 10, level with the best; the dead cost takes silence out.
        d->silenceHyp.cost[0] = row.silence ? int16_t{10} : kLinChDeadCost;
        // One live record, at the top of the page space.
        const ActiveId at = ActiveId_Make(0, row.inFirst ? c.firstId : c.names, 0, 0);
        // The count is set before ListStart is asked, because where the list starts depends on it.
        d->hypCount = 2;
        const int32_t start = LinChDecoder_ListStart(d);
        LinChHyp* r = LinChDecoder_HypAt(d, start);
        *r = LinChHyp{};
        r->pron = 1;
        r->cost[0] = r->best = 10;
        r->activeIdLow = ActiveId_Low(at);
        r->activeIdHigh = ActiveId_High(at);
        EXPECT_EQ(LinChDecoderNoTimes_SecondEndAccepted(d), row.accepted);
    }
}

// Closing the utterance adds the grammar's ending score to the pause records
// at final positions only.
TEST_F(LinChTreeTest, OnlyAFinalPauseGetsTheEndingScore)
{
    // The final pause goes from 10 to 10 + 40 = 50. The other two rows each lack one of the two
    // conditions and must keep their 10.
    constexpr int32_t kEndScore = 40;
    ClassSearch c(false, false);
    c.build(false, kEndScore);
    if (HasFatalFailure())
        return;
    LinChDecoder* d = c.d;
    ASSERT_EQ(c.f.uttInit(d, {c.cp}), 1);
    // UttFinish needs a final node to close with. No frame is processed in this test, so one is
    // added and made the best by hand.
    const uint32_t node = ResultGraph_AddNode(d->resultGraph, kResultGraphNone, c.second, 0, 0, 1, 0, 0);
    ResultGraph_UpdateBest(d->resultGraph, node, 0);
    const uint16_t* models = nullptr;
    const int32_t n = LinChDecoder_PronModels(d, c.second, &models);
    struct Row {
        const char* name;
        bool pause, final;
        int16_t expected;
    } rows[] = {
        {"a final pause", true, true, 10 + kEndScore},
        {"a pause at a position that does not end", true, false, 10},
        {"a final last phone", false, true, 10},
    };
    // One more than the rows, as the list's count always exceeds its live records by one. It has
    // to be set before ListStart.
    d->hypCount = static_cast<int32_t>(std::size(rows)) + 1;
    const int32_t start = LinChDecoder_ListStart(d);
    const ActiveId at = ActiveId_Make(0, c.names, 0, 0);
    for (size_t i = 0; i < std::size(rows); ++i) {
        LinChHyp* r = LinChDecoder_HypAt(d, start + static_cast<int32_t>(i));
        *r = LinChHyp{};
        r->pron = c.second;
        // Phones run from 0 to n - 1 and n is the pause after the last: with two models, phone 1
        // is the last phone and 2 the pause.
        r->phone = static_cast<uint8_t>(rows[i].pause ? n : n - 1);
        r->cost[0] = r->cost[1] = r->best = 10;
        r->activeIdLow = ActiveId_Low(at);
        // Whether a position ends the utterance is read from this bit of the record, so two
        // records at one position can differ in it.
        r->activeIdHigh = ActiveId_High(at) | (rows[i].final ? kLinChFinalBit : 0u);
    }
    EXPECT_EQ(Decoder_UttFinish(&d->base, nullptr), 0);
    EXPECT_EQ(d->state, kDecoderStateFinishedFast);
    // start still holds from before the finish, so the records are read back from the places they
    // were written to.
    for (size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(LinChDecoder_HypAt(d, start + static_cast<int32_t>(i))->cost[0], rows[i].expected) << rows[i].name;
}

namespace {

// With the garbage-end rule, garbage leading every other record while
// silence is dead ends the utterance; the frame it first ends at, or -1.
int32_t garbageEndFrame(bool rule)
{
    // This function returns a value, so ASSERT cannot be used in it. A failed EXPECT does not stop
    // it, which is why d and cp are tested before the search runs.
    std::vector<vocabulary_fixture::WordSpec> words = vocabulary_fixture::defaultWords();
    words.push_back({u":GARBAGE:", u"", {"S Z S Z"}, true});
    Words more = params(false, false);
    // The rule applies only while silence is dead, which the wide beams from params would work
    // against; this entry of 300 follows the 16000 already in the list.
    more.insert(more.end(), {{kBrevitParamBaseBeamLevel, 300},
                             {kBrevitParamGarbageEnd, rule ? 1u : 0u},
                             {kBrevitParamSilenceStateMargin, 0}});
    LinearChainFixture f(words, 2, more, true);
    ConstraintManager* constraints = ConstraintManager_Create(4);
    ClassManager* classes = ClassManager_Create(f.voc(), f.model(), constraints, 4);
    EXPECT_NE(classes, nullptr);
    EXPECT_EQ(ClassManager_AddClass(classes, "garb", 2, 2, 0, 0, 0, 0), 1);
    EXPECT_EQ(ClassManager_AddClass(classes, "words", 8, 8, 0, 0, 0, 0), 1);
    const VocId garbageId = Voc_GetGarbageId(f.voc());
    const auto garbagePron = static_cast<uint16_t>(Voc_GetFirstPronId(f.voc(), garbageId));
    const uint16_t garbage = Voc_GetActiveIdFromPronId(f.voc(), garbagePron, nullptr);
    EXPECT_EQ(ClassManager_AddClassMember(classes, "garb", &garbage, 1, 0, 0), 1);
    const uint16_t call = Voc_GetActiveIdFromPronId(f.voc(), kSpoken, nullptr);
    EXPECT_EQ(ClassManager_AddClassMember(classes, "words", &call, 1, 0, 0), 1);
    const auto garb = static_cast<uint32_t>(ClassManager_FindClass(classes, "garb"));
    const auto others = static_cast<uint32_t>(ClassManager_FindClass(classes, "words"));
    Constraint* cp = ClassPairConstraint_Create("cp", classes, 2, 4, 0);
    EXPECT_NE(cp, nullptr);
    // The two classes stand side by side, each a whole utterance by itself, so garbage has to win
    // against an ordinary word.
    EXPECT_EQ(ClassPairConstraint_AddTransition(cp, 0, garb, 0), 1);
    EXPECT_EQ(ClassPairConstraint_AddTransition(cp, garb, 0, 0), 1);
    EXPECT_EQ(ClassPairConstraint_AddTransition(cp, 0, others, 0), 1);
    EXPECT_EQ(ClassPairConstraint_AddTransition(cp, others, 0, 0), 1);
    LinChDecoder* d = f.decoder();
    // -2 means the utterance never began and -1 that it ran through without ending. The test
    // expects -1 with the rule off, so a failed set-up cannot pass for that.
    int32_t ended = -2;
    if (d != nullptr && cp != nullptr && f.uttInit(d, {cp}) == 1) {
        // The end rule needs the grammar to tell garbage positions from others, so both answers
        // are checked before any frame is heard.
        EXPECT_NE(Constraint_IsGarbageState(cp, 0, ActiveId_Low(ActiveId_Make(0, garb, 0, 0)),
                                            ActiveId_High(ActiveId_Make(0, garb, 0, 0))),
                  0);
        EXPECT_EQ(Constraint_IsGarbageState(cp, 0, ActiveId_Low(ActiveId_Make(0, others, 0, 0)),
                                            ActiveId_High(ActiveId_Make(0, others, 0, 0))),
                  0);
        // Silence, then the garbage word's states, nothing after.
        std::vector<int32_t> states(5, d->silenceState);
        const uint16_t* models = nullptr;
        const int32_t n = LinChDecoder_PronModels(d, garbagePron, &models);
        for (int32_t j = 0; j < n; ++j)
            for (int32_t s = 0; s < d->statesPerModel; ++s)
                for (int32_t k = 0; k < 3; ++k)
                    states.push_back(AM_GetModelStateIds(d->base.model, models[j])[s]);
        const std::vector<uint8_t> data = f.frames(states);
        const auto dim = static_cast<size_t>(AM_GetFeatureDim(f.model()));
        const int32_t side = 0;
        ended = -1;
        // Stops at the first frame that ends the utterance; no frame is given to a finished
        // decoder.
        for (size_t t = 0; t < states.size() && ended < 0; ++t) {
            Decoder_ProcessFrame(&d->base, &data[t * dim], &side);
            EXPECT_NE(d->state, kDecoderStateFailed);
            if (d->state == kDecoderStateFinished) {
                ended = static_cast<int32_t>(t);
                EXPECT_EQ(d->silenceHyp.cost[0], kLinChDeadCost);
            }
        }
    }
    if (d != nullptr) {
        f.release(d);
        Decoder_Delete(&d->base, 0);
    }
    ClassPairConstraint_Delete(cp, 0);
    ClassManager_RemoveUnreferencedClasses(classes);
    ConstraintManager_Delete(constraints);
    ClassManager_Delete(classes);
    return ended;
}

} // namespace

TEST_F(LinChTreeTest, GarbageLeadingWithSilenceDeadEndsTheUtterance)
{
    // Ending after frame 5 means that at least two frames of garbage were heard. With the rule off
    // the same frames must not end the utterance, so the end comes from the rule alone.
    EXPECT_GT(garbageEndFrame(true), 5);
    EXPECT_EQ(garbageEndFrame(false), -1);
}

// Mode 5 starts only the words seeded for the frame, through a transition
// buffer that grows to twice what the constraint reports.
TEST_F(LinChTreeTest, SeededSearchStartsOnlyTheFramesWords)
{
    ClassSearch c(false, false);
    c.build();
    if (HasFatalFailure())
        return;
    LinChDecoder* d = c.d;
    // Without a count from the constraint, the base cap must lie in 1..65533.
    c.f.set(kBrevitParamDecoderOut2, 65533);
    ASSERT_EQ(c.f.uttInit(d, {c.cp}, 5), 1);
    // uttInit allocates no transition buffer; it first comes with the first start of words, which
    // is what the forced failure below needs.
    ASSERT_EQ(d->fmTransitionCapacity, 0);
    LinChDecoder_AddRescorePair(&d->base, static_cast<int16_t>(kSpoken), 0);
    // Gathers the words seeded for the current frame, so the pair for frame 0 has to be added
    // before.
    LinChDecoder_BuildFrameSeedList(d);
    ASSERT_EQ(d->frameSeedCount, 1);
    // No frame has been processed, so there is no threshold from the search; this one leaves room
    // for a start from cost 0.
    d->pruneThreshold = 1000;
    // The growth failing fails the search and keeps no buffer.
    m_allocator.failAt(m_allocator.calls() + 1);
    d->newWordSilence(d, 0, kLinChNoPron, kLinChEndLow, kLinChEndHigh, -1);
    m_allocator.failAt(0);
    EXPECT_EQ(d->state, kDecoderStateFailed);
    // The capacity must not be raised ahead of the buffer: the retry would then take the growth as
    // done and write where there is no memory.
    EXPECT_EQ(d->fmTransitionCapacity, 0);
    EXPECT_EQ(d->newWordCount, 0);
    // Put back by hand so that the same call can be made again with memory as the only difference.
    d->state = kDecoderStateRunning;
    d->newWordSilence(d, 0, kLinChNoPron, kLinChEndLow, kLinChEndHigh, -1);
    EXPECT_EQ(d->state, kDecoderStateRunning);
    // Twice the one transition from the start to "first".
    EXPECT_EQ(d->fmTransitionCapacity, 2);  // one transition reported
    ASSERT_EQ(d->newWordCount, 1);
    EXPECT_EQ(LinChDecoder_NewWordAt(d, 0)->pron, kSpoken);

    // Over frames: only the seeded pron is ever searched.
    ASSERT_EQ(c.f.uttInit(d, {c.cp}, 5), 1);
    const std::vector<int32_t> states = c.states(5);
    // One seed for each frame, all of the same pron, so the word may start anywhere and no other
    // word may start at all. The frames also contain the second pron, which the search must leave
    // alone.
    for (size_t t = 0; t < states.size(); ++t)
        LinChDecoder_AddRescorePair(&d->base, static_cast<int16_t>(kSpoken), static_cast<int16_t>(t));
    const std::vector<uint8_t> data = c.f.frames(states);
    const auto dim = static_cast<size_t>(AM_GetFeatureDim(c.f.model()));
    const int32_t side = 0;
    int32_t seen = 0;
    for (size_t t = 0; t < states.size(); ++t) {
        Decoder_ProcessFrame(&d->base, &data[t * dim], &side);
        ASSERT_NE(d->state, kDecoderStateFailed) << t;
        const int32_t start = LinChDecoder_ListStart(d);
        // Visits the live records only, again one fewer than hypCount.
        for (int32_t i = start; i + 1 < start + d->hypCount; ++i, ++seen)
            ASSERT_EQ(LinChDecoder_HypAt(d, i)->pron, kSpoken) << t;
    }
    // If no record had ever been alive, the check inside the loop would never have run.
    EXPECT_GT(seen, 0);
}
