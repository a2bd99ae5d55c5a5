#include "core/brevit/search/phone_loop.h"

#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/am_simd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// A loop over phones of the given state counts, its arrays owned here.
struct Layout {
    std::vector<uint16_t> states;
    std::vector<uint8_t> entry, exit;
    std::vector<int32_t> cost, scratch;
    PhoneLoop loop{};

    explicit Layout(const std::vector<int>& phones)
    {
        for (int n : phones)
            for (int k = 0; k < n; ++k) {
                states.push_back(static_cast<uint16_t>(states.size()));
                entry.push_back(k == 0);
                exit.push_back(k == n - 1);
            }
        cost.resize(states.size());
        scratch.resize(states.size());
        loop.states = states.data();
        loop.entry = entry.data();
        loop.exit = exit.data();
        loop.cost = cost.data();
        loop.scratch = scratch.data();
        loop.slots = static_cast<int32_t>(states.size());
        PhoneLoop_Reset(&loop);
    }
};

// Every slot sequence of the frames' length that the topology allows: a
// phone is entered at its first state, its states are kept or left for the
// next, and from its last any phone's first state follows for the change
// cost. The cheapest of them.
int64_t bruteForce(const Layout& l, const std::vector<std::vector<int32_t>>& frames, int32_t change)
{
    const int slots = static_cast<int>(l.states.size());
    const int n = static_cast<int>(frames.size());
    std::vector<int> path(static_cast<size_t>(n), 0);
    int64_t best = INT64_MAX;
    for (;;) {
        bool ok = l.entry[static_cast<size_t>(path[0])] != 0;
        int64_t sum = frames[0][static_cast<size_t>(path[0])];
        for (int t = 1; t < n && ok; ++t) {
            const auto a = static_cast<size_t>(path[static_cast<size_t>(t - 1)]);
            const auto b = static_cast<size_t>(path[static_cast<size_t>(t)]);
            if (b == a)
                ;
            else if (b == a + 1 && !l.exit[a])
                ;
            else if (l.exit[a] && l.entry[b])
                sum += change;
            else
                ok = false;
            sum += frames[static_cast<size_t>(t)][b];
        }
        if (ok)
            best = std::min(best, sum);
        int t = 0;
        while (t < n && ++path[static_cast<size_t>(t)] == slots)
            path[static_cast<size_t>(t++)] = 0;
        if (t == n)
            return best;
    }
}

} // namespace

// The loop's running cost after each frame is the cheapest path through
// the phones in order up to it, as every allowed path summed says.
TEST(PhoneLoopTest, RunningCostIsTheCheapestOrderedPath)
{
    const struct {
        std::vector<int> phones;
        int32_t change;
    } cases[] = {
        {{3, 1, 2}, 0}, {{3, 1, 2}, 7}, {{2, 2}, 40}, {{1}, 5}, {{3}, 0}, {{1, 3}, 1000},
    };
    std::mt19937 random(5);
    for (const auto& c : cases) {
        for (int trial = 0; trial < 6; ++trial) {
            Layout l(c.phones);
            std::vector<std::vector<int32_t>> frames;
            for (int t = 0; t < 6; ++t) {
                std::vector<int32_t> costs(l.states.size());
                for (int32_t& v : costs)
                    v = static_cast<int32_t>(random() % 60);
                frames.push_back(costs);
                const int64_t stepped = PhoneLoop_StepCosts(&l.loop, costs.data(), c.change);
                ASSERT_EQ(stepped, bruteForce(l, frames, c.change))
                    << c.phones.size() << " phones, change " << c.change << ", frame " << t;
            }
        }
    }
}

// A reset starts the next utterance afresh: any phone's first state, no
// cost carried.
TEST(PhoneLoopTest, ResetForgetsThePreviousUtterance)
{
    Layout l({2, 1});
    const int32_t dear[] = {100, 100, 100};
    const int32_t cheap[] = {1, 9, 2};
    PhoneLoop_StepCosts(&l.loop, dear, 0);
    PhoneLoop_StepCosts(&l.loop, dear, 0);
    PhoneLoop_Reset(&l.loop);
    EXPECT_EQ(PhoneLoop_StepCosts(&l.loop, cheap, 0), 1);
    EXPECT_EQ(PhoneLoop_StepCosts(&l.loop, cheap, 0), 2);  // the first state held twice
}

// A long utterance of dear frames runs past what the slots hold as they
// are; the running cost stays exact.
TEST(PhoneLoopTest, RunningCostOutlastsTheSlotsRange)
{
    Layout l({2, 1});
    const int32_t costs[] = {16000, 16000, 15000};
    int64_t running = 0;
    for (int t = 0; t < 80000; ++t)
        running = PhoneLoop_StepCosts(&l.loop, costs, 3);
    EXPECT_EQ(running, int64_t{15000} * 80000);
    const int32_t cheap[] = {1, 16000, 16000};
    EXPECT_EQ(PhoneLoop_StepCosts(&l.loop, cheap, 3), int64_t{15000} * 80000 + 3 + 1);
}

// The vector step (eight slots at a time from the top) gives the portable
// step's slot costs and running costs at every level the machine has: on
// loops longer than a step, frames with unscored states (read from the
// model's cache, the ceiling added to the frame's best) and long runs past
// the slots' range; and the cheapest ordered path on a loop of ten slots.
TEST(PhoneLoopTest, EveryLevelStepsTheSameCosts)
{
    const int32_t saved = AMSimd_Level();
    std::mt19937 random(11);
    for (int trial = 0; trial < 40; ++trial) {
        std::vector<int> phones;
        const int count = 1 + static_cast<int>(random() % 20);
        for (int p = 0; p < count; ++p)
            phones.push_back(1 + static_cast<int>(random() % 4));
        const int32_t ceiling = trial % 3 == 0 ? 0 : static_cast<int32_t>(random() % 3000);
        const int32_t change = static_cast<int32_t>(random() % 500);
        std::vector<std::vector<int16_t>> frames;
        for (int t = 0; t < 300; ++t) {
            std::vector<int16_t> costs(64);
            for (int16_t& v : costs)
                v = random() % 4 == 0 ? static_cast<int16_t>(kAMNotComputed)
                                      : static_cast<int16_t>(t >= 200 ? 16000 + random() % 384 : random() % 3000);
            frames.push_back(costs);
        }
        const auto run = [&]() {
            Layout l(phones);
            AM am{};
            std::vector<int16_t> cache(64);
            am.cache = cache.data();
            std::vector<int64_t> trace;
            for (const std::vector<int16_t>& costs : frames) {
                std::copy(costs.begin(), costs.end(), cache.begin());
                trace.push_back(PhoneLoop_Step(&l.loop, &am, change, ceiling));
                trace.insert(trace.end(), l.cost.begin(), l.cost.end());
                trace.push_back(l.loop.bestExit);
            }
            return trace;
        };
        AMSimd_SetLevel(kAMSimdScalar);
        const std::vector<int64_t> expected = run();
        for (int32_t level = kAMSimdSSE2; level <= AMSimd_MaxLevel(); ++level) {
            ASSERT_EQ(AMSimd_SetLevel(level), level);
            ASSERT_EQ(run(), expected) << count << " phones, trial " << trial << ", level " << level;
        }
    }
    for (int32_t level = kAMSimdScalar; level <= AMSimd_MaxLevel(); ++level) {
        AMSimd_SetLevel(level);
        Layout l({3, 1, 2, 4});
        std::vector<std::vector<int32_t>> frames;
        for (int t = 0; t < 4; ++t) {
            std::vector<int32_t> costs(l.states.size());
            for (int32_t& v : costs)
                v = static_cast<int32_t>(random() % 60);
            frames.push_back(costs);
            ASSERT_EQ(PhoneLoop_StepCosts(&l.loop, costs.data(), 9), bruteForce(l, frames, 9)) << "level " << level;
        }
    }
    AMSimd_SetLevel(saved);
}
