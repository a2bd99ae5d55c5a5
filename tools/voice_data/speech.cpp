/*
 * Makes prompt audio in two stages. speakTexts runs the external synthesis and conversion programs
 * from several threads, reads the raw samples back and trims them. Once every clip is there,
 * chooseMode picks a single AMR mode for all of them from their total frame count, and encodeAmr
 * encodes the clips one by one in that mode. frameCount is shared by both steps, so the size that
 * was budgeted is the size encoded.
 */
#include "tools/voice_data/speech.h"

extern "C" {
#include <opencore-amrnb/interf_enc.h>
}

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

// Makes one shell word. Nothing is special between single quotes but the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string quoted(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The reverse of latin1 in the description parser, as the command line takes UTF-8: 0xE9 becomes
// C3 A9. A line break turns into a space, so the text is spoken as one line.
std::string utf8(const std::string& latin1)
{
    std::string out;
    for (char c : latin1) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out.push_back(c == '\n' ? ' ' : c);
        } else {
            out.push_back(static_cast<char>(0xC0 | u >> 6));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

// Joins the bytes low byte first: 34 12 gives 0x1234, and FF FF gives -1. An odd last byte is
// dropped. A file that can't be opened gives no samples, which speakTexts treats as a failed
// synthesis.
Samples readRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Samples out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return out;
}

} // namespace

std::map<int32_t, Samples> speakTexts(const std::vector<TextEntry>& entries, const PromptVoice& voice,
                                      int32_t jobs, const std::string& workDir,
                                      const std::function<void(size_t, size_t)>& progress)
{
    std::vector<Samples> spoken(entries.size());
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    std::string error;
    auto worker = [&](int32_t slot) {
        // Each worker has its own pair of scratch files and overwrites them for each entry, so
        // threads never share one.
        const std::string wav = workDir + "/prompt_" + std::to_string(slot) + ".wav";
        const std::string raw = workDir + "/prompt_" + std::to_string(slot) + ".raw";
        // The atomic counter hands each index to one worker. After a failure the others finish the
        // entry they are on and take no more.
        for (size_t i = next++; i < entries.size() && !failed; i = next++) {
            // Pauses skip trimQuiet, which would cut pure silence to nothing and make it look like
            // a failure.
            if (entries[i].text == kPauseText) {
                std::lock_guard<std::mutex> guard(lock);
                spoken[i] = Samples(kPauseSamples, 0);
                progress(++done, entries.size());
                continue;
            }
            // The && runs sox only if espeak-ng succeeded, so a WAV file left from an earlier
            // entry isn't converted in its place.
            const std::string command = "espeak-ng -v " + quoted(voice.name) + " -s " + std::to_string(voice.speed) +
                                        " -p " + std::to_string(voice.pitch) + " -w " + quoted(wav) + " " +
                                        quoted(utf8(entries[i].text)) + " 2>/dev/null && sox " + quoted(wav) +
                                        " -D -r 8000 -b 16 -e signed-integer -c 1 -t raw " + quoted(raw) +
                                        " 2>/dev/null";
            Samples samples;
            if (std::system(command.c_str()) == 0)
                samples = trimQuiet(readRaw(raw));
            // The lock serialises the progress calls, so the callback needs no locking of its own.
            // Synthesis runs outside it, in parallel.
            std::lock_guard<std::mutex> guard(lock);
            if (samples.empty()) {
                // Only the first worker to fail stores its message; exchange returns true to later
                // ones.
                if (!failed.exchange(true))
                    error = "prompt " + std::to_string(entries[i].id) + ": no speech from: " + command;
                return;
            }
            spoken[i] = std::move(samples);
            progress(++done, entries.size());
        }
    };
    std::vector<std::thread> threads;
    for (int32_t k = 0; k < std::max(jobs, 1); ++k)
        threads.emplace_back(worker, k);
    // error and spoken are read without the lock below, which is sound only after every worker has
    // ended.
    for (std::thread& t : threads)
        t.join();
    if (failed)
        throw DescriptionError(error);
    std::map<int32_t, Samples> out;
    for (size_t i = 0; i < entries.size(); ++i)
        out[entries[i].id] = std::move(spoken[i]);
    return out;
}

Samples trimQuiet(const Samples& samples)
{
    const int32_t threshold = 300;
    const size_t keep = 480;  // 60 ms at 8 kHz
    size_t first = 0, last = samples.size();
    // Both scans stop at the first sample of 300 or more in size, so a clip with none is returned
    // empty.
    while (first < samples.size() && std::abs(samples[first]) < threshold)
        ++first;
    while (last > first && std::abs(samples[last - 1]) < threshold)
        --last;
    if (first >= last)
        return {};
    // The margin is cut short at the clip's ends: speech starting at sample 1000 keeps from 520,
    // speech starting at 200 keeps from 0.
    first = first > keep ? first - keep : 0;
    last = std::min(samples.size(), last + keep);
    return Samples(samples.begin() + static_cast<std::ptrdiff_t>(first),
                   samples.begin() + static_cast<std::ptrdiff_t>(last));
}

// The order matters: chooseMode walks the list backwards to try the highest rate first.
const std::vector<AmrMode>& amrModes()
{
    // Only the modes the suite's playback takes: it skips the rest of a
    // prompt at the first frame of any other mode, so a prompt in one of
    // them would play as silence.
    static const std::vector<AmrMode> modes = {
        {MR475, 13, "4.75 kbit/s"},
        {MR102, 27, "10.2 kbit/s"},
        {MR122, 32, "12.2 kbit/s"},
    };
    return modes;
}

size_t frameCount(const Samples& samples)
{
    // Rounds up: 160 samples need one frame, 161 need two, none need none.
    return (samples.size() + 159) / 160;
}

AmrMode chooseMode(const std::map<int32_t, Samples>& clips, size_t budget)
{
    size_t frames = 0;
    for (const auto& [id, samples] : clips)
        frames += frameCount(samples);
    const auto& modes = amrModes();
    // For 1000 frames and a budget of 30000 bytes, 12.2 kbit/s needs 32000 and fails, 10.2 needs
    // 27000 and is taken.
    for (auto it = modes.rbegin(); it != modes.rend(); ++it)
        if (frames * static_cast<size_t>(it->frameSize) <= budget)
            return *it;
    throw DescriptionError("the prompts' " + std::to_string(frames) + " frames do not fit " + std::to_string(budget) +
                           " bytes in any AMR mode");
}

std::string encodeAmr(const Samples& samples, const AmrMode& mode)
{
    // The 0 turns discontinuous transmission off, so silence too is coded in full-size frames, as
    // chooseMode assumes. The encoder carries state from frame to frame; a new one per clip keeps
    // clips independent.
    void* encoder = Encoder_Interface_init(0);
    std::string out;
    for (size_t f = 0; f < frameCount(samples); ++f) {
        // The encoder writes into its input: a copy per frame.
        short pcm[160] = {};
        // Samples past the clip's end stay zero: 200 samples give a full frame, then 40 samples
        // and 120 zeros.
        for (size_t i = 0; i < 160 && f * 160 + i < samples.size(); ++i)
            pcm[i] = samples[f * 160 + i];
        unsigned char frame[64];
        const int n = Encoder_Interface_Encode(encoder, static_cast<Mode>(mode.mode), pcm, frame, 0);
        // A negative result adds nothing; promptFileBytes refuses a clip that ends up with no
        // bytes at all.
        out.append(reinterpret_cast<const char*>(frame), static_cast<size_t>(std::max(n, 0)));
    }
    Encoder_Interface_exit(encoder);
    return out;
}
