// Gaussians scored per second by each state kernel, on one random set per
// storage form: 64 states of 1, 4 or 8 components, 12, 24 or 36 dimensions
// as the kernel allows. The weighted-distance kernels run once per vector
// level the machine has (second argument: 0 scalar, 1 SSE2, 2 AVX2, 3
// AVX-512, whose grouped kernel scores the models with grouped components).
#include "core/brevit/acoustic/am_kernels.h"
#include "core/brevit/acoustic/am_simd.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/support/acoustic_gaussian_set.h"
#include "tests/support/acoustic_model_image.h"
#include "tests/support/system_engine_context.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Times single state kernels on synthetic models. Each benchmark pairs a Form with a kernel and a
// dimension and hands them to run, which draws a random Gaussian set, turns it into a model image,
// loads it, sets one frame and then calls the kernel for all 64 states in every iteration. The
// form fixes the storage and value ranges, so it has to suit the kernel it is paired with. run
// also touches two process-wide settings, the global parameter block and the vector level, which
// later benchmarks share.
constexpr int32_t kStates = 64;

// Holds the image buffer beside the model, so the buffer is still alive while the kernels run and
// when run destroys the model.
struct Loaded {
    std::vector<char> image;
    AM* am = nullptr;
};

struct Form {
    const char* name;
    GaussianForm form;
    uint32_t maxValue;
    uint32_t maxWeight;
    int32_t covType;
    bool threshold;
};

void run(benchmark::State& state, const Form& form, AMStateKernel kernel, int32_t dim)
{
    SystemEngineContext context;
    BrevitGlobalParameters params = {};
    params.words[kBrevitParamScoreTurtleFormat] = 1;
    // The block lives on this stack frame, so the old pointer must be put back on each way out, or
    // the global would dangle.
    BrevitGlobalParameters* previous = gpBrevitGlobalParameters;
    gpBrevitGlobalParameters = &params;
    std::mt19937 random(5);
    const int32_t components = static_cast<int32_t>(state.range(0));
    GaussianSet set = makeGaussianSet(random, dim, form.maxValue, form.maxWeight, 1000, kStates);
    // Gives each state the same number of rows. State s owns rows s * components up to the next
    // offset: with 4 components state 2 owns rows 8 to 11, and the closing offset is 256.
    set.offsets.clear();
    for (int32_t s = 0; s <= kStates; ++s)
        set.offsets.push_back(static_cast<uint32_t>(s * components));
    // The row count must equal the last offset. Surplus rows are cut and lacking ones repeat row
    // 0; weights and constants take their size from means, so means is resized first.
    set.means.resize(static_cast<size_t>(kStates * components), set.means[0]);
    set.weights.resize(set.means.size(), set.weights[0]);
    set.constants.resize(set.means.size(), 0);
    AcousticModelSpec spec = gaussianModelSpec(set, form.form, form.threshold, form.covType);
    spec.partialThreshold = 1 << 20;
    Loaded loaded;
    loaded.am = loadAcousticModelImage(acousticModelRecords(spec), loaded.image);
    // Half the form's largest value stays within its range: 31 gives 15, 255 gives 127.
    std::vector<uint8_t> x(static_cast<size_t>(dim), static_cast<uint8_t>(form.maxValue / 2));
    const int16_t value = 0;
    AM_NewFrame(loaded.am, x.data(), &value, nullptr, 0, 1);
    // A negative argument asks for the machine's highest level.
    const int32_t level = state.range(1) < 0 ? AMSimd_MaxLevel() : static_cast<int32_t>(state.range(1));
    // A level other than the one asked for would put its speed under the wrong label, so the run
    // is skipped.
    if (AMSimd_SetLevel(level) != level) {
        state.SkipWithError("vector level not on this machine");
        AM_Destroy(loaded.am);
        gpBrevitGlobalParameters = previous;
        return;
    }
    for (auto _ : state)
        for (int32_t s = 0; s < kStates; ++s)
            benchmark::DoNotOptimize(kernel(loaded.am, s));
    // One iteration scores each component of each state once: 8 components make 512 Gaussians.
    state.counters["gaussians/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kStates * components, benchmark::Counter::kIsRate);
    AMSimd_SetLevel(AMSimd_MaxLevel());
    AM_Destroy(loaded.am);
    gpBrevitGlobalParameters = previous;
}

const Form kWords{"u16", GaussianForm::Words16, 255, 255, 4, false};
// Weights past 2^15 keep the weighted kernels off the multiply-add form.
const Form kWideWords{"u16 wide", GaussianForm::Words16, 255, 0xFFFF, 4, false};
const Form kBytes{"byte", GaussianForm::Bytes, 255, 255, 4, false};
const Form kFourBit{"4-bit", GaussianForm::FourBit, 15, 15, 4, false};
const Form kHare{"hare", GaussianForm::TurtleHare, 31, 31, 4, false};
const Form kIp{"ip", GaussianForm::InnerProduct, 127, 0, 5, false};
const Form kIp4{"ip4", GaussianForm::InnerProduct4Bit, 15, 0, 5, false};
const Form kLap{"lap", GaussianForm::LaplacianWords, 15, 4, 4, false};

// The body ends without a semicolon, which the line using the macro supplies. The -1 selects the
// highest vector level.
#define KERNEL_BENCH(label, form, kernel, dim)                                         \
    void label(benchmark::State& state) { run(state, form, kernel, dim); }           \
    BENCHMARK(label)->Args({1, -1})->Args({4, -1})->Args({8, -1})
// Crosses three component counts with levels 0 to 2, nine runs for each label.
#define VECTOR_KERNEL_BENCH(label, form, kernel, dim)                                  \
    void label(benchmark::State& state) { run(state, form, kernel, dim); }           \
    BENCHMARK(label)->ArgsProduct({{1, 4, 8}, {0, 1, 2}})

VECTOR_KERNEL_BENCH(BM_CSV_36, kWords, AM_CalculateScoreCSV, 36);
VECTOR_KERNEL_BENCH(BM_CSV_12, kWords, AM_CalculateScoreCSV, 12);
// The English set's shape: 39 dimensions, 64 components a state.
void BM_CSV_39(benchmark::State& state) { run(state, kWords, AM_CalculateScoreCSV, 39); }
BENCHMARK(BM_CSV_39)->ArgsProduct({{8, 32, 64}, {0, 1, 2, 3}});
// The same with weights past 2^15: the plain vector form.
void BM_CSV_39_WideWeights(benchmark::State& state) { run(state, kWideWords, AM_CalculateScoreCSV, 39); }
BENCHMARK(BM_CSV_39_WideWeights)->ArgsProduct({{8, 32}, {0, 1, 2, 3}});
VECTOR_KERNEL_BENCH(BM_CSVByte_24, kBytes, AM_CalculateScoreCSVByte, 24);
VECTOR_KERNEL_BENCH(BM_CSVByte36, kBytes, AM_CalculateScoreCSVByte36, 36);
KERNEL_BENCH(BM_CSV4B_24, kFourBit, AM_CalculateScoreCSV4B, 24);
// This and the next benchmark share form, dimension and seed, so both kernels score the same
// Gaussians.
KERNEL_BENCH(BM_Turtle_36, kHare, AM_CalculateScoreCSVInnerProductTurtle, 36);
KERNEL_BENCH(BM_Hare_36, kHare, AM_CalculateScoreCSVInnerProductHare, 36);
KERNEL_BENCH(BM_InnerProduct24, kIp, AM_CalculateScoreScalarCovInnerProduct24EvenSimple, 24);
KERNEL_BENCH(BM_InnerProduct36, kIp, AM_CalculateScoreScalarCovInnerProduct36Simple, 36);
KERNEL_BENCH(BM_InnerProduct4B_24, kIp4, AM_CalculateScoreScalarCovInnerProduct24Even4BNonEst, 24);
KERNEL_BENCH(BM_LaplacianWords_24, kLap, AM_CalculateLaplacianCSVInnerProduct24Even4B, 24);

} // namespace
