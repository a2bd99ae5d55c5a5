/*
 * Reads the text files that describe a training run into one Description, and turns phoneme lines
 * from espeak-ng and festival into phone ids. loadDescription goes through phones, voices,
 * settings, commands and general words in that order and stops at the first file it can't read or
 * line it can't parse. Each file passes through readLines first, so the parsers see trimmed lines
 * without comments. The phone table must be loaded before fromEspeak or fromFestival is used,
 * because both look their symbols up in it.
 */
#include "tools/brevit_train/description.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace {

// The lines of a file without comments and blank lines.
bool readLines(const std::string& path, std::vector<std::string>& lines, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        const size_t start = line.find_first_not_of(" \t\r");
        // Only a line whose first visible character is # counts as a comment; a # further in stays
        // part of the line.
        if (start == std::string::npos || line[start] == '#')
            continue;
        const size_t end = line.find_last_not_of(" \t\r");
        // Lines are appended, so a caller that reuses the vector has to clear it between files.
        // Cutting a trailing carriage return lets files with Windows line endings parse too.
        lines.push_back(line.substr(start, end - start + 1));
    }
    return true;
}

// Strips spaces only. A string of nothing but spaces becomes empty, which the class and reading
// parsers use to skip empty pieces between bars.
std::string trimmed(const std::string& s)
{
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos)
        return std::string();
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// A phone's id is its place among the phone lines. Map and festival lines are resolved against the
// names read so far, so a phone has to be declared above the first line that uses it.
bool loadPhones(const std::string& path, PhoneSet& set, std::string& error)
{
    std::vector<std::string> lines;
    if (!readLines(path, lines, error))
        return false;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string kind, symbol;
        in >> kind >> symbol;
        if (kind == "phone") {
            set.names.push_back(symbol);
        } else if (kind == "drop") {
            // The empty list makes fromEspeak consume the symbol silently; a symbol left out of
            // the file would be reported as unknown instead.
            set.symbols.push_back({symbol, {}});
        } else if (kind == "map" || kind == "festival") {
            std::vector<uint16_t> phones;
            std::string name;
            while (in >> name) {
                const int32_t id = set.id(name);
                if (id < 0) {
                    error = path + ": unknown phone " + name;
                    return false;
                }
                phones.push_back(static_cast<uint16_t>(id));
            }
            // A symbol mapped twice stays in the list twice and the earlier line wins in
            // fromEspeak, while a repeated festival symbol replaces its earlier entry.
            if (kind == "map")
                set.symbols.push_back({symbol, phones});
            else
                set.festivalSymbols[symbol] = phones;
        } else {
            error = path + ": cannot read \"" + line + "\"";
            return false;
        }
    }
    // fromEspeak takes the first symbol that fits, so longer ones must come first: with both "a"
    // and "aI" listed, the text "aI" has to reach the two-character entry. The stable sort keeps
    // file order among equal lengths.
    std::stable_sort(set.symbols.begin(), set.symbols.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    if (set.names.size() < 3 || set.names.size() > 250) {
        error = path + ": a phone set needs silence, phones and the garbage model";
        return false;
    }
    return true;
}

} // namespace

int32_t PhoneSet::id(const std::string& name) const
{
    // A name listed twice resolves to its first position.
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int32_t>(it - names.begin());
}

// One flag is appended to starts per phone returned, so starts must come in empty to stay parallel
// with the result. With one phone per name, "a b | c" gives the flags 1 0 1.
std::vector<uint16_t> PhoneSet::fromFestival(const std::string& line, std::vector<uint8_t>* starts,
                                             std::string* unknown) const
{
    std::vector<uint16_t> out;
    std::istringstream in(line);
    std::string name;
    bool wordStart = true;
    while (in >> name) {
        if (name == "|") {
            wordStart = true;
            continue;
        }
        const auto it = festivalSymbols.find(name);
        if (it == festivalSymbols.end()) {
            if (unknown != nullptr)
                *unknown += (unknown->empty() ? "" : " ") + name;
            continue;
        }
        // A name mapped to no phones skips this loop and leaves wordStart set, so the word's first
        // real phone still gets the 1. A word made only of such names leaves no flag at all.
        for (uint16_t p : it->second) {
            out.push_back(p);
            if (starts != nullptr)
                starts->push_back(wordStart ? 1 : 0);
            wordStart = false;
        }
    }
    return out;
}

// Scans greedily from the left and never reconsiders a match. Whitespace leaves no trace in the
// result, so a caller that needs word boundaries has to split the line first.
std::vector<uint16_t> PhoneSet::fromEspeak(const std::string& line, std::string* unknown) const
{
    std::vector<uint16_t> out;
    size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ' || line[at] == '\t' || line[at] == '\r' || line[at] == '\n') {
            ++at;
            continue;
        }
        bool matched = false;
        for (const auto& [symbol, phones] : symbols)
            if (line.compare(at, symbol.size(), symbol) == 0) {
                out.insert(out.end(), phones.begin(), phones.end());
                at += symbol.size();
                matched = true;
                break;
            }
        if (matched)
            continue;
        // An unmatched byte is reported on its own, without a separator, and the scan resumes at
        // the next byte.
        if (unknown != nullptr)
            *unknown += line[at];
        ++at;
    }
    return out;
}

double Description::setting(const std::string& key, double fallback) const
{
    const auto it = settings.find(key);
    return it == settings.end() ? fallback : it->second;
}

std::vector<std::string> wordsOf(const std::string& phrase)
{
    std::vector<std::string> out;
    std::istringstream in(phrase);
    std::string word;
    while (in >> word) {
        // std::tolower is defined only for unsigned char values and EOF, so a char that may be
        // negative is cast first.
        for (char& c : word)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.push_back(word);
    }
    return out;
}

// The lists in out are appended to and settings are overwritten by key, so pass a fresh
// Description; after a false return it may be partly filled.
bool loadDescription(const std::string& dir, const std::string& settingsFile, Description& out, std::string& error)
{
    if (!loadPhones(dir + "/phones.txt", out.phones, error))
        return false;
    std::vector<std::string> lines;
    if (!readLines(dir + "/voices.txt", lines, error))
        return false;
    for (const std::string& line : lines) {
        Voice v;
        std::istringstream in(line);
        // All three fields must be present: the defaults in Voice don't stand in for a missing
        // speed or pitch.
        if (!(in >> v.name >> v.speed >> v.pitch)) {
            error = "voices.txt: cannot read \"" + line + "\"";
            return false;
        }
        // Only a diphone voice's intonation takes a target f0; any other
        // festival voice would say the line as at 0 under another name.
        if (v.festival() && v.pitch != 0 && v.name.find("_diphone") == std::string::npos) {
            error = "voices.txt: \"" + line + "\": only festival's diphone voices take a pitch (a mean f0 in Hz)";
            return false;
        }
        out.voices.push_back(v);
    }
    lines.clear();
    if (!readLines(settingsFile, lines, error))
        return false;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string key;
        double value = 0;
        if (!(in >> key >> value)) {
            error = settingsFile + ": cannot read \"" + line + "\"";
            return false;
        }
        out.settings[key] = value;
    }
    lines.clear();
    if (!readLines(dir + "/commands.txt", lines, error))
        return false;
    // Single phrases wait here so that out.phrases starts with the class members even when a
    // phrase line stands above a class line.
    std::vector<std::string> others;
    // The order of names lines matters: words go to firstNames while that is empty, and a later
    // names line sets lastNames.
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        std::string rest;
        std::getline(in, rest);
        if (kind == "class") {
            CommandClass c;
            // For "class 3 digits: one | two" the head gives id 3 and name "digits", and the part
            // after the colon gives the members "one" and "two".
            const size_t colon = rest.find(':');
            std::istringstream head(rest.substr(0, colon));
            if (colon == std::string::npos || !(head >> c.id >> c.name)) {
                error = "commands.txt: cannot read \"" + line + "\"";
                return false;
            }
            std::istringstream members(rest.substr(colon + 1));
            std::string member;
            while (std::getline(members, member, '|'))
                if (!trimmed(member).empty())
                    c.members.push_back(trimmed(member));
            out.classes.push_back(c);
        } else if (kind == "phrase") {
            others.push_back(trimmed(rest));
        } else if (kind == "reading") {
            // "reading WORD: TEXT | TEXT"
            const size_t colon = rest.find(':');
            const std::vector<std::string> word = wordsOf(rest.substr(0, colon));
            // Comparing the size afterwards catches three errors with one test: no colon, a head
            // that isn't exactly one word, and no text between the bars.
            const size_t before = out.readings.size();
            if (colon != std::string::npos && word.size() == 1) {
                std::istringstream texts(rest.substr(colon + 1));
                std::string text;
                while (std::getline(texts, text, '|'))
                    if (!trimmed(text).empty())
                        out.readings.push_back({word[0], trimmed(text)});
            }
            if (out.readings.size() == before) {
                error = "commands.txt: cannot read \"" + line + "\"";
                return false;
            }
        } else if (kind == "names") {
            (out.firstNames.empty() ? out.firstNames : out.lastNames) = wordsOf(rest);
        } else {
            error = "commands.txt: cannot read \"" + line + "\"";
            return false;
        }
    }
    for (const CommandClass& c : out.classes)
        out.phrases.insert(out.phrases.end(), c.members.begin(), c.members.end());
    out.phrases.insert(out.phrases.end(), others.begin(), others.end());
    lines.clear();
    if (!readLines(dir + "/general_words.txt", lines, error))
        return false;
    // Each line is kept whole and in its own case, without going through wordsOf.
    out.generalWords = lines;
    if (out.voices.empty() || out.phrases.empty()) {
        error = "the description has no voices or no phrases";
        return false;
    }
    return true;
}
