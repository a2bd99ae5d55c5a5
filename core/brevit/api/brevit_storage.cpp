// User-state storage: what a user changed in an engine saved into one
// archive (mode 3) or split over a pair (A: speaker and channel, mode 4;
// B: the user's words, mode 5), and loaded back into an engine of the same
// model set.
#include "core/brevit/api/brevit.h"

#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_util.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_storage.h"
#include "core/brevit/api/brevit_synthesis.h"
#include "core/brevit/api/brevit_version_record.h"
#include "core/brevit/frontend/fe.h"
#include "core/brevit/lexicon/ir.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_client_data.h"
#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_file_glue.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "core/brevit/runtime/dvk_version.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/class_manager_tables.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/grammar.h"
#include "core/brevit/synthesis/tts.h"

#include <cstring>
#include <string>

namespace {

constexpr const char* kDecoderPrefixes[5] = {"bdec0/", "bdec1/", "bdec2/", "bdec3/", "bdec4/"};

bool busy(const BrevitEngine* e)
{
    return e->recognitionRunning != 0 || e->listening != 0;
}

Decoder* decoderAt(const BrevitEngine* e, int32_t n)
{
    Decoder* decoders[5] = {e->decoder0, e->decoder1, e->decoder2, e->decoder3, e->decoder4};
    return decoders[n];
}

bool speakerHalf(int32_t mode)
{
    return mode == kBrevitModeStorage || mode == kBrevitModeStorageA;
}

bool wordsHalf(int32_t mode)
{
    return mode == kBrevitModeStorage || mode == kBrevitModeStorageB;
}

// Model 0, then 1 and 2, with their adapted-parameter selectors.
struct AdaptedModel {
    AM* model;
    int32_t selector1;
    int32_t selector2;
};

void adaptedModels(const BrevitEngine* e, const uint8_t* presence, AdaptedModel out[3])
{
    out[0] = {e->acousticModel0, 0, 0};
    out[1] = {presence[kPresenceModel1] ? e->acousticModel1 : nullptr, 1, 0};
    out[2] = {presence[kPresenceModel2] ? e->acousticModel2 : nullptr, 0, 1};
}

bool writeComponents(BrevitEngine* e, DVKTar* tar, int32_t mode, const uint8_t* presence)
{
    if (speakerHalf(mode)) {
        if (FE_WritePSAFile(e->frontEnd, tar, nullptr) != 1)
            return false;
        AdaptedModel models[3];
        adaptedModels(e, presence, models);
        for (const AdaptedModel& m : models)
            if (m.model != nullptr &&
                AM_SaveAdaptedParameters(m.model, tar, nullptr, m.selector1, m.selector2) != 1)
                return false;
    }
    if (wordsHalf(mode)) {
        if (Voc_WritePSAFile(e->vocabulary, tar, nullptr) != 1)
            return false;
        for (int32_t n = 0; n < 5; ++n)
            if (decoderAt(e, n) != nullptr && Decoder_WritePSAFile(decoderAt(e, n), tar, kDecoderPrefixes[n]) != 1)
                return false;
        // The classes link their phrases to the index when read, so it goes first.
        if (e->phraseIndex != nullptr && IR_WriteBinFile(e->phraseIndex, tar, nullptr) != 1)
            return false;
        if (e->classManager != nullptr && ClassManager_WritePSAFile(e->classManager, tar, nullptr) != 1)
            return false;
        if (e->constraintManager != nullptr &&
            ConstraintManager_WritePSAFile(e->constraintManager, tar, nullptr) != 1)
            return false;
        if (e->grammar != nullptr && Grammar_WritePSAFile(e->grammar, tar, nullptr) != 1)
            return false;
    }
    if (speakerHalf(mode) && ClientData_WriteBinFile(e->clientData, tar, nullptr) != 1)
        return false;
    return true;
}

// Saves one mode into "<path>.tmp" and puts it in place of path only when
// every write and the close succeeded, so a failed save keeps the old state.
std::string temporaryOf(const char* path)
{
    return std::string(path) + kBrevitStorageTemporarySuffix;
}

// Writes one archive under the path's temporary name; on failure nothing of
// it is left on disk.
bool writeTemporary(BrevitEngine* e, const char* path, int32_t mode, uint8_t pairStamp = 0)
{
    const std::string temporary = temporaryOf(path);
    DVKTar* tar = DVKTar_OpenForWrite(temporary.c_str());
    if (tar == nullptr)
        return false;
    uint8_t presence[kBrevitPresenceSize];
    BrevitPriv_BuildPresence(e, presence);
    if (mode != kBrevitModeStorage)
        presence[kPresenceModel3] = pairStamp;
    bool ok = BrevitPriv_WriteVersionRecord(e, tar, mode, kBrevitPresenceSize, presence) == EBrevit_OK &&
              writeComponents(e, tar, mode, presence);
    if (DVKTar_Close(tar) != 0)
        ok = false;
    if (!ok)
        DVK_fremove(temporary.c_str());
    return ok;
}

bool putInPlace(const char* path)
{
    const std::string temporary = temporaryOf(path);
    if (DVK_rename(temporary.c_str(), path) == 0)
        return true;
    DVK_fremove(temporary.c_str());
    return false;
}

// One half alone carries the stamp of the pair it joins: the other half on
// disk is the one this engine last saved or loaded.
EBrevit saveMode(BrevitEngine* e, const char* path, int32_t mode)
{
    return writeTemporary(e, path, mode, e->pairStamp) && putInPlace(path) ? EBrevit_OK
                                                                          : EBrevit_StorageWriteError;
}

// A stamp the pair on disk cannot carry yet: never 0, never the last one.
uint8_t nextPairStamp(uint8_t stamp)
{
    return static_cast<uint8_t>(stamp % 255 + 1);
}

bool readComponents(BrevitEngine* e, DVKTar* tar, int32_t mode, const uint8_t* presence,
                    const BrevitVersionRecord& rec)
{
    if (speakerHalf(mode)) {
        if (FE_ReadPSAFile(e->frontEnd, tar, nullptr) != 1)
            return false;
        AdaptedModel models[3];
        adaptedModels(e, presence, models);
        for (const AdaptedModel& m : models)
            if (m.model != nullptr &&
                AM_LoadAdaptedParameters(m.model, tar, nullptr, m.selector1, m.selector2) != 1)
                return false;
    }
    if (wordsHalf(mode)) {
        if (Voc_ReadPSAFile(e->vocabulary, tar, nullptr) != 1)
            return false;
        // Models replaced since B was written: the decoders' state no longer
        // fits them and stays as it is.
        const bool readDecoders =
            mode != kBrevitModeStorageB || AM_ComputeTopologyCRC(e->acousticModel0) == rec.topologyCRC;
        if (readDecoders)
            for (int32_t n = 0; n < 5; ++n)
                if (decoderAt(e, n) != nullptr &&
                    Decoder_ReadPSAFile(decoderAt(e, n), tar, kDecoderPrefixes[n]) != 1)
                    return false;
        // A store without "bir0" leaves a fresh engine's empty index; a
        // damaged one refuses the store.
        const bool indexStored = e->phraseIndex != nullptr && DVKTar_SubFileExists(tar, "bir0") == 1;
        if (indexStored && IR_ReadBinFile(e->phraseIndex, tar, nullptr) != 1)
            return false;
        // Phrase classes link only to the index stored with them: linked to
        // slots the empty index lacks, they could never be prepared, and no
        // pass over any class could start.
        void* linkedIndex = indexStored ? e->phraseIndex : nullptr;
        if (e->classManager != nullptr &&
            ClassManager_ReadPSAFile(e->classManager, tar, nullptr, linkedIndex, readDecoders ? 1 : 0) != 1)
            return false;
        if (e->constraintManager != nullptr &&
            ConstraintManager_ReadPSAFile(e->constraintManager, tar, nullptr, e->vocabulary, e->classManager) != 1)
            return false;
        if (e->grammar != nullptr && Grammar_ReadPSAFile(e->grammar, tar, nullptr) != 1)
            return false;
    }
    if (speakerHalf(mode)) {
        // The store reads only into an empty store: what was set before the
        // load goes, the stored items come in.
        if (e->clientData == nullptr)
            e->clientData = ClientData_Create(kClientDataChunkSize);
        if (e->clientData == nullptr)
            return false;
        ClientData_ClearAll(e->clientData);
        if (ClientData_LoadFromBinFile(e->clientData, tar, nullptr) != 1)
            return false;
    }
    return true;
}

// What a speaker half changes (the front end's state, the adapted parameters
// of models 0 to 2, the client data), written into memory before a load so
// that a load refused part-way puts it back: an engine must never be left
// with some models adapted by the store and others not.
struct SpeakerSnapshot {
    uint8_t* image = nullptr;
    uint32_t size = 0;
    // Which models held adapted copies: a restore must drop the copies a
    // refused load gave a model that had none.
    bool adapted[3] = {};
};

bool holdsAdaptedCopies(const AM* am)
{
    return am->adaptedMeans != nullptr || am->adaptedIpMeans != nullptr || am->adaptedHtValues != nullptr ||
           am->adaptedHtVectors != nullptr;
}

// The model scores with its own means again, as loaded from the set.
void dropAdaptedCopies(AM* am)
{
    AM_FreeAdaptedCopies(am);
    am->means2 = static_cast<const uint8_t*>(am->means.data);
    am->ipMeans2 = static_cast<const uint32_t*>(am->ipMeans.data);
    AM_ResetCompanions(am);
}

bool takeSpeakerSnapshot(BrevitEngine* e, SpeakerSnapshot* snapshot)
{
    uint8_t presence[kBrevitPresenceSize];
    BrevitPriv_BuildPresence(e, presence);
    AdaptedModel models[3];
    adaptedModels(e, presence, models);
    for (int32_t n = 0; n < 3; ++n)
        snapshot->adapted[n] = models[n].model != nullptr && holdsAdaptedCopies(models[n].model);
    DVKTar* tar = DVKTar_OpenForMemoryWrite();
    if (tar == nullptr)
        return false;
    bool ok = FE_WritePSAFile(e->frontEnd, tar, nullptr) == 1;
    for (const AdaptedModel& m : models)
        ok = ok && (m.model == nullptr ||
                    AM_SaveAdaptedParameters(m.model, tar, nullptr, m.selector1, m.selector2) == 1);
    ok = ok && (e->clientData == nullptr || ClientData_WriteBinFile(e->clientData, tar, nullptr) == 1);
    if (!ok) {
        DVKTar_Close(tar);
        return false;
    }
    return DVKTar_CloseIntoImage(tar, &snapshot->image, &snapshot->size) == 0;
}

// Puts the speaker half back as the snapshot holds it. What was taken from
// this very engine reads back unless memory runs out, and then the engine
// cannot be trusted: the error breaks it.
void restoreSpeakerSnapshot(BrevitEngine* e, const SpeakerSnapshot& snapshot)
{
    DVKTar* tar = DVKTar_OpenForMemoryMappedRead(snapshot.size, snapshot.image);
    bool ok = tar != nullptr && DVKTar_BuildDirectory(tar) != nullptr &&
              FE_ReadPSAFile(e->frontEnd, tar, nullptr) == 1;
    uint8_t presence[kBrevitPresenceSize];
    BrevitPriv_BuildPresence(e, presence);
    AdaptedModel models[3];
    adaptedModels(e, presence, models);
    for (int32_t n = 0; n < 3; ++n) {
        AM* am = models[n].model;
        if (am == nullptr)
            continue;
        if (!snapshot.adapted[n] && holdsAdaptedCopies(am))
            dropAdaptedCopies(am);
        ok = ok && AM_LoadAdaptedParameters(am, tar, nullptr, models[n].selector1, models[n].selector2) == 1;
    }
    // A store of its own, as saved: one cleared in place would keep the
    // chunks a refused load made it grow by.
    ClientData* clientData = nullptr;
    if (ok && DVKTar_SubFileExists(tar, kClientDataTag) == 1) {
        clientData = ClientData_Create(kClientDataChunkSize);
        ok = clientData != nullptr && ClientData_LoadFromBinFile(clientData, tar, nullptr) == 1;
    }
    if (ok) {
        ClientData_Delete(e->clientData);
        e->clientData = clientData;
    } else {
        ClientData_Delete(clientData);
    }
    DVKTar_Close(tar);
    if (!ok)
        DVKErr_Raise(__FILE__, __LINE__, "the user state before a refused load could not be put back");
}

// What a vocabulary half changes (the vocabulary, the decoders' state, the
// phrase index, classes, constraints and grammar), written into memory. Its
// components each take a store whole or not at all, but one after another:
// a half refused part-way leaves the earlier ones read. They refuse a
// restore over what they hold, so such an engine cannot be put back.
bool writeWordsHalf(const BrevitEngine* e, uint8_t** image, uint32_t* size)
{
    DVKTar* tar = DVKTar_OpenForMemoryWrite();
    if (tar == nullptr)
        return false;
    bool ok = Voc_WritePSAFile(e->vocabulary, tar, nullptr) == 1;
    for (int32_t n = 0; n < 5; ++n)
        ok = ok && (decoderAt(e, n) == nullptr || Decoder_WritePSAFile(decoderAt(e, n), tar, kDecoderPrefixes[n]) == 1);
    ok = ok && (e->phraseIndex == nullptr || IR_WriteBinFile(e->phraseIndex, tar, nullptr) == 1);
    ok = ok && (e->classManager == nullptr || ClassManager_WritePSAFile(e->classManager, tar, nullptr) == 1);
    ok = ok && (e->constraintManager == nullptr ||
                ConstraintManager_WritePSAFile(e->constraintManager, tar, nullptr) == 1);
    ok = ok && (e->grammar == nullptr || Grammar_WritePSAFile(e->grammar, tar, nullptr) == 1);
    if (!ok) {
        DVKTar_Close(tar);
        return false;
    }
    return DVKTar_CloseIntoImage(tar, image, size) == 0;
}

// The words half as it was before a refused load, or not: an engine whose
// words half is no longer what it was holds part of the store.
bool wordsHalfIs(const BrevitEngine* e, const uint8_t* image, uint32_t size)
{
    uint8_t* now = nullptr;
    uint32_t nowSize = 0;
    const bool same = writeWordsHalf(e, &now, &nowSize) && nowSize == size && std::memcmp(now, image, size) == 0;
    DVKMem_Free(now);
    return same;
}

// Runs a load as one. Its speaker half (speaker) must be all or nothing:
// when the load is refused, the front end, adapted parameters and client
// data are put back as they were before it. A vocabulary half (words)
// cannot be put back, its components refusing a restore over what they
// hold: when a refused load changed it, the engine is broken, so that no
// later call works over words without their classes or constraints, and
// destroying it is all that is left. The answer stays the load's, so the
// caller still drops the store. One error region for both: the region
// stack is shallow, and the readers below use it too.
template <typename Load>
EBrevit loadWhole(BrevitEngine* e, bool speaker, bool words, Load&& load)
{
    SpeakerSnapshot snapshot;
    if (speaker && !takeSpeakerSnapshot(e, &snapshot))
        return EBrevit_MemoryError;
    uint8_t* wordsBefore = nullptr;
    uint32_t wordsSize = 0;
    if (words && !writeWordsHalf(e, &wordsBefore, &wordsSize)) {
        DVKMem_Free(snapshot.image);
        return EBrevit_MemoryError;
    }
    // A half A taken before its B was refused gave the engine its version.
    const int32_t minorVersion = e->engineVersion[1];
    EBrevit result = EBrevit_StoredDataError;
    const int unwound = DVKErr_Protect([&] {
        result = load();
        if (result == EBrevit_OK)
            return;
        if (words && !wordsHalfIs(e, wordsBefore, wordsSize))
            e->broken = 1;
        if (speaker) {
            e->engineVersion[1] = minorVersion;
            restoreSpeakerSnapshot(e, snapshot);
        }
    });
    DVKMem_Free(wordsBefore);
    DVKMem_Free(snapshot.image);
    if (unwound != 0)
        DVKErr_Throw();
    return result;
}

// Whether the engine holds words, classes or constraints made at run time.
// The vocabulary half restores only into the vocabulary and managers as
// creation left them (the model set's active words and classes alone, no
// constraint): over words or a grammar made since, the stored ids would
// collide with the ones held.
bool holdsRunTimeGrammar(const BrevitEngine* e)
{
    if (e->vocabulary != nullptr && Voc_HoldsRunTimeEntries(e->vocabulary))
        return true;
    if (e->constraintManager != nullptr && e->constraintManager->count > 0)
        return true;
    const ClassManager* m = e->classManager;
    for (uint32_t id = 1; m != nullptr && id <= static_cast<uint32_t>(m->maxId); ++id) {
        if (!ClassManager_IsNamed(m, id))
            continue;
        const ConstraintClass* c = ClassManager_RecordOf(m, id);
        if (ClassManager_AliasOf(m, id) != 0 || (c != nullptr && c->persistent != 0))
            return true;
    }
    return false;
}

// A vocabulary half cannot go into an engine that made words active or
// built a grammar since its creation: refused before anything is read, as a
// state the caller can change (a fresh engine reads it), never as a damaged
// store, which callers delete.
EBrevit refuseOverRunTimeGrammar(const BrevitEngine* e)
{
    return holdsRunTimeGrammar(e) ? EBrevit_WrongState : EBrevit_OK;
}

// A store refused while memory ran short may be sound: the readers answer a
// block they cannot have as they answer a damaged record, and callers delete
// a store refused as damaged. Such a load answers the memory error, which
// keeps the user's store for a later try.
template <typename Load>
EBrevit loadRefusedForMemory(Load&& load)
{
    const uint32_t failuresBefore = DVKMem_NumFailedAllocations();
    const EBrevit result = load();
    if (result == EBrevit_StoredDataError && DVKMem_NumFailedAllocations() != failuresBefore)
        return EBrevit_MemoryError;
    return result;
}

template <typename Body>
EBrevit storageCall(BrevitEngine* engine, Body&& body)
{
    // No storage call runs another entry point, so a broken flag found
    // after the body is its own: a load that breaks the engine over a
    // damaged store still answers that the store is damaged.
    return BrevitPriv_CallOn(engine, nullptr, EBrevit_EngineError, [&](BrevitEngine* e) {
        if (busy(e))
            return EBrevit_WrongState;
        return body(e);
    });
}

} // namespace

void BrevitPriv_BuildPresence(const BrevitEngine* e, uint8_t* presence)
{
    std::memset(presence, 0, kBrevitPresenceSize);
    presence[kPresenceSynthesis] = e->synthesis != nullptr;
    presence[kPresenceClassManager] = e->classManager != nullptr;
    presence[kPresenceConstraintManager] = e->constraintManager != nullptr;
    presence[kPresencePhraseIndex] = e->phraseIndex != nullptr;
    presence[kPresenceModel1] = e->acousticModel1 != nullptr;
    presence[kPresenceModel2] = e->acousticModel2 != nullptr;
    // Model 3 is never saved: its byte stays 0.
    for (int32_t n = 0; n < 5; ++n)
        presence[kPresenceDecoder0 + n] = decoderAt(e, n) != nullptr;
    presence[kPresenceGrammar] = e->grammar != nullptr;
}

EBrevit BrevitPriv_WriteVersionRecord(BrevitEngine* e, DVKTar* tar, int32_t mode, int32_t presenceSize,
                                      const uint8_t* presence)
{
    BrevitVersionRecord rec;
    std::memset(&rec, 0, sizeof(rec));
    rec.majorVersion = e->engineVersion[0];
    rec.minorVersion = DVKVersion_GetMinor();
    rec.secondMinorVersion = e->engineVersion[1];
    rec.build = e->engineVersion[2];
    rec.mode = mode;
    char language[16] = {};
    if (e->vocabulary != nullptr)
        Voc_GetLanguageName(e->vocabulary, sizeof(language), language);
    std::memcpy(rec.language, language, 4);
    rec.sampleRate = e->frontEnd != nullptr ? FE_GetSampleRate(e->frontEnd) : 0;
    rec.properties[0] = e->modelSetProperties[0];
    rec.properties[1] = e->modelSetProperties[1];
    rec.frontEndCRC = FE_ComputeCRC(e->frontEnd, 0);
    rec.modelCRC = e->acousticModel0 != nullptr ? AM_ComputeCRC(e->acousticModel0, 0) : 0xFFFFFFFFu;
    rec.vocabularyCRC = e->vocabulary != nullptr ? Voc_ComputeCRC(e->vocabulary) : 0xFFFFFFFFu;
    rec.topologyCRC = e->acousticModel0 != nullptr ? AM_ComputeTopologyCRC(e->acousticModel0) : 0xFFFFFFFFu;
    rec.synthesisEncoding = BrevitPriv_GetTTSEncodingCode(e);
    return BrevitPriv_WriteRecord(tar, &rec, presenceSize, presence);
}

EBrevit BrevitPriv_LoadStorageArchive(BrevitEngine* e, DVKTar* tar, int32_t mode, uint8_t* pairStamp)
{
    if (mode < kBrevitModeStorage || mode > kBrevitModeStorageB)
        return EBrevit_BadArgument;
    DVKTar_BuildDirectory(tar);
    uint8_t presence[kBrevitPresenceSize];
    BrevitPriv_BuildPresence(e, presence);
    BrevitVersionRecord rec;
    if (!BrevitPriv_ReadVersionRecord(tar, &rec, kBrevitPresenceSize, presence) ||
        rec.majorVersion != kDVKVersionMajor || rec.mode != mode)
        return EBrevit_StoredDataError;
    // Adapted parameters and the front end's state fit only the models they
    // were saved over: a half saved with another model set (its state tying
    // differs) is refused before anything is read, where it would put
    // another set's means in place of these.
    if (speakerHalf(mode) && rec.topologyCRC != AM_ComputeTopologyCRC(e->acousticModel0))
        return EBrevit_StoredDataError;
    // Halves of two different pair saves (a save whose B could not be put
    // in place left a new A beside the old B): the speaker's state and
    // client data of one save with the words of another are refused whole.
    // Halves without a stamp, as older saves wrote them, go with any.
    const uint8_t stamp = mode != kBrevitModeStorage ? presence[kPresenceModel3] : 0;
    if (pairStamp != nullptr && *pairStamp != 0 && stamp != 0 && stamp != *pairStamp)
        return EBrevit_StoredDataError;
    if (!readComponents(e, tar, mode, presence, rec))
        return EBrevit_StoredDataError;
    // The stored minor version is taken only with the store: a refused one
    // must not change what later saves write.
    e->engineVersion[1] = rec.minorVersion;
    if (pairStamp != nullptr && stamp != 0)
        *pairStamp = stamp;
    return EBrevit_OK;
}

EBrevit BrevitPriv_LoadFromStorageMode(BrevitEngine* e, const char* path, int32_t mode, uint8_t* pairStamp)
{
    if (mode < kBrevitModeStorage || mode > kBrevitModeStorageB)
        return EBrevit_BadArgument;
    DVKTar* tar = DVKTar_OpenForRead(path);
    if (tar == nullptr)
        return EBrevit_StoredDataError;
    EBrevit result = EBrevit_StoredDataError;
    // An engine error in a reader still closes the archive before unwinding on.
    const int unwound = DVKErr_Protect([&] { result = BrevitPriv_LoadStorageArchive(e, tar, mode, pairStamp); });
    const int32_t closeFailed = DVKTar_Close(tar);
    if (unwound != 0)
        DVKErr_Throw();
    if (result == EBrevit_OK && closeFailed != 0)
        result = EBrevit_StoredDataError;
    return result;
}

EBrevit Brevit_SaveToStorage(BrevitEngine* engine, const char* path)
{
    return storageCall(engine, [path](BrevitEngine* e) {
        if (path == nullptr)
            return EBrevit_BadArgument;
        return saveMode(e, path, kBrevitModeStorage);
    });
}

EBrevit Brevit_SaveToStoragePair(BrevitEngine* engine, const char* pathA, const char* pathB)
{
    return storageCall(engine, [pathA, pathB](BrevitEngine* e) {
        if (pathA == nullptr && pathB == nullptr)
            return EBrevit_BadArgument;
        if (pathA == nullptr)
            return saveMode(e, pathB, kBrevitModeStorageB);
        if (pathB == nullptr)
            return saveMode(e, pathA, kBrevitModeStorageA);
        // Both halves are written before either replaces its file: a half
        // that cannot be written leaves the earlier pair as it was, where a
        // new A beside the old B would load as sound with the speaker's
        // state of one save and the words of another.
        // Both carry a new stamp: should B fail to be put in place after A
        // was, the loaders refuse the new A beside the old B.
        const uint8_t stamp = nextPairStamp(e->pairStamp);
        if (!writeTemporary(e, pathA, kBrevitModeStorageA, stamp))
            return EBrevit_StorageWriteError;
        if (!writeTemporary(e, pathB, kBrevitModeStorageB, stamp)) {
            DVK_fremove(temporaryOf(pathA).c_str());
            return EBrevit_StorageWriteError;
        }
        if (!putInPlace(pathA)) {
            DVK_fremove(temporaryOf(pathB).c_str());
            return EBrevit_StorageWriteError;
        }
        // A on disk is of the new pair: a B saved later alone joins it.
        e->pairStamp = stamp;
        return putInPlace(pathB) ? EBrevit_OK : EBrevit_StorageWriteError;
    });
}

EBrevit Brevit_LoadFromStorage(BrevitEngine* engine, const char* path)
{
    return storageCall(engine, [path](BrevitEngine* e) {
        if (path == nullptr)
            return EBrevit_BadArgument;
        if (refuseOverRunTimeGrammar(e) != EBrevit_OK)
            return EBrevit_WrongState;
        return loadRefusedForMemory([&] {
            return loadWhole(e, true, true, [&] { return BrevitPriv_LoadFromStorageMode(e, path, kBrevitModeStorage); });
        });
    });
}

EBrevit Brevit_LoadFromStoragePair(BrevitEngine* engine, const char* pathA, const char* pathB)
{
    return storageCall(engine, [pathA, pathB](BrevitEngine* e) {
        if (pathA == nullptr && pathB == nullptr)
            return EBrevit_BadArgument;
        if (pathB != nullptr && refuseOverRunTimeGrammar(e) != EBrevit_OK)
            return EBrevit_WrongState;
        uint8_t stamp = 0;
        if (pathA == nullptr) {
            const EBrevit result = loadRefusedForMemory([&] {
                return loadWhole(e, false, true,
                                 [&] { return BrevitPriv_LoadFromStorageMode(e, pathB, kBrevitModeStorageB, &stamp); });
            });
            if (result == EBrevit_OK && stamp != 0)
                e->pairStamp = stamp;
            return result;
        }
        // A refused B puts back what A changed too: the pair loads as one.
        const EBrevit loaded = loadRefusedForMemory([&] {
            return loadWhole(e, true, pathB != nullptr, [&] {
                EBrevit result = BrevitPriv_LoadFromStorageMode(e, pathA, kBrevitModeStorageA, &stamp);
                if (result == EBrevit_OK && pathB != nullptr)
                    result = BrevitPriv_LoadFromStorageMode(e, pathB, kBrevitModeStorageB, &stamp);
                return result;
            });
        });
        if (loaded == EBrevit_OK && stamp != 0)
            e->pairStamp = stamp;
        return loaded;
    });
}
