// Brevit_RerecognizeChoiceList as the service calls it after a pass: the
// utterance just heard (3 s of tones, kept in the frame queue) decoded again
// by the linear-chain decoder, restricted to the choices of the list (1 or
// 10 word sequences of the toy recogniser's three words), then mapped back,
// re-sorted and its temporary class and constraint taken away. The list is
// put back before each call.
#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_create.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_recognition.h"
#include "core/brevit/frontend/utterance.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "tests/brevit/api/create/linch_stand_in.h"
#include "tests/support/linear_chain_fixture.h"
#include "tests/support/model_set_writer.h"
#include "tests/support/system_engine_context.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int32_t kBuffer = 160;
constexpr int32_t kSeconds = 3;

// The toy recogniser's set: three words over a linear-chain model of two
// states a phone, decoders 0 and 1 both linear-chain ones.
BrevitEngine* makeEngine()
{
    static const std::string image = [] {
        SystemEngineContext context;
        model_set::ModelSetSpec spec;
        spec.words = {{u"call", u"", {"K AO L"}, true},
                      {u"river", u"", {"R IH V ER"}, true},
                      {u"zed", u"", {"Z IY"}, true}};
        for (const auto& [index, value] : linear_chain_fixture::presetWords())
            spec.params.word(index, value);
        // Lists of the service's size: room for ten choices and their words.
        spec.params.word(kBrevitParamFrameQueueCapacity, 1000)
            .word(kBrevitParamGraphWordPenalty, 2000)
            .word(kBrevitParamNBestRecords, 20)
            .word(kBrevitParamChoiceWordSlots, 200);
        AcousticModelSpec model = linear_chain_fixture::phoneModelSpec(2);
        model.dim = 39;
        spec.models[0] = model;
        for (int n : {0, 1})
            spec.decoders[static_cast<size_t>(n)].option = 10;
        return model_set::image(spec);
    }();
    DVKTar* set = DVKTar_OpenForMemoryMappedRead(static_cast<uint32_t>(image.size()), image.data());
    BrevitEngine* engine = nullptr;
    if (BrevitPriv_CreateFromArchive(set, DVKMem_GetMemoryAllocator(), &engine) != EBrevit_OK)
        std::abort();
    DVKTar_Close(set);
    return engine;
}

// Harmonic tones changing every 150 ms over low noise.
std::vector<int16_t> speech(int32_t rate)
{
    static constexpr double kFundamentals[] = {180, 260, 370, 520, 730, 1020, 1400};
    std::vector<int16_t> x(static_cast<size_t>(rate * kSeconds));
    for (size_t i = 0; i < x.size(); ++i) {
        const double f = kFundamentals[(i / static_cast<size_t>(rate * 15 / 100)) % 7];
        double v = static_cast<double>(static_cast<int32_t>(i * 7919 % 61) - 30);
        for (int h = 1; h <= 4 && h * f < rate / 2.0; ++h)
            v += 6000.0 / h * std::sin(2 * M_PI * h * f * static_cast<double>(i) / rate);
        x[i] = static_cast<int16_t>(std::lround(v));
    }
    return x;
}

// One pass over the whole-vocabulary constraint, as the service drives it:
// the utterance stays in the frame queue as the one recognised.
void hear(BrevitEngine* engine)
{
    int32_t constraint = -1;
    int32_t rate = 0;
    uint32_t id = 0;
    if (Brevit_CreateWholeVocConstraint(engine, nullptr, &constraint) != EBrevit_OK ||
        Brevit_GetSampleRate(engine, &rate) != EBrevit_OK || Brevit_StartListening(engine, &id) != EBrevit_OK ||
        Brevit_StartRecognizing(engine, id, 3, 0, nullptr, 1, &constraint) != EBrevit_OK)
        std::abort();
    const std::vector<int16_t> x = speech(rate);
    for (size_t at = 0; at + kBuffer <= x.size(); at += kBuffer) {
        int32_t status = 0;
        if (Brevit_PutWaveSamples(engine, &x[at], kBuffer, &status) != EBrevit_OK)
            std::abort();
        for (int32_t step = 2; step == 2;)
            if (Brevit_ProcessFrame(engine, &step) != EBrevit_OK)
                std::abort();
    }
    if (Brevit_StopListening(engine) != EBrevit_OK)
        std::abort();
    for (int32_t step = 2; step != 0 && step != 1;)
        if (Brevit_ProcessFrame(engine, &step) != EBrevit_OK)
            std::abort();
    int32_t count = 0;
    int32_t confidence = 0;
    if (Brevit_StopRecognizing(engine, 0) != EBrevit_OK ||
        Brevit_PrepareChoiceList(engine, &count, &confidence) != EBrevit_OK)
        std::abort();
}

// Word sequences of the three words, one per choice, best first.
std::vector<std::vector<VocId>> sequences(BrevitEngine* engine, int32_t n)
{
    std::vector<VocId> w;
    BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        for (int32_t pron = 0; pron < 3; ++pron)
            w.push_back(Voc_PronIdToVocId(e->vocabulary, pron));
        return EBrevit_OK;
    });
    const std::vector<std::vector<VocId>> all = {{w[0]}, {w[1]}, {w[2]}, {w[0], w[1]}, {w[1], w[0]},
                                                 {w[0], w[2]}, {w[2], w[1]}, {w[1], w[2]}, {w[2], w[0]},
                                                 {w[0], w[1], w[2]}};
    return {all.begin(), all.begin() + n};
}

// The pass's list (decoder 0's) holds the choices again.
void putBack(BrevitEngine* engine, const std::vector<std::vector<VocId>>& choices)
{
    BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        e->currentDecoder = e->decoder0;
        BrevitChoiceList* list = BrevitPriv_CurrentChoiceList(e);
        Constraint* constraint = list->constraints[0];
        list->count = 0;
        for (size_t c = 0; c < choices.size(); ++c) {
            const std::vector<VocId>& words = choices[c];
            const std::vector<uint8_t> bytes(words.size(), 0);
            const std::vector<uint32_t> values(words.size(), 0);
            const std::vector<uint16_t> shorts(words.size(), 0);
            BrevitChoiceList_Insert(e, list, list->count, 20000 + 100 * static_cast<int32_t>(c), 0, constraint,
                                    static_cast<int32_t>(words.size()), words.data(), bytes.data(), values.data(),
                                    values.data(), bytes.data(), shorts.data(), 0);
        }
        if (list->count != static_cast<int32_t>(choices.size()))
            std::abort();
        return EBrevit_OK;
    });
}

void BM_RerecognizeChoiceList(benchmark::State& state)
{
    SystemEngineContext context;
    BrevitEngine* engine = makeEngine();
    hear(engine);
    const std::vector<std::vector<VocId>> choices = sequences(engine, static_cast<int32_t>(state.range(0)));
    int32_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        putBack(engine, choices);
        state.ResumeTiming();
        if (Brevit_RerecognizeChoiceList(engine, 10) != EBrevit_OK)
            std::abort();
        kept = BrevitPriv_CurrentChoiceList(engine)->count;
    }
    state.counters["choices kept"] = kept;
    // The frames decoded again: the utterance the last call loaded.
    BrevitPriv_Call(engine, [&](BrevitEngine* e) {
        state.counters["frames"] = Utterance_GetNumFrames(e->audioInput.queue.utteranceBuffer);
        return EBrevit_OK;
    });
    Brevit_Destroy(engine, nullptr);
    linChLog() = LinChLog{};
}
BENCHMARK(BM_RerecognizeChoiceList)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

} // namespace
