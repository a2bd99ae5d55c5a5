// Recognition of 8 kHz speech against a small constraint through the
// engine's entry points only, as the service drives them: the model set is
// loaded once, the words made active from their text, classes of phrases
// joined by a class-pair constraint, and each utterance heard as samples.
#pragma once

#include "core/brevit/api/brevit.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct RecognitionChoice {
    std::string text;   // the words' surface forms, space-separated
    int32_t score = 0;
    int32_t nonAcousticScore = 0;
};

// What the decoder's rejection test weighed in the last pass: the summed
// non-speech (garbage or silence) cost of its frames, the frames the
// garbage model won, and the best choice's margin over the garbage path
// before the threshold (rejected when it exceeds the threshold). Absent
// when rejection was off or no choice was left to weigh.
struct RejectionTrace {
    bool weighed = false;
    int64_t margin = 0;
    int64_t loopMargin = 0;  // over the phone-loop path, before its threshold
    int32_t garbageCost = 0;
    int32_t garbageFrames = 0;
    int32_t threshold = 0;
    int32_t frames = 0;   // the frames the per-frame test divides the margins by
    int32_t snr = 0;      // the listen's, from the energy stage (0 without)
    int32_t loudest = 0;  // the energy stage's largest c0 of the listen
    // The worst word of the best choice over the phone loop on its own
    // frames, before the word test's threshold, and its place.
    bool wordWeighed = false;
    int64_t wordMargin = 0;
    int32_t wordPlace = -1;
    // The most speech frames a phone of a word of the best choice holds,
    // in hundredths (the stretched-word test's measure).
    int32_t stretch = 0;
    // The worst word's margin over the loop a frame of its own, in
    // hundredths (the squeezed-word test's measure); 0 when not weighed.
    int64_t wordPerFrame = 0;
    // The worst word's margin over the loop of phones in order (the
    // ordered word test's measure), when that loop runs.
    bool orderedWeighed = false;
    int64_t orderedMargin = 0;
    // Each word of the best choice: its frames, its cost, the phone loop's
    // and the garbage path's over them.
    std::vector<std::string> words;
};

class Recognizer {
public:
    Recognizer();
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // False with a message when the engine cannot be created from the set.
    bool load(const std::string& modelSet, std::string& error);

    // Sets a word of the engine's parameter block (a tuning experiment) and
    // creates the decoders again, since some words are read only when a
    // decoder is made; false with a message for a word outside the block or
    // a decoder that cannot be made with it.
    bool setParameter(int32_t word, uint32_t value, std::string& error);
    // Writes a text, with its zero, into the block from the word on.
    bool setParameterText(int32_t word, const std::string& text, std::string& error);
    // Replaces the main acoustic model's garbage offset (the per-frame cost
    // added to the garbage score) as if the set carried it: a tuning
    // experiment without a rebuild.
    void setGarbageOffset(int16_t offset);
    // Development: the front end's noise-reduction stage with the test
    // parameters; refused for a set that carries its own.
    bool installNoiseReduction(std::string& error);
    // The rejection sensitivity (-10 .. 10) every later pass starts with.
    bool setSensitivity(int32_t sensitivity, std::string& error);
    // The last pass's rejection figures (see RejectionTrace) for the
    // decoder's best choice, the one the pass's end weighed, however the
    // list was edited since.
    RejectionTrace rejectionTrace() const;
    // The same for a choice of the engine's list as it now stands, weighed
    // as the list's edit weighs a choice it brings to the top (its words
    // on their own path): what decides whether a runner-up stands once the
    // choices before it were dropped.
    RejectionTrace choiceTrace(int32_t choice) const;

    // Measurement: pronunciations ("WORD PHONE PHONE ..." by the set's phone
    // names) that replace the set's own for those words wherever a phrase or
    // name holds them (a word given several lines gets each); the word list
    // and letter-to-sound tree are then not asked. False with a message for
    // a line naming a phone the set lacks.
    bool setPronunciations(const std::vector<std::string>& lines, std::string& error);

    // A class of every phrase (one line each), from the start to the end of
    // the utterance.
    bool usePhrases(const std::vector<std::string>& phrases, std::string& error);
    // The word "call" then a class of every "First Last" line;
    // names the vocabulary lacks get generated pronunciations.
    bool useCallNames(const std::vector<std::string>& names, std::string& error);

    // The choices of one utterance, best first (none when nothing was
    // recognised); false with a message when the engine refuses a step.
    bool recognize(const std::vector<int16_t>& samples, std::vector<RecognitionChoice>& choices, std::string& error);

    // The engine's choice list as it now stands, best first (after a pass,
    // or after the list was edited, e.g. by the dialling rules).
    bool readChoices(std::vector<RecognitionChoice>& choices, std::string& error);

    // Speaker adaptation as the suite's adaptation dialog drives it: one
    // enrollment session, each reading heard against its own known text
    // (the enrollment constraint), then the session completed. `used` is
    // whether the engine took the reading (a reading it cannot align to its
    // text is refused, as the dialog would ask for it again). A session
    // left open is abandoned when the engine is destroyed.
    bool startAdaptation(std::string& error);
    bool adaptOn(const std::vector<int16_t>& samples, const std::string& text, bool& used, std::string& error);
    bool endAdaptation(std::string& error);
    // Whether the engine reports itself adapted (warp, MLLR or adapted
    // parameters); false with a message when it refuses to say.
    bool adapted(bool& adapted, std::string& error);
    // The engine's user state (the adapted model among it) written to, or
    // read back from, a file under the root; false with a message when refused.
    bool save(const std::string& path, std::string& error);
    bool restore(const std::string& path, std::string& error);
    // After a restore: the saved engine's classes and constraint came back
    // with it; false when the state held no constraint of this tool.
    bool useRestoredConstraint();

    BrevitEngine* engine() const { return m_engine; }
    // The acoustic model's warp index (0 when none is set).
    int32_t warpIndex() const;
    // The last used reading's alignment: (state, frames) in order.
    const std::vector<std::pair<uint16_t, uint16_t>>& lastAlignment() const { return m_lastAlignment; }

private:
    bool addMembers(const char* className, const std::vector<std::string>& texts, bool names, std::string& error);
    bool addConstraint(const std::vector<std::pair<const char*, const char*>>& transitions, int32_t classes,
                       std::string& error);
    std::string surface(VocId word) const;
    // The word with the given pronunciations in place of the set's (made
    // once, then kept); the word id itself when none were given.
    VocId withGivenPronunciations(VocId word, std::string& error);
    // Hands the samples to the engine and processes the frames they
    // complete until the end-pointer finds the end, then stops listening
    // and processes what is left.
    bool hear(const std::vector<int16_t>& samples, std::string& error);

    std::vector<std::pair<uint16_t, uint16_t>> m_lastAlignment;
    BrevitAllocator m_allocator{};
    BrevitEngine* m_engine = nullptr;
    int32_t m_constraint = -1;
    bool m_adapting = false;
    std::vector<RecognitionChoice> m_lastChoices;
    RecognitionChoice m_passBest;  // the first choice as the last pass left the list
    std::map<std::string, std::vector<std::vector<uint16_t>>> m_givenProns;
    std::map<std::string, VocId> m_givenWords;
};

// The samples of an 8 kHz 16-bit mono PCM WAV image (chunks in any order,
// the format before the samples); false with a message naming `name` when
// it is of another format or cut short.
bool parseWav8k(const std::string& bytes, const std::string& name, std::vector<int16_t>& samples, std::string& error);
// The same from a file; false with a message when it cannot be read.
bool readWav8k(const std::string& path, std::vector<int16_t>& samples, std::string& error);
// The trace's fields as tab-separated columns ("-" where a test did not
// weigh), in the order the rejection benches read them.
void printRejectionTrace(const RejectionTrace& t);
// The process's CPU time so far, in ms.
double processCpuMs();
