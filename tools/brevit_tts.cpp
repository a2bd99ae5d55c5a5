// Speaks a UTF-8 text file with the synthesis voice of a model set, through
// the engine's entry points, into a 16-bit mono WAV file, and says how much
// audio it made, the processor time it took, how long the first sample
// took from the start call and how much of that the start call itself (the
// whole text's front end) took.
//
//   brevit_tts [--rate HZ] [--speed N] MODEL_SET TEXT_FILE OUT.wav
//                                        without --rate, at the voice's own
//                                        rate
//   brevit_tts --write-bench-voice OUT   writes the benchmarks' voice of real
//                                        size as a model set
#include "core/brevit/api/brevit.h"
#include "tools/engine_heap.h"
#include "core/brevit/runtime/dvk_utf8.h"
#include "core/brevit/search/decoder.h"
#include "tests/support/speaking_model_set.h"
#include "tests/support/system_engine_context.h"

#include <sys/resource.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: brevit_tts [--rate HZ] [--speed N] MODEL_SET TEXT_FILE OUT.wav\n"
                 "       (without --rate, at the voice's own rate)\n"
                 "       brevit_tts --write-bench-voice OUT\n");
    return 2;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void put(std::ofstream& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool writeWav(const std::string& path, const std::vector<int16_t>& pcm, int32_t rate)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
    out.write("RIFF", 4);
    put(out, 36 + bytes, 4);
    out.write("WAVEfmt ", 8);
    put(out, 16, 4);
    put(out, 1, 2);  // PCM
    put(out, 1, 2);  // mono
    put(out, static_cast<uint32_t>(rate), 4);
    put(out, static_cast<uint32_t>(rate) * 2, 4);
    put(out, 2, 2);
    put(out, 16, 2);
    out.write("data", 4);
    put(out, bytes, 4);
    for (int16_t s : pcm)
        put(out, static_cast<uint16_t>(s), 2);
    return out.good();
}

int writeBenchVoice(const char* path)
{
    SystemEngineContext context;
    model_set::ModelSetSpec spec = model_set::speakingSet(synthesis_voice::benchVoice());
    // Words the vocabulary lacks get readings of the letter-to-sound tree. A
    // set that only speaks stores one decoder that recognises nothing.
    spec.params.word(992, 1).word(991, 1);
    spec.decoders[0].kind = kDecoderKindDummy;
    spec.decoders[1].present = false;
    if (!model_set::writeFile(path, model_set::image(spec))) {
        std::fprintf(stderr, "brevit_tts: cannot write %s\n", path);
        return 1;
    }
    std::printf("Wrote the benchmark voice to %s.\n", path);
    return 0;
}

constexpr int32_t kEncodingPcm = 4;

// A voice speaks at the rate it was made for and at half of it. The engine
// tells neither, so the usual sound-card rates are tried, highest first, on
// one short word: the first whose start is not refused is its own.
constexpr int32_t kUsualRates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

int32_t ownRate(BrevitEngine* engine)
{
    static const uint16_t kWord[] = {'a', 0};
    for (int32_t rate : kUsualRates) {
        if (Brevit_StartTTSFromTextU(engine, kWord, kEncodingPcm, rate, 100, 0) != EBrevit_NothingToSynthesize) {
            Brevit_StopTTS(engine);
            return rate;
        }
    }
    return 0;
}

// A positive whole number, or 0.
int32_t positive(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value > 0 && value <= INT32_MAX ? static_cast<int32_t>(value) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    int32_t rate = 0, speed = 100;
    int arg = 1;
    if (argc == 3 && std::strcmp(argv[1], "--write-bench-voice") == 0)
        return writeBenchVoice(argv[2]);
    for (; arg + 1 < argc && argv[arg][0] == '-'; arg += 2) {
        int32_t* option = std::strcmp(argv[arg], "--rate") == 0    ? &rate
                          : std::strcmp(argv[arg], "--speed") == 0 ? &speed
                                                                   : nullptr;
        if (option == nullptr || (*option = positive(argv[arg + 1])) == 0)
            return usage();
    }
    if (argc - arg != 3)
        return usage();
    std::ifstream in(argv[arg + 1], std::ios::binary);
    const std::string utf8((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "brevit_tts: cannot read %s\n", argv[arg + 1]);
        return 1;
    }
    std::vector<uint16_t> text(utf8.size() + 1, 0);
    if (!DVKUTF8_ToUnicode(utf8.c_str(), static_cast<int32_t>(text.size()), text.data())) {
        std::fprintf(stderr, "brevit_tts: %s is not UTF-8 text the engine reads\n", argv[arg + 1]);
        return 1;
    }

    const double cpuAtStart = cpuSeconds();
    BrevitAllocator allocator = tool_support::heapAllocator();
    BrevitEngine* engine = nullptr;
    // The engine's file layer looks for a relative name in the suite's own
    // directories, not here.
    std::error_code ec;
    const std::string set = std::filesystem::absolute(argv[arg], ec).string();
    EBrevit result = Brevit_CreateFromBinFile(ec ? argv[arg] : set.c_str(), &allocator, &engine);
    if (result != EBrevit_OK) {
        std::fprintf(stderr, "brevit_tts: no engine from %s (result %d)\n", argv[arg], result);
        return 1;
    }
    int32_t encoding = 0;
    if (Brevit_GetTTSEncoding(engine, &encoding) != EBrevit_OK || encoding == 0) {
        std::fprintf(stderr, "brevit_tts: %s has no synthesis voice\n", argv[arg]);
        Brevit_Destroy(engine, nullptr);
        return 1;
    }
    if (encoding != kEncodingPcm) {
        std::fprintf(stderr, "brevit_tts: the voice in %s speaks vocoded frames (encoding %d), not samples\n",
                     argv[arg], encoding);
        Brevit_Destroy(engine, nullptr);
        return 1;
    }
    if (rate == 0 && (rate = ownRate(engine)) == 0) {
        std::fprintf(stderr, "brevit_tts: the voice in %s speaks at none of the rates from 8000 to 48000 Hz: give --rate\n",
                     argv[arg]);
        Brevit_Destroy(engine, nullptr);
        return 1;
    }
    std::vector<int16_t> pcm;
    // Latency as a caller feels it: from the start call to the first sample.
    const auto started = std::chrono::steady_clock::now();
    double firstSample = -1;
    result = Brevit_StartTTSFromTextU(engine, text.data(), kEncodingPcm, rate, speed, 0);
    const double startCall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    if (result == EBrevit_NothingToSynthesize) {
        // The encoding is the voice's: only the rate can be wrong.
        const int32_t own = ownRate(engine);
        if (own != 0)
            std::fprintf(stderr, "brevit_tts: the voice in %s speaks at %d Hz (or %d Hz), not at %d Hz\n", argv[arg],
                         own, own / 2, rate);
        else
            std::fprintf(stderr, "brevit_tts: the voice in %s does not speak at %d Hz\n", argv[arg], rate);
        Brevit_Destroy(engine, nullptr);
        return 1;
    }
    int16_t block[160];
    for (int32_t done = 0; result == EBrevit_OK && !done;) {
        int32_t n = 0;
        result = Brevit_ProcessTTSPCM(engine, 160, block, &n, &done);
        if (n > 0 && firstSample < 0)
            firstSample = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        pcm.insert(pcm.end(), block, block + n);
    }
    Brevit_Destroy(engine, nullptr);
    const double cpu = cpuSeconds() - cpuAtStart;
    if (result != EBrevit_OK) {
        std::fprintf(stderr, "brevit_tts: speaking stopped with result %d\n", result);
        return 1;
    }
    if (!writeWav(argv[arg + 2], pcm, rate)) {
        std::fprintf(stderr, "brevit_tts: cannot write %s\n", argv[arg + 2]);
        return 1;
    }
    if (pcm.empty()) {
        // Nothing sayable (no words, or only characters the voice leaves out).
        std::printf("Nothing to say in %s: wrote %s with no samples.\n", argv[arg + 1], argv[arg + 2]);
        return 0;
    }
    const double audio = static_cast<double>(pcm.size()) / rate;
    std::printf("Spoke %.2f s of audio in %.3f s of processor time (real-time factor %.4f), the first sample after "
                "%.3f ms (%.3f ms of them in the start call), into %s.\n",
                audio, cpu, audio > 0 ? cpu / audio : 0.0, firstSample, startCall, argv[arg + 2]);
    return 0;
}
