// Per-frame state scoring: models of 500 and 2,000 states of 8 components
// in 36 dimensions, per-component (type 4) and global (type 2) weights. Each
// frame starts with a reset, scores every state through the cache, asks the
// garbage score and ends. Reports states scored per second and allocator
// calls per frame. The free loop: a model of the English set's form (80
// states of 64 components in 39 dimensions), a share of its states scored
// first as a decoder scores them, then the frame's loop cost with an
// allowance; frames per second. A decoder's states: on the same model, 47
// states a frame asked one by one through the cache's entry or through a
// frame scorer set up once a frame; frames per second.
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "tests/support/acoustic_model_image.h"
#include "tests/support/system_engine_context.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Zeroed parameter words but the filled list's capacity, in force while it lives.
struct ScoringParameters {
    BrevitGlobalParameters params;
    BrevitGlobalParameters* previous = gpBrevitGlobalParameters;

    ScoringParameters()
    {
        std::memset(&params, 0, sizeof(params));
        params.words[kBrevitParamFilledListCapacity] = 256;
        gpBrevitGlobalParameters = &params;
    }
    ~ScoringParameters() { gpBrevitGlobalParameters = previous; }
    ScoringParameters(const ScoringParameters&) = delete;
    ScoringParameters& operator=(const ScoringParameters&) = delete;
};

AM* loadModel(int32_t states, int32_t covType, std::vector<char>& image)
{
    AcousticModelSpec spec;
    spec.states = states;
    spec.componentsPerState = 8;
    spec.covType = covType;
    return loadAcousticModelImage(acousticModelRecords(spec), image);
}

void BM_ScoreFrames(benchmark::State& state)
{
    SystemEngineContext context;
    ScoringParameters params;
    std::vector<char> image;
    AM* am = loadModel(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
                       image);
    AMScoringSet* set = AM_NewScoringSet();
    AM_GetScoringFunctions(am, set, 0, 0);
    std::vector<uint8_t> frame(36);
    int16_t value = 0;
    int32_t index = 0;
    const uint32_t allocationsBefore = DVKMem_TotalNumAllocations();
    for (auto _ : state) {
        for (size_t d = 0; d < frame.size(); ++d)
            frame[d] = static_cast<uint8_t>(index * 7 + d * 13);
        AM_NewFrame(am, frame.data(), &value, set, index++, 1);
        benchmark::DoNotOptimize(AM_GetBestCachedScore(am));
        benchmark::DoNotOptimize(AM_GetFrameGarbageScore(am));
        uint32_t crc = 0;
        AM_EndFrame(am, 0, &crc);
    }
    state.counters["states/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)),
        benchmark::Counter::kIsRate);
    state.counters["allocs/frame"] =
        static_cast<double>(DVKMem_TotalNumAllocations() - allocationsBefore) /
        static_cast<double>(state.iterations());
    AM_DeleteScoringSet(set);
    AM_Destroy(am);
}
BENCHMARK(BM_ScoreFrames)->ArgsProduct({{500, 2000}, {2, 4}})->ArgNames({"states", "type"});

constexpr int32_t kStates = 80, kComponents = 64, kDim = 39;

// A model of the English set's form and frames near a component of a random
// state, every other one of silence's (state 0), as pauses come between
// words.
struct EnglishForm {
    std::vector<char> image;
    AM* am = nullptr;
    std::vector<std::vector<uint8_t>> frames;
};

void loadEnglishForm(EnglishForm& e)
{
    AcousticModelSpec spec;
    spec.states = kStates;
    spec.componentsPerState = kComponents;
    spec.dim = kDim;
    spec.covType = 4;
    // A scaling under which every distance stays in range: the loop's
    // bounded pass.
    spec.multiplier = 1;
    spec.rounding = 128;
    spec.shift = 4;
    spec.ceiling = 16383;
    spec.weights.assign(static_cast<size_t>(kStates * kComponents * kDim), 64);
    spec.constants.assign(static_cast<size_t>(kStates * kComponents), 0);
    std::mt19937 random(7);
    for (int32_t i = 0; i < kStates * kComponents * kDim; ++i)
        spec.means.push_back(static_cast<uint8_t>(std::uniform_int_distribution<int>(60, 189)(random)));
    e.am = loadAcousticModelImage(acousticModelRecords(spec), e.image);
    e.frames.assign(64, std::vector<uint8_t>(kDim));
    std::normal_distribution<double> noise(0.0, 6.0);
    for (size_t i = 0; i < e.frames.size(); ++i) {
        std::vector<uint8_t>& f = e.frames[i];
        const uint32_t states = i % 2 == 0 ? 1u : static_cast<uint32_t>(kStates);
        const size_t row = random() % (states * kComponents);
        for (int32_t d = 0; d < kDim; ++d)
            f[static_cast<size_t>(d)] = static_cast<uint8_t>(
                std::clamp(spec.means[row * kDim + static_cast<size_t>(d)] + noise(random), 0.0, 255.0));
    }
}

void BM_LoopScore(benchmark::State& state)
{
    SystemEngineContext context;
    ScoringParameters params;
    EnglishForm e;
    loadEnglishForm(e);
    AM* am = e.am;
    const std::vector<std::vector<uint8_t>>& frames = e.frames;
    AMScoringSet* set = AM_NewScoringSet();
    AM_GetScoringFunctions(am, set, 0, 0);
    if (set->cachedScorer != AM_CalculateScoreCSV || am->distancesInRange == 0) {
        state.SkipWithError("the model is not scored by the loop's bounded pass");
    } else {
        const auto share = static_cast<int32_t>(state.range(0));
        const auto allowance = static_cast<int32_t>(state.range(1));
        int16_t value = 0;
        int32_t index = 0;
        for (auto _ : state) {
            AM_NewFrame(am, frames[static_cast<size_t>(index) % frames.size()].data(), &value, set, index, 1);
            for (int32_t k = 0; k < share; ++k)
                benchmark::DoNotOptimize(AM_GetStateScore(am, (index + 3 * k) % kStates));
            benchmark::DoNotOptimize(AM_GetLoopScore(am, allowance));
            AM_EndFrame(am, index, nullptr);
            ++index;
        }
        state.counters["frames/s"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
    AM_DeleteScoringSet(set);
    AM_Destroy(am);
}
BENCHMARK(BM_LoopScore)->ArgsProduct({{0, 47}, {0, 80, 400}})->ArgNames({"decoder", "allowance"});

} // namespace

void BM_DecoderStates(benchmark::State& state)
{
    SystemEngineContext context;
    ScoringParameters params;
    EnglishForm e;
    loadEnglishForm(e);
    AM* am = e.am;
    AMScoringSet* set = AM_NewScoringSet();
    AM_GetScoringFunctions(am, set, 0, 0);
    const bool throughScorer = state.range(0) != 0;
    int16_t value = 0;
    int32_t index = 0;
    for (auto _ : state) {
        AM_NewFrame(am, e.frames[static_cast<size_t>(index) % e.frames.size()].data(), &value, set, index, 1);
        AMFrameScorer scorer{};
        AM_InitFrameScorer(am, &scorer);
        for (int32_t k = 0; k < 47; ++k) {
            const int32_t s = (index + 3 * k) % kStates;
            if (am->cache[s] != kAMNotComputed)
                continue;
            benchmark::DoNotOptimize(throughScorer ? AM_ScoreState(scorer, s) : AM_GetStateScore(am, s));
        }
        AM_EndFrame(am, index, nullptr);
        ++index;
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    AM_DeleteScoringSet(set);
    AM_Destroy(am);
}
BENCHMARK(BM_DecoderStates)->Arg(0)->Arg(1)->ArgName("scorer");
