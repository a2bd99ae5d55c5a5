/*
 * Every playback start builds an item and passes it to queue(), which either refuses it or records
 * it in the log and the waiting queue. Nothing finishes by itself: done messages go out when a
 * test calls fakeAudioPlay, while a stop or a reset destroys those still waiting. The recording
 * calls and the getters return fixed or preset answers. All state sits in one static object shared
 * by the tests, so it has to be reset between cases.
 */
#include "tests/core/prompt/fakes/fake_audio.h"

#include "sdk/common/dvk_assert.h"
#include "sdk/common/dvk_audio.h"

FakeAudio& fakeAudio()
{
    static FakeAudio audio;
    return audio;
}

void resetFakeAudio()
{
    // The queue owns these messages through raw pointers, so they are destroyed before the
    // assignment below overwrites them.
    for (FakeAudioItem& item : fakeAudio().queued)
        dvk_msg_destroy(&item.message);
    dvk_msg_destroy(&fakeAudio().stopMessage);
    fakeAudio() = FakeAudio{};
}

bool fakeAudioPlay(size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // With two items queued and n = 3, both finish and send their messages before false is
        // returned.
        if (fakeAudio().queued.empty())
            return false;
        // The item leaves the queue before its message is sent, so a later stop or reset cannot
        // destroy a message already handed over.
        dvk_msg_Message* message = fakeAudio().queued.front().message;
        fakeAudio().queued.pop_front();
        if (message != nullptr)
            dvk_msg_send(message, dvk_msg_getDvkAddr());
    }
    return true;
}

void fakeAudioStopped()
{
    dvk_msg_Message* message = fakeAudio().stopMessage;
    // Cleared before the send, so a second call finds nothing to send.
    fakeAudio().stopMessage = nullptr;
    if (message != nullptr)
        dvk_msg_send(message, dvk_msg_getDvkAddr());
}

namespace {

int32_t queue(FakeAudioItem item, dvk_msg_Message* message)
{
    // Refused calls count too: refuseCall = 2 refuses the third attempt, and the default -1
    // matches none.
    const bool refuseThis = fakeAudio().queueCalls++ == fakeAudio().refuseCall;
    if (fakeAudio().refuseNext > 0 || refuseThis) {
        // A refusal by number leaves refuseNext untouched: refuseCall = 0 with refuseNext = 1
        // refuses the first two calls.
        if (!refuseThis)
            --fakeAudio().refuseNext;
        dvk_msg_destroy(&message);  // as the real queue does when it cannot take an item
        return 1;
    }
    item.withMessage = message != nullptr;
    // Logged before the message is attached, so the log never holds a pointer to a message that
    // has since been sent or destroyed; withMessage keeps the fact.
    fakeAudio().log.push_back(item);
    item.message = message;
    fakeAudio().queued.push_back(item);
    return 0;
}

} // namespace

int32_t dvk_audio_startRecording(dvk_oem_audio_InputDevice, dvk_oem_audio_PCMType, dvk_oem_audio_VocoderType,
                                 int32_t, int32_t, dvk_msg_Event)
{
    return 0;
}

void dvk_audio_getInputFrame(int16_t** pcm, int32_t* samples, uint8_t** vocoded, int32_t* bytes)
{
    *pcm = nullptr;
    *samples = 0;
    *vocoded = nullptr;
    *bytes = 0;
}

void dvk_audio_advanceInputFrame() {}

int32_t dvk_audio_getNumInputFrames()
{
    return 0;
}

int32_t dvk_audio_getRecordingTime()
{
    return 0;
}

int32_t dvk_audio_getMaxRecordingTime()
{
    return 0;
}

int32_t dvk_audio_getPlaybackTime()
{
    return 0;
}

int32_t dvk_audio_stopRecording(dvk_msg_Message* message)
{
    // With no recording to wind up, the message goes out at once.
    if (message != nullptr)
        dvk_msg_send(message, dvk_msg_getDvkAddr());
    return 0;
}

int32_t dvk_audio_pauseRecording(int32_t)
{
    return 0;
}

int32_t dvk_audio_pausePlayback()
{
    return 0;
}

int32_t dvk_audio_getPCMRecordingType()
{
    return 0;
}

int32_t dvk_audio_getPCMPlaybackType()
{
    return fakeAudio().pcmPlaybackType;
}

int32_t dvk_audio_getVocoderRecordingType()
{
    return DVK_OEM_AUDIO_VOCTYPE_NONE;
}

int32_t dvk_audio_getVocoderPlaybackType()
{
    return DVK_OEM_AUDIO_VOCTYPE_AMR;
}

int32_t dvk_audio_startPcmPlayback(dvk_oem_audio_OutputDevice device, dvk_oem_audio_PCMType pcmType,
                                   const int16_t* samples, int32_t count, dvk_msg_Message* done)
{
    DVK_ASSERT(samples != DVK_NULL);
    DVK_ASSERT(count >= 1);
    FakeAudioItem item;
    item.kind = "pcm";
    item.device = device;
    item.pcmType = pcmType;
    item.vocoderType = DVK_OEM_AUDIO_VOCTYPE_NONE;
    // The count is in samples of two bytes, so 160 samples give 320 bytes. The copy keeps what was
    // queued even if the caller refills its buffer, and the address kept in data lets a test
    // compare the two.
    item.bytes.assign(reinterpret_cast<const char*>(samples), 2 * static_cast<size_t>(count));
    item.data = samples;
    return queue(item, done);
}

int32_t dvk_audio_startVocodedPlayback(dvk_oem_audio_OutputDevice device, dvk_oem_audio_VocoderType vocoderType,
                                       const uint8_t* data, int32_t length, dvk_msg_Message* done)
{
    DVK_ASSERT(data != DVK_NULL);
    DVK_ASSERT(length >= 1);
    FakeAudioItem item;
    item.kind = "vocoded";
    item.device = device;
    item.pcmType = DVK_OEM_AUDIO_PCMTYPE_NONE;
    item.vocoderType = vocoderType;
    item.bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    item.data = data;
    return queue(item, done);
}

int32_t dvk_audio_startStreamingVocodedPlayback(dvk_oem_audio_OutputDevice device,
                                                dvk_oem_audio_VocoderType vocoderType, int32_t leadMs,
                                                const uint8_t* data, int32_t length, dvk_msg_Message* done)
{
    FakeAudioItem item;
    item.kind = "stream";
    item.device = device;
    item.pcmType = DVK_OEM_AUDIO_PCMTYPE_NONE;
    item.vocoderType = vocoderType;
    item.leadMs = leadMs;
    // Unlike the other two starts, a stream may begin without data; bytes then stays empty and
    // length is not used.
    if (data != nullptr)
        item.bytes.assign(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    item.data = data;
    return queue(item, done);
}

void dvk_audio_endStreamingVocodedPlayback()
{
    fakeAudio().calls.push_back("end");
}

int32_t dvk_audio_stopPlayback(dvk_msg_Message* message)
{
    fakeAudio().calls.push_back(message != nullptr ? "stop+message" : "stop");
    for (FakeAudioItem& item : fakeAudio().queued)
        dvk_msg_destroy(&item.message);
    fakeAudio().queued.clear();
    dvk_msg_destroy(&fakeAudio().stopMessage);  // as the real one forgets an earlier stop's
    // Stored before the check below because fakeAudioStopped takes the message from here. With
    // slowStop set it stays until the test releases it, or another stop or a reset destroys it.
    fakeAudio().stopMessage = message;
    if (!fakeAudio().slowStop)
        fakeAudioStopped();
    return 0;
}
