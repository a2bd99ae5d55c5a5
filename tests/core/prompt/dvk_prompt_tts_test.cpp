#include "core/prompt/dvk_prompt.h"

#include "tests/core/prompt/prompt_list_fixture.h"
#include "tests/support/log_capture.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

using Synthesis = PromptListTest;

// The buffers queued so far by fill number ("1", "2", ...), "+" with a message.
std::vector<std::string> buffersQueued()
{
    std::vector<std::string> out;
    for (const FakeAudioItem& item : fakeAudio().log)
        out.push_back(std::to_string(static_cast<unsigned char>(item.bytes.empty() ? 0 : item.bytes[0])) +
                      (item.withMessage ? "+" : ""));
    return out;
}

TEST_F(Synthesis, TwentyBuffersTurnThroughARingOfEight)
{
    for (int i = 0; i < 20; ++i)
        fakeVreTts().answers.push_back({-1, i == 19 ? 1 : 0});
    newList();
    runOnVr([&] { dvk_prompt_addText(list, reinterpret_cast<const dvk_ucs2_Char*>(u"twenty")); });
    play();
    for (int played = 0; played < 20; ++played) {
        SCOPED_TRACE(played);
        EXPECT_LE(fakeAudio().queued.size(), 8u);
        ASSERT_FALSE(fakeAudio().queued.empty());
        finish(1);
    }
    std::vector<std::string> expected;
    for (int i = 1; i <= 20; ++i)
        expected.push_back(std::to_string(i) + "+");
    EXPECT_EQ(buffersQueued(), expected);
    // The buffers are the ring's: 0-7, 0-7, 0-3.
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(fakeAudio().log[i].data, fakeAudio().log[i % 8].data) << i;
    EXPECT_EQ(fakeAudio().log[0].bytes.size(), 1600u);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(std::count(fakeVreTts().calls.begin(), fakeVreTts().calls.end(), "stop"), 1);
    EXPECT_EQ(std::count(fakeVreTts().calls.begin(), fakeVreTts().calls.end(), "get 1600"), 20);
}

TEST_F(Synthesis, AnEmptyEndIsOneSilentFrame)
{
    const struct {
        int32_t pcmType, vocoderType;
        std::string kind;
        size_t bytes;
    } cases[] = {{0, 9, "pcm", 320}, {1, 9, "pcm", 640}, {2, 1, "vocoded", 65}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        runOnVr([] { resetFakeAudio(); });
        resetFakeVreTts();
        fakeVreTts().pcmType = c.pcmType;
        fakeVreTts().vocoderType = c.vocoderType;
        callbacks = 0;
        newList();
        const int32_t words[] = {7, 8, 9};
        runOnVr([&] { dvk_prompt_addWords(list, words, 3); });
        play();
        ASSERT_EQ(fakeAudio().log.size(), 1u);
        EXPECT_EQ(fakeAudio().log[0].kind, c.kind);
        EXPECT_EQ(fakeAudio().log[0].bytes, std::string(c.bytes, '\0'));
        EXPECT_TRUE(fakeAudio().log[0].withMessage);
        EXPECT_EQ(fakeVreTts().calls[0], "startIds 7 8 9 100 0");
        finish(1);
        EXPECT_EQ(callbacks, 1);
    }
}

TEST_F(Synthesis, VocodedOutputFillsBuffersOfFiveFrames)
{
    fakeVreTts().pcmType = 2;
    fakeVreTts().vocoderType = 1;
    fakeVreTts().answers = {{-1, 0}, {130, 1}};
    newList();
    runOnVr([&] { dvk_prompt_addText(list, reinterpret_cast<const dvk_ucs2_Char*>(u"x")); });
    play();
    EXPECT_EQ(fakeVreTts().calls, (std::vector<std::string>{"startText x 100 0", "get 325", "get 325"}));
    ASSERT_EQ(fakeAudio().log.size(), 2u);
    EXPECT_EQ(fakeAudio().log[0].bytes.size(), 325u);
    EXPECT_EQ(fakeAudio().log[1].bytes.size(), 130u);
    EXPECT_EQ(fakeAudio().log[1].vocoderType, 1);
    EXPECT_EQ(buffersQueued(), (std::vector<std::string>{"1+", "2+"}));
    finish(2);
    EXPECT_EQ(callbacks, 1);
}

TEST_F(Synthesis, AFailedStartPassesTheTurnOnAtOnce)
{
    fakeVreTts().startResult = 1;
    newList();
    runOnVr([&] {
        dvk_prompt_addText(list, reinterpret_cast<const dvk_ucs2_Char*>(u"a"));
        dvk_prompt_addPrompt(list, prompts, 5);
    });
    play();
    EXPECT_EQ(describeQueued(), (std::vector<std::string>{"P5+"}));
    EXPECT_EQ(fakeVreTts().calls, (std::vector<std::string>{"startText a 100 0"}));
    finish(1);
    EXPECT_EQ(callbacks, 1);
}

// A set without a voice reports no PCM output and refuses the start: the
// skipped item is logged. A refusal of a set that speaks PCM is no such case.
TEST_F(Synthesis, AnItemSkippedForWantOfAVoiceIsLogged)
{
    struct Case {
        int32_t pcmType, vocoderType;
        bool notice;
    };
    for (const Case& c : {Case{DVK_OEM_AUDIO_PCMTYPE_NONE, DVK_OEM_AUDIO_VOCTYPE_AMR, true},
                          Case{DVK_OEM_AUDIO_PCMTYPE_8K, DVK_OEM_AUDIO_VOCTYPE_NONE, false}}) {
        SCOPED_TRACE(c.pcmType);
        resetFakeVreTts();
        fakeVreTts().startResult = 1;
        fakeVreTts().pcmType = c.pcmType;
        fakeVreTts().vocoderType = c.vocoderType;
        LogCapture log;
        newList();
        runOnVr([&] {
            dvk_prompt_addText(list, reinterpret_cast<const dvk_ucs2_Char*>(u"a"));
            dvk_prompt_addPrompt(list, prompts, 5);
        });
        play();
        finish(1);
        EXPECT_EQ(log.contains("DvkPrompt", WexLogNotice, "synthesis skipped: no voice"), c.notice);
    }
}

// What is synthesised is logged as it is queued, as recorded prompts are.
TEST_F(Synthesis, WhatIsSpokenIsLogged)
{
    LogCapture log;
    newList();
    const int32_t ids[3] = {4, 5, 6};
    runOnVr([&] {
        dvk_prompt_addText(list, reinterpret_cast<const dvk_ucs2_Char*>(u"call Zo\u00eb"));
        dvk_prompt_addWords(list, ids, 3);
    });
    play();
    finish(1);   // the text's silent frame: the words start
    finish(1);
    EXPECT_EQ(callbacks, 1);
    EXPECT_TRUE(log.contains("DvkPrompt", WexLogInfo, "speaking \"call Zo\xc3\xab\""));
    EXPECT_TRUE(log.contains("DvkPrompt", WexLogInfo, "speaking 3 words"));
}

// The log shows the text as it is: other scripts and emoji as UTF-8, the
// tab of a name's separator as a blank, half a surrogate pair as U+FFFD,
// and a long text cut before a character that does not fit whole.
TEST_F(Synthesis, TheSpokenTextIsLoggedAsUtf8)
{
    const std::u16string longText = u"call " + std::u16string(153, u'a') + u"\u00e9\u00e9";
    const struct {
        std::u16string text;
        std::string logged;
    } cases[] = {
        {u"call Ann \tLee Mobile 1", "call Ann  Lee Mobile 1"},
        {u"call \u5f20\u4f1f", "call \xe5\xbc\xa0\xe4\xbc\x9f"},
        {u"call Jo \U0001F600", "call Jo \xf0\x9f\x98\x80"},
        {std::u16string(u"call ") + char16_t(0xD83D) + u"x", "call \xef\xbf\xbdx"},
        {longText, "call " + std::string(153, 'a') + "\xc3\xa9"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        newList();
        runOnVr([&] { dvk_prompt_addText(list, reinterpret_cast<const dvk_ucs2_Char*>(c.text.c_str())); });
        play();
        finish(1);
        EXPECT_TRUE(log.contains("DvkPrompt", WexLogInfo, "speaking \"" + c.logged + "\"")) << c.logged;
    }
}

TEST_F(Synthesis, ASynthesisThatEndsEarlyStopsOnceAfterItsBuffers)
{
    fakeVreTts().answers = {{-1, 0}, {-1, 0}, {10, 1}};
    newList();
    runOnVr([&] { dvk_prompt_addText(list, reinterpret_cast<const dvk_ucs2_Char*>(u"short")); });
    play();
    EXPECT_EQ(buffersQueued(), (std::vector<std::string>{"1+", "2+", "3+"}));
    finish(3);
    EXPECT_EQ(std::count(fakeVreTts().calls.begin(), fakeVreTts().calls.end(), "stop"), 1);
    EXPECT_EQ(callbacks, 1);
}

TEST_F(Synthesis, AnEmptyBufferBeforeTheEndIsNotQueued)
{
    // The audio would refuse a piece without samples (a programming error
    // there): the buffer's turn passes on at once instead.
    fakeVreTts().answers = {{0, 0}, {1, 0}, {-1, 1}};
    newList();
    runOnVr([&] { dvk_prompt_addText(list, reinterpret_cast<const dvk_ucs2_Char*>(u"gap")); });
    play();
    EXPECT_EQ(buffersQueued(), (std::vector<std::string>{"3+"}));
    finish(1);
    EXPECT_EQ(callbacks, 1);
}

// A buffer with nothing to hear gives its turn back to itself: refilling
// the ring's next buffer instead would write over one the audio has not
// played yet.
TEST_F(Synthesis, AnEmptyBufferAmidTheRingRefillsItselfNotABufferStillQueued)
{
    for (int i = 0; i < 20; ++i)
        fakeVreTts().answers.push_back({i == 3 ? 0 : -1, i == 19 ? 1 : 0});
    newList();
    runOnVr([&] { dvk_prompt_addText(list, reinterpret_cast<const dvk_ucs2_Char*>(u"gap")); });
    play();
    while (!fakeAudio().queued.empty()) {
        // What the audio will read is still what was queued.
        for (const FakeAudioItem& item : fakeAudio().queued)
            EXPECT_EQ(std::memcmp(item.data, item.bytes.data(), item.bytes.size()), 0)
                << "fill " << int{static_cast<unsigned char>(item.bytes[0])} << " written over before it was played";
        finish(1);
    }
    std::vector<std::string> expected;
    for (int i = 1; i <= 20; ++i)
        if (i != 4)
            expected.push_back(std::to_string(i) + "+");
    EXPECT_EQ(buffersQueued(), expected);
    EXPECT_EQ(callbacks, 1);
}

// The name after "Calling" is made while "Calling" plays: at its turn the
// buffers go out at once, the end carrying the list's next turn.
TEST_F(Synthesis, SynthesisAfterARecordedPromptIsMadeWhileThePromptPlays)
{
    fakeVreTts().answers = {{-1, 0}, {-1, 0}, {10, 1}};
    newList();
    runOnVr([&] {
        dvk_prompt_addPrompt(list, prompts, 53);
        dvk_prompt_addText(list, reinterpret_cast<const dvk_ucs2_Char*>(u"Ann Lee"));
        dvk_prompt_addPrompt(list, prompts, 446);
    });
    play();
    const std::vector<std::string> made = {"startText Ann Lee 100 0", "get 1600", "get 1600", "get 1600"};
    EXPECT_EQ(describeQueued(), (std::vector<std::string>{"P53+"}));
    EXPECT_EQ(fakeVreTts().calls, made);
    finish(1);
    EXPECT_EQ(describeQueued(), (std::vector<std::string>{"P53+", "pcm:800+", "pcm:800+", "pcm:5+"}));
    EXPECT_EQ(fakeVreTts().calls, made);
    finish(3);
    EXPECT_EQ(describeQueued().back(), "P446+");
    finish(1);
    EXPECT_EQ(callbacks, 1);
    EXPECT_EQ(std::count(fakeVreTts().calls.begin(), fakeVreTts().calls.end(), "stop"), 1);
}

// Made ahead, six buffers at most, one suite message each; the rest as the
// ring turns, as without the head start.
TEST_F(Synthesis, ALongSynthesisMadeAheadFillsSixAndThenTurnsTheRing)
{
    for (int i = 0; i < 12; ++i)
        fakeVreTts().answers.push_back({-1, i == 11 ? 1 : 0});
    newList();
    runOnVr([&] {
        dvk_prompt_addEarcon(list, 1);
        dvk_prompt_addText(list, reinterpret_cast<const dvk_ucs2_Char*>(u"long"));
    });
    play();
    EXPECT_EQ(std::count(fakeVreTts().calls.begin(), fakeVreTts().calls.end(), "get 1600"), 6);
    finish(1);
    EXPECT_EQ(buffersQueued().size(), 9u);  // the earcon, six made ahead, 7 and 8
    for (int played = 0; played < 12; ++played)
        finish(1);
    std::vector<std::string> expected;
    for (int i = 1; i <= 12; ++i)
        expected.push_back(std::to_string(i) + "+");
    std::vector<std::string> queued = buffersQueued();
    queued.erase(queued.begin());  // the earcon
    EXPECT_EQ(queued, expected);
    EXPECT_EQ(callbacks, 1);
}

TEST_F(Synthesis, AStopBeforeItsTurnStopsASynthesisMadeAhead)
{
    for (int i = 0; i < 10; ++i)
        fakeVreTts().answers.push_back({-1, 0});
    newList();
    runOnVr([&] {
        dvk_prompt_addPrompt(list, prompts, 53);
        dvk_prompt_addWords(list, std::array<int32_t, 2>{4, 5}.data(), 2);
    });
    play();
    ASSERT_EQ(fakeVreTts().calls.front(), "startIds 4 5 100 0");
    runOnVr([this] { EXPECT_EQ(dvk_prompt_stopPromptList(playing), 0); });
    settle();
    EXPECT_EQ(std::count(fakeVreTts().calls.begin(), fakeVreTts().calls.end(), "stop"), 1);
    EXPECT_EQ(describeQueued(), (std::vector<std::string>{"P53+"}));
    EXPECT_EQ(callbacks, 0);
}

// A start refused ahead is not asked again: the turn passes on, and a set
// without a voice is logged then.
TEST_F(Synthesis, AStartRefusedAheadPassesTheTurnOnAtItsTurn)
{
    fakeVreTts().startResult = 1;
    fakeVreTts().pcmType = DVK_OEM_AUDIO_PCMTYPE_NONE;
    fakeVreTts().vocoderType = DVK_OEM_AUDIO_VOCTYPE_AMR;
    LogCapture log;
    newList();
    runOnVr([&] {
        dvk_prompt_addPrompt(list, prompts, 53);
        dvk_prompt_addText(list, reinterpret_cast<const dvk_ucs2_Char*>(u"a"));
        dvk_prompt_addPrompt(list, prompts, 5);
    });
    play();
    EXPECT_FALSE(log.contains("DvkPrompt", WexLogNotice, "synthesis skipped: no voice"));
    finish(1);
    EXPECT_EQ(describeQueued(), (std::vector<std::string>{"P53+", "P5+"}));
    EXPECT_EQ(fakeVreTts().calls, (std::vector<std::string>{"startText a 100 0"}));
    EXPECT_TRUE(log.contains("DvkPrompt", WexLogNotice, "synthesis skipped: no voice"));
    finish(1);
    EXPECT_EQ(callbacks, 1);
}

// The audio refusing a buffer (memory short) ends the synthesis, and the
// list goes on with its next item, whichever buffer it was: the one that
// carries the end of the synthesis included.
TEST_F(Synthesis, ABufferTheAudioRefusesEndsTheSynthesisAndTheListGoesOn)
{
    const struct {
        const char* what;
        int buffers;
        int refused;  // from 0
    } cases[] = {{"the only buffer", 1, 0}, {"the last of three", 3, 2}, {"the first of three", 3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        runOnVr([] { resetFakeAudio(); });
        resetFakeVreTts();
        callbacks = 0;
        for (int i = 0; i < c.buffers; ++i)
            fakeVreTts().answers.push_back({-1, i == c.buffers - 1 ? 1 : 0});
        fakeAudio().refuseCall = c.refused;
        newList();
        runOnVr([&] {
            dvk_prompt_addText(list, reinterpret_cast<const dvk_ucs2_Char*>(u"t"));
            dvk_prompt_addPrompt(list, prompts, 5);
        });
        play();
        for (int i = 0; i < 10 && callbacks == 0 && !fakeAudio().queued.empty(); ++i)
            finish(1);
        ASSERT_FALSE(describeQueued().empty());
        EXPECT_EQ(describeQueued().back(), "P5+");
        EXPECT_EQ(callbacks, 1);
    }
}

TEST_F(Synthesis, EveryAllocationFailingInTurnEndsTheTurnWithoutALeak)
{
    const long base = dvk_mem_liveBlocks();
    // Started at its turn, or made ahead (the failures then fall on the
    // steps made ahead as well).
    for (int step = 0; step < 60; ++step) {
        const long n = step % 30;
        const bool ahead = step >= 30;
        SCOPED_TRACE(n);
        SCOPED_TRACE(ahead);
        dvk_prompt_Tts* held = nullptr;
        dvk_msg_Message* pending = nullptr;
        runOnVr([] { resetFakeAudio(); });
        resetFakeVreTts();
        for (int i = 0; i < 12; ++i)
            fakeVreTts().answers.push_back({-1, i == 11 ? 1 : 0});
        int done = 0;
        runOnVr([&] {
            dvk_prompt_Tts* tts = dvk_prompt_createTextTTS(nullptr, reinterpret_cast<const dvk_ucs2_Char*>(u"t"));
            ASSERT_NE(tts, nullptr);
            dvk_msg_Message* message = dvk_msg_create(&done, [](void* d, dvk_msg_Address) { ++*static_cast<int*>(d); },
                                                      nullptr);
            dvk_mem_failAfter(n);
            if (ahead) {
                dvk_prompt_prepareTTSPlayback(tts, 100, 0);
                held = tts;
                pending = message;
                return;
            }
            dvk_prompt_startTTSPlayback(tts, message, 100, 0);
            dvk_mem_failAfter(-1);
            fakeAudioPlay(fakeAudio().queued.size());
            dvk_prompt_destroyTTSObj(&tts);
        });
        settle();
        if (held != nullptr) {
            runOnVr([&] {
                dvk_prompt_startTTSPlayback(held, pending, 100, 0);
                dvk_mem_failAfter(-1);
                fakeAudioPlay(fakeAudio().queued.size());
                dvk_prompt_destroyTTSObj(&held);
            });
            settle();
        }
        for (int i = 0; i < 10 && !fakeAudio().queued.empty(); ++i) {
            runOnVr([] { fakeAudioPlay(fakeAudio().queued.size()); });
            settle();
        }
        EXPECT_LE(done, 1);
        runOnVr([] { resetFakeAudio(); });
        settle();
        EXPECT_EQ(dvk_mem_liveBlocks(), base);
    }
}

} // namespace
