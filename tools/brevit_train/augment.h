// Augmented training speech: each utterance is heard in a condition drawn
// from a seeded generator (the same seed and index give the same
// condition): clean, or with tempo and speed changes, telephone band
// limits, spectral tilt, a small room, additive noise at an SNR, a level
// from quiet to loud and a warp of the frequency axis. sox does the
// filtering on the way to 8 kHz; the noise, the level and the silences
// around the words are added here; the front end warps the spectrum.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class NoiseKind { None, Pink, Brown, Babble, Car };

struct Condition {
    std::string effects;     // sox effects, "" for none
    NoiseKind noise = NoiseKind::None;
    double snr = 20;         // dB, active speech over noise
    double peak = -6;        // dBFS of the loudest sample after mixing
    int32_t padBefore = 0;   // samples of silence added before and after
    int32_t padAfter = 0;
    bool digitalSilence = true;   // zeros in the pads, else a noise floor of a sample step or two
    uint64_t seed = 0;       // the noise generator's
    double warp = 1;         // the front end's frequency factor below its break (1: none)
    // A recording's own floor under the whole utterance, in sample steps
    // (0: none, the pads' floor above); its colour white, pink or brown.
    double floor = 0;
    NoiseKind floorKind = NoiseKind::None;
};

struct AugmentSettings {
    uint64_t seed = 1;
    double share = 0;        // the part of the utterances augmented; the rest stays clean
    double minSnr = 0, maxSnr = 20;
    double minPeak = -35, maxPeak = -3;
    // Of the augmented: how many get a tempo change, how many a speed
    // change (a shorter or longer vocal tract with the pitch) and how far
    // it goes either way, and how many stay free of noise.
    double tempoShare = 0.4;
    double speedShare = 0.4, speedRange = 0.08;
    double noiselessShare = 0.2;
    // The noisy ones' kinds in these proportions (by NoiseKind, from pink).
    double pinkWeight = 5, brownWeight = 3, babbleWeight = 4, carWeight = 4;
    // How many get their frequency axis warped (another vocal-tract length
    // with the speaker's own pitch) and how far either way. The warp draws
    // come from a stream of their own, so turning it on leaves every other
    // draw as it was.
    double warpShare = 0, warpRange = 0.12;
    // The loudest floor (sample steps, 0: none) a recording free of added
    // noise and of digital silence keeps under its words and in its
    // pauses, as a microphone's own noise does: from a step to this,
    // evenly in dB. Its draws too come from a stream of their own.
    double floorMax = 0;
};

// The condition of utterance `index`.
Condition conditionFor(const AugmentSettings& settings, uint64_t index);

// Pads, mixes the noise and sets the level. babble: clean utterances a
// babble is made of (at least one needed for NoiseKind::Babble).
std::vector<int16_t> applyCondition(const std::vector<int16_t>& speech, const Condition& c,
                                    const std::vector<std::vector<int16_t>>& babble);

// The mean power of the active frames (20 ms frames within 30 dB of the
// loudest): the speech power an SNR is measured against.
double activePower(const std::vector<double>& samples);

// A line describing the condition, for the log.
std::string describe(const Condition& c);
