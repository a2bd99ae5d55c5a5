// The voice as the engine reads it: the lexicon as a vocabulary whose
// pronunciations keep stress ("'") and syllable ends ("."), the front end's
// tables, "btt0" with the trajectory optimiser, "btc0" with the three
// clustered models ("ba2" spectrum, "ba3" durations, "ba4" log F0 and
// voicing) and the vocoder's sub-files, all in one model set.
#pragma once

#include "tests/support/acoustic_model_records.h"
#include "tests/support/cep_model_writer.h"
#include "tests/support/pron_generator_writer.h"
#include "tests/support/synthesis_front_end_writer.h"
#include "tests/support/vocabulary_writer.h"
#include "tools/brevit_voice/description.h"
#include "tools/brevit_voice/festival.h"

#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint16_t kVoiceStress = 1000;
inline constexpr uint16_t kVoiceSyllableEnd = 1001;

// Vocabulary phonemes: "h#", "'", ".", then the synthesis phones.
std::vector<std::string> voicePhonemes(const VoiceDescription& d);
std::vector<vocabulary_fixture::WordSpec> voiceWords(const VoiceDescription& d, const FestivalLexicon& lexicon);
vocabulary_fixture::Options voiceVocabularyOptions(const VoiceDescription& d);
tts_front_end::FrontEndFields voiceFrontEnd();
search_tables::RewriteFields voicePronToPhone(const VoiceDescription& d);
search_tables::RewriteFields voicePhoneClasses(const VoiceDescription& d);
std::vector<std::pair<int, uint32_t>> voiceParams(int32_t outputRing);

// The vocabulary and the front end's tables alone, for reading the corpus's
// units through the engine's own front end while training.
bool writeFrontEndArchive(const std::string& path, const VoiceDescription& d, const FestivalLexicon& lexicon);

struct VoiceModels {
    int32_t D = 24, S = 5, hop = 40;
    AcousticTreeSpec spectrumTree, durationTree, pitchTree;
    std::vector<uint8_t> spectrumMeans;   // leaves x 3D
    std::vector<uint8_t> durationMeans;   // leaves x S
    std::vector<uint8_t> pitchMeans;      // leaves x 3
    std::vector<uint8_t> voicing;         // pitch leaves
    std::vector<int32_t> cepBase, cepScale, postScale;   // 3D, 3D, D
    std::vector<int32_t> pitchBase, pitchScale;          // 3 each
    std::vector<double> cepWeights, pitchWeights;        // 3D and 3: static 1, then delta, delta-delta
    int32_t blockLength = 40, kernelLength = 12;
    int32_t voicingThreshold = 128, voicingHold = 100;
    CepModel vocoder;
};

// "btt0" with the given map from the vocabulary's phonemes to the voice's
// and the given front end; the clustered models and the vocoder's tables
// beside it.
bool writeVoiceBtt0(BinFileWriter* w, const VoiceDescription& d, const VoiceModels& m,
                    const search_tables::RewriteFields& pronToPhone, const tts_front_end::FrontEndFields& frontEnd);
bool writeVoiceModels(DVKTar* tar, const VoiceDescription& d, const VoiceModels& m);

// The whole model set into one file, with the letter-to-sound tree that
// reads the words its lexicon lacks; false, naming the parts that could not
// be written, and no file when any part fails.
bool writeVoiceSet(const std::string& path, const VoiceDescription& d, const FestivalLexicon& lexicon,
                   const VoiceModels& models, const pron_generator::Fields& letterToSound, std::string& error);
