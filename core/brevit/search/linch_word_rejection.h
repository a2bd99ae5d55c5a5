// Rejection word by word: a whole pass can fit well enough over the garbage
// and phone-loop paths while one of its words is forced onto sounds that
// are something else (a name not in the book heard as the nearest member).
// Each frame the decoder keeps the best path's running cost, the phone
// loop's and the garbage path's; at the end each word of the best choice is
// weighed over its own frames: its cost (less the word penalty) against the
// phone loop's over the same frames.
#pragma once

#include <cstdint>

struct Decoder;
struct LinChDecoder;

// One word of the best choice over its frames. The words' frames follow one
// another from the utterance's first frame to its last; a word whose end the
// path does not tell has none (lastFrame below firstFrame) and is weighed
// with the word after it.
struct LinChWordWeight {
    uint16_t pron;
    int16_t firstFrame;
    int16_t lastFrame;
    int32_t cost;     // the best path over the word's frames, less the word penalty
    int32_t loop;     // the phone loop's over the same frames (allowance included)
    int32_t garbage;  // the garbage path's over the same frames
    int32_t ordered;  // the loop of phones in order's over the same frames
    int32_t speechFrames;  // of its frames, those the loop heard as speech
    int16_t phones;   // the pron's phone count
};

inline constexpr int32_t kLinChWordWeights = 59;

// A frame of the word trace: the best path's running cost, the phone
// loop's, the garbage path's, the count of frames so far the loop heard
// as speech, and the loop of phones in order's running cost (0 when off).
inline constexpr int32_t kLinChWordTraceFields = 5;

// One word of the best path as its result-graph node holds it.
struct LinChPathWord {
    uint16_t pron;
    int16_t score;     // the node's score: its end's cost over that frame's best
    int16_t endFrame;  // the frame where that score was had
    int16_t phones;
};

// At each utterance's start.
void LinChWordRejection_Reset(LinChDecoder* decoder);
// Once a frame, after the frame's rejection scores are added: the running
// costs of this frame (false when memory ran short: the test is then not
// made for the utterance).
void LinChWordRejection_RecordFrame(LinChDecoder* decoder, int32_t frameBest);
void LinChWordRejection_Free(LinChDecoder* decoder);

// The best choice's words with their weights; 0 when there is no best path
// or its frames were not all recorded.
int32_t LinChWordRejection_Weigh(LinChDecoder* decoder, LinChWordWeight* out, int32_t capacity);
// The same for the path that ends at a result-graph node with this final
// score, as the result graph registers an utterance's end (the simple
// word-end step with the penalty a next word would pay).
int32_t LinChWordRejection_WeighFrom(LinChDecoder* decoder, uint32_t node, int32_t total, LinChWordWeight* out,
                                     int32_t capacity);
// The same over a path's words (oldest first) and a trace of frames frames
// (kLinChWordTraceFields a frame); total is the path's final score, which
// the last word runs to at the last frame.
int32_t LinChWordRejection_WeighPath(const LinChPathWord* path, int32_t n, int32_t total, const int32_t* trace,
                                     int32_t frames, int32_t wordPenalty, LinChWordWeight* out);
// The largest margin over the phone loop (cost - loop) of a word, or of a
// short word weighed with its neighbours, and the place of the first word
// weighed; 0 when nothing could be weighed.
int32_t LinChWordRejection_WorstMargin(Decoder* decoder, int64_t* margin, int32_t* place);
// The same over given weights. A word of fewer than minPhones phones, or
// without frames, is weighed together with the words after it up to and
// with one that has enough (such words at the end join the group before):
// where the path puts the edge between a short word and its neighbour
// decides most of its cost, which the loop, free to change state every
// frame, never pays.
// 0 when n is below 1.
int32_t LinChWordRejection_WorstOf(const LinChWordWeight* weights, int32_t n, int32_t minPhones, int64_t* margin,
                                   int32_t* place);
// The same over the loop of phones in order (cost - ordered).
int32_t LinChWordRejection_WorstOrderedOf(const LinChWordWeight* weights, int32_t n, int32_t minPhones,
                                          int64_t* margin, int32_t* place);
int32_t LinChWordRejection_WorstOrdered(Decoder* decoder, int64_t* margin);
// The largest margin over the phone loop (cost - loop) of a word (a short
// word weighed with its neighbours, as above) a frame of its own, in
// hundredths; INT64_MIN when nothing could be weighed.
int64_t LinChWordRejection_WorstPerFrameOf(const LinChWordWeight* weights, int32_t n, int32_t minPhones);
int64_t LinChWordRejection_WorstPerFrame(Decoder* decoder);
// The most speech frames a phone of a word (a short word weighed with its
// neighbours, as above) holds, in hundredths of a frame; 0 when nothing
// could be weighed.
int32_t LinChWordRejection_MostStretchedOf(const LinChWordWeight* weights, int32_t n, int32_t minPhones);
int32_t LinChWordRejection_MostStretched(Decoder* decoder);
// 1 when the loop test is on, the pass is not the reading of a known text
// alone, and the pass's margin a frame exceeds its threshold (the per-frame
// test), some word holds more speech frames a phone than word 993 allows,
// or some word's margin exceeds the word test's, in all or a frame, or over
// the loop of phones in order.
int32_t LinChWordRejection_IsRejected(Decoder* decoder);
// The word tests alone over a choice of the decoder's last list other than
// the best, told by its score and its words' end frames (the engine's copy
// of it: score, words and their end frames): a runner-up an edit of the list brings to the top stands them as
// the best did. 0 when no choice of the list is that one.
int32_t LinChWordRejection_IsChoiceRejected(Decoder* decoder, int32_t score, const uint32_t* words,
                                            const uint16_t* endFrames, int32_t wordCount);
// That choice's words weighed as the word tests weigh them (*weighed of
// them in out); 0 when no choice of the list is that one (or the decoder
// is not a linear chain).
int32_t LinChWordRejection_WeighChoice(Decoder* decoder, int32_t score, const uint32_t* words,
                                       const uint16_t* endFrames, int32_t wordCount, LinChWordWeight* out,
                                       int32_t capacity, int32_t* weighed);
