/*
 * Turns aligned utterances into tree-clustered spectrum, pitch and duration models, with the leaf
 * means coded as bytes. trainModels first cuts the corpus into one item per unit and state, plus
 * one per unit for durations, and grows the trees from those sums. Leaves hold item indices, so a
 * second pass follows the spans back to the frames and averages them with their deltas. The range
 * of those means then sets the base and scale that toByte codes them with. Leaf tables are filled
 * tree by tree, leaf by leaf, in the order of the trees handed to engineTree.
 */
#include "tools/brevit_voice/train.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Statics with their delta (0.5 (x[t+1] - x[t-1])) and delta-delta
// (x[t-1] - 2 x[t] + x[t+1]), the ends repeated.
std::vector<std::vector<double>> withDynamics(const std::vector<std::vector<double>>& x)
{
    // D comes from the first frame, so every frame must have at least that many coefficients. A
    // row comes out as D statics, D deltas, then D delta-deltas; a single-frame utterance gets
    // zero dynamics, being its own neighbour on both sides.
    const size_t T = x.size(), D = T ? x[0].size() : 0;
    std::vector<std::vector<double>> out(T, std::vector<double>(3 * D));
    for (size_t t = 0; t < T; ++t) {
        const auto& p = x[t > 0 ? t - 1 : t];
        const auto& n = x[t + 1 < T ? t + 1 : t];
        for (size_t d = 0; d < D; ++d) {
            out[t][d] = x[t][d];
            out[t][D + d] = 0.5 * (n[d] - p[d]);
            out[t][2 * D + d] = p[d] - 2 * x[t][d] + n[d];
        }
    }
    return out;
}

// Log F0 with its dynamics; a delta needs both neighbours voiced.
std::vector<std::array<double, 3>> pitchDynamics(const std::vector<double>& f)
{
    // Zero in the first slot marks an unvoiced frame. A voiced frame at the edge of a voiced
    // stretch keeps zero dynamics, which still enter its leaf's averages.
    std::vector<std::array<double, 3>> out(f.size(), {0, 0, 0});
    for (size_t t = 0; t < f.size(); ++t) {
        out[t][0] = f[t];
        if (f[t] > 0 && t > 0 && t + 1 < f.size() && f[t - 1] > 0 && f[t + 1] > 0) {
            out[t][1] = 0.5 * (f[t + 1] - f[t - 1]);
            out[t][2] = f[t - 1] - 2 * f[t] + f[t + 1];
        }
    }
    return out;
}

// The frames behind one state of one unit. A span has the same index as its spectrum and pitch
// items, which is how a leaf's item numbers lead back to frames.
struct Span {
    size_t utterance;
    int32_t first, count, position;
};

struct Coding {
    std::vector<int32_t> base, scale;
};

// Quantises v in steps of scale, with base landing on offset: v = 500, base 0, scale 4 and offset
// 128 give 125 + 128 = 253. Results outside a byte saturate instead of wrapping.
uint8_t toByte(double v, int32_t base, int32_t scale, int32_t offset)
{
    return static_cast<uint8_t>(std::clamp<long>(std::lround((v - base) / scale) + offset, 0, 255));
}

// Least gain a split must bring, growing with the log of the data size: factor 1, dims 2 and n =
// 1000 give about 6.9. Holding n at 2 or more keeps the logarithm positive for tiny or empty
// corpora.
double mdlThreshold(double factor, int32_t dims, double n)
{
    return factor * 0.5 * dims * std::log(std::max(n, 2.0));
}

} // namespace

// D and S are read from m, so the caller must set them first. q is the number of fractional bits
// of the fixed-point values the bytes are scaled for.
void trainModels(const std::vector<TrainedUtterance>& corpus, const std::vector<ClusterQuestion>& questions,
                 const TrainSettings& settings, int32_t q, VoiceModels& m, std::vector<std::string>& log)
{
    const int32_t D = m.D, S = m.S;
    std::vector<std::vector<std::vector<double>>> cep(corpus.size());
    std::vector<std::vector<std::array<double, 3>>> pitch(corpus.size());
    // Dynamics are taken over the whole utterance before it is cut, so a delta at a state's border
    // sees the neighbouring state's frames.
    for (size_t u = 0; u < corpus.size(); ++u) {
        cep[u] = withDynamics(corpus[u].cep);
        pitch[u] = pitchDynamics(corpus[u].logF0);
    }

    // Items: a unit's state (spectrum, pitch) and a unit (duration).
    std::vector<ClusterItem> spectrumItems, pitchItems, durationItems;
    std::vector<Span> spans;
    // Item indices sorted by state, since each state position grows its own spectrum and pitch
    // tree from the shared item lists.
    std::vector<std::vector<int32_t>> byPosition(static_cast<size_t>(S));
    std::vector<int32_t> allUnits;
    double totalFrames = 0;
    for (size_t u = 0; u < corpus.size(); ++u) {
        const TrainedUtterance& tu = corpus[u];
        if (tu.segmentation.empty())
            continue;
        // Running frame position within the utterance. The segmentation needs a row for each unit
        // and S counts in each row, and their total must not exceed the frames in cep and logF0,
        // which are indexed by it directly.
        int32_t t = 0;
        for (size_t k = 0; k < tu.units.size(); ++k) {
            ClusterItem dur;
            dur.features = tu.units[k];
            // A duration item counts as one unit however long it is, so the tree's minimum size is
            // in units, while the other two trees count frames.
            dur.count = 1;
            dur.sum.assign(static_cast<size_t>(S), 0.0);
            dur.squares.assign(static_cast<size_t>(S), 0.0);
            for (int32_t s = 0; s < S; ++s) {
                const int32_t n = tu.segmentation[k][static_cast<size_t>(s)];
                dur.sum[static_cast<size_t>(s)] = n;
                dur.squares[static_cast<size_t>(s)] = double(n) * n;
                ClusterItem spec, pit;
                spec.features = pit.features = tu.units[k];
                spec.count = pit.count = n;
                spec.sum.assign(static_cast<size_t>(D), 0.0);
                spec.squares.assign(static_cast<size_t>(D), 0.0);
                pit.sum.assign(1, 0.0);
                pit.squares.assign(1, 0.0);
                for (int32_t f = t; f < t + n; ++f) {
                    for (int32_t d = 0; d < D; ++d) {
                        // Only the D statics drive the clustering; deltas join later, when the
                        // leaf means are taken.
                        const double v = cep[u][static_cast<size_t>(f)][static_cast<size_t>(d)];
                        spec.sum[static_cast<size_t>(d)] += v;
                        spec.squares[static_cast<size_t>(d)] += v * v;
                    }
                    const double lf = pitch[u][static_cast<size_t>(f)][0];
                    if (lf > 0) {
                        // The item's count covers all its frames, but the sums hold voiced ones
                        // only, so their mean must be taken over voicedCount.
                        pit.voicedCount += 1;
                        pit.sum[0] += lf;
                        pit.squares[0] += lf * lf;
                    }
                }
                // Has to come before the push to spans: its size is the index that this span and
                // its two items are about to get.
                byPosition[static_cast<size_t>(s)].push_back(static_cast<int32_t>(spans.size()));
                spans.push_back({u, t, n, s});
                spectrumItems.push_back(std::move(spec));
                pitchItems.push_back(std::move(pit));
                t += n;
                totalFrames += n;
            }
            allUnits.push_back(static_cast<int32_t>(durationItems.size()));
            durationItems.push_back(std::move(dur));
        }
    }

    // Trees.
    std::set<int32_t> spectrumQuestions, pitchQuestions, durationQuestions;
    ClusterSettings spectrum;
    spectrum.minFrames = settings.spectrumMinFrames;
    spectrum.minGain = mdlThreshold(settings.spectrumMdl, D, totalFrames);
    spectrum.usedQuestions = &spectrumQuestions;
    ClusterSettings pitchSettings;
    pitchSettings.minFrames = settings.pitchMinFrames;
    pitchSettings.minGain = mdlThreshold(settings.pitchMdl, 2, totalFrames);
    pitchSettings.voicing = true;
    pitchSettings.usedQuestions = &pitchQuestions;
    ClusterSettings duration;
    duration.minFrames = settings.durationMinUnits;
    // Here the data size is the number of units and the dimensions are the S state lengths, unlike
    // the frame-based thresholds above.
    duration.minGain = mdlThreshold(settings.durationMdl, S, static_cast<double>(durationItems.size()));
    // In squared frames, as durations are frame counts: 0.25 is a standard deviation of half a
    // frame.
    duration.varianceFloor = 0.25;
    duration.usedQuestions = &durationQuestions;
    std::vector<ClusterTree> spectrumTrees, pitchTrees;
    for (int32_t s = 0; s < S; ++s) {
        spectrumTrees.push_back(growTree(spectrumItems, byPosition[static_cast<size_t>(s)], questions, spectrum));
        pitchTrees.push_back(growTree(pitchItems, byPosition[static_cast<size_t>(s)], questions, pitchSettings));
        log.push_back("state " + std::to_string(s + 1) + ": " + std::to_string(spectrumTrees.back().leaves()) +
                      " spectrum leaves, " + std::to_string(pitchTrees.back().leaves()) + " pitch leaves");
    }
    // One tree serves all states, each leaf giving a whole vector of S lengths.
    const std::vector<ClusterTree> durationTrees = {growTree(durationItems, allUnits, questions, duration)};
    log.push_back(std::to_string(durationTrees[0].leaves()) + " duration leaves");
    m.spectrumTree = engineTree(spectrumTrees, questions);
    m.pitchTree = engineTree(pitchTrees, questions);
    m.durationTree = engineTree(durationTrees, questions);

    // Spectrum leaf means over their frames (3D), then the byte coding.
    std::vector<std::vector<double>> spectrumMeans;
    // Squared deviations from the leaf means, pooled over all leaves; divided by withinFrames they
    // become the variances behind the weights.
    std::vector<double> within(static_cast<size_t>(3 * D), 0.0);
    double withinFrames = 0;
    for (const ClusterTree& tree : spectrumTrees)
        for (const std::vector<int32_t>& leaf : tree.leafItems) {
            std::vector<double> sum(static_cast<size_t>(3 * D), 0.0), sq(static_cast<size_t>(3 * D), 0.0);
            double n = 0;
            for (int32_t i : leaf) {
                const Span& sp = spans[static_cast<size_t>(i)];
                for (int32_t f = sp.first; f < sp.first + sp.count; ++f, n += 1)
                    for (size_t k = 0; k < sum.size(); ++k) {
                        const double v = cep[sp.utterance][static_cast<size_t>(f)][k];
                        sum[k] += v;
                        sq[k] += v * v;
                    }
            }
            for (size_t k = 0; k < sum.size(); ++k) {
                sum[k] /= std::max(n, 1.0);
                // Sum of squares less n times the squared mean leaves the squared deviations:
                // values 1 and 3 give 10 - 2 * 4 = 2. sum[k] must already be the mean here.
                within[k] += sq[k] - n * sum[k] * sum[k];
            }
            withinFrames += n;
            spectrumMeans.push_back(sum);
        }
    // Units of the 16-bit means: 2^-e of a coefficient, with e as large as
    // the coefficient's range allows; the post-scale brings them to q bits.
    m.cepBase.assign(static_cast<size_t>(3 * D), 0);
    m.cepScale.assign(static_cast<size_t>(3 * D), 1);
    m.postScale.assign(static_cast<size_t>(D), 1);
    std::vector<int32_t> exponent(static_cast<size_t>(D), q);
    for (int32_t d = 0; d < D; ++d) {
        // The tiny floor keeps the division below finite for a coefficient that is zero in every
        // leaf; its exponent then clamps to q.
        double peak = 1e-9;
        for (const auto& mean : spectrumMeans)
            for (int32_t o = 0; o < 3; ++o)
                peak = std::max(peak, std::abs(mean[static_cast<size_t>(o * D + d)]));
        // Statics and both dynamics share one exponent, as there is one post-scale per
        // coefficient. A peak of 3 gives floor(log2(5333)) = 12, so it is stored as 12288; with q
        // = 14 the post-scale is 4.
        int32_t e = static_cast<int32_t>(std::floor(std::log2(16000.0 / peak)));
        e = std::clamp(e, 0, q);
        exponent[static_cast<size_t>(d)] = e;
        m.postScale[static_cast<size_t>(d)] = 1 << (q - e);
    }
    for (int32_t k = 0; k < 3 * D; ++k) {
        const double unit = std::ldexp(1.0, exponent[static_cast<size_t>(k % D)]);
        double lo = 1e18, hi = -1e18;
        for (const auto& mean : spectrumMeans) {
            lo = std::min(lo, mean[static_cast<size_t>(k)] * unit);
            hi = std::max(hi, mean[static_cast<size_t>(k)] * unit);
        }
        // The base is the middle of the range and the step rounds up, so the extremes stay within
        // a byte. From -1000 to 1540 the scale is 10 and the base 270, and the ends code to 1 and
        // 255. A flat range still gets scale 1, avoiding division by zero.
        m.cepScale[static_cast<size_t>(k)] = std::max(1, static_cast<int32_t>(std::ceil((hi - lo) / 254.0)));
        m.cepBase[static_cast<size_t>(k)] = static_cast<int32_t>(std::lround((lo + hi) / 2));
    }
    m.spectrumMeans.clear();
    for (const auto& mean : spectrumMeans)
        for (int32_t k = 0; k < 3 * D; ++k)
            m.spectrumMeans.push_back(toByte(mean[static_cast<size_t>(k)] * std::ldexp(1.0, exponent[static_cast<size_t>(k % D)]),
                                             m.cepBase[static_cast<size_t>(k)], m.cepScale[static_cast<size_t>(k)], 128));
    // The optimiser's weights: inverse within-leaf variances over the static's.
    m.cepWeights.assign(static_cast<size_t>(3 * D), 1.0);
    // A steadier dynamic feature weighs more: static variance 0.04 against delta variance 0.01
    // gives weight 4. Statics keep weight 1.
    for (int32_t d = 0; d < D; ++d) {
        const double vs = within[static_cast<size_t>(d)] / withinFrames;
        m.cepWeights[static_cast<size_t>(D + d)] = vs / std::max(1e-12, within[static_cast<size_t>(D + d)] / withinFrames);
        m.cepWeights[static_cast<size_t>(2 * D + d)] = vs / std::max(1e-12, within[static_cast<size_t>(2 * D + d)] / withinFrames);
    }

    // Pitch leaves: voiced frames' means and the voicing share.
    std::vector<std::array<double, 3>> pitchMeans;
    std::vector<double> voicedShare;
    std::array<double, 3> pWithin{0, 0, 0};
    double pWithinFrames = 0, globalLf = 0, globalN = 0;
    for (const ClusterTree& tree : pitchTrees)
        for (const std::vector<int32_t>& leaf : tree.leafItems) {
            std::array<double, 3> sum{0, 0, 0}, sq{0, 0, 0};
            double n = 0, all = 0;
            for (int32_t i : leaf) {
                const Span& sp = spans[static_cast<size_t>(i)];
                for (int32_t f = sp.first; f < sp.first + sp.count; ++f) {
                    all += 1;
                    const auto& p = pitch[sp.utterance][static_cast<size_t>(f)];
                    // Unvoiced frames count towards the voicing share but not towards the pitch
                    // means.
                    if (p[0] <= 0)
                        continue;
                    n += 1;
                    for (int k = 0; k < 3; ++k) {
                        sum[static_cast<size_t>(k)] += p[static_cast<size_t>(k)];
                        sq[static_cast<size_t>(k)] += p[static_cast<size_t>(k)] * p[static_cast<size_t>(k)];
                    }
                }
            }
            globalLf += sum[0];
            globalN += n;
            for (int k = 0; k < 3; ++k) {
                const double mean = n > 0 ? sum[static_cast<size_t>(k)] / n : 0.0;
                pWithin[static_cast<size_t>(k)] += sq[static_cast<size_t>(k)] - n * mean * mean;
                sum[static_cast<size_t>(k)] = mean;
            }
            pWithinFrames += n;
            // Marks a leaf without voiced frames. A real mean cannot be negative, as only positive
            // log F0 values are averaged.
            pitchMeans.push_back(n > 0 ? sum : std::array<double, 3>{-1, 0, 0});
            voicedShare.push_back(all > 0 ? n / all : 0.0);
        }
    // Needs the totals of all leaves, and the marked leaves must be filled in before the range is
    // measured, or -1 would stretch the pitch scale. Without any voiced frame in the corpus,
    // log(180) is used.
    const double meanLf = globalN > 0 ? globalLf / globalN : std::log(180.0);
    for (auto& p : pitchMeans)
        if (p[0] < 0)
            p = {meanLf, 0, 0};
    m.pitchBase.assign(3, 0);
    m.pitchScale.assign(3, 1);
    for (int k = 0; k < 3; ++k) {
        double lo = 1e18, hi = -1e18;
        for (const auto& p : pitchMeans) {
            lo = std::min(lo, std::ldexp(p[static_cast<size_t>(k)], q));
            hi = std::max(hi, std::ldexp(p[static_cast<size_t>(k)], q));
        }
        // The base is the low end, coded near 8, and the range spans about 240 steps, leaving room
        // at both ends. From 20000 to 24800 the scale is 20 and the ends code to 8 and 248.
        m.pitchScale[static_cast<size_t>(k)] = std::max(1, static_cast<int32_t>(std::ceil((hi - lo) / 240.0)));
        m.pitchBase[static_cast<size_t>(k)] = static_cast<int32_t>(std::floor(lo));
    }
    m.pitchMeans.clear();
    m.voicing.clear();
    for (size_t l = 0; l < pitchMeans.size(); ++l) {
        for (int k = 0; k < 3; ++k)
            m.pitchMeans.push_back(toByte(std::ldexp(pitchMeans[l][static_cast<size_t>(k)], q), m.pitchBase[static_cast<size_t>(k)],
                                          m.pitchScale[static_cast<size_t>(k)], 8));
        // The share lies between 0 and 1, so the product fits a byte; a half-voiced leaf gives
        // 128.
        m.voicing.push_back(static_cast<uint8_t>(std::lround(voicedShare[l] * 255)));
    }
    // With no voiced frames the deviations are all zero, and the floors make both dynamic weights
    // 0 rather than undefined.
    const double pvs = pWithin[0] / std::max(1.0, pWithinFrames);
    m.pitchWeights = {1.0, pvs / std::max(1e-12, pWithin[1] / std::max(1.0, pWithinFrames)),
                      pvs / std::max(1e-12, pWithin[2] / std::max(1.0, pWithinFrames))};

    // Durations: frames a state, rounded.
    m.durationMeans.clear();
    for (const std::vector<int32_t>& leaf : durationTrees[0].leafItems) {
        std::vector<double> sum(static_cast<size_t>(S), 0.0);
        for (int32_t i : leaf)
            for (int32_t s = 0; s < S; ++s)
                sum[static_cast<size_t>(s)] += durationItems[static_cast<size_t>(i)].sum[static_cast<size_t>(s)];
        // Mean length per state over the leaf's units, which must not be empty. Lengths 3 and 4
        // average to 3.5 and round to 4; the lower limit gives each state at least one frame.
        for (int32_t s = 0; s < S; ++s)
            m.durationMeans.push_back(static_cast<uint8_t>(
                std::clamp<long>(std::lround(sum[static_cast<size_t>(s)] / static_cast<double>(leaf.size())), 1, 255)));
    }
}
