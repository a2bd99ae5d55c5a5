/*
 * Compares the scans over 16-bit costs, and a clamp over bytes, with plain loops that define the
 * right answer. costsOf supplies the cost arrays, and the tests vary length, offset and starting
 * value so that the ends of a pass are met as well as its middle. The generators have fixed seeds,
 * so a failure repeats.
 */
#include "core/brevit/acoustic/am_cache_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Costs around the not-computed mark and the 16-bit ends, every length up
// to past three steps, each against the plain loop at every offset (the
// passes read unaligned).
std::vector<int16_t> costsOf(std::mt19937& rng, size_t n)
{
    // The mark is listed three times to make it common, and 16383 and 16385 catch a comparison
    // that is off by one.
    const int16_t picks[] = {16384, 16384, 16384, 0, -1, 1, 16383, 16385, INT16_MIN, INT16_MAX, -32767};
    std::vector<int16_t> v(n);
    for (int16_t& c : v)
        c = rng() % 2 ? picks[rng() % std::size(picks)] : static_cast<int16_t>(rng());
    return v;
}

TEST(AMCacheScan, CountsAndLeastAgreeWithThePlainLoops)
{
    std::mt19937 rng(7);
    for (size_t n = 0; n <= 40; ++n)
        for (int trial = 0; trial < 20; ++trial) {
            // Three spare costs keep offsets 0 to 2 plus n inside the array.
            const std::vector<int16_t> all = costsOf(rng, n + 3);
            for (size_t at = 0; at < 3; ++at) {
                const int16_t* c = all.data() + at;
                for (const int16_t value : {int16_t{16384}, int16_t{0}, int16_t{-1}}) {
                    const auto count = static_cast<int32_t>(std::count_if(c, c + n, [&](int16_t x) { return x != value; }));
                    EXPECT_EQ(AM_CountCostsOtherThan(c, n, value), count) << n << " " << at;
                }
                // The start is a 32-bit value. -40000 is below every 16-bit cost and must come
                // back unchanged; cut to 16 bits it would turn into 25536. With n of 0 the start
                // is the answer.
                for (const int32_t start : {16384, INT32_MAX, -40000, 0}) {
                    int32_t least = start;
                    for (size_t i = 0; i < n; ++i)
                        least = std::min<int32_t>(least, c[i]);
                    EXPECT_EQ(AM_LeastCost(c, n, start), least) << n << " " << at << " " << start;
                }
            }
        }
}

// Up to a whole block of 64, every offset: the marks and the least against
// the plain loop, with costs at the 16-bit ends and blocks all marked.
TEST(AMCacheScan, MarksAndLeastOfTheOthersAgreeWithThePlainLoop)
{
    std::mt19937 rng(9);
    for (size_t n = 0; n <= 64; ++n)
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<int16_t> all = costsOf(rng, n + 3);
            if (trial == 0)
                std::fill(all.begin(), all.end(), int16_t{16384});
            for (size_t at = 0; at < 3; ++at) {
                const int16_t* c = all.data() + at;
                for (const int32_t start : {INT32_MAX, 16384, 0, -40000}) {
                    int32_t want = start;
                    uint64_t wantMarks = 0;
                    for (size_t i = 0; i < n; ++i) {
                        // Marked costs stay out of the minimum, so an all-marked block returns the
                        // start, even INT32_MAX, and not 16384. Bit i stands for cost i, which
                        // limits a block to 64.
                        if (c[i] == 16384)
                            wantMarks |= uint64_t{1} << i;
                        else
                            want = std::min<int32_t>(want, c[i]);
                    }
                    // The argument is read as well as written, so it is set again before each
                    // call.
                    int32_t least = start;
                    EXPECT_EQ(AM_MarkCostsLeastOfOthers(c, n, 16384, &least), wantMarks) << n << " " << at;
                    EXPECT_EQ(least, want) << n << " " << at << " " << start;
                }
            }
        }
}

TEST(AMCacheScan, FillTouchesExactlyTheRange)
{
    for (size_t n = 0; n <= 40; ++n) {
        // Two sevens on each side of the range show a write that strays past either end.
        std::vector<int16_t> v(n + 4, 7);
        AM_FillCosts(v.data() + 2, n, 16384);
        for (size_t i = 0; i < v.size(); ++i)
            EXPECT_EQ(v[i], i >= 2 && i < n + 2 ? 16384 : 7) << n << " " << i;
    }
}

TEST(AMCacheScan, ClampIsTheMaximumThenTheMinimumOfEveryByte)
{
    // Every byte value, low and high on either side of each other.
    std::vector<uint8_t> bytes(256 + 5);
    // 37 is odd, so the first 256 products modulo 256 take every byte value once; the last 5 bytes
    // make the length uneven.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 37);
    // The order matters once low exceeds high: with 200 and 50 every byte is raised to at least
    // 200, then cut to 50. The opposite order would give 200. std::clamp is undefined for such
    // bounds, hence the explicit max and min below.
    for (const auto& [low, high] : {std::pair<int, int>{0, 255}, {3, 250}, {100, 100}, {200, 50}, {255, 0}})
        for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, bytes.size()}) {
            std::vector<uint8_t> got = bytes;
            AM_ClampBytes(got.data(), n, static_cast<uint8_t>(low), static_cast<uint8_t>(high));
            for (size_t i = 0; i < bytes.size(); ++i) {
                const uint8_t want =
                    i < n ? std::min(std::max(bytes[i], static_cast<uint8_t>(low)), static_cast<uint8_t>(high)) : bytes[i];
                EXPECT_EQ(got[i], want) << low << " " << high << " " << n << " " << i;
            }
        }
}

} // namespace
