/*
 * Checks what decoder kinds share: creation, loading from an archive, utterance start, choices
 * with their confidence, rejection, decoding a stored utterance and deletion, along with the frame
 * buffer. ScriptedDecoder plays the part of a kind: a test presets its handle, state, choices and
 * answers, and its log records the calls that reached the kind with their arguments, so an empty
 * log proves that the shared code answered alone. params() and noParams() set the parameters the
 * tested functions read, so a test that varies them does so before each call. Several tests step
 * through tables of cases, and eachAllocationFailing repeats an action while making its
 * allocations fail.
 */
#include "tests/brevit/search/decoder/decoder_test.h"

#include "core/brevit/acoustic/segmenter.h"
#include "core/brevit/frontend/utterance.h"
#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/runtime/dvk_watchdog.h"
#include "core/brevit/search/constraint.h"
#include "core/brevit/search/frame_buffer.h"
#include "core/brevit/search/linch_decoder.h"
#include "tests/support/archive_fixture.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// What a created decoder is: "null", "dummy" or "linear" (with its fields
// checked against what it was made from).
std::string what(const Decoder* d)
{
    // Goes by the kind alone: a decoder that is neither null nor dummy reads as "linear", and the
    // callers check its fields themselves.
    return d == nullptr ? "null" : d->kind == kDecoderKindDummy ? "dummy" : "linear";
}

using DecoderUttTest = DecoderTest;

// Kinds 3 and 7 give a linear-chain decoder only while the linear-chain parameter is 1, and kind 9
// gives none either way. Kind 8 gives the dummy even with the parameter at 0.
TEST_F(DecoderUttTest, CreateByKind)
{
    // An address with no object behind it: creation may store the vocabulary pointer but must not
    // read through it. It is non-null so that the comparison below can tell a stored pointer from
    // a field left empty.
    auto* voc = reinterpret_cast<Voc*>(0x1000);
    struct Case {
        int32_t kind;
        bool word211;
        const char* expected;   // "null", "dummy", "linear"
        int32_t kind7;          // of a linear-chain decoder
    };
    // Kinds 3 and 7 appear with the parameter both on and off, so the refusals at the end of the
    // table come from the parameter and not from the kind number. Kind 7 differs from kind 3 in
    // the kind7 flag it leaves set.
    const Case cases[] = {
        {1, true, "null", 0},   {2, true, "null", 0},   {4, true, "null", 0},    {5, true, "null", 0},
        {6, true, "null", 0},   {10, true, "null", 0},  {11, true, "null", 0},   {8, false, "dummy", 0},
        {3, true, "linear", 0}, {7, true, "linear", 1}, {9, true, "null", 0},    {3, false, "null", 0},
        {7, false, "null", 0},  {9, false, "null", 0},
    };
    for (const Case& c : cases) {
        // Set before creation, because the parameter decides whether kinds 3 and 7 are made at
        // all.
        params(ParamBlockBuilder().word(kBrevitParamLinearChainKinds, c.word211 ? 1 : 0));
        AM* am = model(2);
        Decoder* d = Decoder_Create(voc, am, nullptr, nullptr, 17, c.kind);
        EXPECT_EQ(what(d), c.expected) << "kind " << c.kind;
        if (what(d) == "linear") {
            EXPECT_EQ(d->vocabulary, voc);
            EXPECT_EQ(d->model, am);
            EXPECT_EQ(d->framePeriod, 17);
            EXPECT_EQ(LinChDecoder_Of(d)->kind7, c.kind7);
            // Rejection set off after creation.
            EXPECT_EQ(d->rejectionOn, 0);
            EXPECT_EQ(d->rejectionThreshold, kDecoderRejectionOff);
        }
        // Also reached with null for the refused kinds, so deleting no decoder has to be harmless.
        Decoder_Delete(d, 0);
    }
}

// A three-state model in any one of the three model places is enough for a refusal. Kind 8 is
// tried as well as kind 3, which shows that the rule does not depend on the linear-chain creator.
TEST_F(DecoderUttTest, ModelsWithThreeStatesPerPhoneAreRefusedBeforeTheCreator)
{
    params(ParamBlockBuilder().word(kBrevitParamLinearChainKinds, 1));
    for (int which = 0; which < 3; ++which) {
        // Built anew each round so that exactly one place holds the three-state model; the others
        // hold two-state or one-state models, which are not grounds for refusal.
        AM* models[3] = {model(2), model(1), model(2)};
        models[which] = model(3);
        EXPECT_EQ(Decoder_Create(nullptr, models[0], models[1], models[2], 0, 3), nullptr) << which;
        EXPECT_EQ(Decoder_Create(nullptr, models[0], models[1], models[2], 0, 8), nullptr) << which;
    }
    EXPECT_EQ(Decoder_Create(nullptr, nullptr, nullptr, nullptr, 0, 8), nullptr) << "no model";
    // The linear-chain creator refuses such a model too when it is called directly, without
    // Decoder_Create in front of it.
    EXPECT_EQ(LinChDecoder_CreateForKind(nullptr, model(3), 10, 0, 0), nullptr);
}

// The record "bd0" holds two integers, the kind and then the option, which ends up as the frame
// period of a linear decoder: {3, 5} gives a linear decoder with period 5. A record that stops
// after the kind, such as {3}, loads nothing.
TEST_F(DecoderUttTest, LoadReadsKindAndOption)
{
    params(ParamBlockBuilder().word(kBrevitParamLinearChainKinds, 1));
    struct Case {
        const char* prefix;
        std::vector<int32_t> record;   // empty: no "bd0"
        const char* expected;
    };
    // A null prefix means the record is stored and looked up without one. Kinds 1 and 9 are read
    // well but refused by creation, so the load gives null there too.
    const Case cases[] = {
        {"bdec0/", {8, 0}, "dummy"}, {"bdec1/", {3, 5}, "linear"}, {"bdec2/", {7, 6}, "linear"},
        {"bdec0/", {1, 0}, "null"},  {"bdec0/", {}, "null"},     {"bdec0/", {3}, "null"},
        {nullptr, {8, 0}, "dummy"},  {"bdec3/", {9, 0}, "null"},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        // Must stay ahead of the archive line, which advances index; the other way round the trace
        // would name the next case.
        SCOPED_TRACE(index);
        ArchiveFixture archive("decoder" + std::to_string(index++) + ".dvk");
        // No record: the decoder's sub-file is missing, a neighbour is there.
        const std::vector<int32_t> written = c.record.empty() ? std::vector<int32_t>{8, 0} : c.record;
        // For the missing-record case a valid dummy record goes under "other/". A loader that
        // ignored the prefix would find it and return a dummy instead of null.
        archive.add("bd0", [&](BinFileWriter* w) {
            bool ok = true;
            for (int32_t v : written)
                ok = ok && BinFileWriter_WriteInt(w, v) == 1;
            // False as soon as one write fails, since the && then skips the remaining writes.
            return ok;
        }, c.record.empty() ? "other/" : c.prefix);
        archive.finish();
        DVKTar* tar = archive.openMapped();
        Decoder* d = Decoder_LoadFromBinFile(tar, c.prefix, nullptr, model(2), nullptr, nullptr);
        EXPECT_EQ(what(d), c.expected) << (c.prefix ? c.prefix : "-") << " kind "
                                       << (c.record.empty() ? -1 : c.record[0]);
        if (what(d) == "linear") {
            EXPECT_EQ(d->framePeriod, c.record[1]);
        }
        Decoder_Delete(d, 0);
        // The same archive with a three-state model gives null even for records that load well
        // above, so loading keeps the same model rule as creation.
        EXPECT_EQ(Decoder_LoadFromBinFile(tar, c.prefix, nullptr, model(3), nullptr, nullptr), nullptr);
    }
}

// Wherever an allocation fails during the load, the result has to be null, and without a failure
// it has to be a decoder. Kinds 8 and 3 cover the dummy and the linear-chain creation paths.
TEST_F(DecoderUttTest, LoadWithEachAllocationFailingInTurnLeavesNothing)
{
    params(ParamBlockBuilder().word(kBrevitParamLinearChainKinds, 1));
    for (int32_t kind : {8, 3}) {
        ArchiveFixture archive("decoder-fail" + std::to_string(kind) + ".dvk");
        archive.add("bd0", [&](BinFileWriter* w) {
            return BinFileWriter_WriteInt(w, kind) == 1 && BinFileWriter_WriteInt(w, 10) == 1;
        }, "bdec0/");
        archive.finish();
        DVKTar* tar = archive.openMapped();
        // The model and the archive are made outside the repeated action, so only allocations of
        // the load itself are made to fail.
        AM* am = model(2);
        eachAllocationFailing(
            [&] {
                // Starts as null because a failure can leave the protected block before the
                // assignment; the caller then sees "no decoder" and not an indeterminate pointer.
                Decoder* d = nullptr;
                DVKErr_Protect([&] { d = Decoder_LoadFromBinFile(tar, "bdec0/", nullptr, am, nullptr, nullptr); });
                return d;
            },
            [&](bool failed, Decoder* d) {
                EXPECT_EQ(d == nullptr, failed) << kind;
                Decoder_Delete(d, 0);
            });
    }
}

// Fills the owning fields by hand, so that one deletion has a frame buffer, two segmentations, an
// aligner and the statistic arrays to release.
TEST_F(DecoderUttTest, DeleteFreesWhatTheDecoderOwns)
{
    params();
    ScriptedDecoder script;
    Decoder* d = script.create();
    d->frameBuffer = FrameBuffer_Create(4, 3);
    // This flag decides who frees the buffer. With it set, the test must not delete the buffer
    // itself.
    d->ownsFrameBuffer = 1;
    d->workingSegmentation = Segmentation_Alloc(8, 2);
    d->bestSegmentation = Segmentation_Alloc(8, 2);
    d->aligner = Segmenter_Create(model(1), nullptr, 10);
    ASSERT_NE(d->workingSegmentation, nullptr);
    ASSERT_NE(d->aligner, nullptr);
    // Run for its side effect: starting an utterance makes the statistic arrays, which gives the
    // deletion below those to free as well.
    ASSERT_EQ(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), script.handle);
    EXPECT_NE(d->statsA, nullptr);
    Decoder_Delete(d, 6);
    // The second argument of Decoder_Delete is handed on to the kind. The script outlives the
    // decoder, so its log can still be read here.
    EXPECT_EQ(script.log.back(), "Delete 6");
    Decoder_Delete(nullptr, 0);
    // A frame buffer the decoder does not own stays.
    FrameBuffer* shared = FrameBuffer_Create(4, 3);
    d = script.create();
    d->frameBuffer = shared;
    Decoder_Delete(d, 0);
    // Freed by its real owner. Had Decoder_Delete released it too, this would be a double free.
    FrameBuffer_Delete(shared);
}

// Modes 3, 4, 5 and 10 refuse to start with no constraint or with constraints of different types;
// modes 1, 2 and 11 accept both.
TEST_F(DecoderUttTest, ConstrainedModesNeedConstraintsOfOneType)
{
    params();
    Constraint a{}, b{}, c{};
    a.type = 3;
    b.type = 3;
    c.type = 2;
    Constraint* same[] = {&a, &b};
    Constraint* mixed[] = {&a, &c};
    for (int32_t mode : {3, 4, 5, 10, 1, 2, 11}) {
        const bool needs = mode == 3 || mode == 4 || mode == 5 || mode == 10;
        ScriptedDecoder script;
        Decoder* d = script.create();
        EXPECT_EQ(Decoder_UttInit(d, 0, nullptr, 0, nullptr, mode, 0, 0, 0, 0), needs ? 0 : script.handle) << mode;
        EXPECT_EQ(Decoder_UttInit(d, 0, nullptr, 2, mixed, mode, 0, 0, 0, 0), needs ? 0 : script.handle) << mode;
        // In a refusing mode neither call reached the kind, so the check comes before the kind's
        // own start. In the other modes both calls did.
        EXPECT_EQ(script.log.size(), needs ? 0u : 2u) << mode;
        EXPECT_EQ(Decoder_UttInit(d, 0, nullptr, 2, same, mode, 1, 2, 3, 4), script.handle) << mode;
        // After the bar the log lists the left word count, the constraint count, the mode and the
        // four trailing arguments; nothing stands before the bar because no left words were given.
        EXPECT_EQ(script.log.back(), "UttInit | 0 2 " + std::to_string(mode) + " 1 2 3 4");
        Decoder_Delete(d, 0);
    }
}

// A caller may hold the array pointers across utterances, because a second start clears the same
// memory and does not allocate again. Their length comes from the frame queue capacity, here 5.
TEST_F(DecoderUttTest, StatisticArraysAreMadeOnceAndZeroedEachTime)
{
    params(ParamBlockBuilder().word(kBrevitParamFrameQueueCapacity, 5));
    ScriptedDecoder script;
    Decoder* d = script.create();
    ASSERT_NE(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 0);
    int32_t* first = nullptr;
    int32_t* second = nullptr;
    Decoder_GetHypLikStats(d, &first, &second);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(d->statsLength, 5);
    // Dirties the last element of one array and the first of the other, so that clearing that
    // stops short at either end is caught.
    first[4] = 9;
    second[0] = 8;
    ASSERT_NE(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(d->statsA, first);
    EXPECT_EQ(d->statsB, second);
    EXPECT_EQ(first[4], 0);
    EXPECT_EQ(second[0], 0);
    Decoder_Delete(d, 0);
}

// One decoder serves all rounds, so a failed start must leave it fit for the next try. If the
// first array was made and the second was not, the first has to be freed and both pointers set
// back to null.
TEST_F(DecoderUttTest, UttInitWithEachAllocationFailingInTurnFailsAndFreesBoth)
{
    params(ParamBlockBuilder().word(kBrevitParamFrameQueueCapacity, 5));
    ScriptedDecoder script;
    Decoder* d = script.create();
    eachAllocationFailing([&] { return Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0); },
                          [&](bool failed, DecoderHandle h) {
                              EXPECT_EQ(h, failed ? 0 : script.handle);
                              if (failed) {
                                  EXPECT_EQ(d->statsA, nullptr);
                                  EXPECT_EQ(d->statsB, nullptr);
                              }
                          });
    Decoder_Delete(d, 0);
}

// Three starts on one decoder: too many left words with rejection off, one left word with
// rejection on and stale state to clear, and a negative left count.
TEST_F(DecoderUttTest, WordContextAndRejectionAtUtteranceStart)
{
    params();
    ScriptedDecoder script;
    Decoder* d = script.create();
    d->model = model(1, 1);
    // Only the last two words are kept: 7 is dropped, and 8 and 65533 move to places 0 and 1. The
    // kind still receives all three.
    const uint16_t left[] = {7, 8, 65533};
    ASSERT_NE(Decoder_UttInit(d, 3, left, 0, nullptr, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(script.log.back(), "UttInit 7 8 65533 | 3 0 1 0 0 0 0") << "the kind gets what was given";
    EXPECT_EQ(d->leftCount, 2);
    EXPECT_EQ(d->leftIds[0], 8);
    EXPECT_EQ(d->leftIds[1], 65533);
    EXPECT_EQ(d->rightCount, 1);
    EXPECT_EQ(d->rightIds[0], 65532);
    // An unused place in either context array holds 65535, so the arrays never keep a word from an
    // earlier utterance.
    EXPECT_EQ(d->rightIds[1], 65535);
    // With rejection off, the score is the "no score" mark and the filler frame count is -1. The
    // second start, with rejection on, sets both to 0 so that they can be summed up.
    EXPECT_EQ(d->rejectionScore, kDecoderNoScore);
    EXPECT_EQ(d->fillerFrames, -1);

    const uint16_t one[] = {12};
    // Any non-null value will do as a stale utterance: the start must overwrite the pointer
    // without following it.
    d->utterance = reinterpret_cast<Utterance*>(d);
    d->uttDone = 1;
    d->frameChecksum = 5;
    Decoder_SetRejection(d, 1, 40);
    ASSERT_NE(Decoder_UttInit(d, 1, one, 0, nullptr, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(d->leftCount, 1);
    EXPECT_EQ(d->leftIds[0], 12);
    EXPECT_EQ(d->leftIds[1], 65535);
    EXPECT_EQ(d->rightCount, 0);
    EXPECT_EQ(d->rightIds[0], 65535);
    EXPECT_EQ(d->rejectionScore, 0);
    EXPECT_EQ(d->fillerFrames, 0);
    EXPECT_EQ(d->utterance, nullptr);
    EXPECT_EQ(d->uttDone, 0);
    EXPECT_EQ(d->frameChecksum, 0u);

    ASSERT_NE(Decoder_UttInit(d, -2, one, 0, nullptr, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(d->leftCount, 0) << "a left count below 1 is none";
    Decoder_Delete(d, 0);
}

// Pins exact sums, so a change in what is summed, or in its order, shows up here. Between the last
// two sums only adaptationCount changes, which proves that it is part of the sum.
TEST_F(DecoderUttTest, CommonChecksum)
{
    params();
    ScriptedDecoder script;
    Decoder* d = script.create();
    d->model = model(1, 1);
    EXPECT_EQ(Decoder_ComputeCommonCRC(d), 0x04A2FC92u);
    EXPECT_EQ(Decoder_SetRejection(d, 1, 50), 1);
    const uint16_t left[] = {8, 65533};
    ASSERT_NE(Decoder_UttInit(d, 2, left, 0, nullptr, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(Decoder_ComputeCommonCRC(d), 0x33F7B21Au);
    d->adaptationCount = 3;
    EXPECT_EQ(Decoder_ComputeCommonCRC(d), 0x21421DF4u);
    Decoder_Delete(d, 0);
}

// The script has a choice ready, yet the result is 0 and the log stays empty: in these states the
// shared code answers without asking the kind.
TEST_F(DecoderUttTest, ChoicesBeforeSetUpOrWhileStartingAreEmptyAndMarked)
{
    params();
    for (int32_t state : {1, 4}) {
        ScriptedDecoder script;
        script.state = state;
        script.choices = {{100, {1, 2}}};
        Decoder* d = script.create();
        if (state == 4)
            d->activeConstraint = 3;
        // Filled with values that are not the expected ones, so the checks below prove that the
        // marks were really written: 0xFFFFFFFF as the first word, the "no score" mark as the
        // first score and 0 as the confidence.
        int32_t scores[2] = {5, 5};
        uint32_t words[4] = {5, 5, 5, 5};
        int32_t confidence = 7;
        EXPECT_EQ(Decoder_GetChoicesAndScores(d, nullptr, nullptr, 2, scores, nullptr, 4, words, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, &confidence),
                  0);
        EXPECT_EQ(words[0], 0xFFFFFFFFu);
        EXPECT_EQ(scores[0], kDecoderNoScore);
        EXPECT_EQ(confidence, 0);
        // Lists with no room get nothing written (ASan sees any write).
        auto noScores = std::make_unique<int32_t[]>(0);
        // A zero-length array gives a non-null pointer, so the code has to go by the given room
        // and cannot rely on a null check to skip the write.
        auto noWords = std::make_unique<uint32_t[]>(0);
        EXPECT_EQ(Decoder_GetChoicesAndScores(d, nullptr, nullptr, 0, noScores.get(), nullptr, 0, noWords.get(),
                                              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  0);
        EXPECT_TRUE(script.log.empty());
        Decoder_Delete(d, 0);
    }
}

// A decoder that has already failed is not asked. A finished one that has no choice is asked, then
// marked as rejected, which turns its state to failed.
TEST_F(DecoderUttTest, ChoicesOfAFailedOrEmptySearch)
{
    params(ParamBlockBuilder().word(kBrevitParamGapScale, 16));
    int32_t scores[3] = {};
    uint32_t words[8] = {};
    int32_t confidence = -1;
    auto fetch = [&](Decoder* d) {
        return Decoder_GetChoicesAndScores(d, words, nullptr, 3, scores, nullptr, 8, words, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, &confidence);
    };
    ScriptedDecoder script;
    script.state = kDecoderStateFailed;
    script.choices = {{100, {1}}};
    Decoder* d = script.create();
    d->activeConstraint = 1;
    EXPECT_EQ(fetch(d), 0);
    EXPECT_TRUE(script.log.empty()) << "a failed decoder's slot is not called";

    script.state = kDecoderStateFinished;
    script.choices.clear();
    EXPECT_EQ(fetch(d), 0);
    EXPECT_EQ(script.log, (std::vector<std::string>{"GetChoicesAndScores 3 8 f -", "SetRejected"}));
    EXPECT_EQ(Decoder_GetState(d), kDecoderStateFailed);

    struct Case {
        std::vector<ScriptedDecoder::Choice> choices;
        int32_t count, confidence;
    };
    // Confidence comes from the gap between the first two scores: with scale 16, a gap of 100
    // gives 50 and a gap of 201 reaches 100, whatever the third choice scores. A single choice has
    // no rival and gets 100; two equal scores give 0.
    const Case cases[] = {
        {{{100, {1}}}, 1, 100},
        {{{100, {1}}, {200, {2}}}, 2, 50},
        {{{100, {1}}, {301, {2}}, {302, {3}}}, 3, 100},
        {{{100, {1}}, {100, {2}}}, 2, 0},
    };
    for (const Case& c : cases) {
        // Needed because the empty fetch above left the state at failed, and a failed decoder
        // would return 0 for the first case.
        script.state = kDecoderStateFinished;
        script.choices = c.choices;
        EXPECT_EQ(fetch(d), c.count);
        EXPECT_EQ(confidence, c.confidence) << c.count;
    }
    Decoder_Delete(d, 0);
}

// The expected values fit (second - best) * scale / 32, rounded down and held within 0 to 100: 100
// * 16 / 32 is 50, and 100 * 1 / 32 gives 3. A second score below the best gives 0.
TEST_F(DecoderUttTest, Confidence)
{
    struct Case {
        uint32_t scale;
        int32_t best, second, expected;
    };
    // The large values need arithmetic wider than 32 bits: 6400 * 400000 is 2560000000, and the
    // gap from -2000000000 to 2000000000 is 4000000000. Wrapped round, either could turn negative
    // and give 0 instead of 100.
    const Case cases[] = {
        {16, 0, 100, 50},       {16, 0, 201, 100},     {16, 0, -100, 0},       {400000, 0, 6400, 100},
        {1, 0, 0, 0},           {1, 0, 6400, 100},     {1, 0, 100, 3},         {1, 0, 100000, 100},
        {400000, 0, 1, 100},    {1, -2000000000, 2000000000, 100},             {16, 2000000000, -2000000000, 0},
    };
    for (const Case& c : cases) {
        params(ParamBlockBuilder().word(kBrevitParamGapScale, c.scale));
        EXPECT_EQ(Decoder_ComputeConfidence(nullptr, c.best, c.second), c.expected)
            << c.scale << " " << c.best << " " << c.second;
    }
    noParams();
    // Without parameters there is no scale, and the confidence is 0 even for a clear gap.
    EXPECT_EQ(Decoder_ComputeConfidence(nullptr, 0, 100), 0);
}

// The margin starts from s - n - r, where r is the stored rejection score; the parameters decide
// how the threshold and the filler frames enter.
TEST_F(DecoderUttTest, RejectionMargins)
{
    struct Case {
        std::vector<std::pair<int, uint32_t>> words;
        int32_t fillerFrames;
        int32_t s, n, r, threshold;
        int64_t margin;
    };
    // With the filler margin on, the margin is scaled by 3 over 7 frames: 1000 - 100 - 800 is 100,
    // 100 * 3 / 7 gives 42, and less 50 that is -8. The negative one goes from -100 to -42, so the
    // division rounds towards zero. With 0 filler frames, or without that parameter, it is plainly
    // 100 - 50. With the no-filler parameter a threshold of 50 takes nothing off, and 60 adds 4:
    // -100 becomes -96. The last case needs a 64-bit result.
    const Case cases[] = {
        {{{kBrevitParamNoFillerScore, 1}}, 0, 1000, 100, 300, 50, 600},
        {{{kBrevitParamNoFillerScore, 1}}, 0, 0, 100, 0, 60, -96},
        {{{kBrevitParamFillerMargin, 1}, {kBrevitParamFillerMarginScale, 3}}, 7, 1000, 100, 800, 50, -8},
        {{{kBrevitParamFillerMargin, 1}, {kBrevitParamFillerMarginScale, 3}}, 7, 1000, 100, 1000, 0, -42},
        {{{kBrevitParamFillerMargin, 1}, {kBrevitParamFillerMarginScale, 3}}, 0, 1000, 100, 800, 50, 50},
        {{}, 7, 1000, 100, 800, 50, 50},
        {{{kBrevitParamNoFillerScore, 1}}, 0, 2000000000, -2000000000, 0, 50, 4000000000},
    };
    ScriptedDecoder script;
    Decoder* d = script.create();
    for (const Case& c : cases) {
        ParamBlockBuilder builder;
        for (auto [w, v] : c.words)
            builder.word(w, v);
        params(builder);
        d->fillerFrames = c.fillerFrames;
        d->rejectionScore = c.r;
        EXPECT_EQ(Decoder_RejectionMargin(d, c.s, c.n, c.threshold), c.margin) << c.s << " " << c.r;
    }
    noParams();
    d->rejectionScore = 300;
    // The plain rule holds without parameters as well: 1000 - 100 - 300 - 50 is 550.
    EXPECT_EQ(Decoder_RejectionMargin(d, 1000, 100, 50), 550);
    Decoder_Delete(d, 0);
}

// Rejected means a margin above 0. With a rejection score of 300 it is 1000 - 100 - 300 = 600, so
// the choice is rejected; with 900 it is exactly 0, and the choice stands.
TEST_F(DecoderUttTest, RejectionOfTheBestChoice)
{
    params(ParamBlockBuilder().word(kBrevitParamNoFillerScore, 1));
    ScriptedDecoder script;
    script.state = kDecoderStateFinished;
    script.answer = 100;   // the non-acoustic score
    Decoder* d = script.create();
    d->model = model(1, 1);
    // With rejection off the answer is 0 even though the script has no choice; once rejection is
    // on, the same lack of a choice counts as rejected.
    EXPECT_EQ(Decoder_IsRejected(d, 50), 0) << "rejection off";
    Decoder_SetRejection(d, 1, 50);
    d->activeConstraint = 1;
    EXPECT_EQ(Decoder_IsRejected(d, 50), 1) << "no choice";
    // The check without a choice marked the decoder as failed, so the state has to be put back
    // before choices can be fetched again.
    script.state = kDecoderStateFinished;
    script.choices = {{1000, {4, 5, 6}}, {1100, {4}}};
    d->rejectionScore = 300;
    script.log.clear();
    EXPECT_EQ(Decoder_IsRejected(d, 50), 1);
    // Only the best choice is asked for, and its three words are what the non-acoustic score is
    // computed on; the second choice plays no part.
    EXPECT_EQ(script.log, (std::vector<std::string>{"GetChoicesAndScores 1 128 - -", "GetNonAcousticScore 0 3 3"}));
    d->rejectionScore = 900;
    EXPECT_EQ(Decoder_IsRejected(d, 50), 0);
    Decoder_Delete(d, 0);
}

// Speech the garbage path lets through is still rejected when its words
// cost more than the phone-loop path by over the loop's own threshold.
TEST_F(DecoderUttTest, ThePhoneLoopTestRejectsWhatTheGarbagePathLetsThrough)
{
    struct Case {
        bool loopOn;
        int32_t loopScore;
        int32_t loopThreshold;
        int32_t expected;
    };
    // Best 1000, non-acoustic 100, garbage path 900, threshold 50: the
    // garbage test alone accepts (margin -50); the loop margin is
    // 900 - loop score - loop threshold.
    const Case cases[] = {
        {false, 0, 0, 0}, {true, 850, 0, 1}, {true, 850, 50, 0}, {true, 910, -5, 0}, {true, 900, -10, 1},
    };
    ScriptedDecoder script;
    script.state = kDecoderStateFinished;
    script.answer = 100;
    script.choices = {{1000, {4, 5, 6}}};
    Decoder* d = script.create();
    d->model = model(1, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loopScore);
        params(ParamBlockBuilder().word(kBrevitParamLoopRejection, c.loopOn ? 1 : 0));
        Decoder_SetRejection(d, 1, 50);
        d->activeConstraint = 1;
        // Has to follow Decoder_SetRejection, which starts the rejection score at 0 and would wipe
        // the value. The loop fields come after it for the same reason.
        d->rejectionScore = 900;
        d->loopScore = c.loopScore;
        d->loopThreshold = c.loopThreshold;
        EXPECT_EQ(Decoder_IsRejected(d, 50), c.expected);
        // Set up anew (as enrollment does), the loop test is off again and
        // its sum starts afresh.
        Decoder_SetRejection(d, 1, 50);
        d->activeConstraint = 1;
        d->rejectionScore = 900;
        EXPECT_EQ(Decoder_IsRejected(d, 50), 0);
        // The sum is back at 0, so only the threshold comes off 1000 - 100. A margin that large
        // would reject if the loop test were still on, which is why the 0 above shows that it is
        // off.
        EXPECT_EQ(Decoder_LoopMargin(d, 1000, 100, c.loopThreshold), 900 - c.loopThreshold);
    }
    Decoder_Delete(d, 0);
}

// The whole-pass loop threshold allows one sum however long the pass is;
// per frame, a pass whose words fit the loop barely better than its own
// path is rejected unless it beats the garbage path clearly a frame.
TEST_F(DecoderUttTest, ThePhoneLoopTestPerFrameRejectsWhatTheWholePassLetsThrough)
{
    struct Case {
        int32_t loopScore;
        int32_t frames;
        int32_t threshold;  // hundredths a frame
        int32_t rejectionScore;
        int32_t expected;
    };
    // Best 1000, non-acoustic 100: loop margin 900 - loop score, garbage
    // margin 900 - rejection score; the gate -5 a frame.
    const Case cases[] = {
        {2000, 100, -1500, 900, 1},    // -11 a frame: rejected
        {2000, 50, -1500, 900, 0},     // -22 a frame: kept
        {2000, 100, -1000, 900, 0},    // against -10 it stands
        {2000, 100, -1500, 1500, 0},   // the garbage path beaten by 6 a frame
        {2000, 100, -1500, 1300, 1},   // by 4 only
        {2000, 100, kDecoderLoopOff, 900, 0},
        {2000, 0, -1500, 900, 0},      // no frame weighed
    };
    ScriptedDecoder script;
    Decoder* d = script.create();
    d->model = model(1, 1);
    params(ParamBlockBuilder().word(kBrevitParamLoopRejection, 1));
    Decoder_SetRejection(d, 1, 0);
    EXPECT_EQ(d->frameLoopThreshold, kDecoderLoopOff) << "set up anew, the test is off until recognition sets it";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loopScore << " " << c.frames << " " << c.threshold << " "
                                        << c.rejectionScore);
        d->rejectionScore = c.rejectionScore;
        d->loopScore = c.loopScore;
        d->loopFrames = c.frames;
        d->frameLoopThreshold = c.threshold;
        // The gate is in hundredths as well. A garbage margin of -600 over 100 frames falls below
        // -500 and saves the words, while -400 does not.
        d->frameGarbageGate = -500;
        EXPECT_EQ(Decoder_IsRejectedPerFrame(d, 1000, 100), c.expected);
    }
    Decoder_Delete(d, 0);
}

// The return value tells whether a rejection score can be had with this model and these
// parameters. The switch and the threshold are stored even when the answer is 0, and switching off
// returns 1 in each case.
TEST_F(DecoderUttTest, SettingRejection)
{
    struct Case {
        std::vector<int> words;
        int32_t filler;
        int32_t expected;
    };
    // A model without a filler will do if one of the two filler parameters stands in for it. The
    // no-filler parameter alone is accepted, but together with the filler score and filler margin
    // it gives 0, even with a filler in the model.
    const Case cases[] = {
        {{}, 1, 1}, {{}, 0, 0}, {{kBrevitParamBestCachedFiller}, 0, 1}, {{kBrevitParamFillerScore}, 0, 1},
        {{kBrevitParamFillerScore, kBrevitParamNoFillerScore, kBrevitParamFillerMargin}, 1, 0},
        {{kBrevitParamNoFillerScore}, 1, 1},
    };
    ScriptedDecoder script;
    Decoder* d = script.create();
    for (const Case& c : cases) {
        ParamBlockBuilder builder;
        for (int w : c.words)
            builder.word(w, 1);
        params(builder);
        d->model = model(1, c.filler);
        EXPECT_EQ(Decoder_SetRejection(d, 1, 70), c.expected);
        EXPECT_EQ(d->rejectionOn, 1);
        EXPECT_EQ(d->rejectionThreshold, 70);
        EXPECT_EQ(Decoder_GetRejectionScore(d), 0);
        EXPECT_EQ(Decoder_SetRejection(d, 0, 70), 1);
        EXPECT_EQ(d->rejectionThreshold, kDecoderRejectionOff);
        EXPECT_EQ(Decoder_GetRejectionScore(d), kDecoderNoScore);
    }
    Decoder_Delete(d, 0);
}

// Counts the watchdog's calls within one decoding; the test sets it back to 0 before each case.
int32_t g_watchdogCalls = 0;
// The number of the call that asks for an abort. Calls count from 1, so -1 never matches and the
// decoding runs on.
int32_t g_abortAt = -1;
int32_t watchdog(void*) { return ++g_watchdogCalls == g_abortAt ? 1 : 0; }

// Finished and failed stop the frame loop at once, while "no hypothesis" lets the remaining frames
// through. The kind's finish call comes last in each case, after an abort too.
TEST_F(DecoderUttTest, DecodingAStoredUtterance)
{
    params();
    constexpr int32_t kFrames = 6;
    std::vector<uint8_t> frames(kFrames);
    std::vector<int32_t> sides(kFrames);
    for (int32_t i = 0; i < kFrames; ++i) {
        // Frame and side values differ from each other and from frame to frame, so the logged
        // "ProcessFrame 10 100" proves that frame 0 came first with its own side value.
        frames[static_cast<size_t>(i)] = static_cast<uint8_t>(10 + i);
        sides[static_cast<size_t>(i)] = 100 + i;
    }
    Utterance* utt = Utterance_CreateOnBuffer(frames.data(), sides.data(), kFrames, 1);
    ASSERT_NE(utt, nullptr);
    Utterance_Load(utt, 0, kFrames);
    struct Case {
        int32_t endFrame, endState, abortAt;
        int32_t frames, state;
    };
    // endFrame counts from 0, so ending at frame 2 means 3 frames processed. An abort on the
    // fourth watchdog call leaves 4 frames processed and the state failed; with neither an end nor
    // an abort, all 6 frames pass and the decoder is still running.
    const Case cases[] = {
        {2, kDecoderStateFinished, -1, 3, kDecoderStateFinished},
        {0, kDecoderStateFailed, -1, 1, kDecoderStateFailed},
        {1, kDecoderStateNoHypothesis, -1, kFrames, kDecoderStateNoHypothesis},
        {-1, 0, 4, 4, kDecoderStateFailed},
        {-1, 0, -1, kFrames, kDecoderStateRunning},
    };
    for (const Case& c : cases) {
        ScriptedDecoder script;
        script.endFrame = c.endFrame;
        script.endState = c.endState;
        Decoder* d = script.create();
        g_watchdogCalls = 0;
        g_abortAt = c.abortAt;
        DVKWatchDog_SetCallback(watchdog, nullptr, nullptr);
        EXPECT_EQ(Decoder_DecodeUtterance(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0, utt), c.state);
        // The callback is global, so it is taken out again before the next decoder or test can run
        // under it.
        DVKWatchDog_SetCallback(nullptr, nullptr, nullptr);
        EXPECT_EQ(script.frames, c.frames);
        EXPECT_EQ(script.log.back(), "UttFinish u");
        EXPECT_EQ(script.log[1], "ProcessFrame 10 100");
        EXPECT_EQ(d->utterance, utt);
        Decoder_Delete(d, 0);
    }
    ScriptedDecoder refusing;
    // A handle of 0 is how a kind refuses to start. Decoding then reports failure without passing
    // on a single frame.
    refusing.handle = 0;
    Decoder* d = refusing.create();
    EXPECT_EQ(Decoder_DecodeUtterance(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0, utt), kDecoderStateFailed);
    EXPECT_EQ(refusing.frames, 0);
    Decoder_Delete(d, 0);
    Utterance_Delete(utt);
}

// Frames hold 3 bytes and the buffer has room for 2. A frame too many is refused with 0 and leaves
// the stored ones as they were.
TEST_F(DecoderUttTest, FrameBufferKeepsWhatFits)
{
    params();
    FrameBuffer* buffer = FrameBuffer_Create(3, 2);
    ASSERT_NE(buffer, nullptr);
    const uint8_t frames[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const int32_t sides[3] = {-1, 2, 3};
    EXPECT_EQ(FrameBuffer_AddFrame(buffer, frames[0], &sides[0]), 1);
    EXPECT_EQ(FrameBuffer_AddFrame(buffer, frames[1], &sides[1]), 1);
    EXPECT_EQ(FrameBuffer_AddFrame(buffer, frames[2], &sides[2]), 0);
    EXPECT_EQ(FrameBuffer_GetNumFrames(buffer), 2);
    EXPECT_EQ(FrameBuffer_GetNumAllocatedFrames(buffer), 2);
    int32_t* side = nullptr;
    const uint8_t* f = FrameBuffer_GetFrame(buffer, 1, &side);
    EXPECT_EQ(std::vector<uint8_t>(f, f + 3), (std::vector<uint8_t>{4, 5, 6}));
    EXPECT_EQ(*side, 2);
    // The utterance view of the buffer sees the same frames.
    Utterance* utt = Utterance_ConvertFrameBuffer(buffer);
    ASSERT_NE(utt, nullptr);
    EXPECT_EQ(Utterance_GetNumFrames(utt), 2);
    int32_t* uttSide = nullptr;
    EXPECT_EQ(Utterance_GetFrame(utt, 0, &uttSide)[2], 3);
    // The view goes before the buffer it was made from, and the buffer must still be usable
    // afterwards, as the calls below show.
    Utterance_Delete(utt);
    FrameBuffer_Reset(buffer);
    EXPECT_EQ(FrameBuffer_GetNumFrames(buffer), 0);
    // Resetting empties the buffer but keeps its room, so a frame fits again at once. A null side
    // value is accepted.
    EXPECT_EQ(FrameBuffer_AddFrame(buffer, frames[2], nullptr), 1);
    FrameBuffer_FreeContents(buffer);
    EXPECT_EQ(FrameBuffer_GetNumAllocatedFrames(buffer), 0);
    // Freeing the contents takes the room away as well: the buffer object lives on but refuses
    // frames, and it still has to be deleted.
    EXPECT_EQ(FrameBuffer_AddFrame(buffer, frames[2], nullptr), 0);
    FrameBuffer_FreeContents(nullptr);
    FrameBuffer_Delete(buffer);
    eachAllocationFailing([] { return FrameBuffer_Create(3, 4); },
                          [](bool failed, FrameBuffer* b) {
                              EXPECT_EQ(b == nullptr, failed);
                              FrameBuffer_Delete(b);
                          });
}

} // namespace
