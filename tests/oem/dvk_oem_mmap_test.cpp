/*
 * Checks file mapping against files planted under a temporary root: which directories are
 * searched, which copy wins, and which files are passed over or give null. Most lookups go through
 * mapped(), which opens, copies and unmaps in one step, so expectations compare plain strings. The
 * last test goes through the dvk_mmap wrapper instead, whose unmap takes the handle's address.
 */
#include "oem/dvk_oem_mmap.h"

#include "sdk/common/dvk_mmap.h"
#include "tests/oem/fifo_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace {

const std::string kInstall = "/usr/orvel/services/com.orvel.service.merrowind";
const std::string kLangPack = kInstall + "/language-packs";
const std::string kWritable = "/media/cryptofs/data/com.orvel.service.merrowind";
const std::string kAppData = "/media/cryptofs/apps/usr/orvel/data/com.orvel.service.merrowind";

class MmapTest : public ::testing::Test {
protected:
    // The mapped contents, or "<null>".
    static std::string mapped(const char* name)
    {
        dvk_oem_mmap_Handle* handle = dvk_oem_mmap_openFile(name);
        if (handle == nullptr)
            return "<null>";
        // Copied with the handle's size, since mapped bytes need not end in a null, and before the
        // unmap, so the returned string outlives the mapping.
        std::string text(static_cast<const char*>(dvk_oem_mmap_mapFile(handle)), handle->size);
        dvk_oem_mmap_unmapFile(handle);
        return text;
    }

    TempRoot m_root;
    LogCapture m_log;
};

TEST_F(MmapTest, LanguagePacksAreSearchedOnlyForBinNames)
{
    struct Case {
        std::string dir;
        const char* name;
        const char* expected;
    };
    // prm_frfr.dat shares its directory with prm_dede.bin, so its null comes from the name, not
    // the place; the .dat rows below show that other directories take such names.
    const Case cases[] = {
        {kInstall, "prm_enus.bin", "prm_enus.bin"},
        {kLangPack, "prm_dede.bin", "prm_dede.bin"},
        {kLangPack, "prm_frfr.dat", "<null>"},
        {kLangPack, "x.binary", "x.binary"},  // contains ".bin"
        {kWritable, "w.dat", "w.dat"},
        {kAppData, "a.dat", "a.dat"},
    };
    // Each file holds its own name, so a hit reads back as the name asked for.
    for (const Case& c : cases)
        m_root.writeFile(c.dir + "/" + c.name, c.name);
    for (const Case& c : cases)
        EXPECT_EQ(mapped(c.name), c.expected) << c.name;
    EXPECT_TRUE(m_log.contains("dvk_oem_mmap_openFile: Unable to map file prm_frfr.dat"));
}

TEST_F(MmapTest, InstallationCopyWinsAndEmptyFilesMapToNull)
{
    // Three different contents under one name tell which directory answered.
    m_root.writeFile(kInstall + "/str_enus.bin", "install");
    m_root.writeFile(kLangPack + "/str_enus.bin", "pack");
    m_root.writeFile(kWritable + "/str_enus.bin", "writable");
    EXPECT_EQ(mapped("str_enus.bin"), "install");
    m_root.writeFile(kInstall + "/empty.bin", "");
    EXPECT_EQ(mapped("empty.bin"), "<null>");
    EXPECT_EQ(mapped("missing.bin"), "<null>");
}

TEST_F(MmapTest, OnlyRegularFilesAreMapped)
{
    // Planted in the installation directory, with the file itself writable.
    const std::string fifo = m_root.at(kInstall + "/fifo.dat");
    std::filesystem::create_directories(m_root.at(kInstall));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", m_root.at(kInstall + "/dev.dat"));
    // Regular files of the same names in a later directory: reading back the name proves that the
    // search went on past the special file.
    for (const char* name : {"fifo.dat", "dev.dat"})
        m_root.writeFile(kWritable + "/" + name, name);
    EXPECT_EQ(openBesideFifo(fifo, false, [] { return mapped("fifo.dat"); }), "fifo.dat");
    EXPECT_EQ(mapped("dev.dat"), "dev.dat");
    // With the regular copy gone only the fifo is left, and that must give null.
    std::filesystem::remove(m_root.at(kWritable + "/fifo.dat"));
    EXPECT_EQ(openBesideFifo(fifo, false, [] { return mapped("fifo.dat"); }), "<null>");
}

TEST_F(MmapTest, SuiteWrapperClearsTheCallersHandle)
{
    // 10000 bytes run into a third page where pages are 4096 bytes, so the comparison covers more
    // than the first.
    m_root.writeFile(kInstall + "/img_enus.bin", std::string(10000, 'i'));
    dvk_mmap_Handle* handle = dvk_mmap_openFile("img_enus.bin");
    ASSERT_NE(handle, nullptr);
    const char* data = static_cast<const char*>(dvk_mmap_mapFile(handle));
    EXPECT_EQ(std::string(data, 10000), std::string(10000, 'i'));
    dvk_mmap_unmapFile(&handle);
    EXPECT_EQ(handle, nullptr);
    dvk_mmap_unmapFile(&handle);  // a null handle is left alone
    EXPECT_EQ(dvk_mmap_openFile("missing.bin"), nullptr);
}

} // namespace
