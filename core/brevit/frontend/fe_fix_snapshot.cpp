// The fixed-point front end's snapshot ("bfx0") and checksum.
#include "core/brevit/frontend/fe_fix_parts.h"

#include "core/brevit/frontend/fe_reader.h"
#include "core/brevit/frontend/fe_sample_stage.h"
#include "core/brevit/frontend/filter_bank.h"
#include "core/brevit/frontend/spectral_sub_load.h"
#include "core/brevit/runtime/bin_file_writer.h"
#include "core/brevit/runtime/dvk_crc.h"

#include <algorithm>
#include <cstring>

namespace {

// Offsets of the snapshot's fields.
constexpr int32_t kFirstWord = 0;
// The fixed words sit at multiples of 4 up to kEnergyCount; get and put use these byte offsets
// directly, so changing one changes the stored format and calls for a new version number.
constexpr int32_t kVersion = 4;
constexpr int32_t kShift = 8;
constexpr int32_t kWindow = 12;
constexpr int32_t kCepstra = 16;
// Three 4-byte values, at 20, 24 and 28, which is why the next field starts at 32.
constexpr int32_t kFilterBank = 20;
constexpr int32_t kWarpIndex = 32;
// Two 16-bit values share this word, at 36 and 38.
constexpr int32_t kTracker = 36;
constexpr int32_t kSpeechFrames = 40;
constexpr int32_t kFeatureLength = 44;
constexpr int32_t kEnergyCount = 48;
// The array offsets leave room for 39 channels: 52 + 39 x 2 = 130, 130 + 78 = 208, 208 + 39 x 4 =
// 364 and 364 + 78 = 442. A set with fewer channels leaves the rest of each array zero.
constexpr int32_t kMeans = 52;
constexpr int32_t kStds = 130;
constexpr int32_t kSquares = 208;
constexpr int32_t kEnergyMeans = 364;
constexpr int32_t kMinEnergy = 442;
constexpr int32_t kMaxEnergy = 444;
constexpr int32_t kSmoothedRange = 446;
constexpr int32_t kWarpScalar = 448;
constexpr int32_t kWarpValues = 452;

template <typename T>
void put(uint8_t* b, int32_t at, T v)
{
    // Copying bytes lets a field lie at any offset of any buffer without an alignment rule; the
    // value is stored in the machine's own byte order.
    std::memcpy(b + at, &v, sizeof(T));
}

template <typename T>
T get(const uint8_t* b, int32_t at)
{
    T v;
    std::memcpy(&v, b + at, sizeof(T));
    return v;
}

// Limits each per-channel copy to what both the normaliser and the snapshot's arrays can hold.
int32_t channels(const FEFix* f) { return std::min(f->channelNorm->dim, kFESnapshotChannels); }

// The snapshot's own CRC over its fields in layout order.
uint32_t snapshotCRC(const uint8_t* b)
{
    uint32_t crc = 0xFFFFFFFFu;
    // Nine words, at 0 to 32 in steps of 4, so the three filter bank values are taken along with
    // the named fields.
    for (int32_t at = kFirstWord; at <= kWarpIndex; at += 4)
        crc = DVKCrc_AddInt(get<uint32_t>(b, at), crc);
    crc = DVKCrc_AddShort(get<uint16_t>(b, kTracker), crc);
    crc = DVKCrc_AddShort(get<uint16_t>(b, kTracker + 2), crc);
    for (int32_t at : {kSpeechFrames, kFeatureLength, kEnergyCount})
        crc = DVKCrc_AddInt(get<uint32_t>(b, at), crc);
    // The count comes from the buffer itself, so it is clamped: a negative length adds no channels
    // and one that is too large can't read past an array into the next field.
    const int32_t n = std::clamp<int32_t>(get<int32_t>(b, kFeatureLength), 0, kFESnapshotChannels);
    crc = DVKCrc_AddArray(b + kMeans, 2, n, crc);
    crc = DVKCrc_AddArray(b + kStds, 2, n, crc);
    crc = DVKCrc_AddArray(b + kSquares, 4, n, crc);
    crc = DVKCrc_AddArray(b + kEnergyMeans, 2, n, crc);
    for (int32_t at : {kMinEnergy, kMaxEnergy, kWarpScalar})
        crc = DVKCrc_AddShort(get<uint16_t>(b, at), crc);
    for (int32_t at = kWarpValues; at <= kWarpValues + 12; at += 4)
        crc = DVKCrc_AddInt(get<uint32_t>(b, at), crc);
    return crc;
}

} // namespace

int32_t FEFix_GetSnapshotSize(FE*) { return kFESnapshotSize; }

// Gathers the state of each stage into buffer, which must hold kFESnapshotSize bytes.
// FEFix_RestoreFromSnapshot reads the same offsets back, so a field added here needs its
// counterpart there.
int32_t FEFix_FillInSnapshot(FE* fe, void* buffer)
{
    FEFix* f = FEFix_Of(fe);
    auto* b = static_cast<uint8_t*>(buffer);
    // Cleared first so that unused channel slots, and the energy fields of a front end without an
    // energy stage, have a fixed value; otherwise equal states could give different bytes and
    // different checksums.
    std::memset(b, 0, kFESnapshotSize);
    put<uint32_t>(b, kFirstWord, 3);
    // The restore refuses a snapshot whose version isn't 1; it doesn't compare the first word.
    put<uint32_t>(b, kVersion, 1);
    put<int32_t>(b, kShift, fe->frameShiftMs);
    put<int32_t>(b, kWindow, fe->windowMs);
    put<int32_t>(b, kCepstra, fe->numCepstra);
    uint32_t bank[3];
    FEFixSampleStage_GetFilterBankValues(f->sampleStage, bank);
    std::memcpy(b + kFilterBank, bank, sizeof(bank));
    put<int32_t>(b, kWarpIndex, FEFixSampleStage_GetWarpIndex(f->sampleStage));
    uint16_t tracker[2];
    FEFixSampleStage_GetFloorPeak(f->sampleStage, tracker);
    std::memcpy(b + kTracker, tracker, sizeof(tracker));
    put<int32_t>(b, kSpeechFrames, f->speechFrameCount);
    put<int32_t>(b, kFeatureLength, fe->featureLength);

    // Both scratch arrays have kFESnapshotChannels entries, and n never exceeds that.
    const int32_t n = channels(f);
    int16_t values[kFESnapshotChannels];
    int32_t squares[kFESnapshotChannels];
    ChannelNorm_GetMeans(f->channelNorm, values);
    std::memcpy(b + kMeans, values, n * sizeof(int16_t));
    ChannelNorm_GetStds(f->channelNorm, values);
    std::memcpy(b + kStds, values, n * sizeof(int16_t));
    ChannelNorm_GetSquares(f->channelNorm, squares);
    std::memcpy(b + kSquares, squares, n * sizeof(int32_t));
    if (f->energy != nullptr) {
        const EnergyStage* e = f->energy;
        put<int32_t>(b, kEnergyCount, e->count);
        std::memcpy(b + kEnergyMeans, e->means, std::min(e->dim, kFESnapshotChannels) * sizeof(int16_t));
        put<int16_t>(b, kMinEnergy, e->minEnergy);
        put<int16_t>(b, kMaxEnergy, e->maxEnergy);
        put<int16_t>(b, kSmoothedRange, e->smoothedRange);
    }
    int32_t warp[4];
    int16_t alpha = 0;
    CepstralWarp_GetState(f->cepstralWarp, warp, &alpha);
    put<int16_t>(b, kWarpScalar, alpha);
    std::memcpy(b + kWarpValues, warp, sizeof(warp));
    return 1;
}

// Puts a saved state back into a front end with the same framing and feature length. It returns 0,
// with nothing changed, for a null argument or a snapshot that fails the checks, and 1 once
// everything is applied.
int32_t FEFix_RestoreFromSnapshot(FE* fe, const void* buffer)
{
    if (fe == nullptr || buffer == nullptr)
        return 0;
    FEFix* f = FEFix_Of(fe);
    uint8_t* b = f->snapshot;
    uint8_t copy[kFESnapshotSize];
    // Working from a local copy keeps f->snapshot intact until the checks have passed, and also
    // lets buffer be f->snapshot itself without an overlapping memcpy.
    std::memcpy(copy, buffer, kFESnapshotSize);
    // Checked before anything changes: the layout, the framing and the warp
    // index the snapshot carries (an index the warp refuses would otherwise
    // leave a half-restored front end).
    const int32_t warpIndex = get<int32_t>(copy, kWarpIndex);
    // The lowest index allowed depends on the warp's mode: -1 passes when breakMode is off and is
    // refused when it is on.
    const int32_t minIndex = f->sampleStage->warp->breakMode ? 0 : -2;
    // A snapshot taken with a 10 ms shift is refused by a front end running at 20 ms, for example,
    // because its statistics belong to other frames.
    if (get<uint32_t>(copy, kVersion) != 1 || get<int32_t>(copy, kShift) != fe->frameShiftMs ||
        get<int32_t>(copy, kWindow) != fe->windowMs ||
        get<int32_t>(copy, kFeatureLength) != fe->featureLength || warpIndex < minIndex ||
        warpIndex > FEFixSampleStage_GetMaxWarpIndex(f->sampleStage) ||
        get<int32_t>(copy, kSpeechFrames) < 0)
        return 0;
    // The accepted bytes are kept in the front end as well, where the full checksum reads them.
    std::memcpy(b, copy, kFESnapshotSize);

    f->speechFrameCount = get<int32_t>(b, kSpeechFrames);
    uint16_t tracker[2];
    std::memcpy(tracker, b + kTracker, sizeof(tracker));
    FEFixSampleStage_SetFloorPeak(f->sampleStage, tracker);
    FEFixSampleStage_SetWarpIndex(f->sampleStage, warpIndex);

    const int32_t n = channels(f);
    int16_t values[kFESnapshotChannels];
    int32_t squares[kFESnapshotChannels];
    ChannelNorm_GetMeans(f->channelNorm, values);
    std::memcpy(values, b + kMeans, n * sizeof(int16_t));
    ChannelNorm_SetMeans(f->channelNorm, values);
    ChannelNorm_GetStds(f->channelNorm, values);
    std::memcpy(values, b + kStds, n * sizeof(int16_t));
    ChannelNorm_SetStds(f->channelNorm, values);
    ChannelNorm_GetSquares(f->channelNorm, squares);
    std::memcpy(squares, b + kSquares, n * sizeof(int32_t));
    ChannelNorm_SetSquares(f->channelNorm, squares);

    uint32_t bank[3];
    std::memcpy(bank, b + kFilterBank, sizeof(bank));
    FEFixSampleStage_SetFilterBankValues(f->sampleStage, bank);
    // Without an energy stage the stored energy fields are ignored, just as they are left zero
    // when such a front end fills a snapshot.
    if (f->energy != nullptr) {
        EnergyStage* e = f->energy;
        std::memcpy(e->means, b + kEnergyMeans, std::min(e->dim, kFESnapshotChannels) * sizeof(int16_t));
        e->minEnergy = get<int16_t>(b, kMinEnergy);
        e->maxEnergy = get<int16_t>(b, kMaxEnergy);
        e->smoothedRange = get<int16_t>(b, kSmoothedRange);
        e->count = get<int32_t>(b, kEnergyCount);
    }
    int32_t warp[4];
    std::memcpy(warp, b + kWarpValues, sizeof(warp));
    CepstralWarp_SetState(f->cepstralWarp, warp, get<int16_t>(b, kWarpScalar));
    return 1;
}

// Saves the current state as a sub-file. It refills f->snapshot on the way, so writing can change
// the full checksum even though no stage is altered.
int32_t FEFix_WritePSAFile(FE* fe, DVKTar* tar, const char* prefix)
{
    FEFix* f = FEFix_Of(fe);
    BinFileWriter* writer = BinFileWriter_Create(tar, "bfx0", prefix);
    if (writer == nullptr)
        return 0;
    FEFix_FillInSnapshot(fe, f->snapshot);
    const bool ok = BinFileWriter_WriteArray(writer, f->snapshot, kFESnapshotSize, 1) == 1;
    // Deleting comes first in the condition so that the writer is released even after a failed
    // write; success needs both the write and the delete to succeed.
    return BinFileWriter_Delete(writer) == 0 && ok ? 1 : 0;
}

// Returns 0 when the sub-file can't be opened, the read fails or the restore refuses the contents.
// The read goes into a local buffer, so in each of these cases the front end keeps its state.
int32_t FEFix_ReadPSAFile(FE* fe, DVKTar* tar, const char* prefix)
{
    BinFileReader* reader = FEReader_Open(tar, "bfx0", prefix);
    if (reader == nullptr)
        return 0;
    uint8_t buffer[kFESnapshotSize];
    const bool ok = BinFileReader_ReadArray(reader, buffer, 1, kFESnapshotSize) == 1;
    BinFileReader_Delete(reader);
    return ok ? FEFix_RestoreFromSnapshot(fe, buffer) : 0;
}

// Chains the parts into one value, so their order is part of the result. With full zero it covers
// the stages and the speech frame count only; full adds the buffers, the stored snapshot and the
// position within the utterance.
uint32_t FEFix_ComputeCRC(FE* fe, int32_t full)
{
    FEFix* f = FEFix_Of(fe);
    const int32_t length = fe->featureLength;
    uint32_t crc = 0xFFFFFFFFu;
    if (full) {
        crc = DVKCrc_AddArray(f->ring, 2, fe->ringSize * length, crc);
        crc = DVKCrc_AddArray(f->work, 2, length, crc);
        crc = DVKCrc_AddArray(f->flags, 1, fe->ringSize, crc);
        // This covers the snapshot as last filled or restored, not the live state, and goes in as
        // a single word.
        crc = DVKCrc_AddInt(snapshotCRC(f->snapshot), crc);
        // A row of this ring is one value wider than the warp's dimension, and the ring exists
        // only in some sets.
        if (f->warpRing != nullptr)
            crc = DVKCrc_AddArray(f->warpRing, 2,
                                  fe->ringSize * (CepstralWarp_GetDim(f->cepstralWarp) + 1), crc);
    }
    crc = DVKCrc_AddInt(DeltaFilter_ComputeCRC(f->delta), crc);
    crc = DVKCrc_AddInt(ChannelNorm_ComputeCRC(f->channelNorm), crc);
    crc = DVKCrc_AddInt(EnergyStage_ComputeCRC(f->energy), crc);
    crc = DVKCrc_AddInt(CepstralWarp_ComputeCRC(f->cepstralWarp), crc);
    crc = DVKCrc_AddInt(LinearTransform_ComputeCRC(f->transform), crc);
    if (fe->altOutput)
        crc = DVKCrc_AddInt(LinearTransform_ComputeCRC(f->altTransform), crc);
    // Only a set that carries the noise-reduction stage adds it, so the
    // checksum of a set without it stays what it was.
    const FilterBank* bank = f->sampleStage->filterBank;
    if (bank->noiseReduction != 0 && bank->specSub != nullptr)
        crc = DVKCrc_AddInt(SpecSub_ComputeCRC(bank->specSub), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(f->speechFrameCount), crc);
    if (full) {
        // These values change as frames pass through, so they would make the short checksum depend
        // on where in an utterance it was taken.
        for (int32_t v : {f->writeIndex, f->readIndex, f->framesInUtterance, f->state,
                          f->accumulateChannel, f->ended})
            crc = DVKCrc_AddInt(static_cast<uint32_t>(v), crc);
        crc = DVKCrc_AddShort(static_cast<uint16_t>(f->lastC0), crc);
    }
    return crc;
}
