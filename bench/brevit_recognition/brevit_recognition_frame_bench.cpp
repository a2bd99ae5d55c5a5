// Brevit_ProcessFrame on an engine of the generator's model set whose
// command decoder answers every frame at once (the engine's own cost of a
// frame step): one queued frame taken per call.
#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_create.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/whole_voc_constraint.h"
#include "tests/brevit/api/create/linch_stand_in.h"
#include "tests/support/model_set_writer.h"
#include "tests/support/scripted_decoder.h"
#include "tests/support/system_engine_context.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

BrevitEngine* makeEngine()
{
    static const std::string image = [] {
        SystemEngineContext context;
        const model_set::ModelSetSpec spec;
        return model_set::image(spec);
    }();
    DVKTar* set = DVKTar_OpenForMemoryMappedRead(static_cast<uint32_t>(image.size()), image.data());
    BrevitEngine* engine = nullptr;
    if (BrevitPriv_CreateFromArchive(set, DVKMem_GetMemoryAllocator(), &engine) != EBrevit_OK)
        std::abort();
    DVKTar_Close(set);
    return engine;
}

void BM_ProcessFrame(benchmark::State& state)
{
    SystemEngineContext context;
    BrevitEngine* engine = makeEngine();
    // Only the state slot and the set-up slots: the frame slot is empty, so
    // the decoder takes a frame without work and stays running.
    ScriptedDecoder script;
    const uint64_t slots = (uint64_t{1} << 4) | (uint64_t{1} << 6) | (uint64_t{1} << 8);
    Decoder_Delete(engine->decoder1, 0);
    engine->decoder1 = script.create(slots);
    Constraint* whole = WholeVocConstraint_Create(engine->vocabulary, 0);
    const int32_t constraint = ConstraintManager_AddConstraint(engine->constraintManager, whole, 0);
    uint32_t id = 0;
    if (Brevit_StartListening(engine, &id) != EBrevit_OK ||
        Brevit_StartRecognizing(engine, id, 3, 0, nullptr, 1, &constraint) != EBrevit_OK)
        std::abort();
    BrevitFrameQueue& q = engine->audioInput.queue;
    for (auto _ : state) {
        q.writeIndex = (q.writeIndex + 1) % q.capacity;
        int32_t status = 0;
        if (Brevit_ProcessFrame(engine, &status) != EBrevit_OK || status == 0 || status == 1)
            std::abort();
    }
    Brevit_Destroy(engine, nullptr);
    linChLog() = LinChLog{};
}
BENCHMARK(BM_ProcessFrame);

} // namespace
