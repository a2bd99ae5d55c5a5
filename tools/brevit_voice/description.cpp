/*
 * Turns the text files of one directory into what a voice build works from: settings, phones,
 * corpus lines and word lists. voice.txt is read first, because its settings name the other lists
 * and give the line counts. The loader then sets the held-back names apart, gathers the command
 * phrases, and draws calls, digit strings, numbers and general sentences from one seeded Sequence,
 * so a draw depends on those before it. The word list comes last, since it collects from the
 * finished corpus and lists.
 */
#include "tools/brevit_voice/description.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// ok tells only whether the file opened: an empty file gives true and no lines. A "#" cuts the
// line wherever it stands, so no value can hold one.
std::vector<std::string> lines(const std::string& path, bool& ok)
{
    std::ifstream in(path);
    ok = in.good();
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        const size_t a = line.find_first_not_of(" \t\r");
        if (a == std::string::npos)
            continue;
        // Trims both ends: for "  call bob \r" the first kept character is at 2 and the last at 9,
        // so 8 characters are taken.
        out.push_back(line.substr(a, line.find_last_not_of(" \t\r") - a + 1));
    }
    return out;
}

std::vector<std::string> split(const std::string& s)
{
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::string lower(std::string s)
{
    // std::tolower is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A fixed linear congruential sequence, so the corpus is the same everywhere.
struct Sequence {
    uint64_t state;
    uint32_t next(uint32_t bound)
    {
        // The multiplication wraps modulo 2^64. The shift keeps the upper 31 bits, because the low
        // bits of such a sequence repeat after short periods. bound must not be zero.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((state >> 33) % bound);
    }
};

bool isLetterWord(const std::string& w)
{
    // Capitals fail the test, so callers lower the word first. The empty word fails too, while an
    // apostrophe passes ("don't").
    return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; });
}

const char* kDigits[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};

} // namespace

double VoiceDescription::number(const std::string& key, double fallback) const
{
    // The fallback serves only a key that is absent; a key given without a value still goes to
    // std::stod.
    const auto it = settings.find(key);
    return it == settings.end() ? fallback : std::stod(it->second);
}

int32_t VoiceDescription::phoneId(const std::string& name) const
{
    // Answered before the list is searched, so the pause stays 0 even if phones.txt names it. Ids
    // follow the order of phones.txt, so moving a line there renumbers phones.
    if (name == "pau")
        return 0;
    for (size_t i = 0; i < phones.size(); ++i)
        if (phones[i].name == name)
            return static_cast<int32_t>(i + 1);
    return -1;
}

std::string numberWords(int64_t n)
{
    static const char* teens[] = {"ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen",
                                  "seventeen", "eighteen", "nineteen"};
    // The two empty entries let the tens digit be the index: 42 takes tens[4], "forty".
    static const char* tens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty",
                                 "ninety"};
    // Takes 0..999 only, since v / 100 indexes the ten digit names.
    auto below1000 = [&](int64_t v) {
        std::string s;
        if (v >= 100) {
            s = std::string(kDigits[v / 100]) + " hundred";
            v %= 100;
        }
        auto add = [&](const std::string& w) { s += (s.empty() ? "" : " ") + w; };
        if (v >= 20) {
            add(tens[v / 10]);
            if (v % 10 != 0)
                add(kDigits[v % 10]);
        } else if (v >= 10) {
            add(teens[v - 10]);
        } else if (v > 0 || s.empty()) {
            // A zero is spoken only when nothing came before it: 0 gives "zero", but 300 stays
            // "three hundred".
            add(kDigits[v]);
        }
        return s;
    };
    // 20015 splits into 20 and 15 and gives "twenty thousand fifteen".
    if (n >= 1000) {
        std::string s = below1000(n / 1000) + " thousand";
        if (n % 1000 != 0)
            s += " " + below1000(n % 1000);
        return s;
    }
    return below1000(n);
}

// Appends to out, so the caller passes a fresh one; after a failure out holds whatever was read up
// to then.
bool loadVoiceDescription(const std::string& dir, VoiceDescription& out, std::string& error)
{
    bool ok = false;
    for (const std::string& line : lines(dir + "/voice.txt", ok)) {
        const size_t space = line.find(' ');
        // Only a space parts key and value: "held_back 100" stores "100" under "held_back". A key
        // given twice keeps its last value.
        out.settings[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    if (!ok) {
        error = "cannot read " + dir + "/voice.txt";
        return false;
    }
    for (const std::string& line : lines(dir + "/phones.txt", ok)) {
        std::vector<std::string> f = split(line);
        out.phones.push_back({f[0], std::vector<std::string>(f.begin() + 1, f.end())});
    }
    if (!ok || out.phones.empty()) {
        error = "cannot read " + dir + "/phones.txt";
        return false;
    }
    // Looks the setting up at each call, so it works only once voice.txt has been read.
    auto file = [&](const std::string& key) { return dir + "/" + out.settings[key]; };
    std::vector<std::string> commands = lines(file("commands"), ok);
    if (!ok) {
        error = "cannot read " + file("commands");
        return false;
    }
    std::vector<std::string> names = lines(file("names"), ok);
    // The default held_back of 100 takes the first hundred names, which leaves at least as many
    // for the call lines.
    if (!ok || names.size() < 200) {
        error = "cannot read enough names from " + file("names");
        return false;
    }
    std::vector<std::string> general = lines(file("general_words"), ok);
    if (!ok || general.empty()) {
        error = "cannot read " + file("general_words");
        return false;
    }

    for (const std::string& n : names)
        out.names.push_back(lower(n));
    // This list is optional: without the setting the letter-to-sound words stay empty and loading
    // goes on.
    if (!out.settings["lts_words"].empty()) {
        const std::vector<std::string> extra = lines(file("lts_words"), ok);
        if (!ok) {
            error = "cannot read " + file("lts_words");
            return false;
        }
        // out.names is already filled and in lower case here, so the lookup below compares like
        // with like.
        const std::set<std::string> measured(out.names.begin(), out.names.end());
        const size_t wanted = static_cast<size_t>(out.number("lts_word_count", 10000));
        for (size_t i = 0; i < extra.size() && out.letterToSoundWords.size() < wanted; ++i) {
            // Stricter than isLetterWord: a word with an apostrophe is passed over. Words passed
            // over do not count towards the wanted number.
            const std::string w = lower(extra[i]);
            if (!measured.count(w) &&
                std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
                out.letterToSoundWords.push_back(w);
        }
    }

    // Names: the held-back ones are never read; the rest join the commands'.
    const size_t held = static_cast<size_t>(out.number("held_back", 100));
    // Pairs the first half of the held names with the second: with 100 held, names 0 and 50 make
    // the first pair, 49 and 99 the last. The condition keeps the second index below held.
    for (size_t i = 0; i + held / 2 < held; ++i)
        out.heldBackNames.push_back(lower(names[i]) + " " + lower(names[i + held / 2]));
    std::vector<std::string> callNames;
    for (size_t i = held; i < names.size(); ++i)
        callNames.push_back(lower(names[i]));
    // Every command word the lexicon cannot spell (the dialling digits and
    // "+") needs its reading: the recogniser hears it, and a text holding it
    // must be said, not skipped.
    std::map<std::string, std::string> readings;
    {
        // The setting alternates symbol and word, as in "4 four + plus"; a symbol left without a
        // word at the end is ignored.
        const std::vector<std::string> f = split(out.settings["symbol_words"]);
        for (size_t i = 0; i + 1 < f.size(); i += 2)
            readings[f[i]] = f[i + 1];
    }
    std::set<std::string> phrases;
    for (const std::string& line : commands) {
        std::vector<std::string> f = split(lower(line));
        if (f[0] == "names") {
            callNames.insert(callNames.end(), f.begin() + 1, f.end());
        } else if (f[0] == "phrase") {
            // Seven characters are "phrase" and the blank after it.
            phrases.insert(line.substr(7));
        } else if (f[0] == "class") {
            // "class digits: one | two" yields the phrases "one" and "two"; empty places between
            // bars are skipped.
            std::string members = line.substr(line.find(':') + 1);
            std::stringstream in(members);
            for (std::string m; std::getline(in, m, '|');) {
                const size_t a = m.find_first_not_of(' ');
                if (a != std::string::npos)
                    phrases.insert(lower(m.substr(a, m.find_last_not_of(' ') - a + 1)));
            }
        }
    }
    for (const std::string& p : phrases)
        for (const std::string& w : split(lower(p))) {
            if (isLetterWord(w))
                continue;
            // The reading must itself be a letter word, or the final filter would keep it out of
            // the word list.
            const auto it = readings.find(w);
            if (it == readings.end() || !isLetterWord(it->second)) {
                error = "the command word \"" + w + "\" has no reading in symbol_words";
                return false;
            }
            out.symbolWords[w] = it->second;
        }
    // All random lines share this sequence: changing the seed, an earlier line count or the size
    // of a list changes the lines drawn after it.
    Sequence seq{static_cast<uint64_t>(out.number("seed", 1))};
    for (const std::string& p : phrases)
        out.corpus.push_back(lower(p));
    const size_t calls = static_cast<size_t>(out.number("call_lines", 600));
    // "call" fills three of the six places, so half of the call lines begin with it.
    const char* verbs[] = {"call", "dial", "call", "send a text to", "look up", "call"};
    for (size_t i = 0; i < calls; ++i)
        out.corpus.push_back(std::string(verbs[i % 6]) + " " + callNames[seq.next(static_cast<uint32_t>(callNames.size()))] +
                             " " + callNames[seq.next(static_cast<uint32_t>(callNames.size()))]);
    for (size_t i = 0, n = static_cast<size_t>(out.number("digit_lines", 300)); i < n; ++i) {
        std::string line = i % 3 == 0 ? "dial" : "";
        // Gives 3 to 10 digits.
        const uint32_t len = 3 + seq.next(8);
        for (uint32_t k = 0; k < len; ++k)
            line += (line.empty() ? "" : " ") + std::string(kDigits[seq.next(10)]);
        out.corpus.push_back(line);
    }
    for (size_t i = 0, n = static_cast<size_t>(out.number("number_lines", 200)); i < n; ++i) {
        // Even lines draw 0..99 and odd ones 0..99999. The "you have" sentences have i % 4 == 1,
        // so they are odd and take the wide range.
        const int64_t v = i % 2 == 0 ? seq.next(100) : seq.next(100000);
        out.corpus.push_back(i % 4 == 1 ? "you have " + numberWords(v) + " new messages" : numberWords(v));
    }
    const size_t perLine = static_cast<size_t>(out.number("general_words_per_line", 6));
    for (size_t i = 0, n = static_cast<size_t>(out.number("general_lines", 900)); i < n; ++i) {
        std::string line;
        for (size_t k = 0; k < perLine; ++k)
            line += (line.empty() ? "" : " ") + lower(general[seq.next(static_cast<uint32_t>(general.size()))]);
        out.corpus.push_back(line);
    }

    std::set<std::string> words;
    auto addWords = [&](const std::string& line) {
        for (const std::string& w : split(line))
            words.insert(w);
    };
    for (const std::string& line : out.corpus)
        addWords(line);
    // Held-back names are never spoken for training, yet the lexicon must hold them.
    for (const std::string& line : out.heldBackNames)
        addWords(line);
    for (const std::string& g : general)
        words.insert(lower(g));
    for (const std::string& n : names)
        words.insert(lower(n));
    // The digits and number words go in whether or not the random lines happened to use them.
    for (int d = 0; d < 10; ++d)
        words.insert(kDigits[d]);
    for (const char* w : {"hundred", "thousand", "oh", "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen",
                          "sixteen", "seventeen", "eighteen", "nineteen", "twenty", "thirty", "forty", "fifty",
                          "sixty", "seventy", "eighty", "ninety"})
        words.insert(w);
    for (const auto& [symbol, word] : out.symbolWords)
        words.insert(word);
    // Drops what is no letter word, such as "4"; its reading was added just above. The set leaves
    // the list sorted and free of duplicates.
    for (const std::string& w : words)
        if (isLetterWord(w))
            out.words.push_back(w);
    return true;
}
