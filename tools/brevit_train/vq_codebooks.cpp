/*
 * Turns a trained model's Gaussians into a block of per-stream codebooks and labels. The pooled
 * inverse variances come first, because they replace the first weight row and also serve as the
 * metric for clustering and labelling. Each stream's slice of the means is then reduced to
 * distinct points with counts, clustered, rounded to bytes and searched again to label the
 * components. One random generator runs through the streams in order, so a stream's codebook also
 * depends on the draws made for those before it.
 */
#include "tools/brevit_train/vq_codebooks.h"

#include "tools/brevit_train/trainer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>

namespace {

constexpr int32_t kMaxCodewords = 256;   // a label is one byte
constexpr int32_t kIterations = 30;

using Point = std::vector<uint8_t>;

// Squared distance weighted per dimension and without a square root, which leaves the order of
// candidates unchanged and is the quantity the k-means++ seeding draws by.
double distance(const uint8_t* a, const double* b, const double* w, int32_t width)
{
    double sum = 0;
    for (int32_t j = 0; j < width; ++j) {
        const double d = a[j] - b[j];
        sum += w[j] * d * d;
    }
    return sum;
}

// The strict comparison gives a tie to the lowest index, so equal centres resolve the same way on
// every run. With no centres the answer is 0.
int32_t nearest(const uint8_t* p, const std::vector<double>& centres, const double* w, int32_t width)
{
    int32_t best = 0;
    double top = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k * static_cast<size_t>(width) < centres.size(); ++k) {
        const double d = distance(p, &centres[k * static_cast<size_t>(width)], w, width);
        if (d < top) {
            top = d;
            best = static_cast<int32_t>(k);
        }
    }
    return best;
}

// k-means over the distinct points, each weighted by how many components
// share it; seeded by k-means++. Centres come back rounded to bytes.
std::vector<uint8_t> kMeans(const std::map<Point, int32_t>& points, const double* w, int32_t width, int32_t k,
                            std::mt19937& random)
{
    std::vector<const Point*> items;
    std::vector<double> counts;
    for (const auto& [p, n] : points) {
        items.push_back(&p);
        counts.push_back(n);
    }
    std::vector<double> centres;
    // With no more distinct points than codewords, each point is its own centre and no random
    // number is drawn. The book may then hold fewer than k entries, so callers take its size from
    // the result.
    if (static_cast<int32_t>(items.size()) <= k) {
        for (const Point* p : items)
            centres.insert(centres.end(), p->begin(), p->end());
    } else {
        const size_t first = std::discrete_distribution<size_t>(counts.begin(), counts.end())(random);
        centres.insert(centres.end(), items[first]->begin(), items[first]->end());
        // Squared distance from each point to its nearest chosen centre. Only the newest centre
        // has to be compared in each round, as the minimum over the older ones is already held
        // here.
        std::vector<double> closest(items.size(), std::numeric_limits<double>::infinity());
        while (static_cast<int32_t>(centres.size()) < k * width) {
            // Taken afresh each round, since the insert below may reallocate centres.
            const double* last = &centres[centres.size() - static_cast<size_t>(width)];
            std::vector<double> chance(items.size());
            for (size_t i = 0; i < items.size(); ++i) {
                closest[i] = std::min(closest[i], distance(items[i]->data(), last, w, width));
                // A point already chosen has distance 0 and so no chance of being drawn again.
                // With positive weights some other point still has a chance, because there are
                // more distinct points than k.
                chance[i] = counts[i] * closest[i];
            }
            const size_t next = std::discrete_distribution<size_t>(chance.begin(), chance.end())(random);
            centres.insert(centres.end(), items[next]->begin(), items[next]->end());
        }
        for (int32_t it = 0; it < kIterations; ++it) {
            std::vector<double> sums(centres.size(), 0.0), weight(static_cast<size_t>(k), 0.0);
            for (size_t i = 0; i < items.size(); ++i) {
                const auto c = static_cast<size_t>(nearest(items[i]->data(), centres, w, width));
                weight[c] += counts[i];
                for (int32_t j = 0; j < width; ++j)
                    sums[c * static_cast<size_t>(width) + static_cast<size_t>(j)] += counts[i] * (*items[i])[static_cast<size_t>(j)];
            }
            bool moved = false;
            for (size_t c = 0; c < weight.size(); ++c) {
                if (weight[c] == 0)
                    continue;   // an empty codeword keeps its place
                for (int32_t j = 0; j < width; ++j) {
                    double& v = centres[c * static_cast<size_t>(width) + static_cast<size_t>(j)];
                    // The mean counts a point once per component sharing it: value 10 held by
                    // three components and 20 by one give 12.5, not 15.
                    const double next = sums[c * static_cast<size_t>(width) + static_cast<size_t>(j)] / weight[c];
                    moved = moved || std::abs(next - v) > 1e-9;
                    v = next;
                }
            }
            if (!moved)
                break;
        }
    }
    // Two centres may round to the same bytes. Both stay in the book, and the search for the
    // nearest then picks the first.
    std::vector<uint8_t> bytes;
    for (double v : centres)
        bytes.push_back(static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)));
    return bytes;
}

} // namespace

VQCodebooks buildVQCodebooks(const std::vector<uint8_t>& means, int32_t dim, const std::vector<uint32_t>& weights,
                             int32_t streams, int32_t codewords, uint32_t seed)
{
    VQCodebooks b;
    // At most one stream per dimension, so no stream is empty unless dim is 0.
    streams = std::clamp(streams, 1, std::max(dim, 1));
    codewords = std::clamp(codewords, 1, kMaxCodewords);
    const size_t components = dim > 0 ? means.size() / static_cast<size_t>(dim) : 0;
    std::mt19937 random(seed);
    std::vector<std::vector<uint8_t>> labels(static_cast<size_t>(streams));
    b.dimensionBounds = {0};
    b.codewordBounds = {0};
    b.codebookOffsets = {0};
    for (int32_t s = 0; s < streams; ++s) {
        // Integer division spreads the remainder and leaves no gap: 10 dimensions in 3 streams
        // give 0..3, 3..6 and 6..10, the end excluded.
        const int32_t a = s * dim / streams, e = (s + 1) * dim / streams, width = e - a;
        const std::vector<double> w(weights.begin() + a, weights.begin() + e);
        std::map<Point, int32_t> points;
        for (size_t c = 0; c < components; ++c) {
            const uint8_t* m = &means[c * static_cast<size_t>(dim) + static_cast<size_t>(a)];
            ++points[Point(m, m + width)];
        }
        const std::vector<uint8_t> book = kMeans(points, w.data(), width, codewords, random);
        // Labels are chosen against the rounded codewords, the ones stored, not the unrounded
        // centres of the clustering.
        std::vector<double> centres(book.begin(), book.end());
        for (size_t c = 0; c < components; ++c)
            labels[static_cast<size_t>(s)].push_back(static_cast<uint8_t>(
                nearest(&means[c * static_cast<size_t>(dim) + static_cast<size_t>(a)], centres, w.data(), width)));
        b.codebook.insert(b.codebook.end(), book.begin(), book.end());
        b.dimensionBounds.push_back(e);
        // Bytes over width gives the stream's codeword count; the guard avoids dividing by zero
        // when dim is 0.
        b.codewordBounds.push_back(b.codewordBounds.back() + static_cast<int32_t>(book.size()) / std::max(width, 1));
        b.codebookOffsets.push_back(static_cast<int32_t>(b.codebook.size()));
    }
    // Labels were gathered stream by stream; they are stored with one component's labels side by
    // side.
    for (size_t c = 0; c < components; ++c)
        for (int32_t s = 0; s < streams; ++s)
            b.labels.push_back(labels[static_cast<size_t>(s)][c]);
    return b;
}

void addVQBlock(AcousticModelSpec& model, int32_t streams, int32_t codewords)
{
    const auto dim = static_cast<size_t>(model.dim);
    // One row of dim weights per component; the model needs a positive dim and at least one
    // component.
    const size_t components = model.weights.size() / dim;
    // The pooled inverse variances into the first row; its component stays
    // a Gaussian of its own mean with the broader variances.
    std::vector<uint32_t> pooled(dim);
    double moved = 0;
    for (size_t d = 0; d < dim; ++d) {
        double logSum = 0;
        for (size_t c = 0; c < components; ++c)
            logSum += std::log(static_cast<double>(model.weights[c * dim + d]));
        // Geometric mean through logarithms: 100 and 400 pool to 200. The lower bound of 1 keeps
        // the division and logarithm below finite.
        pooled[d] = static_cast<uint32_t>(std::clamp(std::lround(std::exp(logSum / static_cast<double>(components))), 1L, 65535L));
        // Must read the first row's old weight before the next line overwrites it.
        moved += std::log(static_cast<double>(model.weights[d]) / pooled[d]);
        model.weights[d] = pooled[d];
    }
    // Weights are kWeightScale over variance, so a log variance counts by the same factor.
    // Broadening one dimension from weight 400 to 200 adds 2048 x ln 2, about 1420. The result is
    // held at 0 or above.
    model.constants[0] = static_cast<int32_t>(
        std::max(0L, std::lround(model.constants[0] + AcousticTrainer::kWeightScale * moved)));
    // The fixed seed makes the same model give the same block.
    const VQCodebooks b = buildVQCodebooks(model.means, model.dim, pooled, streams, codewords, 1);
    model.vq = true;
    AcousticVQSpec& v = model.vqSpec;
    v = AcousticVQSpec{};
    // The number of streams, not of codewords: the bounds hold one entry more than there are
    // streams.
    v.codebookSize = static_cast<int32_t>(b.dimensionBounds.size()) - 1;
    v.elementCount = static_cast<int32_t>(b.codebook.size());
    v.dimensionBounds = b.dimensionBounds;
    v.codewordBounds = b.codewordBounds;
    v.codebookOffsets = b.codebookOffsets;
    v.codebook = b.codebook;
    v.labels = b.labels;
    // The kernels' weighted distances give multiplier x d / 2^(2 x shift).
    v.multiplier = model.multiplier;
    v.shift = 2 * model.shift;
}
