// The watermark record's write when its getter cannot be made.
#include "oem/dvk_oem_mem.h"
#include "src/QrVoiceCmdServiceApp.h"
#include "src/QrvMetaDbInfo.h"
#include "tests/platform/bus/private_bus.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_root.h"

#include <gtest/gtest.h>

namespace {

const bool kBus = (privateBusForEveryTest(), true);

class MetaDbInfo : public ::testing::Test {
protected:
    void SetUp() override
    {
        WexLogger::configure("*=0");
        ASSERT_EQ(m_app.open(), WexErrNone);
    }
    void TearDown() override
    {
        dvk_oem_mem_failOnceOnThisThread(-1);
        m_app.close();
    }

    TempRoot m_root;
    QrVoiceCmdServiceApp m_app;
    LogCapture log;
};

// The lost write is told, and the next one makes its getter and writes.
TEST_F(MetaDbInfo, AWriteWhoseGetterGetsNoMemoryIsLoggedAndTheNextWriteStoresTheRecord)
{
    QrvMetaDbInfo::setMetaDbInfoWatermark(42);
    // The write runs on "UI", this thread, once the loop runs it.
    QrvMetaDbInfo::writeMetaDbInfoFile();
    dvk_oem_mem_failOnceOnThisThread(0);
    ASSERT_TRUE(runUntil([&] {
        return log.contains("QrvLogUIContacts", WexLogError,
                            "writeMetaDbInfoFile: no memory for the meta-db getter.  Watermark 42 not written");
    }));
    dvk_oem_mem_failOnceOnThisThread(-1);
    EXPECT_FALSE(log.contains("rev watermark = 42"));

    QrvMetaDbInfo::writeMetaDbInfoFile();
    ASSERT_TRUE(runUntil([&] { return log.contains("rev watermark = 42"); }));
    EXPECT_EQ(log.count("meta-db getter missing.  Creating one..."), 2u);
}

} // namespace
