// A model set that speaks: the generator's set with the test voice, its words
// and the parameter words synthesis runs under.
//
// Header-only.
#pragma once

#include "tests/support/model_set_writer.h"
#include "tests/support/synthesis_voice_writer.h"

namespace model_set {

inline ModelSetSpec speakingSet(const synthesis_voice::VoiceSpec& voice = synthesis_voice::testVoice())
{
    ModelSetSpec spec;
    spec.synthesis = voice;
    spec.words = synthesis_voice::words();
    spec.vocabulary = front_end_fixture::vocabularyOptions();
    for (const auto& [word, value] : synthesis_voice::params(voice))
        spec.params.word(word, value);
    return spec;
}

} // namespace model_set
