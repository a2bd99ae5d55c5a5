// The noise-reduction stage: its log arithmetic, the exponential and the
// half-E1 look-up, noise subtraction and valley filling on small hand-worked
// frames, and a bit-exact run over a synthetic stream of log energies.
#include "core/brevit/frontend/spectral_sub.h"
#include "core/brevit/frontend/fe_simd.h"
#include "core/brevit/frontend/spectral_sub_tables.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/spectral_sub_installer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Frame = std::vector<int16_t>;

// A stage for tests, torn down with its engine context.
class SpecSubTest : public ::testing::Test {
protected:
    // Leaves the stage in m_state, which TearDown releases, so a test may call it once: a second
    // call would overwrite the pointer and the first stage would count as a leak. Tests that need
    // several stages call spec_sub_installer::create and destroy each one themselves.
    SpecSub* install(const spec_sub_installer::Settings& settings)
    {
        m_state = spec_sub_installer::create(settings, settings.numChannels);
        return m_state;
    }
    SpecSub* install(int32_t channels) { return install(spec_sub_installer::defaults(channels)); }

    // Runs after each test while the engine context still exists. Tests that install nothing, such
    // as the one for the log sums, arrive here with m_state null, so the fixture relies on
    // SpecSub_Destroy accepting null. The block count is read after the destroy, which makes every
    // test of this fixture a leak check as well.
    void TearDown() override
    {
        SpecSub_Destroy(m_state);
        m_state = nullptr;
        EXPECT_EQ(m_allocator.liveBlocks(), 0u) << m_allocator.describeLeaks();
    }

    // The allocator has to be declared before the context: members are built in this order and
    // torn down in reverse, so the context never refers to an allocator that is not yet built or
    // already gone.
    CountingAllocator m_allocator;
    ScopedEngineContext m_context{m_allocator};
    SpecSub* m_state = nullptr;
};

// The synthetic stream: a gently rising, rippling noise floor of eight
// channels, with a burst of 3000 on channels 3 and 4 in frames 30 to 44.
Frame streamFrame(int32_t f)
{
    Frame x(8);
    for (int32_t i = 0; i < 8; ++i) {
        // The ripple adds 0 to 440 in steps of 20. Since 37 and 23 share no factor, a channel
        // repeats after 23 frames, and nothing random is involved. Channel 3 in frame 35 has (1295
        // + 33) % 23 = 17, so 5780 + 300 + 340 + 3000 = 9420. The largest possible value, 9620 on
        // channel 4, fits int16_t.
        int32_t v = 5780 + 100 * i + 20 * ((37 * f + 11 * i) % 23);
        if ((i == 3 || i == 4) && f >= 30 && f < 45)
            v += 3000;
        x[i] = static_cast<int16_t>(v);
    }
    return x;
}

// What one frame left behind, copied by value. The stage overwrites its scores and noise estimate
// with the next frame, and the copies stay valid after the stage is destroyed.
struct StreamFrame {
    Frame in;
    Frame out;
    int16_t speechScore;
    int16_t ringMax;
    int16_t globalSnr;
    Frame noise;
};

// Feeds frames 0 to frames - 1 to st without resetting it first, so the results depend on the
// state the caller hands over. The bit-exact expectations hold for a freshly installed stage.
std::vector<StreamFrame> runStream(SpecSub* st, int32_t frames)
{
    std::vector<StreamFrame> run;
    for (int32_t f = 0; f < frames; ++f) {
        StreamFrame r;
        r.in = streamFrame(f);
        // ProcessFrame writes its result over its input, so the input is kept apart for the later
        // comparison of in and out.
        r.out = r.in;
        SpecSub_ProcessFrame(st, r.out.data());
        r.speechScore = st->speechScore;
        r.ringMax = st->ringMax;
        r.globalSnr = st->globalSnr;
        r.noise.assign(st->noise, st->noise + st->numChannels);
        run.push_back(r);
    }
    return run;
}

TEST_F(SpecSubTest, LogAddAndLogSubFollowTheTablesWithinTheirReach)
{
    struct Case {
        bool add;
        int16_t acc;
        int16_t b;
        int16_t expected;
    };
    // Values are logarithms with 1024 standing for 1, so ln 2 is about 710 and the first sum
    // bucket gives 708. For 1000 and 5000 the difference is 4000, bucket 128 + (4000 >> 4) = 378,
    // worth 20. Subtracting equal values adds the first difference bucket, -5680, and 5000 - 5680
    // = -680: a very low finite value stands in for the logarithm of zero.
    const Case cases[] = {
        {true, 5000, 5000, 5708},      // equal values add ln 2
        {true, 1000, 9192, 9192},      // 8192 apart: the larger value exactly
        {true, 9192, 1000, 9192},
        {true, 1000, 5000, 5020},      // a wide bucket of the middle range
        {true, 6000, 5000, 6000 + 326},
        {true, -30000, 30000, 30000},  // a difference that wraps adds nothing
        {false, 5000, 5000, -680},     // ln of a zero difference is the first bucket
        {false, 5000, 6000, 5000},     // b above acc: unchanged
        {false, 9192, 1000, 9192},     // 8192 apart: nothing subtracted
        {false, 6000, 5000, 6000 - 482},
    };
    for (const Case& c : cases) {
        // Both functions update their first argument in place, so the case's own value is copied
        // and stays available for the failure message.
        int16_t acc = c.acc;
        if (c.add)
            SpecSub_LogAdd(&acc, c.b);
        else
            SpecSub_LogSub(&acc, c.b);
        EXPECT_EQ(acc, c.expected) << (c.add ? "add " : "sub ") << c.acc << ", " << c.b;
    }
}

TEST_F(SpecSubTest, ExpMultipliesBitFactorsAndSaturatesAtSixteen)
{
    struct Case {
        int16_t e;
        int32_t y;
    };
    // With q = 10, 1024 stands for 1 on both sides: e times 1024 is 2783.5, giving 2783. The cap
    // is 16 * 1024 = 16384, and ln 16 is about 2839.1, so 2839 is the last exponent below it and
    // 2840 the first one on it. At the low end e^(-7098 / 1024) is just under 1 / 1024 and comes
    // out as 0.
    const Case cases[] = {{-1024, 376}, {0, 1024},      {1024, 2783},  {2048, 7566},
                          {2839, 16381}, {2840, 16384}, {32767, 16384}, {-32768, 0},
                          {-7098, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(SpecSub_Exp(c.e, 10), c.y) << c.e;
}

TEST_F(SpecSubTest, HalfE1LooksUpAndInterpolatesTheTable)
{
    SpecSub* st = install(8);
    ASSERT_NE(st, nullptr);
    struct Case {
        int16_t v;
        int32_t l;
    };
    // The argument is a logarithm: -11789 / 1024 is about ln 0.00001, and half of E1(0.00001) is
    // 5.468, or 5599 in units of 1 / 1024. The table's ends lie 3084 + 11789 = 14873 = 107 * 139
    // apart, so the step is 139 and 2945 gives j = 14734 / 139 = 106.
    const Case cases[] = {
        {-11790, 5599},  // below the table: its first entry
        {-11789, 5599},  // the first entry itself
        {-32768, 5599},
        {0, 119},
        {2945, 0},       // the last interval (j = 106)
        {3084, 0},       // j = 107: the table's flat end
        {3085, 0},       // above the table
        {32767, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SpecSub_HalfE1(st, c.v), c.l) << c.v;
    // With a range that is not a multiple of 107 the index runs past the
    // table's end inside the range and reads its flat end.
    st->e1High = static_cast<int16_t>(st->e1Low + 213);
    EXPECT_EQ(SpecSub_HalfE1(st, static_cast<int16_t>(st->e1Low + 200)), 0);
}

// Subtracting in place (out over x) gives what a separate buffer gets, at
// every level, for channel counts with and without a part step of sixteen.
TEST_F(SpecSubTest, SubtractNoiseInPlaceMatchesASeparateBuffer)
{
    const int32_t saved = FESimd_Level();
    std::mt19937 random(4);
    // x and noise are drawn from the same range, so channels fall on both sides of the noise, and
    // some differences go past the 8192 where the tables end.
    std::uniform_int_distribution<int32_t> value(3000, 12000);
    for (const int32_t channels : {8, 16, 17, 31, 40}) {
        SpecSub* st = spec_sub_installer::create(spec_sub_installer::defaults(channels), channels);
        ASSERT_NE(st, nullptr);
        Frame x(static_cast<size_t>(channels));
        Frame noise(static_cast<size_t>(channels));
        for (int32_t i = 0; i < channels; ++i) {
            x[i] = static_cast<int16_t>(value(random));
            noise[i] = static_cast<int16_t>(value(random));
        }
        for (int32_t level = kFESimdScalar; level <= FESimd_MaxLevel(); ++level) {
            FESimd_SetLevel(level);
            Frame apart(x.size());
            SpecSub_SubtractNoise(st, apart.data(), x.data(), noise.data(), 200, 1);
            // cleanSnr belongs to the stage and the second call overwrites it, so the first call's
            // values are copied out before that.
            const Frame snr(st->cleanSnr, st->cleanSnr + channels);
            // A vector form that stored a result before it had read all the input it still needed
            // would show up here, since out and x are the same memory.
            Frame overX = x;
            SpecSub_SubtractNoise(st, overX.data(), overX.data(), noise.data(), 200, 1);
            EXPECT_EQ(overX, apart) << channels << " at level " << level;
            EXPECT_EQ(Frame(st->cleanSnr, st->cleanSnr + channels), snr) << channels;
        }
        SpecSub_Destroy(st);
    }
    FESimd_SetLevel(saved);
}

TEST_F(SpecSubTest, SubtractNoiseFloorsAndRecordsTheCleanSnr)
{
    SpecSub* st = install(8);
    ASSERT_NE(st, nullptr);
    const Frame x{5000, 6000, 7000, 4000, 8000, 6100, 6000, 9000};
    const Frame noise(8, 5500);
    Frame out(8);
    SpecSub_SubtractNoise(st, out.data(), x.data(), noise.data(), 0, 0);
    // An input that is not above the noise becomes the floor, -8000. Otherwise the output is x
    // plus the difference bucket: 6000 over 5500 is 500 apart and loses 974, giving 5026. The
    // clean snr is the output less the noise, 5026 - 5500 = -474, and for a floored channel -8000
    // - 5500 = -13500.
    EXPECT_EQ(out, (Frame{-8000, 5026, 6731, -8000, 7907, 5272, 5026, 8966}));
    EXPECT_EQ(Frame(st->cleanSnr, st->cleanSnr + 8),
              (Frame{-13500, -474, 1231, -13500, 2407, -228, -474, 3466}));

    // The bias raises the noise being subtracted, not the snr's reference.
    SpecSub_SubtractNoise(st, out.data(), x.data(), noise.data(), 500, 0);
    EXPECT_EQ(out[1], -8000);  // 6000 is not above 5500 + 500
    // Measured against the plain noise, -8000 - 5500 = -13500. Against the raised noise of 6000 it
    // would have been -14000.
    EXPECT_EQ(st->cleanSnr[1], -13500);
    EXPECT_EQ(out[7], 9000 - 56);  // 3000 above the raised noise
}

// The log sums as the tables define them: the bucket of a difference within
// 0..8191 (as it wraps to 16 bits) by its three widths, nothing outside.
int16_t referenceStep(const int16_t* table, int16_t d)
{
    if (d < 0 || d >= 8192)
        return 0;
    // The three widths, 8, 16 and 32, join without a gap: 2047 gives 255 and 2048 gives 256, 4095
    // gives 383 and 4096 gives 384, and 8191 gives 511. The offsets 128 and 256 make up for the
    // coarser shifts, so the table needs 512 entries.
    return table[d < 2048 ? d >> 3 : (d < 4096 ? 128 + (d >> 4) : 256 + (d >> 5))];
}

TEST_F(SpecSubTest, LogSumsReadTheBucketOfEveryDifference)
{
    for (const int16_t a : {int16_t{-32768}, int16_t{-20000}, int16_t{-1}, int16_t{0}, int16_t{5000}, int16_t{32767}}) {
        // The counter is 32 bits wide because an int16_t could never exceed 32767 and the loop
        // would not end.
        for (int32_t bValue = -32768; bValue <= 32767; ++bValue) {
            const auto b = static_cast<int16_t>(bValue);
            const int16_t high = std::max(a, b);
            const auto added = static_cast<int16_t>(
                high + referenceStep(lnSumExpTable, static_cast<int16_t>(high - std::min(a, b))));
            // The difference is taken to 16 bits before it is looked up, so wrapping can bring it
            // back into reach: -32768 less 32767 is -65535, which wraps to 1 and reads the first
            // bucket, -5680. The sum then wraps too, to 27088. The functions have to reproduce
            // this, not merely the sensible range.
            const auto subtracted =
                static_cast<int16_t>(a + referenceStep(lnDiffExpTable, static_cast<int16_t>(a - b)));
            int16_t acc = a;
            SpecSub_LogAdd(&acc, b);
            ASSERT_EQ(acc, added) << "add " << a << ", " << b;
            acc = a;
            SpecSub_LogSub(&acc, b);
            ASSERT_EQ(acc, subtracted) << "sub " << a << ", " << b;
        }
    }
}

// Valley filling channel by channel: each segment from s runs to the next
// channel where a rise turns, or to the last channel.
void referenceFillValleys(int32_t m, int32_t q, int16_t* y, const int16_t* z, int16_t threshold, int16_t dec)
{
    // Walks from one end of a segment towards the other, lifting channels that lie below a line
    // falling away from the peak. Each lift shrinks the drop d by k / 2^q with rounding, so the
    // line flattens out. A channel at or above the line restarts it with the full drop dec.
    // Neither end is written, because the walk starts one past from and stops before to.
    const auto pass = [&](int32_t from, int32_t to, int32_t k) {
        const int32_t direction = to > from ? 1 : -1;
        int16_t e = static_cast<int16_t>(y[from] - dec);
        int16_t d = dec;
        for (int32_t i = from + direction; i != to; i += direction) {
            if (e > y[i]) {
                d = static_cast<int16_t>((k * d + (1 << (q - 1))) >> q);
                y[i] = e;
                e = static_cast<int16_t>(e - d);
            } else {
                e = static_cast<int16_t>(y[i] - dec);
                d = dec;
            }
        }
    };
    if (m < 2)
        return;
    // Says whether the last step examined went up. An equal neighbour counts as not rising, so a
    // plateau ends a rise at its first channel.
    bool rising = y[1] > y[0];
    int32_t s = 0;
    for (;;) {
        int16_t lowest = z[s];
        int32_t j = s + 1;
        while (j < m - 1) {
            const bool r = y[j + 1] > y[j];
            // A rise that stops makes channel j a peak. The segment ends there without taking z[j]
            // into its lowest value; z[j] counts for the following segment, which starts at j.
            if (rising && !r) {
                rising = false;
                break;
            }
            rising = r;
            lowest = std::min(lowest, z[j]);
            ++j;
        }
        if (threshold > lowest) {
            // k falls as the segment's middle moves up the spectrum, so low segments keep a steep
            // line and high ones flatten quickly. For m = 8 and q = 10, the segment 0 to 2 has k =
            // 1024 - 3 * 1024 / 16 = 832, and the segment 5 to 7 has 192.
            const int32_t k = (1 << q) - ((j + s + 1) << q) / (2 * m);
            pass(s, j, k);
            // The walk back sees the values the first walk has already lifted, so each channel
            // ends up with the higher of the two lines. Both walks use the same k.
            pass(j, s, k);
        }
        if (j >= m - 1)
            return;
        s = j;
    }
}

// Random spectra of channel counts around the 8-channel vector steps and
// the 64-channel blocks peaks are found in, with plateaus (equal
// neighbours), at every level: the same lifted values as the channel by
// channel walk, also when the lows are read from the values being lifted
// (at the same channels or one channel off).
TEST_F(SpecSubTest, FillValleysFindsThePeaksTheChannelWalkFinds)
{
    SpecSub* st = install(8);
    ASSERT_NE(st, nullptr);
    const int32_t saved = FESimd_Level();
    std::mt19937 random(23);
    for (int32_t m = 1; m <= 140; ++m) {
        for (int32_t trial = 0; trial < 6; ++trial) {
            // Even trials draw from just seven values, scaled by 1000 for y, which makes equal
            // neighbours frequent. Odd trials spread over a wide range where they are rare.
            std::uniform_int_distribution<int32_t> value(trial % 2 == 0 ? -3 : -20000, trial % 2 == 0 ? 3 : 20000);
            Frame y(static_cast<size_t>(m));
            Frame z(static_cast<size_t>(m));
            for (int32_t i = 0; i < m; ++i) {
                y[i] = static_cast<int16_t>(value(random) * (trial % 2 == 0 ? 1000 : 1));
                z[i] = static_cast<int16_t>(value(random));
            }
            // With 32767 every segment qualifies, as no low exceeds 20000. With 0 the choice
            // depends on the lows.
            const auto threshold = static_cast<int16_t>(trial < 4 ? 0 : 32767);
            Frame expected = y;
            referenceFillValleys(m, st->logShift, expected.data(), z.data(), threshold, 300);
            Frame expectedInPlace = y;
            referenceFillValleys(m, st->logShift, expectedInPlace.data(), expectedInPlace.data(), threshold, 300);
            // FillValleys takes its channel count from the stage and works on the buffers passed
            // in, so one stage can serve every length tried here.
            st->numChannels = m;
            for (int32_t level = kFESimdScalar; level <= FESimd_MaxLevel(); ++level) {
                FESimd_SetLevel(level);
                Frame got = y;
                SpecSub_FillValleys(st, got.data(), z.data(), threshold, 300);
                ASSERT_EQ(got, expected) << m << " channels, trial " << trial << ", level " << level;
                got = y;
                SpecSub_FillValleys(st, got.data(), got.data(), threshold, 300);
                ASSERT_EQ(got, expectedInPlace) << m << " channels in place, trial " << trial << ", level " << level;
                // Lows read from the values one channel on either side.
                for (const int32_t shift : {-1, 1}) {
                    // One extra channel keeps the shifted lows inside the buffer: for -1 the
                    // values start at index 1 and the lows at 0, for 1 the lows end at index m.
                    // With -1, z[s] is y[s - 1], which the preceding segment may just have lifted,
                    // so the lows of a segment must be read after the segment before it is
                    // finished.
                    Frame both(static_cast<size_t>(m + 1));
                    std::copy(y.begin(), y.end(), both.begin() + (shift < 0 ? 1 : 0));
                    Frame expectedShifted = both;
                    int16_t* ys = expectedShifted.data() + (shift < 0 ? 1 : 0);
                    referenceFillValleys(m, st->logShift, ys, ys + shift, threshold, 300);
                    Frame gotShifted = both;
                    int16_t* yg = gotShifted.data() + (shift < 0 ? 1 : 0);
                    SpecSub_FillValleys(st, yg, yg + shift, threshold, 300);
                    ASSERT_EQ(gotShifted, expectedShifted) << m << " channels, lows " << shift << " on, level " << level;
                }
            }
        }
    }
    st->numChannels = 8;
    FESimd_SetLevel(saved);
}

TEST_F(SpecSubTest, FillValleysLiftsSegmentsBetweenPeaks)
{
    SpecSub* st = install(8);
    ASSERT_NE(st, nullptr);
    struct Case {
        const char* name;
        Frame y;
        Frame z;
        int16_t threshold;
        int16_t decrement;
        Frame expected;
    };
    // The peaks at 2 and 5 split this into the segments 0 to 2, 2 to 5 and 5 to 7. In the middle
    // one k is 512, so the drop goes from 500 to 250: from 6000 the line gives 5500 and 5250, then
    // from 7000 it gives 6500 and 6250, which win. The peaks and the last channel keep their
    // values.
    const Frame valleys{5000, 3000, 6000, 2000, 1000, 7000, 4000, 4500};
    const Frame snr{0, -500, 0, -900, -900, 0, -100, 0};
    // In the rising case nothing is below the line going up. Going down from 7000 the drops are
    // 300, 150, 75, 38, 19 and 10, halved with rounding, which gives 6700, 6550, 6475, 6437, 6418
    // and 6408. The first channel is an end and stays 0.
    const Case cases[] = {
        {"three segments", valleys, snr, 0, 500,
         {5000, 5500, 6000, 6250, 6500, 7000, 6500, 4500}},
        {"no segment below the threshold", valleys, snr, -950, 500, valleys},
        {"rising: one segment", {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000},
         Frame(8, -1), 0, 300, {0, 6408, 6418, 6437, 6475, 6550, 6700, 7000}},
    };
    for (const Case& c : cases) {
        Frame y = c.y;
        SpecSub_FillValleys(st, y.data(), c.z.data(), c.threshold, c.decrement);
        EXPECT_EQ(y, c.expected) << c.name;
    }

    st->numChannels = 1;
    Frame one{100};
    const Frame low{-1000};
    SpecSub_FillValleys(st, one.data(), low.data(), 0, 500);
    EXPECT_EQ(one, Frame{100});
    st->numChannels = 8;
}

TEST_F(SpecSubTest, StreamIsBitExact)
{
    SpecSub* st = install(8);
    ASSERT_NE(st, nullptr);
    const std::vector<StreamFrame> run = runStream(st, 60);

    // The first frame passes through unchanged. The reset test uses the same property to recognise
    // a fresh start.
    EXPECT_EQ(run[0].out, run[0].in);
    EXPECT_EQ(run[1].out, (Frame{5600, 5499, 5819, 5679, 5999, 5859, 6179, 6460}));
    for (int32_t f = 11; f <= 14; ++f)
        EXPECT_GT(run[f].ringMax, st->ringThreshold) << "speech-present update in frame " << f;
    for (int32_t f = 15; f <= 29; ++f)
        EXPECT_LE(run[f].ringMax, st->ringThreshold) << "noise-only update in frame " << f;
    EXPECT_EQ(run[29].speechScore, -4085);
    EXPECT_EQ(run[31].speechScore, 8192);
    EXPECT_EQ(run[35].out, (Frame{5225, 5438, 6100, 9355, 9225, 6600, 6460, 5966}));
    EXPECT_EQ(run[59].noise, (Frame{5992, 6139, 6204, 6310, 6427, 6495, 6635, 6711}));

    // Rules that hold beside the exact figures: a frame scored as speech is not raised on any
    // channel, while in other frames the cut is limited to -gainFloor. Those frames may come out
    // higher than they went in, so only the lower side is bounded.
    for (int32_t f = 0; f < 60; ++f) {
        for (int32_t i = 0; i < 8; ++i) {
            if (run[f].speechScore > st->speechThreshold) {
                EXPECT_LE(run[f].out[i], run[f].in[i]) << "speech frame " << f << " channel " << i;
            } else {
                EXPECT_LE(run[f].in[i] - run[f].out[i], -st->gainFloor)
                    << "frame " << f << " channel " << i;
            }
        }
    }
}

TEST_F(SpecSubTest, ScoreRingKeepsItsMaximumAsScoresLeave)
{
    SpecSub* st = install(8);
    ASSERT_NE(st, nullptr);
    for (int32_t f = 0; f < 60; ++f) {
        Frame x = streamFrame(f);
        SpecSub_ProcessFrame(st, x.data());
        // Compared after every frame, as the hard case is the one where the current maximum is
        // overwritten and the next highest score must be found. The whole ring is searched,
        // including slots that still hold their initial zeros.
        EXPECT_EQ(st->ringMax, *std::max_element(st->scoreRing, st->ringEnd)) << f;
    }
    // The burst's scores have left the ring by the end of the stream.
    EXPECT_LE(st->ringMax, st->ringThreshold);
}

TEST_F(SpecSubTest, GainOptionsChangeTheStream)
{
    struct Case {
        const char* name;
        int32_t adaptiveFloor;
        int32_t powerGain;
        int32_t frame;
        int16_t globalSnr;  // 0: not checked
        bool unchanged;
        Frame expected;
    };
    // Each option is switched on alone. An unchanged case is compared with its own input frame and
    // leaves expected empty; the other one has its output spelled out.
    const Case cases[] = {
        {"adaptive floor above the snr threshold", 1, 0, 20, 3065, true, {}},
        {"power gain in the burst", 0, 1, 35, 0, false,
         {3562, 3882, 6100, 9282, 9160, 6600, 6460, 4422}},
    };
    for (const Case& c : cases) {
        spec_sub_installer::Settings settings = spec_sub_installer::defaults(8);
        settings.adaptiveFloor = c.adaptiveFloor;
        settings.powerGain = c.powerGain;
        SpecSub* st = spec_sub_installer::create(settings, 8);
        ASSERT_NE(st, nullptr) << c.name;
        const std::vector<StreamFrame> run = runStream(st, c.frame + 1);
        // The stage can go before the checks because run holds copies, and releasing it here means
        // that a failed check cannot leak it.
        SpecSub_Destroy(st);
        const StreamFrame& r = run[c.frame];
        if (c.globalSnr != 0) {
            EXPECT_EQ(r.globalSnr, c.globalSnr) << c.name;
        }
        EXPECT_EQ(r.out, c.unchanged ? r.in : c.expected) << c.name;
    }
}

TEST_F(SpecSubTest, ResetClearsTheUtteranceStateAndKeepsTheRest)
{
    SpecSub* st = install(8);
    ASSERT_NE(st, nullptr);
    runStream(st, 36);  // into the burst: every field has moved
    const int32_t m = st->numChannels;
    struct Array {
        const char* name;
        const int16_t* values;
        int32_t count;
        bool cleared;
    };
    // The entries point into the stage, so the same list reads the values before and after the
    // reset. The gains share the memory of prevPrioriSnr, so one entry covers both.
    const Array arrays[] = {
        {"noise", st->noise, m, true},
        {"postSnr", st->postSnr, m, true},
        {"prevPrioriSnr and gain", st->prevPrioriSnr, m, true},
        {"scoreRing", st->scoreRing, kSpecSubRingSize, true},
        {"prevInput", st->prevInput, m, false},
        {"cleanSnr", st->cleanSnr, m, false},
        {"prioriSnr", st->prioriSnr, m, false},
        {"clean", st->clean, m, false},
    };
    struct Scalar {
        const char* name;
        int32_t value;
        bool cleared;
    };
    // Scalars are copied when the lambda runs, so it is called once on each side of the reset. The
    // ring position is expressed as an index, which makes its cleared value 0 like the others.
    auto scalars = [&] {
        return std::vector<Scalar>{
            {"frameCount", st->frameCount, true},
            {"ringMax", st->ringMax, true},
            {"speechScore", st->speechScore, true},
            {"globalSnr", st->globalSnr, true},
            {"levelInitialised", st->levelInitialised, true},
            {"delayCount", st->delayCount, true},
            {"ring position", static_cast<int32_t>(st->ringPosition - st->scoreRing), true},
            {"speechLevel", st->speechLevel, false},
            {"noiseTotal", st->noiseTotal, false},
        };
    };
    std::vector<Frame> arraysBefore;
    for (const Array& a : arrays) {
        arraysBefore.emplace_back(a.values, a.values + a.count);
        // An array that was still all zero would pass as cleared whatever the reset did, so each
        // must hold something beforehand.
        EXPECT_TRUE(std::any_of(a.values, a.values + a.count, [](int16_t v) { return v != 0; }))
            << a.name << " never moved";
    }
    const std::vector<Scalar> before = scalars();

    SpecSub_Reset(st);

    for (size_t k = 0; k < std::size(arrays); ++k) {
        const Array& a = arrays[k];
        const Frame after(a.values, a.values + a.count);
        EXPECT_EQ(after, a.cleared ? Frame(a.count, 0) : arraysBefore[k]) << a.name;
    }
    const std::vector<Scalar> after = scalars();
    for (size_t k = 0; k < after.size(); ++k) {
        const int32_t expected = after[k].cleared ? 0 : before[k].value;
        EXPECT_EQ(after[k].value, expected) << after[k].name;
    }

    // The next utterance starts as the first did.
    Frame x = streamFrame(0);
    SpecSub_ProcessFrame(st, x.data());
    EXPECT_EQ(x, streamFrame(0));
}

TEST_F(SpecSubTest, InstallerRefusesSetsTheArithmeticCannotTake)
{
    using spec_sub_installer::Settings;
    // Each case changes the default settings for eight channels, which are accepted elsewhere, so
    // a refusal comes from that change. A refused installation must also give back whatever it
    // allocated, which TearDown checks.
    struct Case {
        const char* name;
        void (*change)(Settings&);
    };
    const Case cases[] = {
        {"q other than 10", [](Settings& s) { s.logShift = 12; }},
        {"fewer than three channels", [](Settings& s) { s.numChannels = 2; }},
        {"no initial frames", [](Settings& s) { s.initFrames = 0; }},
        {"initial weights short", [](Settings& s) { s.initFrames = 11; }},
        {"band ends not rising", [](Settings& s) { s.bandEnds = {3, 3, 8}; }},
        {"band end past the channels", [](Settings& s) { s.bandEnds = {2, 5, 9}; }},
        {"first band empty", [](Settings& s) { s.bandEnds = {0, 5, 8}; }},
        {"two band offsets", [](Settings& s) { s.bandOffsets.pop_back(); }},
        {"no update steps", [](Settings& s) { s.updateSteps = 0; }},
        {"update tables short", [](Settings& s) { s.updateInputWeight.pop_back(); }},
        {"update range below the steps", [](Settings& s) { s.updateHigh = 3; }},
        {"update range past int16", [](Settings& s) { s.updateLow = -30000; s.updateHigh = 30000; }},
        {"e1 range below 107", [](Settings& s) { s.e1High = static_cast<int16_t>(s.e1Low + 106); }},
        {"e1 range past int16", [](Settings& s) { s.e1Low = -30000; s.e1High = 30000; }},
    };
    for (const Case& c : cases) {
        Settings s = spec_sub_installer::defaults(8);
        c.change(s);
        EXPECT_EQ(spec_sub_installer::create(s, s.numChannels), nullptr) << c.name;
    }
    // A stage for another channel count than the filter bank's.
    EXPECT_EQ(spec_sub_installer::create(spec_sub_installer::defaults(8), 9), nullptr);
    // Edges that are still taken.
    Settings edge = spec_sub_installer::defaults(3);
    // The first frame needs no initial weights, so a single initial frame is accepted with both
    // weight tables empty.
    edge.initFrames = 1;
    edge.initNoiseWeight.clear();
    edge.initInputWeight.clear();
    // The ranges are as narrow as they may be: one unit per update step, and 107 for e1. In whole
    // numbers 107 / 107 is 1 while 106 / 107 is 0, which is the refused case above.
    edge.updateHigh = static_cast<int16_t>(edge.updateLow + edge.updateSteps);
    edge.e1High = static_cast<int16_t>(edge.e1Low + 107);
    EXPECT_NE(install(edge), nullptr);
}

TEST_F(SpecSubTest, AllocationFailuresLeaveNothingBehind)
{
    // Every allocation of an installation, made to fail in turn.
    const uint64_t baseline = m_allocator.calls();
    SpecSub* whole = spec_sub_installer::create(spec_sub_installer::defaults(8), 8);
    ASSERT_NE(whole, nullptr);
    // Counted on a complete installation, so the loop below covers each allocation and fails if
    // the number changes without this test being adapted.
    const uint64_t allocations = m_allocator.calls() - baseline;
    SpecSub_Destroy(whole);
    ASSERT_EQ(m_allocator.liveBlocks(), 0u);
    EXPECT_EQ(allocations, 1u + 9u + 6u);  // state, arrays, ring and ½E1 look-up, six tables

    for (uint64_t n = 1; n <= allocations; ++n) {
        // The allocator counts calls over its whole life, so the n-th call from now is calls() +
        // n. Passing 0 afterwards switches the failure off, so that the next round starts clean.
        m_allocator.failAt(m_allocator.calls() + n);
        EXPECT_EQ(spec_sub_installer::create(spec_sub_installer::defaults(8), 8), nullptr) << n;
        EXPECT_EQ(m_allocator.liveBlocks(), 0u) << n << ": " << m_allocator.describeLeaks();
        m_allocator.failAt(0);
    }

    // The array allocation on its own reports and clears what it made.
    SpecSub bare{};
    bare.numChannels = 8;
    // Eight failures are tried, one fewer than the nine above, which include the ½E1 look-up; the
    // e1 range of this bare state is zero at both ends. After each failure the pointers must be
    // null again, since the same state is used for the next attempt.
    for (uint64_t n = 1; n <= 8; ++n) {
        m_allocator.failAt(m_allocator.calls() + n);
        EXPECT_EQ(SpecSub_CallocArrays(&bare), 0) << n;
        EXPECT_EQ(m_allocator.liveBlocks(), 0u) << n;
        EXPECT_EQ(bare.noise, nullptr);
        EXPECT_EQ(bare.prevPrioriSnr, nullptr);
        m_allocator.failAt(0);
    }
    ASSERT_EQ(SpecSub_CallocArrays(&bare), 1);
    EXPECT_EQ(bare.gain, bare.prevPrioriSnr);
    EXPECT_EQ(bare.gainEnd, bare.gain + 8);
    EXPECT_EQ(bare.ringPosition, bare.scoreRing);
    EXPECT_EQ(bare.ringEnd, bare.scoreRing + kSpecSubRingSize);
    EXPECT_EQ(bare.noiseEnd, nullptr);
    // Destroy frees what the arrays hold; the state itself is the caller's.
    auto* owned = static_cast<SpecSub*>(DVKMem_Calloc(sizeof(SpecSub)));
    ASSERT_NE(owned, nullptr);
    *owned = bare;
    SpecSub_Destroy(owned);
}

TEST_F(SpecSubTest, RandomFullRangeFramesRunClean)
{
    for (int32_t channels : {3, 40}) {
        for (uint32_t seed : {1u, 2u, 3u, 77u}) {
            spec_sub_installer::Settings settings = spec_sub_installer::defaults(channels);
            // The odd seeds run with the adaptive floor, and seed 3 adds the power gain, so the
            // options are met separately, together and both off. The reset at frame 150 puts a
            // second start in the middle of the random input.
            settings.adaptiveFloor = seed % 2;
            settings.powerGain = seed == 3;
            SpecSub* st = spec_sub_installer::create(settings, channels);
            ASSERT_NE(st, nullptr);
            std::mt19937 random(seed);
            std::uniform_int_distribution<int32_t> value(-32768, 32767);
            for (int32_t f = 0; f < 300; ++f) {
                if (f == 150)
                    SpecSub_Reset(st);
                Frame in(channels);
                for (int16_t& v : in)
                    v = static_cast<int16_t>(value(random));
                Frame out = in;
                SpecSub_ProcessFrame(st, out.data());
                if (st->speechScore > st->speechThreshold) {
                    for (int32_t i = 0; i < channels; ++i)
                        ASSERT_LE(out[i], in[i]) << channels << "/" << seed << "/" << f;
                }
            }
            SpecSub_Destroy(st);
        }
    }
}

// The vector forms clean the same bits as the portable code at every level
// the machine has (an adaptive gain floor with one seed, doubled gains with
// the other): channel counts around the sixteen-channel chunks, frames
// near a steady floor with bursts (every update path) and full-range frames
// (differences past the tables' reach and wrapping ones), all of the
// stage's per-channel memory compared frame by frame.
TEST_F(SpecSubTest, EveryLevelCleansTheSameBits)
{
    struct Trace {
        std::vector<Frame> frames;
        bool operator==(const Trace& o) const { return frames == o.frames; }
    };
    const int32_t saved = FESimd_Level();
    for (const int32_t channels : {3, 8, 15, 16, 17, 31, 32, 40}) {
        for (const uint32_t seed : {5u, 6u}) {
            const auto run = [&]() {
                spec_sub_installer::Settings settings = spec_sub_installer::defaults(channels);
                // Seed 5 gives 5 % 2 = 1 and 5 / 2 % 2 = 0, so the adaptive floor alone; seed 6
                // gives 0 and 3 % 2 = 1, so the power gain alone.
                settings.adaptiveFloor = seed % 2;
                settings.powerGain = seed / 2 % 2;
                SpecSub* st = spec_sub_installer::create(settings, channels);
                Trace t;
                if (st == nullptr)
                    return t;
                // Seeded inside the run, so each level receives exactly the same frames.
                std::mt19937 random(seed);
                std::uniform_int_distribution<int32_t> full(-32768, 32767);
                std::uniform_int_distribution<int32_t> ripple(-300, 300);
                for (int32_t f = 0; f < 400; ++f) {
                    Frame x(static_cast<size_t>(channels));
                    for (int32_t i = 0; i < channels; ++i) {
                        const bool burst = f % 50 >= 30 && f % 50 < 40 && i % 5 < 2;
                        x[i] = f >= 300 ? static_cast<int16_t>(full(random))
                                        : static_cast<int16_t>(5800 + 20 * i + ripple(random) + (burst ? 3500 : 0));
                    }
                    SpecSub_ProcessFrame(st, x.data());
                    t.frames.push_back(x);
                    for (const int16_t* a : {st->noise, st->postSnr, st->prioriSnr, st->prevPrioriSnr, st->cleanSnr})
                        t.frames.emplace_back(a, a + channels);
                    t.frames.push_back(Frame{st->speechScore, st->ringMax, st->globalSnr, st->speechLevel});
                }
                SpecSub_Destroy(st);
                return t;
            };
            FESimd_SetLevel(kFESimdScalar);
            const Trace expected = run();
            // A failed creation returns an empty trace, and two empty traces would compare equal,
            // so the scalar run has to have produced something.
            ASSERT_FALSE(expected.frames.empty()) << channels;
            for (int32_t level = kFESimdSSE2; level <= FESimd_MaxLevel(); ++level) {
                // Confirms that the level was really taken; otherwise the comparison could run the
                // same code twice and prove nothing.
                ASSERT_EQ(FESimd_SetLevel(level), level);
                EXPECT_TRUE(run() == expected) << channels << " channels, seed " << seed << ", level " << level;
            }
        }
    }
    FESimd_SetLevel(saved);
}

// The gains read ½E1 from the look-up made with the arrays; a stage whose
// look-up is disowned (as when the range changes after the arrays) reads
// the formula. Both clean the same bits over steady, bursty and
// full-range frames (values below, inside and above the range), and a
// range changed after the arrays is the one the gains follow.
TEST_F(SpecSubTest, TheHalfE1LookUpCleansAsTheFormulaDoes)
{
    const auto run = [](SpecSub* st, uint32_t seed) {
        std::vector<Frame> frames;
        std::mt19937 random(seed);
        std::uniform_int_distribution<int32_t> full(-32768, 32767);
        std::uniform_int_distribution<int32_t> ripple(-300, 300);
        for (int32_t f = 0; f < 300; ++f) {
            Frame x(static_cast<size_t>(st->numChannels));
            for (int32_t i = 0; i < st->numChannels; ++i) {
                const bool burst = f % 50 >= 30 && f % 50 < 40 && i % 5 < 2;
                x[i] = f >= 200 ? static_cast<int16_t>(full(random))
                                : static_cast<int16_t>(5800 + 20 * i + ripple(random) + (burst ? 3500 : 0));
            }
            SpecSub_ProcessFrame(st, x.data());
            frames.push_back(x);
            // The gains are recorded next to the output, so a difference in them shows even where
            // the cleaned values happen to agree.
            frames.emplace_back(st->gain, st->gain + st->numChannels);
        }
        return frames;
    };
    for (const int32_t channels : {3, 17, 40})
        for (const uint32_t seed : {1u, 2u}) {
            spec_sub_installer::Settings settings = spec_sub_installer::defaults(channels);
            settings.powerGain = seed == 2;
            SpecSub* looked = spec_sub_installer::create(settings, channels);
            SpecSub* formula = spec_sub_installer::create(settings, channels);
            ASSERT_NE(looked, nullptr);
            ASSERT_NE(formula, nullptr);
            ASSERT_NE(looked->halfE1, nullptr);
            // Marks the look-up as not to be used but leaves its pointer in place, so Destroy can
            // still free the memory.
            formula->halfE1Shift = -1;
            EXPECT_EQ(run(looked, seed), run(formula, seed)) << channels << "/" << seed;
            SpecSub_Destroy(looked);
            SpecSub_Destroy(formula);
        }

    spec_sub_installer::Settings settings = spec_sub_installer::defaults(8);
    SpecSub* changed = spec_sub_installer::create(settings, 8);
    // The new range is 107 * 300 = 32100 wide, which still fits int16_t. changed was created with
    // the old range and gets the new end afterwards, while fresh was created with it; a stage
    // still reading its old look-up would differ.
    settings.e1High = static_cast<int16_t>(settings.e1Low + 107 * 300);
    SpecSub* fresh = spec_sub_installer::create(settings, 8);
    ASSERT_NE(changed, nullptr);
    ASSERT_NE(fresh, nullptr);
    changed->e1High = settings.e1High;
    EXPECT_EQ(run(changed, 3), run(fresh, 3));
    SpecSub_Destroy(changed);
    SpecSub_Destroy(fresh);
}

} // namespace
