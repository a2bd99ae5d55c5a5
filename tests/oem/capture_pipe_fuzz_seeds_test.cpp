// The seeds of the capture pipe's fuzz target: streams as a capture writes
// them, and the ways one can go wrong.
#include "platform/media/media_wav.h"
#include "tests/support/fuzz_seed_check.h"
#include "tests/support/wav_fixture.h"

namespace {

std::string header()
{
    return std::string(media::kCaptureWavHeader.begin(), media::kCaptureWavHeader.end());
}

TEST(CapturePipeFuzzSeeds, AreMadeByTheWriters)
{
    const struct {
        const char* name;
        std::string bytes;
    } seeds[] = {
        {"stream", header() + rawBytes(rampSamples(400, -200))},
        {"whole_buffers", header() + rawBytes(rampSamples(320, 7))},
        {"stray_byte", header() + rawBytes(rampSamples(161, 1000)) + "x"},
        {"ordinary_wav", wavImage(rampSamples(170, 3))},
        {"short_header", header().substr(0, 30)},
        {"header_only", header()},
    };
    for (const auto& seed : seeds)
        checkFuzzSeed("oem_capture_pipe", seed.name, seed.bytes);
}

} // namespace
