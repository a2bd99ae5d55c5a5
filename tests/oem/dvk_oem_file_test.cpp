/*
 * Tests the file layer the speech suite works through: where names are looked up, which names are
 * refused, and what has reached the disk when a call reports success. Each test runs under a
 * temporary root that stands for the platform's file system, plants files there, calls the layer
 * and then inspects the disk directly. An fsync defined here notes each synced file and directory,
 * which lets the tests check the order of rename and sync without cutting the power. The sync
 * notes build up over the whole process, so tests that look at directory syncs remember where the
 * list stood before they act.
 */
#include "oem/dvk_oem_file.h"

#include "oem/dvk_oem_mmap.h"
#include "oem/dvk_oem_record.h"
#include "oem/dvk_oem_watchdog.h"
#include "tests/oem/disk_full.h"
#include "tests/oem/fifo_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Every file this program syncs, by device and inode: the system's fsync
// is reached through this one. A directory's sync also notes the names it
// held then, which is what the sync made durable.
namespace {
// Guards both lists below, which fsync appends to on whatever thread calls it. It is not
// recursive, so a test must not hold it across a call that may sync.
std::mutex s_syncedLock;
std::vector<std::pair<dev_t, ino_t>> s_synced;
// The names are what tells a sync made before a rename from one made after it.
struct DirectorySync {
    dev_t device;
    ino_t inode;
    std::set<std::string> names;
};
std::vector<DirectorySync> s_syncedDirectories;
// When not 0, a directory's sync fails with this error (after being noted).
int s_directorySyncError = 0;

// Reads through a duplicate, because closedir closes the descriptor it was given and the caller
// still needs its own. A duplicate shares its read position with the original, so the listing is
// rewound first or it could start partway.
std::set<std::string> namesIn(int directoryFd)
{
    std::set<std::string> names;
    const int copy = ::dup(directoryFd);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (dir == nullptr) {
        // fdopendir takes over the descriptor only when it succeeds; after a failure it has to be
        // closed here.
        if (copy >= 0)
            ::close(copy);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir))
        names.insert(entry->d_name);
    ::closedir(dir);
    return names;
}
} // namespace

// Defined in the program itself with C linkage, so calls to fsync bind to this function ahead of
// the system library's. It records what is being synced and then passes the call on, unless a
// directory error has been ordered.
extern "C" int fsync(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        std::set<std::string> names;
        // Listed before the lock is taken, so that other threads do not wait on a directory read.
        if (S_ISDIR(info.st_mode))
            names = namesIn(fd);
        std::lock_guard<std::mutex> lock(s_syncedLock);
        s_synced.emplace_back(info.st_dev, info.st_ino);
        if (S_ISDIR(info.st_mode)) {
            s_syncedDirectories.push_back({info.st_dev, info.st_ino, std::move(names)});
            if (s_directorySyncError != 0) {
                // Returns the way the system call does, with -1 and errno set; the directory's
                // real sync is not carried out.
                errno = s_directorySyncError;
                return -1;
            }
        }
    }
    using Fsync = int (*)(int);
    // RTLD_NEXT finds the next definition after this one, the system library's. Calling fsync by
    // name here would recurse without end.
    static const Fsync real = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
    return real(fd);
}

namespace {

const std::string kInstall = "/usr/orvel/services/com.orvel.service.merrowind";
const std::string kLangPack = kInstall + "/language-packs";
const std::string kWritable = "/media/cryptofs/data/com.orvel.service.merrowind";
const std::string kAppData = "/media/cryptofs/apps/usr/orvel/data/com.orvel.service.merrowind";
// In the order a read searches them. Only the last two are written to, renamed in or removed from.
const std::string kDirs[] = {kInstall, kLangPack, kWritable, kAppData};

int s_pings = 0;
void countPing() { ++s_pings; }

// Fixture with a fresh root, a log capture and a counting ping. The ping is a process-wide hook,
// so TearDown takes it out again.
class OemFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service creates the writable directory's parents at start.
        std::filesystem::create_directories(m_root.at("/media/cryptofs/data"));
        s_pings = 0;
        dvkOemSetAlivePing(countPing);
    }
    void TearDown() override { dvkOemSetAlivePing(nullptr); }

    // Reads byte by byte until a read does not return 1, so an error ends the text just as the end
    // of the file does. Each byte is one read towards the layer's ping count.
    std::string readAll(dvk_oem_file_Stream* stream)
    {
        std::string text;
        char c;
        while (dvk_oem_file_fread(&c, 1, 1, stream) == 1)
            text += c;
        return text;
    }

    // Goes around the layer under test to see what is really on the disk. A file that is missing
    // reads as an empty string.
    std::string readDisk(const std::string& absolutePath)
    {
        std::ifstream in(m_root.at(absolutePath), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempRoot m_root;
    LogCapture m_log;
};

// Each copy holds the name of its directory, so the text read back tells which one was opened.
// With copies in directories 1 and 3, for instance, "dir1" must come back.
TEST_F(OemFileTest, ReadingTakesTheFirstDirectoryInSearchOrder)
{
    struct Case {
        std::vector<int> present;  // indexes into kDirs
        int expected;
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, 0}, {{1, 2, 3}, 1}, {{2, 3}, 2}, {{3}, 3}, {{0, 2}, 0}, {{1, 3}, 1},
    };
    // Gives each case its own file name, so that copies planted for an earlier case cannot answer.
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "str_enus" + std::to_string(n++) + ".bin";
        for (int dir : c.present)
            m_root.writeFile(kDirs[dir] + "/" + name, "dir" + std::to_string(dir));
        dvk_oem_file_Stream* stream = dvk_oem_file_fopen(name.c_str(), DVK_OEM_FILE_MODE_READ);
        ASSERT_NE(stream, nullptr) << name;
        EXPECT_EQ(readAll(stream), "dir" + std::to_string(c.expected)) << name;
        EXPECT_EQ(dvk_oem_file_fclose(stream), 0);
    }
}

// The installed copy has the same name as the file written. It must stay as it is, because writing
// never goes to the install directory even when a read would find the file there.
TEST_F(OemFileTest, FirstWriteCreatesThePrivateWritableDirectory)
{
    ASSERT_FALSE(std::filesystem::exists(m_root.at(kWritable)));
    m_root.writeFile(kInstall + "/dvk_voc_enus.dat", "installed");
    dvk_oem_file_Stream* stream = dvk_oem_file_fopen("dvk_voc_enus.dat", DVK_OEM_FILE_MODE_WRITE);
    ASSERT_NE(stream, nullptr);
    struct stat info {};
    ASSERT_EQ(::stat(m_root.at(kWritable).c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask strips the file type bits and leaves the permissions: access for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(dvk_oem_file_fwrite("new", 1, 3, stream), 3);
    EXPECT_EQ(dvk_oem_file_fclose(stream), 0);
    EXPECT_EQ(readDisk(kWritable + "/dvk_voc_enus.dat"), "new");
    EXPECT_EQ(readDisk(kInstall + "/dvk_voc_enus.dat"), "installed");
    EXPECT_EQ(s_pings, 1);
}

TEST_F(OemFileTest, WritingFallsBackToTheApplicationDataDirectory)
{
    // No parents: the writable directory cannot be made; the open goes on.
    std::filesystem::remove_all(m_root.at("/media/cryptofs/data"));
    std::filesystem::create_directories(m_root.at(kAppData));
    dvk_oem_file_Stream* stream = dvk_oem_file_fopen("x.dat", DVK_OEM_FILE_MODE_WRITE);
    ASSERT_NE(stream, nullptr);
    // The failure to make the directory is logged, but it does not fail the open, which moves on
    // to the next writable place.
    EXPECT_TRUE(m_log.contains("Error creating data directory"));
    EXPECT_EQ(dvk_oem_file_fclose(stream), 0);
    EXPECT_TRUE(std::filesystem::exists(m_root.at(kAppData + "/x.dat")));
}

// m_root.at gives the full path on disk, root included, and such a name goes through open, size,
// remove and existence without any search.
TEST_F(OemFileTest, AbsoluteNamesAreUsedAsTheyAre)
{
    const std::string path = m_root.at("/elsewhere/abs.bin");
    m_root.writeFile("/elsewhere/abs.bin", "abs");
    dvk_oem_file_Stream* stream = dvk_oem_file_fopen(path.c_str(), DVK_OEM_FILE_MODE_READ);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(readAll(stream), "abs");
    EXPECT_EQ(dvk_oem_file_fclose(stream), 0);
    EXPECT_EQ(dvk_oem_file_fsize(path.c_str()), 3);
    EXPECT_EQ(dvk_oem_file_remove(path.c_str()), 0);
    EXPECT_EQ(dvk_oem_file_fexist(path.c_str()), 0);
}

// Each entry point refuses in its own way: the opens and the mapping with null, existence with 0,
// removal with -1.
TEST_F(OemFileTest, RefusesNamesOutsideTheAllowedSet)
{
    struct Case {
        const char* name;
        const char* logged;
    };
    // The numbers logged are character codes: 32 is the space, 58 the colon and 9 the tab. A name
    // with ".." is refused wherever in the path it stands, but only as a whole component:
    // "a..b.bin" below opens.
    const Case refused[] = {
        {"str enus.bin", "invalid char 32"},  {"str:enus.bin", "invalid char 58"},
        {"a\tb.bin", "invalid char 9"},       {"../secret.bin", "\"..\""},
        {"packs/../../x.bin", "\"..\""},      {"..", "\"..\""},
    };
    for (const Case& c : refused) {
        // Even when such a file exists, it is neither opened nor mapped.
        if (std::string(c.name).find("..") == std::string::npos)
            m_root.writeFile(kInstall + "/" + c.name, "data");
        EXPECT_EQ(dvk_oem_file_fopen(c.name, DVK_OEM_FILE_MODE_READ), nullptr) << c.name;
        EXPECT_EQ(dvk_oem_file_fopen(c.name, DVK_OEM_FILE_MODE_WRITE), nullptr) << c.name;
        EXPECT_EQ(dvk_oem_mmap_openFile(c.name), nullptr) << c.name;
        EXPECT_EQ(dvk_oem_file_fexist(c.name), 0) << c.name;
        EXPECT_EQ(dvk_oem_file_remove(c.name), -1) << c.name;
        EXPECT_TRUE(m_log.contains(c.logged)) << c.name;
    }
    EXPECT_TRUE(m_log.contains("invalid filename \"str enus.bin\""));
    // Dots inside a name and subdirectories are fine.
    for (const char* name : {"a..b.bin", "sub/dir/c.bin", ".hidden"}) {
        m_root.writeFile(kInstall + "/" + name, "ok");
        dvk_oem_file_Stream* stream = dvk_oem_file_fopen(name, DVK_OEM_FILE_MODE_READ);
        ASSERT_NE(stream, nullptr) << name;
        EXPECT_EQ(dvk_oem_file_fclose(stream), 0);
    }
}

// An empty file counts as not existing, and so does a directory; existence here means a regular
// file with at least one byte. For whatever does not exist the size is 0, not an error value.
TEST_F(OemFileTest, SizeAndExistence)
{
    m_root.writeFile(kWritable + "/empty.dat", "");
    m_root.writeFile(kAppData + "/five.dat", "12345");
    std::filesystem::create_directories(m_root.at(kInstall + "/adir"));
    struct Case {
        const char* name;
        long size;
        int exists;
    };
    const Case cases[] = {
        {"empty.dat", 0, 0}, {"five.dat", 5, 1}, {"missing.dat", 0, 0}, {"adir", 0, 0}, {"", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dvk_oem_file_fsize(c.name), c.size) << c.name;
        EXPECT_EQ(dvk_oem_file_fexist(c.name), c.exists) << c.name;
    }
    EXPECT_TRUE(m_log.contains("dvk_oem_file_fsize: stat(missing.dat) failure"));
    // An empty name would lead to the data directories themselves, so it must not open.
    EXPECT_EQ(dvk_oem_file_fopen("", DVK_OEM_FILE_MODE_READ), nullptr);
}

// The old name is looked for in the writable directory and then in the application data directory,
// and the new name is made where the old one was found. A rename therefore never moves a file from
// one to the other when names are relative.
TEST_F(OemFileTest, RenameStaysInTheDirectoryHoldingTheFile)
{
    m_root.writeFile(kAppData + "/only-app.dat", "app");
    m_root.writeFile(kWritable + "/both.dat", "writable");
    m_root.writeFile(kAppData + "/both.dat", "app");
    EXPECT_EQ(dvk_oem_file_rename("only-app.dat", "renamed.dat"), 0);
    EXPECT_EQ(readDisk(kAppData + "/renamed.dat"), "app");
    EXPECT_FALSE(std::filesystem::exists(m_root.at(kWritable + "/renamed.dat")));
    EXPECT_EQ(dvk_oem_file_rename("both.dat", "b2.dat"), 0);
    EXPECT_EQ(readDisk(kWritable + "/b2.dat"), "writable");
    // Only the first copy found is renamed; the one behind it keeps its old name.
    EXPECT_TRUE(std::filesystem::exists(m_root.at(kAppData + "/both.dat")));
    EXPECT_EQ(dvk_oem_file_rename("missing.dat", "x.dat"), -1);
    EXPECT_TRUE(m_log.contains("dvk_oem_file_rename: failure.  old=missing.dat new=x.dat"));
    // One ping for each of the three renames, the failed one included.
    EXPECT_EQ(s_pings, 3);
}

// Each call takes away one copy, the first it finds. The third call finds only the installed file,
// which must survive, and reports failure.
TEST_F(OemFileTest, RemoveTriesWritableThenApplicationData)
{
    m_root.writeFile(kWritable + "/r.dat", "w");
    m_root.writeFile(kAppData + "/r.dat", "a");
    m_root.writeFile(kInstall + "/r.dat", "i");
    EXPECT_EQ(dvk_oem_file_remove("r.dat"), 0);
    EXPECT_FALSE(std::filesystem::exists(m_root.at(kWritable + "/r.dat")));
    EXPECT_EQ(dvk_oem_file_remove("r.dat"), 0);
    EXPECT_FALSE(std::filesystem::exists(m_root.at(kAppData + "/r.dat")));
    EXPECT_EQ(dvk_oem_file_remove("r.dat"), -1);
    EXPECT_TRUE(std::filesystem::exists(m_root.at(kInstall + "/r.dat")));
}

TEST_F(OemFileTest, RemoveLeavesDirectoriesAlone)
{
    // Empty directories, the ones the system library's remove would take. An
    // empty name names the data directories themselves.
    for (const std::string& dir : {kWritable, kAppData, std::string("/elsewhere")})
        std::filesystem::create_directories(m_root.at(dir));
    EXPECT_EQ(dvk_oem_file_remove(""), -1);
    EXPECT_TRUE(std::filesystem::is_directory(m_root.at(kWritable)));
    EXPECT_TRUE(std::filesystem::is_directory(m_root.at(kAppData)));

    // These directories are empty, so a plain rmdir would succeed; they are still there only if
    // the type is checked before removing.
    for (const std::string& dir : {kWritable, kAppData})
        std::filesystem::create_directories(m_root.at(dir + "/sub"));
    EXPECT_EQ(dvk_oem_file_remove("sub"), -1);
    EXPECT_TRUE(std::filesystem::is_directory(m_root.at(kWritable + "/sub")));
    EXPECT_TRUE(std::filesystem::is_directory(m_root.at(kAppData + "/sub")));

    EXPECT_EQ(dvk_oem_file_remove(m_root.at("/elsewhere").c_str()), -1);
    EXPECT_TRUE(std::filesystem::is_directory(m_root.at("/elsewhere")));
}

// The write is reported as complete because the bytes only went into a buffer. They are flushed at
// the close, so a caller learns of the loss only from the close's result.
TEST_F(OemFileTest, CloseReportsDataTheDiskRefused)
{
    dvk_oem_file_Stream* stream = dvk_oem_file_fopen("full.dat", DVK_OEM_FILE_MODE_WRITE);
    ASSERT_NE(stream, nullptr);
    int closed = 0;
    {
        // Scoped so that the disk takes data again before the log is checked and the root cleaned
        // up.
        const DiskFull full;
        // Small enough for the system library's buffer: the loss shows only at close.
        EXPECT_EQ(dvk_oem_file_fwrite("0123456789", 1, 10, stream), 10);
        closed = dvk_oem_file_fclose(stream);
    }
    EXPECT_NE(closed, 0);
    EXPECT_TRUE(m_log.contains("dvk_oem_file_fclose: close failure."));
}

// A saved file is put in place of the old one by a rename right after its
// close: its bytes must be on the disk by then.
TEST_F(OemFileTest, ClosingAWrittenFileSyncsItFirst)
{
    dvk_oem_file_Stream* stream = dvk_oem_file_fopen("saved.dat.tmp", DVK_OEM_FILE_MODE_WRITE);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(dvk_oem_file_fwrite("0123456789", 1, 10, stream), 10);
    // Taken while the stream is open. The sync is then looked up by device and inode, since a
    // descriptor does not carry its path.
    struct stat info {};
    ASSERT_EQ(::stat(m_root.at(kWritable + "/saved.dat.tmp").c_str(), &info), 0);
    EXPECT_EQ(dvk_oem_file_fclose(stream), 0);
    std::lock_guard<std::mutex> lock(s_syncedLock);
    EXPECT_NE(std::find(s_synced.begin(), s_synced.end(), std::make_pair(info.st_dev, info.st_ino)), s_synced.end());
}

// A save is put in place by a rename: after a power loss the disk holds
// the renamed file only when the directory was synced after the rename, and
// the old name's directory too when the file came from another one.
TEST_F(OemFileTest, ARenameIsSyncedWithItsDirectories)
{
    struct Case {
        const char* what;
        std::string oldPath, newPath;  // platform paths
        const char* oldName;           // as passed: relative, or the full path
        const char* newName;
    };
    // Named variables declared ahead of the cases, because the cases keep only pointers into these
    // strings.
    const std::string fullOld = m_root.at(kAppData + "/moved.dat.tmp");
    const std::string fullNew = m_root.at(kWritable + "/moved.dat");
    const Case cases[] = {
        {"in the writable data directory", kWritable + "/saved.dat.tmp", kWritable + "/saved.dat", "saved.dat.tmp",
         "saved.dat"},
        {"in the application data directory", kAppData + "/app.dat.tmp", kAppData + "/app.dat", "app.dat.tmp",
         "app.dat"},
        {"between two directories by full paths", kAppData + "/moved.dat.tmp", kWritable + "/moved.dat",
         fullOld.c_str(), fullNew.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both names exist beforehand, so the rename has to replace a file, as it does in a real
        // save.
        m_root.writeFile(c.oldPath, "new");
        m_root.writeFile(c.newPath, "old");
        // Device and inode identify a directory whichever path led to it, and they are what fsync
        // noted.
        const auto identity = [&](const std::string& path) {
            struct stat info {};
            EXPECT_EQ(::stat(m_root.at(path).c_str(), &info), 0);
            return std::make_pair(info.st_dev, info.st_ino);
        };
        const auto newDir = identity(std::filesystem::path(c.newPath).parent_path().string());
        const auto oldDir = identity(std::filesystem::path(c.oldPath).parent_path().string());
        const std::string newBase = std::filesystem::path(c.newPath).filename().string();
        const std::string oldBase = std::filesystem::path(c.oldPath).filename().string();
        size_t from = 0;
        {
            // Released again before the rename, whose syncs take the same lock in fsync; held
            // across the call it would deadlock.
            std::lock_guard<std::mutex> lock(s_syncedLock);
            from = s_syncedDirectories.size();
        }
        ASSERT_EQ(dvk_oem_file_rename(c.oldName, c.newName), 0);
        EXPECT_EQ(readDisk(c.newPath), "new");
        // A sync of the directory that took place once the rename was done.
        const auto syncedAfterRename = [&](std::pair<dev_t, ino_t> dir) {
            std::lock_guard<std::mutex> lock(s_syncedLock);
            for (size_t i = from; i < s_syncedDirectories.size(); ++i) {
                const DirectorySync& sync = s_syncedDirectories[i];
                // The old name must be gone in any case. The new name is asked for only in the new
                // directory: when moved.dat.tmp goes from application data to writable, the old
                // directory never shows moved.dat. A sync made before the rename still lists the
                // old name and so does not count.
                if (std::make_pair(sync.device, sync.inode) == dir && !sync.names.contains(oldBase) &&
                    (dir != newDir || sync.names.contains(newBase)))
                    return true;
            }
            return false;
        };
        // When both names share a directory, the two checks look at the same one and a single sync
        // satisfies them.
        EXPECT_TRUE(syncedAfterRename(newDir));
        EXPECT_TRUE(syncedAfterRename(oldDir));
    }
}

// A record is stored under a temporary name and renamed over the old one:
// its directory is synced after the rename, so the record a power loss
// leaves is the new one.
TEST_F(OemFileTest, AStoredRecordIsSyncedWithItsDirectory)
{
    // Old and new contents have the same length, so only the bytes can tell which record is on the
    // disk.
    m_root.writeFile(kWritable + "/record.dat", "old!");
    struct stat dir {};
    ASSERT_EQ(::stat(m_root.at(kWritable).c_str(), &dir), 0);
    size_t from = 0;
    {
        std::lock_guard<std::mutex> lock(s_syncedLock);
        from = s_syncedDirectories.size();
    }
    ASSERT_TRUE(dvkOemStoreRecord("record.dat", "new!", 4));
    EXPECT_EQ(readDisk(kWritable + "/record.dat"), "new!");
    std::lock_guard<std::mutex> lock(s_syncedLock);
    // Starts at the position remembered before the store. Both names are checked, because a sync
    // made after the temporary file was created but before the rename would list record.dat.tmp
    // and leave the new record at risk.
    const auto synced = std::find_if(s_syncedDirectories.begin() + static_cast<long>(from), s_syncedDirectories.end(),
                                     [&](const DirectorySync& sync) {
                                         return sync.device == dir.st_dev && sync.inode == dir.st_ino &&
                                                sync.names.contains("record.dat") &&
                                                !sync.names.contains("record.dat.tmp");
                                     });
    EXPECT_NE(synced, s_syncedDirectories.end());
}

// The writable directory made by the first save is itself an entry of its
// parent: until that is synced, a power loss may take the directory and
// everything saved in it.
TEST_F(OemFileTest, ADirectoryMadeByTheFirstSaveIsSyncedIntoItsParent)
{
    const std::string parent = "/media/cryptofs/data";
    const std::string name = std::filesystem::path(kWritable).filename().string();
    struct stat parentInfo {};
    ASSERT_EQ(::stat(m_root.at(parent).c_str(), &parentInfo), 0);
    // Two ways to a first save. Each must create the directory and sync its parent, whichever
    // function got there first.
    const std::pair<const char*, std::function<bool()>> saves[] = {
        {"a record stored", [] { return dvkOemStoreRecord("first.dat", "rec", 3); }},
        {"a file opened for writing",
         [] {
             dvk_oem_file_Stream* stream = dvk_oem_file_fopen("first.dat", DVK_OEM_FILE_MODE_WRITE);
             return stream != nullptr && dvk_oem_file_fclose(stream) == 0;
         }},
    };
    for (const auto& [what, save] : saves) {
        SCOPED_TRACE(what);
        // Removed for each round, or the second save would find the directory made by the first
        // and have no entry to sync.
        std::filesystem::remove_all(m_root.at(kWritable));
        size_t from = 0;
        {
            std::lock_guard<std::mutex> lock(s_syncedLock);
            from = s_syncedDirectories.size();
        }
        ASSERT_TRUE(save());
        std::lock_guard<std::mutex> lock(s_syncedLock);
        // The noted names must include the new directory, which rules out a sync of the parent
        // made before it was created.
        EXPECT_TRUE(std::any_of(s_syncedDirectories.begin() + static_cast<long>(from), s_syncedDirectories.end(),
                                [&](const DirectorySync& sync) {
                                    return sync.device == parentInfo.st_dev && sync.inode == parentInfo.st_ino &&
                                           sync.names.contains(name);
                                }));
    }
}

// A rename whose directory cannot be synced may not survive a power loss:
// it is not reported as done, though the file is renamed. A file system
// that cannot sync directories at all (EINVAL) leaves nothing more to do.
TEST_F(OemFileTest, ARenameWhoseDirectoryCannotBeSyncedIsNotReportedDone)
{
    struct Case {
        int error;
        int renamed;
        bool stored;
    };
    // The order matters: the log capture is never cleared, so the EINVAL case, which must leave no
    // failure line, has to come before the EIO case, which logs one.
    const Case cases[] = {{EINVAL, 0, true}, {EIO, -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        m_root.writeFile(kWritable + "/s.dat.tmp", "new");
        // Set only around the two calls, and reset before the checks, so that a failing check
        // cannot leave the error in force for later tests.
        s_directorySyncError = c.error;
        const int renamed = dvk_oem_file_rename("s.dat.tmp", "s.dat");
        const bool stored = dvkOemStoreRecord("r.dat", "rec", 3);
        s_directorySyncError = 0;
        EXPECT_EQ(renamed, c.renamed);
        EXPECT_EQ(stored, c.stored);
        // The contents are in place in both cases; what differs is only what the caller is told.
        EXPECT_EQ(readDisk(kWritable + "/s.dat"), "new");
        EXPECT_EQ(readDisk(kWritable + "/r.dat"), "rec");
        EXPECT_EQ(m_log.contains("dvk_oem_file_rename: directory sync failure."), c.renamed != 0);
    }
}

// Plants a FIFO, a directory or a link to a device where the search looks first. A FIFO could
// block the open and /dev/zero would never end a read, so the type has to be settled before such a
// thing is used.
TEST_F(OemFileTest, OnlyRegularFilesOpen)
{
    // Each planted in the first directory searched, with the file itself in the next.
    struct Case {
        const char* name;
        dvk_oem_file_Mode mode;
        std::string planted;
        std::string file;
    };
    const Case cases[] = {
        {"fifo-r.dat", DVK_OEM_FILE_MODE_READ, kInstall, kLangPack},
        {"fifo-w.dat", DVK_OEM_FILE_MODE_WRITE, kWritable, kAppData},
        {"dir-r.dat", DVK_OEM_FILE_MODE_READ, kInstall, kLangPack},
        {"dir-w.dat", DVK_OEM_FILE_MODE_WRITE, kWritable, kAppData},
        {"dev-r.dat", DVK_OEM_FILE_MODE_READ, kInstall, kLangPack},
        {"dev-w.dat", DVK_OEM_FILE_MODE_WRITE, kWritable, kAppData},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        const std::string planted = m_root.at(c.planted + "/" + name);
        std::filesystem::create_directories(m_root.at(c.planted));
        if (name.starts_with("fifo"))
            ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
        else if (name.starts_with("dir"))
            std::filesystem::create_directories(planted);
        else
            std::filesystem::create_symlink("/dev/zero", planted);
        std::filesystem::create_directories(m_root.at(c.file));
        const bool writing = c.mode == DVK_OEM_FILE_MODE_WRITE;
        // Opens through openBesideFifo, which is told the planted path and the direction. It is
        // used for the directory and device cases too, so that all six take the same way.
        auto open = [&](const char* asNamed) {
            return openBesideFifo(planted, writing, [&] { return dvk_oem_file_fopen(asNamed, c.mode); });
        };
        // Named in full, the planted path is refused outright.
        EXPECT_EQ(open(planted.c_str()), nullptr) << planted;
        // Named relatively, the search passes it by: reading finds the file
        // in the next directory, writing creates it there.
        m_root.writeFile(c.file + "/" + name, "data");
        dvk_oem_file_Stream* stream = open(c.name);
        ASSERT_NE(stream, nullptr) << name;
        if (writing) {
            EXPECT_EQ(dvk_oem_file_fwrite("new", 1, 3, stream), 3);
            EXPECT_EQ(dvk_oem_file_fclose(stream), 0);
            // The file held "data" before. Getting exactly "new" shows that it was truncated, as
            // otherwise the last "a" would remain.
            EXPECT_EQ(readDisk(c.file + "/" + name), "new") << name;
        } else {
            EXPECT_EQ(readAll(stream), "data") << name;
            EXPECT_EQ(dvk_oem_file_fclose(stream), 0);
        }
    }
    EXPECT_TRUE(m_log.contains("Error opening file"));
}

// Reads, writes and seeks each ping at their own every hundredth call, so long loading work does
// not look like a hang. An open pings each time, a close does not.
TEST_F(OemFileTest, EveryHundredthReadWriteAndSeekPingsTheWatchdog)
{
    // Large enough for all the single-byte reads below, at most 399 of them, so that none meets
    // the end of the file.
    m_root.writeFile(kInstall + "/p.bin", std::string(1000, 'p'));
    dvk_oem_file_Stream* in = dvk_oem_file_fopen("p.bin", DVK_OEM_FILE_MODE_READ);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(s_pings, 1);
    char c;
    // The counts are the process's, moved by whatever ran before in it: each
    // is first run to its next ping, and counted from there.
    const auto toNextPing = [](const auto& operation) {
        // Repeats the operation until the ping count moves, which takes at most 100 calls, and
        // then puts the count back. After this the operation's counter stands at a multiple of
        // 100, and the totals below hold whatever ran earlier.
        const int pings = s_pings;
        for (int i = 0; i < 100 && s_pings == pings; ++i)
            operation();
        ASSERT_EQ(s_pings, pings + 1);
        s_pings = pings;
    };
    toNextPing([&] { dvk_oem_file_fread(&c, 1, 1, in); });
    toNextPing([&] { dvk_oem_file_fseek(in, 0, 0); });
    // Ninety-nine reads leave the count at 1 from the open; the hundredth makes it 2.
    for (int i = 0; i < 99; ++i)
        dvk_oem_file_fread(&c, 1, 1, in);
    EXPECT_EQ(s_pings, 1);
    dvk_oem_file_fread(&c, 1, 1, in);
    EXPECT_EQ(s_pings, 2);
    // Two full hundreds of seeks add two pings, from 2 to 4.
    for (int i = 0; i < 200; ++i)
        dvk_oem_file_fseek(in, 0, 0);
    EXPECT_EQ(s_pings, 4);
    // The reads go on from a multiple of 100, so ninety-nine more stop one short of the next ping.
    for (int i = 0; i < 99; ++i)
        dvk_oem_file_fread(&c, 1, 1, in);
    EXPECT_EQ(s_pings, 4);
    EXPECT_EQ(dvk_oem_file_fclose(in), 0);

    dvk_oem_file_Stream* out = dvk_oem_file_fopen("q.dat", DVK_OEM_FILE_MODE_WRITE);
    ASSERT_NE(out, nullptr);
    toNextPing([&] { dvk_oem_file_fwrite(&c, 1, 1, out); });
    for (int i = 0; i < 99; ++i)
        dvk_oem_file_fwrite(&c, 1, 1, out);
    // The fifth ping came from opening q.dat; the ninety-nine writes since have added none.
    EXPECT_EQ(s_pings, 5);
    dvk_oem_file_fwrite(&c, 1, 1, out);
    EXPECT_EQ(s_pings, 6);
    EXPECT_EQ(dvk_oem_file_fclose(out), 0);
}

// In a file of 10 bytes, 3 back from the end is position 7, and 2 back from there is 5. The two
// seeks that fail, one with an unknown origin and one to before the start, must leave the position
// at 5.
TEST_F(OemFileTest, SeekAndTell)
{
    m_root.writeFile(kInstall + "/s.bin", "0123456789");
    dvk_oem_file_Stream* stream = dvk_oem_file_fopen("s.bin", DVK_OEM_FILE_MODE_READ);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(dvk_oem_file_fseek(stream, -3, DVK_OEM_FILE_SEEK_END), 0);
    EXPECT_EQ(dvk_oem_file_ftell(stream), 7);
    EXPECT_EQ(dvk_oem_file_fseek(stream, -2, DVK_OEM_FILE_SEEK_CURRENT), 0);
    EXPECT_EQ(dvk_oem_file_ftell(stream), 5);
    EXPECT_NE(dvk_oem_file_fseek(stream, 0, 3), 0);
    EXPECT_NE(dvk_oem_file_fseek(stream, -1, DVK_OEM_FILE_SEEK_START), 0);
    EXPECT_TRUE(m_log.contains("seek failure.  offset=0 origin=3"));
    EXPECT_EQ(dvk_oem_file_ftell(stream), 5);
    EXPECT_EQ(dvk_oem_file_fclose(stream), 0);
}

TEST_F(OemFileTest, VoiceDataStreamIsTracedInDetail)
{
    WexLogger* logger = WexLogger::find("DvkOemFile");
    ASSERT_NE(logger, nullptr);
    // The level belongs to a logger shared by the whole process, so it is kept and put back once
    // the stream is closed.
    const int level = logger->level();
    logger->setLevel(WexLogTrace);
    dvk_oem_file_Stream* stream = dvk_oem_file_fopen("dvk_voc_enus.dat", DVK_OEM_FILE_MODE_WRITE);
    ASSERT_NE(stream, nullptr);
    unsigned char bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(dvk_oem_file_fwrite(bytes, 1, 20, stream), 20);
    EXPECT_EQ(dvk_oem_file_fclose(stream), 0);
    logger->setLevel(level);
    EXPECT_TRUE(m_log.contains("fopen(dvk_voc_enus.dat, wb)"));
    // The dump shows 16 bytes to a line as four words, each read with its lowest byte first: bytes
    // 00 01 02 03 appear as 03020100. The 20 bytes written make one full line and a second with a
    // single word.
    EXPECT_TRUE(m_log.contains("  03020100 07060504 0b0a0908 0f0e0d0c"));
    EXPECT_TRUE(m_log.contains("  10111213"));
    EXPECT_TRUE(m_log.contains("fclose("));
}

// The root the platform's paths live under may hold any character ("+"
// here): only what lies below it is checked.
TEST_F(OemFileTest, TheRootsOwnCharactersAreNotChecked)
{
    // An array rather than a pointer to a literal, because g_mkdtemp writes the chosen name over
    // the X's.
    char pattern[] = "/tmp/mw+root.XXXXXX";
    ASSERT_NE(g_mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    // Copied into a string, since the setenv that follows may invalidate the pointer getenv
    // returned. The variable must already be set here.
    const std::string saved = std::getenv("MERROWIND_ROOT");
    setenv("MERROWIND_ROOT", root.c_str(), 1);
    std::filesystem::create_directories(root + kInstall);
    std::ofstream(root + kInstall + "/str_enus.bin") << "data";

    dvk_oem_file_Stream* relative = dvk_oem_file_fopen("str_enus.bin", DVK_OEM_FILE_MODE_READ);
    // Checked with EXPECT and an if, not ASSERT: leaving the test early would skip restoring the
    // environment at its end.
    EXPECT_NE(relative, nullptr);
    if (relative != nullptr) {
        EXPECT_EQ(dvk_oem_file_fclose(relative), 0);
    }
    const std::string absolute = root + kInstall + "/str_enus.bin";
    dvk_oem_file_Stream* stream = dvk_oem_file_fopen(absolute.c_str(), DVK_OEM_FILE_MODE_READ);
    EXPECT_NE(stream, nullptr);
    if (stream != nullptr) {
        EXPECT_EQ(dvk_oem_file_fclose(stream), 0);
    }
    EXPECT_EQ(dvk_oem_file_fsize(absolute.c_str()), 4);
    // Below the root the rule stands, and a path elsewhere has no root.
    EXPECT_EQ(dvk_oem_file_fopen((root + kInstall + "/str+enus.bin").c_str(), DVK_OEM_FILE_MODE_READ), nullptr);
    // This path begins with the root's characters but names a sibling directory. The root counts
    // as a prefix only up to a path separator, so here the "+" falls under the rule.
    EXPECT_EQ(dvk_oem_file_fopen((root + "x/str_enus.bin").c_str(), DVK_OEM_FILE_MODE_READ), nullptr);

    // Put back before the end of the test, so that whatever resolves a platform path afterwards
    // uses the fixture's root again.
    setenv("MERROWIND_ROOT", saved.c_str(), 1);
    std::filesystem::remove_all(root);
}

using OemFileDeathTest = OemFileTest;

// GoogleTest runs suites whose names end in DeathTest ahead of the others. Each statement dies in
// a child process, so the stream stays open in this one and has to be closed at the end.
TEST_F(OemFileDeathTest, ArgumentErrorsStopWithFileLineFunctionAndCondition)
{
    m_root.writeFile(kInstall + "/d.bin", "abc");
    dvk_oem_file_Stream* stream = dvk_oem_file_fopen("d.bin", DVK_OEM_FILE_MODE_READ);
    ASSERT_NE(stream, nullptr);
    char c;
    EXPECT_DEATH(dvk_oem_file_fread(&c, 1, 0, stream),
                 "Assertion failed: count > 0, file .*dvk_oem_file\\.cpp, line [0-9]+, function "
                 "dvk_oem_file_fread");
    // The condition is printed after macro expansion, and GCC and Clang define NULL as __null.
    EXPECT_DEATH(dvk_oem_file_fwrite(nullptr, 1, 1, stream), "buffer != __null");
    EXPECT_DEATH(dvk_oem_file_fclose(nullptr), "fileStream != __null");
    // 2 is neither of the two modes, and the message starts with the first half of the condition.
    EXPECT_DEATH(dvk_oem_file_fopen("d.bin", 2), "mode == DVK_OEM_FILE_MODE_READ");
    EXPECT_DEATH(dvk_oem_file_rename("d.bin", nullptr), "newName != __null");
    EXPECT_DEATH(dvk_oem_mmap_mapFile(nullptr), "fileHandle != __null, file .*dvk_oem_mmap\\.cpp");
    EXPECT_EQ(dvk_oem_file_fclose(stream), 0);
}

} // namespace
