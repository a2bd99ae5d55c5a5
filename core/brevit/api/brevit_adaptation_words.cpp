// Words made from speech and adaptation after a user's correction.
#include "core/brevit/api/brevit_adaptation.h"

#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_enrollment.h"
#include "core/brevit/api/brevit_enrollment_words.h"
#include "core/brevit/api/brevit_rescoring.h"
#include "core/brevit/api/brevit_word_activity.h"
#include "core/brevit/frontend/utterance.h"
#include "core/brevit/lexicon/lex_tree.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/fast_decoder.h"

#include <cstring>

namespace {

// Room for one pronunciation, in 16-bit units with its end mark. Candidate slots are spaced by
// this size, so slot 2 starts at unit 2048.
constexpr int32_t kPronBuffer = 1024;
constexpr int32_t kMostChoices = 128;
constexpr uint16_t kPronEnd = 0xFFFF;
// Compared with active ids below: a word whose active id equals this is treated as not active.
constexpr int32_t kNoActiveId = 65535;

// Counts the units before the end mark, so {12, 7, 0xFFFF} has length 2. The scan has no other
// bound, so the mark must be present.
int32_t pronLength(const uint16_t* pron)
{
    int32_t n = 0;
    while (pron[n] != kPronEnd)
        ++n;
    return n;
}

// Scratch of the pronunciation search, freed on every path.
struct PronSearch {
    uint16_t* masters = nullptr;
    uint16_t* recog = nullptr;
    // The entries point into recog, so they are valid only while recog is.
    const uint16_t** table = nullptr;
    LexTree* tree = nullptr;
    Decoder* decoder = nullptr;
    ~PronSearch()
    {
        // Released in reverse order of making: the decoder was created on the tree, and the tree
        // was built from the table's pronunciations.
        if (decoder != nullptr)
            Decoder_Delete(decoder, 0);
        if (tree != nullptr)
            LexTree_Delete(tree);
        DVKMem_Free(table);
        DVKMem_Free(recog);
        DVKMem_Free(masters);
    }
};

// The candidates' recognition phonemes, one after the other: their number.
int32_t generateCandidates(BrevitEngine* e, const uint16_t* text, int32_t most, PronSearch& s)
{
    const int32_t room = most * kPronBuffer;
    s.masters = static_cast<uint16_t*>(DVKMem_Malloc(static_cast<uint32_t>(room) * 2));
    s.recog = static_cast<uint16_t*>(DVKMem_Malloc(static_cast<uint32_t>(room) * 2));
    s.table = static_cast<const uint16_t**>(DVKMem_Calloc(static_cast<uint32_t>(most) * sizeof(uint16_t*)));
    // Whatever was allocated stays in s for its destructor to free; the caller takes 0 as no
    // candidates.
    if (s.masters == nullptr || s.recog == nullptr || s.table == nullptr)
        return 0;
    const int32_t generated = Voc_GeneratePronunciations(e->vocabulary, text, most, s.masters, room);
    int32_t count = 0;
    const uint16_t* master = s.masters;
    for (int32_t i = 0; i < generated && i < most; ++i) {
        // The slot follows the number converted so far, not i, so a failed conversion leaves no
        // gap. If candidates 0 and 2 convert and 1 fails, table entry 1 is candidate 2.
        uint16_t* out = s.recog + static_cast<size_t>(count) * kPronBuffer;
        if (Voc_ConvertMasterToRecogPron(e->vocabulary, master, kPronBuffer, out) != 0)
            s.table[count++] = out;
        // Masters lie packed, each with its own end mark, so the step is taken after a failed
        // conversion too. {5, 9, 0xFFFF} has length 2 and moves the pointer by 3.
        master += pronLength(master) + 1;
    }
    return count;
}

// Picks a pronunciation by recognition: the candidates become the whole vocabulary of a temporary
// decoder, and its first choice for the utterance wins. When it returns false, buffer and score
// have not been written.
bool searchPronunciation(BrevitEngine* e, const uint16_t* text, Utterance* u, int32_t capacity,
                         uint16_t* buffer, int32_t* score)
{
    PronSearch s;
    const int32_t count = generateCandidates(e, text, EnrollWord(kEnrollWordCandidateProns), s);
    if (count < 1)
        return false;
    s.tree = LexTree_CreateEmpty();
    // The order of the table numbers the tree's words, which is why a recognised word can later
    // serve as an index into s.table.
    if (s.tree == nullptr || LexTree_BuildFromPronRange(s.tree, count, s.table, e->acousticModel0) == 0)
        return false;
    s.decoder = FastDecoder_Create(s.tree, nullptr, e->acousticModel0, e->framePeriod);
    if (s.decoder == nullptr)
        return false;
    FastDecoder_SetSearchParameters(s.decoder, 0, EnrollWord(kEnrollWordPronPrune), 0, 0, 30000);
    Utterance_Rewind(u);
    const int32_t state = Decoder_DecodeUtterance(s.decoder, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0, u);
    if (state == kDecoderStateFinished || state == kDecoderStateFailed)
        return false;
    int32_t scores[kMostChoices];
    uint32_t words[kMostChoices];
    const int32_t choices =
        Decoder_GetChoicesAndScores(s.decoder, nullptr, nullptr, kMostChoices, scores, nullptr, kMostChoices,
                                    words, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // Scores and words are already in local arrays, so the decoder can go now. The pointer is
    // cleared because the destructor of s would otherwise delete it a second time.
    Decoder_Delete(s.decoder, 0);
    s.decoder = nullptr;
    // The unsigned comparison keeps the table lookup in range: a word number at or above count
    // belongs to no candidate.
    if (choices < 1 || words[0] >= static_cast<uint32_t>(count))
        return false;
    const uint16_t* chosen = s.table[words[0]];
    const int32_t length = pronLength(chosen);
    // Leaves one unit spare beyond the end mark: with capacity 1024 a length of 1022 passes and
    // 1023 is refused.
    if (length + 1 >= capacity)
        return false;
    // The copy takes the end mark along, and it is needed because chosen points into storage that
    // s frees on return.
    std::memcpy(buffer, chosen, static_cast<size_t>(length + 1) * sizeof(uint16_t));
    *score = scores[0];
    return true;
}

// The word the utterance was recognised as: the current pass's first
// choice, or an earlier utterance's one-word result; -1 when unknown.
VocId recognisedWord(BrevitEngine* e, uint32_t utteranceId)
{
    if (utteranceId == e->recognizingUtteranceId) {
        int32_t count = 0;
        const VocId* words = BrevitPriv_GetChoiceWords(e, 0, &count, nullptr);
        return words != nullptr && count > 0 ? words[0] : kVocNoId;
    }
    // An earlier utterance counts only if its stored result is a single word, since a longer one
    // does not say which word the user corrected.
    BrevitRecentResult* entry = nullptr;
    if (BrevitPriv_FindRecentResult(e, static_cast<int32_t>(utteranceId), &entry) != 1 || entry == nullptr ||
        entry->wordCount != 1 || e->rescoring.wordStore == nullptr)
        return kVocNoId;
    return e->rescoring.wordStore[entry->wordOffset];
}

// The pronunciation of the word that aligns best with the utterance.
int32_t bestPron(BrevitEngine* e, VocId word, Utterance* u, int32_t* score)
{
    uint16_t prons[64];
    const int32_t count = Voc_GetPronIds(e->vocabulary, word, prons, 64);
    *score = kDecoderNoScore;
    // The score stays at kDecoderNoScore here and also for a lone pronunciation, which is returned
    // without alignment. A caller can't read that value as a bad match.
    if (count < 1)
        return -1;
    if (count == 1)
        return prons[0];
    int32_t best = -1;
    // A lower score is better and a tie keeps the earlier one: scores 900, 700, 700 give the
    // second pronunciation. If no alignment succeeds, the result is -1. The bound of 64 guards the
    // array should count be larger.
    for (int32_t i = 0; i < count && i < 64; ++i) {
        const uint32_t id = Voc_PronIdToVocId(e->vocabulary, prons[i]);
        int32_t s = kDecoderNoScore;
        // Each alignment reads the utterance through, so the next one must start again at its
        // first frame.
        Utterance_Rewind(u);
        if (Decoder_AlignTranscription(e->decoder1, &id, 1, u, &s, nullptr, 1) != 0 && s < *score) {
            *score = s;
            best = prons[i];
        }
    }
    return best;
}

} // namespace

// Finds how a word was spoken by loading the recorded utterance into the shared view and letting
// searchPronunciation choose among pronunciations generated from the text. The view then holds
// this utterance, whatever it held before.
bool BrevitPriv_PronunciationFromAudio(BrevitEngine* e, const uint16_t* writtenForm, const uint16_t* spokenForm,
                                       uint32_t utteranceId, int32_t capacity, uint16_t* buffer, int32_t* score)
{
    if (e->parameters == nullptr || EnrollWord(kEnrollWordCandidateProns) < 1 || buffer == nullptr ||
        writtenForm == nullptr || score == nullptr)
        return false;
    if (!BrevitPriv_LoadQueuedUtterance(e, utteranceId))
        return false;
    Utterance* u = e->audioInput.queue.utteranceBuffer;
    // Recognising candidates must not teach the silence model.
    const int32_t dynamicSilence = e->dynamicSilence;
    e->dynamicSilence = 0;
    // The spoken form wins when it has text: written "Dr" with spoken "doctor" generates from
    // "doctor", and a null or empty spoken form falls back to "Dr".
    const uint16_t* text = spokenForm != nullptr && spokenForm[0] != 0 ? spokenForm : writtenForm;
    const bool found = searchPronunciation(e, text, u, capacity, buffer, score);
    // Put back whether or not a pronunciation was found, because the setting belongs to the engine
    // and not to this search.
    e->dynamicSilence = dynamicSilence;
    return found;
}

// Adds a word from its spelling alone, or with a pronunciation taken from a recording, and then
// activates it. The id is handed out only after both steps succeed; until then *wordId reads
// kVocNoId.
EBrevit BrevitPriv_CreateSIWord(BrevitEngine* e, uint32_t utteranceId, const uint16_t* writtenForm,
                                const uint16_t* spokenForm, VocId* wordId)
{
    if (wordId == nullptr)
        return EBrevit_BadArgument;
    *wordId = kVocNoId;
    // A word already present with these forms is refused, so the call makes no duplicate.
    if (Voc_LookupMasterIdFromOrthography(e->vocabulary, writtenForm, spokenForm) != kVocNoId)
        return EBrevit_BadArgument;
    uint16_t pron[kPronBuffer];
    const uint16_t* pronunciation = nullptr;
    // An id of all ones means there is no recording, and the vocabulary adds the word without a
    // pronunciation from here.
    if (utteranceId != 0xFFFFFFFFu) {
        // BrevitPriv_PronunciationFromAudio loads the utterance too, but its false would not tell
        // a missing utterance from a failed search. Loading here first gives that case its own
        // status.
        if (!BrevitPriv_LoadQueuedUtterance(e, utteranceId))
            return EBrevit_NoSuchUtterance;
        int32_t score = 0;
        if (!BrevitPriv_PronunciationFromAudio(e, writtenForm, spokenForm, utteranceId, kPronBuffer, pron, &score))
            return EBrevit_WordNotAdded;
        pronunciation = pron;
    }
    VocId added = kVocNoId;
    int32_t addedFlag = 0;
    const int32_t r = pronunciation != nullptr
                          ? Voc_AddWordWithRecogPron(e->vocabulary, writtenForm, spokenForm, pronunciation, &added,
                                                     &addedFlag)
                          : Voc_AddWord(e->vocabulary, writtenForm, spokenForm, nullptr, &added, &addedFlag);
    switch (r) {
    case 0:
        break;
    case 1:
        return EBrevit_WordNotAdded;
    case 2:
        return EBrevit_AdditionRefused;
    case 3:
        return EBrevit_BadArgument;
    default:
        return EBrevit_OK;
    }
    // The word is in the vocabulary by now. If it can't be activated it is taken out again, so a
    // failed call leaves no inactive word behind.
    if (const int32_t a = BrevitPriv_ActivateWordIfInactive(e, added); a != 0) {
        int32_t freed = 0;
        Voc_RemoveWord(e->vocabulary, added, &freed);
        return a;
    }
    *wordId = added;
    return EBrevit_OK;
}

// Compares the pronunciations that fit the utterance best, one for each word. The utterance must
// already be loaded in the view. pronId and score describe the corrected word and are written even
// when the answer is false.
bool BrevitPriv_SamePronunciation(BrevitEngine* e, int32_t, VocId correctedWordId, VocId recognisedWordId,
                                  int32_t* pronId, int32_t* score, int32_t)
{
    // Rejection is not put back here; BrevitPriv_CorrectionAdapt sets it anew through
    // BrevitPriv_EnrollSetRejection before adapting.
    Decoder_SetRejectionParameters(e->decoder1, 0, kDecoderRejectionOff);
    Utterance* u = e->audioInput.queue.utteranceBuffer;
    int32_t otherScore = 0;
    *pronId = bestPron(e, correctedWordId, u, score);
    const int32_t other = bestPron(e, recognisedWordId, u, &otherScore);
    if (*pronId < 0 || other < 0)
        return false;
    uint16_t a[kPronBuffer];
    uint16_t b[kPronBuffer];
    const int32_t la = Voc_GetRecogPronunciation(e->vocabulary, *pronId, a);
    const int32_t lb = Voc_GetRecogPronunciation(e->vocabulary, other, b);
    // Two empty pronunciations do not count as the same, hence the test for a positive length.
    return la > 0 && la == lb && std::memcmp(a, b, static_cast<size_t>(la) * sizeof(uint16_t)) == 0;
}

// Works out which word was recognised and which was meant, adds or activates the latter where
// allowed, and then adapts decoder1 with the utterance as a sample of the corrected word. Many
// paths return EBrevit_OK without adapting, so that status is no proof of adaptation.
EBrevit BrevitPriv_CorrectionAdapt(BrevitEngine* e, uint32_t utteranceId, VocId correctWordId,
                                   const uint16_t* correctText)
{
    int32_t adaptAllowed = EnrollWord(kEnrollWordCorrectionAdapt);
    // A valid id takes precedence; the text is looked at only without one.
    const bool byText = correctWordId == kVocNoId;
    if (byText && (correctText == nullptr || correctText[0] == 0))
        return EBrevit_BadArgument;
    const VocId recognised = recognisedWord(e, utteranceId);
    // With no known recognition there is nothing to compare or adapt against, so the correction
    // only makes the word active.
    if (recognised == kVocNoId) {
        if (byText) {
            VocId made = kVocNoId;
            return BrevitPriv_MakeSpokenWordActive(e, correctText, &made);
        }
        return BrevitPriv_ActivateWordIfInactive(e, correctWordId);
    }
    VocId corrected = correctWordId;
    int32_t activeId = byText ? Voc_LookupActiveIdFromOrthography(e->vocabulary, correctText, nullptr)
                              : Voc_GetActiveId(e->vocabulary, correctWordId);
    const int32_t recognisedActive = Voc_GetActiveId(e->vocabulary, recognised);
    // Equal active ids mean the correction names what was already recognised.
    if (activeId == recognisedActive)
        return EBrevit_OK;
    if (activeId != kNoActiveId) {
        // Looks for the choice that starts with the corrected word and takes the vocabulary id
        // found there. If none matches, corrected keeps the caller's id; for a correction by text
        // that is kVocNoId, and the call ends before adapting.
        for (int32_t c = 0;; ++c) {
            int32_t n = 0;
            const VocId* words = BrevitPriv_GetChoiceWords(e, c, &n, nullptr);
            if (words == nullptr)
                break;
            if (n < 1)
                continue;
            if (Voc_GetActiveId(e->vocabulary, words[0]) == activeId) {
                corrected = words[0];
                break;
            }
        }
    } else {
        // An inactive word is added only from text and only with this parameter on; one given by
        // id is left inactive.
        if (EnrollWord(kEnrollWordCorrectionAddsWord) == 0 || !byText)
            return EBrevit_OK;
        if (const int32_t r = BrevitPriv_MakeSpokenWordActive(e, correctText, &corrected); r != 0)
            return r;
        activeId = Voc_GetActiveId(e->vocabulary, corrected);
        // A word that has just been made active follows the same-pronunciation switch instead of
        // the general one.
        adaptAllowed = activeId != kNoActiveId ? EnrollWord(kEnrollWordSamePronAdapt) : 0;
    }
    // Audio that is no longer queued is no error: a word added above stays added.
    if (!BrevitPriv_LoadQueuedUtterance(e, utteranceId))
        return EBrevit_OK;
    if (activeId != kNoActiveId && recognisedActive != kNoActiveId && corrected != kVocNoId) {
        int32_t pronId = -1;
        int32_t score = 0;
        // Only a match changes the permission; otherwise the earlier setting stands.
        if (BrevitPriv_SamePronunciation(e, activeId, corrected, recognised, &pronId, &score, 0))
            adaptAllowed = EnrollWord(kEnrollWordSamePronAdapt);
    }
    if (adaptAllowed == 0 || corrected == kVocNoId)
        return EBrevit_OK;
    // The alignments above read through the same view, so the utterance is loaded afresh for
    // adaptation.
    if (!BrevitPriv_LoadQueuedUtterance(e, utteranceId))
        return EBrevit_OK;
    Utterance* u = e->audioInput.queue.utteranceBuffer;
    EBrevit result = EBrevit_OK;
    if (Decoder_SegmentAndAdapt(e->decoder1, 7, 0) == 0 || !BrevitPriv_EnrollSetRejection(e->decoder1)) {
        result = EBrevit_BadArgument;
    } else {
        Utterance_Rewind(u);
        const uint32_t id = corrected;
        // Adaptation is applied only if accumulation returned 0. Of the failure codes just 4
        // reaches the caller, as a memory error; a 2, for example, still gives EBrevit_OK.
        int32_t r = Decoder_AccumulateAdaptation(e->decoder1, 1, &id, u);
        if (r == 0)
            r = Decoder_ApplyAdaptation(e->decoder1);
        result = r == 4 ? EBrevit_MemoryError : EBrevit_OK;
    }
    // Runs after failure as well as success, so that statistics from this utterance do not mix
    // into the next adaptation.
    Decoder_ResetAdaptation(e->decoder1);
    return result;
}

EBrevit Brevit_OnCorrectedU(BrevitEngine* engine, uint32_t utteranceId, VocId correctWordId,
                            const uint16_t* correctText)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        return BrevitPriv_CorrectionAdapt(e, utteranceId, correctWordId, correctText);
    });
}

EBrevit Brevit_CreateSIWordU(BrevitEngine* engine, uint32_t utteranceId, const uint16_t* writtenForm,
                             const uint16_t* spokenForm, VocId* wordId)
{
    return BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        return BrevitPriv_CreateSIWord(e, utteranceId, writtenForm, spokenForm, wordId);
    });
}
