/*
 * Turns text into training material with outside programs run through the shell, and turns the
 * audio into feature frames with the engine's own front end. transcribe and festivalSegments write
 * a text or script to the work directory, run one command and read back one line per input line.
 * synthesize shares out the missing WAV files among threads; readWav and frontEndFrames then take
 * a finished file to samples and frames. The working files are named by language, voice or thread
 * slot alone, so calls of one function on the same directory have to follow one another.
 */
#include "tools/brevit_train/speech.h"

#include "core/brevit/frontend/fe.h"
#include "core/brevit/frontend/fe_fix_parts.h"
#include "core/brevit/frontend/frequency_warp.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

// Single quotes around an argument for /bin/sh.
std::string shellQuoted(const std::string& s)
{
    std::string out = "'";
    // A quote inside the text closes the string, adds an escaped quote and opens it again: it's
    // becomes 'it'\''s'. No other character is special to the shell between single quotes.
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
        // The stream has a block of its own so that it is closed, and its text written out, before
        // the command reads the file.
        std::ofstream f(input);
        // A full stop ends a clause, so each line answers on a line of its own.
        for (const std::string& line : lines)
            f << line << ".\n";
    }
    const std::string command = "espeak-ng -q -x -v " + shellQuoted(language) + " -f " + shellQuoted(input) + " > " +
                                shellQuoted(output) + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return false;
    std::ifstream in(output);
    std::string line;
    out.clear();
    while (std::getline(in, line))
        out.push_back(line);
    // Entry i of out belongs to lines[i] only when the counts agree. On a mismatch out still holds
    // what was read, so the result has to be checked before out is used.
    return out.size() == lines.size();
}

namespace {

// festival's Scheme string: backslashes and double quotes escaped.
std::string schemeString(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        // The backslash goes in front of the character, so say "hi" is written as "say \"hi\"" and
        // the inner quotes do not end the Scheme string.
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

bool festivalSegments(const std::string& workDir, const std::string& voice, const std::vector<std::string>& lines,
                      std::vector<std::string>& out)
{
    const std::string script = workDir + "/segments_" + voice + ".scm";
    const std::string output = workDir + "/segments_" + voice + ".out";
    {
        std::ofstream f(script);
        // The modules of utt.synth up to the waveform: the segments are
        // final after the post-lexical rules. Each line is marked, since
        // festival may print its own messages too.
        f << "(voice_" << voice << ")\n"
          << "(define (segments text)\n"
             "  (let ((utt (eval (list 'Utterance 'Text text))))\n"
             "    (Initialize utt) (Text utt) (Token_POS utt) (Token utt) (POS utt) (Phrasify utt)\n"
             "    (Word utt) (Pauses utt) (Intonation utt) (PostLex utt)\n"
             "    (format t \"segments:\")\n"
             "    (mapcar (lambda (w)\n"
             "              (format t \" |\")\n"
             "              (mapcar (lambda (syl) (mapcar (lambda (s) (format t \" %s\" (item.name s)))\n"
             "                                            (item.daughters syl)))\n"
             "                      (item.daughters (item.relation w 'SylStructure))))\n"
             "            (utt.relation.items utt 'Word))\n"
             "    (format t \"\\n\")))\n";
        for (const std::string& line : lines)
            f << "(segments " << schemeString(line + ".") << ")\n";
    }
    const std::string command = "festival -b " + shellQuoted(script) + " > " + shellQuoted(output) + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return false;
    std::ifstream in(output);
    std::string line;
    // The line "segments: | hh ax | w er l d" loses this mark and becomes "hh ax | w er l d". An
    // utterance without words prints a bare "segments:", which lacks the bar and gives an empty
    // string, so the line count still holds.
    const std::string mark = "segments: | ";
    out.clear();
    while (std::getline(in, line))
        if (line.rfind("segments:", 0) == 0)
            out.push_back(line.rfind(mark, 0) == 0 ? line.substr(mark.size()) : std::string());
    return out.size() == lines.size();
}

namespace {

// A batch: consecutive jobs of one festival voice, or one espeak-ng job.
struct Batch {
    size_t first = 0, count = 1;
};

// Only neighbours are joined, so jobs sorted by voice make the fullest batches: 90 alike in a row
// give 40, 40 and 10. Name, speed and pitch must all match because the script sets them once for
// the whole batch; text, effects and output may differ.
std::vector<Batch> batchesOf(const std::vector<SynthesisJob>& jobs)
{
    constexpr size_t kFestivalBatch = 40;
    std::vector<Batch> batches;
    for (size_t i = 0; i < jobs.size();) {
        Batch b{i, 1};
        if (jobs[i].voice.festival())
            while (b.count < kFestivalBatch && i + b.count < jobs.size() &&
                   jobs[i + b.count].voice.name == jobs[i].voice.name && jobs[i + b.count].voice.speed == jobs[i].voice.speed &&
                   jobs[i + b.count].voice.pitch == jobs[i].voice.pitch)
                ++b.count;
        batches.push_back(b);
        i += b.count;
    }
    return batches;
}

// sox without dither (-D): the same audio every run. Written aside and
// renamed, so a file that exists is whole (a work directory kept with
// --work is reused: its speech is not made again).
std::string toEightKilohertz(const std::string& from, const SynthesisJob& job)
{
    // The temporary name still ends in .wav, since sox picks the output format from the extension.
    // It lies beside the final file, so mv is a plain rename.
    const std::string part = job.wav + ".part.wav";
    // The effects go in unquoted on purpose: "tempo 1.08" has to reach sox as two arguments. The
    // paths are quoted.
    return "sox " + shellQuoted(from) + " -D -r 8000 -b 16 -e signed-integer -c 1 " + shellQuoted(part) +
           (job.effects.empty() ? std::string() : " " + job.effects) + " 2>/dev/null && mv " + shellQuoted(part) + " " +
           shellQuoted(job.wav);
}

} // namespace

bool synthesize(const std::vector<SynthesisJob>& jobs, int32_t parallel, const std::string& workDir,
                const std::function<void(size_t, size_t)>& progress, std::string& error)
{
    std::vector<SynthesisJob> todo;
    for (const SynthesisJob& job : jobs)
        if (!std::filesystem::exists(job.wav))
            todo.push_back(job);
    const std::vector<Batch> batches = batchesOf(todo);
    const size_t reused = jobs.size() - todo.size();
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    auto worker = [&](int32_t slot) {
        // Each thread has its own stem, so its script and raw audio are never overwritten by
        // another thread of this call.
        const std::string stem = workDir + "/synth_" + std::to_string(slot);
        // Threads take the next batch from a shared counter. After a failure no new batch is
        // started, but those already running finish.
        for (size_t b = next++; b < batches.size() && !failed; b = next++) {
            const Batch& batch = batches[b];
            const SynthesisJob& first = todo[batch.first];
            std::string command;
            if (first.voice.festival()) {
                std::string script = stem + ".scm";
                {
                    std::ofstream f(script);
                    // For a festival voice speed is a stretch of the durations in percent: 120
                    // gives 1.2, slower speech. For espeak-ng the same field goes to -s, where a
                    // larger number is faster.
                    f << "(voice_" << first.voice.festivalVoice() << ")\n"
                      << "(Parameter.set 'Duration_Stretch " << first.voice.speed / 100.0 << ")\n";
                    // A diphone voice's intonation targets another mean f0,
                    // its spread scaled with it: the same speaker at another
                    // pitch.
                    if (first.voice.pitch > 0)
                        f << "(set! int_lr_params (list (list 'target_f0_mean " << first.voice.pitch << ")"
                          << " (list 'target_f0_std (* " << first.voice.pitch
                          << " (/ (cadr (assoc 'target_f0_std int_lr_params))"
                             " (cadr (assoc 'target_f0_mean int_lr_params)))))"
                             " (assoc 'model_f0_mean int_lr_params) (assoc 'model_f0_std int_lr_params)))\n";
                    // Wave k of the script belongs to job batch.first + k; the conversion commands
                    // below rely on the same numbering.
                    for (size_t k = 0; k < batch.count; ++k)
                        f << "(utt.save.wave (utt.synth (Utterance Text " << schemeString(todo[batch.first + k].text + ".")
                          << ")) " << schemeString(stem + "_" + std::to_string(k) + ".wav") << " 'riff)\n";
                }
                command = "festival -b " + shellQuoted(script) + " >/dev/null 2>&1";
                // The steps are chained with &&, so the first that fails stops the batch. Jobs
                // converted before it keep their finished files, and a later run finds them and
                // leaves them out.
                for (size_t k = 0; k < batch.count; ++k)
                    command += " && " + toEightKilohertz(stem + "_" + std::to_string(k) + ".wav", todo[batch.first + k]);
            } else {
                const std::string raw = stem + ".wav";
                command = "espeak-ng -v " + shellQuoted(first.voice.name) + " -s " + std::to_string(first.voice.speed) +
                          " -p " + std::to_string(first.voice.pitch) + " -w " + shellQuoted(raw) + " " + shellQuoted(first.text) +
                          " 2>/dev/null && " + toEightKilohertz(raw, first);
            }
            if (std::system(command.c_str()) != 0) {
                std::lock_guard<std::mutex> guard(lock);
                // Several threads may fail at once; exchange under the lock lets only the first
                // write its command to error.
                if (!failed.exchange(true))
                    error = "failed: " + command;
                return;
            }
            const size_t finished = reused + (done += batch.count);
            // The lock makes the progress calls come one at a time, though from the worker
            // threads. A festival batch is reported once, when all its files are made.
            std::lock_guard<std::mutex> guard(lock);
            progress(finished, jobs.size());
        }
    };
    std::vector<std::thread> threads;
    // At least one thread runs, even when parallel is 0 or negative.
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
    // Reads four bytes, lowest first; the caller checks that they are within the file.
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
        // One 32-bit read covers two fields: the low half of the first is the format (1, PCM), its
        // high half the channels (1), and the high half of the last is the bits per sample (16).
        // The sample rate is not checked.
        if (bytes.compare(at, 4, "fmt ") == 0 && size >= 16 && body + 16 <= bytes.size())
            pcm16 = (le32(body) & 0xFFFF) == 1 && (le32(body) >> 16) == 1 && (le32(body + 12) >> 16) == 16;
        if (bytes.compare(at, 4, "data") == 0 && pcm16) {
            // A size larger than what the file holds is cut to the bytes present, and an odd last
            // byte is dropped: 7 bytes give 3 samples.
            const size_t n = std::min<size_t>(size, bytes.size() - body) / 2;
            samples.resize(n);
            for (size_t i = 0; i < n; ++i)
                samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[body + 2 * i]) |
                                                  static_cast<uint8_t>(bytes[body + 2 * i + 1]) << 8);
            return samples;
        }
        // RIFF chunks are padded to an even length, so after a chunk of 5 bytes the next starts 6
        // bytes on.
        at = body + size + (size & 1);
    }
    return samples;
}

bool setFrontEndWarp(FE* fe, double factor)
{
    // Below the break the axis scales; the break sits under the filter
    // bank's top (3500 Hz), so even a factor of 1.15 keeps some of the
    // band above the warped break.
    constexpr int32_t kBreakHz = 3000;
    FrequencyWarp* warp = FEFix_Of(fe)->sampleStage->warp;
    // The factor is passed in units of 1/4096: 1.15 becomes 4710.
    return FrequencyWarp_SetLinearFactor(warp, static_cast<int32_t>(std::lround(factor * 4096)), kBreakHz) != 0;
}

std::vector<uint8_t> frontEndFrames(FE* fe, const std::vector<int16_t>& samples, int32_t& count,
                                    std::vector<uint8_t>* speech, double warp)
{
    const int32_t shift = FE_GetNumberSamplesInShift(fe);
    const auto dim = static_cast<size_t>(FE_GetFeatureDim(fe));
    std::vector<uint8_t> frames, frame(dim);
    uint16_t info[2];
    count = 0;
    // Takes frames until the front end answers with neither speech nor no-speech, since one feed
    // may yield none or several. The speech flags are appended, not replaced, so speech has to
    // come in empty for flag i to match frame i.
    auto drain = [&] {
        int32_t status;
        while ((status = FE_GetNextFrame(fe, frame.data(), info)) == kFEStatusSpeech || status == kFEStatusNoSpeech) {
            frames.insert(frames.end(), frame.begin(), frame.end());
            if (speech != nullptr)
                speech->push_back(status == kFEStatusSpeech);
            ++count;
        }
    };
    // Each utterance from the reset state, as the engine starts each listen:
    // nothing carries over from the previous speaker.
    FE_Reset(fe, 0);
    // The warp lasts only until a reset, so it is set after FE_Reset and before the first samples.
    if (warp != 1)
        setFrontEndWarp(fe, warp);
    FE_StartUtterance(fe, 0);
    // Only whole shifts are fed: with a shift of 80, 250 samples make three feeds and the last 10
    // are left out.
    for (size_t at = 0; at + static_cast<size_t>(shift) <= samples.size(); at += static_cast<size_t>(shift)) {
        FE_FeedSamples(fe, &samples[at]);
        drain();
    }
    FE_EndUtterance(fe);
    // Collects the frames that become available only once the utterance has ended.
    drain();
    return frames;
}
