#include "oem/dvk_oem_dirs.h"
#include "tools/brevit_voice/festival.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

void writeScript(const std::string& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A line the corpus holds twice is spoken once: two festival runs writing
// and converting one file at once failed the build or left a file made from
// half-written speech.
TEST(FestivalSpeech, EachTextIsSpokenOnceHoweverOftenItIsListed)
{
    const std::string dir = dvkOemWritableDir() + "/festival-once";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/bin");
    // Stand-ins that log each file festival is asked to write and copy it
    // where sox is told to.
    writeScript(dir + "/bin/festival",
                "grep -o '\"[^\"]*[.]raw[.]wav\"' \"$2\" | tr -d '\"' | while read f; do\n"
                "  echo speech > \"$f\"; echo \"$f\" >> " + dir + "/spoken\n"
                "done\n");
    writeScript(dir + "/bin/sox", "eval out=\\${$#}; cp \"$4\" \"$out\"\n");
    const std::string oldPath = std::getenv("PATH");
    setenv("PATH", (dir + "/bin:" + oldPath).c_str(), 1);
    std::vector<std::string> lines = {"three", "call ann lee", "three"};
    for (int i = 0; i < 45; ++i)   // the second batch repeats a line of the first
        lines.push_back(i == 44 ? "call ann lee" : "line " + std::to_string(i));
    std::string error;
    const bool ok = festivalSpeech(lines, dir + "/work", 1, [](size_t, size_t) {}, error);
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(ok) << error;

    std::map<std::string, int> spoken;
    std::ifstream log(dir + "/spoken");
    for (std::string f; std::getline(log, f);)
        spoken[f] += 1;
    for (const auto& [file, times] : spoken)
        EXPECT_EQ(times, 1) << file;
    EXPECT_EQ(spoken.size(), 46u);
    for (const std::string& line : lines)
        EXPECT_TRUE(std::filesystem::exists(speechPath(dir + "/work", line))) << line;
}

}  // namespace
