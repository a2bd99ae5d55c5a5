// The model set's sub-files from the trained parts: version, parameters,
// the 8 kHz front end, the acoustic model, the plain word list with the
// lexicon, decoders 0 and 1, the command classes and enrollment.
#pragma once

#include "tests/support/model_set_writer.h"
#include "tools/brevit_train/description.h"

#include <cstdint>
#include <string>
#include <vector>

struct LexiconEntry {
    std::string word;
    std::vector<uint16_t> pron;   // phone ids
};

// 31 filters from 200 to 3500 Hz, 13 cepstra with two orders of dynamics
// and channel means (fixed, or running with the settings'
// channel_means_running); c0 on the scale the level tracker's start suits.
frontend_model::FrontEndModel trainingFrontEnd(const Description& description);

// The parameter words of the set.
ParamBlockBuilder modelSetParams();

// Entries sorted by word, one per word; letterToSound: the "bpm0" record
// (none when empty).
model_set::ModelSetSpec modelSetSpec(const Description& description, const AcousticModelSpec& acoustic,
                                     const std::vector<LexiconEntry>& lexicon, const std::string& letterToSound);
