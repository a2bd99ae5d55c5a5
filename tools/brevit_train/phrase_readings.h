// A word said inside a command phrase may be read otherwise than alone:
// espeak-ng reads "a" as /eI/ alone but with a schwa in "send a text", as
// flite and festival say it there too. Such in-phrase readings join the
// word's pronunciations, so the recogniser hears the phrase as it is said.
#pragma once

#include "tools/brevit_train/description.h"
#include "tools/brevit_train/model_set_build.h"

#include <cstddef>
#include <string>
#include <vector>

// Adds to the lexicon's words each reading espeak-ng gave them in the
// phrases (readings[i]: phrases[i] as espeak-ng transcribed it whole) that
// is neither their own pronunciation nor already a variant. A phrase whose
// transcription does not split into its words one for one is left out.
// Returns the number of variants added.
size_t addPhraseReadings(const PhoneSet& phones, const std::vector<std::string>& phrases,
                         const std::vector<std::string>& readings, std::vector<LexiconEntry>& lexicon);

// Adds to the lexicon's words the readings the description gives them
// (transcribed[i]: readings[i].text as espeak-ng transcribed it), each the
// text's phones in a row, unless already the word's pronunciation or a
// variant. False with a message when a reading's word is not in the
// lexicon or its text gives no phones; added counts the variants added.
bool addWordReadings(const PhoneSet& phones, const std::vector<WordReading>& readings,
                     const std::vector<std::string>& transcribed, std::vector<LexiconEntry>& lexicon,
                     size_t& added, std::string& error);
