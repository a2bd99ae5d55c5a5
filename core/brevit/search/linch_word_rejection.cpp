#include "core/brevit/search/linch_word_rejection.h"

#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/linch_choice.h"
#include "core/brevit/search/linch_decoder.h"
#include "core/brevit/search/linch_results.h"
#include "core/brevit/search/linch_search.h"
#include "core/brevit/search/result_graph.h"

#include <algorithm>
#include <climits>

namespace {

// A frame is a speech frame when the loop's best state (with the
// allowance) beat silence.
constexpr int32_t kFields = kLinChWordTraceFields;
constexpr int32_t kFirstCapacity = 512;

int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

bool grow(LinChDecoder* d)
{
    const int64_t frames = d->wordTraceCapacity == 0 ? kFirstCapacity : int64_t{d->wordTraceCapacity} * 2;
    const int64_t bytes = frames * kFields * static_cast<int64_t>(sizeof(int32_t));
    if (bytes > UINT32_MAX)
        return false;
    auto* grown = static_cast<int32_t*>(DVKMem_Realloc(d->wordTrace, static_cast<uint32_t>(bytes)));
    if (grown == nullptr)
        return false;
    d->wordTrace = grown;
    d->wordTraceCapacity = static_cast<int32_t>(frames);
    return true;
}

// The running costs up to and with frame f; frame -1 is the start.
int32_t at(const int32_t* trace, int32_t f, int32_t field) { return f < 0 ? 0 : trace[f * kFields + field]; }

// The ordered loop's running cost to this frame (0 when it is off); false
// when it could not be built, and the word tests are then not made.
bool orderedLoopStep(LinChDecoder* d, int32_t* running)
{
    *running = 0;
    if (word(kBrevitParamOrderedWordLoopRejectionBase) == 0)
        return true;
    PhoneLoop& loop = d->phoneLoop;
    if (loop.model != d->base.model && !PhoneLoop_Build(&loop, d->base.model))
        return false;
    if (d->wordTraceCount == 0)
        PhoneLoop_Reset(&loop);
    *running = static_cast<int32_t>(PhoneLoop_Step(&loop, d->base.model, word(kBrevitParamOrderedLoopChangeCost),
                                                   word(kBrevitParamOrderedLoopCeiling)));
    return true;
}

} // namespace

void LinChWordRejection_Reset(LinChDecoder* d)
{
    d->wordTraceCount = 0;
    d->wordTraceBroken = 0;
}

void LinChWordRejection_RecordFrame(LinChDecoder* d, int32_t frameBest)
{
    if (d->wordTraceBroken)
        return;
    // A frame the search skipped leaves a gap the words cannot be weighed
    // across.
    if (d->frameIndex != d->wordTraceCount || (d->wordTraceCount >= d->wordTraceCapacity && !grow(d))) {
        d->wordTraceBroken = 1;
        return;
    }
    int32_t* row = d->wordTrace + d->wordTraceCount * kFields;
    row[0] = frameBest;
    row[1] = d->base.loopScore;
    row[2] = d->base.rejectionScore;
    // The loop's frame cost is the lower of its best state (with the
    // allowance) and silence's.
    const int32_t silence = AM_GetStateScoreUncached(d->base.model, d->base.model->silenceStateId);
    const int32_t before = d->wordTraceCount - 1;
    row[3] = at(d->wordTrace, before, 3) + (d->base.loopScore - at(d->wordTrace, before, 1) < silence ? 1 : 0);
    if (!orderedLoopStep(d, &row[4])) {
        d->wordTraceBroken = 1;
        return;
    }
    ++d->wordTraceCount;
}

void LinChWordRejection_Free(LinChDecoder* d)
{
    DVKMem_Free(d->wordTrace);
    d->wordTrace = nullptr;
    d->wordTraceCapacity = 0;
    d->wordTraceCount = 0;
    PhoneLoop_Free(&d->phoneLoop);
}

int32_t LinChWordRejection_Weigh(LinChDecoder* d, LinChWordWeight* out, int32_t capacity)
{
    if (d->resultGraph == nullptr)
        return 0;
    uint32_t node = kResultGraphNone;
    int32_t total = kResultGraphNoScore;
    ResultGraph_GetBest(d->resultGraph, &node, &total);
    return LinChWordRejection_WeighFrom(d, node, total, out, capacity);
}

int32_t LinChWordRejection_WeighFrom(LinChDecoder* d, uint32_t node, int32_t total, LinChWordWeight* out,
                                     int32_t capacity)
{
    if (d->wordTraceBroken || d->wordTraceCount < 1 || d->resultGraph == nullptr)
        return 0;
    if (node == kResultGraphNone || total >= kResultGraphNoScore)
        return 0;
    // The simple word-end step scores an end with the word penalty a next
    // word would pay; no word follows the last one.
    if (d->makeNewWordList == LinChDecoderNoTimes_MakeNewWordListSimple)
        total -= d->wordPenalty;
    // The path's nodes, last word first.
    const ResultGraphNode* nodes[kLinChWordWeights];
    int32_t n = 0;
    for (uint32_t at = node; at != kResultGraphNone; at = nodes[n - 1]->parent) {
        if (n == kLinChWordWeights || n == capacity)
            return 0;
        nodes[n++] = ResultGraph_Node(d->resultGraph, at);
    }
    LinChPathWord path[kLinChWordWeights];
    for (int32_t i = 0; i < n; ++i) {
        const ResultGraphNode& w = *nodes[n - 1 - i];
        const uint16_t* models = nullptr;
        path[i] = LinChPathWord{w.word, w.score, w.endFrame,
                                static_cast<int16_t>(std::clamp<int32_t>(LinChDecoder_PronModels(d, w.word, &models), 0,
                                                                         INT16_MAX))};
    }
    return LinChWordRejection_WeighPath(path, n, total, d->wordTrace, d->wordTraceCount, d->wordPenalty, out);
}

int32_t LinChWordRejection_WeighPath(const LinChPathWord* path, int32_t n, int32_t total, const int32_t* trace,
                                     int32_t frames, int32_t wordPenalty, LinChWordWeight* out)
{
    if (n < 1 || frames < 1)
        return 0;
    const int32_t last = frames - 1;
    int32_t before = -1;
    int32_t costBefore = 0;
    for (int32_t i = 0; i < n; ++i) {
        const LinChPathWord& w = path[i];
        LinChWordWeight& o = out[i];
        o.pron = w.pron;
        o.phones = w.phones;
        o.firstFrame = static_cast<int16_t>(before + 1);
        // The last word runs to the utterance's end, its pause and ending
        // score included; any other ends where its node was best. A node
        // merges its word's ends over many frames and keeps the best, which
        // can lie at or past where the path left the word (the pause of the
        // word outlived it), and the search keeps no time of its own for the
        // path's step out of a node. Such a word has no frames of its own:
        // its cost stays with the word after it, weighed with it.
        const bool ended = i == n - 1 || (w.endFrame > before && w.endFrame < last);
        if (!ended) {
            o.lastFrame = static_cast<int16_t>(before);
            o.cost = -(i > 0 ? wordPenalty : 0);
            o.loop = o.garbage = o.speechFrames = o.ordered = 0;
            continue;
        }
        const int32_t end = i == n - 1 ? last : w.endFrame;
        const int32_t cost = i == n - 1 ? total : w.score + at(trace, end, 0);
        o.lastFrame = static_cast<int16_t>(end);
        o.cost = cost - costBefore - (i > 0 ? wordPenalty : 0);
        o.loop = at(trace, end, 1) - at(trace, before, 1);
        o.garbage = at(trace, end, 2) - at(trace, before, 2);
        o.speechFrames = at(trace, end, 3) - at(trace, before, 3);
        o.ordered = at(trace, end, 4) - at(trace, before, 4);
        before = end;
        costBefore = cost;
    }
    return n;
}

namespace {

// A word weighed with the word after it: a short one, or one without
// frames of its own.
bool joinsNext(const LinChWordWeight& w, int32_t minPhones)
{
    return w.phones < minPhones || w.lastFrame < w.firstFrame;
}

// The last word of the group that starts at first: words that join the next
// up to and with one that does not, and such words at the end with it.
int32_t groupEnd(const LinChWordWeight* weights, int32_t n, int32_t minPhones, int32_t first)
{
    int32_t last = first;
    while (last < n - 1 && joinsNext(weights[last], minPhones))
        ++last;
    int32_t tail = last + 1;
    while (tail < n && joinsNext(weights[tail], minPhones))
        ++tail;
    return tail == n ? n - 1 : last;
}

// The group's cost over a competitor's (the free loop's by default).
int64_t groupMargin(const LinChWordWeight* weights, int32_t first, int32_t last,
                    int32_t LinChWordWeight::*rival = &LinChWordWeight::loop)
{
    int64_t m = 0;
    for (int32_t i = first; i <= last; ++i)
        m += int64_t{weights[i].cost} - weights[i].*rival;
    return m;
}

int32_t worstAgainst(const LinChWordWeight* weights, int32_t n, int32_t minPhones, int32_t LinChWordWeight::*rival,
                     int64_t* margin, int32_t* place)
{
    *margin = INT64_MIN;
    *place = -1;
    for (int32_t first = 0; first < n;) {
        const int32_t last = groupEnd(weights, n, minPhones, first);
        const int64_t m = groupMargin(weights, first, last, rival);
        if (m > *margin) {
            *margin = m;
            *place = first;
        }
        first = last + 1;
    }
    return n > 0 ? 1 : 0;
}

// f over the best choice's weights and the word test's grouping.
template <typename F>
auto overBestChoice(Decoder* decoder, F f)
{
    LinChWordWeight weights[kLinChWordWeights];
    const int32_t n = LinChWordRejection_Weigh(LinChDecoder_Of(decoder), weights, kLinChWordWeights);
    return f(weights, n, word(kBrevitParamWordLoopMinPhones));
}

} // namespace

int32_t LinChWordRejection_WorstOf(const LinChWordWeight* weights, int32_t n, int32_t minPhones, int64_t* margin,
                                   int32_t* place)
{
    return worstAgainst(weights, n, minPhones, &LinChWordWeight::loop, margin, place);
}

int32_t LinChWordRejection_WorstOrderedOf(const LinChWordWeight* weights, int32_t n, int32_t minPhones,
                                          int64_t* margin, int32_t* place)
{
    return worstAgainst(weights, n, minPhones, &LinChWordWeight::ordered, margin, place);
}

int64_t LinChWordRejection_WorstPerFrameOf(const LinChWordWeight* weights, int32_t n, int32_t minPhones)
{
    int64_t worst = INT64_MIN;
    for (int32_t first = 0; first < n;) {
        const int32_t last = groupEnd(weights, n, minPhones, first);
        const int64_t m = groupMargin(weights, first, last);
        const int64_t frames = std::max<int64_t>(int64_t{weights[last].lastFrame} - weights[first].firstFrame + 1, 1);
        worst = std::max(worst, 100 * m / frames);
        first = last + 1;
    }
    return worst;
}

int64_t LinChWordRejection_WorstPerFrame(Decoder* decoder)
{
    return overBestChoice(decoder, LinChWordRejection_WorstPerFrameOf);
}

int32_t LinChWordRejection_MostStretchedOf(const LinChWordWeight* weights, int32_t n, int32_t minPhones)
{
    int32_t most = 0;
    for (int32_t first = 0; first < n;) {
        const int32_t last = groupEnd(weights, n, minPhones, first);
        int64_t frames = 0, phones = 0;
        for (int32_t i = first; i <= last; ++i) {
            frames += weights[i].speechFrames;
            phones += weights[i].phones;
        }
        most = std::max<int32_t>(most, static_cast<int32_t>(std::min<int64_t>(100 * frames / std::max<int64_t>(phones, 1),
                                                                              INT32_MAX)));
        first = last + 1;
    }
    return most;
}

int32_t LinChWordRejection_MostStretched(Decoder* decoder)
{
    return overBestChoice(decoder, LinChWordRejection_MostStretchedOf);
}

int32_t LinChWordRejection_WorstMargin(Decoder* decoder, int64_t* margin, int32_t* place)
{
    return overBestChoice(decoder, [&](const LinChWordWeight* weights, int32_t n, int32_t minPhones) {
        return LinChWordRejection_WorstOf(weights, n, minPhones, margin, place);
    });
}

int32_t LinChWordRejection_WorstOrdered(Decoder* decoder, int64_t* margin)
{
    int32_t place = 0;
    return overBestChoice(decoder, [&](const LinChWordWeight* weights, int32_t n, int32_t minPhones) {
        return LinChWordRejection_WorstOrderedOf(weights, n, minPhones, margin, &place);
    });
}

namespace {

// A reading of a known text (adaptation, enrollment) has no other words a
// word of it could have been forced to stand in for.
bool wordTestsOn(Decoder* decoder)
{
    return decoder->rejectionOn && word(kBrevitParamLoopRejection) != 0 &&
           LinChDecoder_Of(decoder)->transcriptionOnly == 0;
}

// The word tests over one path's weights.
int32_t wordsRejected(const Decoder* decoder, const LinChWordWeight* weights, int32_t n)
{
    const int32_t minPhones = word(kBrevitParamWordLoopMinPhones);
    // Sound that is no speech of the grammar's (babble) heard as a command
    // stretches a word over far more speech than its phones could take.
    const int32_t stretch = word(kBrevitParamWordStretchLimit);
    if (stretch != 0 && LinChWordRejection_MostStretchedOf(weights, n, minPhones) > stretch)
        return 1;
    // A word squeezed onto a few frames (on silence, or on part of the next
    // word: "go" in "home" heard as "go home") costs little over the loop
    // in all, but much a frame.
    if (decoder->wordFrameLoopThreshold != kDecoderLoopOff &&
        LinChWordRejection_WorstPerFrameOf(weights, n, minPhones) > decoder->wordFrameLoopThreshold)
        return 1;
    int64_t ordered = 0;
    int32_t place = 0;
    if (decoder->orderedWordLoopThreshold != kDecoderLoopOff &&
        LinChWordRejection_WorstOrderedOf(weights, n, minPhones, &ordered, &place) &&
        ordered > decoder->orderedWordLoopThreshold)
        return 1;
    if (decoder->wordLoopThreshold == kDecoderLoopOff)
        return 0;
    int64_t margin = 0;
    if (LinChWordRejection_WorstOf(weights, n, minPhones, &margin, &place) == 0)
        return 0;
    return margin > decoder->wordLoopThreshold ? 1 : 0;
}

} // namespace

int32_t LinChWordRejection_IsRejected(Decoder* decoder)
{
    if (!wordTestsOn(decoder))
        return 0;
    int32_t score = 0;
    int32_t nonAcoustic = 0;
    if (Decoder_BestChoiceScores(decoder, &score, &nonAcoustic) && Decoder_IsRejectedPerFrame(decoder, score, nonAcoustic))
        return 1;
    LinChWordWeight weights[kLinChWordWeights];
    const int32_t n = LinChWordRejection_Weigh(LinChDecoder_Of(decoder), weights, kLinChWordWeights);
    return wordsRejected(decoder, weights, n);
}

int32_t LinChWordRejection_WeighChoice(Decoder* decoder, int32_t score, const uint32_t* words,
                                       const uint16_t* endFrames, int32_t wordCount, LinChWordWeight* out,
                                       int32_t capacity, int32_t* weighed)
{
    *weighed = 0;
    if (decoder == nullptr || decoder->kind != kDecoderKindLinearChain || words == nullptr || endFrames == nullptr)
        return 0;
    LinChDecoder* d = LinChDecoder_Of(decoder);
    // The engine's copy of a choice keeps its score, words and their end
    // frames; the decoder's record of it keeps where its path ends.
    for (int32_t k = 0; k < d->numChoices && d->choices != nullptr; ++k) {
        const LinChChoice& c = d->choices[k];
        if (c.score != score || c.wordCount != wordCount || c.endNode < 0)
            continue;
        bool same = true;
        for (int32_t i = 0; i < wordCount && same; ++i)
            same = static_cast<uint16_t>(c.endFrames[i]) == endFrames[i] &&
                   Voc_PronIdToVocId(decoder->vocabulary, c.words[i]) == words[i];
        if (!same)
            continue;
        // A choice's score holds no penalty for a word after its last,
        // where the simple word-end step's registered end does.
        int32_t total = c.score;
        if (d->makeNewWordList == LinChDecoderNoTimes_MakeNewWordListSimple)
            total += d->wordPenalty;
        *weighed = LinChWordRejection_WeighFrom(d, static_cast<uint32_t>(c.endNode), total, out, capacity);
        return 1;
    }
    return 0;
}

int32_t LinChWordRejection_IsChoiceRejected(Decoder* decoder, int32_t score, const uint32_t* words,
                                            const uint16_t* endFrames, int32_t wordCount)
{
    if (!wordTestsOn(decoder))
        return 0;
    LinChWordWeight weights[kLinChWordWeights];
    int32_t n = 0;
    if (!LinChWordRejection_WeighChoice(decoder, score, words, endFrames, wordCount, weights, kLinChWordWeights, &n))
        return 0;
    return wordsRejected(decoder, weights, n);
}

int32_t Decoder_IsChoiceRejectedByWords(Decoder* decoder, int32_t score, const uint32_t* words,
                                        const uint16_t* endFrames, int32_t wordCount)
{
    // The choices' records are the linear-chain search's own: a record of
    // another kind (or one that only carries its kind number) has none.
    const bool linearChain = decoder->getChoicesAndScores == LinChDecoderNoTimes_GetChoicesAndScores;
    return linearChain ? LinChWordRejection_IsChoiceRejected(decoder, score, words, endFrames, wordCount) : 0;
}
