// Checksums of the recognition state, for the engine's CRC array: two
// engines driven through the same calls agree on them.
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_crc.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/runtime/dvk_crc.h"

#include <initializer_list>
#include <algorithm>

namespace {

constexpr uint32_t kStart = 0xFFFFFFFFu;

uint32_t add(int32_t value, uint32_t crc) { return DVKCrc_AddInt(static_cast<uint32_t>(value), crc); }

// Folds the rescoring tables into crc and returns the new value. Absent tables are skipped, while
// the top choice count and highest id go in regardless. The order of the additions is part of the
// result.
uint32_t rescoringCRC(const BrevitRescoringTables& t, uint32_t crc)
{
    for (int32_t i = 0; t.history != nullptr && i < kBrevitRecentResults; ++i) {
        const BrevitRecentResult& h = t.history[i];
        for (int32_t v : {h.utteranceId, h.score, h.wordOffset, h.wordCount})
            crc = add(v, crc);
    }
    if (t.wordStore != nullptr)
        crc = DVKCrc_AddArray(t.wordStore, 4, kBrevitRecentWordStore, crc);
    crc = add(t.topChoiceCount, crc);
    crc = add(t.highestTopChoiceId, crc);
    // The utterance ids of all slots go in first, the records in a second pass.
    for (int32_t i = 0; t.topChoices != nullptr && i < t.topChoiceCount; ++i)
        crc = add(t.topChoices[i].utteranceId, crc);
    for (int32_t i = 0; t.topChoices != nullptr && i < t.topChoiceCount; ++i) {
        const int32_t* record = t.topChoices[i].record;
        // The raw count enters the checksum, but the clamped one bounds the reads: a negative
        // count reads no entries, and an oversized one stops at kBrevitTopChoices.
        const int32_t n = std::clamp(record[0], 0, kBrevitTopChoices);
        crc = add(record[0], crc);
        crc = add(record[1], crc);
        // A record holds two leading words, then three arrays of kBrevitTopChoices entries. With a
        // count of 3, only the first three entries of each are added, so leftovers in unused
        // entries cannot make two engines differ.
        for (int32_t part = 0; part < 3; ++part)
            crc = DVKCrc_AddArray(record + 2 + part * kBrevitTopChoices, 4, n, crc);
    }
    return crc;
}

} // namespace

uint32_t BrevitPriv_RecognitionStateCRC(BrevitEngine* e)
{
    const BrevitRecognition& r = e->recognition;
    uint32_t crc = kStart;
    for (int32_t v : {r.modeArgument, e->recognitionMode, e->recognitionRunning, r.finished})
        crc = add(v, crc);
    crc = add(r.constraintCount, crc);
    crc = add(r.constraintCount, crc);
    // Entries past constraintCount are left out for the same reason.
    crc = DVKCrc_AddArray(r.constraintIndices, 4, r.constraintCount, crc);
    if (r.dynSilSnapshot != nullptr)
        crc = DVKCrc_AddArray(r.dynSilSnapshot, 1, r.dynSilSnapshotSize, crc);
    // Each existing list contributes its own checksum as a single integer.
    for (const BrevitChoiceList* list : e->choiceLists)
        if (list != nullptr)
            crc = DVKCrc_AddInt(BrevitPriv_ChoiceListCRC(list), crc);
    return rescoringCRC(e->rescoring, crc);
}
