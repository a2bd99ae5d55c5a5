/*
 * Checks how a spectrum is resampled along a warped frequency axis. The parameter block picks
 * between a linear axis, set by an index from -2 to 2 or by a free factor, and a break axis with
 * indices from 0 up. Setting an index or a factor builds the axis, and Apply then rewrites a
 * spectrum in place with it. The tests that apply an axis feed it a ramp, whose output values show
 * where each bin was read.
 */
#include "core/brevit/frontend/frequency_warp.h"

#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/brevit/frontend/frontend_test_util.h"
#include "tests/support/param_block_builder.h"

#include <vector>

namespace {

class FrequencyWarpTest : public FrontEndTest {};

std::vector<uint32_t> ramp(int32_t n)
{
    // Bin k holds k * 4096, so interpolating at position p gives p * 4096: a read at bin 1.5
    // yields 6144.
    std::vector<uint32_t> s(n / 2 + 1);
    for (size_t k = 0; k < s.size(); ++k)
        s[k] = static_cast<uint32_t>(k) * 4096;
    return s;
}

TEST_F(FrequencyWarpTest, IndexRangesPerMode)
{
    struct Case {
        const char* name;
        bool breakMode;
        int32_t rate;
        // At 16 kHz the break mode starts at 7 although its maximum is 0, so once 0 has been set
        // the start index is refused.
        int32_t start, max;
        std::vector<int32_t> accepted, refused;
    } const cases[] = {
        {"linear", false, 8000, 0, 2, {-2, -1, 1, 2, 0}, {-3, 3, 7}},
        {"break 8 kHz", true, 8000, 7, 15, {0, 15, 7}, {-1, -2, 16}},
        {"break 11025 Hz", true, 11025, 7, 15, {0, 15}, {-1, 16}},
        {"break 16 kHz", true, 16000, 7, 0, {0}, {1, 7, -1}},
    };
    for (const Case& c : cases) {
        ScopedParamBlock block(ParamBlockBuilder().word(kBrevitParamCepstralScale11, c.breakMode));
        FrequencyWarp* warp = FrequencyWarp_Create(c.rate, 256);
        ASSERT_NE(warp, nullptr) << c.name;
        EXPECT_EQ(FrequencyWarp_GetIndex(warp), c.start) << c.name;
        EXPECT_EQ(FrequencyWarp_GetMaxIndex(warp), c.max) << c.name;
        for (int32_t index : c.accepted) {
            EXPECT_EQ(FrequencyWarp_SetIndex(warp, index), 1) << c.name << " " << index;
            EXPECT_EQ(FrequencyWarp_GetIndex(warp), index);
        }
        // The last accepted index is the one that each refusal must leave in place.
        const int32_t kept = FrequencyWarp_GetIndex(warp);
        for (int32_t index : c.refused) {
            EXPECT_EQ(FrequencyWarp_SetIndex(warp, index), 0) << c.name << " " << index;
            EXPECT_EQ(FrequencyWarp_GetIndex(warp), kept);
        }
        FrequencyWarp_Destroy(warp);
    }
}

TEST_F(FrequencyWarpTest, IdentityIndexLeavesTheSpectrum)
{
    for (bool breakMode : {false, true}) {
        ScopedParamBlock block(ParamBlockBuilder()
                                   .word(kBrevitParamCepstralScale11, breakMode)
                                   .word(kBrevitParamLinearWarpBreakHz, 3000));
        FrequencyWarp* warp = FrequencyWarp_Create(8000, 256);
        ASSERT_NE(warp, nullptr);
        std::vector<uint32_t> s = ramp(256);
        // A full-scale bin among small ones shows any wrap or leak into its neighbours: its
        // product with a weight of 4096 needs 44 bits.
        s[5] = 0xFFFFFFFFu;
        const std::vector<uint32_t> before = s;
        FrequencyWarp_Apply(warp, s.data());
        EXPECT_EQ(s, before) << breakMode;
        FrequencyWarp_Destroy(warp);
    }
}

TEST_F(FrequencyWarpTest, LinearAxisStretchesBelowTheBreak)
{
    ScopedParamBlock block(ParamBlockBuilder().word(kBrevitParamLinearWarpBreakHz, 3000));
    FrequencyWarp* warp = FrequencyWarp_Create(8000, 256);
    ASSERT_NE(warp, nullptr);
    ASSERT_EQ(FrequencyWarp_SetIndex(warp, 2), 1);  // factor 1.10
    // 4506 is 1.1 * 4096 rounded. Entry 50 must become (50 << 24) / 4506 = 186165, which is
    // position 45.45 on the ramp.
    std::vector<uint32_t> s = ramp(256);
    FrequencyWarp_Apply(warp, s.data());
    // Break bin 96 moves to 106; below it, bin i reads position i / 1.1.
    for (uint32_t i = 0; i < 106; ++i)
        EXPECT_EQ(s[i], (i << 24) / 4506) << i;
    EXPECT_EQ(s[127], 127u * 4096);  // the top entry reads the next bin whole
    // The ramp rises, so a falling value would mean that the axis steps backwards, for instance
    // where the two slopes meet at bin 106.
    for (int i = 1; i < 128; ++i)
        EXPECT_GE(s[i], s[i - 1]) << i;
    FrequencyWarp_Destroy(warp);
}

TEST_F(FrequencyWarpTest, BreakAxisStaysInsideTheSpectrum)
{
    ScopedParamBlock block(ParamBlockBuilder().word(kBrevitParamCepstralScale11, 1));
    for (int32_t rate : {8000, 11025}) {
        FrequencyWarp* warp = FrequencyWarp_Create(rate, 256);
        ASSERT_NE(warp, nullptr);
        for (int32_t index = 0; index <= 15; ++index) {
            ASSERT_EQ(FrequencyWarp_SetIndex(warp, index), 1);
            for (int i = 0; i <= 128; ++i) {
                // Interpolation takes a source bin and the one after it, so 127 is the last index
                // that stays within bins 0 to 128. Weights that sum to 4096 keep a level spectrum
                // level.
                ASSERT_GE(warp->sourceIndex[i], 0);
                ASSERT_LE(warp->sourceIndex[i], 127) << rate << " " << index << " " << i;
                ASSERT_EQ(warp->weightA[i] + warp->weightB[i], 4096);
            }
            std::vector<uint32_t> s = ramp(256);
            FrequencyWarp_Apply(warp, s.data());
            for (int i = 1; i <= 128; ++i)
                ASSERT_GE(s[i], s[i - 1]) << rate << " " << index << " " << i;
        }
        FrequencyWarp_Destroy(warp);
    }
}

TEST_F(FrequencyWarpTest, BreakAxisAtEightKilohertz)
{
    ScopedParamBlock block(ParamBlockBuilder().word(kBrevitParamCepstralScale11, 1));
    FrequencyWarp* warp = FrequencyWarp_Create(8000, 256);
    ASSERT_NE(warp, nullptr);
    ASSERT_EQ(FrequencyWarp_SetIndex(warp, 0), 1);  // 3490 Hz moves to 3999 Hz
    std::vector<uint32_t> s = ramp(256);
    // Output bin i reads position i * 4693 / 4096: bin 50 reads about 57.3, and bin 111 about
    // 127.2, just below the top bin.
    FrequencyWarp_Apply(warp, s.data());
    // Step (3999 << 12 + 1745) / 3490 = 4693 below bin 112.
    EXPECT_EQ(s[50], 50u * 4693);
    EXPECT_EQ(s[111], 111u * 4693);
    EXPECT_EQ(s[128], 128u * 4096);
    // Large bins take the coarse form.
    std::vector<uint32_t> big(129, 0x10000000u);
    // 0x10000000 times 4096 is 2^40, which 32 bits cannot hold, yet a level input must still come
    // out unchanged.
    FrequencyWarp_Apply(warp, big.data());
    EXPECT_EQ(big[10], 0x10000000u);
    FrequencyWarp_Destroy(warp);
}

TEST_F(FrequencyWarpTest, CreationRefusesAnAxisItCannotBuild)
{
    {
        ScopedParamBlock block(ParamBlockBuilder().word(kBrevitParamLinearWarpBreakHz, 4000));
        EXPECT_EQ(FrequencyWarp_Create(8000, 256), nullptr);  // break at the top bin
    }
    {
        ScopedParamBlock block(ParamBlockBuilder().word(kBrevitParamCepstralScale11, 1));
        EXPECT_EQ(FrequencyWarp_Create(3, 256), nullptr);  // source break 0 Hz
    }
    // Both blocks above are out of scope here, so a null result comes from the failed allocation
    // and not from a refused axis.
    expectLoadSurvivesEveryAllocationFailure(
        m_allocator, [] { return FrequencyWarp_Create(8000, 256); },
        [](FrequencyWarp* w) { FrequencyWarp_Destroy(w); });
}

// A factor set directly builds the axis an index builds for the same factor
// and break (two paths, one answer), reaches factors between the index's
// steps, and lasts until an index is set again.
TEST_F(FrequencyWarpTest, LinearFactorMatchesTheIndexAndLastsUntilTheNextIndex)
{
    std::vector<uint32_t> byIndex = ramp(256);
    {
        ScopedParamBlock block(ParamBlockBuilder().word(kBrevitParamLinearWarpBreakHz, 3000));
        FrequencyWarp* warp = FrequencyWarp_Create(8000, 256);
        ASSERT_NE(warp, nullptr);
        ASSERT_EQ(FrequencyWarp_SetIndex(warp, -2), 1);  // factor 0.90
        FrequencyWarp_Apply(warp, byIndex.data());
        FrequencyWarp_Destroy(warp);
    }
    // Without the break word, as a model set leaves it: every index is the
    // identity there, a factor is not.
    ScopedParamBlock block{ParamBlockBuilder()};
    FrequencyWarp* warp = FrequencyWarp_Create(8000, 256);
    ASSERT_NE(warp, nullptr);
    // 3686 is 0.90 * 4096 rounded, the factor of index -2. The break is passed in because this
    // block has none.
    ASSERT_EQ(FrequencyWarp_SetLinearFactor(warp, 3686, 3000), 1);
    // A direct factor leaves the reported index alone, so an index of 0 does not prove that the
    // axis is the identity.
    EXPECT_EQ(FrequencyWarp_GetIndex(warp), 0);
    std::vector<uint32_t> s = ramp(256);
    FrequencyWarp_Apply(warp, s.data());
    EXPECT_EQ(s, byIndex);

    ASSERT_EQ(FrequencyWarp_SetLinearFactor(warp, 4588, 3000), 1);  // 1.12
    s = ramp(256);
    FrequencyWarp_Apply(warp, s.data());
    // Break bin 96 moves to 108; below it, bin i reads position i / 1.12.
    for (uint32_t i = 0; i < 108; ++i)
        ASSERT_EQ(s[i], (i << 24) / 4588) << i;
    for (int i = 1; i < 128; ++i)
        EXPECT_GE(s[i], s[i - 1]) << i;

    // Index 0 is already the reported one, yet setting it must rebuild the axis: a shortcut for an
    // unchanged index would leave 1.12 in force.
    ASSERT_EQ(FrequencyWarp_SetIndex(warp, 0), 1);
    s = ramp(256);
    FrequencyWarp_Apply(warp, s.data());
    EXPECT_EQ(s, ramp(256));
    FrequencyWarp_Destroy(warp);
}

TEST_F(FrequencyWarpTest, LinearFactorRefusesWhatItCannotBuild)
{
    struct Case {
        const char* name;
        bool breakMode;
        // Factors count in 1/4096, so 0.5 is 2048 and 2 is 8192. Bins are 31.25 Hz wide here,
        // which puts breaks of 20, 4000 and 9000 Hz at bins 0.64, 128 and 288.
        int32_t factor, breakHz;
    } const cases[] = {
        {"break mode", true, 4300, 3000},
        {"factor under 0.5", false, 2047, 3000},
        {"factor over 2", false, 8193, 3000},
        {"break in the first bin", false, 4300, 20},
        {"break at the top bin", false, 4300, 4000},
        {"break past the top", false, 4300, 9000},
    };
    for (const Case& c : cases) {
        ScopedParamBlock block(ParamBlockBuilder().word(kBrevitParamCepstralScale11, c.breakMode));
        FrequencyWarp* warp = FrequencyWarp_Create(8000, 256);
        ASSERT_NE(warp, nullptr) << c.name;
        // A factor of about 1.05 goes in first, so that a refusal which fell back to the identity
        // would show. In break mode this call is refused too, and the start axis is what must
        // survive.
        ASSERT_EQ(FrequencyWarp_SetLinearFactor(warp, 4300, 3000), c.breakMode ? 0 : 1) << c.name;
        std::vector<uint32_t> before = ramp(256);
        FrequencyWarp_Apply(warp, before.data());
        EXPECT_EQ(FrequencyWarp_SetLinearFactor(warp, c.factor, c.breakHz), 0) << c.name;
        std::vector<uint32_t> after = ramp(256);
        FrequencyWarp_Apply(warp, after.data());
        EXPECT_EQ(after, before) << c.name;
        FrequencyWarp_Destroy(warp);
    }
}

} // namespace
