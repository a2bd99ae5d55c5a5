#include "tools/brevit_train/rejection_setup.h"

#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/runtime/brevit_param_words.h"

#include <cmath>
#include <utility>

void setUpRejection(model_set::ModelSetSpec& spec, const Description& description)
{
    auto whole = [&](const char* key) { return static_cast<int32_t>(std::lround(description.setting(key, 0))); };
    if (whole("choice_list") != 0)
        spec.params.word(kBrevitParamCollectChoicesNoTimes, 1)
            .word(kBrevitParamGapScale, static_cast<uint32_t>(whole("confidence_gap_scale")));
    if (whole("rejection") == 0)
        return;
    // The garbage score is the garbage model's own (not an average or a
    // percentile of the frame's state costs), plus the offset; each frame's
    // non-speech score is the lower of it and silence's.
    spec.params.word(kBrevitParamRecognitionRejection, 1)
        .word(kBrevitParamFillerScore, 1)
        .word(kBrevitParamGarbageAverage, 0)
        .word(kBrevitParamGarbageByPercentile, 0)
        .word(kBrevitParamRejectionBase, static_cast<uint32_t>(whole("rejection_threshold")))
        .word(kBrevitParamRejectionScale, static_cast<uint32_t>(whole("rejection_scale")));
    if (spec.models[0])
        spec.models[0]->garbageOffset = static_cast<int16_t>(whole("garbage_offset"));
    // Speech outside the grammar beside it: the best choice against a free
    // loop of phone states, each frame allowed a little over its best state.
    if (whole("loop_rejection") != 0)
        spec.params.word(kBrevitParamLoopRejection, 1)
            .word(kBrevitParamLoopRejectionBase, static_cast<uint32_t>(whole("loop_rejection_threshold")))
            .word(kBrevitParamLoopAllowance, static_cast<uint32_t>(whole("loop_allowance")))
            .word(kBrevitParamWordLoopRejectionBase, static_cast<uint32_t>(whole("word_loop_threshold")))
            .word(kBrevitParamFrameLoopRejectionBase, static_cast<uint32_t>(whole("frame_loop_threshold")))
            .word(kBrevitParamFrameGarbageGateBase, static_cast<uint32_t>(whole("frame_garbage_gate")))
            .word(kBrevitParamWordLoopMinPhones, static_cast<uint32_t>(whole("word_loop_min_phones")))
            .word(kBrevitParamWordStretchLimit, static_cast<uint32_t>(whole("word_stretch_limit")))
            .word(kBrevitParamWordFrameLoopRejectionBase, static_cast<uint32_t>(whole("word_frame_loop_threshold")))
            .word(kBrevitParamOrderedWordLoopRejectionBase, static_cast<uint32_t>(whole("ordered_word_threshold")))
            .word(kBrevitParamOrderedLoopChangeCost, static_cast<uint32_t>(whole("ordered_loop_change_cost")))
            .word(kBrevitParamOrderedLoopCeiling, static_cast<uint32_t>(whole("ordered_loop_ceiling")));
    // A listen that never rose out of its background (quiet babble, hum,
    // noise) gets no result, nor one in which the end-pointer found no
    // speech (clicks).
    for (const auto& [key, index] : {std::pair{"minimum_snr", kBrevitParamMinimumSNR},
                                     std::pair{"quiet_level", kBrevitParamQuietLevel},
                                     std::pair{"reject_without_speech", kBrevitParamEarlyEndOfSpeech}})
        if (whole(key) != 0)
            spec.params.word(index, static_cast<uint32_t>(whole(key)));
}
