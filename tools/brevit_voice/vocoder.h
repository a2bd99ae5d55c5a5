// The engine's fixed-point vocoder as the voice writes it for 8 kHz, loaded
// from its own sub-files so the analysis speaks its language: the linear map
// from cepstrum to band log-amplitudes that "bfi0" computes is measured
// through the engine's own code, and copy synthesis runs the engine's
// generator frame by frame.
#pragma once

#include "tests/support/cep_model_writer.h"

#include <cstdint>
#include <string>
#include <vector>

struct CepIFFT;
struct CepSpecFFT;
struct CepToSample;

// 8 kHz, 5 ms hop, 32 ms frame, a 256-point transform, 32 bands of 125 Hz.
CepModelSpec voiceVocoderSpec(int32_t order, int32_t hop);

class Vocoder {
public:
    // Writes the model's sub-files into a scratch archive under workDir and
    // loads them; ok() tells whether it worked.
    Vocoder(const CepModel& model, const std::string& workDir);
    ~Vocoder();
    Vocoder(const Vocoder&) = delete;
    Vocoder& operator=(const Vocoder&) = delete;

    bool ok() const { return m_spec != nullptr && m_generator != nullptr; }
    int32_t bands() const { return m_model.nb; }
    int32_t order() const { return m_model.dc; }
    int32_t q() const { return m_model.q; }
    int32_t hop() const { return m_model.hop; }

    // Band log-amplitudes (natural log) of a cepstrum in natural units.
    std::vector<double> logSpectrum(const std::vector<double>& cepstrum) const;
    // Row-major bands x order: d logSpectrum / d cepstrum, measured.
    std::vector<double> measureMatrix() const;
    // 8 kHz samples of frames (cepstrum, log F0 or 0 when unvoiced).
    std::vector<int16_t> speak(const std::vector<std::vector<double>>& cepstra, const std::vector<double>& logF0);

private:
    CepModel m_model;
    CepSpecFFT* m_spec = nullptr;
    CepIFFT* m_ifft = nullptr;
    CepToSample* m_generator = nullptr;
};
