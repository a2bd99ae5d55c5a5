#include "tools/brevit_train/lts_build.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tree's extra words join the lexicon in word order (class members are
// found by binary search over it); a word the lexicon has keeps its own
// pronunciation.
TEST(BrevitTrainWordList, ExtraWordsJoinTheLexiconInOrder)
{
    std::vector<LexiconEntry> lexicon = {{"call", {1}, {}}, {"home", {2}, {}}};
    LetterToSoundBuild build;
    build.extra = {{"kiwanis", {3}, {}}, {"call", {9}, {}}, {"baker", {4}, {}}, {"zeta", {5}, {}}};
    addExtraWords(lexicon, build, 3);
    std::vector<std::string> words;
    for (const LexiconEntry& e : lexicon)
        words.push_back(e.word);
    EXPECT_EQ(words, (std::vector<std::string>{"baker", "call", "home", "kiwanis"}));
    EXPECT_EQ(lexicon[1].pron, (std::vector<uint16_t>{1}));
}

} // namespace
