/*
 * Turns a voice description, a lexicon and trained models into files the engine loads.
 * writeVoiceSet assembles the full model set, and writeFrontEndArchive just the vocabulary and
 * front-end tables; both draw on the same word, phone-map, class and front-end functions, so
 * training and the finished voice read text alike. One numbering ties the pieces together: phone 0
 * is the pause and the description's phones count from 1. writeVoiceSet gathers the failures of
 * its parts before it writes to the output path.
 */
#include "tools/brevit_voice/voice_set.h"

#include "core/brevit/lexicon/pron_generator.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/synthesis/tts.h"
#include "tests/support/model_set_writer.h"
#include "tests/support/synthesis_front_end_vocabulary.h"
#include "tests/support/synthesis_model_writer.h"

#include <algorithm>

namespace {

// Pauses take fixed lengths (parameter word 922 set). The trees learnt the
// training speech's edges, 200-230 ms of quiet before a word and 160-170
// after: a name read between two recorded prompts kept the caller waiting
// about 0.3 s longer than the prompts' own edges, which keep 60 ms.
constexpr int32_t kEdgePause = 60, kPhrasePause1 = 120, kPhrasePause2 = 250;

} // namespace

// The fields go out one after another without names, so their order and count are the format. Once
// ok is false the remaining writes are skipped; closing the writer is left to the caller.
bool writeVoiceBtt0(BinFileWriter* w, const VoiceDescription& d, const VoiceModels& m,
                    const search_tables::RewriteFields& pronToPhone, const tts_front_end::FrontEndFields& frontEnd)
{
    const int32_t N = static_cast<int32_t>(d.phones.size());
    bool ok = BinFileWriter_WriteInt(w, static_cast<int32_t>(kTTSCepstralFormat)) && BinFileWriter_WriteInt(w, 1);
    for (uint32_t crc : {0u, 0u, 0u})
        ok = ok && BinFileWriter_WriteInt(w, static_cast<int32_t>(crc));
    for (uint16_t s : {kVoiceStress, kVoiceSyllableEnd, uint16_t{0}})
        ok = ok && BinFileWriter_WriteInt(w, s);
    ok = ok && search_tables::writeArray(w, std::vector<uint8_t>{'e', 'n', 'u', 's'}) &&
         BinFileWriter_WriteInt(w, 3) && BinFileWriter_WriteInt(w, N) && BinFileWriter_WriteInt(w, 1);
    for (int32_t s : {0, 0, 0})
        ok = ok && BinFileWriter_WriteInt(w, s);
    // Frame shift in tenths of a millisecond: the pause lengths below too.
    const int32_t frameShift = m.hop * 10000 / 8000;
    // At the default hop of 40 samples the shift is 50 (5 ms), and the 60 ms edge pause is written
    // as 600, or 12 frames.
    for (int32_t f : {m.D, m.S, frameShift, kEdgePause * 10, kPhrasePause1 * 10, kPhrasePause2 * 10, 100,
                      m.voicingThreshold, m.voicingHold, 1})
        ok = ok && BinFileWriter_WriteInt(w, f);
    // Every phone takes the running voicing decision; the pause none.
    std::vector<uint8_t> decided(static_cast<size_t>(N) + 1, 1), none(static_cast<size_t>(N) + 1, 0);
    decided[0] = 0;
    ok = ok && search_tables::writeArray(w, none) && search_tables::writeArray(w, decided) &&
         search_tables::writeArray(w, none) && search_tables::write(w, pronToPhone) &&
         search_tables::write(w, voicePhoneClasses(d)) && tts_front_end::write(w, frontEnd);
    CepOptimizerSpec o;
    o.D = m.D;
    o.L = m.blockLength;
    o.S = m.blockLength / 2;
    o.K = m.kernelLength;
    o.weights = m.cepWeights;
    o.pitchWeights = m.pitchWeights;
    // The kernels are computed from o, so its other fields must be set first.
    o.kernels = cepGeneratedKernels(o);
    return ok && writeCepOptimizerRecords(w, o);
}

namespace {

AcousticModelSpec model(const AcousticTreeSpec& tree, int32_t dim, std::vector<uint8_t> means)
{
    AcousticModelSpec s = synthesisModelSpec(dim, tree.positions, std::move(means));
    // State ids start at 0, so the count is one more than the highest: a maxStateId of 41 makes 42
    // states.
    s.states = tree.maxStateId + 1;
    s.tree = tree;
    return s;
}

bool writeVoiceFiles(DVKTar* tar, const VoiceDescription& d, const VoiceModels& m)
{
    BinFileWriter* w = BinFileWriter_Create(tar, "btt0", nullptr);
    if (w == nullptr)
        return false;
    const bool written = writeVoiceBtt0(w, d, m, voicePronToPhone(d), voiceFrontEnd());
    // Deleting the writer comes first in the test so that it happens even when a write failed; the
    // models follow only after a complete "btt0".
    return BinFileWriter_Delete(w) == 0 && written && writeVoiceModels(tar, d, m);
}

} // namespace

bool writeVoiceModels(DVKTar* tar, const VoiceDescription& d, const VoiceModels& m)
{
    // The spectrum's base and scale go into this table, so "ba2" gets none of its own below; the
    // pitch model carries its pair in "ba4".
    CepDTreeSpec table;
    table.D = m.D;
    table.phonemeNodes = static_cast<int32_t>(d.phones.size()) + 1;
    table.byteOffset = 128;
    table.shift = 0;
    table.rounding = 0;
    table.base = m.cepBase;
    table.scale = m.cepScale;
    table.postScale = m.postScale;
    table.phonemeSetCRC = 0;
    const std::vector<int32_t> none;
    // Mean vectors are 3 * D wide for the spectrum (72 at D = 24), S for durations and 3 for
    // pitch. The first failure ends the chain.
    return writeAcousticRecords(tar, cepDTreeRecords(table), "btc0", nullptr) &&
           writeAcousticRecords(tar, synthesisModelRecords(model(m.spectrumTree, 3 * m.D, m.spectrumMeans), none, none),
                                "ba2", nullptr) &&
           writeAcousticRecords(tar, synthesisModelRecords(model(m.durationTree, m.S, m.durationMeans), none, none),
                                "ba3", nullptr) &&
           writeAcousticRecords(tar,
                                synthesisModelRecords(model(m.pitchTree, 3, m.pitchMeans), m.pitchBase, m.pitchScale,
                                                      m.voicing),
                                "ba4", nullptr) &&
           CepModel_WriteTo(tar, m.vocoder, nullptr);
}

namespace {

// Spells syllables as vocabulary phonemes: "h ax" unstressed, then "l ow" stressed, gives "h ax .
// ' l ow". Phones without a positive id in the description are dropped.
std::string pronOf(const std::vector<FestivalSyllable>& syllables, const VoiceDescription& d)
{
    std::string out;
    for (size_t i = 0; i < syllables.size(); ++i) {
        if (i > 0)
            out += " .";
        if (syllables[i].stress > 0)
            out += " '";
        for (const std::string& p : syllables[i].phones)
            if (d.phoneId(p) > 0)
                out += " " + p;
    }
    // Each token brought a space before it, so the first character goes; substr(1) on an empty
    // string would throw.
    return out.empty() ? out : out.substr(1);
}

} // namespace

// Positions matter: voicePronToPhone lists its entries in this same order, so a change here needs
// one there.
std::vector<std::string> voicePhonemes(const VoiceDescription& d)
{
    std::vector<std::string> names = {"h#", "'", "."};
    for (const VoicePhone& p : d.phones)
        names.push_back(p.name);
    return names;
}

// Words missing from the lexicon, or left without a pronunciation, are skipped. Spellings are
// widened one byte at a time, so they must be ASCII.
std::vector<vocabulary_fixture::WordSpec> voiceWords(const VoiceDescription& d, const FestivalLexicon& lexicon)
{
    std::vector<vocabulary_fixture::WordSpec> words;
    for (const std::string& w : d.words) {
        const auto it = lexicon.find(w);
        if (it == lexicon.end())
            continue;
        const std::string pron = pronOf(it->second, d);
        if (!pron.empty())
            words.push_back({std::u16string(w.begin(), w.end()), u"", {pron}, true});
    }
    // A digit or "+" in a text is said as the word it stands for: that word
    // as its spoken form, so the front end tags it as the word too.
    for (const auto& [symbol, word] : d.symbolWords) {
        const auto it = lexicon.find(word);
        const std::string pron = it == lexicon.end() ? std::string() : pronOf(it->second, d);
        if (!pron.empty())
            words.push_back({std::u16string(symbol.begin(), symbol.end()), std::u16string(word.begin(), word.end()),
                             {pron}, true});
    }
    // Punctuation is pronounced "h#", which voicePronToPhone maps to phone 0, the pause.
    for (const char16_t* mark : {u",", u".", u"!", u"?"})
        words.push_back({mark, u"", {"h#"}, true});
    // Orders by UTF-16 code unit, so "!" (0x21) comes before "," (0x2C) and both before letters.
    // Equal surfaces are all kept, in no set order.
    std::sort(words.begin(), words.end(),
              [](const vocabulary_fixture::WordSpec& a, const vocabulary_fixture::WordSpec& b) { return a.surface < b.surface; });
    return words;
}

vocabulary_fixture::Options voiceVocabularyOptions(const VoiceDescription& d)
{
    vocabulary_fixture::Options o = front_end_fixture::vocabularyOptions();
    o.phonemes = voicePhonemes(d);
    // The letter-to-sound tree is added by writeVoiceSet itself, which also raises the flag for
    // it.
    o.generator = false;
    return o;
}

// Both "btt0" and the training archive's "fe" take their block from here, which keeps the two
// alike.
tts_front_end::FrontEndFields voiceFrontEnd()
{
    return front_end_fixture::fields();
}

search_tables::RewriteFields voicePronToPhone(const VoiceDescription& d)
{
    // Phonemes 1 and 2 become 1000 and 1001, so phone ids must stay below 1000. Phoneme 3 is phone
    // 1, phoneme 4 phone 2, and so on.
    std::vector<search_tables::Alternatives> ids = {{{0}}, {{kVoiceStress}}, {{kVoiceSyllableEnd}}};
    for (size_t k = 1; k <= d.phones.size(); ++k)
        ids.push_back({{static_cast<uint16_t>(k)}});
    return search_tables::rewrites(ids);
}

search_tables::RewriteFields voicePhoneClasses(const VoiceDescription& d)
{
    // Ids are the index plus one: vowels at indexes 0 and 4 are listed as 1 and 5. The first class
    // stays empty.
    std::vector<uint16_t> vowels;
    for (size_t k = 0; k < d.phones.size(); ++k)
        if (std::find(d.phones[k].classes.begin(), d.phones[k].classes.end(), "vowel") != d.phones[k].classes.end())
            vowels.push_back(static_cast<uint16_t>(k + 1));
    return search_tables::rewrites({{}, {vowels}});
}

// writeVoiceSet passes the optimiser's block length as outputRing, so word 201 follows it.
std::vector<std::pair<int, uint32_t>> voiceParams(int32_t outputRing)
{
    return {{902, 1}, {197, 1}, {198, 1}, {201, static_cast<uint32_t>(outputRing)}, {921, 0}, {922, 1}};
}

bool writeFrontEndArchive(const std::string& path, const VoiceDescription& d, const FestivalLexicon& lexicon)
{
    DVKTar* out = DVKTar_OpenForWrite(path.c_str());
    if (out == nullptr)
        return false;
    const bool ok =
        vocabulary_fixture::write(out, voiceWords(d, lexicon), voiceVocabularyOptions(d)) &&
        vocabulary_fixture::writeSubFile(out, "pron", "", [&](BinFileWriter* w) { return search_tables::write(w, voicePronToPhone(d)); }) &&
        vocabulary_fixture::writeSubFile(out, "classes", "", [&](BinFileWriter* w) { return search_tables::write(w, voicePhoneClasses(d)); }) &&
        vocabulary_fixture::writeSubFile(out, "fe", "", [](BinFileWriter* w) { return tts_front_end::write(w, voiceFrontEnd()); });
    // The archive is closed even when a part failed, and a failed close counts as a failure too.
    return DVKTar_Close(out) == 0 && ok;
}

bool writeVoiceSet(const std::string& path, const VoiceDescription& d, const FestivalLexicon& lexicon,
                   const VoiceModels& models, const pron_generator::Fields& letterToSound, std::string& error)
{
    model_set::ModelSetSpec s;
    s.version.language = "enus";
    s.words = voiceWords(d, lexicon);
    s.vocabulary = voiceVocabularyOptions(d);
    // The first flag says a generator is present, the fifth the
    // part-of-speech model.
    s.vocabulary.vocFlags = {1, 0, 0, 0, static_cast<uint8_t>(s.vocabulary.posModel ? 1 : 0), 0};
    for (const auto& [word, value] : voiceParams(models.blockLength))
        s.params.word(word, value);
    // A word the vocabulary lacks is read by the letter-to-sound tree, one
    // reading.
    s.params.word(991, 1).word(992, 1);
    // A set that only speaks stores one decoder that recognises nothing.
    s.decoders[0].kind = kDecoderKindDummy;
    s.decoders[1].present = false;
    std::vector<uint8_t> presence = s.presence();
    presence[0] = 1;
    s.version.presence = presence;
    s.extra = model_set::collect([&](DVKTar* tar) { return writeVoiceFiles(tar, d, models); }, "the voice's models");
    // An empty tree means it could not be written. That is recorded instead of returned at once,
    // so one error text can name it beside other failed parts.
    std::string tree = model_set::subFileBytes([&](BinFileWriter* w) { return pron_generator::write(w, letterToSound); });
    if (tree.empty())
        s.extra.failures.push_back("the letter-to-sound tree");
    else
        s.extra.add(kPGSubFileTag, std::move(tree));
    // A voice without one of its parts would load and speak wrongly or not
    // at all: nothing is written unless every part is.
    const model_set::Records records = model_set::records(s);
    error = model_set::failureText(records);
    if (!error.empty())
        return false;
    if (!model_set::writeFile(path, model_set::image(records))) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
