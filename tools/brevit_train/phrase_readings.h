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
