/*
 * Turns 8 kHz samples into a log F0 and band log-amplitudes a frame, and fits cepstra to such
 * bands. analyse works in passes because each needs results of the one before: voicing is judged
 * against the loudest frame of the recording, F0 is smoothed over voiced neighbours, and the
 * spectrum is averaged over a width set by that F0. CepstrumFit stands apart: its constructor
 * solves the least squares once, and fit is then a plain matrix product.
 */
#include "tools/brevit_voice/analysis.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kWindow = 256;   // samples of the spectral window (32 ms)

// Samples outside the recording read as zero, so windows may hang over either end.
double at(const std::vector<int16_t>& x, int64_t i)
{
    return i >= 0 && i < static_cast<int64_t>(x.size()) ? x[static_cast<size_t>(i)] : 0.0;
}

// Normalised autocorrelation peak around a centre: the period (samples,
// fractional) and its strength.
void pitchAt(const std::vector<int16_t>& x, int64_t centre, int32_t minLag, int32_t maxLag, double& period,
             double& strength)
{
    // Two stretches of n samples are compared at each lag. For maxLag = 80, half is 160, n is 240
    // and the buffer holds 400, enough for the largest index, 239 + 81 = 320.
    const int32_t half = std::max<int32_t>(160, maxLag + 40);
    std::vector<double> w(static_cast<size_t>(2 * half + maxLag));
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = at(x, centre - half + static_cast<int64_t>(i));
    const size_t n = static_cast<size_t>(2 * half - maxLag);
    std::vector<double> r(static_cast<size_t>(maxLag + 2), 0.0);
    double e0 = 0;
    for (size_t i = 0; i < n; ++i)
        e0 += w[i] * w[i];
    // One lag beyond each limit is computed because the parabola below needs both neighbours of
    // the best lag; minLag must therefore be at least 1.
    for (int32_t lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double xy = 0, e1 = 0;
        for (size_t i = 0; i < n; ++i) {
            xy += w[i] * w[i + static_cast<size_t>(lag)];
            e1 += w[i + static_cast<size_t>(lag)] * w[i + static_cast<size_t>(lag)];
        }
        // Dividing by the energies of both stretches keeps the value within -1 to 1 whatever the
        // loudness; silence gives 0.
        r[static_cast<size_t>(std::min(lag, maxLag + 1))] = e0 > 0 && e1 > 0 ? xy / std::sqrt(e0 * e1) : 0.0;
    }
    int32_t best = minLag;
    for (int32_t lag = minLag; lag <= maxLag; ++lag)
        if (r[static_cast<size_t>(lag)] > r[static_cast<size_t>(best)])
            best = lag;
    // Prefer the shortest lag that is nearly as strong (no octave drops).
    for (int32_t div = 3; div >= 2; --div) {
        // A third, then a half, of the best lag, rounded and tried one lag to either side. With a
        // true period of 40 and the peak at 80, lags 26 to 28 fail and 39 to 41 find it. A lag
        // accepted at a third is itself halved next.
        const int32_t sub = (best + div / 2) / div;
        if (sub >= minLag)
            for (int32_t lag = std::max(minLag, sub - 1); lag <= std::min(maxLag, sub + 1); ++lag)
                if (r[static_cast<size_t>(lag)] > 0.9 * r[static_cast<size_t>(best)]) {
                    best = lag;
                    break;
                }
    }
    const double a = r[static_cast<size_t>(best - 1)], b = r[static_cast<size_t>(best)],
                 c = r[static_cast<size_t>(best + 1)];
    const double denom = a - 2 * b + c;
    // The top of the parabola through the three points: 0.8, 0.9, 0.85 shift the lag by 0.17. The
    // shift is held to half a sample, and is 0 where the points form no peak.
    period = best + (denom < 0 ? std::clamp(0.5 * (a - c) / denom, -0.5, 0.5) : 0.0);
    strength = b;
}

} // namespace

AnalysedSpeech analyse(const std::vector<int16_t>& x, const AnalysisSettings& s)
{
    AnalysedSpeech out;
    const int64_t frames = static_cast<int64_t>(x.size()) / s.hop;
    // Rounded outwards so that both limits stay in reach: 100 to 400 Hz gives lags 20 to 80.
    const int32_t minLag = static_cast<int32_t>(std::floor(8000.0 / s.f0Max));
    const int32_t maxLag = static_cast<int32_t>(std::ceil(8000.0 / s.f0Min));
    std::vector<double> energy(static_cast<size_t>(frames)), period(static_cast<size_t>(frames)),
        strength(static_cast<size_t>(frames));
    // Starting at 1 rather than 0 keeps the voicing threshold above zero for a silent recording.
    double peak = 1;
    for (int64_t t = 0; t < frames; ++t) {
        const int64_t centre = t * s.hop + s.hop / 2;
        double e = 0;
        for (int64_t i = centre - 100; i < centre + 100; ++i)
            e += at(x, i) * at(x, i);
        energy[static_cast<size_t>(t)] = e / 200;
        peak = std::max(peak, e / 200);
        pitchAt(x, centre, minLag, maxLag, period[static_cast<size_t>(t)], strength[static_cast<size_t>(t)]);
    }
    // Voiced: a strong periodicity in a frame no quieter than 45 dB below
    // the loudest; runs shorter than three frames are dropped.
    std::vector<int> voiced(static_cast<size_t>(frames));
    for (size_t t = 0; t < voiced.size(); ++t)
        voiced[t] = strength[t] > 0.55 && energy[t] > peak * 3e-5;
    for (size_t t = 0; t < voiced.size();) {
        size_t e = t;
        while (e < voiced.size() && voiced[e] == voiced[t])
            ++e;
        if (voiced[t] && e - t < 3)
            std::fill(voiced.begin() + static_cast<int64_t>(t), voiced.begin() + static_cast<int64_t>(e), 0);
        t = e;
    }
    out.logF0.assign(static_cast<size_t>(frames), 0.0);
    for (size_t t = 0; t < voiced.size(); ++t) {
        if (!voiced[t])
            continue;
        // Median of five periods within the voiced run.
        std::vector<double> p;
        // Unvoiced neighbours are left out. Frame t itself is voiced, so p is not empty; with an
        // even number the upper of the two middle periods is taken.
        for (size_t k = t >= 2 ? t - 2 : 0; k <= t + 2 && k < voiced.size(); ++k)
            if (voiced[k])
                p.push_back(period[k]);
        std::nth_element(p.begin(), p.begin() + static_cast<int64_t>(p.size() / 2), p.end());
        out.logF0[t] = std::log(8000.0 / p[p.size() / 2]);
    }

    // Spectral envelope.
    std::vector<double> window(kWindow), cosTable(kWindow), sinTable(kWindow);
    for (int32_t i = 0; i < kWindow; ++i) {
        window[static_cast<size_t>(i)] = 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / kWindow);
        cosTable[static_cast<size_t>(i)] = std::cos(2 * M_PI * i / kWindow);
        sinTable[static_cast<size_t>(i)] = std::sin(2 * M_PI * i / kWindow);
    }
    double windowPower = 0;
    for (double w : window)
        windowPower += w * w;
    const int32_t bins = kWindow / 2;
    const double binHz = 8000.0 / kWindow;
    std::vector<double> frame(kWindow), power(static_cast<size_t>(bins + 1));
    for (int64_t t = 0; t < frames; ++t) {
        const int64_t start = t * s.hop + s.hop / 2 - kWindow / 2;
        for (int32_t i = 0; i < kWindow; ++i)
            frame[static_cast<size_t>(i)] = at(x, start + i) * window[static_cast<size_t>(i)];
        for (int32_t k = 0; k <= bins; ++k) {
            double re = 0, im = 0;
            for (int32_t i = 0; i < kWindow; ++i) {
                const size_t phase = static_cast<size_t>((k * i) % kWindow);
                re += frame[static_cast<size_t>(i)] * cosTable[phase];
                im -= frame[static_cast<size_t>(i)] * sinTable[phase];
            }
            power[static_cast<size_t>(k)] = (re * re + im * im) / windowPower;
        }
        const double f0 = out.logF0[static_cast<size_t>(t)] > 0 ? std::exp(out.logF0[static_cast<size_t>(t)]) : 0.0;
        // In bins of 31.25 Hz: a 200 Hz voice is averaged over 6.4 bins either side, an unvoiced
        // frame over 2. The lower limit of 1.5 makes sure that bins fall inside, so weight is
        // above zero.
        const double halfWidth = std::max(1.5, f0 > 0 ? f0 / binHz : 2.0);
        std::vector<double> logBands(static_cast<size_t>(s.bands));
        for (int32_t j = 0; j < s.bands; ++j) {
            const double centre = (j + 0.5) * bins / s.bands;
            double sum = 0, weight = 0;
            for (int32_t k = std::max(0, static_cast<int32_t>(std::ceil(centre - halfWidth)));
                 k <= std::min(bins, static_cast<int32_t>(std::floor(centre + halfWidth))); ++k) {
                const double w = 1.0 - std::abs(k - centre) / (halfWidth + 1);
                sum += w * power[static_cast<size_t>(k)];
                weight += w;
            }
            // Half the log of power is the log of amplitude. Adding 1 gives silence 0 instead of
            // minus infinity.
            logBands[static_cast<size_t>(j)] = 0.5 * std::log(sum / weight + 1.0);
        }
        out.bands.push_back(logBands);
    }
    return out;
}

CepstrumFit::CepstrumFit(const std::vector<double>& m, int32_t bands, int32_t order)
    : m_bands(bands), m_order(order), m_pinv(static_cast<size_t>(bands * order))
{
    // (M'M)^-1 M' by Gauss-Jordan on the small normal matrix.
    const size_t D = static_cast<size_t>(order), B = static_cast<size_t>(bands);
    // Each row is 2 * D wide: M'M on the left, the identity on the right. The columns of m must be
    // linearly independent, so order may not exceed bands, or a pivot would be zero.
    std::vector<double> a(D * 2 * D, 0.0);
    for (size_t i = 0; i < D; ++i) {
        for (size_t j = 0; j < D; ++j)
            for (size_t b = 0; b < B; ++b)
                a[i * 2 * D + j] += m[b * D + i] * m[b * D + j];
        a[i * 2 * D + D + i] = 1.0;
    }
    for (size_t c = 0; c < D; ++c) {
        // The row with the largest entry in this column becomes the pivot row, which keeps
        // rounding errors small.
        size_t p = c;
        for (size_t r = c + 1; r < D; ++r)
            if (std::abs(a[r * 2 * D + c]) > std::abs(a[p * 2 * D + c]))
                p = r;
        for (size_t k = 0; k < 2 * D; ++k)
            std::swap(a[c * 2 * D + k], a[p * 2 * D + k]);
        const double pivot = a[c * 2 * D + c];
        for (size_t k = 0; k < 2 * D; ++k)
            a[c * 2 * D + k] /= pivot;
        // Clears the column above and below the pivot, so the left half ends as the identity and
        // the right half as the inverse. f is copied first because the loop overwrites the entry
        // it comes from.
        for (size_t r = 0; r < D; ++r)
            if (r != c) {
                const double f = a[r * 2 * D + c];
                for (size_t k = 0; k < 2 * D; ++k)
                    a[r * 2 * D + k] -= f * a[c * 2 * D + k];
            }
    }
    for (size_t i = 0; i < D; ++i)
        for (size_t b = 0; b < B; ++b) {
            double v = 0;
            for (size_t j = 0; j < D; ++j)
                v += a[i * 2 * D + D + j] * m[b * D + j];
            m_pinv[i * B + b] = v;
        }
}

std::vector<double> CepstrumFit::fit(const std::vector<double>& y) const
{
    std::vector<double> c(static_cast<size_t>(m_order), 0.0);
    for (size_t i = 0; i < c.size(); ++i)
        for (size_t b = 0; b < static_cast<size_t>(m_bands); ++b)
            c[i] += m_pinv[i * static_cast<size_t>(m_bands) + b] * y[b];
    return c;
}
