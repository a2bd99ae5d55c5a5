// Measures a trained model on held-out voices: each command-class member
// is synthesised in voices training never used and aligned with every
// member's pronunciation as the lexicon gives it (word by word, as the
// decoders look words up); the cheapest counts as the choice.
#pragma once

#include "tools/brevit_train/description.h"
#include "tools/brevit_train/model_set_build.h"

#include <cstdint>
#include <string>
#include <vector>

struct AM;
struct FE;

// The phones' word starts (1 where a word begins) of an espeak-ng -x line,
// whose words are separated by spaces.
std::vector<uint8_t> wordStartsOf(const PhoneSet& phones, const std::string& line);

// Voices in voices.txt's form.
bool loadCheckVoices(const std::string& path, std::vector<Voice>& out, std::string& error);

struct HeldOutAudio {
    std::vector<std::string> phrases;                  // the members
    std::vector<std::vector<uint16_t>> candidates;     // their lexicon pronunciations
    struct Utterance {
        size_t voice = 0, phrase = 0;
        std::vector<uint8_t> frames;
        int32_t count = 0;
    };
    std::vector<Utterance> utterances;
};

// Synthesises every member in every voice and runs the front end over it.
bool heldOutAudio(const Description& d, const std::vector<Voice>& voices, const std::vector<LexiconEntry>& lexicon,
                  FE* fe, const std::string& work, int32_t jobs, HeldOutAudio& out, std::string& error);

// Utterances whose cheapest alignment is their own phrase (or one that
// sounds the same), per voice.
std::vector<int32_t> heldOutRecognised(AM* am, const HeldOutAudio& audio, size_t voices, int32_t beam);
