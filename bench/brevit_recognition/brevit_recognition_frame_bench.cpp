// Frame steps of a recognition pass (filled in with the pass).
#include <benchmark/benchmark.h>

static void BM_Placeholder(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(BM_Placeholder);
