// Stand-ins for the services enrollment calls whose owners have not joined
// the engine yet. Each is weak: a real definition linked beside it wins.
// Until then the decoders report every alignment and adaptation as failed.
#include "core/brevit/api/brevit_adaptation_calls.h"

#include "core/brevit/search/decoder.h"

#define BREVIT_SEAM __attribute__((weak))

BREVIT_SEAM int32_t Decoder_AlignTranscription(Decoder*, const uint32_t*, int32_t, Utterance*,
                                               int32_t* score, Segmentation** segmentation, int32_t)
{
    if (score != nullptr)
        *score = kDecoderNoScore;
    if (segmentation != nullptr)
        *segmentation = nullptr;
    return 0;
}

BREVIT_SEAM int32_t Decoder_ScoreSegmentation(Decoder*, Segmentation*, Utterance*, int32_t, int32_t,
                                              int32_t*, int32_t*)
{
    return kDecoderNoScore;
}

BREVIT_SEAM int32_t Decoder_SegmentAndAdapt(Decoder*, int32_t, int32_t)
{
    return 0;
}

BREVIT_SEAM int32_t Decoder_AdaptOnUtterance(Decoder*, int32_t, const uint32_t*, Utterance*,
                                             Segmentation*)
{
    return 3;
}

BREVIT_SEAM int32_t Decoder_AccumulateAdaptation(Decoder*, int32_t, const uint32_t*, Utterance*)
{
    return 3;
}

BREVIT_SEAM int32_t Decoder_ApplyAdaptation(Decoder*)
{
    return 4;
}

BREVIT_SEAM int32_t Decoder_AdaptAcousticModel(Decoder*, int32_t, int32_t)
{
    return 4;
}

BREVIT_SEAM void Decoder_ResetAdaptation(Decoder*) {}

BREVIT_SEAM void Decoder_ResetSegmentations(Decoder*) {}
