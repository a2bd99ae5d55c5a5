// The creation entry points and the model-set query; they run without an
// engine, over the caller's allocator record.
#include "core/brevit/api/brevit.h"

#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_create.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_function_table.h"
#include "core/brevit/api/brevit_version_record.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/runtime/dvk_tar.h"

#include <cstring>

namespace {

// These two sizes go to every scratch stack made here, for the creations and the model-set query
// alike.
constexpr uint32_t kScratchFirstBlock = 4096;
constexpr uint32_t kScratchBlock = 2048;

// The null test comes first, so the first character is read only from a real string.
bool emptyPath(const char* path)
{
    return path == nullptr || *path == '\0';
}

// The archives a creation opened, closed on every way out.
struct OpenArchives {
    // A creation from one file uses slot 0 alone and a pair uses both; a null slot has nothing to
    // close.
    DVKTar* tars[2] = {nullptr, nullptr};

    // 0, or 1 when a close failed.
    int32_t closeAll()
    {
        // Clearing each slot after its close lets this run twice on one creation: the steps call
        // it early to learn of a failed close, and create calls it again once they are over. A
        // failed close does not end the loop, so the other archive is still closed.
        int32_t failed = 0;
        for (DVKTar*& tar : tars) {
            if (tar != nullptr && DVKTar_Close(tar) != 0)
                failed = 1;
            tar = nullptr;
        }
        return failed;
    }
};

// Runs steps(&engine) on a fresh scratch stack. Whatever fails, also by an
// engine error unwinding, frees what was built and the scratch stack; a
// success hands out the engine with the context it will install.
template <typename Steps>
EBrevit create(BrevitAllocator* allocator, BrevitEngine** handle, OpenArchives* archives, Steps&& steps)
{
    // Kept outside the protected call, so that an engine made before an unwind can still be
    // reached and discarded below.
    BrevitEngine* building = nullptr;
    return BrevitPriv_CallEngineless(allocator, nullptr, [&] {
        DVKTempMem_SetMemStack(nullptr);
        if (DVKTempMem_CreateMemStack(kScratchFirstBlock, kScratchBlock) == 0)
            return EBrevit_MemoryError;
        EBrevit result = EBrevit_EngineError;
        // A nonzero return means an engine error cut the steps short, so their result was never
        // assigned; otherwise the steps' own result stands.
        if (DVKErr_Protect([&] { result = steps(&building); }) != 0) {
            if (building != nullptr)
                building->broken = 1;
            result = EBrevit_EngineError;
        }
        // Archives go back to the allocator they came from, inside the frame.
        if (archives != nullptr)
            archives->closeAll();
        // On this path the handle is not written, and the engine goes before the scratch stack it
        // was built with.
        if (result != EBrevit_OK) {
            if (building != nullptr)
                BrevitPriv_DiscardEngine(building);
            DVKTempMem_DeleteMemStack();
            return result;
        }
        // Only the pointer to the allocator record is stored, so the record must outlive the
        // engine. The scratch stack made above is kept rather than deleted: it now belongs to the
        // engine, and destroying the engine removes it.
        building->allocator = allocator;
        building->scratchStack = DVKTempMem_GetMemStack();
        building->functionTable = spBrevitFunctionPointers;
        building->parameters = gpBrevitGlobalParameters;
        building->watchDog = nullptr;
        building->watchDogArgument = nullptr;
        *handle = building;
        return EBrevit_OK;
    });
}

// Loading of one archive, then core initialisation.
EBrevit loadAndInit(DVKTar* tar, BrevitEngine** engine)
{
    // Core initialisation runs only on a model set that loaded; a load error is passed on
    // unchanged.
    const EBrevit loaded = BrevitPriv_LoadModelSet(tar, engine, kBrevitModeModelSet, nullptr);
    return loaded != EBrevit_OK ? loaded : BrevitPriv_InitCore(*engine);
}

} // namespace

// The archive stays the caller's: create is given no OpenArchives, so nothing here closes it, on
// success or failure.
EBrevit BrevitPriv_CreateFromArchive(DVKTar* tar, BrevitAllocator* allocator, BrevitEngine** engine)
{
    if (tar == nullptr || engine == nullptr)
        return EBrevit_BadArgument;
    return create(allocator, engine, nullptr, [&](BrevitEngine** building) { return loadAndInit(tar, building); });
}

EBrevit Brevit_CreateFromBinFile(const char* path, BrevitAllocator* allocator, BrevitEngine** engine)
{
    // This refusal comes before any call frame is entered, so it is passed through
    // BrevitPriv_LogResult by hand.
    if (engine == nullptr || emptyPath(path))
        return BrevitPriv_LogResult(EBrevit_BadArgument);
    // It lives outside the steps, which lets create close an archive left open by an early return
    // or an unwind.
    OpenArchives archives;
    return create(allocator, engine, &archives, [&](BrevitEngine** building) {
        archives.tars[0] = DVKTar_OpenForRead(path);
        if (archives.tars[0] == nullptr)
            return EBrevit_BadArgument;
        const EBrevit loaded = BrevitPriv_LoadModelSet(archives.tars[0], building, kBrevitModeModelSet, nullptr);
        // The close comes before either result is looked at, and a load error wins over a failed
        // close. Core initialisation then starts with no archive open, and a failed close alone is
        // enough to refuse the model set.
        const int32_t closeFailed = archives.closeAll();
        if (loaded != EBrevit_OK)
            return loaded;
        if (closeFailed)
            return EBrevit_StoredDataError;
        return BrevitPriv_InitCore(*building);
    });
}

EBrevit Brevit_CreateFromBinFilePair(const char* pathA, const char* pathB, BrevitAllocator* allocator,
                                     BrevitEngine** engine)
{
    if (engine == nullptr || emptyPath(pathA) || emptyPath(pathB))
        return BrevitPriv_LogResult(EBrevit_BadArgument);
    OpenArchives archives;
    return create(allocator, engine, &archives, [&](BrevitEngine** building) {
        BrevitModelSetCRCs crcs[2];
        const char* paths[2] = {pathA, pathB};
        // Both halves load into the same engine, first kBrevitModeModelSetA and then the value one
        // above it, so the mode constants must stay adjacent. An early return leaves the archives
        // opened so far for create to close.
        for (int32_t half = 0; half < 2; ++half) {
            archives.tars[half] = DVKTar_OpenForRead(paths[half]);
            if (archives.tars[half] == nullptr)
                return EBrevit_BadArgument;
            const EBrevit loaded =
                BrevitPriv_LoadModelSet(archives.tars[half], building, kBrevitModeModelSetA + half, &crcs[half]);
            if (loaded != EBrevit_OK)
                return loaded;
        }
        if (archives.closeAll())
            return EBrevit_StoredDataError;
        // The halves are refused only when the acoustic side and the vocabulary both differ. With
        // equal front ends, models 5 and 7 and vocabularies 9 and 9, the pair passes; vocabularies
        // 9 and 8 would refuse it. Vocabularies that differ alone also pass.
        const bool acousticDiffers = crcs[0].frontEnd != crcs[1].frontEnd || crcs[0].model != crcs[1].model;
        if (acousticDiffers && crcs[0].vocabulary != crcs[1].vocabulary)
            return EBrevit_StoredDataError;
        return BrevitPriv_InitCore(*building);
    });
}

// The outputs are written only when the record was read, its mode is kBrevitModeModelSet and the
// archive closed without failure; on every other way out they keep what the caller had in them.
EBrevit Brevit_GetBinFileModelSetInfo(const char* path, BrevitAllocator* allocator, int32_t* majorVersion,
                                      int32_t* secondMinorVersion, int32_t languageSize, char* language,
                                      uint32_t* propertyWord1, uint32_t* propertyWord2,
                                      int32_t* synthesisEncoding, int32_t* sampleRate)
{
    return BrevitPriv_CallEngineless(allocator, nullptr, [&] {
        // A language size of at least 1 leaves room for the terminator and keeps the subtraction
        // further down from wrapping.
        if (path == nullptr || majorVersion == nullptr || secondMinorVersion == nullptr || language == nullptr ||
            languageSize < 1 || propertyWord1 == nullptr || propertyWord2 == nullptr ||
            synthesisEncoding == nullptr || sampleRate == nullptr)
            return EBrevit_BadArgument;
        DVKTempMem_SetMemStack(nullptr);
        if (DVKTempMem_CreateMemStack(kScratchFirstBlock, kScratchBlock) == 0)
            return EBrevit_MemoryError;
        // This start value is the answer when the archive cannot be opened, the record cannot be
        // read or its mode is another one.
        EBrevit result = EBrevit_BadArgument;
        DVKTar* tar = nullptr;
        // Memory running out while the record is read unwinds here, so that
        // the archive and the scratch stack still go.
        const int unwound = DVKErr_Protect([&] {
            tar = DVKTar_OpenForRead(path);
            if (tar == nullptr)
                return;
            uint8_t presence[kBrevitPresenceSize] = {};
            BrevitVersionRecord rec;
            // The mode is looked at only after a successful read, since the record is not
            // initialised before it.
            const bool read = BrevitPriv_ReadVersionRecord(tar, &rec, kBrevitPresenceSize, presence) == 1 &&
                              rec.mode == kBrevitModeModelSet;
            const int32_t closeFailed = DVKTar_Close(tar);
            // Cleared at once, so an unwind in the steps after this cannot close the archive a
            // second time.
            tar = nullptr;
            if (closeFailed != 0)
                result = read ? EBrevit_StoredDataError : EBrevit_BadArgument;
            else if (read) {
                *majorVersion = rec.majorVersion;
                *secondMinorVersion = rec.secondMinorVersion;
                // A name too long for the buffer is cut: with a size of 4, "english" has length 7,
                // is reduced to 3 and arrives as "eng" plus the terminator. A size of 1 gives an
                // empty string.
                size_t length = std::strlen(rec.language);
                if (length > static_cast<size_t>(languageSize) - 1)
                    length = static_cast<size_t>(languageSize) - 1;
                std::memcpy(language, rec.language, length);
                language[length] = '\0';
                *propertyWord1 = rec.properties[0];
                *propertyWord2 = rec.properties[1];
                *synthesisEncoding = rec.synthesisEncoding;
                *sampleRate = rec.sampleRate;
                result = EBrevit_OK;
            }
        });
        if (unwound != 0) {
            if (tar != nullptr)
                DVKTar_Close(tar);
            result = EBrevit_EngineError;
        }
        // The query keeps nothing, so its scratch stack goes on success as well.
        DVKTempMem_DeleteMemStack();
        return result;
    });
}
