// The trainer's cepstral-warp setting: the set's front end gets the warp
// and the set the warp update, while the features the models are trained
// on stay as they were (training never updates the warp).
#include "core/brevit/frontend/fe.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/param_block_builder.h"
#include "tests/tools/brevit_train/training_front_end.h"
#include "tools/brevit_train/description.h"
#include "tools/brevit_train/model_set_build.h"
#include "tools/brevit_train/speech.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A pulse train at f0 through one resonance at hz, with a little noise.
std::vector<int16_t> vowel(double f0, double hz, uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 30);
    std::vector<int16_t> out;
    double y1 = 0, y2 = 0;
    const double r = std::exp(-M_PI * 100 / 8000.0);
    for (int i = 0; i < 8000; ++i) {
        const double pulse = std::fmod(i * f0 / 8000.0, 1.0) < f0 / 8000.0 ? 4000.0 : 0.0;
        const double y = pulse + 2 * r * std::cos(2 * M_PI * hz / 8000.0) * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        out.push_back(static_cast<int16_t>(std::lround(std::clamp(y * (1 - r) * 2 + noise(random), -32000.0, 32000.0))));
    }
    return out;
}

int16_t warpFactor(FE* fe)
{
    std::vector<uint8_t> snapshot(static_cast<size_t>(FE_GetSnapshotSize(fe)));
    FE_FillInSnapshot(fe, snapshot.data());
    int16_t alpha = 0;
    std::memcpy(&alpha, snapshot.data() + 448, sizeof(alpha));
    return alpha;
}

// One utterance as the engine takes it with the update on: each frame's
// update comes before the next frame is fetched, towards that frame's
// target. The bytes delivered.
std::vector<uint8_t> hearLearning(FE* fe, const std::vector<int16_t>& samples, const std::vector<uint8_t>& targets)
{
    const int32_t shift = FE_GetNumberSamplesInShift(fe);
    const auto dim = static_cast<size_t>(FE_GetFeatureDim(fe));
    std::vector<uint8_t> frames, frame(dim);
    uint16_t info[2];
    FE_StartUtterance(fe, 0);
    auto drain = [&] {
        int32_t status;
        while ((status = FE_GetNextFrame(fe, frame.data(), info)) == kFEStatusSpeech || status == kFEStatusNoSpeech) {
            const size_t t = frames.size() / dim;
            frames.insert(frames.end(), frame.begin(), frame.end());
            if ((t + 1) * dim <= targets.size())
                FE_UpdateCepstralWarp(fe, &targets[t * dim], info[1]);
        }
    };
    for (size_t at = 0; at + static_cast<size_t>(shift) <= samples.size(); at += static_cast<size_t>(shift)) {
        FE_FeedSamples(fe, &samples[at]);
        drain();
    }
    FE_EndUtterance(fe);
    drain();
    return frames;
}

TEST(BrevitTrainCepstralWarp, TheSetGetsTheWarpAndTrainingTheSameFeatures)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    const std::vector<int16_t> sound = vowel(120, 700, 3);
    std::vector<uint8_t> plain;
    for (int warp : {0, 1}) {
        SCOPED_TRACE(warp);
        Description d;
        d.settings["cepstral_warp"] = warp;
        EXPECT_EQ(modelSetParams(d).block().words[kBrevitParamDeferredFetching], static_cast<uint32_t>(warp));
        TrainingFrontEnd fe = loadTrainingFrontEnd(d, "warp" + std::to_string(warp) + ".dvk");
        ASSERT_NE(fe, nullptr);
        int32_t count = 0;
        const std::vector<uint8_t> trained = frontEndFrames(fe.get(), sound, count);
        ASSERT_GT(count, 50);
        if (warp == 0) {
            plain = trained;
            continue;
        }
        EXPECT_EQ(trained, plain) << "the features training hears changed";
        // The engine's update, towards the frames of a longer vocal tract
        // (the resonance lower), moves the factor and with it the static
        // cepstra c1-c12; c0 stays out of the bytes.
        int32_t other = 0;
        const std::vector<uint8_t> targets = frontEndFrames(fe.get(), vowel(120, 600, 3), other);
        (void)hearLearning(fe.get(), sound, targets);
        EXPECT_NE(warpFactor(fe.get()), 0);
        const std::vector<uint8_t> learnt = hearLearning(fe.get(), sound, {});
        ASSERT_EQ(learnt.size(), plain.size());
        const size_t dim = plain.size() / static_cast<size_t>(count);
        int moved = 0;
        for (size_t t = 0; t < static_cast<size_t>(count); ++t) {
            EXPECT_EQ(learnt[t * dim], plain[t * dim]);
            for (size_t c = 1; c <= 12; ++c)
                moved += learnt[t * dim + c] != plain[t * dim + c];
        }
        EXPECT_GT(moved, count) << "the warp left the cepstra as they were";
    }
}

} // namespace
