// The porting layer's audio reads two kinds of raw sample files from the
// device: the opening chirp ("upchirp.bin"), played in place of a prompt
// that carries the chirp's marker frame, and the test recordings
// ("test001/NNN_Recording.pcm"), heard in place of the microphone. The
// first input byte picks which the rest becomes. Whatever the file holds,
// exactly its whole samples are played or heard, in order, and a recording
// goes on with silence after its file.
#include "fuzz/fuzz_main_loop.h"
#include "fuzz/fuzz_root.h"
#include "oem/QrvRecorder.h"
#include "oem/dvk_oem_audio.h"
#include "platform/core/wex_logger.h"
#include "platform/core/wex_root.h"
#include "src/QrvAudioDumper.h"
#include "src/QrvFileSystem.h"
#include "src/QrvWorkQueues.h"
#include "src/workqueue.h"

#include <glib.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The chirp's marker: an AMR 12.2 frame that decodes to this frame's
// pattern of -8s.
const uint8_t kMarkerFrame[] = {0x34, 0x40, 0xb8, 0x5a, 0x1f, 0x80, 0x21, 0xc0, 0x38, 0x38, 0x80, 0x80, 0x59, 0xb0,
                                0x7a, 0xca, 0x7c, 0xa0, 0x14, 0x05, 0x21, 0x7f, 0x20, 0x75, 0xe3, 0xc7, 0x97};
// A recording's file is heard in real time, 20 ms a buffer of 160 samples.
// A file just past three buffers (and a stray byte) ends in a buffer of its
// own and runs the capture to its fifth buffer, where the level is first
// reported; a longer file only takes longer.
constexpr size_t kBufferSamples = 160;
constexpr size_t kMaxRecordingBytes = 2 * (3 * kBufferSamples + 1) + 1;

std::atomic<int> s_markers{0};
std::atomic<int> s_playbacksDone{0};
std::mutex s_heardMutex;
std::vector<int16_t> s_heard;
unsigned s_recordings = 0;  // the porting layer numbers its recordings from 0

void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        std::abort();
}

std::vector<int16_t> samplesOf(const uint8_t* data, size_t size)
{
    std::vector<int16_t> samples(size / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), data, samples.size() * 2);
    return samples;
}

void runOnVr(std::function<void()> step)
{
    struct Call {
        std::function<void()> step;
        std::atomic<bool> done{false};
    } call{std::move(step), {}};
    workqueue_add(
        dvkWorkQueue.load(),
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            c->step();
            c->done = true;
            return G_SOURCE_REMOVE;
        },
        &call, 0);
    pumpUntil([&] { return call.done.load(); });
}

void prepare()
{
    static const bool ready = [] {
        useFuzzRoot();
        setenv("ALSA_CONFIG_PATH", TEST_ASOUND_CONF, 1);
        setenv("VOICEDIAL_OUT", wexRootPath("/voicedial.raw").c_str(), 1);
        unsetenv("MERROWIND_CAPTURE_WAV");
        unsetenv("RECORD_IN");  // the microphone hears zeros
        std::filesystem::create_directories(wexRootPath("/tmp"));
        WexLogger::configure(getenv("FUZZ_LOG") ? getenv("FUZZ_LOG") : "*=9");
        QrvWorkQueuesInit();
        return true;
    }();
    (void)ready;
}

std::vector<int16_t> readSamples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return samplesOf(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The marker frame, then no more frames: the chirp plays whole and the
// prompt ends.
void markerPrompt(int16_t*, uint8_t* vocoded, int32_t*, int32_t* frameLength, void*)
{
    *frameLength = 0;
    if (s_markers.exchange(1) == 0) {
        std::memcpy(vocoded, kMarkerFrame, sizeof kMarkerFrame);
        *frameLength = sizeof kMarkerFrame;
    }
}

void playChirp(const uint8_t* data, size_t size)
{
    writeFile(QrvFileSystem::makeFullPathname0("upchirp.bin"), data, size);
    // Each playback opens "voicedial" afresh, and so its file.
    const std::string out = wexRootPath("/voicedial.raw");
    std::filesystem::remove(out);
    s_markers = 0;
    const int done = s_playbacksDone.load();
    runOnVr([] {
        dvk_oem_audio_startPlayback(0, 2, 1, markerPrompt, [](void*) { ++s_playbacksDone; }, nullptr);
    });
    pumpUntil([&] { return s_playbacksDone.load() > done; });
    runOnVr([] {});
    if (readSamples(out) != samplesOf(data, size))
        std::abort();
}

void hear(int16_t* pcm, uint8_t*, int32_t* samples, int32_t*, void*)
{
    std::lock_guard<std::mutex> lock(s_heardMutex);
    s_heard.insert(s_heard.end(), pcm, pcm + *samples);
}

size_t heardSoFar()
{
    std::lock_guard<std::mutex> lock(s_heardMutex);
    return s_heard.size();
}

void record(const uint8_t* data, size_t size)
{
    size = std::min(size, kMaxRecordingBytes);
    const std::string name = "test001/" + QrvAudioDumper::fileName(s_recordings++, "Recording.pcm");
    const std::string path = QrvFileSystem::makeFullPathname1(name.c_str());
    writeFile(path, data, size);
    {
        std::lock_guard<std::mutex> lock(s_heardMutex);
        s_heard.clear();
    }
    const std::vector<int16_t> expected = samplesOf(data, size);
    // Silence for the rest of the file's last buffer and a whole one after.
    const size_t wanted = (expected.size() + kBufferSamples - 1) / kBufferSamples * kBufferSamples + kBufferSamples;
    runOnVr([] { dvk_oem_audio_startRecording(0, 0, 9, hear, nullptr); });
    pumpUntil([&] { return heardSoFar() >= wanted; });
    runOnVr([] { dvk_oem_audio_stopRecording(nullptr); });
    pumpUntil([] { return !QrvRecorderIsRunning(); });
    runOnVr([] {});
    // Each recording reads a file of its own number: a long run leaves none.
    std::filesystem::remove(path);
    std::lock_guard<std::mutex> lock(s_heardMutex);
    if (!std::equal(expected.begin(), expected.end(), s_heard.begin()))
        std::abort();
    for (size_t i = expected.size(); i < wanted; ++i)
        if (s_heard[i] != 0)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    prepare();
    if (data[0] % 2 == 0)
        playChirp(data + 1, size - 1);
    else
        record(data + 1, size - 1);
    return 0;
}
