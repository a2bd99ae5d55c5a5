// The aligner: a left-to-right chain of states run through a beamed Viterbi
// pass, one back-pointer bit per state and frame, traced back at the end.
#include "core/brevit/acoustic/segmenter.h"

#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_phones.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The score of a state no surviving path has reached. Start gives it to every state but the first,
// and ProcessFrame writes it back when the beam drops a state, so a state that re-enters the
// active window brings no old score with it.
constexpr int32_t kPruned = kAMNotComputed;

// Sums and thresholds are formed in 32 bits and held at the 16-bit ceiling,
// so a wide beam or a high score can never wrap into a winning path.
int16_t saturate(int32_t v)
{
    return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767));
}

// A request for 0 bytes is raised to 1, so a null result means a refused size or a failed
// allocation.
void* zeroed(int64_t bytes)
{
    if (bytes < 0 || bytes > 0xFFFFFFFFll)
        return nullptr;
    return DVKMem_Calloc(static_cast<uint32_t>(std::max<int64_t>(bytes, 1)));
}

// Frees what one run owns and clears every pointer into it, lastScore and currentRow included, so
// calling it again is harmless. The caller's state, position and duration arrays are left alone.
void releaseRun(Segmenter* seg)
{
    DVKMem_Free(seg->scores);
    DVKMem_Free(seg->backPointers);
    seg->scores = nullptr;
    seg->lastScore = nullptr;
    seg->backPointers = nullptr;
    seg->currentRow = nullptr;
}

// The first state of the silence model stands for silence throughout the chain; without such a
// model it is state 0.
uint16_t silenceState(const AM* am)
{
    int32_t n = 0;
    const uint16_t* states = AM_GetModelStates(am, am->silenceModelId, &n);
    return states != nullptr && n > 0 ? states[0] : 0;
}

// Appends states to the caller's arrays; false once they are full.
struct Builder {
    uint16_t* stateIds;
    int16_t* positions;
    uint16_t* phonemes;   // null on the phoneme path
    int32_t capacity;
    int32_t length = 0;

    bool put(uint16_t state, int16_t position, uint16_t phoneme)
    {
        // A refused state changes nothing, so length is always the number of entries really
        // written.
        if (length >= capacity)
            return false;
        stateIds[length] = state;
        positions[length] = position;
        if (phonemes != nullptr)
            phonemes[length] = phoneme;
        ++length;
        return true;
    }
};

// 1 built, 0 out of room, -1 a phoneme without a model.
int32_t expand(const AM* am, const uint16_t* phonemes, int32_t n, uint16_t left, uint16_t right,
               int16_t position, bool withPhonemes, Builder& out)
{
    for (int32_t i = 0; i < n; ++i) {
        // Inside the sequence the neighbours are the phonemes themselves; left and right serve
        // only at its two ends. Phonemes a b c with 0 at both ends give the triphones 0-a-b, a-b-c
        // and b-c-0.
        const uint16_t l = i > 0 ? phonemes[i - 1] : left;
        const uint16_t r = i + 1 < n ? phonemes[i + 1] : right;
        const uint16_t model = AM_GetTriphoneId(am, l, phonemes[i], r);
        if (model == kAMNoModel)
            return -1;
        int32_t count = 0;
        const uint16_t* states = AM_GetModelStates(am, model, &count);
        if (states == nullptr)
            return -1;
        // When room runs out midway, the states already appended stay in the caller's arrays;
        // Start then returns without using them.
        for (int32_t s = 0; s < count; ++s)
            if (!out.put(states[s], position, withPhonemes ? phonemes[i] : 0))
                return 0;
    }
    return 1;
}

// Treats the whole sequence as one word: every state, the silences included, gets position 0, and
// the outer contexts are 0.
int32_t buildFromPhonemes(const AM* am, const uint16_t* phonemes, int32_t n, bool withSilence, Builder& out)
{
    const uint16_t sil = silenceState(am);
    if (withSilence && !out.put(sil, 0, 0))
        return 0;
    const int32_t r = expand(am, phonemes, n, 0, 0, 0, false, out);
    if (r != 1)
        return r;
    if (withSilence && !out.put(sil, 0, 0))
        return 0;
    return 1;
}

// Builds the chain word by word with the same return codes as expand. Outer silences get position
// -1, so they belong to no word.
int32_t Segmenter_BuildFromProns(Segmenter* seg, int32_t crossWord, bool withSilence, int32_t wordCount,
                                 const uint16_t* pronIds, const uint8_t* flags, Builder& out)
{
    const AM* am = seg->am;
    if (seg->voc == nullptr)
        return -1;
    const int32_t most = Voc_GetMaxRecogPronunciationLength(seg->voc);
    // All pronunciations are fetched before any is expanded, because a word's right context is the
    // first phoneme of the word after it.
    std::vector<std::vector<uint16_t>> prons(static_cast<size_t>(wordCount));
    for (int32_t w = 0; w < wordCount; ++w) {
        std::vector<uint16_t> buffer(static_cast<size_t>(std::max(most, 0)) + 1, 0xFFFF);
        const int32_t n = Voc_GetRecogPronunciation(seg->voc, pronIds[w], buffer.data());
        if (n < 0)
            return -1;
        buffer.resize(static_cast<size_t>(std::min<int32_t>(n, most)));
        prons[static_cast<size_t>(w)] = std::move(buffer);
    }
    const uint16_t sil = silenceState(am);
    const auto flag = [&](int32_t w) { return flags != nullptr && flags[w] != 0; };
    if (withSilence && !out.put(sil, -1, 0))
        return 0;
    for (int32_t w = 0; w < wordCount; ++w) {
        const auto& p = prons[static_cast<size_t>(w)];
        uint16_t left = 0, right = 0;
        if (crossWord) {
            // A flag on a word puts silence after it, so neither that word nor the next sees the
            // other as context. Word edges without a neighbour, or beside an empty pronunciation,
            // keep context 0.
            if (w > 0 && !flag(w - 1) && !prons[static_cast<size_t>(w) - 1].empty())
                left = prons[static_cast<size_t>(w) - 1].back();
            if (w + 1 < wordCount && !flag(w) && !prons[static_cast<size_t>(w) + 1].empty())
                right = prons[static_cast<size_t>(w) + 1].front();
        }
        const int32_t r = expand(am, p.data(), static_cast<int32_t>(p.size()), left, right,
                                 static_cast<int16_t>(w), true, out);
        if (r != 1)
            return r;
        // This silence is counted to the word that follows it. A flag on the last word adds
        // nothing here; closing silence comes from withSilence alone.
        if (flag(w) && w + 1 < wordCount && !out.put(sil, static_cast<int16_t>(w + 1), 0))
            return 0;
    }
    if (withSilence && !out.put(sil, -1, 0))
        return 0;
    return 1;
}

uint8_t* row(const Segmenter* seg, int32_t i)
{
    // Multiplied as size_t, since states times bytes per row can pass 32 bits on a long utterance.
    return seg->backPointers + static_cast<size_t>(i) * static_cast<size_t>(seg->bytesPerRow);
}

// A state's cost on the frame: known, or scored.
int32_t stateCost(AM* am, const uint16_t* known, const int16_t* costs, int32_t count, uint16_t state)
{
    // The binary search needs the known ids in ascending order. With a count of 0 it finds nothing
    // and the model scores the state.
    const uint16_t* at = std::lower_bound(known, known + count, state);
    return at != known + count && *at == state ? costs[at - known] : AM_GetStateScoreUncached(am, state);
}

int32_t fail(Segmenter* seg)
{
    // Later frames are refused until a new Start. The run's buffers stay until Finish, Start or
    // Delete releases them.
    seg->state = 3;
    return 3;
}

} // namespace

Segmenter* Segmenter_Create(AM* am, Voc* voc, int32_t framePeriod)
{
    // The stable-frame target divides by the period.
    if (am == nullptr || framePeriod < 1)
        return nullptr;
    auto* seg = static_cast<Segmenter*>(DVKMem_Calloc(sizeof(Segmenter)));
    if (seg == nullptr)
        return nullptr;
    seg->am = am;
    seg->voc = voc;
    seg->framePeriod = framePeriod;
    return seg;
}

// The acoustic model and the vocabulary are only borrowed, so they are not freed here.
void Segmenter_Delete(Segmenter* seg)
{
    if (seg == nullptr)
        return;
    releaseRun(seg);
    DVKMem_Free(seg);
}

uint16_t* Segmenter_GetStateDurations(Segmenter* seg)
{
    return seg == nullptr ? nullptr : seg->durations;
}

// Builds or takes over the state chain and prepares the Viterbi pass. It returns 1 when frames can
// follow. On 0 the state field gives the reason: 0 when the caller's arrays were too small, 3 for
// other refusals. The caller's arrays are kept by pointer and must outlive the run.
int32_t Segmenter_Start(Segmenter* seg, int32_t maxFrames, int32_t crossWord, int32_t stableMs,
                        int32_t withSilence, int32_t preset, int32_t wordCount, const uint16_t* pronIds,
                        int32_t phonemeCount, uint16_t* phonemes, int32_t capacity, uint16_t* stateIds,
                        int16_t* wordPositions, uint16_t* durations, int32_t* stateCount,
                        const uint8_t* wordFlags)
{
    if (seg == nullptr)
        return 0;
    // A run still open is aborted first; its score and durations are not delivered.
    if (seg->state >= 1 && seg->state <= 6) {
        int32_t ignored = 0;
        Segmenter_Finish(seg, 1, &ignored);
    }
    releaseRun(seg);
    if (maxFrames <= 1) {
        seg->state = 3;
        return 0;
    }
    AM_ResetFrameState(seg->am);
    int32_t length = 0;
    // With preset the caller has already filled stateIds, and capacity is their exact number, not
    // just the room for them.
    if (preset) {
        length = capacity;
    } else {
        // On the phoneme path the phonemes array is the input, so the builder gets null and cannot
        // overwrite it while it is being read.
        Builder out{stateIds, wordPositions, pronIds != nullptr ? phonemes : nullptr, capacity};
        const int32_t r = pronIds != nullptr
                              ? Segmenter_BuildFromProns(seg, crossWord, withSilence != 0, wordCount, pronIds,
                                                         wordFlags, out)
                              : buildFromPhonemes(seg->am, phonemes, phonemeCount, withSilence != 0, out);
        if (r == 0) {
            seg->state = 0;
            return 0;
        }
        if (r < 0) {
            seg->state = 3;
            return 0;
        }
        length = out.length;
    }
    // Written before the length is checked, so the caller learns the chain's length even when it
    // is refused as too long.
    if (stateCount != nullptr)
        *stateCount = length;
    // A path moves on by at most one state per frame, so a chain longer than maxFrames could never
    // reach its end.
    if (length < 1 || length > maxFrames) {
        seg->state = 3;
        return 0;
    }
    // One bit per frame, rounded up to whole bytes: 10 frames take 2 bytes.
    const int32_t bytesPerRow = static_cast<int32_t>((static_cast<int64_t>(maxFrames) + 7) / 8);
    seg->scores = static_cast<int16_t*>(zeroed(2 * static_cast<int64_t>(length)));
    seg->backPointers = static_cast<uint8_t*>(zeroed(static_cast<int64_t>(length) * bytesPerRow));
    if (seg->scores == nullptr || seg->backPointers == nullptr) {
        releaseRun(seg);
        seg->state = 3;
        return 0;
    }
    seg->state = 1;
    seg->length = length;
    seg->stateIds = stateIds;
    seg->wordPositions = wordPositions;
    seg->durations = durations;
    // Only the first state is open, at score 0 from the zeroed buffer, so every path begins there.
    seg->lowestActive = seg->highestActive = 0;
    for (int32_t i = 1; i < length; ++i)
        seg->scores[i] = kPruned;
    seg->lastScore = seg->scores + length - 1;
    seg->endOnFinalSilence = withSilence != 0;
    seg->previousBest = 0;
    seg->offset = 0;
    seg->framesProcessed = 0;
    seg->bitByte = seg->bitIndex = 0;
    // Whole frames, rounded down: 300 ms at a period of 10 is 30 frames in a row.
    seg->stableTarget = stableMs / seg->framePeriod;
    seg->stableCounter = 0;
    seg->maxFrames = maxFrames;
    seg->bytesPerRow = bytesPerRow;
    seg->currentRow = seg->backPointers;
    return 1;
}

// Advances every active state by one frame. Returns 1 to go on, 2 when the final silence has been
// best for long enough, 3 on failure. After a 2 the run is still open and can take more frames or
// be finished.
int32_t Segmenter_ProcessFrame(Segmenter* seg, const uint8_t* frame, const int16_t* frameValue,
                               const AMScoringSet* set)
{
    if (seg == nullptr || seg->state != 1)
        return 3;
    const uint16_t* known = seg->knownStates;
    const int16_t* knownCosts = seg->knownCosts;
    const int32_t knownCount = known != nullptr && knownCosts != nullptr ? seg->knownCount : 0;
    // The fields are copied above and cleared here, before anything else can return, so these
    // costs cannot be applied to a later frame.
    Segmenter_SetKnownCosts(seg, nullptr, nullptr, 0);
    // Each row has bits for maxFrames frames only; one more could write past its end.
    if (seg->framesProcessed >= seg->maxFrames)
        return fail(seg);
    AM* am = seg->am;
    AM_NewFrame(am, frame, frameValue, set, seg->framesProcessed, 0);
    const int32_t previous = seg->previousBest;
    // The last frame's best is moved out of the scores into offset, which keeps the 16-bit scores
    // small. Costs of 50 and then 30 leave a score of 30 and an offset of 50, together 80.
    seg->offset += previous;
    const int32_t beam = static_cast<int32_t>(BrevitParam_Word(kBrevitParamPruneOffset) & 0xFFFF);
    const int32_t threshold = saturate(previous + beam);
    int32_t best = kPruned;
    int32_t highest = -1, lowest = -1;
    const uint8_t bit = static_cast<uint8_t>(1u << seg->bitIndex);
    // Runs from the highest state down so that scores[i - 1] and its row still hold the previous
    // frame's values. Going up, a path could cross several states in one frame.
    for (int32_t i = seg->highestActive; i >= seg->lowestActive; --i) {
        int16_t& s = seg->scores[i];
        // Entering from the state before must be strictly cheaper; on a tie the path stays where
        // it is.
        if (i > seg->lowestActive && seg->scores[i - 1] < s) {
            s = seg->scores[i - 1];
            seg->currentRow = row(seg, i);
            // The state takes over its predecessor's whole history, then marks this frame as the
            // one it was entered on. The copy has to come first or it would wipe that mark.
            std::memcpy(seg->currentRow, row(seg, i - 1), static_cast<size_t>(seg->bytesPerRow));
            seg->currentRow[seg->bitByte] |= bit;
        }
        // Tested before this frame's cost is added, so dropped states are never scored. With a
        // previous best of 50 and a beam of 200, a state at 260 is dropped.
        if (s > threshold) {
            s = kPruned;
            continue;
        }
        s = saturate(s - previous + stateCost(am, known, knownCosts, knownCount, seg->stateIds[i]));
        best = std::min<int32_t>(best, s);
        if (highest < 0)
            highest = i;
        lowest = i;
    }
    if (highest < 0)
        return fail(seg);
    // The window reaches one state past the highest survivor, so that state can be entered on the
    // next frame. Anything outside the window stands at kPruned.
    if (highest + 1 < seg->length)
        seg->highestActive = highest + 1;
    else
        seg->highestActive = highest;
    seg->lowestActive = lowest;
    if (++seg->bitIndex == 8) {
        seg->bitIndex = 0;
        ++seg->bitByte;
    }
    if (best == kPruned)
        return fail(seg);
    AM_EndFrame(am, 0, nullptr);
    seg->previousBest = best;
    ++seg->framesProcessed;
    int32_t result = 1;
    if (seg->endOnFinalSilence) {
        // Counts frames in a row on which the last state holds the best score; one frame without
        // it starts the count again.
        if (*seg->lastScore == best) {
            if (++seg->stableCounter >= seg->stableTarget)
                result = 2;
        } else {
            seg->stableCounter = 0;
        }
    }
    if (BrevitParam_Word(kBrevitParamCrcTracing) != 0)
        (void)Segmenter_ComputeCRC(seg);
    return result;
}

void Segmenter_SetKnownCosts(Segmenter* seg, const uint16_t* states, const int16_t* costs, int32_t count)
{
    if (seg == nullptr)
        return;
    seg->knownStates = states;
    seg->knownCosts = costs;
    seg->knownCount = count;
}

// Closes the run whatever its state, frees its buffers and returns to idle. The result is 0 when
// the end of the chain was reached, else 3, and then neither score nor durations are written. An
// abort gives the no-score value and leaves the durations alone.
int32_t Segmenter_Finish(Segmenter* seg, int32_t abort, int32_t* scoreOut)
{
    if (seg == nullptr)
        return 3;
    int32_t result = 3;
    if (seg->state == 1 && seg->scores != nullptr) {
        // The closing silence is optional: if the state before it is cheaper, the path ends there
        // instead.
        int32_t final = seg->length - 1;
        if (seg->endOnFinalSilence && final >= 1 && seg->scores[final - 1] < seg->scores[final])
            final -= 1;
        if (seg->scores[final] != kPruned) {
            if (abort) {
                if (scoreOut != nullptr)
                    *scoreOut = kSegmentationNoScore;
            } else {
                const uint8_t* r = row(seg, final);
                int32_t start = 0, k = 0;
                // Each set bit is the frame on which the path entered its next state, and so
                // closes the one before. Bits at frames 3 and 7 of 10 give durations 3, 4 and 3,
                // the last written after the loop.
                for (int32_t f = 0; f < seg->framesProcessed; ++f)
                    if ((r[f / 8] >> (f % 8)) & 1) {
                        if (seg->durations != nullptr)
                            seg->durations[k] = static_cast<uint16_t>(f - start);
                        ++k;
                        start = f;
                    }
                if (seg->durations != nullptr) {
                    seg->durations[k] = static_cast<uint16_t>(seg->framesProcessed - start);
                    // The skipped closing silence still has its place in the array, so it is given
                    // 0 frames.
                    if (final < seg->length - 1)
                        seg->durations[k + 1] = 0;
                }
                // The offset puts back what ProcessFrame took out frame by frame, giving the cost
                // of the whole path.
                if (scoreOut != nullptr)
                    *scoreOut = seg->scores[final] + seg->offset;
            }
            result = 0;
        }
    }
    releaseRun(seg);
    seg->state = 0;
    return result;
}

// Scores one frame as non-speech without moving the alignment: no state score changes and the
// frame counter is not advanced.
int32_t Segmenter_ScoreFrame(Segmenter* seg, const uint8_t* frame, const int16_t* frameValue,
                             const AMScoringSet* set)
{
    if (seg == nullptr)
        return kAMNotComputed;
    AM_NewFrame(seg->am, frame, frameValue, set, seg->framesProcessed, 0);
    const int32_t score = AM_GetNonSpeechScore(seg->am, nullptr);
    AM_EndFrame(seg->am, 0, nullptr);
    return score;
}

// Covers the progress and the live scores but not the back-pointers. Once the scores are released,
// only the plain fields are hashed.
uint32_t Segmenter_ComputeCRC(const Segmenter* seg)
{
    uint32_t crc = 0xFFFFFFFFu;
    if (seg == nullptr)
        return crc;
    crc = DVKCrc_AddInt(static_cast<uint32_t>(seg->state), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(seg->framesProcessed), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(seg->length), crc);
    crc = DVKCrc_AddPair(static_cast<uint32_t>(seg->lowestActive), static_cast<uint32_t>(seg->highestActive), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(seg->previousBest), crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(seg->offset), crc);
    if (seg->scores != nullptr)
        crc = DVKCrc_AddArray(seg->scores, 2, seg->length, crc);
    return crc;
}
