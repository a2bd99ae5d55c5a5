// Sounds that are not speech, for the garbage model to win on: noise of
// three colours at several levels, mains hum, breaths, coughs and clicks,
// each made by sox from its own description with sox's fixed random seed
// (-R), so the same list gives the same samples every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GarbageSound {
    std::string name;      // file name stem
    std::string synth;     // sox effects after "-n", from "synth" on
};

// The sounds, in a fixed order.
std::vector<GarbageSound> garbageSounds();

// Makes each sound as an 8 kHz 16-bit mono WAV in dir (kept from an earlier
// run when already there) and returns their samples in order; false with
// the failed command in error.
bool makeGarbageSounds(const std::string& dir, std::vector<std::vector<int16_t>>& samples, std::string& error);
