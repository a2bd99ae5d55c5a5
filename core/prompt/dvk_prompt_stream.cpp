// Vocoded streams: data that arrives while the list is built or played.
#include "core/prompt/dvk_prompt.h"

#include "core/prompt/dvk_prompt_list_internal.h"
#include "core/utils/dvk_list.h"
#include "sdk/common/dvk_assert.h"
#include "sdk/common/dvk_audio.h"
#include "sdk/common/dvk_mem.h"

#include <cstring>

namespace {

// A chunk carried to the suite thread while the list plays; a final one
// ends the stream instead.
struct ContinueStream {
    // Counted in the list's pending, so the list is still there when the message arrives.
    dvk_prompt_List* list;
    dvk_prompt_Stream* stream;
    // The message's own copy of the caller's bytes; NULL for a final one.
    uint8_t* data;
    int32_t length;
    int32_t final;
};

// The message destructor. The list pointer is read out before c is freed, and the release comes
// last because it may free the list itself.
void freeContinue(void* data)
{
    auto* c = static_cast<ContinueStream*>(data);
    dvk_prompt_List* list = c->list;
    dvk_mem_dealloc(&c->data);
    dvk_mem_dealloc(&c);
    dvk_prompt_releaseList(list);
}

void continueStreamMsgHndlr(void* data, dvk_msg_Address)
{
    auto* c = static_cast<ContinueStream*>(data);
    // Destroying a list destroys its streams as well, so c->stream must not be touched before this
    // test.
    if (c->list->destroyed != 0)
        return;
    if (c->final) {
        dvk_prompt_stopStream(c->stream);
        return;
    }
    // A stop has ended the stream: later data has nowhere to go.
    if (c->stream->ended)
        return;
    if (dvk_prompt_appendStream(c->stream, c->data, c->length) != 0) {
        // The stop drops the audio's part of the stream: what still comes
        // for it is dropped too, and there is nothing left to close.
        c->stream->ended = 1;
        dvk_msg_Message* done = c->list->done;
        // The done message leaves the list before it is handed to the audio, so the list keeps no
        // pointer to it.
        c->list->done = nullptr;
        // A later finalize now calls dvk_prompt_stopStream directly; that finds ended set and does
        // not close the stream a second time.
        c->list->playing = 0;
        dvk_audio_stopPlayback(done);
    }
}

// Posts a chunk (or the end) to the suite thread; false when memory is short.
bool postContinue(dvk_prompt_List* list, dvk_prompt_Stream* stream, const uint8_t* data, int32_t length,
                  int32_t final)
{
    auto* c = static_cast<ContinueStream*>(dvk_mem_alloc(sizeof(ContinueStream)));
    if (c == nullptr)
        return false;
    *c = ContinueStream{list, stream, nullptr, length, final};
    if (data != nullptr) {
        // Copied because the handler runs later, when the caller's buffer may be gone.
        c->data = static_cast<uint8_t*>(dvk_mem_alloc(static_cast<size_t>(length)));
        if (c->data == nullptr) {
            // No pending count has been taken yet, so c is freed here and not through
            // freeContinue, which would give back one too many.
            dvk_mem_dealloc(&c);
            return false;
        }
        std::memcpy(c->data, data, static_cast<size_t>(length));
    }
    ++list->pending;  // given back by freeContinue, also when the create fails
    dvk_msg_Message* message = dvk_msg_create(c, continueStreamMsgHndlr, freeContinue);
    // The destructor has already freed c and given back the count; freeing anything here would do
    // it twice.
    if (message == nullptr)
        return false;
    dvk_msg_send(message, dvk_msg_getDvkAddr());
    return true;
}

// Without a chunk it passes NULL and length 0, so a message can reach the audio before there is
// data.
int32_t queueChunk(const dvk_prompt_Stream* stream, const dvk_prompt_StreamChunk* chunk, dvk_msg_Message* message)
{
    return dvk_audio_startStreamingVocodedPlayback(DVK_OEM_AUDIO_OUTPUT_SPEAKER, stream->vocoderType,
                                                   stream->leadMs, chunk != nullptr ? chunk->data : nullptr,
                                                   chunk != nullptr ? chunk->length : 0, message);
}

} // namespace

dvk_prompt_Stream* dvk_prompt_createStreamObj(dvk_oem_audio_VocoderType vocoderType, int32_t leadMs)
{
    DVK_ASSERT((vocoderType >= DVK_OEM_AUDIO_VOCTYPE_EVRC) && (vocoderType <= DVK_OEM_AUDIO_VOCTYPE_NONE));
    DVK_ASSERT(leadMs >= 0);
    auto* stream = static_cast<dvk_prompt_Stream*>(dvk_mem_alloc(sizeof(dvk_prompt_Stream)));
    if (stream == nullptr)
        return nullptr;
    *stream = dvk_prompt_Stream{vocoderType, dvk_list_create(), 0, 0, leadMs};
    // Relies on the dealloc clearing the pointer: the return below then yields NULL.
    if (stream->chunks == nullptr)
        dvk_mem_dealloc(&stream);
    return stream;
}

void dvk_prompt_destroyStreamObj(dvk_prompt_Stream** stream)
{
    DVK_ASSERT(stream != DVK_NULL);
    if (*stream == nullptr)
        return;
    dvk_list* chunks = (*stream)->chunks;
    // Each removal returns the following node, so the loop ends with an empty list. Queued chunks
    // are read in place, so the audio must be done with them by now.
    for (dvk_list_Node* node = dvk_list_getFirst(chunks); node != nullptr; node = dvk_list_removeItem(chunks, node)) {
        auto* chunk = static_cast<dvk_prompt_StreamChunk*>(dvk_list_getItem(chunks, node));
        dvk_mem_dealloc(&chunk->data);
        dvk_mem_dealloc(&chunk);
    }
    dvk_list_destroy(&(*stream)->chunks);
    dvk_mem_dealloc(stream);
}

int32_t dvk_prompt_appendStream(dvk_prompt_Stream* stream, const uint8_t* data, int32_t length)
{
    DVK_ASSERT(stream != DVK_NULL);
    DVK_ASSERT(data != DVK_NULL);
    DVK_ASSERT(length >= 1);
    DVK_ASSERT(!stream->ended);
    // The audio reads the data where it lies: the stream keeps every chunk.
    auto* chunk = static_cast<dvk_prompt_StreamChunk*>(dvk_mem_alloc(sizeof(dvk_prompt_StreamChunk)));
    if (chunk == nullptr)
        return 1;
    *chunk = dvk_prompt_StreamChunk{static_cast<uint8_t*>(dvk_mem_alloc(static_cast<size_t>(length))), length};
    // The chunk is linked before its bytes are copied, so one failure path can undo both
    // allocations.
    if (chunk->data == nullptr || dvk_list_addNextItem(stream->chunks, dvk_list_getLast(stream->chunks), chunk) == nullptr) {
        dvk_mem_dealloc(&chunk->data);
        dvk_mem_dealloc(&chunk);
        return 1;
    }
    std::memcpy(chunk->data, data, static_cast<size_t>(length));
    // Queued after the copy, since the audio reads this very buffer. No message goes along: it
    // went with the start. If queueing fails the chunk stays in the list and is freed with the
    // stream.
    if (stream->playing)
        return queueChunk(stream, chunk, nullptr) != 0 ? 1 : 0;
    return 0;
}

// Queues what was collected before the stream's turn; from then on dvk_prompt_appendStream queues
// each chunk itself.
int32_t dvk_prompt_startStreamPlayback(dvk_prompt_Stream* stream, dvk_msg_Message* message)
{
    DVK_ASSERT(stream != DVK_NULL);
    int32_t result = 0;
    dvk_list_Node* node = dvk_list_getFirst(stream->chunks);
    // Nothing has arrived yet: an empty chunk still carries the message to the audio.
    if (node == nullptr)
        result = queueChunk(stream, nullptr, message);
    for (; node != nullptr; node = dvk_list_getNext(stream->chunks, node)) {
        const auto* chunk = static_cast<const dvk_prompt_StreamChunk*>(dvk_list_getItem(stream->chunks, node));
        if (queueChunk(stream, chunk, message) != 0)
            result = 1;
        // The message goes with the first chunk alone. With three chunks the calls get message,
        // NULL, NULL.
        message = nullptr;
    }
    // A stream ended before its turn was merely flagged by dvk_prompt_stopStream, so the audio is
    // told here, after the last chunk.
    if (stream->ended)
        dvk_audio_endStreamingVocodedPlayback();
    stream->playing = 1;
    return result;
}

// May be called repeatedly: the audio is told of the end just once, and not at all while the
// stream has not started.
void dvk_prompt_stopStream(dvk_prompt_Stream* stream)
{
    DVK_ASSERT(stream != DVK_NULL);
    if (stream->playing && !stream->ended)
        dvk_audio_endStreamingVocodedPlayback();
    stream->ended = 1;
}

// The list item owns the stream; the returned pointer is for the update and finalize calls and
// must not be destroyed by the caller.
dvk_prompt_Stream* dvk_prompt_addStreamingVocData(dvk_prompt_List* list, dvk_oem_audio_VocoderType vocoderType,
                                                  int32_t leadMs)
{
    DVK_ASSERT(list != DVK_NULL);
    dvk_prompt_Stream* stream = dvk_prompt_createStreamObj(vocoderType, leadMs);
    auto* item = static_cast<dvk_prompt_Item*>(dvk_mem_alloc(sizeof(dvk_prompt_Item)));
    // Both allocations are tried before either is tested, so the code below undoes any mix of
    // failures.
    if (stream != nullptr && item != nullptr) {
        *item = dvk_prompt_Item{DVK_PROMPT_ITEM_STREAM, stream, vocoderType, 0, list->speed, list->volume, -1};
        if (dvk_list_addNextItem(list->items, dvk_list_getLast(list->items), item) != nullptr)
            return stream;
    }
    dvk_mem_dealloc(&item);
    dvk_prompt_destroyStreamObj(&stream);
    list->errorFlag = 1;
    return nullptr;
}

void dvk_prompt_updateStreamingVocData(dvk_prompt_List* list, dvk_prompt_Stream* stream, const uint8_t* data,
                                       int32_t length)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT(stream != DVK_NULL);
    DVK_ASSERT(data != DVK_NULL);
    DVK_ASSERT(length >= 1);
    // Ended by a stop of the list: the data has nowhere to go.
    if (stream->ended)
        return;
    // While the list plays, the chunk goes to the suite thread as a message; before that it is
    // stored directly. A failure later on, in the handler, does not set the error flag.
    const bool ok = list->playing ? postContinue(list, stream, data, length, 0)
                                  : dvk_prompt_appendStream(stream, data, length) == 0;
    if (!ok)
        list->errorFlag = 1;
}

// Ends the data, not the stream's life: the object stays with its list item. While the list plays,
// the end is posted the same way as the chunks.
void dvk_prompt_finalizeStreamingVocData(dvk_prompt_List* list, dvk_prompt_Stream** stream)
{
    DVK_ASSERT(list != DVK_NULL);
    DVK_ASSERT(stream != DVK_NULL);
    DVK_ASSERT(*stream != DVK_NULL);
    if (!list->playing)
        dvk_prompt_stopStream(*stream);
    else if (!postContinue(list, *stream, nullptr, 0, 1))
        list->errorFlag = 1;
    *stream = nullptr;
}
