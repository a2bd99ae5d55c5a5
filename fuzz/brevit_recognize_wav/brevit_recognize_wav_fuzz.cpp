// The recogniser tool's WAV reader over any bytes: it accepts or refuses,
// says why it refuses, and gives no more samples than the image holds.
#include "tools/brevit_recognize/recognizer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<int16_t> samples;
    std::string error;
    const bool read = parseWav8k(bytes, "input", samples, error);
    // A refusal says why; an accepted image holds its samples.
    if (read == !error.empty() || (!read && !samples.empty()) || 2 * samples.size() > size)
        std::abort();
    return 0;
}
