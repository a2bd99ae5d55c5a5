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
