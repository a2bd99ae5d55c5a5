// The "bpm0" letter-to-sound tree trained from the lexicon: letters aligned
// with phones (each letter yields none, one or two), then a decision tree
// over the letter and three letters either side picks each letter's
// phones, with the runners-up as costed alternatives.
#pragma once

#include "tests/support/pron_generator_writer.h"
#include "tools/brevit_train/model_set_build.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// How the tree grows: a node of at least minSamples letters asks the
// question that gains most entropy, if more than minGain nats; each letter
// may be asked about the letters up to reach either side (at most 6).
// With stressMinGain above 0 the generator also marks the stressed nucleus
// (learnt from the entries' stressed vowels; an ending gets its own rule
// when it is right for at least that many more words) and the tree reads
// the mark among the letters.
struct LetterToSoundOptions {
    double minGain = 1.5;
    int32_t minSamples = 4;
    int32_t reach = 3;
    int32_t stressMinGain = 0;
    int32_t softRounds = 0;   // above 0: letters aligned by that many rounds of soft EM, not hard EM
    // The vowel phones: a vowel a consonant letter takes from a vowel run
    // beside it that has none ("earl": the r's ER) goes to the run, so
    // vowels are learnt on vowel letters.
    std::vector<uint16_t> vowelPhones;
};

struct LetterToSoundResult {
    pron_generator::Fields fields;
    std::vector<size_t> heldBack;   // entries left out of training
    int32_t trained = 0;            // words the tree learnt from
    int32_t stressRules = 0;        // endings with a stress rule of their own
    double stressRight = 0;         // share of the learnt words whose stress the rules place right
};

// Every heldBackEvery-th word of the lexicon (of the words spelt with a-z
// only) is left out for measuring; extra entries (words the tree learns
// from that the lexicon need not hold) are learnt unless held back.
LetterToSoundResult trainLetterToSound(const std::vector<LexiconEntry>& lexicon, int32_t heldBackEvery,
                                       const std::vector<LexiconEntry>& extra = {},
                                       const LetterToSoundOptions& options = {});

// Drops the same number of runners-up from every leaf (the fewest that
// will do) until all leaves' alternatives together are at most limit
// entries; each leaf keeps its best output. A leaf stores where its
// alternatives end in 15 bits, so a larger tree's later leaves would read
// other leaves' outputs.
void fitLeafData(search_tables::TreeNode& root, size_t limit);

// The engine generator's first pronunciation of each word (empty when it
// gives none); nullopt when the generator does not load.
std::optional<std::vector<std::vector<uint16_t>>> generatedPronunciations(const pron_generator::Fields& fields,
                                                                     const std::vector<std::string>& words,
                                                                     const std::string& scratch);

// The share of the given entries whose first generated pronunciation (the
// engine's generator over the written fields) equals the lexicon's; -1
// when the generator does not load. scratch: a writable directory.
double letterToSoundAccuracy(const pron_generator::Fields& fields, const std::vector<LexiconEntry>& lexicon,
                             const std::vector<size_t>& entries, const std::string& scratch);

// How a generated pronunciation misses the vowels of the expected one:
// none at all where the expected has some, or two side by side with more
// vowels than the expected has (a run of vowel letters said twice).
enum class VowelFault { kNone, kVowelless, kDoubled };
VowelFault vowelFault(const std::vector<uint16_t>& generated, const std::vector<uint16_t>& expected,
                      const std::function<bool(uint16_t)>& vowel);

// The expected phones a generated pronunciation gets right: their number
// less the edits (insertions, deletions, substitutions) from one to the
// other, never below 0.
size_t phonesRight(const std::vector<uint16_t>& generated, const std::vector<uint16_t>& expected);
