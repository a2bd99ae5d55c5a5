// The corpus's units as the synthesiser sees them at run time: each line
// through the engine's own text front end (vocabulary, tagging, syllables,
// phrases) into phones with their 53 context features.
#pragma once

#include "tests/support/vocabulary_writer.h"
#include "tools/brevit_voice/description.h"
#include "tools/brevit_voice/festival.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using UnitFeatures = std::array<uint8_t, 53>;

// Per line, its units (empty when the front end built nothing); false when
// the front end cannot be built.
bool corpusUnits(const std::string& workDir, const VoiceDescription& d, const FestivalLexicon& lexicon,
                 const std::vector<std::string>& lines, std::vector<std::vector<UnitFeatures>>& out);

// The same from an archive of a vocabulary (written with the given options)
// and the sub-files "pron", "classes" and "fe" (the front end's block).
bool frontEndUnits(const std::string& path, const VoiceDescription& d, const vocabulary_fixture::Options& vocabulary,
                   const std::vector<std::string>& lines, std::vector<std::vector<UnitFeatures>>& out);
