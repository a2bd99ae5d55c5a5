#include "tools/brevit_train/model_set_build.h"

#include "tests/support/counting_allocator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// count words of eight letters, nine phones each.
std::vector<vocabulary_fixture::WordSpec> manyWords(int32_t count)
{
    std::vector<vocabulary_fixture::WordSpec> words;
    for (int32_t n = 0; n < count; ++n) {
        std::u16string text(8, u'a');
        for (int32_t k = 7, v = n; k >= 0 && v > 0; --k, v /= 26)
            text[static_cast<size_t>(k)] = static_cast<char16_t>(u'a' + v % 26);
        words.push_back({text, u"", {"K AO L IH V ER Z EH D"}, true});
    }
    return words;
}

// A set is written only whole: a word list the plain store cannot hold
// fails the set with the reason, where before the set was written with
// wrapped offsets the engine refuses (or without its vocabulary). The
// writer needs an engine context: without one the scratch archive does not
// even open.
TEST(BrevitTrainModelSet, AWordListThePlainStoreCannotHoldFailsTheSet)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    struct Row {
        int32_t words;
        bool written;
    };
    for (const Row& r : std::vector<Row>{{4, true}, {5000, true}, {7000, false}}) {
        SCOPED_TRACE(r.words);
        model_set::ModelSetSpec spec;
        spec.words = manyWords(r.words);
        model_set::Records records;
        std::string error;
        EXPECT_EQ(modelSetRecords(spec, records, error), r.written) << error;
        EXPECT_EQ(records.has("mwl"), r.written);
        if (!r.written) {
            EXPECT_NE(error.find("the vocabulary failed"), std::string::npos) << error;
            EXPECT_NE(error.find("16-bit offsets cannot reach word"), std::string::npos) << error;
        }
    }
}

} // namespace
