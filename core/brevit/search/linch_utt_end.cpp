// The end of an utterance: the second end-pointer's rule, the front end's
// final-silence question, extending the final silence while garbage wins,
// per-constraint best costs for the garbage report, and closing the
// utterance with the grammars' ending scores.
#include "core/brevit/lexicon/lex_tree.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/linch_decoder_parts.h"
#include "core/brevit/search/linch_search.h"
#include "core/brevit/search/linch_word_rejection.h"
#include "core/brevit/search/result_graph.h"
#include "core/brevit/search/search_framework_calls.h"

#include <algorithm>

namespace {

int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

int32_t constraintOf(uint32_t high) { return static_cast<int32_t>((high >> 21) & 0x3FFu); }

bool constraintMode(int32_t mode) { return mode == 3 || mode == 5 || mode == 11; }

Constraint* constraintOfRecord(LinChDecoder* d, const LinChHyp* r)
{
    const int32_t k = constraintOf(r->activeIdHigh);
    return k < d->numConstraints ? d->constraints[k] : nullptr;
}

// Live records, terminator excluded; the list sits at the top after a frame.
template <typename F>
void forEachLive(LinChDecoder* d, F f)
{
    const int32_t start = LinChDecoder_ListStart(d);
    for (int32_t i = start; i + 1 < start + d->hypCount; ++i)
        if (!f(LinChDecoder_HypAt(d, i)))
            return;
}

bool isPause(LinChDecoder* d, const LinChHyp* r)
{
    const uint16_t* models = nullptr;
    return r->phone == LinChDecoder_PronModels(d, r->pron, &models);
}

// The position a live record may end the utterance from; false when none.
bool endPosition(LinChDecoder* d, const LinChHyp* r, uint32_t* low, uint32_t* high)
{
    if (r->pron <= d->numVocEntries) {
        if (!isPause(d, r) || (r->activeIdHigh & kLinChFinalBit) == 0)
            return false;
        *low = r->activeIdLow;
        *high = r->activeIdHigh & ~kLinChFinalBit;
        return true;
    }
    const int32_t t = r->pron - d->numVocEntries - 1;
    if (t < 0 || t >= d->numTrees || d->trees == nullptr || d->trees[t] == nullptr)
        return false;
    const LexArc* arcs = LexTree_GetArcs(d->trees[t], 0);
    const uint32_t arc = r->activeIdLow & 0x3FFFFFFu;
    if (arcs == nullptr || (arcs[arc].model & 0x8000u) == 0)
        return false;
    const int32_t k = d->treeWords[t];
    int32_t member = 0, count = 0, final = 0;
    Constraint_GetMemberStartsWithPronId(d->constraints[k], static_cast<uint32_t>(d->treeIds[t]), arcs[arc].next,
                                         &member, &count, &final);
    if (final == 0)
        return false;
    const ActiveId at = ActiveId_Make(k, static_cast<uint32_t>(d->treeIds[t]), static_cast<uint32_t>(member), 0);
    *low = ActiveId_Low(at);
    *high = ActiveId_High(at);
    return true;
}

int32_t rightContextScore(LinChDecoder* d, uint16_t pron)
{
    const uint16_t ending = Voc_GetActiveIdFromPronId(d->base.vocabulary, pron, nullptr);
    return Voc_ScoreNGram(d->base.vocabulary, &ending, 1, d->base.rightIds[0]);
}

// A frame registers a finished path only from a final word's pause, and only
// within the word-end limit of its best hypothesis, which may be a word still
// unfinished when the audio runs out. Neither word will go on: the best path
// alive at the end whose final word is complete (in its last state or its
// pause), scored as a frame's word end scores it, is the result unless the
// last frame registered a better one. A model set
// whose silence does not cover the speaker's trailing noise keeps the path in
// the word's last phone; it is no less complete.
void registerLiveFinalPath(LinChDecoder* d)
{
    uint32_t registered = kResultGraphNone;
    int32_t registeredScore = kResultGraphNoScore;
    ResultGraph_GetBest(d->resultGraph, &registered, &registeredScore);
    const bool simple = d->makeNewWordList == LinChDecoderNoTimes_MakeNewWordListSimple;
    const LinChHyp* best = nullptr;
    int32_t bestScore = 0;
    bool bestPause = false;
    forEachLive(d, [&](const LinChHyp* r) {
        const uint16_t* models = nullptr;
        const bool final = d->mode == 2 || (r->activeIdHigh & kLinChFinalBit) != 0;
        if (r->pron > d->numVocEntries || !final)
            return true;
        const int32_t n = LinChDecoder_PronModels(d, r->pron, &models);
        const bool pause = r->phone >= n;
        const int16_t endCost = pause ? r->cost[0] : r->cost[LinChDecoder_LastState(d, r)];
        if ((!pause && r->phone + 1 != n) || endCost >= kLinChDeadCost)
            return true;
        int32_t score = int32_t{endCost} + d->normaliserSum;
        if (constraintMode(d->mode))
            score += Constraint_GetTransitionScore(d->constraints, d->numConstraints, r->activeIdLow, r->activeIdHigh);
        if (simple)
            score += d->wordPenalty;
        else if (d->base.rightIds[0] < kLinChNoPron)
            score += rightContextScore(d, r->pron);
        if (best == nullptr || score < bestScore) {
            best = r;
            bestScore = score;
            bestPause = pause;
        }
        return true;
    });
    if (best == nullptr || (registered != kResultGraphNone && registeredScore <= bestScore))
        return;
    const int32_t last = bestPause ? 0 : LinChDecoder_LastState(d, best);
    const uint32_t node = LinChDecoder_AddNode(
        d, best->ref[last] < 0 ? kResultGraphNone : static_cast<uint32_t>(best->ref[last]), best->pron,
        best->activeIdLow, best->activeIdHigh, bestPause ? 1 : 0,
        LinChDecoder_CostOf(int32_t{best->cost[last]} - d->bestCost), static_cast<int16_t>(d->frameIndex - 1));
    if (node != kResultGraphNone && ResultGraph_GetOverflow(d->resultGraph) == 0)
        ResultGraph_UpdateBest(d->resultGraph, node, bestScore);
}

} // namespace

int32_t LinChDecoderNoTimes_AnyHypCanContinue(LinChDecoder* d)
{
    int32_t any = 0;
    forEachLive(d, [&](const LinChHyp* r) {
        Constraint* con = constraintOfRecord(d, r);
        const uint32_t state = (r->activeIdHigh >> 3) & 0x3FFFFu;
        if (con == nullptr || Constraint_GetType(con) != kConstraintTypeClassPair ||
            ClassPairConstraint_HasTransitions(con, state) != 0)
            any = 1;
        return any == 0;
    });
    return any;
}

int32_t LinChDecoderNoTimes_AllAtMemberEnd(LinChDecoder* d)
{
    int32_t all = 1;
    forEachLive(d, [&](const LinChHyp* r) {
        Constraint* con = constraintOfRecord(d, r);
        ClassManager* manager = con != nullptr ? Constraint_FindClassPair(&con, 1) : nullptr;
        const ActiveId at = ActiveId_FromWords(r->activeIdHigh & ~kLinChFinalBit, r->activeIdLow);
        int32_t length = 0;
        if (manager == nullptr ||
            ClassManager_GetMemberLength(manager, ActiveId_GetState(at), static_cast<int32_t>(ActiveId_GetMember(at)),
                                         &length) == 0 ||
            static_cast<int32_t>(ActiveId_GetSubPosition(at)) != length - 1)
            all = 0;
        return all != 0;
    });
    return all;
}

int32_t LinChDecoderNoTimes_SecondEndAccepted(LinChDecoder* d)
{
    uint32_t node = kResultGraphNone;
    int32_t score = kResultGraphNoScore;
    ResultGraph_GetBest(d->resultGraph, &node, &score);
    if (node == kResultGraphNone || score != d->bestCost + d->normaliserSum)
        return 0;
    if (d->secondEndOption == 0)
        return 1;
    return d->silenceHyp.cost[0] == kLinChDeadCost && LinChDecoderNoTimes_AnyHypCanContinue(d) == 0 &&
                   LinChDecoderNoTimes_AllAtMemberEnd(d) == 1
               ? 1
               : 0;
}

int32_t LinChDecoderNoTimes_NextWordBeatsPause(LinChDecoder* d, const LinChHyp* pause)
{
    // A word begun straight after the pause's own word paid the word penalty
    // at its start, which the pause never pays: weighed without it, the two
    // differ by what was heard since the word ended. Only after the
    // utterance's first word, a command the grammar may end on but almost
    // always goes on from ("call" before a name); after later words a phrase
    // is as likely to end, and a word that fits the fading end of the last
    // one would hold the end back. Where words may also start from a pause,
    // one begun in the silence shares the ended word's history: none there.
    if (d->wordPenalty <= 0 || d->allowPauseStart != 0 || pause->ref[0] >= 0)
        return 0;
    const int32_t limit = int32_t{pause->cost[0]} + d->wordPenalty;
    int32_t beaten = 0;
    forEachLive(d, [&](const LinChHyp* r) {
        if (r->best >= limit || isPause(d, r))
            return true;
        const int32_t ref = r->cost[0] == r->best ? r->ref[0] : r->ref[1];
        if (ref < 0 || ref >= d->resultGraph->count)
            return true;
        // The node a word started straight after the first word carries.
        const ResultGraphNode* start = ResultGraph_Node(d->resultGraph, static_cast<uint32_t>(ref));
        beaten = start->word == pause->pron && start->parent == kResultGraphNone ? 1 : 0;
        return beaten == 0;
    });
    return beaten;
}

void LinChDecoderNoTimes_MarkNearBestConstraints(LinChDecoder* d, uint8_t* flags)
{
    const int32_t limit = d->bestCost + word(kBrevitParamConstraintRecordBeam);
    const bool all = word(kBrevitParamAllConstraintRecords) != 0;
    forEachLive(d, [&](const LinChHyp* r) {
        const int32_t k = constraintOf(r->activeIdHigh);
        if (r->best <= limit && (all || r->pron == d->garbagePron || r->model == 0) && k < d->numConstraints)
            flags[k] = 1;
        return true;
    });
}

int32_t LinChDecoderNoTimes_FESeenFinalSilence(Decoder* decoder, int32_t extraFrames)
{
    LinChDecoder* d = LinChDecoder_Of(decoder);
    if (d->state != kDecoderStateRunning)
        return d->state;
    int32_t r = UttDet_CheckFinalSilence(&d->endPointer, extraFrames, 0);
    r = r == kUttDetEndFound && ResultGraph_HasBest(d->resultGraph) != 0 ? kDecoderStateFinished
                                                                          : kDecoderStateRunning;
    if (d->secondEndPointerOn && r != kDecoderStateFinished &&
        UttDet_CheckFinalSilence(&d->endPointer2, extraFrames, 0) == kUttDetEndFound)
        return LinChDecoderNoTimes_SecondEndAccepted(d) != 0 ? kDecoderStateFinished : d->state;
    return r;
}

int32_t LinChDecoderNoTimes_ExtendFinalSilence(Decoder* decoder, int32_t, const uint8_t* constraintFlags,
                                               int32_t extraFrames, int32_t frameLimit)
{
    LinChDecoder* d = LinChDecoder_Of(decoder);
    int32_t alive = d->silenceHyp.cost[0] != kLinChDeadCost ? 1 : 0;
    const int32_t start = LinChDecoder_ListStart(d);
    for (int32_t i = start; i + 1 < start + d->hypCount; ++i) {
        const LinChHyp* r = LinChDecoder_HypAt(d, i);
        if (r->pron > d->numVocEntries)
            break;
        const int32_t k = constraintOf(r->activeIdHigh);
        if (constraintFlags == nullptr || k >= d->numConstraints || constraintFlags[k] == 0 || r->best > 16383)
            continue;
        alive = 1;
        if (Constraint_IsGarbageState(d->constraints[k], k, r->activeIdLow, r->activeIdHigh) != 0) {
            UttDet_SetExtraSilenceFrames(&d->endPointer, extraFrames);
            return 1;
        }
    }
    UttDet_SetExtraSilenceFrames(&d->endPointer, 0);
    return frameLimit > d->frameIndex ? alive : 0;
}

int32_t LinChDecoderNoTimes_ExtendFinalSilenceSlot(Decoder* decoder)
{
    return LinChDecoderNoTimes_ExtendFinalSilence(decoder, 0, nullptr, 0, 0);
}

int32_t LinChDecoderNoTimes_GetBestConstraintScores(Decoder* decoder, int32_t numEntries, int32_t* garbageCosts,
                                                    int32_t* otherCosts, int32_t* silenceCost)
{
    LinChDecoder* d = LinChDecoder_Of(decoder);
    if (!constraintMode(d->mode))
        return 0;
    std::fill(garbageCosts, garbageCosts + std::max(numEntries, 0), kLinChDeadCost);
    std::fill(otherCosts, otherCosts + std::max(numEntries, 0), kLinChDeadCost);
    *silenceCost = d->silenceHyp.cost[0];
    forEachLive(d, [&](const LinChHyp* r) {
        const int32_t k = constraintOf(r->activeIdHigh);
        if (k >= numEntries)
            return true;
        const bool garbage = r->pron <= d->numVocEntries && k < d->numConstraints &&
                             Constraint_IsGarbageState(d->constraints[k], k, r->activeIdLow, r->activeIdHigh) != 0;
        int32_t& slot = garbage ? garbageCosts[k] : otherCosts[k];
        slot = std::min<int32_t>(slot, r->best);
        return true;
    });
    return 1;
}

int32_t LinChDecoderNoTimes_GetBestConstraintScoresSlot(Decoder* decoder, int32_t count, int32_t* scores)
{
    if (scores == nullptr || count < 0)
        return 0;
    int32_t silence = 0;
    return LinChDecoderNoTimes_GetBestConstraintScores(decoder, count, scores, scores + count, &silence);
}

int32_t LinChDecoderNoTimes_UttFinish(Decoder* decoder, Utterance*)
{
    LinChDecoder* d = LinChDecoder_Of(decoder);
    if (d->state != kDecoderStateFailed)
        registerLiveFinalPath(d);
    if (ResultGraph_HasBest(d->resultGraph) == 0)
        d->state = kDecoderStateFailed;
    if (constraintMode(d->mode) && d->state != kDecoderStateFailed) {
        d->state = kDecoderStateFinishedFast;
        const int32_t start = LinChDecoder_ListStart(d);
        for (int32_t i = start; i + 1 < start + d->hypCount; ++i) {
            LinChHyp* r = LinChDecoder_HypAt(d, i);
            uint32_t low = 0, high = 0;
            if (r->cost[0] == kLinChDeadCost || !endPosition(d, r, &low, &high))
                continue;
            r->cost[0] = LinChDecoder_CostOf(
                int32_t{r->cost[0]} + Constraint_GetTransitionScore(d->constraints, d->numConstraints, low, high));
        }
    }
    if (Decoder_IsRejected(decoder, decoder->rejectionThreshold) != 0 || LinChWordRejection_IsRejected(decoder) != 0)
        return Decoder_SetRejected(decoder);
    return 0;
}
