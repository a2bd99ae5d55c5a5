/*
 * Checks two things a joined voice set depends on: a front end that turns recogniser readings into
 * units, and a parameter block patched in place. The first test writes a small set with a
 * vocabulary and the front end's tables, runs each word through it and rebuilds the syllables from
 * the unit features as text. The second patches a serialized block, then loads the old and new
 * forms through the engine's own loader and compares them word by word. Both put their files in
 * one scratch directory under different names.
 */
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_param_load.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "oem/dvk_oem_dirs.h"
#include "tests/support/model_set_writer.h"
#include "tests/support/system_engine_context.h"
#include "tools/brevit_voice/join.h"
#include "tools/brevit_voice/units.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::string scratchDir()
{
    const std::string dir = dvkOemWritableDir() + "/voice";
    std::filesystem::create_directories(dir);
    return dir;
}

VoiceDescription committedDescription()
{
    VoiceDescription d;
    std::string error;
    // A failed ASSERT returns without a value, which a function with a result cannot do, so this
    // is an EXPECT and the caller gets whatever was loaded.
    EXPECT_TRUE(loadVoiceDescription(MERROWIND_VOICE_DESCRIPTION, d, error)) << error;
    return d;
}

// The recogniser's readings (its phonemes, no stress, no syllables) go
// through the joined front end: each word's syllables as the units'
// features give them ("|" between syllables, "/" between words, "'" before
// a stressed one). An unstressed "ah" is said as the voice's schwa.
TEST(JoinedVoice, RulesMarkSyllablesBeforeTheLongestOnsetAndStressTheFirst)
{
    SystemEngineContext context;
    const VoiceDescription d = committedDescription();
    // The same list goes to the vocabulary options and to the phoneme-to-phone table below, so
    // both are built from one phoneme order.
    const std::vector<std::string> phonemes = {"sil", "AA", "AE", "AH", "D", "IY", "K", "L", "N",
                                               "OW", "R", "S", "T", "W", "IH", "NG", "UW", "Z", "ER"};
    struct Case {
        std::string word, reading, syllables;
    };
    const std::vector<Case> cases = {
        {"winston", "W IH N S T AH N", "'w ih n | s t ax n"},   // s + stop after a coda
        {"andrea", "AA N D R IY AH", "'aa n | d r iy | ax"},    // stop + liquid; vowels side by side
        {"castro", "K AE S T R OW", "'k ae | s t r ow"},        // s + stop + liquid
        {"lee", "L IY", "'l iy"},                                // one syllable
        {"king", "K IH NG", "'k ih ng"},                         // ng starts no syllable
        {"ringo", "R IH NG OW", "'r ih ng | ow"},
        {"susan", "S UW Z AH N", "'s uw | z ax n"},
        {"nut", "N AH T", "'n ah t"},                            // a stressed "ah" stays
        {"ahlstrand", "AH L S T R AH N D", "'ah l | s t r ax n d"},
        {"walker", "W AA K ER", "'w aa | k er"},                // "er" keeps its own
    };
    std::vector<vocabulary_fixture::WordSpec> words;
    std::vector<std::string> lines;
    for (const Case& c : cases) {
        words.push_back({std::u16string(c.word.begin(), c.word.end()), u"", {c.reading}, true});
        lines.push_back(c.word);
    }
    // Only the vocabulary words are sorted. The lines keep the order of the cases, so units[i]
    // still belongs to cases[i].
    std::sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.surface < b.surface; });
    vocabulary_fixture::Options options = voiceVocabularyOptions(d);
    options.phonemes = phonemes;
    const std::string path = scratchDir() + "/joined_front_end.dvk";
    DVKTar* tar = DVKTar_OpenForWrite(path.c_str());
    ASSERT_NE(tar, nullptr);
    // The chain stops at the first part that cannot be written. Its result is checked only after
    // the archive is closed, so a failed write does not leave the file open.
    const bool written =
        vocabulary_fixture::write(tar, words, options) &&
        vocabulary_fixture::writeSubFile(tar, "pron", "", [&](BinFileWriter* w) {
            return search_tables::write(w, recognitionPronToPhone(d, phonemes));
        }) &&
        vocabulary_fixture::writeSubFile(tar, "classes", "",
                                         [&](BinFileWriter* w) { return search_tables::write(w, voicePhoneClasses(d)); }) &&
        vocabulary_fixture::writeSubFile(tar, "fe", "",
                                         [&](BinFileWriter* w) { return tts_front_end::write(w, joinedFrontEnd(d)); });
    ASSERT_EQ(DVKTar_Close(tar), 0);
    ASSERT_TRUE(written);
    std::vector<std::vector<UnitFeatures>> units;
    ASSERT_TRUE(frontEndUnits(path, d, options, lines, units));
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string seen;
        // Traced for "winston": "w" opens a stressed syllable and gives "'w", "ih" and "n" follow
        // after spaces, then "s" opens the next syllable and adds " | s", ending as "'w ih n | s t
        // ax n".
        for (const UnitFeatures& f : units[i]) {
            if (f[2] == 0)
                continue;   // a pause
            // Feature 5 is 1 on the first phone of a syllable, and feature 13 is then 1 if that
            // syllable also starts a word. The first phone of the line gets no separator.
            if (f[5] == 1 && !seen.empty())
                seen += f[13] == 1 ? " / " : " | ";
            else if (!seen.empty())
                seen += " ";
            if (f[5] == 1 && f[10] == 1)
                seen += "'";
            // Phone numbers in the features count from 1, since 0 is the pause skipped above.
            seen += d.phones[f[2] - 1u].name;
        }
        EXPECT_EQ(seen, cases[i].syllables) << cases[i].word;
    }
}

// The joined set's parameter words change and nothing else: every word,
// real and string of the block loads as before but the patched words.
TEST(JoinedVoice, PatchedParameterWordsAloneChange)
{
    SystemEngineContext context;
    ParamBlockBuilder builder = model_set::defaultParams();
    // Word 922 starts at 5 and is patched to 0, so the patch must overwrite a value that was set.
    // Word 903, real 906 and string 755 are not in the patch and must survive it.
    builder.word(903, 7).word(922, 5).real(906, 2.5).string(755, "names");
    const model_set::Records records = model_set::collect([&](DVKTar* tar) { return builder.write(tar); });
    ASSERT_EQ(records.list.size(), 1u);
    std::string patched = records.list[0].data;
    const std::map<int, uint32_t> words = {{902, 1}, {197, 1}, {201, 40}, {922, 0}};
    ASSERT_TRUE(patchParamWords(patched, words));
    // Two bytes short, the last record is incomplete, and the patch must report failure instead of
    // accepting the block.
    std::string cut = patched.substr(0, patched.size() - 2);
    EXPECT_FALSE(patchParamWords(cut, words));
    EXPECT_FALSE(patchParamWords(patched, {{1007, 1}}));   // no record holds word 1007

    auto load = [](const std::string& dvkpar) {
        model_set::Records r;
        r.add(kDVKParamSubFileTag, dvkpar);
        const std::string path = scratchDir() + "/params.dvk";
        model_set::writeFile(path, model_set::image(r));
        DVKTar* tar = DVKTar_OpenForRead(path.c_str());
        BrevitGlobalParameters* block = tar != nullptr ? DVKParam_LoadFromBinFile(tar, nullptr) : nullptr;
        BrevitGlobalParameters copy{};
        // The block is copied out before it is freed. If loading fails, the zeroed copy is
        // returned and the EXPECT below reports it.
        if (block != nullptr)
            copy = *block;
        EXPECT_NE(block, nullptr);
        DVKMem_Free(block);
        if (tar != nullptr)
            DVKTar_Close(tar);
        return copy;
    };
    // Both loads write the same file in turn, which works because each returns its own copy of the
    // block.
    const BrevitGlobalParameters before = load(records.list[0].data), after = load(patched);
    for (int w = 0; w < 1008; ++w) {
        const auto it = words.find(w);
        EXPECT_EQ(after.words[w], it != words.end() ? it->second : before.words[w]) << "word " << w;
    }
}

} // namespace
