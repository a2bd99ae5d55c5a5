// The shut-down without an application object: nothing can be stopped in
// order, so the process ends at once.
#include "platform/core/wex_root.h"
#include "src/QrVoiceCmdServiceApp.h"
#include "tests/src/file_util.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

TEST(ShutdownWithoutApplication, EndsTheProcessWithStatusOne)
{
    ASSERT_EQ(QrVoiceCmdServiceApp::s_app, nullptr);
    EXPECT_EXIT(QrVoiceCmdServiceApp::S_shutdownStart(), ::testing::ExitedWithCode(1),
                "not active.  Exiting the bad way");
}

// Ending at once must not drop what standard output still buffers: a
// service run with its output in a file would lose its last lines.
TEST(ShutdownWithoutApplication, WritesOutWhatStdioStillHolds)
{
    ASSERT_EQ(QrVoiceCmdServiceApp::s_app, nullptr);
    // The child runs this test again in a root of its own: it is told the
    // parent's file.
    if (std::getenv("QRV_SHUTDOWN_TEST_STDOUT") == nullptr) {
        ASSERT_EQ(::setenv("QRV_SHUTDOWN_TEST_STDOUT", wexRootPath("/stdout.txt").c_str(), 1), 0);
    }
    const std::string path = std::getenv("QRV_SHUTDOWN_TEST_STDOUT");
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            const int fd = ::open(std::getenv("QRV_SHUTDOWN_TEST_STDOUT"), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            ::close(fd);
            // Fully buffered, as standard output into a file or a pipe is.
            std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
            std::printf("the last line before the end\n");
            QrVoiceCmdServiceApp::S_shutdownStart();
        },
        ::testing::ExitedWithCode(1), "Exiting the bad way");
    ::unsetenv("QRV_SHUTDOWN_TEST_STDOUT");
    EXPECT_EQ(readFile(path), "the last line before the end\n");
}

} // namespace
