/*
 * Checks the fixed-point inverse FFT in three ways: against a floating-point reference, between
 * its scalar and four-lane butterflies, and at orders it must refuse. The fixture builds a CepIFFT
 * by hand from a generated model's tables, which lets a test swap twiddles or switch the lanes
 * without going through the loader. One further test does load from an archive, to see when the
 * loader itself turns the lanes on. The transform works in place, so each comparison copies its
 * input or computes its reference first. Clipping is counted in a global that has to be reset
 * before each measured run.
 */
#include "core/brevit/synthesis/cep_fixed.h"
#include "core/brevit/synthesis/cep_ifft.h"
#include "tests/brevit/synthesis/cep_reference.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/cep_model_writer.h"
#include "tests/support/counting_allocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

class InverseFFT : public ::testing::Test {
protected:
    InverseFFT()
    {
        const CepModel m = CepModel_Make({});
        m_real = m.realTwiddles;
        m_butterfly = m.butterfly;
        // The model stores the indices as signed 16-bit values; the transform reads them unsigned.
        for (int16_t v : m.bitReverse)
            m_reverse.push_back(static_cast<uint16_t>(v));
        // Points into the member vectors. Tests may overwrite table entries in place, and the
        // transform sees the change, but resizing a vector would leave the pointers dangling.
        m_ifft = {m.ifftSize, m.ifftMaxOrder, m_real.data(), m_butterfly.data(), m_reverse.data(), 1};
    }

    std::vector<int16_t> m_real, m_butterfly;
    std::vector<uint16_t> m_reverse;
    CepIFFT m_ifft{};
};

TEST_F(InverseFFT, RandomSpectraWithinThreeSteps)
{
    std::mt19937 random(27);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int32_t order = 2; order <= 8; ++order) {
        // From 8 samples at order 2 to 512 at order 8.
        const int32_t n = 2 << order;
        double signal = 0;
        double noise = 0;
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<int16_t> x(static_cast<size_t>(n));
            // The first two entries are independent real values and not a complex pair, so each
            // may take the full range by itself.
            x[0] = static_cast<int16_t>(std::lround(32767 * unit(random)));
            x[1] = static_cast<int16_t>(std::lround(32767 * unit(random)));
            for (int32_t k = 1; k < n / 2; ++k) {
                double re, im;
                // Draws again until the pair lies inside the unit circle, so no bin has a
                // magnitude above full scale.
                do {
                    re = unit(random);
                    im = unit(random);
                } while (re * re + im * im > 1);
                x[2 * k] = static_cast<int16_t>(std::lround(32767 * re));
                x[2 * k + 1] = static_cast<int16_t>(std::lround(32767 * im));
            }
            const std::vector<double> want = cep_reference::inverseTransform(x, order);
            CepIFFT_Apply(&m_ifft, order, x.data());
            for (int32_t m = 0; m < n; ++m) {
                ASSERT_NEAR(x[m], want[m], 3.0) << "order " << order << ", sample " << m;
                signal += want[m] * want[m];
                noise += (x[m] - want[m]) * (x[m] - want[m]);
            }
        }
        // Signal and noise are summed over the 20 trials of an order. At the largest order their
        // ratio must also reach 57 dB, a tighter check on the average error than the limit of 3
        // per sample.
        if (order == 8) {
            EXPECT_GE(10 * std::log10(signal / noise), 57.0);
        }
    }
}

#if defined(__SSE2__)
// The four-lane butterflies against the scalar ones, bit for bit and clip for
// clip: random spectra at every order, quiet ones and ones of full-scale
// values only, through the model's twiddles and through tables that turn
// every point by 45 degrees or by the largest pair the lanes take, whose
// stages clip.
TEST_F(InverseFFT, VectorButterfliesGiveTheScalarBits)
{
    // Kept aside because the loop overwrites m_butterfly, and the (0, 0) turn has to copy the
    // model's own values.
    const std::vector<int16_t> model = m_butterfly;
    std::mt19937 random(103);
    uint32_t clips = 0;
    using Turn = std::pair<int16_t, int16_t>;  // every pair's (cos, sin); (0, 0): the model's
    for (const Turn& turn : {Turn{0, 0}, Turn{23170, -23170}, Turn{32767, -32768}}) {
        for (size_t i = 0; i < m_butterfly.size(); i += 2) {
            m_butterfly[i] = turn.first != 0 ? turn.first : model[i];
            m_butterfly[i + 1] = turn.first != 0 ? turn.second : model[i + 1];
            // The flag is set by hand here, past the loader's check, so the test confirms for
            // itself that no cosine is -32768.
            ASSERT_NE(m_butterfly[i], -32768) << "the lanes would not take these twiddles";
        }
        for (int32_t order = 1; order <= 8; ++order) {
            const int32_t n = 2 << order;
            // The scale 0 selects the full-scale inputs below and is not used as a range.
            for (int32_t scale : {40, 3000, 32767, 0}) {
                std::uniform_int_distribution<int32_t> value(-scale, scale);
                std::bernoulli_distribution high(0.5);
                for (int trial = 0; trial < 20; ++trial) {
                    // Full scale: the first trials of one value or of one
                    // alternation of the two, whose points add in step.
                    std::vector<int16_t> x(static_cast<size_t>(n));
                    // For the first four trials, bit 0 of the trial picks the value of the even
                    // points and bit 1 that of the odd ones. Trial 1 gives -32768, 32767, -32768
                    // and so on; trials 0 and 3 are constant.
                    for (size_t i = 0; i < x.size(); ++i)
                        x[i] = static_cast<int16_t>(scale != 0 ? value(random)
                                                    : trial < 4 ? ((trial >> (i % 2)) & 1 ? -32768 : 32767)
                                                    : high(random) ? 32767 : -32768);
                    std::vector<int16_t> scalar = x;
                    m_ifft.vectorButterflies = 0;
                    // The count is global and keeps growing, so it is cleared before each run to
                    // make the two counts comparable.
                    CepFixed_ResetSaturationCount();
                    CepIFFT_Apply(&m_ifft, order, scalar.data());
                    const uint32_t scalarClips = gCepSaturationCount;
                    m_ifft.vectorButterflies = 1;
                    CepFixed_ResetSaturationCount();
                    CepIFFT_Apply(&m_ifft, order, x.data());
                    ASSERT_EQ(x, scalar) << "turn " << turn.first << ", order " << order << ", scale " << scale;
                    ASSERT_EQ(gCepSaturationCount, scalarClips) << "turn " << turn.first << ", order " << order;
                    clips += scalarClips;
                }
            }
        }
    }
    // Without a single clip the comparison of counts would prove nothing.
    EXPECT_GT(clips, 0u);
}

// The loader takes the lanes for the model's twiddles (a sine of -32768
// among them), and not for a cosine of -32768.
TEST_F(InverseFFT, TheLoaderTakesTheLanesOnlyForTwiddlesTheyHold)
{
    CountingAllocator allocator;
    ScopedEngineContext context{allocator};
    for (bool edge : {false, true}) {
        CepModel m = CepModel_Make({});
        // Even entries are cosines and odd ones sines, so this spoils the cosine of the third
        // pair.
        if (edge)
            m.butterfly[4] = -32768;
        ArchiveFixture archive(edge ? "edge.dvk" : "plain.dvk");
        ASSERT_TRUE(CepModel_WriteTo(archive.tar(), m, nullptr));
        archive.finish();
        // A named copy, so that the buffer outlives the tar opened on it.
        const std::string bytes = archive.bytes();
        DVKTar* tar = DVKTar_OpenForMemoryMappedRead(static_cast<uint32_t>(bytes.size()), bytes.data());
        ASSERT_NE(tar, nullptr);
        CepIFFT* loaded = CepIFFT_LoadFromBinFile(tar, nullptr);
        // Closed before the result is examined, so the loaded object has to stand without the tar.
        DVKTar_Close(tar);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->vectorButterflies, edge ? 0 : 1);
        CepIFFT_Delete(loaded);
    }
    EXPECT_EQ(allocator.liveBlocks(), 0u);
}
#endif

TEST_F(InverseFFT, OrdersOutsideTheTableLeaveDataAlone)
{
    // 1024 is 2 << 9, the length order 9 would need, so even a transform that wrongly ran would
    // stay inside the buffer and show up as changed data.
    std::vector<int16_t> x(1024, 100);
    const std::vector<int16_t> before = x;
    CepIFFT_Apply(&m_ifft, 0, x.data());
    CepIFFT_Apply(&m_ifft, 9, x.data());
    EXPECT_EQ(x, before);
}

} // namespace
