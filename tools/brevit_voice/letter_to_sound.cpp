/*
 * Learns letter-to-sound rules from festival's syllabified readings and turns them into fields the
 * engine's pronunciation generator can load. Training folds stress into the vowel symbols;
 * afterwards the learnt rewrite tables are unfolded into a stress mark plus the plain vowel, and
 * onset rules for placing syllable ends are added. To read words, the fields go out to a temporary
 * file and come back through the engine's own loader. Scoring compares those readings with
 * festival's in one shared id scheme: 1 for stress, 2 for a syllable end, phones from 3 up.
 */
#include "tools/brevit_voice/letter_to_sound.h"

#include "core/brevit/lexicon/pron_generator.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "tools/brevit_train/letter_to_sound.h"

#include <algorithm>
#include <cstdio>

namespace {

// The marks take ids 1 and 2 and 0 means no phoneme, so phones start at 3; phonemeOf and
// voiceVowel both depend on that offset.
constexpr uint16_t kStress = 1, kSyllableEnd = 2;
// While learning, a stressed vowel is a symbol of its own, so a letter's
// output says whether it carries the stress.
constexpr uint16_t kStressedVowel = 0x1000;

// Classes of the generator's phoneme table; 0 ends a rule early and is no
// class.
enum : uint16_t {
    kVowels = 1,
    kNoSplit,          // empty: any consonants between two vowels may split
    kOnset,            // a consonant that may start a syllable
    kLiquidGlide,      // second of a two-consonant onset, third of "s p r"
    kVoicelessStop,    // middle of "s p r", "s t r", "s k w"
    kS,
    kBeforeLiquid,     // first of "p r", "b l", "t w", "f r", "sh r" ...
    kAfterS,           // second of "s p", "s t", "s m", "s n", "s l", "s w" ...
    kClassCount
};

// Gives 0 for a phone whose id is not positive, which callers skip; otherwise shifts past the two
// marks, so phone id 1 becomes phoneme 3.
uint16_t phonemeOf(const VoiceDescription& d, const std::string& phone)
{
    const int32_t id = d.phoneId(phone);
    return id > 0 ? static_cast<uint16_t>(id + 2) : 0;
}

bool isVowel(const VoiceDescription& d, const std::string& phone)
{
    for (const VoicePhone& p : d.phones)
        if (p.name == phone)
            return std::find(p.classes.begin(), p.classes.end(), "vowel") != p.classes.end();
    return false;
}

// Capitals, apostrophes, hyphens and digits disqualify a word, as does being empty.
bool spelt(const std::string& word)
{
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Festival's syllables as the tokens the tree learns: phones, the stressed
// syllable's vowel as its stressed symbol.
std::vector<uint16_t> learntTokens(const std::vector<FestivalSyllable>& syllables, const VoiceDescription& d)
{
    std::vector<uint16_t> out;
    for (const FestivalSyllable& s : syllables) {
        // Stress levels above 0 count alike, and the flag is spent on the syllable's first vowel,
        // so a syllable yields at most one stressed symbol.
        bool stressPending = s.stress > 0;
        for (const std::string& p : s.phones) {
            const uint16_t id = phonemeOf(d, p);
            if (id == 0)
                continue;
            if (stressPending && isVowel(d, p)) {
                // Phone id 5 is phoneme 7 and, when stressed, symbol 7 + 4096 = 4103. Plain ids
                // must stay below 4096, or withStressMarks would take them for stressed vowels.
                out.push_back(static_cast<uint16_t>(id + kStressedVowel));
                stressPending = false;
            } else {
                out.push_back(id);
            }
        }
    }
    return out;
}

// The entries of a rewrite table back into their alternatives.
std::vector<search_tables::Alternatives> alternativesOf(const search_tables::RewriteFields& f)
{
    std::vector<search_tables::Alternatives> out(static_cast<size_t>(f.idCount));
    for (size_t id = 0; id < out.size(); ++id) {
        std::vector<uint16_t> current;
        bool any = false;
        // 0xFFFE separates alternatives and 0xFFFF ends the entry: 5 0xFFFE 6 7 0xFFFF gives {5}
        // and {6, 7}.
        for (size_t at = f.offsets[id]; at < f.data.size() && f.data[at] != 0xFFFF; ++at) {
            any = true;
            if (f.data[at] == 0xFFFE) {
                out[id].push_back(current);
                current.clear();
            } else {
                current.push_back(f.data[at]);
            }
        }
        // The last alternative has no separator after it, so it is added here; an entry that ends
        // at once gets no alternatives rather than one empty one.
        if (any)
            out[id].push_back(current);
    }
    return out;
}

// Stressed-vowel symbols into the stress mark and the vowel; *longest
// grows to the longest output.
search_tables::RewriteFields withStressMarks(const search_tables::RewriteFields& f, int32_t* longest)
{
    std::vector<search_tables::Alternatives> ids = alternativesOf(f);
    for (search_tables::Alternatives& alternatives : ids)
        for (std::vector<uint16_t>& phones : alternatives) {
            std::vector<uint16_t> marked;
            for (uint16_t p : phones) {
                // Symbol 4103 becomes the two ids 1 and 7, so an output can grow.
                if (p >= kStressedVowel) {
                    marked.push_back(kStress);
                    marked.push_back(static_cast<uint16_t>(p - kStressedVowel));
                } else {
                    marked.push_back(p);
                }
            }
            phones = marked;
            *longest = std::max(*longest, static_cast<int32_t>(phones.size()));
        }
    // The table is built anew because longer outputs shift the offsets of the entries after them;
    // the option is carried over.
    return search_tables::rewrites(ids, f.option);
}

// Names the voice lacks are left out, so no 0 gets into a class.
std::vector<uint16_t> phonemesNamed(const VoiceDescription& d, std::initializer_list<const char*> names)
{
    std::vector<uint16_t> out;
    for (const char* n : names)
        if (phonemeOf(d, n) != 0)
            out.push_back(phonemeOf(d, n));
    std::sort(out.begin(), out.end());
    return out;
}

// The vowel class and the onset rules of the syllable marks: the longest
// onset English allows goes with the vowel after it ("ex . tra", "a . pril",
// "win . ston").
void syllableRules(const VoiceDescription& d, pron_generator::CommonFields& c)
{
    // Slot 0 and kNoSplit stay empty; each other class is a single alternative listing its member
    // phonemes.
    std::vector<search_tables::Alternatives> classes(kClassCount);
    std::vector<uint16_t> vowels, onset;
    // A phone that is neither a vowel nor "ng" may open a syllable alone; no English syllable
    // starts with "ng".
    for (const VoicePhone& p : d.phones) {
        if (isVowel(d, p.name))
            vowels.push_back(phonemeOf(d, p.name));
        else if (p.name != "ng")
            onset.push_back(phonemeOf(d, p.name));
    }
    classes[kVowels] = {vowels};
    classes[kOnset] = {onset};
    classes[kLiquidGlide] = {phonemesNamed(d, {"l", "r", "w", "y"})};
    classes[kVoicelessStop] = {phonemesNamed(d, {"p", "t", "k"})};
    classes[kS] = {phonemesNamed(d, {"s"})};
    classes[kBeforeLiquid] = {phonemesNamed(d, {"p", "b", "t", "d", "k", "g", "f", "th", "sh", "v"})};
    classes[kAfterS] = {phonemesNamed(d, {"p", "t", "k", "m", "n", "l", "w", "f"})};
    c.classRewrite = search_tables::rewrites(classes);
    c.vowelClass = kVowels;
    c.noSplitClass = kNoSplit;
    c.ruleWildcard = 0;
    // Each rule's classes from the phoneme before the vowel backwards.
    const std::vector<std::vector<uint16_t>> rules = {
        {kLiquidGlide, kVoicelessStop, kS}, {kLiquidGlide, kBeforeLiquid}, {kAfterS, kS}, {kOnset}};
    // Emptied first, since the trained fields are filled in place and leftover rules would be
    // mixed with these.
    c.ruleLengths.clear();
    c.ruleSymbols.clear();
    // Before the vowel of "stray" the phonemes run backwards r, t, s, which fits the first rule.
    // In "slow", s is not in kBeforeLiquid, so "s l" needs the third.
    for (const std::vector<uint16_t>& rule : rules) {
        c.ruleLengths.push_back(static_cast<uint8_t>(rule.size()));
        c.ruleSymbols.insert(c.ruleSymbols.end(), rule.begin(), rule.end());
        // The end mark is not counted in ruleLengths: the four rules have lengths 3, 2, 2 and 1,
        // while ruleSymbolCount comes to 8 + 4 = 12.
        c.ruleSymbols.push_back(kPGPronEnd);
    }
    c.ruleCount = static_cast<int32_t>(rules.size());
    c.ruleSymbolCount = static_cast<int32_t>(c.ruleSymbols.size());
}

} // namespace

// Walks the syllables as learntTokens does, but writes stress as its own id straight before the
// vowel. A stressed syllable 7 4 (4 the vowel) and an unstressed 9 5 give 7 1 4 2 9 5 2, so the
// result can be compared directly with a generated reading.
std::vector<uint16_t> voiceReading(const std::vector<FestivalSyllable>& syllables, const VoiceDescription& d)
{
    std::vector<uint16_t> out;
    for (const FestivalSyllable& s : syllables) {
        bool stressPending = s.stress > 0;
        bool any = false;
        for (const std::string& p : s.phones) {
            const uint16_t id = phonemeOf(d, p);
            if (id == 0)
                continue;
            if (stressPending && isVowel(d, p)) {
                out.push_back(kStress);
                stressPending = false;
            }
            out.push_back(id);
            any = true;
        }
        // A syllable with no phone the voice knows adds no end mark, so two end marks never follow
        // each other.
        if (any)
            out.push_back(kSyllableEnd);
    }
    return out;
}

// Undoes phonemeOf: phoneme 3 is d.phones[0]. The marks and ids past the last phone give false.
bool voiceVowel(const VoiceDescription& d, uint16_t phoneme)
{
    return phoneme > 2 && phoneme - 3u < d.phones.size() && isVowel(d, d.phones[phoneme - 3u].name);
}

VoiceLetterToSound trainVoiceLetterToSound(const VoiceDescription& d, const FestivalLexicon& lexicon,
                                           int32_t heldBackEvery)
{
    std::vector<LexiconEntry> entries;
    for (const auto& [word, syllables] : lexicon)
        if (spelt(word)) {
            std::vector<uint16_t> tokens = learntTokens(syllables, d);
            if (!tokens.empty())
                entries.push_back({word, tokens, {}});
        }
    LetterToSoundOptions options;
    // The trainer is told both forms of every vowel, say 7 and 4103; with the plain one alone,
    // stressed vowels would not be listed as vowels.
    for (const VoicePhone& p : d.phones)
        if (isVowel(d, p.name)) {
            options.vowelPhones.push_back(phonemeOf(d, p.name));
            options.vowelPhones.push_back(static_cast<uint16_t>(phonemeOf(d, p.name) + kStressedVowel));
        }
    LetterToSoundResult learnt = trainLetterToSound(entries, heldBackEvery, {}, options);
    VoiceLetterToSound out;
    out.trained = learnt.trained;
    // These indices count entries, not lexicon words, because some words were skipped above.
    for (size_t i : learnt.heldBack)
        out.heldBack.push_back(entries[i].word);
    out.fields = learnt.fields;
    pron_generator::CommonFields& c = out.fields.common;
    // A letter's output may now be one longer: the generator reads outputs
    // no longer than its phonemes per letter.
    int32_t longest = out.fields.phonemesPerLetter;
    // One running maximum covers both tables, since phonemesPerLetter is a single limit for the
    // outputs of either.
    c.mainRewrite = withStressMarks(c.mainRewrite, &longest);
    out.fields.directRewrite = withStressMarks(out.fields.directRewrite, &longest);
    out.fields.phonemesPerLetter = longest;
    c.stressId = kStress;
    c.syllableId = kSyllableEnd;
    syllableRules(d, c);
    return out;
}

// On return out has one element per word, in the same order, even on failure. The scratch
// directory must exist, and as the file name is fixed, one call at a time may use it.
bool generateVoiceReadings(const pron_generator::Fields& fields, const std::vector<std::string>& words,
                           const std::string& scratch, std::vector<std::vector<uint16_t>>& out)
{
    out.assign(words.size(), {});
    const std::string path = scratch + "/voice_letter_to_sound.tmp";
    DVKTar* tar = DVKTar_OpenForWrite(path.c_str());
    if (tar == nullptr)
        return false;
    BinFileWriter* w = BinFileWriter_Create(tar, kPGSubFileTag, nullptr);
    const bool written = w != nullptr && pron_generator::write(w, fields);
    // The writer is deleted before the archive it writes to is closed; a failure of either counts
    // as a failed write.
    const bool closed = (w == nullptr || BinFileWriter_Delete(w) == 0) && DVKTar_Close(tar) == 0;
    if (!written || !closed)
        return false;
    tar = DVKTar_OpenForRead(path.c_str());
    PG* pg = tar != nullptr ? PG_LoadFromBinFile(tar, nullptr) : nullptr;
    if (tar != nullptr)
        DVKTar_Close(tar);
    // The file is closed and removed before any word is read, so from here on the work rests on pg
    // alone.
    std::remove(path.c_str());
    if (pg == nullptr)
        return false;
    for (size_t i = 0; i < words.size(); ++i) {
        std::vector<uint16_t> text(words[i].begin(), words[i].end());
        text.push_back(0);
        uint16_t reading[256];
        int32_t cost = 0;
        if (PG_TextToMasterPron(pg, text.data(), 3, reading, 256, &cost, 1, nullptr) < 1)
            continue;
        // The index bound ends the copy even when all 256 places are filled without an end mark.
        for (size_t k = 0; k < 256 && reading[k] != kPGPronEnd; ++k)
            out[i].push_back(reading[k]);
    }
    PG_Delete(pg);
    return true;
}

// Words not in the lexicon or not spelt a to z are dropped first, so lexicon.at below cannot fail
// and the ratios cover the words left. With none left, words is 0, just as when loading fails.
LetterToSoundScore scoreVoiceLetterToSound(const pron_generator::Fields& fields, const VoiceDescription& d,
                                           const FestivalLexicon& lexicon, const std::vector<std::string>& words,
                                           const std::string& scratch)
{
    LetterToSoundScore score;
    std::vector<std::string> known;
    for (const std::string& word : words)
        if (lexicon.count(word) && spelt(word))
            known.push_back(word);
    std::vector<std::vector<uint16_t>> generated;
    if (!generateVoiceReadings(fields, known, scratch, generated))
        return score;
    auto phonesOnly = [](std::vector<uint16_t> p) {
        p.erase(std::remove_if(p.begin(), p.end(), [](uint16_t x) { return x == kStress || x == kSyllableEnd; }),
                p.end());
        return p;
    };
    size_t exact = 0, phones = 0;
    for (size_t i = 0; i < known.size(); ++i) {
        const std::vector<uint16_t> expected = voiceReading(lexicon.at(known[i]), d);
        // Readings that match exactly also match without their marks, so exact never exceeds
        // phones.
        exact += generated[i] == expected;
        phones += phonesOnly(generated[i]) == phonesOnly(expected);
    }
    score.words = known.size();
    if (score.words > 0) {
        score.exact = static_cast<double>(exact) / static_cast<double>(score.words);
        score.phones = static_cast<double>(phones) / static_cast<double>(score.words);
    }
    return score;
}
