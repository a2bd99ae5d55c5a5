// The model set's sub-files from the trained parts: version, parameters,
// the 8 kHz front end, the acoustic model, the plain word list with the
// lexicon, decoders 0 and 1, the command classes and enrollment.
#pragma once

#include "tests/support/model_set_writer.h"
#include "tools/brevit_train/description.h"

#include <cstdint>
#include <string>
#include <vector>

struct LexiconEntry {
    std::string word;
    std::vector<uint16_t> pron;   // phone ids
    // Further pronunciations the recogniser hears the word by (festival's
    // where it differs); the letter-to-sound tree learns from pron alone.
    std::vector<std::vector<uint16_t>> variants;
    // Index in pron of the vowel that carries the word's main stress; -1
    // when unknown.
    int32_t stressed = -1;
};

// 31 filters from 200 to 3500 Hz, 13 cepstra with two orders of dynamics
// and channel means: fixed; running over every frame (the settings'
// channel_means_running); or adapted on speech frames from speechMeans,
// c1-c12's mean over training speech (channel_means_online, when given).
// c0 on the scale the level tracker's start suits; c1-c12 out as
// x * cepstrum_scale / 1024 + 128 (20 unless the settings say).
frontend_model::FrontEndModel trainingFrontEnd(const Description& description,
                                               const std::vector<int16_t>& speechMeans = {});

// The static cepstra's mean (c0-c12, c0 left 0) over the frames marked
// speech, undone from the output bytes of trainingFrontEnd's fixed means.
std::vector<int16_t> cepstralSpeechMeans(const Description& description,
                                         const std::vector<const uint8_t*>& speechFrames);

// The parameter words of the set (the settings choose the base beam).
ParamBlockBuilder modelSetParams(const Description& description);

// Entries sorted by word, one per word; letterToSound: the "bpm0" record
// (none when empty).
// The model set's words: each lexicon entry with its pronunciation first,
// then its variants, as phone names.
std::vector<vocabulary_fixture::WordSpec> vocabularyWords(const PhoneSet& phones,
                                                          const std::vector<LexiconEntry>& lexicon);

model_set::ModelSetSpec modelSetSpec(const Description& description, const std::vector<int16_t>& speechMeans,
                                     const AcousticModelSpec& acoustic,
                                     const std::vector<LexiconEntry>& lexicon, const std::string& letterToSound);

// The set's sub-files; false, with the parts that failed (and why a word
// list could not be stored), when any part asked for could not be written:
// a set without it must not be written.
bool modelSetRecords(const model_set::ModelSetSpec& spec, model_set::Records& out, std::string& error);

// A set whose acoustic training is reused: trained's records in order, the
// ones the word list decides (parameters, vocabulary, classes and the
// letter-to-sound tree) taken from fresh, a set made from the same
// description with the new words. False when either lacks one of them.
bool withWordsOf(const model_set::Records& trained, const model_set::Records& fresh, model_set::Records& out,
                 std::string& error);
