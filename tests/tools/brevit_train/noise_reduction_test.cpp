// The training front end's noise reduction: the settings put the stage
// into the set's front end, and each training utterance starts it afresh.
#include "core/brevit/frontend/fe.h"
#include "core/brevit/frontend/fe_fix_parts.h"
#include "core/brevit/frontend/spectral_sub.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "oem/dvk_oem_dirs.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/param_block_builder.h"
#include "tools/brevit_train/description.h"
#include "tools/brevit_train/model_set_build.h"
#include "tests/tools/brevit_train/training_front_end.h"
#include "tools/brevit_train/speech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using FrontEnd = TrainingFrontEnd;

FrontEnd frontEnd(const Description& d) { return loadTrainingFrontEnd(d, "frontend-nr.dvk"); }

// Gives null when the filter bank's flag is off, without looking at specSub, so a null result
// means the stage is not in use. The caller only reads through the pointer while fe is alive.
const SpecSub* stageOf(FE* fe)
{
    const FilterBank* bank = FEFix_Of(fe)->sampleStage->filterBank;
    return bank->noiseReduction != 0 ? bank->specSub : nullptr;
}

TEST(BrevitTrainNoiseReduction, TheSettingsPutTheStageInTheSetsFrontEnd)
{
    CountingAllocator allocator;
    // Declared ahead of the front ends, so it is destroyed after them.
    ScopedEngineContext context(allocator);
    struct Case {
        std::map<std::string, double> settings;
        bool stage;
        int16_t gainFloor;
    };
    // No setting and an explicit 0 must both leave the stage out; their gainFloor of 0 is never
    // compared. The third row pins the floor used when none is given, the last one an override.
    const Case cases[] = {
        {{}, false, 0},
        {{{"noise_reduction", 0}}, false, 0},
        {{{"noise_reduction", 1}}, true, -2358},
        {{{"noise_reduction", 1}, {"noise_reduction_gain_floor", -1233}}, true, -1233},
    };
    for (const Case& c : cases) {
        Description d;
        d.settings = c.settings;
        FrontEnd fe = frontEnd(d);
        ASSERT_NE(fe, nullptr);
        const SpecSub* stage = stageOf(fe.get());
        EXPECT_EQ(stage != nullptr, c.stage);
        // EXPECT_EQ does not end the test, so a missing stage must not be dereferenced here.
        if (stage != nullptr) {
            EXPECT_EQ(stage->gainFloor, c.gainFloor);
        }
    }
}

// Noise, louder from the middle on: with the stage, an utterance's features
// are the same after another utterance as alone, and not those of the plain
// front end.
TEST(BrevitTrainNoiseReduction, EachUtteranceStartsTheStageAfresh)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    Description d;
    d.settings["noise_reduction"] = 1;
    FrontEnd cleaned = frontEnd(d);
    FrontEnd plain = frontEnd(Description{});
    ASSERT_NE(cleaned, nullptr);
    ASSERT_NE(plain, nullptr);
    // The seed fixes the samples, so each noise(2) is the same signal. The deviation is 200 for
    // the first 8000 samples and 1600 after; int16_t's limit lies some 20 deviations out.
    const auto noise = [](uint32_t seed) {
        std::mt19937 random(seed);
        std::normal_distribution<double> n(0, 200);
        std::vector<int16_t> out(16000);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<int16_t>(std::lround(n(random) * (i < out.size() / 2 ? 1 : 8)));
        return out;
    };
    int32_t count = 0;
    // Taken before cleaned has seen any other utterance, as the reference for the comparisons
    // below.
    const std::vector<uint8_t> alone = frontEndFrames(cleaned.get(), noise(2), count);
    // Two empty results would compare equal and prove nothing.
    ASSERT_GT(count, 100);
    // Run only for the state it could leave behind; its features are dropped.
    frontEndFrames(cleaned.get(), noise(1), count);
    EXPECT_EQ(frontEndFrames(cleaned.get(), noise(2), count), alone);
    // Without this, a stage that changed nothing would pass the check above.
    EXPECT_NE(frontEndFrames(plain.get(), noise(2), count), alone);
}

} // namespace
