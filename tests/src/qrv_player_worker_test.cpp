// The playback worker over the desktop's ALSA device "voicedial", which
// writes what is played into $VOICEDIAL_OUT.
#include "oem/dvk_oem_mem.h"
#include "platform/core/wex_root.h"
#include "src/QrVoiceCmdServiceApp.h"
#include "src/QrvAlsa.h"
#include "src/QrvFileSystem.h"
#include "src/QrvLog.h"
#include "src/QrvPlayerWorkerThread.h"
#include "tests/support/vr_thread.h"
#include "tests/src/service_end_double.h"
#include "tests/support/log_capture.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

namespace {

// The buffers a playback plays: each callback hands out the next one (a
// block of dvk_oem_mem_alloc, as the worker frees the last), then 0 frames.
struct Script {
    std::vector<std::vector<int16_t>> buffers;
    size_t next = 0;
    int callbacks = 0;
    int dones = 0;
    bool allOnStarter = true;
    workqueue* starter = nullptr;
};
Script s_script;
std::atomic<bool> s_asked{false};  // read on "pworker"

void giveBuffer(QrvPlayerBufInfo* info)
{
    s_asked = true;
    ++s_script.callbacks;
    s_script.allOnStarter = s_script.allOnStarter && workqueue_self() == s_script.starter;
    dvk_oem_mem_free(info->pcmData);
    info->pcmData = nullptr;
    info->numFrames = 0;
    if (s_script.next == s_script.buffers.size())
        return;
    const std::vector<int16_t>& buffer = s_script.buffers[s_script.next++];
    info->pcmData = static_cast<int16_t*>(dvk_oem_mem_alloc(buffer.size() * sizeof(int16_t)));
    std::memcpy(info->pcmData, buffer.data(), buffer.size() * sizeof(int16_t));
    info->numFrames = static_cast<int32_t>(buffer.size());
}

void playbackDone(void*)
{
    ++s_script.dones;
    s_script.allOnStarter = s_script.allOnStarter && workqueue_self() == s_script.starter;
}

// The devices' configuration the process was started with: a test run
// before these in the same process may have pointed ALSA elsewhere.
const std::string s_startAlsaConf = [] {
    const char* conf = ::getenv("ALSA_CONFIG_PATH");
    return std::string(conf != nullptr ? conf : "");
}();

void setAlsaConf(const std::string& conf)
{
    if (conf.empty())
        ::unsetenv("ALSA_CONFIG_PATH");
    else
        ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
}

class PlayerWorker : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureWorkQueues();
        s_script = Script{};
        s_asked = false;
        s_script.starter = workqueue_self();
        ::setenv("VOICEDIAL_OUT", out.c_str(), 1);
        QrvLog::multiThread::qrvLogPlayer().setLevel(WexLogDebug);
        QrvLog::VRthread::qrvLogPlayer.setLevel(WexLogDebug);
        const char* conf = ::getenv("ALSA_CONFIG_PATH");
        alsaConf = conf != nullptr ? conf : "";
        setAlsaConf(s_startAlsaConf);
        // The data directory lives as long as the process: dumps an earlier
        // test (or an earlier repetition) wrote must not count as this one's.
        for (const std::string& name : dumpNames())
            std::filesystem::remove(QrvFileSystem::makeFullPathname1(name.c_str()));
    }
    void TearDown() override
    {
        qrvAlsaRestore();
        // A test that hides the devices must not hide them from the next.
        setAlsaConf(alsaConf);
    }

    // Plays the buffers from this thread ("UI") and waits for the end.
    void play(std::vector<std::vector<int16_t>> buffers)
    {
        s_script.buffers = std::move(buffers);
        s_script.next = 0;
        const int before = s_script.dones;
        QrvPlayerWorkerThreadStart(giveBuffer, playbackDone);
        ASSERT_TRUE(waitFor([&] { return s_script.dones == before + 1; }));
    }

    // The playback dumps in the data directory, in the order they were
    // numbered (the number goes on from wherever the process left it, and
    // after "999" comes "000").
    static std::vector<std::string> dumpNames()
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(QrvFileSystem::makeFullPathname1(""), error)) {
            const std::string name = entry.path().filename().string();
            if (name.size() == 17 && name.compare(3, std::string::npos, "PlayWorker.pcm") == 0)
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        // Rotated so that a run across the wrap reads in its numbering.
        for (size_t i = 1; i < names.size(); ++i) {
            if (std::stoi(names[i - 1].substr(0, 3)) + 1 != std::stoi(names[i].substr(0, 3))) {
                std::rotate(names.begin(), names.begin() + static_cast<long>(i), names.end());
                break;
            }
        }
        return names;
    }

    void makeDataDirectory() { g_mkdir_with_parents(QrvFileSystem::makeFullPathname1("").c_str(), 0700); }

    const std::string out = wexRootPath("/voicedial.raw");
    std::string alsaConf;
    LogCapture logs;
};

std::vector<std::vector<int16_t>> ramps(int count)
{
    std::vector<std::vector<int16_t>> buffers;
    for (int i = 0; i < count; ++i)
        buffers.push_back(rampSamples(800, i * 1000));
    return buffers;
}

std::vector<int16_t> joined(const std::vector<std::vector<int16_t>>& buffers)
{
    std::vector<int16_t> all;
    for (const auto& b : buffers)
        all.insert(all.end(), b.begin(), b.end());
    return all;
}

TEST_F(PlayerWorker, PlaysEveryBufferIntoTheDevice)
{
    play(ramps(3));
    EXPECT_EQ(readSamples(out), joined(ramps(3)));
    EXPECT_EQ(s_script.callbacks, 4);
    EXPECT_TRUE(s_script.allOnStarter);
    EXPECT_TRUE(logs.contains("defaults: threshold=1920 bufferSize=1920 periodSize=480"));
    EXPECT_TRUE(logs.contains("frames written=800  frames left: "));
    EXPECT_TRUE(logs.contains("numPlayed=2400"));
}

// The first buffer is filled while the worker thread starts and opens the
// device, not after: the opening here goes on only once it has been asked
// for (or after a guard that only a failing test reaches).
TEST_F(PlayerWorker, TheFirstBufferIsAskedForWhileTheDeviceOpens)
{
    static std::atomic<bool> askedFirst{false};
    askedFirst = false;
    qrvAlsa().open = [](snd_pcm_t** pcm, const char* name, snd_pcm_stream_t stream, int mode) {
        // On "pworker": waits without pumping "UI", which the test pumps.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!s_asked && std::chrono::steady_clock::now() < guard)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        askedFirst = s_asked.load();
        return snd_pcm_open(pcm, name, stream, mode);
    };
    play(ramps(2));
    EXPECT_TRUE(askedFirst);
    EXPECT_EQ(readSamples(out), joined(ramps(2)));
    EXPECT_EQ(s_script.callbacks, 3);
    EXPECT_TRUE(s_script.allOnStarter);
}

// Every playback is written by the one "pworker" thread the first made:
// none waits for a new thread to be scheduled.
std::atomic<long> s_drainThread{0};

TEST_F(PlayerWorker, PlaybacksShareOneWorkerThread)
{
    qrvAlsa().drain = [](snd_pcm_t* pcm) {
        s_drainThread = ::syscall(SYS_gettid);
        return snd_pcm_drain(pcm);
    };
    play(ramps(1));
    const long first = s_drainThread.load();
    play(ramps(2));
    EXPECT_NE(first, 0);
    EXPECT_EQ(s_drainThread.load(), first);
    EXPECT_EQ(readSamples(out), joined(ramps(2)));
    EXPECT_EQ(s_script.dones, 2);
}

TEST_F(PlayerWorker, AnEmptyFirstBufferEndsThePlaybackAtOnce)
{
    play({});
    EXPECT_EQ(s_script.callbacks, 1);
    EXPECT_EQ(s_script.dones, 1);
    EXPECT_TRUE(readSamples(out).empty());
    EXPECT_TRUE(logs.contains("<- QrvPlayerWorkerThreadMainCloseChannel"));
}

TEST_F(PlayerWorker, DumpsEachPlaybackAtTraceLevel)
{
    makeDataDirectory();
    QrvLog::VRthread::qrvLogPlayer.setLevel(WexLogTrace);
    QrvLog::multiThread::qrvLogPlayer().setLevel(WexLogTrace);
    play(ramps(1));
    play(ramps(2));
    const std::vector<std::string> names = dumpNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ((std::stoi(names[0].substr(0, 3)) + 1) % 1000, std::stoi(names[1].substr(0, 3)));
    EXPECT_EQ(readSamples(QrvFileSystem::makeFullPathname1(names[0].c_str())), joined(ramps(1)));
    EXPECT_EQ(readSamples(QrvFileSystem::makeFullPathname1(names[1].c_str())), joined(ramps(2)));
    EXPECT_TRUE(logs.contains("dumpSndBuf: setup "));
    EXPECT_TRUE(logs.contains("dumpSndBuf: status "));
}

TEST_F(PlayerWorker, DumpsNothingAboveTraceLevel)
{
    makeDataDirectory();
    play(ramps(2));
    EXPECT_TRUE(dumpNames().empty());
    EXPECT_FALSE(logs.contains("dumpSndBuf"));
}

TEST_F(PlayerWorker, AnUnderrunIsRecoveredAndCounted)
{
    static int writes;
    static int recoveries;
    writes = 0;
    recoveries = 0;
    qrvAlsa().writei = [](snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t frames) -> snd_pcm_sframes_t {
        if (++writes == 2)
            return -EPIPE;
        return snd_pcm_writei(pcm, buffer, frames);
    };
    qrvAlsa().recover = [](snd_pcm_t* pcm, int err, int silent) {
        ++recoveries;
        return snd_pcm_recover(pcm, err, silent);
    };
    play(ramps(3));
    EXPECT_TRUE(logs.contains("QrvPlayerWorkerThreadMainPlayBuf: writei error EPIPE (-32)"));
    EXPECT_EQ(recoveries, 1);
    EXPECT_TRUE(logs.contains("numPlayed=2400"));
    std::vector<int16_t> expected = joined(ramps(3));
    expected.erase(expected.begin() + 800, expected.begin() + 1600); // not written again
    EXPECT_EQ(readSamples(out), expected);
}

TEST_F(PlayerWorker, AFailingDrainStartsTheShutDown)
{
    ServiceEndDouble end;
    QrVoiceCmdServiceApp::s_exitFailure = false;
    qrvAlsa().drain = [](snd_pcm_t*) { return -EIO; };
    play(ramps(1));
    EXPECT_TRUE(logs.contains("failure draining sound device: "));
    EXPECT_TRUE(waitFor([&] { return end.shutdowns.load() == 1; }));
    // A device that failed is no success to report.
    EXPECT_TRUE(QrVoiceCmdServiceApp::s_exitFailure);
    QrVoiceCmdServiceApp::s_exitFailure = false;
}

TEST_F(PlayerWorker, WithoutTheDeviceTheServiceShutsDown)
{
    const std::string conf = wexRootPath("/empty-asound.conf");
    writeBytes(conf, "# no devices\n");
    ::setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    ServiceEndDouble end;
    QrVoiceCmdServiceApp::s_exitFailure = false;
    play(ramps(1));
    EXPECT_TRUE(logs.contains("snd_pcm_open failed: No such file or directory.  device=voicedial"));
    // The first buffer was asked for ahead; nothing more, and it is dropped.
    EXPECT_LE(s_script.callbacks, 1);
    EXPECT_EQ(s_script.dones, 1);
    EXPECT_TRUE(waitFor([&] { return end.shutdowns.load() == 1; }));
    EXPECT_TRUE(QrVoiceCmdServiceApp::s_exitFailure);
    QrVoiceCmdServiceApp::s_exitFailure = false;
}

} // namespace
