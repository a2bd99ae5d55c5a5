// One playback through the playback worker, from "VR" as the suite plays:
// the worker thread woken (made by the first playback), the "voicedial"
// device opened, each 100 ms buffer asked for on "VR" and written on
// "pworker", drained and closed. The desktop's device plays into
// $VOICEDIAL_OUT at once, so the time is the worker's own; the second
// argument puts that file on the build's disk instead of /dev/null, as the
// demo's root once did: every opening truncates it.
#include "oem/dvk_oem_mem.h"
#include "src/QrvLog.h"
#include "src/QrvPlayerWorkerThread.h"
#include "src/QrvSemaphore.h"
#include "src/QrvWorkQueues.h"
#include "bench/support/bench_root.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

struct Playback {
    int buffersLeft = 0;
    QrvSemaphore done;
};
Playback s_playback;

void giveBuffer(QrvPlayerBufInfo* info)
{
    dvk_oem_mem_free(info->pcmData);
    info->pcmData = nullptr;
    info->numFrames = 0;
    if (s_playback.buffersLeft == 0)
        return;
    --s_playback.buffersLeft;
    info->pcmData = static_cast<int16_t*>(dvk_oem_mem_alloc(800 * sizeof(int16_t)));
    for (int i = 0; i < 800; ++i)
        info->pcmData[i] = static_cast<int16_t>((i % 80) * 100 - 4000);
    info->numFrames = 800;
}

void playbackDone(void*)
{
    s_playback.done.signal();
}

void startOnVr(void*)
{
    QrvPlayerWorkerThreadStart(giveBuffer, playbackDone);
}

// Arguments: buffers of 100 ms; 0 plays into /dev/null, 1 into a file.
void BM_Playback(benchmark::State& state)
{
    ::setenv("ALSA_CONFIG_PATH", TEST_ASOUND_CONF, 0);
    const std::string out = state.range(1) != 0 ? benchRoot() + "/voicedial.raw" : "/dev/null";
    ::setenv("VOICEDIAL_OUT", out.c_str(), 1);
    static const bool queues = (QrvWorkQueuesInit(), true);
    (void)queues;
    // Each playback's info lines would be most of the output.
    QrvLog::multiThread::qrvLogPlayer().setLevel(WexLogWarning);
    for (auto _ : state) {
        s_playback.buffersLeft = static_cast<int>(state.range(0));
        QrvExecuteInVrThread(startOnVr, nullptr, QRV_THREAD_ALWAYS_POST);
        s_playback.done.wait();
    }
}
BENCHMARK(BM_Playback)->Args({0, 0})->Args({12, 0})->Args({0, 1})->Args({12, 1})->UseRealTime();

} // namespace
