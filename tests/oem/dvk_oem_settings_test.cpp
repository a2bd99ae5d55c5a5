/*
 * Checks the settings store, a 484-byte record of 121 four-byte words that opens with a magic
 * number. The tests plant a record on disk or leave it missing, call getters and setters, then
 * compare the returned values and often the stored bytes as well. Settings are also cached in
 * memory, so a file changed behind the store's back is read again after the caches are forgotten;
 * the fixture does that before each test. Several cases make reading or writing fail and check
 * that neither the user's record nor the values set in this session are lost.
 */
#include "oem/dvk_oem_settings.h"

#include "platform/core/wex_root.h"
#include "tests/support/log_capture.h"
#include "tests/support/suite_records.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

const char kName[] = "dvk_oem_settings.dat";

// Words are numbered from 0 and lie 4 bytes apart, so index 83 reads bytes 332 to 335. memcpy
// avoids an unaligned read through a cast pointer. The record has to hold at least 4 * index + 4
// bytes, since the length isn't checked here.
int32_t wordOf(const std::string& record, int index)
{
    int32_t value = 0;
    std::memcpy(&value, record.data() + 4 * index, 4);
    return value;
}

// Keeps its value from one test to the next, so a test that installs language() assigns this
// before it reads a setting that depends on it.
int32_t s_language = 5;
int32_t language()
{
    return s_language;
}

// While it lives every file descriptor is taken, as when a busy process runs
// out of them: any open fails with EMFILE.
class DescriptorsRunOut {
public:
    // The soft limit drops to 256 so that filling the table takes few calls. The hard limit stays
    // as it was, which lets the destructor raise the soft one again. Descriptor 0 must be open, as
    // it is the one duplicated until fcntl fails.
    DescriptorsRunOut()
    {
        getrlimit(RLIMIT_NOFILE, &m_limit);
        rlimit lowered = m_limit;
        lowered.rlim_cur = 256;
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = fcntl(0, F_DUPFD_CLOEXEC, 0)) >= 0;)
            m_taken.push_back(fd);
    }
    ~DescriptorsRunOut()
    {
        for (int fd : m_taken)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &m_limit);
    }

private:
    rlimit m_limit{};
    std::vector<int> m_taken;
};

class OemSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service creates the writable directory's parents at start.
        std::filesystem::create_directories(wexRootPath("/media/cryptofs/data"));
        // Without this the first getter could answer from values cached by the test before, and a
        // record planted on disk would go unread.
        forgetSuiteRecordCaches();
    }
    void TearDown() override { dvkOemSettingsSetLanguageSource(nullptr); }
};

TEST_F(OemSettingsTest, MissingFileBecomesTheDefaultRecord)
{
    // This read also creates the file: the getter finds no record, takes the defaults and stores
    // them.
    EXPECT_EQ(dvk_oem_settings_getSilenceTimeout(), 5000);
    std::string record = readSuiteRecord(kName);
    ASSERT_EQ(record.size(), 484u);
    EXPECT_EQ(record.substr(0, 4), std::string("\x79\x56\x34\x12", 4));
    // Word 83 is the silence timeout: its offset is 4 * 83 = 332, and 5000 is 0x1388, stored low
    // byte first. The explicit length keeps the two zero bytes in the string.
    EXPECT_EQ(record.substr(332, 4), std::string("\x88\x13\x00\x00", 4));
    for (int feature = 0; feature < 68; ++feature) {
        // The commas on both sides make the match exact: feature 4 looks for ",4," and isn't found
        // inside 43 or 44.
        bool on = std::string(",0,1,2,3,43,44,48,49,58,59,60,63,").find(
                      "," + std::to_string(feature) + ",") != std::string::npos;
        EXPECT_EQ(dvk_oem_settings_isFeatureEnabled(feature), on ? 1 : 0) << feature;
    }
    EXPECT_EQ(record, SettingsRecordWriter().bytes());
    EXPECT_FALSE(std::filesystem::exists(suiteRecordPath("dvk_oem_settings.dat.tmp")));
}

TEST_F(OemSettingsTest, RecordsOfAnotherSizeOrMagicAreReplaced)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Word 83 holds 7000 in these records, so a getter that accepted one would return 7000 instead
    // of the default 5000. The valid magic is 0x12345679; the last two rows miss it by one on
    // either side.
    const Case cases[] = {
        {"483 bytes", SettingsRecordWriter().word(83, 7000).bytes(483)},
        {"485 bytes", SettingsRecordWriter().word(83, 7000).bytes(485)},
        {"magic one below", SettingsRecordWriter().word(0, 0x12345678).word(83, 7000).bytes()},
        {"magic one above", SettingsRecordWriter().word(0, 0x1234567A).word(83, 7000).bytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSuiteRecord(kName, c.bytes);
        forgetSuiteRecordCaches();
        EXPECT_EQ(dvk_oem_settings_getSilenceTimeout(), 5000);
        EXPECT_EQ(readSuiteRecord(kName), SettingsRecordWriter().bytes());
    }
}

TEST_F(OemSettingsTest, ValuesOutliveTheProcess)
{
    dvk_oem_settings_setSilenceTimeout(7000);
    forgetSuiteRecordCaches();  // as a new process would
    EXPECT_EQ(dvk_oem_settings_getSilenceTimeout(), 7000);
    EXPECT_EQ(wordOf(readSuiteRecord(kName), 83), 7000);
}

TEST_F(OemSettingsTest, FeaturesAndGateCommandsReadTheirWords)
{
    // Feature n is word n + 2, so word 69 is feature 67, the last one. The play count of gate
    // command n is word 84 + n, so word 117 belongs to command 33, also the last.
    writeSuiteRecord(kName, SettingsRecordWriter().word(69, 1).word(68, 0).word(117, 9).bytes());
    EXPECT_EQ(dvk_oem_settings_isFeatureEnabled(67), 1);
    EXPECT_EQ(dvk_oem_settings_isFeatureEnabled(66), 0);
    EXPECT_EQ(dvk_oem_settings_getAudioTipPlayCount(33), 9);
    dvk_oem_settings_setAudioTipPlayCount(0, 4);
    EXPECT_EQ(wordOf(readSuiteRecord(kName), 84), 4);
    EXPECT_DEATH(dvk_oem_settings_isFeatureEnabled(68), "feature < DVK_OEM_SETTINGS_FEATURES");
    EXPECT_DEATH(dvk_oem_settings_isFeatureEnabled(-1), "feature >= 0");
    EXPECT_DEATH(dvk_oem_settings_getAudioTipPlayCount(34), "gateCommand < ");
    EXPECT_DEATH(dvk_oem_settings_setAudioTipPlayCount(-1, 0), "gateCommand >= 0");
}

TEST_F(OemSettingsTest, DialingRegionFollowsTheLanguage)
{
    // The record says region 1, yet languages 5, 7 and 9 must still give 0.
    writeSuiteRecord(kName, SettingsRecordWriter().word(79, 1).bytes());
    dvkOemSettingsSetLanguageSource(language);
    const struct {
        int32_t language, region;
    } cases[] = {{5, 0}, {7, 0}, {9, 0}, {4, 1}, {1, 1}};
    for (auto c : cases) {
        s_language = c.language;
        EXPECT_EQ(dvk_oem_settings_getDialingRegion(), c.region) << c.language;
    }
    // The language wins in the other direction too: after a set to 0, language 4 still gives 1.
    dvk_oem_settings_setDialingRegion(0);
    s_language = 4;
    EXPECT_EQ(dvk_oem_settings_getDialingRegion(), 1);
}

TEST_F(OemSettingsTest, AnInvalidLanguageIsLoggedAndReturned)
{
    dvkOemSettingsSetLanguageSource(language);
    s_language = 30;
    LogCapture log;
    EXPECT_EQ(dvk_oem_settings_getCurrentLanguage(), 30);
    EXPECT_TRUE(log.contains("DvkOemSettings", WexLogError,
                             "dvk_oem_settings_getCurrentLanguage: returning invalid language (30) "
                             "to dravik"));
    s_language = 29;
    EXPECT_EQ(dvk_oem_settings_getCurrentLanguage(), 29);
    EXPECT_EQ(log.count("invalid language"), 1u);
}

TEST_F(OemSettingsTest, WordsLaterCodeAssertsOnAreBroughtInRange)
{
    // Word 73 may hold 0 to 3, so 4 is replaced by 1, and the bad values in words 119 and 120 come
    // back as 0. The repair must leave its neighbours alone: 6000 in word 83 and 9 in word 71 are
    // returned as stored.
    writeSuiteRecord(kName, SettingsRecordWriter().word(73, 4).word(119, 1).word(120, 2)
                                .word(83, 6000).word(71, 9).bytes());
    EXPECT_EQ(dvk_oem_settings_getPromptMode(), 1);
    EXPECT_EQ(dvk_oem_settings_getImageSizeClass(), 0);
    EXPECT_EQ(dvk_oem_settings_getVCMBase(), 0);
    EXPECT_EQ(dvk_oem_settings_getSilenceTimeout(), 6000);
    EXPECT_EQ(dvk_oem_settings_getChoiceListConfirmMode(), 9);
    std::string stored = readSuiteRecord(kName);
    // The repaired value is written back to the file, not just corrected in memory.
    EXPECT_EQ(wordOf(stored, 73), 1);
    EXPECT_EQ(wordOf(stored, 83), 6000);

    for (int32_t mode : {0, 3}) {
        writeSuiteRecord(kName, SettingsRecordWriter().word(73, mode).bytes());
        forgetSuiteRecordCaches();
        EXPECT_EQ(dvk_oem_settings_getPromptMode(), mode);
    }
    oemSettingsSetVCMBase(2);  // lasts for the process only
    EXPECT_EQ(dvk_oem_settings_getVCMBase(), 2);
    forgetSuiteRecordCaches();
    EXPECT_EQ(dvk_oem_settings_getVCMBase(), 0);
}

TEST_F(OemSettingsTest, AFailedWriteKeepsTheOldRecord)
{
    dvk_oem_settings_setSilenceTimeout(6000);
    const std::string before = readSuiteRecord(kName);
    // A directory under the temporary name makes the save fail before the real record is touched.
    // The new value still applies in memory.
    std::filesystem::create_directory(suiteRecordPath("dvk_oem_settings.dat.tmp"));
    dvk_oem_settings_setSilenceTimeout(9000);
    EXPECT_EQ(readSuiteRecord(kName), before);
    EXPECT_EQ(dvk_oem_settings_getSilenceTimeout(), 9000);

    std::filesystem::remove(suiteRecordPath("dvk_oem_settings.dat.tmp"));
    writeSuiteRecord("dvk_oem_settings.dat.tmp", "a leftover of a crash, longer than nothing");
    // Saving one setting writes the whole record, so the 9000 that failed to save earlier reaches
    // the file too.
    dvk_oem_settings_setGPS(0);
    EXPECT_FALSE(std::filesystem::exists(suiteRecordPath("dvk_oem_settings.dat.tmp")));
    forgetSuiteRecordCaches();
    EXPECT_EQ(dvk_oem_settings_getSilenceTimeout(), 9000);
    EXPECT_EQ(dvk_oem_settings_getGPS(), 0);
}

TEST_F(OemSettingsTest, ARecordThatCannotBeReadNowIsNotReplaced)
{
    const std::string user =
        SettingsRecordWriter().word(83, 7000).word(73, 2).word(84, 1).bytes();
    writeSuiteRecord(kName, user);
    {
        DescriptorsRunOut none;
        // The default is returned because the file can't be opened, but it must not count as a
        // change, or a later save would put 5000 over the user's 7000.
        EXPECT_EQ(dvk_oem_settings_getSilenceTimeout(), 5000);
        dvk_oem_settings_setPromptMode(0);
        EXPECT_EQ(dvk_oem_settings_getPromptMode(), 0);
    }
    // Checked after the block, since reading the file needs a free descriptor.
    EXPECT_EQ(readSuiteRecord(kName), user);

    // The next change finds the record readable again: the user's values
    // stay, with this session's changes laid over them.
    dvk_oem_settings_setAudioTipPlayCount(1, 1);
    EXPECT_EQ(dvk_oem_settings_getSilenceTimeout(), 7000);
    EXPECT_EQ(readSuiteRecord(kName),
              SettingsRecordWriter().word(83, 7000).word(73, 0).word(84, 1).word(85, 1).bytes());
}

TEST_F(OemSettingsTest, SomethingElseUnderTheRecordsNameIsLeftAlone)
{
    std::filesystem::create_directories(suiteRecordPath(kName));
    EXPECT_EQ(dvk_oem_settings_getSilenceTimeout(), 5000);
    // With a directory in the way the value can't be stored, so it lives in memory, and no
    // temporary file may stay behind.
    dvk_oem_settings_setSilenceTimeout(6000);
    EXPECT_EQ(dvk_oem_settings_getSilenceTimeout(), 6000);
    EXPECT_TRUE(std::filesystem::is_directory(suiteRecordPath(kName)));
    EXPECT_FALSE(std::filesystem::exists(suiteRecordPath("dvk_oem_settings.dat.tmp")));
    std::filesystem::remove(suiteRecordPath(kName));
}

TEST_F(OemSettingsTest, FixedValues)
{
    int32_t minimum = 0, maximum = 0;
    dvk_oem_settings_getCallExtensionDigitLen(&minimum, &maximum);
    EXPECT_EQ(minimum, 3);
    EXPECT_EQ(maximum, 5);
    EXPECT_EQ(dvk_oem_settings_getMaxRootCommandsPerPage(), 5);
    EXPECT_EQ(dvk_oem_settings_getMaxSelectItemsPerPage(), 5);
    EXPECT_EQ(dvk_oem_settings_getMaxLocationItemsPerPage(), 8);
    EXPECT_EQ(dvk_oem_settings_getEarconVolume(), 2);
    EXPECT_EQ(dvk_oem_settings_getTTSVolume(), 2);
    EXPECT_EQ(dvk_oem_settings_getTTSSpeed(), 100);
    // Room for three digits and the terminator. 12345 keeps its last three digits, and 7 is padded
    // with zeros.
    char digits[4] = "xyz";
    sprint3DigNum(digits, 12345);
    EXPECT_STREQ(digits, "345");
    sprint3DigNum(digits, 7);
    EXPECT_STREQ(digits, "007");
}

} // namespace
