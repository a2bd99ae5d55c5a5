// Acoustic training over the engine's own aligner: phone models of two
// states (silence and the garbage model one state each), Gaussian mixtures
// with diagonal covariance in the byte feature space, started from a
// uniform segmentation and improved by iterations of forced alignment and
// re-estimation, mixtures grown by splitting.
#pragma once

#include "tests/support/acoustic_model_records.h"
#include "tools/brevit_train/context_tree.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AM;

struct TrainingUtterance {
    std::vector<uint8_t> frames;    // count x dim bytes
    int32_t count = 0;
    std::vector<uint16_t> phones;   // without silence
    // 1 where a word starts, per phone; empty: one word. Neighbours across
    // a word's edge read as silence, as the decoders look words up.
    std::vector<uint8_t> wordStarts;
    // The same utterance before its noise was added (count x dim bytes), or
    // empty: the alignment is made on it and the states re-estimated from
    // frames. In noise the aligner puts the words' edges poorly (silence
    // takes the quiet phones), so the noisy frames would teach silence speech.
    std::vector<uint8_t> alignOn;
};

struct TrainingSettings {
    int32_t iterations = 4;
    int32_t maxMixtures = 2;
    int32_t splitEvery = 2;
    double varianceFloor = 2.0;
    // ... or the training frames' variance in the dimension over this, if
    // larger.
    double varianceFloorDivisor = 50;
    int32_t alignBeam = 20000;
    std::string scratchDir = ".";   // where model images are written for loading
    // Context-dependent states: after this many iterations of single-Gaussian
    // phone models the states are cloned per context and tied by trees
    // asking the questions; 0 keeps the models context-independent.
    int32_t contextAfter = 0;
    double contextMinFrames = 100;
    double contextMinGain = 200;
    std::vector<PhoneQuestion> questions;
    // Re-estimation of a state's mixture from its aligned frames: 0 assigns
    // each frame to its best component (three rounds); N > 0 runs N rounds
    // of EM, each frame shared among the components by their posteriors.
    int32_t emRounds = 0;
    // A component keeps at least this many frames (fewer: dropped), and one
    // splits only with data for two.
    double minComponentFrames = 20;
    // A split moves the two halves' means this many standard deviations
    // apart either way.
    double splitPerturbation = 0.2;
    // States re-estimated at once (each on its own; the result does not
    // depend on it).
    int32_t jobs = 1;
};

struct Gaussian {
    double weight = 1;
    std::vector<double> mean, var;
};

struct IterationReport {
    int32_t iteration = 0;
    int32_t mixtures = 1;
    int32_t states = 0;          // tied states the iteration estimated
    int32_t contexts = 0;        // contexts seen, when the states were tied this iteration
    int32_t aligned = 0;
    int32_t frames = 0;
    double logLikelihood = 0;   // per frame, in nats, of the aligned frames
};

class AcousticTrainer {
public:
    // phones: the phone count, silence 0 and the garbage model last.
    AcousticTrainer(int32_t phones, int32_t dim, const TrainingSettings& settings);

    static constexpr int32_t kStatesPerPhone = 2;
    int32_t numStates() const { return static_cast<int32_t>(m_states.size()); }
    // The context-independent state (before tying).
    int32_t stateOf(int32_t phone, int32_t position) const;
    const ContextTying* tying() const { return m_tied ? &m_tying : nullptr; }

    // Uniform segmentation of every utterance between silences.
    void flatStart(const std::vector<TrainingUtterance>& utterances);
    // One alignment pass and re-estimation; mixtures split first when due.
    // False when the model cannot be built or nothing aligns.
    bool iterate(const std::vector<TrainingUtterance>& utterances, IterationReport& report);
    // The garbage state, which rejection weighs a result against: a mixture
    // of up to `mixtures` Gaussians over every third speech frame of the
    // last alignment (any speech, so it wins where a grammar's words fit
    // worse than speech in general) and frames of sounds that are not
    // speech, repeated until they make about `nonSpeechShare` of the pool
    // (so a few minutes of noise are not lost among hours of speech). A frame
    // that repeats the one before it (digital silence) is left out; returns
    // how many were.
    size_t trainGarbage(const std::vector<const uint8_t*>& nonSpeech, int32_t mixtures, double nonSpeechShare);

    const std::vector<Gaussian>& mixture(int32_t state) const { return m_states[static_cast<size_t>(state)]; }
    // Each dimension's variance floor (set by flatStart).
    const std::vector<double>& varianceFloor() const { return m_floor; }

    // The model in the engine's storage form. Its costs leave out a constant
    // (the lowest component's): lowest, when given, receives it in nats.
    AcousticModelSpec spec(const std::vector<std::string>& phoneNames, double* lowest = nullptr) const;

    // One engine cost unit in nats.
    static constexpr double kCostPerNat = 10.0;
    // Inverse variances are stored as kWeightScale / variance.
    static constexpr double kWeightScale = 2048.0;

private:
    void estimate(int32_t state, const std::vector<const uint8_t*>& frames);
    // estimate for every state but the garbage state, on settings.jobs threads.
    void estimateAll();
    void split(int32_t state);
    // As split, to at most maxMixtures components (the garbage state's own).
    void split(int32_t state, int32_t maxMixtures);
    bool splitDue() const;
    // Clones the states per context seen in the alignment and ties them.
    // contexts: per tree (phone x position), the frames of each context.
    using ContextFrames = std::vector<std::map<uint32_t, std::vector<const uint8_t*>>>;
    void tie(const ContextFrames& contexts, IterationReport& report);
    int32_t m_phones, m_dim;
    TrainingSettings m_settings;
    std::vector<std::vector<Gaussian>> m_states;
    std::vector<double> m_floor;
    std::vector<std::vector<const uint8_t*>> m_assigned;   // the last alignment's frames per state
    int32_t m_mixtures = 1;
    int32_t m_iteration = 0;
    ContextTying m_tying;
    bool m_tied = false;
};

// The phrase (phone strings, without silence) whose forced alignment with
// the frames costs least: a closed-set recogniser over the engine's own
// aligner, for checking a trained model. -1 when none aligns.
int32_t bestAlignedPhrase(AM* am, const TrainingUtterance& utterance,
                          const std::vector<std::vector<uint16_t>>& phrases, int32_t beam);

// An acoustic model loaded from the records (kept in image, which must
// outlive it); null on failure.
AM* loadAcousticModel(const AcousticModelRecords& records, const std::string& scratch, std::vector<char>& image);
