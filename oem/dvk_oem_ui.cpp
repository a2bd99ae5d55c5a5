/*
 * Each display function builds a WexObject from its arguments and hands it to send(), which passes
 * it to QrVoiceCmdServiceHandler. On the way it converts UCS-2 texts to UTF-8 and, except for the
 * popup, records how many items can be selected and whether yes or no is an answer. State changes
 * run through stateChange(), which drops or replaces some of them according to the last state
 * sent. A call number is copied, posted to "UI", and there either launches the phone application
 * and starts the shutdown or ends the session without a call. The static slots have no lock, so
 * what reads or writes them must run on "UI"; audioLevelUpdate and notifyCallCmd touch none of
 * them and only post.
 */
#include "oem/dvk_oem_ui.h"

#include "oem/dvk_oem_mem.h"
#include "src/DownChirpAndExit.h"
#include "src/QrVoiceCmdServiceHandler.h"
#include "src/QrvContactsCommon.h"
#include "src/QrvLog.h"
#include "src/QrvServiceEnd.h"
#include "src/QrvSettings.h"
#include "src/QrvStringConv.h"
#include "src/QrvWorkQueues.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// For code running on "UI". notifyCallCmd, which may run on another thread, logs through
// QrvLog::multiThread instead.
WexLogger& uiLog()
{
    return QrvLog::UIthread::qrvLog;
}

// "UI" only.
DvkOemUI::EngineState_E s_lastState = DvkOemUI::INITIALIZING;
// -1 means no screen yet, which differs from 0, stored by screens that have nothing to select,
// such as displayText.
int32_t s_selectableItems = -1;
// Whether the screen last shown takes a yes or a no; true before any screen.
bool s_yesNoOffered = true;

// Yes and no answer a screen that offers them: among its spoken phrases
// (the yes/no questions all have some), or on a soft key.
bool offersYesNo(int32_t numPhrases, const dvk_ui_Event* softkeyEvent)
{
    // Only the count is tested, not what the phrases say: one spoken phrase is enough, whatever
    // the soft keys are.
    if (numPhrases > 0)
        return true;
    // A null array offers nothing. Otherwise up to three entries are read with no end mark, so the
    // caller's array must hold three. The key texts are not looked at here, unlike in
    // populateEvents, which stops at the first missing text.
    for (int i = 0; softkeyEvent != nullptr && i < 3; ++i) {
        if (softkeyEvent[i] == DVK_UI_EVENT_YES || softkeyEvent[i] == DVK_UI_EVENT_NO)
            return true;
    }
    // Reached with no phrases and neither event on a key, for example a text screen whose keys
    // carry other events.
    return false;
}

const char* stateName(DvkOemUI::EngineState_E state)
{
    // There is no default case, so a compiler can warn when a new enumerator lacks a name. The
    // strings go out as the "state" value of the request, so changing one changes the message.
    switch (state) {
    case DvkOemUI::INITIALIZING: return "initializing";
    case DvkOemUI::RECORDING: return "recording";
    case DvkOemUI::PLAYBACK: return "playback";
    case DvkOemUI::NEITHER: return "neither";
    case DvkOemUI::CALCULATING: return "calculating";
    }
    return "?";
}

// Asked anew for each state request, so a headset plugged in between two states shows up with the
// second. Every source other than Bluetooth and headset counts as handset.
const char* scenario()
{
    switch (QrvSettings::getAudioSourceType()) {
    case QrvSettings::AUDIO_SOURCE_BLUETOOTH: return "bluetooth";
    case QrvSettings::AUDIO_SOURCE_HEADSET: return "headset";
    default: return "handset";
    }
}

// UTF-8 of a UCS-2 text; a text that does not convert (logged) is empty.
std::string utf8(const dvk_ucs2_Char* text)
{
    // The returned string is built from the converter's buffer before the converter goes out of
    // scope. The null test matters because building a std::string from a null pointer is
    // undefined.
    W2Ch converted(text);
    return converted.c_str() != nullptr ? converted.c_str() : "";
}

void putText(WexObject& request, const char* key, const dvk_ucs2_Char* text)
{
    // A null text leaves the key out of the request altogether, while a text that fails to convert
    // is sent as an empty string.
    if (text != nullptr)
        request.put(key, utf8(text));
}

void putTexts(WexObject& request, const char* key, const dvk_ucs2_Char* const* texts, int32_t count)
{
    // The key is always put, with an empty array when texts is null or count is 0. A text that
    // does not convert still takes its place as an empty string, so the entries keep the positions
    // they had in the suite's list.
    WexObject array = WexObject::array();
    for (int32_t i = 0; texts != nullptr && i < count; ++i)
        array.append(utf8(texts[i]));
    request.put(key, array);
}

void putEvents(WexObject& request, const dvk_ucs2_Char* const* softkeyText, const dvk_ui_Event* softkeyEvent)
{
    // The array is put even when no soft key qualifies, so the receiver finds "events" in each
    // request built through here.
    WexObject events = WexObject::array();
    DvkOemUI::populateEvents(events, softkeyText, softkeyEvent);
    request.put("events", events);
}

void send(WexObject& request, const char* command)
{
    // The failure ends here: callers get no result, and the slots they set before the call keep
    // their new values.
    if (WexErr err = QrVoiceCmdServiceHandler::uiRequestNoNesting(request, command))
        uiLog().log(WexLogError, "%s: %s not sent: %s", __func__, command, wexErrText(err));
}

// The screens the user interface knows by their id alone.
void sendTitledScreen(const char* command, dvk_ui_ScreenId screenId, const dvk_ucs2_Char* titleText,
                      int32_t defaultTimeout)
{
    // Items and soft keys are not part of this request. The callers that have them store the count
    // and the yes/no answer themselves before calling.
    WexObject request = WexObject::object();
    request.put("defaultTimeout", defaultTimeout);
    putText(request, "titleText", titleText);
    request.put("screenId", screenId);
    send(request, command);
}

// The body of the text screen 12 without the voicemail entry that follows
// the name: cut before the entry and the blanks and line breaks in front of
// it. Only the entry where the number stands, last, is cut: the label a
// voicemail call shows above it may read the same ("Voicemail" in English),
// and so may a contact's name ("Voicemail Service"); cutting there left the
// screen blank.
std::string bodyWithoutVoicemail(const std::string& body)
{
    const std::string voicemail = QrvContactsCommon::getVoicemailNumber();
    // The empty entry needs its own test: rfind of an empty string matches at the end of the body,
    // and the trimming below would then strip trailing blanks from a screen without a voicemail
    // entry.
    const size_t p = voicemail.empty() ? std::string::npos : body.rfind(voicemail);
    if (p == std::string::npos || body.find_first_not_of(" \t\n", p + voicemail.size()) != std::string::npos)
        return body;
    // With the entry "Voicemail" and the body "Voicemail\nVoicemail", the last match is at 10 and
    // end steps back over the line break to 9, which keeps the label. For "Voicemail Service" the
    // match at 0 is followed by other text, so the test above has already returned the body whole.
    size_t end = p;
    while (end > 0 && (body[end - 1] == '\t' || body[end - 1] == ' ' || body[end - 1] == '\n'))
        --end;
    // A body that starts with the entry has no name at all: nothing of it
    // is sent (not its first byte).
    return body.substr(0, end);
}

void sendAudioLevel(void* level)
{
    WexObject request = WexObject::object();
    // Undoes the cast in audioLevelUpdate: the pointer is the level itself and must not be
    // dereferenced or freed.
    request.put("level", static_cast<int32_t>(reinterpret_cast<intptr_t>(level)));
    send(request, "audioLevel");
}

constexpr dvk_ui_ScreenId kVoicemailBodyScreen = 12;

} // namespace

// The initializers are matched to the struct's fields by position. The five state entries share
// one type, so swapping two of them would still compile and would report wrong states.
const dvk_oem_ui_Funcs DvkOemUI::dvkOemUiFuncs = {
    DvkOemUI::displayBitmap,
    DvkOemUI::displayRgbBitmap,
    DvkOemUI::displayText,
    DvkOemUI::displayCommand,
    DvkOemUI::displayListen,
    DvkOemUI::displayAdapt,
    DvkOemUI::displayConfirm,
    DvkOemUI::displayMenu,
    DvkOemUI::displayCheckBox,
    DvkOemUI::displayRadioButton,
    DvkOemUI::displayPopup,
    DvkOemUI::uiStateChangeToInitializing,
    DvkOemUI::uiStateChangeToRecording,
    DvkOemUI::uiStateChangeToPlayback,
    DvkOemUI::uiStateChangeToNeither,
    DvkOemUI::uiStateChangeToCalculating,
    DvkOemUI::notifyCallCmd,
    DvkOemUI::audioLevelUpdate,
};

// The table is const but this pointer is not, so it can be aimed at another table of the same
// type.
const dvk_oem_ui_Funcs* dvkOemUiFuncs_p = &DvkOemUI::dvkOemUiFuncs;

// Appends to the array and does not clear it, so a caller that wants just these keys passes a
// fresh one, as putEvents does.
void DvkOemUI::populateEvents(WexObject& array, const dvk_ucs2_Char* const* softkeyText,
                              const dvk_ui_Event* softkeyEvent)
{
    // The caller's request still goes out after this, with whatever value it passed in.
    if (!array.isArray()) {
        uiLog().log(WexLogError, "event list must be a Wex Array");
        return;
    }
    // The text is tested before its event is read, so a list shorter than three is fine if it ends
    // with a null text. Texts "Yes", null, "Stop" yield one entry; the third key is not sent.
    for (int i = 0; softkeyText != nullptr && softkeyEvent != nullptr && i < 3 && softkeyText[i] != nullptr; ++i) {
        WexObject key = WexObject::object();
        key.put("softkeyText", utf8(softkeyText[i]));
        // The two key names differ in the case of the k, softkeyText against softKeyEvent; a
        // reader of the message has to use both spellings.
        key.put("softKeyEvent", softkeyEvent[i]);
        array.append(key);
    }
}

void DvkOemUI::displayText(dvk_ui_ScreenId screenId, const dvk_ucs2_Char* titleText, const dvk_ucs2_Char* bodyText,
                           const dvk_ucs2_Char* const* softkeyText, const dvk_ui_Event* softkeyEvent,
                           int32_t defaultTimeout)
{
    s_selectableItems = 0;
    s_yesNoOffered = offersYesNo(0, softkeyEvent);
    WexObject request = WexObject::object();
    putText(request, "titleText", titleText);
    if (bodyText != nullptr) {
        const std::string body = utf8(bodyText);
        // Other screens send the body unchanged, even when it ends with the voicemail entry.
        request.put("bodyText", screenId == kVoicemailBodyScreen ? bodyWithoutVoicemail(body) : body);
    }
    request.put("defaultTimeout", defaultTimeout);
    putEvents(request, softkeyText, softkeyEvent);
    request.put("screenId", screenId);
    send(request, "displayText");
}

void DvkOemUI::displayCommand(dvk_ui_ScreenId screenId, const dvk_ucs2_Char* titleText,
                              const dvk_ucs2_Char* panelBarText, const dvk_ucs2_Char* const* commands,
                              int32_t numCommands, const dvk_ucs2_Char* const* softkeyText,
                              const dvk_ui_Event* softkeyEvent, int32_t startTimeout, int32_t defaultTimeout)
{
    // The count is stored as given, even if commands is null and the array sent is therefore
    // empty.
    s_selectableItems = numCommands;
    s_yesNoOffered = offersYesNo(0, softkeyEvent);
    WexObject request = WexObject::object();
    request.put("defaultTimeout", defaultTimeout);
    request.put("startTimeout", startTimeout);
    putText(request, "titleText", titleText);
    putText(request, "panelBarText", panelBarText);
    putTexts(request, "commands", commands, numCommands);
    putEvents(request, softkeyText, softkeyEvent);
    request.put("screenId", screenId);
    send(request, "displayCommand");
}

void DvkOemUI::displayListen(dvk_ui_ScreenId screenId, const dvk_ucs2_Char* titleText,
                             const dvk_ucs2_Char* bodyText, int32_t, int32_t, const uint8_t*, const uint8_t*, int32_t,
                             const dvk_ucs2_Char* panelBarText, const dvk_ucs2_Char* const* phrases,
                             int32_t numPhrases, const dvk_ucs2_Char* const* softkeyText,
                             const dvk_ui_Event* softkeyEvent, int32_t startTimeout, int32_t defaultTimeout)
{
    // The phrases are what can be selected here. A screen with two phrases stores 2 and, because
    // the count is above 0, also counts as offering yes and no.
    s_selectableItems = numPhrases;
    s_yesNoOffered = offersYesNo(numPhrases, softkeyEvent);
    WexObject request = WexObject::object();
    request.put("defaultTimeout", defaultTimeout);
    request.put("startTimeout", startTimeout);
    putText(request, "titleText", titleText);
    putText(request, "bodyText", bodyText);
    putText(request, "panelBarText", panelBarText);
    putTexts(request, "phrases", phrases, numPhrases);
    putEvents(request, softkeyText, softkeyEvent);
    request.put("screenId", screenId);
    send(request, "displayListen");
}

void DvkOemUI::displayAdapt(dvk_ui_ScreenId screenId, const dvk_ucs2_Char* titleText, const dvk_ucs2_Char*,
                            const dvk_ucs2_Char*, const dvk_ucs2_Char*, const dvk_ucs2_Char* const*,
                            const dvk_ui_Event* softkeyEvent, int32_t startTimeout, int32_t defaultTimeout)
{
    // The phrase to be spoken and the second and panel texts are not sent, and nothing is
    // selectable. The soft keys are not sent either, but their events still decide the yes/no
    // answer.
    s_selectableItems = 0;
    s_yesNoOffered = offersYesNo(0, softkeyEvent);
    WexObject request = WexObject::object();
    request.put("defaultTimeout", defaultTimeout);
    request.put("startTimeout", startTimeout);
    putText(request, "titleText", titleText);
    request.put("screenId", screenId);
    send(request, "displayAdapt");
}

void DvkOemUI::displayConfirm(dvk_ui_ScreenId screenId, const dvk_ucs2_Char* titleText,
                              const dvk_ucs2_Char* bodyText, const dvk_ucs2_Char* panelBarText,
                              const dvk_ucs2_Char* const* items, int32_t numItems, int32_t selectedItem,
                              const dvk_ucs2_Char* const* phrases, int32_t numPhrases, const dvk_ucs2_Char* const*,
                              const dvk_ui_Event* softkeyEvent, int32_t startTimeout, int32_t defaultTimeout)
{
    // The larger count wins in the next step: five items without phrases give 5, while one item
    // with the phrases yes and no gives 2, so that index 1, no, is in range.
    s_yesNoOffered = offersYesNo(numPhrases, softkeyEvent);
    // A list, or one item asked about with yes (0) and no (1).
    s_selectableItems = std::max(numItems, numPhrases);
    WexObject request = WexObject::object();
    request.put("defaultTimeout", defaultTimeout);
    request.put("startTimeout", startTimeout);
    request.put("screenId", screenId);
    putText(request, "titleText", titleText);
    putText(request, "bodyText", bodyText);
    putText(request, "panelBarText", panelBarText);
    putTexts(request, "phrases", phrases, numPhrases);
    // Passed on unchecked against numItems.
    request.put("selectedItem", selectedItem);
    putTexts(request, "items", items, numItems);
    send(request, "displayConfirm");
}

void DvkOemUI::displayMenu(dvk_ui_ScreenId screenId, const dvk_ucs2_Char* titleText, const dvk_ucs2_Char*,
                           const dvk_ucs2_Char* const*, int32_t numMenuItems, int32_t, const dvk_ucs2_Char* const* const*,
                           const int32_t*, const dvk_ucs2_Char* const*, const dvk_ui_Event* softkeyEvent,
                           int32_t defaultTimeout)
{
    // Counts the top-level entries; submenu items are not included.
    s_selectableItems = numMenuItems;
    s_yesNoOffered = offersYesNo(0, softkeyEvent);
    sendTitledScreen("displayMenu", screenId, titleText, defaultTimeout);
}

void DvkOemUI::displayCheckBox(dvk_ui_ScreenId screenId, const dvk_ucs2_Char* titleText, const dvk_ucs2_Char*,
                               const dvk_ucs2_Char* const*, const uint8_t*, int32_t numItems, int32_t,
                               const dvk_ucs2_Char* const*, const dvk_ui_Event* softkeyEvent, int32_t defaultTimeout)
{
    s_selectableItems = numItems;
    s_yesNoOffered = offersYesNo(0, softkeyEvent);
    sendTitledScreen("displayCheckBox", screenId, titleText, defaultTimeout);
}

void DvkOemUI::displayRadioButton(dvk_ui_ScreenId screenId, const dvk_ucs2_Char* titleText, const dvk_ucs2_Char*,
                                  const dvk_ucs2_Char* const*, int32_t numItems, int32_t, const dvk_ucs2_Char* const*,
                                  const dvk_ui_Event* softkeyEvent, int32_t defaultTimeout)
{
    s_selectableItems = numItems;
    s_yesNoOffered = offersYesNo(0, softkeyEvent);
    sendTitledScreen("displayRadioButton", screenId, titleText, defaultTimeout);
}

void DvkOemUI::displayPopup(dvk_ui_ScreenId screenId, const dvk_ucs2_Char* bodyText, dvk_oem_ui_PopupType,
                            int32_t defaultTimeout)
{
    // The two answer slots are left alone, so they go on describing the screen shown before the
    // popup. The body text is sent under the key "titleText".
    uiLog().log(WexLogDebug, "%s: not used", __func__);
    sendTitledScreen("displayPopup", screenId, bodyText, defaultTimeout);
}

void DvkOemUI::displayBitmap(dvk_ui_ScreenId screenId, const dvk_ucs2_Char* titleText, int32_t, int32_t,
                             const uint8_t*, const uint8_t*, int32_t, const dvk_ucs2_Char* const*,
                             const dvk_ui_Event* softkeyEvent, int32_t defaultTimeout)
{
    s_selectableItems = 0;
    s_yesNoOffered = offersYesNo(0, softkeyEvent);
    uiLog().log(WexLogDebug, "%s: not used", __func__);
    sendTitledScreen("displayBitmap", screenId, titleText, defaultTimeout);
}

void DvkOemUI::displayRgbBitmap(dvk_ui_ScreenId screenId, const dvk_ucs2_Char* titleText, int32_t, int32_t,
                                const uint16_t*, const dvk_oem_ui_display_Rect*, int32_t,
                                const dvk_ucs2_Char* const*, const dvk_ui_Event* softkeyEvent, int32_t defaultTimeout)
{
    s_selectableItems = 0;
    s_yesNoOffered = offersYesNo(0, softkeyEvent);
    uiLog().log(WexLogDebug, "%s: not used", __func__);
    sendTitledScreen("displayRgbBitmap", screenId, titleText, defaultTimeout);
}

// ---- UI states ----------------------------------------------------------------

void DvkOemUI::stateChange(EngineState_E state)
{
    // Repeats are dropped, except INITIALIZING, which is sent each time. That also lets the first
    // one through, since s_lastState already starts as INITIALIZING.
    if (state != INITIALIZING && state == s_lastState)
        return;
    if (state == NEITHER) {
        // After recording the recognition is still being worked out.
        if (s_lastState == RECORDING) {
            // The nested call stores CALCULATING, so a second NEITHER is dropped below. The
            // sequence RECORDING, NEITHER, NEITHER sends "recording", then "calculating", then
            // nothing. It nests one level deep, because CALCULATING skips this branch.
            stateChange(CALCULATING);
            return;
        }
        // As a result "neither" goes out only after PLAYBACK. CALCULATING lasts until recording,
        // playback or initializing is reported.
        if (s_lastState == INITIALIZING || s_lastState == CALCULATING)
            return;
    }
    s_lastState = state;
    WexObject request = WexObject::object();
    request.put("state", stateName(state));
    request.put("scenario", scenario());
    send(request, "state");
}

// The unused pointer gives the five state functions the same signature as the functions handed to
// QrvExecuteInUiThread, so they can be posted without a wrapper.
void DvkOemUI::uiStateChangeToInitializing(void*)
{
    stateChange(INITIALIZING);
}

void DvkOemUI::uiStateChangeToRecording(void*)
{
    stateChange(RECORDING);
}

void DvkOemUI::uiStateChangeToPlayback(void*)
{
    stateChange(PLAYBACK);
}

void DvkOemUI::uiStateChangeToNeither(void*)
{
    // A request to go to NEITHER, not a promise: stateChange may send "calculating" instead, or
    // nothing.
    stateChange(NEITHER);
}

void DvkOemUI::uiStateChangeToCalculating(void*)
{
    stateChange(CALCULATING);
}

void DvkOemUI::resetStateForTesting()
{
    // Puts the three slots back to their initial values, so one test's screens do not affect the
    // next. Nothing is sent.
    s_lastState = INITIALIZING;
    s_selectableItems = -1;
    s_yesNoOffered = true;
}

int32_t DvkOemUI::selectableItems()
{
    // Meant as a bound for an index: valid choices run from 0 to one less than this, so both 0 and
    // -1 allow none.
    return s_selectableItems;
}

bool DvkOemUI::yesNoOffered()
{
    return s_yesNoOffered;
}

// ---- audio level, install progress, the call ------------------------------------

void DvkOemUI::audioLevelUpdate(int32_t level)
{
    // The level travels inside the pointer, so there is nothing to allocate or free. The step
    // through intptr_t keeps the sign where pointers are wider than 32 bits; -1 comes back as -1.
    QrvExecuteInUiThread(sendAudioLevel, reinterpret_cast<void*>(static_cast<intptr_t>(level)),
                         QRV_THREAD_ALWAYS_POST);
}

void DvkOemUI::QrvUI_updateInstallProgress(int64_t bytesInstalled, int64_t bytesTotal)
{
    WexObject request = WexObject::object();
    // Both byte counts go out as they are, in 64 bits. No ratio is formed here, so a total of 0
    // causes no division.
    request.put("bytesInstalled", bytesInstalled);
    request.put("bytesTotal", bytesTotal);
    send(request, "installProgress");
}

void DvkOemUI::notifyCallCmd(const char* number)
{
    // The number must not be null. The extra byte holds the terminator, which the "UI" side relies
    // on when it treats the copy as a C string.
    const size_t size = std::strlen(number) + 1;
    auto* copy = static_cast<char*>(dvk_oem_mem_alloc(size));
    if (copy == nullptr) {
        // Nothing else would end the session: close it without the call.
        QrvLog::multiThread::qrvLog().log(WexLogError, "%s: no memory for the number; no call", __func__);
        QrvServiceEnd::get().closingSequenceFailed();
        return;
    }
    std::memcpy(copy, number, size);
    // The copy now belongs to notifyCallCmd_UIthread, which must free it; the caller may reuse its
    // own buffer as soon as this returns.
    QrvExecuteInUiThread(notifyCallCmd_UIthread, copy, QRV_THREAD_ALWAYS_POST);
}

void DvkOemUI::notifyCallCmd_UIthread(void* numberCopy)
{
    // This function owns the copy, and each way out frees it exactly once: here when the session
    // is closing, when there is no digit, or before the launch is sent. A new early return has to
    // do the same.
    auto* number = static_cast<char*>(numberCopy);
    // The session is already ending (the user said stop, or the watchdog or
    // an error closed it while the call was on its way): nothing is placed,
    // and the closing under way ends the service.
    if (QrvServiceEnd::get().closingStarted()) {
        uiLog().log(WexLogWarning, "%s: the session is closing: no call", __func__);
        dvk_oem_mem_free(number);
        return;
    }
    WexObject launch = WexObject::object();
    launch.put("id", "com.orvel.app.phone");
    WexObject params = WexObject::object();
    // The voicemail entry is recognised by its text and skips the digit test, since it may be a
    // word. For other numbers one digit from 0 to 9 is enough: "+1 555" passes, while an empty
    // string or a bare name does not.
    if (QrvContactsCommon::getVoicemailNumber() != number) {
        // Launched without a digit the phone application would dial nothing
        // (or whatever it makes of the text): the session ends without a call.
        if (std::none_of(number, number + std::strlen(number), [](char c) { return c >= '0' && c <= '9'; })) {
            uiLog().log(WexLogError, "%s: no digit in the number \"%s\": no call", __func__, number);
            dvk_oem_mem_free(number);
            QrvServiceEnd::get().closingSequenceFailed();
            return;
        }
        uiLog().log(WexLogInfo, "%s: calling number/contact requested", __func__);
        params.put("number", number);
    } else {
        uiLog().log(WexLogInfo, "%s: calling voice mail", __func__);
        params.put("action", "voicemail");
    }
    launch.put("params", params);
    // Nothing below may use the number any more, which is why the messages that follow do not
    // print it.
    dvk_oem_mem_free(number);
    // The application's answer is not awaited, but a launch the bus refused
    // never reached it: nobody has the call.
    if (WexErr err = QrVoiceCmdServiceHandler::serviceSendStatic("com.orvel.applicationManager", "launch", launch)) {
        uiLog().log(WexLogError, "%s: launch not sent: %s; no call", __func__, wexErrText(err));
        QrvServiceEnd::get().closingSequenceFailed();
        return;
    }
    // The phone application takes over: a closing asked for from now on ends
    // the service without the chirp. Set here, on "UI", where the closing's
    // own step runs too, so exactly one of the two ends the session.
    DownChirpAndExit::supressDownChirp();
    uiLog().log(WexLogInfo, "%s: call initiated.  Shutting down normally.", __func__);
    // Reached only once the launch was accepted for sending. The failing paths call
    // closingSequenceFailed instead, so one run of this function never asks for both.
    QrvServiceEnd::get().shutdownStart();
}
