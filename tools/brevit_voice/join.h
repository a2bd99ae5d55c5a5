// The voice joined into the recognition model set: the recogniser's own
// word ids (the contact's name a dialog reads back after "Calling") are
// spoken by the engine that recognised them. The set keeps every sub-file
// it has; "btt0" is written anew over the recogniser's phonemes, the
// clustered models and the vocoder's tables are added, the version record
// says a synthesiser is present and the parameter block switches it on.
//
// The recogniser's readings carry no stress or syllable marks, so the front
// end's rewrite rules make them: a syllable starts before the longest onset
// ahead of each vowel after the first, and a word's first syllable is
// stressed (as most names are).
#pragma once

#include "tests/support/synthesis_front_end_writer.h"
#include "tools/brevit_voice/voice_set.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The recogniser's phoneme of each id to the voice's phone (festival's name
// in lower case; silence and garbage to the pause).
search_tables::RewriteFields recognitionPronToPhone(const VoiceDescription& d,
                                                    const std::vector<std::string>& recognitionPhonemes);

// The voice's front end with the rules that mark syllables and stress.
tts_front_end::FrontEndFields joinedFrontEnd(const VoiceDescription& d);

// A "dvkpar" sub-file with the given words changed and every other record as
// it was; false when the sub-file does not follow the block's layout.
bool patchParamWords(std::string& dvkpar, const std::map<int, uint32_t>& words);

// The phoneme names, in id order, of the recogniser's phone list (its
// "phone NAME" lines).
std::vector<std::string> recognitionPhonemes(const std::string& phonesFile);

// Reads the recognition set, writes the joined one; false with a message.
bool joinVoice(const std::string& recognitionSet, const std::string& out, const VoiceDescription& d,
               const std::vector<std::string>& recognitionPhonemes, const VoiceModels& models, std::string& error);
