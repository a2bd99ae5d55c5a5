// How far festival's own phones for an utterance are from espeak-ng's
// labels of it: words that differ and the phone substitutions between them.
#pragma once

#include "tools/brevit_train/description.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct LabelDifference {
    int32_t words = 0;           // words compared
    int32_t differing = 0;       // of them, with another phone sequence
    int32_t linesSkipped = 0;    // lines whose word counts differ (not compared)
    // (espeak-ng's phone, festival's phone) of the differing words' edit
    // alignment, "-" for a phone one side lacks.
    std::map<std::pair<std::string, std::string>, int32_t> substitutions;
};

// Phones split at the word starts (1 for a word's first phone).
std::vector<std::vector<uint16_t>> wordsByStarts(const std::vector<uint16_t>& phones,
                                                 const std::vector<uint8_t>& starts);

// Adds one utterance's comparison, word by word, to diff.
void compareLabels(const PhoneSet& set, const std::vector<std::vector<uint16_t>>& espeak,
                   const std::vector<std::vector<uint16_t>>& festival, LabelDifference& diff);

// "AH>IH 120, -->T 40, ..." : the most common `count` substitutions.
std::string commonSubstitutions(const LabelDifference& diff, size_t count);
