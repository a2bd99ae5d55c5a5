#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_phones.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "oem/dvk_oem_dirs.h"
#include "tests/support/counting_allocator.h"
#include "tools/brevit_train/context_tree.h"
#include "tools/brevit_train/held_out_check.h"
#include "tools/brevit_train/trainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// sil a b c gbg; questions: the right or left neighbour is b, is c, is silence.
const std::vector<std::string> kNames = {"sil", "a", "b", "c", "gbg"};
constexpr int32_t kPhones = 5;

std::vector<PhoneQuestion> questions()
{
    return {{"IsB", {false, false, true, false, false}},
            {"IsC", {false, false, false, true, false}},
            {"Sil", {true, false, false, false, false}}};
}

ContextStats frames(double mean, int32_t count)
{
    ContextStats s;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t x[2] = {static_cast<uint8_t>(mean + (i % 5) - 2), static_cast<uint8_t>(mean - (i % 3) + 1)};
        s.add(x, 2);
    }
    return s;
}

// Contexts of a centre before b (100 frames near 50), before c (100 near
// 150) and before silence (30 near 52): the right neighbour being c is
// the split that pays, and a leaf never pools fewer frames than asked.
TEST(BrevitTrainContextTree, GrowsBySplitsThatPayAndKeepsLeavesLargeEnough)
{
    std::map<uint32_t, ContextStats> contexts;
    contexts[0 * kPhones + 2] = frames(50, 100);
    contexts[0 * kPhones + 3] = frames(150, 100);
    contexts[2 * kPhones + 0] = frames(52, 30);
    const struct {
        double minFrames, minGain;
        int32_t leaves;
    } cases[] = {
        {50, 100, 2},      // silence's 30 frames cannot stand alone
        {20, 1e9, 1},      // no split gains that much
        {150, 100, 1},     // no split leaves 150 frames either side
        {20, 10, 3},       // silence (mean 52, other spread) splits off too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minFrames);
        TyingSettings settings;
        settings.minFrames = c.minFrames;
        settings.minGain = c.minGain;
        settings.varianceFloor = {0.5, 0.5};
        const TyingTree tree = growTyingTree(contexts, kPhones, questions(), settings);
        EXPECT_EQ(tree.leaves, c.leaves);
        std::vector<double> pooled(static_cast<size_t>(tree.leaves), 0);
        for (const auto& [key, stats] : contexts)
            pooled[static_cast<size_t>(tree.leafOf(questions(), static_cast<uint16_t>(key / kPhones),
                                                   static_cast<uint16_t>(key % kPhones)))] += stats.n;
        for (double n : pooled)
            EXPECT_GE(n, std::min(c.minFrames, 230.0));
        if (c.leaves > 1) {
            EXPECT_NE(tree.leafOf(questions(), 0, 2), tree.leafOf(questions(), 0, 3));
        }
    }
}

// Utterances of a, b and c where a sounds different before c: training
// ties a's second state by its right neighbour, every state is reached, the likelihood rises, and the
// stored model answers every context (neighbours outside the phone set
// too) with the trainer's own tied states through a model that exists.
TEST(BrevitTrainContextTree, TiedStatesReachTheEngineForEveryContext)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    constexpr int32_t kDim = 6;
    std::mt19937 random(64);
    const std::vector<std::vector<uint16_t>> phrases = {{1, 2}, {1, 3}, {2, 1}, {3, 1}, {2, 1, 3}, {3, 1, 2}};
    std::vector<TrainingUtterance> utterances;
    for (int32_t n = 0; n < 60; ++n) {
        TrainingUtterance u;
        u.phones = phrases[static_cast<size_t>(n) % phrases.size()];
        std::vector<double> means(8, 20);   // leading silence
        for (size_t k = 0; k < u.phones.size(); ++k) {
            const bool beforeC = u.phones[k] == 1 && k + 1 < u.phones.size() && u.phones[k + 1] == 3;
            for (int32_t s = 0; s < 2; ++s)
                means.insert(means.end(), 8, 60.0 + 50 * u.phones[k] + 20 * s + (beforeC ? 25 : 0));
        }
        means.insert(means.end(), 8, 20);
        u.count = static_cast<int32_t>(means.size());
        for (double m : means)
            for (int32_t d = 0; d < kDim; ++d)
                u.frames.push_back(static_cast<uint8_t>(std::clamp(
                    std::lround(std::normal_distribution<double>(m + d, 3)(random)), 0L, 255L)));
        utterances.push_back(std::move(u));
    }
    TrainingSettings settings;
    settings.scratchDir = dvkOemWritableDir();
    std::filesystem::create_directories(settings.scratchDir);
    settings.iterations = 3;
    settings.maxMixtures = 1;
    settings.alignBeam = 8000;
    settings.contextAfter = 1;
    settings.contextMinFrames = 40;
    settings.contextMinGain = 50;
    settings.questions = questions();
    AcousticTrainer trainer(kPhones, kDim, settings);
    trainer.flatStart(utterances);
    std::vector<double> likelihoods;
    for (int32_t i = 0; i < settings.iterations; ++i) {
        IterationReport r;
        ASSERT_TRUE(trainer.iterate(utterances, r));
        likelihoods.push_back(r.logLikelihood);
    }
    for (size_t i = 1; i < likelihoods.size(); ++i)
        EXPECT_GT(likelihoods[i], likelihoods[i - 1]);
    const ContextTying* tying = trainer.tying();
    ASSERT_NE(tying, nullptr);
    EXPECT_EQ(tying->numStates, trainer.numStates());
    // The aligner gives most of a's frames before c to its second state.
    EXPECT_NE(tying->stateOf(1, 1, 0, 3, settings.questions), tying->stateOf(1, 1, 0, 2, settings.questions));
    // Silence is state 0, the garbage model the last, and the speech
    // phones' states run between them without gaps.
    std::vector<bool> used(static_cast<size_t>(tying->numStates), false);
    for (uint16_t c = 0; c < kPhones; ++c)
        for (int32_t s = 0; s < 2; ++s)
            for (uint16_t l = 0; l < kPhones; ++l)
                for (uint16_t r = 0; r < kPhones; ++r)
                    used[static_cast<size_t>(tying->stateOf(c, s, l, r, settings.questions))] = true;
    EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
    EXPECT_EQ(tying->stateOf(0, 0, 1, 2, settings.questions), 0);
    EXPECT_EQ(tying->stateOf(4, 1, 1, 2, settings.questions), tying->numStates - 1);

    std::vector<char> image;
    AM* am = loadAcousticModel(acousticModelRecords(trainer.spec(kNames)), settings.scratchDir, image);
    ASSERT_NE(am, nullptr);
    std::vector<uint16_t> neighbours = {0, 1, 2, 3, 4, kAMNoPhoneme};
    for (uint16_t c = 1; c <= 3; ++c)
        for (uint16_t l : neighbours)
            for (uint16_t r : neighbours) {
                SCOPED_TRACE(std::to_string(l) + " " + std::to_string(c) + " " + std::to_string(r));
                const uint16_t model = AM_GetTriphoneId(am, l, c, r);
                ASSERT_NE(model, kAMNoModel);
                const uint16_t* row = AM_GetModelStateIds(am, model);
                ASSERT_NE(row, nullptr);
                for (int32_t s = 0; s < 2; ++s) {
                    const auto expected = static_cast<uint16_t>(tying->stateOf(c, s, l, r, settings.questions));
                    EXPECT_EQ(AM_GetTiedStateId(am, l, c, r, s), expected);
                    EXPECT_EQ(row[s], expected);
                }
            }
    AM_Destroy(am);
}

// Word starts of an espeak-ng line: the first phone of each space-separated
// word, a symbol standing for two phones counted as both.
TEST(BrevitTrainContextTree, WordStartsFollowTheLinesWords)
{
    PhoneSet set;
    set.names = {"sil", "K", "AO", "L", "JH", "AA", "N", "Y", "UW"};
    set.symbols = {{"dZ", {4}}, {"O:", {2}}, {"'", {}}, {"k", {1}}, {"l", {3}}, {"0", {5}}, {"n", {6}}, {"u:", {7, 8}}};
    const struct {
        const char* line;
        std::vector<uint8_t> starts;
    } cases[] = {
        {"k'O:l", {1, 0, 0}},
        {"k'O:l dZ'0n", {1, 0, 0, 1, 0, 0}},
        {"  u:  k ", {1, 0, 1}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(wordStartsOf(set, c.line), c.starts);
        EXPECT_EQ(wordStartsOf(set, c.line).size(), set.fromEspeak(c.line, nullptr).size());
    }
}

} // namespace
