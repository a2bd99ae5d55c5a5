/*
 * Checks the filter that fills in first and second order differences beside the static
 * coefficients of rows in a ring buffer. A row can be completed only N rows after it was written,
 * so the helper run() feeds frames in order and then flushes the last N in final mode. Two ways of
 * computing, fixed-point taps and integer regression, are compared with each other and with a
 * double-precision reference. Further tests cover utterance edges, wrapping arithmetic, equal
 * results across SIMD levels and records that must not load.
 */
#include "core/brevit/frontend/delta_filter.h"
#include "core/brevit/frontend/fe_simd.h"

#include "tests/brevit/frontend/frontend_test_util.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using frontend_model::makeDeltaFilter;

class DeltaFilterTest : public FrontEndTest {
protected:
    DeltaFilter* load(const frontend_model::DeltaFilter& record)
    {
        return loadRecord("bdf0", record, DeltaFilter_LoadFromBinFile);
    }
};

constexpr int32_t kStatics = 3;
// A full row holds the statics, then the first order, then the second order, each kStatics wide.
// The index sums in the tests below rely on this layout.
constexpr int32_t kLength = 3 * kStatics;

// Smooth statics with a little noise.
std::vector<std::vector<int16_t>> utterance(int32_t frames, uint32_t seed)
{
    // The seed is fixed by the caller, so two filters can be run over the same input and a failure
    // can be repeated.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-40, 40);
    std::vector<std::vector<int16_t>> x(frames, std::vector<int16_t>(kStatics));
    for (int32_t t = 0; t < frames; ++t)
        for (int32_t i = 0; i < kStatics; ++i)
            x[t][i] = static_cast<int16_t>(2000 * std::sin(0.3 * t * (i + 1) + i) + noise(random));
    return x;
}

// Feeds every frame as the front end does (the row written, then the filter
// asked about the row N behind), then flushes the last N rows in final
// mode. Returns each frame's full row and whether it was completed.
struct FedFrames {
    std::vector<std::vector<int16_t>> rows;
    std::vector<bool> completed;
};

// The caller picks a ring that holds the rows the filter still needs, at least 2N + 1. The stale
// value fills whatever has not been written, so a result that depends on it reveals a read of a
// row or an order that is not ready.
FedFrames run(const DeltaFilter* f, const std::vector<std::vector<int16_t>>& x, int32_t ringSize,
        int16_t stale)
{
    const int32_t n = f->halfWidth;
    const int32_t total = static_cast<int32_t>(x.size());
    std::vector<int16_t> ring(ringSize * kLength, stale);
    FedFrames r{std::vector<std::vector<int16_t>>(total), std::vector<bool>(total, false)};
    // Rows are copied out at the moment they are completed, because the ring reuses the slot
    // ringSize frames later.
    auto keep = [&](int32_t frame) {
        const int16_t* row = &ring[(frame % ringSize) * kLength];
        r.rows[frame].assign(row, row + kLength);
        r.completed[frame] = true;
    };
    for (int32_t t = 0; t < total; ++t) {
        int16_t* row = &ring[(t % ringSize) * kLength];
        std::copy(x[t].begin(), x[t].end(), row);
        // The orders of the new row are overwritten as well, so values left from the slot's
        // previous use cannot pass for computed ones.
        std::fill(row + kStatics, row + kLength, stale);
        // The argument t is the number of frames before this one. The test t >= n keeps the row
        // index t - n from going negative.
        if (DeltaFilter_Process(f, ring.data(), t % ringSize, ringSize, t, 0) && t >= n)
            keep(t - n);
    }
    // No row is written here; the write position only moves on. With 11 frames and N = 4, j runs
    // over positions 11 to 14 and completes rows 7 to 10.
    for (int32_t j = 0; j < n; ++j) {
        const int32_t position = total + j;
        const int32_t completed = position - n;
        // An utterance shorter than N has no row this far back.
        if (completed < 0)
            continue;
        // In final mode the frame argument means how many real frames follow the row being
        // completed: N - 1 on the first call, down to 0 on the last.
        if (DeltaFilter_Process(f, ring.data(), position % ringSize, ringSize, total - 1 - completed, 1))
            keep(completed);
    }
    return r;
}

// First and second order by double-precision regression, edges replicated.
std::vector<std::vector<double>> reference(const std::vector<std::vector<int16_t>>& x, int32_t h)
{
    const int32_t total = static_cast<int32_t>(x.size());
    double q = 0;
    for (int32_t k = 1; k <= h; ++k)
        q += 2.0 * k * k;
    auto at = [&](int32_t t) { return std::clamp(t, 0, total - 1); };
    std::vector<std::vector<double>> d(total, std::vector<double>(kLength));
    for (int32_t t = 0; t < total; ++t)
        for (int32_t i = 0; i < kStatics; ++i) {
            d[t][i] = x[t][i];
            double acc = 0;
            for (int32_t k = 1; k <= h; ++k)
                acc += k * (x[at(t + k)][i] - x[at(t - k)][i]);
            d[t][kStatics + i] = acc / q;
        }
    // This needs its own pass over the frames: it reads the first order of later frames, which the
    // loop above must have filled in already.
    for (int32_t t = 0; t < total; ++t)
        for (int32_t i = 0; i < kStatics; ++i) {
            double acc = 0;
            for (int32_t k = 1; k <= h; ++k)
                acc += k * (d[at(t + k)][kStatics + i] - d[at(t - k)][kStatics + i]);
            d[t][2 * kStatics + i] = acc / q;
        }
    return d;
}

TEST_F(DeltaFilterTest, TapsAndRegressionFollowTheExactRegression)
{
    for (int32_t n : {2, 4, 6}) {
        const int32_t h = n / 2;
        DeltaFilter* taps = load(makeDeltaFilter(n, kStatics, kLength, true, true));
        DeltaFilter* regression = load(makeDeltaFilter(n, kStatics, kLength, false, true));
        ASSERT_NE(taps, nullptr);
        ASSERT_NE(regression, nullptr);
        const auto x = utterance(60, 7);
        const FedFrames a = run(taps, x, 24, 0);
        const FedFrames b = run(regression, x, 24, 0);
        const auto exact = reference(x, h);
        // For N = 6 this leaves frames 12 to 47.
        for (int32_t t = 2 * n; t < 60 - 2 * n; ++t) {  // interior: no edge reaches them
            ASSERT_TRUE(a.completed[t] && b.completed[t]) << t;
            for (int32_t i = 0; i < kStatics; ++i) {
                const int32_t d1 = kStatics + i;
                const int32_t d2 = 2 * kStatics + i;
                // The tap sums round more than once on the way, so the margin against the
                // regression grows with h. The regression divides once, which keeps its first
                // order within 1 of the exact value; its second order is built from first orders
                // that are already integers and gets a margin of 2.
                EXPECT_LE(std::abs(a.rows[t][d1] - b.rows[t][d1]), h) << "N " << n << " t " << t;
                EXPECT_LE(std::abs(a.rows[t][d2] - b.rows[t][d2]), h + 1) << "N " << n << " t " << t;
                EXPECT_LT(std::fabs(b.rows[t][d1] - exact[t][d1]), 1.0);
                EXPECT_LT(std::fabs(b.rows[t][d2] - exact[t][d2]), 2.0);
                EXPECT_LE(std::fabs(a.rows[t][d1] - exact[t][d1]), h + 0.5);
                EXPECT_LE(std::fabs(a.rows[t][d2] - exact[t][d2]), h + 1.5);
            }
        }
        DeltaFilter_Destroy(taps);
        DeltaFilter_Destroy(regression);
    }
}

TEST_F(DeltaFilterTest, FirstCompletionWaitsForTheNeighbours)
{
    struct Case {
        bool taps, replicate;
        // Without replication a row needs N real neighbours on both sides, so the first call to
        // complete one has 2N frames before it. With replication the rows before the start are
        // stood in for, and N frames are enough.
        int32_t firstCompleted;  // frame count at which the first row completes
        int32_t row;             // and that row
    } const cases[] = {
        {true, false, 4, 2},   // N = 2: four frames before, the row N behind
        {true, true, 2, 0},    // replicated edges: row 0 after two
        {false, false, 4, 2},
        {false, true, 2, 0},
    };
    for (const Case& c : cases) {
        DeltaFilter* f = load(makeDeltaFilter(2, kStatics, kLength, c.taps, c.replicate));
        ASSERT_NE(f, nullptr);
        // The ring is filled in advance and not wrapped, as only the return value matters here.
        std::vector<int16_t> ring(16 * kLength, 100);
        int32_t first = -1;
        for (int32_t t = 0; t < 8 && first < 0; ++t)
            if (DeltaFilter_Process(f, ring.data(), t, 16, t, 0))
                first = t;
        EXPECT_EQ(first, c.firstCompleted) << c.taps << c.replicate;
        // The completed row is N behind the one written, so with N = 2 a first completion at 4
        // means row 2.
        EXPECT_EQ(first - 2, c.row);
        DeltaFilter_Destroy(f);
    }
}

TEST_F(DeltaFilterTest, RegressionDenominators)
{
    // A ramp of slope 10 per frame: first order 10 at any h (q = 10 at h = 2,
    // q = 2 at h = 1), second order 0.
    for (int32_t n : {2, 4}) {
        DeltaFilter* f = load(makeDeltaFilter(n, 1, 3, false, false));
        ASSERT_NE(f, nullptr);
        std::vector<int16_t> ring(16 * 3, 0);
        for (int32_t t = 0; t < 12; ++t) {
            ring[t * 3] = static_cast<int16_t>(10 * t);
            DeltaFilter_Process(f, ring.data(), t, 16, t, 0);
        }
        // The differences at distance k are 20k, so the sum of k x 20k is 20 / 2 = 10 for h = 1
        // and 100 / 10 = 10 for h = 2. Row 5 is far enough from the start for both widths, and the
        // ramp's constant first order makes its second order 0.
        EXPECT_EQ(ring[5 * 3 + 1], 10) << n;
        EXPECT_EQ(ring[5 * 3 + 2], 0) << n;
        DeltaFilter_Destroy(f);
    }
}

TEST_F(DeltaFilterTest, LastFramesIgnoreStaleRingRows)
{
    for (bool taps : {false, true})
        for (bool replicate : {false, true}) {
            DeltaFilter* f = load(makeDeltaFilter(4, kStatics, kLength, taps, replicate));
            ASSERT_NE(f, nullptr);
            const auto x = utterance(11, 9);
            const FedFrames clean = run(f, x, 16, 0);
            // Eleven frames in a ring of 16 leave five rows unwritten, right where the filter
            // would look for the neighbours of the last frames. A value of 9999 there would move
            // the results visibly.
            const FedFrames stale = run(f, x, 16, 9999);
            // Frames 7 to 10 are the last N = 4, which are completed by the flush.
            for (int32_t t = 7; t < 11; ++t) {
                ASSERT_TRUE(clean.completed[t]) << t;
                EXPECT_EQ(clean.rows[t], stale.rows[t]) << "taps " << taps << " replicate "
                                                        << replicate << " frame " << t;
            }
            DeltaFilter_Destroy(f);
        }
}

// Statics and coefficients at the ends of their ranges: the tap sums wrap to
// 16 bits and the regression's sums to 32 bits, as the fixed point defines
// them, without overflowing the arithmetic on the way.
TEST_F(DeltaFilterTest, ExtremeValuesWrapWithoutOverflow)
{
    struct Case {
        const char* name;
        bool taps;
        int32_t n;
    } const cases[] = {{"taps of -2.0", true, 1}, {"regression over 300 frames each side", false, 600}};
    for (const Case& c : cases) {
        frontend_model::DeltaFilter record = makeDeltaFilter(c.n, 1, 3, false, false);
        if (c.taps) {
            record.useTaps = 1;
            // The filter shifts products down by 14 bits, so INT16_MIN stands for -32768 / 16384 =
            // -2.0.
            record.deltaTaps.assign(2 * c.n + 1, INT16_MIN);
            record.accelTaps.assign(2 * c.n + 1, INT16_MIN);
        }
        DeltaFilter* f = load(record);
        ASSERT_NE(f, nullptr) << c.name;
        const int32_t ringSize = 2 * c.n + 1;
        const int32_t writeRow = ringSize - 1;
        // The row completed (taps) or given its first order (regression).
        const int32_t centre = c.taps ? writeRow - c.n : writeRow - c.n / 2;
        std::vector<int16_t> ring(ringSize * 3, 0);
        // For the regression the lowest value lies before the centre and the highest from the
        // centre on, so each difference is 65535, the largest possible.
        for (int32_t r = 0; r < ringSize; ++r)
            ring[r * 3] = c.taps || r < centre ? INT16_MIN : INT16_MAX;
        DeltaFilter_Process(f, ring.data(), writeRow, ringSize, 2 * c.n, 0);
        int64_t expected = 0;
        if (c.taps) {
            // The product is 2^30. The centre term comes to 65536 and the pair around it to 131072
            // after the shift, and both wrap to 0 in 16 bits.
            const int64_t product = int64_t{INT16_MIN} * INT16_MIN;
            expected = static_cast<int16_t>((product + 8192) >> 14);
            expected = static_cast<int16_t>(expected + ((2 * product + 8192) >> 14));
        } else {
            const int32_t h = c.n / 2;
            int64_t sum = 0;
            int64_t q = 0;
            for (int32_t k = 1; k <= h; ++k) {
                sum += int64_t{k} * (INT16_MAX - INT16_MIN);
                q += 2 * int64_t{k} * k;
            }
            // The sum is 65535 x 45150 = 2958905250, which wraps to -1336062046 in 32 bits.
            // Dividing by q = 18090100 truncates to -73, so the sign of the result shows that the
            // wrap took place.
            expected = static_cast<int16_t>(static_cast<int32_t>(sum) / q);
        }
        EXPECT_EQ(ring[centre * 3 + 1], expected) << c.name;
        DeltaFilter_Destroy(f);
    }
}

// The regression at every level the machine has gives the portable code's
// bits: statics around the eight-coefficient steps, rows with and without
// room to read eight past an order's start, neighbours listed once and too
// many to list, edges replicated or not, in and out of final mode, over
// full-range rows (the 32-bit sums wrapping).
TEST_F(DeltaFilterTest, RegressionGivesTheSameBitsAtEveryLevel)
{
    // The level is set for the whole program, not for one filter, so it is saved here and put back
    // at the end for the tests that follow.
    const int32_t saved = FESimd_Level();
    std::mt19937 random(31);
    std::uniform_int_distribution<int32_t> any16(-32768, 32767);
    for (const int32_t statics : {1, 3, 8, 13, 16, 17}) {
        // The shortest length has room for one order beyond the statics; the longest leaves 9
        // spare values after the second order.
        for (const int32_t length : {2 * statics, 3 * statics, 3 * statics + 9}) {
            for (const int32_t n : {1, 2, 4, 9, 66}) {
                for (const bool replicate : {false, true}) {
                    DeltaFilter* f = load(makeDeltaFilter(n, statics, length, false, replicate));
                    ASSERT_NE(f, nullptr);
                    // Two rows more than the 2N + 1 a window spans, so the rows outside it can be
                    // checked for stray writes too.
                    const int32_t ringSize = 2 * n + 3;
                    std::vector<int16_t> ring(static_cast<size_t>(ringSize * length));
                    for (int16_t& v : ring)
                        v = static_cast<int16_t>(any16(random));
                    for (const int32_t final : {0, 1}) {
                        // The values sit on and next to N and 2N, where the rules for completing a
                        // row change with and without replication.
                        for (const int32_t frames : {0, n / 2, n, 2 * n - 1, 2 * n, 2 * n + 5}) {
                            // Spreading the write position makes the window run over the end of
                            // the ring in some of the cases.
                            const int32_t writeRow = (frames * 7 + n) % ringSize;
                            // The filter works in place, so the scalar run and the run at each
                            // level must start from their own copy of the same rows.
                            std::vector<int16_t> expected = ring;
                            FESimd_SetLevel(kFESimdScalar);
                            const int32_t done = DeltaFilter_Process(f, expected.data(), writeRow, ringSize, frames, final);
                            for (int32_t level = kFESimdSSE2; level <= FESimd_MaxLevel(); ++level) {
                                FESimd_SetLevel(level);
                                std::vector<int16_t> got = ring;
                                EXPECT_EQ(DeltaFilter_Process(f, got.data(), writeRow, ringSize, frames, final), done);
                                // The comparison covers the entire ring, not just the completed
                                // row, so a wide store that touches a neighbouring value fails as
                                // well.
                                ASSERT_EQ(got, expected) << statics << " statics, length " << length << ", N " << n
                                                         << (replicate ? ", replicated" : "") << ", final " << final
                                                         << ", frames " << frames << ", level " << level;
                            }
                        }
                    }
                    DeltaFilter_Destroy(f);
                }
            }
        }
    }
    FESimd_SetLevel(saved);
}

TEST_F(DeltaFilterTest, LoadingRefusesUnusableFilters)
{
    using Mutate = void (*)(frontend_model::DeltaFilter&);
    struct Case {
        const char* name;
        Mutate mutate;
    } const cases[] = {
        {"taps missing", [](frontend_model::DeltaFilter& f) { f.deltaTaps.clear(); f.accelTaps.clear(); }},
        {"second taps missing", [](frontend_model::DeltaFilter& f) { f.accelTaps.clear(); }},
        {"taps short", [](frontend_model::DeltaFilter& f) { f.deltaTaps.pop_back(); }},
        {"feature length below statics", [](frontend_model::DeltaFilter& f) { f.featureLength = 2; }},
        {"no statics", [](frontend_model::DeltaFilter& f) { f.numStatics = 0; }},
        {"negative half width", [](frontend_model::DeltaFilter& f) { f.halfWidth = -1; }},
    };
    for (const Case& c : cases) {
        // The base record uses taps; without that, the cases with missing or short taps would have
        // nothing to refuse.
        frontend_model::DeltaFilter record = makeDeltaFilter(2, kStatics, kLength, true, true);
        c.mutate(record);
        DeltaFilter* f = load(record);
        EXPECT_EQ(f, nullptr) << c.name;
        DeltaFilter_Destroy(f);
    }
    // Without the taps flag the same shape loads, since the regression needs no tables.
    DeltaFilter* plain = load(makeDeltaFilter(2, kStatics, kLength, false, true));
    EXPECT_NE(plain, nullptr);
    EXPECT_EQ(DeltaFilter_ComputeCRC(plain), 0xFFFFFFFFu);
    DeltaFilter_Destroy(plain);
}

} // namespace
