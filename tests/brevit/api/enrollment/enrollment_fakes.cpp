/*
 * Stands in for the acoustic model, decoder, segmenter, vocabulary and lexical tree functions that
 * enrollment and adaptation code calls, so tests run without real recognition. A typical function
 * logs its name, its object and a few arguments through the component fakes, then answers from the
 * one shared EnrollmentScript. Answers come either from a plain field, which repeats, or from a
 * queue, which gives up one entry per call and then falls back to a default. Some queues serve two
 * functions, so a test must fill them in the order the calls will happen. Several functions return
 * a fixed null or zero and leave no log entry.
 */
#include "tests/brevit/api/enrollment/enrollment_fakes.h"

#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/acoustic/am_adapt.h"
#include "core/brevit/acoustic/segmenter.h"
#include "core/brevit/lexicon/lex_tree.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/fast_decoder.h"
#include "tests/brevit/api/component_fakes.h"

#include <cstring>
#include <string>

// The script is built on the first call and lives for the whole process, so settings leak from one
// test to the next unless it is reassigned, as EnrollmentFixture::SetUp does. Tests and fakes get
// the same object by reference, so a change takes effect at the next call.
EnrollmentScript& enrollmentScript()
{
    static EnrollmentScript script;
    return script;
}

namespace {

// The 64-bit parameter lets signed and unsigned 32-bit arguments both print by value: -1 prints as
// "-1", while the id 0xFFFFFFFF prints as "4294967295".
std::string n(int64_t v)
{
    return std::to_string(v);
}

// Each call consumes one entry, and an empty queue is not an error. With {5, 7} queued and a
// fallback of 100, successive calls give 5, 7, 100, 100.
int32_t take(std::deque<int32_t>& queue, int32_t fallback)
{
    if (queue.empty())
        return fallback;
    const int32_t v = queue.front();
    queue.pop_front();
    return v;
}

ComponentFakes& fakes()
{
    return componentFakes();
}

} // namespace

// ---- acoustic models ----
int32_t AM_HasMLLRTransform(const AM* model)
{
    fakes().enter("AM_HasMLLRTransform", model);
    return enrollmentScript().mllr;
}

int32_t AM_GetAdaptationStatusFlag(const AM* model)
{
    fakes().enter("AM_GetAdaptationStatusFlag", model);
    return enrollmentScript().adaptationFlag;
}

void AM_StartEnrollmentSession(AM* model)
{
    fakes().enter("AM_StartEnrollmentSession", model);
}

void AM_EndEnrollmentSession(AM* model)
{
    fakes().enter("AM_EndEnrollmentSession", model);
}

void AM_ScaleAdaptationPrior(AM* model, uint32_t numerator, uint32_t denominator)
{
    // The two numbers are logged with one space between them, so a prior scaled by 1 over 2
    // appears as "1 2".
    fakes().enter("AM_ScaleAdaptationPrior", model, n(numerator) + " " + n(denominator));
}

// ---- decoders ----
int32_t Decoder_SetRejectionParameters(Decoder* decoder, int32_t on, int32_t threshold)
{
    fakes().enter("Decoder_SetRejectionParameters", decoder, n(on) + " " + n(threshold));
    return enrollmentScript().rejectionAnswer;
}

void Decoder_InitAMScoring(Decoder* decoder, int32_t a, int32_t b)
{
    fakes().enter("Decoder_InitAMScoring", decoder, n(a) + " " + n(b));
}

AMScoringSet* Decoder_GetAMScoreState(const Decoder*)
{
    // The null score state does no harm to the segmenter fakes, which ignore their AMScoringSet
    // argument.
    return nullptr;
}

void Decoder_NotifyLMAdapt(Decoder* decoder, int32_t word)
{
    fakes().enter("Decoder_NotifyLMAdapt", decoder, n(word));
}

namespace {

// Common body of the two alignment fakes. The logged detail is the count, each word id and then
// the caller's suffix: ids 4 and 9 with the suffix " 1" give "2 4 9 1". The score pointer is
// written without a check, so it must not be null.
int32_t scriptedAlignment(Decoder* decoder, const char* name, const uint32_t* wordIds, int32_t count,
                          const std::string& rest, int32_t* score)
{
    std::string words;
    for (int32_t i = 0; i < count; ++i)
        words += " " + n(wordIds[i]);
    fakes().enter(name, decoder, n(count) + words + rest);
    // Transcription and reading alignments draw from the same queue in call order. A scripted
    // kNoAlignment stores kDecoderNoScore in the score, but the raw value is returned so that the
    // caller can tell a failure from a real score.
    const int32_t s = take(enrollmentScript().alignScores, enrollmentScript().alignDefault);
    *score = s == kNoAlignment ? kDecoderNoScore : s;
    return s;
}

} // namespace

int32_t Decoder_AlignTranscription(Decoder* decoder, const uint32_t* wordIds, int32_t count, Utterance*,
                                   int32_t* score, Segmentation** segmentation, int32_t flag)
{
    const int32_t s = scriptedAlignment(decoder, "Decoder_AlignTranscription", wordIds, count, " " + n(flag), score);
    // The decoder's own address serves as the segmentation, which gives a non-null token to pass
    // around and compare. It does not point at a Segmentation, so its fields must not be read. A
    // failed alignment stores null, and a caller that wants no segmentation may pass null.
    if (segmentation != nullptr)
        *segmentation = s == kNoAlignment ? nullptr : reinterpret_cast<Segmentation*>(decoder);
    return s == kNoAlignment ? 0 : 1;
}

int32_t Decoder_AlignReading(Decoder* decoder, const uint32_t* wordIds, int32_t count, Utterance*, int32_t* score)
{
    // The empty suffix means a reading is logged without a trailing flag, so its detail ends with
    // the last word id.
    return scriptedAlignment(decoder, "Decoder_AlignReading", wordIds, count, "", score) == kNoAlignment ? 0 : 1;
}

int32_t Decoder_ScoreSpeechAgainstSilence(Decoder* decoder, const Segmentation* segmentation, Utterance*)
{
    fakes().enter("Decoder_ScoreSpeechAgainstSilence", decoder, fakes().label(segmentation));
    // Takes from the same queue as Decoder_ScoreSegmentation, so a test that reaches both must
    // interleave the scores in call order.
    return take(enrollmentScript().segmentationScores, enrollmentScript().segmentationDefault);
}

// The last two pointer arguments are never written, so the caller keeps whatever values it put
// there.
int32_t Decoder_ScoreSegmentation(Decoder* decoder, const Segmentation* segmentation, Utterance*, int32_t flag,
                                  int32_t mode, int32_t*, int32_t*)
{
    fakes().enter("Decoder_ScoreSegmentation", decoder,
                  fakes().label(segmentation) + " " + n(flag) + " " + n(mode));
    return take(enrollmentScript().segmentationScores, enrollmentScript().segmentationDefault);
}

int32_t Decoder_SegmentAndAdapt(Decoder* decoder, int32_t kind, int32_t flag)
{
    fakes().enter("Decoder_SegmentAndAdapt", decoder, n(kind) + " " + n(flag));
    return enrollmentScript().segmentAndAdaptAnswer;
}

int32_t Decoder_AdaptOnUtterance(Decoder* decoder, int32_t count, const uint32_t*, Utterance*,
                                 const Segmentation* segmentation)
{
    // A non-null segmentation must have at least one pron id, because the first is read for the
    // log. Records from Segmentation_Create meet this, but the decoder token from
    // Decoder_AlignTranscription does not. A count of 2 with pron 7 logs "2 pron 7".
    fakes().enter("Decoder_AdaptOnUtterance", decoder,
                  n(count) + " " + (segmentation != nullptr ? "pron " + n(segmentation->pronIds[0]) : "none"));
    return take(enrollmentScript().adaptOnUtterance, 0);
}

int32_t Decoder_AccumulateAdaptation(Decoder* decoder, int32_t count, const uint32_t* wordIds, Utterance*)
{
    // Just the first word id is logged, with 0 in its place when the count is 0, so an empty list
    // is never read. Ids 12 and 13 log as "2 12".
    fakes().enter("Decoder_AccumulateAdaptation", decoder, n(count) + " " + n(count > 0 ? wordIds[0] : 0));
    return take(enrollmentScript().accumulate, 0);
}

int32_t Decoder_AccumulateReading(Decoder* decoder, int32_t count, const uint32_t* wordIds, Utterance*)
{
    fakes().enter("Decoder_AccumulateReading", decoder, n(count) + " " + n(count > 0 ? wordIds[0] : 0));
    // Shares the accumulate queue with Decoder_AccumulateAdaptation, while the logged name still
    // tells the two apart.
    return take(enrollmentScript().accumulate, 0);
}

int32_t Decoder_ApplyAdaptation(Decoder* decoder)
{
    fakes().enter("Decoder_ApplyAdaptation", decoder);
    return take(enrollmentScript().apply, 0);
}

int32_t Decoder_AdaptAcousticModel(Decoder* decoder, int32_t kind, int32_t flag)
{
    fakes().enter("Decoder_AdaptAcousticModel", decoder, n(kind) + " " + n(flag));
    return take(enrollmentScript().adaptModel, 0);
}

void Decoder_ResetAdaptation(Decoder* decoder)
{
    fakes().enter("Decoder_ResetAdaptation", decoder);
}

void Decoder_ResetSegmentations(Decoder* decoder)
{
    fakes().enter("Decoder_ResetSegmentations", decoder);
}

int32_t Decoder_DecodeUtterance(Decoder* decoder, int32_t, const uint16_t*, int32_t, Constraint* const*, int32_t,
                                int32_t, int32_t, int32_t, int32_t, Utterance*)
{
    fakes().enter("Decoder_DecodeUtterance", decoder);
    // Decoding is scripted to fail on every call, so code under test takes its failure path here.
    return kDecoderStateFailed;
}

int32_t Decoder_GetChoicesAndScores(Decoder* decoder, const void*, const int32_t*, int32_t, int32_t*, int16_t*,
                                    int32_t, uint32_t*, uint8_t*, uint32_t*, uint32_t*, uint8_t*, uint16_t*,
                                    Constraint**, int32_t*)
{
    fakes().enter("Decoder_GetChoicesAndScores", decoder);
    // Zero choices are reported and none of the output arrays is written.
    return 0;
}

// ---- segmenters ----
Segmenter* Segmenter_Create(AM* model, Voc*, int32_t)
{
    fakes().enter("Segmenter_Create", model);
    return fakes().object<Segmenter>("segmenter");
}

void Segmenter_Delete(Segmenter* segmenter)
{
    fakes().enter("Segmenter_Delete", segmenter);
}

// Each record is held through a unique_ptr, so its address, and the pronIds pointer into the same
// object, stay valid when the vector grows. The script owns the records, and replacing the script
// frees them. There is room for one word, and the score starts as kSegmentationNoScore.
Segmentation* Segmentation_Create(Voc*, int32_t)
{
    auto& made = enrollmentScript().segmentations;
    made.push_back(std::make_unique<ScriptedSegmentation>());
    ScriptedSegmentation& s = *made.back();
    s.record.wordCapacity = 1;
    s.record.pronIds = s.pronIds;
    s.record.score = kSegmentationNoScore;
    return &s.record;
}

// Clears the score alone; the pron id stored earlier stays in place.
void Segmentation_Reset(Segmentation* segmentation)
{
    segmentation->score = kSegmentationNoScore;
}

int32_t Segmenter_Start(Segmenter* segmenter, int32_t maxFrames, int32_t, int32_t stableMs, int32_t, int32_t,
                        int32_t, const uint16_t* pronIds, int32_t, uint16_t*, int32_t, uint16_t*, int16_t*,
                        uint16_t*, int32_t*, const uint8_t*)
{
    // The first pron id is read for the log, so the caller must pass at least one.
    fakes().enter("Segmenter_Start", segmenter, n(maxFrames) + " " + n(stableMs) + " " + n(pronIds[0]));
    return 1;
}

int32_t Segmenter_ProcessFrame(Segmenter* segmenter, const uint8_t*, const int16_t*, const AMScoringSet*)
{
    fakes().enter("Segmenter_ProcessFrame", segmenter);
    return take(enrollmentScript().segmenterFrames, enrollmentScript().segmenterFrameDefault);
}

int32_t Segmenter_ScoreFrame(Segmenter* segmenter, const uint8_t*, const int16_t*, const AMScoringSet*)
{
    fakes().enter("Segmenter_ScoreFrame", segmenter);
    return enrollmentScript().frameScore;
}

int32_t Segmenter_Finish(Segmenter* segmenter, int32_t, int32_t* score)
{
    fakes().enter("Segmenter_Finish", segmenter);
    // With nothing queued the score is kSegmentationNoScore and the answer is 3. A queued 40
    // stores 40 and answers 0.
    const int32_t s = take(enrollmentScript().segmenterScores, kSegmentationNoScore);
    *score = s;
    return s == kSegmentationNoScore ? 3 : 0;
}

// ---- vocabulary ----
int32_t Voc_GetPronIds(const Voc* vocabulary, VocId id, uint16_t* buffer, int32_t size)
{
    fakes().enter("Voc_GetPronIds", vocabulary, n(id));
    const auto& prons = enrollmentScript().prons;
    int32_t count = 0;
    // Stops at the buffer's size and returns the number copied, not the number scripted: prons {7,
    // 8, 9} with a size of 2 write 7 and 8 and return 2.
    for (uint16_t p : prons)
        if (count < size)
            buffer[count++] = p;
    return count;
}

int32_t Voc_GetMaxNumPronunciations(const Voc*)
{
    // This field is separate from the prons list, so a test that scripts several pron ids for a
    // word should raise both together.
    return enrollmentScript().maxProns;
}

uint32_t Voc_GetMasterId(const Voc* vocabulary, VocId id)
{
    fakes().enter("Voc_GetMasterId", vocabulary, n(id));
    return enrollmentScript().masterId;
}

int32_t Voc_GetActiveId(const Voc*, VocId)
{
    return enrollmentScript().activeId;
}

int32_t Voc_LookupActiveIdFromOrthography(const Voc*, const uint16_t*, const uint16_t*)
{
    // Gives the same id as Voc_GetActiveId, so looking a word up by spelling or by id leads to one
    // active word.
    return enrollmentScript().activeId;
}

VocId Voc_LookupMasterIdFromOrthography(const Voc* vocabulary, const uint16_t*, const uint16_t*)
{
    fakes().enter("Voc_LookupMasterIdFromOrthography", vocabulary);
    return enrollmentScript().lookupMaster;
}

VocId Voc_PronIdToVocId(const Voc*, int32_t pronId)
{
    // Setting bit 30 keeps the pron id readable in the result: pron 7 becomes 0x40000007.
    return 0x40000000u | static_cast<uint32_t>(pronId);
}

// The pronunciation is a single phoneme equal to the pron id, followed by the 0xFFFF end mark, so
// pron 7 gives {7, 0xFFFF}. The output needs room for two entries.
int32_t Voc_GetRecogPronunciation(Voc*, int32_t pronId, uint16_t* output)
{
    output[0] = static_cast<uint16_t>(pronId);
    output[1] = 0xFFFF;
    return 1;
}

int32_t Voc_AddWord(Voc* vocabulary, const uint16_t*, const uint16_t*, const uint16_t* pron, VocId* id,
                    int32_t* added)
{
    // Logs whether a pronunciation was given, not its content. The id and the added flag are
    // written whatever addWordAnswer says.
    fakes().enter("Voc_AddWord", vocabulary, pron != nullptr ? "pron" : "none");
    *id = enrollmentScript().addedId;
    *added = 1;
    return enrollmentScript().addWordAnswer;
}

int32_t Voc_AddWordWithRecogPron(Voc* vocabulary, const uint16_t*, const uint16_t*, const uint16_t* pron,
                                 VocId* id, int32_t* added)
{
    std::string phonemes;
    // The pronunciation must end with 0xFFFF, since nothing else stops the loop. Every phoneme
    // gets a leading space, so {7, 0xFFFF} logs " 7" and a bare end mark logs an empty detail.
    for (int32_t i = 0; pron[i] != 0xFFFF; ++i)
        phonemes += " " + n(pron[i]);
    fakes().enter("Voc_AddWordWithRecogPron", vocabulary, phonemes);
    *id = enrollmentScript().addedId;
    *added = 1;
    return enrollmentScript().addWordAnswer;
}

int32_t Voc_RemoveWord(Voc* vocabulary, VocId id, int32_t* freed)
{
    fakes().enter("Voc_RemoveWord", vocabulary, n(id));
    *freed = 0;
    return 1;
}

int32_t Voc_AdaptLM(const Voc* vocabulary, int32_t contextCount, const VocId*, int32_t wordCount, const VocId*)
{
    fakes().enter("Voc_AdaptLM", vocabulary, n(contextCount) + " " + n(wordCount));
    return 0;
}

void Voc_MarkUsed(Voc* vocabulary, int32_t count, const VocId*)
{
    fakes().enter("Voc_MarkUsed", vocabulary, n(count));
}

int32_t Voc_GeneratePronunciations(const Voc* vocabulary, const uint16_t*, int32_t most, uint16_t*, int32_t)
{
    fakes().enter("Voc_GeneratePronunciations", vocabulary, n(most));
    return 0;
}

int32_t Voc_ConvertMasterToRecogPron(const Voc*, const uint16_t*, int32_t, uint16_t*)
{
    return 0;
}

// The lexical tree and fast decoder creators both return null, so callers see the same result as a
// failed creation.
LexTree* LexTree_CreateEmpty()
{
    return nullptr;
}

int32_t LexTree_BuildFromPronRange(LexTree*, int32_t, const uint16_t* const*, AM*)
{
    return 0;
}

// Does nothing, as LexTree_CreateEmpty never hands out a tree to free.
void LexTree_Delete(LexTree*) {}

Decoder* FastDecoder_Create(LexTree*, Voc*, AM*, int32_t)
{
    return nullptr;
}

void FastDecoder_SetSearchParameters(Decoder*, int32_t, int32_t, int32_t, int32_t, int32_t) {}
