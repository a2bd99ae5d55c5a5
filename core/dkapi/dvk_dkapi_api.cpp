// The speech API's entry points, on the caller's thread: check the
// arguments and the busy flag, then post the request to the suite thread.
#include "core/dkapi/dvk_dkapi_api.h"

#include "core/dkapi/dvk_dkapi.h"

#include "core/dkapi/dvk_dkapi_engine.h"
#include "core/dkapi/dvk_dkapi_requests.h"
#include "core/vre/dvk_vre.h"

#include <condition_variable>
#include <functional>
#include <mutex>

namespace {

// Posts a request accepted while busy (abort), counting it as pending.
int post(dvk_msg_Message* request)
{
    // A request the builder could not make is refused before the count goes up, so there is
    // nothing to take back on this path.
    if (request == nullptr)
        return DKAPI_BAD_ARGUMENT;
    // The count goes up before the send, because the suite thread may handle the message as soon
    // as it is posted, even before this function returns.
    dvk_dkapi_addBusy();
    dvk_msg_send(request, dvk_msg_getDvkAddr());
    return DKAPI_OK;
}

// Takes the busy flag (4 when it was set), builds the request and posts it;
// a request that cannot be built gives the flag back.
int postOne(const std::function<dvk_msg_Message*()>& build)
{
    // The flag is taken before anything is built, so a refused call leaves no request behind to
    // free.
    if (!dvk_dkapi_tryTakeBusy())
        return DKAPI_BUSY;
    // The builder runs here, on the caller's thread and before postOne returns, so the entry
    // points' lambdas can capture their arguments by reference.
    dvk_msg_Message* request = build();
    if (request == nullptr) {
        // Nothing was posted, so no handler will ever run for this request; without this release
        // later calls would keep getting DKAPI_BUSY.
        dvk_dkapi_releaseBusy(1);
        return DKAPI_BAD_ARGUMENT;
    }
    // From here the flag stays taken. DKAPI_OK says only that the request was posted, not that it
    // has been carried out.
    dvk_msg_send(request, dvk_msg_getDvkAddr());
    return DKAPI_OK;
}

// Runs step on the suite thread and waits for it: the engine's calls touch
// the suite's allocator state, which only that thread may. false when the
// request could not be built.
struct Awaited {
    std::function<void()> step;
    std::mutex lock;
    std::condition_variable doneSignal;
    // Guarded by lock. It records that the step has finished, so a completion that comes before
    // the wait is not lost.
    bool done = false;
};

// Runs on the suite thread. The step is executed without the lock; only the completion is
// published under it.
void awaitedHandler(void* data, dvk_msg_Address)
{
    auto* awaited = static_cast<Awaited*>(data);
    awaited->step();
    // The lock is held across the notify: the waiter cannot wake, return and destroy the Awaited
    // on its stack until notify_all is done with it.
    std::lock_guard<std::mutex> guard(awaited->lock);
    awaited->done = true;
    awaited->doneSignal.notify_all();
}

bool onSuiteThread(std::function<void()> step)
{
    // A caller already on the suite thread runs the step directly. Posting and then waiting would
    // block the very thread that has to handle the message.
    if (dvk_msg_getMyAddr() == dvk_msg_getDvkAddr()) {
        step();
        return true;
    }
    // Lives on this stack frame and is reached by the handler through a bare pointer, so once the
    // message is sent this function must not return before done is set. For that reason the wait
    // has no timeout.
    Awaited awaited;
    awaited.step = std::move(step);
    dvk_msg_Message* message = dvk_msg_create(&awaited, awaitedHandler, nullptr);
    if (message == nullptr)
        return false;
    dvk_msg_send(message, dvk_msg_getDvkAddr());
    std::unique_lock<std::mutex> guard(awaited.lock);
    // The predicate covers both a step that finished before the wait began and a spurious wakeup.
    awaited.doneSignal.wait(guard, [&] { return awaited.done; });
    return true;
}

// The synthesis type of the language's recognition model set, 0 without.
int32_t supportedType(dvk_lang_Language language)
{
    // Stays 0 when the step could not be posted, the language is not supported, or the code lies
    // outside 1 to 3: a code of 2 is returned as 2, a code of 4 as 0.
    int32_t type = 0;
    onSuiteThread([&] {
        int32_t code = 0, info = 0;
        if (dvk_vre_isLanguageSupported(language, 1, &code, &info) && code >= 1 && code <= 3)
            type = code;
    });
    return type;
}

}  // namespace

const char* DKAPI_Version(void)
{
    return "DKAPI 2.0";
}

int32_t DKAPI_GetSupportedTTSType(dvk_lang_Language language)
{
    // Blocks the caller until the suite thread has answered, and neither checks nor takes the busy
    // flag.
    return supportedType(language);
}

int DKAPI_Create(DKAPI_Handle* handle, dvk_lang_Language language, int32_t, DKAPI_Notify notify, void* context)
{
    if (handle == nullptr || notify == nullptr)
        return DKAPI_BAD_ARGUMENT;
    // An early look that spares a busy caller the blocking language check below. It reserves
    // nothing: another call may take the flag in between, and postOne then still answers
    // DKAPI_BUSY.
    if (dvk_dkapi_isBusy())
        return DKAPI_BUSY;
    bool supported = false;
    // A false here means the question was never asked, so it is reported apart from a language
    // that was asked about and refused.
    if (!onSuiteThread([&] {
            int32_t code = 0, info = 0;
            supported = dvk_vre_isLanguageSupported(language, 1, &code, &info) != 0;
        }))
        return DKAPI_BAD_ARGUMENT;
    if (!supported)
        return DKAPI_LANGUAGE_NOT_SUPPORTED;
    return postOne([&] { return dvk_dkapi_newCreateMsg(handle, language, notify, context); });
}

int DKAPI_Destroy(DKAPI_Handle* handle, DKAPI_Notify notify, void* context)
{
    if (handle == nullptr || notify == nullptr)
        return DKAPI_BAD_ARGUMENT;
    return postOne([&] { return dvk_dkapi_newDestroyMsg(handle, notify, context); });
}

int DKAPI_Abort(DKAPI_Notify notify, void* context)
{
    if (notify == nullptr)
        return DKAPI_BAD_ARGUMENT;
    // Goes through post, not postOne, so an abort is accepted while another request holds the flag
    // and never returns DKAPI_BUSY.
    return post(dvk_dkapi_newAbortMsg(notify, context));
}

int DKAPI_PlayPrompt(DKAPI_Handle engine, const DKAPI_PromptRequest* prompt, DKAPI_Notify notify, void* context)
{
    // The prompt is required here, unlike in the recognition calls below, which hand a null prompt
    // on to the request builder.
    if (engine == nullptr || prompt == nullptr || notify == nullptr)
        return DKAPI_BAD_ARGUMENT;
    return postOne([&] { return dvk_dkapi_newPlayPromptMsg(engine, prompt, notify, context); });
}

int DKAPI_PickFromPhonebook(DKAPI_Handle engine, const DKAPI_PromptRequest* prompt, DKAPI_Result* result,
                            DKAPI_Notify notify, void* context, int32_t maxTimeMs)
{
    if (engine == nullptr || notify == nullptr || result == nullptr || maxTimeMs <= 0)
        return DKAPI_BAD_ARGUMENT;
    return postOne([&] { return dvk_dkapi_newRecogPhonebookMsg(engine, prompt, result, notify, context, maxTimeMs); });
}

int DKAPI_PhoneNumber(DKAPI_Handle engine, const DKAPI_PromptRequest* prompt, DKAPI_Result* result,
                      DKAPI_Notify notify, void* context, int32_t maxTimeMs)
{
    if (engine == nullptr || notify == nullptr || result == nullptr || maxTimeMs <= 0)
        return DKAPI_BAD_ARGUMENT;
    return postOne([&] { return dvk_dkapi_newRecogPhoneNumberMsg(engine, prompt, result, notify, context, maxTimeMs); });
}

int DKAPI_Digits(DKAPI_Handle engine, const DKAPI_PromptRequest* prompt, DKAPI_Result* result,
                 int32_t minimumDigits, int32_t maximumDigits, DKAPI_Notify notify, void* context,
                 int32_t maxTimeMs)
{
    if (engine == nullptr || notify == nullptr || result == nullptr || maxTimeMs <= 0)
        return DKAPI_BAD_ARGUMENT;
    // The digit counts reach the builder as given; if it returns null, the caller gets
    // DKAPI_BAD_ARGUMENT and the busy flag is released.
    return postOne([&] { return dvk_dkapi_newDigitsNumberMsg(engine, prompt, result, minimumDigits, maximumDigits, notify, context,
                                             maxTimeMs); });
}

int DKAPI_PickFromMusicLibrary(DKAPI_Handle engine, const DKAPI_PromptRequest* prompt, int32_t kind,
                               DKAPI_Result* song, DKAPI_Result* artist, DKAPI_Result* album,
                               DKAPI_Result* playlist, DKAPI_Notify notify, void* context, int32_t maxTimeMs)
{
    // All four results are required whatever the kind, so asking for songs alone still needs an
    // artist, album and playlist result.
    if (engine == nullptr || notify == nullptr || song == nullptr || artist == nullptr || album == nullptr ||
        playlist == nullptr || maxTimeMs <= 0 || kind < DKAPI_MUSIC_SONG || kind > DKAPI_MUSIC_ANY)
        return DKAPI_BAD_ARGUMENT;
    // The order is fixed: song, artist, album, playlist. The array itself ends with this call
    // while the posted request lives on, so the builder must copy the pointers out, not keep the
    // array's address.
    DKAPI_Result* const results[4] = {song, artist, album, playlist};
    return postOne([&] { return dvk_dkapi_newRecogMusicMsg(engine, prompt, kind, results, notify, context, maxTimeMs); });
}

int DKAPI_CreateList(DKAPI_Handle engine, const dvk_ucs2_Char* const* items, DKAPI_List* list,
                     DKAPI_Notify notify, void* context)
{
    if (engine == nullptr || items == nullptr || list == nullptr || notify == nullptr)
        return DKAPI_BAD_ARGUMENT;
    return postOne([&] { return dvk_dkapi_newCreateListMsg(engine, items, list, notify, context); });
}

int DKAPI_IsListItemValid(DKAPI_Handle engine, DKAPI_List list, int32_t index, int32_t* valid)
{
    if (engine == nullptr || list == nullptr || valid == nullptr)
        return DKAPI_BAD_ARGUMENT;
    // The list is looked at on the suite thread, and only once the live
    // engine is found to have made it: a list of a destroyed engine is freed
    // memory, and one it never made may be anything.
    int32_t flag = -1;
    // The answer comes back directly, without a notify or the busy flag. When the step did not run
    // or left a negative flag, the call fails and the caller's valid is not written.
    if (!onSuiteThread([&] { flag = dvk_dkapi_listItemFlag(engine, list, index); }) || flag < 0)
        return DKAPI_BAD_ARGUMENT;
    *valid = flag;
    return DKAPI_OK;
}

int DKAPI_PickFromList(DKAPI_Handle engine, const DKAPI_PromptRequest* prompt, DKAPI_List list,
                       DKAPI_Result* result, DKAPI_Notify notify, void* context, int32_t maxTimeMs)
{
    if (engine == nullptr || list == nullptr || result == nullptr || notify == nullptr || maxTimeMs < 1)
        return DKAPI_BAD_ARGUMENT;
    return postOne([&] { return dvk_dkapi_newPickFromListMsg(engine, prompt, list, result, notify, context, maxTimeMs); });
}

int DKAPI_StartRecogDataCapture(DKAPI_Handle engine, const DKAPI_PromptRequest* prompt, uint8_t* buffer,
                                int32_t* capturedLength, int32_t bufferLength, int32_t maxTimeMs,
                                DKAPI_Notify notify, void* context)
{
    if (engine == nullptr || buffer == nullptr || capturedLength == nullptr || bufferLength <= 0 ||
        maxTimeMs <= 0 || notify == nullptr)
        return DKAPI_BAD_ARGUMENT;
    return postOne([&] { return dvk_dkapi_newStartDataCaptureMsg(engine, prompt, buffer, capturedLength, bufferLength, maxTimeMs,
                                                 notify, context); });
}

int DKAPI_StopRecogDataCapture(DKAPI_Handle engine)
{
    if (engine == nullptr)
        return DKAPI_BAD_ARGUMENT;
    // Sent without taking or counting the busy flag: the capture was started through postOne, and
    // a stop that needed the flag would be refused for as long as the capture holds it.
    dvk_msg_Message* request = dvk_dkapi_newStopDataCaptureMsg(engine);
    if (request == nullptr)
        return DKAPI_BAD_ARGUMENT;
    dvk_msg_send(request, dvk_msg_getDvkAddr());
    return DKAPI_OK;
}

int DKAPI_GetNetworkTTS(DKAPI_Handle engine, int32_t request, int32_t option, DKAPI_Notify notify, void* context)
{
    // Request and option are plain numbers here, and 0 is refused for either of them.
    if (engine == nullptr || request == 0 || option == 0 || notify == nullptr)
        return DKAPI_BAD_ARGUMENT;
    return postOne([&] { return dvk_dkapi_newNetworkTtsMsg(engine, request, option, notify, context); });
}

int DKAPI_DestroyNetworkTTS(DKAPI_Handle engine, int32_t request, DKAPI_Notify notify, void* context)
{
    if (engine == nullptr || request == 0 || notify == nullptr)
        return DKAPI_BAD_ARGUMENT;
    return postOne([&] { return dvk_dkapi_newDestroyNetworkTtsMsg(engine, request, notify, context); });
}
