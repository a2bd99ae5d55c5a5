// The fast decoder's search per frame over trees of 10, 100 and 1,000
// random prons (2-6 phonemes on the fixture's phone models), with the live
// hypotheses per frame as a counter, with the model scoring the states and
// with every state score read from a table (the search alone); and
// re-decoding 50 choice records.
#include "bench/support/bench_root.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/frontend/utterance.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/choice_record.h"
#include "core/brevit/search/fast_decoder.h"
#include "tests/support/linear_chain_fixture.h"
#include "tests/support/system_engine_context.h"

#include <benchmark/benchmark.h>

#include <random>
#include <set>
#include <vector>

namespace {

using linear_chain_fixture::fastPreset;
using linear_chain_fixture::treeOver;

// Times the decoder in two ways: frame by frame over synthetic utterances, and by rescoring a
// batch of records against one loaded utterance. The frames come from randomly chosen model
// states, 100 to an utterance. For the search alone, fillCosts runs the model once over those
// frames and leaves the scores in gCosts, which tableScorer then reads in place of the model. The
// table therefore has to be filled, from the same model and frames, before the first frame is
// searched with that scorer. Seeds are fixed, so runs can be compared.
constexpr int32_t kFrames = 100;

// Draws one model state per frame and has the fixture turn the states into feature bytes. It
// advances the caller's generator, so the frames depend on what was drawn before the call.
std::vector<uint8_t> randomFrames(LinearChainFixture& f, std::mt19937& random)
{
    std::vector<int32_t> states;
    for (int32_t i = 0; i < kFrames; ++i)
        states.push_back(static_cast<int32_t>(random() % static_cast<uint32_t>(AM_GetNumStates(f.model()))));
    return f.frames(states);
}

// Every state's cost at every frame of the utterance, as the model scores
// them, and a scorer that reads them back: the search alone, its state
// scores all cached.
std::vector<std::vector<int16_t>> gCosts;

int32_t tableScorer(AM* am, int32_t state)
{
    // The frame index wraps at the table length, so index 100 reads row 0 again. An empty table
    // would make this a division by zero.
    return gCosts[static_cast<size_t>(am->frameIndex) % gCosts.size()][static_cast<size_t>(state)];
}

void fillCosts(AM* model, const std::vector<uint8_t>& frames)
{
    AMScoringSet* set = AM_NewScoringSet();
    AM_GetScoringFunctions(model, set, 0, 0);
    const int32_t dim = AM_GetFeatureDim(model);
    gCosts.assign(kFrames, std::vector<int16_t>(static_cast<size_t>(AM_GetNumStates(model))));
    for (int32_t t = 0; t < kFrames; ++t) {
        // Every state is scored between AM_NewFrame and AM_EndFrame, while frame t is the model's
        // current one. Row t of the table then matches the frameIndex that tableScorer looks up.
        AM_NewFrame(model, frames.data() + t * dim, nullptr, set, t, 1);
        for (size_t s = 0; s < gCosts[static_cast<size_t>(t)].size(); ++s)
            gCosts[static_cast<size_t>(t)][s] = static_cast<int16_t>(AM_GetStateScore(model, static_cast<int32_t>(s)));
        AM_EndFrame(model, 0, nullptr);
    }
    AM_DeleteScoringSet(set);
}

// cachedScores: the search alone; otherwise the search with the model
// scoring every state it asks for.
void searchFrames(benchmark::State& state, bool cachedScores)
{
    benchRoot();
    SystemEngineContext context;
    {
        LinearChainFixture f(2, fastPreset(), true);
        std::mt19937 random(81);
        std::set<std::vector<uint16_t>> prons;
        // The set drops duplicates, so the loop runs until the requested number of distinct prons
        // exists, not for a fixed number of draws.
        while (static_cast<int64_t>(prons.size()) < state.range(0)) {
            // The remainder is 0 to 4, which gives 2 to 6 phonemes; a draw of 13 leaves 3 and so
            // makes 5.
            std::vector<uint16_t> p(2 + random() % 5);
            for (auto& c : p)
                c = static_cast<uint16_t>(1 + random() % 23);
            prons.insert(p);
        }
        Decoder* d = FastDecoder_Create(treeOver(f.model(), {prons.begin(), prons.end()}), nullptr, f.model(), 10);
        if (d == nullptr) {
            state.SkipWithError("creation failed");
            return;
        }
        FastDecoder_SetSearchParameters(d, 0, 20000, 0, 0, 30000);
        const std::vector<uint8_t> frames = randomFrames(f, random);
        const int32_t dim = AM_GetFeatureDim(f.model());
        if (cachedScores) {
            fillCosts(f.model(), frames);
            d->scoringSet->cachedScorer = tableScorer;
        }
        int64_t live = 0;
        for (auto _ : state) {
            Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0);
            // Put back after every Decoder_UttInit, so each utterance is searched with the table
            // whatever the start does to the scoring set.
            if (cachedScores)
                d->scoringSet->cachedScorer = tableScorer;
            for (int32_t t = 0; t < kFrames; ++t) {
                Decoder_ProcessFrame(d, frames.data() + t * dim, nullptr);
                // Sampled after the frame is processed and summed over all iterations; the counter
                // below divides by iterations times 100.
                live += FastDecoder_Of(d)->hypCount;
            }
            Decoder_UttFinish(d, nullptr);
        }
        state.SetItemsProcessed(state.iterations() * kFrames);
        state.counters["live/frame"] =
            benchmark::Counter(static_cast<double>(live) / static_cast<double>(state.iterations() * kFrames));
        state.counters["arcs"] = LexTree_GetNumTotalArcs(FastDecoder_Of(d)->tree, 0);
        Decoder_Delete(d, 0);
    }
    // Runs after the inner block has destroyed the fixture, while the engine context is still
    // alive.
    DVKTempMem_DeleteMemStack();
}

void BM_FastSearchFrame(benchmark::State& state) { searchFrames(state, false); }
void BM_FastSearchOnlyFrame(benchmark::State& state) { searchFrames(state, true); }
BENCHMARK(BM_FastSearchOnlyFrame)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_FastSearchFrame)->Arg(10)->Arg(100)->Arg(1000);

void BM_FastRescoreChoiceRecords(benchmark::State& state)
{
    benchRoot();
    SystemEngineContext context;
    {
        LinearChainFixture f(2, fastPreset(), true);
        Voc* voc = f.voc();
        Decoder* d = FastDecoder_Create(treeOver(f.model(), {{1, 2}}), voc, f.model(), 10);
        if (d == nullptr) {
            state.SkipWithError("creation failed");
            return;
        }
        FastDecoder_SetSearchParameters(d, 0, 20000, 0, 0, 30000);
        std::mt19937 random(82);
        std::vector<uint8_t> frames = randomFrames(f, random);
        Utterance* utt = Utterance_CreateOnBuffer(frames.data(), nullptr, kFrames, AM_GetFeatureDim(f.model()));
        Utterance_Load(utt, 0, kFrames);
        const uint32_t prons = static_cast<uint32_t>(Voc_GetNumActiveEntries(voc));
        // The size has to agree with the count of 50 handed to the rescoring call below.
        std::vector<ChoiceRecord> base(50);
        for (ChoiceRecord& r : base) {
            r = ChoiceRecord{};
            // One to three words per record, each a pron index below the vocabulary's active entry
            // count.
            r.wordCount = 1 + static_cast<int32_t>(random() % 3);
            for (int32_t w = 0; w < r.wordCount; ++w)
                r.prons[w] = static_cast<uint16_t>(random() % prons);
        }
        for (auto _ : state) {
            // The call receives writable records and a writable count, so both are renewed each
            // time and every iteration rescores the same input. The copy is part of the measured
            // time.
            std::vector<ChoiceRecord> records = base;
            int32_t count = 50;
            FastDecoder_RescoreChoiceRecords(d, &count, records.data(), utt, 0, nullptr, 0, 0, nullptr);
            benchmark::DoNotOptimize(count);
        }
        Utterance_Delete(utt);
        Decoder_Delete(d, 0);
    }
    DVKTempMem_DeleteMemStack();
}
BENCHMARK(BM_FastRescoreChoiceRecords);

} // namespace
