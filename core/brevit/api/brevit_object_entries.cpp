// The entry points that only read or trim the engine object, and the
// version and stored-model-set queries that need no engine.
#include "core/brevit/api/brevit.h"

#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_rescoring.h"
#include "core/brevit/lexicon/lexicon_engine_calls.h"
#include "core/brevit/runtime/dvk_version.h"
#include "core/brevit/search/search_engine_calls.h"

#include <initializer_list>

namespace {

// Guards the entries that drop engine data: either flag makes them return EBrevit_WrongState
// before anything is released.
bool busy(const BrevitEngine* engine)
{
    return engine->recognitionRunning != 0 || engine->listening != 0;
}

// Ids that never name a kept utterance: none, the current one, and -3.
bool isReservedUtteranceId(uint32_t id)
{
    // Read as signed 32-bit values these are -1, -2 and -3.
    return id == 0xFFFFFFFFu || id == 0xFFFFFFFEu || id == 0xFFFFFFFDu;
}

} // namespace

// Passes level unchanged to each decoder that exists. Refused while recognition runs or the engine
// listens.
EBrevit Brevit_ReleaseUnusedMemory(BrevitEngine* engine, int32_t level)
{
    return BrevitPriv_Call(engine, [level](BrevitEngine* e) {
        if (busy(e))
            return EBrevit_WrongState;
        for (Decoder* decoder : {e->decoder0, e->decoder1, e->decoder2}) {
            if (decoder != nullptr)
                Decoder_FreeMemory(decoder, level);
        }
        return EBrevit_OK;
    });
}

// Removes both the utterance's data and its remembered results, so neither outlives the other. The
// results of the two calls are not examined, so an id that passes the checks gives EBrevit_OK.
EBrevit Brevit_DiscardUtterance(BrevitEngine* engine, uint32_t utteranceId)
{
    return BrevitPriv_Call(engine, [utteranceId](BrevitEngine* e) {
        // Tested before the busy state, so a reserved id gives EBrevit_BadArgument even during
        // recognition.
        if (isReservedUtteranceId(utteranceId))
            return EBrevit_BadArgument;
        if (busy(e))
            return EBrevit_WrongState;
        BrevitPriv_DiscardUtteranceData(e, utteranceId);
        BrevitPriv_ForgetUtteranceResults(e, static_cast<int32_t>(utteranceId));
        return EBrevit_OK;
    });
}

// Needs no engine, only an allocator. All three outputs are required, and none is written if one
// is null.
EBrevit Brevit_GetVersion(BrevitAllocator* allocator, int32_t* major, int32_t* minor,
                          int32_t* build)
{
    // The lambda refers to this function's own parameters, so it has to run before the function
    // returns.
    return BrevitPriv_CallEngineless(allocator, nullptr, [&] {
        if (major == nullptr || minor == nullptr || build == nullptr)
            return EBrevit_BadArgument;
        *major = DVKVersion_GetMajor();
        *minor = DVKVersion_GetMinor();
        *build = DVKVersion_GetBuild();
        return EBrevit_OK;
    });
}

// Hands out the pointer DVKVersion_GetFullVersion returns, without making a copy for the caller.
EBrevit Brevit_GetFullVersion(BrevitAllocator* allocator, const char** text)
{
    return BrevitPriv_CallEngineless(allocator, nullptr, [&] {
        if (text == nullptr)
            return EBrevit_BadArgument;
        *text = DVKVersion_GetFullVersion();
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetLanguageName(BrevitEngine* engine, int32_t size, char* buffer)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (buffer == nullptr)
            return EBrevit_BadArgument;
        // A zero from the vocabulary is reported as a buffer that is too small; size is passed on
        // unchecked here.
        if (Voc_GetLanguageName(e->vocabulary, size, buffer) == 0)
            return EBrevit_BufferTooSmall;
        return EBrevit_OK;
    });
}

// Both outputs are required; with one null, the other is left untouched.
EBrevit Brevit_GetModelSetProperties(BrevitEngine* engine, uint32_t* first, uint32_t* second)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (first == nullptr || second == nullptr)
            return EBrevit_BadArgument;
        *first = e->modelSetProperties[0];
        *second = e->modelSetProperties[1];
        return EBrevit_OK;
    });
}

// Replaces callback and argument together, so the argument always belongs to the callback stored
// with it. A null callback is accepted and stored.
EBrevit Brevit_SetWatchDogCallback(BrevitEngine* engine, DVKWatchDogFunc callback,
                                   void* argument)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        e->watchDog = callback;
        e->watchDogArgument = argument;
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetNumberStoredModelSets(BrevitAllocator* allocator, int32_t* count)
{
    return BrevitPriv_CallEngineless(allocator, nullptr, [&] {
        if (count == nullptr)
            return EBrevit_BadArgument;
        *count = 0;  // no model set is stored inside the engine
        return EBrevit_OK;
    });
}

// With a stored count of zero no index can be valid, so the lambda answers EBrevit_BadArgument
// whatever is asked and the output pointers are never written.
EBrevit Brevit_GetNthStoredModelSet(int32_t, BrevitAllocator* allocator, int32_t, char*,
                                    uint32_t*, uint32_t*)
{
    return BrevitPriv_CallEngineless(allocator, nullptr, [] { return EBrevit_BadArgument; });
}
