// The brevit_tts command line on the committed English voice, which speaks
// at 8 kHz: without --rate it speaks at the voice's own rate, a rate the
// voice lacks is refused naming the one it has, a model set named
// relative to the working directory is found there, and a text with
// nothing to say gives an empty WAV.
#include "platform/core/wex_root.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
    std::string wav;  // the file written, whole
};

uint32_t le32At(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return v;
}

Outcome speak(const std::vector<std::string>& options, const std::string& set, const char* workingDir = nullptr,
              const std::string& words = "call aaron carter\n")
{
    const std::string text = wexRootPath("/text.txt"), out = wexRootPath("/out.wav");
    std::ofstream(text) << words;
    std::remove(out.c_str());
    std::vector<std::string> args{BREVIT_TTS_PATH};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {set, text, out});
    const ToolRun tool = runTool(args, workingDir);
    EXPECT_TRUE(tool.started);
    Outcome run;
    run.status = tool.status;
    run.out = tool.out;
    run.err = tool.err;
    std::ifstream in(out, std::ios::binary);
    run.wav.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

TEST(BrevitTts, SpeaksAtTheVoicesOwnRateOrSaysWhichItHas)
{
    const std::string voice = MERROWIND_TTS_VOICE;
    const struct {
        const char* name;
        std::vector<std::string> options;
        int status;
        uint32_t rate;  // in the file's header
    } cases[] = {
        {"no rate given", {}, 0, 8000},
        {"the voice's rate", {"--rate", "8000"}, 0, 8000},
        {"half the voice's rate", {"--rate", "4000"}, 0, 4000},
        {"a rate the voice lacks", {"--rate", "16000"}, 1, 0},
        {"a rate that is no number", {"--rate", "fast"}, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = speak(c.options, voice);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 1) {
            EXPECT_NE(run.err.find("speaks at 8000 Hz"), std::string::npos) << run.err;
        }
        if (c.rate == 0) {
            EXPECT_TRUE(run.wav.empty());
            continue;
        }
        ASSERT_GE(run.wav.size(), 44u);
        EXPECT_EQ(le32At(run.wav, 24), c.rate);
        // "call aaron carter" takes about a second whatever the rate.
        const double seconds = static_cast<double>(le32At(run.wav, 40)) / 2 / c.rate;
        EXPECT_GT(seconds, 0.8);
        EXPECT_LT(seconds, 3.0);
    }
}

TEST(BrevitTts, AModelSetNamedRelativeToTheWorkingDirectoryIsFound)
{
    const std::string voice = MERROWIND_TTS_VOICE;
    const size_t slash = voice.rfind('/');
    const std::string dir = voice.substr(0, slash);
    const Outcome run = speak({}, voice.substr(slash + 1), dir.c_str());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GT(run.wav.size(), 44u);
}

// A text with nothing sayable writes a WAV of no samples and says so,
// rather than timing a first sample that never came.
TEST(BrevitTts, NothingSayableWritesAnEmptyWaveAndSaysSo)
{
    for (const char* words : {"", "\n", "...!!! ,,,\n"}) {
        SCOPED_TRACE(words);
        const Outcome run = speak({}, MERROWIND_TTS_VOICE, nullptr, words);
        EXPECT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(run.wav.size(), 44u);
        EXPECT_EQ(le32At(run.wav, 40), 0u);
        EXPECT_NE(run.out.find("Nothing to say"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("first sample"), std::string::npos) << run.out;
    }
}

// A character beyond 16 bits (an emoji in a contact's name) is passed over
// like any symbol and the rest is said; text that is no UTF-8 (cut short,
// overlong, above U+10FFFF) is refused whole.
TEST(BrevitTts, AnEmojiLeavesTheRestSaidAndBadTextIsRefused)
{
    const Outcome plain = speak({}, MERROWIND_TTS_VOICE, nullptr, "Ann Lee\n");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_GT(plain.wav.size(), 44u);
    // An encoded surrogate, alone or a pair written unit by unit, is a
    // unit the engine passes over too.
    for (const char* words : {"Ann \xF0\x9F\x98\x80 Lee\n", "Ann \xF0\xA0\x80\x80 Lee\n", "Ann \xED\xA0\xBD Lee\n",
                              "Ann \xED\xA0\xBD\xED\xB8\x80 Lee\n"}) {
        SCOPED_TRACE(words);
        const Outcome run = speak({}, MERROWIND_TTS_VOICE, nullptr, words);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.wav, plain.wav);
    }
    for (const char* words : {"Ann \xF0\x9F\x98", "Ann \xF0\x9F\x98 Lee\n", "Ann \xF0\x80\x80\x80 Lee\n",
                              "Ann \xF4\x90\x80\x80 Lee\n", "Ann \xC0\x80 Lee\n"}) {
        SCOPED_TRACE(words);
        const Outcome run = speak({}, MERROWIND_TTS_VOICE, nullptr, words);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("is not UTF-8 text the engine reads"), std::string::npos) << run.err;
        EXPECT_TRUE(run.wav.empty());
    }
}

} // namespace
