// brevit_align_compare over the committed English set: its comparison is
// its whole product, so one it cannot write is a failed run.
#include "tests/support/tool_run.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Each test gets a fresh directory with a one-entry list, and judges the tool by its exit status,
// its stderr and the file its stdout is sent to.
class BrevitAlignCompare : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so this must be a writable array.
        char dir[] = "/tmp/align_compare_test.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        // Half a second of a ramp: some frames to align, whatever they say.
        writeBytes(m_dir + "/one.wav", wavImage(rampSamples(4000)));
        // The temporary stream closes at the end of the statement, so the list is complete before
        // the tool opens it.
        std::ofstream(m_dir + "/list.tsv") << m_dir << "/one.wav\tcall home\tcall mom\n";
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    ToolRun compare(const std::string& list, const std::string& out)
    {
        // The shell takes the argument after the script as $0, so the tool is $0 and out is $4;
        // exec makes the status the tool's own.
        return runTool({"/bin/sh", "-c", "exec \"$0\" --data \"$1\" --set \"$2\" --list \"$3\" > \"$4\"",
                        BREVIT_ALIGN_COMPARE_PATH, BREVIT_TRAIN_DATA, BREVIT_ENGLISH_SET, list, out});
    }

    std::string m_dir;
};

TEST_F(BrevitAlignCompare, AComparisonThatCannotBeWrittenFailsTheRun)
{
    const ToolRun written = compare(m_dir + "/list.tsv", m_dir + "/out.tsv");
    ASSERT_TRUE(written.started);
    EXPECT_EQ(written.status, 0) << written.err;
    std::ifstream in(m_dir + "/out.tsv");
    std::string first;
    ASSERT_TRUE(std::getline(in, first));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(first.rfind("utt\t" + m_dir + "/one.wav\t", 0), 0u) << first;

    // /dev/full opens normally but fails writes with ENOSPC, so the redirection succeeds and the
    // tool itself meets the error.
    const ToolRun full = compare(m_dir + "/list.tsv", "/dev/full");
    ASSERT_TRUE(full.started);
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("cannot write the comparison"), std::string::npos) << full.err;
}

TEST_F(BrevitAlignCompare, AListThatCannotBeReadFailsTheRun)
{
    const ToolRun r = compare(m_dir + "/missing.tsv", m_dir + "/out.tsv");
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read the list"), std::string::npos) << r.err;
}

} // namespace
