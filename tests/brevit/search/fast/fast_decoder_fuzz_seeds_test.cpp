// Seeds of the decoder fuzz target's fast-decoder part: a lexical tree in the
// model set's layout ("bdec0/blt0") alone, and with a fast decoder's saved
// tree under a second prefix ("bdec1/blt0"), both over the fixture model the
// target loads.
#include "core/brevit/lexicon/lex_tree.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_mem_stack.h"
#include "core/brevit/search/fast_decoder.h"
#include "tests/brevit/search/decoder/decoder_test.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/fuzz_seed_check.h"
#include "tests/support/lexical_tree_writer.h"
#include "tests/support/linear_chain_fixture.h"

#include <string>
#include <vector>

namespace {

using linear_chain_fixture::fastPreset;

class FastDecoderFuzzSeedsTest : public DecoderTest {};

// The fixture vocabulary, a tree of its prons in the model set's layout and,
// with withSaved, a run-time tree of two of its prons written as a fast
// decoder saves its tree; damage changes the stored tree.
std::string seed(LinearChainFixture& f, const std::string& name, bool withSaved,
                 void (*damage)(lexical_tree_writer::Spec&) = nullptr)
{
    ArchiveFixture archive(name + ".dvk");
    EXPECT_TRUE(vocabulary_fixture::write(archive.tar(), vocabulary_fixture::defaultWords(),
                                          linear_chain_fixture::options(fastPreset())));
    LexTree* tree = LexTree_CreateEmpty();
    EXPECT_EQ(LexTree_Build(tree, f.voc(), f.model(), 1), 1);
    BinFileWriter* w = BinFileWriter_Create(archive.tar(), "blt0", "bdec0/");
    lexical_tree_writer::Spec spec = lexical_tree_writer::fromObject(tree);
    if (damage != nullptr)
        damage(spec);
    EXPECT_TRUE(lexical_tree_writer::write(w, spec));
    EXPECT_EQ(BinFileWriter_Delete(w), 0);
    if (withSaved) {
        const uint16_t added[] = {1, 3};
        EXPECT_EQ(LexTree_AddPronsToDynamicTree(tree, added, 2, 200, 0), 1);
        EXPECT_EQ(LexTree_WriteBinFile(tree, archive.tar(), "bdec1/"), 1);
    }
    LexTree_Delete(tree);
    archive.finish();
    return archive.bytes();
}

TEST_F(FastDecoderFuzzSeedsTest, SeedsAreCurrent)
{
    std::string layout, saved;
    {
        LinearChainFixture f(2, fastPreset(), true);
        layout = seed(f, "fast_layout", false);
        saved = seed(f, "fast_saved", true);
        // Read back as the target reads them: the decoder is made, the saved
        // tree joins it, an utterance starts.
        for (const std::string* bytes : {&layout, &saved}) {
            const bool withSaved = bytes == &saved;
            ArchiveFixture image("fast_read.dvk");
            DVKTar* tar = image.openMapped(*bytes);
            Voc* voc = Voc_LoadFromBinFile(tar, nullptr);
            ASSERT_NE(voc, nullptr);
            Decoder* d = FastDecoder_CreateFromBinFile(tar, "bdec0/", voc, f.model(), 10);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(Decoder_ReadPSAFile(d, tar, "bdec1/"), withSaved ? 1 : 0);
            EXPECT_EQ(FastDecoder_Of(d)->dynamicExists, withSaved ? 1 : 0);
            FastDecoder_SetSearchParameters(d, 0, 20000, 0, 0, 30000);
            EXPECT_EQ(Decoder_UttInit(d, 0, nullptr, 0, nullptr, 1, 0, 0, 0, 0), 1);
            Decoder_Delete(d, 0);
            Voc_Delete(voc);
        }
    }
    DVKTempMem_DeleteMemStack();
    checkFuzzSeed("brevit_decoder", "fast_layout", layout);
    checkFuzzSeed("brevit_decoder", "fast_saved", saved);
}

// A tree whose paths run on through a pron cache, stating 50 M expanded
// phones for a handful of prons: the decoder would reserve 805 MB of
// hypotheses for it. It is refused at load.
TEST_F(FastDecoderFuzzSeedsTest, ATreeStatingMoreExpandedPhonesThanItsWordEndsHoldIsRefused)
{
    std::string damaged;
    {
        LinearChainFixture f(2, fastPreset(), true);
        damaged = seed(f, "fast_expanded", false, [](lexical_tree_writer::Spec& s) {
            s.headerWord = 1;
            s.trees[0].expandedSize = 50331648;
        });
        ArchiveFixture image("fast_expanded_read.dvk");
        DVKTar* tar = image.openMapped(damaged);
        Voc* voc = Voc_LoadFromBinFile(tar, nullptr);
        ASSERT_NE(voc, nullptr);
        EXPECT_EQ(FastDecoder_CreateFromBinFile(tar, "bdec0/", voc, f.model(), 10), nullptr);
        Voc_Delete(voc);
    }
    DVKTempMem_DeleteMemStack();
    checkFuzzSeed("brevit_decoder", "repro-expanded-size-oom", damaged);
}

} // namespace
