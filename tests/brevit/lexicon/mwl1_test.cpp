// The plain word-list store through the word-list interface, over lists
// made by the word-list writer.
#include "core/brevit/lexicon/mwl1.h"
#include "tests/brevit/lexicon/word_store_test.h"
#include "tests/support/word_list_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using word_lists::Word;

// B AA S ' . are master (and, with identity rules, recognition) ids 0-4.
std::vector<Word> fixtureWords()
{
    // Ids are positions in this table: the tests expect base at 0, New York at 2, river at 3,
    // River at 4 and RSVP at 5, so a row put in the middle shifts the ids they write out. The rows
    // stand in order of their lower-cased spelling, which a list must keep; river and River share
    // a key and are neighbours. base has no pronunciation of its own, which makes a list turn to
    // the generator for it.
    return {
        {u"base", u"", {}, 254},
        {u"eBook", u"", {{1, 2, 0, 0}}, 254},
        {u"New York", u"new york", {{0, 1, 2, 3}}, 254},
        {u"river", u"", {{0, 1, 2, 3, 4}}, 254},
        {u"River", u"", {{4, 3, 2, 1, 0, 0}}, 254},
        {u"RSVP", u"r s v p", {{2, 2, 1, 1}}, 254},
    };
}

// Lets a null pointer through unchanged, which the tests use for "no spoken form". No length goes
// along, so the text has to end in a zero.
const uint16_t* u16(const char16_t* t) { return reinterpret_cast<const uint16_t*>(t); }

// Gives each test a parameter block that asks for the plain store, a fake generator with a set
// answer, and a record of the tables and lists made through load(). A test that changes the
// parameters has to do so before it creates a list, since the store chosen there decides whether
// creation succeeds.
class MWL1Test : public WordStoreTest {
protected:
    void SetUp() override
    {
        WordStoreTest::SetUp();
        setStore(kMWLStorePlain);
        // The answer B ' AA S . comes back for base, the word without a stored pronunciation. Its
        // five phonemes are what does not fit the list whose longest pronunciation is three.
        m_log.answer = {0, 3, 1, 2, 4};
        // The generator gets the address of m_log, so the log has to live as long as the generator
        // does; both are members, the log declared first.
        m_generator = fakeGenerator(&m_log);
    }

    void TearDown() override
    {
        // Lists go before the tables they were read from, and both go before the base class takes
        // down its own part.
        for (MWL* l : m_lists)
            MWL_Delete(l);
        m_lists.clear();
        m_tables.clear();
        WordStoreTest::TearDown();
    }

    void setStore(uint32_t store)
    {
        ParamBlockBuilder b;
        b.word(kBrevitParamExpansionPool, 40)
            .word(kBrevitParamMasterPhonemeSlots, 4)
            .word(kBrevitParamRecogPhonemeSlots, 4)
            .word(kBrevitParamKeepPronunciations, 1)
            .word(kBrevitParamCompressedStore, store);
        // Destroys the old block before the new one is constructed. With the assignment alone the
        // old block's destructor would run after the new block's constructor.
        m_params.reset();
        m_params = std::make_unique<ScopedParamBlock>(b);
    }

    // Writes and loads; the list is deleted at the end of the test.
    MWL* load(const word_lists::Fields& f, const char* prefix = "")
    {
        // The table is named prefix + "mwl", and the same prefix goes to the creating call: "s"
        // writes and reads "smwl".
        const std::string tag = std::string(prefix) + "mwl";
        // The lambda holds its own copy of the fields, so the caller may change f afterwards.
        // Behind a unique_ptr the table keeps its address when m_tables grows.
        m_tables.push_back(std::make_unique<WrittenTable>(
            [f](BinFileWriter* w) { return word_lists::write(w, f); }, tag.c_str(), "list.dvk"));
        MWL* l = MWL_CreateFromBinFile(m_tables.back()->tar(), prefix, &m_generator.base, nullptr);
        // A refused list goes back as null and is not recorded. A list that was created belongs to
        // m_lists from here on, so a test must not delete it as well.
        if (l != nullptr)
            m_lists.push_back(l);
        return l;
    }

    MWL* fixture(const word_lists::Options& o = {}) { return load(word_lists::build(fixtureWords(), o)); }

    static std::vector<uint32_t> matches(const MWL* l, int32_t caseFlag, int32_t exact, const char16_t* text)
    {
        // Starting from 0xEEEE makes an id that was counted but not written show up in the
        // comparison. The count returned has to lie between 0 and 20: a larger one would pad the
        // result with zeros, and a negative one would turn into a huge size.
        std::vector<uint32_t> ids(20, 0xEEEE);
        const int32_t n = MWL_GetMatches(l, caseFlag, exact, u16(text), ids.data(), 20, 0);
        ids.resize(static_cast<size_t>(n));
        return ids;
    }

    // length is how many leading characters of text take part; riverside with 3 is searched as
    // riv.
    static std::vector<uint32_t> atStart(const MWL* l, int32_t caseFlag, int32_t length, const char16_t* text)
    {
        std::vector<uint32_t> ids(20, 0xEEEE);
        const int32_t n = MWL_GetMatchesAtStart(l, caseFlag, length, u16(text), ids.data(), 20, 0);
        ids.resize(static_cast<size_t>(n));
        return ids;
    }

    // Returns the pronunciations without their end marks, and checks on the way that no buffer was
    // written past its end. The result is empty when the list has nothing to give for the word.
    std::vector<Pron> masters(const MWL* l, uint32_t id, int32_t capacity = 4)
    {
        // length covers the longest pronunciation and its end mark, and each buffer gets one
        // element more as a guard. With River's six phonemes as the longest, that is seven usable
        // elements and the guard at index 7.
        const int32_t length = MWL_GetMaxMasterPronunciationLength(l) + 1;
        std::vector<std::vector<uint16_t>> buffers(static_cast<size_t>(capacity),
                                                   std::vector<uint16_t>(static_cast<size_t>(length) + 1, 0xEEEE));
        std::vector<uint16_t*> pointers;
        for (auto& b : buffers)
            pointers.push_back(b.data());
        const int32_t n = MWL_GetMasterPronunciations(l, id, capacity, pointers.data(), nullptr);
        std::vector<Pron> out;
        // The second bound keeps the loop inside pointers should the count be larger than the
        // number of buffers handed over.
        for (int32_t k = 0; k < n && k < capacity; ++k) {
            Pron p;
            for (const uint16_t* q = pointers[static_cast<size_t>(k)]; *q != kMWLPronEnd; ++q)
                p.push_back(*q);
            out.push_back(p);
        }
        for (const auto& b : buffers)
            EXPECT_EQ(b[static_cast<size_t>(length)], 0xEEEE) << "written past the buffer";
        return out;
    }

    GeneratorLog m_log;
    FakeGenerator m_generator{};
    std::vector<std::unique_ptr<WrittenTable>> m_tables;
    std::vector<MWL*> m_lists;
};

TEST_F(MWL1Test, GetIdFindsEachWordByItsSpellingAndSpokenForm)
{
    MWL* l = fixture();
    ASSERT_NE(l, nullptr);
    struct Row {
        const char16_t* surface;
        const char16_t* spoken;
        uint32_t id;
    };
    // The lookup goes by exact case, so ebook does not reach eBook, and by the pair of spelling
    // and spoken form: New York with a null spoken form finds nothing because the stored word has
    // one. river and River share a key but are told apart as 3 and 4.
    for (const Row& r : std::vector<Row>{{u"base", nullptr, 0},
                                         {u"River", nullptr, 4},
                                         {u"river", nullptr, 3},
                                         {u"eBook", nullptr, 1},
                                         {u"ebook", nullptr, kMWLNoWord},
                                         {u"RIVER", nullptr, kMWLNoWord},
                                         {u"New York", u"new york", 2},
                                         {u"New York", nullptr, kMWLNoWord},
                                         {u"RSVP", u"r s v p", 5}})
        EXPECT_EQ(MWL_GetId(l, u16(r.surface), u16(r.spoken), 0), r.id)
            << std::string(r.surface, r.surface + std::char_traits<char16_t>::length(r.surface));
}

// With the case flag set, the spelling code of the text has to share a bit with that of the word;
// with 0, case is ignored. river has code 1, River 10 (2 + 8) and RIVER 4, so the flagged search
// for River gives 4 alone and the one for RIVER gives nothing, though all three have the key
// river.
TEST_F(MWL1Test, MatchesFollowTheCaseFlagAndTheSpellingCodes)
{
    MWL* l = fixture();
    ASSERT_NE(l, nullptr);
    using Ids = std::vector<uint32_t>;
    EXPECT_EQ(matches(l, 1, 0, u"river"), (Ids{3}));
    EXPECT_EQ(matches(l, 0, 0, u"river"), (Ids{3, 4}));
    EXPECT_EQ(matches(l, 1, 0, u"River"), (Ids{4}));
    EXPECT_EQ(matches(l, 0, 0, u"River"), (Ids{3, 4}));
    EXPECT_EQ(matches(l, 1, 0, u"RIVER"), (Ids{}));
    EXPECT_EQ(matches(l, 0, 0, u"RIVER"), (Ids{3, 4}));
    EXPECT_EQ(matches(l, 1, 0, u"NEW YORK"), (Ids{}));
    EXPECT_EQ(matches(l, 0, 0, u"NEW YORK"), (Ids{2}));
    EXPECT_EQ(matches(l, 1, 0, u"rsvp"), (Ids{}));   // codes 1 and 4 share no bit
    EXPECT_EQ(matches(l, 0, 0, u"rsvp"), (Ids{5}));
    // Without the exact argument a text also matches as the beginning of a word, so r reaches
    // river, River and RSVP. With it the whole word has to agree and r finds nothing.
    EXPECT_EQ(matches(l, 0, 0, u"r"), (Ids{3, 4, 5}));
    EXPECT_EQ(MWL_GetNumMatches(l, 0, 0, u16(u"r")), 3);
    EXPECT_EQ(matches(l, 0, 1, u"r"), (Ids{}));
    uint32_t untouched = 0xEEEE;
    // Capacity 0 turns the call into a yes-or-no question: r gives 1 although three words match, q
    // gives 0, and the buffer is left alone in both cases.
    EXPECT_EQ(MWL_GetMatches(l, 0, 0, u16(u"r"), &untouched, 0, 0), 1);
    EXPECT_EQ(MWL_GetMatches(l, 0, 0, u16(u"q"), &untouched, 0, 0), 0);
    EXPECT_EQ(untouched, 0xEEEEu);
    // With capacity 0 the run-time words are not consulted; counting them is.
    uint32_t id = 0;
    // No stored word begins with q, so whatever the calls below find for quay can come only from
    // the run-time words.
    const Pron p = closed({0, 1});
    const uint16_t* prons[] = {p.data()};
    ASSERT_EQ(MWL_AddWordWithPronunciations(l, u16(u"quay"), nullptr, 1, prons, 0, 0, &id), kMWLAddDone);
    EXPECT_EQ(MWL_GetMatches(l, 0, 0, u16(u"quay"), &untouched, 0, 0), 0);
    EXPECT_EQ(untouched, 0xEEEEu);
    EXPECT_EQ(MWL_GetNumMatches(l, 0, 0, u16(u"quay")), 1);
    EXPECT_EQ(matches(l, 0, 0, u"quay"), (Ids{id}));
}

// Three characters of riverside are riv, which begins both river and River; with the case flag the
// all-lower-case riv leaves river alone. The same two questions are then asked with the list's own
// function taken out, and the answers have to be the same.
TEST_F(MWL1Test, MatchesAtStartAgreeWithTheEmulationOverExactPrefixes)
{
    MWL* l = fixture();
    ASSERT_NE(l, nullptr);
    using Ids = std::vector<uint32_t>;
    EXPECT_EQ(atStart(l, 0, 3, u"riverside"), (Ids{3, 4}));
    EXPECT_EQ(atStart(l, 1, 3, u"riverside"), (Ids{3}));
    // Keeps the whole table of operations so that it can be put back before TearDown deletes the
    // list. The entry is cleared in the list's own table, which leaves other lists as they are.
    const MWLOps kept = l->ops;
    l->ops.GetMatchesAtStart = nullptr;
    EXPECT_EQ(atStart(l, 0, 3, u"riverside"), (Ids{3, 4}));
    EXPECT_EQ(atStart(l, 1, 3, u"riverside"), (Ids{3}));
    l->ops = kept;
}

// The lookup has to give RSVP's id 5 whether or not the list carries a spoken index. Capacity 0
// gives 0 here even for a form that exists, unlike MWL_GetMatches, which then answers 1.
TEST_F(MWL1Test, SpokenFormsAreFoundWithAndWithoutTheIndex)
{
    for (bool index : {false, true}) {
        word_lists::Options o;
        o.spokenIndex = index;
        MWL* l = fixture(o);
        ASSERT_NE(l, nullptr);
        uint32_t id = 0;
        EXPECT_EQ(MWL_GetIdsFromSpoken(l, u16(u"r s v p"), &id, 1, 0), 1) << index;
        EXPECT_EQ(id, 5u);
        EXPECT_EQ(MWL_GetIdsFromSpoken(l, u16(u"r s v p"), &id, 0, 0), 0);
        EXPECT_EQ(MWL_GetIdsFromSpoken(l, u16(u"q"), &id, 1, 0), 0);
    }
}

TEST_F(MWL1Test, FormsComeBackAsWritten)
{
    MWL* l = fixture();
    ASSERT_NE(l, nullptr);
    for (const Word& w : fixtureWords()) {
        // Words without a spoken form pass an empty string here and are found just as they are
        // with null. Exact case gives river and River each their own id.
        const uint32_t id = MWL_GetId(l, u16(w.surface.c_str()), u16(w.spoken.c_str()), 1);
        ASSERT_NE(id, kMWLNoWord);
        // Room for the longest form and its terminator, taken from the list's maxima as a caller
        // would; New York, with eight characters, needs nine elements.
        std::vector<uint16_t> surface(static_cast<size_t>(MWL_GetMaxSurfaceFormLength(l)) + 1, 0xEEEE);
        std::vector<uint16_t> spoken(static_cast<size_t>(MWL_GetMaxSpokenFormLength(l)) + 1, 0xEEEE);
        ASSERT_EQ(MWL_GetSurfaceAndSpokenForms(l, id, surface.data(), spoken.data()), 1);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(surface.data())), w.surface);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(spoken.data())), w.spoken);
    }
}

TEST_F(MWL1Test, PronsAreStoredOrGeneratedIntoBuffersOfTheLongestPron)
{
    MWL* l = fixture();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(masters(l, 0, 1), (std::vector<Pron>{{0, 3, 1, 2, 4}}));
    // With capacity 0 no buffers are needed, and the count still includes the generated
    // pronunciation.
    EXPECT_EQ(MWL_GetMasterPronunciations(l, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(masters(l, 3), (std::vector<Pron>{{0, 1, 2, 3, 4}}));
    // A longest stored pron of 3 leaves no room for base's five phonemes.
    word_lists::Fields f = word_lists::build({{u"base", u"", {}, 254}, {u"bus", u"", {{0, 1, 2}}, 254}});
    MWL* small = load(f, "s");
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(MWL_GetMaxMasterPronunciationLength(small), 3);
    // The generated pronunciation is left out whole rather than cut to three phonemes, so the word
    // comes back with none.
    EXPECT_EQ(masters(small, 0), (std::vector<Pron>{}));
}

// The marker phoneme (4 here) is not among the word's stored phonemes; the word keeps just its
// position, counted from 1. Position 2 puts it in front of the second phoneme, so 1 2 reads back
// as 1 4 2.
TEST_F(MWL1Test, TheMarkerGoesBackAtTheWordsPosition)
{
    std::vector<Word> words = fixtureWords();
    words[3].prons = {{1, 2}};
    words[3].marker = 2;
    word_lists::Options o;
    o.marker = 4;
    MWL* l = load(word_lists::build(words, o));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(masters(l, 3), (std::vector<Pron>{{1, 4, 2}}));
}

// kMWLNoWord starts the walk. Run-time ids follow directly on the stored ones: six stored words
// take 0 to 5, so zebra gets 6, while in an empty list the first added word gets 0.
TEST_F(MWL1Test, MasterIdsWalkTheStoredWordsThenTheRunTimeOnes)
{
    MWL* l = fixture();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(MWL_GetNextMasterId(l, kMWLNoWord), 0u);
    EXPECT_EQ(MWL_GetNextMasterId(l, 4), 5u);
    uint32_t id = kMWLNoWord;
    const Pron p = closed({0, 1});
    const uint16_t* prons[] = {p.data()};
    EXPECT_EQ(MWL_AddWordWithPronunciations(l, u16(u"zebra"), nullptr, 1, prons, 0, 0, &id), kMWLAddDone);
    EXPECT_EQ(id, 6u);
    EXPECT_EQ(MWL_GetNextMasterId(l, 5), 6u);
    EXPECT_EQ(MWL_GetId(l, u16(u"zebra"), nullptr, 0), 6u);
    // The last argument set to 1 limits the lookup to the stored words, so the run-time word found
    // by the call before is not found by this one.
    EXPECT_EQ(MWL_GetId(l, u16(u"zebra"), nullptr, 1), kMWLNoWord);
    MWL* empty = load(word_lists::build({}), "e");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(MWL_AddWordWithPronunciations(empty, u16(u"zebra"), nullptr, 1, prons, 0, 0, &id), kMWLAddDone);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(MWL_GetNextMasterId(empty, kMWLNoWord), 0u);
}

TEST_F(MWL1Test, PhonemeNamesEndAtTheMaximumId)
{
    MWL* l = fixture();
    ASSERT_NE(l, nullptr);
    // Master ids run from 0 to 4, so 4 has the last name and 5 is the first id without one. For
    // recognition phonemes this list gives null even at id 0.
    EXPECT_STREQ(MWL_GetMasterPhonemeName(l, 4), ".");
    EXPECT_EQ(MWL_GetMasterPhonemeName(l, 5), nullptr);
    EXPECT_EQ(MWL_GetRecogPhonemeName(l, 0), nullptr);
}

TEST_F(MWL1Test, GenderClassesComeFromTheTable)
{
    word_lists::Options o;
    o.genders = {0, 1, 2, 2, 2};
    MWL* l = fixture(o);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(MWL_ContainsGender(l), 1);
    // B has class 0, AA class 1 and the rest the neutral class 2. A pronunciation takes the class
    // that its phonemes agree on, neutral ones aside: S B gives 0, S S gives 2, and B AA, with
    // both classes in it, gives 255.
    const Pron mixed = closed({0, 1}), zero = closed({2, 0}), neutral = closed({2, 2});
    EXPECT_EQ(MWL_IsMasterPronunciationLegal(l, mixed.data()), 255);
    EXPECT_EQ(MWL_IsMasterPronunciationLegal(l, zero.data()), 0);
    EXPECT_EQ(MWL_IsMasterPronunciationLegal(l, neutral.data()), 2);
    EXPECT_EQ(MWL_GetGender(l, 3, 0), 255);   // B AA S ' .
    EXPECT_EQ(MWL_GetGender(l, 3, 1), 255);   // past its prons
    MWL* none = fixture();
    // Without a gender table the same B AA counts as neutral, 2, instead of 255.
    EXPECT_EQ(MWL_IsMasterPronunciationLegal(none, mixed.data()), 2);
}

TEST_F(MWL1Test, SmallHeaderMaximaAreRaisedToTheMeasuredOnes)
{
    word_lists::Fields f = word_lists::build(fixtureWords());
    // Taken before the maxima are overwritten, this copy holds the expected values. A header value
    // of 3 is too small for New York's eight characters and River's six phonemes; buffers sized
    // from it would be too short, so the list has to go by what it measures.
    const word_lists::Fields measured = f;
    f.maxSurface = f.maxSpoken = f.maxRecog = f.maxMaster = f.maxProns = 3;
    MWL* l = load(f);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(MWL_GetMaxSurfaceFormLength(l), measured.maxSurface);
    EXPECT_EQ(MWL_GetMaxSpokenFormLength(l), measured.maxSpoken);
    EXPECT_EQ(MWL_GetMaxMasterPronunciationLength(l), measured.maxMaster);
    EXPECT_EQ(MWL_GetMaxRecogPronunciationLength(l), measured.maxRecog);
    // No word here has more than one pronunciation, so the header's 3 may rightly stand above the
    // measured value; only a lower bound is asked for.
    EXPECT_GE(MWL_GetMaxNumPronunciations(l), measured.maxProns);
}

word_lists::Options latinNine()
{
    word_lists::Options o;
    o.encoding = 5;
    return o;
}

TEST_F(MWL1Test, LatinNineListsAreKeyedOnTheDecodedCharacter)
{
    // In Latin-9 Œ is 0xBC and œ 0xBD, Š is 0xA6 and š 0xA8, so lower-casing has to work on the
    // decoded character. The two words also sort one way by character (œ U+0153 before š U+0161)
    // and the other way by byte (0xBD after 0xA8); the test looks their ids up instead of naming
    // them.
    MWL* l = load(word_lists::build({{u"Œuvre", u"", {{0, 1, 2, 3}}, 254}, {u"šal", u"", {{0, 1, 2, 3}}, 254}},
                                    latinNine()));
    ASSERT_NE(l, nullptr);
    const uint32_t oeuvre = MWL_GetId(l, u16(u"Œuvre"), nullptr, 1);
    const uint32_t sal = MWL_GetId(l, u16(u"šal"), nullptr, 1);
    EXPECT_NE(oeuvre, kMWLNoWord);
    EXPECT_NE(sal, kMWLNoWord);
    EXPECT_EQ(MWL_GetId(l, u16(u"œuvre"), nullptr, 1), kMWLNoWord);
    EXPECT_EQ(matches(l, 0, 0, u"ŠAL"), (std::vector<uint32_t>{sal}));
    std::vector<uint16_t> surface(16);
    // A null spoken buffer is allowed and leaves just the surface form to be filled in.
    MWL_GetSurfaceAndSpokenForms(l, oeuvre, surface.data(), nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(surface.data())), u"Œuvre");
}

// The table written is the same valid one each time; the store parameter alone makes creation give
// null. The calls with null below have to return quietly too.
TEST_F(MWL1Test, CreationNeedsThePlainStoreParameter)
{
    for (uint32_t store : {0u, 1u, 3u}) {
        setStore(store);
        EXPECT_EQ(fixture(), nullptr) << store;
    }
    MWL_Delete(nullptr);
    EXPECT_EQ(MWL_Create(nullptr, "", nullptr, 2), nullptr);
    EXPECT_EQ(MWL_CreateSupplementaryMWL(nullptr, "", nullptr, 2), nullptr);
}

TEST_F(MWL1Test, TheSupplementaryListReadsUnderPrefixAndX)
{
    const word_lists::Fields f = word_lists::build(fixtureWords());
    // The name is the prefix en, then x, then mwl. The ordinary creating call at the end takes the
    // same prefix but no x, so it finds no table and gives null.
    WrittenTable table([f](BinFileWriter* w) { return word_lists::write(w, f); }, "enxmwl", "sup.dvk");
    MWL* l = MWL_ReadSupplementaryMWL(table.tar(), "en", nullptr, nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(MWL_GetId(l, u16(u"river"), nullptr, 1), 3u);
    // This list did not go through load(), so it is deleted here, while the local table it was
    // read from still exists.
    MWL_Delete(l);
    EXPECT_EQ(MWL_CreateFromBinFile(table.tar(), "en", nullptr, nullptr), nullptr);
}

TEST_F(MWL1Test, DamagedListsAreRefused)
{
    using F = word_lists::Fields;
    struct Row {
        const char* what;
        std::function<void(F&)> damage;
    };
    // Each row spoils one property of a valid list. Swapping text offsets 0 and 5 puts rsvp first
    // and base last. The spoken index ends with a closing entry N, here 6: {6, 6} names a word 6
    // where ids stop at 5, and {5, 2, 6} puts r s v p before new york. Code 16 on base calls for
    // an exact spelling that its entry does not hold.
    const std::vector<Row> rows = {
        {"negative word count", [](F& f) { f.wordCount = -1; }},
        {"negative pron pool", [](F& f) { f.pronPoolLength = -1; f.pronPool.clear(); }},
        {"text pool past 16-bit offsets", [](F& f) { f.textPoolLength = 65537; }},
        {"negative gender table", [](F& f) { f.genderLength = -1; }},
        {"encoding 0", [](F& f) { f.surfaceEncoding = 0; }},
        {"encoding 6", [](F& f) { f.spokenEncoding = 6; }},
        {"wrong count of pron starts", [](F& f) { f.pronStarts.pop_back(); }},
        {"text offset past the pool", [](F& f) { f.textOffsets[2] = static_cast<uint16_t>(f.textPoolLength); }},
        {"entry without its terminators", [](F& f) { f.textPool.back() = 'x'; }},
        {"keys decreasing", [](F& f) { std::swap(f.textOffsets[0], f.textOffsets[5]); }},
        {"pron running past the pool", [](F& f) { f.pronStarts[5] = static_cast<uint16_t>(f.pronPoolLength - 1); f.pronPool.back() = 1; }},
        {"pron start past the pool", [](F& f) { f.pronStarts[3] = static_cast<uint16_t>(f.pronPoolLength + 4); }},
        {"names not max id + 1", [](F& f) { f.names.pop_back(); }},
        {"pron counts absent", [](F& f) { f.pronCounts.clear(); }},
        {"text pool absent", [](F& f) { f.textPool.clear(); f.textPoolLength = 0; }},
        {"gender table absent", [](F& f) { f.genderLength = 2; }},
        {"spoken index flag without index", [](F& f) { f.spokenIndexFlag = 1; f.spokenIndexLength = 0; f.spokenIndex.clear(); }},
        {"spoken index entry past N", [](F& f) { f.spokenIndexFlag = 1; f.spokenIndexLength = 1; f.spokenIndex = {6, 6}; }},
        {"spoken index out of order", [](F& f) { f.spokenIndexFlag = 1; f.spokenIndexLength = 2; f.spokenIndex = {5, 2, 6}; }},
        {"code 16 without its exact spelling", [](F& f) { f.codes[0] = 16; }},
        {"language record short", [](F& f) { f.language.pop_back(); }},
        // Header maxima that size the callers' buffers, past what the pools hold.
        {"surface maximum of 16 M", [](F& f) { f.maxSurface = 1 << 24; }},
        {"spoken maximum past the text pool", [](F& f) { f.maxSpoken = f.textPoolLength + 2; }},
        {"master maximum with its top byte set", [](F& f) { f.maxMaster = 0x40000000 | f.maxMaster; }},
        {"recognition maximum of 2 G", [](F& f) { f.maxRecog = 0x7FFFFFFF; }},
        {"negative recognition maximum", [](F& f) { f.maxRecog = -1; }},
        {"prons maximum past the pron pool", [](F& f) { f.maxProns = f.pronPoolLength + 1; }},
    };
    const F base = word_lists::build(fixtureWords());
    for (size_t k = 0; k < rows.size(); ++k) {
        // A new copy keeps the damage of one row out of the next, and the prefixes d0, d1 and so
        // on give each row a table name of its own.
        F f = base;
        rows[k].damage(f);
        const std::string prefix = "d" + std::to_string(k);
        EXPECT_EQ(load(f, prefix.c_str()), nullptr) << rows[k].what;
    }
}

TEST_F(MWL1Test, EveryAllocationFailingInTurnGivesNullAndLeaksNothing)
{
    // The spoken index and the gender table are switched on so that creation goes through these
    // optional parts as well while allocations fail.
    const word_lists::Fields f = word_lists::build(fixtureWords(), [] {
        word_lists::Options o;
        o.spokenIndex = true;
        o.genders = {0, 1, 2};
        return o;
    }());
    WrittenTable table([f](BinFileWriter* w) { return word_lists::write(w, f); }, "mwl", "alloc.dvk");
    // Round n lets n - 1 allocations through and fails the one after them. Once n is past the
    // number that creation makes, a list comes out and the loop ends, so that number need not be
    // known here. The limit of 500 stops a run in which creation keeps giving null.
    for (uint64_t n = 1;; ++n) {
        m_allocator.failAt(m_allocator.calls() + n);
        MWL* l = nullptr;
        // A failed allocation may leave the call by raising an error; the protected block holds it
        // and l keeps its null. failAt(0) then switches the failing off, so that deleting the list
        // and the next round start normally.
        DVKErr_Protect([&] { l = MWL_CreateFromBinFile(table.tar(), nullptr, nullptr, nullptr); });
        m_allocator.failAt(0);
        if (l != nullptr) {
            MWL_Delete(l);
            break;
        }
        ASSERT_LT(n, 500u);
    }
}

TEST_F(MWL1Test, RunTimeWordsSurviveThePsaFileWithEqualCrc)
{
    MWL* l = fixture();
    ASSERT_NE(l, nullptr);
    uint32_t id = 0;
    // The added word exceeds the stored maxima: seven phonemes against River's six, and
    // Archipelago's 11 characters against New York's 8. The maxima checked at the end therefore
    // have to be raised by reading the file.
    const Pron p = closed({0, 1, 2, 3, 4, 0, 1});
    const uint16_t* prons[] = {p.data()};
    ASSERT_EQ(MWL_AddWordWithPronunciations(l, u16(u"Archipelago"), u16(u"arch"), 1, prons, 0, 0, &id), kMWLAddDone);
    const uint32_t crc = MWL_ComputeCRC(l);
    ArchiveFixture archive("psa.dvk");
    ASSERT_EQ(MWL_WritePSAFile(l, archive.tar(), "u/"), 1);
    archive.finish();
    // The file is read into a new list with the same stored words, under the same "u/" it was
    // written with. The run-time word then gets its old id back, since run-time ids follow the
    // stored ones.
    MWL* restored = fixture();
    ASSERT_NE(restored, nullptr);
    ASSERT_EQ(MWL_ReadPSAFile(restored, archive.openMapped(), "u/"), 1);
    EXPECT_EQ(MWL_ComputeCRC(restored), crc);
    EXPECT_EQ(MWL_GetId(restored, u16(u"Archipelago"), u16(u"arch"), 0), id);
    EXPECT_EQ(MWL_GetMaxSurfaceFormLength(restored), MWL_GetMaxSurfaceFormLength(l));
    EXPECT_EQ(MWL_GetMaxMasterPronunciationLength(restored), 7);
}

} // namespace

namespace {

// The recognition phonemes 4 4 0 of the first word become one new master phoneme, with an id above
// the stored maximum of 4. The second word has the same sequence and is written with that phoneme
// again, so the maximum id does not grow a second time.
TEST_F(MWL1Test, AddedRecognitionPronsBecomeAddedMasterPhonemesReusedBySegmentation)
{
    MWL* l = fixture();
    ASSERT_NE(l, nullptr);
    const Pron recog = closed({4, 4, 0});
    const uint16_t* prons[] = {recog.data()};
    const uint32_t first = MWL_AddWord(l, u16(u"alpha"), nullptr, prons, 1, 0);
    ASSERT_NE(first, kMWLNoWord);
    const std::vector<Pron> firstProns = masters(l, first);
    ASSERT_EQ(firstProns.size(), 1u);
    ASSERT_EQ(firstProns[0].size(), 1u);
    EXPECT_GT(firstProns[0][0], 4) << "an added master phoneme";
    EXPECT_EQ(MWL_GetMaxMasterPhonemeId(l), firstProns[0][0]);
    const uint32_t second = MWL_AddWord(l, u16(u"beta"), nullptr, prons, 1, 0);
    ASSERT_NE(second, kMWLNoWord);
    EXPECT_EQ(masters(l, second), firstProns);
    EXPECT_EQ(MWL_GetMaxMasterPhonemeId(l), firstProns[0][0]) << "no second phoneme";
    std::vector<uint16_t> back(static_cast<size_t>(MWL_GetMaxRecogPronunciationLength(l)) + 1);
    uint16_t* b = back.data();
    ASSERT_EQ(MWL_GetRecogPronunciations(l, second, 1, &b), 1);
    // The added phoneme expands back into its three recognition phonemes; the fourth element
    // compared is the end mark.
    EXPECT_EQ(Pron(back.begin(), back.begin() + 4), recog);
}

TEST_F(MWL1Test, RefusedAddsAndStoredPronRemovalsAreAnswered)
{
    MWL* l = fixture();
    ASSERT_NE(l, nullptr);
    uint32_t id = 0;
    const uint16_t* none[] = {nullptr};
    // A pron naming an added phoneme that was never defined is refused.
    const Pron undefined = closed({40});
    // Stored master ids end at 4 and this list has gained none, so 40 has no definition. The
    // refusal also sets id to kMWLNoWord in place of the 0 it held.
    none[0] = undefined.data();
    EXPECT_EQ(MWL_AddWordWithPronunciations(l, u16(u"gamma"), nullptr, 1, none, 0, 0, &id), kMWLAddRefused);
    EXPECT_EQ(id, kMWLNoWord);
    int32_t freed = 0;
    // Index 0 is the pronunciation river was stored with, and it cannot be removed. An added one
    // comes after it, at index 1, and can be taken away again, while the stored word itself stays
    // in use.
    EXPECT_EQ(MWL_RemovePronunciation(l, 3, 0, &freed), 0);
    const Pron extra = closed({1, 1, 1, 1});
    EXPECT_EQ(MWL_AddMasterPronunciation(l, 3, extra.data()), 1);
    EXPECT_EQ(masters(l, 3).size(), 2u);
    EXPECT_EQ(MWL_RemovePronunciation(l, 3, 1, &freed), 1);
    EXPECT_EQ(masters(l, 3).size(), 1u);
    EXPECT_EQ(MWL_IsWordRemovable(l, 3), 0);
    EXPECT_EQ(MWL_IsWordIdInUse(l, 3), 1);
}

TEST_F(MWL1Test, AnAddedLongerPronRaisesTheMaximaCallersSizeRecognitionBuffersFrom)
{
    MWL* l = fixture();
    ASSERT_NE(l, nullptr);
    const int32_t longest = MWL_GetMaxRecogPronunciationLength(l);
    // If the longest is 6, this makes nine AA. Under the identity rules they are nine recognition
    // phonemes too, so the end mark falls at index 9.
    const Pron longer = closed(Pron(static_cast<size_t>(longest + 3), 1));
    ASSERT_EQ(MWL_AddMasterPronunciation(l, 3, longer.data()), 1);
    // Adding raised the maxima, so a caller sizing from them has room.
    EXPECT_GE(MWL_GetMaxRecogPronunciationLength(l), longest + 3);
    // Each buffer holds the raised maximum, the end mark and one guard element, which has to keep
    // its 0xEEEE.
    std::vector<std::vector<uint16_t>> buffers(2, std::vector<uint16_t>(static_cast<size_t>(MWL_GetMaxRecogPronunciationLength(l)) + 2, 0xEEEE));
    uint16_t* pointers[] = {buffers[0].data(), buffers[1].data()};
    EXPECT_EQ(MWL_GetRecogPronunciations(l, 3, 2, pointers), 2);
    EXPECT_EQ(buffers[1][static_cast<size_t>(longest + 3)], kMWLPronEnd);
    EXPECT_EQ(buffers[1].back(), 0xEEEE);
}

TEST_F(MWL1Test, KnownWordsTakeTheirStoredVariantAndSpokenFormsShareTheStoredPron)
{
    // setStore() does not set the word that shares pronunciations by spoken form, so this test
    // builds the whole block itself and puts it in place before the list is loaded.
    ParamBlockBuilder b;
    b.word(kBrevitParamExpansionPool, 40)
        .word(kBrevitParamMasterPhonemeSlots, 4)
        .word(kBrevitParamRecogPhonemeSlots, 4)
        .word(kBrevitParamKeepPronunciations, 1)
        .word(kBrevitParamCompressedStore, 2)
        .word(kBrevitParamStaticSpokenFormPron, 1);
    m_params.reset();
    m_params = std::make_unique<ScopedParamBlock>(b);
    std::vector<Word> words = fixtureWords();
    words[5].marker = 2;
    word_lists::Options o;
    o.marker = 4;
    MWL* l = load(word_lists::build(words, o));
    ASSERT_NE(l, nullptr);
    // RSVP's stored pron with the marker back at 2, as a caller would hand it.
    const Pron given = closed({2, 4, 2, 1, 1});
    const uint16_t* prons[] = {given.data()};
    uint32_t id = 0;
    ASSERT_EQ(MWL_AddWordWithPronunciations(l, u16(u"R.S.V.P."), u16(u"r s v p"), 1, prons, 0, 1, &id), kMWLAddDone);
    // R.S.V.P. is not a stored spelling, but its spoken form is that of word 5. Both entries have
    // to read back alike, which for RSVP is 2 4 2 1 1 with the marker put back.
    EXPECT_EQ(masters(l, id), masters(l, 5));
}

} // namespace

namespace {

TEST_F(MWL1Test, AListWithoutRewriteRulesHearsItsPhonemesAsTheyAre)
{
    word_lists::Options o;
    o.rules = false;
    o.genders = {0, 1, 2, 2, 2};
    MWL* l = fixture(o);
    ASSERT_NE(l, nullptr);
    std::vector<uint16_t> recog(static_cast<size_t>(MWL_GetMaxRecogPronunciationLength(l)) + 1);
    uint16_t* r = recog.data();
    ASSERT_EQ(MWL_GetRecogPronunciations(l, 3, 1, &r), 1);
    // Without rules each master phoneme is its own recognition phoneme, so the ids come back
    // unchanged: five phonemes and the end mark.
    EXPECT_EQ(Pron(recog.begin(), recog.begin() + 6), closed({0, 1, 2, 3, 4}));
    const Pron neutral = closed({2, 3});
    EXPECT_EQ(MWL_IsPronunciationLegal(l, neutral.data()), 1);
    EXPECT_EQ(MWL_GetGender(l, 1, 0), 255);   // AA S B B
}

} // namespace

namespace {

TEST_F(MWL1Test, FormsWithInvalidUtf8FitTheMeasuredMaxima)
{
    word_lists::Fields f = word_lists::build(fixtureWords());
    // "rsvp" becomes r s <stray continuation byte> p: four characters decoded.
    f.textPool[f.textOffsets[5] + 2u] = 0x80;
    // A maximum of 1 is too small for the words here, so the list has to measure the decoded text,
    // stray byte included.
    f.maxSurface = 1;
    MWL* l = load(f);
    ASSERT_NE(l, nullptr);
    const size_t room = static_cast<size_t>(MWL_GetMaxSurfaceFormLength(l)) + 1;
    // One element beyond the room a caller would take; it must keep its 0xEEEE.
    std::vector<uint16_t> surface(room + 1, 0xEEEE);
    ASSERT_EQ(MWL_GetSurfaceAndSpokenForms(l, 5, surface.data(), nullptr), 1);
    EXPECT_EQ(surface[room], 0xEEEE);
}

} // namespace

namespace {

// Word 722 picks the reader: a plain list read as the compressed store does
// not make sense as its records and is refused.
TEST_F(MWL1Test, APlainListReadAsTheCompressedStoreIsRefused)
{
    for (uint32_t store : {kMWLStoreCompressed, kMWLStorePlain}) {
        setStore(store);
        const MWL* l = load(word_lists::build(fixtureWords()), "en");
        // One check covers both stores: null is expected exactly when the compressed store is
        // asked for. The fields written are the same both times.
        EXPECT_EQ(l == nullptr, store == kMWLStoreCompressed) << store;
    }
}

// Recognition phonemes B=0 (class 0), AA=1 (class 1), S=2 (neutral); ' and .
// lie past the three-entry table and are skipped. With `swapped` rules AA and
// S trade places in recognition (B, having no rule, drops out), so the class
// is seen to come from the recognition pronunciation, not the master one.
TEST_F(MWL1Test, GenderClassesOfTheFirstThreeRecognitionPhonemes)
{
    // ' B . leaves B and gives 0; ' . leaves nothing and counts as neutral, 2; B ' AA holds both
    // classes and gives 255. Under the swapped rules S is heard as AA and gives 1, AA is heard as
    // S and gives 2, and S AA B loses its B and is heard as AA S, which gives 1.
    const struct {
        bool swapped;
        Pron master;
        int32_t gender;
    } cases[] = {
        {false, {0}, 0},       {false, {1}, 1},       {false, {2}, 2},          {false, {2, 0}, 0},
        {false, {2, 1, 2}, 1}, {false, {0, 1}, 255},  {false, {3, 4}, 2},       {false, {3, 0, 4}, 0},
        {false, {0, 3, 1}, 255},
        {true, {1}, 2},        {true, {2}, 1},        {true, {0, 1}, 2},        {true, {2, 1, 0}, 1},
        {true, {1, 3, 4}, 2},
    };
    word_lists::Options o;
    o.genders = {0, 1, 2};
    word_lists::Fields identity = word_lists::build(fixtureWords(), o);
    // The second list differs from the first in its rules alone, so a different class for the same
    // phonemes can come only from what is heard.
    word_lists::Fields swapped = identity;
    swapped.rules = search_tables::phoneRewrite({{{1}, {2}}, {{2}, {1}}, {{3}, {3}}, {{4}, {4}}}, 5);
    MWL* lists[2] = {load(identity), load(swapped)};
    ASSERT_NE(lists[0], nullptr);
    ASSERT_NE(lists[1], nullptr);
    for (const auto& c : cases) {
        const Pron p = closed(c.master);
        EXPECT_EQ(MWL_IsMasterPronunciationLegal(lists[c.swapped ? 1 : 0], p.data()), c.gender)
            << (c.swapped ? "swapped " : "identity ") << ::testing::PrintToString(c.master);
    }
    // A stored word, by its recognition pronunciation: RSVP is S S AA AA.
    EXPECT_EQ(MWL_GetGender(lists[0], 5, 0), 1);
    // S S AA AA is heard as AA AA S S under the swapped rules, so AA still decides and the class
    // stays 1.
    EXPECT_EQ(MWL_GetGender(lists[1], 5, 0), 1);
    EXPECT_EQ(MWL_GetGender(lists[0], 2, 0), 255);   // B AA S '
    EXPECT_EQ(MWL_GetGender(lists[1], 2, 0), 1);     // (B) S AA '
}

// A word added under a known spelling takes the stored pronunciation its
// given one is a variant of (the two sound alike: the rules drop the stress
// mark ' and B), when parameter word 710 asks for it.
TEST_F(MWL1Test, KnownWordsTakeTheStoredPronOfAVariantWhenAskedTo)
{
    const Pron stored = {0, 1, 2, 3, 4};   // "river"
    // The rules let 1, 2 and 4 through, so the stored 0 1 2 3 4 is heard as 1 2 4. A given 1 2 3 3
    // 4 is heard the same and gives way to the stored one; 4 2 1 is heard differently and stays.
    // Where two are given, each is judged by itself.
    const struct {
        uint32_t knownWordProns;
        const char16_t* surface;
        std::vector<Pron> given;
        std::vector<Pron> kept;
    } cases[] = {
        {1, u"river", {{1, 2, 4}}, {stored}},
        {1, u"river", {{1, 2, 4}, {4, 2, 1}}, {stored, {4, 2, 1}}},
        {1, u"river", {{1, 2, 3, 3, 4}}, {stored}},
        {1, u"river", {stored}, {stored}},
        {1, u"river", {{1, 4}}, {{1, 4}}},             // not alike
        {1, u"rivers", {{1, 2, 4}}, {{1, 2, 4}}},      // no stored word
        {0, u"river", {{1, 2, 4}}, {{1, 2, 4}}},
    };
    word_lists::Fields f = word_lists::build(fixtureWords());
    f.rules = search_tables::phoneRewrite({{{1}, {1}}, {{2}, {2}}, {{4}, {4}}}, 5);
    for (const auto& c : cases) {
        ParamBlockBuilder b;
        b.word(kBrevitParamExpansionPool, 40)
            .word(kBrevitParamMasterPhonemeSlots, 4)
            .word(kBrevitParamRecogPhonemeSlots, 4)
            .word(kBrevitParamKeepPronunciations, 1)
            .word(kBrevitParamCompressedStore, kMWLStorePlain)
            .word(kBrevitParamKnownWordPronunciations, c.knownWordProns);
        m_params.reset();
        m_params = std::make_unique<ScopedParamBlock>(b);
        // Each case adds its word to a list of its own, created after the parameter block is in
        // place, so nothing from an earlier case is left in it.
        MWL* l = load(f);
        ASSERT_NE(l, nullptr);
        std::vector<Pron> given;
        std::vector<const uint16_t*> pointers;
        for (const Pron& p : c.given)
            given.push_back(closed(p));
        // The pointers lead into the phonemes held by given, so they are collected once it is
        // complete, and it must not change before the call returns.
        for (const Pron& p : given)
            pointers.push_back(p.data());
        uint32_t id = kMWLNoWord;
        // The spoken form river makes this an entry apart from the stored river, which has none,
        // so masters() below sees just the pronunciations added here.
        ASSERT_EQ(MWL_AddWordWithPronunciations(l, u16(c.surface), u16(u"river"), static_cast<int32_t>(given.size()),
                                                pointers.data(), 0, 1, &id),
                  kMWLAddDone);
        EXPECT_EQ(masters(l, id), c.kept) << c.knownWordProns << " " << ::testing::PrintToString(c.given);
        // The caller's pronunciations are left as they were.
        for (size_t k = 0; k < given.size(); ++k)
            EXPECT_EQ(given[k], closed(c.given[k]));
    }
}

} // namespace

namespace {

// count words of letters lowercase letters each (distinct, in key order)
// and phones phones each, cycling through B AA S ' .
std::vector<Word> sizedWords(int32_t count, int32_t letters, int32_t phones)
{
    std::vector<Word> words;
    for (int32_t n = 0; n < count; ++n) {
        // The text is n written in base 26 with a as the digit 0, filled up to full width: 27 in
        // four letters is aabb. Equal widths make the order of the letters the order of the
        // numbers, and four letters give 456,976 different words, far more than the 4097 used.
        std::u16string text(static_cast<size_t>(letters), u'a');
        for (int32_t k = letters - 1, v = n; k >= 0 && v > 0; --k, v /= 26)
            text[static_cast<size_t>(k)] = static_cast<char16_t>(u'a' + v % 26);
        Pron pron;
        for (int32_t k = 0; k < phones; ++k)
            pron.push_back(static_cast<uint16_t>((n + k) % 5));
        words.push_back({text, u"", {pron}, 254});
    }
    return words;
}

} // namespace

// Each word's text and pron start are 16-bit offsets into their pools.
// The last word of the largest list that fits starts at 65,520 in both and
// reads back; one word more (its text, its phones or both past 65,535) is
// refused by the writer instead of stored with a wrapped offset.
TEST_F(MWL1Test, AListWhoseWordsStartBeyondSixteenBitOffsetsIsRefused)
{
    struct Row {
        int32_t count, letters, phones;
        bool fits;
    };
    // A word takes its letters and two terminators in one pool, its phones and an end mark in the
    // other: 14 letters and 15 phones make 16 in each. Word 4095 starts at 4095 * 16 = 65,520;
    // word 4096 would start at 65,536, which 16 bits turn into 0. With 3 phones only the text runs
    // over, with 4 letters (4096 * 6 = 24,576) only the phones; with both short the list fits.
    for (const Row& r : std::vector<Row>{{4096, 14, 15, true},
                                         {4097, 14, 15, false},
                                         {4097, 14, 3, false},
                                         {4097, 4, 15, false},
                                         {4097, 4, 3, true}}) {
        SCOPED_TRACE(::testing::Message() << r.count << " words of " << r.letters << " letters, " << r.phones
                                          << " phones");
        const std::vector<Word> words = sizedWords(r.count, r.letters, r.phones);
        const word_lists::Fields f = word_lists::build(words);
        EXPECT_EQ(f.refusal.empty(), r.fits) << f.refusal;
        ArchiveFixture archive("sized.dvk");
        BinFileWriter* writer = BinFileWriter_Create(archive.tar(), "mwl", nullptr);
        ASSERT_NE(writer, nullptr);
        // build() notes the refusal in the fields, and write() has to report it as well. The
        // writer is deleted in either case before the row goes on.
        EXPECT_EQ(word_lists::write(writer, f), r.fits);
        BinFileWriter_Delete(writer);
        if (!r.fits)
            continue;
        // The two rows that fit get different table names: 4096 % 7 = 1 with 14 letters gives
        // f114, and 4097 % 7 = 2 with 4 letters gives f24.
        MWL* l = load(f, ("f" + std::to_string(r.count % 7) + std::to_string(r.letters)).c_str());
        ASSERT_NE(l, nullptr);
        const uint32_t last = static_cast<uint32_t>(r.count - 1);
        EXPECT_EQ(masters(l, last), (std::vector<Pron>{words.back().prons[0]}));
        EXPECT_EQ(MWL_GetId(l, u16(words.back().surface.c_str()), nullptr, 0), last);
    }
}
