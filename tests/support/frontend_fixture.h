// Front-end stage files written into a test archive through
// ArchiveFixture::add (records from frontend_model.h).
//
// Header-only: it calls the engine runtime, which the shared support library
// does not link. Needs an engine context (ScopedEngineContext) while used.
#pragma once

#include "tests/support/archive_fixture.h"
#include "tests/support/frontend_model.h"

namespace frontend_fixture {

// Turns frontend_model records into named sub-files of a test archive. The add template hands
// ArchiveFixture::add a callback, and the record's type picks the frontend_model::write overload
// that fills the sub-file. The short helpers only tie a record type to its tag, so a test cannot
// pair a record with the wrong one. addSampleStage chains those helpers, while addFrontEnd goes
// straight to the fixture's tar through writeFrontEnd. The prefix is passed on unchanged
// throughout.
template <typename Record>
void add(ArchiveFixture& archive, const char* tag, const Record& record,
         const char* prefix = nullptr)
{
    // The lambda holds the record by reference, so it may only run during this call: the caller
    // may have passed a temporary.
    archive.add(
        tag, [&](BinFileWriter* w) { return frontend_model::write(w, record); }, prefix);
}

inline void addSampleSettings(ArchiveFixture& a, const frontend_model::SampleSettings& s,
                              const char* prefix = nullptr)
{
    add(a, "bsc0", s, prefix);
}
inline void addWindow(ArchiveFixture& a, const frontend_model::Window& w, const char* prefix = nullptr)
{
    add(a, "bh0", w, prefix);
}
inline void addFFT(ArchiveFixture& a, const frontend_model::FFT& f, const char* prefix = nullptr)
{
    add(a, "bfc0", f, prefix);
}
inline void addFilterBank(ArchiveFixture& a, const frontend_model::FilterBank& b,
                          const char* prefix = nullptr)
{
    add(a, "bmt0", b, prefix);
}
inline void addDCT(ArchiveFixture& a, const frontend_model::DCT& d, const char* prefix = nullptr)
{
    add(a, "bdc0", d, prefix);
}

inline void addDeltaFilter(ArchiveFixture& a, const frontend_model::DeltaFilter& f,
                           const char* prefix = nullptr)
{
    add(a, "bdf0", f, prefix);
}
inline void addCepstralWarp(ArchiveFixture& a, const frontend_model::CepstralWarp& c,
                            const char* prefix = nullptr)
{
    add(a, "bcw0", c, prefix);
}
inline void addOutputTransforms(ArchiveFixture& a, const frontend_model::OutputTransforms& t,
                                const char* prefix = nullptr)
{
    add(a, "bld0", t, prefix);
}
inline void addChannelNorm(ArchiveFixture& a, const frontend_model::ChannelNorm& c,
                           const char* prefix = nullptr)
{
    add(a, "bch0", c, prefix);
}
inline void addEnergyStage(ArchiveFixture& a, const frontend_model::EnergyStage& e,
                           const char* prefix = nullptr)
{
    add(a, "bcp0", e, prefix);
}

// All five sample-stage sub-files, and the noise reduction when it has one.
inline void addSampleStage(ArchiveFixture& a, const frontend_model::SampleStageModel& m,
                           const char* prefix = nullptr)
{
    // The order matches frontend_model::writeSampleStage; keep the two in step when a sub-file is
    // added.
    addSampleSettings(a, m.settings, prefix);
    addWindow(a, m.window, prefix);
    addFFT(a, m.fft, prefix);
    addFilterBank(a, m.bank, prefix);
    addDCT(a, m.dct, prefix);
    if (m.noiseReduction)
        add(a, "bns0", *m.noiseReduction, prefix);
}

// A complete front end (see frontend_model::FrontEndModel).
inline void addFrontEnd(ArchiveFixture& a, const frontend_model::FrontEndModel& m,
                        const char* prefix = nullptr)
{
    // A failure marks the test as failed but does not stop it. writeFrontEnd gives up at the first
    // sub-file that fails, so the archive may then hold only the earlier ones.
    EXPECT_TRUE(frontend_model::writeFrontEnd(a.tar(), m, prefix));
}

} // namespace frontend_fixture
