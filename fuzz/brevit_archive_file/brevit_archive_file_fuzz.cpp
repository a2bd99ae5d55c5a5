// Model sets and user storage are opened from files by path, through the
// archive reader of files rather than of memory images: the input is written
// as a file and read back by every entry point that opens one (the version
// record alone, a model set, a model-set pair, user storage and a storage
// pair), with nothing left allocated afterwards.
#include "core/brevit/api/brevit.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "tests/brevit/api/create/linch_stand_in.h"
#include "tests/support/fuzz_save_path.h"
#include "tests/support/system_engine_context.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = fuzzSavePath(("archive_" + std::to_string(getpid()) + ".bin").c_str());
    if (path.empty() || size > 1 << 20 || !writeFile(path, data, size))
        return 0;
    SystemEngineContext context;
    BrevitAllocator* allocator = DVKMem_GetMemoryAllocator();
    int32_t major = 0, minor = 0, encoding = 0, rate = 0;
    uint32_t property1 = 0, property2 = 0;
    char language[8] = {};
    Brevit_GetBinFileModelSetInfo(path.c_str(), allocator, &major, &minor, sizeof(language), language, &property1,
                                  &property2, &encoding, &rate);
    BrevitEngine* pair = nullptr;
    if (Brevit_CreateFromBinFilePair(path.c_str(), path.c_str(), allocator, &pair) == EBrevit_OK &&
        Brevit_Destroy(pair, nullptr) != EBrevit_OK)
        std::abort();
    BrevitEngine* engine = nullptr;
    if (Brevit_CreateFromBinFile(path.c_str(), allocator, &engine) == EBrevit_OK) {
        // The same bytes as the engine's saved state, one file and a pair.
        Brevit_LoadFromStorage(engine, path.c_str());
        Brevit_LoadFromStoragePair(engine, path.c_str(), path.c_str());
        if (Brevit_Destroy(engine, nullptr) != EBrevit_OK)
            std::abort();
    }
    DVKTempMem_DeleteMemStack();
    if (context.liveBlocks() != 0)
        std::abort();   // something opened was not given back
    return 0;
}
