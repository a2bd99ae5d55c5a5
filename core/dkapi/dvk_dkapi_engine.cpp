// The speech API's engine: create with its grammar build, abort and
// destroy, and every request's handler (prompts, listening, lists, capture).
#include "core/dkapi/dvk_dkapi_engine.h"

#include "core/constraints/dvk_constraints.h"
#include "core/dkapi/dvk_dkapi_requests.h"
#include "core/lang/dvk_lang.h"
#include "core/nbest/dvk_nbest.h"
#include "core/prompt/dvk_prompt.h"
#include "core/prompt/dvk_prompt_table.h"
#include "core/string/dvk_string.h"
#include "core/utils/dvk_ucs2.h"
#include "core/vre/dvk_vre.h"
#include "platform/core/wex_logger.h"
#include "sdk/common/dvk_assert.h"
#include "sdk/common/dvk_audio.h"
#include "sdk/common/dvk_file.h"
#include "sdk/common/dvk_mem.h"
#include "sdk/common/dvk_pbook.h"
#include "sdk/common/dvk_play.h"
#include "sdk/common/dvk_settings.h"
#include "sdk/common/dvk_ui.h"

#include <algorithm>
#include <cstring>

namespace {

// The single engine: null until a create allocates it and null again after freeEngine. A request's
// handler checks its handle against this pointer and records the requester through begin; audio,
// prompt, recogniser and rebuild events then carry the request on until notifyPending ends it. A
// non-null notify field means a request is still waiting for its answer. Events can arrive after a
// destroy, so the event handlers test this pointer before using it.
dvk_dkapi_Engine* dkapi = nullptr;

WexLogger& dkapiLog()
{
    static WexLogger logger("DvkDkapi");
    return logger;
}

const int32_t kBufferMs = 500;
// With the terminator this makes 256 characters, the row size of DKAPI_Result texts; copyText
// relies on the two matching.
const int32_t kMaxText = 255;
const dvk_oem_audio_VocoderType kNoVocoder = static_cast<dvk_oem_audio_VocoderType>(9);

void answer(DKAPI_Notify notify, int32_t status, void* context, dvk_msg_Address address);

// The out-of-memory route: all audio stops and the last requester's notify
// hears 3; the pending request is over (its notify is that one).
void stopAllAudio();
void outOfMemory(dvk_msg_Address address)
{
    stopAllAudio();
    if (dkapi != nullptr && dkapi->notify != nullptr) {
        // Cleared so that a completion event still on its way finds nothing pending in
        // notifyPending and cannot answer the same request twice.
        dkapi->notify = nullptr;
        dvk_dkapi_orphanBusy();
    }
    dvk_msg_sendEvent(dvk_dkapi_oomHandler, address);
}

void answer(DKAPI_Notify notify, int32_t status, void* context, dvk_msg_Address address)
{
    // A failed notification leaves the request counted as an orphan, for a later abort's answer to
    // settle through dvk_dkapi_takeOrphans.
    if (!dvk_dkapi_notify(notify, status, context, address)) {
        dvk_dkapi_orphanBusy();
        outOfMemory(address);
    }
}

// An abort's answer ends the abort and every request whose notification
// memory shortage swallowed.
void answerAbort(DKAPI_Notify notify, void* context, dvk_msg_Address address)
{
    // Taking the orphans hands their count to this one notification. With 2 orphans it ends 3
    // requests, the abort itself included; if it cannot be sent, the loop below runs 3 times and
    // records them all again for the next abort.
    const int32_t orphans = dvk_dkapi_takeOrphans();
    if (!dvk_dkapi_notify(notify, 0, context, address, 1 + orphans)) {
        for (int32_t k = 0; k <= orphans; ++k)
            dvk_dkapi_orphanBusy();
        outOfMemory(address);
    }
}

// Notifies the pending request, which is then over.
void notifyPending(int32_t status)
{
    if (dkapi == nullptr || dkapi->notify == nullptr)
        return;
    const DKAPI_Notify notify = dkapi->notify;
    // Cleared before answering: if the answer fails, answer records one orphan and calls
    // outOfMemory, which would record a second one for the same request if notify were still set.
    dkapi->notify = nullptr;
    answer(notify, status, dkapi->context, dkapi->callerAddress);
}

void stopAudioOutput()
{
    // The list first: a stream it plays ends while its item is still queued.
    if (dkapi->prompts != nullptr) {
        if (dvk_prompt_stopPromptList(dkapi->prompts) != 0)
            dvk_msg_sendEvent(dvk_dkapi_oomHandler, dkapi->callerAddress);
        dkapi->prompts = nullptr;
    }
    dvk_audio_stopPlayback(nullptr);
}

// Leaves the recogniser alone, so frames already taken can still be worked through after recording
// ends. It is also handed to dvk_ce_takeInputFrame as a callback, and the recording flag it clears
// is what captureStepEvtHandler waits for.
void stopAllAudio()
{
    if (dkapi == nullptr)
        return;
    dvk_audio_stopRecording(nullptr);
    dvk_ui_setAudioInputInfo(-1, -1);
    dkapi->listen.recording = 0;
    stopAudioOutput();
}

// Stops audio, recognition and capture; 1 when the recogniser failed.
int stopAudioAndRecog()
{
    // Recording stops before the recognisers do, so no new audio is being taken while recognition
    // is stopped and the capture's recogniser is destroyed.
    stopAllAudio();
    int failed = 0;
    if (dkapi->listen.recognising)
        failed = dvk_vre_stopRecog(dkapi->vre, 1) != 0;
    dkapi->listen.recognising = 0;
    dkapi->capturing = 0;
    dvk_vre_destroy(&dkapi->captureVre);
    return failed;
}

// Zeroed memory is a rule the engine and lists rely on: null pointers and zero flags mean nothing
// loaded, nothing pending, no rebuild running and an empty list.
void* allocCleared(size_t size)
{
    void* block = dvk_mem_alloc(size);
    if (block != nullptr)
        std::memset(block, 0, size);
    return block;
}

// Frees the item texts too, since the list took them over from the create-list request. The items
// array must go after its texts and before the list that points to it.
void freeList(dvk_dkapi_List** list)
{
    for (int32_t i = 0; i < (*list)->count; ++i)
        dvk_ucs2_destroy(&(*list)->items[i].text);
    dvk_mem_dealloc(&(*list)->items);
    dvk_mem_dealloc(list);
}

void freeEngine()
{
    // The phrase list and the digit lengths are kept outside the engine. The phrase list may still
    // point at one of the lists freed below, so it is reset first.
    dvk_dkapi_setPhraseList(nullptr);
    dvk_dkapi_setDigitRecogLen(0, 0);
    while (dkapi->lists != nullptr) {
        // The link is read before freeList releases the list that holds it.
        dvk_dkapi_List* next = dkapi->lists->next;
        freeList(&dkapi->lists);
        dkapi->lists = next;
    }
    // Both recognisers were created with the engine's string table, so they are destroyed before
    // the table is.
    dvk_vre_destroy(&dkapi->captureVre);
    dvk_vre_destroy(&dkapi->vre);
    dvk_prompt_destroyPromptTable(&dkapi->promptTable);
    dvk_string_destroyStringTable(&dkapi->stringTable);
    dvk_mem_dealloc(&dkapi);
}

// The strings of phrases 4096 and up, when the language has them: the
// grammar names their texts there.
bool loadSecondStringRange()
{
    char* name = dvk_lang_getVSearchStringsFileName(dkapi->language);
    // No name at all counts as a failure and fails the build, whereas a name whose file does not
    // exist is accepted below: that language simply has no second range.
    if (name == nullptr)
        return false;
    const bool present = dvk_file_fexist(name) != 0;
    dvk_mem_dealloc(&name);
    return !present || dvk_string_loadStringTableRange(dkapi->stringTable, 1) != nullptr;
}

void rebuildDone()
{
    // A rebuild that was stopped has rebuildRunning at 0, so its late completion is ignored here
    // instead of answering a request that the abort has already ended.
    if (dkapi == nullptr || !dkapi->rebuildRunning)
        return;
    // The records of changed contacts and songs are cleared once a full rebuild has completed, not
    // when it starts. If it fails or is aborted, the full-update marks stay set and the next
    // create rebuilds everything again.
    if (dkapi->fullRebuild) {
        dvk_pbook_resetModifiedEntryList();
        dvk_pbook_resetFullUpdateRequired();
        dvk_play_resetModifiedSongList();
        dvk_play_resetFullUpdateRequired();
    }
    dkapi->fullRebuild = 0;
    dkapi->rebuildRunning = 0;
    notifyPending(0);
}

void rebuildError()
{
    if (dkapi == nullptr || !dkapi->rebuildRunning)
        return;
    dkapi->fullRebuild = 0;
    dkapi->rebuildRunning = 0;
    outOfMemory(dkapi->callerAddress);
}

// Tables, recogniser, stored data and the grammar build; false on failure.
bool build()
{
    dkapi->promptTable = dvk_prompt_createPromptTable(dkapi->language);
    dkapi->stringTable = dvk_string_createStringTable(dkapi->language);
    if (dkapi->promptTable == nullptr || dkapi->stringTable == nullptr ||
        dvk_prompt_loadPromptTableRange(dkapi->promptTable, 0) == nullptr ||
        dvk_string_loadStringTableRange(dkapi->stringTable, 0) == nullptr || !loadSecondStringRange())
        return false;
    if (dvk_vre_create(&dkapi->vre, dkapi->language, 0, dkapi->stringTable) != 0)
        return false;
    int32_t loaded = 0;
    if (dvk_vre_load(dkapi->vre, 2, &loaded) != 0)
        return false;
    // Stored constraints are dropped when contacts or music ask for a full update or when nothing
    // was loaded; otherwise the loaded ones are kept and the constraint set is added to them.
    if (dvk_pbook_fullUpdateRequired() || dvk_play_fullUpdateRequired() || !loaded) {
        dkapi->fullRebuild = 1;
        if (dvk_vre_deleteAllConstraints(dkapi->vre) != 0)
            return false;
    }
    // Set before the call, because rebuildDone and rebuildError ignore any completion that finds
    // this flag at 0.
    dkapi->rebuildRunning = 1;
    return dvk_vre_addConstraintSet(dkapi->vre, dvk_constraints_getConstraintList(), rebuildDone, rebuildError) == 0;
}

// Stops a running rebuild, the continuation following once it has stopped.
void stopRebuildThen(dvk_msg_Event continuation)
{
    if (dkapi->rebuildRunning) {
        // Both flags are cleared before the stop is requested, so a completion already on its way
        // is ignored and the full-update marks are not reset for an unfinished build.
        dkapi->rebuildRunning = 0;
        dkapi->fullRebuild = 0;
        dvk_vre_stopConstraintRebuild(dkapi->vre, continuation);
        return;
    }
    // With no rebuild running the continuation runs inside this call. For a destroy that means the
    // engine is gone on return, so callers must not touch dkapi afterwards.
    continuation();
}

// The running request is aborted (1), then the abort or destroy answered.
void stopPending()
{
    // A recogniser that fails to stop is only logged; the pending request must still get its
    // answer, or the caller would wait for it forever.
    if (stopAudioAndRecog() != 0)
        dkapiLog().log(WexLogWarning, "%s: the recogniser did not stop cleanly", __func__);
    notifyPending(1);
}

// The abort that waited for the build to stop, if it still does.
void answerWaitingAbort()
{
    if (!dkapi->abortWaiting)
        return;
    // Cleared before the answer, so the continuation that comes later from the stopped rebuild
    // finds no waiting abort and does not answer it again.
    dkapi->abortWaiting = 0;
    answerAbort(dkapi->abortNotify, dkapi->abortContext, dkapi->abortAddress);
}

void abortContinue()
{
    // The engine may have been destroyed, or a second abort may have answered the waiting one,
    // between the stop request and this call.
    if (dkapi == nullptr || !dkapi->abortWaiting)
        return;
    stopPending();
    answerWaitingAbort();
}

void destroyContinue()
{
    if (dkapi == nullptr || !dkapi->destroyWaiting)
        return;
    // The order gives the caller its answers in sequence: the running request (1), then an abort
    // that was still waiting, then the destroy itself once the engine is freed.
    stopPending();
    answerWaitingAbort();
    // Copied to locals because freeEngine releases the fields, and the destroy is answered only
    // after the caller's handle has been set to null.
    const DKAPI_Notify notify = dkapi->destroyNotify;
    void* context = dkapi->destroyContext;
    const dvk_msg_Address address = dkapi->destroyAddress;
    DKAPI_Handle* handle = dkapi->destroyHandle;
    freeEngine();
    *handle = nullptr;
    answer(notify, 0, context, address);
}

// The request when it is for this engine; else it is answered with 2.
const dvk_dkapi_Request* forThisEngine(void* data, dvk_msg_Address sender)
{
    const auto* request = static_cast<const dvk_dkapi_Request*>(data);
    // The caller's handle is only compared, not followed, so one left over from a destroyed engine
    // is answered with 2 without reading freed memory. Handlers that get null just return, because
    // the answer has been given here.
    if (dkapi != nullptr && request->engine == dkapi)
        return request;
    answer(request->notify, 2, request->context, sender);
    return nullptr;
}

void inputEvtHandler();
void featureEvtHandler();
void captureInputEvtHandler();
void captureStepEvtHandler();

void startListening()
{
    // Recording is started before recognition; if the second call fails, outOfMemory stops the
    // recording again through stopAllAudio.
    if (dvk_audio_startRecording(static_cast<dvk_oem_audio_InputDevice>(0),
                                 static_cast<dvk_oem_audio_PCMType>(dvk_audio_getPCMRecordingType()), kNoVocoder,
                                 dkapi->maxTimeMs, kBufferMs, inputEvtHandler) != 0 ||
        dvk_vre_startRecog(dkapi->vre, nullptr, nullptr, dkapi->constraints) != 0) {
        outOfMemory(dkapi->callerAddress);
        return;
    }
    dkapi->listen = dvk_ce_Listening{1, 1, 0};
}

void startCapture()
{
    // The capture is readied with the caller's buffer length before recording starts, so its
    // recogniser is prepared when the first frame arrives.
    if (dvk_vre_startCapture(dkapi->captureVre, dkapi->captureBufferLength) != 0 ||
        dvk_audio_startRecording(static_cast<dvk_oem_audio_InputDevice>(0),
                                 static_cast<dvk_oem_audio_PCMType>(dvk_audio_getPCMRecordingType()), kNoVocoder,
                                 dkapi->maxTimeMs, kBufferMs, captureInputEvtHandler) != 0) {
        dvk_vre_destroy(&dkapi->captureVre);
        outOfMemory(dkapi->callerAddress);
        return;
    }
    dkapi->capturing = 1;
    dkapi->listen = dvk_ce_Listening{1, 0, 0};
}

void promptDone(dvk_prompt_List* list)
{
    if (dkapi == nullptr)
        return;
    // A request without a prompt comes here with null, which leaves the field null.
    if (dkapi->prompts == list)
        dkapi->prompts = nullptr;
    // Where the request goes after its prompt: recognition and capture start listening and are
    // answered later, while a play-only request is complete and answered with 0. begin must
    // therefore have set requestKind before any prompt is played.
    if (dkapi->requestKind == DVK_DKAPI_RECOGNISE)
        startListening();
    else if (dkapi->requestKind == DVK_DKAPI_CAPTURE)
        startCapture();
    else
        notifyPending(0);
}

void addPrompt(dvk_prompt_List* list, const DKAPI_PromptRequest& prompt)
{
    switch (prompt.kind) {
    case DKAPI_PROMPT_DATA:
        if (prompt.data == nullptr || prompt.length <= 0)
            break;
        // Lengths are in bytes and PCM samples take two, so 320 bytes give 160 samples and an odd
        // last byte is dropped: 321 bytes also give 160.
        if (prompt.vocoderType == 9) {
            // Less than one sample of PCM has nothing to play.
            if (prompt.length >= 2)
                dvk_prompt_addPCMData(list, static_cast<const int16_t*>(prompt.data), prompt.length / 2);
        } else if (prompt.vocoderType >= 0 && prompt.vocoderType < 9)
            dvk_prompt_addVocData(list, static_cast<dvk_oem_audio_VocoderType>(prompt.vocoderType),
                                  static_cast<const uint8_t*>(prompt.data), prompt.length);
        break;
    case DKAPI_PROMPT_TEXT:
        if (prompt.data != nullptr)
            dvk_prompt_addText(list, static_cast<const dvk_ucs2_Char*>(prompt.data));
        break;
    case DKAPI_PROMPT_NUMBER: {
        const int32_t id = dvk_dkapi_translatePrompt(prompt.promptNumber);
        // dvk_dkapi_translatePrompt currently gives -1 for every number, so a number prompt adds
        // nothing here, though its earcon is still added below.
        if (id >= 0)
            dvk_prompt_addPrompt(list, dkapi->promptTable, id);
        break;
    }
    default:
        break;
    }
    if (prompt.earcon)
        dvk_prompt_addEarcon(list, 0);
}

// Plays the request's prompt (none: goes on at once).
void playThenGoOn(const dvk_dkapi_Request* request)
{
    if (!request->hasPrompt) {
        promptDone(nullptr);
        return;
    }
    dvk_prompt_List* list = dvk_prompt_createPromptList(
        dkapi->vre, dvk_dkapi_promptSpeed(request->prompt.speedPercent, dvk_settings_getTTSSpeed()),
        dvk_dkapi_promptVolume(request->prompt.volumeOffset, dvk_settings_getTTSVolume()));
    if (list == nullptr) {
        outOfMemory(dkapi->callerAddress);
        return;
    }
    addPrompt(list, request->prompt);
    // The add calls in addPrompt return nothing that is checked there; a failure among them is
    // picked up here through the list's error flag, before anything plays.
    if (dvk_prompt_checkErrorFlag(list) != 0 || dvk_prompt_playPromptList(list, promptDone) != 0) {
        dvk_prompt_destroyPromptList(&list);
        outOfMemory(dkapi->callerAddress);
        return;
    }
    // Kept so that an abort, a destroy or a capture stop can end the prompt through
    // stopAudioOutput.
    dkapi->prompts = list;
}

// The common start of every request after its checks.
void begin(const dvk_dkapi_Request* request, dvk_msg_Address sender, int32_t kind)
{
    // Recorded before anything that can fail, so that outOfMemory finds a pending request to end.
    // The result pointers are copied, but what they point at stays the caller's until the
    // notification.
    dkapi->callerAddress = sender;
    dkapi->notify = request->notify;
    dkapi->context = request->context;
    dkapi->requestKind = kind;
    dkapi->maxTimeMs = request->maxTimeMs;
    dkapi->music = 0;
    std::copy(request->results, request->results + 4, dkapi->results);
}

// list: the application's list a pick from it reports items of.
void listenWith(const dvk_dkapi_Request* request, dvk_msg_Address sender, dvk_constraints_Constraint* constraint,
                const dvk_dkapi_List* list = nullptr)
{
    begin(request, sender, DVK_DKAPI_RECOGNISE);
    // Set on every recognition, so a request that is not a pick from a list clears the list left
    // by an earlier one and its texts are reported as recognised.
    dkapi->pickList = list;
    dkapi->constraints[0] = constraint;
    // The constraint array ends with null; each recognition runs with one constraint.
    dkapi->constraints[1] = nullptr;
    playThenGoOn(request);
}

void inputEvtHandler()
{
    // A recording event can arrive after the engine is gone, so nulls are passed instead of
    // reading through dkapi.
    dvk_ce_takeInputFrame(dkapi != nullptr ? dkapi->vre : nullptr, dkapi != nullptr ? &dkapi->listen : nullptr,
                          dvk_vre_processPCM, stopAllAudio, featureEvtHandler);
}

void featureEvtHandler()
{
    // Step events can still be queued after an abort or after the result was taken; recognising is
    // 0 by then, so they do nothing.
    if (dkapi == nullptr || !dkapi->listen.recognising || dkapi->listen.recognitionFinished)
        return;
    int32_t memoryError = 0;
    // A false return means either that there is no result to take yet or that memory ran out;
    // memoryError tells the two apart, and only the second ends the request.
    if (!dvk_ce_stepFeatures(dkapi->vre, &dkapi->listen, featureEvtHandler, &memoryError)) {
        if (memoryError != 0)
            outOfMemory(dkapi->callerAddress);
        return;
    }
    stopAllAudio();
    const int32_t stat = dvk_vre_stopRecog(dkapi->vre, 0);
    dkapi->listen.recognising = 0;
    dvk_nbest_List* nbest = nullptr;
    if (stat != 0 || dvk_vre_getResult(dkapi->vre, &nbest) != 0) {
        outOfMemory(dkapi->callerAddress);
        return;
    }
    if (dkapi->music)
        dvk_dkapi_fillMusicResults(dkapi->results, nbest);
    else
        dvk_dkapi_fillResult(dkapi->results[0], nbest, dkapi->pickList);
    // The texts have been copied into the caller's arrays by now, so the n-best list can go. The
    // notification comes last because the caller may reuse those arrays as soon as it hears it.
    dvk_nbest_destroy(&nbest);
    notifyPending(0);
}

void captureFinish()
{
    dkapi->capturing = 0;
    stopAllAudio();
    int32_t length = 0;
    // Stopped during its prompt, the capture has not begun: nothing is kept.
    const int32_t status = dkapi->captureVre != nullptr
                               ? dvk_vre_finishCapture(dkapi->captureVre, dkapi->captureBuffer, &length)
                               : 1;
    *dkapi->capturedLength = status == 0 ? length : 0;
    dvk_vre_destroy(&dkapi->captureVre);
    notifyPending(status);
}

void captureInputEvtHandler()
{
    // The listening state is passed only while capturing, so frames that arrive once the capture
    // has finished find no state to change.
    dvk_ce_takeInputFrame(dkapi != nullptr ? dkapi->captureVre : nullptr,
                          dkapi != nullptr && dkapi->capturing ? &dkapi->listen : nullptr,
                          dvk_vre_processCapturePCM, stopAllAudio, captureStepEvtHandler);
}

// After the frames that waited: the capture ends once recording has.
void captureStepEvtHandler()
{
    if (dkapi == nullptr || !dkapi->capturing || dkapi->listen.recording)
        return;
    captureFinish();
}

// Compares pointers without following list, so a handle that belongs to no living list is merely
// not found.
bool ownsList(const dvk_dkapi_List* list)
{
    for (const dvk_dkapi_List* l = dkapi->lists; l != nullptr; l = l->next) {
        if (l == list)
            return true;
    }
    return false;
}

void copyText(dvk_ucs2_Char* out, const dvk_ucs2_Char* text)
{
    // A null text gives an empty string. At most 255 characters are copied, so the terminator
    // lands at index 255 at the latest; longer texts are cut.
    int32_t n = 0;
    for (; text != nullptr && text[n] != 0 && n < kMaxText; ++n)
        out[n] = text[n];
    out[n] = 0;
}

bool isEmpty(const dvk_ucs2_Char* text)
{
    return text == nullptr || text[0] == 0;
}

bool sameText(const dvk_ucs2_Char* a, const dvk_ucs2_Char* b)
{
    // Null and empty count as equal, which lets two entries that both lack an artist match; it
    // also keeps null away from dvk_ucs2_strcmp.
    if (isEmpty(a) || isEmpty(b))
        return isEmpty(a) && isEmpty(b);
    return dvk_ucs2_strcmp(a, b) == 0;
}

const int32_t kMaxSlot = 64;

// The entry's value of the music record r (0 song, 1 artist, 2 album,
// 3 playlist), by its word class; none when it has none.
const dvk_ucs2_Char* musicText(dvk_nbest_List* nbest, int32_t entry, int32_t r)
{
    static const char* const kClasses[4][2] = {
        {"song", nullptr}, {"artist", nullptr}, {"album", nullptr}, {"playlist", "simplePlaylist"}};
    // A slot without a word class is skipped rather than taken as the end, so the search needs
    // this fixed bound. The first slot with a matching class wins.
    for (int32_t slot = 0; slot < kMaxSlot; ++slot) {
        const char* wordClass = dvk_nbest_getWordClass(nbest, entry, slot);
        if (wordClass == nullptr)
            continue;
        for (const char* name : kClasses[r]) {
            if (name != nullptr && std::strcmp(wordClass, name) == 0)
                return dvk_nbest_getStr(nbest, entry, slot);
        }
    }
    return nullptr;
}

}  // namespace

dvk_dkapi_Engine* dvk_dkapi_getEngine(void)
{
    return dkapi;
}

int32_t dvk_dkapi_listItemFlag(const dvk_dkapi_Engine* engine, const dvk_dkapi_List* list, int32_t index)
{
    // The engine is checked before the list and the list before the index, since list->count may
    // be read only once ownsList has found the list. The caller gets -1 for any mismatch.
    if (dkapi == nullptr || engine != dkapi || !ownsList(list) || index < 0 || index >= list->count)
        return -1;
    return list->items[index].recognisable;
}

int32_t dvk_dkapi_promptSpeed(int32_t speedPercent, int32_t settingSpeed)
{
    // A request outside 20 to 500 counts as 100, leaving the user's setting unchanged. The
    // percentage then scales the setting: 150 with a setting of 120 gives 180, while 500 with 300
    // gives 1500 and is held at 500.
    const int32_t percent = speedPercent >= 20 && speedPercent <= 500 ? speedPercent : 100;
    return std::clamp(percent * settingSpeed / 100, 20, 500);
}

int32_t dvk_dkapi_promptVolume(int32_t volumeOffset, int32_t settingVolume)
{
    // The offset shifts the user's setting within the allowed range: setting 8 with offset 5 gives
    // 13, held at 10.
    return std::clamp(settingVolume + volumeOffset, -10, 10);
}

int32_t dvk_dkapi_translatePrompt(int32_t)
{
    // The platform gives no translation: every number maps to none.
    return -1;
}

void dvk_dkapi_fillResult(DKAPI_Result* result, dvk_nbest_List* nbest, const dvk_dkapi_List* list)
{
    // count is the array size on entry and the number written on return, so it is read before
    // being zeroed. A null array or a negative count gives 0: the confidence is still reported but
    // no text is written.
    const int32_t capacity = result->texts != nullptr ? std::max(result->count, 0) : 0;
    result->confidence = nbest != nullptr ? dvk_nbest_getConfidence(nbest) : 0;
    result->count = 0;
    const int32_t entries = nbest != nullptr ? dvk_nbest_getCount(nbest) : 0;
    for (int32_t i = 0; i < entries && result->count < capacity; ++i) {
        const dvk_ucs2_Char* text = dvk_nbest_getUtt(nbest, i);
        for (int32_t k = 0; list != nullptr && text != nullptr && k < list->count; ++k) {
            const dvk_dkapi_ListItem& item = list->items[k];
            // The recogniser returns an item's spoken form, so it is mapped back to the text the
            // application supplied. If two items share a spoken form, the first one in the list is
            // reported.
            if (item.recognisable && dvk_ucs2_strcmp(dvk_dkapi_spokenForm(item.text), text) == 0) {
                text = item.text;
                break;
            }
        }
        copyText(result->texts[result->count++], text);
    }
}

void dvk_dkapi_fillMusicResults(DKAPI_Result* const results[4], dvk_nbest_List* nbest)
{
    int32_t capacity[4];
    for (int32_t r = 0; r < 4; ++r) {
        // All four results are dereferenced here, whatever kind of music was asked for, so none of
        // the pointers may be null.
        capacity[r] = results[r]->texts != nullptr ? std::max(results[r]->count, 0) : 0;
        results[r]->confidence = nbest != nullptr ? dvk_nbest_getConfidence(nbest) : 0;
        results[r]->count = 0;
    }
    const int32_t entries = nbest != nullptr ? dvk_nbest_getCount(nbest) : 0;
    for (int32_t i = 0; i < entries; ++i) {
        const dvk_ucs2_Char* texts[4];
        bool any = false;
        for (int32_t r = 0; r < 4; ++r) {
            texts[r] = musicText(nbest, i, r);
            any = any || !isEmpty(texts[r]);
        }
        if (!any)
            continue;  // an entry that names no song, artist, album or playlist
        bool repeated = false;
        // An entry is dropped when all four of its values equal those of an earlier one. Two
        // entries with the same song but different artists both stay, so a song text can appear
        // twice.
        for (int32_t j = 0; j < i && !repeated; ++j) {
            bool same = true;
            for (int32_t r = 0; r < 4 && same; ++r)
                same = sameText(texts[r], musicText(nbest, j, r));
            repeated = same;
        }
        if (repeated)
            continue;
        // Each result fills at its own pace, so equal indexes need not come from the same entry:
        // if entry 0 has only a song and entry 1 a song and an artist, that artist is at index 0
        // and its song at index 1.
        for (int32_t r = 0; r < 4; ++r) {
            if (!isEmpty(texts[r]) && results[r]->count < capacity[r])
                copyText(results[r]->texts[results[r]->count++], texts[r]);
        }
    }
}

void createDKAPIHandler(void* data, dvk_msg_Address sender)
{
    auto* request = static_cast<dvk_dkapi_Request*>(data);
    if (dkapi != nullptr) {
        answer(request->notify, 4, request->context, sender);
        return;
    }
    dkapi = static_cast<dvk_dkapi_Engine*>(allocCleared(sizeof(dvk_dkapi_Engine)));
    if (dkapi == nullptr) {
        outOfMemory(sender);
        return;
    }
    dkapi->language = request->language;
    // Set before build, because the create is answered from rebuildDone once the grammars are
    // ready, using these fields. The caller's handle is filled in earlier, as soon as the build
    // has been started.
    dkapi->callerAddress = sender;
    dkapi->notify = request->notify;
    dkapi->context = request->context;
    if (!build()) {
        freeEngine();
        outOfMemory(sender);
        return;
    }
    *request->handle = dkapi;
}

void destroyDKAPIHandler(void* data, dvk_msg_Address sender)
{
    auto* request = static_cast<dvk_dkapi_Request*>(data);
    if (dkapi == nullptr) {
        *request->handle = nullptr;
        answer(request->notify, 0, request->context, sender);
        return;
    }
    dkapi->destroyWaiting = 1;
    dkapi->destroyNotify = request->notify;
    dkapi->destroyContext = request->context;
    dkapi->destroyAddress = sender;
    dkapi->destroyHandle = request->handle;
    // The destroy details were stored first because destroyContinue may run inside this call,
    // which frees the engine.
    stopRebuildThen(destroyContinue);
}

void abortDKAPIHandler(void* data, dvk_msg_Address sender)
{
    auto* request = static_cast<dvk_dkapi_Request*>(data);
    if (dkapi == nullptr) {
        answerAbort(request->notify, request->context, sender);
        return;
    }
    if (dkapi->abortWaiting) {
        // The build has been asked to stop already: this abort ends the
        // request now and answers the waiting abort before its own.
        stopPending();
        answerWaitingAbort();
        answerAbort(request->notify, request->context, sender);
        return;
    }
    dkapi->abortWaiting = 1;
    dkapi->abortNotify = request->notify;
    dkapi->abortContext = request->context;
    dkapi->abortAddress = sender;
    stopRebuildThen(abortContinue);
}

void playPromptDKAPIHandler(void* data, dvk_msg_Address sender)
{
    const dvk_dkapi_Request* request = forThisEngine(data, sender);
    if (request == nullptr)
        return;
    begin(request, sender, DVK_DKAPI_PLAY_ONLY);
    playThenGoOn(request);
}

void recogPhonebookDKAPIHandler(void* data, dvk_msg_Address sender)
{
    const dvk_dkapi_Request* request = forThisEngine(data, sender);
    if (request == nullptr)
        return;
    listenWith(request, sender, &dkapiNames_constraint);
}

void recogPhoneNumberDKAPIHandler(void* data, dvk_msg_Address sender)
{
    const dvk_dkapi_Request* request = forThisEngine(data, sender);
    if (request == nullptr)
        return;
    listenWith(request, sender, &dkapiPhoneNbr_constraint);
}

void recogDigitsDKAPIHandler(void* data, dvk_msg_Address sender)
{
    const dvk_dkapi_Request* request = forThisEngine(data, sender);
    if (request == nullptr)
        return;
    // The limits are set before listening starts and stay in force until the next digits request
    // or freeEngine changes them.
    dvk_dkapi_setDigitRecogLen(request->minimumDigits, request->maximumDigits);
    listenWith(request, sender, &dkapiDigits_constraint);
}

void recogMusicDKAPIHandler(void* data, dvk_msg_Address sender)
{
    const dvk_dkapi_Request* request = forThisEngine(data, sender);
    if (request == nullptr)
        return;
    static dvk_constraints_Constraint* const kByKind[] = {&dkapiSong_constraint, &dkapiArtist_constraint,
                                                          &dkapiAlbum_constraint, &dkapiPlaylist_constraint,
                                                          &dkapiMusic_constraint};
    // Without partial models only the simple playlist grammar exists.
    dvk_constraints_Constraint* constraint = dvk_vre_partialModelsSupported(dkapi->vre)
                                                 ? kByKind[std::clamp(request->musicKind, 0, 4)]
                                                 : &dkapiMusicSimple_constraint;
    listenWith(request, sender, constraint);
    // Set after listenWith, because begin runs inside it and clears the flag. With it set,
    // featureEvtHandler fills all four results instead of one.
    dkapi->music = 1;
}

void createListDKAPIHandler(void* data, dvk_msg_Address sender)
{
    // The item texts move from the request to the list.
    auto* request = static_cast<dvk_dkapi_Request*>(data);
    if (forThisEngine(data, sender) == nullptr)
        return;
    int32_t count = 0;
    while (request->items[count] != nullptr)
        ++count;
    auto* list = static_cast<dvk_dkapi_List*>(allocCleared(sizeof(dvk_dkapi_List)));
    if (list != nullptr && count > 0) {
        list->items = static_cast<dvk_dkapi_ListItem*>(allocCleared(sizeof(dvk_dkapi_ListItem) * count));
        if (list->items == nullptr)
            dvk_mem_dealloc(&list);
    }
    if (list == nullptr) {
        outOfMemory(sender);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
        list->items[i].text = request->items[i];
    list->count = count;
    // Frees only the array of pointers; the texts now belong to the list.
    dvk_mem_dealloc(&request->items);
    int32_t status = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t notRecognisable = 0;
        list->items[i].recognisable =
            dvk_vre_isRecognizable(dkapi->vre, dvk_dkapi_spokenForm(list->items[i].text), &notRecognisable);
        // An item that is plainly not recognisable is no error and just keeps its flag at 0. When
        // that is not the reason for the zero, the check itself failed and the request is answered
        // with 3, though the list is still kept and handed out.
        if (!list->items[i].recognisable && !notRecognisable)
            status = 3;
    }
    list->next = dkapi->lists;
    dkapi->lists = list;
    *request->listHandle = list;
    begin(request, sender, DVK_DKAPI_PLAY_ONLY);
    notifyPending(status);
}

void pickFromListDKAPIHandler(void* data, dvk_msg_Address sender)
{
    const dvk_dkapi_Request* request = forThisEngine(data, sender);
    if (request == nullptr)
        return;
    if (!ownsList(request->list)) {
        answer(request->notify, 2, request->context, sender);
        return;
    }
    begin(request, sender, DVK_DKAPI_RECOGNISE);
    // The list grammar takes its phrases from this setting, so it must be in place before the
    // members are rebuilt. This is done for every pick, as lists may differ from one to the next.
    dvk_dkapi_setPhraseList(request->list);
    if (dvk_vre_rebuildMembers(dkapi->vre, &dkapiPfl_constraint) != 0) {
        outOfMemory(sender);
        return;
    }
    listenWith(request, sender, &dkapiPfl_constraint, request->list);
}

void startDataCaptureDKAPIHandler(void* data, dvk_msg_Address sender)
{
    const dvk_dkapi_Request* request = forThisEngine(data, sender);
    if (request == nullptr)
        return;
    begin(request, sender, DVK_DKAPI_CAPTURE);
    dkapi->captureBuffer = request->buffer;
    dkapi->capturedLength = request->capturedLength;
    dkapi->captureBufferLength = request->bufferLength;
    // Removes a capture recogniser that an earlier request may have left behind before the pointer
    // is overwritten.
    dvk_vre_destroy(&dkapi->captureVre);
    if (dvk_vre_create(&dkapi->captureVre, dkapi->language, 0, dkapi->stringTable) != 0) {
        outOfMemory(sender);
        return;
    }
    playThenGoOn(request);
}

void stopDataCaptureDKAPIHandler(void* data, dvk_msg_Address)
{
    auto* request = static_cast<dvk_dkapi_Request*>(data);
    // A stop has no notification of its own, so one for another engine is dropped silently; the
    // capture request is what gets answered, in captureFinish.
    if (dkapi == nullptr || request->engine != dkapi)
        return;
    // A stop during the capture's prompt ends the capture there: the prompt
    // stops and the request is answered (1, nothing captured) rather than
    // capturing an utterance the caller no longer wants.
    const bool promptPlaying = dkapi->requestKind == DVK_DKAPI_CAPTURE && dkapi->notify != nullptr;
    if (!dkapi->capturing && !promptPlaying)
        return;
    captureFinish();
}

void networkTtsDKAPIHandler(void* data, dvk_msg_Address sender)
{
    auto* request = static_cast<dvk_dkapi_Request*>(data);
    // Answered with 5, not available, without looking at the engine handle.
    answer(request->notify, 5, request->context, sender);
}

void destroyNetworkTtsDKAPIHandler(void* data, dvk_msg_Address sender)
{
    auto* request = static_cast<dvk_dkapi_Request*>(data);
    answer(request->notify, 5, request->context, sender);
}
