#include "core/brevit/search/linch_word_rejection.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A word over the loop: only its phone count and its margin (cost - loop)
// count here.
LinChWordWeight word(int16_t phones, int32_t margin)
{
    LinChWordWeight w{};
    w.phones = phones;
    w.cost = margin;
    w.loop = 0;
    return w;
}

} // namespace

// The worst margin of a word, a short word weighed with the words after it
// up to and with one long enough, short words at the end with the group
// before; the place is the group's first word.
TEST(LinChWordRejectionTest, AShortWordIsWeighedWithItsNeighbours)
{
    const struct {
        const char* what;
        std::vector<LinChWordWeight> words;
        int32_t minPhones;
        int64_t margin;
        int32_t place;
    } cases[] = {
        // "send a text" as en-us+m8 said it: "a" drew the edge's cost.
        {"a short word with the word after it", {word(4, -1835), word(1, 2332), word(5, -3337)}, 2, -1005, 1},
        {"every word alone when off", {word(4, -1835), word(1, 2332), word(5, -3337)}, 0, 2332, 1},
        {"two short words with the word after them", {word(1, 900), word(1, 900), word(3, -1000), word(4, -10)}, 2,
         800, 0},
        {"a short word at the end with the group before", {word(4, -50), word(3, -700), word(1, 900)}, 2, 200, 1},
        {"short words only, one group", {word(1, 300), word(2, -100)}, 3, 200, 0},
        {"one long word", {word(6, -42)}, 2, -42, 0},
        {"a long word still judged alone", {word(4, 600), word(1, -900), word(5, -100)}, 2, 600, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int64_t margin = 0;
        int32_t place = 0;
        ASSERT_EQ(LinChWordRejection_WorstOf(c.words.data(), static_cast<int32_t>(c.words.size()), c.minPhones,
                                             &margin, &place),
                  1);
        EXPECT_EQ(margin, c.margin);
        EXPECT_EQ(place, c.place);
    }
    int64_t margin = 0;
    int32_t place = 0;
    EXPECT_EQ(LinChWordRejection_WorstOf(nullptr, 0, 2, &margin, &place), 0);
    EXPECT_EQ(place, -1);
}

namespace {

LinChWordWeight heard(int16_t phones, int32_t speechFrames)
{
    LinChWordWeight w{};
    w.phones = phones;
    w.speechFrames = speechFrames;
    return w;
}

} // namespace

// The most speech frames a phone of a word holds, in hundredths, a short
// word counted with its group as the word test groups it.
TEST(LinChWordRejectionTest, TheMostStretchedWordCountsItsSpeechFramesAPhone)
{
    const struct {
        const char* what;
        std::vector<LinChWordWeight> words;
        int32_t minPhones;
        int32_t most;
    } cases[] = {
        // Six-talker babble at -30 dBFS heard as "dial" (test menu, 382 frames).
        {"babble heard as one word", {heard(4, 278)}, 2, 6950},
        {"the drawn-out word of two", {heard(4, 69), heard(5, 297)}, 2, 5940},
        {"a command said right", {heard(4, 32), heard(3, 62)}, 2, 2066},
        {"a short word with the word after it", {heard(4, 40), heard(1, 30), heard(5, 50)}, 2, 1333},
        {"a short word alone when off", {heard(4, 40), heard(1, 30), heard(5, 50)}, 0, 3000},
        {"a word without phones counts as one", {heard(0, 7)}, 0, 700},
        {"no speech at all", {heard(3, 0), heard(2, 0)}, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LinChWordRejection_MostStretchedOf(c.words.data(), static_cast<int32_t>(c.words.size()), c.minPhones),
                  c.most);
    }
    EXPECT_EQ(LinChWordRejection_MostStretchedOf(nullptr, 0, 2), 0);
}

namespace {

// A word over its own frames with its margin over the loop.
LinChWordWeight over(int16_t phones, int16_t firstFrame, int16_t lastFrame, int32_t margin)
{
    LinChWordWeight w = word(phones, margin);
    w.firstFrame = firstFrame;
    w.lastFrame = lastFrame;
    return w;
}

} // namespace

// The worst margin a frame of a word's own frames, in hundredths, a short
// word weighed over its group's frames.
TEST(LinChWordRejectionTest, TheWorstWordAFrameDividesByItsOwnFrames)
{
    const struct {
        const char* what;
        std::vector<LinChWordWeight> words;
        int32_t minPhones;
        int64_t worst;
    } cases[] = {
        // "oh sorry" heard as "my carrier" (flite kal16): "my" over 5 frames.
        {"a word squeezed onto a few frames", {over(2, 0, 4, 254), over(5, 5, 98, -1872)}, 2, 5080},
        // "go home" said right: both words fit their frames.
        {"a command said right", {over(2, 0, 19, -300), over(3, 20, 80, -3000)}, 2, -1500},
        {"a short word over its group's frames", {over(4, 0, 39, -400), over(1, 40, 41, 300), over(5, 42, 51, 100)}, 2,
         3333},
        {"a short word alone when off", {over(4, 0, 39, -400), over(1, 40, 41, 300), over(5, 42, 51, 100)}, 0, 15000},
        {"a word without frames counts one", {over(3, 7, 6, 90)}, 2, 9000},
        {"rounds toward zero", {over(3, 0, 2, -100)}, 2, -3333},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LinChWordRejection_WorstPerFrameOf(c.words.data(), static_cast<int32_t>(c.words.size()), c.minPhones),
                  c.worst);
    }
    EXPECT_EQ(LinChWordRejection_WorstPerFrameOf(nullptr, 0, 2), INT64_MIN);
}

namespace {

// A word trace of the given frames: the best path costs 100 a frame, the
// loop 90, the garbage path 120, and the loop hears speech in every frame.
std::vector<int32_t> steadyTrace(int32_t frames)
{
    std::vector<int32_t> trace;
    for (int32_t f = 1; f <= frames; ++f)
        trace.insert(trace.end(), {100 * f, 90 * f, 120 * f, f, 95 * f});
    return trace;
}

} // namespace

// A word's node keeps the frame where its end scored best, which can lie
// past where the final path left the word (its pause outlived it, or the
// next word's node scored best earlier still). The words' frames must still
// tile the utterance, each word weighed on frames of its own or with the
// word after it, and the costs must add up to the path's.
TEST(LinChWordRejectionTest, EveryWordIsWeighedOnFramesTheFinalPathGaveIt)
{
    constexpr int32_t kPenalty = 50;
    const struct {
        const char* what;
        std::vector<LinChPathWord> path;
        int32_t frames;
        int32_t total;
        int64_t worstPerFrame;  // each word alone but one without frames
    } cases[] = {
        {"in order: each word over its own frames", {{1, 10, 30, 3}, {2, 20, 60, 4}, {3, 0, 0, 5}}, 100, 10130,
         100 * (10130 - 6120 - kPenalty - 3510) / 39},
        // "yes" heard as "send message": the first word's node was best in
        // the last frame.
        {"the first word's best end at the last frame", {{1, 5, 39, 4}, {2, 0, 0, 5}}, 40, 4057,
         100 * (4057 - kPenalty - 3600) / 40},
        {"the middle word's best end before the first's", {{1, 10, 60, 3}, {2, 20, 45, 4}, {3, 0, 0, 5}}, 100, 10130,
         100 * (10130 - 6110 - 2 * kPenalty - 3510) / 39},
        // A node added again with no frame of its own (a close call's splice).
        {"a word's end before the first frame", {{1, 16384, -1, 3}, {2, 0, 0, 5}}, 10, 1050,
         100 * (1050 - kPenalty - 900) / 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int32_t> trace = steadyTrace(c.frames);
        const auto n = static_cast<int32_t>(c.path.size());
        std::vector<LinChWordWeight> weights(c.path.size());
        ASSERT_EQ(LinChWordRejection_WeighPath(c.path.data(), n, c.total, trace.data(), c.frames, kPenalty,
                                               weights.data()),
                  n);
        int64_t cost = 0;
        int32_t next = 0;
        for (int32_t i = 0; i < n; ++i) {
            const LinChWordWeight& w = weights[static_cast<size_t>(i)];
            EXPECT_EQ(w.pron, c.path[static_cast<size_t>(i)].pron);
            EXPECT_EQ(w.firstFrame, next) << "word " << i;
            // A word without frames of its own is weighed with the next.
            EXPECT_TRUE(w.lastFrame >= w.firstFrame || i + 1 < n) << "word " << i;
            next = w.lastFrame + 1;
            cost += w.cost + (i > 0 ? kPenalty : 0);
        }
        EXPECT_EQ(next, c.frames);
        EXPECT_EQ(cost, c.total);
        EXPECT_EQ(LinChWordRejection_WorstPerFrameOf(weights.data(), n, 0), c.worstPerFrame);
    }
}
