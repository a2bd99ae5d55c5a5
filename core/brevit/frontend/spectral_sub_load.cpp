/*
 * Loads the optional noise-reduction stage of a filter bank from its archive record and computes a
 * checksum over the same parameters. Installing reads the scalars, checks them, reads the tables
 * whose lengths they fix, and checks again before the working arrays are made. The bank is changed
 * only after all of that has succeeded; on a failure the half-built stage goes to SpecSub_Destroy.
 * Loader and checksum walk the int16 parameters through one shared list, so both follow the same
 * order.
 */
#include "core/brevit/frontend/spectral_sub_load.h"

#include "core/brevit/frontend/fe_reader.h"
#include "core/brevit/frontend/filter_bank.h"
#include "core/brevit/runtime/bin_file_reader.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <cstdint>
#include <initializer_list>

// Position in this list is the record format: reordering it changes both which field each stored
// word lands in and the checksum. A list shorter than the declared count would still compile and
// leave null member pointers for the loops to follow.
int16_t SpecSub::* const kSpecSubRecordFields[kSpecSubRecordFieldCount] = {
    &SpecSub::bandScoreFloor,   &SpecSub::scoreExpOffset,    &SpecSub::scoreOffset,
    &SpecSub::scoreNumWeight,   &SpecSub::scoreNumConst,     &SpecSub::scoreDenWeight,
    &SpecSub::scoreDenConst,    &SpecSub::speechThreshold,   &SpecSub::ringThreshold,
    &SpecSub::noiseRateOffset,  &SpecSub::noiseRateMax,      &SpecSub::prioriWeightPrev,
    &SpecSub::prioriWeightPost, &SpecSub::gainFloor,         &SpecSub::snrThreshold,
    &SpecSub::bandBias,         &SpecSub::levelStartOffset,  &SpecSub::levelRiseOld,
    &SpecSub::levelRiseNew,     &SpecSub::levelFallOld,      &SpecSub::levelFallNew,
    &SpecSub::cleanFloor,       &SpecSub::subtractBias,      &SpecSub::fillThreshold,
    &SpecSub::fillDecrement,    &SpecSub::postFillThreshold, &SpecSub::postFillDecrement,
    &SpecSub::updateHigh,       &SpecSub::updateLow,         &SpecSub::updateSwitch,
    &SpecSub::updateSteps,      &SpecSub::e1Low,             &SpecSub::e1High,
};

namespace {

constexpr const char* kRecordTag = "bns0";

// The record holds a full 32-bit word per value, so the range is checked before narrowing: 40000
// is refused here but accepted by readUInt16, and -1 the other way round. On failure *value is
// left alone.
bool readInt16(BinFileReader* reader, int16_t* value)
{
    int32_t v = 0;
    if (!BinFileReader_ReadInt(reader, &v) || v < INT16_MIN || v > INT16_MAX)
        return false;
    *value = static_cast<int16_t>(v);
    return true;
}

bool readUInt16(BinFileReader* reader, uint16_t* value)
{
    int32_t v = 0;
    if (!BinFileReader_ReadInt(reader, &v) || v < 0 || v > UINT16_MAX)
        return false;
    *value = static_cast<uint16_t>(v);
    return true;
}

bool readScalars(BinFileReader* reader, SpecSub* st)
{
    bool ok = BinFileReader_ReadInt(reader, &st->numChannels) &&
              BinFileReader_ReadInt(reader, &st->logShift) && readUInt16(reader, &st->initFrames) &&
              readUInt16(reader, &st->updateDelay) && BinFileReader_ReadBoolean(reader, &st->adaptiveFloor) &&
              BinFileReader_ReadBoolean(reader, &st->powerGain);
    for (int16_t SpecSub::*field : kSpecSubRecordFields)
        ok = ok && readInt16(reader, &(st->*field));
    return ok;
}

// A table of exactly `expected` entries into its own block; an empty one
// owns nothing and is never read.
bool readTable(BinFileReader* reader, int16_t** table, void** block, uint32_t expected)
{
    void* data = nullptr;
    uint32_t count = 0;
    // The block is stored on the stage before the count is checked, so a table of the wrong length
    // is still reachable from st when the install function passes it to SpecSub_Destroy.
    const bool read = BinFileReader_AllocateAndReadArray(reader, sizeof(int16_t), &data, &count);
    *block = data;
    *table = static_cast<int16_t*>(data);
    return read && count == expected && (expected == 0 || data != nullptr);
}

bool readTables(BinFileReader* reader, SpecSub* st)
{
    // Relies on scalarsRunnable having passed: an initFrames of 0 would wrap to 4294967295 here,
    // and a negative updateSteps would become a huge length too. An initFrames of 1 gives two
    // empty tables.
    const uint32_t initial = st->initFrames - 1u;
    const auto steps = static_cast<uint32_t>(st->updateSteps);
    return readTable(reader, &st->initNoiseWeight, &st->initNoiseWeightBlock, initial) &&
           readTable(reader, &st->initInputWeight, &st->initInputWeightBlock, initial) &&
           readTable(reader, &st->bandEnds, &st->bandEndsBlock, kSpecSubBands) &&
           readTable(reader, &st->bandOffsets, &st->bandOffsetsBlock, kSpecSubBands) &&
           readTable(reader, &st->updateNoiseWeight, &st->updateNoiseWeightBlock, steps) &&
           readTable(reader, &st->updateInputWeight, &st->updateInputWeightBlock, steps);
}

// What the table lengths rest on, before any table is read.
bool scalarsRunnable(const SpecSub* st, const FilterBank* bank)
{
    // Taken in 32 bits, since two int16 values can lie 65535 apart; the INT16_MAX limits below
    // refuse such a spread.
    const int32_t updateRange = st->updateHigh - st->updateLow;
    const int32_t e1Range = st->e1High - st->e1Low;
    return st->logShift == 10 && bank->logShift == st->logShift && st->numChannels == bank->numChannels &&
           st->numChannels >= 3 && st->initFrames >= 1 && st->updateSteps >= 1 &&
           updateRange >= st->updateSteps && updateRange <= INT16_MAX && e1Range >= 107 &&
           e1Range <= INT16_MAX;
}

// Three strictly rising ends that start at 1 or more are why at least 3 channels are required.
// With 24 channels, ends 4, 10, 24 pass and 4, 4, 24 fail.
bool runnable(const SpecSub* st, const FilterBank* bank)
{
    const int16_t* ends = st->bandEnds;
    return scalarsRunnable(st, bank) && ends != nullptr && ends[0] >= 1 && ends[0] < ends[1] &&
           ends[1] < ends[2] && ends[2] <= st->numChannels;
}

} // namespace

int32_t SpecSub_InstallFromBinFile(DVKTar* tar, const char* prefix, FilterBank* bank)
{
    char name[256];
    BinFile_MakeSubFileName(name, kRecordTag, prefix);
    if (DVKTar_SubFileExists(tar, name) != 1)
        return 1;
    BinFileReader* reader = FEReader_Open(tar, kRecordTag, prefix);
    if (reader == nullptr)
        return 0;
    auto* st = static_cast<SpecSub*>(DVKMem_Calloc(sizeof(SpecSub)));
    // Each step rests on the one before, and && stops at the first failure. Data left over after
    // the last table also rejects the record.
    bool ok = st != nullptr && readScalars(reader, st) && scalarsRunnable(st, bank) &&
              readTables(reader, st) && BinFileReader_IsAtEnd(reader) && runnable(st, bank) &&
              SpecSub_CallocArrays(st) != 0;
    BinFileReader_Delete(reader);
    if (!ok) {
        SpecSub_Destroy(st);
        return 0;
    }
    st->noiseEnd = st->noise + st->numChannels;
    SpecSub_Reset(st);
    bank->specSub = st;
    bank->noiseReduction = 1;
    return 1;
}

uint32_t SpecSub_ComputeCRC(const SpecSub* st)
{
    uint32_t crc = 0xFFFFFFFFu;
    if (st == nullptr)
        return crc;
    // The uint16 fields are widened by hand because the elements of a braced list in a range-for
    // must share one type.
    for (int32_t v : {st->numChannels, st->logShift, int32_t{st->initFrames}, int32_t{st->updateDelay},
                      st->adaptiveFloor, st->powerGain})
        crc = DVKCrc_AddInt(static_cast<uint32_t>(v), crc);
    for (int16_t SpecSub::*field : kSpecSubRecordFields)
        crc = DVKCrc_AddShort(static_cast<uint16_t>(st->*field), crc);
    // The table lengths are not added themselves; initFrames and updateSteps, already in the
    // checksum, determine them.
    const int32_t initial = st->initFrames - 1;
    const int32_t steps = st->updateSteps;
    crc = DVKCrc_AddArray(st->initNoiseWeight, 2, initial, crc);
    crc = DVKCrc_AddArray(st->initInputWeight, 2, initial, crc);
    crc = DVKCrc_AddArray(st->bandEnds, 2, kSpecSubBands, crc);
    crc = DVKCrc_AddArray(st->bandOffsets, 2, kSpecSubBands, crc);
    crc = DVKCrc_AddArray(st->updateNoiseWeight, 2, steps, crc);
    return DVKCrc_AddArray(st->updateInputWeight, 2, steps, crc);
}
