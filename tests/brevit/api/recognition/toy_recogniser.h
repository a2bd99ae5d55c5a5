// The toy recogniser: a model set of three words whose states each sound as
// a harmonic tone, each state's mean the average of the engine's own
// front-end frames over its tone, and the service's way of hearing a word
// through the entry points.
#pragma once

#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_phones.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/frontend/fe.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "tests/brevit/api/recognition/recognition_fixture.h"
#include "tests/support/linear_chain_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace toy_recogniser {

inline constexpr int32_t kBuffer = 160;

inline std::vector<vocabulary_fixture::WordSpec> threeWords()
{
    return {{u"call", u"", {"K AO L"}, true}, {u"river", u"", {"R IH V ER"}, true}, {u"zed", u"", {"Z IY"}, true}};
}

// Fundamentals of the states' tones (state 0 is silence: low noise).
inline constexpr double kFundamentals[8] = {0, 180, 260, 370, 520, 730, 1020, 1400};

// ms of the state's sound: a harmonic tone, or low noise for state 0; pitch
// scales every tone (another speaker's voice).
inline std::vector<int16_t> sound(int32_t state, int32_t ms, int32_t rate, std::mt19937& random, double pitch = 1.0)
{
    std::normal_distribution<double> noise(0.0, 30.0);
    std::vector<int16_t> x(static_cast<size_t>(rate * ms / 1000));
    const double f = kFundamentals[state] * pitch;
    for (size_t i = 0; i < x.size(); ++i) {
        double v = noise(random);
        if (state != 0)
            for (int h = 1; h <= 4 && h * f < rate / 2.0; ++h)
                v += 6000.0 / h * std::sin(2 * M_PI * h * f * double(i) / rate);
        x[i] = static_cast<int16_t>(std::lround(std::clamp(v, -32000.0, 32000.0)));
    }
    return x;
}

// A word as the service hears it: silence, 120 ms of the tone of each of
// its states in turn (at the speaker's pitch), then the silence that ends
// the utterance.
inline std::vector<int16_t> spokenStates(const std::vector<uint16_t>& states, int32_t rate, std::mt19937& random,
                                         double pitch = 1.0)
{
    std::vector<int16_t> samples = sound(0, 300, rate, random);
    for (uint16_t state : states) {
        const std::vector<int16_t> s = sound(state, 120, rate, random, pitch);
        samples.insert(samples.end(), s.begin(), s.end());
    }
    const std::vector<int16_t> tail = sound(0, 800, rate, random);
    samples.insert(samples.end(), tail.begin(), tail.end());
    return samples;
}

inline model_set::ModelSetSpec toySet(const std::vector<uint8_t>& means)
{
    model_set::ModelSetSpec spec;
    spec.words = threeWords();
    for (const auto& [index, value] : linear_chain_fixture::presetWords())
        spec.params.word(index, value);
    spec.params.word(kBrevitParamFrameQueueCapacity, 1000);
    // A word costs more than the frames between two sounds, which no state fits.
    spec.params.word(kBrevitParamGraphWordPenalty, 2000);
    AcousticModelSpec model = linear_chain_fixture::phoneModelSpec(2);
    model.dim = 39;
    model.means = means;
    // Wide states: a frame near its state's mean costs little, a frame of
    // another sound reaches the ceiling.
    model.weights.assign(static_cast<size_t>(model.varRows() * model.varStride()), 2);
    model.constants.assign(static_cast<size_t>(model.varRows()), 0);
    spec.models[0] = model;
    // A stored decoder's option is its frame period.
    for (int n : {0, 1})
        spec.decoders[static_cast<size_t>(n)].option = 10;
    return spec;
}

} // namespace toy_recogniser

class ToyRecogniserTest : public RecognitionFixture {
protected:
    // An engine of the set at path that hears every word of its vocabulary:
    // the engine, the constraint to hear with and the sample rate to speak at.
    void startHearing(const std::string& path, CountingAllocator& allocator, BrevitEngine** e, int32_t* constraint,
                      int32_t* rate)
    {
        ASSERT_EQ(create(path, e, &allocator), EBrevit_OK);
        ASSERT_NE(*e, nullptr);
        *constraint = -1;
        ASSERT_EQ(Brevit_CreateWholeVocConstraint(*e, nullptr, constraint), EBrevit_OK);
        ASSERT_GE(*constraint, 0);
        *rate = 0;
        ASSERT_EQ(Brevit_GetSampleRate(*e, rate), EBrevit_OK);
    }

    // The average front-end frame over each state's sound, by a front end
    // of the set's own model.
    std::vector<uint8_t> stateMeans(const std::string& path)
    {
        CountingAllocator allocator;
        ScopedEngineContext context(allocator);
        DVKTar* tar = DVKTar_OpenForRead(path.c_str());
        EXPECT_NE(tar, nullptr);
        std::vector<uint8_t> means;
        for (int32_t state = 0; state < 8; ++state) {
            FE* fe = FE_CreateFromBinFile(tar, nullptr);
            EXPECT_NE(fe, nullptr);
            const int32_t rate = FE_GetSampleRate(fe);
            const int32_t shift = FE_GetNumberSamplesInShift(fe);
            std::mt19937 random(static_cast<uint32_t>(state) + 11);
            std::vector<int16_t> x = toy_recogniser::sound(0, 300, rate, random);
            const size_t onset = x.size();
            std::vector<int16_t> s = toy_recogniser::sound(state, 600, rate, random);
            x.insert(x.end(), s.begin(), s.end());
            FE_StartUtterance(fe, 0);
            std::vector<double> sum(39, 0.0);
            int32_t frames = 0;
            std::vector<uint8_t> frame(39);
            for (size_t at = 0; at + shift <= x.size(); at += shift) {
                FE_FeedSamples(fe, &x[at]);
                uint16_t info[2];
                int32_t status = 0;
                while ((status = FE_GetNextFrame(fe, frame.data(), info)) == kFEStatusSpeech ||
                       status == kFEStatusNoSpeech)
                    if (at > onset + 10 * static_cast<size_t>(shift)) {
                        for (int d = 0; d < 39; ++d)
                            sum[d] += frame[d];
                        ++frames;
                    }
            }
            EXPECT_GT(frames, 10);
            for (int d = 0; d < 39; ++d)
                means.push_back(static_cast<uint8_t>(std::lround(sum[d] / std::max(frames, 1))));
            FE_Destroy(fe);
        }
        DVKTar_Close(tar);
        return means;
    }

    // The states a word's pron runs through, as the set's model maps it.
    static std::vector<uint16_t> stateSequence(BrevitEngine* e, uint16_t pron)
    {
        InEngine in(e);
        std::vector<uint16_t> phonemes(64, 0xFFFF);
        Voc_GetRecogPronunciation(e->vocabulary, pron, phonemes.data());
        const auto n = static_cast<int32_t>(std::find(phonemes.begin(), phonemes.end(), 0xFFFF) - phonemes.begin());
        std::vector<uint16_t> models(static_cast<size_t>(n) + 1);
        AM_ConvertPhonemesToTriphoneIds(e->acousticModel0, phonemes.data(), n, models.data(), 0, 0);
        std::vector<uint16_t> states;
        for (int32_t j = 0; j < n; ++j) {
            const uint16_t* ids = AM_GetModelStateIds(e->acousticModel0, models[static_cast<size_t>(j)]);
            states.insert(states.end(), ids, ids + AM_GetNumStatesPerModel(e->acousticModel0));
        }
        return states;
    }

    // The service's sequence for one word; the allocator's calls from the
    // first samples to the last frame step before listening stops.
    uint64_t hear(BrevitEngine* e, int32_t constraint, const std::vector<int16_t>& samples, CountingAllocator& allocator)
    {
        uint32_t id = 0;
        EXPECT_EQ(Brevit_ClearFeatureQueueStats(e), EBrevit_OK);
        EXPECT_EQ(Brevit_StartListening(e, &id), EBrevit_OK);
        const VocId left[1] = {0xFFFFFFFFu};
        EXPECT_EQ(Brevit_StartRecognizing(e, id, 3, 1, left, 1, &constraint), EBrevit_OK);
        const uint64_t before = allocator.calls();
        bool ended = false;
        for (size_t at = 0; at + toy_recogniser::kBuffer <= samples.size() && !ended; at += toy_recogniser::kBuffer) {
            int32_t status = 0;
            EXPECT_EQ(Brevit_PutWaveSamples(e, &samples[at], toy_recogniser::kBuffer, &status), EBrevit_OK);
            ended = status == 2;
            for (int32_t step = 2; step != 3 && !ended;) {
                EXPECT_EQ(Brevit_ProcessFrame(e, &step), EBrevit_OK);
                ended = step == 0;
                if (step == 1)
                    break;
            }
        }
        const uint64_t during = allocator.calls() - before;
        EXPECT_TRUE(ended) << "the pass did not end";
        EXPECT_EQ(Brevit_StopListening(e), EBrevit_OK);
        for (int32_t step = 2; step != 0 && step != 1;)
            EXPECT_EQ(Brevit_ProcessFrame(e, &step), EBrevit_OK);
        EXPECT_EQ(Brevit_StopRecognizing(e, 0), EBrevit_OK);
        return during;
    }

    // The first choice of the pass just ended with its class parts, as the
    // suite's result walk reads it: the words, the part count and the class
    // name of the first part.
    struct ChoiceParts {
        std::vector<VocId> ids = std::vector<VocId>(40, 0);
        int32_t words = 0;
        int32_t parts = 0;
        const char* firstClass = nullptr;
    };
    static void readChoiceParts(BrevitEngine* e, ChoiceParts* out)
    {
        int32_t count = 0;
        int32_t confidence = -1;
        ASSERT_EQ(Brevit_PrepareChoiceList(e, &count, &confidence), EBrevit_OK);
        ASSERT_GE(count, 1);
        std::vector<const char*> names(40, nullptr);
        std::vector<int32_t> firsts(40), lengths(40), zero1(40), zero2(40), extra1(10), extra2(10);
        int32_t score = 0, nonAcoustic = 0, used = -1;
        ASSERT_EQ(Brevit_GetChoiceAndScoreExtended(e, 0, 40, 10, 0, out->ids.data(), &out->words, &score,
                                                   &nonAcoustic, names.data(), firsts.data(), lengths.data(),
                                                   &out->parts, &used, zero1.data(), zero2.data(), extra1.data(),
                                                   extra2.data()),
                  EBrevit_OK);
        out->firstClass = names[0];
    }

    // The first choice of the pass just ended, as the service reads it.
    static std::vector<VocId> firstChoice(BrevitEngine* e)
    {
        int32_t count = 0;
        int32_t confidence = -1;
        EXPECT_EQ(Brevit_PrepareChoiceList(e, &count, &confidence), EBrevit_OK);
        EXPECT_GE(count, 1);
        std::vector<VocId> ids(40, 0);
        std::vector<const char*> names(40);
        std::vector<int32_t> firsts(40), lengths(40), zero1(40), zero2(40), extra1(10), extra2(10);
        int32_t words = 0, score = 0, nonAcoustic = 0, parts = 0, constraint = 0;
        EXPECT_EQ(Brevit_GetChoiceAndScoreExtended(e, 0, 40, 10, 0, ids.data(), &words, &score, &nonAcoustic,
                                                   names.data(), firsts.data(), lengths.data(), &parts, &constraint,
                                                   zero1.data(), zero2.data(), extra1.data(), extra2.data()),
                  EBrevit_OK);
        EXPECT_EQ(ids[static_cast<size_t>(std::clamp(words, 0, 39))], 0xFFFFFFFFu);
        return std::vector<VocId>(ids.begin(), ids.begin() + std::clamp(words, 0, 39));
    }
};
