// Choices of the linear-chain decoder and the constraint copies behind them:
// the best path as one choice, checking and rewriting a word sequence, giving
// the caller's constraints and classes back to choices made over copies, and
// releasing the copies.
#include "core/brevit/search/linch_decoder.h"

#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/grammar.h"
#include "core/brevit/search/linch_choice.h"
#include "core/brevit/search/linch_recombine.h"
#include "core/brevit/search/result_graph.h"
#include "core/brevit/search/search_framework_calls.h"

#include <cstring>

namespace {

int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

// A class for which the manager gives no name counts as not blank-prefixed, so relabelling leaves
// its words alone.
bool blankPrefixed(const ClassManager* manager, uint32_t classId)
{
    const char* name = ClassManager_GetClassName(manager, classId);
    return name != nullptr && ClassManager_IsBlankPrefixedName(name) != 0;
}

// The choice's own class-pair constraint decides; otherwise the search falls back on the active
// list. The result can be null, and the relabelling then skips the choice.
ClassManager* managerOf(LinChDecoder* d, const LinChChoice& choice)
{
    if (choice.constraint != nullptr && Constraint_GetType(choice.constraint) == kConstraintTypeClassPair)
        return choice.constraint->classManager;
    return Constraint_FindClassPair(d->constraints, d->numConstraints);
}

// Compares pointers, not contents: a caller's constraint whose copy stands in the active list is
// not found and gives -1.
int32_t constraintIndex(const LinChDecoder* d, const Constraint* con)
{
    for (int32_t i = 0; i < d->numConstraints; ++i)
        if (d->constraints[i] == con)
            return i;
    return -1;
}

} // namespace

// Order matters here: each copy is replaced in the active list before it is deleted, and the
// caller list is read for that before it is dropped. Choices are not touched, so
// LinChDecoder_MapChoiceConstraints has to run first if they are to outlive the copies.
void LinChDecoder_ReleaseClassPairCopies(LinChDecoder* d)
{
    LinChRecombine_Clear(d);
    if (d->replacedConstraints != nullptr) {
        for (int32_t i = 0; i < d->numCallerConstraints; ++i) {
            Constraint* copy = d->replacedConstraints[i];
            if (copy == nullptr)
                continue;
            // The active list must not keep a deleted copy: the caller's takes its place.
            for (int32_t j = 0; j < d->numConstraints; ++j)
                if (d->constraints[j] == copy)
                    d->constraints[j] = d->callerConstraints[i];
            Constraint_Delete(copy);
            d->replacedConstraints[i] = nullptr;
        }
        DVKMem_Free(d->replacedConstraints);
        d->replacedConstraints = nullptr;
    }
    d->numCallerConstraints = 0;
    // The caller list may be the decoder's own constraints array, which is part of the record and
    // must not be freed; only a separate block is.
    if (d->callerConstraints != d->constraints)
        DVKMem_Free(d->callerConstraints);
    d->callerConstraints = nullptr;
}

// Goes by position: a choice pointing at active constraint i gets caller constraint i, provided i
// was replaced by a copy. Once this has run, LinChDecoder_RelabelChoiceClasses may no longer find
// the choice's constraint in the active list and would then skip its mapping through the caller's
// constraint.
void LinChDecoder_MapChoiceConstraints(LinChDecoder* d)
{
    if (d->numConstraints < 1 || d->replacedConstraints == nullptr ||
        Constraint_GetType(d->constraints[0]) != kConstraintTypeClassPair)
        return;
    for (int32_t c = 0; c < d->numChoices; ++c) {
        LinChChoice& choice = d->choices[c];
        for (int32_t i = 0; i < d->numCallerConstraints && i < d->numConstraints; ++i)
            if (d->replacedConstraints[i] != nullptr && choice.constraint == d->constraints[i]) {
                choice.constraint = d->callerConstraints[i];
                // Without this stop the pointer just written could match a later active constraint
                // and be mapped a second time.
                break;
            }
    }
}

// Works in two steps per choice: blank-prefixed class ids are first translated through the
// caller's constraint, then those still blank-prefixed take the requested class.
void LinChDecoder_RelabelChoiceClasses(LinChDecoder* d)
{
    const char* name = Constraint_RequestedClassName();
    if (word(kBrevitParamRequestClass) == 0 || name[0] == '\0')
        return;
    for (int32_t c = 0; c < d->numChoices; ++c) {
        LinChChoice& choice = d->choices[c];
        ClassManager* manager = managerOf(d, choice);
        if (manager == nullptr)
            continue;
        const int32_t i = constraintIndex(d, choice.constraint);
        if (d->optimisedConstraints && i >= 0 && i < d->numCallerConstraints && d->callerConstraints != nullptr) {
            // Remembers the last translation so that a run of equal ids is looked up once:
            // blank-prefixed ids 7, 7, 9 cost two lookups. A negative result leaves the id as it
            // was.
            uint32_t lastId = 0xFFFFFFFFu;
            int32_t lastMapped = -1;
            for (int32_t j = 0; j < choice.wordCount; ++j) {
                const uint32_t id = choice.classes[j];
                if (!blankPrefixed(manager, id))
                    continue;
                if (id != lastId) {
                    lastId = id;
                    lastMapped = ClassPair_MapClass(d->callerConstraints[i], id);
                }
                if (lastMapped >= 0)
                    choice.classes[j] = static_cast<uint32_t>(lastMapped);
            }
        }
        // When this manager lacks the requested class, the choice keeps what the first step gave
        // it.
        const int32_t target = ClassManager_FindClass(manager, name);
        if (target < 0)
            continue;
        bool previousRelabelled = false;
        for (int32_t j = 0; j < choice.wordCount; ++j) {
            // Tested before the id is overwritten, because the requested class need not be
            // blank-prefixed itself.
            const bool relabel = blankPrefixed(manager, choice.classes[j]);
            if (relabel) {
                choice.classes[j] = static_cast<uint32_t>(target);
                // Neighbours now share one class, so only the first of a run keeps its start flag.
                // With words blank, blank, other, blank, the flag is cleared at index 1 alone.
                if (previousRelabelled)
                    choice.startFlags[j] = 0;
            }
            previousRelabelled = relabel;
        }
    }
}

// The limit argument is ignored; the record's 36 entries are the bound. Callers must go by the
// return value: a decoder that had already failed gets only flags and score written, not the
// count.
int32_t LinChDecoder_FillChoiceStruct(Decoder* decoder, void* out, int32_t)
{
    LinChDecoder* d = LinChDecoder_Of(decoder);
    auto* choice = static_cast<LinChChoiceStruct*>(out);
    std::memset(choice->flags, 0, sizeof(choice->flags));
    if (Decoder_GetState(decoder) == kDecoderStateFailed) {
        choice->score = kDecoderNoScore;
        return 0;
    }
    if (decoder->wordGraph != nullptr) {
        // The search starts from the utterance's start: no history carried in.
        WordGraph_Build(decoder->wordGraph, word(kBrevitParamHistoryOrder), 0, nullptr);
    }
    int32_t count = 0;
    int32_t score = kDecoderNoScore;
    uint32_t node = 0;
    const int32_t whole = ResultGraph_GetBestPath(d->resultGraph, choice->words, nullptr, nullptr, nullptr, nullptr,
                                                  kLinChChoiceStructWords, &count, &score, &node, 0, nullptr,
                                                  nullptr);
    if (whole == 0 || count < 1 || count > kLinChChoiceStructWords) {
        // A missing, empty or overlong path fails the decoder itself, not just this call.
        d->state = kDecoderStateFailed;
        choice->count = 0;
        choice->score = kDecoderNoScore;
        return 0;
    }
    choice->count = count;
    choice->score = score;
    return 1;
}

int32_t LinChDecoder_MassageChoice(LinChDecoder* d, int32_t n, uint32_t* words, const Grammar* grammar,
                                   const char* rule, Constraint* const* transcriptions, int32_t transcriptionCount,
                                   int32_t* score)
{
    // No choice holds more words than a choice record.
    if (n < 1 || n > kLinChChoiceWords || words == nullptr)
        return -1;
    uint16_t prons[kLinChChoiceWords];
    // Choices are compared by pron id, and each word is represented by its first pron, so a choice
    // holding another pron of the same word does not match.
    for (int32_t i = 0; i < n; ++i)
        prons[i] = static_cast<uint16_t>(Voc_GetFirstPronId(d->base.vocabulary, words[i]));
    // Without a grammar nothing is accepted as it stands, whatever the transcriptions say, and
    // only a matching choice can help.
    if (grammar != nullptr && Grammar_ParseExists(grammar, rule, n, words) > 0 &&
        (transcriptionCount <= 0 || Transcription_CheckChoice(transcriptions, transcriptionCount, prons, n) != 0)) {
        *score = 0;
        return n;
    }
    for (int32_t c = 0; c < d->numChoices; ++c) {
        const LinChChoice& choice = d->choices[c];
        // The counts are compared first so that a mere prefix cannot match; the length is in
        // bytes, two per pron, so 3 words compare 6 bytes.
        if (choice.wordCount != n || std::memcmp(choice.words, prons, static_cast<size_t>(n) * 2) != 0)
            continue;
        int32_t count = n;
        DecoderUtils_RewriteChoice(prons, choice.members, choice.startFlags, choice.endFrames, 0, &count, score);
        if (count >= 1)
            for (int32_t i = 0; i < count && i < kLinChChoiceWords; ++i)
                words[i] = Voc_PronIdToVocId(d->base.vocabulary, prons[i]);
        return count;
    }
    return -1;
}

// Passes no grammar, so the words must match a choice. An unusable count or null prons return 0
// with the count unchanged; no match returns 0 with the count set to 0 and the prons untouched.
int32_t LinChDecoder_MassageChoiceSlot(Decoder* decoder, uint16_t* prons, int32_t* count, int32_t* score)
{
    const int32_t n = *count;
    if (n < 1 || n > kLinChChoiceWords || prons == nullptr)
        return 0;
    uint32_t words[kLinChChoiceWords];
    for (int32_t i = 0; i < n; ++i)
        words[i] = Voc_PronIdToVocId(decoder->vocabulary, prons[i]);
    const int32_t result =
        LinChDecoder_MassageChoice(LinChDecoder_Of(decoder), n, words, nullptr, nullptr, nullptr, 0, score);
    *count = result < 0 ? 0 : result;
    // The way back goes through vocabulary ids, so each word comes out as its first pron.
    for (int32_t i = 0; i < *count; ++i)
        prons[i] = static_cast<uint16_t>(Voc_GetFirstPronId(decoder->vocabulary, words[i]));
    return result < 0 ? 0 : 1;
}
