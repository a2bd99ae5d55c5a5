// The noise-reduction stage as a model set carries it: an optional "bns0"
// record beside the filter bank's "bmt0". A set without the record runs the
// plain filter bank.
//
// "bns0", 4-byte words: numChannels, logShift, initFrames, updateDelay,
// adaptiveFloor and powerGain (booleans), the 33 int16 parameters in the
// order of kSpecSubRecordFields, then six int16 arrays (count, values):
// initNoiseWeight and initInputWeight (initFrames - 1 each), bandEnds and
// bandOffsets (3 each), updateNoiseWeight and updateInputWeight (updateSteps
// each).
#pragma once

#include "core/brevit/frontend/spectral_sub.h"
#include "core/brevit/runtime/dvk_tar.h"

#include <cstddef>
#include <cstdint>

struct FilterBank;

inline constexpr int32_t kSpecSubRecordFieldCount = 33;

// The int16 parameters in record order.
extern int16_t SpecSub::* const kSpecSubRecordFields[kSpecSubRecordFieldCount];

// Hooks the stage "bns0" describes onto bank. 1 when the record is absent
// (the bank stays plain) or the stage is installed; 0, with the bank left
// plain, when the record is malformed, describes a stage the arithmetic
// cannot run (logShift other than 10 or the bank's, channels other than
// the bank's or fewer than 3, bands not rising within the channels, no
// update steps or an update range below them, a look-up range under 107
// steps, tables of the wrong length) or memory runs out.
int32_t SpecSub_InstallFromBinFile(DVKTar* tar, const char* prefix, FilterBank* bank);

// CRC-32 over what "bns0" carries, in record order (not the running noise
// estimate); 0xFFFFFFFF for no stage.
uint32_t SpecSub_ComputeCRC(const SpecSub* st);
