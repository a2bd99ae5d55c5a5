// Speech in pink noise, the same samples on every run and machine: the
// noise comes from a fixed-seed integer generator summed over octaves
// (Voss-McCartney), so nothing depends on a library's random numbers.
// The SNR is measured as the benches and the trainer measure it: against
// the mean power of the 20 ms frames within 30 dB of the loudest.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The mean power of the 20 ms frames (8 kHz) within 30 dB of the loudest.
inline double activeSpeechPower(const std::vector<int16_t>& samples)
{
    constexpr size_t kFrame = 160;
    std::vector<double> powers;
    for (size_t start = 0; start + kFrame <= samples.size(); start += kFrame) {
        double sum = 0.0;
        for (size_t i = start; i < start + kFrame; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        powers.push_back(sum / kFrame);
    }
    if (powers.empty())
        return 0.0;
    const double floor = *std::max_element(powers.begin(), powers.end()) * 1e-3;
    double sum = 0.0;
    size_t count = 0;
    for (double p : powers)
        if (p >= floor) {
            sum += p;
            ++count;
        }
    return sum / static_cast<double>(count);
}

// `count` samples of pink noise (power falling 3 dB an octave over twelve
// octaves), in roughly -1 .. 1.
inline std::vector<double> pinkNoise(size_t count, uint32_t seed)
{
    uint32_t state = seed != 0 ? seed : 1;
    auto uniform = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    };
    constexpr int kRows = 12;
    double rows[kRows];
    double sum = 0.0;
    for (double& row : rows) {
        row = uniform();
        sum += row;
    }
    std::vector<double> noise(count);
    for (size_t i = 0; i < count; ++i) {
        // Row k changes every 2^k samples, one row a sample.
        const size_t k = std::min<size_t>(static_cast<size_t>(__builtin_ctzll(i + 1)), kRows - 1);
        sum -= rows[k];
        rows[k] = uniform();
        sum += rows[k];
        noise[i] = (sum + uniform()) / (kRows + 1);
    }
    return noise;
}

// A seed from a text (FNV-1a), so each utterance has its own noise.
inline uint32_t noiseSeed(const std::string& text)
{
    uint32_t h = 2166136261u;
    for (unsigned char c : text)
        h = (h ^ c) * 16777619u;
    return h;
}

// `speech` with pink noise added at `snrDb` below its active power.
inline std::vector<int16_t> inPinkNoise(const std::vector<int16_t>& speech, double snrDb, uint32_t seed)
{
    const std::vector<double> noise = pinkNoise(speech.size(), seed);
    double noisePower = 0.0;
    for (double n : noise)
        noisePower += n * n;
    noisePower /= static_cast<double>(std::max<size_t>(noise.size(), 1));
    if (noisePower <= 0.0)
        return speech;
    const double gain = std::sqrt(activeSpeechPower(speech) / noisePower * std::pow(10.0, -snrDb / 10.0));
    std::vector<int16_t> out(speech.size());
    for (size_t i = 0; i < speech.size(); ++i)
        out[i] = static_cast<int16_t>(std::clamp(std::floor(speech[i] + noise[i] * gain + 0.5), -32768.0, 32767.0));
    return out;
}
