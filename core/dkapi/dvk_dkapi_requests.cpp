/*
 * Each request becomes one zeroed heap record, filled with the fields that request uses and
 * wrapped in a message that has freeRequest as its cleanup function. Requests that carry a
 * notification also become the target that the out-of-memory route calls. Answers go back as small
 * Notification records, which notifyHandler unpacks, lowering the busy count before it calls the
 * requester. The shared state is two atomic counts, busy and orphaned, and a mutex-guarded notify
 * and context pair. Building a request message leaves the busy count alone: it is raised by
 * separate calls and lowered when the notification is delivered.
 */
#include "core/dkapi/dvk_dkapi_requests.h"

#include "core/utils/dvk_ucs2.h"
#include "sdk/common/dvk_assert.h"
#include "sdk/common/dvk_mem.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

const int32_t kMaxItems = 100;

// Requests accepted whose notification has not been delivered yet: a count,
// since an abort is accepted beside a pending request and both notify.
std::atomic<int32_t> s_opInProgress{0};
// Of those, the ones whose notification memory shortage swallowed; the next
// abort's notification ends them too.
std::atomic<int32_t> s_orphaned{0};

// Keeps notify and context together as a pair. Without it the out-of-memory route could call one
// request's notify with another request's context.
std::mutex s_oomLock;
DKAPI_Notify s_oomNotify = nullptr;
void* s_oomContext = nullptr;

struct Notification {
    DKAPI_Notify notify;
    int32_t status;
    void* context;
    int32_t releases;  // requests its delivery ends
};

// Stops at the first null entry, so it also works on an array that copyItems has filled only in
// part.
void freeItems(dvk_ucs2_Char*** items)
{
    if (*items == nullptr)
        return;
    for (dvk_ucs2_Char** item = *items; *item != nullptr; ++item)
        dvk_ucs2_destroy(item);
    dvk_mem_dealloc(items);
}

// Takes void* because it is the messages' cleanup function; dvk_dkapi_newCreateListMsg also calls
// it directly. It frees the record and the item copies only: results, handles and capture buffers
// are the caller's memory, known here just by address.
void freeRequest(void* data)
{
    auto* request = static_cast<dvk_dkapi_Request*>(data);
    freeItems(&request->items);
    dvk_mem_dealloc(&request);
}

// A cleared record with the prompt copied (none given: hasPrompt 0) and the
// notification; NULL when memory is short.
dvk_dkapi_Request* newRequest(const DKAPI_PromptRequest* prompt, DKAPI_Notify notify, void* context)
{
    auto* request = static_cast<dvk_dkapi_Request*>(dvk_mem_alloc(sizeof(dvk_dkapi_Request)));
    if (request == nullptr)
        return nullptr;
    // Fields a request does not set reach its handler as zero or null, for example results[1] to
    // results[3] of a phonebook request. The null items pointer is also what lets freeRequest skip
    // freeItems for requests without a list.
    std::memset(request, 0, sizeof(*request));
    if (prompt != nullptr) {
        request->hasPrompt = 1;
        // Copied by value, so the caller's structure need not outlive the call.
        request->prompt = *prompt;
    }
    request->notify = notify;
    request->context = context;
    return request;
}

// Posts nothing, despite its name: it registers the out-of-memory target and returns the message
// for the caller to post. A null record passes through as NULL, so the builders need no failure
// branch of their own.
dvk_msg_Message* send(dvk_dkapi_Request* request, dvk_msg_Handler handler)
{
    if (request == nullptr)
        return nullptr;
    dvk_dkapi_setOutOfMemoryTarget(request->notify, request->context);
    return dvk_msg_create(request, handler, freeRequest);
}

// Shared by the phonebook and phone number requests, which differ only in their handler. The
// result goes into slot 0 as an address, so the caller's record has to stay valid until the
// request has been answered.
dvk_msg_Message* listening(DKAPI_Handle engine, const DKAPI_PromptRequest* prompt, DKAPI_Result* result,
                           DKAPI_Notify notify, void* context, int32_t maxTimeMs, dvk_msg_Handler handler)
{
    dvk_dkapi_Request* request = newRequest(prompt, notify, context);
    if (request != nullptr) {
        request->engine = engine;
        request->results[0] = result;
        request->maxTimeMs = maxTimeMs;
    }
    return send(request, handler);
}

// Copies of at most 100 texts, null-ended; NULL when memory is short.
dvk_ucs2_Char** copyItems(const dvk_ucs2_Char* const* items)
{
    int32_t count = 0;
    // The limit is tested before the entry is read, so a list of exactly 100 texts needs no null
    // end. Further texts are dropped without an error: of 130 texts the first 100 are copied.
    while (count < kMaxItems && items[count] != nullptr)
        ++count;
    // The extra slot holds the null end. An empty list still gets a one-slot array, so NULL can
    // only mean that memory was short.
    auto** copies = static_cast<dvk_ucs2_Char**>(dvk_mem_alloc(sizeof(dvk_ucs2_Char*) * (count + 1)));
    if (copies == nullptr)
        return nullptr;
    // Clearing the array first makes the cleanup below work at any point: if the third copy fails,
    // the array holds two texts and a null, and freeItems destroys just those two.
    std::memset(copies, 0, sizeof(dvk_ucs2_Char*) * (count + 1));
    for (int32_t i = 0; i < count; ++i) {
        if ((copies[i] = dvk_ucs2_createCopy(items[i])) == nullptr) {
            freeItems(&copies);
            return nullptr;
        }
    }
    return copies;
}

}  // namespace

dvk_msg_Message* dvk_dkapi_newCreateMsg(DKAPI_Handle* handle, dvk_lang_Language language, DKAPI_Notify notify,
                                        void* context)
{
    dvk_dkapi_Request* request = newRequest(nullptr, notify, context);
    if (request != nullptr) {
        request->handle = handle;
        request->language = language;
    }
    return send(request, createDKAPIHandler);
}

dvk_msg_Message* dvk_dkapi_newDestroyMsg(DKAPI_Handle* handle, DKAPI_Notify notify, void* context)
{
    dvk_dkapi_Request* request = newRequest(nullptr, notify, context);
    if (request != nullptr)
        request->handle = handle;
    return send(request, destroyDKAPIHandler);
}

// Names no engine, only whom to tell. Because send replaces the out-of-memory target, a later
// memory shortage is reported to the abort's requester and no longer to that of the pending
// request.
dvk_msg_Message* dvk_dkapi_newAbortMsg(DKAPI_Notify notify, void* context)
{
    return send(newRequest(nullptr, notify, context), abortDKAPIHandler);
}

dvk_msg_Message* dvk_dkapi_newPlayPromptMsg(DKAPI_Handle engine, const DKAPI_PromptRequest* prompt,
                                            DKAPI_Notify notify, void* context)
{
    dvk_dkapi_Request* request = newRequest(prompt, notify, context);
    if (request != nullptr)
        request->engine = engine;
    return send(request, playPromptDKAPIHandler);
}

dvk_msg_Message* dvk_dkapi_newRecogPhonebookMsg(DKAPI_Handle engine, const DKAPI_PromptRequest* prompt,
                                                DKAPI_Result* result, DKAPI_Notify notify, void* context,
                                                int32_t maxTimeMs)
{
    return listening(engine, prompt, result, notify, context, maxTimeMs, recogPhonebookDKAPIHandler);
}

dvk_msg_Message* dvk_dkapi_newRecogPhoneNumberMsg(DKAPI_Handle engine, const DKAPI_PromptRequest* prompt,
                                                  DKAPI_Result* result, DKAPI_Notify notify, void* context,
                                                  int32_t maxTimeMs)
{
    return listening(engine, prompt, result, notify, context, maxTimeMs, recogPhoneNumberDKAPIHandler);
}

// Does not go through listening, since the two digit limits must be in the record before send
// wraps it. They are stored as given, without a range check.
dvk_msg_Message* dvk_dkapi_newDigitsNumberMsg(DKAPI_Handle engine, const DKAPI_PromptRequest* prompt,
                                              DKAPI_Result* result, int32_t minimumDigits, int32_t maximumDigits,
                                              DKAPI_Notify notify, void* context, int32_t maxTimeMs)
{
    dvk_dkapi_Request* request = newRequest(prompt, notify, context);
    if (request != nullptr) {
        request->engine = engine;
        request->results[0] = result;
        request->minimumDigits = minimumDigits;
        request->maximumDigits = maximumDigits;
        request->maxTimeMs = maxTimeMs;
    }
    return send(request, recogDigitsDKAPIHandler);
}

dvk_msg_Message* dvk_dkapi_newRecogMusicMsg(DKAPI_Handle engine, const DKAPI_PromptRequest* prompt, int32_t kind,
                                            DKAPI_Result* const results[4], DKAPI_Notify notify, void* context,
                                            int32_t maxTimeMs)
{
    dvk_dkapi_Request* request = newRequest(prompt, notify, context);
    if (request != nullptr) {
        request->engine = engine;
        request->musicKind = kind;
        // The four addresses are copied one by one, so the caller's array may go away after the
        // call, but the result records it points to may not.
        for (int i = 0; i < 4; ++i)
            request->results[i] = results[i];
        request->maxTimeMs = maxTimeMs;
    }
    return send(request, recogMusicDKAPIHandler);
}

// Needs two allocations, the record and the item copies. Send comes after both, so a failure in
// either leaves the out-of-memory target as it was.
dvk_msg_Message* dvk_dkapi_newCreateListMsg(DKAPI_Handle engine, const dvk_ucs2_Char* const* items,
                                            DKAPI_List* listHandle, DKAPI_Notify notify, void* context)
{
    DVK_ASSERT(items != DVK_NULL);
    dvk_dkapi_Request* request = newRequest(nullptr, notify, context);
    if (request == nullptr)
        return nullptr;
    request->engine = engine;
    request->listHandle = listHandle;
    request->items = copyItems(items);
    if (request->items == nullptr) {
        // No message owns the record yet, so it has to be freed here.
        freeRequest(request);
        return nullptr;
    }
    return send(request, createListDKAPIHandler);
}

dvk_msg_Message* dvk_dkapi_newPickFromListMsg(DKAPI_Handle engine, const DKAPI_PromptRequest* prompt,
                                              DKAPI_List list, DKAPI_Result* result, DKAPI_Notify notify,
                                              void* context, int32_t maxTimeMs)
{
    dvk_dkapi_Request* request = newRequest(prompt, notify, context);
    if (request != nullptr) {
        request->engine = engine;
        request->list = list;
        request->results[0] = result;
        request->maxTimeMs = maxTimeMs;
    }
    return send(request, pickFromListDKAPIHandler);
}

dvk_msg_Message* dvk_dkapi_newStartDataCaptureMsg(DKAPI_Handle engine, const DKAPI_PromptRequest* prompt,
                                                  uint8_t* buffer, int32_t* capturedLength, int32_t bufferLength,
                                                  int32_t maxTimeMs, DKAPI_Notify notify, void* context)
{
    dvk_dkapi_Request* request = newRequest(prompt, notify, context);
    if (request != nullptr) {
        request->engine = engine;
        // Only the addresses of buffer and capturedLength are kept, so both must stay valid for as
        // long as the capture may write to them.
        request->buffer = buffer;
        request->capturedLength = capturedLength;
        request->bufferLength = bufferLength;
        request->maxTimeMs = maxTimeMs;
    }
    return send(request, startDataCaptureDKAPIHandler);
}

dvk_msg_Message* dvk_dkapi_newStopDataCaptureMsg(DKAPI_Handle engine)
{
    // No notification of its own: the capture's answers.
    dvk_dkapi_Request* request = newRequest(nullptr, nullptr, nullptr);
    if (request == nullptr)
        return nullptr;
    request->engine = engine;
    // Bypasses send on purpose: send would replace the out-of-memory target with a null notify,
    // and a memory shortage during the running capture would then be reported to nobody.
    return dvk_msg_create(request, stopDataCaptureDKAPIHandler, freeRequest);
}

dvk_msg_Message* dvk_dkapi_newNetworkTtsMsg(DKAPI_Handle engine, int32_t request, int32_t option,
                                            DKAPI_Notify notify, void* context)
{
    dvk_dkapi_Request* record = newRequest(nullptr, notify, context);
    if (record != nullptr) {
        record->engine = engine;
        // Here request is a plain number, not a record; it travels in words[0] and the option in
        // words[1]. The destroy request below fills words[0] only, so its words[1] stays 0.
        record->words[0] = request;
        record->words[1] = option;
    }
    return send(record, networkTtsDKAPIHandler);
}

dvk_msg_Message* dvk_dkapi_newDestroyNetworkTtsMsg(DKAPI_Handle engine, int32_t request, DKAPI_Notify notify,
                                                   void* context)
{
    dvk_dkapi_Request* record = newRequest(nullptr, notify, context);
    if (record != nullptr) {
        record->engine = engine;
        record->words[0] = request;
    }
    return send(record, destroyNetworkTtsDKAPIHandler);
}

// Must not be reached with a null notify, so a request without a notification, such as stopping a
// capture, must not be answered through this route.
void notifyHandler(void* data, dvk_msg_Address)
{
    auto* p = static_cast<Notification*>(data);
    DVK_ASSERT(p != ((void*)0));
    DVK_ASSERT(p->notify != ((void*)0));
    // The record is freed before the callback runs, so the remaining steps work from this copy on
    // the stack.
    const Notification copy = *p;
    dvk_mem_dealloc(&p);
    // Has to come before the callback, which may want to start the next request at once. With one
    // request pending the count goes from 1 to 0 here; in the other order dvk_dkapi_tryTakeBusy
    // would still refuse inside the callback.
    dvk_dkapi_releaseBusy(copy.releases);
    copy.notify(copy.status, copy.context);
}

dvk_msg_Message* dvk_dkapi_newNotifyMsg(DKAPI_Notify notify, int32_t status, void* context)
{
    return dvk_dkapi_newReleasingNotifyMsg(notify, status, context, 1);
}

dvk_msg_Message* dvk_dkapi_newReleasingNotifyMsg(DKAPI_Notify notify, int32_t status, void* context,
                                                 int32_t releases)
{
    auto* record = static_cast<Notification*>(dvk_mem_alloc(sizeof(Notification)));
    if (record == nullptr)
        return nullptr;
    *record = Notification{notify, status, context, releases};
    // The handler takes the record over and frees it before calling back.
    dvk_msg_Message* message = dvk_msg_create(record, notifyHandler, nullptr);
    // Without a message no handler will ever run to free the record.
    if (message == nullptr)
        dvk_mem_dealloc(&record);
    return message;
}

// On false nothing was sent and the request still counts as busy. dvk_dkapi_orphanBusy exists to
// note that case, so that a later notification can end the request as well.
bool dvk_dkapi_notify(DKAPI_Notify notify, int32_t status, void* context, dvk_msg_Address address,
                      int32_t releases)
{
    dvk_msg_Message* message = dvk_dkapi_newReleasingNotifyMsg(notify, status, context, releases);
    if (message == nullptr)
        return false;
    dvk_msg_send(message, address);
    return true;
}

// Only a snapshot, which another thread may change straight afterwards. To claim the API use
// dvk_dkapi_tryTakeBusy, which tests and takes in one step.
int32_t dvk_dkapi_isBusy(void)
{
    return s_opInProgress.load() > 0 ? 1 : 0;
}

// Overwrites the count instead of adding to it: with two requests pending, setting busy leaves 1,
// not 3.
void dvk_dkapi_setBusy(int32_t busy)
{
    s_opInProgress.store(busy != 0 ? 1 : 0);
    s_orphaned.store(0);
}

void dvk_dkapi_addBusy(void)
{
    ++s_opInProgress;
}

void dvk_dkapi_releaseBusy(int32_t count)
{
    int32_t now = s_opInProgress.load();
    // A failed exchange reloads now, and the new value is worked out again from it. Releasing 1 of
    // 2 leaves 1; releasing 2 of 1 leaves 0, not -1. A negative count would block
    // dvk_dkapi_tryTakeBusy, which accepts exactly 0.
    while (!s_opInProgress.compare_exchange_weak(now, now > count ? now - count : 0)) {
    }
}

// Marks the loss only; the busy count keeps the request until a notification releases it.
void dvk_dkapi_orphanBusy(void)
{
    ++s_orphaned;
}

int32_t dvk_dkapi_takeOrphans(void)
{
    // Reads and clears in one step, so an orphan is handed out once. With two orphans, an abort
    // that ends them along with itself passes 3 as its releases.
    return s_orphaned.exchange(0);
}

bool dvk_dkapi_tryTakeBusy(void)
{
    int32_t idle = 0;
    // The strong form is needed because there is no loop: the weak one may fail for no reason and
    // refuse a request while the API is idle.
    return s_opInProgress.compare_exchange_strong(idle, 1);
}

// Holds one target only, so a newer request displaces the one before.
void dvk_dkapi_setOutOfMemoryTarget(DKAPI_Notify notify, void* context)
{
    std::lock_guard<std::mutex> lock(s_oomLock);
    s_oomNotify = notify;
    s_oomContext = context;
}

void dvk_dkapi_oomHandler(void)
{
    DKAPI_Notify notify;
    void* context;
    {
        // The pair is copied under the lock and called after it is released. A callback that
        // builds a new request comes back into dvk_dkapi_setOutOfMemoryTarget, which would
        // deadlock on this non-recursive mutex if it were still held.
        std::lock_guard<std::mutex> lock(s_oomLock);
        notify = s_oomNotify;
        context = s_oomContext;
    }
    // Null until a first target is set. The target is not cleared by the call, so a second
    // shortage calls the same notify again.
    if (notify != nullptr)
        notify(3, context);
}
