/*
 * Builds an engine from model-set archives in two stages. BrevitPriv_LoadModelSet reads the
 * version record, installs the parameter block and loads the acoustic side, the lexical side or
 * both into one engine object. BrevitPriv_InitCore then derives the frame period, which decoders
 * and end-pointers need, and creates what the archive did not bring. Parameter words steer both
 * stages, so the block has to be in place before the components are loaded. Both stages reach the
 * five decoders through the same slots, and creation leaves a filled slot alone. A failed step
 * returns at once and leaves earlier components in the object.
 */
#include "core/brevit/api/brevit_create.h"

#include "core/brevit/acoustic/acoustic_engine_calls.h"
#include "core/brevit/acoustic/am.h"
#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_enroll_phrases.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/api/brevit_version_record.h"
#include "core/brevit/frontend/fe.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_client_data.h"
#include "core/brevit/runtime/dvk_param_load.h"
#include "core/brevit/runtime/dvk_version.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/grammar.h"
#include "core/brevit/synthesis/tts.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr uint32_t kNoUtterance = 0xFFFFFFFFu;
constexpr const char* kDecoderPrefixes[5] = {"bdec0/", "bdec1/", "bdec2/", "bdec3/", "bdec4/"};

// Reads a parameter word as signed, so a stored 0xFFFFFFFF comes back as the -1 that
// initEndPointers tests for.
int32_t word(int index)
{
    return static_cast<int32_t>(BrevitParam_Word(index));
}

// Returns the address of the engine's field, so callers can both read and fill it. n must be 0 to
// 4; it is not checked here.
Decoder** decoderSlot(BrevitEngine* e, int32_t n)
{
    Decoder** slots[5] = {&e->decoder0, &e->decoder1, &e->decoder2, &e->decoder3, &e->decoder4};
    return slots[n];
}

// Frames are the front end's bytes; a model scoring another width reads
// past them.
bool modelFitsFrontEnd(const BrevitEngine* e, const AM* model)
{
    return model == nullptr || AM_GetFeatureDim(model) == FE_GetFeatureDim(e->frontEnd);
}

// Front end and acoustic models (modes 0 and 1).
bool loadAcousticSide(DVKTar* tar, BrevitEngine* e, const BrevitVersionRecord& rec, const uint8_t* presence)
{
    // The front end comes first because its sample rate must match the version record and its
    // feature width is what the models are compared with below.
    e->frontEnd = FE_CreateFromBinFile(tar, nullptr);
    if (e->frontEnd == nullptr || FE_GetSampleRate(e->frontEnd) != rec.sampleRate)
        return false;
    if (!FE_HasDiagonalTransform(e->frontEnd) && word(kBrevitParamRefuseFullTransform) != 0)
        return false;
    e->acousticModel0 = AM_LoadFromBinFile(tar, nullptr, 0);
    if (e->acousticModel0 == nullptr)
        return false;
    // Model 0 is required, the other three only when their presence byte is set. A model that is
    // announced but fails to load refuses the whole set; one not announced stays null.
    if (presence[kPresenceModel1] && (e->acousticModel1 = AM_LoadFromBinFile(tar, nullptr, 1)) == nullptr)
        return false;
    if (presence[kPresenceModel2] && (e->acousticModel2 = AM_LoadFromBinFile(tar, nullptr, 2)) == nullptr)
        return false;
    if (presence[kPresenceModel3] && (e->acousticModel3 = AM_LoadFromBinFile(tar, nullptr, 3)) == nullptr)
        return false;
    for (const AM* model : {e->acousticModel0, e->acousticModel1, e->acousticModel2, e->acousticModel3})
        if (!modelFitsFrontEnd(e, model))
            return false;
    return true;
}

// Decoder 0 works over models 0, 1 and 2, decoder 1 over model 0 alone, and decoders 2 to 4 over
// models 1 to 3. BrevitPriv_CreateDecoders uses the same pairing, so change both together.
bool loadDecoder(DVKTar* tar, BrevitEngine* e, int32_t n)
{
    AM* models[5][2] = {{e->acousticModel0, e->acousticModel1},
                        {e->acousticModel0, nullptr},
                        {e->acousticModel1, nullptr},
                        {e->acousticModel2, nullptr},
                        {e->acousticModel3, nullptr}};
    AM* third = n == 0 ? e->acousticModel2 : nullptr;
    *decoderSlot(e, n) = Decoder_LoadFromBinFile(tar, kDecoderPrefixes[n], e->vocabulary, models[n][0],
                                                 models[n][1], third);
    // Only decoders 0 and 1 reserve their work space here; for the others a non-null result is
    // enough.
    return *decoderSlot(e, n) != nullptr && (n > 1 || Decoder_ReserveWorkSpace(*decoderSlot(e, n)) != 0);
}

// Vocabulary and everything built over it (modes 0 and 2).
bool loadLexicalSide(DVKTar* tar, BrevitEngine* e, const uint8_t* presence)
{
    // Loaded first because synthesis, decoders, class manager and grammar are all handed this
    // vocabulary.
    e->vocabulary = Voc_LoadFromBinFile(tar, nullptr);
    if (e->vocabulary == nullptr)
        return false;
    if (presence[kPresenceSynthesis] && (e->synthesis = TTS_LoadFromBinFile(tar, nullptr, e->vocabulary)) == nullptr)
        return false;
    if (e->decoder2 != nullptr || e->decoder3 != nullptr)
        return false;
    for (int32_t n = 0; n < 5; ++n)
        if (presence[kPresenceDecoder0 + n] && !loadDecoder(tar, e, n))
            return false;
    // Created with a capacity from the parameters, not read from the archive. It must precede the
    // class manager, which is given the pointer.
    if (presence[kPresenceConstraintManager] &&
        (e->constraintManager = ConstraintManager_Create(word(kBrevitParamConstraintCapacity))) == nullptr)
        return false;
    if (presence[kPresenceClassManager] &&
        (e->classManager = ClassManager_LoadFromBinFile(tar, nullptr, e->vocabulary, e->acousticModel0,
                                                        e->constraintManager)) == nullptr)
        return false;
    if (presence[kPresenceGrammar]) {
        // The new grammar is loaded before the old one is deleted, so a failed load leaves the
        // engine's present grammar in place.
        Grammar* grammar = Grammar_LoadFromBinFile(tar, nullptr, e->vocabulary);
        if (grammar == nullptr)
            return false;
        Grammar_Delete(e->grammar);
        e->grammar = grammar;
    }
    EnrollPhrases_Delete(e->enrollment.phrases);
    e->enrollment.phrases = EnrollPhrases_Load(tar, nullptr);
    if (e->enrollment.phrases == nullptr)
        return false;
    // A set must bring at least one of decoders 0 and 1; decoders 2 to 4 alone do not make it
    // acceptable.
    return e->decoder0 != nullptr || e->decoder1 != nullptr;
}

bool loadParameters(DVKTar* tar, BrevitEngine* e)
{
    // The old block is freed only once the new one is loaded. The engine's two pointers and the
    // global one then move together, so none is left on freed memory. In a pair, the second
    // archive's block replaces the first's.
    BrevitGlobalParameters* block = DVKParam_LoadFromBinFile(tar, nullptr);
    if (block == nullptr)
        return false;
    DVKMem_Free(e->ownedParameters);
    e->ownedParameters = block;
    e->parameters = block;
    gpBrevitGlobalParameters = block;
    return true;
}

// A decoder that scores (every kind but the dummy) over a model loaded
// without parameters would crash on its first frame.
bool decoderOverModelWithoutParameters(BrevitEngine* e)
{
    for (int32_t n = 0; n < 5; ++n) {
        const Decoder* d = *decoderSlot(e, n);
        if (d == nullptr || d->kind == kDecoderKindDummy)
            continue;
        // Decoder 0 also scores over models 1 and 2, so those are taken from the engine; for the
        // other slots the decoder's own model is enough.
        for (const AM* model : {d->model, n == 0 ? e->acousticModel1 : static_cast<AM*>(nullptr), n == 0 ? e->acousticModel2 : static_cast<AM*>(nullptr)})
            if (model != nullptr && model->noParameters)
                return true;
    }
    return false;
}

// Settings 1 to 3 inherit from setting 0 wherever their word is -1, speech and silence separately.
// If setting 0 has speech 100 and setting 1 has speech -1 and silence 300, setting 1 runs with 100
// and 300. A -1 in setting 0 itself is passed on unchanged.
void initEndPointers(BrevitEngine* e)
{
    const int32_t speech = word(kBrevitParamEndPointerWords[0][0]);
    const int32_t silence = word(kBrevitParamEndPointerWords[0][1]);
    for (int32_t i = 0; i < 4; ++i) {
        int32_t s = word(kBrevitParamEndPointerWords[i][0]);
        int32_t q = word(kBrevitParamEndPointerWords[i][1]);
        if (i > 0 && s == -1)
            s = speech;
        if (i > 0 && q == -1)
            q = silence;
        UttDet_Init(&e->endPointers[i], e->framePeriod, s, q, 0, 0);
    }
    e->endPointerSettings = &e->endPointers[0];
}

// Milliseconds per frame: the front end's shift (twice it with word 365).
int32_t framePeriodOf(const FE* fe)
{
    // Held in 64 bits so that multiplying by 1000 cannot overflow. A shift of 160 samples at 16000
    // Hz gives 10 ms, or 20 ms when doubled. Fractions are dropped, so a shift under one
    // millisecond gives 0, which BrevitPriv_InitCore refuses, as it does the 0 for a rate that is
    // not positive.
    int64_t shift = FE_GetNumberSamplesInShift(fe);
    if (BrevitParam_Word(kBrevitParamHalfShift) != 0)
        shift *= 2;
    const int32_t rate = FE_GetSampleRate(fe);
    return rate > 0 ? static_cast<int32_t>(1000 * shift / rate) : 0;
}

// Replaces the version numbers taken from the archive's record with those of the running library.
// It is the last step on both successful paths of BrevitPriv_InitCore, so an engine whose
// initialisation failed is not counted.
void setVersionAndCount(BrevitEngine* e)
{
    e->listeningUtteranceId = kNoUtterance;
    e->recognizingUtteranceId = kNoUtterance;
    e->engineVersion[0] = DVKVersion_GetMajor();
    e->engineVersion[1] = DVKVersion_GetMinor();
    e->engineVersion[2] = DVKVersion_GetBuild();
    ++sBrevitesRefCount;
}

} // namespace

EBrevit BrevitPriv_LoadModelSet(DVKTar* tar, BrevitEngine** engine, int32_t mode, BrevitModelSetCRCs* crcs)
{
    if (mode < kBrevitModeModelSet || mode > kBrevitModeModelSetB)
        return EBrevit_BadArgument;
    // Lookups by name go through a sorted directory; an archive whose chain
    // cannot be sorted is still scanned.
    DVKTar_BuildDirectory(tar);
    uint8_t presence[kBrevitPresenceSize] = {};
    // Mode 2 allocates nothing: *engine must already point to the object that the mode 1 load
    // filled.
    if (mode != kBrevitModeModelSetB) {
        *engine = BrevitPriv_AllocateEngine();
        if (*engine == nullptr)
            DVKErr_Raise(__FILE__, __LINE__, "out of memory for the engine object");
    }
    BrevitEngine* e = *engine;
    BrevitVersionRecord rec;
    if (!BrevitPriv_ReadVersionRecord(tar, &rec, kBrevitPresenceSize, presence) ||
        rec.majorVersion != kDVKVersionMajor || rec.mode != mode)
        return EBrevit_EngineError;
    e->engineVersion[0] = rec.majorVersion;
    e->engineVersion[1] = rec.secondMinorVersion;
    e->engineVersion[2] = rec.build;
    // The set's property words stay with the engine (a pair keeps A's).
    if (mode != kBrevitModeModelSetB) {
        e->modelSetProperties[0] = rec.properties[0];
        e->modelSetProperties[1] = rec.properties[1];
    }
    if (crcs != nullptr)
        *crcs = {rec.frontEndCRC, rec.modelCRC, rec.vocabularyCRC, rec.topologyCRC};
    // Must precede both sides, which read parameter words such as the transform refusal and the
    // constraint capacity while loading.
    if (!loadParameters(tar, e))
        return EBrevit_EngineError;
    if (mode != kBrevitModeModelSetB && !loadAcousticSide(tar, e, rec, presence))
        return EBrevit_EngineError;
    // Runs after the acoustic side because decoders and class manager take the model pointers. In
    // mode 2 those models come from the earlier mode 1 load.
    if (mode != kBrevitModeModelSetA && !loadLexicalSide(tar, e, presence))
        return EBrevit_EngineError;
    return EBrevit_OK;
}

// The order of the tests is the priority. The word that drops decoder 0 wins even over a non-zero
// flag; decoder 1 ignores that word and still becomes a dummy when the flag is set.
void BrevitPriv_ChooseDecoderKinds(int32_t flag, int32_t* kind0, int32_t* kind1)
{
    if (gpBrevitGlobalParameters != nullptr && word(kBrevitParamNoMainDecoder) != 0)
        *kind0 = 0;
    else if (flag != 0)
        *kind0 = kDecoderKindDummy;
    else if (word(kBrevitParamDecoderKind6) != 0)
        *kind0 = 11;
    else if (word(kBrevitParamDecoderKind5) != 0)
        *kind0 = 6;
    else if (word(kBrevitParamDecoderKind1) != 0)
        *kind0 = 5;
    else
        *kind0 = kDecoderKindFast;
    if (flag != 0)
        *kind1 = kDecoderKindDummy;
    else if (word(kBrevitParamRecordTreeState) != 0)
        *kind1 = kDecoderKindLinearChain9;
    else
        *kind1 = kDecoderKindLinearChain;
}

// Fills only empty slots, so decoders loaded with the set are kept. On failure it returns 0 and
// leaves those already made in their slots, where BrevitPriv_DeleteDecoders finds them.
int32_t BrevitPriv_CreateDecoders(BrevitEngine* e, int32_t flag)
{
    e->decoderKindFlag = flag;
    e->currentDecoder = nullptr;
    int32_t kind0 = 0;
    int32_t kind1 = 0;
    BrevitPriv_ChooseDecoderKinds(flag, &kind0, &kind1);
    const int32_t period = e->framePeriod;
    if (e->decoder0 == nullptr && kind0 != 0) {
        e->decoder0 = Decoder_Create(e->vocabulary, e->acousticModel0, e->acousticModel1, e->acousticModel2,
                                     period, kind0);
        if (e->decoder0 == nullptr || Decoder_ReserveWorkSpace(e->decoder0) == 0)
            return 0;
    }
    if (e->decoder1 == nullptr) {
        e->decoder1 = Decoder_Create(e->vocabulary, e->acousticModel0, nullptr, nullptr, period, kind1);
        if (e->decoder1 == nullptr || Decoder_ReserveWorkSpace(e->decoder1) == 0)
            return 0;
    }
    AM* models[3] = {e->acousticModel1, e->acousticModel2, e->acousticModel3};
    for (int32_t n = 2; n < 5; ++n) {
        Decoder** slot = decoderSlot(e, n);
        // A missing model is no failure; its decoder slot simply stays null.
        if (*slot != nullptr || models[n - 2] == nullptr)
            continue;
        *slot = Decoder_Create(e->vocabulary, models[n - 2], nullptr, nullptr, period, kDecoderKindLinearChain);
        if (*slot == nullptr)
            return 0;
    }
    return 1;
}

// Each slot is cleared after deletion, so a later BrevitPriv_CreateDecoders sees it as empty and
// builds a new decoder. Without a parameter block the option passed is 0.
void BrevitPriv_DeleteDecoders(BrevitEngine* e)
{
    const int32_t option = gpBrevitGlobalParameters != nullptr ? word(kBrevitParamDecoderSlotOption) : 0;
    for (int32_t n = 0; n < 5; ++n) {
        Decoder_Delete(*decoderSlot(e, n), option);
        *decoderSlot(e, n) = nullptr;
    }
}

EBrevit BrevitPriv_InitCore(BrevitEngine* e)
{
    DVKErr_InitErrorStack(&e->errors);
    // Comes before everything that depends on it: the decoders and end-pointers are both set up
    // with this period.
    e->framePeriod = framePeriodOf(e->frontEnd);
    if (e->framePeriod < 1)
        return EBrevit_EngineError;
    const int32_t flag = word(kBrevitParamFastDecoderKind8);
    // The short path for a non-zero flag creates no client data, recognition data, grammar or
    // phrase index. It passes -1 to the audio input where the full path passes the width of model
    // 0's features.
    if (flag != 0) {
        e->choiceLists[0] = nullptr;
        e->choiceLists[1] = nullptr;
        e->recognitionStarted = 0;
        if (BrevitPriv_InitAudioInput(e, -1) != 0)
            return EBrevit_MemoryError;
        if (!BrevitPriv_CreateDecoders(e, flag))
            return EBrevit_EngineError;
        // Not a creation step of this mode, but listening needs an active
        // end-pointer whatever the decoders are.
        initEndPointers(e);
        setVersionAndCount(e);
        return EBrevit_OK;
    }
    // When model 0 carries a warp index, the front end is set to the same one.
    if (AM_IsWarpIndexSet(e->acousticModel0))
        FE_SetWarpIndex(e->frontEnd, AM_GetWarpIndex(e->acousticModel0));
    e->dynamicSilence = word(kBrevitParamDynamicSilence);
    if (e->dynamicSilence != 0)
        AM_InitDynamicSilenceModel(e->acousticModel0);
    e->clientData = ClientData_Create(kClientDataChunkSize);
    if (e->clientData == nullptr)
        return EBrevit_MemoryError;
    if (BrevitPriv_InitAudioInput(e, AM_GetFeatureDim(e->acousticModel0)) != 0)
        return EBrevit_MemoryError;
    // The parameter check follows creation so that it covers loaded and newly made decoders alike.
    if (!BrevitPriv_CreateDecoders(e, flag) || decoderOverModelWithoutParameters(e))
        return EBrevit_EngineError;
    if (BrevitPriv_CreateRecognitionData(e) == 0)
        return EBrevit_MemoryError;
    initEndPointers(e);
    const int32_t grammarCapacity = word(kBrevitParamGrammarCapacity);
    // A grammar from the archive is kept, and a capacity of 0 means none is made. The last
    // argument is 32 times the capacity, so 10 gives 320.
    if (e->grammar == nullptr && grammarCapacity != 0) {
        e->grammar = Grammar_Create(e->vocabulary, grammarCapacity, 32 * grammarCapacity);
        if (e->grammar == nullptr)
            return EBrevit_EngineError;
    }
    if (e->phraseIndex == nullptr && BrevitPriv_CreatePhraseIndex(e) != 0)
        return EBrevit_EngineError;
    setVersionAndCount(e);
    return EBrevit_OK;
}
