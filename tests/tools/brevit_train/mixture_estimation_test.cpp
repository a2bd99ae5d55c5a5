#include "tools/brevit_train/trainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int32_t kDim = 4;
constexpr double kFloor = 2.0;
using Frame = std::array<uint8_t, kDim>;

// Two components that overlap in every dimension, drawn to bytes.
std::vector<Frame> overlappingFrames()
{
    const double means[2][kDim] = {{100, 120, 90, 130}, {106, 117, 97, 131}};
    const double sds[2][kDim] = {{4, 6, 5, 3}, {3, 5, 6, 4}};
    std::mt19937 random(7);
    std::vector<Frame> frames(600);
    for (Frame& f : frames) {
        const int k = std::uniform_real_distribution<double>(0, 1)(random) < 0.35 ? 0 : 1;
        for (int32_t d = 0; d < kDim; ++d)
            f[static_cast<size_t>(d)] = static_cast<uint8_t>(std::clamp(
                std::lround(std::normal_distribution<double>(means[k][d], sds[k][d])(random)), 0L, 255L));
    }
    return frames;
}

double logDensity(const Gaussian& g, const Frame& x)
{
    double l = std::log(g.weight);
    for (size_t d = 0; d < kDim; ++d)
        l -= 0.5 * ((x[d] - g.mean[d]) * (x[d] - g.mean[d]) / g.var[d] + std::log(2 * M_PI * g.var[d]));
    return l;
}

// The textbook procedure, written apart from the trainer: one Gaussian, a
// split of its mean by 0.2 standard deviations either way, then rounds of
// EM (emRounds > 0) or of assignment to the likeliest component (three).
std::vector<Gaussian> reference(const std::vector<Frame>& frames, int32_t emRounds)
{
    const auto moments = [&](const std::vector<std::vector<double>>& share) {
        std::vector<Gaussian> mix(share.size());
        for (size_t k = 0; k < mix.size(); ++k) {
            double n = 0;
            std::vector<double> s(kDim), q(kDim);
            for (size_t i = 0; i < frames.size(); ++i) {
                n += share[k][i];
                for (size_t d = 0; d < kDim; ++d) {
                    s[d] += share[k][i] * frames[i][d];
                    q[d] += share[k][i] * frames[i][d] * frames[i][d];
                }
            }
            mix[k].weight = n / static_cast<double>(frames.size());
            for (size_t d = 0; d < kDim; ++d) {
                mix[k].mean.push_back(s[d] / n);
                mix[k].var.push_back(std::max(q[d] / n - s[d] * s[d] / (n * n), kFloor));
            }
        }
        return mix;
    };
    const Gaussian one = moments({std::vector<double>(frames.size(), 1.0)}).front();
    std::vector<Gaussian> mix{one, one};
    for (size_t d = 0; d < kDim; ++d) {
        mix[0].mean[d] += 0.2 * std::sqrt(one.var[d]);
        mix[1].mean[d] -= 0.2 * std::sqrt(one.var[d]);
    }
    mix[0].weight = mix[1].weight = 0.5;
    for (int32_t round = 0; round < (emRounds > 0 ? emRounds : 3); ++round) {
        std::vector<std::vector<double>> share(2, std::vector<double>(frames.size()));
        for (size_t i = 0; i < frames.size(); ++i) {
            const double a = logDensity(mix[0], frames[i]), b = logDensity(mix[1], frames[i]);
            share[0][i] = emRounds > 0 ? 1 / (1 + std::exp(b - a)) : (a >= b ? 1.0 : 0.0);
            share[1][i] = 1 - share[0][i];
        }
        mix = moments(share);
    }
    return mix;
}

// The trainer's garbage state, re-estimated from exactly these frames: one
// utterance too short for its chain leaves the phone states no frames, so
// the garbage pool is the given frames once.
std::vector<Gaussian> trainedOn(const std::vector<const uint8_t*>& pool, int32_t emRounds, size_t* left = nullptr)
{
    TrainingSettings settings;
    settings.varianceFloor = kFloor;
    settings.emRounds = emRounds;
    TrainingUtterance u;
    u.phones = {1};
    u.count = 1;
    u.frames.assign(pool.front(), pool.front() + kDim);
    AcousticTrainer trainer(3, kDim, settings);
    trainer.flatStart({u});
    const size_t repeats = trainer.trainGarbage(pool, 2, 0.5);
    if (left != nullptr)
        *left = repeats;
    return trainer.mixture(trainer.numStates() - 1);
}

std::vector<Gaussian> trained(const std::vector<Frame>& frames, int32_t emRounds)
{
    std::vector<const uint8_t*> pool;
    for (const Frame& f : frames)
        pool.push_back(f.data());
    return trainedOn(pool, emRounds);
}

double totalLogLikelihood(const std::vector<Gaussian>& mix, const std::vector<Frame>& frames)
{
    double total = 0;
    for (const Frame& x : frames) {
        double top = -1e300, sum = 0;
        for (const Gaussian& g : mix)
            top = std::max(top, logDensity(g, x));
        for (const Gaussian& g : mix)
            sum += std::exp(logDensity(g, x) - top);
        total += top + std::log(sum);
    }
    return total;
}

} // namespace

// Hard assignment (0 rounds of EM) and EM over a few round counts: the
// trainer's mixture is the reference's, up to the posteriors below 1e-4
// the trainer leaves out.
TEST(BrevitTrainMixture, ReestimationMatchesAReferenceImplementation)
{
    const std::vector<Frame> frames = overlappingFrames();
    for (const int32_t rounds : {0, 1, 3, 10}) {
        SCOPED_TRACE(rounds);
        const std::vector<Gaussian> got = trained(frames, rounds), want = reference(frames, rounds);
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_NEAR(got[k].weight, want[k].weight, 1e-3);
            for (size_t d = 0; d < kDim; ++d) {
                EXPECT_NEAR(got[k].mean[d], want[k].mean[d], 1e-2);
                EXPECT_NEAR(got[k].var[d], want[k].var[d], 1e-2 * want[k].var[d]);
            }
        }
    }
}

// EM never lowers the frames' likelihood, and on components that overlap
// it ends above hard assignment, which models neither the overlap nor the
// tails.
TEST(BrevitTrainMixture, EmRoundsRaiseTheLikelihood)
{
    const std::vector<Frame> frames = overlappingFrames();
    double last = -1e300;
    for (const int32_t rounds : {1, 2, 4, 8, 16}) {
        SCOPED_TRACE(rounds);
        const double l = totalLogLikelihood(trained(frames, rounds), frames);
        EXPECT_GE(l, last - 1e-3);
        last = l;
    }
    EXPECT_GT(last, totalLogLikelihood(trained(frames, 0), frames));
}

// Over exact zero samples the front end repeats its last frame: such runs,
// one buffer as a sound's frames are, teach the garbage model nothing, so
// it comes out as from the frames without them (a set whose garbage model
// learnt them beat silence on any capture's digital silence).
TEST(BrevitTrainMixture, GarbageLeavesOutRepeatedFrames)
{
    const std::vector<Frame> frames = overlappingFrames();
    std::vector<uint8_t> sound;
    size_t copies = 0;
    for (size_t i = 0; i < frames.size(); ++i)
        for (size_t k = 0; k <= i % 4; ++k, copies += k > 1)
            sound.insert(sound.end(), frames[i].begin(), frames[i].end());
    std::vector<const uint8_t*> pool;
    for (size_t at = 0; at < sound.size(); at += kDim)
        pool.push_back(&sound[at]);
    size_t left = 0;
    const std::vector<Gaussian> got = trainedOn(pool, 0, &left), want = trained(frames, 0);
    EXPECT_EQ(left, copies);
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_DOUBLE_EQ(got[k].weight, want[k].weight);
        for (size_t d = 0; d < kDim; ++d) {
            EXPECT_DOUBLE_EQ(got[k].mean[d], want[k].mean[d]);
            EXPECT_DOUBLE_EQ(got[k].var[d], want[k].var[d]);
        }
    }
}
