// Where the time to the first sample goes when a name is read back: the
// committed English voices (the read-back voice joined into the recognition
// set, and the text voice) at the service's 8 kHz, on a short read-back, a
// completion prompt with a long name and number and a text of 203 characters.
// Per text, in milliseconds from the start call: the start call itself
// (the whole text's front end), the first sample, the first 100 ms buffer
// the prompt player takes, the six buffers it fills before it queues any,
// and the whole utterance; with the seconds of audio and the real-time
// factor of the whole.
#include "core/brevit/api/brevit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int32_t kRate = 8000;
constexpr int32_t kBuffer = kRate / 10;  // the prompt player's 100 ms

void* heapAlloc(BrevitAllocator*, uint32_t size) { return std::malloc(size); }
void heapFree(BrevitAllocator*, void* block) { std::free(block); }
uint32_t heapUsableSize(BrevitAllocator*, void*) { return 0; }

struct Voice {
    // The engine keeps the allocator: it lives as long as the engine.
    explicit Voice(const char* path)
    {
        allocator.alloc = heapAlloc;
        allocator.free = heapFree;
        allocator.usableSize = heapUsableSize;
        if (Brevit_CreateFromBinFile(path, &allocator, &engine) != EBrevit_OK)
            std::abort();
    }
    ~Voice() { Brevit_Destroy(engine, nullptr); }
    BrevitAllocator allocator{};
    BrevitEngine* engine = nullptr;
};

Voice& voice(int64_t which)
{
    static Voice joined(MERROWIND_SOURCE_DIR "/data/voice/enus/lvr_enus.bin");
    static Voice text(MERROWIND_SOURCE_DIR "/data/voice/enus/lvt_enus.bin");
    return which == 0 ? joined : text;
}

const char16_t* const kTexts[] = {
    u"Calling Ann Lee.",
    u"Calling Bartholomew Featherstonehaugh-Montgomery on 07912 345678, extension 4451. Is that right?",
    u"Please call Doctor Bartholomew Featherstonehaugh at his office on Wednesday afternoon, then remind Ann "
    u"Lee about the meeting with the accounting team in the second floor conference room tomorrow morning.",
};

double since(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// range(0): 0 the joined voice, 1 the text voice; range(1): the text.
void BM_ReadBackLatency(benchmark::State& state)
{
    BrevitEngine* engine = voice(state.range(0)).engine;
    const auto* text = reinterpret_cast<const uint16_t*>(kTexts[state.range(1)]);
    std::vector<int16_t> block(kBuffer);
    double start = 0, first = 0, buffer = 0, six = 0, whole = 0;
    int64_t samples = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (Brevit_StartTTSFromTextU(engine, text, 4, kRate, 100, 0) != EBrevit_OK)
            std::abort();
        start += since(t0);
        // 160 samples a call, as the tools fetch; the marks fall where the
        // running count first passes them.
        samples = 0;
        bool seenFirst = false, seenBuffer = false, seenSix = false;
        for (int32_t done = 0; !done;) {
            int32_t n = 0;
            if (Brevit_ProcessTTSPCM(engine, 160, block.data(), &n, &done) != EBrevit_OK)
                std::abort();
            samples += n;
            if (!seenFirst && samples > 0)
                seenFirst = true, first += since(t0);
            if (!seenBuffer && (samples >= kBuffer || done))
                seenBuffer = true, buffer += since(t0);
            if (!seenSix && (samples >= 6 * kBuffer || done))
                seenSix = true, six += since(t0);
        }
        whole += since(t0);
    }
    const auto avg = benchmark::Counter::kAvgIterations;
    state.counters["start_ms"] = benchmark::Counter(start, avg);
    state.counters["first_ms"] = benchmark::Counter(first, avg);
    state.counters["buf1_ms"] = benchmark::Counter(buffer, avg);
    state.counters["buf6_ms"] = benchmark::Counter(six, avg);
    state.counters["whole_ms"] = benchmark::Counter(whole, avg);
    const double audio = static_cast<double>(samples) / kRate;
    state.counters["audio_s"] = audio;
    state.counters["rtf"] = benchmark::Counter(whole / 1000 / audio, avg);
    state.SetLabel(std::string(state.range(0) == 0 ? "joined" : "text") +
                   (state.range(1) == 0 ? " short" : state.range(1) == 1 ? " completion" : " 200 chars"));
}
BENCHMARK(BM_ReadBackLatency)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

} // namespace
