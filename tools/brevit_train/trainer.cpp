/*
 * Trains Gaussian mixtures for the states of an acoustic model by repeated alignment and
 * re-estimation. flatStart comes first: it sets the variance floor that estimation reads and gives
 * each state its first Gaussian. Each iterate writes the current mixtures as a model, aligns the
 * utterances with it, gathers the frames of each state in m_assigned and re-estimates; on set
 * iterations it also splits components or ties context-dependent states. trainGarbage then pools
 * the last alignment's speech frames for the final state. m_assigned holds pointers into the
 * utterances' frames, so those buffers must stay in place between calls.
 */
#include "tools/brevit_train/trainer.h"

#include "core/brevit/acoustic/am.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "tools/support/align_frames.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

namespace {

// Distances come out as 2 x kWeightScale per nat and the model's
// multiplier and shift turn them into kCostPerNat per nat.
constexpr double kWeightScale = AcousticTrainer::kWeightScale;
// These two and kWeightScale together fix the cost of a nat. Changing one alone would put
// iterate's log-likelihood, which divides by kCostPerNat, out of scale.
constexpr int32_t kMultiplier = 10;
constexpr int32_t kShift = 6;

// Natural log of the weighted density. Weight and variances must be above 0; the variance floor
// sees to the latter once it is set.
double logLikelihood(const Gaussian& g, const uint8_t* x, int32_t dim)
{
    double sum = std::log(g.weight);
    for (int32_t d = 0; d < dim; ++d) {
        const double diff = x[d] - g.mean[static_cast<size_t>(d)];
        sum -= 0.5 * (diff * diff / g.var[static_cast<size_t>(d)] + std::log(2 * M_PI * g.var[static_cast<size_t>(d)]));
    }
    return sum;
}

// A tie goes to the lower index, because only a strictly better score replaces the best. An empty
// mixture also gives 0, so callers need at least one component.
int32_t bestComponent(const std::vector<Gaussian>& mix, const uint8_t* x, int32_t dim)
{
    int32_t best = 0;
    double top = -std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < mix.size(); ++k) {
        const double l = logLikelihood(mix[k], x, dim);
        if (l > top) {
            top = l;
            best = static_cast<int32_t>(k);
        }
    }
    return best;
}

} // namespace

// phones counts silence (the first) and garbage (the last), hence the phones - 2: 40 phones with
// two states each make 2 + 2 x 38 = 78 states.
AcousticTrainer::AcousticTrainer(int32_t phones, int32_t dim, const TrainingSettings& settings)
    : m_phones(phones), m_dim(dim), m_settings(settings)
{
    // Silence, two states per speech phone, the garbage state.
    m_states.resize(static_cast<size_t>(2 + kStatesPerPhone * (phones - 2)));
    m_assigned.resize(m_states.size());
}

// The numbering before tying: silence is 0, garbage the last, and with two states a phone, phone 3
// at position 1 is 1 + 2 x 2 + 1 = 6. Silence and garbage ignore the position. After tie the
// speech states are numbered by m_tying instead.
int32_t AcousticTrainer::stateOf(int32_t phone, int32_t position) const
{
    if (phone == 0)
        return 0;
    if (phone == m_phones - 1)
        return numStates() - 1;
    return 1 + kStatesPerPhone * (phone - 1) + position;
}

namespace {

// A component's log-likelihood with its constant and inverse variances
// worked out once a round.
struct ComponentScorer {
    // Points into the mixture it was made from, so a scorer is valid only until that mixture is
    // replaced; estimate builds new ones each round for this reason.
    const Gaussian* g = nullptr;
    std::vector<double> inverse;
    double constant = 0;

    explicit ComponentScorer(const Gaussian& from) : g(&from), inverse(from.var.size())
    {
        constant = std::log(from.weight);
        for (size_t d = 0; d < inverse.size(); ++d) {
            inverse[d] = 1 / from.var[d];
            constant -= 0.5 * std::log(2 * M_PI * from.var[d]);
        }
    }
    double operator()(const uint8_t* x) const
    {
        double sum = 0;
        for (size_t d = 0; d < inverse.size(); ++d) {
            const double diff = x[d] - g->mean[d];
            sum += diff * diff * inverse[d];
        }
        // The same value as logLikelihood up to rounding, without a logarithm or a division per
        // dimension.
        return constant - 0.5 * sum;
    }
};

// Weighted sums of frames per component.
struct MixtureSums {
    // The order of declaration matters: sum is built first, and square is then copied from it
    // while it is still all zeros.
    std::vector<std::vector<double>> sum, square;
    std::vector<double> n;

    MixtureSums(size_t components, size_t dim)
        : sum(components, std::vector<double>(dim)), square(sum), n(components) {}
    void add(size_t k, const uint8_t* x, double weight)
    {
        n[k] += weight;
        for (size_t d = 0; d < sum[k].size(); ++d) {
            sum[k][d] += weight * x[d];
            square[k][d] += weight * static_cast<double>(x[d]) * x[d];
        }
    }
};

// Posteriors below this are left out of the sums.
constexpr double kMinPosterior = 1e-4;

} // namespace

// Re-estimates one state from its frames. With no frames the state keeps what it had. m_floor must
// be filled already, so flatStart has to have run.
void AcousticTrainer::estimate(int32_t state, const std::vector<const uint8_t*>& frames)
{
    std::vector<Gaussian>& mix = m_states[static_cast<size_t>(state)];
    if (frames.empty())
        return;
    const auto D = static_cast<size_t>(m_dim);
    // The new component's values are never scored: a single component takes every frame with
    // weight 1, and its moments replace it.
    if (mix.empty())
        mix.resize(1);
    // Either hard assignment to the best component or EM's posteriors, then
    // each component's weighted moments; a few rounds, components left with
    // too few frames dropped.
    const bool soft = m_settings.emRounds > 0;
    // One Gaussian has its mean and variance after a single pass, since its frames do not depend
    // on its parameters. Only a mixture gains from further rounds, where new parameters share the
    // frames out anew.
    const int32_t rounds = mix.size() > 1 ? (soft ? m_settings.emRounds : 3) : 1;
    std::vector<double> ll;
    for (int32_t round = 0; round < rounds; ++round) {
        MixtureSums sums(mix.size(), D);
        std::vector<ComponentScorer> scorers;
        if (soft && mix.size() > 1)
            for (const Gaussian& g : mix)
                scorers.emplace_back(g);
        for (const uint8_t* x : frames) {
            if (mix.size() == 1) {
                sums.add(0, x, 1);
            } else if (!soft) {
                sums.add(static_cast<size_t>(bestComponent(mix, x, m_dim)), x, 1);
            } else {
                ll.resize(scorers.size());
                double top = -std::numeric_limits<double>::infinity();
                for (size_t k = 0; k < scorers.size(); ++k) {
                    ll[k] = scorers[k](x);
                    top = std::max(top, ll[k]);
                }
                double total = 0;
                // Dividing by the best likelihood before exp keeps the sum at 1 or more; far from
                // every mean all the exponentials could underflow to 0 and the division fail. For
                // -1000 and -1001 the values are 1 and 0.368, the posteriors 0.73 and 0.27.
                for (double& l : ll)
                    total += (l = std::exp(l - top));
                for (size_t k = 0; k < ll.size(); ++k)
                    if (ll[k] / total >= kMinPosterior)
                        sums.add(k, x, ll[k] / total);
            }
        }
        std::vector<Gaussian> next;
        for (size_t k = 0; k < mix.size(); ++k) {
            const double n = sums.n[k];
            // A component of a mixture needs minComponentFrames, counted in posterior weight when
            // soft; a lone one needs only a single frame, so a state with little data still gets a
            // Gaussian.
            if (n < (mix.size() > 1 ? m_settings.minComponentFrames : 1))
                continue;
            Gaussian g;
            g.weight = n / static_cast<double>(frames.size());
            g.mean.resize(D);
            g.var.resize(D);
            for (size_t d = 0; d < D; ++d) {
                g.mean[d] = sums.sum[k][d] / n;
                // Mean of the squares less the square of the mean: values 10 and 14 give 148 - 144
                // = 4. The floor keeps a dimension that hardly varies from reaching variance 0,
                // which would break the logarithm and the division.
                g.var[d] = std::max(sums.square[k][d] / n - g.mean[d] * g.mean[d], m_floor[d]);
            }
            next.push_back(g);
        }
        // When every component falls short, the mixture of the round before stays.
        if (next.empty())
            return;
        // Dropped components leave the weights short of 1. With shares 0.60, 0.35 and 0.05 and the
        // last dropped, the others become 0.63 and 0.37.
        double total = 0;
        for (const Gaussian& g : next)
            total += g.weight;
        for (Gaussian& g : next)
            g.weight /= total;
        mix = next;
    }
}

// Leaves out the last state: garbage gets no frames from the alignment, and trainGarbage estimates
// it.
void AcousticTrainer::estimateAll()
{
    // Each state is its own: the threads share nothing they write.
    const int32_t states = numStates() - 1;
    std::atomic<int32_t> next{0};
    const auto worker = [&] {
        for (int32_t s = next++; s < states; s = next++)
            estimate(s, m_assigned[static_cast<size_t>(s)]);
    };
    std::vector<std::thread> threads;
    // Counts from 1 because the calling thread works too, so a setting of 1 starts no extra
    // thread.
    for (int32_t t = 1; t < std::min(m_settings.jobs, states); ++t)
        threads.emplace_back(worker);
    worker();
    for (std::thread& t : threads)
        t.join();
}

void AcousticTrainer::split(int32_t state)
{
    split(state, m_settings.maxMixtures);
}

// Doubles the components that have enough frames, but does not fit them; estimate has to follow.
// The frame count comes from m_assigned, so that must hold the state's current frames.
void AcousticTrainer::split(int32_t state, int32_t maxMixtures)
{
    std::vector<Gaussian>& mix = m_states[static_cast<size_t>(state)];
    const size_t frames = m_assigned[static_cast<size_t>(state)].size();
    std::vector<Gaussian> next;
    for (const Gaussian& g : mix) {
        // Only components with data for two.
        if (static_cast<double>(frames) * g.weight < 2 * m_settings.minComponentFrames ||
            static_cast<int32_t>(mix.size() + next.size()) >= 2 * maxMixtures) {
            next.push_back(g);
            continue;
        }
        Gaussian a = g, b = g;
        a.weight = b.weight = g.weight / 2;
        for (size_t d = 0; d < g.mean.size(); ++d) {
            // The halves move apart by a share of the standard deviation: a variance of 25 and a
            // perturbation of 0.2 shift the means by 1 up and 1 down. Left identical, they would
            // score every frame alike and never separate.
            const double step = m_settings.splitPerturbation * std::sqrt(g.var[d]);
            a.mean[d] += step;
            b.mean[d] -= step;
        }
        next.push_back(a);
        next.push_back(b);
    }
    // The split is taken as a whole or not at all: a result over the limit leaves the mixture as
    // it was.
    if (static_cast<int32_t>(next.size()) <= maxMixtures)
        mix = next;
}

// Starts training without a model: it measures the whole data, cuts each utterance into equal
// parts along its states and estimates one Gaussian for each.
void AcousticTrainer::flatStart(const std::vector<TrainingUtterance>& utterances)
{
    const auto D = static_cast<size_t>(m_dim);
    // The variance floor: the setting or a share of the data's variance.
    std::vector<double> sum(D), square(D);
    double n = 0;
    for (const TrainingUtterance& u : utterances)
        for (int32_t f = 0; f < u.count; ++f)
            for (size_t d = 0; d < D; ++d) {
                const double x = u.frames[static_cast<size_t>(f) * D + d];
                sum[d] += x;
                square[d] += x * x;
                // Counts each frame once, at its first dimension.
                n += d == 0;
            }
    m_floor.assign(D, m_settings.varianceFloor);
    for (size_t d = 0; d < D && n > 0; ++d) {
        const double mean = sum[d] / n;
        // With a data variance of 400 and a divisor of 100 the floor is 4, unless the setting is
        // higher.
        m_floor[d] = std::max(m_settings.varianceFloor, (square[d] / n - mean * mean) / m_settings.varianceFloorDivisor);
    }
    for (auto& a : m_assigned)
        a.clear();
    for (const TrainingUtterance& u : utterances) {
        // The chain is silence, the states of each phone in order, silence; three phones of two
        // states make 8 entries.
        std::vector<int32_t> chain{0};
        for (uint16_t p : u.phones)
            for (int32_t s = 0; s < kStatesPerPhone; ++s)
                chain.push_back(stateOf(p, s));
        chain.push_back(0);
        // Too short to give every state a frame, so it is left out of the segmentation, though its
        // frames have counted in the moments above.
        if (u.count < static_cast<int32_t>(chain.size()))
            continue;
        for (int32_t f = 0; f < u.count; ++f) {
            // Spreads the frames evenly: with 16 frames and 8 states each gets two, and frame 15
            // falls to 15 x 8 / 16 = 7, the last.
            const size_t at = static_cast<size_t>(f) * chain.size() / static_cast<size_t>(u.count);
            m_assigned[static_cast<size_t>(chain[at])].push_back(&u.frames[static_cast<size_t>(f) * D]);
        }
    }
    estimateAll();
    // A state the segmentation gave nothing starts from the data's moments.
    for (auto& mix : m_states)
        if (mix.empty()) {
            // The garbage state is always among these on a first start, as estimateAll passes it
            // over; every state needs a component before spec writes the model.
            Gaussian g;
            for (size_t d = 0; d < D; ++d) {
                g.mean.push_back(n > 0 ? sum[d] / n : 128);
                g.var.push_back(n > 0 ? std::max(square[d] / n - g.mean.back() * g.mean.back(), m_floor[d]) : 100);
            }
            mix.push_back(g);
        }
}

bool AcousticTrainer::splitDue() const
{
    // With context-dependent states the mixtures grow only once the states
    // are tied, counted from there.
    const int32_t base = m_settings.contextAfter > 0 ? m_settings.contextAfter : 0;
    const int32_t since = m_iteration - base;
    // With splitEvery 2 and no tying, the splits fall on iterations 3, 5, 7 and so on until
    // m_mixtures reaches the limit; with contextAfter 4 they begin at 7. The first iteration after
    // the start or the tying never splits.
    return m_settings.splitEvery > 0 && since > 1 && (since - 1) % m_settings.splitEvery == 0 &&
           m_mixtures < m_settings.maxMixtures;
}

// Replaces the states of each phone by the leaves of a decision tree over its neighbours. contexts
// has one entry per phone and position, each mapping a left and right neighbour to the frames seen
// between them.
void AcousticTrainer::tie(const ContextFrames& contexts, IterationReport& report)
{
    TyingSettings ts;
    ts.minFrames = m_settings.contextMinFrames;
    ts.minGain = m_settings.contextMinGain;
    ts.varianceFloor = m_floor;
    m_tying = ContextTying{};
    m_tying.phones = m_phones;
    m_tying.positions = kStatesPerPhone;
    m_tying.trees.resize(contexts.size());
    for (size_t i = 0; i < contexts.size(); ++i) {
        std::map<uint32_t, ContextStats> stats;
        for (const auto& [key, frames] : contexts[i]) {
            // The trees are grown on statistics summed per context, so the frames are read once
            // here and not again for each question tried.
            ContextStats& s = stats[key];
            for (const uint8_t* x : frames)
                s.add(x, m_dim);
        }
        report.contexts += static_cast<int32_t>(stats.size());
        m_tying.trees[i] = growTyingTree(stats, m_phones, m_settings.questions, ts);
    }
    m_tying.number();
    // Each tied state starts as one Gaussian over its contexts' frames;
    // a tree without data keeps its phone's state.
    std::vector<std::vector<Gaussian>> next(static_cast<size_t>(m_tying.numStates));
    std::vector<std::vector<const uint8_t*>> assigned(next.size());
    // Silence and garbage are not tied; they stay first and last in the new numbering, as spec and
    // estimateAll expect.
    next.front() = m_states.front();
    assigned.front() = m_assigned.front();
    next.back() = m_states.back();
    for (int32_t p = 1; p < m_phones - 1; ++p)
        for (int32_t s = 0; s < kStatesPerPhone; ++s) {
            const auto i = static_cast<size_t>(p * kStatesPerPhone + s);
            for (const auto& [key, frames] : contexts[i]) {
                // Undoes the key made in iterate, left x phones + right: with 40 phones, 127 is
                // left 3 and right 7.
                const auto l = static_cast<uint16_t>(key / static_cast<uint32_t>(m_phones));
                const auto r = static_cast<uint16_t>(key % static_cast<uint32_t>(m_phones));
                auto& to = assigned[static_cast<size_t>(m_tying.stateOf(static_cast<uint16_t>(p), s, l, r, m_settings.questions))];
                to.insert(to.end(), frames.begin(), frames.end());
            }
            // Each leaf starts as a copy of the old state's first component. estimateAll replaces
            // it where the leaf has frames, and the copy stays where it has none.
            for (int32_t k = 0; k < m_tying.trees[i].leaves; ++k)
                next[static_cast<size_t>(m_tying.leafBase[i] + k)] = {m_states[static_cast<size_t>(stateOf(p, s))].front()};
        }
    // Only now may the old states go: the loop above still reads them by their old numbers.
    m_states = std::move(next);
    m_assigned = std::move(assigned);
    m_tied = true;
    estimateAll();
}

// One round of training. It returns false when the model cannot be loaded or no utterance aligns.
bool AcousticTrainer::iterate(const std::vector<TrainingUtterance>& utterances, IterationReport& report)
{
    ++m_iteration;
    if (splitDue()) {
        // Split components are fitted to the last alignment's frames at
        // once, so the alignment that follows already scores with them.
        for (int32_t s = 0; s < numStates() - 1; ++s)
            split(s);
        estimateAll();
        // The nominal size only: a state short of frames may hold fewer components.
        m_mixtures *= 2;
    }
    // The model is loaded from a tar mapped over these bytes, so image is kept until after
    // AM_Destroy.
    std::vector<char> image;
    std::vector<std::string> names(static_cast<size_t>(m_phones));
    for (int32_t p = 0; p < m_phones; ++p)
        names[static_cast<size_t>(p)] = "p" + std::to_string(p);
    double lowest = 0;
    AM* am = loadAcousticModel(acousticModelRecords(spec(names, &lowest)), m_settings.scratchDir, image);
    if (am == nullptr)
        return false;
    report = IterationReport{};
    report.iteration = m_iteration;
    report.mixtures = m_mixtures;
    double cost = 0;
    // Cleared only here, because the split above still needs the frames of the last alignment.
    for (auto& a : m_assigned)
        a.clear();
    const auto D = static_cast<size_t>(m_dim);
    // Tying happens once, at the end of iteration contextAfter, with frames from that iteration's
    // alignment. Without questions the states stay context-independent.
    const bool tieNow = !m_tied && m_settings.contextAfter > 0 && m_iteration == m_settings.contextAfter &&
                        !m_settings.questions.empty();
    ContextFrames contexts(tieNow ? static_cast<size_t>(m_phones * kStatesPerPhone) : 0);
    for (const TrainingUtterance& u : utterances) {
        // An utterance may be aligned on one set of frames and trained on another. Frame f must be
        // the same moment in both, since the durations found on the first divide up the second.
        const std::vector<uint8_t>& on = u.alignOn.empty() ? u.frames : u.alignOn;
        const FrameAlignment a = alignFrames(am, on.data(), u.count, u.phones, true, m_settings.alignBeam);
        if (!a.ok)
            continue;
        ++report.aligned;
        report.frames += u.count;
        cost += a.score;
        // The chain is silence, two states per phone, silence: the segment
        // of phone k's state s is 1 + 2k + s.
        const size_t n = u.phones.size();
        // Contexts are taken only if the alignment has the expected length, 2n + 2 for two states
        // a phone; otherwise the segment numbers below would point to the wrong phones.
        const bool chained = tieNow && a.stateIds.size() == kStatesPerPhone * n + 2;
        size_t f = 0;
        for (size_t i = 0; i < a.stateIds.size(); ++i) {
            std::vector<const uint8_t*>* context = nullptr;
            if (chained && i > 0 && i + 1 < a.stateIds.size()) {
                // With two states a phone, segment 4 is (4 - 1) / 2 = phone 1, and the remainder 1
                // makes it that phone's second state.
                const size_t k = (i - 1) / kStatesPerPhone;
                const auto edge = [&](size_t j) { return j < u.wordStarts.size() && u.wordStarts[j] != 0; };
                // 0, the silence phone, stands for the neighbour at either end of the utterance
                // and across a word boundary, so contexts do not reach into the next word. An
                // empty wordStarts leaves only the utterance's ends.
                const uint32_t l = k == 0 || edge(k) ? 0 : u.phones[k - 1];
                const uint32_t r = k + 1 == n || edge(k + 1) ? 0 : u.phones[k + 1];
                const size_t root = u.phones[k] * kStatesPerPhone + (i - 1) % kStatesPerPhone;
                if (root < contexts.size())
                    context = &contexts[root][l * static_cast<uint32_t>(m_phones) + r];
            }
            // The bound on f keeps the pointers within the utterance even if the durations add up
            // to more than its frames.
            for (uint16_t k = 0; k < a.durations[i] && f < static_cast<size_t>(u.count); ++k, ++f) {
                m_assigned[a.stateIds[i]].push_back(&u.frames[f * D]);
                if (context != nullptr)
                    context->push_back(&u.frames[f * D]);
            }
        }
    }
    AM_Destroy(am);
    // Also guards the division by report.frames below.
    if (report.aligned == 0)
        return false;
    // Turns the mean cost of a frame back into a log-likelihood: lowest restores the constant that
    // spec subtracted, and the last term the factor of 2 pi that spec's constants leave out.
    report.logLikelihood = -(cost / report.frames / kCostPerNat + lowest + 0.5 * m_dim * std::log(2 * M_PI));
    if (tieNow) {
        // tie estimates the new states itself, from the same frames.
        tie(contexts, report);
    } else {
        estimateAll();
    }
    report.states = numStates();
    return true;
}

namespace {

// True when frames[i] follows frames[i - 1] in the same buffer with the same
// bytes: over exact zero samples the front end repeats its last frame, so
// such a frame is no sound at all, only the one before it held.
bool repeatsFrameBefore(const std::vector<const uint8_t*>& frames, size_t i, size_t dim)
{
    // Comparing the addresses first limits this to true neighbours: equal frames from different
    // places in the data are both kept.
    return i > 0 && frames[i - 1] + dim == frames[i] && std::memcmp(frames[i - 1], frames[i], dim) == 0;
}

} // namespace

// Builds the garbage state from every speech state's frames and the given non-speech, and returns
// how many repeated frames it left out. It reads m_assigned, so it belongs after the last iterate.
size_t AcousticTrainer::trainGarbage(const std::vector<const uint8_t*>& nonSpeech, int32_t mixtures,
                                     double nonSpeechShare)
{
    // Repeated frames are left out: the zeros between and after words made
    // a broad component of frozen frames that beat silence on any capture's
    // digital silence (a pass's garbage margin grew with its zeros).
    const auto dim = static_cast<size_t>(m_dim);
    size_t repeats = 0;
    std::vector<const uint8_t*> pool;
    for (int32_t s = 1; s < numStates() - 1; ++s) {
        const auto& frames = m_assigned[static_cast<size_t>(s)];
        // Every third frame is plenty for one pooled state.
        for (size_t i = 0; i < frames.size(); i += 3) {
            // The test looks at the frame just before in the list, not at the last one sampled
            // three places back.
            if (repeatsFrameBefore(frames, i, dim))
                ++repeats;
            else
                pool.push_back(frames[i]);
        }
    }
    std::vector<const uint8_t*> sounds;
    for (size_t i = 0; i < nonSpeech.size(); ++i) {
        if (repeatsFrameBefore(nonSpeech, i, dim))
            ++repeats;
        else
            sounds.push_back(nonSpeech[i]);
    }
    if (!sounds.empty() && nonSpeechShare > 0 && nonSpeechShare < 1) {
        // Non-speech is weighted by repeating its pointers. For 900 speech frames and a share of
        // 0.25, 300 are wanted, so 100 sounds go in three times. At least one copy goes in, so
        // many sounds can exceed the share.
        const double wanted = nonSpeechShare / (1 - nonSpeechShare) * static_cast<double>(pool.size());
        const auto copies = static_cast<size_t>(std::max(1.0, std::round(wanted / static_cast<double>(sounds.size()))));
        for (size_t c = 0; c < copies; ++c)
            pool.insert(pool.end(), sounds.begin(), sounds.end());
    }
    const int32_t g = numStates() - 1;
    // split takes its frame count from here, so the pool has to be stored before the loop.
    m_assigned[static_cast<size_t>(g)] = pool;
    // Emptied so that estimate begins again with one Gaussian and nothing of an earlier garbage
    // model remains.
    m_states[static_cast<size_t>(g)].clear();
    estimate(g, pool);
    // Doubles while the result still fits: a limit of 8 gives 1, 2, 4, 8, and a limit of 6 stops
    // at 4. The break ends it when the data allow no more components.
    while (static_cast<int32_t>(m_states[static_cast<size_t>(g)].size()) * 2 <= mixtures) {
        const size_t before = m_states[static_cast<size_t>(g)].size();
        split(g, mixtures);
        estimate(g, pool);
        if (m_states[static_cast<size_t>(g)].size() <= before)
            break;
    }
    return repeats;
}

// Writes the mixtures as the integer tables of the acoustic model. Called within iterate as well
// as for a result, it changes nothing in the trainer.
AcousticModelSpec AcousticTrainer::spec(const std::vector<std::string>& phoneNames, double* lowest) const
{
    AcousticModelSpec m;
    const int32_t S = numStates();
    m.states = S;
    m.dim = m_dim;
    m.covType = 4;
    m.storage = AcousticStorage::Bytes;
    m.multiplier = kMultiplier;
    m.shift = kShift;
    m.rounding = 128;
    m.ceiling = 16000;
    m.silenceState = 0;
    m.silenceModel = 0;
    m.hasFiller = true;
    m.fillerState = static_cast<uint16_t>(S - 1);
    m.phonemeNames = phoneNames;
    m.offsets.push_back(0);
    std::vector<double> constants;
    for (const auto& mix : m_states) {
        for (const Gaussian& g : mix) {
            // Minus twice the log of the weight, to match the squared distances, which are also
            // minus twice a log. The lower bound keeps a tiny weight from giving an infinite
            // constant.
            double c = -2 * std::log(std::max(g.weight, 1e-6));
            for (size_t d = 0; d < g.mean.size(); ++d) {
                m.means.push_back(static_cast<uint8_t>(std::clamp(std::lround(g.mean[d]), 0L, 255L)));
                const long w = std::clamp(std::lround(kWeightScale / g.var[d]), 1L, 65535L);
                m.weights.push_back(static_cast<uint32_t>(w));
                // The variance the stored weight stands for.
                c += std::log(kWeightScale / static_cast<double>(w));
            }
            constants.push_back(kWeightScale * c);
        }
        // Running totals: mixtures of 1, 2 and 4 components give 0, 1, 3, 7, so state s owns the
        // components from offsets[s] up to, but not including, offsets[s + 1].
        m.offsets.push_back(m.offsets.back() + static_cast<uint32_t>(mix.size()));
    }
    // Costs are relative: the lowest constant becomes 0.
    const double low = constants.empty() ? 0 : *std::min_element(constants.begin(), constants.end());
    // Constants of -120 and 40 become 0 and 160. All move by the same amount, so comparisons
    // between states and paths of equal length do not change.
    for (double c : constants)
        m.constants.push_back(static_cast<int32_t>(std::lround(c - low)));
    // Handed back in nats, for iterate to add again to each frame's cost.
    if (lowest != nullptr)
        *lowest = low / (2 * kWeightScale);
    if (m_tied) {
        m.tree = m_tying.treeSpec(m_settings.questions);
        m.modelRows = m_tying.modelRows(m_settings.questions);
        return m;
    }
    // Context-independent models: every root is a leaf.
    AcousticTreeSpec& t = m.tree;
    t = AcousticTreeSpec{};
    t.phones = m_phones;
    t.positions = kStatesPerPhone;
    t.maxStateId = S - 1;
    m.modelRows.clear();
    // Silence and garbage have a root for each position too, all naming their one state, so every
    // phone fills the same number of places.
    for (int32_t p = 0; p < m_phones; ++p) {
        std::vector<uint16_t> row;
        for (int32_t s = 0; s < kStatesPerPhone; ++s) {
            t.roots.push_back({0, 0, stateOf(p, s)});
            row.push_back(static_cast<uint16_t>(stateOf(p, s)));
        }
        m.modelRows.push_back(row);
    }
    return m;
}

// Index of the phrase that aligns to the frames at the lowest cost, the earlier one on a tie, or
// -1 when none aligns.
int32_t bestAlignedPhrase(AM* am, const TrainingUtterance& utterance,
                          const std::vector<std::vector<uint16_t>>& phrases, int32_t beam)
{
    int32_t best = -1;
    int32_t bestScore = 0;
    for (size_t i = 0; i < phrases.size(); ++i) {
        const FrameAlignment a = alignFrames(am, utterance.frames.data(), utterance.count, phrases[i], true, beam);
        if (a.ok && (best < 0 || a.score < bestScore)) {
            best = static_cast<int32_t>(i);
            bestScore = a.score;
        }
    }
    return best;
}

// Packs the records into a tar on disk, reads it into image and loads the model from there. The
// file name is fixed, so loads sharing a scratch directory have to run one after another. The
// caller keeps image as long as the model and ends the model with AM_Destroy.
AM* loadAcousticModel(const AcousticModelRecords& records, const std::string& scratch, std::vector<char>& image)
{
    const std::string path = (scratch.empty() ? std::string(".") : scratch) + "/acoustic_model.tmp";
    DVKTar* tar = DVKTar_OpenForWrite(path.c_str());
    if (tar == nullptr)
        return nullptr;
    const bool written = writeAcousticRecords(tar, records);
    // Close stands first in the test so that the tar is closed even when writing the records
    // failed.
    if (DVKTar_Close(tar) != 0 || !written)
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The bytes are all in image by now, so the file is no longer needed.
    std::remove(path.c_str());
    DVKTar* mapped = DVKTar_OpenForMemoryMappedRead(static_cast<uint32_t>(image.size()), image.data());
    if (mapped == nullptr)
        return nullptr;
    AM* am = AM_LoadFromBinFile(mapped, nullptr, 0);
    DVKTar_Close(mapped);
    return am;
}
