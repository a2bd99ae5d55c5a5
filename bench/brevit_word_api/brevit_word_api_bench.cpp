// 2,000 contact names made active (Brevit_MakeNameActiveU, room for 32 ids,
// the toy letter-to-sound generator making the words the list lacks) and put
// into a class (Brevit_AddClassMemberFromIds), as a grammar rebuild does; and
// the entry frame's own cost, through an entry that does nothing else.
#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_create.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "tests/brevit/api/create/linch_stand_in.h"
#include "tests/support/model_set_writer.h"
#include "tests/support/system_engine_context.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Times adding names to an engine through its public entry points, and separately the cost of a
// single light entry. modelSetImage() builds one model set for the whole run, makeEngine() creates
// a new engine from it, and names() supplies the same word pairs to every iteration. Each name is
// first made active, and the ids this returns are then handed to the class. Both benchmarks hold a
// SystemEngineContext for as long as their engine exists.
constexpr int kNames = 2000;

const std::string& modelSetImage()
{
    // Built on the first call and kept for the rest of the run, because makeEngine() opens its
    // archive directly over this string's bytes. The context inside the lambda lives just long
    // enough to build the image.
    static const std::string image = [] {
        SystemEngineContext context;
        model_set::ModelSetSpec s;
        s.vocabulary.generator = true;
        s.vocabulary.tokenizeType = 2;
        s.params.word(kBrevitParamGeneratedPronunciations, 1).word(kBrevitParamAlternativesLimit1, 3);
        return model_set::image(s);
    }();
    return image;
}

// The archive is needed only during creation and is closed once the engine exists. Failure aborts,
// since there would be nothing to measure. The caller owns the engine and must pass it to
// Brevit_Destroy.
BrevitEngine* makeEngine()
{
    const std::string& image = modelSetImage();
    DVKTar* set = DVKTar_OpenForMemoryMappedRead(static_cast<uint32_t>(image.size()), image.data());
    BrevitEngine* engine = nullptr;
    if (BrevitPriv_CreateFromArchive(set, DVKMem_GetMemoryAllocator(), &engine) != EBrevit_OK)
        std::abort();
    DVKTar_Close(set);
    return engine;
}

// Distinct two-part names of syllables the toy generator spells.
const std::vector<std::u16string>& names()
{
    static const std::vector<std::u16string> list = [] {
        const char16_t* first[] = {u"ba", u"da", u"na", u"la", u"sa", u"be", u"de", u"ne", u"le", u"se"};
        const char16_t* second[] = {u"ba", u"da", u"na", u"la", u"sa"};
        std::vector<std::u16string> parts;
        for (const char16_t* a : first)
            for (const char16_t* b : second)
                parts.push_back(std::u16string(a) + b);
        std::vector<std::u16string> out;
        for (size_t i = 0; out.size() < kNames; ++i) {
            std::u16string first = parts[i % parts.size()];
            // There are 50 parts, and the second index shifts by one more after every 50 names, so
            // no pair repeats before i reaches 2,500. For example, i = 1 pairs parts 1 and 1,
            // while i = 51 pairs parts 1 and 2.
            out.push_back(first + u" " + parts[(i / parts.size() + i) % parts.size()]);
        }
        return out;
    }();
    return list;
}

void BM_NamesIntoAClass(benchmark::State& state)
{
    SystemEngineContext context;
    int64_t refused = 0;
    for (auto _ : state) {
        // Every iteration gets a new engine and an empty class, so no name is already active from
        // the iteration before; the pause keeps that setup out of the time.
        state.PauseTiming();
        BrevitEngine* engine = makeEngine();
        int32_t classId = 0;
        if (Brevit_AddClass(engine, "names", kNames, 2 * kNames, 0, 0, 0, &classId) != EBrevit_OK)
            std::abort();
        state.ResumeTiming();
        for (const std::u16string& name : names()) {
            VocId ids[32];
            int32_t count = 0;
            if (Brevit_MakeNameActiveU(engine, reinterpret_cast<const uint16_t*>(name.c_str()), 32, ids, &count) !=
                EBrevit_OK) {
                // With SHOW set, names that cannot be made active are printed while fewer than 40
                // refusals have been counted. The narrowing to char is exact because the names
                // hold only ASCII letters and a space.
                if (refused < 40 && std::getenv("SHOW") != nullptr)
                    std::printf("%s\n", std::string(name.begin(), name.end()).c_str());
                ++refused;
                // Without ids there is nothing to add to the class, and skipping that step also
                // keeps a name from being counted as refused twice.
                continue;
            }
            int32_t member = 0;
            if (Brevit_AddClassMemberFromIds(engine, "names", count, ids, 0, 0, &member) != EBrevit_OK)
                ++refused;
        }
        state.PauseTiming();
        Brevit_Destroy(engine, nullptr);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNames);
    state.counters["refused"] = static_cast<double>(refused) / static_cast<double>(state.iterations());
    // kIsRate divides the names by the measured time and kInvert turns that over, giving time per
    // name instead of names per second.
    state.counters["us_per_name"] = benchmark::Counter(static_cast<double>(state.iterations() * kNames),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert) ;
}
BENCHMARK(BM_NamesIntoAClass)->Unit(benchmark::kMillisecond);

void BM_EntryFrame(benchmark::State& state)
{
    SystemEngineContext context;
    BrevitEngine* engine = makeEngine();
    for (auto _ : state)
        benchmark::DoNotOptimize(Brevit_RecomputeMaxima(engine));
    Brevit_Destroy(engine, nullptr);
}
BENCHMARK(BM_EntryFrame);

} // namespace
