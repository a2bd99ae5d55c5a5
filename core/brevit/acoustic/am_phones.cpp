// Phone models in context. Lookups never fail: an unknown triple answers
// 32767 (no model) or 65535 (no state), and contexts outside the phoneme
// range read as phoneme 0 wherever a table is indexed by them.
#include "core/brevit/acoustic/am_phones.h"

#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_added.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/decision_tree.h"
#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_bits.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Bounds the stack array in which AM_GetTriphoneId gathers a row; statesFor clamps to it, so a
// larger statesPerModel cannot overrun that array.
constexpr int32_t kMaxStates = 64;
constexpr int32_t kSetBytes = 8;     // context sets cover phoneme ids 0..63

// A negative count reads as 0, so loops over the phonemes do not run and sizes such as P + 1 stay
// positive.
int32_t phonemeCount(const AM* am)
{
    return std::max(am->numPhonemes, 0);
}

// States compared for a centre: the special phoneme has its own count.
int32_t statesFor(const AM* am, uint16_t centre)
{
    // The special count can only shorten the comparison: with statesPerModel 3, a special count of
    // 1 compares one state, while a special count of 5 still compares 3.
    const int32_t S = std::clamp(am->statesPerModel, 0, kMaxStates);
    if (centre == am->specialPhoneme && am->specialStateCount > 0)
        return std::min<int32_t>(am->specialStateCount, S);
    return S;
}

// A context outside the phoneme range indexes a table as phoneme 0.
uint32_t contextIndex(const AM* am, uint16_t p)
{
    return p < phonemeCount(am) ? p : 0;
}

// Rows are statesPerModel wide even where statesFor compares fewer states, so the stride uses the
// full count. The model id is not checked here; the caller keeps it within the table.
const uint16_t* rowOf(const AM* am, uint32_t model)
{
    return static_cast<const uint16_t*>(am->modelToState.data) +
           static_cast<size_t>(model) * static_cast<uint32_t>(am->statesPerModel);
}

// Bit i sits in byte i / 8 under mask i % 8, so bit 10 is byte 1, mask 2. setBit uses the same
// layout, and the two must change together.
bool hasBit(const uint8_t* set, uint32_t i)
{
    // Callers pass offsets within the set they built.
    return (set[i / 8] & kDVKBitMasks[i % 8]) != 0;
}

// No bounds check: an index past the set would alter the neighbouring entry or model, so callers
// establish the range first.
void setBit(uint8_t* set, uint32_t i)
{
    set[i / 8] = static_cast<uint8_t>(set[i / 8] | kDVKBitMasks[i % 8]);
}

const AMContextRecord* record(const AM* am)
{
    return am->context;
}

// Distinct models of centre over every phoneme on the varying side, sorted,
// with the model for context 0 after them.
int32_t listExpansions(const AM* am, uint16_t* out, uint16_t fixed, uint16_t centre, bool right)
{
    // out needs room for one more id than the count returned, because the context 0 model is
    // stored after the list. P + 1 slots are enough for any outcome.
    const int32_t P = phonemeCount(am);
    int32_t count = 0;
    for (int32_t p = 0; p < P; ++p) {
        const auto v = static_cast<uint16_t>(p);
        const uint16_t m =
            right ? AM_GetTriphoneId(am, fixed, centre, v) : AM_GetTriphoneId(am, v, centre, fixed);
        // The linear search keeps out free of duplicates while it is still unsorted; the sort has
        // to wait until the walk is over.
        if (m == kAMNoModel || std::find(out, out + count, m) != out + count)
            continue;
        out[count++] = m;
    }
    std::sort(out, out + count);
    // This id is not part of the count, may repeat one already listed, and may be kAMNoModel.
    out[count] = right ? AM_GetTriphoneId(am, fixed, centre, 0) : AM_GetTriphoneId(am, 0, centre, fixed);
    return count;
}

// The same answer from a context entry: bits in ascending model order.
int32_t listFromEntry(const AMContextRecord* r, const uint8_t* table, uint16_t centre,
                      uint16_t side, uint16_t* out)
{
    // The table is laid out by centre, then by fixed-side phone. An entry holds a two-byte model
    // id followed by the bit set, so the set is read from entry + 2.
    const uint8_t* entry = table + r->entryStart[centre] +
                           static_cast<size_t>(side) * r->entryBytes[centre];
    const uint32_t models = r->firstModel[centre + 1] - r->firstModel[centre];
    int32_t count = 0;
    // Bit i stands for model firstModel[centre] + i: with a range starting at 7, bits 0 and 2 give
    // models 7 and 9. Ascending bits give the sorted order listExpansions reaches by sorting.
    for (uint32_t i = 0; i < models; ++i)
        if (hasBit(entry + 2, i))
            out[count++] = static_cast<uint16_t>(r->firstModel[centre] + i);
    // Copied bytewise because an entry can have an odd length (one to eight models take 2 + 1
    // bytes), which leaves the next entry's id unaligned.
    std::memcpy(&out[count], entry, 2);
    return count;
}

// Both phones must lie inside the phoneme range, since the entries exist for trained centres and
// neighbours alone. Other requests go to the computed path, where contextIndex or the added-phone
// branch deals with them.
bool entryUsable(const AM* am, const uint8_t* table, uint16_t centre, uint16_t side)
{
    return table != nullptr && centre < phonemeCount(am) && side < phonemeCount(am);
}

// The models of one centre over every (left, right) context, walked once per
// pair of context classes: phones that the lookup never tells apart on a
// side share a class. Walking every triple is cubic in the phonemes, which
// a model of a few hundred keeps busy for seconds at each load.
struct CentreModels {
    int32_t P = 0;
    uint16_t* leftOf = nullptr;     // P: each phone's left class
    uint16_t* rightOf = nullptr;    // P: each phone's right class
    uint16_t* leftFirst = nullptr;  // a phone of each left class
    uint16_t* rightFirst = nullptr;
    int32_t leftClasses = 0;
    int32_t rightClasses = 0;
    // Packed with a stride of rightClasses, which changes from centre to centre, so the contents
    // mean something only together with the class counts of the latest fillCentreModels.
    uint16_t* models = nullptr;     // leftClasses x rightClasses

    // Sized for the worst case, where each phone is its own class, so one object can be refilled
    // for centre after centre without allocating. At least one element is requested even without
    // phonemes.
    explicit CentreModels(int32_t phonemes) : P(phonemes)
    {
        const auto n = static_cast<uint32_t>(std::max(P, 1));
        leftOf = static_cast<uint16_t*>(DVKMem_Calloc(n * sizeof(uint16_t)));
        rightOf = static_cast<uint16_t*>(DVKMem_Calloc(n * sizeof(uint16_t)));
        leftFirst = static_cast<uint16_t*>(DVKMem_Calloc(n * sizeof(uint16_t)));
        rightFirst = static_cast<uint16_t*>(DVKMem_Calloc(n * sizeof(uint16_t)));
        models = static_cast<uint16_t*>(DVKMem_Calloc(n * n * sizeof(uint16_t)));
    }
    ~CentreModels()
    {
        for (uint16_t* block : {leftOf, rightOf, leftFirst, rightFirst, models})
            DVKMem_Free(block);
    }
    CentreModels(const CentreModels&) = delete;
    CentreModels& operator=(const CentreModels&) = delete;

    // The constructor cannot report a failed allocation, so callers test this before the first
    // fill.
    bool made() const
    {
        return leftOf != nullptr && rightOf != nullptr && leftFirst != nullptr &&
               rightFirst != nullptr && models != nullptr;
    }
    uint16_t at(int32_t leftClass, int32_t rightClass) const
    {
        return models[static_cast<size_t>(leftClass) * static_cast<size_t>(rightClasses) +
                      static_cast<size_t>(rightClass)];
    }
    // Takes phones rather than classes; both must be below P, as they index the class maps
    // directly.
    uint16_t of(uint16_t left, uint16_t right) const { return at(leftOf[left], rightOf[right]); }
};

// Lookups answered by a full table tell every phone apart.
bool answersFromTables(const AM* am)
{
    // Has to agree with the branches of AM_GetTriphoneId and AM_GetTiedStateId that read a full
    // table. If a table were consulted there but not reported here, phones would be grouped by the
    // tree although the table may tell them apart.
    return (am->triphoneIndexPresent && am->triphoneIndex.data != nullptr) ||
           (am->fullTiedTablePresent && am->fullTiedTable.data != nullptr);
}

// Numbers the classes of one side and notes a phone of each; -1 when
// memory is short.
int32_t groupSide(const AM* am, uint16_t centre, int32_t side, uint16_t* classOf, uint16_t* first)
{
    const int32_t P = phonemeCount(am);
    int32_t classes = 0;
    if (answersFromTables(am)) {
        for (int32_t p = 0; p < P; ++p)
            classOf[p] = static_cast<uint16_t>(p);
        classes = P;
    } else if (am->tree == nullptr) {
        // Nothing asks about the context: every phone answers alike.
        std::fill(classOf, classOf + P, uint16_t{0});
        classes = P > 0 ? 1 : 0;
    } else {
        // The grouping is given the state count the lookup compares for this centre, so that it
        // rests on the same states as the search in AM_GetTriphoneId.
        classes = DecisionTree_GroupContextPhones(am->tree, centre, statesFor(am, centre), side, P, classOf);
        if (classes < 0)
            return -1;
    }
    // Walking downwards leaves the lowest phone of each class in first. fillContextEntries depends
    // on this: it fills phones in ascending order and copies from the representative, which must
    // already be written.
    for (int32_t p = P - 1; p >= 0; --p)
        first[classOf[p]] = static_cast<uint16_t>(p);
    return classes;
}

// Groups both sides first, then looks up one triple per class pair. With 40 phones in 5 left and 6
// right classes that is 30 lookups instead of 1600. A false return leaves the contents unusable.
bool fillCentreModels(const AM* am, uint16_t centre, CentreModels* cm)
{
    cm->leftClasses = groupSide(am, centre, kDTLeftContext, cm->leftOf, cm->leftFirst);
    cm->rightClasses = groupSide(am, centre, kDTRightContext, cm->rightOf, cm->rightFirst);
    if (cm->leftClasses < 0 || cm->rightClasses < 0)
        return false;
    // The stride is the rightClasses just set above, the same one CentreModels::at reads with.
    for (int32_t l = 0; l < cm->leftClasses; ++l)
        for (int32_t r = 0; r < cm->rightClasses; ++r)
            cm->models[static_cast<size_t>(l) * static_cast<size_t>(cm->rightClasses) +
                       static_cast<size_t>(r)] =
                AM_GetTriphoneId(am, cm->leftFirst[l], centre, cm->rightFirst[r]);
    return true;
}

} // namespace

// Tries the sources in a fixed order: added phones, the full table, then the tree. A full table
// that is present settles the answer, even if that is kAMNoState; the tree is not asked
// afterwards.
uint16_t AM_GetTiedStateId(const AM* am, uint16_t left, uint16_t centre, uint16_t right,
                           int32_t state)
{
    const int32_t P = phonemeCount(am);
    const int32_t S = am->statesPerModel;
    // Tested before the tables, because an added centre lies at or above P and the table branch
    // would turn it away.
    if (AM_GetNumAddedPhones(am) > 0 && centre >= P) {
        if (centre > am->addedValue2 || state < 0 || state >= S)
            return kAMNoState;
        return AM_GetAddedStateId(am, centre, state);
    }
    if (am->fullTiedTablePresent && am->fullTiedTable.data != nullptr) {
        if (centre >= P || state < 0 || state >= S)
            return kAMNoState;
        // Index order is left, centre, right, state. With P = 40 and S = 3, the triple (1, 2, 3)
        // and state 1 give ((1 * 40 + 2) * 40 + 3) * 3 + 1 = 5050. The arithmetic is in size_t, so
        // large tables do not overflow 32-bit integers where size_t is 64 bits.
        const size_t at =
            ((static_cast<size_t>(contextIndex(am, left)) * P + centre) * P +
             contextIndex(am, right)) * static_cast<size_t>(S) + static_cast<size_t>(state);
        // A table shorter than P * P * P * S answers no state instead of being read past its end.
        if (at >= am->fullTiedTable.count)
            return kAMNoState;
        return static_cast<const uint16_t*>(am->fullTiedTable.data)[at];
    }
    if (am->tree != nullptr)
        return DecisionTree_GetLeaf(am->tree, left, centre, right, state);
    return kAMNoState;
}

// Answers directly for added centres or from a full index; otherwise it collects the tied states
// of the triple and searches modelToState for the row that holds them. The tables built further
// down are filled through this lookup, so a change here changes their contents too.
uint16_t AM_GetTriphoneId(const AM* am, uint16_t left, uint16_t centre, uint16_t right)
{
    const int32_t P = phonemeCount(am);
    // An added centre has one model whatever its context.
    if (AM_GetNumAddedPhones(am) > 0 && centre >= P) {
        if (centre > am->addedValue2)
            return kAMNoModel;
        // Added models follow the trained ones: with 500 trained models and addedValue1 at 40,
        // centre 41 gets model 501.
        return static_cast<uint16_t>(AM_GetNumTrainedModels(am) + centre - am->addedValue1);
    }
    if (am->triphoneIndexPresent && am->triphoneIndex.data != nullptr) {
        if (centre >= P)
            return kAMNoModel;
        // Same order as the tied-state table without the state: (1, 2, 3) with P = 40 is entry
        // 1683.
        const size_t at = (static_cast<size_t>(contextIndex(am, left)) * P + centre) * P +
                          contextIndex(am, right);
        if (at >= am->triphoneIndex.count)
            return kAMNoModel;
        return static_cast<const uint16_t*>(am->triphoneIndex.data)[at];
    }
    const int32_t n = statesFor(am, centre);
    if (n < 1 || am->modelToState.data == nullptr)
        return kAMNoModel;
    // States that come back as kAMNoState are searched for like any others, so a triple without
    // states normally ends in kAMNoModel rather than in an error.
    uint16_t states[kMaxStates];
    for (int32_t s = 0; s < n; ++s)
        states[s] = AM_GetTiedStateId(am, left, centre, right, s);
    // The binary search needs the rows in ascending order, compared state by state from the first.
    // Rows out of order would make existing models unfindable.
    int32_t low = 0;
    int32_t high = am->numPhoneModels - 1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        const uint16_t* row = rowOf(am, static_cast<uint32_t>(mid));
        int32_t order = 0;
        // The first differing state decides. For wanted states {5, 7, 8} and row {5, 9, 2}, state
        // 0 ties and 9 > 7 gives order 1, so the search goes on below mid.
        for (int32_t s = 0; s < n && order == 0; ++s)
            order = row[s] < states[s] ? -1 : (row[s] > states[s] ? 1 : 0);
        if (order == 0)
            return static_cast<uint16_t>(mid);
        if (order < 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return kAMNoModel;
}

// Writes one model per phoneme, with leftOuter and rightOuter standing in as neighbours at the two
// ends, and returns the model of the first phoneme. For n below 1 nothing is written.
uint16_t AM_ConvertPhonemesToTriphoneIds(const AM* am, const uint16_t* phonemes, int32_t n,
                                         uint16_t* out, uint16_t leftOuter, uint16_t rightOuter)
{
    if (n < 1)
        return kAMNoModel;
    // phonemes and out must not be the same array: phonemes[i + 1] is read after out[i + 1] has
    // been written.
    for (int32_t i = n - 1; i >= 0; --i) {
        const uint16_t left = i > 0 ? phonemes[i - 1] : leftOuter;
        const uint16_t right = i + 1 < n ? phonemes[i + 1] : rightOuter;
        out[i] = AM_GetTriphoneId(am, left, phonemes[i], right);
    }
    return out[0];
}

// Returns the number of states written, n * statesPerModel, which is also the room out needs.
int32_t AM_ConvertPhonemesToStateIDs(const AM* am, const uint16_t* phonemes, int32_t n,
                                     uint16_t* out, uint16_t leftOuter, uint16_t rightOuter)
{
    if (n < 1)
        return 0;
    const int32_t S = am->statesPerModel;
    int32_t written = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t left = i > 0 ? phonemes[i - 1] : leftOuter;
        const uint16_t right = i + 1 < n ? phonemes[i + 1] : rightOuter;
        const uint16_t model = AM_GetTriphoneId(am, left, phonemes[i], right);
        const uint16_t* row = AM_GetModelStateIds(am, model);
        // A phoneme without a model still takes S slots, filled with kAMNoState, so the states of
        // phoneme i start at i * S.
        for (int32_t s = 0; s < S; ++s)
            out[written++] = row != nullptr ? row[s] : kAMNoState;
    }
    return written;
}

// Builds firstModel so that centre c owns the ids from first[c] up to but excluding first[c + 1].
// A finished table is reused, so repeated calls are cheap.
int32_t AM_BuildFirstModelTable(AM* am)
{
    if (am->context == nullptr) {
        am->context = static_cast<AMContextRecord*>(DVKMem_Calloc(sizeof(AMContextRecord)));
        if (am->context == nullptr)
            return 0;
    }
    AMContextRecord* r = am->context;
    if (r->firstModel != nullptr)
        return 1;
    if (r->firstModelRefused)
        return 0;
    const int32_t P = phonemeCount(am);
    // Above the phonemes start the added phones' rows.
    const int32_t M = AM_GetNumTrainedModels(am);
    auto* first =
        static_cast<uint16_t*>(DVKMem_Calloc(static_cast<uint32_t>(P + 1) * sizeof(uint16_t)));
    if (first == nullptr)
        return 0;
    // Closes the last centre's range and marks where added models begin;
    // AM_GetTriphoneCentrePhoneme reads it for both purposes.
    first[P] = static_cast<uint16_t>(M);
    CentreModels cm(P);
    if (!cm.made()) {
        DVKMem_Free(first);
        return 0;
    }
    // Every context of every centre, the centres from the last down, so the
    // next centre's range start is known when a centre is checked: context
    // bit sets are sized by first[c + 1] - first[c], and a model outside its
    // centre's range would write past its set. The table does not change
    // after the load, so a refusal is kept: asked again per model, a refused
    // table would cost the whole walk each time.
    for (int32_t c = P - 1; c >= 0; --c) {
        // A shortage of memory is not remembered as a refusal, so a later call tries the walk
        // again.
        if (!fillCentreModels(am, static_cast<uint16_t>(c), &cm)) {
            DVKMem_Free(first);
            return 0;
        }
        // Starts at M so that a centre without models lowers nothing. With M = 10, centre 2 using
        // 7 to 9, centre 1 none and centre 0 using 0 to 6, the table becomes {0, 7, 7, 10}.
        uint16_t lowest = static_cast<uint16_t>(M);
        for (int32_t i = 0; i < cm.leftClasses * cm.rightClasses; ++i) {
            const uint16_t m = cm.models[i];
            if (m == kAMNoModel)
                continue;
            if (m >= first[c + 1]) {
                DVKMem_Free(first);
                r->firstModelRefused = true;
                return 0;
            }
            lowest = std::min(lowest, m);
        }
        // A centre without models takes an empty range before the next one.
        first[c] = std::min(lowest, first[c + 1]);
    }
    // Stored only once complete: callers take a non-null firstModel as valid for each centre.
    r->firstModel = first;
    return 1;
}

// Inverts the lookup by finding the range a model id falls in. The table is built on first use,
// which is why am is not const.
uint16_t AM_GetTriphoneCentrePhoneme(AM* am, uint16_t model)
{
    if (!AM_BuildFirstModelTable(am))
        return kAMNoPhoneme;
    const uint16_t* first = am->context->firstModel;
    const int32_t P = phonemeCount(am);
    // A model below the first centre's range is no phoneme's model.
    if (P < 1 || model >= am->numPhoneModels || model < first[0])
        return kAMNoPhoneme;
    // Ids from the trained count upwards are numbered on from P: with P = 40 and 500 trained
    // models, model 501 gives phoneme 41.
    if (model >= first[P])
        return static_cast<uint16_t>(P + model - first[P]);
    if (P < 2 || model < first[1])
        return 0;
    int32_t low = 1;
    int32_t high = P - 1;
    while (low < high) {
        // Rounds up, since low = mid would otherwise repeat forever once high is low + 1. The
        // search ends on the last centre whose start is not above the model, which skips empty
        // ranges: in {0, 7, 7, 10} model 8 gives centre 2, not 1.
        const int32_t mid = (low + high + 1) / 2;
        if (first[mid] <= model)
            low = mid;
        else
            high = mid - 1;
    }
    return static_cast<uint16_t>(low);
}

void AM_ConvertTriphonesToPhonemes(AM* am, const uint16_t* models, int32_t n, uint16_t* out)
{
    for (int32_t i = 0; i < n; ++i)
        out[i] = AM_GetTriphoneCentrePhoneme(am, models[i]);
}

// Has the signature and sign convention of a qsort comparator, with both pointers addressing
// uint16_t ids.
int32_t AM_CompareTriphoneIds(const void* a, const void* b)
{
    const uint16_t x = *static_cast<const uint16_t*>(a);
    const uint16_t y = *static_cast<const uint16_t*>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int32_t AM_ListRightExpansions(const AM* am, uint16_t* out, uint16_t left, uint16_t centre)
{
    return listExpansions(am, out, left, centre, true);
}

int32_t AM_ListLeftExpansions(const AM* am, uint16_t* out, uint16_t centre, uint16_t right)
{
    return listExpansions(am, out, right, centre, false);
}

// Gives the models centre can take after left, over the possible right neighbours. A prebuilt
// entry and the computed list agree in order, count and trailing context 0 model, so callers need
// not know which one answered.
int32_t AM_GetPairedPhonemes(const AM* am, uint16_t* out, uint16_t left, uint16_t centre)
{
    const AMContextRecord* r = record(am);
    if (r != nullptr && entryUsable(am, r->leftEntries, centre, left))
        return listFromEntry(r, r->leftEntries, centre, left, out);
    return AM_ListRightExpansions(am, out, left, centre);
}

// The mirror case: right is fixed and the left neighbour varies, so the entries are those keyed by
// (centre, right).
int32_t AM_GetLeftPairedModels(const AM* am, uint16_t* out, uint16_t centre, uint16_t right)
{
    const AMContextRecord* r = record(am);
    if (r != nullptr && entryUsable(am, r->rightEntries, centre, right))
        return listFromEntry(r, r->rightEntries, centre, right, out);
    return AM_ListLeftExpansions(am, out, centre, right);
}

// Compares the model's row with the states of the triple, without searching. It can hold for more
// than one model if rows agree in the states compared for this centre.
int32_t AM_ModelMatchesContext(const AM* am, uint16_t left, uint16_t centre, uint16_t right,
                               uint16_t model)
{
    const uint16_t* row = AM_GetModelStateIds(am, model);
    if (row == nullptr)
        return 0;
    const int32_t n = statesFor(am, centre);
    for (int32_t s = 0; s < n; ++s)
        if (row[s] != AM_GetTiedStateId(am, left, centre, right, s))
            return 0;
    // With no states to compare the loop has found no mismatch, but that does not count as a
    // match.
    return n > 0 ? 1 : 0;
}

// With the sets built, the answer is whether model is chosen for left beside at least one right
// neighbour, and centre and right are not consulted. Without them the exact triple is compared.
int32_t AM_IsLeftContextOf(const AM* am, uint16_t left, uint16_t centre, uint16_t right,
                           uint16_t model)
{
    const AMContextRecord* r = record(am);
    // left must fit both the 64-bit set and the phoneme range, and model must have a set of its
    // own; other values take the computed path.
    if (r != nullptr && r->leftSets != nullptr && left < kSetBytes * 8 && left < phonemeCount(am) &&
        model < am->numPhoneModels)
        return hasBit(r->leftSets + static_cast<size_t>(model) * kSetBytes, left) ? 1 : 0;
    if (centre == kAMNoPhoneme)
        return model == am->silenceModelId ? 1 : 0;
    return AM_ModelMatchesContext(am, left, centre, right, model);
}

int32_t AM_IsRightContextOf(const AM* am, uint16_t left, uint16_t centre, uint16_t right,
                            uint16_t model)
{
    const AMContextRecord* r = record(am);
    // Reads the set indexed by the right neighbour; here left and centre stay out of the answer.
    if (r != nullptr && r->rightSets != nullptr && right < kSetBytes * 8 &&
        right < phonemeCount(am) && model < am->numPhoneModels)
        return hasBit(r->rightSets + static_cast<size_t>(model) * kSetBytes, right) ? 1 : 0;
    if (centre == kAMNoPhoneme)
        return model == am->silenceModelId ? 1 : 0;
    return AM_ModelMatchesContext(am, left, centre, right, model);
}

// Tells whether modelA can stand directly before modelB: A must be possible with B's centre on its
// right, and B with A's centre on its left. The outer neighbours are free.
int32_t AM_TestPhonemePair(AM* am, uint16_t modelA, uint16_t modelB)
{
    const uint16_t cA = AM_GetTriphoneCentrePhoneme(am, modelA);
    const uint16_t cB = AM_GetTriphoneCentrePhoneme(am, modelB);
    if (cA == kAMNoPhoneme || cB == kAMNoPhoneme)
        return 0;
    // Fetched after the centre lookups, because they may have just created the context record.
    const AMContextRecord* r = record(am);
    const int32_t P = phonemeCount(am);
    bool aFits = false;
    bool bFits = false;
    if (r != nullptr && entryUsable(am, r->rightEntries, cA, cB)) {
        // The entry of A's centre with cB on the right covers every left neighbour, so one bit
        // replaces the loop below. modelA lies in cA's range, as cA was derived from that range,
        // so the offset stays inside the set.
        const uint8_t* e = r->rightEntries + r->entryStart[cA] + size_t{cB} * r->entryBytes[cA];
        aFits = hasBit(e + 2, static_cast<uint32_t>(modelA - r->firstModel[cA]));
    } else {
        for (int32_t l = 0; l < P && !aFits; ++l)
            aFits = AM_GetTriphoneId(am, static_cast<uint16_t>(l), cA, cB) == modelA;
    }
    // Chosen independently of the test above, since the left and right entries are enabled by
    // separate parameter words and one can exist without the other.
    if (r != nullptr && entryUsable(am, r->leftEntries, cB, cA)) {
        const uint8_t* e = r->leftEntries + r->entryStart[cB] + size_t{cA} * r->entryBytes[cB];
        bFits = hasBit(e + 2, static_cast<uint32_t>(modelB - r->firstModel[cB]));
    } else {
        for (int32_t x = 0; x < P && !bFits; ++x)
            bFits = AM_GetTriphoneId(am, cA, cB, static_cast<uint16_t>(x)) == modelB;
    }
    return aFits && bFits ? 1 : 0;
}

uint16_t AM_GetPhonemeId(const AM* am, const char* name)
{
    if (name == nullptr)
        return kAMNoPhoneme;
    // Answered before the name table is looked at, so it works without names and takes precedence
    // over a table entry spelled the same way.
    if (std::strcmp(name, "-") == 0)
        return kAMSilencePhoneme;
    const AMPhonemeNames& names = am->phonemeNames;
    if (names.names == nullptr)
        return kAMNoPhoneme;
    for (int32_t i = 0; i < names.count; ++i)
        if (names.names[i] != nullptr && std::strcmp(names.names[i], name) == 0)
            return static_cast<uint16_t>(i);
    return kAMNoPhoneme;
}

const char* AM_GetPhonemeName(const AM* am, uint16_t id)
{
    const AMPhonemeNames& names = am->phonemeNames;
    if (id < phonemeCount(am) && names.names != nullptr && id < names.count &&
        names.names[id] != nullptr)
        return names.names[id];
    // One buffer per thread: valid until this thread's next call.
    thread_local char buffer[8];
    // The longest text is "65535", six bytes with its terminator, so the buffer does not truncate.
    std::snprintf(buffer, sizeof buffer, "%d", static_cast<int>(id));
    return buffer;
}

// Null output pointers are skipped, so a caller may ask for some of the values. Without a context
// record the words read as 0, while the model count is still delivered.
void AM_GetTriphoneIdPairData(const AM* am, uint32_t* w0, uint32_t* w1, uint32_t* w2,
                              uint32_t* w3, uint32_t* w4, uint32_t* w5, uint32_t* w6,
                              int32_t* modelCount)
{
    uint32_t* outs[7] = {w0, w1, w2, w3, w4, w5, w6};
    const AMContextRecord* r = record(am);
    for (int32_t i = 0; i < 7; ++i)
        if (outs[i] != nullptr)
            *outs[i] = r != nullptr ? r->leading[i] : 0;
    if (modelCount != nullptr)
        *modelCount = am->numPhoneModels;
}

namespace {

// The entries of centre c for each phone on the fixed side: the model for
// context 0 on the varying side, then the bit set of its models over every
// phone there.
void fillContextEntries(AMContextRecord* r, const CentreModels& cm, uint16_t c)
{
    // fillCentreModels must have run for the same c, and firstModel and the entry offsets must be
    // set.
    const int32_t P = cm.P;
    for (int32_t side = 0; side < 2; ++side) {
        uint8_t* table = side == 0 ? r->leftEntries : r->rightEntries;
        if (table == nullptr)
            continue;
        for (int32_t fixed = 0; fixed < P; ++fixed) {
            uint8_t* e = table + r->entryStart[c] + static_cast<size_t>(fixed) * r->entryBytes[c];
            const auto F = static_cast<uint16_t>(fixed);
            // Phones of one class give one entry: it is copied.
            const uint16_t firstOfClass = side == 0 ? cm.leftFirst[cm.leftOf[F]] : cm.rightFirst[cm.rightOf[F]];
            if (firstOfClass != F) {
                // The representative is the lowest phone of its class, so its entry was completed
                // earlier in this loop.
                std::memcpy(e, table + r->entryStart[c] + size_t{firstOfClass} * r->entryBytes[c],
                            r->entryBytes[c]);
                continue;
            }
            const uint16_t def = side == 0 ? cm.of(F, 0) : cm.of(0, F);
            std::memcpy(e, &def, 2);
            const int32_t varying = side == 0 ? cm.rightClasses : cm.leftClasses;
            for (int32_t v = 0; v < varying; ++v) {
                const uint16_t m = side == 0 ? cm.at(cm.leftOf[F], v) : cm.at(v, cm.rightOf[F]);
                // The offset is within the set because AM_BuildFirstModelTable refused any table
                // with a model outside its centre's range.
                if (m != kAMNoModel)
                    setBit(e + 2, m - r->firstModel[c]);
            }
        }
    }
}

// Each model of the centre takes every phone of the classes it is chosen
// between into its context sets.
void fillContextSets(AMContextRecord* r, const CentreModels& cm, int32_t M)
{
    for (int32_t lc = 0; lc < cm.leftClasses; ++lc)
        for (int32_t rc = 0; rc < cm.rightClasses; ++rc) {
            const uint16_t m = cm.at(lc, rc);
            // Also drops kAMNoModel as long as M does not exceed 32767; such an id has no set to
            // write to.
            if (m >= M)
                continue;
            for (int32_t p = 0; p < cm.P; ++p) {
                if (r->rightSets != nullptr && cm.rightOf[p] == rc)
                    setBit(r->rightSets + size_t{m} * kSetBytes, static_cast<uint32_t>(p));
                if (r->leftSets != nullptr && cm.leftOf[p] == lc)
                    setBit(r->leftSets + size_t{m} * kSetBytes, static_cast<uint32_t>(p));
            }
        }
}

} // namespace

// Returns 1 at once when no parameter word asks for a table. Blocks are hung on am->context as
// soon as they are allocated, so after a failure AM_FreeContextTables can still release them.
int32_t AM_InitContextTables(AM* am)
{
    const bool entries221 = BrevitParam_Word(kBrevitParamFirstModelTable) != 0;
    const bool entries223 = BrevitParam_Word(kBrevitParamCentreModelTable) != 0;
    const bool sets204 = BrevitParam_Word(kBrevitParamModelRightContexts) != 0;
    const bool sets205 = BrevitParam_Word(kBrevitParamModelLeftContexts) != 0;
    if (!entries221 && !entries223 && !sets204 && !sets205)
        return 1;
    const int32_t P = phonemeCount(am);
    const int32_t M = am->numPhoneModels;
    // Comes first because the entry sizes and bit offsets below are derived from firstModel. Sets
    // alone do not need it.
    if ((entries221 || entries223) && !AM_BuildFirstModelTable(am))
        return 0;
    if (am->context == nullptr) {
        am->context = static_cast<AMContextRecord*>(DVKMem_Calloc(sizeof(AMContextRecord)));
        if (am->context == nullptr)
            return 0;
    }
    AMContextRecord* r = am->context;
    const bool entries = entries221 || entries223;
    // Sets cover phoneme ids up to 63: a model set beyond that is not
    // built and the lookups compute instead.
    const bool sets = (sets204 || sets205) && P <= kSetBytes * 8;
    if (entries) {
        r->entryBytes = static_cast<uint32_t*>(DVKMem_Calloc(static_cast<uint32_t>(P + 1) * 4));
        r->entryStart = static_cast<uint32_t*>(DVKMem_Calloc(static_cast<uint32_t>(P + 1) * 4));
        if (r->entryBytes == nullptr || r->entryStart == nullptr)
            return 0;
        uint32_t total = 0;
        for (int32_t c = 0; c < P; ++c) {
            const uint32_t models = r->firstModel[c + 1] - r->firstModel[c];
            // Two bytes for the context 0 model plus one bit per model, rounded up: 9 models take
            // 2 + 2 = 4 bytes, and with P = 40 that centre fills 160 bytes.
            r->entryBytes[c] = 2 + (models + 7) / 8;
            r->entryStart[c] = total;
            total += r->entryBytes[c] * static_cast<uint32_t>(P);
        }
        for (int32_t side = 0; side < 2; ++side) {
            if (!(side == 0 ? entries221 : entries223))
                continue;
            // Both sides share entryStart and entryBytes, so either table has the same size.
            // Zeroed memory matters, as filling only sets bits.
            auto* table = static_cast<uint8_t*>(DVKMem_Calloc(std::max<uint32_t>(total, 1)));
            if (table == nullptr)
                return 0;
            (side == 0 ? r->leftEntries : r->rightEntries) = table;
        }
    }
    if (sets) {
        const uint32_t bytes = static_cast<uint32_t>(std::max(M, 1)) * kSetBytes;
        if (sets204 && (r->rightSets = static_cast<uint8_t*>(DVKMem_Calloc(bytes))) == nullptr)
            return 0;
        if (sets205 && (r->leftSets = static_cast<uint8_t*>(DVKMem_Calloc(bytes))) == nullptr)
            return 0;
    }
    if (entries || sets) {
        // One scratch object serves all centres; entries and sets are filled from the same walk,
        // so the lookups are not repeated for each table.
        CentreModels cm(P);
        if (!cm.made())
            return 0;
        for (int32_t c = 0; c < P; ++c) {
            const auto C = static_cast<uint16_t>(c);
            if (!fillCentreModels(am, C, &cm))
                return 0;
            if (entries)
                fillContextEntries(r, cm, C);
            if (sets)
                fillContextSets(r, cm, M);
        }
    }
    if (sets) {
        // An added phone's model is chosen whatever its neighbours.
        for (int32_t m = AM_GetNumTrainedModels(am); m < M; ++m)
            for (int32_t p = 0; p < P; ++p) {
                if (r->rightSets != nullptr)
                    setBit(r->rightSets + size_t(m) * kSetBytes, static_cast<uint32_t>(p));
                if (r->leftSets != nullptr)
                    setBit(r->leftSets + size_t(m) * kSetBytes, static_cast<uint32_t>(p));
            }
    }
    return 1;
}

// Releases the blocks before the record that points to them.
void AM_FreeContextTables(AM* am)
{
    AMContextRecord* r = am->context;
    if (r == nullptr)
        return;
    DVKMem_Free(r->firstModel);
    DVKMem_Free(r->entryBytes);
    DVKMem_Free(r->entryStart);
    DVKMem_Free(r->leftEntries);
    DVKMem_Free(r->rightEntries);
    DVKMem_Free(r->rightSets);
    DVKMem_Free(r->leftSets);
    DVKMem_Free(r);
    // Makes a second call return early and lets AM_BuildFirstModelTable start afresh, without an
    // earlier refusal.
    am->context = nullptr;
}
