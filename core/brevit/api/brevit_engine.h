// The engine object: one flat record, allocated zeroed from the client's
// allocator at creation, that owns every component of one recogniser and
// carries the context its entry points install.
#pragma once

#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_prefix_matches.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/api/brevit_rescoring.h"
#include "core/brevit/frontend/utt_det.h"
#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/runtime/dvk_watchdog.h"

#include <cstdint>

struct AM;
struct BrevitChoiceList;
struct BrevitFunctionTable;
struct ClassManager;
struct ClientData;
struct ConstraintManager;
struct Decoder;
struct EnrollPhrases;
struct FE;
struct Grammar;
struct IR;
struct TTS;
struct BrevitTTSState;
struct Voc;
struct Segmenter;
struct Segmentation;
struct UtteranceList;

inline constexpr char kBrevitMagic[] = "Brevit Magic";

// One pronunciation of the word being checked while it is read.
struct BrevitPronSegmenter {
    Segmenter* segmenter;
    Segmentation* segmentation;
    int32_t score;
    uint16_t pronId;
};

// The "ber0" phrase set and the enrollment session state.
struct BrevitEnrollment {
    EnrollPhrases* phrases;
    int32_t sessionActive;               // a session is open
    // The session's plan and progress.
    int32_t frontEndPassLength;          // parameter word 410
    int32_t warpScoreLength;             // parameter word 411
    int32_t batchAdaptation;
    int32_t startKind;                   // parameter word 379
    int32_t endKind;                     // parameter word 396
    int32_t continueToAdaptation;
    int32_t state;                       // 0 none, 1-2 front-end pass, 3-5 warp search, 6 adaptation
    int32_t ended;
    int32_t stageCount;
    int32_t warpAtStart;
    int32_t chosenWarp;
    int32_t warpPending;                 // 0 none, 1 under way, 2 completed
    int32_t frontEndPending;
    int32_t adaptPending;
    uint32_t wordIds[128];               // the phrase being read
    int32_t wordCount;
    int32_t passPending;                 // an enrollment pass has an utterance open
    uint8_t* frontEndSnapshot;
    uint8_t* warpSnapshots[5];           // one front end per warp candidate
    int32_t* warpTotals;                 // five entries each
    int32_t* warpScores;
    UtteranceList* keptUtterances;       // adapted on again at the end
    BrevitPronSegmenter* pronSegmenters;
    int32_t pronSegmenterCapacity;
    int32_t pronSegmenterCount;          // active ones
    int32_t segmentRunningScore;
    int32_t segmentMargin;               // parameter word 179
    int32_t segmentRejection;            // parameter word 943
};

struct BrevitEngine {
    FE* frontEnd;
    Voc* vocabulary;
    AM* acousticModel0;                  // the main model
    AM* acousticModel1;                  // optional
    AM* acousticModel3;                  // optional
    AM* acousticModel2;                  // optional
    TTS* synthesis;                      // optional
    BrevitTTSState* ttsState;            // the text-to-speech entry points'; made on first use
    Grammar* grammar;                    // the run-time grammar
    IR* phraseIndex;
    ConstraintManager* constraintManager;
    ClassManager* classManager;
    int32_t decoderKindFlag;             // parameter word 21 when the decoders were made
    Decoder* decoder0;                   // main decoder, over models 0, 1 and 2
    Decoder* decoder1;                   // over model 0
    Decoder* decoder4;                   // over model 3
    Decoder* decoder2;                   // over model 1
    Decoder* decoder3;                   // over model 2
    int32_t engineVersion[3];            // major, minor, build
    // The stamp both halves of the last pair this engine saved or loaded
    // carry (0: none), so that a new A beside an old B is recognised.
    uint8_t pairStamp;
    uint32_t modelSetProperties[2];
    int32_t listening;
    UttDet* endPointerSettings;          // the active one of the four settings
    // 0: words 370/373, active after creation and used by enrollment;
    // 1: 368/369, the recognition default; 2: 362/363 (modes 1 and 7);
    // 3: 371/372 (mode 6).
    UttDet endPointers[4];
    int32_t framePeriod;                 // ms per frame
    uint32_t crcArray[8];                // filled by Brevit_ComputeCRCArray
    // Words matching the last typed prefix (the text entry points).
    BrevitPrefixMatches prefixMatches;
    int32_t recognitionMode;
    BrevitChoiceList* choiceLists[2];    // of decoder 0 and decoder 1
    BrevitRescoringTables rescoring;     // results of earlier utterances
    int32_t recognitionStarted;
    Decoder* currentDecoder;
    BrevitEnrollment enrollment;
    ClientData* clientData;
    uint32_t listeningUtteranceId;       // -1 when none
    uint32_t recognizingUtteranceId;     // -1 when none
    uint32_t utteranceCounter;
    int32_t recognitionRunning;
    int32_t dynamicSilence;              // parameter word 338
    BrevitAudioInput audioInput;         // frame queue, utterances, packets
    // The recognition pass: recognitionStarted above is its data-ready flag.
    BrevitRecognition recognition;
    int32_t rejectionSensitivity;        // -10..10, turned into the pass's threshold
    BrevitAllocator* allocator;          // the client's; not owned
    DVKMemStack* scratchStack;
    BrevitFunctionTable* functionTable;  // captured at creation
    BrevitGlobalParameters* parameters;  // the block in use
    BrevitGlobalParameters* ownedParameters;
    DVKWatchDogFunc watchDog;
    void* watchDogArgument;
    DVKErrStack errors;
    int32_t broken;                      // an engine error unwound an entry point
    int32_t destroyStarted;              // Brevit_Destroy began freeing the components
    const char* magic;                   // kBrevitMagic
};

// Engines whose core initialisation completed and that were not destroyed.
extern int32_t sBrevitesRefCount;

// A zeroed object from the current allocator with its magic, its error stack
// and no utterances; null when memory is short.
BrevitEngine* BrevitPriv_AllocateEngine(void);

// An empty phrase retrieval index over the vocabulary: 0, or 1 when it
// cannot be made.
int32_t BrevitPriv_CreatePhraseIndex(BrevitEngine* engine);
void BrevitPriv_DeletePhraseIndex(BrevitEngine* engine);

// Frees everything a creation that failed had built, and the object; the
// object was never counted as live.
void BrevitPriv_DiscardEngine(BrevitEngine* engine);

// True while the object is one that BrevitPriv_AllocateEngine made and that
// was not freed since: a handle used after its destroy is refused before any
// of it is read. (An object made later at the same address passes.)
bool BrevitPriv_IsLiveEngine(const BrevitEngine* engine);
