// MLLR: for every regression class with enough data an affine transform
// y = A m + b of the component means, estimated by least squares from the
// MAP statistics (per component a data count and the sum of the frames'
// deviations from its mean) and applied to every mean of the class, in
// reals or in Q20 fixed point.
#include "core/brevit/acoustic/am_adapt.h"

#include "core/brevit/acoustic/am_mllr_rows.h"
#include "core/brevit/acoustic/am_params.h"
#include "core/brevit/acoustic/am_util.h"
#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_matrix.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Adapts the model's mean bytes class by class: states are grouped into regression classes, and
// the statistics of a class yield one affine transform that moves its means. AM_MLLRAdapt first
// keeps the starting means, then gathers the components with data, builds scatter matrices around
// the class averages and solves them for A and b. Means are rewritten only after every class has
// been estimated, because the rewriting also changes the statistics that estimation reads. States
// marked for MAP take that update instead, and AM_MLLRRestoreBase puts the kept means back. Global
// parameters select the delta, integer, row-by-row, pseudo-inverse and fixed-point variants.
struct MatrixDelete {
    void operator()(DVKMatrix* m) const { DVKMatrix_Delete(m); }
};
using Matrix = std::unique_ptr<DVKMatrix, MatrixDelete>;

// Holds null when the matrix could not be created, so callers test it before use.
Matrix square(int32_t n)
{
    return Matrix(DVKMatrix_Create(n, n));
}

// One component of a class with data: its count, mean bytes and
// observation sum o = S + n m (S alone in delta mode).
struct Component {
    int32_t state;
    int32_t component;
    // Counts are in accumulator units, adaptationValue of them to one frame, which is why the
    // scatters divide by adaptationValue.
    double n;
    std::vector<double> m;
    // A sum over the n observations, not an average: with n = 4, a current mean of 100 and a
    // deviation sum of 8, o is 408, and the observations average 102.
    std::vector<double> o;
    std::vector<double> v;    // inverse variances
};

// Elements default to 1.0, so a model without variance rows, or an element at or past varStride,
// is weighted neutrally. A 16-bit row takes precedence over a byte row, and byte rows are passed
// over when fourBitWeights is set.
void invVariancesOf(const AM* am, int32_t state, int32_t component, std::vector<double>& out)
{
    const int32_t dim = am->featureDim;
    out.assign(static_cast<size_t>(dim), 1.0);
    if (const uint16_t* row = AM_GetInvVarianceRow16(am, state, component)) {
        for (int32_t d = 0; d < dim && d < am->varStride; ++d)
            out[static_cast<size_t>(d)] = row[d];
    } else if (const uint8_t* bytes = AM_GetInvVarianceRowByte(am, state, component)) {
        if (!am->fourBitWeights)
            for (int32_t d = 0; d < dim && d < am->varStride; ++d)
                out[static_cast<size_t>(d)] = bytes[d];
    }
}

// The number of mean rows a table indexed by AM_GetComponentIndex needs. The last component's
// index stands for the highest of its state; states without components are skipped, and a model
// with none gives 0.
int32_t componentRows(const AM* am)
{
    int32_t rows = 0;
    for (int32_t s = 0; s < am->numStates; ++s)
        if (const int32_t k = AM_GetNumComponents(am, s); k > 0)
            rows = std::max(rows, AM_GetComponentIndex(am, s, k - 1) + 1);
    return rows;
}

// The mean a transform of the set starts from: the session's starting mean
// once the set keeps them, else the current one.
const uint8_t* baseMean(AM* am, int32_t state, int32_t component)
{
    const AMFAccumulators* acc = am->amf;
    if (acc != nullptr && acc->mllrBase != nullptr)
        return acc->mllrBase + static_cast<size_t>(AM_GetComponentIndex(am, state, component)) *
                                   static_cast<size_t>(am->featureDim);
    return AM_GetComponentMean(am, state, component);
}

// Keeps the speech means as they are before the set's first transform;
// false when out of memory. In delta mode a transform predicts each mean's
// shift from where it is, so it keeps nothing.
bool keepBaseMeans(AM* am, AMFAccumulators* acc)
{
    // A second transform of the same set returns here, so it starts from the means kept the first
    // time instead of compounding on already moved ones.
    if (acc->mllrBase != nullptr || BrevitParam_Word(kBrevitParamMllrDelta) != 0)
        return true;
    const int32_t rows = componentRows(am);
    const auto dim = static_cast<size_t>(am->featureDim);
    if (rows <= 0 || dim == 0)
        return true;
    acc->mllrBase = static_cast<uint8_t*>(DVKMem_Calloc(static_cast<uint32_t>(static_cast<size_t>(rows) * dim)));
    if (acc->mllrBase == nullptr)
        return false;
    // The applied flag is kept along with the means, so that AM_MLLRRestoreBase can put both back
    // together.
    acc->mllrBaseApplied = am->mllr.applied;
    for (int32_t s = 0; s < am->numStates; ++s)
        for (int32_t k = 0; k < AM_GetNumComponents(am, s); ++k)
            std::memcpy(acc->mllrBase + static_cast<size_t>(AM_GetComponentIndex(am, s, k)) * dim,
                        AM_GetComponentMean(am, s, k), dim);
    return true;
}

// Collects the components of one class that have a positive count and a sum. Later steps rely on
// that filter: AM_MLLRObservationScatter divides by n, and the class averages divide by sums of
// counts.
std::vector<Component> classComponents(AM* am, int32_t cls)
{
    std::vector<Component> out;
    const AMFAccumulators* acc = am->amf;
    if (acc == nullptr)
        return out;
    const bool delta = BrevitParam_Word(kBrevitParamMllrDelta) != 0;
    const int32_t dim = am->featureDim;
    const int32_t states = std::min<int32_t>(am->numStates, static_cast<int32_t>(acc->stateCount));
    for (int32_t s = 0; s < states; ++s) {
        const AMFStateAccumulator* st = acc->states[s];
        if (st == nullptr || AM_MLLRClassOf(am, s) != cls)
            continue;
        for (uint32_t c = 0; c < st->componentCount; ++c) {
            if (st->counts[c] <= 0 || st->sums[c] == nullptr)
                continue;
            Component k{s, static_cast<int32_t>(c), static_cast<double>(st->counts[c]), {}, {}, {}};
            // The observations lie around the current mean; the transform
            // maps the base mean onto them.
            const uint8_t* current = AM_GetComponentMean(am, s, static_cast<int32_t>(c));
            k.o.resize(static_cast<size_t>(dim));
            // The stored sums are deviations from the current mean, so n times that mean turns
            // them back into a sum of observations. The current mean must be used here even when a
            // base mean is kept: with n = 4, S = 8, a current mean of 100 and a base of 90, o is
            // 408 and m is 90, so the fit learns the whole step from 90 to 102.
            for (int32_t d = 0; d < dim; ++d)
                k.o[static_cast<size_t>(d)] = st->sums[c][d] + (delta ? 0.0 : k.n * current[d]);
            const uint8_t* m = baseMean(am, s, static_cast<int32_t>(c));
            k.m.assign(m, m + dim);
            invVariancesOf(am, s, static_cast<int32_t>(c), k.v);
            out.push_back(std::move(k));
        }
    }
    return out;
}

// A component's weight for element d under a weight dimension (-1: none)
// or per-dimension weighting.
double weightOf(const Component& k, int32_t weightDim, bool perDim, int32_t d)
{
    // A weight dimension gives one weight to the whole component, whatever d is, and it takes
    // precedence over perDim.
    if (weightDim >= 0)
        return k.v[static_cast<size_t>(weightDim)];
    return perDim ? k.v[static_cast<size_t>(d)] : 1.0;
}

// Every stream's first dimension and the end: the VQ dimension bounds, one
// stream without VQ.
std::vector<int32_t> streamBounds(const AM* am)
{
    std::vector<int32_t> bounds;
    if (am->hasVQ && am->vq.dimensionBounds.data != nullptr && am->vq.codebookSize > 0) {
        const auto* b = static_cast<const int32_t*>(am->vq.dimensionBounds.data);
        // codebookSize counts the streams here, so codebookSize + 1 bounds are read, the last
        // being the end of the last stream.
        bounds.assign(b, b + am->vq.codebookSize + 1);
    } else {
        bounds = {0, am->featureDim};
    }
    return bounds;
}

// One class's result. A is dim x dim and is applied before b is added; ok tells whether the means
// of the class may be moved with it.
struct Transform {
    bool ok = false;
    Matrix a;
    std::vector<double> b; // padded to whole vectors, zeros past the dimension
};

// Rounds to the nearest integer with halves going away from zero, so 2.5 gives 3 and -2.5 gives
// -3, and changing the sign of the input only changes the sign of the result.
int64_t roundAway(double v)
{
    return static_cast<int64_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

// Rows of a scatter: for each component k a coefficient per output row i
// (coef[k * dim + i]) and the row it scales (rows[k * stride ..], padded
// with zeros to whole vectors).
struct ScaledRows {
    size_t dim;
    size_t stride;
    size_t count = 0;
    std::vector<double> coef, rows;

    explicit ScaledRows(size_t d, size_t components)
        : dim(d), stride(AM_MLLRPaddedLength(d)), coef(components * d), rows(components * AM_MLLRPaddedLength(d), 0.0)
    {
    }
    // Component k's row, and coefficients w x left (w x left[i] for row i).
    void add(double w, const std::vector<double>& left, const std::vector<double>& right)
    {
        for (size_t i = 0; i < dim; ++i)
            coef[count * dim + i] = w * left[i];
        std::copy(right.begin(), right.end(), rows.begin() + static_cast<std::ptrdiff_t>(count * stride));
        ++count;
    }
};

// sum (dim x dim, row-major) = sum over k of coef_k[i] x row_k, the terms of
// each element in component order. The components go in blocks whose rows
// stay in the first-level cache while every output row takes them; with
// `lower` only the elements on and below the diagonal are summed (a
// symmetric scatter's upper half is mirrored from them afterwards).
void sumScatter(const ScaledRows& r, bool lower, std::vector<double>& sum)
{
    constexpr size_t kBlock = 64;
    const size_t dim = r.dim, stride = r.stride;
    std::vector<double> acc(dim * stride, 0.0);
    // With 130 components the blocks hold 64, 64 and 2 rows. Blocks run in ascending order and add
    // into the same accumulator rows, which keeps the order of terms, and so the floating-point
    // result, that of a plain loop over the components.
    for (size_t k0 = 0; k0 < r.count; k0 += kBlock) {
        const size_t n = std::min(kBlock, r.count - k0);
        for (size_t i = 0; i < dim; ++i)
            AM_MLLRAddScaledRows(acc.data() + i * stride, lower ? i + 1 : dim, r.coef.data() + k0 * dim + i, dim,
                                 r.rows.data() + k0 * stride, stride, n);
    }
    sum.assign(dim * dim, 0.0);
    // The accumulator rows are wider than dim because of the padding, so they are packed into dim
    // columns here. With lower set, the elements above the diagonal stay 0 until mirror fills
    // them, which must happen before the matrix is stored.
    for (size_t i = 0; i < dim; ++i)
        std::copy_n(acc.begin() + static_cast<std::ptrdiff_t>(i * stride), lower ? i + 1 : dim,
                    sum.begin() + static_cast<std::ptrdiff_t>(i * dim));
}

void mirror(std::vector<double>& sum, size_t dim)
{
    for (size_t i = 0; i < dim; ++i)
        for (size_t j = i + 1; j < dim; ++j)
            sum[i * dim + j] = sum[j * dim + i];
}

void store(DVKMatrix* m, const std::vector<double>& sum)
{
    for (int32_t i = 0; i < m->rows; ++i)
        DVKMatrix_SetRow(m, i, sum.data() + static_cast<size_t>(i) * static_cast<size_t>(m->columns));
}

// The weighted average of the component means, per element. An element whose weights add up to
// nothing gets 0 instead of a division by zero. The return value is element 0's total weight, and
// estimate takes a total of 0 or less as no data.
double AM_MLLRClassMean(AM* am, const std::vector<Component>& ks, bool useCounts, int32_t weightDim, bool perDim,
                        double* out)
{
    const int32_t dim = am->featureDim;
    std::vector<double> total(static_cast<size_t>(dim), 0.0);
    std::fill(out, out + dim, 0.0);
    for (const Component& k : ks)
        for (int32_t d = 0; d < dim; ++d) {
            const double w = (useCounts ? k.n : 1.0) * weightOf(k, weightDim, perDim, d);
            out[d] += w * k.m[static_cast<size_t>(d)];
            total[static_cast<size_t>(d)] += w;
        }
    for (int32_t d = 0; d < dim; ++d)
        out[d] = total[static_cast<size_t>(d)] > 0.0 ? out[d] / total[static_cast<size_t>(d)] : 0.0;
    return dim > 0 ? total[0] : 0.0;
}

// The average observation of the class. Since o already sums n observations, only the divisor is
// multiplied by n: o = 210 with n = 2 and o = 90 with n = 1, at weight 1, give 300 / 3 = 100. In
// delta mode o holds only deviations, so this is the average shift.
void AM_MLLRClassObservationMean(AM* am, const std::vector<Component>& ks, int32_t weightDim, bool perDim,
                                 double* out)
{
    const int32_t dim = am->featureDim;
    std::vector<double> total(static_cast<size_t>(dim), 0.0);
    std::fill(out, out + dim, 0.0);
    for (const Component& k : ks)
        for (int32_t d = 0; d < dim; ++d) {
            const double w = weightOf(k, weightDim, perDim, d);
            out[d] += w * k.o[static_cast<size_t>(d)];
            total[static_cast<size_t>(d)] += w * k.n;
        }
    for (int32_t d = 0; d < dim; ++d)
        out[d] = total[static_cast<size_t>(d)] > 0.0 ? out[d] / total[static_cast<size_t>(d)] : 0.0;
}

// G of the ordinary regression: the sum of n e e^T with e = m - mu, in frames. Dividing by
// adaptationValue would cancel in Z G^-1 alone, but it sets the size of the data against the prior
// that estimate may add, so Z must be divided the same way.
void AM_MLLRMeanScatter(AM* am, const std::vector<Component>& ks, const double* mu, int32_t weightDim, DVKMatrix* g)
{
    const int32_t dim = am->featureDim;
    ScaledRows rows(static_cast<size_t>(dim), ks.size());
    std::vector<double> e(static_cast<size_t>(dim));
    for (const Component& k : ks) {
        const double w = k.n * weightOf(k, weightDim, false, 0) / am->adaptationValue;
        for (int32_t d = 0; d < dim; ++d)
            e[static_cast<size_t>(d)] = k.m[static_cast<size_t>(d)] - mu[d];
        rows.add(w, e, e);
    }
    std::vector<double> sum;
    sumScatter(rows, true, sum);
    mirror(sum, static_cast<size_t>(dim));
    store(g, sum);
}

// Z of the regression. Ordinarily element (i, j) sums f[i] e[j], observation by mean; exchanged it
// sums e[i] f[j], which inverse regression needs to pair with a scatter of the observations. There
// is no factor n in the weight, because f = o - n x is already a sum over the n observations.
void AM_MLLRCrossScatter(AM* am, const std::vector<Component>& ks, const double* mu, const double* x,
                         int32_t weightDim, bool exchanged, DVKMatrix* z)
{
    const int32_t dim = am->featureDim;
    ScaledRows rows(static_cast<size_t>(dim), ks.size());
    std::vector<double> f(static_cast<size_t>(dim)), e(static_cast<size_t>(dim));
    for (const Component& k : ks) {
        const double w = weightOf(k, weightDim, false, 0) / am->adaptationValue;
        for (int32_t d = 0; d < dim; ++d) {
            f[static_cast<size_t>(d)] = k.o[static_cast<size_t>(d)] - k.n * x[d];
            e[static_cast<size_t>(d)] = k.m[static_cast<size_t>(d)] - mu[d];
        }
        rows.add(w, exchanged ? e : f, exchanged ? f : e);
    }
    std::vector<double> sum;
    sumScatter(rows, false, sum);
    store(z, sum);
}

// G of inverse regression. A component's average deviation is f / n and it counts n times, so its
// term is n (f / n)(f / n)^T = f f^T / n. This needs n above 0, which classComponents ensures.
void AM_MLLRObservationScatter(AM* am, const std::vector<Component>& ks, const double* x, int32_t weightDim,
                               DVKMatrix* g)
{
    const int32_t dim = am->featureDim;
    DVKMatrix_SetScaledIdentity(g, 0.0);
    std::vector<double> f(static_cast<size_t>(dim));
    for (const Component& k : ks) {
        const double w = weightOf(k, weightDim, false, 0) / am->adaptationValue;
        for (int32_t d = 0; d < dim; ++d)
            f[static_cast<size_t>(d)] = k.o[static_cast<size_t>(d)] - k.n * x[d];
        for (int32_t i = 0; i < dim; ++i)
            for (int32_t j = 0; j < dim; ++j)
                DVKMatrix_AddToElement(g, i, j, w * f[static_cast<size_t>(i)] / k.n * f[static_cast<size_t>(j)]);
    }
}

// A = Z G^-1, b = x - A mu: 1 solved, 0 singular or not finite, -1 out of memory.
// Inverse regression's Z G^-1 maps observations back onto means: A is its
// inverse, so that A m + b still predicts the observations.
int32_t AM_MLLRSolve(AM* am, const DVKMatrix* g, const DVKMatrix* gInverse, const DVKMatrix* z, const double* mu,
                     const double* x, bool inverse, DVKMatrix* a, double* b)
{
    const int32_t dim = am->featureDim;
    Matrix own;
    // A caller that passes no inverse gets a plain one computed here. The local owner is declared
    // outside this block because gInverse points into it until the product has been taken.
    if (gInverse == nullptr) {
        own = square(dim);
        if (!own)
            return -1;
        // Only kDVKMatrixError is passed on as out of memory. Other failures mean that this class
        // has no usable transform, and adaptation goes on with the remaining classes.
        const int32_t inverted = DVKMatrix_Invert(g, own.get());
        if (inverted != kDVKMatrixOk)
            return inverted == kDVKMatrixError ? -1 : 0;
        gInverse = own.get();
    }
    if (inverse) {
        Matrix c = square(dim);
        if (!c)
            return -1;
        DVKMatrix_Multiply(z, gInverse, c.get());
        const int32_t inverted = DVKMatrix_Invert(c.get(), a);
        if (inverted != kDVKMatrixOk)
            return inverted == kDVKMatrixError ? -1 : 0;
    } else {
        DVKMatrix_Multiply(z, gInverse, a);
    }
    std::vector<double> amu(static_cast<size_t>(dim));
    DVKMatrix_MultiplyVector(a, mu, amu.data());
    // Choosing b this way makes the transform carry the class's average mean exactly onto its
    // average observation: A mu + b = x.
    for (int32_t d = 0; d < dim; ++d)
        b[d] = x[d] - amu[static_cast<size_t>(d)];
    for (int32_t i = 0; i < dim; ++i) {
        if (!std::isfinite(b[i]))
            return 0;
        for (int32_t j = 0; j < dim; ++j)
            if (!std::isfinite(DVKMatrix_GetElement(a, i, j)))
                return 0;
    }
    return 1;
}

// Integer statistics: scaled mean deviations in integers, products summed
// exactly, then scaled back into reals.
void integerScatters(const AM* am, const std::vector<Component>& ks, const std::vector<double>& mu,
                     const std::vector<double>& x, int64_t scale, DVKMatrix* g, DVKMatrix* z)
{
    const int32_t dim = am->featureDim;
    std::vector<int64_t> gi(static_cast<size_t>(dim) * static_cast<size_t>(dim), 0), zi(gi.size(), 0);
    std::vector<int64_t> e(static_cast<size_t>(dim)), f(static_cast<size_t>(dim));
    for (const Component& k : ks) {
        const auto n = static_cast<int64_t>(k.n);
        for (int32_t j = 0; j < dim; ++j) {
            const auto J = static_cast<size_t>(j);
            // Both terms are scaled before rounding, so a deviation keeps a fraction. With scale
            // 16, m = 100 and mu = 98.3, e is 1600 - 1573 = 27, which stands for 27 / 16 = 1.6875.
            e[J] = scale * static_cast<int64_t>(k.m[J]) - roundAway(static_cast<double>(scale) * mu[J]);
            f[J] = scale * static_cast<int64_t>(k.o[J]) - n * roundAway(static_cast<double>(scale) * x[J]);
        }
        for (int32_t i = 0; i < dim; ++i)
            for (int32_t j = 0; j < dim; ++j) {
                const size_t at = static_cast<size_t>(i) * static_cast<size_t>(dim) + static_cast<size_t>(j);
                if (j <= i)
                    gi[at] += e[static_cast<size_t>(i)] * (n * e[static_cast<size_t>(j)]);
                zi[at] += f[static_cast<size_t>(i)] * e[static_cast<size_t>(j)];
            }
    }
    // Each product holds two scaled factors, so scale is divided out twice, along with
    // adaptationValue as in the real-valued scatters. Both matrices use the same unit, and only
    // the lower half of G is summed, its mirror being written with it.
    const double unit = static_cast<double>(am->adaptationValue) * static_cast<double>(scale) * static_cast<double>(scale);
    for (int32_t i = 0; i < dim; ++i)
        for (int32_t j = 0; j < dim; ++j) {
            const size_t at = static_cast<size_t>(i) * static_cast<size_t>(dim) + static_cast<size_t>(j);
            if (j <= i) {
                const double v = static_cast<double>(gi[at]) / unit;
                DVKMatrix_SetElement(g, i, j, v);
                DVKMatrix_SetElement(g, j, i, v);
            }
            DVKMatrix_SetElement(z, i, j, static_cast<double>(zi[at]) / unit);
        }
}

// One class's transform over all rows (weightDim -1) or the rows solved
// under one weight dimension: 1 made, 0 none (too little or singular data),
// -1 out of memory.
int32_t estimate(AM* am, const std::vector<Component>& ks, int32_t weightDim, bool withPrior, Transform& out)
{
    const int32_t dim = am->featureDim;
    const bool inverse = am->mllr.value4 != 0;
    const bool perDim = inverse && weightDim >= 0;
    std::vector<double> mu(static_cast<size_t>(dim)), x(static_cast<size_t>(dim));
    if (AM_MLLRClassMean(am, ks, true, weightDim, perDim, mu.data()) <= 0.0)
        return 0;
    AM_MLLRClassObservationMean(am, ks, weightDim, perDim, x.data());
    Matrix g = square(dim), z = square(dim);
    if (!g || !z)
        return -1;
    const int64_t integerScale = BrevitParam_Word(kBrevitParamMllrIntegerScale);
    // The integer path has neither weights nor the exchanged scatters, so inverse regression and
    // row-by-row solving stay in reals even when integer statistics are switched on.
    if (BrevitParam_Word(kBrevitParamAdaptIntegerStats) != 0 && !inverse && weightDim < 0) {
        // Scale 0 leaves nothing to divide by: no transform.
        if (integerScale == 0)
            return 0;
        integerScatters(am, ks, mu, x, integerScale, g.get(), z.get());
    } else if (inverse) {
        AM_MLLRObservationScatter(am, ks, x.data(), weightDim, g.get());
        AM_MLLRCrossScatter(am, ks, mu.data(), x.data(), weightDim, true, z.get());
    } else {
        AM_MLLRMeanScatter(am, ks, mu.data(), weightDim, g.get());
        AM_MLLRCrossScatter(am, ks, mu.data(), x.data(), weightDim, false, z.get());
    }
    // The prior adds the same matrix s P to G and Z, which draws A toward the identity: in one
    // dimension, G = 10 and Z = 20 give A = 2, and with s P = 10 they give 30 / 20 = 1.5. The less
    // data a class has, the stronger the pull.
    if (withPrior && am->mllr.flags[0]) {
        const double den = am->mllr.values[1];
        if (den == 0.0)
            return 0;
        Matrix p = square(dim);
        if (!p)
            return -1;
        double s = am->mllr.values[0] / den;
        if (am->mllr.flags[2]) {
            DVKMatrix_SetScaledIdentity(p.get(), 1.0);
        } else {
            // The scatter of the class's means around their plain average.
            std::vector<double> avg(static_cast<size_t>(dim), 0.0);
            for (const Component& k : ks)
                for (int32_t d = 0; d < dim; ++d)
                    avg[static_cast<size_t>(d)] += k.m[static_cast<size_t>(d)] / static_cast<double>(ks.size());
            std::vector<double> e(static_cast<size_t>(dim));
            ScaledRows rows(static_cast<size_t>(dim), ks.size());
            for (const Component& k : ks) {
                for (int32_t d = 0; d < dim; ++d)
                    e[static_cast<size_t>(d)] = k.m[static_cast<size_t>(d)] - avg[static_cast<size_t>(d)];
                rows.add(1.0, e, e);
            }
            std::vector<double> sum;
            sumScatter(rows, true, sum);
            mirror(sum, static_cast<size_t>(dim));
            store(p.get(), sum);
            // P was summed over all components with weight 1, so dividing by their number makes it
            // an average, and the strength of the prior does not grow with the size of the class.
            s /= static_cast<double>(ks.size());
        }
        DVKMatrix_AddScaled(g.get(), s, p.get(), g.get());
        DVKMatrix_AddScaled(z.get(), s, p.get(), z.get());
    }
    // Masking follows the prior so that the prior's terms between streams are cleared too. Both
    // matrices are then block-diagonal, and so is A: an element of one stream is predicted only
    // from means of the same stream.
    if (withPrior && BrevitParam_Word(kBrevitParamSaveModelStates) != 0) {
        AM_MLLRBlockMask(am, g.get());
        AM_MLLRBlockMask(am, z.get());
    }
    // Left empty unless the pseudo-inverse is switched on; the null pointer then tells
    // AM_MLLRSolve to invert G itself.
    Matrix inv;
    if (BrevitParam_Word(kBrevitParamMllrPseudoInverse) != 0) {
        inv = square(dim);
        if (!inv)
            return -1;
        if (!AM_MLLRPseudoInverse(am, g.get(), inv.get()))
            return 0;
    }
    out.a = square(dim);
    out.b.assign(AM_MLLRPaddedLength(static_cast<size_t>(dim)), 0.0);
    if (!out.a)
        return -1;
    const int32_t solved = AM_MLLRSolve(am, g.get(), inv.get(), z.get(), mu.data(), x.data(), inverse, out.a.get(),
                                      out.b.data());
    out.ok = solved == 1;
    return solved;
}

// Returns 1, 0 or -1 with the same meaning as estimate, after checking that the class has enough
// components and frames.
int32_t estimateClass(AM* am, int32_t cls, Transform& out)
{
    const std::vector<Component> ks = classComponents(am, cls);
    // Deviations from a weighted average are linearly dependent, so K components give G a rank of
    // at most K - 1. With 39 parameters per row, 39 components are refused and 40 are the least
    // accepted.
    if (static_cast<int32_t>(ks.size()) <= AM_MLLRParametersPerRow(am))
        return 0;
    if (AM_MLLRClassOccupancy(am, cls, 1, 0) < static_cast<double>(BrevitParam_Word(kBrevitParamMllrMinFrames)))
        return 0;
    if (BrevitParam_Word(kBrevitParamAdaptRowByRow) == 0)
        return estimate(am, ks, -1, true, out);
    const int32_t dim = am->featureDim;
    out.a = square(dim);
    out.b.assign(AM_MLLRPaddedLength(static_cast<size_t>(dim)), 0.0);
    if (!out.a)
        return -1;
    for (int32_t d = 0; d < dim; ++d) {
        Transform row;
        // Row d is fitted with each component weighted by its inverse variance of element d, so a
        // full system is solved for every d and just row d and b[d] are kept. Neither the prior
        // nor the stream mask takes part here.
        const int32_t made = estimate(am, ks, d, false, row);
        if (made < 0)
            return -1;
        out.ok = made == 1;
        if (!out.ok)
            continue;
        for (int32_t j = 0; j < dim; ++j)
            DVKMatrix_SetElement(out.a.get(), d, j, DVKMatrix_GetElement(row.a.get(), d, j));
        out.b[static_cast<size_t>(d)] = row.b[static_cast<size_t>(d)];
    }
    return out.ok ? 1 : 0;
}

// Moves the component onto its transformed mean: statistics follow it,
// rebased with a fresh prior when MAP runs after, kept otherwise.
void replaceMean(AM* am, int32_t state, int32_t component, const uint8_t* moved, bool mapFollows,
                 std::vector<uint8_t>& old)
{
    // The old mean is copied out before it is overwritten, because moving the statistics takes
    // both means. The sums are deviations from the mean, so a mean changed without them would
    // shift the observations they stand for. The caller passes the buffer so that it is reused
    // from component to component.
    old.resize(static_cast<size_t>(am->featureDim));
    std::memcpy(old.data(), AM_GetComponentMean(am, state, component), old.size());
    if (mapFollows)
        AM_RebaseAccumulator(am, moved, state, component);
    else
        AM_AMFMoveStatistics(am, state, component, old.data(), moved);
    AM_PutComponentMean(am, state, component, moved);
}

} // namespace

// The class of a state, or -2 when there is no table or the state lies outside it. With flags[1]
// set the table needs only two entries: state 0 reads entry 0 and every other state reads entry 1.
// Entries are signed, and AM_MLLRAdaptPriv gives -1 and -3 a meaning of their own.
int32_t AM_MLLRClassOf(const AM* am, int32_t state)
{
    const auto* table = static_cast<const int8_t*>(am->mllr.classes.data);
    if (table == nullptr || state < 0)
        return -2;
    const uint32_t at = am->mllr.flags[1] ? (state == 0 ? 0u : 1u) : static_cast<uint32_t>(state);
    return at < am->mllr.classes.count ? table[at] : -2;
}

// Measures a class in one of two ways. With countFrames it returns frames, so counts of 320 and
// 160 at an adaptationValue of 16 give 30, and an adaptationValue of 0 gives 0. Otherwise it
// returns a number of components, leaving out those with a zero count when skipEmpty is set.
double AM_MLLRClassOccupancy(AM* am, int32_t cls, int32_t countFrames, int32_t skipEmpty)
{
    const AMFAccumulators* acc = am->amf;
    if (acc == nullptr)
        return 0.0;
    double total = 0.0;
    const int32_t states = std::min<int32_t>(am->numStates, static_cast<int32_t>(acc->stateCount));
    for (int32_t s = 0; s < states; ++s) {
        const AMFStateAccumulator* st = acc->states[s];
        if (st == nullptr || AM_MLLRClassOf(am, s) != cls)
            continue;
        for (uint32_t c = 0; c < st->componentCount; ++c) {
            if (countFrames)
                total += st->counts[c];
            else if (!skipEmpty || st->counts[c] != 0)
                total += 1.0;
        }
    }
    return countFrames ? (am->adaptationValue != 0 ? total / am->adaptationValue : 0.0) : total;
}

// The number that the component count of a class must exceed. Without the stream mask it is the
// dimension. With it, two streams of 13 in 26 dimensions give 1 + (144 + 144) / 26 = 12 in integer
// division, so smaller classes qualify.
int32_t AM_MLLRParametersPerRow(const AM* am)
{
    const int32_t dim = am->featureDim;
    if (BrevitParam_Word(kBrevitParamSaveModelStates) == 0 || dim < 1)
        return dim;
    const std::vector<int32_t> bounds = streamBounds(am);
    int64_t sum = 0;
    for (size_t s = 0; s + 1 < bounds.size(); ++s) {
        const int64_t width = bounds[s + 1] - bounds[s];
        sum += (width - 1) * (width - 1);
    }
    return static_cast<int32_t>(1 + sum / dim);
}

// Inverts g through its eigenvectors, summing v v^T / l over the eigenvalues l that are large
// enough, so directions the data barely covers are dropped instead of blown up. It returns 0 when
// the decomposition cannot be had.
int32_t AM_MLLRPseudoInverse(const AM* am, const DVKMatrix* g, DVKMatrix* out)
{
    const int32_t dim = am->featureDim;
    Matrix v = square(dim);
    std::vector<double> lambda(static_cast<size_t>(std::max(dim, 1)));
    if (!v || !DVKMatrix_DiagonalizeSymmetric(g, lambda.data(), v.get()))
        return 0;
    // The floor is relative to lambda[0], which is taken as the largest eigenvalue. With a floor
    // parameter of 0.01 and eigenvalues 200, 50 and 1 the floor is 2, and the third is dropped.
    // The separate test for 0 below prevents a division by zero when the floor itself is 0.
    const double floor = AM_ParamReal(kBrevitParamMllrEigenFloor) * (dim > 0 ? lambda[0] : 0.0);
    DVKMatrix_SetScaledIdentity(out, 0.0);
    for (int32_t k = 0; k < dim; ++k) {
        const double l = lambda[static_cast<size_t>(k)];
        if (l < floor || l == 0.0)
            continue;
        for (int32_t i = 0; i < dim; ++i)
            for (int32_t j = 0; j < dim; ++j)
                DVKMatrix_AddToElement(out, i, j,
                                       DVKMatrix_GetElement(v.get(), i, k) * DVKMatrix_GetElement(v.get(), j, k) / l);
    }
    return 1;
}

// Clears the elements that link two different streams; with a single stream nothing changes.
void AM_MLLRBlockMask(const AM* am, DVKMatrix* m)
{
    const std::vector<int32_t> bounds = streamBounds(am);
    const auto streamOf = [&](int32_t d) {
        size_t s = 0;
        // The search stops at the last stream, so a dimension at or past its start belongs to it.
        // With bounds 0, 13, 26, dimension 12 is in stream 0 and dimension 13 in stream 1.
        while (s + 2 < bounds.size() && d >= bounds[s + 1])
            ++s;
        return s;
    };
    for (int32_t i = 0; i < m->rows; ++i)
        for (int32_t j = 0; j < m->columns; ++j)
            if (streamOf(i) != streamOf(j))
                DVKMatrix_SetElement(m, i, j, 0.0);
}

// Adds one byte vector to running weighted sums. Where varianceSums is given it collects the
// matching weights, so dividing the two yields a weighted average: weight 2, inverse variance 3
// and byte 100 add 600 and 6. A null invVariances counts as 1 throughout.
void AM_MLLRAccumulateVector(int32_t dim, double weight, double* sums, const uint8_t* bytes,
                             const double* invVariances, double* varianceSums)
{
    for (int32_t d = 0; d < dim; ++d) {
        const double v = invVariances != nullptr ? invVariances[d] : 1.0;
        sums[d] += weight * v * bytes[d];
        if (varianceSums != nullptr)
            varianceSums[d] += weight * v;
    }
}

namespace {

// y = A m from A's columns, each padded to whole vectors (each element's
// terms add in column order, as a row-by-row product adds them).
void applyColumns(const std::vector<double>& at, const std::vector<double>& m, size_t dim, std::vector<double>& y)
{
    std::fill(y.begin(), y.end(), 0.0);
    AM_MLLRAddScaledRows(y.data(), dim, m.data(), 1, at.data(), AM_MLLRPaddedLength(dim), dim);
}

// Estimation of every class's transform and its application to the means.
int32_t AM_MLLRAdaptPriv(AM* am, AMFAccumulators* acc)
{
    const int32_t classes = std::max(am->mllr.values[2], 0);
    const int32_t dim = am->featureDim;
    if (!keepBaseMeans(am, acc))
        return 0;
    // All transforms are finished before the first mean moves, so running out of memory during
    // estimation returns with the means and statistics unchanged.
    std::vector<Transform> transforms(static_cast<size_t>(classes));
    bool all = classes > 0;
    for (int32_t c = 0; c < classes; ++c) {
        // A count unit of 0 leaves no frames to estimate from.
        const int32_t made = am->adaptationValue != 0 ? estimateClass(am, c, transforms[static_cast<size_t>(c)]) : 0;
        if (made < 0)
            return 0;
        transforms[static_cast<size_t>(c)].ok = made == 1;
        all = all && made == 1;
    }
    const bool fixed = BrevitParam_Word(kBrevitParamAdaptFixedPoint) != 0;
    const bool delta = BrevitParam_Word(kBrevitParamMllrDelta) != 0;
    const bool mapFollows = acc->mapAfterMLLR != 0;
    // Q20 copies of every transform; any out of range applies nothing.
    std::vector<std::vector<int64_t>> aq(static_cast<size_t>(classes)), bq(static_cast<size_t>(classes));
    bool saturated = false;
    if (fixed) {
        // Compared before the conversion: a value past the 64-bit range
        // must saturate too, not overflow the cast.
        const auto q20 = [&](double v) {
            // 1.5 becomes 1572864. The limit of 2^30 equals 1024.0, and a single element of A or b
            // beyond it, in any class, sets the shared flag that holds back the whole update, the
            // MAP states included.
            const double q = std::trunc(v * 1048576.0 + 0.5);
            if (q > 1073741824.0 || q < -1073741824.0) {
                saturated = true;
                return q > 0 ? int64_t{0x40000000} : -int64_t{0x40000000};
            }
            return static_cast<int64_t>(q);
        };
        for (int32_t c = 0; c < classes; ++c) {
            const Transform& t = transforms[static_cast<size_t>(c)];
            if (!t.ok)
                continue;
            for (int32_t i = 0; i < dim; ++i) {
                for (int32_t j = 0; j < dim; ++j)
                    aq[static_cast<size_t>(c)].push_back(q20(DVKMatrix_GetElement(t.a.get(), i, j)));
                bq[static_cast<size_t>(c)].push_back(q20(t.b[static_cast<size_t>(i)]));
            }
        }
    }
    // Each transform by columns: y += A[., j] m[j] runs over contiguous rows.
    std::vector<std::vector<double>> columns(static_cast<size_t>(classes));
    for (int32_t c = 0; c < classes && !fixed; ++c) {
        const Transform& t = transforms[static_cast<size_t>(c)];
        if (!t.ok)
            continue;
        std::vector<double>& at = columns[static_cast<size_t>(c)];
        const size_t stride = AM_MLLRPaddedLength(static_cast<size_t>(dim));
        at.assign(static_cast<size_t>(dim) * stride, 0.0);
        for (int32_t i = 0; i < dim; ++i)
            for (int32_t j = 0; j < dim; ++j)
                at[static_cast<size_t>(j) * stride + static_cast<size_t>(i)] = DVKMatrix_GetElement(t.a.get(), i, j);
    }
    if (!(fixed && saturated)) {
        const int32_t lo = fixed ? am->minConverted : am->lowFeature;
        // The upper limit is raised to at least the lower one because std::clamp is undefined when
        // its bounds are reversed.
        const int32_t hi = std::max<int32_t>(lo, fixed ? am->maxConverted : am->highFeature);
        // Padded to whole vectors, as the row sums and the rounding read them.
        std::vector<double> m(AM_MLLRPaddedLength(static_cast<size_t>(dim))), y(m.size());
        std::vector<uint8_t> moved(static_cast<size_t>(dim)), old;
        for (int32_t s = 0; s < am->numStates; ++s) {
            const int32_t cls = AM_MLLRClassOf(am, s);
            // These two classes take no transform and go through the MAP update. Other negative
            // classes, such as the -2 of a state without a class, leave the state untouched, as
            // does a class whose transform was not made.
            if (cls == -1 || cls == -3) {
                AM_MAPUpdateState(am, s);
                continue;
            }
            if (cls < 0 || cls >= classes || !transforms[static_cast<size_t>(cls)].ok)
                continue;
            const Transform& t = transforms[static_cast<size_t>(cls)];
            for (int32_t k = 0; k < AM_GetNumComponents(am, s); ++k) {
                const uint8_t* mean = baseMean(am, s, k);
                for (int32_t d = 0; d < dim; ++d)
                    m[static_cast<size_t>(d)] = mean[d];
                if (fixed) {
                    for (int32_t d = 0; d < dim; ++d) {
                        int64_t v = bq[static_cast<size_t>(cls)][static_cast<size_t>(d)];
                        for (int32_t j = 0; j < dim; ++j)
                            v += aq[static_cast<size_t>(cls)][static_cast<size_t>(d) * static_cast<size_t>(dim) +
                                                              static_cast<size_t>(j)] *
                                 static_cast<int64_t>(m[static_cast<size_t>(j)]);
                        // In delta mode the transform predicts a shift, so the mean itself is
                        // added in Q20.
                        if (delta)
                            v += static_cast<int64_t>(m[static_cast<size_t>(d)]) << 20;
                        // Adding 0x80000, which is 0.5 in Q20, rounds to nearest, and negative
                        // sums become 0 before the shift. With A = 0.5, m = 101 and b = 10 the sum
                        // is 60.5 in Q20 and r is 61.
                        const int64_t r = std::max<int64_t>(0, v + 0x80000) >> 20;
                        moved[static_cast<size_t>(d)] = static_cast<uint8_t>(std::clamp<int64_t>(r, lo, hi));
                    }
                } else {
                    applyColumns(columns[static_cast<size_t>(cls)], m, static_cast<size_t>(dim), y);
                    // y holds only A m up to this point; b, and the mean itself in delta mode, are
                    // handed over here together with the limits.
                    AM_MLLRRoundMean(y.data(), t.b.data(), delta ? m.data() : nullptr, lo, hi, moved.data(),
                                     static_cast<size_t>(dim));
                }
                replaceMean(am, s, k, moved.data(), mapFollows, old);
            }
            // Done once per state, after its last component has moved.
            if (am->innerProduct)
                AM_ComputeStateCompanions(am, s);
        }
    }
    // The flag is set only on the real-valued path and only when every class got a transform. One
    // class with too little data leaves it 0, although the means of the other classes have moved.
    am->mllr.applied = fixed ? 0 : (all ? 1 : 0);
    if (am->mllr.applied)
        AM_PointAtAdaptedCopies(am);
    return 1;
}

} // namespace

// Puts the kept means back, the statistics following each move. It does nothing when none were
// kept, as in delta mode. The kept table stays in place, so a later adaptation of the same set
// starts from the same means.
void AM_MLLRRestoreBase(AM* am)
{
    const AMFAccumulators* acc = am->amf;
    if (acc == nullptr || acc->mllrBase == nullptr)
        return;
    std::vector<uint8_t> old;
    for (int32_t s = 0; s < am->numStates; ++s) {
        for (int32_t k = 0; k < AM_GetNumComponents(am, s); ++k)
            replaceMean(am, s, k, baseMean(am, s, k), false, old);
        if (am->innerProduct)
            AM_ComputeStateCompanions(am, s);
    }
    am->mllr.applied = acc->mllrBaseApplied;
}

// Without accumulators there is nothing to adapt, and that counts as success; 0 is returned when
// memory runs out.
int32_t AM_MLLRAdapt(AM* am)
{
    return am->amf == nullptr ? 1 : AM_MLLRAdaptPriv(am, am->amf);
}

// A checksum of the settings and of the class assignment. Each state's class goes in as
// AM_MLLRClassOf resolves it, so two tables that assign the same classes add the same values. The
// order of the fields is part of the result, and rearranging them would change the checksum of an
// unchanged configuration.
uint32_t AM_MLLRComputeCRC(const AM* am)
{
    uint32_t crc = 0xFFFFFFFFu;
    const AMMllr& m = am->mllr;
    for (int32_t w : {m.values[2], m.values[0], m.values[1], m.flags[0], m.flags[2], m.extraCount})
        crc = DVKCrc_AddInt(static_cast<uint32_t>(w), crc);
    for (int32_t s = 0; s < am->numStates; ++s)
        crc = DVKCrc_AddInt(static_cast<uint32_t>(AM_MLLRClassOf(am, s)), crc);
    if (m.extraCount != 0 && m.extra.data != nullptr)
        crc = DVKCrc_AddArray(m.extra.data, 4, static_cast<int32_t>(m.extra.count), crc);
    return crc;
}
