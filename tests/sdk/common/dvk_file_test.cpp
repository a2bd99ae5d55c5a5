/*
 * Checks the buffered file streams against the bytes really on disk, inside a temporary root that
 * stands in for the device's directories. Each test opens a stream by bare name, moves or
 * transfers data through its one window, and then compares counts, positions and disk contents,
 * often reading the disk behind the stream's back to tell buffered bytes from written ones. Two
 * randomised tests keep a plain model of the position and the data beside the stream. The others
 * cover the edges: a full disk, failing allocations, refused seeks and arguments that stop the
 * process. A stream has to be closed before its last bytes can be expected on disk.
 */
#include "sdk/common/dvk_file.h"

#include "sdk/common/dvk_mem.h"
#include "tests/oem/disk_full.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Streams opened for writing put their files here, while reads find files in this directory as
// well as in the install directory below.
const std::string kWritable = "/media/cryptofs/data/com.orvel.service.merrowind";
const std::string kInstall = "/usr/orvel/services/com.orvel.service.merrowind";

class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_root.at("/media/cryptofs/data"));
    }
    // Switches the simulated allocation failure off even when a test leaves early on a failed
    // ASSERT, so that it cannot reach the next test.
    void TearDown() override { dvk_mem_failAfter(-1); }

    std::string writablePath(const std::string& name) const { return m_root.at(kWritable + "/" + name); }

    // Opens the file separately from any stream under test, so bytes still waiting in a stream's
    // window do not show up here.
    std::string readDisk(const std::string& name) const
    {
        std::ifstream in(writablePath(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Gives -1 for a file that does not exist, which keeps it apart from an empty one with size 0.
    long diskSize(const std::string& name) const
    {
        struct stat info {};
        return ::stat(writablePath(name).c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
    }

    // The i / 251 term keeps the data from repeating every 256 bytes: byte 0 is 0, but byte 256 is
    // 1. A read from the wrong window would otherwise often look right.
    static std::string pattern(size_t length)
    {
        std::string data(length, '\0');
        for (size_t i = 0; i < length; ++i)
            data[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
        return data;
    }

    TempRoot m_root;
};

// The directory iterator's own descriptor is counted too, so the result is only good for comparing
// two calls.
size_t openDescriptors()
{
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(FileTest, ReadsWholeItemsOnlyAtTheEnd)
{
    m_root.writeFile(kInstall + "/str_enus.bin", pattern(100));
    dvk_file_Stream* s = dvk_file_fopen("str_enus.bin", DVK_OEM_FILE_MODE_READ);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dvk_file_fseek(s, 72, 0), 0);  // 28 bytes left
    char items[30] = {};
    // 28 bytes hold nine items of 3 and one byte over. That byte is copied and consumed as well,
    // so the position ends at 100 although only whole items are counted.
    EXPECT_EQ(dvk_file_fread(items, 3, 10, s), 9);
    EXPECT_EQ(std::string(items, 28), pattern(100).substr(72));
    EXPECT_EQ(dvk_file_ftell(s), 100);
    EXPECT_EQ(dvk_file_fread(items, 1, 1, s), 0);
    EXPECT_EQ(dvk_file_fclose(&s), 0);
    EXPECT_EQ(s, nullptr);
}

TEST_F(FileTest, TellCountsBufferedBytesBeforeTheyReachTheDisk)
{
    dvk_file_Stream* s = dvk_file_fopen("dvk_voc_enus.dat", DVK_OEM_FILE_MODE_WRITE);
    ASSERT_NE(s, nullptr);
    const std::string data = pattern(100);
    EXPECT_EQ(dvk_file_fwrite(data.data(), 1, 100, s), 100);
    EXPECT_EQ(dvk_file_ftell(s), 100);
    // A size of 0 and not -1: opening has already created the file, but the 100 bytes are still in
    // the window.
    EXPECT_EQ(diskSize("dvk_voc_enus.dat"), 0);
    EXPECT_EQ(dvk_file_fclose(&s), 0);
    EXPECT_EQ(readDisk("dvk_voc_enus.dat"), data);
}

TEST_F(FileTest, SeekFromTheEndWritesTheWindowFirst)
{
    dvk_file_Stream* s = dvk_file_fopen("a.dat", DVK_OEM_FILE_MODE_WRITE);
    ASSERT_NE(s, nullptr);
    const std::string data = pattern(100);
    ASSERT_EQ(dvk_file_fwrite(data.data(), 10, 10, s), 10);
    // The end can only be found once the buffered bytes are in the file, so this seek has to write
    // them out; without that the position would be 0 instead of 100.
    EXPECT_EQ(dvk_file_fseek(s, 0, 2), 0);
    EXPECT_EQ(diskSize("a.dat"), 100);
    EXPECT_EQ(dvk_file_ftell(s), 100);
    ASSERT_EQ(dvk_file_fseek(s, -10, 2), 0);
    EXPECT_EQ(dvk_file_ftell(s), 90);
    // Overwrites bytes 90 and 91 only. The eight bytes behind them must survive the close, so the
    // length stays 100.
    ASSERT_EQ(dvk_file_fwrite("XY", 1, 2, s), 2);
    EXPECT_EQ(dvk_file_fclose(&s), 0);
    EXPECT_EQ(readDisk("a.dat"), data.substr(0, 90) + "XY" + data.substr(92));
}

TEST_F(FileTest, SeekInsideTheWindowDoesNotTouchTheFile)
{
    const std::string data = pattern(200);
    m_root.writeFile(kWritable + "/w.dat", data);
    dvk_file_Stream* s = dvk_file_fopen("w.dat", DVK_OEM_FILE_MODE_READ);
    ASSERT_NE(s, nullptr);
    char got[50];
    ASSERT_EQ(dvk_file_fread(got, 1, 50, s), 50);
    // Change the file underneath: reads inside the window still see the old bytes.
    m_root.writeFile(kWritable + "/w.dat", std::string(200, 'z'));
    ASSERT_EQ(dvk_file_fseek(s, 20, 0), 0);
    // Covers bytes 20 to 69, past the 50 read at first. They still show the old contents, so the
    // first read must have filled the window with more than was asked for.
    ASSERT_EQ(dvk_file_fread(got, 1, 50, s), 50);
    EXPECT_EQ(std::string(got, 50), data.substr(20, 50));
    // Counts from the position after the last read: 70 - 30 = 40.
    ASSERT_EQ(dvk_file_fseek(s, -30, 1), 0);
    EXPECT_EQ(dvk_file_ftell(s), 40);
    EXPECT_EQ(dvk_file_fclose(&s), 0);
}

TEST_F(FileTest, WriteStreamReadsBackOnlyItsWindow)
{
    dvk_file_Stream* s = dvk_file_fopen("b.dat", DVK_OEM_FILE_MODE_WRITE);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dvk_file_fwrite("0123456789", 1, 10, s), 10);
    ASSERT_EQ(dvk_file_fseek(s, 4, 0), 0);
    char got[20] = {};
    // Six bytes lie between position 4 and the end of the written window, so the count is short
    // but the read is not refused.
    EXPECT_EQ(dvk_file_fread(got, 1, 20, s), 6);
    EXPECT_EQ(std::string(got), "456789");
    EXPECT_EQ(dvk_file_fclose(&s), 0);
}

// Random reads and seeks across window borders against the file's bytes.
TEST_F(FileTest, RandomReadsMatchTheFile)
{
    // Three full windows and a partial one, so that the reads cross several borders and also meet
    // a last window that is not full.
    const std::string data = pattern(3 * DVK_FILE_BUFFER_SIZE + 123);
    m_root.writeFile(kInstall + "/lvr_enus.bin", data);
    dvk_file_Stream* s = dvk_file_fopen("lvr_enus.bin", DVK_OEM_FILE_MODE_READ);
    ASSERT_NE(s, nullptr);
    // The fixed seed makes the sequence the same on each run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(7);
    long pos = 0;
    const long size = static_cast<long>(data.size());
    std::vector<char> got(9000);
    for (int step = 0; step < 400; ++step) {
        switch (rng() % 4) {
        case 0: {
            // May land up to 9 bytes behind the end. Such a seek succeeds and tell reports the
            // position as given; a read from there returns 0.
            long target = static_cast<long>(rng() % (data.size() + 10));
            ASSERT_EQ(dvk_file_fseek(s, target, 0), 0);
            pos = target;
            break;
        }
        case 1: {
            // Moves by -4500 to 4499 bytes. It is cut off at the start of the file, because a seek
            // to a negative position is refused.
            long delta = static_cast<long>(rng() % 9000) - 4500;
            if (pos + delta < 0)
                delta = -pos;
            ASSERT_EQ(dvk_file_fseek(s, delta, 1), 0);
            pos += delta;
            break;
        }
        case 2: {
            long back = static_cast<long>(rng() % 5000);
            if (back > size)
                back = size;
            ASSERT_EQ(dvk_file_fseek(s, -back, 2), 0);
            pos = size - back;
            break;
        }
        default: {
            long itemSize = 1 + static_cast<long>(rng() % 5);
            // Item size times count is at most 8000, which fits the 9000-byte buffer.
            long count = 1 + static_cast<long>(rng() % (8000 / itemSize));
            long available = std::max(0L, size - pos);
            long bytes = std::min(available, itemSize * count);
            // The position moves by all available bytes even when the last item is incomplete:
            // with 28 bytes left and items of 3 the count is 9, but pos goes up by 28.
            ASSERT_EQ(dvk_file_fread(got.data(), itemSize, count, s), bytes / itemSize) << step;
            // Also keeps substr from being called with a position behind the end, where it would
            // throw.
            if (bytes > 0) {
                ASSERT_EQ(std::string(got.data(), bytes), data.substr(pos, bytes)) << step;
            }
            pos += bytes;
            break;
        }
        }
        ASSERT_EQ(dvk_file_ftell(s), pos) << step;
    }
    EXPECT_EQ(dvk_file_fclose(&s), 0);
}

// Random writes and seeks, then the file must hold what a plain byte array holds.
TEST_F(FileTest, RandomWritesMatchAPlainArray)
{
    dvk_file_Stream* s = dvk_file_fopen("dvk_voc_dede.dat", DVK_OEM_FILE_MODE_WRITE);
    ASSERT_NE(s, nullptr);
    std::string model;
    long pos = 0;
    std::mt19937 rng(11);
    for (int step = 0; step < 300; ++step) {
        if (rng() % 3 == 0 && !model.empty()) {
            // Stays inside the bytes written so far, so no gap can arise whose contents the model
            // would have to define.
            long target = static_cast<long>(rng() % model.size());
            ASSERT_EQ(dvk_file_fseek(s, target, 0), 0);
            pos = target;
        } else {
            std::string chunk = pattern(1 + rng() % 6000);
            // Each pattern starts with the same bytes; rotating by a random amount makes chunks
            // differ, so one landing in the wrong place shows.
            std::rotate(chunk.begin(), chunk.begin() + static_cast<long>(rng() % chunk.size()), chunk.end());
            ASSERT_EQ(dvk_file_fwrite(chunk.data(), 1, static_cast<long>(chunk.size()), s),
                      static_cast<long>(chunk.size()));
            // Grow first, then replace: a chunk may lie partly over old bytes and partly behind
            // the end.
            if (model.size() < pos + chunk.size())
                model.resize(pos + chunk.size());
            model.replace(static_cast<size_t>(pos), chunk.size(), chunk);
            pos += static_cast<long>(chunk.size());
        }
        ASSERT_EQ(dvk_file_ftell(s), pos);
    }
    EXPECT_EQ(dvk_file_fclose(&s), 0);
    EXPECT_EQ(readDisk("dvk_voc_dede.dat"), model);
}

TEST_F(FileTest, CloseFailsWhenTheLastBytesCannotBeWritten)
{
    const std::string data = pattern(100);

    dvk_file_Stream* s = dvk_file_fopen("full.dat", DVK_OEM_FILE_MODE_WRITE);
    ASSERT_NE(s, nullptr);
    {
        const DiskFull full;
        // Succeeds on a full disk because 100 bytes only go into the window. The error first
        // appears in the close, so a caller must check the close's result to know that its data
        // was saved.
        ASSERT_EQ(dvk_file_fwrite(data.data(), 1, 100, s), 100);
        EXPECT_NE(dvk_file_fclose(&s), 0);
    }
    // A failed close still ends the stream and clears the pointer, so it must not be closed again.
    EXPECT_EQ(s, nullptr);

    // More than a window: the full disk stops the write early.
    const std::string big = pattern(3 * DVK_FILE_BUFFER_SIZE);
    s = dvk_file_fopen("full.dat", DVK_OEM_FILE_MODE_WRITE);
    ASSERT_NE(s, nullptr);
    // Made after the open and alive until the test ends, so both the write and the close below
    // meet the full disk.
    const DiskFull full;
    EXPECT_LT(dvk_file_fwrite(big.data(), 1, static_cast<long>(big.size()), s),
              static_cast<long>(big.size()));
    EXPECT_NE(dvk_file_fclose(&s), 0);
}

TEST_F(FileTest, OpenUnderMemoryShortageLeavesTheFileAlone)
{
    m_root.writeFile(kInstall + "/c.bin", "abc");
    m_root.writeFile(kWritable + "/dvk_voc_enus.dat", "saved");
    const size_t before = openDescriptors();
    const long blocks = dvk_mem_liveBlocks();
    // With 0 the first allocation fails, with 1 the second. Opening needs both, so each stage must
    // give back what it already holds.
    for (long allowed : {0L, 1L}) {
        dvk_mem_failAfter(allowed);
        EXPECT_EQ(dvk_file_fopen("c.bin", DVK_OEM_FILE_MODE_READ), nullptr) << allowed;
        // Opening for writing empties an existing file, so the memory has to be obtained before
        // the file is touched; in the other order a shortage would destroy the saved data.
        EXPECT_EQ(dvk_file_fopen("dvk_voc_enus.dat", DVK_OEM_FILE_MODE_WRITE), nullptr) << allowed;
        EXPECT_EQ(openDescriptors(), before) << allowed;
        EXPECT_EQ(dvk_mem_liveBlocks(), blocks) << allowed;
        // The voice data written earlier is still whole.
        EXPECT_EQ(readDisk("dvk_voc_enus.dat"), "saved") << allowed;
    }
    dvk_mem_failAfter(-1);
    // Here memory is available but the file is not, so the blocks already taken must be freed on
    // this path too.
    EXPECT_EQ(dvk_file_fopen("missing.bin", DVK_OEM_FILE_MODE_READ), nullptr);
    EXPECT_EQ(dvk_mem_liveBlocks(), blocks);
    dvk_file_Stream* s = dvk_file_fopen("c.bin", DVK_OEM_FILE_MODE_READ);
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(dvk_file_fclose(&s), 0);
}

TEST_F(FileTest, RefusesBadSeeksAndWritesToAReadStream)
{
    m_root.writeFile(kInstall + "/d.bin", "abcdef");
    dvk_file_Stream* s = dvk_file_fopen("d.bin", DVK_OEM_FILE_MODE_READ);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(dvk_file_fseek(s, 0, 3), 0);
    EXPECT_NE(dvk_file_fseek(s, -1, 0), 0);
    // The file has 6 bytes, so this would be position -1. None of the three refused seeks may move
    // the position, which is checked next.
    EXPECT_NE(dvk_file_fseek(s, -7, 2), 0);
    EXPECT_EQ(dvk_file_ftell(s), 0);
    // A write to a read stream reports 0 items and leaves the window alone; the full read that
    // follows would show any damage.
    EXPECT_EQ(dvk_file_fwrite("xy", 1, 2, s), 0);
    char got[6];
    EXPECT_EQ(dvk_file_fread(got, 1, 6, s), 6);
    EXPECT_EQ(std::string(got, 6), "abcdef");
    EXPECT_EQ(dvk_file_fclose(&s), 0);
}

TEST_F(FileTest, NamesPassStraightToThePortingLayer)
{
    dvk_file_Stream* none = nullptr;
    // A pointer to a null stream is accepted as nothing to close, whereas a null pointer in place
    // of it stops the process.
    EXPECT_EQ(dvk_file_fclose(&none), 0);
    EXPECT_EQ(dvk_file_fopen("missing.bin", DVK_OEM_FILE_MODE_READ), nullptr);
    // A missing file has size 0, the same as an empty one, so only dvk_file_fexist can tell the
    // two apart.
    EXPECT_EQ(dvk_file_fsize("missing.bin"), 0);
    m_root.writeFile(kWritable + "/e.dat", "12345");
    EXPECT_EQ(dvk_file_fsize("e.dat"), 5);
    EXPECT_EQ(dvk_file_fexist("e.dat"), 1);
    EXPECT_EQ(dvk_file_rename("e.dat", "f.dat"), 0);
    EXPECT_EQ(dvk_file_fexist("e.dat"), 0);
    EXPECT_EQ(dvk_file_remove("f.dat"), 0);
    EXPECT_EQ(dvk_file_remove("f.dat"), -1);
}

using FileDeathTest = FileTest;

// Each death statement runs in a child process, so the stream in this process stays open and
// usable and is closed normally at the end. The patterns spell out null as ((void *)0), since the
// message shows the condition with the macro already expanded.
TEST_F(FileDeathTest, ArgumentErrorsStopWithFileLineFunctionAndCondition)
{
    m_root.writeFile(kInstall + "/g.bin", "abc");
    dvk_file_Stream* s = dvk_file_fopen("g.bin", DVK_OEM_FILE_MODE_READ);
    ASSERT_NE(s, nullptr);
    char got[4];
    EXPECT_DEATH(dvk_file_fread(got, 0, 1, s),
                 "Assertion failed: size > 0, file .*dvk_file\\.cpp, line [0-9]+, function dvk_file_fread");
    EXPECT_DEATH(dvk_file_fread(nullptr, 1, 1, s), "buffer != \\(\\(void \\*\\)0\\)");
    EXPECT_DEATH(dvk_file_fwrite(got, 1, 0, s), "count > 0");
    EXPECT_DEATH(dvk_file_fopen(nullptr, 0), "fileName != \\(\\(void \\*\\)0\\)");
    EXPECT_DEATH(dvk_file_fopen("g.bin", 2), "mode == DVK_OEM_FILE_MODE_READ");
    EXPECT_DEATH(dvk_file_fclose(nullptr), "stream != \\(\\(void \\*\\)0\\)");
    EXPECT_EQ(dvk_file_fclose(&s), 0);
}

} // namespace
