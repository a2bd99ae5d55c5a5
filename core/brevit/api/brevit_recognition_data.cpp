// The recognition data an engine makes once at creation: the choice lists,
// the left-context store, the dynamic-silence snapshot and the three tables
// of earlier results.
#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"

namespace {

// Allocates and initialises the memory a recognition pass relies on, in one run at engine
// creation. A choice list is made for decoder0 and decoder1 where they exist, then the
// left-context store, the snapshot and the rescoring tables. The first failure ends the run with
// 0, and recognitionStarted is set only after the last step succeeds. Tables sized by a parameter
// word are optional: a word of zero or less leaves them out and still counts as success.
constexpr int32_t kNoScore = 0x40000000;

// Zeroed room for count elements, sized in 64 bits: null for a count the
// allocator cannot take.
template <typename T>
bool allocate(T*& array, int64_t count)
{
    // In 32 bits, 0x40000000 elements of 4 bytes would wrap to 0 and pass the limit test; here the
    // product stays 0x100000000.
    const int64_t bytes = count * static_cast<int64_t>(sizeof(T));
    if (count < 0 || bytes > static_cast<int64_t>(kDVKMemMaxRequest))
        return false;
    array = static_cast<T*>(DVKMem_Calloc(static_cast<uint32_t>(bytes)));
    return array != nullptr;
}

// The signed narrowing comes first, so 0xFFFFFFFF reads as -1 and means no table, not four billion
// slots.
int64_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

bool createHistory(BrevitRescoringTables& t)
{
    if (!allocate(t.history, kBrevitRecentResults) || !allocate(t.wordStore, kBrevitRecentWordStore))
        return false;
    for (int32_t i = 0; i < kBrevitRecentResults; ++i)
        t.history[i] = {-1, kNoScore, -1, 0};
    for (int32_t i = 0; i < kBrevitRecentWordStore; ++i)
        t.wordStore[i] = 0xFFFFFFFFu;
    return true;
}

bool createTopChoices(BrevitRescoringTables& t)
{
    // Set ahead of the early return, so it holds even when there is no table.
    t.highestTopChoiceId = -1;
    const int64_t slots = word(kBrevitParamTopChoiceSlots);
    if (slots <= 0)
        return true;
    if (!allocate(t.topChoices, slots))
        return false;
    t.topChoiceCount = static_cast<int32_t>(slots);
    for (int64_t i = 0; i < slots; ++i) {
        BrevitTopChoiceSlot& s = t.topChoices[i];
        s.utteranceId = -1;
        s.record[0] = 0;
        s.record[1] = -1;
        for (int32_t k = 0; k < kBrevitTopChoices; ++k) {
            // With N for kBrevitTopChoices, kNoScore fills entries 2 to 2N+1 and -1 fills 2N+2 to
            // 3N+1.
            s.record[2 + k] = kNoScore;
            s.record[2 + kBrevitTopChoices + k] = kNoScore;
            s.record[2 + 2 * kBrevitTopChoices + k] = -1;
        }
    }
    return true;
}

bool createKept(BrevitRescoringTables& t)
{
    const int64_t records = word(kBrevitParamKeptUtterances);
    if (records <= 0)
        return true;
    if (!allocate(t.kept, records))
        return false;
    t.keptCount = static_cast<int32_t>(records);
    for (int64_t i = 0; i < records; ++i) {
        t.kept[i].failed = 1;
        t.kept[i].utteranceId = -1;
    }
    return true;
}

bool createList(BrevitEngine* e, int32_t n, const Decoder* decoder)
{
    // A missing decoder needs no list and an existing list is kept; both count as success.
    if (decoder == nullptr || e->choiceLists[n] != nullptr)
        return true;
    e->choiceLists[n] = BrevitChoiceList_Create();
    return e->choiceLists[n] != nullptr;
}

} // namespace

int32_t BrevitPriv_CreateRecognitionData(BrevitEngine* e)
{
    BrevitRecognition& r = e->recognition;
    if (!createList(e, 0, e->decoder0) || !createList(e, 1, e->decoder1) ||
        !allocate(r.leftContext, kBrevitMaxLeftContext))
        return 0;
    const int32_t snapshot = e->acousticModel0 != nullptr ? AM_GetDynSilSnapshotSize(e->acousticModel0) : 0;
    if (snapshot > 0) {
        if (!allocate(r.dynSilSnapshot, snapshot))
            return 0;
        r.dynSilSnapshotSize = snapshot;
    }
    if (!createHistory(e->rescoring) || !createTopChoices(e->rescoring) || !createKept(e->rescoring))
        return 0;
    e->recognitionStarted = 1;
    return 1;
}
