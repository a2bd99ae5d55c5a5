// The warp search of an enrollment session: each reading's audio is kept,
// replayed through five front ends that differ only in their frequency warp
// and scored against the phrase; the warp with the lowest total wins.
#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_enrollment.h"
#include "core/brevit/api/brevit_enrollment_words.h"
#include "core/brevit/frontend/fe.h"
#include "core/brevit/frontend/utterance.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/decoder.h"

#include <cstdint>
#include <cstring>

namespace {

// Finds the frequency warp that suits the speaker. Starting the search allocates the audio and
// score buffers and takes one front-end snapshot per candidate from the same reset state. For a
// reading, the kept audio is replayed from those snapshots, which are then updated, and the scores
// go to warpScores; a later step adds them to warpTotals. Ending the search puts the winner's warp
// into the model and its snapshot into the front end, or goes back to the starting warp when
// abandoned, and then frees the buffers.
constexpr int64_t kLargestBuffer = int64_t{1} << 31;

int64_t uword(int index)
{
    // Widened to 64 bits so that the products of milliseconds and rate below cannot wrap before
    // they are checked.
    return static_cast<int64_t>(BrevitParam_Word(index));
}

void* allocate(int64_t bytes)
{
    // The size is narrowed to 32 bits here, so the audio sizes must pass the kLargestBuffer test
    // first.
    return DVKMem_Malloc(static_cast<uint32_t>(bytes));
}

// The candidate whose warp is the given one; the first when none is.
int32_t candidateOf(int32_t warp)
{
    // Warp -1 gives index 2. A warp of 5 is not in the list and gives index 0, which is warp 0.
    for (int32_t i = 0; i < 5; ++i)
        if (kEnrollWarps[i] == warp)
            return i;
    return 0;
}

// The wave history, the kept audio, the candidate snapshots and the score
// arrays: 0, 4 when the parameters refuse them, 2 when memory is short
// (nothing is left allocated).
int32_t makeWarpBuffers(BrevitEngine* e)
{
    BrevitAudioInput& a = e->audioInput;
    BrevitEnrollment& n = e->enrollment;
    if (e->parameters == nullptr || uword(kEnrollWordKeptMs) == 0 || a.blockSize < 1)
        return 4;
    // Samples per millisecond, 16 at 16000 Hz. A history of 500 ms and 3000 ms of kept audio then
    // need 8000 and 56000 samples, or 50 and 350 blocks when a block has 160. The buffers are
    // sized in samples but the capacities are stored in blocks.
    const int64_t rate = FE_GetSampleRate(e->frontEnd) / 1000;
    const int64_t historySamples = uword(kEnrollWordHistoryMs) * rate;
    const int64_t keptSamples = (uword(kEnrollWordKeptMs) + uword(kEnrollWordHistoryMs)) * rate;
    const int64_t history = historySamples / a.blockSize;
    const int64_t keptBlocks = keptSamples / a.blockSize;
    if (history < uword(kEnrollWordChannelDelay) + 10)
        return 4;
    // A sample takes two bytes, so the limit is tested on twice the count.
    if (historySamples * 2 > kLargestBuffer || keptSamples * 2 > kLargestBuffer)
        return 4;
    // The kept audio must hold more than the history it starts with.
    if (history == keptBlocks)
        return 4;
    const int64_t snapshotSize = FE_GetSnapshotSize(e->frontEnd);
    a.waveHistory = static_cast<int16_t*>(allocate(historySamples * 2));
    a.waveBuffer = static_cast<int16_t*>(allocate(keptSamples * 2));
    bool ok = a.waveHistory != nullptr && a.waveBuffer != nullptr;
    for (int32_t i = 0; i < 5 && ok; ++i) {
        n.warpSnapshots[i] = static_cast<uint8_t*>(allocate(snapshotSize));
        ok = n.warpSnapshots[i] != nullptr;
    }
    if (ok) {
        n.warpTotals = static_cast<int32_t*>(DVKMem_Calloc(5 * sizeof(int32_t)));
        n.warpScores = static_cast<int32_t*>(DVKMem_Calloc(5 * sizeof(int32_t)));
        ok = n.warpTotals != nullptr && n.warpScores != nullptr;
    }
    if (!ok) {
        BrevitPriv_FreeWarpBuffers(e);
        return 2;
    }
    a.historyCapacity = static_cast<int32_t>(history);
    a.waveCapacity = static_cast<int32_t>(keptBlocks);
    return 0;
}

void zeroScores(BrevitEnrollment& n)
{
    std::memset(n.warpTotals, 0, 5 * sizeof(int32_t));
    std::memset(n.warpScores, 0, 5 * sizeof(int32_t));
}

} // namespace

void BrevitPriv_FreeWarpBuffers(BrevitEngine* e)
{
    BrevitAudioInput& a = e->audioInput;
    BrevitEnrollment& n = e->enrollment;
    // Covers the whole set, so makeWarpBuffers can also call it after a partial allocation.
    // Pointers are cleared because other functions take a null warpSnapshots[0] or warpTotals to
    // mean that no search buffers exist.
    DVKMem_Free(a.waveHistory);
    DVKMem_Free(a.waveBuffer);
    a.waveHistory = nullptr;
    a.waveBuffer = nullptr;
    a.historyCapacity = 0;
    a.waveCapacity = 0;
    a.waveFrames = 0;
    a.recordAudio = 0;
    BrevitPriv_ResetWaveHistory(e);
    for (uint8_t*& snapshot : n.warpSnapshots) {
        DVKMem_Free(snapshot);
        snapshot = nullptr;
    }
    DVKMem_Free(n.warpTotals);
    DVKMem_Free(n.warpScores);
    n.warpTotals = nullptr;
    n.warpScores = nullptr;
}

int32_t BrevitPriv_StartWarpSearch(BrevitEngine* e)
{
    BrevitEnrollment& n = e->enrollment;
    BrevitAudioInput& a = e->audioInput;
    if (const int32_t r = BrevitPriv_EnrollStopAndFinish(e); r != 0)
        return r;
    // Tells a fresh search from a restart inside an open session. A restart reuses the buffers and
    // keeps warpAtStart, and a failed restart does not free what it did not allocate.
    bool made = false;
    if (!n.sessionActive && a.waveHistory == nullptr && a.waveBuffer == nullptr) {
        n.warpAtStart = FE_GetWarpIndex(e->frontEnd);
        n.chosenWarp = n.warpAtStart;
        if (const int32_t r = makeWarpBuffers(e); r != 0)
            return r;
        made = true;
    }
    if (n.warpSnapshots[0] == nullptr)
        return 4;
    // Refused rejection settings leave the front end and the models alone.
    if (!BrevitPriv_EnrollSetRejection(e->decoder1)) {
        if (made)
            BrevitPriv_FreeWarpBuffers(e);
        return 4;
    }
    a.recordAudio = 1;
    // The reset comes once, before the loop, so the five snapshots differ in nothing but the warp.
    FE_Reset(e->frontEnd, 0);
    for (int32_t i = 0; i < 5; ++i) {
        FE_SetWarpIndex(e->frontEnd, kEnrollWarps[i]);
        if (!FE_FillInSnapshot(e->frontEnd, n.warpSnapshots[i])) {
            FE_SetWarpIndex(e->frontEnd, n.warpAtStart);
            if (made)
                BrevitPriv_FreeWarpBuffers(e);
            a.recordAudio = 0;
            return 1;
        }
    }
    zeroScores(n);
    // The loop left the front end at warp 2, its last candidate. Live recognition during the
    // search runs unwarped, with front end and model in step.
    FE_SetWarpIndex(e->frontEnd, 0);
    AM_SetWarpIndex(e->acousticModel0, 0);
    n.stageCount = 0;
    n.wordCount = 0;
    BrevitPriv_EnrollEmptyAudio(e);
    BrevitPriv_EnrollSetActive(e, 1);
    // State 3 puts warm-up readings before the scored ones; without a front-end length the scoring
    // starts at once.
    n.state = (e->parameters == nullptr || EnrollWord(kEnrollWordFrontEndPass) < 1) ? 4 : 3;
    n.warpPending = 1;
    return 0;
}

int32_t BrevitPriv_CountWarpWarmupUtterance(BrevitEngine* e)
{
    BrevitEnrollment& n = e->enrollment;
    // Scores from warm-up readings must not reach the totals. With a length of 2, the second
    // reading moves to state 4 and restarts the count for the scored ones.
    if (n.warpTotals != nullptr)
        zeroScores(n);
    n.stageCount += 1;
    if (n.stageCount >= EnrollWord(kEnrollWordFrontEndPass)) {
        n.state = 4;
        n.stageCount = 0;
    }
    n.warpPending = 1;
    return 0;
}

int32_t BrevitPriv_AccumulateWarpScores(BrevitEngine* e)
{
    BrevitEnrollment& n = e->enrollment;
    if (n.state == 3)
        return BrevitPriv_CountWarpWarmupUtterance(e);
    if (n.warpTotals == nullptr)
        return 1;
    // The sum is formed in 64 bits: 2000000000 plus 200000000 exceeds INT32_MAX, so that candidate
    // gets kDecoderNoScore and does not wrap to a negative total that would win.
    for (int32_t i = 0; i < 5; ++i) {
        const int64_t score = n.warpScores[i];
        const int64_t sum = score + n.warpTotals[i];
        // A total that falls below its own score or past 32 bits is unusable.
        n.warpTotals[i] = (sum < score || sum > INT32_MAX) ? kDecoderNoScore : static_cast<int32_t>(sum);
    }
    n.stageCount += 1;
    n.warpPending = 1;
    if (n.stageCount < EnrollWord(kEnrollWordWarpScored))
        return 0;
    const int32_t r = BrevitPriv_EndWarpSearch(e, 0);
    n.state = 5;
    return r;
}

int32_t BrevitPriv_ScoreWarpCandidates(BrevitEngine* e, int32_t score)
{
    BrevitEnrollment& n = e->enrollment;
    if (n.wordCount < 1)
        return kEnrollRejected;
    if (n.warpSnapshots[0] == nullptr)
        return kEnrollFrontEndFailure;
    // The replays below overwrite the live front end, so its state is saved here and put back
    // after the loop, including when the loop breaks off.
    auto* saved = static_cast<uint8_t*>(DVKMem_Malloc(static_cast<uint32_t>(FE_GetSnapshotSize(e->frontEnd))));
    if (saved == nullptr)
        return kEnrollMemory;
    if (!FE_FillInSnapshot(e->frontEnd, saved)) {
        DVKMem_Free(saved);
        return kEnrollFrontEndFailure;
    }
    // Scoring along a segmentation uses the current decoder when there is one, while the
    // alignments are made by decoder1.
    Decoder* scorer = e->currentDecoder != nullptr ? e->currentDecoder : e->decoder1;
    const bool allAligned = EnrollWord(kEnrollWordAllCandidatesAligned) != 0;
    const bool alongAlignment = EnrollWord(kEnrollWordScoreAlongFirst) != 0;
    const bool againstSilence = EnrollWord(kEnrollWordWarpAgainstSilence) != 0;
    int32_t outcome = kEnrollAccepted;
    Segmentation* first = nullptr;
    for (int32_t i = 0; i < 5; ++i) {
        if (!FE_RestoreFromSnapshot(e->frontEnd, n.warpSnapshots[i])) {
            outcome = kEnrollFrontEndFailure;
            break;
        }
        BrevitPriv_ReprocessKeptAudio(e);
        // With score 0 the replay still runs and the snapshots still advance, but warpScores is
        // left alone.
        if (score == 1 && BrevitPriv_LoadQueuedUtterance(e, e->listeningUtteranceId)) {
            Utterance* u = e->audioInput.queue.utteranceBuffer;
            int32_t value = 0;
            bool scored = true;
            Segmentation* own = nullptr;
            // With the three option words at 0, candidate 0 keeps its alignment score and
            // candidates 1 to 4 are scored along that same alignment.
            const bool aligns = i == 0 || allAligned;
            if (aligns) {
                Utterance_Rewind(u);
                if (Decoder_AlignTranscription(e->decoder1, n.wordIds, n.wordCount, u, &value, &own, 1) == 0) {
                    // A failed alignment marks the reading rejected but does not stop the loop, so
                    // the remaining candidates still replay the audio and update their snapshots.
                    outcome = kEnrollRejected;
                    scored = false;
                } else if (i == 0) {
                    first = own;
                }
            }
            // The others are scored along the first alignment, or every one
            // along its alignment when word 628 asks for it; against silence,
            // every one along its alignment or the first.
            const Segmentation* along = own != nullptr ? own : first;
            if (scored && againstSilence) {
                value = along != nullptr ? Decoder_ScoreSpeechAgainstSilence(scorer, along, u) : 0;
            } else if (scored && (!aligns || alongAlignment)) {
                value = 0;
                if (along != nullptr) {
                    Utterance_Rewind(u);
                    value = Decoder_ScoreSegmentation(scorer, along, u, 0, 0, nullptr, nullptr);
                }
            }
            if (scored)
                n.warpScores[i] = value;
        }
        // Each candidate carries its own normalisation to the next reading.
        if (!FE_FillInSnapshot(e->frontEnd, n.warpSnapshots[i])) {
            outcome = kEnrollFrontEndFailure;
            break;
        }
    }
    if (!FE_RestoreFromSnapshot(e->frontEnd, saved))
        outcome = kEnrollFrontEndFailure;
    DVKMem_Free(saved);
    return outcome;
}

int32_t BrevitPriv_EndWarpSearch(BrevitEngine* e, int32_t abandon)
{
    BrevitEnrollment& n = e->enrollment;
    // With the session closed or no stage set, nothing is touched, not even the buffers.
    if (!n.sessionActive || n.state == 0)
        return 0;
    if (abandon == 0) {
        if ((n.state != 3 && n.state != 4) || n.warpTotals == nullptr) {
            BrevitPriv_FreeWarpBuffers(e);
            return 0;
        }
        // The comparison is strict, so a tie goes to the earlier candidate. Totals of 900, 850,
        // 870, 850 and 990 choose index 1, warp -2; five equal totals choose warp 0.
        int32_t best = 0;
        for (int32_t i = 1; i < 5; ++i)
            if (n.warpTotals[i] < n.warpTotals[best])
                best = i;
        n.chosenWarp = kEnrollWarps[best];
        AM_SetWarpIndex(e->acousticModel0, n.chosenWarp);
        // Restoring the snapshot brings back the winner's warp with the normalisation it built up
        // over the readings. It has to happen before the buffers are freed.
        const int32_t result = FE_RestoreFromSnapshot(e->frontEnd, n.warpSnapshots[best]) ? 0 : 12;
        n.state = 5;
        n.stageCount = 0;
        BrevitPriv_FreeWarpBuffers(e);
        n.warpPending = 2;
        if (!n.continueToAdaptation)
            BrevitPriv_EnrollSetActive(e, 0);
        return result;
    }
    int32_t result = 0;
    if (n.warpPending != 0) {
        // The way back is the candidate with the starting warp: a start at -1 restores snapshot 2.
        // The model then takes the warp read from the restored front end, provided it had one set.
        const uint8_t* start = n.warpSnapshots[candidateOf(n.warpAtStart)];
        result = (start != nullptr && FE_RestoreFromSnapshot(e->frontEnd, start)) ? 0 : 1;
        if (AM_IsWarpIndexSet(e->acousticModel0))
            AM_SetWarpIndex(e->acousticModel0, FE_GetWarpIndex(e->frontEnd));
    }
    BrevitPriv_FreeWarpBuffers(e);
    n.stageCount = 0;
    n.warpPending = 0;
    // State 0 makes a following EndAdaptationStage take its early path, so nothing is adapted.
    n.state = 0;
    return result;
}
