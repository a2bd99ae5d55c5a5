// Revising results with what the engine remembers: the kept utterance
// decoded again restricted to the current choices, single-word utterances
// rescored together with the language model, and alternatives of a word
// interval of a kept utterance.
#include "core/brevit/api/brevit.h"

#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_grammar_entries.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/api/brevit_rescoring.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/runtime/dvk_mem_vector.h"
#include "core/brevit/search/choice_record.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/class_pair_constraint.h"
#include "core/brevit/search/constraint.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/transcription_constraint.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kMostChoices = 1024;
constexpr int32_t kRerecognitionMode = 3;
constexpr int32_t kRescoringOrderWord = 728;
constexpr int32_t kIntervalDecoderWord = 952;
constexpr int32_t kDetectionMode = 6;
constexpr char kTemporaryClass[] = "\x01SCL";
constexpr char kTemporaryConstraint[] = "\x01SCO";

int32_t word(int index) { return static_cast<int32_t>(BrevitParam_Word(index)); }

bool hasRecognitionData(const BrevitEngine* e) { return e->recognitionStarted != 0; }

// One choice of a list, copied out. The copies are the engine's memory:
// counted against it, and one it cannot have raises the engine error, which
// the entry point answers as its memory error.
struct Choice {
    int32_t score = 0;
    int16_t grammarShare = 0;
    Constraint* constraint = nullptr;
    DVKVector<uint32_t> words, classIds, memberValues;
    DVKVector<uint8_t> classStarts, classEnds;
    DVKVector<uint16_t> decoderValues;
};
using Choices = DVKVector<Choice>;

Choices choicesOf(const BrevitChoiceList* list)
{
    Choices out;
    int32_t at = 0;
    for (int32_t c = 0; c < list->count; ++c) {
        Choice k;
        k.score = list->scores[c];
        k.grammarShare = list->grammarShares[c];
        k.constraint = list->constraints[c];
        while (at < list->wordSlots && list->wordIds[at] != 0xFFFFFFFFu) {
            k.words.push_back(list->wordIds[at]);
            k.classIds.push_back(list->classIds[at]);
            k.memberValues.push_back(list->memberValues[at]);
            k.classStarts.push_back(list->classStarts[at]);
            k.classEnds.push_back(list->classEnds[at]);
            k.decoderValues.push_back(list->decoderValues[at]);
            ++at;
        }
        ++at;
        out.push_back(std::move(k));
    }
    return out;
}

// Writes the choices back in order, as many as the list holds.
void storeChoices(BrevitChoiceList* list, const Choices& choices)
{
    int32_t at = 0;
    int32_t count = 0;
    for (const Choice& k : choices) {
        const auto n = static_cast<int32_t>(k.words.size());
        if (count >= list->capacity || at + n + 1 > list->wordSlots)
            break;
        list->scores[count] = k.score;
        list->grammarShares[count] = k.grammarShare;
        list->constraints[count] = k.constraint;
        for (int32_t i = 0; i < n; ++i) {
            list->wordIds[at + i] = k.words[i];
            list->classIds[at + i] = k.classIds[i];
            list->memberValues[at + i] = k.memberValues[i];
            list->classStarts[at + i] = k.classStarts[i];
            list->classEnds[at + i] = k.classEnds[i];
            list->decoderValues[at + i] = k.decoderValues[i];
        }
        at += n;
        list->wordIds[at] = 0xFFFFFFFFu;
        list->classIds[at] = 0;
        list->memberValues[at] = 0;
        list->classStarts[at] = 0;
        list->classEnds[at] = 0;
        list->decoderValues[at] = 0;
        ++at;
        ++count;
    }
    list->count = count;
}

// Word ids as unsigned numbers, then length, then class ids and member values.
int32_t compareChoices(const Choice& a, const Choice& b)
{
    const size_t n = std::min(a.words.size(), b.words.size());
    for (size_t i = 0; i < n; ++i)
        if (a.words[i] != b.words[i])
            return a.words[i] < b.words[i] ? -1 : 1;
    if (a.words.size() != b.words.size())
        return a.words.size() < b.words.size() ? -1 : 1;
    int32_t classOrder = 0;
    for (size_t i = 0; i < n && classOrder == 0; ++i)
        if (a.classIds[i] != b.classIds[i])
            classOrder = static_cast<int32_t>(a.classIds[i]) < static_cast<int32_t>(b.classIds[i]) ? -1 : 1;
    for (size_t i = 0; i < n; ++i)
        if (a.memberValues[i] != b.memberValues[i])
            return a.memberValues[i] < b.memberValues[i] ? -1 : 1;
    return classOrder;
}

// Ranked by score, then by words; identical choices kept once. True when
// anything moved or went.
bool resortUnique(Choices& choices)
{
    // Ties keep their order (the place breaks them), and the sort itself
    // takes no memory outside the engine's.
    DVKVector<size_t> order(choices.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&choices](size_t i, size_t j) {
        const Choice& a = choices[i];
        const Choice& b = choices[j];
        if (a.score != b.score)
            return a.score < b.score;
        const int32_t words = compareChoices(a, b);
        return words != 0 ? words < 0 : i < j;
    });
    Choices unique;
    for (size_t i : order) {
        const Choice& k = choices[i];
        if (unique.empty() || unique.back().score != k.score || compareChoices(unique.back(), k) != 0)
            unique.push_back(k);
    }
    bool changed = unique.size() != choices.size();
    for (size_t i = 0; !changed && i < unique.size(); ++i)
        changed = unique[i].score != choices[i].score || compareChoices(unique[i], choices[i]) != 0;
    choices = std::move(unique);
    return changed;
}

// The temporary restriction of one re-recognition and what it made.
struct Restriction {
    DVKVector<Constraint*> constraints;
    bool classMade = false;
    Constraint* pair = nullptr;
};

void release(BrevitEngine* e, Restriction& r)
{
    for (Constraint* c : r.constraints) {
        if (e->currentDecoder != nullptr)
            Decoder_ForgetConstraint(e->currentDecoder, c);
        Constraint_Delete(c, 0);
    }
    r.constraints.clear();
    const bool classMade = r.classMade;
    r.classMade = false;
    // The constraint released the class it took; one nobody took is deleted here.
    if (classMade && e->classManager != nullptr) {
        const int32_t id = ClassManager_FindClass(e->classManager, kTemporaryClass);
        if (id >= 0)
            ClassManager_DeleteClass(e->classManager, static_cast<uint32_t>(id));
    }
}

// One transcription constraint per choice: 0, or 2 when one cannot be made.
EBrevit transcriptionRestriction(BrevitEngine* e, const Choices& sources, Restriction& r)
{
    for (const Choice& k : sources) {
        Constraint* c = Constraint_CreateWordIdTranscriptionConstraint(
            k.words.data(), static_cast<int32_t>(k.words.size()), e->vocabulary,
            word(kBrevitParamTranscriptionConstraintOption));
        if (c == nullptr) {
            release(e, r);
            return EBrevit_MemoryError;
        }
        r.constraints.push_back(c);
    }
    return EBrevit_OK;
}

// A class of the choices (member i: choice i, value i) between start and end:
// 0 with the constraint or, on a later failure, without; 4 when the class
// cannot be added.
EBrevit classRestriction(BrevitEngine* e, const Choices& sources, int32_t totalWords, Restriction& r)
{
    ClassManager* m = e->classManager;
    const auto n = static_cast<int32_t>(sources.size());
    if (ClassManager_AddClass(m, kTemporaryClass, n, totalWords, 0, 1, 0, 0) != 1)
        return EBrevit_BadArgument;
    r.classMade = true;
    bool ok = true;
    for (int32_t i = 0; ok && i < n; ++i) {
        DVKVector<uint16_t> active;
        for (uint32_t w : sources[i].words)
            active.push_back(static_cast<uint16_t>(Voc_GetActiveId(e->vocabulary, w)));
        ok = ClassManager_AddClassMember(m, kTemporaryClass, active.data(), static_cast<int32_t>(active.size()), 0, i) == 1;
    }
    Constraint* pair = ok ? ClassPairConstraint_Create(kTemporaryConstraint, m, 4, 4, 0) : nullptr;
    const int32_t id = ClassManager_FindClass(m, kTemporaryClass);
    if (pair != nullptr && id >= 0 && ClassPairConstraint_AddTransition(pair, 0, static_cast<uint32_t>(id), 0) != 0) {
        // From here the constraint holds the class.
        r.constraints.push_back(pair);
        r.classMade = false;
        if (ClassPairConstraint_AddTransition(pair, static_cast<uint32_t>(id), 0, 0) != 0)
            return EBrevit_OK;
    } else if (pair != nullptr) {
        Constraint_Delete(pair, 0);
    }
    release(e, r);
    return EBrevit_OK;
}

// The source a new choice came from, or -1. The search names a class member
// by its place in the class, which keeps its members sorted by their words,
// so the place is not the source: the member's value is. Without the class,
// each source had a transcription constraint of its own.
int32_t sourceOf(BrevitEngine* e, const Restriction& r, const Choice& k)
{
    if (k.words.empty())
        return -1;
    if (e->classManager == nullptr) {
        const auto at = std::find(r.constraints.begin(), r.constraints.end(), k.constraint);
        return at != r.constraints.end() ? static_cast<int32_t>(at - r.constraints.begin()) : -1;
    }
    const int32_t id = ClassManager_FindClass(e->classManager, kTemporaryClass);
    return id < 0 ? -1
                  : ClassManager_GetMemberPhraseId(e->classManager, static_cast<uint32_t>(id),
                                                   static_cast<int32_t>(k.memberValues[0]));
}

// Each new choice takes the constraint, class marks and grammar share of the
// choice it came from; one whose source is unknown is dropped.
void mapToSources(BrevitEngine* e, const Restriction& r, Choices& fresh, const Choices& sources)
{
    Choices mapped;
    for (Choice& k : fresh) {
        const int32_t from = sourceOf(e, r, k);
        if (from < 0 || static_cast<size_t>(from) >= sources.size())
            continue;
        const Choice& source = sources[static_cast<size_t>(from)];
        k.constraint = source.constraint;
        for (size_t i = 0; i < k.words.size() && i < source.words.size(); ++i) {
            k.classIds[i] = source.classIds[i];
            k.memberValues[i] = source.memberValues[i];
            k.classStarts[i] = source.classStarts[i];
        }
        k.score = k.score - k.grammarShare + source.grammarShare;
        k.grammarShare = source.grammarShare;
        mapped.push_back(std::move(k));
    }
    fresh = std::move(mapped);
}

// Runs part of a re-recognition that takes the engine's memory: 0, or 2
// when a block could not be had (what the part made is taken back as the
// unwind leaves it).
template <typename Part>
EBrevit withEngineMemory(Part&& part)
{
    return DVKErr_Protect(part) != 0 ? EBrevit_MemoryError : EBrevit_OK;
}

EBrevit rerecognize(BrevitEngine* e, int32_t maxChoices)
{
    if (!hasRecognitionData(e))
        return EBrevit_WrongState;
    if (e->recognitionRunning != 0)
        return EBrevit_NoResult;
    BrevitChoiceList* current = BrevitPriv_CurrentChoiceList(e);
    if (current == nullptr || current->count < 1 || maxChoices < 1 || e->decoder1 == nullptr ||
        e->choiceLists[1] == nullptr)
        return EBrevit_OK;
    if (!BrevitPriv_LoadQueuedUtterance(e, e->recognizingUtteranceId))
        return EBrevit_NoSuchUtterance;
    BrevitChoiceList* clone = BrevitChoiceList_Clone(current);
    if (clone == nullptr)
        return EBrevit_MemoryError;
    Choices sources;
    const EBrevit copied = withEngineMemory([&] { sources = choicesOf(clone); });
    BrevitChoiceList_Delete(clone);
    if (copied != EBrevit_OK)
        return copied;
    const auto n = std::min({maxChoices, static_cast<int32_t>(sources.size()), kMostChoices});
    sources.resize(static_cast<size_t>(n));
    int32_t totalWords = 0;
    for (const Choice& k : sources)
        totalWords += static_cast<int32_t>(k.words.size());

    // However the call ends, the temporary class and constraints go.
    Restriction r;
    struct Release {
        BrevitEngine* e;
        Restriction& r;
        ~Release() { release(e, r); }
    } releaseAtEnd{e, r};
    EBrevit built = EBrevit_OK;
    const EBrevit room = withEngineMemory([&] {
        r.constraints.reserve(e->classManager == nullptr ? sources.size() : 1);
        built = e->classManager == nullptr ? transcriptionRestriction(e, sources, r)
                                           : classRestriction(e, sources, totalWords, r);
    });
    if (room != EBrevit_OK)
        return room;
    if (built != EBrevit_OK || (e->classManager != nullptr && r.constraints.empty()))
        return built;

    // The kept left context, as the pass turned it into active ids.
    const BrevitRecognition& pass = e->recognition;
    e->currentDecoder = e->decoder1;
    Decoder_DecodeUtterance(e->decoder1, pass.leftContextCount, pass.leftActiveIds, static_cast<int32_t>(r.constraints.size()),
                            r.constraints.data(), kRerecognitionMode, 1, 1, 0,
                            word(kBrevitParamRealignOnRescore), e->audioInput.queue.utteranceBuffer);
    BrevitChoiceList* list = e->choiceLists[1];
    if (Decoder_GetState(e->decoder1) != kDecoderStateFailed) {
        const int32_t kept = list->confidence;
        list->count = Decoder_GetChoicesAndScores(e->decoder1, nullptr, nullptr, list->capacity, list->scores,
                                                  list->grammarShares, list->wordSlots, list->wordIds,
                                                  list->classEnds, list->classIds, list->memberValues,
                                                  list->classStarts, list->decoderValues, list->constraints,
                                                  &list->confidence);
        if (kept == -1)
            list->confidence = -1;
        list->rejectionScore = Decoder_GetRejectionScore(e->decoder1);
    } else {
        list->count = 0;
        list->confidence = -1;
    }
    bool changed = false;
    const EBrevit sorted = withEngineMemory([&] {
        Choices fresh = choicesOf(list);
        const auto decoded = fresh.size();
        if (!r.constraints.empty())
            mapToSources(e, r, fresh, sources);
        changed = resortUnique(fresh) || fresh.size() != decoded;
        storeChoices(list, fresh);
    });
    if (sorted != EBrevit_OK) {
        // The decoded choices name the temporary constraints, which go now:
        // the list keeps none of them.
        list->count = 0;
        list->confidence = -1;
        return sorted;
    }
    if (list->count > 1)
        list->confidence = Decoder_ComputeConfidence(e->currentDecoder, list->scores[0], list->scores[1]);
    else if (list->count == 1 && changed)
        list->confidence = 100;
    return EBrevit_OK;
}

} // namespace

EBrevit Brevit_RerecognizeChoiceList(BrevitEngine* engine, int32_t maxChoices)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) { return rerecognize(e, maxChoices); });
}

EBrevit Brevit_RescoreUtterances(BrevitEngine* engine, int32_t utteranceCount, const uint32_t* utteranceIds,
                                 int32_t leftContextCount, const VocId* leftContextWords, int32_t maxResults,
                                 int32_t* resultScores, int32_t*, VocId* resultWords, int32_t* resultCount)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        if (!hasRecognitionData(e))
            return EBrevit_WrongState;
        if (resultCount == nullptr || resultScores == nullptr || resultWords == nullptr ||
            (utteranceCount > 0 && utteranceIds == nullptr) || (leftContextCount > 0 && leftContextWords == nullptr))
            return EBrevit_BadArgument;
        *resultCount = 0;
        if (e->rescoring.topChoices == nullptr)
            return EBrevit_EngineError;
        const int32_t m = std::max(utteranceCount, 0);
        const int32_t limit = std::max(maxResults, 0);
        int32_t r = 0;
        // The working arrays are the engine's: counted against it, and one it
        // cannot have answers the memory error with the engine left sound.
        EBrevit found = EBrevit_OK;
        const int unwound = DVKErr_Protect([&] {
            DVKVector<const TopChoiceRecord*> records;
            for (int32_t i = 0; i < m && found == EBrevit_OK; ++i) {
                BrevitTopChoiceSlot* slot = nullptr;
                if (BrevitPriv_FindTopChoiceRecord(e, static_cast<int32_t>(utteranceIds[i]), &slot) == 0)
                    found = EBrevit_NoSuchUtterance;
                else if (slot->record[0] < 1)
                    found = EBrevit_EngineError;
                else
                    records.push_back(reinterpret_cast<const TopChoiceRecord*>(slot->record));
            }
            if (found != EBrevit_OK)
                return;
            // No more rows come back than the beam holds paths (a long run
            // gives one), whatever the caller has room for.
            const int32_t back = std::min(limit, std::max(word(kBrevitParamPathBeam), 1));
            const auto stride = static_cast<size_t>(m) + 1;
            DVKVector<uint32_t> rows(static_cast<size_t>(back) * stride + 1, 0xFFFFFFFFu);
            r = ChoiceList_RescoreUtterances(records.data(), m, word(kRescoringOrderWord),
                                             std::max(leftContextCount, 0), leftContextWords, 0, nullptr, back,
                                             resultScores, rows.data(), e->vocabulary);
            for (int32_t row = 0; row < r; ++row) {
                for (int32_t k = 0; k < m; ++k)
                    resultWords[static_cast<size_t>(row) * stride + static_cast<size_t>(k)] =
                        rows[static_cast<size_t>(row) * stride + static_cast<size_t>(k)];
                resultWords[static_cast<size_t>(row) * stride + static_cast<size_t>(m)] = 0xFFFFFFFFu;
            }
        });
        if (unwound != 0)
            return EBrevit_MemoryError;
        if (found != EBrevit_OK)
            return found;
        *resultCount = r;
        return EBrevit_OK;
    });
}

EBrevit Brevit_GetChoicesInterval(BrevitEngine* engine, uint32_t utteranceId, int32_t firstWord, int32_t lastWord,
                                  int32_t choice, int32_t, VocId* wordIds, int32_t* count)
{
    return BrevitPriv_Call(engine, [=](BrevitEngine* e) {
        BrevitRescoringTables& t = e->rescoring;
        if (t.kept == nullptr)
            return EBrevit_NoResult;
        if (!hasRecognitionData(e))
            return EBrevit_WrongState;
        if (e->recognitionMode == kDetectionMode) {
            if (wordIds == nullptr || count == nullptr)
                return EBrevit_BadArgument;
            wordIds[0] = 0xFFFFFFFFu;
            *count = 0;
            return EBrevit_OK;
        }
        if (e->recognitionRunning != 0 || e->decoder0 == nullptr || e->decoder1 == nullptr || e->decoder0 == e->decoder1)
            return EBrevit_NoResult;
        if (utteranceId == 0xFFFFFFFFu)
            return EBrevit_BadArgument;
        const uint32_t id = utteranceId == 0xFFFFFFFEu ? e->recognizingUtteranceId : utteranceId;
        BrevitKeptUtterance* kept = nullptr;
        for (int32_t i = 0; i < t.keptCount; ++i)
            if (t.kept[i].inUse != 0 && static_cast<uint32_t>(t.kept[i].utteranceId) == id)
                kept = &t.kept[i];
        if (kept == nullptr || kept->failed != 0)
            return EBrevit_NoResult;
        if (firstWord < 0 || lastWord < firstWord || lastWord >= kept->wordCount || wordIds == nullptr ||
            count == nullptr)
            return EBrevit_BadArgument;
        BrevitChoiceList* list = e->currentDecoder != e->decoder1 ? e->choiceLists[0] : e->choiceLists[1];
        if (list == nullptr)
            return EBrevit_NoResult;
        if (list->intervalFirstWord != firstWord || list->intervalLastWord != lastWord ||
            list->intervalUtteranceId != id) {
            list->intervalFirstWord = firstWord;
            list->intervalLastWord = lastWord;
            list->intervalUtteranceId = id;
            std::memset(list->decoderValues, 0, static_cast<size_t>(list->wordSlots) * sizeof(uint16_t));
            // The decoders' interval decoding hands out no choices.
            int32_t first = 0;
            int32_t last = 0;
            const int32_t n = Decoder_GetChoiceInterval(e->decoder0, 0, 0, &first, &last);
            list->count = n > 0 ? 0 : n;
            if (list->count < 0) {
                kept->failed = 1;
                list->count = 0;
            }
            list->confidence = 0;
        }
        if (choice < 0)
            return EBrevit_BadArgument;
        // No choice is ever below the count, so there are no words to copy.
        return EBrevit_NoResult;
    });
}
