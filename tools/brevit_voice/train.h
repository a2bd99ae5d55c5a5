// From aligned, analysed speech to the voice's models: frames with their
// deltas, the three clustered models and their byte coding.
#pragma once

#include "tools/brevit_voice/align.h"
#include "tools/brevit_voice/analysis.h"
#include "tools/brevit_voice/cluster.h"
#include "tools/brevit_voice/units.h"
#include "tools/brevit_voice/voice_set.h"

#include <string>
#include <vector>

struct TrainedUtterance {
    std::vector<UnitFeatures> units;
    std::vector<uint16_t> phones;
    Segmentation segmentation;               // frames a unit and state
    std::vector<std::vector<double>> cep;    // a frame: D cepstral coefficients
    std::vector<double> logF0;               // 0 when unvoiced
};

struct TrainSettings {
    double spectrumMinFrames = 60, spectrumMdl = 1;
    double pitchMinFrames = 60, pitchMdl = 1;
    double durationMinUnits = 20, durationMdl = 1;
};

// Fills every model field of `models` but the vocoder; `log` gets a line
// per tree.
void trainModels(const std::vector<TrainedUtterance>& corpus, const std::vector<ClusterQuestion>& questions,
                 const TrainSettings& settings, int32_t q, VoiceModels& models, std::vector<std::string>& log);
