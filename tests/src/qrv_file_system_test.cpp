/*
 * Pins where the service's files lie and what its start does about them. Each path is a fixed
 * platform directory behind an optional root taken from MERROWIND_ROOT. Init makes the parents of
 * the writable directory, accepts those that exist and ends the process when a plain file is in
 * the way. The tests work below one shared root, so those that need a missing or broken directory
 * arrange it themselves. The last test is about the allocator preload and the child processes that
 * inherit it.
 */
#include "platform/core/wex_root.h"
#include "src/QrvFileSystem.h"
#include "src/QrvLog.h"
#include "src/QrvJemalloc.h"
#include "tests/src/file_util.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(FileSystem, PathFunctionsJoinTheirDirectoryBelowTheRoot)
{
    const std::string root = wexRootPrefix();
    // With an empty prefix the comparisons below would still hold, but would no longer show that
    // the root is put in front.
    ASSERT_FALSE(root.empty());
    const struct {
        std::string (*make)(const char*);
        const char* directory;
    } cases[] = {
        {QrvFileSystem::makeFullPathname0, "/usr/orvel/services/com.orvel.service.merrowind"},
        {QrvFileSystem::makeFullPathname1, "/media/cryptofs/data/com.orvel.service.merrowind"},
        {QrvFileSystem::makeFullPathname2, "/media/cryptofs/apps/usr/orvel/data/com.orvel.service.merrowind"},
        {QrvFileSystem::makeFullPathnameLangpack, "/usr/orvel/services/com.orvel.service.merrowind/language-packs"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.make("downchirp.bin"), root + c.directory + "/downchirp.bin");
        EXPECT_EQ(c.make(""), root + c.directory + "/");
    }
    EXPECT_EQ(QrvFileSystem::mkFnString("a", "b/c"), "a/b/c");
}

TEST(FileSystem, PathsWithoutARootAreThePlatformPaths)
{
    // The value is copied because the pointer from getenv need not stay valid after unsetenv.
    const std::string saved = std::getenv("MERROWIND_ROOT");
    unsetenv("MERROWIND_ROOT");
    EXPECT_EQ(QrvFileSystem::makeFullPathname0("downchirp.bin"),
              "/usr/orvel/services/com.orvel.service.merrowind/downchirp.bin");
    // Later tests must find the root again, or they would work on the real platform paths.
    setenv("MERROWIND_ROOT", saved.c_str(), 1);
}

TEST(FileSystem, InitMakesTheParentsButNotTheWritableDirectory)
{
    // As at a first start, whatever earlier tests in this process made.
    std::filesystem::remove_all(wexRootPath("/media"));
    LogCapture capture;
    WexLogger& uiLog = QrvLog::UIthread::qrvLog;
    const int level = uiLog.level();
    // The mkdir lines are logged at debug. The old level is back before the first check, so a
    // failing one cannot leave the logger changed.
    uiLog.setLevel(WexLogDebug);
    QrvFileSystem::qrvFileSystemInit();
    uiLog.setLevel(level);
    EXPECT_TRUE(isDirectory(wexRootPath("/media")));
    EXPECT_TRUE(isDirectory(wexRootPath("/media/cryptofs")));
    EXPECT_TRUE(isDirectory(wexRootPath("/media/cryptofs/data")));
    EXPECT_FALSE(isDirectory(wexRootPath(QrvFileSystem::QRV_WRITEABLE_DIR)));
    EXPECT_TRUE(capture.contains("QrvLogUI", WexLogDebug, "mkdir(" + wexRootPath("/media/cryptofs/data") + ")"));
    // One line for each of the three levels: media, cryptofs and data.
    EXPECT_EQ(capture.count("mkdir("), 3u);
    for (const LogCapture::Line& line : capture.lines())
        EXPECT_LT(line.level, WexLogError) << "a routine start logs no error: " << line.text;

    struct stat st {};
    ASSERT_EQ(stat(wexRootPath("/media/cryptofs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0007, 0u) << "others get no access";

    // Existing directories are fine.
    QrvFileSystem::qrvFileSystemInit();
    EXPECT_TRUE(isDirectory(wexRootPath("/media/cryptofs/data")));
}

class FileSystemDeathTest : public ::testing::TestWithParam<const char*> {};

// A plain file where a directory must go, at each level: the last one would
// otherwise pass as an existing directory and leave nowhere to write.
TEST_P(FileSystemDeathTest, InitEndsTheProcessWhenAParentIsNoDirectory)
{
    const std::string path = wexRootPath(GetParam());
    // The root lives as long as the process: what earlier tests put below
    // the path goes, and the directory is back for the tests after this one.
    std::filesystem::remove_all(path);
    // Making the whole path and then removing its last part leaves the parents in place. For
    // "/media/cryptofs" the directory /media exists, and the file is the only obstacle.
    ASSERT_EQ(g_mkdir_with_parents(path.c_str(), 0700), 0);
    ASSERT_EQ(g_rmdir(path.c_str()), 0);
    ASSERT_TRUE(g_file_set_contents(path.c_str(), "", 0, nullptr));
    // The call runs in a child process, so its exit leaves the test running; the empty pattern
    // accepts any output.
    EXPECT_EXIT(QrvFileSystem::qrvFileSystemInit(), ::testing::ExitedWithCode(1), "");
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(g_mkdir_with_parents(path.c_str(), 0700), 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, FileSystemDeathTest,
                         ::testing::Values("/media", "/media/cryptofs", "/media/cryptofs/data"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may not contain slashes, so the index stands in for the
                             // path.
                             return std::to_string(info.index);
                         });

TEST(Jemalloc, PreloadIsSetOnlyOutsideSanitizerBuildsAndChildrenRun)
{
    unsetenv("LD_PRELOAD");
    // The constructor does the work; the object is not used again.
    enableJemalloc marker;
    const char* preload = std::getenv("LD_PRELOAD");
    if (enableJemalloc::enabled()) {
        ASSERT_NE(preload, nullptr);
        EXPECT_EQ(std::string(preload), wexRootPath("/usr/lib/libjemalloc_mt.so"));
    } else {
        EXPECT_EQ(preload, nullptr);
    }

    gchar* out = nullptr;
    gint status = -1;
    const gchar* argv[] = {"/bin/sh", "-c", "echo child", nullptr};
    // A library that cannot be preloaded makes the dynamic loader complain on stderr and carry on,
    // so stderr is dropped and only the shell's own output counts.
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr,
                             nullptr, &out, nullptr, &status, nullptr));
    // The status is a wait status, not a plain exit code, and needs this call to be judged.
    EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr));
    EXPECT_STREQ(out, "child\n");
    g_free(out);
}

} // namespace
