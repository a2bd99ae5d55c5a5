// Prompt lists: building, playing as a chain of suite messages, stopping.
#include "core/prompt/dvk_prompt.h"

#include "core/prompt/dvk_prompt_list_internal.h"
#include "core/string/dvk_string.h"
#include "core/utils/dvk_list.h"
#include "core/utils/dvk_ucs2.h"
#include "sdk/common/dvk_assert.h"
#include "sdk/common/dvk_audio.h"
#include "sdk/common/dvk_mem.h"
#include "sdk/common/dvk_pbook.h"

#include "platform/core/wex_logger.h"

namespace {

WexLogger s_log("DvkPrompt");

// The list stores untyped items, so this is the one place that casts a node back to its item. The
// node must belong to this list and still be linked.
dvk_prompt_Item* itemOf(dvk_prompt_List* list, dvk_list_Node* node)
{
    return static_cast<dvk_prompt_Item*>(dvk_list_getItem(list->items, node));
}

bool isSynthesis(const dvk_prompt_Item* item)
{
    return item->kind == DVK_PROMPT_ITEM_TEXT || item->kind == DVK_PROMPT_ITEM_WORDS;
}

// Frees the item together with the object it owns. The casts must agree with the kind that the add
// functions paired with each object, since the object pointer itself carries no type.
void destroyItem(dvk_prompt_Item** item)
{
    switch ((*item)->kind) {
    case DVK_PROMPT_ITEM_PROMPT: {
        auto* prompt = static_cast<dvk_prompt_Prompt*>((*item)->object);
        dvk_prompt_destroyPrompt(&prompt);
        break;
    }
    case DVK_PROMPT_ITEM_TEXT:
    case DVK_PROMPT_ITEM_WORDS: {
        auto* tts = static_cast<dvk_prompt_Tts*>((*item)->object);
        dvk_prompt_destroyTTSObj(&tts);
        break;
    }
    case DVK_PROMPT_ITEM_EARCON: {
        auto* earcon = static_cast<dvk_prompt_Earcon*>((*item)->object);
        dvk_prompt_destroyEarcon(&earcon);
        break;
    }
    case DVK_PROMPT_ITEM_STREAM: {
        auto* stream = static_cast<dvk_prompt_Stream*>((*item)->object);
        dvk_prompt_destroyStreamObj(&stream);
        break;
    }
    default:
        break;  // the caller's data
    }
    dvk_mem_dealloc(item);
}

void freeList(dvk_prompt_List* list)
{
    // 2 means the freeing has begun. dvk_prompt_releaseList frees only while the state is 1, so a
    // release that comes while the items are going cannot start a second free.
    list->destroyed = 2;
    // Removing a node answers the one after it, which is how the loop steps on without touching a
    // removed node.
    for (dvk_list_Node* node = dvk_list_getFirst(list->items); node != nullptr;
         node = dvk_list_removeItem(list->items, node)) {
        dvk_prompt_Item* item = itemOf(list, node);
        destroyItem(&item);
    }
    dvk_list_destroy(&list->items);
    dvk_mem_dealloc(&list);
}

// Stops what the items still do and drops the messages they hold, then frees
// the list once no message naming it is on its way.
void requestDestroy(dvk_prompt_List* list)
{
    // Destroying twice is normal: a done callback may destroy the list itself, and doneMsgHndlr
    // then asks again. Only the first request does any work.
    if (list->destroyed != 0)
        return;
    // Set before anything is dropped, because dropping the done message runs doneReleased, which
    // would otherwise see a live list and come back in here.
    list->destroyed = 1;
    // Without this extra count, dropping the last message would bring pending to 0 and free the
    // list in the middle of the loop below. The release at the end gives it back.
    ++list->pending;  // held while the list drops its own messages
    dvk_msg_destroy(&list->done);
    // Goes through all synthesis items, not just the current one, because the item after the
    // current run may already have been prepared.
    for (dvk_list_Node* node = dvk_list_getFirst(list->items); node != nullptr;
         node = dvk_list_getNext(list->items, node)) {
        dvk_prompt_Item* item = itemOf(list, node);
        if (isSynthesis(item)) {
            auto* tts = static_cast<dvk_prompt_Tts*>(item->object);
            dvk_prompt_stopTTSPlayback(tts);
            dvk_msg_destroy(&tts->done);
        }
    }
    dvk_prompt_releaseList(list);
}

void doneReleased(void* data)
{
    // The message's own count is given back last. requestDestroy can therefore only mark the list
    // here, and the release below is the earliest point at which it is freed. doneArmed keeps a
    // failed create in dvk_prompt_playPromptList from ending a list that the caller still owns.
    auto* list = static_cast<dvk_prompt_List*>(data);
    // Dropped unsent by the audio: nobody else would ever end the list.
    if (list->doneArmed && list->destroyed == 0)
        requestDestroy(list);
    dvk_prompt_releaseList(list);
}

// Runs when the audio has stopped after the last item or after a failure. The callback sees a list
// that still exists, but the list is given up straight afterwards, so the callback's owner must
// not keep the pointer.
void doneMsgHndlr(void* data, dvk_msg_Address)
{
    auto* list = static_cast<dvk_prompt_List*>(data);
    // The done message may already be with the audio when the list is destroyed, out of reach of
    // requestDestroy. It still arrives then, and must not call back.
    if (list->destroyed != 0)
        return;
    if (!list->doneSuppressed && list->callback != nullptr)
        list->callback(list);
    requestDestroy(list);
}

// Ends a stopped list without its callback: requestDestroy drops the done message, and
// doneReleased never calls back.
void stopPromptMsgHndlr(void* data, dvk_msg_Address)
{
    requestDestroy(static_cast<dvk_prompt_List*>(data));
}

// Hands the done message to the audio: it arrives once output has stopped.
void endPlayback(dvk_prompt_List* list)
{
    // The list lets go of the message before handing it over. If the audio drops it at once,
    // doneReleased leads into requestDestroy, which would destroy the same message again if the
    // list still pointed to it.
    dvk_msg_Message* done = list->done;
    list->done = nullptr;
    list->playing = 0;
    dvk_audio_stopPlayback(done);
}

// Appends one character as UTF-8 when it fits whole in the room left.
bool putUtf8(char* out, size_t room, size_t* n, uint32_t c)
{
    // The bytes are built aside first, so that a character is written whole or not at all and n
    // stays unchanged when it does not fit. For example 0x20AC takes the three-byte branch and
    // gives E2 82 AC.
    char bytes[4];
    size_t size = 0;
    if (c < 0x80) {
        bytes[size++] = static_cast<char>(c);
    } else if (c < 0x800) {
        bytes[size++] = static_cast<char>(0xC0 | (c >> 6));
        bytes[size++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes[size++] = static_cast<char>(0xE0 | (c >> 12));
        bytes[size++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[size++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        bytes[size++] = static_cast<char>(0xF0 | (c >> 18));
        bytes[size++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes[size++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes[size++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    if (*n + size > room)
        return false;
    for (size_t k = 0; k < size; ++k)
        out[(*n)++] = bytes[k];
    return true;
}

// What synthesis is about to say: the text as UTF-8 (control characters,
// such as the tab of a name's separator, as blanks; cut at a character,
// without allocating), or how many engine words.
void logSpeaking(const dvk_prompt_Tts* tts)
{
    // Word items carry no text, only ids, so there is just the count to show.
    if (tts->text == nullptr) {
        s_log.log(WexLogInfo, "speaking %d words", static_cast<int>(tts->wordCount));
        return;
    }
    // Room for 160 bytes and the terminator; putUtf8 is given one less than the size, so the final
    // write always fits.
    char text[161];
    size_t n = 0;
    for (const dvk_ucs2_Char* c = tts->text; *c != 0; ++c) {
        uint32_t code = *c;
        // Reading c[1] stays inside the string, because c is not the terminator and the next unit
        // is at worst the terminator. For example D83D DE00 becomes 10000 + (3D << 10) + 200 =
        // 1F600 in hex, and the second unit is skipped.
        if (code >= 0xD800 && code < 0xDC00 && c[1] >= 0xDC00 && c[1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (c[1] - 0xDC00);
            ++c;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;   // half a pair
        } else if (code < 0x20 || code == 0x7F) {
            code = ' ';
        }
        if (!putUtf8(text, sizeof text - 1, &n, code))
            break;
    }
    text[n] = '\0';
    s_log.log(WexLogInfo, "speaking \"%s\"", text);
}

// Queues one item; the message (may be none) goes with it. Non-zero when the
// audio refused it (a message is gone then).
int32_t queueItem(dvk_prompt_Item* item, dvk_msg_Message* message)
{
    // What the user hears, in order: the one trace of a dialog's audio side.
    if (item->kind == DVK_PROMPT_ITEM_PROMPT)
        s_log.log(WexLogInfo, "playing prompt %d", static_cast<int>(item->id));
    else if (item->kind == DVK_PROMPT_ITEM_EARCON)
        s_log.log(WexLogInfo, "playing earcon %d", static_cast<int>(item->id));
    else if (isSynthesis(item))
        logSpeaking(static_cast<const dvk_prompt_Tts*>(item->object));
    // Only the synthesis branch uses the item's speed and volume; recorded and raw audio is queued
    // as it is. The log line above is written before the audio answers, so a refused item appears
    // in the log too.
    switch (item->kind) {
    case DVK_PROMPT_ITEM_PROMPT: {
        const auto* prompt = static_cast<const dvk_prompt_Prompt*>(item->object);
        return dvk_audio_startVocodedPlayback(DVK_OEM_AUDIO_OUTPUT_SPEAKER, prompt->vocoderType, prompt->data,
                                              static_cast<int32_t>(prompt->length), message);
    }
    case DVK_PROMPT_ITEM_EARCON: {
        const auto* earcon = static_cast<const dvk_prompt_Earcon*>(item->object);
        return dvk_audio_startPcmPlayback(DVK_OEM_AUDIO_OUTPUT_SPEAKER, earcon->pcmType, earcon->samples,
                                          earcon->count, message);
    }
    // For raw data the object is the caller's buffer itself, and the item carries its length. In
    // the PCM case below the length counts samples and the rate is fixed at 8K.
    case DVK_PROMPT_ITEM_VOCDATA:
        return dvk_audio_startVocodedPlayback(DVK_OEM_AUDIO_OUTPUT_SPEAKER, item->vocoderType,
                                              static_cast<const uint8_t*>(item->object), item->length, message);
    case DVK_PROMPT_ITEM_PCMDATA:
        return dvk_audio_startPcmPlayback(DVK_OEM_AUDIO_OUTPUT_SPEAKER, DVK_OEM_AUDIO_PCMTYPE_8K,
                                          static_cast<const int16_t*>(item->object), item->length, message);
    case DVK_PROMPT_ITEM_STREAM:
        return dvk_prompt_startStreamPlayback(static_cast<dvk_prompt_Stream*>(item->object), message);
    // Returning 0 even when synthesis cannot start is what keeps the chain going: the message
    // arrives all the same, and the next item gets its turn.
    default:  // synthesis sends the message itself when it cannot start
        dvk_prompt_startTTSPlayback(static_cast<dvk_prompt_Tts*>(item->object), message, item->speed, item->volume);
        return 0;
    }
}

// Kinds whose neighbours may be handed to the audio together, so that they follow each other
// without a message round trip. Streams and synthesis are left out and go one at a time.
bool playsInRuns(int32_t kind)
{
    return kind == DVK_PROMPT_ITEM_PROMPT || kind == DVK_PROMPT_ITEM_EARCON || kind == DVK_PROMPT_ITEM_VOCDATA ||
           kind == DVK_PROMPT_ITEM_PCMDATA;
}

// Synthesis right after the run being played is made while that run plays
// (the recogniser makes one at a time, so not while synthesis plays): its
// turn starts without waiting for it.
void prepareFollowingSynthesis(dvk_prompt_List* list, const dvk_prompt_Item* playing)
{
    if (isSynthesis(playing))
        return;
    // playPromptMsgHndlr has moved current to the last item of the run by now, so the next node is
    // the first one not yet queued.
    dvk_list_Node* following = dvk_list_getNext(list->items, list->current);
    if (following == nullptr)
        return;
    const dvk_prompt_Item* item = itemOf(list, following);
    if (isSynthesis(item))
        dvk_prompt_prepareTTSPlayback(static_cast<dvk_prompt_Tts*>(item->object), item->speed, item->volume);
}

// One step of the chain: finds the next item, frees the played ones, queues a run of one kind and
// attaches to its last item the message that brings control back here. With prompt, prompt, text,
// earcon, the first step queues both prompts and prepares the text, the second plays the text, the
// third the earcon, and the fourth finds nothing and ends playback.
void playPromptMsgHndlr(void* data, dvk_msg_Address)
{
    auto* list = static_cast<dvk_prompt_List*>(data);
    // A message already on its way when the list was stopped or destroyed still arrives here; it
    // must start nothing.
    if (list->stopped || list->destroyed != 0)
        return;
    // current is the last item of the run just played, or none at the first step. The next node
    // has to be found, and current moved to it, before the played nodes are removed, or current
    // would point to a freed node.
    dvk_list_Node* node = list->current != nullptr ? dvk_list_getNext(list->items, list->current)
                                                   : dvk_list_getFirst(list->items);
    list->current = node;
    if (node == nullptr) {
        // With stopped set here, a dvk_prompt_stopPromptList call that comes before the done
        // message only suppresses the callback.
        list->stopped = 1;
        endPlayback(list);
        return;
    }
    // What has been played goes at once.
    while (dvk_list_getFirst(list->items) != node) {
        dvk_list_Node* first = dvk_list_getFirst(list->items);
        dvk_prompt_Item* played = itemOf(list, first);
        destroyItem(&played);
        dvk_list_removeItem(list->items, first);
    }
    // This message counts as pending until it is released, which keeps the list and the buffers of
    // the queued items in place while the audio still holds the message.
    dvk_msg_Message* next = dvk_prompt_newListMessage(list, playPromptMsgHndlr, dvk_prompt_releaseList);
    bool queued = next != nullptr;
    dvk_prompt_Item* item = itemOf(list, node);
    // A run ends where the kind changes: a prompt followed by an earcon makes two runs. Each pass
    // queues the item before the one it looks at, without a message, so the last item of the run
    // is left for the call below.
    if (queued && playsInRuns(item->kind)) {
        for (dvk_list_Node* following = dvk_list_getNext(list->items, node);
             following != nullptr && itemOf(list, following)->kind == item->kind;
             following = dvk_list_getNext(list->items, following)) {
            if (queueItem(item, nullptr) != 0) {
                // The message was never handed over on this path and has to be dropped here. When
                // queueItem fails with the message, it is already gone and must not be destroyed
                // again.
                dvk_msg_destroy(&next);
                queued = false;
                break;
            }
            // current follows the run, so that the next step continues behind its last item
            // instead of playing the run's items again.
            list->current = following;
            item = itemOf(list, following);
        }
    }
    // The next run starts when the last item of this one has been played.
    if (queued && queueItem(item, next) != 0)
        queued = false;
    if (!queued) {
        // Playback ends early, but the done message still goes out, so the callback comes after a
        // failure as well. With current cleared, a later stop has no item to act on.
        list->current = nullptr;
        endPlayback(list);
        return;
    }
    prepareFollowingSynthesis(list, item);
}

// Speed and volume are taken from the list as they are at this moment. On failure the object stays
// with the caller, who must free it, and errorFlag is set; nothing in these functions clears it
// again, so one check after building covers all additions.
bool addItem(dvk_prompt_List* list, int32_t kind, void* object, int32_t vocoderType = DVK_OEM_AUDIO_VOCTYPE_NONE,
             int32_t length = 0, int32_t id = -1)
{
    auto* item = static_cast<dvk_prompt_Item*>(dvk_mem_alloc(sizeof(dvk_prompt_Item)));
    if (item != nullptr) {
        *item = dvk_prompt_Item{kind, object, vocoderType, length, list->speed, list->volume, id};
        if (dvk_list_addNextItem(list->items, dvk_list_getLast(list->items), item) != nullptr)
            return true;
        dvk_mem_dealloc(&item);
    }
    list->errorFlag = 1;
    return false;
}

// Prompts of the characters of a dialled number.
int32_t digitPrompt(dvk_ucs2_Char c)
{
    if (c >= '0' && c <= '9')
        return 107 + (c - '0');
    switch (c) {
    case '#':
        return 381;
    case '*':
        return 407;
    case '+':
        return 380;
    case 'x':
        return 181;
    default:
        return DVK_PROMPT_PAUSE;
    }
}

// Location types with a recorded prompt: string id, prompt id.
struct LocationPrompt {
    int32_t stringId;
    int32_t promptId;
};
const LocationPrompt locationTable[] = {{331, 189}, {670, 446}, {403, 291}, {456, 374}, {291, 182}, {289, 179}};

// Characters that may stand between a location's name and its number, or belong to the number.
// dvk_prompt_addLocation strips them from the end to find the name.
bool isTailCharacter(dvk_ucs2_Char c)
{
    return (c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '-' || c == ':';
}

} // namespace

// Gives back one count. It serves as the destructor of the list's messages and is called directly
// by requestDestroy. Reaching 0 alone frees nothing: a list that is still being built has no
// messages either, so a destroy must have been requested too.
void dvk_prompt_releaseList(void* data)
{
    auto* list = static_cast<dvk_prompt_List*>(data);
    if (--list->pending == 0 && list->destroyed == 1)
        freeList(list);
}

dvk_msg_Message* dvk_prompt_newListMessage(dvk_prompt_List* list, dvk_msg_Handler handler,
                                          dvk_msg_Destructor destructor)
{
    // Counted before the create, because a failed create already runs the destructor. Counting
    // afterwards would let pending fall below its true value. The destructor passed in must
    // therefore end in dvk_prompt_releaseList.
    ++list->pending;  // a failed create runs the destructor, which gives it back
    return dvk_msg_create(list, handler, destructor);
}

dvk_prompt_List* dvk_prompt_createPromptList(dvk_vre_Recognizer* vre, int32_t speed, int32_t volume)
{
    auto* list = static_cast<dvk_prompt_List*>(dvk_mem_alloc(sizeof(dvk_prompt_List)));
    if (list == nullptr)
        return nullptr;
    *list = dvk_prompt_List{};
    list->items = dvk_list_create();
    if (list->items == nullptr) {
        dvk_mem_dealloc(&list);
        return nullptr;
    }
    list->vre = vre;
    // Defaults that addItem copies into each item added from here on.
    list->speed = speed;
    list->volume = volume;
    return list;
}

// Clears the caller's pointer at once, but the memory may live on until the last message naming
// the list is released. The done callback is not called.
void dvk_prompt_destroyPromptList(dvk_prompt_List** list)
{
    DVK_ASSERT(list != DVK_NULL);
    if (*list == nullptr)
        return;
    requestDestroy(*list);
    *list = nullptr;
}

int32_t dvk_prompt_getPromptListCount(dvk_prompt_List* list)
{
    DVK_ASSERT(list != DVK_NULL);
    return static_cast<int32_t>(dvk_list_getCount(list->items));
}

// Non-zero once any addition has failed, which means that the list lacks something.
// dvk_prompt_playPromptList does not look at it, so the caller decides whether to play such a
// list.
int32_t dvk_prompt_checkErrorFlag(dvk_prompt_List* list)
{
    DVK_ASSERT(list != DVK_NULL);
    return list->errorFlag;
}

void dvk_prompt_addPrompt(dvk_prompt_List* list, dvk_prompt_Table* table, int32_t id)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT(table != DVK_NULL);
    DVK_ASSERT(((id >= DVK_PROMPT_FIRST) && (id < DVK_PROMPT_MAX)) ||
               ((id >= DVK_PROMPT_VSEARCH_FIRST) && (id <= DVK_PROMPT_VSEARCH_LAST)));
    // A recording is preferred. Without one, the prompt's text is added as an ordinary synthesis
    // item, so its kind is TEXT and it breaks a run of recorded prompts.
    if (dvk_prompt_isVocoded(table, id)) {
        dvk_prompt_Prompt* prompt = dvk_prompt_createPrompt(table, id);
        if (prompt == nullptr)
            list->errorFlag = 1;
        else if (!addItem(list, DVK_PROMPT_ITEM_PROMPT, prompt, DVK_OEM_AUDIO_VOCTYPE_NONE, 0, id))
            dvk_prompt_destroyPrompt(&prompt);
        return;
    }
    dvk_ucs2_Char* text = dvk_prompt_isTts(table, id) ? dvk_prompt_createTtsString(table, id) : nullptr;
    if (text == nullptr) {
        list->errorFlag = 1;  // neither audio nor text, or memory short
        return;
    }
    dvk_prompt_addText(list, text);
    dvk_ucs2_destroy(&text);
}

void dvk_prompt_addText(dvk_prompt_List* list, const dvk_ucs2_Char* text)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT(text != DVK_NULL);
    dvk_prompt_Tts* tts = dvk_prompt_createTextTTS(list->vre, text);
    if (tts == nullptr)
        list->errorFlag = 1;
    else if (!addItem(list, DVK_PROMPT_ITEM_TEXT, tts))
        dvk_prompt_destroyTTSObj(&tts);
}

void dvk_prompt_addWords(dvk_prompt_List* list, const int32_t* wordIds, int32_t count)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT(wordIds != DVK_NULL);
    DVK_ASSERT(count >= 1);
    dvk_prompt_Tts* tts = dvk_prompt_createWordIdTTS(list->vre, wordIds, count);
    if (tts == nullptr)
        list->errorFlag = 1;
    else if (!addItem(list, DVK_PROMPT_ITEM_WORDS, tts))
        dvk_prompt_destroyTTSObj(&tts);
}

void dvk_prompt_addEarcon(dvk_prompt_List* list, int32_t earcon)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT((earcon >= 0) && (earcon < DVK_PROMPT_EARCON_COUNT));
    dvk_prompt_Earcon* tone = dvk_prompt_createEarcon(earcon);
    if (tone == nullptr)
        list->errorFlag = 1;
    else if (!addItem(list, DVK_PROMPT_ITEM_EARCON, tone, DVK_OEM_AUDIO_VOCTYPE_NONE, 0, earcon))
        dvk_prompt_destroyEarcon(&tone);
}

// The item keeps the caller's pointer, not a copy, and destroyItem leaves it alone. The data must
// therefore stay valid until the list is gone, not just until this call returns.
void dvk_prompt_addVocData(dvk_prompt_List* list, dvk_oem_audio_VocoderType vocoderType, const uint8_t* data,
                           int32_t length)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT((vocoderType >= DVK_OEM_AUDIO_VOCTYPE_EVRC) && (vocoderType <= DVK_OEM_AUDIO_VOCTYPE_NONE));
    DVK_ASSERT(data != DVK_NULL);
    DVK_ASSERT(length >= 1);
    addItem(list, DVK_PROMPT_ITEM_VOCDATA, const_cast<uint8_t*>(data), vocoderType, length);
}

void dvk_prompt_addPCMData(dvk_prompt_List* list, const int16_t* samples, int32_t count)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT(samples != DVK_NULL);
    DVK_ASSERT(count >= 1);
    // The result can be ignored because addItem has set errorFlag and there is no object to free.
    // As with vocoder data, the samples remain the caller's and must outlast the list.
    addItem(list, DVK_PROMPT_ITEM_PCMDATA, const_cast<int16_t*>(samples), DVK_OEM_AUDIO_VOCTYPE_NONE, count);
}

void dvk_prompt_addMenuIndex(dvk_prompt_List* list, int32_t n)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT((n >= 0) && (n <= 99));
    // Always two characters, with a blank in place of a leading zero: 7 gives " 7", 42 gives "42".
    // The assertion's limit of 99 keeps the tens within one digit.
    const dvk_ucs2_Char text[3] = {static_cast<dvk_ucs2_Char>(n / 10 == 0 ? ' ' : '0' + n / 10),
                                   static_cast<dvk_ucs2_Char>('0' + n % 10), 0};
    dvk_prompt_addText(list, text);
}

void dvk_prompt_addDigitsText(dvk_prompt_List* list, const dvk_ucs2_Char* text)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT(text != DVK_NULL);
    const long length = dvk_ucs2_strlen(text);
    // Two units for each character and one for the terminator. "12" becomes "1 2 ", which keeps
    // synthesis from reading the digits as one number.
    dvk_ucs2_Char* spaced = dvk_ucs2_create(2 * length + 1);
    if (spaced == nullptr) {
        list->errorFlag = 1;
        return;
    }
    for (long i = 0; i < length; ++i) {
        spaced[2 * i] = text[i];
        spaced[2 * i + 1] = ' ';
    }
    spaced[2 * length] = 0;
    dvk_prompt_addText(list, spaced);
    dvk_ucs2_destroy(&spaced);
}

void dvk_prompt_addStringId(dvk_prompt_List* list, dvk_string_Table* strings, int32_t id)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT(strings != DVK_NULL);
    dvk_ucs2_Char* text = dvk_string_getString(strings, id);
    if (text == nullptr) {
        list->errorFlag = 1;
        return;
    }
    dvk_prompt_addText(list, text);
    dvk_ucs2_destroy(&text);
}

void dvk_prompt_addDigits(dvk_prompt_List* list, dvk_prompt_Table* table, const dvk_ucs2_Char* number)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT(table != DVK_NULL);
    DVK_ASSERT(number != DVK_NULL);
    dvk_ucs2_Char* formatted = dvk_pbook_formatPhoneNumber(number);
    if (formatted == nullptr) {
        list->errorFlag = 1;
        return;
    }
    // Each character is followed by a pause, and a separator is itself a pause. A formatted "5-1"
    // adds prompt 112, three pauses, prompt 108 and one more pause.
    for (const dvk_ucs2_Char* c = formatted; *c != 0; ++c) {
        dvk_prompt_addPrompt(list, table, digitPrompt(*c));
        dvk_prompt_addPrompt(list, table, DVK_PROMPT_PAUSE);
    }
    dvk_ucs2_destroy(&formatted);
}

void dvk_prompt_addLocation(dvk_prompt_List* list, dvk_prompt_Table* table, dvk_string_Table* strings,
                            const dvk_ucs2_Char* location)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT(table != DVK_NULL);
    DVK_ASSERT(strings != DVK_NULL);
    DVK_ASSERT(location != DVK_NULL);
    dvk_ucs2_Char* name = dvk_ucs2_createCopy(location);
    if (name == nullptr) {
        list->errorFlag = 1;
        return;
    }
    // Only the copy changes case, to match the names it is looked up against. The cut found in it
    // is also used as an index into location, so the conversion has to keep the length.
    dvk_ucs2_cvtToTitlecase(name);
    // The name ends at its last character that is no digit or separator; the
    // digits after it are spoken even when nothing separates them.
    long cut = dvk_ucs2_strlen(name);
    // For "home 2" the 2 and the blank are passed over and cut is 4: the name becomes "Home", and
    // digits points to the 2 in the original text.
    while (cut > 0 && isTailCharacter(name[cut - 1]))
        --cut;
    const dvk_ucs2_Char* digits = nullptr;
    for (const dvk_ucs2_Char* c = location + cut; *c != 0 && digits == nullptr; ++c)
        if (*c >= '0' && *c <= '9')
            digits = c;
    name[cut] = 0;
    const auto* entry = static_cast<const LocationPrompt*>(dvk_string_findEntry(
        strings, locationTable, sizeof(LocationPrompt), sizeof(locationTable), name));
    dvk_ucs2_destroy(&name);
    // An unknown name is spoken by synthesis from the original text, with its own case and its
    // digits, so nothing is added apart from it.
    if (entry == nullptr) {
        dvk_prompt_addText(list, location);
        return;
    }
    dvk_prompt_addPrompt(list, table, entry->promptId);
    if (digits != nullptr)
        dvk_prompt_addDigits(list, table, digits);
}

// Starts the chain by sending its first step as a message. With 1, nothing was started and the
// list still belongs to the caller; with 0, it ends itself after playback.
int32_t dvk_prompt_playPromptList(dvk_prompt_List* list, dvk_prompt_DoneCallback callback)
{
    DVK_ASSERT(list != DVK_NULL);
    dvk_msg_Message* play = dvk_prompt_newListMessage(list, playPromptMsgHndlr, dvk_prompt_releaseList);
    if (play == nullptr)
        return 1;
    list->done = dvk_prompt_newListMessage(list, doneMsgHndlr, doneReleased);
    if (list->done == nullptr) {
        dvk_msg_destroy(&play);
        return 1;
    }
    // Armed only when both messages exist. From here on, losing the done message ends the list.
    list->doneArmed = 1;
    list->callback = callback;
    list->current = nullptr;
    list->doneSuppressed = 0;
    list->playing = 1;
    dvk_msg_send(play, dvk_msg_getDvkAddr());
    return 0;
}

// Gives the list up whatever the answer: it is destroyed by the stop message, by the done message
// if playback had already ended, or at once when no message can be made.
int32_t dvk_prompt_stopPromptList(dvk_prompt_List* list)
{
    DVK_ASSERT(list != DVK_NULL);
    if (list->stopped) {
        // Playback has ended or a stop is already on its way, so the list will go without help.
        // All that is left is to silence the callback.
        list->doneSuppressed = 1;
        return 0;
    }
    // Set before the item is stopped, so that a chain message let go by that stop finds the flag
    // and starts nothing.
    list->stopped = 1;
    list->playing = 0;
    if (list->current != nullptr) {
        dvk_prompt_Item* item = itemOf(list, list->current);
        if (isSynthesis(item))
            dvk_prompt_stopTTSPlayback(static_cast<dvk_prompt_Tts*>(item->object));
        else if (item->kind == DVK_PROMPT_ITEM_STREAM)
            dvk_prompt_stopStream(static_cast<dvk_prompt_Stream*>(item->object));
    }
    dvk_msg_Message* stop = dvk_prompt_newListMessage(list, stopPromptMsgHndlr, dvk_prompt_releaseList);
    if (stop == nullptr) {
        requestDestroy(list);
        return 1;
    }
    dvk_msg_send(stop, dvk_msg_getDvkAddr());
    return 0;
}
