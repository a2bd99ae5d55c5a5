#include "tools/brevit_train/speech.h"

#include "core/brevit/frontend/fe.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

// Single quotes around an argument for /bin/sh.
std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

bool transcribe(const std::string& workDir, const std::string& language, const std::vector<std::string>& lines,
                std::vector<std::string>& out)
{
    const std::string input = workDir + "/transcribe_" + language + ".txt";
    const std::string output = workDir + "/transcribe_" + language + ".out";
    {
        std::ofstream f(input);
        // A full stop ends a clause, so each line answers on a line of its own.
        for (const std::string& line : lines)
            f << line << ".\n";
    }
    const std::string command = "espeak-ng -q -x -v " + quoted(language) + " -f " + quoted(input) + " > " +
                                quoted(output) + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return false;
    std::ifstream in(output);
    std::string line;
    out.clear();
    while (std::getline(in, line))
        out.push_back(line);
    return out.size() == lines.size();
}

bool synthesize(const std::vector<SynthesisJob>& jobs, int32_t parallel, const std::string& workDir,
                const std::function<void(size_t, size_t)>& progress, std::string& error)
{
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    auto worker = [&](int32_t slot) {
        const std::string raw = workDir + "/synth_" + std::to_string(slot) + ".wav";
        for (size_t i = next++; i < jobs.size() && !failed; i = next++) {
            const SynthesisJob& job = jobs[i];
            // sox without dither (-D): the same audio every run.
            const std::string command =
                "espeak-ng -v " + quoted(job.voice.name) + " -s " + std::to_string(job.voice.speed) + " -p " +
                std::to_string(job.voice.pitch) + " -w " + quoted(raw) + " " + quoted(job.text) +
                " 2>/dev/null && sox " + quoted(raw) + " -D -r 8000 -b 16 -e signed-integer -c 1 " +
                quoted(job.wav) + " 2>/dev/null";
            if (std::system(command.c_str()) != 0) {
                std::lock_guard<std::mutex> guard(lock);
                if (!failed.exchange(true))
                    error = "failed: " + command;
                return;
            }
            const size_t finished = ++done;
            std::lock_guard<std::mutex> guard(lock);
            progress(finished, jobs.size());
        }
    };
    std::vector<std::thread> threads;
    for (int32_t k = 0; k < std::max(parallel, 1); ++k)
        threads.emplace_back(worker, k);
    for (std::thread& t : threads)
        t.join();
    return !failed;
}

std::vector<int16_t> readWav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return samples;
    auto le32 = [&](size_t at) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k)
            v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(k)]);
        return v;
    };
    bool pcm16 = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = le32(at + 4);
        const size_t body = at + 8;
        if (bytes.compare(at, 4, "fmt ") == 0 && size >= 16 && body + 16 <= bytes.size())
            pcm16 = (le32(body) & 0xFFFF) == 1 && (le32(body) >> 16) == 1 && (le32(body + 12) >> 16) == 16;
        if (bytes.compare(at, 4, "data") == 0 && pcm16) {
            const size_t n = std::min<size_t>(size, bytes.size() - body) / 2;
            samples.resize(n);
            for (size_t i = 0; i < n; ++i)
                samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[body + 2 * i]) |
                                                  static_cast<uint8_t>(bytes[body + 2 * i + 1]) << 8);
            return samples;
        }
        at = body + size + (size & 1);
    }
    return samples;
}

std::vector<uint8_t> frontEndFrames(FE* fe, const std::vector<int16_t>& samples, int32_t& count)
{
    const int32_t shift = FE_GetNumberSamplesInShift(fe);
    const auto dim = static_cast<size_t>(FE_GetFeatureDim(fe));
    std::vector<uint8_t> frames, frame(dim);
    uint16_t info[2];
    count = 0;
    auto drain = [&] {
        int32_t status;
        while ((status = FE_GetNextFrame(fe, frame.data(), info)) == kFEStatusSpeech || status == kFEStatusNoSpeech) {
            frames.insert(frames.end(), frame.begin(), frame.end());
            ++count;
        }
    };
    FE_StartUtterance(fe, 0);
    for (size_t at = 0; at + static_cast<size_t>(shift) <= samples.size(); at += static_cast<size_t>(shift)) {
        FE_FeedSamples(fe, &samples[at]);
        drain();
    }
    FE_EndUtterance(fe);
    drain();
    return frames;
}
