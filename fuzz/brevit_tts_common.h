// What both synthesis fuzz targets do once they have an engine: speak to the
// end, 160 samples a call, under a cap on the calls, and destroy the engine.
#pragma once

#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_create.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_tar.h"

#include <cstdint>
#include <string>

// An engine of the image, or null when the image makes none.
inline BrevitEngine* fuzzEngineOf(const std::string& image)
{
    DVKTar* set = DVKTar_OpenForMemoryMappedRead(static_cast<uint32_t>(image.size()), image.data());
    if (set == nullptr)
        return nullptr;
    BrevitEngine* engine = nullptr;
    if (BrevitPriv_CreateFromArchive(set, DVKMem_GetMemoryAllocator(), &engine) != EBrevit_OK)
        engine = nullptr;
    DVKTar_Close(set);
    return engine;
}

// At most 4,000 calls: 40 s of speech at 16 kHz, far beyond any input here.
inline void fuzzSpeakToTheEnd(BrevitEngine* engine)
{
    int16_t block[160];
    for (int call = 0; call < 4000; ++call) {
        int32_t n = 0, done = 0;
        if (Brevit_ProcessTTSPCM(engine, 160, block, &n, &done) != EBrevit_OK || done)
            break;
    }
    Brevit_StopTTS(engine);
}
