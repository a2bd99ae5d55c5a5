// The script the enrollment and adaptation tests give the component fakes
// they call beyond component_fakes.h: model flags, decoder answers per call
// (taken front first, the default once a queue is empty), segmenters and the
// vocabulary's answers. Every call is logged in componentFakes().calls.
#pragma once

#include "core/brevit/acoustic/segmenter.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// A segmentation the fakes hand out; the script owns it (the component
// fakes' delete only logs).
struct ScriptedSegmentation {
    Segmentation record{};
    uint16_t pronIds[1] = {0};
};

struct EnrollmentScript {
    int mllr = 0;                       // AM_HasMLLRTransform
    int adaptationFlag = 0;             // AM_GetAdaptationStatusFlag
    int rejectionAnswer = 1;            // Decoder_SetRejectionParameters
    int segmentAndAdaptAnswer = 1;
    // Alignment scores per call; kNoAlignment fails the alignment.
    std::deque<int32_t> alignScores;
    int32_t alignDefault = 100;
    std::deque<int32_t> segmentationScores;   // Decoder_ScoreSegmentation
    int32_t segmentationDefault = 50;
    std::deque<int32_t> adaptOnUtterance;     // 0, 3, 4
    std::deque<int32_t> accumulate;
    std::deque<int32_t> apply;
    std::deque<int32_t> adaptModel;
    // Vocabulary.
    std::vector<uint16_t> prons{7};           // pron ids of any word
    int32_t maxProns = 1;
    uint32_t masterId = 5;                    // Voc_GetMasterId (0xFFFFFF: none)
    uint32_t lookupMaster = 0xFFFFFFFFu;      // Voc_LookupMasterIdFromOrthography
    int32_t addWordAnswer = 0;
    uint32_t addedId = 0xC0000009u;
    int32_t activeId = 3;                     // Voc_GetActiveId of any word
    // Segmenters: ProcessFrame answers and Finish scores, per call.
    std::deque<int32_t> segmenterFrames;
    int32_t segmenterFrameDefault = 1;
    std::deque<int32_t> segmenterScores;
    int32_t frameScore = 2;                   // Segmenter_ScoreFrame
    std::vector<std::unique_ptr<ScriptedSegmentation>> segmentations;
};

inline constexpr int32_t kNoAlignment = -12345;

EnrollmentScript& enrollmentScript();
