// The user's saved state ("bmd1" vocabulary, classes, constraints, adapted
// parameters) is read back at every session start over the shipped English
// set. The first input byte picks how it is read, as the recogniser wrapper
// would: the vocabulary half of a pair, the models half, or one whole
// store; the rest is the file. A store the engine accepts must then save
// and read back into a fresh engine with equal checksums, and carry a
// recognition pass over each of its constraints without asking for
// unbounded memory; every engine is destroyed with nothing left allocated.
//
// Making an engine from the set is nearly all the time an input takes. A
// vocabulary half refused part-way keeps what it read so far (a refused
// models half is put back, which is checked here), so the engine is kept
// for the next input only when a refused load left its blocks and
// checksums as they were fresh, and made again otherwise.
#include "core/brevit/api/brevit.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "tests/support/fuzz_save_path.h"
#include "tests/support/system_engine_context.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

std::string scratch(const char* name)
{
    return fuzzSavePath((std::string(name) + "_" + std::to_string(getpid()) + ".dvk").c_str());
}

BrevitEngine* freshEngine()
{
    BrevitEngine* engine = nullptr;
    if (Brevit_CreateFromBinFile(USER_STATE_MODEL_SET, DVKMem_GetMemoryAllocator(), &engine) != EBrevit_OK)
        std::abort();   // the committed set always makes an engine
    return engine;
}

// Reads the store the way `how` says: 0 the vocabulary half, 1 the models
// half, 2 a whole store.
EBrevit load(BrevitEngine* engine, int how, const std::string& path)
{
    switch (how) {
    case 0:
        return Brevit_LoadFromStoragePair(engine, nullptr, path.c_str());
    case 1:
        return Brevit_LoadFromStoragePair(engine, path.c_str(), nullptr);
    default:
        return Brevit_LoadFromStorage(engine, path.c_str());
    }
}

// The checksums of what a store holds (flag 0: not the front end's working
// buffers, which a store never carries).
std::vector<uint32_t> checksums(BrevitEngine* engine)
{
    const uint32_t* crcs = nullptr;
    int32_t count = 0;
    if (Brevit_ComputeCRCArray(engine, 0, &crcs, &count) != EBrevit_OK || crcs == nullptr)
        return {};
    return std::vector<uint32_t>(crcs, crcs + count);
}

// A second and a half of a voiced, moving sound between stretches of
// quiet: enough for the end-pointer to find speech and the search to end
// words, the same for every input.
const std::vector<int16_t>& utterance()
{
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> out(8000 * 3 / 2, 0);
        uint32_t noise = 12345;
        for (size_t i = 0; i < out.size(); ++i) {
            noise = noise * 1103515245u + 12345u;
            double v = static_cast<double>(static_cast<int32_t>(noise >> 16) % 64 - 32);
            if (i >= 2400 && i < 9600) {
                const double t = static_cast<double>(i) / 8000.0;
                const double formant = 500.0 + 1500.0 * (t - 0.3);
                for (int h = 1; h <= 25; ++h) {
                    const double f = 120.0 * h;
                    v += 3000.0 / (1.0 + std::fabs(f - formant) / 150.0) * std::sin(2.0 * M_PI * f * t);
                }
            }
            out[i] = static_cast<int16_t>(std::max(-32000.0, std::min(32000.0, v)));
        }
        return out;
    }();
    return samples;
}

void recognize(BrevitEngine* engine, int32_t constraint)
{
    uint32_t id = 0;
    if (Brevit_StartListening(engine, &id) != EBrevit_OK)
        return;
    const VocId noContext[1] = {0xFFFFFFFFu};
    EBrevit result = Brevit_StartRecognizing(engine, id, 3, 1, noContext, 1, &constraint);
    if (result == EBrevit_MemoryError)
        std::abort();   // what a store sizes must be bounded at load
    if (result != EBrevit_OK) {
        Brevit_StopListening(engine);
        return;
    }
    const std::vector<int16_t>& samples = utterance();
    int32_t step = 2;
    for (size_t at = 0; at < samples.size(); at += 160) {
        int32_t status = 0;
        if (Brevit_PutWaveSamples(engine, &samples[at], 160, &status) != EBrevit_OK)
            break;
        for (step = 2; step == 2;)
            if (Brevit_ProcessFrame(engine, &step) != EBrevit_OK)
                step = -1;
        if (status == 2 || step != 0)
            break;
    }
    Brevit_StopListening(engine);
    for (step = 2; step == 2 || step == 3;)
        if (Brevit_ProcessFrame(engine, &step) != EBrevit_OK)
            break;
    result = Brevit_StopRecognizing(engine, 0);
    if (result == EBrevit_MemoryError)
        std::abort();
    int32_t count = 0, confidence = 0;
    if (result != EBrevit_OK || Brevit_PrepareChoiceList(engine, &count, &confidence) != EBrevit_OK)
        return;
    for (int32_t c = 0; c < count && c < 8; ++c) {
        VocId ids[65];
        int32_t words = 0, score = 0, other = 0;
        if (Brevit_GetChoiceAndScore(engine, c, 64, 0, ids, &words, &score, &other) == EBrevit_MemoryError)
            std::abort();
    }
}

void destroy(BrevitEngine* engine)
{
    if (Brevit_Destroy(engine, nullptr) != EBrevit_OK)
        std::abort();   // a broken engine must still be given back
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string input = scratch("state");
    static const std::string savedA = scratch("saved_a");
    static const std::string savedB = scratch("saved_b");
    static SystemEngineContext context;
    static BrevitEngine* engine = nullptr;
    static uint32_t freshBlocks = 0;
    static std::vector<uint32_t> fresh;
    if (size < 1 || size > (1u << 20) || input.empty() || !writeFile(input, data + 1, size - 1))
        return 0;
    const int how = data[0] % 3;
    if (engine == nullptr) {
        engine = freshEngine();
        freshBlocks = context.liveBlocks();
        fresh = checksums(engine);
    }
    if (load(engine, how, input) == EBrevit_OK) {
        const std::vector<uint32_t> loaded = checksums(engine);
        if (Brevit_SaveToStoragePair(engine, savedA.c_str(), savedB.c_str()) != EBrevit_OK)
            std::abort();   // what was accepted can be kept
        BrevitEngine* again = freshEngine();
        if (Brevit_LoadFromStoragePair(again, savedA.c_str(), savedB.c_str()) != EBrevit_OK ||
            checksums(again) != loaded)
            std::abort();   // and read back as it was
        destroy(again);
        for (int32_t index = 0; index < 4; ++index) {
            const char* name = nullptr;
            if (Brevit_GetConstraintName(engine, index, &name) != EBrevit_OK)
                break;
            recognize(engine, index);
        }
    } else if (context.liveBlocks() == freshBlocks && checksums(engine) == fresh) {
        return 0;   // refused before it changed anything: the engine serves the next input
    } else if (how == 1 && checksums(engine) != fresh) {
        std::abort();   // a refused models half is put back whole
    }
    destroy(engine);
    engine = nullptr;
    DVKTempMem_DeleteMemStack();
    if (context.liveBlocks() != 0)
        std::abort();   // something loaded was not given back
    return 0;
}
