// The voice's letter-to-sound tree, so words its lexicon lacks (a
// contact's name) are spoken: learnt from festival's readings of a word
// list, it gives each letter its phones and marks the stressed vowels; the
// engine's generator then moves each stress mark before its vowel and
// closes the syllables by onset rules, so a generated reading has the
// stress and syllables the front end reads from the lexicon's own.
#pragma once

#include "tests/support/pron_generator_writer.h"
#include "tools/brevit_voice/description.h"
#include "tools/brevit_voice/festival.h"

#include <cstdint>
#include <string>
#include <vector>

struct VoiceLetterToSound {
    pron_generator::Fields fields;
    int32_t trained = 0;   // words the tree learnt from
    std::vector<std::string> heldBack;   // words left out for measuring
};

// A word's reading as the voice's vocabulary stores it (phoneme ids of
// voicePhonemes: 1 stress, 2 syllable end), with a syllable end after the
// last syllable as the generator writes it.
std::vector<uint16_t> voiceReading(const std::vector<FestivalSyllable>& syllables, const VoiceDescription& d);

// Trained on every entry of `lexicon` spelt with a-z only, but every
// heldBackEvery-th (none at 0), kept for measuring.
VoiceLetterToSound trainVoiceLetterToSound(const VoiceDescription& d, const FestivalLexicon& lexicon,
                                           int32_t heldBackEvery = 0);

// Whether a phoneme id of the voice's vocabulary is a vowel.
bool voiceVowel(const VoiceDescription& d, uint16_t phoneme);

// The engine's generator over the written fields: each word's first reading
// (empty when it gives none); false when the generator does not load.
bool generateVoiceReadings(const pron_generator::Fields& fields, const std::vector<std::string>& words,
                           const std::string& scratch, std::vector<std::vector<uint16_t>>& out);

struct LetterToSoundScore {
    double exact = 0;    // phones, stress and syllables as festival has them
    double phones = 0;   // the phones alone
    size_t words = 0;
};

// The generated readings against festival's of the given words (those it
// has); words = 0 when the generator does not load.
LetterToSoundScore scoreVoiceLetterToSound(const pron_generator::Fields& fields, const VoiceDescription& d,
                                           const FestivalLexicon& lexicon, const std::vector<std::string>& words,
                                           const std::string& scratch);
