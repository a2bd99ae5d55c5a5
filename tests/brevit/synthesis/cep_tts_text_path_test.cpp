/*
 * Checks the path from written text, or from word ids, to the phrase, word, syllable and phone
 * tree the front end builds. A test installs a word list with vocabulary(), loads a front end on
 * it and has say() turn each text into units and then into one string, so a whole tree is compared
 * at once. The vocabulary must exist before load(), because the expected tags and phones come from
 * its entries. Several tests also compare the vocabulary's checksum around a call, since words
 * added for a text must be gone again afterwards.
 */
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "tests/brevit/synthesis/front_end_fixture.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

using front_end_fixture::fields;

// Each listed pronunciation shows up in the expected strings as phone ids. The one for "b", ' K AA
// . T IY, becomes '6,3.10,9: the quote marks the stressed syllable and the full stop parts the
// syllables. The three marks are words of the list too, so the tokeniser yields ids for them.
std::vector<VocabularyFixture::WordSpec> words()
{
    return {{u"a", u"", {"' EY"}, true},           {u"b", u"", {"' K AA . T IY"}, true},
            {u"c", u"", {"' EY"}, true},           {u"d", u"", {"K AA . ' T IY . L EH"}, true},
            {u"e", u"", {"' UW"}, true},           {u"f", u"", {"B AO . ' R IH"}, true},
            {u"g", u"", {"' IY"}, true},           {u",", u"", {"h#"}, true},
            {u".", u"", {"h#"}, true},             {u"!", u"", {"h#"}, true}};
}

// The tree as text: per phrase its end type and words; per word its
// syllables (a leading ' for stress, * for accent) of phone ids.
std::string describe(const CepTTSUnits* u)
{
    // The three results without a tree stay distinct, so a test can tell a refused call ("none")
    // from a text with nothing to say ("finished").
    if (u == nullptr)
        return "none";
    if (u->tree == nullptr)
        return u->finished ? "finished" : "empty";
    const CepTTSUnitTree* t = u->tree;
    std::string out;
    // Phrases, words and syllables are numbered from 1, so the loop ends on phraseCount itself.
    // The inner loops run from a first index over a count, and those first indices are one-based
    // in the same way.
    for (int32_t p = 1; p <= t->phraseCount; ++p) {
        const CepTTSPhrase& phrase = t->phrases[p];
        out += "[";
        for (int32_t w = phrase.firstWord; w < phrase.firstWord + phrase.wordCount; ++w) {
            const CepTTSWord& word = t->words[w];
            out += " t" + std::to_string(word.tag) + ":";
            for (int32_t y = word.firstSyllable; y < word.firstSyllable + word.syllableCount; ++y) {
                const CepTTSSyllable& s = t->syllables[y];
                out += s.stress ? "'" : "";
                out += s.accent ? "*" : "";
                for (int32_t k = s.firstPhone; k < s.firstPhone + s.phoneCount; ++k)
                    out += std::to_string(t->phones[k]) + (k + 1 < s.firstPhone + s.phoneCount ? "," : "");
                out += y + 1 < word.firstSyllable + word.syllableCount ? "." : "";
            }
        }
        // The end type follows the bracket: "a, b." gives "[ t4:'*21 ]1[ t5:'6,3.10,9 ]2", with 1
        // for the comma and 2 for the sentence end.
        out += " ]" + std::to_string(phrase.endType);
    }
    return out;
}

class TextPath : public FrontEndTest {
protected:
    // The word list's run-time store keeps high-water marks (longest
    // texts and prons, highest id, clock) in its checksum, so the words a
    // call will add go in and out once first.
    void touchRunTimeStore(std::initializer_list<const char16_t*> texts)
    {
        for (const char16_t* text : texts) {
            VocId id = kVocNoId;
            int32_t added = 0, freed = 0;
            ASSERT_EQ(Voc_AddWord(voc(), VocabularyFixture::units(text), nullptr, nullptr, &id, &added), 0);
            Voc_RemoveWord(voc(), id, &freed);
        }
    }

    std::string say(CepTTSFrontEnd* f, const std::u16string& text)
    {
        CepTTSUnits* u = CepTTSFrontEnd_UnitsFromText(f, VocabularyFixture::units(text));
        // The tree hangs off the units, so it is turned into a string before they are deleted.
        const std::string d = describe(u);
        CepTTSUnits_Delete(u);
        return d;
    }

    // Each written text is said exactly as its plain form, which says something.
    void expectSaidAs(CepTTSFrontEnd* f, std::initializer_list<std::pair<std::u16string, std::u16string>> rows)
    {
        for (const auto& [written, plain] : rows) {
            const std::string said = say(f, plain);
            // A tree's text begins with a bracket. Without this check two texts that both gave
            // "none" or "finished" would count as said alike.
            ASSERT_EQ(said.front(), '[') << said;
            EXPECT_EQ(say(f, written), said) << std::string(plain.begin(), plain.end());
        }
    }
};

// Starts from the fixture's usual options and switches on generated pronunciations, which texts
// with words outside the list rely on.
VocabularyFixture::Options withGeneratedWords()
{
    VocabularyFixture::Options o = front_end_fixture::vocabularyOptions();
    o.params.push_back({kBrevitParamGeneratedPronunciations, 1});
    o.params.push_back({kBrevitParamAlternativesLimit1, 1});
    return o;
}

struct PunctuationRow {
    const char* name;
    std::u16string text;
    std::string tree;
};

// Both strings keep their leading space, so they can be joined inside one pair of brackets. "a" is
// tagged 4 with one stressed, accented syllable; "b" is tagged 5 and is stressed on its first
// syllable without an accent.
const std::string kA = " t4:'*21";
const std::string kB = " t5:'6,3.10,9";

TEST_F(TextPath, PunctuationEndsPhrasesAndMerges)
{
    vocabulary(words());
    CepTTSFrontEnd* f = load(fields());
    ASSERT_NE(f, nullptr);
    // End type 1 comes from a comma and 2 from a sentence end. When marks follow each other the
    // stronger one wins: "a, . b" turns the 1 of the first phrase into 2, while in "a! . b" the
    // phrase already has its 2 and the later mark opens no empty phrase.
    const PunctuationRow rows[] = {
        {"comma then full stop", u"a, b.", "[" + kA + " ]1[" + kB + " ]2"},
        {"spaced marks", u"a , b .", "[" + kA + " ]1[" + kB + " ]2"},
        {"a full stop replaces the comma before it", u"a, . b", "[" + kA + " ]2[" + kB + " ]2"},
        {"a mark after a sentence end drops", u"a! . b", "[" + kA + " ]2[" + kB + " ]2"},
        {"doubled comma", u"a, , b", "[" + kA + " ]1[" + kB + " ]2"},
        {"leading commas", u", , a", "[" + kA + " ]2"},
        {"no mark: the last phrase ends a sentence", u"a b", "[" + kA + kB + " ]2"},
        {"punctuation only", u", .", "finished"},
        {"empty text", u"", "finished"},
    };
    for (const PunctuationRow& row : rows)
        EXPECT_EQ(say(f, row.text), row.tree) << row.name;
}

TEST_F(TextPath, WordsWithoutPartOfSpeechData)
{
    // Without a guesser every id is unknown: the default tag and pron 0.
    VocabularyFixture::Options o = front_end_fixture::vocabularyOptions();
    // Both sources of part-of-speech guesses are taken away, the model and the list's own one.
    o.posModel = false;
    o.posOwnModel.clear();
    std::vector<VocabularyFixture::WordSpec> list = words();
    // The second pronunciation of "b" gives the choice something to get wrong: the expected
    // 6,3.10,9 is the first one, and 21 would show that the second was taken.
    list[1].prons.push_back("EY");
    vocabulary(list, o);
    CepTTSFrontEnd* f = load(fields());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(say(f, u"b"), "[ t3:'6,3.10,9 ]2");
    // Without the generator a word listed without pronunciations has no
    // part-of-speech data at all: it is left out.
    VocabularyFixture::Options bare = front_end_fixture::vocabularyOptions();
    bare.generator = false;
    list.push_back({u"h", u"", {}, true});
    vocabulary(list, bare);
    f = load(fields());
    ASSERT_NE(f, nullptr);
    // The word left out leaves no trace: the result equals that of "a b", with neither a gap nor a
    // phrase break. Alone, it leaves nothing to say, just as an empty text does.
    EXPECT_EQ(say(f, u"a h b"), "[" + kA + kB + " ]2");
    EXPECT_EQ(say(f, u"h"), "finished");
}

TEST_F(TextPath, UnknownWordsAreAddedForTheCallOnly)
{
    vocabulary(words(), withGeneratedWords());
    CepTTSFrontEnd* f = load(fields());
    ASSERT_NE(f, nullptr);
    // Has to come before the checksum on the next line, which would otherwise miss the marks that
    // the first use of this word raises.
    touchRunTimeStore({u"zaza"});
    const uint32_t before = Voc_ComputeCRC(voc());
    const std::string spoken = say(f, u"zaza a zaza");
    EXPECT_EQ(Voc_ComputeCRC(voc()), before);
    EXPECT_EQ(m_vocabulary->id(u"zaza"), kVocNoId);
    // Both tokens speak the word the first one added.
    ASSERT_NE(spoken.find(kA), std::string::npos) << spoken;
    // Cuts out the first word's text, from just after the opening bracket up to where kA begins.
    // The generated phones are not fixed by this test; it only asks that the same text stands on
    // both sides of "a".
    const std::string zaza = spoken.substr(1, spoken.find(kA) - 1);
    EXPECT_FALSE(zaza.empty());
    EXPECT_EQ(spoken, "[" + zaza + kA + zaza + " ]2");
}

TEST_F(TextPath, ARunTimeWordAddedBeforeStays)
{
    vocabulary(words(), withGeneratedWords());
    CepTTSFrontEnd* f = load(fields());
    ASSERT_NE(f, nullptr);
    VocId id = kVocNoId;
    int32_t added = 0;
    const std::vector<uint16_t> pron = m_vocabulary->pron("' T AA");
    ASSERT_EQ(Voc_AddWord(voc(), VocabularyFixture::units(u"zaza"), nullptr, pron.data(), &id, &added), 0);
    // Taken after the word went in, so an equal checksum later means the word is still there and
    // unchanged. The phones 10,3 in the next check are those of the given T AA, which shows that
    // the stored pronunciation is used and not a generated one.
    const uint32_t before = Voc_ComputeCRC(voc());
    EXPECT_EQ(say(f, u"zaza, a"), "[ t4:'*10,3 ]1[" + kA + " ]2");
    EXPECT_EQ(Voc_ComputeCRC(voc()), before);
    EXPECT_EQ(m_vocabulary->id(u"zaza"), id);
}

TEST_F(TextPath, MoreThan128TokensAreTokenisedAgainWithRoomForAll)
{
    vocabulary(words());
    CepTTSFrontEnd* f = load(fields());
    ASSERT_NE(f, nullptr);
    std::u16string text;
    // Alternating words give 300 tokens, well beyond 128, so a result cut off at the first buffer
    // would show in the word count.
    for (int32_t k = 0; k < 300; ++k)
        text += k % 2 == 0 ? u"a " : u"b ";
    CepTTSUnits* u = CepTTSFrontEnd_UnitsFromText(f, VocabularyFixture::units(text));
    ASSERT_NE(u, nullptr);
    ASSERT_NE(u->tree, nullptr);
    EXPECT_EQ(u->tree->wordCount, 300);
    // The index counts from 1 and the position from 0, so the last of the 300 words holds 299.
    EXPECT_EQ(u->tree->words[300].position, 299);
    CepTTSUnits_Delete(u);
}

// A number or a word typed in full-width forms (an East Asian keyboard) is
// said as its normal-width text.
TEST_F(TextPath, FullWidthFormsAreSaidAsTheirNormalWidth)
{
    std::vector<VocabularyFixture::WordSpec> list = words();
    list.push_back({u"5", u"", {"' UW"}, true});
    list.push_back({u"9", u"", {"B AO . ' R IH"}, true});
    vocabulary(list, withGeneratedWords());
    CepTTSFrontEnd* f = load(fields());
    ASSERT_NE(f, nullptr);
    // The number 955 is not a word of the list, so that row covers a run of digits. The last row
    // has a full-width comma, which must still end the phrase as the plain one does.
    expectSaidAs(f, {
                        {u"\uFF15", u"5"},
                        {u"\uFF19\uFF15\uFF15", u"955"},
                        {u"a \uFF15 b", u"a 5 b"},
                        {u"\uFF41\uFF0C b", u"a, b"},
                    });
}

// Digits written in Arabic-Indic or Extended Arabic-Indic forms are read as
// the digits they are; a word list that holds such a digit as a word of its
// own keeps reading it as that word.
TEST_F(TextPath, ArabicIndicDigitsAreSaidAsTheirDigits)
{
    std::vector<VocabularyFixture::WordSpec> list = words();
    list.push_back({u"0", u"", {"' IY"}, true});
    list.push_back({u"5", u"", {"' UW"}, true});
    list.push_back({u"9", u"", {"B AO . ' R IH"}, true});
    // This digit gets the pronunciation of "d", unlike that of "9", so the two readings can be
    // told apart. The rows below leave it out because it is not read as a plain 9 here.
    list.push_back({u"\u06F9", u"", {"K AA . ' T IY . L EH"}, true});
    vocabulary(list, withGeneratedWords());
    CepTTSFrontEnd* f = load(fields());
    ASSERT_NE(f, nullptr);
    expectSaidAs(f, {
                        {u"\u0665", u"5"},
                        {u"\u0669\u0665\u0665", u"955"},
                        {u"\u0660\u0669", u"09"},
                        {u"\u06F5", u"5"},
                        {u"\u06F0\u06F5", u"05"},
                        {u"a \u0665 b", u"a 5 b"},
                        {u"a \u06F5, b", u"a 5, b"},
                    });
    const std::string kept = " t3:6,3.'10,9.19,4";
    EXPECT_EQ(say(f, u"\u06F9"), "[" + kept + " ]2");
    // The first digit is spoken as its own list entry and the second, which the list lacks, as "9"
    // with phones 5,14 and 15,16. One run of digits can therefore mix both readings.
    EXPECT_EQ(say(f, u"\u06F9\u0669"), "[" + kept + " t3:5,14.'15,16 ]2");
}

TEST_F(TextPath, TheIdPathBuildsTheSameTree)
{
    vocabulary(words());
    CepTTSFrontEnd* f = load(fields());
    ASSERT_NE(f, nullptr);
    const std::u16string text = u"b c, d e f! g a.";
    VocId ids[32];
    int32_t starts[32], lengths[32];
    const int32_t n = Voc_Tokenize(voc(), 1, VocabularyFixture::units(text), 0, 0, 32, ids, starts, lengths, nullptr,
                                   nullptr);
    // Seven words and three marks make ten ids. The marks have to be among them, as the id path
    // has no other source for its phrase ends.
    ASSERT_EQ(n, 10);
    CepTTSUnits* u = CepTTSFrontEnd_UnitsFromIds(f, n, ids);
    EXPECT_EQ(describe(u), say(f, text));
    CepTTSUnits_Delete(u);
    // A count of zero still gives units, already finished, and not null.
    u = CepTTSFrontEnd_UnitsFromIds(f, 0, ids);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(CepTTSUnits_IsFinished(u), 1);
    CepTTSUnits_Delete(u);
    // Ids of no word are dropped.
    const VocId unknown[] = {kVocNoId, ids[0], kVocNoId};
    u = CepTTSFrontEnd_UnitsFromIds(f, 3, unknown);
    EXPECT_EQ(describe(u), "[" + kB + " ]2");
    CepTTSUnits_Delete(u);
}

TEST_F(TextPath, EachAllocationFailingGivesNoneOrTheEngineErrorAndKeepsTheVocabulary)
{
    vocabulary(words(), withGeneratedWords());
    CepTTSFrontEnd* f = load(fields());
    ASSERT_NE(f, nullptr);
    touchRunTimeStore({u"zaza"});
    const uint32_t crc = Voc_ComputeCRC(voc());
    const std::u16string text = u"a, zaza b. c qq";
    const std::string expected = say(f, text);
    // Fails the first allocation of the call, then the second, and so on. The loop ends at the
    // first n beyond the call's last allocation: no failure is recorded, so the run was
    // undisturbed and must give the expected tree.
    for (uint64_t n = 1;; ++n) {
        const size_t live = m_allocator.liveBlocks();
        const uint64_t failures = m_allocator.failures();
        CepTTSUnits* u = nullptr;
        m_allocator.failAt(m_allocator.calls() + n);
        // A raised error leaves the call before u is assigned, so u stays null and the deletion
        // below is skipped.
        const int raised = DVKErr_Protect([&] { u = CepTTSFrontEnd_UnitsFromText(f, VocabularyFixture::units(text)); });
        m_allocator.failAt(0);
        if (m_allocator.failures() == failures) {
            EXPECT_EQ(raised, 0);
            EXPECT_EQ(describe(u), expected);
            CepTTSUnits_Delete(u);
            break;
        }
        EXPECT_TRUE(raised == 1 || u == nullptr) << n;
        if (raised == 0)
            CepTTSUnits_Delete(u);
        // Compared after the deletion, so a block still live here was leaked on the failure path.
        // The checksum shows in turn that words added before the failure were taken out again.
        EXPECT_EQ(m_allocator.liveBlocks(), live) << n;
        EXPECT_EQ(Voc_ComputeCRC(voc()), crc) << n;
    }
}

} // namespace
