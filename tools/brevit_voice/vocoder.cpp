/*
 * Builds the settings of the fixed-point vocoder and runs the engine's own code on them. The
 * constructor passes the model through a scratch archive and keeps three engine objects that the
 * destructor frees; the other methods need them, so ok() must be checked first. Callers work in
 * natural units, which become integers with q fraction bits on the way in. measureMatrix rests
 * wholly on logSpectrum, while speak drives the generator frame by frame.
 */
#include "tools/brevit_voice/vocoder.h"

#include "core/brevit/runtime/dvk_tar.h"
#include "core/brevit/synthesis/cep_ifft.h"
#include "core/brevit/synthesis/cep_spectrum_fft.h"
#include "core/brevit/synthesis/cep_to_sample.h"

#include <cmath>
#include <filesystem>

CepModelSpec voiceVocoderSpec(int32_t order, int32_t hop)
{
    CepModelSpec s;
    s.rate = 8000;
    s.hop = hop;
    s.frame = 256;
    s.transform = 32;
    s.maxOrder = 7;
    s.ifftOrder = 7;
    s.cepLength = order;
    s.fftShift = 10;
    s.q = 12;
    s.subFrames = 1;
    // The analysis measures the spectrum as it is: no emphasis to undo.
    s.deemphasis = 0;
    s.levelBase = 0;
    s.levelSlope = 256;
    s.tilt = 0;
    // Voiced frames turn to noise above 2.75 kHz (type 1); type 2 (voiced
    // fricatives) above 500 Hz.
    s.start1 = 88;
    // Bins are 8000 / 256 = 31.25 Hz wide, so start1 is 2750 Hz, end1 3750 Hz, and the type 2 pair
    // 500 and 1500 Hz.
    s.end1 = 120;
    s.start2 = 16;
    s.end2 = 48;
    return s;
}

Vocoder::Vocoder(const CepModel& model, const std::string& workDir) : m_model(model)
{
    const std::string path = workDir + "/vocoder.bin";
    DVKTar* tar = DVKTar_OpenForWrite(path.c_str());
    const bool written = tar != nullptr && CepModel_WriteTo(tar, model, nullptr);
    // The archive is closed before it is read back, and after a failed write too; with no tar the
    // test stops before the close.
    if (tar == nullptr || DVKTar_Close(tar) != 0 || !written)
        return;
    tar = DVKTar_OpenForRead(path.c_str());
    if (tar == nullptr)
        return;
    m_spec = CepSpecFFT_LoadFromBinFile(tar, nullptr);
    m_ifft = CepIFFT_LoadFromBinFile(tar, nullptr);
    m_generator = CepToSample_LoadFromBinFile(tar, nullptr);
    DVKTar_Close(tar);
    // ok() looks at the spectrum and the generator only, so dropping the spectrum makes a missing
    // inverse transform count as a failure.
    if (m_ifft == nullptr) {
        CepSpecFFT_Delete(m_spec);
        m_spec = nullptr;
    }
}

Vocoder::~Vocoder()
{
    CepSpecFFT_Delete(m_spec);
    CepIFFT_Delete(m_ifft);
    if (m_generator != nullptr)
        CepToSample_Delete(m_generator);
}

std::vector<double> Vocoder::logSpectrum(const std::vector<double>& cepstrum) const
{
    std::vector<int32_t> c(static_cast<size_t>(m_model.dc), 0);
    // Scales by 2^q: with q = 12, 0.5 becomes 2048. Coefficients beyond the model's order are
    // ignored and missing ones stay zero.
    for (size_t k = 0; k < c.size() && k < cepstrum.size(); ++k)
        c[k] = static_cast<int32_t>(std::lround(std::ldexp(cepstrum[k], m_model.q)));
    std::vector<int16_t> out(static_cast<size_t>(std::max(m_model.nb, 2 * m_model.nb)), 0);
    CepSpecFFT_Cepstrum(m_spec, m_ifft, 0, m_model.q, c.data(), out.data());
    std::vector<double> y(static_cast<size_t>(m_model.nb));
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = out[i] / 2048.0;
    return y;
}

std::vector<double> Vocoder::measureMatrix() const
{
    const size_t B = static_cast<size_t>(m_model.nb), D = static_cast<size_t>(m_model.dc);
    std::vector<double> m(B * D);
    // A step large enough that the 11-bit rounding of the output is small.
    const double step = 2.0;
    for (size_t j = 0; j < D; ++j) {
        std::vector<double> plus(D, 0.0), minus(D, 0.0);
        plus[j] = step;
        minus[j] = -step;
        const std::vector<double> a = logSpectrum(plus), b = logSpectrum(minus);
        // A central difference: a constant offset cancels, and one output unit of 1/2048 weighs
        // only 1/8192 after the division by 4.
        for (size_t i = 0; i < B; ++i)
            m[i * D + j] = (a[i] - b[i]) / (2 * step);
    }
    return m;
}

std::vector<int16_t> Vocoder::speak(const std::vector<std::vector<double>>& cepstra, const std::vector<double>& logF0)
{
    std::vector<int16_t> pcm;
    if (CepToSample_StartUtterance(m_generator, m_model.rate, 0) == 0)
        return pcm;
    std::vector<int16_t> block(static_cast<size_t>(m_model.hop));
    std::vector<int32_t> c(static_cast<size_t>(m_model.dc));
    for (size_t t = 0; t < cepstra.size(); ++t) {
        for (size_t k = 0; k < c.size(); ++k)
            c[k] = k < cepstra[t].size() ? static_cast<int32_t>(std::lround(std::ldexp(cepstra[t][k], m_model.q))) : 0;
        const bool voiced = logF0[t] > 0;
        // At q = 12 a pitch of 100 Hz, ln 100 = 4.60517, becomes 18863. logF0 needs an entry for
        // each cepstrum frame.
        const int32_t pitch = voiced ? static_cast<int32_t>(std::lround(std::ldexp(logF0[t], m_model.q))) : 0;
        const int32_t n = CepToSample_GeneratePCM(m_generator, pitch, c.data(), voiced ? 1 : 0,
                                                  static_cast<int32_t>(block.size()), block.data());
        pcm.insert(pcm.end(), block.begin(), block.begin() + n);
    }
    return pcm;
}
