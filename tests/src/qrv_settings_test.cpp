/*
 * Exercises the process-wide settings through their static getters and setters: the values before
 * any set, the errors logged for reading too early, the copying of what is passed in, and the
 * niceness change that comes with leaving background processing. The niceness tests accept two
 * outcomes, since lowering it needs a permission the test process may not have.
 */
#include "src/QrvSettings.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Each test runs in a process of its own, so every case sees the start values.

TEST(Settings, StartValues)
{
    LogCapture capture;
    EXPECT_TRUE(QrvSettings::getBackgroundProcessingFlag());
    EXPECT_FALSE(QrvSettings::getDialingOutFlag());
    EXPECT_TRUE(QrvSettings::getLastOutgoingCall().name.empty());
    EXPECT_TRUE(QrvSettings::getLastOutgoingCall().addr.empty());
    EXPECT_TRUE(QrvSettings::getLastOutgoingCall().personAddressType.empty());
    // None of the reads above may log, unlike reading the audio source or board type before it is
    // set.
    EXPECT_EQ(capture.lines().size(), 0u);
}

TEST(Settings, AudioSourceTypeReadBeforeSetIsZeroAndLogged)
{
    LogCapture capture;
    EXPECT_EQ(QrvSettings::getAudioSourceType(), QrvSettings::AUDIO_SOURCE_NONE);
    EXPECT_TRUE(capture.contains("QrvLogUI", WexLogError, "Audio source checked before it was set"));

    QrvSettings::setAudioSourceType(QrvSettings::AUDIO_SOURCE_BLUETOOTH);
    EXPECT_EQ(QrvSettings::getAudioSourceType(), QrvSettings::AUDIO_SOURCE_BLUETOOTH);
    QrvSettings::setAudioSourceType(QrvSettings::AUDIO_SOURCE_NONE);
    EXPECT_EQ(QrvSettings::getAudioSourceType(), QrvSettings::AUDIO_SOURCE_NONE);
    // Still one: the last read returned the same value as the unset one but logged nothing,
    // because the value had been set explicitly.
    EXPECT_EQ(capture.count("Audio source checked before it was set"), 1u);
}

TEST(Settings, BoardTypeReadBeforeSetIsEmptyAndLogged)
{
    LogCapture capture;
    EXPECT_TRUE(QrvSettings::getBoardType().empty());
    EXPECT_TRUE(capture.contains("QrvLogUI", WexLogError, "attempt to get board type before setting it"));

    char board[] = "castle";
    QrvSettings::setBoardType(board);
    board[0] = 'X';  // the setting keeps its own copy
    EXPECT_EQ(QrvSettings::getBoardType().str(), "castle");
    QrvSettings::setBoardType(nullptr);
    EXPECT_TRUE(QrvSettings::getBoardType().empty());
    // Setting null gives an empty board type, yet reading it adds no second error.
    EXPECT_EQ(capture.count("attempt to get board type before setting it"), 1u);
}

TEST(Settings, LastOutgoingCallIsCopied)
{
    QrvSettings::OutgoingCall call{"Ann Lee", "5551234", "MOBILE"};
    QrvSettings::setLastOutgoingCall(call);
    call.addr = "0";
    const QrvSettings::OutgoingCall& stored = QrvSettings::getLastOutgoingCall();
    EXPECT_EQ(stored.name.str(), "Ann Lee");
    EXPECT_EQ(stored.addr.str(), "5551234");
    EXPECT_EQ(stored.personAddressType.str(), "MOBILE");
}

TEST(Settings, DialingOutFlag)
{
    QrvSettings::setDialingOutFlag();
    EXPECT_TRUE(QrvSettings::getDialingOutFlag());
}

TEST(Settings, ForegroundLowersNicenessByTwo)
{
    // nice() returns the resulting niceness, so -1 can be a valid answer; only errno, cleared
    // beforehand, tells a failure apart. An increment of 0 just reads the value.
    errno = 0;
    const int before = nice(0);
    ASSERT_EQ(errno, 0);
    LogCapture capture;
    QrvSettings::setBackgroundProcessingFlag(false);
    EXPECT_FALSE(QrvSettings::getBackgroundProcessingFlag());
    errno = 0;
    const int after = nice(0);
    if (capture.contains("Unable to decrease nice value")) {
        // Not permitted here: the failure is logged and nothing else changes.
        EXPECT_EQ(after, before);
        EXPECT_TRUE(capture.contains("QrvLogUI", WexLogWarning, "setBackgroundProcessingFlag: Unable to decrease nice value"));
    } else {
        // From a niceness of 0, for example, this expects -2.
        EXPECT_EQ(after, before - 2);
    }
}

// The whole process, not the calling thread alone: a thread that runs
// already (as "VR" does when a session starts) is lowered as well.
TEST(Settings, ForegroundLowersTheOtherThreadsToo)
{
    // Guards tid and done, which both threads use; the condition variable signals a change of
    // either.
    std::mutex mutex;
    std::condition_variable changed;
    long tid = 0;
    bool done = false;
    std::thread other([&] {
        std::unique_lock<std::mutex> lock(mutex);
        tid = ::syscall(SYS_gettid);
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a thread that published its id before this wait began.
        changed.wait(lock, [&] { return tid != 0; });
    }
    errno = 0;
    // On Linux niceness belongs to each thread, and PRIO_PROCESS accepts a thread id, so this
    // reads the other thread's value alone.
    const int before = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    ASSERT_EQ(errno, 0);
    const int selfBefore = nice(0);
    LogCapture capture;
    QrvSettings::setBackgroundProcessingFlag(false);
    // This thread's own change shows whether lowering was permitted, which decides what the other
    // thread should have.
    const bool lowered = nice(0) == selfBefore - 2;
    errno = 0;
    // Read while the other thread is still parked, as its id is valid only until it ends.
    const int after = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    changed.notify_all();
    other.join();
    ASSERT_EQ(errno, 0);
    EXPECT_EQ(after, lowered ? before - 2 : before);
}

} // namespace
