// The desktop database's value order between integers and floats: exact
// where a double cannot hold the integer, and a strict weak order over all
// of them (checked on every triple).
#include "sim/sim_db_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using json = nlohmann::json;

// Tests here look at the sign of a comparison and not its size, so a result of 7 becomes 1 - 0 = 1
// and -7 becomes 0 - 1 = -1. With that, an expected value can be negated for swapped operands.
int sign(int c)
{
    return (c > 0) - (c < 0);
}

struct Case {
    json a;
    json b;
    int expected;
};

const std::vector<Case>& cases()
{
    // 9007199254740993 is 2^53 + 1 and rounds to 9007199254740992.0 as a double, so converting the
    // integer before comparing would give 0 where the first row wants 1.
    static const std::vector<Case> table = {
        {json(int64_t{9007199254740993}), json(9007199254740992.0), 1},
        {json(9007199254740992.0), json(int64_t{9007199254740992}), 0},
        {json(int64_t{9007199254740991}), json(9007199254740992.0), -1},
        {json(std::numeric_limits<uint64_t>::max()), json(18446744073709551616.0), -1},
        {json(std::numeric_limits<uint64_t>::max()), json(18446744073709549568.0), 1},
        {json(std::numeric_limits<int64_t>::min()), json(-9223372036854775808.0), 0},
        {json(std::numeric_limits<int64_t>::max()), json(9223372036854775808.0), -1},
        {json(int64_t{-1}), json(-1.5), 1},
        {json(int64_t{-2}), json(-1.5), -1},
        {json(uint64_t{1}), json(0.5), 1},
        {json(uint64_t{0}), json(-0.5), 1},
        {json(int64_t{3}), json(3.0), 0},
        {json(1e300), json(std::numeric_limits<uint64_t>::max()), 1},
    };
    return table;
}

TEST(SimDbMatch, IntegersAgainstFloatsCompareExactly)
{
    for (const Case& c : cases()) {
        EXPECT_EQ(sign(SimDbMatch::compare(c.a, c.b, WexDbCollationNone)), c.expected) << c.a << " " << c.b;
        // Swapping the operands must flip the sign; a tie stays 0.
        EXPECT_EQ(sign(SimDbMatch::compare(c.b, c.a, WexDbCollationNone)), -c.expected) << c.b << " " << c.a;
    }
}

TEST(SimDbMatch, NumbersAreAStrictWeakOrder)
{
    std::vector<json> values;
    for (const Case& c : cases()) {
        // Both sides go into one pool, so values from different rows meet: 26 values, 17576
        // triples.
        values.push_back(c.a);
        values.push_back(c.b);
    }
    const auto cmp = [](const json& x, const json& y) { return sign(SimDbMatch::compare(x, y, WexDbCollationNone)); };
    for (const json& x : values)
        for (const json& y : values)
            for (const json& z : values) {
                if (cmp(x, y) <= 0 && cmp(y, z) <= 0) {
                    // If either step is strict the minimum is -1, so x must come strictly before
                    // z.
                    EXPECT_LE(cmp(x, z), std::min(cmp(x, y), cmp(y, z))) << x << " " << y << " " << z;
                }
            }
}

} // namespace
