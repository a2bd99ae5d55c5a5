// A user's words as the capture hears them: espeak-ng speech in the first
// voice the model set is trained on, brought to 8 kHz 16-bit mono
// by sox without dither (the same samples every run), between stretches of
// silence so the end-pointer sees the speech start and end.
#pragma once

#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The first voice line of the trainer's voice list: "name speed pitch".
inline std::vector<std::string> trainingVoice()
{
    std::ifstream in(BREVIT_TRAIN_VOICES);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::vector<std::string> voice(3);
        if (fields >> voice[0] >> voice[1] >> voice[2])
            return voice;
    }
    return {};
}

// The samples of a 16-bit mono PCM WAV file as sox writes it (a plain
// 44-byte header), or none.
inline std::vector<int16_t> wavSamples(const std::string& path)
{
    std::vector<int16_t> samples = readSamples(path);
    if (samples.size() < 22)
        return {};
    return std::vector<int16_t>(samples.begin() + 22, samples.end());
}

// 8 kHz samples with `leadingMs` of silence before and `trailingMs` after.
inline std::vector<int16_t> betweenSilences(const std::vector<int16_t>& sound, int leadingMs, int trailingMs)
{
    std::vector<int16_t> out(static_cast<size_t>(leadingMs) * 8, 0);
    out.insert(out.end(), sound.begin(), sound.end());
    out.resize(out.size() + static_cast<size_t>(trailingMs) * 8, 0);
    return out;
}

inline std::vector<int16_t> spokenWords(const std::string& text, const std::string& workDir,
                                        int leadingMs = 300, int trailingMs = 1200)
{
    const std::vector<std::string> voice = trainingVoice();
    EXPECT_EQ(voice.size(), 3u) << "no voice in " << BREVIT_TRAIN_VOICES;
    if (voice.size() != 3)
        return {};
    std::filesystem::create_directories(workDir);
    const std::string raw = workDir + "/espeak.wav";
    const std::string wav = workDir + "/speech.wav";
    const std::string command = "espeak-ng -v " + voice[0] + " -s " + voice[1] + " -p " + voice[2] + " -w '" + raw +
                                "' '" + text + "' 2>/dev/null && sox '" + raw +
                                "' -D -r 8000 -b 16 -e signed-integer -c 1 '" + wav + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<int16_t> speech = wavSamples(wav);
    EXPECT_GT(speech.size(), 4000u) << "no speech for \"" << text << "\"";
    return betweenSilences(speech, leadingMs, trailingMs);
}

// The same from flite's VOICE ("awb", "rms" ...): a voice of the family
// the model set was never trained on, as a new user's.
inline std::vector<int16_t> fliteWords(const std::string& voice, const std::string& text, const std::string& workDir,
                                       int leadingMs = 300, int trailingMs = 1200)
{
    std::filesystem::create_directories(workDir);
    const std::string raw = workDir + "/flite.wav";
    const std::string wav = workDir + "/speech.wav";
    const std::string command = "flite -voice " + voice + " -t '" + text + "' -o '" + raw + "' && sox '" + raw +
                                "' -D -r 8000 -b 16 -e signed-integer -c 1 '" + wav + "' 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<int16_t> speech = wavSamples(wav);
    EXPECT_GT(speech.size(), 2000u) << "no speech for \"" << text << "\"";
    return betweenSilences(speech, leadingMs, trailingMs);
}

// A sound that is not speech, made by sox from `effects` (from "synth"
// on) with its fixed random seed (-R), so the same samples every run:
// 8 kHz 16-bit mono between stretches of silence, as spokenWords.
inline std::vector<int16_t> soxSound(const std::string& effects, const std::string& workDir, int leadingMs = 300,
                                     int trailingMs = 1200)
{
    std::filesystem::create_directories(workDir);
    const std::string wav = workDir + "/sound.wav";
    const std::string command =
        "sox -R -n -r 8000 -b 16 -e signed-integer -c 1 '" + wav + "' " + effects + " 2>/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<int16_t> sound = wavSamples(wav);
    EXPECT_GT(sound.size(), 800u) << "no sound from \"" << effects << "\"";
    return betweenSilences(sound, leadingMs, trailingMs);
}
