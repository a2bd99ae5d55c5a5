// The set's front end as the trainer writes and loads it, for the trainer's
// tests: written under the writable directory as `name`, loaded under the
// set's parameter words (so its level tracker decides speech as the
// engine's).
#pragma once

#include "core/brevit/frontend/fe.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "oem/dvk_oem_dirs.h"
#include "tests/support/param_block_builder.h"
#include "tools/brevit_train/description.h"
#include "tools/brevit_train/model_set_build.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using TrainingFrontEnd = std::unique_ptr<FE, void (*)(FE*)>;

inline TrainingFrontEnd loadTrainingFrontEnd(const Description& d, const std::string& name,
                                             const std::vector<int16_t>& speechMeans = {})
{
    const std::string dir = dvkOemWritableDir();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + name;
    DVKTar* tar = DVKTar_OpenForWrite(path.c_str());
    const bool written = tar != nullptr && frontend_model::writeFrontEnd(tar, trainingFrontEnd(d, speechMeans));
    if (tar == nullptr || DVKTar_Close(tar) != 0 || !written)
        return TrainingFrontEnd(nullptr, FE_Destroy);
    const ScopedParamBlock words(modelSetParams(d));
    tar = DVKTar_OpenForRead(path.c_str());
    FE* fe = tar != nullptr ? FE_CreateFromBinFile(tar, nullptr) : nullptr;
    if (tar != nullptr)
        DVKTar_Close(tar);
    return TrainingFrontEnd(fe, FE_Destroy);
}

// A two-pole resonance at hz of bandwidth bw at 8 kHz; a and b hold its
// last two outputs.
inline double resonance(double x, double& a, double& b, double hz, double bw)
{
    const double r = std::exp(-M_PI * bw / 8000.0);
    const double y = x + 2 * r * std::cos(2 * M_PI * hz / 8000.0) * a - r * r * b;
    b = a;
    a = y;
    return y * (1 - r);
}

// A steady vowel: a pulse train at f0 through resonances at f1 and f2.
inline std::vector<int16_t> vowel(double f0, double f1, double f2)
{
    std::vector<int16_t> out;
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    for (int i = 0; i < 8000; ++i) {
        const double pulse = std::fmod(i * f0 / 8000.0, 1.0) < f0 / 8000.0 ? 4000.0 : 0.0;
        const double w = resonance(resonance(pulse, y1, y2, f1, 80), z1, z2, f2, 120);
        out.push_back(static_cast<int16_t>(std::lround(std::clamp(w * 2, -32000.0, 32000.0))));
    }
    return out;
}
