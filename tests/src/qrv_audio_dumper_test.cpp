// Numbered PCM dumps, switched on by the owning logger's trace level.
#include "platform/core/wex_root.h"
#include "src/QrvAudioDumper.h"
#include "src/QrvFileSystem.h"
#include "src/QrvLog.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The logger under test is a member and ends with each test, but the contacts logger is shared by
// the whole process. TearDown therefore sets that one back to info, or a test that moved it to
// error would change where later dumps go.
class AudioDumper : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty name gives the directory itself with a trailing slash, so this makes the place
        // the dumps are opened in.
        g_mkdir_with_parents(QrvFileSystem::makeFullPathname1("").c_str(), 0700);
        logger.setLevel(WexLogTrace);
    }
    void TearDown() override { QrvLog::UIthread::qrvLogContacts.setLevel(WexLogInfo); }

    static bool exists(const std::string& path)
    {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }

    WexLogger logger{"AudioDumperTest"};
};

TEST_F(AudioDumper, DumpsNothingAboveTraceLevel)
{
    logger.setLevel(WexLogDebug);
    QrvAudioDumper dumper(logger, "Recording.pcm", false);
    dumper.Start();
    const int16_t samples[] = {1, 2};
    dumper.Write(samples, sizeof samples);
    EXPECT_FALSE(exists(QrvFileSystem::makeFullPathname1("000Recording.pcm")));
}

TEST_F(AudioDumper, NumbersItsFilesAndWrapsAfterAThousand)
{
    QrvAudioDumper dumper(logger, "Recording.pcm", false);
    dumper.Start();
    const std::vector<int16_t> first = rampSamples(10);
    dumper.Write(first.data(), first.size() * 2);
    dumper.Start(); // the first file is closed complete
    EXPECT_EQ(readSamples(QrvFileSystem::makeFullPathname1("000Recording.pcm")), first);
    EXPECT_TRUE(exists(QrvFileSystem::makeFullPathname1("001Recording.pcm")));
    // The two starts above made 000 and 001, so these 998 turns make 002 to 999.
    for (int i = 2; i < 1000; ++i)
        dumper.Start();
    EXPECT_TRUE(exists(QrvFileSystem::makeFullPathname1("999Recording.pcm")));
    dumper.Start(); // the 1,001st
    const std::vector<int16_t> again = rampSamples(3, 9);
    dumper.Write(again.data(), again.size() * 2);
    // Reading back exactly three samples shows that 000 was begun afresh: none of the ten old ones
    // is left behind them. The dumper still has the file open here, so Write has to get its
    // samples there without waiting for a close.
    EXPECT_EQ(readSamples(QrvFileSystem::makeFullPathname1("000Recording.pcm")), again);
    // 1234 modulo 1000 leaves 234.
    EXPECT_EQ(QrvAudioDumper::fileName(1234, "x"), "234x");
}

TEST_F(AudioDumper, UsesTheLogDirectoryOnlyWithContactsAtErrorLevel)
{
    // Only the parent is made here. The dumper makes the log directory itself, which is why its
    // mode can be checked at the end.
    g_mkdir_with_parents(wexRootPath("/var/log").c_str(), 0755);
    const std::string logDirectory = wexRootPath(QrvAudioDumper::kLogDirectory);
    const struct {
        int contactsLevel;
        bool flag;
        bool inLogDirectory;
    } cases[] = {{WexLogError, true, true}, {WexLogWarning, true, false}, {WexLogError, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contactsLevel);
        // Every case opens the same file name, so a file left by the case before would pass for
        // one of this case.
        g_remove((logDirectory + "/000RecordWorker.pcm").c_str());
        g_remove(QrvFileSystem::makeFullPathname1("000RecordWorker.pcm").c_str());
        QrvLog::UIthread::qrvLogContacts.setLevel(c.contactsLevel);
        QrvAudioDumper dumper(logger, "RecordWorker.pcm", c.flag);
        dumper.Start();
        EXPECT_EQ(exists(logDirectory + "/000RecordWorker.pcm"), c.inLogDirectory);
        EXPECT_EQ(exists(QrvFileSystem::makeFullPathname1("000RecordWorker.pcm")), !c.inLogDirectory);
    }
    struct stat st {};
    ASSERT_EQ(::stat(logDirectory.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(AudioDumper, ALogDirectoryThatCannotBeMadeEndsTheProcess)
{
    // The expected error 2 is what mkdir gives when a parent directory is missing, so this test
    // needs a root in which nothing has made the log directory's parent.
    QrvLog::UIthread::qrvLogContacts.setLevel(WexLogError);
    QrvAudioDumper dumper(logger, "RecordWorker.pcm", true);
    // Dumps start on the recording threads while others run: the end runs no
    // exit handler or static destructor (one that ran would make the status
    // 3), yet what stdio holds is still written out.
    EXPECT_EXIT(
        {
            static char held[4096];
            std::setvbuf(stderr, held, _IOFBF, sizeof held);
            std::atexit([] { std::_Exit(3); });
            dumper.Start();
        },
        ::testing::ExitedWithCode(1), "mkdir failed: No such file or directory \\(2\\)");
}

} // namespace
