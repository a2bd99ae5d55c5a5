// brevit_tts_phones on the committed text voice: each line's reading as the
// voice's front end builds it, written in the voice's phone ids, matches
// festival's lexicon the voice was built from (stress and syllables
// included), and a line with nothing to say gives an empty line.
#include "platform/core/wex_root.h"
#include "tests/support/tool_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The voice's phone names in id order (id 1 first).
std::vector<std::string> voicePhones()
{
    std::vector<std::string> names;
    std::ifstream in(std::string(MERROWIND_VOICE_DESCRIPTION) + "/phones.txt");
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            names.push_back(line.substr(0, line.find(' ')));
    return names;
}

// "'12 | 37 6" -> "'ih | v ax"
std::string named(const std::string& line, const std::vector<std::string>& names)
{
    std::string out;
    for (size_t at = 0; at < line.size();) {
        if (std::isdigit(static_cast<unsigned char>(line[at]))) {
            size_t end = at;
            const int id = std::stoi(line.substr(at), &end);
            out += id >= 1 && id <= static_cast<int>(names.size()) ? names[id - 1] : "?";
            at += end;
        } else {
            out += line[at++];
        }
    }
    return out;
}

TEST(BrevitTtsPhones, ReadingsFollowTheVoicesLexicon)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"susan", "'s uw | z ax n"},
        {"...", ""},
        {"call lee", "'k ao l / 'l iy"},
    };
    const std::string text = wexRootPath("/lines.txt");
    {
        std::ofstream out(text);
        for (const auto& c : cases)
            out << c.first << "\n";
    }
    const ToolRun run = runTool({BREVIT_TTS_PHONES_PATH, MERROWIND_TTS_VOICE, text});
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& out = run.out;
    const std::vector<std::string> names = voicePhones();
    ASSERT_FALSE(names.empty());
    std::istringstream lines(out);
    for (const auto& c : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << c.first;
        EXPECT_EQ(named(line, names), c.second) << c.first;
    }
}

TEST(BrevitTtsPhones, ReadingsThatCannotBeWrittenFailTheRun)
{
    // stdout on a full disk: the readings are lost, and the run is no success.
    const std::string text = wexRootPath("/lines.txt");
    std::ofstream(text) << "call lee\n";
    const ToolRun run = runTool({"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" > /dev/full", BREVIT_TTS_PHONES_PATH,
                                 MERROWIND_TTS_VOICE, text});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("brevit_tts_phones: cannot write the readings"), std::string::npos) << run.err;
}

} // namespace
