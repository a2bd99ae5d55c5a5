// The committed description a model set is trained from: the phone set and
// its map from espeak-ng symbols, the voices, the settings, the command
// classes and phrases, names and the general word list.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PhoneSet {
    std::vector<std::string> names;                          // id order; 0 is silence
    // Longest first; a dropped symbol stands for no phone.
    std::vector<std::pair<std::string, std::vector<uint16_t>>> symbols;
    // festival's phone names (its radio phone set); absent names stand for
    // no phone (its pauses).
    std::map<std::string, std::vector<uint16_t>> festivalSymbols;

    int32_t id(const std::string& name) const;
    // The phones of an espeak-ng -x line; symbols it cannot read are
    // appended to unknown.
    std::vector<uint16_t> fromEspeak(const std::string& line, std::string* unknown) const;
    // The phones of a line of festival segments, words separated by " | ";
    // starts, when given, gets 1 for each word's first phone. Names the map
    // lacks are appended to unknown.
    std::vector<uint16_t> fromFestival(const std::string& line, std::vector<uint8_t>* starts,
                                       std::string* unknown) const;
};

struct Voice {
    // espeak-ng voice with variant, "en-us+f2", or a festival voice,
    // "festival:kal_diphone".
    std::string name;
    int32_t speed = 150;   // espeak-ng: words a minute; festival: duration in percent
    // espeak-ng: 0-99; festival's diphone voices: the mean f0 in Hz their
    // intonation aims at (0: the voice's own)
    int32_t pitch = 50;

    bool festival() const { return name.rfind("festival:", 0) == 0; }
    // The festival voice's name, "kal_diphone".
    std::string festivalVoice() const { return festival() ? name.substr(9) : std::string(); }
    // The language whose espeak-ng phonemes label this voice's speech:
    // festival's voices here all speak American English.
    std::string language() const { return festival() ? "en-us" : name.substr(0, name.find('+')); }
};

struct CommandClass {
    uint32_t id = 0;
    std::string name;
    std::vector<std::string> members;   // phrases
};

// A word the recogniser also hears said as another text is read: the
// dialling terminal "0" said "oh" in a number.
struct WordReading {
    std::string word;
    std::string text;
};

struct Description {
    PhoneSet phones;
    std::vector<Voice> voices;
    std::map<std::string, double> settings;
    std::vector<CommandClass> classes;
    std::vector<std::string> phrases;        // every command phrase, classes' members first
    std::vector<std::string> firstNames, lastNames;
    std::vector<std::string> generalWords;
    std::vector<WordReading> readings;

    double setting(const std::string& key, double fallback) const;
};

// Reads dir/phones.txt, voices.txt, commands.txt, general_words.txt and the
// settings file; false with a message when any is missing or malformed.
bool loadDescription(const std::string& dir, const std::string& settingsFile, Description& out, std::string& error);

// Lower-case words of a phrase, split at spaces.
std::vector<std::string> wordsOf(const std::string& phrase);
