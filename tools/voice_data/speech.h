// Prompt audio: texts spoken by espeak-ng, brought to 8 kHz 16-bit mono by
// sox (without dither, so a build repeats itself), and encoded as AMR-NB
// frames in the storage format (a header byte, then the speech bits) by
// opencore-amrnb, in the best mode whose frames all fit a budget.
#pragma once

#include "tools/voice_data/description.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

using Samples = std::vector<int16_t>;

// The espeak-ng voice and speed (words a minute) of the prompts.
struct PromptVoice {
    std::string name = "en-us";
    int32_t speed = 175;
    int32_t pitch = 50;
};

// A prompt text that stands for a short silence (between spoken digits)
// rather than speech: 120 ms.
inline constexpr const char* kPauseText = "[pause]";
inline constexpr size_t kPauseSamples = 960;

// Speaks each entry's text, `jobs` at a time, with scratch files in
// workDir; progress(done, total) after each. Throws DescriptionError when
// a synthesis fails or gives no audio.
std::map<int32_t, Samples> speakTexts(const std::vector<TextEntry>& entries, const PromptVoice& voice,
                                      int32_t jobs, const std::string& workDir,
                                      const std::function<void(size_t, size_t)>& progress);

// The samples without the quiet lead-in and tail synthesis leaves, keeping
// 60 ms of each.
Samples trimQuiet(const Samples& samples);

// The AMR-NB modes prompts are encoded in (those the suite plays), lowest
// rate first, with their frame sizes (header included).
struct AmrMode {
    int32_t mode;       // the library's Mode value (0 = 4.75 kbit/s ... 7 = 12.2 kbit/s)
    int32_t frameSize;  // bytes a 20 ms frame
    const char* name;
};
const std::vector<AmrMode>& amrModes();
// Frames of 160 samples a clip needs (the last one zero-padded).
size_t frameCount(const Samples& samples);
// The highest-rate mode whose frames of every clip fit `budget` bytes;
// throws DescriptionError when even the lowest does not.
AmrMode chooseMode(const std::map<int32_t, Samples>& clips, size_t budget);
// One clip's frames in the given mode, back to back.
std::string encodeAmr(const Samples& samples, const AmrMode& mode);
