/*
 * Allocates engine objects, keeps a list of those alive and tears them down. An object enters the
 * mutex-guarded list when it is allocated and leaves it before its memory is freed, which lets
 * Brevit_Destroy refuse an unknown handle by address alone. Destroying an engine and discarding a
 * failed creation share two stages, run-time state first and components second. Only the destroy
 * path then also lowers the engine count and deletes the scratch stack.
 */
#include "core/brevit/api/brevit_engine.h"

#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_enrollment.h"
#include "core/brevit/api/brevit_prefix_matches.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/api/brevit_rescoring.h"
#include "core/brevit/api/brevit_synthesis.h"
#include "core/brevit/frontend/frontend_engine_calls.h"
#include "core/brevit/lexicon/lexicon_engine_calls.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_client_data.h"
#include "core/brevit/search/search_engine_calls.h"
#include "core/brevit/synthesis/synthesis_engine_calls.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

// Lowered in freeObject but not in BrevitPriv_DiscardEngine, because a creation that failed was
// never counted.
int32_t sBrevitesRefCount = 0;

namespace {

// The zeroed record would otherwise name utterance 0, so allocation stores this value in both
// utterance ids.
constexpr uint32_t kNoUtterance = 0xFFFFFFFFu;

// The objects made and not yet freed. Engines of the suite live on one
// thread, but tests and tools make theirs on others.
std::mutex sLiveLock;
// The list owns nothing, and its pointers are compared but never followed.
std::vector<const BrevitEngine*> sLiveEngines;

// An address already listed counts as success and is not added twice. Running out of memory while
// the list grows is caught here and becomes false, so no C++ exception reaches the allocating
// code.
bool enlist(const BrevitEngine* engine)
{
    const std::lock_guard<std::mutex> hold(sLiveLock);
    if (std::find(sLiveEngines.begin(), sLiveEngines.end(), engine) != sLiveEngines.end())
        return true;
    try {
        sLiveEngines.push_back(engine);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void delist(const BrevitEngine* engine)
{
    const std::lock_guard<std::mutex> hold(sLiveLock);
    sLiveEngines.erase(std::remove(sLiveEngines.begin(), sLiveEngines.end(), engine), sLiveEngines.end());
}

void deleteDecoder(Decoder*& decoder, int32_t option)
{
    if (decoder != nullptr)
        Decoder_Delete(decoder, option);
    decoder = nullptr;
}

// Hands a component present to its delete function and forgets it.
template <typename T>
void release(T*& component, void (*remove)(T*))
{
    if (component != nullptr)
        remove(component);
    // The cleared field makes a second release do nothing, so BrevitPriv_DeletePhraseIndex can be
    // called when no index is present.
    component = nullptr;
}

// A failed creation comes through here too, so each of these calls must cope with an engine that
// was built only part-way.
void releaseRunTimeState(BrevitEngine* engine)
{
    BrevitPriv_FreeSynthesis(engine);
    BrevitPriv_FreeRecognitionData(engine);
    BrevitPriv_FreeRescoring(engine);
    BrevitPriv_FreeAudioInput(engine);
    ClientData_Delete(engine->clientData);
    engine->clientData = nullptr;
    BrevitPriv_FreePrefixMatchData(engine);
}

// Users go before what they use: the decoders before the acoustic models they run over, and the
// phrase index before the vocabulary it was made from. Keep that order when adding a component.
void deleteComponents(BrevitEngine* engine)
{
    // Read before anything is freed, since the parameter block itself goes at the end of this
    // function.
    int32_t option = static_cast<int32_t>(BrevitParam_Word(kBrevitParamDecoderSlotOption));
    deleteDecoder(engine->decoder0, option);
    deleteDecoder(engine->decoder1, option);
    deleteDecoder(engine->decoder2, option);
    deleteDecoder(engine->decoder3, option);
    deleteDecoder(engine->decoder4, option);

    release(engine->grammar, &Grammar_Delete);
    // With the grammar gone, classes that nothing refers to any more are removed while both
    // managers still exist.
    if (engine->classManager != nullptr)
        ClassManager_RemoveUnreferencedClasses(engine->classManager);
    release(engine->constraintManager, &ConstraintManager_Delete);
    release(engine->classManager, &ClassManager_Delete);
    BrevitPriv_DeletePhraseIndex(engine);
    release(engine->synthesis, &TTS_Delete);
    release(engine->vocabulary, &Voc_Delete);
    release(engine->acousticModel0, &AM_Destroy);
    release(engine->acousticModel1, &AM_Destroy);
    release(engine->acousticModel2, &AM_Destroy);
    release(engine->acousticModel3, &AM_Destroy);
    release(engine->frontEnd, &FE_Destroy);
    BrevitPriv_FreeUtteranceArrays(engine);
    BrevitPriv_FreeEnrollment(engine);

    // The engine's current block may be this same one, so its pointer and the global one are
    // cleared along with it and nothing is left pointing at freed words.
    DVKMem_Free(engine->ownedParameters);
    engine->ownedParameters = nullptr;
    engine->parameters = nullptr;
    gpBrevitGlobalParameters = nullptr;
}

// The object itself, its scratch stack and, when the caller takes the
// allocator record back, the record's held block.
void freeObject(BrevitEngine* engine, BrevitAllocator** allocatorOut)
{
    // Copied out first, because the memset below wipes the field and the last step still needs the
    // record.
    BrevitAllocator* allocator = engine->allocator;
    if (allocatorOut != nullptr)
        *allocatorOut = allocator;
    std::memset(engine, 0, sizeof(*engine));
    --sBrevitesRefCount;
    delist(engine);
    DVKMem_Free(engine);
    // This takes no argument and so works on the current stack, not on the field wiped above: the
    // engine's own stack must be installed when this runs.
    DVKTempMem_DeleteMemStack();
    // Last of all, since the frees above still go through the allocator.
    if (allocatorOut != nullptr)
        DVKMem_FreeAllocatorBlock(allocator);
}

} // namespace

BrevitEngine* BrevitPriv_AllocateEngine(void)
{
    auto* engine = static_cast<BrevitEngine*>(DVKMem_Calloc(sizeof(BrevitEngine)));
    if (engine == nullptr)
        return nullptr;
    // An object that cannot be listed would be refused by every later liveness test, so it is
    // given back and the caller sees an ordinary memory shortage.
    if (!enlist(engine)) {
        DVKMem_Free(engine);
        return nullptr;
    }
    DVKErr_InitErrorStack(&engine->errors);
    engine->listeningUtteranceId = kNoUtterance;
    engine->recognizingUtteranceId = kNoUtterance;
    engine->magic = kBrevitMagic;
    BrevitPriv_InitializePrefixMatchData(engine);
    return engine;
}

// The scratch stack is left alone here, because create deletes it itself after this call.
void BrevitPriv_DiscardEngine(BrevitEngine* engine)
{
    releaseRunTimeState(engine);
    deleteComponents(engine);
    delist(engine);
    DVKMem_Free(engine);
}

bool BrevitPriv_IsLiveEngine(const BrevitEngine* engine)
{
    const std::lock_guard<std::mutex> hold(sLiveLock);
    return std::find(sLiveEngines.begin(), sLiveEngines.end(), engine) != sLiveEngines.end();
}

// The vocabulary must be loaded by now. The field is simply overwritten, so an earlier index has
// to be deleted first.
int32_t BrevitPriv_CreatePhraseIndex(BrevitEngine* engine)
{
    engine->phraseIndex = IR_Create(engine->vocabulary);
    return engine->phraseIndex == nullptr ? 1 : 0;
}

void BrevitPriv_DeletePhraseIndex(BrevitEngine* engine)
{
    release(engine->phraseIndex, &IR_Delete);
}

EBrevit Brevit_Destroy(BrevitEngine* engine, BrevitAllocator** allocatorOut)
{
    // The engine's embedded error stack goes with the object: destroy runs on
    // one of its own.
    DVKErrStack errors;
    DVKErr_InitErrorStack(&errors);
    // An engine broken by a failed call still holds whole components (a
    // failed call frees nothing half-way), so it is destroyed like any other
    // rather than leaked whole. Only one whose own destroy failed part-way is
    // left alone: its components may be half freed.
    if (engine != nullptr && !BrevitPriv_IsLiveEngine(engine))
        return BrevitPriv_CallOn(static_cast<BrevitEngine*>(nullptr), &errors, EBrevit_BadArgument,
                                 [](BrevitEngine*) { return EBrevit_BadArgument; });
    if (engine != nullptr && BrevitPriv_HasMagic(engine) && engine->broken != 0 && engine->destroyStarted == 0)
        engine->broken = 0;
    auto destroy = [allocatorOut](BrevitEngine* e) {
        // Set before the first free, so that a destroy which fails part-way is recognised by the
        // next call.
        e->destroyStarted = 1;
        // The session is ended while the decoders, models and vocabulary still exist.
        if (e->enrollment.sessionActive)
            BrevitPriv_AbandonEnrollmentSession(e);
        releaseRunTimeState(e);
        deleteComponents(e);
        freeObject(e, allocatorOut);
        return EBrevit_OK;
    };
    return BrevitPriv_CallOn(engine, &errors, EBrevit_BadArgument, destroy);
}
