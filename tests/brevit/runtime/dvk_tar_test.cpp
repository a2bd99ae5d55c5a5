/*
 * Checks an archive of named sub-files from both ends: sub-files are created, written and closed
 * one after another, and the result is compared byte by byte or read back by name. Reading tests
 * run twice, over a file and over an image in memory, and expect the same answers from both. An
 * archive has one stream position, shared by its open sub-files and its lookups, so several tests
 * interleave calls on purpose. Damaged archives are made by patching a good one at computed
 * offsets. The engine's memory comes from a counting allocator that can be told to fail, and the
 * fixture checks for leaks after each test.
 */
#include "core/brevit/runtime/bin_file_reader.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/param_block_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// Copied with memcpy because fields may lie at odd offsets, such as 21 and 25 after a one-letter
// name, where a cast pointer would be unaligned. The value comes out in the machine's own byte
// order.
uint16_t u16At(const std::string& bytes, size_t offset)
{
    uint16_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 2);
    return v;
}

uint32_t u32At(const std::string& bytes, size_t offset)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Overwrites in place and never grows the string, so offset + 2 must lie within bytes.
void putU16(std::string& bytes, size_t offset, uint16_t v)
{
    std::memcpy(bytes.data() + offset, &v, 2);
}

void putU32(std::string& bytes, size_t offset, uint32_t v)
{
    std::memcpy(bytes.data() + offset, &v, 4);
}

// The same archive with a version-2 header (no mode word).
std::string toVersion2(const std::string& v3)
{
    // Leaves out bytes 16 and 17, the mode word, so the first entry moves from offset 18 to 16.
    std::string v2 = v3.substr(0, 16) + v3.substr(18);
    // The version word at offset 10 lies before the cut, so its place is the same in both
    // versions.
    putU16(v2, 10, 2);
    return v2;
}

// Where the archive's shared stream stands: an archive over a file asks its file handle, one in
// memory has a null file and counts in memPosition.
int64_t position(DVKTar* tar)
{
    return tar->file != nullptr ? DVK_ftell(tar->file) : tar->memPosition;
}

// Gives a sub-file's whole content, or a marker text that shows up in the failure message when
// compared with the expected content. The stream is closed before the count is judged, so a short
// read leaves nothing open.
std::string readAll(DVKTar* tar, const char* name)
{
    DVKTarSubFile* sub = DVKTar_SubFileOpen(tar, name);
    if (sub == nullptr)
        return "<missing>";
    std::string data(DVKTar_SubFileGetSize(sub), '\0');
    const int32_t n = DVKTar_SubFileRead(sub, data.data(), static_cast<int32_t>(data.size()));
    DVKTar_SubFileClose(sub);
    return n == static_cast<int32_t>(data.size()) ? data : "<unreadable>";
}

class EngineArchive : public ::testing::Test {
protected:
    // The archive fixture goes first because it still holds blocks; counted before the reset, they
    // would look like leaks. Archives that a test opens through the fixture and does not close
    // have to be released by this reset too.
    void TearDown() override
    {
        m_archive.reset();
        EXPECT_EQ(m_allocator.liveBlocks(), 0u) << m_allocator.describeLeaks();
    }

    ArchiveFixture& archive() { return *m_archive; }

    // Sub-files "a", "b", "c" holding "alpha", "bravo!", "charlie".
    void writeThree()
    {
        archive().addBytes("a", "alpha");
        archive().addBytes("b", "bravo!");
        archive().addBytes("c", "charlie");
        archive().finish();
    }

    // The order of these members matters. The context refers to the allocator and the archive
    // works within the context, so they are built in this order and destroyed in reverse. The
    // archive is optional so that TearDown can destroy it early.
    CountingAllocator m_allocator;
    ScopedEngineContext m_context{m_allocator};
    std::optional<ArchiveFixture> m_archive{std::in_place};
};

// Every reading test runs over the file and over an image in memory.
class EngineArchiveRead : public EngineArchive, public ::testing::WithParamInterface<bool> {
protected:
    // Opens the archive in the way the parameter asks for. An image given here replaces what the
    // fixture wrote: it is mapped directly in the memory run and stored as the file's content in
    // the file run. An empty string stands for "no image", so an archive of zero bytes cannot be
    // tested through this helper.
    DVKTar* open(const std::string& image = {})
    {
        if (GetParam())
            return image.empty() ? archive().openMapped() : archive().openMapped(image);
        if (!image.empty())
            archive().setBytes(image);
        return archive().openForRead();
    }
};

INSTANTIATE_TEST_SUITE_P(FileAndMemory, EngineArchiveRead, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Memory" : "File"; });

// Pins the layout byte by byte. An entry with a one-letter name has 2 + 1 + 4 + 4 = 11 bytes ahead
// of its data, the 11 seen in the sums of this and later tests.
TEST_F(EngineArchive, NewArchiveKeepsWritingOrderAndCompletesHeaderOnClose)
{
    archive().addBytes("b", "BB");
    archive().addBytes("a", "A");
    archive().finish();

    const std::string bytes = archive().bytes();
    // 18 bytes of header, 13 for "b" and 12 for "a" make 43.
    ASSERT_EQ(bytes.size(), 18u + (11 + 2) + (11 + 1));
    // The length is passed because the magic contains null bytes, at which a plain literal would
    // be cut.
    EXPECT_EQ(bytes.substr(0, 8), std::string("DVK\0ktr\0", 8));
    EXPECT_EQ(u16At(bytes, 8), 0xFEFF);
    EXPECT_EQ(u16At(bytes, 10), 3);  // version
    EXPECT_EQ(u16At(bytes, 12), 2);  // live sub-files
    EXPECT_EQ(u16At(bytes, 14), 0);  // removed
    EXPECT_EQ(u16At(bytes, 16), 0);  // mode: no parameter block installed
    // Entries in writing order, each: length, name, reserved word, size, data.
    EXPECT_EQ(u16At(bytes, 18), 1);
    EXPECT_EQ(bytes[20], 'b');
    EXPECT_EQ(u32At(bytes, 21), 0xFFFFFFFFu);
    EXPECT_EQ(u32At(bytes, 25), 2u);
    EXPECT_EQ(bytes.substr(29, 2), "BB");
    // The second entry follows without padding: 18 + 13 = 31, an odd offset.
    EXPECT_EQ(u16At(bytes, 31), 1);
    EXPECT_EQ(bytes[33], 'a');
    EXPECT_EQ(u32At(bytes, 34), 0xFFFFFFFFu);
    EXPECT_EQ(u32At(bytes, 38), 1u);
    EXPECT_EQ(bytes[42], 'A');
}

// The request is answered with a message on standard output, and the mode word stays 0 so that the
// reader accepts the result.
TEST_F(EngineArchive, ScrambledModeAskedForByParametersIsWrittenPlain)
{
    ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamArchiveMode, 0x10001));
    testing::internal::CaptureStdout();
    archive().addBytes("a", "x");
    archive().finish();
    // Taken only after finish, so a message printed while adding or while closing is caught either
    // way. The call also ends the capture.
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("scrambled"), std::string::npos) << printed;
    EXPECT_EQ(u16At(archive().bytes(), 16), 0);
    EXPECT_EQ(readAll(archive().openForRead(), "a"), "x");
}

// A lookup scans the chain of entries from where the last one left off, so asking for "c" before
// "a" forces it to pass the end and start over.
TEST_P(EngineArchiveRead, FindsSubFilesInAnyOrderAndWrapsAround)
{
    writeThree();
    DVKTar* tar = open();
    ASSERT_NE(tar, nullptr);
    EXPECT_EQ(DVKTar_GetNSubFiles(tar), 3);
    EXPECT_EQ(readAll(tar, "c"), "charlie");
    // After the last entry the scan continues from the first.
    EXPECT_EQ(readAll(tar, "a"), "alpha");
    EXPECT_EQ(readAll(tar, "b"), "bravo!");
    EXPECT_EQ(readAll(tar, "a"), "alpha");
    EXPECT_EQ(DVKTar_SubFileExists(tar, "c"), 1);
    EXPECT_EQ(DVKTar_SubFileExists(tar, "d"), 0);
    EXPECT_EQ(DVKTar_SubFileExists(tar, ""), 0);
    // Names have to match in full: "ab" must not be taken for "a" or "b".
    EXPECT_EQ(DVKTar_SubFileOpen(tar, "ab"), nullptr);
}

// A failed lookup walks the whole chain and moves the shared stream, so it has to put the position
// back. The half-read "b" then goes on at its third byte: "br" was read before, "avo!" comes
// after.
TEST_P(EngineArchiveRead, MissingNameLeavesThePositionAndReadsGoOn)
{
    writeThree();
    DVKTar* tar = open();
    ASSERT_NE(tar, nullptr);
    DVKTarSubFile* b = DVKTar_SubFileOpen(tar, "b");
    ASSERT_NE(b, nullptr);
    char two[2];
    ASSERT_EQ(DVKTar_SubFileRead(b, two, 2), 2);
    // Taken after the read, so it points into the data of "b" and not at the start of an entry.
    const int64_t before = position(tar);
    EXPECT_EQ(DVKTar_SubFileOpen(tar, "zulu"), nullptr);
    EXPECT_EQ(DVKTar_SubFileExists(tar, "zulu"), 0);
    EXPECT_EQ(position(tar), before);
    char rest[4];
    ASSERT_EQ(DVKTar_SubFileRead(b, rest, 4), 4);
    EXPECT_EQ(std::string(rest, 4), "avo!");
    EXPECT_EQ(DVKTar_SubFileTell(b), 6u);
    DVKTar_SubFileClose(b);
}

// A read that asks for more than is left is refused as a whole and does not move the sub-file's
// position. Zero is returned only once the end has been reached, which lets a caller tell the end
// from a request that is too long.
TEST_P(EngineArchiveRead, ReadsNeverCrossTheEndOfASubFile)
{
    writeThree();
    DVKTar* tar = open();
    DVKTarSubFile* b = DVKTar_SubFileOpen(tar, "b");
    ASSERT_NE(b, nullptr);
    char buffer[10] = {};
    EXPECT_EQ(DVKTar_SubFileRead(b, buffer, 10), -1);
    EXPECT_EQ(DVKTar_SubFileTell(b), 0u);
    EXPECT_EQ(DVKTar_SubFileRead(b, buffer, 6), 6);
    EXPECT_EQ(std::string(buffer, 6), "bravo!");
    // All 6 bytes are consumed by now, so the same request that gave -1 at the start gives 0.
    EXPECT_EQ(DVKTar_SubFileRead(b, buffer, 10), 0);
    EXPECT_EQ(DVKTar_SubFileRead(b, buffer, -1), -1);
    DVKTar_SubFileClose(b);
}

// Each stream must remember its own place and seek back to it before reading, because the other
// stream and the lookups move the shared position. Without that, the letters of "alpha" and
// "charlie" would mix.
TEST_P(EngineArchiveRead, StreamsOpenAtOnceReadAlternately)
{
    writeThree();
    DVKTar* tar = open();
    DVKTarSubFile* a = DVKTar_SubFileOpen(tar, "a");
    DVKTarSubFile* c = DVKTar_SubFileOpen(tar, "c");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(c, nullptr);
    std::string fromA;
    std::string fromC;
    char ch = 0;
    // Five rounds use up "alpha" and leave "charlie" two letters short.
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(DVKTar_SubFileRead(a, &ch, 1), 1);
        fromA += ch;
        ASSERT_EQ(DVKTar_SubFileRead(c, &ch, 1), 1);
        fromC += ch;
        // A lookup in between moves the stream too.
        EXPECT_EQ(DVKTar_SubFileExists(tar, "b"), 1);
    }
    EXPECT_EQ(fromA, "alpha");
    EXPECT_EQ(fromC, "charl");
    EXPECT_EQ(tar->nOpenSubFiles, 2);
    DVKTar_SubFileClose(a);
    DVKTar_SubFileClose(c);
    EXPECT_EQ(tar->nOpenSubFiles, 0);
}

// Unlike a read through a stream, this one shortens the request: from offset 2 of the 7 bytes of
// "charlie", 16 wanted bytes become 5. An offset at or past the end gives 0, and -1 is kept for a
// missing name.
TEST_P(EngineArchiveRead, ReadAtTakesWhatLiesAtTheOffset)
{
    writeThree();
    DVKTar* tar = open();
    char buffer[16] = {};
    EXPECT_EQ(DVKTar_SubFileReadAt(tar, "c", 2, 16, buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "arlie");
    EXPECT_EQ(DVKTar_SubFileReadAt(tar, "c", 7, 4, buffer), 0);
    // In 32 bits this offset plus 4 wraps round to 3, which would pass a careless check against
    // the size of 7.
    EXPECT_EQ(DVKTar_SubFileReadAt(tar, "c", 0xFFFFFFFFu, 4, buffer), 0);
    EXPECT_EQ(DVKTar_SubFileReadAt(tar, "x", 0, 4, buffer), -1);
}

// The entries have the same form in both versions, so reading works once the header length of 16
// is taken into account. The missing mode word is reported as 0.
TEST_P(EngineArchiveRead, VersionTwoArchiveReads)
{
    writeThree();
    DVKTar* tar = open(toVersion2(archive().bytes()));
    ASSERT_NE(tar, nullptr);
    EXPECT_EQ(tar->version, 2);
    EXPECT_EQ(tar->headerLength, 16u);
    EXPECT_EQ(tar->mode, 0);
    EXPECT_EQ(readAll(tar, "b"), "bravo!");
    EXPECT_EQ(readAll(tar, "a"), "alpha");
}

// Names are plain bytes, but their lengths, the sizes and the header counts must be swapped. The
// 300-byte sub-file has a size in which both low bytes are non-zero (0x012C), so a wrong swap
// cannot go unnoticed.
TEST_P(EngineArchiveRead, OppositeByteOrderReadsNamesSizesAndCounts)
{
    archive().useOppositeByteOrder();
    archive().addBytes("first", "12345");
    archive().addBytes("second", std::string(300, 'z'));
    ASSERT_TRUE(DVKTar_SubFileRemove(archive().tar(), "first") == 0);
    archive().addBytes("third", "3");
    archive().finish();
    const std::string bytes = archive().bytes();
    // The byte-order mark 0xFEFF read the wrong way round, from which the reader knows that it has
    // to swap.
    EXPECT_EQ(u16At(bytes, 8), 0xFFFE);
    EXPECT_EQ(u16At(bytes, 12), 0x0200);  // count 2, stored the other way round

    DVKTar* tar = open();
    ASSERT_NE(tar, nullptr);
    EXPECT_EQ(tar->swapped, 1);
    EXPECT_EQ(DVKTar_GetNSubFiles(tar), 2);
    EXPECT_EQ(tar->nRemoved, 1);
    EXPECT_EQ(readAll(tar, "third"), "3");
    EXPECT_EQ(readAll(tar, "second"), std::string(300, 'z'));
    EXPECT_EQ(DVKTar_SubFileExists(tar, "first"), 0);
    ASSERT_NE(DVKTar_BuildDirectory(tar), nullptr);
    // The directory holds the live names only: "first" was removed, so "second" takes index 0.
    EXPECT_STREQ(tar->dirNames[0], "second");
    EXPECT_STREQ(tar->dirNames[1], "third");
    // Records are never swapped on reading: the record layer refuses it.
    EXPECT_EQ(BinFileReader_Create(tar, "third", nullptr), nullptr);
    // An arbitrary start value that shows the output is left untouched when the call fails.
    uint32_t format = 7;
    EXPECT_EQ(BinFileReader_PeekFormatNumber(tar, "third", nullptr, &format), 0);
    EXPECT_EQ(format, 7u);
}

TEST_P(EngineArchiveRead, UnreadableHeadersAreRefused)
{
    writeThree();
    const std::string good = archive().bytes();
    struct Case {
        const char* what;
        size_t offset;
        std::string bytes;
    };
    // Each case changes one header field of a good archive. The two-byte values carry an explicit
    // length because most of them contain a null byte. Versions 1 and 4 lie just outside the
    // accepted 2 and 3.
    const Case cases[] = {
        {"first magic", 0, "DVX"},
        {"second magic", 5, "x"},
        {"byte-order mark", 8, std::string("\x34\x12", 2)},
        {"version 1", 10, std::string("\x01\x00", 2)},
        {"version 4", 10, std::string("\x04\x00", 2)},
        {"scrambled mode", 16, std::string("\x01\x00", 2)},
    };
    for (const Case& c : cases) {
        std::string bad = good;
        // Replaces as many bytes as it inserts, so the rest of the archive keeps its offsets.
        bad.replace(c.offset, c.bytes.size(), c.bytes);
        EXPECT_EQ(open(bad), nullptr) << c.what;
    }
    // One byte less than the 18 a version-3 header needs.
    EXPECT_EQ(open(good.substr(0, 17)), nullptr) << "short header";
    EXPECT_EQ(DVKTar_OpenForMemoryMappedRead(10, nullptr), nullptr);
    EXPECT_EQ(DVKTar_OpenForRead(nullptr), nullptr);
    EXPECT_EQ(DVKTar_OpenForRead(""), nullptr);
    EXPECT_EQ(DVKTar_OpenForRead("/no/such/archive"), nullptr);
}

// A removed entry stays in the chain and is counted in nRemoved, so a scan has to step over it. It
// sits first here, where a scan that took it for the end would find nothing. The same lookups are
// repeated once the directory is built, since they then take another path.
TEST_P(EngineArchiveRead, RemovedFirstEntryDoesNotHideTheOthers)
{
    archive().addBytes("a", "alpha");
    archive().addBytes("b", "bravo!");
    archive().addBytes("c", "charlie");
    EXPECT_EQ(DVKTar_SubFileRemove(archive().tar(), "a"), 0);
    EXPECT_EQ(DVKTar_SubFileRemove(archive().tar(), "nothing"), 0);  // no-op
    EXPECT_EQ(DVKTar_SubFileExists(archive().tar(), "a"), 0);
    archive().finish();

    DVKTar* tar = open();
    ASSERT_NE(tar, nullptr);
    EXPECT_EQ(DVKTar_GetNSubFiles(tar), 2);
    EXPECT_EQ(tar->nRemoved, 1);
    EXPECT_EQ(readAll(tar, "c"), "charlie");
    EXPECT_EQ(readAll(tar, "b"), "bravo!");
    EXPECT_EQ(DVKTar_SubFileOpen(tar, "a"), nullptr);
    ASSERT_NE(DVKTar_BuildDirectory(tar), nullptr);
    EXPECT_EQ(readAll(tar, "b"), "bravo!");
    EXPECT_EQ(DVKTar_SubFileExists(tar, "a"), 0);
    // A read-only archive has nothing to remove from.
    EXPECT_EQ(DVKTar_SubFileRemove(tar, "b"), 1);
}

// "zeta" is written first but sorts last, so writing order and directory order cannot be confused.
TEST_P(EngineArchiveRead, DirectoryIsSortedAndServesLookups)
{
    archive().addBytes("zeta", "z");
    archive().addBytes("alpha", "a");
    archive().addBytes("mu", "m");
    archive().finish();
    DVKTar* tar = open();
    ASSERT_NE(tar, nullptr);
    char** names = DVKTar_BuildDirectory(tar);
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(DVKTar_BuildDirectory(tar), names);  // built once
    EXPECT_STREQ(names[0], "alpha");
    EXPECT_STREQ(names[1], "mu");
    EXPECT_STREQ(names[2], "zeta");
    // "zeta" was written first, so its entry starts right behind the header although its name is
    // last in the directory.
    EXPECT_EQ(tar->dirOffsets[2], 18u);
    EXPECT_EQ(readAll(tar, "mu"), "m");
    EXPECT_EQ(readAll(tar, "zeta"), "z");
    // "n" would sort between "mu" and "zeta", so the search ends inside the directory and not at
    // one of its edges.
    EXPECT_EQ(DVKTar_SubFileExists(tar, "n"), 0);
}

// The build checks the entries it finds against the header count and refuses repeated names. On
// failure it must leave no half-built directory, or later lookups would trust it; they go back to
// scanning the chain.
TEST_P(EngineArchiveRead, DirectoryBuildFailsOnDuplicatesAndWrongCounts)
{
    writeThree();
    const std::string good = archive().bytes();
    std::string duplicate = good;
    // Offset 20 is the name of "a"; its entry is 11 + 5 bytes long, so the name of "b" is at 36.
    duplicate[20 + 11 + 5] = 'a';  // "b" becomes a second "a"
    std::string tooFew = good;
    putU16(tooFew, 12, 4);
    std::string tooMany = good;
    putU16(tooMany, 12, 2);
    std::string none = good;
    putU16(none, 12, 0);
    for (const auto& [what, image] : {std::pair{"duplicate", duplicate}, {"count 4", tooFew},
                                      {"count 2", tooMany}}) {
        DVKTar* tar = open(image);
        ASSERT_NE(tar, nullptr) << what;
        EXPECT_EQ(DVKTar_BuildDirectory(tar), nullptr) << what;
        EXPECT_EQ(tar->dirCapacity, 0u) << what;
        // The chain can still be scanned.
        EXPECT_EQ(readAll(tar, "c"), "charlie") << what;
        // Closed in each round because in the file run the next image is stored in the same file.
        archive().close(tar);
    }
    // A header count of 0 gives an empty directory, which hides every entry.
    DVKTar* tar = open(none);
    ASSERT_NE(DVKTar_BuildDirectory(tar), nullptr);
    EXPECT_EQ(DVKTar_SubFileExists(tar, "a"), 0);
}

// A broken size makes it impossible to know where the next entry starts, so "b" and everything
// behind it is lost while "a", which lies before it, can still be read.
TEST_P(EngineArchiveRead, EntriesReachingPastTheEndAreNotFound)
{
    writeThree();
    const std::string good = archive().bytes();
    const size_t sizeOfB = 18 + (11 + 5) + 7;  // size word of entry "b"
    ASSERT_EQ(u32At(good, sizeOfB), 6u);
    // The three sizes fail in different ways. 0 is no valid size for an entry. 0xFFFFFFF0 added to
    // the data offset 45 wraps to 29 in 32 bits and would seem to fit. The archive's own length,
    // 69, is too long only when counted from offset 45.
    for (uint32_t size : {0u, 0xFFFFFFF0u, static_cast<uint32_t>(good.size())}) {
        std::string bad = good;
        putU32(bad, sizeOfB, size);
        DVKTar* tar = open(bad);
        ASSERT_NE(tar, nullptr);
        EXPECT_EQ(DVKTar_SubFileOpen(tar, "b"), nullptr) << size;
        EXPECT_EQ(DVKTar_SubFileOpen(tar, "c"), nullptr) << size;
        EXPECT_EQ(readAll(tar, "a"), "alpha") << size;
        EXPECT_EQ(DVKTar_BuildDirectory(tar), nullptr) << size;
        archive().close(tar);
    }
    // A name length of 0 stops the scan as well.
    std::string bad = good;
    // Entry "b" starts at 18 + 16 = 34 with its name length.
    putU16(bad, 18 + 16, 0);
    DVKTar* tar = open(bad);
    EXPECT_EQ(DVKTar_SubFileOpen(tar, "c"), nullptr);
    // A header count far beyond what the file can hold fails before allocating.
    std::string huge = good;
    putU16(huge, 12, 0xFFFF);
    archive().close(tar);
    tar = open(huge);
    // Recorded after opening, so a later increase could come only from the directory build. 65535
    // entries cannot fit into 69 bytes, so the count is to be rejected before any table of that
    // size is requested.
    const uint32_t largest = m_allocator.largestRequest();
    EXPECT_EQ(DVKTar_BuildDirectory(tar), nullptr);
    EXPECT_EQ(m_allocator.largestRequest(), largest);
}

// The name length is stored in 16 bits, so 65535 characters is the longest name and 65536 would be
// stored as 0.
TEST_F(EngineArchive, SubFileNamesAreCheckedOnCreation)
{
    DVKTar* tar = archive().tar();
    EXPECT_EQ(DVKTar_SubFileCreate(tar, std::string(65536, 'n').c_str()), nullptr);
    EXPECT_EQ(DVKTar_SubFileCreate(tar, ""), nullptr);
    const std::string longest(65535, 'n');
    archive().addBytes(longest.c_str(), "long");
    EXPECT_EQ(DVKTar_SubFileCreate(tar, longest.c_str()), nullptr);  // already there

    DVKTarSubFile* open = DVKTar_SubFileCreate(tar, "one");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(DVKTar_SubFileCreate(tar, "two"), nullptr);  // one at a time
    EXPECT_EQ(DVKTar_SubFileWrite(open, "1", 1), 1);
    EXPECT_EQ(DVKTar_SubFileClose(open), 0);
    archive().finish();

    // Reading back shows that the refused names left nothing behind that disturbs the chain. An
    // archive opened for reading refuses new sub-files.
    DVKTar* read = archive().openForRead();
    EXPECT_EQ(readAll(read, longest.c_str()), "long");
    EXPECT_EQ(readAll(read, "one"), "1");
    EXPECT_EQ(DVKTar_SubFileCreate(read, "x"), nullptr);
    EXPECT_EQ(DVKTar_OpenForAppend(archive().path().c_str()), nullptr);
}

// An entry of size 0 stops a reader's scan, so an empty sub-file is refused when it is closed. The
// failure is remembered: closing the archive reports it again, even though the entry can no longer
// be found.
TEST_F(EngineArchive, EmptySubFileFailsTheSave)
{
    DVKTar* tar = DVKTar_OpenForWrite(archive().path().c_str());
    ASSERT_NE(tar, nullptr);
    DVKTarSubFile* sub = DVKTar_SubFileCreate(tar, "empty");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(DVKTar_SubFileClose(sub), 1);
    EXPECT_EQ(DVKTar_SubFileExists(tar, "empty"), 0);
    EXPECT_EQ(DVKTar_Close(tar), 1);
    EXPECT_EQ(DVKTar_Close(nullptr), 0);
}

TEST_F(EngineArchive, ClosingWhileASubFileIsWrittenFailsTheSave)
{
    DVKTar* tar = DVKTar_OpenForWrite(archive().path().c_str());
    ASSERT_NE(tar, nullptr);
    DVKTarSubFile* open = DVKTar_SubFileCreate(tar, "b");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(DVKTar_SubFileWrite(open, "bravo", 5), 5);
    // The entry of "b" still says size 0: a reader's scan would stop there.
    EXPECT_EQ(DVKTar_Close(tar), 1);
    // The stream outlives its archive; only its memory is left to free.
    DVKMem_Free(open->name);
    // Freed after the name, because the name's pointer is read from this block.
    DVKMem_Free(open);
}

// Covers the directory that an archive keeps while it is being written, which must grow while
// names arrive out of order.
TEST_F(EngineArchive, DirectoryOfAWrittenArchiveGrowsPastItsFirstStep)
{
    char name[16];
    for (int i = 0; i < 1100; ++i) {
        // 7919 has no common factor with 1100, so the remainders take each value from 0 to 1099
        // once, in a scattered order: 0, 219, 438 and so on. A repeated name would be refused.
        std::snprintf(name, sizeof(name), "s%04d", (i * 7919) % 1100);
        archive().addBytes(name, name);
    }
    EXPECT_EQ(archive().tar()->dirCapacity, 1500u);
    archive().finish();
    DVKTar* tar = archive().openForRead();
    ASSERT_NE(tar, nullptr);
    EXPECT_EQ(DVKTar_GetNSubFiles(tar), 1100);
    ASSERT_NE(DVKTar_BuildDirectory(tar), nullptr);
    // Steps of 97 sample twelve names from s0000 to s1067.
    for (int i = 0; i < 1100; i += 97) {
        std::snprintf(name, sizeof(name), "s%04d", i);
        EXPECT_EQ(readAll(tar, name), name);
    }
}

// Three sub-files written into an image; whether every step said it worked.
bool writeThreeIntoImage(DVKTar* tar)
{
    bool ok = true;
    for (const std::string& data : {std::string("s"), std::string(5000, 'x'), std::string(700, 'm')}) {
        DVKTarSubFile* sub = DVKTar_SubFileCreate(tar, data.substr(0, 1).c_str());
        // Once a step has failed, ok stays false and further writes are skipped, which also keeps
        // a null stream away from the write.
        ok = ok && sub != nullptr &&
             DVKTar_SubFileWrite(sub, data.data(), static_cast<int32_t>(data.size())) ==
                 static_cast<int32_t>(data.size());
        // The close stands on the left of && so that it runs even after a failure; the other way
        // round, a stream that was opened would be leaked.
        ok = DVKTar_SubFileClose(sub) == 0 && ok;
    }
    return ok;
}
// Sub-files of many sizes, one written in pieces, and a removed one: the
// image built in memory must be the file's byte for byte.
void writeMixed(DVKTar* tar)
{
    const std::string big(5000, 'x');
    const std::vector<std::pair<std::string, std::string>> files = {
        {"small", "s"}, {"big", big}, {"gone", "removed later"}, {"mid", std::string(700, 'm')}};
    for (const auto& [name, data] : files) {
        DVKTarSubFile* sub = DVKTar_SubFileCreate(tar, name.c_str());
        ASSERT_NE(sub, nullptr);
        // Pieces of 333 bytes split "big" into 15 full writes and one of 5 bytes, and "mid" into
        // 333, 333 and 34, so the size in the entry has to be summed over several writes.
        for (size_t at = 0; at < data.size(); at += 333)
            DVKTar_SubFileWrite(sub, data.data() + at, static_cast<int32_t>(std::min<size_t>(333, data.size() - at)));
        ASSERT_EQ(DVKTar_SubFileClose(sub), 0);
    }
    ASSERT_EQ(DVKTar_SubFileRemove(tar, "gone"), 0);
}

// Runs the same steps through both kinds of writer, so a difference in the bytes can only come
// from how they store them.
TEST_F(EngineArchive, AnArchiveWrittenInMemoryIsTheFileByteForByte)
{
    DVKTar* file = DVKTar_OpenForWrite(archive().path().c_str());
    ASSERT_NE(file, nullptr);
    writeMixed(file);
    ASSERT_EQ(DVKTar_Close(file), 0);

    DVKTar* memory = DVKTar_OpenForMemoryWrite();
    ASSERT_NE(memory, nullptr);
    writeMixed(memory);
    uint8_t* image = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(DVKTar_CloseIntoImage(memory, &image, &size), 0);
    const std::string bytes(reinterpret_cast<const char*>(image), size);
    EXPECT_EQ(bytes, archive().bytes());

    DVKTar* read = DVKTar_OpenForMemoryMappedRead(size, image);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(readAll(read, "big"), std::string(5000, 'x'));
    EXPECT_EQ(readAll(read, "gone"), "<missing>");
    // The archive is closed before the image under it is freed. The image belongs to the caller
    // from the successful hand-over on.
    EXPECT_EQ(DVKTar_Close(read), 0);
    DVKMem_Free(image);
}

// The hand-over closes the archive in any case, but sets the image only on success.
TEST_F(EngineArchive, AnImageIsHandedOverOnlyWhenComplete)
{
    uint8_t* image = nullptr;
    uint32_t size = 0;
    // A sub-file still open.
    DVKTar* memory = DVKTar_OpenForMemoryWrite();
    ASSERT_NE(memory, nullptr);
    DVKTarSubFile* open = DVKTar_SubFileCreate(memory, "open");
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(DVKTar_SubFileWrite(open, "data", 4), 4);
    EXPECT_EQ(DVKTar_CloseIntoImage(memory, &image, &size), 1);
    EXPECT_EQ(image, nullptr);
    DVKMem_Free(open->name);
    DVKMem_Free(open);
    // A file archive has no image to hand over, and is closed all the same.
    DVKTar* file = DVKTar_OpenForWrite(archive().path().c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(DVKTar_CloseIntoImage(file, &image, &size), 1);
    // Every allocation failing in turn: a failure is reported by a write or
    // the close, and nothing is left allocated (the fixture checks).
    std::string whole;
    // Makes the first allocation of a run fail, then the second, and so on. The loop ends at the
    // first run in which no failure was triggered, because n has then passed the number of
    // allocations a run needs.
    for (uint64_t n = 1;; ++n) {
        m_allocator.failAt(m_allocator.calls() + n);
        const uint64_t failures = m_allocator.failures();
        memory = DVKTar_OpenForMemoryWrite();
        const bool wrote = memory != nullptr && writeThreeIntoImage(memory);
        const bool handed = memory != nullptr && DVKTar_CloseIntoImage(memory, &image, &size) == 0;
        // Compared with the count from before the run, because failures from earlier rounds are
        // included in it.
        const bool failed = m_allocator.failures() > failures;
        m_allocator.failAt(0);
        if (handed)
            whole.assign(reinterpret_cast<const char*>(image), size);
        DVKMem_Free(handed ? image : nullptr);
        // An undisturbed run must succeed, and its image must have the full 5752 bytes.
        if (!failed) {
            ASSERT_TRUE(wrote && handed);
            EXPECT_EQ(whole.size(), 18u + (11 + 1) + (11 + 5000) + (11 + 700));
            break;
        }
        // A failed allocation has to surface somewhere: either a write step or the hand-over must
        // report it, not necessarily both.
        EXPECT_FALSE(wrote && handed) << "allocation " << n;
    }
}

// The first allocation of each kind of open is made to fail. The last lines show that a failed
// sub-file open does not harm the archive, since the same name opens on the next try.
TEST_F(EngineArchive, OpensFailCleanlyWhenMemoryRunsOut)
{
    writeThree();
    m_allocator.failNext();
    EXPECT_EQ(archive().openForRead(), nullptr);
    m_allocator.failNext();
    EXPECT_EQ(DVKTar_OpenForWrite((archive().path() + ".new").c_str()), nullptr);
    DVKTar* tar = archive().openMapped();
    ASSERT_NE(tar, nullptr);
    m_allocator.failNext();
    EXPECT_EQ(DVKTar_SubFileOpen(tar, "a"), nullptr);
    EXPECT_EQ(readAll(tar, "a"), "alpha");
}

} // namespace
