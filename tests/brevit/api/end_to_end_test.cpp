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
    ASSERT_EQ(create(write(toySet(means), "toy.dvk"), &e, &allocator), EBrevit_OK);
    ASSERT_NE(e, nullptr);
    int32_t constraint = -1;
    ASSERT_EQ(Brevit_CreateWholeVocConstraint(e, nullptr, &constraint), EBrevit_OK);
    ASSERT_GE(constraint, 0);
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
        const uint64_t allocations = hear(e, constraint, samples, allocator);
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
    ASSERT_EQ(create(write(spec, "toy.dvk"), &e, &allocator), EBrevit_OK);
    ASSERT_NE(e, nullptr);
    int32_t constraint = -1;
    ASSERT_EQ(Brevit_CreateWholeVocConstraint(e, nullptr, &constraint), EBrevit_OK);
    int32_t rate = 0;
    ASSERT_EQ(Brevit_GetSampleRate(e, &rate), EBrevit_OK);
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

} // namespace
