// Workers of speaker adaptation and of words made from speech.
#pragma once

#include "core/brevit/api/brevit.h"

#include <cstdint>

struct BrevitEngine;

// A new word from its spellings and, for an utterance other than -1, one
// pronunciation derived from that utterance's audio.
EBrevit BrevitPriv_CreateSIWord(BrevitEngine* engine, uint32_t utteranceId, const uint16_t* writtenForm,
                                const uint16_t* spokenForm, VocId* wordId);
// The generated pronunciation of the text that best matches the utterance,
// as recognition phonemes ended by 0xFFFF: true with its score, else false.
bool BrevitPriv_PronunciationFromAudio(BrevitEngine* engine, const uint16_t* writtenForm,
                                       const uint16_t* spokenForm, uint32_t utteranceId, int32_t capacity,
                                       uint16_t* buffer, int32_t* score);
EBrevit BrevitPriv_CorrectionAdapt(BrevitEngine* engine, uint32_t utteranceId, VocId correctWordId,
                                   const uint16_t* correctText);
// True when the best-aligned pronunciations of both words are the same
// phoneme string; the corrected word's pronunciation and score.
bool BrevitPriv_SamePronunciation(BrevitEngine* engine, int32_t correctedActiveId, VocId correctedWordId,
                                  VocId recognisedWordId, int32_t* pronId, int32_t* score, int32_t flag);
