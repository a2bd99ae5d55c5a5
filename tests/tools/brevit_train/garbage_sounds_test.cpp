// The sounds the garbage model learns non-speech from: every description
// is one sox accepts, the sound has the length and level it was made for,
// and sox's fixed seed makes the same samples again (a set built twice must
// come out byte for byte the same).
#include "tests/support/temp_root.h"
#include "tools/brevit_train/garbage_sounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

TEST(GarbageSounds, EachIsMadeAtItsLevelAndTheSameTwice)
{
    TempRoot root(false);
    std::vector<std::vector<int16_t>> first, second;
    std::string error;
    ASSERT_TRUE(makeGarbageSounds(root.at("/a"), first, error)) << error;
    ASSERT_TRUE(makeGarbageSounds(root.at("/b"), second, error)) << error;
    const std::vector<GarbageSound> sounds = garbageSounds();
    ASSERT_EQ(first.size(), sounds.size());
    ASSERT_EQ(second.size(), sounds.size());
    for (size_t i = 0; i < sounds.size(); ++i) {
        SCOPED_TRACE(sounds[i].name);
        // Half a second at least: a few frames would teach the model little.
        EXPECT_GE(first[i].size(), 4000u);
        EXPECT_EQ(first[i], second[i]);
        int32_t peak = 0;
        for (int16_t s : first[i])
            peak = std::max(peak, std::abs(static_cast<int32_t>(s)));
        ASSERT_GT(peak, 0);
        // A description normalised to a peak level ("gain -n LEVEL") has
        // it, within the headroom sox leaves.
        const std::string& synth = sounds[i].synth;
        const size_t at = synth.find("gain -n ");
        if (at != std::string::npos) {
            EXPECT_NEAR(20 * std::log10(peak / 32768.0), std::atof(synth.c_str() + at + 8), 2.0);
        }
    }
}

} // namespace
