/*
 * Checks two numeric kernels, the adding of scaled rows to a vector and the rounding of shifted
 * means to bytes, against plain scalar loops written here. Each kernel runs through its main entry
 * point and its portable one on the same inputs. The row sums must agree bit for bit, so no
 * tolerance hides a changed order of additions. The rounding must give equal bytes, also for
 * infinities, NaN and values far outside the byte range.
 */
#include "core/brevit/acoustic/am_mllr_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <vector>

namespace {

using RowsFn = void (*)(double*, size_t, const double*, size_t, const double*, size_t, size_t);
using RoundFn = void (*)(const double*, const double*, const double*, int32_t, int32_t, uint8_t*, size_t);

// The loop the scatters and the transform's application ran before: each
// element adds its scaled terms one at a time, in row order.
void plainRows(double* out, size_t n, const double* coef, size_t coefStride, const double* rows, size_t rowStride,
               size_t count)
{
    for (size_t k = 0; k < count; ++k)
        for (size_t j = 0; j < n; ++j)
            out[j] += rows[k * rowStride + j] * coef[k * coefStride];
}

// Adding 0.5 and truncating rounds halves up: 199.5 with no offsets becomes 200. A negative lo
// wraps in the byte, so -3 is returned as 253.
uint8_t plainRound(double y, double b, double add, int32_t lo, int32_t hi)
{
    // Clamping before the cast keeps 1e300 and the infinities within what int64_t holds. NaN fails
    // both of clamp's comparisons and comes through unchanged, hence the check below.
    const double r = std::trunc(std::clamp(y + b + add + 0.5, -1.0, 256.0));
    if (std::isnan(r))
        return static_cast<uint8_t>(lo);
    return static_cast<uint8_t>(std::clamp<int64_t>(static_cast<int64_t>(r), lo, hi));
}

// Values of mixed sign and size: adding them in another order rounds
// differently, so only the same order gives the same bits.
std::vector<double> mixed(std::mt19937& random, size_t n)
{
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-20, 20);
    // A product of two such values has an exponent anywhere from about -40 to 40, a wider spread
    // than a double's 53 significant bits.
    std::vector<double> v(n);
    for (double& x : v)
        x = std::ldexp(mantissa(random), exponent(random));
    return v;
}

struct RowsCase {
    size_t n, count, coefStride;
};

void PrintTo(const RowsCase& c, std::ostream* os)
{
    *os << c.n << " columns, " << c.count << " rows, coefficient stride " << c.coefStride;
}

class MllrRowsTest : public ::testing::TestWithParam<RowsCase> {};

TEST_P(MllrRowsTest, EveryPathGivesThePlainLoopsBits)
{
    const RowsCase c = GetParam();
    std::mt19937 random(static_cast<uint32_t>(c.n * 1000 + c.count));
    // Rows lie four elements further apart than the padded length, so a path that steps by the
    // padded length instead of the given stride reads wrong values.
    const size_t stride = AM_MLLRPaddedLength(c.n) + 4;
    // At least one element keeps data() usable in the case of zero rows.
    const std::vector<double> coef = mixed(random, std::max<size_t>(c.count * c.coefStride, 1));
    std::vector<double> rows = mixed(random, std::max<size_t>(c.count * stride, 1));
    const std::vector<double> start = mixed(random, AM_MLLRPaddedLength(c.n));
    std::vector<double> want = start;
    plainRows(want.data(), c.n, coef.data(), c.coefStride, rows.data(), stride, c.count);
    for (RowsFn f : {RowsFn(AM_MLLRAddScaledRows), RowsFn(AM_MLLRAddScaledRowsPortable)}) {
        // The kernel adds to what is already there, so each path needs a fresh copy of the same
        // nonzero start.
        std::vector<double> got = start;
        f(got.data(), c.n, coef.data(), c.coefStride, rows.data(), stride, c.count);
        // Only the first n columns are compared; what a path leaves in the padding is not checked.
        EXPECT_EQ(0, std::memcmp(got.data(), want.data(), c.n * sizeof(double)));
    }
    // The data tell the order apart: the rows summed backwards differ.
    if (c.count >= 7 && c.n >= 12) {
        std::vector<double> backwards = start;
        // The test before the decrement lets an unsigned k run from count - 1 down to 0 without
        // wrapping.
        for (size_t k = c.count; k-- > 0;)
            for (size_t j = 0; j < c.n; ++j)
                backwards[j] += rows[k * stride + j] * coef[k * c.coefStride];
        EXPECT_NE(0, std::memcmp(backwards.data(), want.data(), c.n * sizeof(double)));
    }
}

// Zero rows must leave the start untouched. Strides above 1 pick one coefficient out of each
// group, as from a column of a matrix.
INSTANTIATE_TEST_SUITE_P(Sizes, MllrRowsTest,
                         ::testing::Values(RowsCase{1, 3, 1}, RowsCase{3, 1, 1}, RowsCase{4, 0, 1},
                                           RowsCase{5, 7, 3}, RowsCase{12, 13, 12}, RowsCase{13, 64, 1},
                                           RowsCase{39, 39, 1}, RowsCase{39, 65, 39}, RowsCase{48, 9, 2},
                                           RowsCase{49, 20, 5}, RowsCase{100, 17, 100}));

TEST(MllrRoundMeanTest, EveryPathRoundsAsTheScalarCode)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> y = {-1.6, -1.5, -0.5, -0.49999999, 0.0,   0.5,   1.49999, 127.5, 199.5,
                                   200.49, 254.5, 255.49, 255.5,  256.7, 1e300, -1e300, inf,   -inf,
                                   nan,    3.25,  -3.25,  40.0,   80.5,  120.5, 10.5};
    const size_t n = y.size();
    // The inputs are padded with zeros to the kernel's block length, while the output below holds
    // exactly n bytes.
    std::vector<double> yp(y), b(AM_MLLRPaddedLength(n), 0.0), add(AM_MLLRPaddedLength(n), 0.0);
    yp.resize(AM_MLLRPaddedLength(n), 0.0);
    for (size_t d = 0; d < n; ++d) {
        // Periods of 3 and 5 pair each offset with each addend within 15 elements.
        b[d] = (d % 3 == 0) ? 0.25 : (d % 3 == 1 ? -0.25 : 0.0);
        add[d] = static_cast<double>(d % 5) - 2.0;
    }
    for (const auto& [lo, hi] : {std::pair<int32_t, int32_t>{0, 255}, {10, 200}, {0, 0}, {-3, 7}})
        for (bool withAdd : {false, true})
            for (RoundFn f : {RoundFn(AM_MLLRRoundMean), RoundFn(AM_MLLRRoundMeanPortable)}) {
                // The fill shows up as 170 wherever a path skips a byte.
                std::vector<uint8_t> got(n, 0xAA);
                // A null addend must act as zeros, which the expected value passes as 0.0.
                f(yp.data(), b.data(), withAdd ? add.data() : nullptr, lo, hi, got.data(), n);
                for (size_t d = 0; d < n; ++d)
                    EXPECT_EQ(got[d], plainRound(y[d], b[d], withAdd ? add[d] : 0.0, lo, hi))
                        << "value " << y[d] << " range " << lo << ".." << hi << " add " << withAdd;
            }
}

} // namespace
