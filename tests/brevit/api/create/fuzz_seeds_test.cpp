// The seeds of the model-set and storage fuzz targets are made by the
// model-set writer and by engines of its sets; this keeps the committed
// files current.
#include "core/brevit/api/brevit_create.h"
#include "tests/brevit/api/create/model_set_fixture.h"
#include "tests/support/fuzz_seed_check.h"
#include "tests/support/speaking_model_set.h"

#include <gtest/gtest.h>

namespace {

using model_set::ModelSetSpec;

// Each test builds its inputs in code and hands the bytes to checkFuzzSeed with a target name and
// a seed name. Model sets go through the fixture's records(), which runs the writer under the
// fixture's own allocator, and storages come from an engine that TearDown destroys.
class FuzzSeeds : public ModelSetTest {};

TEST_F(FuzzSeeds, ModelSets)
{
    checkFuzzSeed("brevit_model_set", "default", model_set::image(records(ModelSetSpec{})));

    ModelSetSpec full;
    full.models[1] = model_set::defaultModel(2);
    full.models[2] = model_set::defaultModel(3);
    full.models[3] = model_set::defaultModel(4);
    full.grammar = grammar_file::Spec{};
    full.params.word(kBrevitParamDynamicSilence, 1);
    // The default spec already fills slot 0, so it can be dereferenced here; slots 1 to 3 had to
    // be assigned above.
    full.models[0]->dynamicSilence = true;
    checkFuzzSeed("brevit_model_set", "full", model_set::image(records(full)));

    ModelSetSpec flagged;
    flagged.decoders[0].present = false;
    flagged.decoders[1].kind = 8;
    flagged.params.word(kBrevitParamFastDecoderKind8, 1).word(kBrevitParamGrammarCapacity, 4);
    checkFuzzSeed("brevit_model_set", "flagged", model_set::image(records(flagged)));
}

TEST_F(FuzzSeeds, Storages)
{
    BrevitEngine* engine = created(ModelSetSpec{});
    ASSERT_NE(engine, nullptr);
    // The length 3 leaves out the terminator of "abc".
    ASSERT_EQ(Brevit_SetClientDataItem(engine, "seed", 3, "abc"), EBrevit_OK);
    // The asserts stop the test on a failed save, before a file left by an earlier run could be
    // read as the seed.
    ASSERT_EQ(Brevit_SaveToStorage(engine, "seed_storage.dvk"), EBrevit_OK);
    ASSERT_EQ(Brevit_SaveToStoragePair(engine, "seed_a.dvk", "seed_b.dvk"), EBrevit_OK);
    const std::filesystem::path dir = dvkOemWritableDir();
    checkFuzzSeed("brevit_storage", "storage", model_set::readFile((dir / "seed_storage.dvk").string()));
    checkFuzzSeed("brevit_storage", "half_a", model_set::readFile((dir / "seed_a.dvk").string()));
    checkFuzzSeed("brevit_storage", "half_b", model_set::readFile((dir / "seed_b.dvk").string()));
}

TEST_F(FuzzSeeds, Speech)
{
    const model_set::Records voice = records(model_set::speakingSet());
    checkFuzzSeed("brevit_tts_model", "test_voice", voice.at("btt0").data);
    // Keeps just the first 40 bytes, so the model breaks off early.
    checkFuzzSeed("brevit_tts_model", "cut", voice.at("btt0").data.substr(0, 40));
    const auto utf16 = [](const std::u16string& text) {
        // The byte count is given because ASCII units hold a zero byte, which would end a C string
        // after one letter. "hello world" is 11 units, so 22 bytes with no terminator.
        return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    };
    checkFuzzSeed("brevit_tts_text", "hello_world", utf16(u"hello world"));
    checkFuzzSeed("brevit_tts_text", "marks", utf16(u"Hello, world! abc? 12 h.e"));
    // The gap between hello and world is a literal tab, and two spaces end the text; reformatting
    // either changes the seed.
    checkFuzzSeed("brevit_tts_text", "unknown_words", utf16(u"zebra 東 hello	world  "));
}

}  // namespace
