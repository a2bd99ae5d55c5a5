/*
 * Synthesises every command-class phrase in a set of check voices and counts, per voice, how often
 * the aligner picks the right phrase. heldOutAudio builds the candidate pronunciations and the
 * utterances, and heldOutRecognised scores them against a model. Utterances refer to voices and
 * phrases by index, so both steps must use the same voice list.
 */
#include "tools/brevit_train/held_out_check.h"

#include "tools/brevit_train/speech.h"
#include "tools/brevit_train/trainer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

// Each word is converted separately because fromEspeak drops the boundaries. A word that yields no
// phones adds no flag.
std::vector<uint8_t> wordStartsOf(const PhoneSet& phones, const std::string& line)
{
    std::vector<uint8_t> starts;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        const size_t n = phones.fromEspeak(word, nullptr).size();
        for (size_t k = 0; k < n; ++k)
            starts.push_back(k == 0 ? 1 : 0);
    }
    return starts;
}

bool loadCheckVoices(const std::string& path, std::vector<Voice>& out, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Voice v;
        // A blank line fails the first read and is skipped like a comment.
        if (!(fields >> v.name) || v.name[0] == '#')
            continue;
        if (!(fields >> v.speed >> v.pitch)) {
            error = path + ": \"" + line + "\": voice, speed and pitch";
            return false;
        }
        out.push_back(v);
    }
    return true;
}

bool heldOutAudio(const Description& d, const std::vector<Voice>& voices, const std::vector<LexiconEntry>& lexicon,
                  FE* fe, const std::string& work, int32_t jobs, HeldOutAudio& out, std::string& error)
{
    out = HeldOutAudio{};
    for (const CommandClass& c : d.classes)
        for (const std::string& phrase : c.members) {
            std::vector<uint16_t> pron;
            for (const std::string& w : wordsOf(phrase)) {
                // The binary search needs the lexicon sorted by word, and its words in lower case,
                // since wordsOf lower-cases the phrase. A word it lacks adds no phones.
                const auto it = std::lower_bound(lexicon.begin(), lexicon.end(), w,
                                                 [](const LexiconEntry& e, const std::string& k) { return e.word < k; });
                if (it != lexicon.end() && it->word == w)
                    pron.insert(pron.end(), it->pron.begin(), it->pron.end());
            }
            if (pron.empty())
                continue;
            // phrases and candidates grow together, so one index serves both.
            out.phrases.push_back(phrase);
            out.candidates.push_back(pron);
        }
    std::error_code ec;
    std::filesystem::create_directories(work + "/check", ec);
    std::vector<SynthesisJob> jobsList;
    for (size_t v = 0; v < voices.size(); ++v)
        for (size_t i = 0; i < out.phrases.size(); ++i) {
            // Jobs and utterances are pushed in step, which lets the loop below match them by
            // index: with 3 phrases, voice 1 and phrase 2 are at 5 in both.
            jobsList.push_back({voices[v], out.phrases[i],
                                work + "/check/" + std::to_string(v) + "_" + std::to_string(i) + ".wav", ""});
            out.utterances.push_back({v, i, {}, 0});
        }
    if (!synthesize(jobsList, jobs, work, [](size_t, size_t) {}, error))
        return false;
    for (size_t i = 0; i < jobsList.size(); ++i)
        out.utterances[i].frames = frontEndFrames(fe, readWav(jobsList[i].wav), out.utterances[i].count);
    return true;
}

// voices must exceed every voice index in audio, as it sizes the result.
std::vector<int32_t> heldOutRecognised(AM* am, const HeldOutAudio& audio, size_t voices, int32_t beam)
{
    std::vector<int32_t> right(voices, 0);
    for (const HeldOutAudio::Utterance& u : audio.utterances) {
        TrainingUtterance t;
        t.frames = u.frames;
        t.count = u.count;
        const int32_t best = bestAlignedPhrase(am, t, audio.candidates, beam);
        // Pronunciations are compared instead of indices, so if candidates 2 and 5 have the same
        // phones, choosing 2 for phrase 5 still counts. A negative result counts as a miss.
        if (best >= 0 && audio.candidates[static_cast<size_t>(best)] == audio.candidates[u.phrase])
            ++right[u.voice];
    }
    return right;
}
