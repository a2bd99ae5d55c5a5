// The linear-chain search over a command-and-name vocabulary: 20 commands
// and 1,200 names (30 first names x 40 last names, each name one word of two
// prons) on a model with one two-state phone model per phoneme. Utterances
// "<command> <name>" between silences, frames on the state means. Searched
// under the whole vocabulary, and as a class pair of commands then names
// with the names in their class tree. Reports frames a second, the
// real-time factor at 10 ms frames, live records a frame, the engine
// memory's peak over an utterance and how many utterances ended in the
// spoken name. Frames lie on the state means, or around them with noise.
#include "bench/support/bench_root.h"
#include "core/brevit/acoustic/am_scoring.h"
#include "core/brevit/lexicon/lex_tree.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/class_manager.h"
#include "core/brevit/search/class_networks.h"
#include "core/brevit/search/class_pair_constraint.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/linch_search.h"
#include "core/brevit/search/result_graph.h"
#include "tests/support/linear_chain_fixture.h"
#include "tests/support/system_engine_context.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// The real tree builder, not the decoder tests' stand-in: naming one of its
// functions links it, and its definitions replace the weak ones.
__attribute__((used)) const auto kRealTreeBuilder = &LexTree_BuildFromPronRange;

constexpr int32_t kCommands = 20;
constexpr int32_t kFirstNames = 30;
constexpr int32_t kLastNames = 40;

// Phonemes 3..21 of the vocabulary writer's names (0 is silence, 1 and 2
// are stress and syllable marks).
std::string randomPhonemes(std::mt19937& random, int32_t count)
{
    std::string out;
    for (int32_t i = 0; i < count; ++i) {
        if (!out.empty())
            out += ' ';
        out += vocabulary_fixture::kPhonemes[3 + random() % 19];
    }
    return out;
}

std::u16string text(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Commands first (vocabulary words 0..19), then the names, first name major.
std::vector<vocabulary_fixture::WordSpec> words()
{
    std::mt19937 random(59);
    std::vector<vocabulary_fixture::WordSpec> out;
    for (int32_t c = 0; c < kCommands; ++c)
        out.push_back({text("cmd" + std::to_string(c)), u"", {randomPhonemes(random, 3 + c % 3)}, true});
    std::vector<std::string> first, last, lastVariant;
    for (int32_t i = 0; i < kFirstNames; ++i)
        first.push_back(randomPhonemes(random, 3));
    for (int32_t i = 0; i < kLastNames; ++i) {
        last.push_back(randomPhonemes(random, 4));
        lastVariant.push_back(last.back().substr(0, last.back().rfind(' ') + 1) + vocabulary_fixture::kPhonemes[3 + random() % 19]);
    }
    for (int32_t i = 0; i < kFirstNames; ++i)
        for (int32_t j = 0; j < kLastNames; ++j)
            out.push_back({text("f" + std::to_string(i) + " l" + std::to_string(j)),
                           u"",
                           {first[i] + " " + last[j], first[i] + " " + lastVariant[j]},
                           true});
    return out;
}

// The active word of every word of words(), in its order.
std::vector<uint16_t> activeIds(Voc* voc)
{
    std::vector<uint16_t> out;
    for (const auto& w : words()) {
        const std::u16string surface = w.surface;
        out.push_back(static_cast<uint16_t>(Voc_LookupActiveIdFromOrthography(
            voc, reinterpret_cast<const uint16_t*>(surface.c_str()), nullptr)));
    }
    return out;
}

std::vector<std::pair<int, uint32_t>> params(bool tree, uint32_t beam)
{
    std::vector<std::pair<int, uint32_t>> w = {
        {kBrevitParamHypothesisSpace, 65536}, {kBrevitParamNewWordPages, 16384},
        {kBrevitParamResultGraphSize, 1 << 20}, {kBrevitParamDecoderOut2, 4000},
        {kBrevitParamPronCacheSize1, 4096},   {kBrevitParamPronCacheSize2, 65536},
        {kBrevitParamWordInsertionCost, 50},  {kBrevitParamGraphWordPenalty, 70},
        {kBrevitParamTreeCapacity, 8},
        {kBrevitParamBaseBeamLevel, beam},    {kBrevitParamNewWordBeam, beam},
        {kBrevitParamWordEndBeam, beam},
    };
    if (tree)
        w.insert(w.end(), {{kBrevitParamTreePronThreshold, 100}, {kBrevitParamAllowPauseRequests, 1},
                           {kBrevitParamMaxTrees, 1}});
    else
        w.push_back({kBrevitParamWholeVocabularyConstraint, 0});
    return w;
}

// The classes "command" and "names" in a row.
struct CommandAndName {
    ConstraintManager* constraints = nullptr;
    ClassManager* classes = nullptr;
    Constraint* pair = nullptr;

    bool build(Voc* voc, AM* model)
    {
        constraints = ConstraintManager_Create(4);
        classes = ClassManager_Create(voc, model, constraints, 4);
        if (classes == nullptr || ClassManager_AddClass(classes, "command", kCommands, kCommands, 0, 0, 0, 0) != 1 ||
            ClassManager_AddClass(classes, "names", 1200, 1200, 0, 0, 0, 0) != 1)
            return false;
        const std::vector<uint16_t> ids = activeIds(voc);
        for (size_t i = 0; i < ids.size(); ++i)
            if (ClassManager_AddClassMember(classes, i < kCommands ? "command" : "names", &ids[i], 1, 0, 0) != 1)
                return false;
        const auto command = static_cast<uint32_t>(ClassManager_FindClass(classes, "command"));
        const auto names = static_cast<uint32_t>(ClassManager_FindClass(classes, "names"));
        ClassManager_BuildClassTrees(classes, 0);
        if (ClassManager_GetClassTree(classes, names) == nullptr)
            return false;
        pair = ClassPairConstraint_Create("call", classes, 2, 3, 0);
        return pair != nullptr && ClassPairConstraint_AddTransition(pair, 0, command, 0) == 1 &&
               ClassPairConstraint_AddTransition(pair, command, names, 0) == 1 &&
               ClassPairConstraint_AddTransition(pair, names, 0, 0) == 1;
    }

    ~CommandAndName()
    {
        if (pair != nullptr)
            ClassPairConstraint_Delete(pair, 0);
        if (classes != nullptr) {
            ClassManager_RemoveUnreferencedClasses(classes);
            ClassManager_Delete(classes);
        }
        if (constraints != nullptr)
            ConstraintManager_Delete(constraints);
    }
};

struct Utterance {
    std::vector<int32_t> states;
    uint16_t nameWord;  // active word of the spoken name
};

// Silence, a random command, a random name (either pron), silence; each
// state two or three frames.
Utterance utterance(LinChDecoder* d, Voc* voc, const std::vector<uint16_t>& ids, std::mt19937& random)
{
    Utterance u{std::vector<int32_t>(10, d->silenceState), 0};
    const uint16_t command = ids[random() % kCommands];
    u.nameWord = ids[kCommands + random() % (kFirstNames * kLastNames)];
    for (uint16_t word : {command, u.nameWord}) {
        uint16_t prons[4] = {};
        const int32_t n = Voc_GetPronIds(voc, Voc_ActiveIdToVocId(voc, word), prons, 4);
        const uint16_t pron = prons[random() % static_cast<uint32_t>(std::max(n, 1))];
        const uint16_t* models = nullptr;
        const int32_t phones = LinChDecoder_PronModels(d, pron, &models);
        for (int32_t j = 0; j < phones && models != nullptr; ++j)
            for (int32_t s = 0; s < d->statesPerModel; ++s)
                for (uint32_t k = 0; k < 2 + random() % 2; ++k)
                    u.states.push_back(AM_GetModelStateIds(d->base.model, models[j])[s]);
    }
    u.states.insert(u.states.end(), 40, d->silenceState);
    return u;
}

// Every feature byte moved by up to noise either way.
void addNoise(std::vector<uint8_t>* frames, int32_t noise, std::mt19937& random)
{
    if (noise <= 0)
        return;
    for (uint8_t& b : *frames)
        b = static_cast<uint8_t>(std::clamp<int32_t>(
            b + static_cast<int32_t>(random() % static_cast<uint32_t>(2 * noise + 1)) - noise, 0, 255));
}

// range(0): 0 whole vocabulary, 1 commands then the names' class tree;
// range(1): noise added to the frames; range(2): the beams.
void BM_LinChCommandAndName(benchmark::State& state)
{
    benchRoot();
    SystemEngineContext context;
    {
        const bool tree = state.range(0) == 1;
        const auto noise = static_cast<int32_t>(state.range(1));
        LinearChainFixture f(words(), linear_chain_fixture::distinctPhoneModelSpec(),
                             params(tree, static_cast<uint32_t>(state.range(2))));
        CommandAndName grammar;
        LinChDecoder* d = f.decoder();
        Constraint* constraint = tree ? (grammar.build(f.voc(), f.model()) ? grammar.pair : nullptr)
                                      : f.wholeVocabulary();
        if (d == nullptr || constraint == nullptr) {
            state.SkipWithError("no decoder or grammar");
            return;
        }
        if (f.uttInit(d, {constraint}) != 1) {
            state.SkipWithError("the utterance set-up failed");
            return;
        }
        std::mt19937 random(7);
        const std::vector<uint16_t> ids = activeIds(f.voc());
        std::vector<Utterance> utterances;
        for (int32_t i = 0; i < 16; ++i)
            utterances.push_back(utterance(d, f.voc(), ids, random));
        const auto dim = static_cast<size_t>(AM_GetFeatureDim(f.model()));
        const int32_t side = 0;
        int64_t processed = 0, records = 0, allocations = 0, heard = 0, correct = 0;
        uint32_t peak = 0;
        size_t next = 0;
        for (auto _ : state) {
            state.PauseTiming();
            const Utterance& u = utterances[next++ % utterances.size()];
            std::vector<uint8_t> frames = f.frames(u.states);
            addNoise(&frames, noise, random);
            f.uttInit(d, {constraint});
            DVKMem_ResetHighWaterMark();
            const uint32_t allocationsBefore = DVKMem_TotalNumAllocations();
            state.ResumeTiming();
            for (size_t t = 0; t < u.states.size() && d->state != kDecoderStateFailed; ++t) {
                Decoder_ProcessFrame(&d->base, &frames[t * dim], &side);
                records += d->hypCount - 1;
                ++processed;
            }
            state.PauseTiming();
            allocations += DVKMem_TotalNumAllocations() - allocationsBefore;
            peak = std::max(peak, DVKMem_MaxBytesAllocated());
            uint32_t node = kResultGraphNone;
            int32_t score = 0;
            ResultGraph_GetBest(d->resultGraph, &node, &score);
            ++heard;
            if (node != kResultGraphNone &&
                Voc_GetActiveIdFromPronId(f.voc(), ResultGraph_GetNodeWord(d->resultGraph, node), nullptr) ==
                    u.nameWord)
                ++correct;
            state.ResumeTiming();
        }
        state.SetItemsProcessed(processed);
        state.counters["frames/s"] = benchmark::Counter(static_cast<double>(processed), benchmark::Counter::kIsRate);
        state.counters["rtf"] = benchmark::Counter(static_cast<double>(processed) / 100.0,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
        state.counters["records/frame"] =
            static_cast<double>(records) / static_cast<double>(std::max<int64_t>(processed, 1));
        state.counters["peak bytes"] = static_cast<double>(peak);
        state.counters["allocs/frame"] =
            static_cast<double>(allocations) / static_cast<double>(std::max<int64_t>(processed, 1));
        state.counters["name right"] = static_cast<double>(correct) / static_cast<double>(std::max<int64_t>(heard, 1));
    }
    DVKTempMem_DeleteMemStack();
}
BENCHMARK(BM_LinChCommandAndName)->ArgsProduct({{0, 1}, {0, 12}, {3000, 12000}})->Unit(benchmark::kMicrosecond);

} // namespace
