// Analysis of 8 kHz speech at the voice's frame shift: F0 with voicing by
// normalised autocorrelation, the spectral envelope as band log-amplitudes
// over the vocoder's bands (power averaged over one harmonic spacing, so
// voiced frames show no harmonic ripple), and the cepstrum the vocoder's
// own transform turns back into those bands (least squares through the
// measured map).
#pragma once

#include <cstdint>
#include <vector>

struct AnalysisSettings {
    int32_t hop = 40;          // samples a frame
    double f0Min = 100, f0Max = 400;
    int32_t bands = 32;        // of equal width up to 4 kHz
};

struct AnalysedSpeech {
    std::vector<double> logF0;                 // a frame: natural log of F0, 0 when unvoiced
    std::vector<std::vector<double>> bands;    // a frame: band log-amplitudes
};

AnalysedSpeech analyse(const std::vector<int16_t>& samples, const AnalysisSettings& settings);

// Least squares from band log-amplitudes to the cepstrum through a
// bands x order map (row-major).
class CepstrumFit {
public:
    CepstrumFit(const std::vector<double>& matrix, int32_t bands, int32_t order);
    std::vector<double> fit(const std::vector<double>& logBands) const;

private:
    int32_t m_bands, m_order;
    std::vector<double> m_pinv;   // order x bands
};
