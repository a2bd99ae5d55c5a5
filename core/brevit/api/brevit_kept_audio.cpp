// Enrollment's kept audio: while an enrollment utterance keeps its audio,
// blocks before speech wait in a ring (the wave history) and move into the
// kept audio once speech starts, so the utterance can be replayed through
// other front ends.
#include "core/brevit/api/brevit_audio_input.h"

#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/frontend/fe.h"
#include "core/brevit/runtime/brevit_param_words.h"

#include <algorithm>
#include <cstring>

namespace {

// Finds a block by its index: with a blockSize of 160, index 3 starts 480 samples past base.
int16_t* blockAt(int16_t* base, int32_t index, int32_t blockSize)
{
    // Widening to size_t before multiplying keeps a long recording's sample offset from
    // overflowing int32_t.
    return base + static_cast<size_t>(index) * blockSize;
}

// Writes at historyWrite and wraps both indices. With capacity 3, the fourth block overwrites slot
// 0, leaving historyWrite and historyRead at 1 and the count at 3, so reading still starts at the
// oldest block.
void appendToHistory(BrevitAudioInput& a, const int16_t* block)
{
    // Without this check a capacity of 0 would reach the modulo below.
    if (a.historyCapacity < 1 || a.waveHistory == nullptr)
        return;
    std::memcpy(blockAt(a.waveHistory, a.historyWrite, a.blockSize), block,
                static_cast<size_t>(a.blockSize) * sizeof(int16_t));
    a.historyWrite = (a.historyWrite + 1) % a.historyCapacity;
    if (a.historyCount == a.historyCapacity)
        a.historyRead = (a.historyRead + 1) % a.historyCapacity;  // the oldest block goes
    else
        a.historyCount += 1;
}

void appendToKept(BrevitAudioInput& a, const int16_t* block)
{
    // Once waveCapacity is reached, further blocks are dropped and the start of the recording
    // stays.
    if (a.waveBuffer == nullptr || a.waveFrames >= a.waveCapacity)
        return;
    std::memmove(blockAt(a.waveBuffer, a.waveFrames, a.blockSize), block,
                 static_cast<size_t>(a.blockSize) * sizeof(int16_t));
    a.waveFrames += 1;
}

} // namespace

void BrevitPriv_ResetWaveHistory(BrevitEngine* e)
{
    BrevitAudioInput& a = e->audioInput;
    a.historyRead = 0;
    a.historyWrite = 0;
    a.historyCount = 0;
}

void BrevitPriv_MoveWaveHistoryToKept(BrevitEngine* e)
{
    BrevitAudioInput& a = e->audioInput;
    // Copies oldest first, to keep the blocks in time order. The ring is emptied afterwards even
    // if the kept audio filled up before all of it was copied.
    for (int32_t i = 0; i < a.historyCount && a.waveFrames < a.waveCapacity; ++i)
        appendToKept(a, blockAt(a.waveHistory, (a.historyRead + i) % a.historyCapacity, a.blockSize));
    BrevitPriv_ResetWaveHistory(e);
}

// Sorts the block by its feed result: 1 goes to the ring, 2 to the kept audio, 3 to the kept audio
// after the ring, and 5 to either, depending on cnBuffering. Other results store nothing.
void BrevitPriv_KeepBlock(BrevitEngine* e, int32_t feedResult, const int16_t* block)
{
    BrevitAudioInput& a = e->audioInput;
    if (!a.enrollmentFlag || !a.recordAudio)
        return;
    switch (feedResult) {
    case 1:
        if (a.waveFrames > 0) {
            // A false start: keep only the blocks a trailing silence would.
            BrevitPriv_ResetWaveHistory(e);
            const int32_t k = e->endPointerSettings != nullptr
                                  ? e->endPointerSettings->minSilenceFrames - 1
                                  : 0;
            // With 10 kept blocks and minSilenceFrames 4, k is 3 and blocks 7, 8 and 9 return to
            // the ring. The inner clamp turns a negative k into 0, which copies none.
            for (int32_t i = std::max(0, a.waveFrames - std::max(k, 0)); i < a.waveFrames; ++i)
                appendToHistory(a, blockAt(a.waveBuffer, i, a.blockSize));
            a.waveFrames = 0;
        }
        appendToHistory(a, block);
        break;
    case 2:
        appendToKept(a, block);
        break;
    case 3:
        // The ring must move first so that its earlier blocks precede this one.
        if (a.waveFrames == 0)
            BrevitPriv_MoveWaveHistoryToKept(e);
        appendToKept(a, block);
        break;
    case 5:
        if (a.cnBuffering)
            appendToKept(a, block);
        else
            appendToHistory(a, block);
        break;
    default:
        break;
    }
}

// Runs the kept blocks through the front end as a new utterance with its own id and refills the
// frame queue. Returns 0 if a block's feed result was 4 or a frame found the queue full, but still
// runs to the end.
int32_t BrevitPriv_ReprocessKeptAudio(BrevitEngine* e)
{
    BrevitAudioInput& a = e->audioInput;
    FE_StartUtterance(e->frontEnd,
                      static_cast<int32_t>(BrevitParam_Word(kBrevitParamMinRingCheck)) > 0 ? 1 : 0);
    a.replayPosition = 0;
    BrevitPriv_ResetFrameQueue(e);
    e->listeningUtteranceId = e->utteranceCounter++;
    int32_t ok = 1;
    for (int32_t i = 0; i < a.waveFrames; ++i) {
        a.replayPosition = i;
        if (BrevitPriv_FeedBlock(e, blockAt(a.waveBuffer, i, a.blockSize)) == 4)
            ok = 0;
    }
    FE_ReleaseCNBuffer(e->frontEnd);
    FE_EndUtterance(e->frontEnd);
    // Fetches the frames still pending after the utterance ended. A full queue loses the frame but
    // not the loop, which stops at the first status that is neither speech nor no-speech.
    for (;;) {
        const int32_t status = BrevitPriv_FetchFrame(e);
        if (status != kFEStatusSpeech && status != kFEStatusNoSpeech)
            break;
        if (BrevitPriv_QueueFull(e))
            ok = 0;
        else
            BrevitPriv_QueueFrame(e, status == kFEStatusNoSpeech);
    }
    BrevitPriv_CloseUtteranceRecord(e, e->listeningUtteranceId, 1);
    return ok;
}
