// Recognition state of the engine object: one pass over one utterance, from
// its start through its frame steps to the end-of-utterance processing.
#pragma once

#include <cstdint>

struct BrevitChoiceList;
struct BrevitEngine;
struct Constraint;
struct Decoder;

// Parameter words of a recognition pass.
inline constexpr int kBrevitParamUttInitWordB = 263;         // UttInit's third option
inline constexpr int kBrevitParamUttInitWordC = 292;         // UttInit's fourth option
inline constexpr int kBrevitParamEndOnSpeechEnd = 375;       // stop once the end of speech is consumed
inline constexpr int kBrevitParamSilenceBeforeEnd = 378;     // silence frames before a final-silence check
inline constexpr int kBrevitParamTopChoiceSlots = 384;
inline constexpr int kBrevitParamKeptUtterances = 386;
inline constexpr int kBrevitParamPrecomputeClasses = 391;
inline constexpr int kBrevitParamPrecomputePronCache = 392;
inline constexpr int kBrevitParamReleaseChannelMap = 394;
inline constexpr int kBrevitParamRejectionScale = 811;
inline constexpr int kBrevitParamRejectionBase = 812;
inline constexpr int kBrevitParamRecognitionRejection = 962;

inline constexpr int32_t kBrevitMaxConstraints = 1023;
inline constexpr int32_t kBrevitMaxLeftContext = 7;

// Internal modes (the mode argument mapped).
inline constexpr int32_t kBrevitModeDetectOnly = 6;
inline constexpr int32_t kBrevitModeEnrollment = 8;
inline constexpr int32_t kBrevitModeEnrollment2 = 9;
inline constexpr int32_t kBrevitModeStateTable = 10;
inline constexpr int32_t kBrevitModeLeadIn = 11;

struct BrevitRecognition {
    int32_t modeArgument;              // as given to the start
    int32_t finished;                  // the frame step reported 0 or 1
    Decoder* savedDecoder;             // takes over from the lead-in decoder
    int32_t leadInActive;
    int32_t constraintCount;
    int32_t constraintIndices[kBrevitMaxConstraints];
    Constraint* mergedConstraint;      // in the constraint manager, or null
    int32_t* finalSilenceFlags;        // constraint count + 1 entries each, or null
    int32_t* finalSilenceValues;
    uint32_t* leftContext;             // kBrevitMaxLeftContext words
    int32_t leftContextCount;
    uint16_t leftActiveIds[kBrevitMaxLeftContext];
    uint8_t* dynSilSnapshot;           // null when the model has none
    int32_t dynSilSnapshotSize;
    int32_t computationLevel;          // as given
    int32_t channelMapReleased;
    const uint8_t* lastFrame;          // the frame the last step took, or null
    int32_t lastSilence;
};

// The internal mode of a mode argument.
int32_t BrevitPriv_MapRecognitionMode(int32_t mode);

// The choice lists (each when its decoder exists), the left-context store,
// the dynamic-silence snapshot and the rescoring tables: 1 ready, 0 when an
// allocation failed (what was made stays for destroy to free).
int32_t BrevitPriv_CreateRecognitionData(BrevitEngine* engine);
// Everything the creation made and the pass's own arrays, at destroy.
void BrevitPriv_FreeRecognitionData(BrevitEngine* engine);

// The list a pass of the current decoder fills: decoder 1's when that is
// the decoder or decoder 0 is absent, else decoder 0's.
BrevitChoiceList* BrevitPriv_CurrentChoiceList(BrevitEngine* engine);

// One frame step of the running pass; its result, the status in status.
int32_t BrevitPriv_RecognitionFrameStep(BrevitEngine* engine, int32_t* status);
// End-of-utterance processing (the enrollment session uses it as well).
int32_t BrevitPriv_FinishUtterance(BrevitEngine* engine, int32_t reject);

// Checksum of the recognition state.
uint32_t BrevitPriv_RecognitionStateCRC(BrevitEngine* engine);
