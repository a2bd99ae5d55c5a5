// Enrollment readings on an engine of the generator's model set: a reading
// of the warp search's scoring state (its kept second of audio replayed
// through all five candidate front ends, then the totals), a reading of the
// adaptation stage (its check and its adaptation), and the batch at the end
// of a session over 40 kept readings. The decoders' adaptation services are
// whatever the engine links; where they are stand-ins the figures are the
// engine's own share.
#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_create.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/api/brevit_enrollment.h"
#include "core/brevit/api/brevit_enrollment_words.h"
#include "core/brevit/frontend/fe.h"
#include "core/brevit/frontend/utterance.h"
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

// Drives enrollment sessions on a small engine built from a model set generated in memory.
// makeEngine() sets the parameter words that choose the stage, so callers start a session only
// after it returns. A reading then goes through finishReading() followed by
// Brevit_ProcessEnrollment(). The scoring benchmark writes audio straight into the wave buffer,
// while the other two record an utterance through the public calls and reuse it by its id.
BrevitEngine* makeEngine(int warmup, int scored)
{
    // The toy recogniser's set: three words over a linear-chain model of two
    // states a phone, adaptable.
    static const std::string image = [] {
        SystemEngineContext context;
        model_set::ModelSetSpec spec;
        spec.words = {{u"call", u"", {"K AO L"}, true},
                      {u"river", u"", {"R IH V ER"}, true},
                      {u"zed", u"", {"Z IY"}, true}};
        for (const auto& [index, value] : linear_chain_fixture::presetWords())
            spec.params.word(index, value);
        spec.params.word(kBrevitParamFrameQueueCapacity, 1000)
            .word(kBrevitParamFillerMode, 1)
            .word(kBrevitParamSegmentationFrames, 64)
            .word(kBrevitParamLinearWarpBreakHz, 3000);
        AcousticModelSpec model = linear_chain_fixture::phoneModelSpec(2);
        model.dim = 39;
        model.adaptable = true;
        model.mapEnable = true;
        model.countUnit = 16;
        spec.models[0] = model;
        for (int n : {0, 1})
            spec.decoders[static_cast<size_t>(n)].option = 10;
        return model_set::image(spec);
    }();
    // Reads directly from the image, which is static and so stays in place for each engine built
    // from it. The archive is closed as soon as the engine exists.
    DVKTar* set = DVKTar_OpenForMemoryMappedRead(static_cast<uint32_t>(image.size()), image.data());
    BrevitEngine* engine = nullptr;
    if (BrevitPriv_CreateFromArchive(set, DVKMem_GetMemoryAllocator(), &engine) != EBrevit_OK)
        std::abort();
    DVKTar_Close(set);
    uint32_t* words = engine->parameters->words;
    words[kEnrollWordFrontEndPass] = static_cast<uint32_t>(warmup);
    // A count of one billion keeps the scoring benchmark in its stage however many iterations run;
    // 0 takes the other two straight to adaptation.
    words[kEnrollWordWarpScored] = static_cast<uint32_t>(scored);
    words[kEnrollWordStartKind] = 1;
    words[kEnrollWordEndKind] = 2;
    words[kEnrollWordKeptMs] = 3000;
    words[kEnrollWordHistoryMs] = 500;
    words[kEnrollWordChannelDelay] = 0;
    words[kEnrollWordPronCheck] = 0;
    return engine;
}

std::vector<int16_t> tone(BrevitEngine* engine, int32_t samples)
{
    std::vector<int16_t> x(static_cast<size_t>(samples));
    const double rate = FE_GetSampleRate(engine->frontEnd);
    for (int32_t i = 0; i < samples; ++i)
        x[i] = static_cast<int16_t>(5000 * std::sin(2 * M_PI * 330 * i / rate) + (i * 7919 % 97));
    return x;
}

uint32_t record(BrevitEngine* engine, int32_t samples)
{
    uint32_t id = 0;
    std::vector<int16_t> x = tone(engine, samples);
    int32_t status = 0;
    // The three calls must run in this order, and the first failure stops the chain. All samples
    // go in with one call, and the id set by the start names the utterance later.
    if (Brevit_StartListening(engine, &id) != EBrevit_OK ||
        Brevit_PutWaveSamples(engine, x.data(), samples, &status) != EBrevit_OK ||
        Brevit_StopListening(engine) != EBrevit_OK)
        std::abort();
    return id;
}

void setWords(BrevitEngine* engine)
{
    const VocId words[] = {0xC0000001u, 0xC0000002u};
    if (Brevit_SetEnrollmentConstraint(engine, 2, words) != EBrevit_OK)
        std::abort();
}

void finishReading(BrevitEngine* engine)
{
    // The private function runs inside the engine's call frame. It takes the utterance from
    // recognizingUtteranceId, so a caller working on a recorded utterance has to set that field
    // first. The outcome is not used.
    BrevitPriv_Call(engine, [](BrevitEngine* e) -> EBrevit {
        int32_t outcome = 0;
        return BrevitPriv_FinishEnrollmentUtterance(e, e->recognizingUtteranceId, &outcome);
    });
}

void BM_WarpScoringReading(benchmark::State& state)
{
    SystemEngineContext context;
    BrevitEngine* engine = makeEngine(0, 1000000000);
    if (Brevit_StartEnrollmentSession(engine) != EBrevit_OK)
        std::abort();
    setWords(engine);
    BrevitAudioInput& a = engine->audioInput;
    // Whole blocks in one second, capped by the buffer. At a rate of 16000 with blocks of 160
    // samples that would be 100 blocks, if the capacity allows it.
    const int32_t blocks = std::min(a.waveCapacity, FE_GetSampleRate(engine->frontEnd) / a.blockSize);
    const std::vector<int16_t> second = tone(engine, blocks * a.blockSize);
    for (auto _ : state) {
        // Put back on each iteration so that each reading scores the same second, whatever the
        // last one left in the buffer. waveFrames counts blocks, not samples.
        std::copy(second.begin(), second.end(), a.waveBuffer);
        a.waveFrames = blocks;
        finishReading(engine);
        Brevit_ProcessEnrollment(engine);
    }
    Brevit_EndEnrollmentSession(engine, 1);
    Brevit_Destroy(engine, nullptr);
    linChLog() = LinChLog{};
}
BENCHMARK(BM_WarpScoringReading)->Unit(benchmark::kMillisecond);

void BM_AdaptationReading(benchmark::State& state)
{
    SystemEngineContext context;
    BrevitEngine* engine = makeEngine(0, 0);
    // Whether a session can start here depends on the linked decoders, so a refusal skips the
    // benchmark instead of aborting the run.
    if (Brevit_StartEnrollmentSession(engine) != EBrevit_OK) {
        state.SkipWithError("the decoders refuse adaptation (services not linked)");
        Brevit_Destroy(engine, nullptr);
        return;
    }
    setWords(engine);
    // Three tenths of a second, 4800 samples at a rate of 16000. Multiplying before dividing keeps
    // the integer arithmetic exact to a sample.
    engine->recognizingUtteranceId = record(engine, FE_GetSampleRate(engine->frontEnd) * 3 / 10);
    for (auto _ : state) {
        finishReading(engine);
        Brevit_ProcessEnrollment(engine);
        state.PauseTiming();
        // Replaced by an empty list with the timer paused, so readings kept by earlier iterations
        // do not pile up and each one starts from the same state.
        UtteranceList_Delete(engine->enrollment.keptUtterances);
        engine->enrollment.keptUtterances = UtteranceList_Create(1);
        state.ResumeTiming();
    }
    Brevit_EndEnrollmentSession(engine, 1);
    Brevit_Destroy(engine, nullptr);
    linChLog() = LinChLog{};
}
BENCHMARK(BM_AdaptationReading)->Unit(benchmark::kMillisecond);

void BM_BatchAtEnd(benchmark::State& state)
{
    SystemEngineContext context;
    BrevitEngine* engine = makeEngine(0, 0);
    // Recorded once, before any session starts, and loaded again from the queue for each batch.
    const uint32_t id = record(engine, FE_GetSampleRate(engine->frontEnd) * 3 / 10);
    for (auto _ : state) {
        state.PauseTiming();
        // The timed call ends the session, so each iteration needs a new one. On a refusal the
        // break still leads to the destroy below.
        if (Brevit_StartEnrollmentSession(engine) != EBrevit_OK) {
            state.SkipWithError("the decoders refuse adaptation (services not linked)");
            break;
        }
        BrevitEnrollment& n = engine->enrollment;
        UtteranceList_Delete(n.keptUtterances);
        // The session's own list is swapped for one with room for the 40 readings added below.
        n.keptUtterances = UtteranceList_Create(40);
        BrevitPriv_Call(engine, [&](BrevitEngine* e) -> EBrevit {
            if (!BrevitPriv_LoadQueuedUtterance(e, id))
                std::abort();
            const uint32_t words[] = {0xC0000001u, 0xC0000002u};
            // All 40 entries are the same utterance with the same two words, so the batch has even
            // work.
            for (int i = 0; i < 40; ++i)
                UtteranceList_Add(n.keptUtterances, e->audioInput.queue.utteranceBuffer, 2, words);
            return EBrevit_OK;
        });
        state.ResumeTiming();
        // The one call that is timed. It passes 0, unlike the other benchmarks, which pass 1 to
        // end their sessions.
        Brevit_EndEnrollmentSession(engine, 0);
    }
    Brevit_Destroy(engine, nullptr);
    linChLog() = LinChLog{};
}
BENCHMARK(BM_BatchAtEnd)->Unit(benchmark::kMillisecond);

} // namespace
