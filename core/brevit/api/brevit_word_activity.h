// The routines behind the word-activity entry points, shared with the
// constraint, grammar, enrollment and adaptation entry points: a word is
// recognisable once the vocabulary gave it an active id and every decoder
// (0, 1, 2 and 3, those present, in that order) accepted it.
#pragma once

#include "core/brevit/api/brevit.h"

#include <cstdint>

// Phrase kinds handed to the vocabulary.
inline constexpr int32_t kBrevitPhraseKindPhrase = 0;
inline constexpr int32_t kBrevitPhraseKindName = 1;

// Gives the word an active id and tells the decoders: 0 (also when it was
// active already), 4 for -1, an id not in use or without word-list word, 15
// when the vocabulary or a decoder refused (then undone), 1 when undoing
// failed. wasActive may be null.
EBrevit BrevitPriv_MakeWordActive(BrevitEngine* engine, VocId wordId, int32_t* wasActive);
// Drops remembered results holding the word (while a pass has started) and
// tells the decoders: false when one refused (the later ones are not asked).
bool BrevitPriv_MakeWordInactive(BrevitEngine* engine, VocId wordId);
// The same for one pronunciation: 0, or 15 at the first refusal.
EBrevit BrevitPriv_MakePronActive(BrevitEngine* engine, VocId wordId, int32_t pronId);
bool BrevitPriv_MakePronInactive(BrevitEngine* engine, int32_t pronId);

// Entry points of their own (frame included): 4 for -1 or an id not in use.
EBrevit BrevitPriv_ActivateWordIfInactive(BrevitEngine* engine, VocId wordId);
EBrevit BrevitPriv_MakeSpokenWordActive(BrevitEngine* engine, const uint16_t* text, VocId* wordId);

// The word of a written and spoken form (spoken may be null), added without
// pronunciations when the word list lacks it, made active: 0 with its id, 16
// or 15 when the word list refused it, 1 for another refusal, or the
// activation's result. added (may be null) tells whether this call added it.
EBrevit BrevitPriv_MakeSpokenWord(BrevitEngine* engine, const uint16_t* writtenForm, const uint16_t* spokenForm,
                                  VocId* wordId, int32_t* added);
// A text as a phrase (kind 0) or a name (kind 1): its word ids, adding words
// the vocabulary lacks; nothing of the call is left behind when it fails.
EBrevit BrevitPriv_MakePhraseActive(BrevitEngine* engine, const uint16_t* text, int32_t capacity, VocId* wordIds,
                                    int32_t* count, int32_t kind);
EBrevit BrevitPriv_MakeSpokenPhraseActive(BrevitEngine* engine, const uint16_t* writtenText,
                                          const uint16_t* spokenText, int32_t capacity, VocId* wordIds,
                                          int32_t* count);
// Makes count ids active (stopping at -1). On a failure every id flagged new
// that is still in use is made inactive and removed; clean tells whether that
// went without a refusal. The first failure is the result.
EBrevit BrevitPriv_ActivatePhraseWords(BrevitEngine* engine, int32_t count, const VocId* wordIds,
                                       const int32_t* newFlags, int32_t* clean);
// Removes the run-time words no class or constraint refers to whose type
// flags meet typeMask (-1: every word).
EBrevit BrevitPriv_RemoveUnreferenced(BrevitEngine* engine, int32_t typeMask, int32_t alsoFromWordList,
                                      int32_t* removedCount);
// Trained models of phonemes no word uses any more: 0.
EBrevit BrevitPriv_DeleteUnusedTrainedModels(BrevitEngine* engine);
// A word (new when wordId is -1, named by writtenForm) given a pronunciation
// in an external phoneme notation, made active.
EBrevit BrevitPriv_AddExternalPronunciation(BrevitEngine* engine, const uint16_t* writtenForm, VocId wordId,
                                            const char* phonemes, const char* language, const char* format,
                                            VocId* wordIdOut);
// The word-list form of a word, -1 when it has no word-list word.
VocId BrevitPriv_CanonicalId(BrevitEngine* engine, VocId wordId);
