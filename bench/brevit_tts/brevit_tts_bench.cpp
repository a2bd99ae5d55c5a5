// Speech from the engine's entry points on a voice of real size (D 25, S 5,
// 16 kHz, 1,280 tied states a model): µs per frame of the whole path and of
// the driver and the waveform generator alone (the optimiser is the rest),
// the real-time factor over a 98-word text, the time from the start call to
// the first sample of a 10-word sentence, and each 100 KB input from the
// start call to its first sample (or to done when nothing is spoken).
#include "bench/support/bench_root.h"
#include "bench/support/tts_bench_text.h"
#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_create.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "core/brevit/synthesis/cep_sample_wrapper.h"
#include "core/brevit/synthesis/cep_to_sample_fix.h"
#include "core/brevit/synthesis/cep_tts.h"
#include "tests/support/speaking_model_set.h"
#include "tests/support/system_engine_context.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRate = 16000;

struct Voice {
    Voice()
    {
        model_set::ModelSetSpec spec = model_set::speakingSet(synthesis_voice::benchVoice());
        // Words the vocabulary lacks get readings of the letter-to-sound tree.
        spec.params.word(992, 1).word(991, 1);
        const std::string image = model_set::image(spec);
        DVKTar* set = DVKTar_OpenForMemoryMappedRead(static_cast<uint32_t>(image.size()), image.data());
        if (set == nullptr || BrevitPriv_CreateFromArchive(set, DVKMem_GetMemoryAllocator(), &engine) != EBrevit_OK)
            std::abort();
        DVKTar_Close(set);
    }
    ~Voice() { Brevit_Destroy(engine, nullptr); }

    bool start(const std::u16string& text)
    {
        return Brevit_StartTTSFromTextU(engine, reinterpret_cast<const uint16_t*>(text.c_str()), 4, kRate, 100,
                                        0) == EBrevit_OK;
    }
    // Fetches 160 samples a call; stops at the first sample when asked. The
    // samples fetched.
    int64_t fetch(bool firstOnly)
    {
        int64_t samples = 0;
        for (;;) {
            int32_t n = 0, done = 0;
            if (Brevit_ProcessTTSPCM(engine, 160, block, &n, &done) != EBrevit_OK)
                return samples;
            samples += n;
            if (done || (firstOnly && samples > 0))
                return samples;
        }
    }

    SystemEngineContext context;
    BrevitEngine* engine = nullptr;
    int16_t block[160];
};

Voice& voice()
{
    benchRoot();
    static Voice v;
    return v;
}

int32_t hop()
{
    const auto* tts = reinterpret_cast<CepTTS*>(voice().engine->synthesis);
    return reinterpret_cast<const CepToSampleFix*>(tts->sampleWrapper->generator)->hop;
}

void BM_SpeakText(benchmark::State& state)
{
    Voice& v = voice();
    const std::u16string text = wordsText(98, true);
    int64_t samples = 0;
    for (auto _ : state) {
        if (!v.start(text))
            std::abort();
        samples = v.fetch(false);
    }
    const double frames = static_cast<double>(samples) / hop();
    state.counters["audio_s"] = static_cast<double>(samples) / kRate;
    state.counters["us_per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate |
                                                                    benchmark::Counter::kInvert,
                                                        benchmark::Counter::OneK::kIs1000);
    state.counters["rtf"] = benchmark::Counter(static_cast<double>(samples) / kRate,
                                               benchmark::Counter::kIsIterationInvariantRate |
                                                   benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpeakText)->Unit(benchmark::kMillisecond);

// The driver alone: every frame's states and voicing, no waveform.
void BM_DriverFrames(benchmark::State& state)
{
    Voice& v = voice();
    auto* tts = reinterpret_cast<CepTTS*>(v.engine->synthesis);
    const std::u16string text = wordsText(98, true);
    int64_t frames = 0;
    for (auto _ : state) {
        if (!v.start(text))
            std::abort();
        frames = 0;
        CepTTSFrame frame{};
        DVKErr_Protect([&] {
            while (CepTTS_StepFrame(tts, &frame) == 1)
                ++frames;
        });
        Brevit_StopTTS(v.engine);
    }
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["us_per_frame"] = benchmark::Counter(static_cast<double>(frames),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert,
                                                        benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_DriverFrames)->Unit(benchmark::kMillisecond);

// The waveform generator alone: one voiced frame after another.
void BM_VocoderFrames(benchmark::State& state)
{
    Voice& v = voice();
    auto* tts = reinterpret_cast<CepTTS*>(v.engine->synthesis);
    CepSampleWrapper* wrapper = tts->sampleWrapper;
    const auto* g = reinterpret_cast<const CepToSampleFix*>(wrapper->generator);
    std::vector<int32_t> c(static_cast<size_t>(g->cepstralLength), 0);
    c[0] = 1 << 20;
    for (size_t k = 1; k < c.size(); ++k)
        c[k] = static_cast<int32_t>((k % 2 ? 1 : -1) * (3000 >> (k / 4)));
    std::vector<int16_t> out(static_cast<size_t>(g->hop));
    if (CepSampleWrapper_StartUtterance(wrapper, kRate, 5) != 1)
        std::abort();
    for (auto _ : state) {
        CepSampleWrapper_GeneratePCM(wrapper, 19777, c.data(), 2, g->hop, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["us_per_frame"] =
        benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
}
BENCHMARK(BM_VocoderFrames);

void BM_FirstSampleLatency(benchmark::State& state)
{
    Voice& v = voice();
    const std::u16string sentence = wordsText(10, false);
    for (auto _ : state) {
        if (!v.start(sentence) || v.fetch(true) == 0)
            std::abort();
        Brevit_StopTTS(v.engine);
    }
}
BENCHMARK(BM_FirstSampleLatency)->Unit(benchmark::kMillisecond);

void BM_BigInputToFirstSample(benchmark::State& state)
{
    Voice& v = voice();
    const std::u16string text = bigInput(static_cast<int32_t>(state.range(0)));
    int64_t samples = 0;
    for (auto _ : state) {
        samples = v.start(text) ? v.fetch(true) : 0;
        Brevit_StopTTS(v.engine);
    }
    state.counters["spoken"] = samples > 0 ? 1 : 0;
}
BENCHMARK(BM_BigInputToFirstSample)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
