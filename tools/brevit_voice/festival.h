// Festival's US English slt voice (festvox-us-slt-hts) as the speaker the
// voice learns from: its lexicon's syllables and stress for our words, and
// its speech for the corpus, resampled to 8 kHz by sox without dither (the
// same lines give the same samples).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct FestivalSyllable {
    std::vector<std::string> phones;
    int32_t stress = 0;
};

using FestivalLexicon = std::map<std::string, std::vector<FestivalSyllable>>;

// Looks every word up in festival's lexicon (its letter-to-sound rules for
// words the lexicon lacks) with at most `parallel` festival processes at
// once; false with a message when festival fails or, with everyWord, gives
// a word no pronunciation.
bool festivalLexicon(const std::vector<std::string>& words, const std::string& workDir, int32_t parallel,
                     FestivalLexicon& out, std::string& error, bool everyWord = true);

// Speaks each line into speechPath (8 kHz, 16-bit mono) with at most
// `parallel` festival processes at once; lines already spoken are kept.
// progress(done, total) after each batch.
bool festivalSpeech(const std::vector<std::string>& lines, const std::string& workDir, int32_t parallel,
                    const std::function<void(size_t, size_t)>& progress, std::string& error);

// Named by the text's hash, so a work directory's speech is reused only for
// the same text.
std::string speechPath(const std::string& workDir, const std::string& line);

// The samples of a 16-bit mono PCM WAV file (empty when it is not one).
std::vector<int16_t> readWavFile(const std::string& path, int32_t* rate = nullptr);
