// Choice lists at the sizes a pass fills: building a list from the decoder's
// n-best (10 to 50 choices, 200 to 500 word slots) and inserting a choice
// into a full one.
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_engine.h"
#include "tests/support/scripted_decoder.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

void* systemAlloc(BrevitAllocator*, uint32_t size)
{
    return std::malloc(size);
}

void systemFree(BrevitAllocator*, void* block)
{
    std::free(block);
}

struct ListBench {
    explicit ListBench(const benchmark::State& state)
    {
        record.alloc = &systemAlloc;
        record.free = &systemFree;
        DVKErr_InitErrorStack(&errors);
        DVKMem_SetMemoryAllocator(&record);
        DVKErr_SetErrorStack(&errors);
        params.words[kBrevitParamNBestRecords] = static_cast<uint32_t>(state.range(0));
        params.words[kBrevitParamChoiceWordSlots] = static_cast<uint32_t>(state.range(1));
        gpBrevitGlobalParameters = &params;
        list = BrevitChoiceList_Create();
    }
    ~ListBench()
    {
        BrevitChoiceList_Delete(list);
        gpBrevitGlobalParameters = nullptr;
        DVKErr_SetErrorStack(nullptr);
        DVKMem_SetMemoryAllocator(nullptr);
    }

    // Choices of equal length filling the slots, scores rising.
    void fill()
    {
        const int32_t words = list->wordSlots / list->capacity - 1;
        list->count = 0;
        std::vector<VocId> ids(static_cast<size_t>(words));
        std::vector<uint8_t> bytes(ids.size());
        std::vector<uint32_t> values(ids.size());
        std::vector<uint16_t> shorts(ids.size());
        for (int32_t c = 0; c < list->capacity; ++c) {
            for (int32_t k = 0; k < words; ++k)
                ids[static_cast<size_t>(k)] = 0x80000000u + static_cast<VocId>(c * 7 + k);
            BrevitChoiceList_Insert(nullptr, list, list->count, 100 * c, 0, nullptr, words, ids.data(),
                                    bytes.data(), values.data(), values.data(), bytes.data(), shorts.data(), 0);
        }
    }

    BrevitAllocator record = {};
    DVKErrStack errors;
    BrevitGlobalParameters params = {};
    BrevitChoiceList* list = nullptr;
};

// The end of a pass: the decoder's n-best copied into the list, which is
// normalised (the scripted decoder writes its words and logs the call).
void BM_BuildFromDecoder(benchmark::State& state)
{
    ListBench b(state);
    b.fill();
    ScriptedDecoder script;
    for (int32_t c = 0; c < b.list->count; ++c) {
        int32_t n = 0;
        const VocId* words = nullptr;
        const int32_t slot = BrevitChoiceList_FirstSlot(b.list, c);
        n = BrevitChoiceList_WordRunLength(b.list, slot);
        words = b.list->wordIds + slot;
        script.choices.emplace_back(b.list->scores[c], std::vector<uint32_t>(words, words + n));
    }
    BrevitEngine* e = BrevitPriv_AllocateEngine();
    e->decoder0 = script.create();
    e->decoder0->activeConstraint = 1;
    script.state = kDecoderStateFinishedFast;
    e->currentDecoder = e->decoder0;
    e->choiceLists[0] = b.list;
    e->recognitionStarted = 1;
    e->recognitionMode = 3;
    e->recognizingUtteranceId = 0;
    int32_t count = 0;
    for (auto _ : state) {
        b.list->count = -1;
        script.log.clear();
        BrevitPriv_BuildChoiceList(e, 0, &count);
        benchmark::DoNotOptimize(count);
    }
    state.counters["choices"] = static_cast<double>(count);
    Decoder_Delete(e->decoder0, 0);
    DVKMem_Free(e);
}

// The same list made by inserting its choices one by one.
void BM_BuildByInserting(benchmark::State& state)
{
    ListBench b(state);
    for (auto _ : state) {
        b.fill();
        benchmark::DoNotOptimize(b.list->count);
    }
    state.counters["choices"] = static_cast<double>(b.list->count);
}

// A choice with a new score in the middle of a full list: the worst one goes.
void BM_InsertIntoFullList(benchmark::State& state)
{
    ListBench b(state);
    b.fill();
    // Words never seen before: no twin cuts the insertion short.
    std::vector<VocId> ids = {0x80000001u, 0x80000002u, 0x80000003u};
    std::vector<uint8_t> bytes(ids.size());
    std::vector<uint32_t> values(ids.size());
    std::vector<uint16_t> shorts(ids.size());
    int32_t score = 0;
    for (auto _ : state) {
        score = (score + 37) % (100 * b.list->capacity);
        ids[0] = 0xA0000000u + static_cast<VocId>(state.iterations());
        benchmark::DoNotOptimize(BrevitChoiceList_Insert(nullptr, b.list, 0, score, 0, nullptr, 3, ids.data(),
                                                         bytes.data(), values.data(), values.data(),
                                                         bytes.data(), shorts.data(), 0));
    }
}

} // namespace

BENCHMARK(BM_BuildFromDecoder)->ArgsProduct({{10, 50}, {200, 500}});
BENCHMARK(BM_BuildByInserting)->ArgsProduct({{10, 50}, {200, 500}});
BENCHMARK(BM_InsertIntoFullList)->ArgsProduct({{10, 50}, {200, 500}});
