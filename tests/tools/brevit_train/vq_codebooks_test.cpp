/*
 * Checks the vector quantisation of acoustic means in two ways, both on random models from one
 * generator. The first test builds codebooks directly and compares each label with an exhaustive
 * search over its stream's codewords. The second adds the quantised block to a model, loads that
 * model into the engine and scores the same frames through a plain and a VQ scoring set. The
 * generator's two knobs, values per dimension and shared weights, decide whether quantisation must
 * lose detail or can be exact.
 */
#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/am_vq.h"
#include "oem/dvk_oem_dirs.h"
#include "tests/support/counting_allocator.h"
#include "tools/brevit_train/trainer.h"
#include "tools/brevit_train/vq_codebooks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr int32_t kDim = 39;

// States of 1 to 32 components whose means take few values a dimension, all
// with one variance row and one constant.
AcousticModelSpec fewMeans(std::mt19937& random, int32_t valuesPerDim, bool sharedWeights)
{
    AcousticModelSpec m;
    m.dim = kDim;
    m.states = 12;
    m.multiplier = 10;
    m.shift = 6;
    m.tree = AcousticTreeSpec::none();
    m.modelRows = {{0, 0}};
    // State s owns components offsets[s] up to but not including offsets[s + 1], so 12 states need
    // 13 entries and the last is the total component count.
    m.offsets = {0};
    for (int32_t s = 0; s < m.states; ++s)
        m.offsets.push_back(m.offsets.back() + std::uniform_int_distribution<uint32_t>(1, 32)(random));
    // Drawn even when sharedWeights is false, so the flag alone decides whether components repeat
    // this row or draw their own.
    std::vector<uint32_t> row;
    for (int32_t d = 0; d < kDim; ++d)
        row.push_back(std::uniform_int_distribution<uint32_t>(5, 60)(random));
    for (uint32_t c = 0; c < m.offsets.back(); ++c) {
        for (int32_t d = 0; d < kDim; ++d) {
            // The cast wraps modulo 256: with 40 values the largest, 100 + 7 * 39 = 373, is stored
            // as 117. Since 7 is odd, the 40 bytes still differ from one another; with 3 values
            // they are 100, 107 and 114.
            m.means.push_back(static_cast<uint8_t>(100 + 7 * (random() % static_cast<uint32_t>(valuesPerDim))));
            m.weights.push_back(sharedWeights ? row[static_cast<size_t>(d)]
                                              : std::uniform_int_distribution<uint32_t>(5, 60)(random));
        }
        m.constants.push_back(sharedWeights ? 5000 : std::uniform_int_distribution<int32_t>(0, 20000)(random));
    }
    return m;
}

TEST(BrevitTrainVQ, CodebooksCoverEveryDimensionAndLabelTheNearestCodeword)
{
    std::mt19937 random(41);
    const AcousticModelSpec m = fewMeans(random, 40, false);
    // The first component's row serves as the one set of dimension weights, and the distances
    // below must use the same set for nearest to mean the same thing.
    const std::vector<uint32_t> weights(m.weights.begin(), m.weights.begin() + kDim);
    const VQCodebooks b = buildVQCodebooks(m.means, kDim, weights, 13, 16, 1);
    ASSERT_EQ(b.dimensionBounds.size(), 14u);
    EXPECT_EQ(b.dimensionBounds.back(), kDim);
    const size_t components = m.means.size() / kDim;
    ASSERT_EQ(b.labels.size(), 13 * components);
    for (size_t s = 0; s < 13; ++s) {
        const int32_t a = b.dimensionBounds[s], width = b.dimensionBounds[s + 1] - a;
        const int32_t n = b.codewordBounds[s + 1] - b.codewordBounds[s];
        EXPECT_EQ(width, 3);
        EXPECT_EQ(n, 16);
        EXPECT_EQ(b.codebookOffsets[s + 1] - b.codebookOffsets[s], n * width);
        // Brute force: no codeword is nearer than the labelled one.
        for (size_t c = 0; c < components; ++c) {
            const auto dist = [&](int32_t k) {
                double sum = 0;
                for (int32_t j = 0; j < width; ++j) {
                    // Codewords lie one after another within a stream: at width 3, value 1 of
                    // codeword 2 is 2 * 3 + 1 = 7 entries past the stream's offset.
                    const double d = double(m.means[c * kDim + size_t(a + j)]) - b.codebook[size_t(b.codebookOffsets[s] + k * width + j)];
                    sum += weights[size_t(a + j)] * d * d;
                }
                return sum;
            };
            // Labels are grouped by component, 13 to each, and count from the start of their own
            // stream's codebook.
            const int32_t label = b.labels[c * 13 + s];
            ASSERT_LT(label, n);
            // Less-or-equal lets a label name any one of several equally near codewords.
            for (int32_t k = 0; k < n; ++k)
                ASSERT_LE(dist(label), dist(k)) << "stream " << s << " component " << c;
        }
    }
}

// Where a stream has no more distinct means than codewords, quantisation
// is exact; with one variance row and one constant the VQ path then scores
// every component as the plain kernel does, up to their roundings.
TEST(BrevitTrainVQ, ExactCodebooksScoreAsThePlainKernels)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    std::mt19937 random(42);
    AcousticModelSpec m = fewMeans(random, 3, true);   // 27 triples at most a stream
    addVQBlock(m, 13, 256);
    ASSERT_TRUE(m.vq);
    const std::string scratch = dvkOemWritableDir();
    std::filesystem::create_directories(scratch);
    std::vector<char> image;
    AM* am = loadAcousticModel(acousticModelRecords(m), scratch, image);
    ASSERT_NE(am, nullptr);
    AMScoringSet* plain = AM_NewScoringSet();
    AMScoringSet* vq = AM_NewScoringSet();
    AM_GetScoringFunctions(am, plain, 0, 0);
    AM_GetScoringFunctions(am, vq, 0, 1);
    // Without this, two sets both scoring the plain way would agree and the comparison would prove
    // nothing about VQ.
    ASSERT_EQ(vq->useVQ, 1);
    int16_t index = 0;   // each frame start a new frame, so the codewords are scored
    for (int32_t f = 0; f < 10; ++f) {
        std::vector<uint8_t> x(kDim);
        // The range reaches a little past the means 100, 107 and 114 on both sides.
        for (auto& v : x)
            v = static_cast<uint8_t>(std::uniform_int_distribution<int32_t>(95, 120)(random));
        for (int32_t s = 0; s < am->numStates; ++s)
            for (int32_t k = 0; k < AM_GetNumComponents(am, s); ++k) {
                AM_NewFrame(am, x.data(), nullptr, plain, ++index, 1);
                const int32_t expected = AM_ScoreComponent(am, s, k);
                AM_NewFrame(am, x.data(), nullptr, vq, ++index, 1);
                ASSERT_NEAR(AM_ScoreComponent(am, s, k), expected, 1) << "state " << s << " component " << k;
            }
    }
    AM_DeleteScoringSet(plain);
    AM_DeleteScoringSet(vq);
    AM_Destroy(am);
}

} // namespace
