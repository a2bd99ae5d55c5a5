// The engine entry points the recogniser wrapper calls, for a test or fuzz
// target built without the engine: no model set is stored, no model file can be read
// (4), and every other call fails (1). A session then reports its language
// as not supported.
#include "core/brevit/api/brevit.h"

namespace {

// Shared by every entry point below except the first two, so changing it changes all their results
// at once.
const EBrevit kNoEngine = EBrevit_EngineError;

}  // namespace

// The one call here that can succeed, and the one that writes through an output pointer. The
// allocator is ignored, so passing null for it makes no difference.
EBrevit Brevit_GetNumberStoredModelSets(BrevitAllocator*, int32_t* count)
{
    if (count == nullptr)
        return EBrevit_BadArgument;
    *count = 0;
    // Success with a count of 0 means that a loop bounded by the count runs zero times and does
    // not reach Brevit_GetNthStoredModelSet.
    return EBrevit_OK;
}

// None of the output parameters is written, so the caller's buffers keep their former contents.
// They may be read only after a result of EBrevit_OK, which this call never returns.
EBrevit Brevit_GetBinFileModelSetInfo(const char*, BrevitAllocator*, int32_t*, int32_t*, int32_t, char*,
                                      uint32_t*, uint32_t*, int32_t*, int32_t*)
{
    // Differs from kNoEngine, which lets a caller tell a file that can't be read from an engine
    // call that failed.
    return EBrevit_BadArgument;
}

// Fails for every index, in keeping with the count of 0 above: with no sets stored, no index is in
// range.
EBrevit Brevit_GetNthStoredModelSet(int32_t, BrevitAllocator*, int32_t, char*, uint32_t*, uint32_t*)
{
    return kNoEngine;
}
// The engine pointer is not set, not even to null, so a caller that tests the pointer rather than
// the result must have set it to null beforehand.
EBrevit Brevit_CreateFromBinFile(const char*, BrevitAllocator*, BrevitEngine**) { return kNoEngine; }
// Fails even for a null engine and leaves the allocator pointer as it was; teardown code that
// treats this result as fatal will stop here.
EBrevit Brevit_Destroy(BrevitEngine*, BrevitAllocator**) { return kNoEngine; }
EBrevit Brevit_ReleaseUnusedMemory(BrevitEngine*, int32_t) { return kNoEngine; }
EBrevit Brevit_SaveToStoragePair(BrevitEngine*, const char*, const char*) { return kNoEngine; }
EBrevit Brevit_LoadFromStoragePair(BrevitEngine*, const char*, const char*) { return kNoEngine; }
EBrevit Brevit_FindConstraint(BrevitEngine*, const char*, int32_t*) { return kNoEngine; }
EBrevit Brevit_CreateEmptyClassPairConstraint(BrevitEngine*, const char*, int32_t, int32_t, int32_t, int32_t*)
{
    return kNoEngine;
}
EBrevit Brevit_AddClassPairTransition(BrevitEngine*, int32_t, const char*, const char*, int32_t, int32_t*)
{
    return kNoEngine;
}
EBrevit Brevit_DeleteConstraint(BrevitEngine*, int32_t) { return kNoEngine; }
EBrevit Brevit_DeleteAllConstraints(BrevitEngine*) { return kNoEngine; }
EBrevit Brevit_AddClass(BrevitEngine*, const char*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t*)
{
    return kNoEngine;
}
// A failure is not a "no": the answer is left unwritten, so the result must be checked before the
// answer is used.
EBrevit Brevit_ClassExists(BrevitEngine*, const char*, int32_t*) { return kNoEngine; }
EBrevit Brevit_ClassGetNumMembers(BrevitEngine*, const char*, int32_t*) { return kNoEngine; }
EBrevit Brevit_AddClassMemberFromIds(BrevitEngine*, const char*, int32_t, const VocId*, int32_t, int32_t, int32_t*)
{
    return kNoEngine;
}
EBrevit Brevit_RemoveClassMembers(BrevitEngine*, const char*, int32_t*) { return kNoEngine; }
EBrevit Brevit_FindBestParse(BrevitEngine*, int32_t, const int32_t*, int32_t, const VocId*, int32_t*, uint32_t*,
                             int32_t*)
{
    return kNoEngine;
}
EBrevit Brevit_StartListening(BrevitEngine*, uint32_t*) { return kNoEngine; }
EBrevit Brevit_StopListening(BrevitEngine*) { return kNoEngine; }
// Consumes nothing and leaves the int32_t output unwritten. A feeding loop has to stop on the
// result, since that output never moves.
EBrevit Brevit_PutWaveSamples(BrevitEngine*, const int16_t*, int32_t, int32_t*) { return kNoEngine; }
EBrevit Brevit_ClearFeatureQueueStats(BrevitEngine*) { return kNoEngine; }
EBrevit Brevit_GrammarClear(BrevitEngine*) { return kNoEngine; }
EBrevit Brevit_GrammarAddNonTerminal(BrevitEngine*, const char*, const char*) { return kNoEngine; }
EBrevit Brevit_TokenizeU(BrevitEngine*, const uint16_t*, int32_t, int32_t, int32_t, VocId*, int32_t*, int32_t*,
                         int32_t*)
{
    return kNoEngine;
}
EBrevit Brevit_GetSpokenFormU(BrevitEngine*, VocId, int32_t, uint16_t*) { return kNoEngine; }
EBrevit Brevit_GetSurfaceFormU(BrevitEngine*, VocId, int32_t, uint16_t*) { return kNoEngine; }
EBrevit Brevit_GetSigProcPacketSize(BrevitEngine*, int32_t*) { return kNoEngine; }
EBrevit Brevit_GetSigProcInfoSize(BrevitEngine*, int32_t*) { return kNoEngine; }
EBrevit Brevit_GetSigProcInfo(BrevitEngine*, void*) { return kNoEngine; }
EBrevit Brevit_GetNextSigProcPacket(BrevitEngine*, void*, int32_t*) { return kNoEngine; }
EBrevit Brevit_StartRecognizing(BrevitEngine*, uint32_t, int32_t, int32_t, const VocId*, int32_t, const int32_t*)
{
    return kNoEngine;
}
// Leaves its output unwritten, so a loop that calls this frame by frame must end on the result and
// not on the output alone.
EBrevit Brevit_ProcessFrame(BrevitEngine*, int32_t*) { return kNoEngine; }
EBrevit Brevit_StopRecognizing(BrevitEngine*, int32_t) { return kNoEngine; }
EBrevit Brevit_PrecomputeStartRecognizing(BrevitEngine*) { return kNoEngine; }
EBrevit Brevit_PrepareChoiceList(BrevitEngine*, int32_t*, int32_t*) { return kNoEngine; }
EBrevit Brevit_GetChoice(BrevitEngine*, int32_t, int32_t, VocId*, int32_t*) { return kNoEngine; }
EBrevit Brevit_GetChoiceAndScore(BrevitEngine*, int32_t, int32_t, int32_t, VocId*, int32_t*, int32_t*, int32_t*) { return kNoEngine; }
// None of the many outputs is set, the text pointer included; that pointer must not be followed
// after this result unless the caller gave it a valid value first.
EBrevit Brevit_GetChoiceAndScoreExtended(BrevitEngine*, int32_t, int32_t, int32_t, int32_t, VocId*, int32_t*,
                                         int32_t*, int32_t*, const char**, int32_t*, int32_t*, int32_t*, int32_t*,
                                         int32_t*, int32_t*, int32_t*, int32_t*)
{
    return kNoEngine;
}
EBrevit Brevit_DiscardChoice(BrevitEngine*, int32_t) { return kNoEngine; }
EBrevit Brevit_ParseChoiceWords(BrevitEngine*, int32_t, const char*, int32_t, int32_t, int32_t*) { return kNoEngine; }
EBrevit Brevit_RerecognizeChoiceList(BrevitEngine*, int32_t) { return kNoEngine; }
EBrevit Brevit_StartTTSFromIds(BrevitEngine*, const VocId*, int32_t, int32_t, int32_t, int32_t, int32_t)
{
    return kNoEngine;
}
EBrevit Brevit_StartTTSFromTextU(BrevitEngine*, const uint16_t*, int32_t, int32_t, int32_t, int32_t)
{
    return kNoEngine;
}
// Neither the sample buffer nor the int32_t outputs are touched; playing the buffer without
// checking the result would play whatever it held before.
EBrevit Brevit_ProcessTTSPCM(BrevitEngine*, int32_t, int16_t*, int32_t*, int32_t*) { return kNoEngine; }
EBrevit Brevit_ProcessTTS(BrevitEngine*, int32_t, uint8_t*, int32_t*, int32_t*, int32_t*) { return kNoEngine; }
EBrevit Brevit_GetTTSEncoding(BrevitEngine*, int32_t*) { return kNoEngine; }
EBrevit Brevit_StopTTS(BrevitEngine*) { return kNoEngine; }
EBrevit Brevit_StartEnrollmentSession(BrevitEngine*) { return kNoEngine; }
EBrevit Brevit_SetEnrollmentConstraint(BrevitEngine*, int32_t, const VocId*) { return kNoEngine; }
EBrevit Brevit_ProcessEnrollment(BrevitEngine*) { return kNoEngine; }
EBrevit Brevit_EndEnrollmentSession(BrevitEngine*, int32_t) { return kNoEngine; }
EBrevit Brevit_GetEnrollmentStatus(BrevitEngine*, int32_t*) { return kNoEngine; }
EBrevit Brevit_MakePhraseActiveU(BrevitEngine*, const uint16_t*, int32_t, VocId*, int32_t*) { return kNoEngine; }
EBrevit Brevit_MakeNameActiveU(BrevitEngine*, const uint16_t*, int32_t, VocId*, int32_t*) { return kNoEngine; }
EBrevit Brevit_MakeSpokenPhraseActiveU(BrevitEngine*, const uint16_t*, const uint16_t*, int32_t, VocId*, int32_t*)
{
    return kNoEngine;
}
EBrevit Brevit_RemoveUnreferencedWordIds(BrevitEngine*, int32_t, int32_t*) { return kNoEngine; }
