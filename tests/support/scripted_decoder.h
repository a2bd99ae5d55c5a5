// A decoder kind for tests: a record that starts with the common decoder
// head, any of whose slots may be filled or left empty, answering from a
// script (a state word, an answer per slot, choices to hand out, the frame
// at which the search ends) and logging every slot call with its arguments.
//
// Header-only and free of the test framework. The ScriptedDecoder must
// outlive the decoder records it creates; records are freed through slot 0
// (Decoder_Delete) like any kind's.
#pragma once

#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/search/decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Fills a decoder record's function table with static functions that take their answers from this
// object's public fields. create() stores a back pointer behind the common head, and of() follows
// it from the Decoder pointer that each slot function receives first. All records made by one
// object share its state, counters and log, so calls through two records land in one sequence. A
// test sets the fields, hands a record to the code under test and then compares the log. The
// fields are read at the moment of the call, so they may be changed between calls.
class ScriptedDecoder {
public:
    struct Choice {
        // Spelled out because the constructor below would otherwise suppress it; a script can
        // start from an empty choice and set only the fields it needs.
        Choice() = default;
        Choice(int32_t s, std::vector<uint32_t> w) : score(s), words(std::move(w)) {}
        int32_t score = 0;
        std::vector<uint32_t> words;
        // Optional: written where given (per-word ones one entry per word).
        int16_t grammarShare = 0;
        // Handed out as the same pointer and never freed here, so ownership stays with the test.
        Constraint* constraint = nullptr;
        std::vector<uint8_t> classEnds;
        std::vector<uint32_t> classIds;
        std::vector<uint32_t> memberValues;
        std::vector<uint8_t> classStarts;
        std::vector<uint16_t> decoderValues;
    };

    // The record the Decoder pointer points at.
    struct Object {
        // Must stay the first member: the Decoder pointer given out is the address of this field,
        // and of() casts it straight back to Object.
        Decoder head;
        ScriptedDecoder* owner;
    };

    // Every slot but 0 filled (slot 0 always is).
    static constexpr uint64_t kAllSlots = (uint64_t{1} << kDecoderSlotCount) - 1;

    // Script.
    int32_t state = kDecoderStateRunning;
    // Nonzero by default, so the activity slots, whose refusal is a 0, agree unless a refusal is
    // scripted. Setting this to 0 makes each of their calls look refused.
    int32_t answer = 7;                 // what int-answering slots return
    DecoderHandle handle = 0x51;        // UttInit's answer
    // The default -1 never matches, because frames counts up from 0.
    int32_t endFrame = -1;              // frame (from 0) after which the state becomes endState
    int32_t endState = kDecoderStateFinished;
    std::vector<Choice> choices;
    // When set: what CloneWordGraph hands out (else the record itself, a
    // pointer nobody may free), and each choice's member values.
    std::function<WordGraph*()> makeGraph;
    // The outer index is the choice and the inner one the word. An entry here wins over the same
    // entry in Choice::memberValues, as getChoices writes it second.
    std::vector<std::vector<uint32_t>> memberValues;
    // Refusals on demand: a word or pron activity slot answers 0 on its call
    // number n (counted from 0 over the script's life); -1 never refuses.
    int32_t refuseWordActiveCall = -1;
    int32_t refuseWordInactiveCall = -1;
    int32_t refusePronActiveCall = -1;
    int32_t refusePronInactiveCall = -1;
    // These counters run on across utterances and records. To refuse a call later in the test,
    // either count from the start or set the counter back to 0 by hand.
    int32_t wordActiveCalls = 0;
    int32_t wordInactiveCalls = 0;
    int32_t pronActiveCalls = 0;
    int32_t pronInactiveCalls = 0;
    // Set: ForgetConstraint call number n (from 0) raises the engine error.
    int32_t raiseInForgetCall = -1;
    int32_t forgetCalls = 0;
    // Partial result: when not empty, slot 16 writes these and returns their number.
    std::vector<uint32_t> partialWords;
    // MassageChoice: when massageScripted, slot 19 rewrites the prons to
    // massageProns, reports massageScore and returns answer.
    bool massageScripted = false;
    std::vector<uint16_t> massageProns;
    int32_t massageScore = 0;
    // GetBestConstraintScores: when not empty, copied into the scores.
    std::vector<int32_t> constraintScores;
    // Log: one line per slot call, "name arg arg ...".
    std::vector<std::string> log;
    // ProcessFrame calls since the last UttInit on any record of this script.
    int32_t frames = 0;

    // A new record with the slots of the mask filled; null when memory is short.
    Decoder* create(uint64_t slots = kAllSlots, int32_t kind = 3)
    {
        auto* object = static_cast<Object*>(DVKMem_Calloc(sizeof(Object)));
        if (object == nullptr)
            return nullptr;
        // The slot functions have no other way to the script. It is a plain address, so a copy of
        // the ScriptedDecoder does not receive the calls of records made by the first one.
        object->owner = this;
        Decoder* d = &object->head;
        d->kind = kind;
        d->rejectionScore = kDecoderNoScore;
        d->fillerFrames = -1;
        d->rejectionThreshold = kDecoderRejectionOff;
        d->leftIds[0] = d->leftIds[1] = 0xFFFF;
        d->rightIds[0] = d->rightIds[1] = 0xFFFF;
        // An entry's position is its slot number. The casts to void* drop the function types, so
        // the compiler does not compare a function here with the slot it fills: a changed slot
        // signature in decoder.h must be carried over by hand. The two entries at the end are
        // null, so those slots stay empty whatever the mask says.
        void* table[kDecoderSlotCount] = {
            reinterpret_cast<void*>(&del),          reinterpret_cast<void*>(&freeMemory),
            reinterpret_cast<void*>(&writePSA),     reinterpret_cast<void*>(&readPSA),
            reinterpret_cast<void*>(&uttInit),      reinterpret_cast<void*>(&uttRestart),
            reinterpret_cast<void*>(&setRejection), reinterpret_cast<void*>(&processFrame),
            reinterpret_cast<void*>(&getState),     reinterpret_cast<void*>(&setCross),
            reinterpret_cast<void*>(&currentFrame), reinterpret_cast<void*>(&finalSilence),
            reinterpret_cast<void*>(&setRejected),  reinterpret_cast<void*>(&getChoices),
            reinterpret_cast<void*>(&nonAcoustic),  reinterpret_cast<void*>(&notifyLM),
            reinterpret_cast<void*>(&partial),      reinterpret_cast<void*>(&cloneGraph),
            reinterpret_cast<void*>(&interval),     reinterpret_cast<void*>(&massage),
            reinterpret_cast<void*>(&uttFinish),    reinterpret_cast<void*>(&setFrameBuffer),
            reinterpret_cast<void*>(&fillPronCache), reinterpret_cast<void*>(&rebuildTree),
            reinterpret_cast<void*>(&detailedMatch), reinterpret_cast<void*>(&fillChoiceStruct),
            reinterpret_cast<void*>(&addPair),      reinterpret_cast<void*>(&silenceTime),
            reinterpret_cast<void*>(&bestAccum),    reinterpret_cast<void*>(&bestConstraint),
            reinterpret_cast<void*>(&extendSilence), reinterpret_cast<void*>(&keyScores),
            reinterpret_cast<void*>(&bestCross),    reinterpret_cast<void*>(&computation),
            reinterpret_cast<void*>(&crc),          reinterpret_cast<void*>(&forget),
            reinterpret_cast<void*>(&wordActive),   reinterpret_cast<void*>(&pronActive),
            reinterpret_cast<void*>(&wordInactive), reinterpret_cast<void*>(&pronInactive),
            reinterpret_cast<void*>(&slot40),       reinterpret_cast<void*>(&dump),
            reinterpret_cast<void*>(&writeSegmentation), reinterpret_cast<void*>(&writeLattice),
            nullptr,                                nullptr,
        };
        // The slots are laid out one pointer each, in slot order.
        static_assert(offsetof(Decoder, slot45) == (kDecoderSlotCount - 1) * sizeof(void*));
        // Treats the start of the record as an array of pointers, which holds only while the slots
        // come first and without gaps; the assertion above pins the last one to its place.
        auto* slotsOut = reinterpret_cast<void**>(d);
        // Bit i of the mask stands for slot i. With slots = 0x80 only bit 7 is set, so
        // ProcessFrame is filled, Delete is filled as well because i == 0 is forced, and the
        // others become null.
        for (int32_t i = 0; i < kDecoderSlotCount; ++i)
            slotsOut[i] = (i == 0 || ((slots >> i) & 1u) != 0) ? table[i] : nullptr;
        return d;
    }

    // Valid only for records made by create(): for another kind's record the memory behind the
    // head is no owner pointer.
    static ScriptedDecoder& of(Decoder* d) { return *reinterpret_cast<Object*>(d)->owner; }

private:
    // The 64-bit parameter takes the signed and unsigned arguments of the slots alike without
    // changing their value, so -1 is logged as "-1" and 0xFFFF as "65535".
    static std::string n(int64_t v) { return std::to_string(v); }
    void note(const std::string& line) { log.push_back(line); }

    static void del(Decoder* d, int32_t option)
    {
        // Logged before the free, since of() reads the owner out of the record that is about to
        // go.
        of(d).note("Delete " + n(option));
        DVKMem_Free(d);
    }
    static void freeMemory(Decoder* d, int32_t level) { of(d).note("FreeMemory " + n(level)); }
    static int32_t writePSA(Decoder* d, DVKTar*, const char* prefix)
    {
        of(d).note(std::string("WritePSAFile ") + (prefix != nullptr ? prefix : "-"));
        return of(d).answer;
    }
    static int32_t readPSA(Decoder* d, DVKTar*, const char* prefix)
    {
        of(d).note(std::string("ReadPSAFile ") + (prefix != nullptr ? prefix : "-"));
        return of(d).answer;
    }
    // Logs the left words, a bar, then the counts and settings. Left words 5 and 6 with one
    // constraint and zeros for the rest give "UttInit 5 6 | 2 1 0 0 0 0 0". The constraint
    // pointers themselves are not logged, and left may be null when leftCount is 0.
    static DecoderHandle uttInit(Decoder* d, const uint16_t* left, int32_t leftCount, Constraint* const*,
                                 int32_t count, int32_t mode, int32_t a, int32_t b, int32_t c, int32_t e)
    {
        std::string line = "UttInit";
        for (int32_t i = 0; i < leftCount; ++i)
            line += " " + n(left[i]);
        line += " | " + n(leftCount) + " " + n(count) + " " + n(mode) + " " + n(a) + " " + n(b) + " " + n(c) +
                " " + n(e);
        ScriptedDecoder& s = of(d);
        s.note(line);
        // Only the frame count starts again. The state keeps its value, so a script that has
        // already ended must be given its running state again by the test before the next
        // utterance.
        s.frames = 0;
        return s.handle;
    }
    static void uttRestart(Decoder* d) { of(d).note("UttRestart"); }
    static int32_t setRejection(Decoder* d, int32_t on, int32_t threshold)
    {
        of(d).note("SetRejectionParameters " + n(on) + " " + n(threshold));
        return of(d).answer;
    }
    // Of the frame and the side data only the first element is logged, with -1 for a null pointer.
    // A frame byte is never negative, so -1 there can only mean null.
    static int32_t processFrame(Decoder* d, const uint8_t* frame, const int32_t* side)
    {
        ScriptedDecoder& s = of(d);
        s.note("ProcessFrame " + n(frame != nullptr ? frame[0] : -1) + " " + n(side != nullptr ? *side : -1));
        // Compares before counting. With endFrame = 2 the first two calls return the old state,
        // and the third finds frames at 2, switches the state and already returns endState. Later
        // calls no longer match, so the state stays as it is until something else sets it.
        if (s.frames++ == s.endFrame)
            s.state = s.endState;
        return s.state;
    }
    // The one slot function that logs nothing, so however often the client polls the state, the
    // expected log stays the same.
    static int32_t getState(Decoder* d) { return of(d).state; }
    static void setCross(Decoder* d, int32_t v) { of(d).note("SetCrossThresholding " + n(v)); }
    static int32_t currentFrame(Decoder* d)
    {
        of(d).note("GetCurrentFrame");
        return of(d).answer;
    }
    static int32_t finalSilence(Decoder* d, int32_t frames)
    {
        of(d).note("FESeenFinalSilence " + n(frames));
        return of(d).answer;
    }
    static int32_t setRejected(Decoder* d)
    {
        of(d).note("SetRejected");
        // Seen by the next GetState, and by ProcessFrame too unless that call reaches endFrame and
        // puts endState in its place.
        of(d).state = kDecoderStateFailed;
        return of(d).answer;
    }
    // Writes one optional per-word value: at is the position in the caller's array, counted over
    // all choices, while i is the position within this choice. A null array or a script with too
    // few values leaves the caller's entry untouched.
    template <typename T>
    static void put(T* array, int32_t at, const std::vector<T>& values, size_t i)
    {
        if (array != nullptr && i < values.size())
            array[at] = values[i];
    }
    // Packs the choices one after another into words, each closed by an end mark, while scores,
    // shares and constraints get one entry per choice. The scores and words arrays are required;
    // the other output arrays may be null.
    static int32_t getChoices(Decoder* d, int32_t limit, int32_t* scores, int16_t* shares, int32_t capacity,
                              uint32_t* words, uint8_t* ends, uint32_t* classes, uint32_t* members,
                              uint8_t* starts, uint16_t* values, Constraint** constraints,
                              const void* frames, const int32_t* sides)
    {
        ScriptedDecoder& s = of(d);
        s.note("GetChoicesAndScores " + n(limit) + " " + n(capacity) + " " + (frames != nullptr ? "f" : "-") +
               " " + (sides != nullptr ? "s" : "-"));
        int32_t written = 0;
        int32_t count = 0;
        for (const Choice& c : s.choices) {
            const auto size = static_cast<int32_t>(c.words.size()) + 1;
            // A choice is written whole or not at all, and its end mark counts towards the room.
            // With capacity 5 and two choices of two words, the first takes 3 places and the
            // second would need 3 + 3 = 6, so the loop stops and 1 is returned. A shorter choice
            // further on is not tried.
            if (count >= limit || written + size > capacity)
                break;
            for (size_t i = 0; i < c.words.size(); ++i) {
                put(ends, written, c.classEnds, i);
                put(classes, written, c.classIds, i);
                put(members, written, c.memberValues, i);
                put(starts, written, c.classStarts, i);
                put(values, written, c.decoderValues, i);
                // Member values scripted per choice on the decoder itself.
                if (members != nullptr && static_cast<size_t>(count) < s.memberValues.size() &&
                    i < s.memberValues[static_cast<size_t>(count)].size())
                    members[written] = s.memberValues[static_cast<size_t>(count)][i];
                words[written++] = c.words[i];
            }
            // The per-word arrays get nothing at this position, but their next entries still line
            // up with words because they share the index.
            words[written++] = kDecoderEndOfChoice;
            if (shares != nullptr)
                shares[count] = c.grammarShare;
            if (constraints != nullptr)
                constraints[count] = c.constraint;
            scores[count++] = c.score;
        }
        return count;
    }
    static int32_t nonAcoustic(Decoder* d, int32_t leftCount, const uint32_t*, int32_t total, int32_t count,
                               const uint32_t*, const uint8_t*)
    {
        of(d).note("GetNonAcousticScore " + n(leftCount) + " " + n(total) + " " + n(count));
        return of(d).answer;
    }
    static void notifyLM(Decoder* d, int32_t w) { of(d).note("NotifyLMAdapt " + n(w)); }
    // With no scripted words this returns answer and leaves the buffer alone. Otherwise the list
    // is cut to capacity: three scripted words and room for two give 2.
    static int32_t partial(Decoder* d, int32_t capacity, uint32_t* words)
    {
        ScriptedDecoder& s = of(d);
        s.note("GetPartialResult " + n(capacity));
        if (s.partialWords.empty())
            return s.answer;
        int32_t i = 0;
        for (; i < capacity && i < static_cast<int32_t>(s.partialWords.size()); ++i)
            words[i] = s.partialWords[static_cast<size_t>(i)];
        return i;
    }
    static WordGraph* cloneGraph(Decoder* d)
    {
        of(d).note("CloneWordGraph");
        if (of(d).makeGraph)
            return of(d).makeGraph();
        // Serves only as a recognisable non-null pointer; there is no WordGraph behind it to read.
        return reinterpret_cast<WordGraph*>(d);
    }
    // Leaves both output values as the caller had them.
    static int32_t interval(Decoder* d, int32_t index, int32_t*, int32_t*)
    {
        of(d).note("GetChoiceInterval " + n(index));
        return of(d).answer;
    }
    // Logs the incoming count before it is replaced. No capacity is passed in, so the caller's
    // array must have room for all of massageProns. Without massageScripted the prons, count and
    // score stay as they came.
    static int32_t massage(Decoder* d, uint16_t* prons, int32_t* count, int32_t* score)
    {
        ScriptedDecoder& s = of(d);
        s.note("MassageChoice " + n(*count));
        if (s.massageScripted) {
            *count = static_cast<int32_t>(s.massageProns.size());
            for (size_t i = 0; i < s.massageProns.size(); ++i)
                prons[i] = s.massageProns[i];
            *score = s.massageScore;
        }
        return s.answer;
    }
    static int32_t uttFinish(Decoder* d, Utterance* u)
    {
        of(d).note(std::string("UttFinish ") + (u != nullptr ? "u" : "-"));
        return of(d).answer;
    }
    static int32_t setFrameBuffer(Decoder* d, FrameBuffer*)
    {
        of(d).note("SetFrameBuffer");
        return of(d).answer;
    }
    static void fillPronCache(Decoder* d, ClassManager* m, int32_t flag)
    {
        of(d).note(std::string("FillPronCacheAllClasses ") + (m != nullptr ? "m" : "-") + " " + n(flag));
    }
    static int32_t rebuildTree(Decoder* d)
    {
        of(d).note("RebuildTreeIfNecessary");
        return of(d).answer;
    }
    static int32_t detailedMatch(Decoder* d, int32_t a, int32_t b)
    {
        of(d).note("RunDetailedMatch " + n(a) + " " + n(b));
        return of(d).answer;
    }
    static int32_t fillChoiceStruct(Decoder* d, void*, int32_t limit)
    {
        of(d).note("FillChoiceStruct " + n(limit));
        return of(d).answer;
    }
    static int32_t addPair(Decoder* d, int16_t a, int16_t b)
    {
        of(d).note("AddPair " + n(a) + " " + n(b));
        return of(d).answer;
    }
    static int32_t silenceTime(Decoder* d)
    {
        of(d).note("GetSilenceThresholdTime");
        return of(d).answer;
    }
    static int32_t bestAccum(Decoder* d)
    {
        of(d).note("GetBestAccumScore");
        return of(d).answer;
    }
    // Copies at most two values per constraint: with count 2, five scripted scores are cut to the
    // first four.
    static int32_t bestConstraint(Decoder* d, int32_t count, int32_t* scores)
    {
        ScriptedDecoder& s = of(d);
        s.note("GetBestConstraintScores " + n(count));
        for (size_t i = 0; i < s.constraintScores.size() && i < static_cast<size_t>(2 * count); ++i)
            scores[i] = s.constraintScores[i];
        return s.answer;
    }
    static int32_t extendSilence(Decoder* d)
    {
        of(d).note("ExtendFinalSilence");
        return of(d).answer;
    }
    static void keyScores(Decoder* d, int32_t* a, int32_t* b, int32_t* c)
    {
        of(d).note("GetKeyScores");
        *a = *b = *c = of(d).answer;
    }
    static void bestCross(Decoder* d, int32_t v) { of(d).note("SetBestCrossScore " + n(v)); }
    static void computation(Decoder* d, int32_t v) { of(d).note("SetComputation " + n(v)); }
    // Returns the bits of answer unchanged, so -1 comes out as 0xFFFFFFFF.
    static uint32_t crc(Decoder* d)
    {
        of(d).note("ComputeCRC");
        return static_cast<uint32_t>(of(d).answer);
    }
    static void forget(Decoder* d, Constraint*)
    {
        of(d).note("ForgetConstraint");
        // The log line and the count both come before the raise, so a refused call leaves its
        // trace and the following call has the next number.
        if (of(d).forgetCalls++ == of(d).raiseInForgetCall)
            DVKErr_Raise(__FILE__, __LINE__, "scripted refusal");
    }
    // Each call moves the counter on, refused or not. With refused = 1 and answer = 7, three calls
    // return 7, 0 and 7.
    static int32_t refuseOr(int32_t& calls, int32_t refused, int32_t answer)
    {
        return calls++ == refused ? 0 : answer;
    }
    static int32_t wordActive(Decoder* d, int32_t w)
    {
        of(d).note("MakeWordActive " + n(w));
        return refuseOr(of(d).wordActiveCalls, of(d).refuseWordActiveCall, of(d).answer);
    }
    static int32_t pronActive(Decoder* d, int32_t w, int32_t p)
    {
        of(d).note("MakePronActive " + n(w) + " " + n(p));
        return refuseOr(of(d).pronActiveCalls, of(d).refusePronActiveCall, of(d).answer);
    }
    static int32_t wordInactive(Decoder* d, int32_t w)
    {
        of(d).note("MakeWordInactive " + n(w));
        return refuseOr(of(d).wordInactiveCalls, of(d).refuseWordInactiveCall, of(d).answer);
    }
    static int32_t pronInactive(Decoder* d, int32_t p)
    {
        of(d).note("MakePronInactive " + n(p));
        return refuseOr(of(d).pronInactiveCalls, of(d).refusePronInactiveCall, of(d).answer);
    }
    static void slot40(Decoder* d, int32_t a, int32_t b) { of(d).note("Slot40 " + n(a) + " " + n(b)); }
    static void dump(Decoder* d) { of(d).note("DumpState"); }
    // Creates no file and leaves the name out of the log, so a test can tell only that the call
    // came.
    static int32_t writeSegmentation(Decoder* d, const char*)
    {
        of(d).note("WriteSegmentationFile");
        return of(d).answer;
    }
    static int32_t writeLattice(Decoder* d, const char*)
    {
        of(d).note("WriteLatticeFile");
        return of(d).answer;
    }
};
