/*
 * Drives festival and sox as child processes through files in a work directory. The lexicon and
 * the speech both go in batches: worker threads claim batch numbers from an atomic counter, write
 * a script, run it and stop claiming once one has failed. Lexicon output is parsed only after the
 * threads have ended, while speech stays on disk under a name made from its text, so an
 * interrupted run can go on where it stopped. readWavFile turns such a file back into samples.
 */
#include "tools/brevit_voice/festival.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <unordered_set>

namespace {

constexpr const char* kVoice = "(voice_cmu_us_slt_arctic_hts)";
constexpr size_t kBatch = 40;
constexpr size_t kLexiconBatch = 500;

// Blocks the calling thread until the command ends, which is how the number of worker threads
// bounds the number of processes. Callers take 0 as success.
int run(const std::string& command)
{
    return std::system(command.c_str());
}

// Quotes and backslashes are dropped, not escaped, so the text cannot end the Scheme string early.
// A word that holds one is therefore looked up without it.
std::string quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s)
        if (c != '"' && c != '\\')
            out += c;
    return out + "\"";
}

// Tokens of festival's printed lexicon entry: parentheses and atoms.
std::vector<std::string> tokens(const std::string& line)
{
    // Blanks part atoms even inside quotes, so this suits entries of single words. ("bob" nil
    // gives three tokens: the parenthesis, "bob" with its quotes, and nil.
    std::vector<std::string> out;
    std::string atom;
    for (char c : line) {
        if (c == '(' || c == ')' || c == ' ') {
            if (!atom.empty())
                out.push_back(atom);
            atom.clear();
            if (c != ' ')
                out.push_back(std::string(1, c));
        } else {
            atom += c;
        }
    }
    if (!atom.empty())
        out.push_back(atom);
    return out;
}

// ("word" pos (((p p) s) ((p) s))) into syllables; false when malformed.
bool parseEntry(const std::string& line, std::string& word, std::vector<FestivalSyllable>& syllables)
{
    std::vector<std::string> t = tokens(line);
    if (t.size() < 4 || t[0] != "(" || t[1].size() < 2 || t[1].front() != '"')
        return false;
    // Takes the quotes off; the size check above keeps the length from going below zero.
    word = t[1].substr(1, t[1].size() - 2);
    size_t i = 3;
    while (i < t.size() && t[i] != "(")
        ++i;   // past the part of speech
    if (i + 1 >= t.size())
        return false;
    ++i;   // into the syllable list
    while (i < t.size() && t[i] == "(") {
        // ( ( phones ) stress )
        if (i + 1 >= t.size() || t[i + 1] != "(")
            return false;
        // For ("susan" n (((s uw) 1) ((z ax n) 0))) the first syllable opens at token 4, its
        // phones are tokens 6 and 7, the stress is token 9, and the next syllable opens at token
        // 11.
        FestivalSyllable s;
        i += 2;
        while (i < t.size() && t[i] != ")")
            s.phones.push_back(t[i++]);
        // Checks that the stress and the closing parenthesis exist before the stress is read.
        if (i + 2 >= t.size() || t[i + 2] != ")")
            return false;
        s.stress = std::atoi(t[i + 1].c_str());
        i += 3;
        syllables.push_back(s);
    }
    return !syllables.empty();
}

} // namespace

std::string speechPath(const std::string& workDir, const std::string& line)
{
    uint64_t h = 14695981039346656037ull;   // FNV-1a
    // Each byte counts, so a change of case or spacing gives another file. Changing the hash would
    // leave all speech made so far unused.
    for (unsigned char c : line)
        h = (h ^ c) * 1099511628211ull;
    // Sixteen hex digits and the terminating zero.
    char name[17];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(h));
    return workDir + "/speech/" + name + ".wav";
}

bool festivalLexicon(const std::vector<std::string>& words, const std::string& workDir, int32_t parallel,
                     FestivalLexicon& out, std::string& error, bool everyWord)
{
    // Festival reads a long script in time that grows faster than its
    // length: the words go in batches, several processes at once.
    const size_t batches = (words.size() + kLexiconBatch - 1) / kLexiconBatch;
    std::filesystem::create_directories(workDir + "/lexicon");
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        // The increment is atomic, so no two workers get the same batch. With 1200 words there are
        // three batches, the last of 200; with none the loop ends at once.
        for (size_t b; !failed && (b = next++) < batches;) {
            const std::string base = workDir + "/lexicon/batch" + std::to_string(b);
            {
                // The inner block closes the stream, so the script is completely on disk before
                // festival opens it.
                std::ofstream s(base + ".scm");
                s << kVoice << "\n";
                for (size_t i = b * kLexiconBatch; i < std::min(words.size(), (b + 1) * kLexiconBatch); ++i)
                    s << "(print (lex.lookup " << quoted(words[i]) << " nil))\n";
            }
            if (run("festival --batch " + base + ".scm > " + base + ".txt 2>" + base + ".err") != 0)
                failed = true;
        }
    };
    std::vector<std::thread> threads;
    // A parallel of zero or less still starts one worker.
    for (int32_t t = 0; t < std::max(1, parallel); ++t)
        threads.emplace_back(worker);
    for (std::thread& t : threads)
        t.join();
    // The workers only set a flag; the message is written here, after the join, by one thread.
    if (failed) {
        error = "festival failed on a script in " + workDir + "/lexicon";
        return false;
    }
    for (size_t b = 0; b < batches; ++b) {
        std::ifstream in(workDir + "/lexicon/batch" + std::to_string(b) + ".txt");
        for (std::string line; std::getline(in, line);) {
            std::string word;
            std::vector<FestivalSyllable> syllables;
            // Lines that are no entry are skipped here, and a word lost that way is caught by the
            // check below when everyWord is set. Without it the word is simply absent from out.
            if (parseEntry(line, word, syllables))
                out[word] = syllables;
        }
    }
    for (const std::string& w : words)
        if (everyWord && out.count(w) == 0) {
            error = "festival gave no pronunciation of \"" + w + "\"";
            return false;
        }
    return true;
}

bool festivalSpeech(const std::vector<std::string>& allLines, const std::string& workDir, int32_t parallel,
                    const std::function<void(size_t, size_t)>& progress, std::string& error)
{
    std::filesystem::create_directories(workDir + "/speech");
    // A line said twice is one file: spoken twice, two processes wrote and
    // converted it at once, and one failed or read the other's half-written
    // speech.
    std::vector<std::string> lines;
    std::unordered_set<std::string> seen;
    for (const std::string& line : allLines)
        if (seen.insert(line).second)
            lines.push_back(line);
    const size_t batches = (lines.size() + kBatch - 1) / kBatch;
    std::atomic<size_t> next{0}, done{0};
    std::atomic<bool> failed{false};
    auto worker = [&] {
        for (size_t b; !failed && (b = next++) < batches;) {
            const size_t first = b * kBatch, last = std::min(lines.size(), first + kBatch);
            const std::string script = workDir + "/speech/batch" + std::to_string(b) + ".scm";
            // Stays false when the whole batch is already spoken, and festival is then not
            // started.
            bool needed = false;
            {
                std::ofstream s(script);
                s << kVoice << "\n";
                for (size_t i = first; i < last; ++i) {
                    // The final name appears only through the rename below, so a file that exists
                    // is complete and can be kept.
                    if (std::filesystem::exists(speechPath(workDir, lines[i])))
                        continue;
                    needed = true;
                    s << "(utt.save.wave (SynthText " << quoted(lines[i]) << ") "
                      << quoted(speechPath(workDir, lines[i]) + ".raw.wav") << " 'riff)\n";
                }
            }
            bool ok = !needed || run("festival --batch " + script + " > /dev/null 2>&1") == 0;
            for (size_t i = first; ok && i < last; ++i) {
                const std::string raw = speechPath(workDir, lines[i]) + ".raw.wav";
                if (std::filesystem::exists(speechPath(workDir, lines[i])))
                    continue;
                // The level is lowered to nine tenths, which leaves room for peaks that resampling
                // can raise. The result goes to a temporary name first.
                ok = run("sox -D -v 0.9 " + raw + " -r 8000 -b 16 -c 1 " + speechPath(workDir, lines[i]) + ".tmp.wav") == 0;
                std::error_code ec;
                // The rename is tried only after sox succeeded, and the comma expression gives
                // true when it set no error. Without the rename, a stopped run could leave a
                // partial file that the next run would keep.
                ok = ok && (std::filesystem::rename(speechPath(workDir, lines[i]) + ".tmp.wav", speechPath(workDir, lines[i]), ec), !ec);
                std::filesystem::remove(raw, ec);
            }
            // exchange returns the old value, so only the first worker to fail writes error and no
            // two threads touch the string.
            if (!ok && !failed.exchange(true))
                error = "festival or sox failed on " + script;
            // Called from the worker threads, possibly several at once, so the callback must bear
            // that. A failed batch is counted too.
            progress(++done, batches);
        }
    };
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < std::max(1, parallel); ++t)
        threads.emplace_back(worker);
    for (std::thread& t : threads)
        t.join();
    return !failed;
}

std::vector<int16_t> readWavFile(const std::string& path, int32_t* rate)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reads little-endian whatever the machine's byte order; past the end of the file it gives 0.
    auto u32 = [&](size_t at) {
        return at + 4 <= bytes.size() ? static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) |
                                                               static_cast<uint8_t>(bytes[at + 1]) << 8 |
                                                               static_cast<uint8_t>(bytes[at + 2]) << 16 |
                                                               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24)
                                      : 0u;
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return {};
    std::vector<int16_t> out;
    bool pcm16 = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = u32(at + 4);
        if (bytes.compare(at, 4, "fmt ") == 0 && size >= 16) {
            // The word at 8 holds the format tag and, in its upper half, the channel count; the
            // upper half of the word at 20 holds the bits per sample. Only PCM, one channel and 16
            // bits pass.
            pcm16 = (u32(at + 8) & 0xFFFF) == 1 && (u32(at + 8) >> 16) == 1 && (u32(at + 20) >> 16) == 16;
            if (rate != nullptr)
                *rate = static_cast<int32_t>(u32(at + 12));
        } else if (bytes.compare(at, 4, "data") == 0 && pcm16) {
            // A data chunk that claims more than the file holds is cut to what is there, and an
            // odd last byte is dropped.
            const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
            out.resize(n);
            for (size_t i = 0; i < n; ++i)
                out[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[at + 8 + 2 * i]) |
                                              static_cast<uint8_t>(bytes[at + 9 + 2 * i]) << 8);
            return out;
        }
        // Chunks are padded to an even length: one of 5 bytes moves the position by 8 + 5 + 1 =
        // 14.
        at += 8 + size + (size & 1);
    }
    return out;
}
