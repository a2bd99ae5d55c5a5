// The recorder over the ALSA capture device "record" ($RECORD_IN).
#include "platform/core/wex_root.h"
#include "src/QrvAlsa.h"
#include "src/QrvLog.h"
#include "src/Recorder.h"
#include "tests/src/service_end_double.h"
#include "tests/support/log_capture.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for one test and puts it back as it was at
// the end: the tests after these in the same process open the devices of
// the configuration they started with.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive this object, as the string
    // literals passed here do.
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        // An empty optional means the variable was unset, as distinct from set to an empty string.
        if (const char* before = ::getenv(name))
            m_before = before;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_before)
            ::setenv(m_name, m_before->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_before;
};

TEST(AlsaRecorder, ReadsTheDeviceAndZerosWhatItLacks)
{
    // 320 samples fill two reads of 160, so the third read finds the input used up.
    const std::vector<int16_t> input = rampSamples(320, 1);
    const std::string path = wexRootPath("/record.raw");
    writeBytes(path, rawBytes(input));
    // Set before the recorder is built, because its constructor already opens the device.
    ScopedEnv recordIn("RECORD_IN", path);
    ServiceEndDouble end;
    AlsaRecorder recorder;
    std::vector<int16_t> all;
    for (int i = 0; i < 3; ++i) {
        // The nonzero filler proves that zeros found later were written by read() and not left
        // over from the buffer.
        std::vector<int16_t> buffer(160, 0x5555);
        Recorder::RecordBufInfo info{buffer.data(), 160};
        EXPECT_EQ(recorder.read(info), 160);
        all.insert(all.end(), buffer.begin(), buffer.end());
    }
    std::vector<int16_t> expected = input;
    // Three reads give 3 * 160 = 480 samples: the 320 of the ramp, then 160 zeros.
    expected.resize(480, 0);
    EXPECT_EQ(all, expected);
    EXPECT_EQ(end.total(), 0);
}

TEST(AlsaRecorder, AReadErrorIsLoggedByName)
{
    ServiceEndDouble end;
    LogCapture logs;
    qrvAlsa().readi = [](snd_pcm_t*, void*, snd_pcm_uframes_t) -> snd_pcm_sframes_t { return -EBUSY; };
    {
        // The inner scope destroys the recorder while the replaced readi is still in place; the
        // table is restored only afterwards.
        AlsaRecorder recorder;
        std::vector<int16_t> buffer(160, 7);
        Recorder::RecordBufInfo info{buffer.data(), 160};
        // A failed read reports 0 samples but still overwrites the whole buffer, here the sevens,
        // with silence.
        EXPECT_EQ(recorder.read(info), 0);
        EXPECT_EQ(buffer, std::vector<int16_t>(160, 0));
    }
    qrvAlsaRestore();
    EXPECT_TRUE(logs.contains("read: EBUSY (-16)"));
}

TEST(AlsaRecorder, WithoutTheDeviceTheSessionCloses)
{
    const std::string conf = wexRootPath("/empty-asound.conf");
    writeBytes(conf, "# no devices\n");
    ScopedEnv alsaConf("ALSA_CONFIG_PATH", conf);
    // Must exist before the recorder, whose constructor already asks for the closing when the open
    // fails.
    ServiceEndDouble end;
    LogCapture logs;
    AlsaRecorder recorder;
    EXPECT_TRUE(logs.contains("snd_pcm_open failed: No such file or directory"));
    EXPECT_EQ(end.closings.load(), 1);
    std::vector<int16_t> buffer(160, 7);
    Recorder::RecordBufInfo info{buffer.data(), 160};
    EXPECT_EQ(recorder.read(info), 0);
}

TEST(AlsaErrors, NameTheCodes)
{
    // Linux errno values, negated as ALSA returns them; -5 stands for a code without a name in the
    // table.
    const std::pair<long, const char*> names[] = {{-32, "EPIPE"}, {-86, "ESTRPIPE"}, {-77, "EBADFD"},
                                                  {-16, "EBUSY"}, {-11, "EAGAIN"},   {-5, "UNKNOWN ERROR"}};
    for (const auto& [code, name] : names)
        EXPECT_STREQ(qrvAlsaErrName(code), name) << code;
}

} // namespace
