/*
 * Joins a voice onto a recognition model set and writes the result as a new file. joinVoice marks
 * the synthesiser as present, patches the voice's parameters into the parameter block, then adds
 * the btt0 record and the voice's models. The front end it writes turns the recogniser's phonemes
 * into phones and carries rules that insert syllable breaks, stress and schwa. Those rules and the
 * tables of joinedFrontEnd share one symbol numbering, so a change to it touches both.
 */
#include "tools/brevit_voice/join.h"

#include "core/brevit/runtime/dvk_param_load.h"
#include "tests/support/model_set_writer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Rule symbols: the front end's eight markers, the phones, the tags, the
// classes the rules ask for and the repeat marker.
enum : uint16_t {
    // The ranges must not overlap. Phone ids start at 1, so phones take the symbols from 11 up to
    // at most 59, which leaves room for 49 of them; the 32 tags take 60 to 91.
    kPhraseStart = 1,
    kPhraseEnd,
    kEndType1,
    kEndType2,
    kWordStart,
    kSyllableStart,
    kStressed,
    kUnstressed,
    kFirstPhone = 10,   // phone k is kFirstPhone + k
    kFirstTag = 60,     // tag t is kFirstTag + t
    kTags = 32,
    // The classes from here to kAnyTag must stay consecutive and in the order of spec.classes.
    kVowel = 100,
    kConsonant,
    kOnset,
    kLiquidGlide,
    kVoicelessStop,
    kS,
    kBeforeLiquid,
    kAfterS,
    kAnyTag,
    // The largest symbol: it also sets maxSymbol and the size of the symbol tables.
    kRepeat = 110,
};

bool hasClass(const VoicePhone& p, const char* cls)
{
    return std::find(p.classes.begin(), p.classes.end(), cls) != p.classes.end();
}

tts_front_end::Symbols phoneSymbols(const VoiceDescription& d, std::initializer_list<const char*> names)
{
    tts_front_end::Symbols out;
    // A name the phone set lacks is left out, and so is the pause, so the result can be shorter
    // than the list or empty.
    for (const char* n : names)
        if (d.phoneId(n) > 0)
            out.push_back(static_cast<uint16_t>(kFirstPhone + d.phoneId(n)));
    return out;
}

tts_front_end::RulesSpec syllableAndStressRules(const VoiceDescription& d)
{
    tts_front_end::RulesSpec spec;
    spec.repeatMarker = kRepeat;
    spec.maxSymbol = kRepeat;
    tts_front_end::Symbols vowels, consonants, onsets, tags;
    for (size_t k = 0; k < d.phones.size(); ++k) {
        // k counts from 0 and phone ids from 1, so the first phone gets symbol 11.
        const auto symbol = static_cast<uint16_t>(kFirstPhone + k + 1);
        if (hasClass(d.phones[k], "vowel")) {
            vowels.push_back(symbol);
        } else {
            // Every phone without the class "vowel" counts as a consonant. "ng" opens no English
            // syllable, so it is no onset.
            consonants.push_back(symbol);
            if (d.phones[k].name != "ng")
                onsets.push_back(symbol);
        }
    }
    for (uint16_t t = 0; t < kTags; ++t)
        tags.push_back(static_cast<uint16_t>(kFirstTag + t));
    spec.classes = {vowels,
                    consonants,
                    onsets,
                    phoneSymbols(d, {"l", "r", "w", "y"}),
                    phoneSymbols(d, {"p", "t", "k"}),
                    phoneSymbols(d, {"s"}),
                    phoneSymbols(d, {"p", "b", "t", "d", "k", "g", "f", "th", "sh", "v"}),
                    phoneSymbols(d, {"p", "t", "k", "m", "n", "l", "w", "f"}),
                    tags};
    // Ties each class symbol to its place in the list above, counted from 1: kVowel to 1, kAnyTag
    // to 9. A new class needs its enum value and its list entry at the same place.
    for (uint16_t c = kVowel; c <= kAnyTag; ++c)
        spec.classOf.push_back({c, static_cast<uint16_t>(c - kVowel + 1)});

    // A syllable starts before the first onset that a vowel follows, when
    // nothing but consonants lies between it and the vowel before: the
    // earliest such place leaves the longest onset to the later vowel.
    // Words hold no vowel of another word, so a word's first syllable is
    // left as it is.
    tts_front_end::RuleSetSpec split;
    split.expansion = 3;
    // A vowel followed by any number of consonants, none included.
    const tts_front_end::Symbols afterVowel = {kVowel, kConsonant, kRepeat};
    const tts_front_end::Symbols opens = {kSyllableStart, kUnstressed};
    // In "candy" (k ae n d iy) no onset fits at "n", since "d" is no vowel, so the break falls
    // before "d". In "boston" "s", "t" and a vowel match the third onset, so the break falls
    // before "s".
    for (const tts_front_end::Symbols& onset :
         {tts_front_end::Symbols{kS, kVoicelessStop, kLiquidGlide, kVowel},
          tts_front_end::Symbols{kBeforeLiquid, kLiquidGlide, kVowel}, tts_front_end::Symbols{kS, kAfterS, kVowel},
          tts_front_end::Symbols{kOnset, kVowel}})
        split.rules.push_back({{}, opens, afterVowel, onset});
    // A vowel after the vowel before with no onset between (none, or "ng")
    // starts its syllable itself.
    split.rules.push_back({{}, opens, afterVowel, {kVowel}});
    // Then each word's first syllable is stressed.
    tts_front_end::RuleSetSpec stress;
    stress.expansion = 1;
    // Tags may stand between the word start and the syllable marker. Later syllables do not follow
    // the word start this way and keep the unstressed marker.
    stress.rules.push_back({{kUnstressed}, {kStressed}, {kWordStart, kAnyTag, kRepeat, kSyllableStart}, {}});
    // The recogniser has one phoneme for "ah" and schwa; the voice learnt
    // schwa as "ax", and a full "ah" in an unstressed syllable blurs the
    // name ("susan", "mitchell").
    tts_front_end::RuleSetSpec reduce;
    reduce.expansion = 1;
    const tts_front_end::Symbols ah = phoneSymbols(d, {"ah"}), ax = phoneSymbols(d, {"ax"});
    // The order matters: stress rewrites markers that accompany the syllable starts, and the schwa
    // rule looks for those still unstressed.
    spec.sets = {split, stress};
    // Without both phones the rule would have an empty side, so the set is left out.
    if (!ah.empty() && !ax.empty()) {
        // Only consonants may lie between the marker and the vowel: in "susan" the second
        // syllable, z ah n, becomes z ax n.
        reduce.rules.push_back({ah, ax, {kUnstressed, kConsonant, kRepeat}, {}});
        spec.sets.push_back(reduce);
    }
    return spec;
}

// Moves at past the word only on success. A null value skips the word after the same length check.
bool readWord(const std::string& bytes, size_t& at, uint32_t* value)
{
    if (at + 4 > bytes.size())
        return false;
    if (value != nullptr)
        std::memcpy(value, bytes.data() + at, 4);
    at += 4;
    return true;
}

} // namespace

search_tables::RewriteFields recognitionPronToPhone(const VoiceDescription& d,
                                                    const std::vector<std::string>& recognitionPhonemes)
{
    std::vector<search_tables::Alternatives> ids;
    for (const std::string& name : recognitionPhonemes) {
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const int32_t phone = d.phoneId(lower);
        // An unknown phoneme still gets an entry, with phone 0, so that each later one keeps its
        // index.
        ids.push_back({{static_cast<uint16_t>(phone > 0 ? phone : 0)}});
    }
    return search_tables::rewrites(ids);
}

tts_front_end::FrontEndFields joinedFrontEnd(const VoiceDescription& d)
{
    tts_front_end::FrontEndFields f = voiceFrontEnd();
    f.ruleSymbolCount = kRepeat;
    // The same order as the enum's first eight values.
    f.markers = {kPhraseStart, kPhraseEnd, kEndType1, kEndType2, kWordStart, kSyllableStart, kStressed, kUnstressed};
    f.rulesPresent = 1;
    tts_front_end::RuleBlockFields& r = f.rules;
    r.rules = tts_front_end::rulesFields(syllableAndStressRules(d));
    std::vector<uint16_t> tagSymbols(kTags), phones(d.phones.size() + 1, 0);
    // Indexed by the symbol itself, 0 to kRepeat, hence the extra entry. Symbols set in neither
    // loop below keep value 0 and kind 0.
    r.symbolValues.assign(kRepeat + 1, 0);
    r.symbolKinds.assign(kRepeat + 1, 0);
    for (uint16_t t = 0; t < kTags; ++t) {
        tagSymbols[t] = static_cast<uint16_t>(kFirstTag + t);
        // Tag 5 is symbol 65 and gets value 5 and kind 1; phones get kind 3 below.
        r.symbolValues[kFirstTag + t] = t;
        r.symbolKinds[kFirstTag + t] = 1;
    }
    for (size_t k = 1; k <= d.phones.size(); ++k) {
        phones[k] = static_cast<uint16_t>(kFirstPhone + k);
        r.symbolValues[kFirstPhone + k] = static_cast<uint16_t>(k);
        r.symbolKinds[kFirstPhone + k] = 3;
    }
    r.tagSymbols = search_tables::indexTable(tagSymbols);
    r.semanticSymbols = search_tables::indexTable({0});
    r.phoneSymbols = search_tables::indexTable(phones);
    return f;
}

// Finds each word's byte offset by walking the whole block along the known layout, because strings
// of varying length shift what follows them. The size of the block never changes.
bool patchParamWords(std::string& dvkpar, const std::map<int, uint32_t>& words)
{
    size_t at = 0;
    uint32_t format = 0;
    if (!readWord(dvkpar, at, &format) || format != kDVKParamFormatNumber)
        return false;
    std::map<int, size_t> where;
    for (int32_t r = 0; r < kDVKParamLayoutRuns; ++r) {
        const DVKParamRun& run = kDVKParamLayout[r];
        if (run.kind == kDVKParamString) {
            // A string is stored as its length in bytes and then the bytes.
            uint32_t bytes = 0;
            if (!readWord(dvkpar, at, &bytes) || at + bytes > dvkpar.size())
                return false;
            at += bytes;
            continue;
        }
        for (uint32_t i = 0; i < run.count; ++i) {
            // A run of three words with run.at 10 that starts at byte 40 records words 10, 11 and
            // 12 at 40, 44 and 48. Runs of the remaining kind take 8 bytes an entry and cannot be
            // patched.
            if (run.kind == kDVKParamWords)
                where[run.at + static_cast<int>(i)] = at;
            at += run.kind == kDVKParamWords ? 4 : 8;
        }
    }
    // Bytes left over mean that the layout does not fit, so the offsets found are not used and
    // nothing has been written yet.
    if (at != dvkpar.size())
        return false;
    // An unknown word ends the loop after earlier ones may have been patched, so a caller drops
    // the block on false, as joinVoice does.
    for (const auto& [word, value] : words) {
        const auto it = where.find(word);
        if (it == where.end())
            return false;
        std::memcpy(dvkpar.data() + it->second, &value, 4);
    }
    return true;
}

std::vector<std::string> recognitionPhonemes(const std::string& phonesFile)
{
    std::vector<std::string> names;
    std::ifstream in(phonesFile);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind, name;
        // The order of the "phone" lines gives each phoneme its index; other lines are passed
        // over. A file that cannot be opened gives an empty list.
        if (fields >> kind >> name && kind == "phone")
            names.push_back(name);
    }
    return names;
}

bool joinVoice(const std::string& recognitionSet, const std::string& out, const VoiceDescription& d,
               const std::vector<std::string>& phonemes, const VoiceModels& models, std::string& error)
{
    model_set::Records set = model_set::parse(model_set::readFile(recognitionSet));
    // Both point at records inside set, so they are used up before any record is added, which
    // could move them.
    model_set::Record* version = nullptr;
    model_set::Record* params = nullptr;
    for (model_set::Record& r : set.list) {
        if (r.name == "btt0") {
            error = recognitionSet + " has a voice already";
            return false;
        }
        version = r.name == "brevitversion" ? &r : version;
        params = r.name == kDVKParamSubFileTag ? &r : params;
    }
    // The version record of format 2 keeps its 13 presence bytes at 96
    // (their count at 92); the first says a synthesiser is present.
    uint32_t presenceCount = 0;
    // The size agrees with the layout: 96 bytes, 13 presence bytes and 4 more make 113. Any other
    // size leaves the count 0, and the check below refuses the set.
    if (version != nullptr && version->data.size() == 113)
        std::memcpy(&presenceCount, version->data.data() + 92, 4);
    if (presenceCount != 13 || params == nullptr) {
        error = recognitionSet + " is no recognition set of the known version";
        return false;
    }
    version->data[96] = 1;
    std::map<int, uint32_t> words;
    for (const auto& [word, value] : voiceParams(models.blockLength))
        words[word] = value;
    if (!patchParamWords(params->data, words)) {
        error = "the parameter block of " + recognitionSet + " does not follow the known layout";
        return false;
    }
    const std::string btt0 = model_set::subFileBytes([&](BinFileWriter* w) {
        return writeVoiceBtt0(w, d, models, recognitionPronToPhone(d, phonemes), joinedFrontEnd(d));
    });
    const model_set::Records voice =
        model_set::collect([&](DVKTar* tar) { return writeVoiceModels(tar, d, models); });
    // Empty output is how a failed writer shows here. The set in memory is already patched by now,
    // but no file has been touched.
    if (btt0.empty() || voice.list.empty()) {
        error = "cannot write the voice's sub-files";
        return false;
    }
    set.add("btt0", btt0);
    set.append(voice);
    // The only write, made after every check has passed.
    if (!model_set::writeFile(out, model_set::image(set))) {
        error = "cannot write " + out;
        return false;
    }
    return true;
}
