// The fast decoder: frames sitting on the states of one pron's path through
// a small tree make that pron the best choice; thresholds, the word-end
// table and choices as tables; set-up states; allocation failure in turn.
#include "core/brevit/search/fast_decoder.h"

#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/lex_tree_parts.h"
#include "tests/brevit/search/decoder/decoder_test.h"
#include "tests/support/linear_chain_fixture.h"

#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using linear_chain_fixture::fastPreset;
using linear_chain_fixture::collectPaths;
using linear_chain_fixture::treeOver;

// Runs fast decoders over small trees built from five short phoneme strings, feeding them frames
// made from the states along a chosen path. collectPaths maps each pron to its arcs, stateSequence
// turns those arcs into state ids, and the fixture turns these into feature bytes. A decoder is
// created on a tree, given its search parameters, started with Decoder_UttInit, fed frame by
// frame, finished, and then asked for its choices, lowest score first. Once creation succeeds the
// tree belongs to the decoder and goes with it. Other tests reach into the decoder's fields to
// check its word-end table and checksum.
class FastDecoderTest : public DecoderTest {};

// Phonemes the fixture model has models for, sharing prefixes.
const std::vector<std::vector<uint16_t>> kProns = {{1, 2}, {1, 1}, {2, 1, 2}, {2}, {2, 2, 1}};

// Silence on the root, each state of the pron's phones twice, silence again.
std::vector<int32_t> stateSequence(AM* model, const LexArc* arcs, const std::vector<int32_t>& path, int32_t states)
{
    std::vector<int32_t> seq;
    // Arc 0 is the root. The arc's model word is masked down to the model id before its states are
    // looked up, here and for the path below.
    const uint16_t* root = AM_GetModelStateIds(model, arcs[0].model & kLexArcModelMask);
    for (int i = 0; i < 3; ++i)
        seq.push_back(root[0]);
    for (int32_t a : path) {
        const uint16_t* s = AM_GetModelStateIds(model, arcs[a].model & kLexArcModelMask);
        // The caller's states must not exceed the states each model has, since s is read up to
        // that index. A path of three arcs with two states gives 3 + 3 * 2 * 2 + 3 = 18 frames.
        for (int32_t k = 0; k < states; ++k)
            for (int i = 0; i < 2; ++i)
                seq.push_back(s[k]);
    }
    for (int i = 0; i < 3; ++i)
        seq.push_back(AM_GetSilenceStateId(model));
    return seq;
}

TEST_F(FastDecoderTest, FramesOfAPronMakeItTheBestChoice)
{
    for (int32_t states : {1, 2}) {
        LinearChainFixture f(states, fastPreset());
        LexTree* tree = treeOver(f.model(), kProns);
        ASSERT_NE(tree, nullptr);
        std::map<int32_t, std::vector<int32_t>> paths;
        std::vector<int32_t> scratch;
        collectPaths(LexTree_GetArcs(tree, 0), 0, scratch, paths);
        // Each pron needs a path of its own, even {2}, whose one phoneme also begins {2, 1, 2} and
        // {2, 2, 1}.
        ASSERT_EQ(paths.size(), kProns.size());
        // Without a vocabulary the words in the choices are the tree's own pron ids, which is why
        // they can be compared with the keys of paths.
        Decoder* d = FastDecoder_Create(tree, nullptr, f.model(), 10);
        ASSERT_NE(d, nullptr);
        // The last argument is the trailing silence that ends an utterance. At 30000 the few
        // silence frames at the end cannot stop the decoder before Decoder_UttFinish.
        FastDecoder_SetSearchParameters(d, 0, 20000, 0, 0, 30000);
        for (const auto& [pron, path] : paths) {
            const std::vector<uint8_t> frames =
                f.frames(stateSequence(f.model(), LexTree_GetArcs(tree, 0), path, states));
            const int32_t dim = AM_GetFeatureDim(f.model());
            // The same decoder serves every pron in turn, so each start also has to clear what the
            // previous utterance left behind.
            ASSERT_EQ(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 1);
            for (size_t i = 0; i < frames.size(); i += static_cast<size_t>(dim))
                Decoder_ProcessFrame(d, frames.data() + i, nullptr);
            Decoder_UttFinish(d, nullptr);
            EXPECT_EQ(Decoder_GetState(d), kDecoderStateFinishedFast);
            int32_t scores[8] = {};
            uint32_t words[20] = {};
            const int32_t n = d->getChoicesAndScores(d, 8, scores, nullptr, 20, words, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr, nullptr);
            ASSERT_GE(n, 1) << "pron " << pron << ", " << states << " states";
            // Choices lie one after another in words, so the first entry is the first word of the
            // best choice.
            EXPECT_EQ(words[0], static_cast<uint32_t>(pron)) << states << " states";
            for (int32_t i = 1; i < n; ++i)
                EXPECT_LE(scores[i - 1], scores[i]);
        }
        Decoder_Delete(d, 0);
    }
}

// The decoder's own end-pointer counts a frame whose best path stands at a
// word end as silence: a short trailing silence ends a live utterance, and
// asking about silence still to come changes nothing.
TEST_F(FastDecoderTest, ItsEndPointerEndsAnUtteranceAfterTheTrailingSilence)
{
    struct Case {
        int32_t silenceMs;
        bool ends;
    };
    for (const Case c : {Case{50, true}, Case{30000, false}}) {
        LinearChainFixture f(2, fastPreset());
        f.set(580, 20);
        f.set(262, 0);
        LexTree* tree = treeOver(f.model(), kProns);
        ASSERT_NE(tree, nullptr);
        std::map<int32_t, std::vector<int32_t>> paths;
        std::vector<int32_t> scratch;
        collectPaths(LexTree_GetArcs(tree, 0), 0, scratch, paths);
        const auto& [pron, path] = *paths.begin();
        std::vector<int32_t> states = stateSequence(f.model(), LexTree_GetArcs(tree, 0), path, 2);
        // With the three frames stateSequence already appends, 23 silence frames close the
        // utterance: enough for the 50 setting and far too few for 30000.
        states.insert(states.end(), 20, AM_GetSilenceStateId(f.model()));
        const std::vector<uint8_t> frames = f.frames(states);
        Decoder* d = FastDecoder_Create(tree, nullptr, f.model(), 10);
        ASSERT_NE(d, nullptr);
        FastDecoder_SetSearchParameters(d, 0, 20000, 0, 0, c.silenceMs);
        ASSERT_EQ(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 1);
        const size_t dim = static_cast<size_t>(AM_GetFeatureDim(f.model()));
        const int32_t total = static_cast<int32_t>(frames.size() / dim);
        int32_t fed = 0;
        bool asked = false;
        // Feeding stops as soon as the decoder leaves the running state, so fed below total means
        // that it ended the utterance by itself.
        while (fed < total && Decoder_GetState(d) == kDecoderStateRunning) {
            Decoder_ProcessFrame(d, frames.data() + static_cast<size_t>(fed) * dim, nullptr);
            ++fed;
            uint32_t partial = 0;
            // Asked once, at the first frame that leaves the decoder running with a partial result
            // to give.
            if (!asked && Decoder_GetState(d) == kDecoderStateRunning &&
                d->getPartialResult(d, 0, &partial) == 1) {
                asked = true;
                EXPECT_EQ(partial, static_cast<uint32_t>(pron));
                EXPECT_EQ(d->feSeenFinalSilence(d, 0), kDecoderStateRunning);
                // The extra silence is only supposed: 100 more is enough to finish under the 50
                // setting but not under 30000.
                EXPECT_EQ(d->feSeenFinalSilence(d, 100), c.ends ? kDecoderStateFinished : kDecoderStateRunning);
                EXPECT_EQ(Decoder_GetState(d), kDecoderStateRunning) << "asking changes nothing";
            }
        }
        // Guards the checks inside the loop, which would be skipped unnoticed if no partial result
        // ever came.
        EXPECT_TRUE(asked) << c.silenceMs;
        EXPECT_EQ(Decoder_GetState(d) == kDecoderStateFinished, c.ends) << c.silenceMs;
        EXPECT_EQ(fed < total, c.ends) << c.silenceMs;
        // Called in both cases, also when the end-pointer has already finished the utterance; the
        // choices must be there either way.
        Decoder_UttFinish(d, nullptr);
        int32_t scores[8] = {};
        uint32_t words[20] = {};
        ASSERT_GE(d->getChoicesAndScores(d, 8, scores, nullptr, 20, words, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr),
                  1);
        EXPECT_EQ(words[0], static_cast<uint32_t>(pron)) << c.silenceMs;
        Decoder_Delete(d, 0);
    }
}

TEST_F(FastDecoderTest, WordEndTableKeepsTheBest)
{
    LinearChainFixture f(2, fastPreset());
    LexTree* tree = treeOver(f.model(), kProns);
    Decoder* d = FastDecoder_Create(tree, nullptr, f.model(), 10);
    ASSERT_NE(d, nullptr);
    FastDecoder* fd = FastDecoder_Of(d);
    // Set by hand, as no utterance is started here. With room for three entries, the fourth pron
    // has to push one out or be turned away.
    fd->wordEndCap = 3;
    fd->wordEndCount = 0;
    fd->bestWordEnd = fd->frameBest = kFastEmpty;
    FastIso_InsertWordEnd(fd, 5, 100);
    FastIso_InsertWordEnd(fd, 7, 120);
    FastIso_InsertWordEnd(fd, 9, 120);
    // Read into a map so that the slot order does not matter. A pron held twice would still show,
    // as the map would then have fewer than three keys.
    auto table = [&] {
        std::map<int, int> m;
        for (int32_t i = 0; i < fd->wordEndCount; ++i)
            m[fd->wordEnds[i].pron] = fd->wordEnds[i].score;
        return m;
    };
    // The table is full with 120 as its worst score, held by prons 7 and 9. 110 beats it, and of
    // the two it is 7, inserted first, that gives way.
    FastIso_InsertWordEnd(fd, 8, 110);
    EXPECT_EQ(table(), (std::map<int, int>{{5, 100}, {8, 110}, {9, 120}}));
    // A score equal to the worst can still get in: pron 4 at 120 replaces pron 9 at 120, while
    // pron 6 at 120 is then refused against pron 4. In both ties the lower pron stays.
    FastIso_InsertWordEnd(fd, 4, 120);
    EXPECT_EQ(table(), (std::map<int, int>{{5, 100}, {8, 110}, {4, 120}}));
    FastIso_InsertWordEnd(fd, 6, 120);
    EXPECT_EQ(table(), (std::map<int, int>{{5, 100}, {8, 110}, {4, 120}}));
    // Pron 5 is already in the table, so its score improves from 100 to 90 in place and nothing is
    // pushed out.
    FastIso_InsertWordEnd(fd, 5, 90);
    EXPECT_EQ(table(), (std::map<int, int>{{5, 90}, {8, 110}, {4, 120}}));
    Decoder_Delete(d, 0);
}

TEST_F(FastDecoderTest, SetUpFailuresLeaveStateFour)
{
    LinearChainFixture f(2, fastPreset());
    Decoder* d = FastDecoder_Create(treeOver(f.model(), kProns), nullptr, f.model(), 10);
    ASSERT_NE(d, nullptr);
    FastDecoder_SetSearchParameters(d, 0, 20000, 0, 0, 30000);
    // Calls the decoder's own function directly, with 3 where the Decoder_UttInit calls here pass
    // 1; it is refused and the decoder does not start running.
    EXPECT_EQ(d->uttInit(d, nullptr, 0, nullptr, 0, 3, 0, 0, 0, 0), 0);
    EXPECT_EQ(Decoder_GetState(d), kDecoderStateStarting);
    // Raising the first value from 0 to 20000, level with the second, makes the next set-up fail.
    FastDecoder_SetSearchParameters(d, 20000, 20000, 0, 0, 30000);
    EXPECT_EQ(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(Decoder_GetState(d), kDecoderStateStarting);
    // With the usual parameters back, the same decoder starts normally: a failed set-up does not
    // spoil it for later utterances.
    FastDecoder_SetSearchParameters(d, 0, 20000, 0, 0, 30000);
    EXPECT_EQ(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(Decoder_GetState(d), kDecoderStateRunning);
    Decoder_Delete(d, 0);
}

TEST_F(FastDecoderTest, EachAllocationFailingInCreation)
{
    LinearChainFixture f(2, fastPreset());
    eachAllocationFailing(
        [&] {
            LexTree* tree = treeOver(f.model(), kProns);
            if (tree == nullptr)
                return false;
            Decoder* d = FastDecoder_Create(tree, nullptr, f.model(), 10);
            if (d == nullptr) {
                // A failed creation leaves the tree with the caller, so it is deleted here. After
                // a successful one Decoder_Delete takes care of it, and deleting it here too would
                // free it twice.
                LexTree_Delete(tree);
                return false;
            }
            FastDecoder_SetSearchParameters(d, 0, 20000, 0, 0, 30000);
            const bool ok = Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0) == 1;
            Decoder_Delete(d, 0);
            return ok;
        },
        [](bool failed, bool ok) { EXPECT_EQ(ok, !failed); });
}

TEST_F(FastDecoderTest, DecodersFedAlikeHaveEqualChecksumsAndALiveHypothesisCounts)
{
    LinearChainFixture f(2, fastPreset(), true);
    f.set(193, 1);
    // Each decoder gets its own tree, so equal checksums also show that they do not depend on
    // where things lie in memory.
    Decoder* a = FastDecoder_Create(treeOver(f.model(), kProns), nullptr, f.model(), 10);
    Decoder* b = FastDecoder_Create(treeOver(f.model(), kProns), nullptr, f.model(), 10);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (Decoder* d : {a, b}) {
        FastDecoder_SetSearchParameters(d, 0, 20000, 0, 0, 30000);
        ASSERT_EQ(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 1);
    }
    const std::vector<uint8_t> frames = f.frames({0, 0, 3, 3, 4, 4, 1, 2, 0, 0});
    const int32_t dim = AM_GetFeatureDim(f.model());
    for (size_t i = 0; i < frames.size(); i += static_cast<size_t>(dim)) {
        Decoder_ProcessFrame(a, frames.data() + i, nullptr);
        Decoder_ProcessFrame(b, frames.data() + i, nullptr);
        EXPECT_EQ(Decoder_ComputeCRC(a), Decoder_ComputeCRC(b)) << "frame " << i / static_cast<size_t>(dim);
    }
    FastDecoder* fb = FastDecoder_Of(b);
    ASSERT_GT(fb->hypCount, 1);
    // Changes one score of the last live hypothesis by 1 in b alone, the smallest difference the
    // checksum has to notice.
    fb->hyps[fb->hypCount - 1].score0 = static_cast<int16_t>(fb->hyps[fb->hypCount - 1].score0 + 1);
    EXPECT_NE(Decoder_ComputeCRC(a), Decoder_ComputeCRC(b));
    // Without word 193 the hypotheses are left out.
    f.set(193, 0);
    EXPECT_EQ(Decoder_ComputeCRC(a), Decoder_ComputeCRC(b));
    Decoder_Delete(a, 0);
    Decoder_Delete(b, 0);
}

// One pass of the fast decoder over frames; the choices it gives (none when
// the set-up fails).
std::vector<std::pair<int32_t, uint32_t>> fastPass(Decoder* d, const std::vector<uint8_t>& frames, int32_t dim)
{
    std::vector<std::pair<int32_t, uint32_t>> out;
    if (Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0) != 1)
        return out;
    for (size_t i = 0; i < frames.size(); i += static_cast<size_t>(dim))
        Decoder_ProcessFrame(d, frames.data() + i, nullptr);
    Decoder_UttFinish(d, nullptr);
    int32_t scores[8] = {};
    uint32_t words[20] = {};
    // Starts outside the accepted range of 0 to 100, so a confidence that is never written fails
    // the check.
    int32_t confidence = -1;
    const int32_t n = Decoder_GetChoicesAndScores(d, nullptr, nullptr, 8, scores, nullptr, 20, words, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr, nullptr, &confidence);
    EXPECT_GE(confidence, 0);
    EXPECT_LE(confidence, 100);
    // Keeps the first word of each choice and skips past its end mark. For words 3, end, 1, end,
    // the index goes from 0 to 2 and the entries are 3 and 1. Both bounds on the index keep it
    // inside the 20 words.
    for (int32_t i = 0, at = 0; i < n && at < 20; ++i) {
        out.emplace_back(scores[i], words[at]);
        while (at < 20 && words[at] != kDecoderEndOfChoice)
            ++at;
        ++at;
    }
    return out;
}

// Every allocation of a pass made to fail in turn: the pass fails or gives
// the clean pass's choices, and the same decoder then hears the next
// utterance as it did before; nothing is left behind.
TEST_F(FastDecoderTest, EveryAllocationFailingInTurnThroughAPassLeavesTheDecoderSound)
{
    LinearChainFixture f(2, fastPreset());
    const int32_t dim = AM_GetFeatureDim(f.model());
    // A fresh decoder each time: its first pass takes the search's tables.
    auto make = [&] {
        Decoder* d = FastDecoder_Create(treeOver(f.model(), kProns), nullptr, f.model(), 10);
        if (d != nullptr)
            FastDecoder_SetSearchParameters(d, 0, 20000, 0, 0, 30000);
        return d;
    };
    std::vector<uint8_t> spoken;
    std::vector<uint8_t> other;
    std::vector<std::pair<int32_t, uint32_t>> clean;
    std::vector<std::pair<int32_t, uint32_t>> cleanOther;
    {
        // Built just to read the paths, then deleted. The decoders from make get trees over the
        // same prons, so the frames fit them as well.
        LexTree* tree = treeOver(f.model(), kProns);
        ASSERT_NE(tree, nullptr);
        std::map<int32_t, std::vector<int32_t>> paths;
        std::vector<int32_t> scratch;
        collectPaths(LexTree_GetArcs(tree, 0), 0, scratch, paths);
        ASSERT_GE(paths.size(), 2u);
        const auto first = paths.begin();
        const auto second = std::next(first);
        spoken = f.frames(stateSequence(f.model(), LexTree_GetArcs(tree, 0), first->second, 2));
        other = f.frames(stateSequence(f.model(), LexTree_GetArcs(tree, 0), second->second, 2));
        LexTree_Delete(tree);
        Decoder* d = make();
        ASSERT_NE(d, nullptr);
        clean = fastPass(d, spoken, dim);
        // Run second on the same decoder, as in the loop below, so both results come from a
        // decoder that has already heard one utterance.
        cleanOther = fastPass(d, other, dim);
        Decoder_Delete(d, 0);
    }
    ASSERT_FALSE(clean.empty());
    ASSERT_FALSE(cleanOther.empty());
    // Taken once the clean decoder is gone, so every later decoder must bring the count back to
    // this value when deleted.
    const size_t live = m_allocator.liveBlocks();
    bool failed = true;
    for (uint64_t n = 1; failed && !HasFailure(); ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        // Bounds the loop, which otherwise ends only when a pass no longer reaches the armed
        // allocation.
        ASSERT_LT(n, 2000u);
        Decoder* d = make();
        ASSERT_NE(d, nullptr);
        const uint64_t failures = m_allocator.failures();
        // Armed after the decoder is made, so n counts the allocations of the pass alone and
        // creation cannot fail here.
        m_allocator.failAt(m_allocator.calls() + n);
        std::vector<std::pair<int32_t, uint32_t>> got;
        // The result is assigned only when fastPass returns, so a pass abandoned inside the
        // protected call leaves it empty.
        DVKErr_Protect([&] { got = fastPass(d, spoken, dim); });
        m_allocator.failAt(0);
        failed = m_allocator.failures() != failures;
        // An empty result is accepted only if an allocation failed. Choices given in spite of a
        // failure must equal the clean ones, so a partly wrong answer does not pass.
        if (!failed || !got.empty()) {
            EXPECT_EQ(got, clean);
        }
        // Runs with the failure disarmed, on the decoder that just went through it, so leftovers
        // of the broken pass would show as different choices.
        EXPECT_EQ(fastPass(d, other, dim), cleanOther);
        Decoder_Delete(d, 0);
        EXPECT_EQ(m_allocator.liveBlocks(), live) << m_allocator.describeLeaks();
    }
}

}  // namespace
