// The adapted parameters of a model in user storage: the adapted copies of
// the mean form, the added phone models with their marks, and the warp and
// MLLR words. Each record is a 4-byte word or a counted array; an array the
// model does not have is written with count 0.
#include "core/brevit/acoustic/am.h"

#include "core/brevit/acoustic/am_added.h"
#include "core/brevit/acoustic/am_grouped.h"
#include "core/brevit/acoustic/am_util.h"
#include "core/brevit/runtime/bin_file_reader.h"
#include "core/brevit/runtime/bin_file_writer.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <cstring>
#include <initializer_list>

namespace {

// Picks the storage tag by the selector pair, so (0, 1) gives "bamp2". The pair (1, 1) and values
// outside 0 and 1 fall through to null, on which save and load return 0 before they create a
// writer or reader.
const char* tagFor(int32_t selector1, int32_t selector2)
{
    if (selector1 == 0 && selector2 == 0)
        return "bamp0";
    if (selector1 == 1 && selector2 == 0)
        return "bamp1";
    if (selector1 == 0 && selector2 == 1)
        return "bamp2";
    return nullptr;
}

// Models whose parameters do not live in their own arrays, or whose scored
// codebook is itself an adapted copy, keep no adapted parameters here.
bool refused(const AM* am)
{
    return am->noParameters || (am->daMode && am->daRecord != nullptr) || am->vq.adapted != nullptr;
}

// Words in one component's row of inner-product means. ipRowWords in am_added.cpp sizes the added
// rows by the same rule; if the two differed, addedArrays would count more or fewer words than
// were allocated.
uint32_t ipWords(const AM* am)
{
    return static_cast<uint32_t>(am->fourBitMeans ? 3 : am->ipStride);
}

struct Sizes {
    uint32_t components;
    uint32_t constants;       // per-component constants when the model keeps them
    uint32_t addedStates;
};

Sizes sizesOf(const AM* am)
{
    Sizes z{};
    z.components = static_cast<uint32_t>(am->numComponents);
    // A model that cannot adapt gets count 0 here, which also empties the constant arrays
    // formArrays lists.
    z.constants = am->adaptable ? z.components : 0;
    z.addedStates = static_cast<uint32_t>(am->addedStateCount);
    return z;
}

// One array of the mean form: where the copy lives and its element form.
struct Form {
    // Address of the model's own pointer field, not of the data, so loadRecords can install a
    // newly read array through it.
    void** copy;
    uint32_t count;
    uint32_t size;
};

// Lists the arrays of the model's one mean form and returns how many: five for inner product, two
// for hareTurtle, otherwise one. Save, load and CRC all walk this list, so its order is the stored
// order and changing it changes both the record layout and the CRC. out needs room for five
// entries.
int32_t formArrays(AM* am, Form* out)
{
    const Sizes z = sizesOf(am);
    int32_t n = 0;
    if (am->innerProduct) {
        const bool c16 = am->fourBitMeans;
        out[n++] = {reinterpret_cast<void**>(&am->adaptedIpMeans), z.components * ipWords(am), 4};
        // fourBitMeans selects the 16-bit constants, otherwise the 32-bit ones are used. The pair
        // of the other width stays in the list with count 0, so an inner-product record holds five
        // arrays in either case.
        out[n++] = {reinterpret_cast<void**>(&am->adaptedFirst16),
                    c16 && am->companions1.data != nullptr ? z.constants : 0, 2};
        out[n++] = {reinterpret_cast<void**>(&am->adaptedSecond16),
                    c16 && am->companions2.data != nullptr ? z.constants : 0, 2};
        out[n++] = {reinterpret_cast<void**>(&am->adaptedFirst32),
                    !c16 && am->companions1.data != nullptr ? z.constants : 0, 4};
        out[n++] = {reinterpret_cast<void**>(&am->adaptedSecond32),
                    !c16 && am->companions2.data != nullptr ? z.constants : 0, 4};
    } else if (am->hareTurtle) {
        out[n++] = {reinterpret_cast<void**>(&am->adaptedHtValues), am->htValues.count, 4};
        out[n++] = {reinterpret_cast<void**>(&am->adaptedHtVectors), am->htVectors.count, 4};
    } else {
        // Counted in bytes: 1000 components with a stride of 24 make 24000.
        out[n++] = {reinterpret_cast<void**>(&am->adaptedMeans),
                    z.components * static_cast<uint32_t>(am->meanStride), 1};
    }
    return n;
}

// Lists the eight arrays of the added models, which exactly fills the callers' forms[8]; a ninth
// needs larger buffers there. The counts rest on addedStateCount, so AM_AllocAddedModels has to
// run first.
int32_t addedArrays(AM* am, Form* out)
{
    const uint32_t states = sizesOf(am).addedStates;
    // An array the model did not allocate keeps its place with count 0, so the order of the
    // records stays fixed.
    const auto given = [](const void* p, uint32_t n) { return p != nullptr ? n : 0u; };
    int32_t n = 0;
    out[n++] = {reinterpret_cast<void**>(&am->addedIpMeans), given(am->addedIpMeans, states * ipWords(am)), 4};
    out[n++] = {reinterpret_cast<void**>(&am->addedMeans),
                given(am->addedMeans, states * static_cast<uint32_t>(am->meanStride)), 1};
    out[n++] = {reinterpret_cast<void**>(&am->addedFirst32), given(am->addedFirst32, states), 4};
    out[n++] = {reinterpret_cast<void**>(&am->addedSecond32), given(am->addedSecond32, states), 4};
    out[n++] = {reinterpret_cast<void**>(&am->addedFirst16), given(am->addedFirst16, states), 2};
    out[n++] = {reinterpret_cast<void**>(&am->addedSecond16), given(am->addedSecond16, states), 2};
    // The phone marks are indexed by the phone number itself, not by its place among the added
    // phones, so they cover 0 to addedValue2: a last phone of 40 takes 40 / 8 + 1 = 6 bytes. State
    // marks start at the first added state, so 9 states take 2 bytes.
    out[n++] = {reinterpret_cast<void**>(&am->addedPhoneMarks),
                given(am->addedPhoneMarks, static_cast<uint32_t>(am->addedValue2) / 8 + 1), 1};
    out[n++] = {reinterpret_cast<void**>(&am->addedStateMarks), given(am->addedStateMarks, (states + 7) / 8), 1};
    return n;
}

// The first array of the form stands for the whole set: without it the model counts as not
// adapted, whatever the other pointers hold.
bool adaptedNow(AM* am)
{
    Form forms[5];
    return am->adaptable && formArrays(am, forms) > 0 && *forms[0].copy != nullptr;
}

// Writes the adapted flag, the form's arrays if the flag is 1, the added arrays if the model has
// them, then three words. No word tells whether added arrays follow, so the loading model must
// agree on hasAddedModels.
int32_t saveRecords(AM* am, BinFileWriter* w)
{
    const int32_t adapted = adaptedNow(am) ? 1 : 0;
    if (!BinFileWriter_WriteInt(w, adapted))
        return 0;
    Form forms[8];
    if (adapted) {
        const int32_t n = formArrays(am, forms);
        for (int32_t i = 0; i < n; ++i) {
            const void* data = *forms[i].copy;
            if (!BinFileWriter_WriteArray(w, data, data != nullptr ? forms[i].count : 0, forms[i].size))
                return 0;
        }
    }
    if (am->hasAddedModels) {
        const int32_t n = addedArrays(am, forms);
        for (int32_t i = 0; i < n; ++i)
            if (!BinFileWriter_WriteArray(w, *forms[i].copy, forms[i].count, forms[i].size))
                return 0;
    }
    return BinFileWriter_WriteInt(w, am->warpIndexSet) && BinFileWriter_WriteInt(w, am->warpIndex) &&
                   BinFileWriter_WriteInt(w, am->mllr.applied & 0xFF)
               ? 1
               : 0;
}

// Fails on a stored word other than 0 or 1 as it does on a failed read.
bool readBoolean(BinFileReader* r, int32_t* value)
{
    return BinFileReader_ReadInt(r, value) && (*value == 0 || *value == 1);
}

// Reads the records in the order saveRecords writes them, taking the expected counts from the
// model and not from the storage.
int32_t loadRecords(AM* am, BinFileReader* r)
{
    int32_t adapted = 0;
    // A model that cannot adapt has no adapted parameters to take.
    if (!readBoolean(r, &adapted) || (adapted && !am->adaptable))
        return 0;
    Form forms[8];
    if (adapted) {
        const int32_t n = formArrays(am, forms);
        for (int32_t i = 0; i < n; ++i) {
            // A copy that already exists is filled in place, so pointers to it stay valid.
            if (*forms[i].copy != nullptr) {
                if (!BinFileReader_ReadArray(r, *forms[i].copy, forms[i].size, forms[i].count))
                    return 0;
                continue;
            }
            void* data = nullptr;
            uint32_t count = 0;
            if (!BinFileReader_AllocateAndReadArray(r, forms[i].size, &data, &count))
                return 0;
            // An array of another length belongs to a differently shaped model, so it is freed and
            // the load fails. A null result is accepted and leaves the copy absent, matching the
            // count 0 saved for a missing one. An accepted array becomes the model's, to be freed
            // by AM_FreeAdaptedCopies.
            if (data != nullptr && count != forms[i].count) {
                DVKMem_Free(data);
                return 0;
            }
            *forms[i].copy = data;
        }
        // Set once every array of the form is in, so scoring is not pointed at a partly read set.
        am->adapted = 1;
        am->adaptationStatus = 1;
        AM_PointAtAdaptedCopies(am);
    }
    if (am->hasAddedModels) {
        const int32_t n = addedArrays(am, forms);
        for (int32_t i = 0; i < n; ++i)
            if (!BinFileReader_ReadArray(r, *forms[i].copy, forms[i].size, forms[i].count))
                return 0;
    }
    int32_t warpSet = 0;
    int32_t warp = 0;
    int32_t mllr = 0;
    if (!readBoolean(r, &warpSet))
        return 0;
    am->warpIndexSet = warpSet;
    if (!BinFileReader_ReadInt(r, &warp))
        return 0;
    am->warpIndex = warp;
    if (!BinFileReader_ReadInt(r, &mllr))
        return 0;
    // Only the low byte is kept, as when saving.
    am->mllr.applied = mllr & 0xFF;
    return 1;
}

} // namespace

int32_t AM_SaveAdaptedParameters(AM* am, DVKTar* tar, const char* prefix, int32_t selector1,
                                 int32_t selector2)
{
    const char* tag = tagFor(selector1, selector2);
    if (am == nullptr || tag == nullptr || refused(am))
        return 0;
    BinFileWriter* w = BinFileWriter_Create(tar, tag, prefix);
    if (w == nullptr)
        return 0;
    const int32_t ok = saveRecords(am, w);
    // The writer is deleted first in this test, so that happens even when a record failed. Success
    // needs both a result of 0 from the deletion and all records written.
    return BinFileWriter_Delete(w) == 0 && ok ? 1 : 0;
}

int32_t AM_LoadAdaptedParameters(AM* am, DVKTar* tar, const char* prefix, int32_t selector1,
                                 int32_t selector2)
{
    const char* tag = tagFor(selector1, selector2);
    if (am == nullptr || tag == nullptr || refused(am))
        return 0;
    BinFileReader* r = BinFileReader_Create(tar, tag, prefix);
    if (r == nullptr)
        return 0;
    // The result is held so that the reader is deleted on failure as well as on success.
    const int32_t ok = loadRecords(am, r);
    BinFileReader_Delete(r);
    return ok;
}

// Redirects means2 and ipMeans2 to whichever copies exist and leaves a pointer without a copy
// alone. The companions are reset last, when the mean pointers are already in place.
void AM_PointAtAdaptedCopies(AM* am)
{
    AM_MarkGroupedStale(am);
    if (am->adaptedMeans != nullptr)
        am->means2 = am->adaptedMeans;
    if (am->adaptedIpMeans != nullptr)
        am->ipMeans2 = am->adaptedIpMeans;
    AM_ResetCompanions(am);
}

// Drops the copies of all forms, whichever the model uses. means2 and ipMeans2 are left as they
// stand; pointing them elsewhere is the caller's part.
void AM_FreeAdaptedCopies(AM* am)
{
    AM_MarkGroupedStale(am);
    for (void* p : {static_cast<void*>(am->adaptedMeans), static_cast<void*>(am->adaptedIpMeans),
                    static_cast<void*>(am->adaptedFirst16), static_cast<void*>(am->adaptedSecond16),
                    static_cast<void*>(am->adaptedFirst32), static_cast<void*>(am->adaptedSecond32),
                    static_cast<void*>(am->adaptedHtValues), static_cast<void*>(am->adaptedHtVectors)})
        DVKMem_Free(p);
    // A non-null pointer is what adaptedNow, loadRecords and the CRC take as a copy being present,
    // so each one is cleared after the free.
    am->adaptedMeans = nullptr;
    am->adaptedIpMeans = nullptr;
    am->adaptedFirst16 = am->adaptedSecond16 = nullptr;
    am->adaptedFirst32 = am->adaptedSecond32 = nullptr;
    am->adaptedHtValues = am->adaptedHtVectors = nullptr;
    am->adapted = 0;
    am->adaptationStatus = 0;
}

// Chains the CRC through the same lists, in the same order, as the stored records. Missing and
// empty arrays are skipped, so a model with neither adapted copies nor added models returns crc
// unchanged.
uint32_t AM_AddAdaptedParametersCRC(AM* am, uint32_t crc)
{
    Form forms[8] = {};
    int32_t n = formArrays(am, forms);
    for (int32_t i = 0; i < n; ++i)
        if (*forms[i].copy != nullptr && forms[i].count > 0)
            crc = DVKCrc_AddArray(*forms[i].copy, static_cast<int32_t>(forms[i].size),
                                  static_cast<int32_t>(forms[i].count), crc);
    if (!am->hasAddedModels)
        return crc;
    n = addedArrays(am, forms);
    for (int32_t i = 0; i < n; ++i)
        if (*forms[i].copy != nullptr && forms[i].count > 0)
            crc = DVKCrc_AddArray(*forms[i].copy, static_cast<int32_t>(forms[i].size),
                                  static_cast<int32_t>(forms[i].count), crc);
    return crc;
}
