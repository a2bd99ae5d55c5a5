#include "tests/tools/brevit_train/committed_phones.h"
#include "tools/brevit_train/festival_labels.h"
#include "tools/brevit_train/model_set_build.h"
#include "tools/brevit_train/speech.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::string joined(const PhoneSet& set, const std::vector<uint16_t>& phones, const std::vector<uint8_t>& starts)
{
    std::string out;
    for (size_t k = 0; k < phones.size(); ++k)
        out += std::string(out.empty() ? "" : k < starts.size() && starts[k] ? " | " : " ") + set.names[phones[k]];
    return out;
}

// festival's radio phone set: pauses carry no phone, a syllabic consonant
// is two, word edges follow the bars, unknown names are told.
TEST(BrevitTrainFestivalLabels, MapsFestivalSegmentsWithTheirWordEdges)
{
    const PhoneSet set = committedPhones();
    const struct {
        const char* segments;
        const char* phones;
        const char* unknown;
    } cases[] = {
        {"k ao l | d aa n ax | s m ih th", "K AO L | D AA N AH | S M IH TH", ""},
        {"b ah t el | pau | axr", "B AH T AH L | ER", ""},
        {"pau | k ao l", "K AO L", ""},
        {"k ao l | q", "K AO L", "q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segments);
        std::string unknown;
        std::vector<uint8_t> starts;
        const std::vector<uint16_t> phones = set.fromFestival(c.segments, &starts, &unknown);
        ASSERT_EQ(starts.size(), phones.size());
        EXPECT_EQ(joined(set, phones, starts), c.phones);
        EXPECT_EQ(unknown, c.unknown);
    }
}

// Word by word: equal words count as compared, a differing word's edit
// alignment gives its substitutions, a line of another word count is
// skipped whole.
TEST(BrevitTrainFestivalLabels, ComparesWordByWord)
{
    const PhoneSet set = committedPhones();
    auto word = [&](std::initializer_list<const char*> names) { return phoneIds(set, names); };
    LabelDifference diff;
    // "message": M EH S IH JH against M EH S AH JH; "the": DH AH against DH IY.
    compareLabels(set, {word({"K", "AO", "L"}), word({"M", "EH", "S", "IH", "JH"}), word({"DH", "AH"})},
                  {word({"K", "AO", "L"}), word({"M", "EH", "S", "AH", "JH"}), word({"DH", "IY"})}, diff);
    // A phone one side lacks.
    compareLabels(set, {word({"T", "EH", "K", "S", "T"})}, {word({"T", "EH", "K", "S"})}, diff);
    compareLabels(set, {word({"K", "AO", "L"})}, {word({"K", "AO", "L"}), word({"AH"})}, diff);
    EXPECT_EQ(diff.words, 4);
    EXPECT_EQ(diff.differing, 3);
    EXPECT_EQ(diff.linesSkipped, 1);
    EXPECT_EQ(commonSubstitutions(diff, 5), "AH>IY 1, IH>AH 1, T>- 1");

    const std::vector<uint8_t> starts{1, 0, 0, 1, 0, 1};
    const std::vector<uint16_t> phones = word({"K", "AO", "L", "D", "AA", "N"});
    EXPECT_EQ(wordsByStarts(phones, starts),
              (std::vector<std::vector<uint16_t>>{word({"K", "AO", "L"}), word({"D", "AA"}), word({"N"})}));
}

// festival's own words and segments of what its voice would say, one line
// per input line (its numbers read as words, its pauses left out).
TEST(BrevitTrainFestivalLabels, FestivalGivesItsOwnSegmentsLineByLine)
{
    if (std::system("festival --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "festival is not installed";
    const std::string work = (std::filesystem::temp_directory_path() / "brevit_train_festival_XXXXXX").string();
    std::string dir = work;
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    std::vector<std::string> out;
    ASSERT_TRUE(festivalSegments(dir, "kal_diphone", {"call donna smith", "send a text message to the other phone", "dial 7"},
                                 out));
    std::filesystem::remove_all(dir);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "k ao l | d aa n ax | s m ih th");
    EXPECT_EQ(out[1], "s eh n d | ax | t eh k s t | m eh s ax jh | t ax | dh ax | ah dh er | f ow n");
    EXPECT_EQ(out[2], "d ay ax l | s eh v ax n");
}

// A word with festival's pronunciation as a variant keeps espeak-ng's first
// (the one the letter-to-sound tree learnt), the variant after it; a word
// without one has one pronunciation.
TEST(BrevitTrainFestivalLabels, VariantsFollowAWordsFirstPronunciation)
{
    const PhoneSet set = committedPhones();
    auto ids = [&](std::initializer_list<const char*> names) { return phoneIds(set, names); };
    const std::vector<LexiconEntry> lexicon = {
        {"message", ids({"M", "EH", "S", "IH", "JH"}), {ids({"M", "EH", "S", "AH", "JH"})}},
        {"smith", ids({"S", "M", "IH", "TH"}), {}},
    };
    const std::vector<vocabulary_fixture::WordSpec> words = vocabularyWords(set, lexicon);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].surface, u"message");
    EXPECT_EQ(words[0].prons, (std::vector<std::string>{"M EH S IH JH", "M EH S AH JH"}));
    EXPECT_EQ(words[1].prons, (std::vector<std::string>{"S M IH TH"}));
}

} // namespace
