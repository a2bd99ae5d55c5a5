/*
 * Turns lines of text into unit features by running the synthesis front end on them, so training
 * sees the features that front end produces. corpusUnits writes the archive and passes it to
 * frontEndUnits, which loads the vocabulary, the rewrite tables and then the front end that
 * depends on them.
 */
#include "tools/brevit_voice/units.h"

#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "core/brevit/search/lm_rewrite.h"
#include "core/brevit/synthesis/cep_tts_front_end.h"
#include "core/brevit/synthesis/tts.h"
#include "tests/support/param_block_builder.h"
#include "tools/brevit_voice/voice_set.h"

namespace {

// Returns null if the entry cannot be opened. The caller owns the table.
LMRewrite* readTable(DVKTar* tar, const char* tag)
{
    BinFileReader* reader = BinFileReader_Create(tar, tag, nullptr);
    LMRewrite* table = reader != nullptr ? LMRewrite_Read(reader) : nullptr;
    BinFileReader_Delete(reader);
    return table;
}

} // namespace

// The archive stays in workDir afterwards. If writing it fails, nothing is read and out is left
// untouched.
bool corpusUnits(const std::string& workDir, const VoiceDescription& d, const FestivalLexicon& lexicon,
                 const std::vector<std::string>& lines, std::vector<std::vector<UnitFeatures>>& out)
{
    const std::string path = workDir + "/front_end.dvk";
    return writeFrontEndArchive(path, d, lexicon) && frontEndUnits(path, d, voiceVocabularyOptions(d), lines, out);
}

bool frontEndUnits(const std::string& path, const VoiceDescription& d, const vocabulary_fixture::Options& vocabulary,
                   const std::vector<std::string>& lines, std::vector<std::vector<UnitFeatures>>& out)
{
    ScopedParamBlock params(vocabulary_fixture::params(vocabulary));
    DVKTar* tar = DVKTar_OpenForRead(path.c_str());
    if (tar == nullptr)
        return false;
    Voc* voc = Voc_LoadFromBinFile(tar, nullptr);
    LMRewrite* pron = readTable(tar, "pron");
    LMRewrite* classes = readTable(tar, "classes");
    TTS owner{};
    owner.headerShorts[0] = kVoiceStress;
    owner.headerShorts[1] = kVoiceSyllableEnd;
    CepTTSPhoneFields phones{static_cast<int32_t>(d.phones.size()), pron, classes, 1};
    BinFileReader* reader = BinFileReader_Create(tar, "fe", nullptr);
    // Loaded last, since it takes the vocabulary and, through phones, both tables.
    CepTTSFrontEnd* frontEnd = reader != nullptr && voc != nullptr ? CepTTSFrontEnd_Load(reader, &owner, &phones, voc) : nullptr;
    BinFileReader_Delete(reader);
    const bool ok = frontEnd != nullptr;
    // One list per line, even if loading failed, so indices match the input.
    out.assign(lines.size(), {});
    for (size_t i = 0; ok && i < lines.size(); ++i) {
        // Each char becomes one 16-bit unit without UTF-8 decoding; ASCII passes unchanged.
        std::u16string text(lines[i].begin(), lines[i].end());
        std::vector<UnitFeatures>& units = out[i];
        // The result depends on loading alone: a line yielding no units leaves an empty list and
        // the call still succeeds.
        DVKErr_Protect([&] {
            CepTTSUnits* u = CepTTSFrontEnd_UnitsFromText(frontEnd, reinterpret_cast<const uint16_t*>(text.c_str()));
            UnitFeatures f{};
            while (u != nullptr && CepTTSFrontEnd_GetUnitFeatures(frontEnd, u, f.data()) == 1)
                units.push_back(f);
            CepTTSUnits_Delete(u);
        });
    }
    // Released before the tables and vocabulary it was loaded with; the memory stack goes last.
    CepTTSFrontEnd_Delete(frontEnd);
    LMRewrite_Delete(pron);
    LMRewrite_Delete(classes);
    Voc_Delete(voc);
    DVKTar_Close(tar);
    DVKTempMem_DeleteMemStack();
    return ok;
}
