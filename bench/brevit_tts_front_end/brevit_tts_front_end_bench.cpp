// The synthesis front end's text path, from a text to a finished unit tree:
// µs per word over a 1,000-word text, and each 100 KB kind of input (one
// phrase of known words, one 100,000-letter token, digits, punctuation
// only, random printable characters). Also the feature walk per unit.
#include "bench/support/bench_root.h"
#include "bench/support/tts_bench_text.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/lm_rewrite.h"
#include "core/brevit/synthesis/cep_tts_front_end.h"
#include "core/brevit/synthesis/tts.h"
#include "tests/support/synthesis_front_end_vocabulary.h"
#include "tests/support/system_engine_context.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Measures the path from text to a unit tree, and the walk over the tree's features, on a small
// fixture vocabulary. The vocabulary options made here serve twice, for the parameter block and
// for writing the vocabulary, so both must come from the same place. A world object writes
// vocabulary, tables and front-end fields to one archive, opens it again and loads the front end
// from it. The benchmarks build that world outside the timed loop, then pass it one text over and
// over.
vocabulary_fixture::Options options()
{
    vocabulary_fixture::Options o = front_end_fixture::vocabularyOptions();
    o.params = {{992, 1}, {991, 1}};
    return o;
}

// Breaks from the tags (classes 3 1 4 0 2 for b..f) and cuts beyond 12
// syllables, as a model would have.
tts_front_end::FrontEndFields block(bool costs)
{
    tts_front_end::FrontEndFields f = front_end_fixture::fields();
    f.breakTree = tts_front_end::breakTreeOnOwnTag(3, {{5, 3}, {6, 1}, {7, 4}, {8, 0}, {9, 2}}, 5);
    f.breakClasses = {0, 1, 2, 3, 4, 5};
    // Has to agree with the length of the list above, classes 0 to 5.
    f.breakClassCount = 6;
    f.phraseMaxSyllables = 12;
    // Without costs these fields keep the fixture's values, which lets the benchmarks compare the
    // two settings on the same text.
    if (costs) {
        f.phraseCostLength = 4;
        f.phraseCosts = {0, 40, 30, 8, 6};
        f.phraseCostSlope = 3;
        f.phraseSplitSyllables = 12;
    }
    return f;
}

// Gives null when the sub-file cannot be opened. The reader lasts only for this call; the table
// belongs to the caller, who frees it with LMRewrite_Delete.
LMRewrite* readTable(DVKTar* tar, const char* tag)
{
    BinFileReader* reader = BinFileReader_Create(tar, tag, nullptr);
    LMRewrite* table = reader != nullptr ? LMRewrite_Read(reader) : nullptr;
    BinFileReader_Delete(reader);
    return table;
}

// Owns the archive and everything loaded from it. The front end is given the addresses of the
// owner and phones members, so the object must stay where it was built.
struct World {
    explicit World(bool costs) : params(vocabulary_fixture::params(options()))
    {
        path = benchRoot() + "/front_end.dvk";
        DVKTar* out = DVKTar_OpenForWrite(path.c_str());
        const tts_front_end::FrontEndFields fields = block(costs);
        // The chain stops at the first sub-file that fails. The tags pron, classes and fe must
        // match those used for reading below.
        const bool ok = out != nullptr && vocabulary_fixture::write(out, front_end_fixture::words(), options()) &&
                        vocabulary_fixture::writeSubFile(out, "pron", "", [](BinFileWriter* w) {
                            return search_tables::write(w, front_end_fixture::pronToPhone());
                        }) &&
                        vocabulary_fixture::writeSubFile(out, "classes", "", [](BinFileWriter* w) {
                            return search_tables::write(w, front_end_fixture::phoneClasses());
                        }) &&
                        vocabulary_fixture::writeSubFile(out, "fe", "", [&](BinFileWriter* w) {
                            return tts_front_end::write(w, fields);
                        });
        if (!ok || DVKTar_Close(out) != 0)
            std::abort();
        // This handle stays open for the life of the object and is closed only after what was
        // loaded from it has been deleted.
        tar = DVKTar_OpenForRead(path.c_str());
        voc = Voc_LoadFromBinFile(tar, nullptr);
        pron = readTable(tar, "pron");
        classes = readTable(tar, "classes");
        owner.headerShorts[0] = front_end_fixture::kStress;
        owner.headerShorts[1] = front_end_fixture::kClose;
        // Filled once both tables are read and before the front end loads, since it carries their
        // pointers.
        phones = {front_end_fixture::kMaxPhone, pron, classes, front_end_fixture::kVowelClass};
        BinFileReader* reader = BinFileReader_Create(tar, "fe", nullptr);
        frontEnd = reader != nullptr ? CepTTSFrontEnd_Load(reader, &owner, &phones, voc) : nullptr;
        BinFileReader_Delete(reader);
        if (voc == nullptr || frontEnd == nullptr)
            std::abort();
    }
    // Tears down in reverse of use: the front end first, then the tables and vocabulary it was
    // given, then the archive. The temporary memory stack is deleted here in the body, while the
    // context member still exists, and the file is removed last.
    ~World()
    {
        CepTTSFrontEnd_Delete(frontEnd);
        LMRewrite_Delete(pron);
        LMRewrite_Delete(classes);
        Voc_Delete(voc);
        DVKTar_Close(tar);
        DVKTempMem_DeleteMemStack();
        std::remove(path.c_str());
    }

    // The text path to a finished tree; its phone count.
    int64_t speak(const std::u16string& text)
    {
        // Starts as null so that a call which does not complete counts as 0 phones.
        CepTTSUnits* u = nullptr;
        DVKErr_Protect([&] { u = CepTTSFrontEnd_UnitsFromText(frontEnd, reinterpret_cast<const uint16_t*>(text.c_str())); });
        // Read before the units are deleted, as the tree belongs to them.
        const int64_t phonesBuilt = u != nullptr && u->tree != nullptr ? u->tree->phoneCount : 0;
        CepTTSUnits_Delete(u);
        return phonesBuilt;
    }

    // Members are built in this order, so the context exists before the parameter block and
    // outlives it.
    SystemEngineContext context;
    ScopedParamBlock params;
    std::string path;
    DVKTar* tar = nullptr;
    Voc* voc = nullptr;
    LMRewrite* pron = nullptr;
    LMRewrite* classes = nullptr;
    TTS owner{};
    CepTTSPhoneFields phones{};
    CepTTSFrontEnd* frontEnd = nullptr;
};

void BM_TextPathPerWord(benchmark::State& state)
{
    // Argument 0 runs without phrase costs, 1 with them.
    World world(state.range(0) != 0);
    const std::u16string text = wordsText(1000, true);
    int64_t phones = 0;
    for (auto _ : state)
        phones = world.speak(text);
    // The inverted rate is time per word: 5 ms for an iteration of 1,000 words is 200,000 words/s,
    // or 5 µs a word.
    state.counters["us_per_word"] =
        benchmark::Counter(1000.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
                           benchmark::Counter::OneK::kIs1000);
    state.counters["phones"] = static_cast<double>(phones);
}
BENCHMARK(BM_TextPathPerWord)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TextPath100KB(benchmark::State& state)
{
    World world(state.range(1) != 0);
    const std::u16string text = bigInput(static_cast<int32_t>(state.range(0)));
    int64_t phones = 0;
    for (auto _ : state)
        phones = world.speak(text);
    state.counters["phones"] = static_cast<double>(phones);
}
// Five inputs, each without and with phrase costs, make ten cases. Each runs once, so a time here
// is a single measurement, not an average.
BENCHMARK(BM_TextPath100KB)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Every unit's features of the 1,000-word text.
void BM_FeatureWalk(benchmark::State& state)
{
    World world(false);
    const std::u16string text = wordsText(1000, true);
    int64_t units = 0;
    for (auto _ : state) {
        // The tree is built afresh in each iteration, so the time covers the text path as well as
        // the walk.
        CepTTSUnits* u = CepTTSFrontEnd_UnitsFromText(world.frontEnd, reinterpret_cast<const uint16_t*>(text.c_str()));
        uint8_t features[kCepTTSFeatureCount];
        units = 0;
        // Each call with the same arguments moves on to the next unit and overwrites the features;
        // a result other than 1 ends the walk.
        while (CepTTSFrontEnd_GetUnitFeatures(world.frontEnd, u, features) == 1)
            ++units;
        CepTTSUnits_Delete(u);
    }
    state.counters["units"] = static_cast<double>(units);
}
BENCHMARK(BM_FeatureWalk)->Unit(benchmark::kMicrosecond);

} // namespace
