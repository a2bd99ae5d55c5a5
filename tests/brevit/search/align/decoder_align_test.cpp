// Alignment on a decoder over the real aligner, model and vocabulary: frames
// on the state means of a known path give that path's durations and cost;
// random frames give the cost an exhaustive search over every segmentation
// finds; word transcriptions through the scripted and the linear-chain
// decoder; allocation failure in turn.
#include "core/brevit/acoustic/am_phones.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/acoustic/segmenter.h"
#include "core/brevit/frontend/utterance.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/decoder.h"
#include "tests/brevit/search/align/align_test.h"

#include <algorithm>
#include <random>
#include <string>

namespace {

using Words = std::vector<vocabulary_fixture::WordSpec>;

// The decoder over a fixture, with its own scoring set.
Decoder* scriptedOver(ScriptedDecoder& script, LinearChainFixture& f)
{
    Decoder* d = script.create();
    d->vocabulary = f.voc();
    d->model = f.model();
    d->framePeriod = 10;
    // Takes nothing but the decoder, so the model to score with has to be in it before this call.
    Decoder_CreateAMScoreState(d);
    return d;
}

class DecoderAlignTest : public AlignTest {};

// Each row plants segmentations of chosen word capacities, asks for room for 5 and looks at what
// became of them. A segmentation with room enough is kept even if larger than asked. The two are
// not independent: a working one that is too small takes the best one with it, even when that has
// room for 8.
TEST_F(DecoderAlignTest, PreparingKeepsOrRemakesTheSegmentations)
{
    LinearChainFixture f(2, alignPreset(), true);
    ScriptedDecoder script;
    Decoder* d = scriptedOver(script, f);
    // The want fields are the capacities after the call; the same fields say whether the very
    // object planted must still be there, which equal capacities alone would not show.
    struct Case {
        int32_t working, best;   // word capacities before, 0: none
        int32_t frames;
        int32_t wantWorking, wantBest;
        bool sameWorking, sameBest;
    };
    const Case cases[] = {
        {0, 0, 5, 5, 5, false, false},     // nothing: both made
        {8, 8, 5, 8, 8, true, true},       // both large enough: kept
        {8, 3, 5, 8, 5, true, false},      // best too small: remade at the size asked
        {8, 0, 5, 8, 5, true, false},      // best missing: made
        {3, 8, 5, 5, 5, false, false},     // working too small: both remade
    };
    for (const Case& c : cases) {
        Decoder_FreeSegmentations(d);
        // A first call for one word sets the decoder up; the two segmentations it makes are then
        // swapped for the row's own, while the aligner stays as it was.
        ASSERT_EQ(Decoder_PrepareSegmentations(d, 1), 1);
        Segmentation_Delete(d->workingSegmentation);
        Segmentation_Delete(d->bestSegmentation);
        // From here the decoder holds the planted objects, and the next round's
        // Decoder_FreeSegmentations or the final drop disposes of them, so the test must not
        // delete them itself.
        d->workingSegmentation = c.working != 0 ? Segmentation_Create(f.voc(), c.working) : nullptr;
        d->bestSegmentation = c.best != 0 ? Segmentation_Create(f.voc(), c.best) : nullptr;
        // Addresses are noted before the call, which may delete the objects behind them;
        // afterwards they are compared but not followed.
        const Segmenter* aligner = d->aligner;
        const Segmentation* working = d->workingSegmentation;
        const Segmentation* best = d->bestSegmentation;
        ASSERT_EQ(Decoder_PrepareSegmentations(d, c.frames), 1);
        EXPECT_EQ(d->aligner, aligner);
        ASSERT_NE(d->workingSegmentation, nullptr);
        ASSERT_NE(d->bestSegmentation, nullptr);
        EXPECT_EQ(d->workingSegmentation->wordCapacity, c.wantWorking) << c.working << " " << c.best;
        EXPECT_EQ(d->bestSegmentation->wordCapacity, c.wantBest) << c.working << " " << c.best;
        // Checked in one direction only: a remade segmentation may land at the address just freed,
        // so expecting a different pointer could fail for no reason.
        if (c.sameWorking) {
            EXPECT_EQ(d->workingSegmentation, working);
        }
        if (c.sameBest) {
            EXPECT_EQ(d->bestSegmentation, best);
        }
    }
    // More words than a segmentation may hold: refused.
    EXPECT_EQ(Decoder_PrepareSegmentations(d, kSegmentationMaxWords + 1), 0);
    dropDecoder(d);
}

// Six states lasting 2, 3, 1, 4, 2 and 3 frames make 15 frames. State 0 stands at both ends, so
// durations have to be kept by position in the sequence and not by state id.
TEST_F(DecoderAlignTest, StatesOfAKnownPathGiveItsDurationsAndCost)
{
    LinearChainFixture f(2, alignPreset(), true);
    ScriptedDecoder script;
    Decoder* d = scriptedOver(script, f);
    const std::vector<uint16_t> states = {0, 3, 4, 1, 2, 0};
    const std::vector<uint16_t> durations = {2, 3, 1, 4, 2, 3};
    const Path path = pathFrames(f.model(), states, durations);
    // Precondition for comparing durations: if another state of the path cost as little on some
    // frame, a second segmentation could tie for the lowest cost and rightly give other durations.
    // No two neighbours are equal for the same reason, as the boundary between them would be free
    // to move.
    ASSERT_TRUE(ownStateStrictlyCheapest(f.model(), states, path));
    UtteranceHolder utterance(f.model(), path.frames);
    ASSERT_EQ(Decoder_PrepareSegmentations(d, static_cast<int32_t>(states.size())), 1);
    int32_t score = 0;
    // Returns 0 when aligned; the refusals further down return 3.
    EXPECT_EQ(Decoder_AlignToStates(d, static_cast<int32_t>(states.size()), states.data(), utterance.get(), &score), 0);
    EXPECT_EQ(score, path.cost);
    const Segmentation* best = Decoder_GetSegmentation(d);
    ASSERT_EQ(best->stateCount, static_cast<int32_t>(states.size()));
    EXPECT_EQ(std::vector<uint16_t>(best->durations, best->durations + best->stateCount), durations);
    EXPECT_EQ(best->score, path.cost);
    EXPECT_EQ(best->frameCount, static_cast<int32_t>(path.frameStates.size()));
    dropDecoder(d);
}

// One utterance is aligned twice, from the pron id and from the phonemes that pron is spelled
// with. Both routes must build the same state chain, and so give the same durations and cost.
TEST_F(DecoderAlignTest, PronsAndPhonesOfAKnownPathGiveItsDurationsAndCost)
{
    LinearChainFixture f(2, alignPreset(), true);
    ScriptedDecoder script;
    Decoder* d = scriptedOver(script, f);
    ASSERT_EQ(Decoder_PrepareSegmentations(d, 1), 1);
    // "call": the chain the aligner builds, silence at both ends.
    const uint16_t pron = Voc_GetFirstPronId(f.voc(), wordId(f, 0));
    const std::vector<uint16_t> chain = pronChain(f, {pron});
    // Two of the states are the silences at the ends, so this leaves at least two for the word
    // itself.
    ASSERT_GE(chain.size(), 4u);
    // Durations run 1, 2, 3, 1 and so on, so a chain of four states would take 7 frames. Unequal
    // neighbours make a boundary put in the wrong place show up.
    std::vector<uint16_t> durations;
    for (size_t i = 0; i < chain.size(); ++i)
        durations.push_back(static_cast<uint16_t>(1 + i % 3));
    const Path path = pathFrames(f.model(), chain, durations);
    ASSERT_TRUE(ownStateStrictlyCheapest(f.model(), chain, path));
    UtteranceHolder utterance(f.model(), path.frames);
    // Both calls leave their result in the working segmentation, so it is read there. The ASSERT
    // inside leaves the lambda and not the test, so the lines after a failed check still run.
    const auto check = [&](int32_t result, int32_t score, const char* what) {
        EXPECT_EQ(result, 0) << what;
        EXPECT_EQ(score, path.cost) << what;
        const Segmentation* w = d->workingSegmentation;
        ASSERT_EQ(w->stateCount, static_cast<int32_t>(chain.size())) << what;
        EXPECT_EQ(std::vector<uint16_t>(w->stateIds, w->stateIds + w->stateCount), chain) << what;
        EXPECT_EQ(std::vector<uint16_t>(w->durations, w->durations + w->stateCount), durations) << what;
    };
    int32_t score = 0;
    const uint8_t flag = 0;
    int32_t result = Decoder_AlignToProns(d, 1, &pron, &flag, utterance.get(), 0, &score);
    check(result, score, "prons");
    EXPECT_EQ(d->workingSegmentation->wordCount, 1);
    EXPECT_EQ(d->workingSegmentation->pronIds[0], pron);
    EXPECT_EQ(d->workingSegmentation->spare, 10);
    // The call returns how many phonemes it wrote, and just those n are passed on; the rest of the
    // buffer is filler.
    std::vector<uint16_t> phonemes(64, 0xFFFF);
    const int32_t n = Voc_GetRecogPronunciation(f.voc(), pron, phonemes.data());
    result = Decoder_SegmentFromPhonemes(d, n, phonemes.data(), utterance.get(), &score);
    check(result, score, "phones");
    // Phonemes name no pron, so the slot holds 65535. It held the pron after the first call, which
    // also proves that the second call wrote a new result and the check did not read the old one.
    EXPECT_EQ(d->workingSegmentation->pronIds[0], 65535);
    dropDecoder(d);
}

// Random frames, random short state sequences: the aligner's cost is the
// lowest any segmentation of the frames into the states (each at least one
// frame, in order) has.
TEST_F(DecoderAlignTest, StateAlignmentCostEqualsExhaustiveSearch)
{
    LinearChainFixture f(2, alignPreset(), true);
    ScriptedDecoder script;
    Decoder* d = scriptedOver(script, f);
    // Room for one word is enough for every trial, though up to four states are aligned: the
    // capacity counts words, not states.
    ASSERT_EQ(Decoder_PrepareSegmentations(d, 1), 1);
    // A fixed seed, so a failing trial number comes up again with the same data on the same
    // standard library.
    std::mt19937 random(81);
    const int32_t dim = AM_GetFeatureDim(f.model());
    const int32_t stateCount = AM_GetNumStates(f.model());
    for (int trial = 0; trial < 200; ++trial) {
        const int32_t n = std::uniform_int_distribution<int32_t>(1, 4)(random);
        // At least as many frames as states, since each state takes one or more. The upper limits
        // keep the search small: 4 states over 9 frames can be cut in 56 ways, choosing 3 of the 8
        // inner boundaries.
        const int32_t frames = std::uniform_int_distribution<int32_t>(std::max(n, 2), 9)(random);
        std::vector<uint16_t> states;
        for (int32_t i = 0; i < n; ++i)
            states.push_back(static_cast<uint16_t>(std::uniform_int_distribution<int32_t>(0, stateCount - 1)(random)));
        // One byte per feature, dim bytes per frame, frames one after another.
        std::vector<uint8_t> data(static_cast<size_t>(frames * dim));
        for (uint8_t& b : data)
            b = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(random));
        // Built from the same bytes as the utterance, so the search and the aligner price the same
        // frames.
        const CostTable costs(f.model(), data, dim);
        UtteranceHolder utterance(f.model(), data);
        int32_t score = 0;
        ASSERT_EQ(Decoder_AlignToStates(d, n, states.data(), utterance.get(), &score), 0) << trial;
        EXPECT_EQ(score, exhaustiveCost(costs, states, frames)) << "trial " << trial;
        const Segmentation* best = Decoder_GetSegmentation(d);
        // Random states may repeat side by side and costs may tie, so there is no single right
        // list of durations. Instead their cost is added up again: durations 2 and 3 charge frames
        // 0 and 1 to the first state and frames 2 to 4 to the second. The sum must be the score,
        // and the frames used must be all of them.
        int32_t covered = 0, along = 0;
        for (int32_t k = 0; k < best->stateCount; ++k)
            for (int32_t t = 0; t < best->durations[k]; ++t, ++covered)
                along += costs.at(covered, best->stateIds[k]);
        EXPECT_EQ(covered, frames) << trial;
        EXPECT_EQ(along, score) << "the durations carry the cost, trial " << trial;
    }
    dropDecoder(d);
}

// Each row breaks one precondition and is tried through both entry points, from states and from
// phonemes. Either must return 3 and leave the decoder failed.
TEST_F(DecoderAlignTest, RefusedAlignmentsMarkTheDecoderFailed)
{
    LinearChainFixture f(2, alignPreset(), true);
    UtteranceHolder filled(f.model(), f.frames({1, 1, 2, 2}));
    UtteranceHolder empty(f.model(), {});
    const std::vector<uint16_t> two = {1, 2};
    // Five states cannot fit the four frames of the filled utterance, as each needs a frame of its
    // own.
    const std::vector<uint16_t> five(5, 1);
    struct Case {
        const char* what;
        bool prepare;
        // A reference, so the vectors have to outlive the table.
        const std::vector<uint16_t>& ids;
        int32_t count;
        Utterance* utterance;
    };
    const Case cases[] = {
        {"no segmentations", false, two, 2, filled.get()},
        {"count 0", true, two, 0, filled.get()},
        {"no frames", true, two, 2, empty.get()},
        {"more states than frames", true, five, 5, filled.get()},
    };
    for (const Case& c : cases) {
        ScriptedDecoder script;
        // A fresh decoder for each row, so that neither segmentations nor a failed state carry
        // over from the row before.
        Decoder* d = scriptedOver(script, f);
        if (c.prepare) {
            ASSERT_EQ(Decoder_PrepareSegmentations(d, 2), 1);
        }
        int32_t score = 0;
        EXPECT_EQ(Decoder_AlignToStates(d, c.count, c.ids.data(), c.utterance, &score), 3) << c.what;
        // The score went in as 0, so this shows that a refusal writes it and does not leave the
        // caller's value.
        EXPECT_EQ(score, kDecoderNoScore) << c.what;
        EXPECT_EQ(Decoder_GetState(d), kDecoderStateFailed) << c.what;
        // Put back to running, or the failed state left by the first call would satisfy the check
        // after the second.
        script.state = kDecoderStateRunning;
        EXPECT_EQ(Decoder_SegmentFromPhonemes(d, c.count, c.ids.data(), c.utterance, &score), 3) << c.what;
        EXPECT_EQ(Decoder_GetState(d), kDecoderStateFailed) << c.what;
        dropDecoder(d);
    }
}

// With a single pron there is nothing for recognition to choose, so the word goes straight to the
// aligner.
TEST_F(DecoderAlignTest, OneWordOfOnePronAlignsWithoutRecognising)
{
    LinearChainFixture f(2, alignPreset(), true);
    ScriptedDecoder script;
    Decoder* d = scriptedOver(script, f);
    const uint32_t word = wordId(f, 0);
    const uint16_t pron = Voc_GetFirstPronId(f.voc(), word);
    const std::vector<uint16_t> chain = pronChain(f, {pron});
    const Path path = pathFrames(f.model(), chain, std::vector<uint16_t>(chain.size(), 2));
    UtteranceHolder utterance(f.model(), path.frames);
    int32_t score = 0;
    Segmentation* seg = nullptr;
    // Returns 1 on success, unlike Decoder_AlignToStates and Decoder_AlignToProns, where 0 is
    // success.
    EXPECT_EQ(Decoder_AlignTranscription(d, &word, 1, utterance.get(), &score, &seg, 1), 1);
    // The caller gets the decoder's own segmentation and not a copy, so it must not delete it.
    EXPECT_EQ(seg, Decoder_GetSegmentation(d));
    EXPECT_EQ(score, path.cost);
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->pronIds[0], pron);
    // rfind from position 0 tests the start of the line: npos means that the line does not begin
    // with UttInit, so no recognition was started.
    for (const std::string& line : script.log)
        EXPECT_EQ(line.rfind("UttInit", 0), std::string::npos) << line;
    dropDecoder(d);
}

TEST_F(DecoderAlignTest, AWordWithoutAnActiveWordFailsAtOnce)
{
    LinearChainFixture f(2, alignPreset(), true);
    UtteranceHolder utterance(f.model(), f.frames({0, 1, 2, 0}));
    // "zed" is not active; 0xFFFFFFFF is no word.
    for (uint32_t word : {wordId(f, 3), 0xFFFFFFFFu}) {
        ScriptedDecoder script;
        Decoder* d = scriptedOver(script, f);
        // The bad word comes second, after a good one, so the whole list has to be looked at
        // before anything starts.
        const uint32_t words[2] = {wordId(f, 0), word};
        int32_t score = 0;
        EXPECT_EQ(Decoder_AlignTranscription(d, words, 2, utterance.get(), &score, nullptr, 1), 0);
        EXPECT_EQ(score, kDecoderNoScore);
        EXPECT_EQ(Decoder_GetState(d), kDecoderStateFailed);
        // The rejection is the sole call logged: no UttInit came before it, so the failure
        // precedes recognition.
        EXPECT_EQ(script.log, std::vector<std::string>{"SetRejected"});
        dropDecoder(d);
    }
    ScriptedDecoder script;
    Decoder* d = scriptedOver(script, f);
    // An empty list also returns 0, but leaves the decoder untouched: not even a rejection is
    // logged.
    EXPECT_EQ(Decoder_AlignWords(d, nullptr, 0, utterance.get(), 1), 0);
    EXPECT_TRUE(script.log.empty());
    dropDecoder(d);
}

// Spoken forms starting "m" and "f" swap to their "f"/"m" twins ("mz" and
// "fz" keep the "z"); the variant is recognised as well only when every
// twin exists, is active and something changed.
TEST_F(DecoderAlignTest, VariantTranscriptionOnlyWhenEveryTwinExists)
{
    // In the word list's own order (by surface form).
    const Words words = {{u"odd", u"m", {"L AO"}, true},  {u"one", u"m", {"K AO"}, true},
                         {u"one", u"f", {"L IH"}, true},  {u"ten", u"", {"K IY"}, true},
                         {u"two", u"mz", {"R IY"}, true}, {u"two", u"fz", {"Z EH"}, true},
                         {u"yak", u"m", {"V ER"}, true},  {u"yak", u"f", {"D IY"}, false}};
    // constraints is the number expected with variants switched on: 1 for the transcription alone,
    // 2 with its variant.
    struct Case {
        std::vector<int> words;   // indexes into the list
        int32_t constraints;
    };
    // One word whose twin is missing or inactive rules out the variant for the whole phrase: "one"
    // could swap in the last two rows, yet they stay at 1. A word with nothing to swap, such as
    // "ten", does not stand in the way.
    const Case cases[] = {
        {{1, 3}, 2},   // m -> f exists
        {{2, 4}, 2},   // f -> m, mz -> fz
        {{5}, 2},      // one word of one pron: nothing recognised at all
        {{3, 3}, 1},   // nothing to swap: no variant
        {{1, 6}, 1},   // yak's twin is not active
        {{1, 0}, 1},   // odd has no twin
    };
    for (int32_t variant : {0, 1}) {
        LinearChainFixture f(words, 2, alignPreset({{kBrevitParamVariantTranscription, variant}}), true);
        // The rows name words by index, so the ids must follow the list's order; the one inactive
        // entry, the "f" form of "yak", would show up elsewhere if they did not.
        for (uint32_t i = 0; i < words.size(); ++i)
            ASSERT_EQ(Voc_GetActiveId(f.voc(), wordId(f, i)) != 65535, words[i].active) << i;
        for (const Case& c : cases) {
            ScriptedDecoder script;
            script.state = kDecoderStateFinished;
            Decoder* d = scriptedOver(script, f);
            std::vector<uint32_t> ids;
            for (int i : c.words)
                ids.push_back(wordId(f, i));
            UtteranceHolder utterance(f.model(), f.frames({0, 1, 2, 3, 4, 0}));
            const auto n = static_cast<int32_t>(ids.size());
            // The result is left unchecked: no choices are scripted, and what matters here is how
            // recognition was set up.
            Decoder_AlignWords(d, ids.data(), n, utterance.get(), 1);
            const int32_t want = variant != 0 ? c.constraints : 1;
            // The second number logged is the count of constraints. Words 1 and 3 give "0 2 3 2 1
            // 0 1" with variants on and "0 1 3 2 1 0 1" with them off.
            const std::string init = "UttInit | 0 " + std::to_string(want) + " 3 2 1 0 1";
            if (n == 1) {
                EXPECT_EQ(std::count(script.log.begin(), script.log.end(), init), 0) << "one pron: no recognition";
            } else {
                EXPECT_EQ(std::count(script.log.begin(), script.log.end(), init), 1) << c.words[0] << c.words[1]
                                                                                     << " variant " << variant;
                // Every constraint handed to the recognition is forgotten again, so the two counts
                // must agree.
                EXPECT_EQ(std::count(script.log.begin(), script.log.end(), "ForgetConstraint"), want);
            }
            dropDecoder(d);
        }
    }
}

// Recognition picks the pron; the alignment then runs over it.
TEST_F(DecoderAlignTest, ScriptedRecognitionGivesThePronSequence)
{
    LinearChainFixture f(2, alignPreset(), true);
    ScriptedDecoder script;
    script.endFrame = 1;
    Decoder* d = scriptedOver(script, f);
    const uint32_t words[2] = {wordId(f, 2), wordId(f, 0)};
    std::vector<uint16_t> prons(8);
    ASSERT_EQ(Voc_GetPronIds(f.voc(), words[0], prons.data(), 8), 3);
    // The first word is spoken as its second pron of three, so an aligner that merely took the
    // first pron would be caught.
    const uint16_t spoken[2] = {prons[1], static_cast<uint16_t>(Voc_GetFirstPronId(f.voc(), words[1]))};
    // Choices are given as vocabulary ids, while the segmentation reports pron ids, so the aligner
    // has to map them back.
    script.choices = {{5, {Voc_PronIdToVocId(f.voc(), spoken[0]), Voc_PronIdToVocId(f.voc(), spoken[1])}}};
    const std::vector<uint16_t> chain = pronChain(f, {spoken[0], spoken[1]});
    const Path path = pathFrames(f.model(), chain, std::vector<uint16_t>(chain.size(), 2));
    UtteranceHolder utterance(f.model(), path.frames);
    int32_t score = 0;
    Segmentation* seg = nullptr;
    ASSERT_EQ(Decoder_AlignTranscription(d, words, 2, utterance.get(), &score, &seg, 1), 1);
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->wordCount, 2);
    EXPECT_EQ(seg->pronIds[0], spoken[0]);
    EXPECT_EQ(seg->pronIds[1], spoken[1]);
    EXPECT_EQ(std::vector<uint16_t>(seg->stateIds, seg->stateIds + seg->stateCount), chain);
    const std::vector<std::string> calls(script.log.begin(), script.log.begin() + 1);
    // Recognition is set up before any other logged call, here with one constraint.
    EXPECT_EQ(calls[0], "UttInit | 0 1 3 2 1 0 1");
    EXPECT_EQ(std::count(script.log.begin(), script.log.end(), "GetChoicesAndScores 1 5 - -"), 1);
    // No choice: failed, nothing aligned.
    script.choices.clear();
    // Running again, so that the failed state seen below comes from this call.
    script.state = kDecoderStateRunning;
    EXPECT_EQ(Decoder_AlignTranscription(d, words, 2, utterance.get(), &score, &seg, 1), 0);
    EXPECT_EQ(Decoder_GetState(d), kDecoderStateFailed);
    // seg still pointed at the first alignment; a failure must clear it so the caller is not left
    // with an old result.
    EXPECT_EQ(seg, nullptr);
    dropDecoder(d);
}

} // namespace
