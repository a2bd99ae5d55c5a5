// A session on the central engine: start, transactions (prompts, listening,
// result), the audio input and feature steps, UI events, adaptation
// recording, and the stopping of audio and recognition.
#include "core/ce/dvk_ce_internal.h"

#include "core/ce/dvk_ce_loop.h"

#include "core/nbest/dvk_nbest.h"
#include "core/prompt/dvk_prompt.h"
#include "core/utils/dvk_ucs2.h"
#include "core/vcm/dvk_vcm.h"
#include "core/vre/dvk_vre.h"
#include "sdk/common/dvk_assert.h"
#include "sdk/common/dvk_audio.h"
#include "sdk/common/dvk_mem.h"
#include "sdk/common/dvk_settings.h"
#include "sdk/common/dvk_ui.h"

#include <cstring>

namespace {

const int32_t kMaxRecordingMs = 10000;
const int32_t kBufferMs = 500;
const dvk_oem_audio_VocoderType kNoVocoder = static_cast<dvk_oem_audio_VocoderType>(9);

void oomHandlerEvent()
{
    dvk_ce_oomHandler();
}

// A prompt list at the user's synthesis speed and volume; NULL (reported
// as out of memory) when memory is short.
dvk_prompt_List* newPromptList()
{
    // Without a recogniser (one that could not be made again after an
    // adaptation) nothing can be synthesised or heard.
    dvk_prompt_List* list = ce->vre != nullptr ? dvk_prompt_createPromptList(ce->vre, dvk_settings_getTTSSpeed(),
                                                                              dvk_settings_getTTSVolume())
                                               : nullptr;
    if (list == nullptr)
        dvk_ce_outOfMemory(ce->appAddress);
    return list;
}

bool moduleListens()
{
    return dvk_vcm_current(ce->vcms)->vtable->GetConstraints != nullptr;
}

// Whether one of the states of an open adaptation (its phrases, its closing
// or its failure popup) is still on the stack.
bool adaptationStateShown()
{
    static const char* const kStates[] = {"vcm_adaptation_pleasesay", "vcm_adaptation_adapting",
                                          "vcm_adaptation_timeout"};
    for (const dvk_vcm_Module* module = dvk_vcm_current(ce->vcms); module != nullptr; module = module->next)
        for (const char* name : kStates)
            if (std::strcmp(module->vtable->name, name) == 0)
                return true;
    return false;
}

// After a step of the dialog manager: a finished session hands its final
// message to the application and ends; else the next transaction may follow.
// A step that left the adaptation's states another way than theirs (help or
// the tutorial, a restart or back over a popup) abandons it, readings
// dropped: left open, the recogniser would stay in it and the next state
// could not listen.
void afterDialogStep(dvk_msg_Message* message, bool nextTransaction)
{
    if (dvk_vcm_done(ce->vcms)) {
        dvk_ce_sendToApp(message);
        dvk_ce_endCurrentSession();
        return;
    }
    dvk_ce_sendToApp(message);
    if (ce->adaptationMode && !adaptationStateShown() && dvk_ce_endAdaptationSession(0) != 0) {
        dvk_ce_outOfMemory(ce->appAddress);
        return;
    }
    if (nextTransaction)
        dvk_ce_startTransaction();
}

// A failed dialog step takes the out-of-memory route. One that left the
// dialog over (an exit whose notification could not be made empties the
// stack) ends the session too: no module is left to take its next event,
// prompt end or result.
void stepFailed()
{
    dvk_ce_outOfMemory(ce->appAddress);
    if (ce->vcms != nullptr && dvk_vcm_done(ce->vcms))
        dvk_ce_endCurrentSession();
}

// What the dialog was given to act on: the best choice's words, the
// grammar it came from, the confidence and how many choices there were.
// A list is absent when nothing was recognised.
void logResult(dvk_nbest_List* nbest)
{
    if (nbest == nullptr) {  // no choice passed the recogniser's rejection
        dvk_ce_log().log(WexLogInfo, "recognised nothing");
        return;
    }
    const char* constraint = nullptr;
    dvk_nbest_getConstraint(nbest, &constraint);
    const int32_t count = dvk_nbest_getCount(nbest);
    const dvk_ucs2_Char* utterance = count > 0 ? dvk_nbest_getUtt(nbest, 0) : nullptr;
    char* text = utterance != nullptr ? dvk_ucs2_cvtToUtf8(utterance) : nullptr;
    dvk_ce_log().log(WexLogInfo, "recognised \"%s\" on %s, confidence %d, %d choices", text != nullptr ? text : "",
                     constraint != nullptr ? constraint : "(none)", static_cast<int>(dvk_nbest_getConfidence(nbest)),
                     static_cast<int>(count));
    dvk_mem_dealloc(&text);
}

void promptDoneCallback(dvk_prompt_List* list)
{
    if (ce == nullptr || ce->vcms == nullptr)
        return;
    if (ce->prompts == list)
        ce->prompts = nullptr;
    ce->promptStage = 0;
    ce->listenWaiting = 0;
    dvk_constraints_Constraint** constraints = nullptr;
    if (dvk_vcm_getConstraints(ce->vcms, &constraints) != 0) {
        dvk_ce_outOfMemory(ce->appAddress);
        return;
    }
    if (constraints == nullptr) {
        dvk_msg_Message* message = nullptr;
        dvk_msg_Address recipient = nullptr;
        if (dvk_vcm_getContinuation(ce->vcms, &message, &recipient, ce->appAddress) != 0) {
            dvk_msg_destroy(&message);
            stepFailed();
            return;
        }
        if (message == nullptr)
            return;
        dvk_ce_stopAllAudio();
        dvk_msg_send(message, recipient);
        if (recipient == ce->appAddress && !ce->adaptationMode)
            dvk_ce_endCurrentSession();
        return;
    }
    if (ce->vre == nullptr) {
        dvk_mem_dealloc(&constraints);
        dvk_ce_outOfMemory(ce->appAddress);
        return;
    }
    if (ce->fullRebuild || ce->initialRebuild) {
        // A session of command recognition starts while the grammars are
        // still built; the recogniser cannot listen before they are done.
        dvk_mem_dealloc(&constraints);
        dvk_ce_log().log(WexLogNotice, "%s: listening waits for the grammar build", __func__);
        ce->listenWaiting = 1;
        return;
    }
    int32_t failed = dvk_audio_startRecording(static_cast<dvk_oem_audio_InputDevice>(0),
                                              static_cast<dvk_oem_audio_PCMType>(dvk_audio_getPCMRecordingType()),
                                              kNoVocoder, kMaxRecordingMs, kBufferMs, dvk_ce_recogInputEvtHandler);
    if (failed == 0)
        failed = dvk_vre_startRecog(ce->vre, nullptr, nullptr, constraints);
    dvk_mem_dealloc(&constraints);
    if (failed != 0) {
        dvk_ce_outOfMemory(ce->appAddress);
        return;
    }
    ce->listen.recognising = 1;
    ce->listen.recording = 1;
    dvk_ui_setAudioInputInfo(0, kMaxRecordingMs);
}

}  // namespace

void dvk_ce_listenAfterRebuild(void)
{
    if (ce == nullptr || !ce->listenWaiting)
        return;
    ce->listenWaiting = 0;
    promptDoneCallback(nullptr);
}

namespace {

void readoutDoneCallback(dvk_prompt_List* list)
{
    if (ce != nullptr && ce->prompts == list)
        ce->prompts = nullptr;
}

void processFeatureEvtHandler();
void processAdaptFeatureEvtHandler();

int32_t feedAdaptation(dvk_vre_Recognizer* vre, const int16_t* samples, int32_t count)
{
    DVK_ASSERT(count > 0);
    return dvk_vre_processPCM(vre, samples, count);
}

// One feature step. true when recognition is over and its end must be
// taken; the step re-posts itself while features wait.
bool featureStep(dvk_msg_Event self)
{
    if (ce == nullptr || !ce->listen.recognising || ce->listen.recognitionFinished || ce->destroying)
        return false;
    int32_t memoryError = 0;
    if (dvk_ce_stepFeatures(ce->vre, &ce->listen, self, &memoryError))
        return true;
    if (memoryError != 0)
        dvk_ce_outOfMemory(ce->appAddress);
    return false;
}

void processFeatureEvtHandler()
{
    if (!featureStep(processFeatureEvtHandler))
        return;
    dvk_ce_stopAllAudio();
    const int32_t stat = dvk_vre_stopRecog(ce->vre, 0);
    ce->listen.recognising = 0;
    DVK_ASSERT(stat == 0 || stat == 1);
    dvk_nbest_List* nbest = nullptr;
    if (stat != 0 || dvk_vre_getResult(ce->vre, &nbest) != 0) {
        dvk_ce_outOfMemory(ce->appAddress);
        return;
    }
    if (ce->vcms == nullptr) {
        dvk_nbest_destroy(&nbest);
        return;
    }
    logResult(nbest);
    dvk_msg_Message* message = nullptr;
    if (dvk_vcm_handleResult(ce->vcms, nbest, &message) != 0) {
        dvk_msg_destroy(&message);
        stepFailed();
        return;
    }
    afterDialogStep(message, true);
}

void processAdaptFeatureEvtHandler()
{
    if (!featureStep(processAdaptFeatureEvtHandler))
        return;
    dvk_ce_stopAllAudio();
    int32_t rejected = 0;
    const int32_t stat = dvk_vre_stopAdaptRecog(ce->vre, &rejected, 0);
    ce->adapting = 0;
    ce->listen.recognising = 0;
    if (stat != 0) {
        dvk_ce_outOfMemory(ce->appAddress);
        return;
    }
    // The adaptation dialog waits for this event alone.
    if (dvk_ui_sendEvent(rejected ? DVK_UI_EVENT_CANCEL : DVK_UI_EVENT_NEXT, 0) != 0)
        dvk_ce_outOfMemory(ce->appAddress);
}

void adaptInputEvtHandler()
{
    dvk_ce_takeInputFrame(ce != nullptr ? ce->vre : nullptr, ce != nullptr ? &ce->listen : nullptr, feedAdaptation,
                          dvk_ce_stopAllAudio, processAdaptFeatureEvtHandler);
}

// Prompt mode 2 or 3 reads menus out (feature 67 takes both to 1).
bool readoutsPlay()
{
    int32_t mode = dvk_settings_getPromptMode();
    if ((mode == 2 || mode == 3) && dvk_settings_isFeatureEnabled(67))
        mode = 1;
    return mode == 2 || mode == 3;
}

void menuReadout(dvk_ui_Event event, int32_t index)
{
    // A readout that will not play leaves the module as it was: stopped,
    // a listening module would never listen again. Twenty-one reads out
    // where the item read out leads, so it needs one.
    if (dvk_ce_getPendingEventCount() > 0 || !readoutsPlay() || (event != DVK_UI_EVENT_SET_FOCUS && !ce->readoutHeld))
        return;
    if (dvk_ce_stopAudioAndRecog() != 0) {
        dvk_ce_outOfMemory(ce->appAddress);
        return;
    }
    dvk_prompt_List* list = newPromptList();
    if (list == nullptr)
        return;
    int failed = 0;
    if (event == DVK_UI_EVENT_SET_FOCUS) {
        ce->readoutIndex = index;
        ce->readoutHeld = 1;
        failed = dvk_vcm_getMenuReadoutPrompt(ce->vcms, list, index);
    } else {
        const dvk_vcm_Module* shown = dvk_vcm_current(ce->vcms);
        const dvk_vcm_Module* below = shown->next;
        dvk_msg_Message* message = nullptr;
        failed = dvk_vcm_handleEvent(ce->vcms, DVK_UI_EVENT_SELECT, ce->readoutIndex, &message);
        // The module shown, or one the select pushed on it, is known by the
        // stack below it too: a freed module's place may hold a new one.
        const dvk_vcm_Module* now = failed == 0 && !dvk_vcm_done(ce->vcms) ? dvk_vcm_current(ce->vcms) : nullptr;
        const bool stayed = now == shown && now->next == below;
        const bool pushed = now != nullptr && now->next == shown && now->next->next == below;
        if (failed == 0 && !stayed && !pushed) {
            // The select ended the dialog (a yes that calls) or left the
            // module shown for another (a number chosen: the completion
            // takes the stack over): there is nothing to step back to, and
            // the dialog goes on as after any select.
            dvk_prompt_destroyPromptList(&list);
            afterDialogStep(message, true);
            return;
        }
        dvk_msg_destroy(&message);
        if (failed == 0) {
            failed = dvk_vcm_getMenuReadoutPrompt(ce->vcms, list, index);
            // Popping frees the module the select pushed; one that pushed
            // none (an index past the items) leaves the module shown.
            if (pushed)
                dvk_vcm_pop(ce->vcms);
        }
    }
    if (failed != 0 || dvk_prompt_playPromptList(list, readoutDoneCallback) != 0) {
        dvk_prompt_destroyPromptList(&list);
        stepFailed();
        return;
    }
    ce->prompts = list;
}

}  // namespace

void dvk_ce_recogInputEvtHandler()
{
    dvk_ce_takeInputFrame(ce != nullptr ? ce->vre : nullptr, ce != nullptr ? &ce->listen : nullptr,
                          dvk_vre_processPCM, dvk_ce_stopAllAudio, processFeatureEvtHandler);
}

void dvk_ce_outOfMemory(dvk_msg_Address address)
{
    dvk_ce_stopAllAudio();
    dvk_msg_sendEvent(oomHandlerEvent, address);
}

void dvk_ce_stopAudioOutput(void)
{
    if (ce == nullptr)
        return;
    ce->promptStage = 0;
    // The list first: a stream it plays must end while its item is still
    // queued in the audio.
    if (ce->prompts != nullptr) {
        if (dvk_prompt_stopPromptList(ce->prompts) != 0)
            dvk_msg_sendEvent(oomHandlerEvent, ce->appAddress);
        ce->prompts = nullptr;
    }
    dvk_audio_stopPlayback(nullptr);
}

void dvk_ce_stopAllAudio(void)
{
    if (ce == nullptr)
        return;
    dvk_audio_stopRecording(nullptr);
    dvk_ui_setAudioInputInfo(-1, -1);
    ce->listen.recording = 0;
    dvk_ce_stopAudioOutput();
}

int dvk_ce_stopAudioAndRecog(void)
{
    if (ce == nullptr)
        return 0;
    dvk_ce_stopAllAudio();
    int failed = 0;
    if (ce->vre == nullptr) {
        // Nothing can be listening without a recogniser.
    } else if (ce->adapting) {
        int32_t rejected = 0;
        failed = dvk_vre_stopAdaptRecog(ce->vre, &rejected, 1) != 0;
    } else {
        failed = dvk_vre_stopRecog(ce->vre, 1) != 0;
    }
    ce->listen.recognising = 0;
    ce->adapting = 0;
    ce->listenWaiting = 0;
    return failed;
}

void dvk_ce_endCurrentSession(void)
{
    if (ce != nullptr && ce->vcms != nullptr) {
        ce->listenWaiting = 0;
        dvk_vcm_endSession(&ce->vcms);
        // An adaptation still open is abandoned, its readings dropped: left
        // open, the recogniser would stay in it and no later session could
        // listen. A recogniser that cannot be made again is the next
        // session's failure, heard when it starts.
        if (ce->adaptationMode)
            (void)dvk_ce_endAdaptationSession(0);
    }
}

void dvk_ce_abortSession(void)
{
    if (dvk_ce_stopAudioAndRecog() != 0)
        dvk_ce_outOfMemory(ce->appAddress);
    dvk_app_NotifyExit notifyExit = nullptr;
    void* userContext = nullptr;
    if (ce->startWaiting) {
        // Its session would begin once the rebuild has stopped: its
        // application hears the end it would have heard of that session.
        ce->startWaiting = 0;
        notifyExit = ce->notifications.notifyExit;
        userContext = ce->userContext;
    } else if (ce->vcms != nullptr) {
        notifyExit = ce->vcms->cmdList.notifyExit;
        userContext = ce->vcms->userContext;
        dvk_ce_endCurrentSession();
    } else {
        return;
    }
    if (notifyExit == nullptr)
        return;
    dvk_msg_Message* exit = dvk_app_newNotifyAbortRspMsg(notifyExit, userContext, DVK_APP_ABORTED);
    if (exit == nullptr)
        dvk_ce_outOfMemory(ce->appAddress);
    else
        dvk_msg_send(exit, ce->appAddress);
}

void dvk_ce_sendToApp(dvk_msg_Message* message)
{
    if (message != nullptr)
        dvk_msg_send(message, ce->appAddress);
}

// The rebuild a start waited for has stopped. A later start or an abort
// has ended the waiting start meanwhile, and then nothing begins.
namespace {
void startWaitingSession()
{
    if (ce == nullptr || !ce->startWaiting)
        return;
    ce->startWaiting = 0;
    dvk_ce_startSession();
}
}  // namespace

void dvk_ce_startHandler(void* data, dvk_msg_Address sender)
{
    auto* request = static_cast<dvk_ce_StartRequest*>(data);
    if (ce == nullptr || ce->destroying) {
        dvk_ce_log().log(WexLogWarning, "%s: no engine, start dropped", __func__);
        return;
    }
    // One session at a time: the running one ends as an abort ends it, its
    // application hearing so, before the new requester's starts.
    if (ce->vcms != nullptr || ce->startWaiting)
        dvk_ce_abortSession();
    ce->starts++;
    ce->appAddress = sender;
    ce->notifications = request->notifications;
    ce->userContext = request->context;
    ce->startMode = request->mode;
    ce->vsearchScriptId = request->vsearchScriptId;
    if (request->mode != DVK_CE_MODE_CMD_RECOG && request->mode != DVK_CE_MODE_CONNECTED_SERVICES &&
        (ce->fullRebuild || ce->initialRebuild)) {
        ce->fullRebuild = 0;
        ce->initialRebuild = 0;
        ce->rebuildDeferred = 1;
        ce->startWaiting = 1;
        dvk_vre_stopConstraintRebuild(ce->vre, startWaitingSession);
        return;
    }
    // Command recognition needs the grammars a session or an abort stopped
    // building: the build starts again and the session waits for it, as
    // for the build started at create.
    if ((request->mode == DVK_CE_MODE_CMD_RECOG || request->mode == DVK_CE_MODE_CONNECTED_SERVICES) &&
        ce->rebuildDeferred && dvk_ce_startUpdateContacts() != 0)
        dvk_ce_outOfMemory(ce->appAddress);
    dvk_ce_startSession();
}

void dvk_ce_startSession(void)
{
    if (ce == nullptr)
        return;
    DVK_ASSERT(ce->startMode < 9);
    if (ce->startMode > DVK_CE_MODE_ADAPTATION_MENU) {
        // The dialog manager has no start point for these modes.
        dvk_ce_log().log(WexLogWarning, "%s: start mode %d has no session", __func__,
                         static_cast<int>(ce->startMode));
        dvk_msg_Message* exit = dvk_app_newNotifyExitRspMsg(ce->notifications.notifyExit, DVK_APP_ABORTED,
                                                            ce->userContext);
        if (exit == nullptr)
            dvk_ce_outOfMemory(ce->appAddress);
        else
            dvk_msg_send(exit, ce->appAddress);
        return;
    }
    ce->vcms = dvk_vcm_newSession(&ce->notifications, ce->userContext, ce->appAddress, ce->stringTable,
                                  ce->promptTable, ce->imageTable, ce->fontTable, ce->configManager, nullptr,
                                  ce->dynamicTable, ce->startMode, ce->vsearchScriptId);
    if (ce->vcms == nullptr) {
        dvk_ce_outOfMemory(ce->appAddress);
        return;
    }
    dvk_ce_startTransaction();
}

void dvk_ce_startTransaction(void)
{
    // A readout belongs to the screen it was read from.
    ce->readoutHeld = 0;
    ce->listenWaiting = 0;
    if (dvk_vcm_init(ce->vcms) != 0) {
        stepFailed();
        return;
    }
    if (dvk_vcm_done(ce->vcms)) {
        dvk_ce_endCurrentSession();
        return;
    }
    dvk_prompt_List* list = newPromptList();
    if (list == nullptr)
        return;
    ce->prompts = list;
    if (dvk_vcm_getPrompt(ce->vcms, list) != 0 || dvk_prompt_playPromptList(list, promptDoneCallback) != 0) {
        ce->prompts = nullptr;
        dvk_prompt_destroyPromptList(&list);
        dvk_ce_outOfMemory(ce->appAddress);
        return;
    }
    ce->listen.recognitionFinished = 0;
    ce->promptStage = 1;
}

void dvk_ce_handleEventHandler(void* data, dvk_msg_Address)
{
    const auto request = *static_cast<dvk_ce_HandleEventRequest*>(data);
    // Every event taken lowers the count, dropped ones too: a count left
    // behind would silence every later menu readout.
    dvk_ce_lowerPendingEventCount();
    if (ce == nullptr || ce->vcms == nullptr) {
        dvk_ce_log().log(WexLogNotice, "%s: no session for event %d", __func__, static_cast<int>(request.event));
        return;
    }
    dvk_ui_Event event = request.event;
    int32_t index = request.index;
    // While a phrase is recorded for adaptation, NEXT and CANCEL are the
    // engine's verdict, posted only once the recording has stopped: one that
    // comes now is the phone's, and taken it would end the recording unheard
    // and count as the phrase taken or rejected.
    if (ce->adapting && (event == DVK_UI_EVENT_NEXT || event == DVK_UI_EVENT_CANCEL)) {
        dvk_ce_log().log(WexLogNotice, "%s: event %d while a phrase is recorded: dropped", __func__,
                         static_cast<int>(event));
        return;
    }
    if (event == 19) {
        // Selects the item being read out, once, as a select of it would. With
        // no item read out in this module there is nothing to select, and the
        // module stays as it was (a second select, or one of a stale index,
        // would reach whatever module the first one left on top).
        if (!ce->readoutHeld) {
            dvk_ce_log().log(WexLogNotice, "%s: no item read out for event %d", __func__, static_cast<int>(event));
            return;
        }
        event = DVK_UI_EVENT_SELECT;
        index = ce->readoutIndex;
    } else if ((event == DVK_UI_EVENT_SET_FOCUS || event == 21) &&
               dvk_vcm_checkForEventHandler(ce->vcms, event) == 0) {
        menuReadout(event, request.index);
        return;
    } else if (event == DVK_UI_EVENT_SKIP &&
               (dvk_vcm_checkForEventHandler(ce->vcms, event) == 0 || ce->adaptationMode)) {
        if (ce->adaptationMode || moduleListens()) {
            if (ce->promptStage) {
                dvk_ce_stopAudioOutput();
                promptDoneCallback(nullptr);
            } else if (!ce->listen.recognising && !ce->adapting && !ce->listenWaiting) {
                dvk_ce_startTransaction();
            }
            return;
        }
        event = DVK_UI_EVENT_RESTART;
    }
    if (dvk_vcm_checkForEventHandler(ce->vcms, event) == 0) {
        dvk_ce_log().log(WexLogNotice, "%s: no handler for event %d", __func__, static_cast<int>(event));
        return;
    }
    bool nextTransaction = true;
    if (event == DVK_UI_EVENT_VCM_TIMER || event == 35 || event == 36 || event == 37 ||
        event == DVK_UI_EVENT_SET_FOCUS) {
        nextTransaction = false;
    } else if (event == 39) {
        dvk_ce_stopAllAudio();
    } else if (dvk_ce_stopAudioAndRecog() != 0) {
        dvk_ce_outOfMemory(ce->appAddress);
    }
    dvk_msg_Message* message = nullptr;
    if (dvk_vcm_handleEvent(ce->vcms, event, index, &message) != 0) {
        dvk_msg_destroy(&message);
        stepFailed();
        return;
    }
    afterDialogStep(message, nextTransaction);
}

void dvk_ce_startAdaptationHandler(void* data, dvk_msg_Address)
{
    if (ce == nullptr || ce->vre == nullptr)
        return;
    const auto* phrase = static_cast<const dvk_ucs2_Char*>(data);
    if (dvk_audio_startRecording(static_cast<dvk_oem_audio_InputDevice>(0), static_cast<dvk_oem_audio_PCMType>(0),
                                 kNoVocoder, kMaxRecordingMs, kBufferMs, adaptInputEvtHandler) != 0 ||
        dvk_vre_startAdaptation(ce->vre, nullptr, nullptr, phrase) != 0) {
        // Nothing listens: the flags stay clear, or a skip would wait for an
        // utterance that never comes and a stop would end a recognition
        // that never began.
        dvk_ce_outOfMemory(ce->appAddress);
        return;
    }
    // The captured frames arrive as later events on this thread: the flags
    // are set before the first of them.
    ce->adapting = 1;
    ce->listen.recording = 1;
    ce->listen.recognising = 1;
    ce->listen.recognitionFinished = 0;
    dvk_ui_setAudioInputInfo(0, kMaxRecordingMs);
}
