// What the alignment tests share: an engine context over the counting
// allocator (nothing may be left at the end), the fixture model's parameter
// preset, utterances over given frames, per-frame state costs, frames on a
// known path, the aligner's own chain for prons, and the exhaustive search
// over every segmentation.
#pragma once

#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/segmenter.h"
#include "core/brevit/frontend/utterance.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/decoder.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/linear_chain_fixture.h"
#include "tests/support/scripted_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

class AlignTest : public ::testing::Test {
protected:
    AlignTest() : m_context(m_allocator) {}
    void TearDown() override
    {
        DVKTempMem_DeleteMemStack();
        EXPECT_EQ(m_allocator.liveBlocks(), 0u) << m_allocator.describeLeaks();
    }

    // Runs run() with its allocation call n failing, n = 1, 2, ..., until a
    // run meets no failure; check(failed, result) after each. A failed run
    // leaves nothing allocated that was not before it.
    template <typename Run, typename Check>
    void eachAllocationFailing(Run run, Check check)
    {
        for (uint64_t n = 1; n <= 400; ++n) {
            const uint64_t failures = m_allocator.failures();
            const size_t before = m_allocator.liveBlocks();
            m_allocator.failAt(m_allocator.calls() + n);
            auto result = run();
            const bool failed = m_allocator.failures() != failures;
            m_allocator.failAt(0);
            check(failed, result);
            if (!failed)
                return;
            EXPECT_EQ(m_allocator.liveBlocks(), before) << "failing allocation " << n;
        }
        ADD_FAILURE() << "allocations still failing after 400";
    }

    CountingAllocator m_allocator;
    ScopedEngineContext m_context;
};

// The aligner prunes nothing a test offers.
inline std::vector<std::pair<int, uint32_t>> alignPreset(std::vector<std::pair<int, uint32_t>> more = {})
{
    more.push_back({kBrevitParamPruneOffset, 30000});
    return more;
}

// The vocabulary id of the n-th word of the fixture's list.
inline uint32_t wordId(LinearChainFixture& f, uint32_t n) { return Voc_MasterIdToVocId(f.voc(), n); }

// An utterance holding the frames (owned, with side values 0).
class UtteranceHolder {
public:
    UtteranceHolder(AM* model, const std::vector<uint8_t>& frames)
    {
        const int32_t dim = AM_GetFeatureDim(model);
        const auto count = static_cast<int32_t>(frames.size()) / dim;
        m_frames.assign(static_cast<size_t>(std::max(count, 1) * dim), 0);
        m_sides.assign(static_cast<size_t>(std::max(count, 1)), 0);
        m_utterance = Utterance_CreateOnBuffer(m_frames.data(), m_sides.data(), std::max(count, 1), dim);
        const int32_t side = 0;
        for (int32_t t = 0; t < count; ++t)
            Utterance_PutFrame(m_utterance, &frames[static_cast<size_t>(t * dim)], &side);
    }
    ~UtteranceHolder() { Utterance_Delete(m_utterance); }
    UtteranceHolder(const UtteranceHolder&) = delete;
    UtteranceHolder& operator=(const UtteranceHolder&) = delete;
    Utterance* get() { return m_utterance; }

private:
    std::vector<uint8_t> m_frames;
    std::vector<int32_t> m_sides;
    Utterance* m_utterance = nullptr;
};

// Every state's cost at every frame, scored as the aligner scores them.
class CostTable {
public:
    CostTable(AM* model, const std::vector<uint8_t>& frames, int32_t dim)
    {
        AMScoringSet* set = AM_NewScoringSet();
        AM_GetScoringFunctions(model, set, 0, 0);
        AM_ResetFrameState(model);
        m_states = AM_GetNumStates(model);
        for (size_t t = 0; t * static_cast<size_t>(dim) < frames.size(); ++t) {
            AM_NewFrame(model, &frames[t * static_cast<size_t>(dim)], nullptr, set, static_cast<int32_t>(t), 0);
            for (int32_t s = 0; s < m_states; ++s)
                m_costs.push_back(AM_GetStateScoreUncached(model, s));
            AM_EndFrame(model, 0, nullptr);
        }
        AM_DeleteScoringSet(set);
    }
    int32_t at(int32_t frame, int32_t state) const { return m_costs[static_cast<size_t>(frame * m_states + state)]; }

private:
    int32_t m_states = 0;
    std::vector<int32_t> m_costs;
};

// Frames on the state means of a path: states[k] held durations[k] frames.
struct Path {
    std::vector<uint8_t> frames;
    std::vector<uint16_t> frameStates;
    int32_t cost = 0;
};

inline Path pathFrames(AM* model, const std::vector<uint16_t>& states, const std::vector<uint16_t>& durations)
{
    Path p;
    const int32_t dim = AM_GetFeatureDim(model);
    for (size_t k = 0; k < states.size(); ++k)
        for (int32_t t = 0; t < durations[k]; ++t) {
            const uint8_t* mean = AM_GetComponentMean(model, states[k], 0);
            p.frames.insert(p.frames.end(), mean, mean + dim);
            p.frameStates.push_back(states[k]);
        }
    const CostTable costs(model, p.frames, dim);
    for (size_t t = 0; t < p.frameStates.size(); ++t)
        p.cost += costs.at(static_cast<int32_t>(t), p.frameStates[t]);
    return p;
}

// Neighbours differ and every frame's own state costs strictly less than
// every other state of the path: the path is the only best alignment.
inline bool ownStateStrictlyCheapest(AM* model, const std::vector<uint16_t>& states, const Path& p)
{
    for (size_t k = 1; k < states.size(); ++k)
        if (states[k] == states[k - 1])
            return false;
    const CostTable costs(model, p.frames, AM_GetFeatureDim(model));
    for (size_t t = 0; t < p.frameStates.size(); ++t)
        for (uint16_t s : states)
            if (s != p.frameStates[t] &&
                costs.at(static_cast<int32_t>(t), s) <= costs.at(static_cast<int32_t>(t), p.frameStates[t]))
                return false;
    return true;
}

// The chain of states the aligner builds for prons: silence at both ends.
inline std::vector<uint16_t> pronChain(LinearChainFixture& f, const std::vector<uint16_t>& prons)
{
    Segmenter* seg = Segmenter_Create(f.model(), f.voc(), 10);
    std::vector<uint16_t> chain(256), phonemes(256), durations(257);
    std::vector<int16_t> positions(256);
    std::vector<uint8_t> flags(prons.size(), 0);
    int32_t count = 0;
    EXPECT_EQ(Segmenter_Start(seg, 1000, 0, 0x7fffffff, 1, 0, static_cast<int32_t>(prons.size()), prons.data(), 0,
                              phonemes.data(), 256, chain.data(), positions.data(), durations.data(), &count,
                              flags.data()),
              1);
    Segmenter_Delete(seg);
    chain.resize(static_cast<size_t>(std::max(count, 0)));
    return chain;
}

// The lowest cost of any split of the frames into the states in order, each
// state at least one frame.
inline int32_t exhaustiveCost(const CostTable& costs, const std::vector<uint16_t>& states, int32_t frames,
                              size_t k = 0, int32_t from = 0)
{
    const auto left = static_cast<int32_t>(states.size() - k);
    if (left == 1) {
        int32_t sum = 0;
        for (int32_t t = from; t < frames; ++t)
            sum += costs.at(t, states[k]);
        return sum;
    }
    int32_t best = INT_MAX;
    int32_t sum = 0;
    for (int32_t end = from + 1; end <= frames - (left - 1); ++end) {
        sum += costs.at(end - 1, states[k]);
        best = std::min(best, sum + exhaustiveCost(costs, states, frames, k + 1, end));
    }
    return best;
}

// Deletes a scripted decoder and the scoring set the test made for it.
inline void dropDecoder(Decoder* d)
{
    AM_DeleteScoringSet(d->scoringSet);
    d->scoringSet = nullptr;
    Decoder_Delete(d, 0);
}
