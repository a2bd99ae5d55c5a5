/*
 * Divides each utterance's frames among the states of its units by alternating two steps.
 * alignCorpus seeds the segmentations with evenSplit; in each round estimate rebuilds the
 * Gaussians from them and viterbi cuts each utterance anew. The segmentations are thus the only
 * state carried from round to round. Within a round the worker threads read the same models and
 * write only to the elements of the utterance they hold.
 */
#include "tools/brevit_voice/align.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace {

// Inverse variances and the log term are worked out once in estimate, so score needs neither a
// division nor a logarithm. The constant leaves out the 2 pi term, which is the same for each
// model and cannot change a path.
struct Gaussian {
    std::vector<double> mean, invVar;
    double constant = 0;   // -0.5 sum log var
};

struct Accumulator {
    double n = 0;
    std::vector<double> s, q;
};

// Even split: the edge pauses take the quiet frames at each end, the rest
// share the middle evenly.
Segmentation evenSplit(const AlignInput& u, int32_t S)
{
    const auto& obs = *u.obs;
    const int32_t T = static_cast<int32_t>(obs.size());
    const int32_t units = static_cast<int32_t>(u.phones.size());
    std::vector<double> level(static_cast<size_t>(T));
    double peak = -1e9;
    for (int32_t t = 0; t < T; ++t) {
        double sum = 0;
        for (double v : obs[static_cast<size_t>(t)])
            sum += v;
        level[static_cast<size_t>(t)] = sum / static_cast<double>(obs[static_cast<size_t>(t)].size());
        peak = std::max(peak, level[static_cast<size_t>(t)]);
    }
    int32_t first = 0, last = T;
    // A frame counts as quiet when its mean level lies more than 3.0 below the loudest frame's.
    // The loudest frame fails that test, so both scans stop there at the latest.
    while (first < T && level[static_cast<size_t>(first)] < peak - 3.0)
        ++first;
    while (last > first && level[static_cast<size_t>(last - 1)] < peak - 3.0)
        --last;
    std::vector<int32_t> frames(static_cast<size_t>(units * S), 0);
    const bool edges = units >= 3 && u.phones.front() == 0 && u.phones.back() == 0;
    int32_t lead = edges ? std::max(S, first) : 0, tail = edges ? std::max(S, T - last) : 0;
    const int32_t middleUnits = edges ? units - 2 : units;
    int32_t middle = T - lead - tail;
    // Quiet ends that leave the middle less than a frame a state are cut back to S frames each.
    // The caller has checked T >= units * S, so the middle then has at least middleUnits * S.
    if (middle < middleUnits * S) {
        lead = tail = edges ? S : 0;
        middle = T - lead - tail;
    }
    // Differences of rounded-down running totals: the cells sum to exactly total and differ by at
    // most one. 10 frames over 4 cells give 2, 3, 2, 3. With total >= cells each cell gets at
    // least one frame.
    auto spread = [&](int32_t unitFrom, int32_t unitCount, int32_t total) {
        const int32_t cells = unitCount * S;
        for (int32_t k = 0; k < cells; ++k)
            frames[static_cast<size_t>(unitFrom * S + k)] =
                static_cast<int32_t>((static_cast<int64_t>(k + 1) * total) / cells - (static_cast<int64_t>(k) * total) / cells);
    };
    if (edges) {
        spread(0, 1, lead);
        spread(units - 1, 1, tail);
        spread(1, middleUnits, middle);
    } else {
        spread(0, units, T);
    }
    Segmentation seg(static_cast<size_t>(units));
    for (int32_t k = 0; k < units; ++k)
        seg[static_cast<size_t>(k)].assign(frames.begin() + k * S, frames.begin() + (k + 1) * S);
    return seg;
}

double score(const Gaussian& g, const std::vector<double>& x)
{
    double d2 = 0;
    for (size_t d = 0; d < x.size(); ++d) {
        const double e = x[d] - g.mean[d];
        d2 += e * e * g.invVar[d];
    }
    return g.constant - 0.5 * d2;
}

// Viterbi through the utterance's states; false when it cannot fit.
bool viterbi(const AlignInput& u, int32_t S, const std::vector<Gaussian>& models, Segmentation& seg, double& logL)
{
    const auto& obs = *u.obs;
    const int32_t T = static_cast<int32_t>(obs.size());
    const int32_t J = static_cast<int32_t>(u.phones.size()) * S;
    // A path moves on by at most one state a frame, so fewer frames than states cannot reach the
    // end.
    if (J == 0 || T < J)
        return false;
    const double none = -std::numeric_limits<double>::infinity();
    std::vector<double> prev(static_cast<size_t>(J), none), cur(static_cast<size_t>(J));
    std::vector<uint8_t> moved(static_cast<size_t>(T) * static_cast<size_t>(J), 0);
    // Models lie S to a phone, as estimate indexes them. With S = 3, j = 7 is state 1 of unit 2;
    // if that unit's phone is 5 the model is 16.
    auto model = [&](int32_t j) -> const Gaussian& {
        return models[static_cast<size_t>(u.phones[static_cast<size_t>(j / S)] * S + j % S)];
    };
    prev[0] = score(model(0), obs[0]);
    for (int32_t t = 1; t < T; ++t) {
        // States reachable at t: j <= t; states that can still finish: j >= J - (T - t).
        const int32_t lo = std::max(0, J - (T - t)), hi = std::min(J - 1, t);
        // After a swap cur still holds scores from two frames back; states outside lo..hi must be
        // reset or the next frame would read them.
        std::fill(cur.begin(), cur.end(), none);
        for (int32_t j = lo; j <= hi; ++j) {
            const double stay = prev[static_cast<size_t>(j)];
            const double enter = j > 0 ? prev[static_cast<size_t>(j - 1)] : none;
            const bool fromPrev = enter > stay;
            const double best = fromPrev ? enter : stay;
            if (best == none)
                continue;
            cur[static_cast<size_t>(j)] = best + score(model(j), obs[static_cast<size_t>(t)]);
            moved[static_cast<size_t>(t) * static_cast<size_t>(J) + static_cast<size_t>(j)] = fromPrev;
        }
        std::swap(prev, cur);
    }
    if (prev[static_cast<size_t>(J - 1)] == none)
        return false;
    logL = prev[static_cast<size_t>(J - 1)];
    std::vector<int32_t> frames(static_cast<size_t>(J), 0);
    // Walks back from the last state at the last frame, giving each frame to its state. A set flag
    // at (t, j) means the path was in j - 1 at t - 1.
    for (int32_t t = T - 1, j = J - 1; t >= 0; --t) {
        frames[static_cast<size_t>(j)] += 1;
        if (t > 0 && moved[static_cast<size_t>(t) * static_cast<size_t>(J) + static_cast<size_t>(j)])
            --j;
    }
    seg.assign(u.phones.size(), {});
    for (size_t k = 0; k < u.phones.size(); ++k)
        seg[k].assign(frames.begin() + static_cast<int64_t>(k) * S, frames.begin() + static_cast<int64_t>(k + 1) * S);
    return true;
}

std::vector<Gaussian> estimate(const std::vector<AlignInput>& corpus, const std::vector<Segmentation>& segs,
                               int32_t S, int32_t phones, size_t dims)
{
    // Indexed by phone * S + state, so phones must exceed the largest phone id in the corpus.
    std::vector<Accumulator> acc(static_cast<size_t>(phones * S));
    Accumulator global;
    global.s.assign(dims, 0.0);
    global.q.assign(dims, 0.0);
    for (Accumulator& a : acc) {
        a.s.assign(dims, 0.0);
        a.q.assign(dims, 0.0);
    }
    for (size_t u = 0; u < corpus.size(); ++u) {
        if (segs[u].empty())
            continue;
        size_t t = 0;
        for (size_t k = 0; k < segs[u].size(); ++k)
            for (int32_t s = 0; s < S; ++s)
                for (int32_t f = 0; f < segs[u][k][static_cast<size_t>(s)]; ++f, ++t) {
                    const std::vector<double>& x = (*corpus[u].obs)[t];
                    for (Accumulator* a : {&acc[static_cast<size_t>(corpus[u].phones[k] * S + s)], &global}) {
                        a->n += 1;
                        for (size_t d = 0; d < dims; ++d) {
                            a->s[d] += x[d];
                            a->q[d] += x[d] * x[d];
                        }
                    }
                }
    }
    std::vector<Gaussian> models(acc.size());
    for (size_t m = 0; m < acc.size(); ++m) {
        // A state seen in fewer than 3 frames borrows the statistics of the whole corpus, so
        // phones that do not occur still get a model.
        const Accumulator& a = acc[m].n >= 3 ? acc[m] : global;
        Gaussian& g = models[m];
        g.mean.resize(dims);
        g.invVar.resize(dims);
        g.constant = 0;
        for (size_t d = 0; d < dims; ++d) {
            g.mean[d] = a.s[d] / a.n;
            // The floor is 1% of the corpus variance plus a small constant: a corpus variance of 4
            // gives 0.0401. Without it a dimension that hardly varies within a state would get a
            // huge inverse variance and rule the score.
            const double floor = 0.01 * (global.q[d] / global.n - std::pow(global.s[d] / global.n, 2)) + 1e-4;
            const double var = std::max(floor, a.q[d] / a.n - g.mean[d] * g.mean[d]);
            g.invVar[d] = 1 / var;
            g.constant -= 0.5 * std::log(var);
        }
    }
    return models;
}

} // namespace

std::vector<Segmentation> alignCorpus(const std::vector<AlignInput>& corpus, int32_t S, int32_t phones,
                                      int32_t iterations, int32_t threads,
                                      const std::function<void(int32_t, double)>& progress)
{
    std::vector<Segmentation> segs(corpus.size());
    size_t dims = 0;
    for (size_t u = 0; u < corpus.size(); ++u) {
        if (!corpus[u].phones.empty() &&
            static_cast<int32_t>(corpus[u].obs->size()) >= static_cast<int32_t>(corpus[u].phones.size()) * S)
            segs[u] = evenSplit(corpus[u], S);
        if (!corpus[u].obs->empty())
            dims = (*corpus[u].obs)[0].size();
    }
    for (int32_t it = 0; it < iterations; ++it) {
        const std::vector<Gaussian> models = estimate(corpus, segs, S, phones, dims);
        std::vector<double> logL(corpus.size(), 0.0);
        std::vector<double> frames(corpus.size(), 0.0);
        // Each fetch hands an index to one thread only, so the per-utterance results need no lock.
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t u; (u = next++) < corpus.size();) {
                Segmentation seg;
                double l = 0;
                if (viterbi(corpus[u], S, models, seg, l)) {
                    segs[u] = seg;
                    logL[u] = l;
                    frames[u] = static_cast<double>(corpus[u].obs->size());
                } else {
                    // Leaves the utterance out of the next estimate; its zero log-likelihood and
                    // frame count keep it out of the average too.
                    segs[u].clear();
                }
            }
        };
        std::vector<std::thread> pool;
        for (int32_t k = 0; k < std::max(1, threads); ++k)
            pool.emplace_back(work);
        for (std::thread& t : pool)
            t.join();
        double sumL = 0, sumF = 0;
        for (size_t u = 0; u < corpus.size(); ++u) {
            sumL += logL[u];
            sumF += frames[u];
        }
        progress(it + 1, sumF > 0 ? sumL / sumF : 0.0);
    }
    return segs;
}
