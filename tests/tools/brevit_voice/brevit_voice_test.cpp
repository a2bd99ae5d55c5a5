#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/acoustic/am.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "oem/dvk_oem_dirs.h"
#include "tests/support/synthesis_model_writer.h"
#include "tests/support/system_engine_context.h"
#include "tools/brevit_voice/analysis.h"
#include "tools/brevit_voice/cluster.h"
#include "tools/brevit_voice/vocoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

namespace {

std::string scratchDir()
{
    const std::string dir = dvkOemWritableDir() + "/voice";
    std::filesystem::create_directories(dir);
    return dir;
}

// Band log-amplitudes made by the engine's own transform from a cepstrum
// come back as that cepstrum: the measured map and its least squares agree
// with the vocoder, whose tables the voice's cepstra must suit.
TEST(VoiceAnalysis, TheVocodersBandsFitBackToTheirCepstrum)
{
    SystemEngineContext context;
    Vocoder vocoder(CepModel_Make(voiceVocoderSpec(24, 40)), scratchDir());
    ASSERT_TRUE(vocoder.ok());
    const CepstrumFit fit(vocoder.measureMatrix(), vocoder.bands(), vocoder.order());
    std::mt19937 random(5);
    std::normal_distribution<double> n(0, 1);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<double> c(24);
        c[0] = 40 + 10 * n(random);   // a level of about 1.25 nats a band
        for (size_t k = 1; k < c.size(); ++k)
            c[k] = n(random) * 4.0 / static_cast<double>(k);
        const std::vector<double> bands = vocoder.logSpectrum(c);
        const std::vector<double> back = fit.fit(bands);
        // The transform works in 16 bits with a block exponent: its bands are
        // good to about a hundredth of a nat, the coefficients (32 bands for
        // 24 of them) to a few hundredths (0.025 measured).
        for (size_t k = 0; k < c.size(); ++k)
            EXPECT_NEAR(back[k], c[k], 0.05 * (k == 0 ? 32 : 1)) << "trial " << trial << " coefficient " << k;
        const std::vector<double> again = vocoder.logSpectrum(back);
        for (size_t j = 0; j < bands.size(); ++j)
            EXPECT_NEAR(again[j], bands[j], 0.02) << "trial " << trial << " band " << j;
    }
}

// A 150 Hz pulse train through a resonance is voiced at 150 Hz; noise is not.
TEST(VoiceAnalysis, PitchOfAPulseTrainAndNoVoicingInNoise)
{
    std::vector<int16_t> voiced(8000), noise(8000);
    double y1 = 0, y2 = 0;
    std::mt19937 random(3);
    std::uniform_int_distribution<int> u(-3000, 3000);
    for (size_t i = 0; i < voiced.size(); ++i) {
        const double x = std::fmod(static_cast<double>(i), 8000.0 / 150.0) < 1.0 ? 8000.0 : 0.0;
        const double y = x + 1.6 * y1 - 0.8 * y2;   // a resonance near 700 Hz
        y2 = y1;
        y1 = y;
        voiced[i] = static_cast<int16_t>(std::clamp(y * 0.5, -32000.0, 32000.0));
        noise[i] = static_cast<int16_t>(u(random));
    }
    const AnalysedSpeech a = analyse(voiced, AnalysisSettings{});
    ASSERT_EQ(a.logF0.size(), 200u);
    for (size_t t = 10; t + 10 < a.logF0.size(); ++t)
        EXPECT_NEAR(std::exp(a.logF0[t]), 150.0, 3.0) << "frame " << t;
    const AnalysedSpeech b = analyse(noise, AnalysisSettings{});
    for (size_t t = 0; t < b.logF0.size(); ++t)
        EXPECT_EQ(b.logF0[t], 0.0) << "frame " << t;
}

ClusterItem item(uint8_t phone, uint8_t position, double value, double frames)
{
    ClusterItem it;
    it.features.fill(255);
    it.features[2] = phone;
    it.features[5] = position;
    it.count = frames;
    it.sum = {value * frames};
    it.squares = {(value * value + 0.01) * frames};
    return it;
}

// Two phone classes far apart: the tree asks about the centre phone, and a
// split that would leave too few frames on one side is not taken.
TEST(VoiceClustering, SplitsOnTheInformativeQuestionOnly)
{
    const std::vector<std::vector<std::string>> classes = {{"vowel"}, {"vowel"}, {"stop"}};
    const std::vector<ClusterQuestion> questions = clusterQuestions(classes);
    std::vector<ClusterItem> items;
    for (int k = 0; k < 30; ++k)
        items.push_back(item(static_cast<uint8_t>(1 + k % 3), static_cast<uint8_t>(1 + k % 4), k % 3 == 2 ? 5.0 : 1.0, 10));
    std::vector<int32_t> all(items.size());
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<int32_t>(i);
    ClusterSettings s;
    s.minFrames = 50;
    s.minGain = 1;
    const ClusterTree tree = growTree(items, all, questions, s);
    ASSERT_EQ(tree.question.size(), 1u);
    EXPECT_EQ(questions[static_cast<size_t>(tree.question[0])].slot, 2);
    EXPECT_EQ(tree.leaves(), 2);
    s.minFrames = 150;   // one side holds 100 frames
    EXPECT_EQ(growTree(items, all, questions, s).leaves(), 1);
}

// Our own walk of grown trees and the engine's walk of them as written agree
// on every context.
TEST(VoiceClustering, TheEngineWalksTheWrittenTreesAsTheyWereGrown)
{
    SystemEngineContext context;
    std::vector<std::vector<std::string>> classes;
    for (int p = 0; p < 12; ++p)
        classes.push_back({p % 2 ? "odd" : "even", p < 6 ? "low" : "high"});
    const std::vector<ClusterQuestion> questions = clusterQuestions(classes);
    std::mt19937 random(11);
    std::vector<ClusterItem> items;
    for (int k = 0; k < 600; ++k) {
        ClusterItem it = item(static_cast<uint8_t>(random() % 13), static_cast<uint8_t>(random() % 6), 0, 20);
        it.features[1] = static_cast<uint8_t>(random() % 13);
        it.features[33] = static_cast<uint8_t>(random() % 4 == 0 ? 255 : random() % 5);
        // A value that depends on several features, so the trees grow deep.
        const double v = it.features[2] * 0.7 + (it.features[1] % 2) * 3 + it.features[33] % 3 + it.features[5] * 0.4;
        it.sum = {v * 20};
        it.squares = {(v * v + 0.05) * 20};
        items.push_back(it);
    }
    std::vector<ClusterTree> trees;
    for (int position = 0; position < 2; ++position) {
        std::vector<int32_t> members;
        for (int k = position; k < 600; k += 2)
            members.push_back(k);
        ClusterSettings s;
        s.minFrames = 40;
        s.minGain = 2;
        trees.push_back(growTree(items, members, questions, s));
    }
    ASSERT_GT(trees[0].leaves(), 8);
    const AcousticTreeSpec spec = engineTree(trees, questions);
    AcousticModelSpec model = synthesisModelSpec(1, 2, std::vector<uint8_t>(static_cast<size_t>(spec.maxStateId + 1), 0));
    model.states = spec.maxStateId + 1;
    model.tree = spec;
    const std::string path = scratchDir() + "/tree.bin";
    DVKTar* tar = DVKTar_OpenForWrite(path.c_str());
    ASSERT_TRUE(writeAcousticRecords(tar, synthesisModelRecords(model, {}, {}), "ba2", nullptr));
    ASSERT_EQ(DVKTar_Close(tar), 0);
    tar = DVKTar_OpenForRead(path.c_str());
    AM* am = AM_LoadFromBinFile(tar, nullptr, 4);
    DVKTar_Close(tar);
    ASSERT_NE(am, nullptr);
    int32_t leafBase = 0;
    for (int position = 0; position < 2; ++position) {
        const ClusterTree& tree = trees[static_cast<size_t>(position)];
        for (int k = 0; k < 300; ++k) {
            std::array<uint8_t, 53> f{};
            f.fill(static_cast<uint8_t>(random() % 8));
            for (int slot : {0, 1, 2, 3, 4, 25})
                f[static_cast<size_t>(slot)] = static_cast<uint8_t>(random() % 13);
            f[33] = static_cast<uint8_t>(random() % 3 == 0 ? 255 : random() % 6);
            int32_t node = tree.question.empty() ? -1 : 0;
            while (node >= 0) {
                const ClusterQuestion& q = questions[static_cast<size_t>(tree.question[static_cast<size_t>(node)])];
                node = q.has(f[q.slot]) ? tree.yes[static_cast<size_t>(node)] : tree.no[static_cast<size_t>(node)];
            }
            const int32_t ours = leafBase + (-node - 1);
            EXPECT_EQ(AM_GetTiedStateByFeatures(am, f.data(), 53, position), ours) << "position " << position;
        }
        leafBase += tree.leaves();
    }
    AM_Destroy(am);
}

} // namespace
