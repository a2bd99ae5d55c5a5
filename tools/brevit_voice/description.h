// The committed description the English voice is built from: settings, the
// synthesis phone set with the classes the clustering asks about, and the
// corpus festival reads (commands, calls over the names, digit strings,
// numbers and general sentences), with the held-back names.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct VoicePhone {
    std::string name;                  // festival's name
    std::vector<std::string> classes;
};

struct VoiceDescription {
    std::map<std::string, std::string> settings;
    std::vector<VoicePhone> phones;    // id order from 1; 0 is the pause
    std::vector<std::string> corpus;   // lower-case lines
    std::vector<std::string> heldBackNames;   // "first last" pairs never read
    std::vector<std::string> words;    // every word the voice's lexicon holds, sorted
    // The recogniser's command words that are no letters ("4", "+") and the
    // word each is read as ("four", "plus"), by symbol.
    std::map<std::string, std::string> symbolWords;
    std::vector<std::string> names;    // the names list, lower case
    // What the letter-to-sound tree learns from: a word list's first words,
    // never one of the names (they measure it).
    std::vector<std::string> letterToSoundWords;

    double number(const std::string& key, double fallback) const;
    // Phone id of a festival name; -1 when unknown.
    int32_t phoneId(const std::string& name) const;
};

// Reads dir/voice.txt, dir/phones.txt and the files they name; false with a
// message when any is missing or malformed.
bool loadVoiceDescription(const std::string& dir, VoiceDescription& out, std::string& error);

// Spoken words of a number 0..999999 ("four hundred twelve").
std::string numberWords(int64_t n);
