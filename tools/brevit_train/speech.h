// Speech for training: phoneme transcriptions and audio from espeak-ng,
// resampled to 8 kHz with sox, and the engine's front end over it.
#pragma once

#include "tools/brevit_train/description.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct FE;

// espeak-ng -q -x of each line in a voice's language, one output line per
// input line; false when espeak-ng fails or answers another line count.
bool transcribe(const std::string& workDir, const std::string& language, const std::vector<std::string>& lines,
                std::vector<std::string>& out);

// festival's own segments of each line as `voice` ("kal_diphone") would
// say it: its lexicon, letter to sound and post-lexical rules, without its
// pauses. One output line per input line, each word's segments
// space-separated and words separated by " | "; false when festival fails
// or answers another line count.
bool festivalSegments(const std::string& workDir, const std::string& voice, const std::vector<std::string>& lines,
                      std::vector<std::string>& out);

struct SynthesisJob {
    Voice voice;
    std::string text;
    std::string wav;       // 8 kHz 16-bit mono output
    std::string effects;   // sox effects on the way to 8 kHz ("tempo 1.08"), or none
};

// Runs the jobs with at most `parallel` at once; progress(done, total)
// after each. festival's jobs go in batches of one voice, one process a
// batch (its start-up takes longer than an utterance). False when any
// fails (its command is in error).
bool synthesize(const std::vector<SynthesisJob>& jobs, int32_t parallel, const std::string& workDir,
                const std::function<void(size_t, size_t)>& progress, std::string& error);

// The samples of a 16-bit mono PCM WAV file (empty when it is not one).
std::vector<int16_t> readWav(const std::string& path);

// Every frame the front end delivers for the samples (count x dim bytes),
// in a fresh utterance from the reset front end, its spectrum warped by
// `warp` (see setFrontEndWarp; 1 leaves it).
// speech, when given, gets the front end's speech decision of each frame.
std::vector<uint8_t> frontEndFrames(FE* fe, const std::vector<int16_t>& samples, int32_t& count,
                                    std::vector<uint8_t>* speech = nullptr, double warp = 1);

// Warps the front end's spectrum until its next reset: frequencies below
// 3000 Hz move by `factor` (above 1 up, as a shorter vocal tract puts
// them), the rest spread over what is left up to 4000 Hz. False when the
// front end cannot (its warp is in break mode, or the factor is outside
// 0.5-2); it is then left as it was.
bool setFrontEndWarp(FE* fe, double factor);
