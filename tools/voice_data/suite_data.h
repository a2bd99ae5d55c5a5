// The whole English suite data from a description: the four files and
// where the prompt audio went.
#pragma once

#include "tools/voice_data/description.h"
#include "tools/voice_data/speech.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct SuiteData {
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    AmrMode mode{};
    size_t audioBytes = 0;   // of the prompt audio block in use
    double audioSeconds = 0;
};

// log receives one line per step (and speaking progress). Throws
// DescriptionError when anything does not fit.
SuiteData makeSuiteData(const Description& description, const PromptVoice& voice, int32_t jobs,
                        const std::string& workDir, const std::function<void(const std::string&)>& log);
