// Recognition end to end through the entry points, nothing stood in: a
// model set of three words whose states each sound as a harmonic tone, each
// state's mean the average of the engine's own front-end frames over its
// tone; every word spoken as samples into a fresh engine, the way the
// service drives a pass, must come out as the first choice alone. Once the
// engine has heard a word, hearing the next allocates nothing.
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/search/constraint_manager.h"
#include "core/brevit/search/decoder.h"
#include "core/brevit/search/whole_voc_constraint.h"
#include "tests/brevit/api/recognition/toy_recogniser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace toy_recogniser;
using EndToEnd = ToyRecogniserTest;

TEST_F(EndToEnd, EachSpokenWordIsTheFirstChoiceAlone)
{
    // The model's means come from the set's own front end.
    const std::string probe = write(toySet({}), "probe.dvk");
    const std::vector<uint8_t> means = stateMeans(probe);
    ASSERT_EQ(means.size(), 8u * 39u);
    CountingAllocator allocator;
    BrevitEngine* e = nullptr;
    int32_t constraint = -1;
    int32_t rate = 0;
    ASSERT_NO_FATAL_FAILURE(startHearing(write(toySet(means), "toy.dvk"), allocator, &e, &constraint, &rate));
    std::mt19937 random(5);
    for (uint16_t pron = 0; pron < 3; ++pron) {
        SCOPED_TRACE("pron " + std::to_string(pron));
        const uint64_t allocations = hear(e, constraint, spokenStates(stateSequence(e, pron), rate, random), allocator);
        if (pron > 0) {
            EXPECT_EQ(allocations, 0u) << "allocations while hearing a word";
        }
        const std::vector<VocId> first = firstChoice(e);
        ASSERT_EQ(first.size(), 1u);
        InEngine in(e);
        EXPECT_TRUE(Voc_IsSameWord(e->vocabulary, first[0], Voc_PronIdToVocId(e->vocabulary, pron)));
    }
    EXPECT_EQ(Brevit_Destroy(e, nullptr), EBrevit_OK);
    EXPECT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
}

// The grammar built as the suite builds it: the words made active from
// their text, a class of them, a class-pair constraint from the start
// through the class to the end, found by name. Each spoken word is the one
// part of its class, parses over the constraint as one phrase, and reads
// back as its text.
TEST_F(EndToEnd, EachSpokenWordIsTheOnePartOfTheGrammarsClass)
{
    const std::string probe = write(toySet({}), "probe.dvk");
    const std::vector<uint8_t> means = stateMeans(probe);
    CountingAllocator allocator;
    BrevitEngine* e = nullptr;
    ASSERT_EQ(create(write(toySet(means), "toy.dvk"), &e, &allocator), EBrevit_OK);
    ASSERT_NE(e, nullptr);
    const std::vector<std::u16string> texts = {u"call", u"river", u"zed"};
    int32_t classId = -1;
    ASSERT_EQ(Brevit_AddClass(e, "commands", 3, 3, 0, 0, 0, &classId), EBrevit_OK);
    for (const std::u16string& text : texts) {
        VocId ids[32];
        int32_t count = 0;
        ASSERT_EQ(Brevit_MakePhraseActiveU(e, reinterpret_cast<const uint16_t*>(text.c_str()), 32, ids, &count),
                  EBrevit_OK);
        ASSERT_EQ(count, 1);
        int32_t member = 0;
        ASSERT_EQ(Brevit_AddClassMemberFromIds(e, "commands", count, ids, 0, 0, &member), EBrevit_OK);
    }
    int32_t made = -1;
    int32_t transition = 0;
    ASSERT_EQ(Brevit_CreateEmptyClassPairConstraint(e, "toy", 1, 2, 0, &made), EBrevit_OK);
    ASSERT_EQ(Brevit_AddClassPairTransition(e, made, "_CONSTRAINT_CLASS_START", "commands", 0, &transition),
              EBrevit_OK);
    ASSERT_EQ(Brevit_AddClassPairTransition(e, made, "commands", "_CONSTRAINT_CLASS_END", 0, &transition),
              EBrevit_OK);
    int32_t constraint = -1;
    ASSERT_EQ(Brevit_FindConstraint(e, "toy", &constraint), EBrevit_OK);
    ASSERT_EQ(constraint, made);
    int32_t rate = 0;
    ASSERT_EQ(Brevit_GetSampleRate(e, &rate), EBrevit_OK);
    std::mt19937 random(5);
    for (uint16_t pron = 0; pron < 3; ++pron) {
        SCOPED_TRACE("pron " + std::to_string(pron));
        std::vector<int16_t> samples = sound(0, 300, rate, random);
        for (uint16_t state : stateSequence(e, pron)) {
            const std::vector<int16_t> s = sound(state, 120, rate, random);
            samples.insert(samples.end(), s.begin(), s.end());
        }
        const std::vector<int16_t> tail = sound(0, 800, rate, random);
        samples.insert(samples.end(), tail.begin(), tail.end());
        hear(e, constraint, samples, allocator);
        ChoiceParts choice;
        ASSERT_NO_FATAL_FAILURE(readChoiceParts(e, &choice));
        const std::vector<VocId>& ids = choice.ids;
        ASSERT_EQ(choice.words, 1);
        ASSERT_EQ(choice.parts, 1);
        ASSERT_NE(choice.firstClass, nullptr);
        EXPECT_STREQ(choice.firstClass, "commands");
        int32_t best = -1, phrases = -1, starts[1] = {-7}, phraseLengths[1] = {-7};
        uint32_t classIds[1] = {0};
        ASSERT_EQ(Brevit_FindBestParseAndBoundaries(e, 1, &constraint, 1, ids.data(), &best, classIds, starts,
                                                    phraseLengths, &phrases, nullptr),
                  EBrevit_OK);
        EXPECT_EQ(best, constraint);
        EXPECT_EQ(phrases, 1);
        EXPECT_EQ(classIds[0], static_cast<uint32_t>(classId));
        uint16_t surface[32];
        ASSERT_EQ(Brevit_GetSurfaceFormU(e, ids[0], 32, surface), EBrevit_OK);
        std::u16string read;
        for (const uint16_t* u = surface; *u != 0; ++u)
            read.push_back(static_cast<char16_t>(*u));
        EXPECT_EQ(read, texts[pron]);
    }
    EXPECT_EQ(Brevit_Destroy(e, nullptr), EBrevit_OK);
    EXPECT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
}

} // namespace

namespace {

// A quiet lead or tail: exact zeros (a muted microphone, the desktop's
// capture, a codec's first packets), +-1 LSB of dither, or pink noise of
// about 30 LSB.
enum class Quiet { Zeros, Dither, Pink };

std::vector<int16_t> quiet(Quiet kind, int32_t ms, int32_t rate, std::mt19937& random)
{
    std::vector<int16_t> x(static_cast<size_t>(rate * ms / 1000), 0);
    if (kind == Quiet::Dither) {
        std::uniform_int_distribution<int> lsb(-1, 1);
        for (int16_t& v : x)
            v = static_cast<int16_t>(lsb(random));
    } else if (kind == Quiet::Pink) {
        // White noise through a 1/f filter (three poles, three zeros).
        std::normal_distribution<double> white(0.0, 1.0);
        const double b[4] = {0.049922035, -0.095993537, 0.050612699, -0.004408786};
        const double a[4] = {1.0, -2.494956002, 2.017265875, -0.522189400};
        double in[4] = {}, out[4] = {};
        for (int16_t& v : x) {
            for (int k = 3; k > 0; --k) {
                in[k] = in[k - 1];
                out[k] = out[k - 1];
            }
            in[0] = white(random);
            out[0] = b[0] * in[0] + b[1] * in[1] + b[2] * in[2] + b[3] * in[3] - a[1] * out[1] - a[2] * out[2] -
                     a[3] * out[3];
            v = static_cast<int16_t>(std::lround(std::clamp(out[0] * 400.0, -32000.0, 32000.0)));
        }
    }
    return x;
}

// The tracker starts each listen afresh, as the English set's does: its
// floor is then whatever the listen heard first. A listen that starts in
// exact zeros must still find the word and its end, as after quiet noise.
TEST_F(EndToEnd, EachQuietBeforeAndAfterTheWordEndsTheListen)
{
    struct Case {
        const char* name;
        Quiet lead;
        Quiet tail;
    } const cases[] = {
        {"zeros", Quiet::Zeros, Quiet::Zeros}, {"zeros then dither", Quiet::Zeros, Quiet::Dither},
        {"dither", Quiet::Dither, Quiet::Dither}, {"pink", Quiet::Pink, Quiet::Pink},
        {"pink then zeros", Quiet::Pink, Quiet::Zeros},
    };
    const std::string probe = write(toySet({}), "probe.dvk");
    const std::vector<uint8_t> means = stateMeans(probe);
    model_set::ModelSetSpec spec = toySet(means);
    spec.params.word(kBrevitParamResetEachUtterance, 1);
    CountingAllocator allocator;
    BrevitEngine* e = nullptr;
    int32_t constraint = -1;
    int32_t rate = 0;
    ASSERT_NO_FATAL_FAILURE(startHearing(write(spec, "toy.dvk"), allocator, &e, &constraint, &rate));
    std::mt19937 random(9);
    for (const Case& c : cases) {
        for (uint16_t pron = 0; pron < 3; ++pron) {
            SCOPED_TRACE(std::string(c.name) + ", pron " + std::to_string(pron));
            std::vector<int16_t> samples = quiet(c.lead, 300, rate, random);
            for (uint16_t state : stateSequence(e, pron)) {
                const std::vector<int16_t> s = sound(state, 120, rate, random);
                samples.insert(samples.end(), s.begin(), s.end());
            }
            const std::vector<int16_t> tail = quiet(c.tail, 800, rate, random);
            samples.insert(samples.end(), tail.begin(), tail.end());
            hear(e, constraint, samples, allocator);
            const std::vector<VocId> first = firstChoice(e);
            ASSERT_EQ(first.size(), 1u);
            InEngine in(e);
            EXPECT_TRUE(Voc_IsSameWord(e->vocabulary, first[0], Voc_PronIdToVocId(e->vocabulary, pron)));
        }
    }
    EXPECT_EQ(Brevit_Destroy(e, nullptr), EBrevit_OK);
    EXPECT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
}

// The front end's cepstral warp learnt as the service hears: a set whose
// front end has the warp hears the words of a voice whose every sound is
// shifted in pitch, once with the warp update on and once with it off. With
// it on, every pass still ends at the end of its word and hears the word,
// and the warp's factor moves off 0 to the side of the shift (a voice
// pitched up warps one way, one pitched down the other); with it off the
// factor stays 0.
int16_t warpFactor(BrevitEngine* e)
{
    std::vector<uint8_t> snapshot(static_cast<size_t>(FE_GetSnapshotSize(e->frontEnd)));
    EXPECT_EQ(FE_FillInSnapshot(e->frontEnd, snapshot.data()), 1);
    int16_t alpha = 0;
    std::memcpy(&alpha, snapshot.data() + 448, sizeof(alpha));
    return alpha;
}

model_set::ModelSetSpec withCepstralWarp(model_set::ModelSetSpec spec)
{
    spec.frontEnd.config.hasCepstralWarp = 1;
    spec.frontEnd.cepstralWarp = {13, 13};
    return spec;
}

TEST_F(EndToEnd, TheCepstralWarpLearnsAVoiceOfAnotherPitch)
{
    struct Case {
        double pitch;
        int sign;  // of the factor learnt
    } const cases[] = {{0.95, -1}, {1.03, 1}};
    const std::string probe = write(withCepstralWarp(toySet({})), "probe.dvk");
    const std::vector<uint8_t> means = stateMeans(probe);
    for (const Case& c : cases) {
        SCOPED_TRACE("pitch " + std::to_string(c.pitch));
        for (int update : {0, 1}) {
            SCOPED_TRACE(update != 0 ? "update on" : "update off");
            model_set::ModelSetSpec spec = withCepstralWarp(toySet(means));
            spec.params.word(kBrevitParamDeferredFetching, static_cast<uint32_t>(update));
            CountingAllocator allocator;
            BrevitEngine* e = nullptr;
            int32_t constraint = -1;
            int32_t rate = 0;
            ASSERT_NO_FATAL_FAILURE(startHearing(write(spec, "toy.dvk"), allocator, &e, &constraint, &rate));
            EXPECT_EQ(warpFactor(e), 0);
            std::mt19937 random(21);
            for (int round = 0; round < 2; ++round)
                for (uint16_t pron = 0; pron < 3; ++pron) {
                    SCOPED_TRACE("round " + std::to_string(round) + ", pron " + std::to_string(pron));
                    hear(e, constraint, spokenStates(stateSequence(e, pron), rate, random, c.pitch), allocator);
                    const std::vector<VocId> first = firstChoice(e);
                    ASSERT_EQ(first.size(), 1u);
                    InEngine in(e);
                    EXPECT_TRUE(Voc_IsSameWord(e->vocabulary, first[0], Voc_PronIdToVocId(e->vocabulary, pron)));
                }
            const int16_t alpha = warpFactor(e);
            if (update == 0)
                EXPECT_EQ(alpha, 0);
            else
                EXPECT_EQ(alpha > 0 ? 1 : alpha < 0 ? -1 : 0, c.sign) << "factor " << alpha;
            EXPECT_EQ(Brevit_Destroy(e, nullptr), EBrevit_OK);
            EXPECT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
        }
    }
}

} // namespace

namespace {

// One pass as the service drives it, stopping at the first entry point that
// answers an error (listening and recognition are then stopped as the
// service would); that answer, or 0 with the first choice's words.
EBrevit passOrError(BrevitEngine* e, int32_t constraint, const std::vector<int16_t>& samples, std::vector<VocId>* words)
{
    uint32_t id = 0;
    EBrevit r = Brevit_StartListening(e, &id);
    const VocId left[1] = {0xFFFFFFFFu};
    if (r == EBrevit_OK)
        r = Brevit_StartRecognizing(e, id, 3, 1, left, 1, &constraint);
    bool ended = false;
    for (size_t at = 0; r == EBrevit_OK && !ended && at + kBuffer <= samples.size(); at += kBuffer) {
        int32_t status = 0;
        r = Brevit_PutWaveSamples(e, &samples[at], kBuffer, &status);
        ended = status == 2;
        for (int32_t step = 2; r == EBrevit_OK && step != 3 && step != 1 && !ended;) {
            r = Brevit_ProcessFrame(e, &step);
            ended = step == 0;
        }
    }
    const EBrevit stopped = Brevit_StopListening(e);
    for (int32_t step = 2; r == EBrevit_OK && step != 0 && step != 1;)
        r = Brevit_ProcessFrame(e, &step);
    const EBrevit ended2 = Brevit_StopRecognizing(e, 0);
    if (r == EBrevit_OK)
        r = stopped != EBrevit_OK ? stopped : ended2;
    int32_t count = 0, confidence = 0;
    if (r == EBrevit_OK)
        r = Brevit_PrepareChoiceList(e, &count, &confidence);
    VocId ids[41];
    int32_t n = 0, score = 0, other = 0;
    if (r == EBrevit_OK && count > 0)
        r = Brevit_GetChoiceAndScore(e, 0, 40, 0, ids, &n, &score, &other);
    if (r == EBrevit_OK)
        words->assign(ids, ids + std::clamp(n, 0, 40));
    return r;
}

// Every allocation from the start of listening to the first choice made to
// fail in turn: the pass answers an error or hears the word all the same,
// and the engine gives everything back when destroyed.
TEST_F(EndToEnd, EveryAllocationFailingInTurnThroughAPass)
{
    const std::string probe = write(toySet({}), "probe.dvk");
    const std::string set = write(toySet(stateMeans(probe)), "toy.dvk");
    std::vector<int16_t> samples;
    std::vector<VocId> expected;
    for (uint64_t n = 0;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        CountingAllocator allocator;
        BrevitEngine* e = nullptr;
        ASSERT_EQ(create(set, &e, &allocator), EBrevit_OK);
        int32_t constraint = -1;
        ASSERT_EQ(Brevit_CreateWholeVocConstraint(e, nullptr, &constraint), EBrevit_OK);
        if (samples.empty()) {
            int32_t rate = 0;
            ASSERT_EQ(Brevit_GetSampleRate(e, &rate), EBrevit_OK);
            std::mt19937 random(3);
            samples = spokenStates(stateSequence(e, 1), rate, random);
        }
        allocator.failAt(n == 0 ? 0 : allocator.calls() + n);
        std::vector<VocId> words;
        const EBrevit result = passOrError(e, constraint, samples, &words);
        const bool failed = allocator.failed();
        allocator.failAt(0);
        if (n == 0) {
            ASSERT_EQ(result, EBrevit_OK);
            ASSERT_EQ(words.size(), 1u);
            expected = words;
        } else if (result == EBrevit_OK) {
            EXPECT_EQ(words, expected) << "a failed allocation changed the result it reported as heard";
        }
        Brevit_Destroy(e, nullptr);
        ASSERT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
        if (n > 0 && !failed)
            break;
        ASSERT_LT(n, 2000u);
    }
}

} // namespace
