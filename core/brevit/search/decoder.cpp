// Creating, loading and deleting decoders, the dummy kind and the scoring
// set every kind keeps.
#include "core/brevit/search/decoder.h"

#include "core/brevit/acoustic/am.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/segmenter.h"
#include "core/brevit/runtime/bin_file_reader.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/frame_buffer.h"

namespace {

// Builds a decoder record of the requested kind, or passes the request to the linear-chain
// creator, and tears it down again. Loading reads a kind and an option from an archive and then
// takes the same creation path, so the same kind rules apply to both. Deletion releases what the
// common record holds and leaves the record itself to the kind's delete slot, which a creator must
// therefore fill.
constexpr int32_t kMaxStatesPerModel = 2;

// Null passes because the second and third models are optional; callers test the main model for
// null themselves.
bool modelFits(const AM* model) { return model == nullptr || AM_GetNumStatesPerModel(model) <= kMaxStatesPerModel; }

Decoder* createDummy()
{
    // The dummy sets only its kind and delete slot, so it relies on zeroed memory to leave the
    // other slots and owned pointers null for Decoder_Delete.
    auto* decoder = static_cast<Decoder*>(DVKMem_Calloc(sizeof(Decoder)));
    if (decoder == nullptr)
        return nullptr;
    decoder->kind = kDecoderKindDummy;
    decoder->deleteSlot = Decoder_DeleteDummy;
    return decoder;
}

} // namespace

Decoder* Decoder_Create(Voc* vocabulary, AM* model, AM* second, AM* third, int32_t option, int32_t kind)
{
    // A decoder always scores against a model; the others are optional.
    if (model == nullptr || !modelFits(model) || !modelFits(second) || !modelFits(third))
        return nullptr;
    switch (kind) {
    case kDecoderKindLinearChain:
    case kDecoderKindLinearChain7:
    case kDecoderKindLinearChain9: {
        if (BrevitParam_Word(kBrevitParamLinearChainKinds) == 0)
            return nullptr;
        // The last two arguments are flags: kind 3 passes 0 and 0, kind 7 passes 1 and 0, kind 9
        // passes 0 and 1.
        Decoder* decoder = LinChDecoder_CreateForKind(vocabulary, model, option, kind == kDecoderKindLinearChain7,
                                                      kind == kDecoderKindLinearChain9);
        if (decoder != nullptr)
            Decoder_SetRejectionParameters(decoder, 0, kDecoderRejectionOff);
        return decoder;
    }
    case kDecoderKindDummy:
        return createDummy();
    default:
        return nullptr;
    }
}

int32_t Decoder_ReserveWorkSpace(Decoder* decoder)
{
    // 1 is success, so a null decoder or a kind other than 3 succeeds with nothing reserved.
    return decoder == nullptr || decoder->kind != kDecoderKindLinearChain
               ? 1
               : LinChDecoder_ReserveWorkSpace(decoder);
}

Decoder* Decoder_LoadFromBinFile(DVKTar* archive, const char* prefix, Voc* vocabulary, AM* model, AM* second,
                                 AM* third)
{
    if (archive == nullptr || model == nullptr || !modelFits(model) || !modelFits(second) || !modelFits(third))
        return nullptr;
    // No "bd0" sub-file: no reader, no decoder.
    BinFileReader* reader = BinFileReader_Create(archive, "bd0", prefix);
    if (reader == nullptr)
        return nullptr;
    int32_t kind = 0;
    int32_t option = 0;
    const bool read = BinFileReader_ReadInt(reader, &kind) && BinFileReader_ReadInt(reader, &option);
    // Released before the result is tested, so a failed read does not leak the reader.
    BinFileReader_Delete(reader);
    if (!read || kind == kDecoderKindFast)
        return nullptr;
    return Decoder_Create(vocabulary, model, second, nullptr, option, kind);
}

void Decoder_DeleteDummy(Decoder* decoder, int32_t)
{
    DVKMem_Free(decoder);
}

void Decoder_FreeSegmentations(Decoder* decoder)
{
    Segmenter_Delete(decoder->aligner);
    // Cleared so that Decoder_Delete can follow Decoder_ResetAdaptation without freeing the same
    // objects twice.
    decoder->aligner = nullptr;
    Segmentation_Delete(decoder->workingSegmentation);
    decoder->workingSegmentation = nullptr;
    Segmentation_Delete(decoder->bestSegmentation);
    decoder->bestSegmentation = nullptr;
}

void Decoder_Delete(Decoder* decoder, int32_t option)
{
    if (decoder == nullptr)
        return;
    Decoder_FreeSegmentations(decoder);
    // A buffer the decoder does not own is left for its owner to delete.
    if (decoder->ownsFrameBuffer && decoder->frameBuffer != nullptr) {
        FrameBuffer_Delete(decoder->frameBuffer);
        decoder->frameBuffer = nullptr;
    }
    DVKMem_Free(decoder->statsA);
    DVKMem_Free(decoder->statsB);
    decoder->statsA = nullptr;
    decoder->statsB = nullptr;
    decoder->statsLength = 0;
    // Must come last: the slot frees the record, as Decoder_DeleteDummy does, and the pointer is
    // dead afterwards.
    decoder->deleteSlot(decoder, option);
}

AMScoringSet* Decoder_CreateAMScoreState(Decoder* decoder)
{
    decoder->scoringSet = AM_NewScoringSet();
    return decoder->scoringSet;
}

AMScoringSet* Decoder_GetAMScoreState(const Decoder* decoder) { return decoder->scoringSet; }

void Decoder_InitAMScoring(Decoder* decoder, int32_t a, int32_t b)
{
    // Decoder_ScoreAlongSegmentation scores with the set as it stands, so
    // Decoder_ScoreSegmentation calls this first.
    AM_GetScoringFunctions(decoder->model, decoder->scoringSet, a, b);
}
