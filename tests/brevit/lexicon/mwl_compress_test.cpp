// The compressed word-list store: both stores built from one word table
// answer one query table alike, under every compressor setting; the
// documented differences, refusals of damaged files and allocation
// failures are checked on their own.
#include "core/brevit/api/brevit_function_table.h"
#include "core/brevit/lexicon/mwl_code.h"
#include "core/brevit/lexicon/mwl_compress.h"
#include "core/brevit/lexicon/mwl_compress_record.h"
#include "core/brevit/lexicon/mwl_shared.h"
#include "core/brevit/lexicon/mwl_util.h"
#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "tests/brevit/lexicon/word_store_test.h"
#include "tests/support/compressed_word_list_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using compressed_word_lists::Book;
using CWord = compressed_word_lists::Word;

// The pointer borrows the string's own memory. A temporary, as in u16(u"river"), lives until the
// end of the full expression, which covers the call it is passed to but nothing later.
const uint16_t* u16(const std::u16string& t) { return reinterpret_cast<const uint16_t*>(t.c_str()); }

std::vector<CWord> fixtureWords()
{
    // Tests pick words by position: 0 is base, 3 river and 4 River. The rows also stand in the
    // order of their folded keys, so a word added in the middle moves both the indices and the ids
    // after it.
    const std::vector<word_lists::Word> plain = {
        {u"base", u"", {}, 254},
        {u"eBook", u"", {{1, 2, 0, 0}}, 254},
        {u"New York", u"new york", {{0, 1, 2, 3}}, 254},
        {u"river", u"", {{0, 1, 2, 3, 4}}, 254},
        {u"River", u"", {{4, 3, 2, 1, 0, 0}, {4, 3, 2}}, 254},
        {u"rivers", u"", {{0, 1, 2, 3, 4, 2}}, 254},
        {u"riverside", u"", {{0, 1}, {0, 1, 2}, {2}}, 254},
        {u"rock", u"", {}, 254},
        {u"RSVP", u"r s v p", {{2, 2, 1, 1}}, 254},
    };
    std::vector<CWord> words;
    for (const auto& w : plain) {
        // Only the word itself is filled in; class ids, scores and the other values that only the
        // compressed store keeps stay unset until a test sets them.
        CWord c;
        c.word = w;
        words.push_back(c);
    }
    return words;
}

// Words over a small alphabet so keys share prefixes and case variants
// collide; 0-3 prons (0: generated), some spoken forms.
std::vector<CWord> randomWords(uint32_t seed, int count)
{
    std::mt19937 random(seed);
    // Six letters fold to three, and words have at most six of them, so in a table of 120 many
    // share a folded key or a long prefix. The same spelling may also come up more than once.
    const std::u16string letters = u"aAbBrR";
    std::vector<CWord> words;
    for (int k = 0; k < count; ++k) {
        CWord w;
        const int length = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < length; ++i)
            w.word.surface += letters[random() % letters.size()];
        // About one word in five gets one of just three spoken forms, sa, sb or sc, so a search by
        // spoken form can return several ids.
        if (random() % 5 == 0)
            w.word.spoken = u"s" + std::u16string(1, static_cast<char16_t>(u'a' + random() % 3));
        const int prons = static_cast<int>(random() % 4);
        for (int p = 0; p < prons; ++p) {
            Pron pron;
            const int n = 1 + static_cast<int>(random() % 5);
            for (int i = 0; i < n; ++i)
                pron.push_back(static_cast<uint16_t>(random() % 5));
            w.word.prons.push_back(pron);
        }
        // A marker position on some words of one pron (stored or generated):
        // the plain store marks only those.
        if (prons <= 1 && random() % 3 == 0)
            w.word.marker = static_cast<uint8_t>(1 + random() % 2);
        words.push_back(w);
    }
    return words;
}

// The fixture owns what loadWith makes: lists go into m_lists and written tables into m_tables. A
// test must not delete such a list itself, since TearDown does.
class MWLCompressTest : public WordStoreTest {
protected:
    void SetUp() override
    {
        WordStoreTest::SetUp();
        // Words stored without a pron get theirs from this fake generator. Its fixed answer gives
        // both stores the same phonemes, so they can be compared on those words as well.
        m_log.answer = {0, 3, 1, 2, 4};
        m_generator = fakeGenerator(&m_log);
    }

    void TearDown() override
    {
        // Lists go first, while the tables they were read from and the parameter block still
        // exist.
        for (MWL* l : m_lists)
            MWL_Delete(l);
        m_lists.clear();
        m_tables.clear();
        m_params.reset();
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
        // The old block is released before the new one is made. Plain assignment would build the
        // new block first and destroy the old one after it, out of the order scoped objects rely
        // on.
        m_params.reset();
        m_params = std::make_unique<ScopedParamBlock>(b);
    }

    MWL* loadWith(uint32_t store, std::function<bool(BinFileWriter*)> write, const std::string& prefix)
    {
        // The store setting stays in force after the call. A test that loads a compressed list and
        // then a plain one puts its questions to both under the plain setting.
        setStore(store);
        // The entry's name and the prefix given to the loader must agree: with prefix c0 the table
        // is written as c0mwl and looked for under c0.
        const std::string tag = prefix + "mwl";
        m_tables.push_back(std::make_unique<WrittenTable>(write, tag.c_str(), "list.dvk"));
        MWL* l = MWL_CreateFromBinFile(m_tables.back()->tar(), prefix.c_str(), &m_generator.base, nullptr);
        // A refused list gives null and is not filed, so the tests of damaged files can expect
        // null and TearDown has nothing to delete for it. The written table is kept either way.
        if (l != nullptr)
            m_lists.push_back(l);
        return l;
    }

    MWL* compressed(const compressed_word_lists::Fields& f, const std::string& prefix = "c")
    {
        // The fields are captured by value, so the writer does not depend on how long the caller's
        // copy lives.
        return loadWith(kMWLStoreCompressed, [f](BinFileWriter* w) { return compressed_word_lists::write(w, f); },
                        prefix);
    }

    MWL* plain(const word_lists::Fields& f)
    {
        return loadWith(kMWLStorePlain, [f](BinFileWriter* w) { return word_lists::write(w, f); }, "p");
    }

    // Everything a caller can ask about the texts, one line each.
    // With runTime, the lookups that may also ask the run-time words are
    // asked that way too.
    static std::string answers(const MWL* l, const std::vector<std::u16string>& texts,
                               const std::vector<std::u16string>& spokens, bool runTime = false)
    {
        std::ostringstream out;
        // These maxima open the answer, and the buffers further down are sized from them. A store
        // that reports a different maximum therefore differs in the very first line.
        const int32_t maxMaster = MWL_GetMaxMasterPronunciationLength(l);
        out << "max " << MWL_GetMaxSurfaceFormLength(l) << ' ' << MWL_GetMaxSpokenFormLength(l) << ' '
            << maxMaster << ' ' << MWL_GetMaxRecogPronunciationLength(l) << ' ' << MWL_GetMaxNumPronunciations(l)
            << '\n';
        for (const std::u16string& t : texts) {
            out << "id " << MWL_GetId(l, u16(t), nullptr, 1);
            // Each spoken form is tried with each text, so most pairs belong to no word, and the
            // two stores must agree on those misses as well.
            for (const std::u16string& s : spokens)
                out << ' ' << MWL_GetId(l, u16(t), u16(s), 1);
            if (runTime) {
                out << " all";
                for (const std::u16string& s : spokens)
                    out << ' ' << MWL_GetId(l, u16(t), u16(s), 0);
                for (int32_t caseFlag : {0, 1})
                    for (int32_t exact : {0, 1}) {
                        // The filler differs from the ids of these small tables, so an id that was
                        // counted but not written stands out in the text.
                        std::vector<uint32_t> ids(40, 0xEEEE);
                        const int32_t n = MWL_GetMatches(l, caseFlag, exact, u16(t), ids.data(), 40, 0);
                        out << " | " << n << '[';
                        for (int32_t k = 0; k < n && k < 40; ++k)
                            out << ids[static_cast<size_t>(k)] << ',';
                        out << ']';
                    }
                for (int32_t least : {1, 2}) {
                    std::vector<uint32_t> ids(40, 0xEEEE);
                    const int32_t n = MWL_GetMatchesAtStart(l, 1, least, u16(t), ids.data(), 40, 0);
                    out << " @" << least << ' ' << n << '[';
                    for (int32_t k = 0; k < n && k < 40; ++k)
                        out << ids[static_cast<size_t>(k)] << ',';
                    out << ']';
                }
            }
            for (int32_t caseFlag : {0, 1})
                for (int32_t exact : {0, 1}) {
                    out << " | " << MWL_GetNumMatches(l, caseFlag, exact, u16(t)) << ':';
                    // Capacities 0, 1 and 40 show what is returned when there is no room, too
                    // little and plenty. The returned count may exceed the capacity, so the
                    // printing loop is bounded by both.
                    for (int32_t capacity : {0, 1, 40}) {
                        std::vector<uint32_t> ids(40, 0xEEEE);
                        const int32_t n = MWL_GetMatches(l, caseFlag, exact, u16(t), ids.data(), capacity, 1);
                        out << ' ' << n << '[';
                        for (int32_t k = 0; k < n && k < capacity; ++k)
                            out << ids[static_cast<size_t>(k)] << ',';
                        out << ']';
                    }
                }
            for (int32_t caseFlag : {0, 1})
                for (int32_t least : {1, 2, 3}) {
                    // The least length runs over 1, 2 and 3 with and without the case rule, so
                    // short words such as a one-letter entry drop out of the later answers.
                    std::vector<uint32_t> ids(40, 0xEEEE);
                    const int32_t n = MWL_GetMatchesAtStart(l, caseFlag, least, u16(t), ids.data(), 40, 1);
                    out << " @" << least << ' ' << n << '[';
                    for (int32_t k = 0; k < n && k < 40; ++k)
                        out << ids[static_cast<size_t>(k)] << ',';
                    out << ']';
                }
            out << '\n';
        }
        for (const std::u16string& s : spokens) {
            std::vector<uint32_t> ids(40, 0);
            // Ids are printed in the order they come back, so the stores must agree on the order
            // of words that share a spoken form and not just on the set.
            const int32_t n = MWL_GetIdsFromSpoken(l, u16(s), ids.data(), 40, 1);
            out << "spoken " << n << ':';
            for (int32_t k = 0; k < n && k < 40; ++k)
                out << ' ' << ids[static_cast<size_t>(k)];
            out << '\n';
        }
        // kMWLNoWord both starts the walk and ends it: passed in, it asks for the first id;
        // returned, it says there are no more.
        for (uint32_t id = MWL_GetNextMasterId(l, kMWLNoWord); id != kMWLNoWord; id = MWL_GetNextMasterId(l, id)) {
            // The list's own maximum plus one for the closing zero is all the room given, so a
            // reported maximum has to cover the longest spelling.
            std::vector<uint16_t> surface(static_cast<size_t>(MWL_GetMaxSurfaceFormLength(l)) + 1, 0xEEEE);
            std::vector<uint16_t> spoken(static_cast<size_t>(MWL_GetMaxSpokenFormLength(l)) + 1, 0xEEEE);
            MWL_GetSurfaceAndSpokenForms(l, id, surface.data(), spoken.data());
            // Each character is narrowed to its low byte for printing, 0x4E2D to 0x2D for example,
            // and c_str() ends the text at the first zero, which keeps the filler out of the line.
            out << "word " << id << ' ' << std::string(surface.begin(), surface.end()).c_str() << '/'
                << std::string(spoken.begin(), spoken.end()).c_str();
            // There are four buffers, the largest capacity asked for, so each capacity has a valid
            // pointer for each pron it allows. The count in brackets is printed even when capacity
            // 0 lets no pron through.
            for (int32_t capacity : {0, 1, 4}) {
                std::vector<std::vector<uint16_t>> buffers(4, std::vector<uint16_t>(static_cast<size_t>(maxMaster) + 1, 0));
                std::vector<uint16_t*> pointers;
                for (auto& b : buffers)
                    pointers.push_back(b.data());
                const int32_t n = MWL_GetMasterPronunciations(l, id, capacity, pointers.data(), nullptr);
                out << " (" << n << ')';
                for (int32_t k = 0; k < n && k < capacity; ++k) {
                    out << '<';
                    // The loop relies on the end value being there. The buffers hold maxMaster
                    // values and that end value, so a marker put back into a pron must already be
                    // counted in the maximum.
                    for (const uint16_t* p = pointers[static_cast<size_t>(k)]; *p != kMWLPronEnd; ++p)
                        out << *p << ' ';
                    out << '>';
                }
            }
            // Recognizer prons are sized by a maximum of their own, because it can differ from the
            // master one, for instance when a marker counts only in the master form.
            std::vector<std::vector<uint16_t>> recog(4, std::vector<uint16_t>(static_cast<size_t>(MWL_GetMaxRecogPronunciationLength(l)) + 1, 0));
            std::vector<uint16_t*> recogPointers;
            for (auto& b : recog)
                recogPointers.push_back(b.data());
            const int32_t r = MWL_GetRecogPronunciations(l, id, 4, recogPointers.data());
            out << " recog " << r;
            for (int32_t k = 0; k < r && k < 4; ++k) {
                out << '<';
                for (const uint16_t* q = recogPointers[static_cast<size_t>(k)]; *q != kMWLPronEnd; ++q)
                    out << *q << ' ';
                out << "> gender " << MWL_GetGender(l, id, k);
            }
            out << '\n';
        }
        // Three cases: phonemes the tables use, a pron that is empty but for its end value, and
        // phoneme 9, which lies above the 0 to 4 found in these words.
        for (const Pron& p : {Pron{0, 1, kMWLPronEnd}, Pron{kMWLPronEnd}, Pron{9, kMWLPronEnd}})
            out << "legal " << MWL_IsPronunciationLegal(l, p.data()) << ' ' << MWL_IsMasterPronunciationLegal(l, p.data())
                << '\n';
        out << "gender " << MWL_ContainsGender(l) << " crcs " << MWL_GetRecogPhonemeSetCRC(l) << ' '
            << MWL_GetMasterPhonemeSetCRC(l) << ' ' << MWL_GetMaxMasterPhonemeId(l) << '\n';
        return out.str();
    }

    // Every surface, its case forms, prefixes, extensions, non-words.
    static std::vector<std::u16string> queries(const std::vector<CWord>& words)
    {
        // Not all of these miss in each table: the euro sign is a word of the Latin-9 table and
        // 0x4E2D one of the CJK table.
        std::vector<std::u16string> texts = {u"", u"zzz", u"a b", u"\u20ac", u"\u4e2d"};
        for (const CWord& w : words) {
            const std::u16string& s = w.word.surface;
            std::u16string lower = s, upper = s;
            // Only ASCII letters change case here, by the fixed distance of 32 ('R' is 82, 'r' is
            // 114). Accented and Cyrillic letters stay as they are, so those words are also asked
            // in mixed forms.
            for (auto& c : lower)
                c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
            for (auto& c : upper)
                c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
            // Built from the lower-case form, so eBook gives Ebook and RSVP gives Rsvp, spellings
            // that the table does not hold.
            std::u16string capital = lower;
            if (!capital.empty() && capital[0] >= u'a' && capital[0] <= u'z')
                capital[0] = static_cast<char16_t>(capital[0] - 32);
            // For river this adds riverx, r, ri and rive. A one-letter word keeps its letter in
            // the last form, where dropping it would only repeat the empty text.
            texts.insert(texts.end(), {s, lower, upper, capital, s + u"x", s.substr(0, 1), s.substr(0, 2),
                                       s.substr(0, s.size() > 1 ? s.size() - 1 : 1)});
        }
        return texts;
    }

    static std::vector<std::u16string> spokens(const std::vector<CWord>& words)
    {
        // The empty form and one that no word has come first, so the misses are asked even when a
        // table has no spoken forms. Repeated forms are kept, which only repeats the question.
        std::vector<std::u16string> out = {u"", u"nothing"};
        for (const CWord& w : words)
            if (!w.word.spoken.empty())
                out.push_back(w.word.spoken);
        return out;
    }

    void expectSameAnswers(const std::vector<CWord>& words, const compressed_word_lists::Options& o,
                           const std::string& what)
    {
        // The plain store takes only the word itself, so values such as class ids are dropped here
        // and are tested elsewhere on the compressed store alone.
        std::vector<word_lists::Word> plainWords;
        for (const CWord& w : words)
            plainWords.push_back(w.word);
        const compressed_word_lists::Fields cf = compressed_word_lists::build(words, o);
        // The number of lists loaded so far makes the prefix, so calls in a loop get c0, c2, c4
        // and so on.
        const MWL* c = compressed(cf, "c" + std::to_string(m_lists.size()));
        // An ASSERT in a helper returns from the helper only. The failure is recorded, but a
        // caller's loop goes on to its next setting.
        ASSERT_NE(c, nullptr) << what;
        const MWL* p = plain(word_lists::build(plainWords, o.list));
        ASSERT_NE(p, nullptr) << what;
        const auto texts = queries(words);
        const auto said = spokens(words);
        EXPECT_EQ(answers(c, texts, said), answers(p, texts, said)) << what;
    }

    // The same run-time words added to both stores, then each store's
    // run-time part saved ("bmd1") and read into a fresh list of the same
    // static words: equal checksums, and both answer alike all along.
    void expectSameAnswersAfterAddsAndRestore(const std::vector<CWord>& words, const compressed_word_lists::Options& o,
                                              const std::string& what)
    {
        // Words 1 and 2 are picked by index below, and the first and last are joined to make the
        // new word.
        ASSERT_GE(words.size(), 3u);
        std::vector<word_lists::Word> plainWords;
        for (const CWord& w : words)
            plainWords.push_back(w.word);
        const compressed_word_lists::Fields cf = compressed_word_lists::build(words, o);
        const word_lists::Fields pf = word_lists::build(plainWords, o.list);
        const std::string tag = std::to_string(m_lists.size());
        MWL* c = compressed(cf, "c" + tag);
        MWL* p = plain(pf);
        ASSERT_NE(c, nullptr) << what;
        ASSERT_NE(p, nullptr) << what;
        // A new word of the list's own characters, a known spelling with a
        // new spoken form, a pron more for a stored word.
        const std::u16string fresh = words.back().word.surface + words.front().word.surface;
        // In the fixture this is eBook, which gets a second entry told apart by its spoken form
        // sa. The new word there is RSVPbase.
        const std::u16string& known = words[1].word.surface;
        // Prons are passed as bare pointers, so each needs the end value to say where it stops.
        const Pron first = {0, 1, 2, kMWLPronEnd}, second = {2, 2, kMWLPronEnd};
        const uint16_t* prons[] = {first.data(), second.data()};
        std::vector<std::string> results;
        for (MWL* l : {c, p}) {
            uint32_t id = 0;
            std::string r = std::to_string(MWL_AddWordWithPronunciations(l, u16(fresh), nullptr, 2, prons, 0, 0, &id));
            r += " " + std::to_string(MWL_AddWordWithPronunciations(l, u16(known), u16(u"sa"), 1, prons, 0, 0, &id));
            const word_lists::Word& third = words[2].word;
            // A word with a spoken form must be asked for with it: word 2 of the fixture is New
            // York, stored with the spoken form new york. The id has to be found separately in
            // each store.
            const uint32_t stored =
                MWL_GetId(l, u16(third.surface), third.spoken.empty() ? nullptr : u16(third.spoken), 1);
            r += " " + std::to_string(MWL_AddMasterPronunciation(l, stored, second.data()));
            results.push_back(r);
        }
        EXPECT_EQ(results[0], results[1]) << what;
        // Comparing the stores alone would also pass if both failed in the same way, so the codes
        // are pinned too: 0 from each added word, 1 from the added pron.
        EXPECT_EQ(results[0], "0 0 1") << what;
        std::vector<std::u16string> texts = queries(words);
        texts.insert(texts.end(), {fresh, fresh.substr(0, fresh.size() - 1), fresh + u"x"});
        std::vector<std::u16string> said = spokens(words);
        said.push_back(u"sa");
        // From here on, run-time words are asked for as well. This text is the yardstick for the
        // plain store and later for both restored lists.
        const std::string before = answers(c, texts, said, true);
        EXPECT_EQ(before, answers(p, texts, said, true)) << what;

        std::vector<MWL*> restored;
        for (MWL* l : {c, p}) {
            // Both rounds use one file name, which works because the archive goes out of scope at
            // the end of a round. Inside it the order is fixed: write, finish, and only then open
            // for reading.
            ArchiveFixture archive("bmd1-" + tag + ".dvk");
            ASSERT_EQ(MWL_WritePSAFile(l, archive.tar(), "u/"), 1) << what;
            archive.finish();
            // The restored list starts from the same static words but has none of the additions,
            // so whatever it knows of them came through the file.
            MWL* again = l == c ? compressed(cf, "r" + tag) : plain(pf);
            ASSERT_NE(again, nullptr) << what;
            ASSERT_EQ(MWL_ReadPSAFile(again, archive.openMapped(), "u/"), 1) << what;
            // The checksum is compared with that of the list that was saved, in the same store,
            // and not between the two stores.
            EXPECT_EQ(MWL_ComputeCRC(again), MWL_ComputeCRC(l)) << what;
            restored.push_back(again);
        }
        // Entry 0 is the compressed list and entry 1 the plain one, the order of the loop above.
        // Both are held against the compressed list's answers from before the save.
        EXPECT_EQ(answers(restored[0], texts, said, true), before) << what;
        EXPECT_EQ(answers(restored[1], texts, said, true), before) << what;
    }

    // The generator is given a pointer to this log. Being declared first, the log is destroyed
    // last.
    GeneratorLog m_log;
    FakeGenerator m_generator{};
    std::unique_ptr<ScopedParamBlock> m_params;
    std::vector<std::unique_ptr<WrittenTable>> m_tables;
    // The length of this vector also numbers the prefixes of later lists, so it should only grow
    // while a test runs.
    std::vector<MWL*> m_lists;
};

struct Setting {
    // A block holds 1 << shift words: one at shift 0, eight at shift 3. At shift 6 the nine
    // fixture words share a single block of up to 64.
    int32_t shift;
    Book w, p;
    int32_t phonemeWidth;
    bool spokenIndex;
};

// Tests pick entries by index for their shift, code books or phoneme width, so new settings belong
// at the end. Entry 1, for example, is relied on for blocks of two words.
const Setting kSettings[] = {
    {0, Book::None, Book::None, 1, false},           {1, Book::None, Book::None, 1, true},
    {3, Book::Automatic, Book::None, 1, false},      {6, Book::None, Book::Automatic, 2, true},
    {1, Book::Automatic, Book::Automatic, 2, false}, {3, Book::Automatic, Book::Automatic, 1, true},
    {6, Book::Automatic, Book::Automatic, 1, false},
};

compressed_word_lists::Options optionsOf(const Setting& s)
{
    compressed_word_lists::Options o;
    o.blockShift = s.shift;
    o.bookW = s.w;
    o.bookP = s.p;
    o.phonemeWidth = s.phonemeWidth;
    o.list.spokenIndex = s.spokenIndex;
    o.list.rules = false;
    return o;
}

std::string describe(const Setting& s)
{
    return "shift " + std::to_string(s.shift) + " W " + std::to_string(static_cast<int>(s.w)) + " P " +
           std::to_string(static_cast<int>(s.p)) + " width " + std::to_string(s.phonemeWidth) + " index " +
           std::to_string(s.spokenIndex);
}

TEST_F(MWLCompressTest, BothStoresAnswerTheFixtureAlike)
{
    for (const Setting& s : kSettings)
        expectSameAnswers(fixtureWords(), optionsOf(s), describe(s));
}

// One table per seed, each its own test (each takes a while under the
// sanitizers).
class MWLCompressRandomTest : public MWLCompressTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(MWLCompressRandomTest, BothStoresAnswerRandomTablesAlike)
{
    // The table is drawn again from the same seed for each setting, so the seven runs for a seed
    // differ in the compressor's settings and not in their words.
    const uint32_t seed = GetParam();
    for (const Setting& s : kSettings) {
        compressed_word_lists::Options o = optionsOf(s);
        // The last seed's lists have a marker phoneme.
        if (seed == 3)
            o.list.marker = 4;
        expectSameAnswers(randomWords(seed, 120), o, describe(s) + " seed " + std::to_string(seed));
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, MWLCompressRandomTest, ::testing::Values(1u, 2u, 3u));

// Other encodings and languages: Latin-1 and Latin-9 keys, UTF-8, a
// compact-Unicode "ruru" list whose Cyrillic keys go through the shared
// surface coder, and a CJK list (no spelling codes, generator word class 1).
TEST_F(MWLCompressTest, BothStoresAnswerAlikeInEveryEncoding)
{
    auto table = [](std::vector<std::u16string> surfaces) {
        std::vector<CWord> words;
        uint16_t k = 0;
        for (const std::u16string& t : surfaces) {
            CWord w;
            w.word.surface = t;
            // The counter is raised before the test, so words 3, 6 and 9 get no pron and are left
            // to the generator. Others get one that starts with the counter modulo 5: {1, 1, 2}
            // for word 1 and {0, 1, 2} for word 5.
            if (++k % 3 != 0)
                w.word.prons = {{static_cast<uint16_t>(k % 5), 1, 2}};
            words.push_back(w);
        }
        return words;
    };
    const std::vector<CWord> latin = table({u"caf\u00e9", u"Caf\u00e9", u"\u00c9lan", u"na\u00efve", u"river",
                                            u"RIVER", u"r\u00e9sum\u00e9", u"R\u00e9sum\u00e9", u"zoo"});
    // The oe ligature, S with caron and the euro sign are in Latin-9 but not in Latin-1, so these
    // words need encoding 5 when each character takes one byte.
    const std::vector<CWord> latin9 = table({u"\u0153uvre", u"\u0160al", u"\u0161al", u"river", u"\u20ac"});
    // Latin words stand among the Cyrillic ones, so the compact encoding has to handle both
    // scripts within one list.
    const std::vector<CWord> cyrillic = table({u"\u041c\u043e\u0441\u043a\u0432\u0430",
                                               u"\u043c\u043e\u0441\u043a\u0432\u0430", u"\u043c\u0438\u0440",
                                               u"\u041c\u0438\u0440", u"\u043c\u0438\u0440\u044b", u"river",
                                               u"River"});
    // One word here is a single character that also begins two others, which gives the lookups by
    // prefix and at the start of a text something to find in a CJK list.
    const std::vector<CWord> cjk = table({u"\u4e2d\u56fd", u"\u4e2d\u6587", u"\u5317\u4eac", u"\u4e2d",
                                          u"abc", u"ABC"});
    const struct {
        const char* what;
        const std::vector<CWord>* words;
        const char* language;
        int32_t encoding;
    } lists[] = {
        {"Latin-1", &latin, "enus", 2},   {"UTF-8", &latin, "frfr", 3},     {"Latin-9", &latin9, "frfr", 5},
        {"compact", &cyrillic, "ruru", 4}, {"Cyrillic UTF-8", &cyrillic, "ruru", 3}, {"CJK", &cjk, "zhcn", 3},
    };
    // The three settings cover blocks of one, eight and two words, with no code book, the W book
    // alone and both books.
    for (const auto& list : lists)
        for (const Setting& s : {kSettings[0], kSettings[2], kSettings[4]}) {
            compressed_word_lists::Options o = optionsOf(s);
            o.list.language = list.language;
            o.list.encoding = list.encoding;
            // The tables differ in length, but each has at least the three words that the run-time
            // comparison needs.
            std::vector<CWord> words = *list.words;
            expectSameAnswers(words, o, std::string(list.what) + " " + describe(s));
            expectSameAnswersAfterAddsAndRestore(words, o, std::string(list.what) + " " + describe(s));
        }
}

// The same run-time words added to both stores: both answer alike again,
// and again once each run-time part went through "bmd1".
TEST_F(MWLCompressTest, BothStoresAnswerAlikeAfterTheSameAddsAndARestore)
{
    for (const Setting& s : kSettings)
        expectSameAnswersAfterAddsAndRestore(fixtureWords(), optionsOf(s), describe(s));
}

TEST_F(MWLCompressTest, TheStaticCrcIsTheWritersRecord)
{
    for (const Setting& s : kSettings) {
        const compressed_word_lists::Fields f = compressed_word_lists::build(fixtureWords(), optionsOf(s));
        const MWL* l = compressed(f, "c" + std::to_string(m_lists.size()));
        ASSERT_NE(l, nullptr);
        // The cast reaches the static part s of the loaded list. The checksum worked out from it
        // must equal the fifth value the writer recorded, whatever the block size and code books.
        EXPECT_EQ(MWLCompress_ComputeStaticCRC(reinterpret_cast<const MWLCompress*>(l)->s), f.crcs[4]);
    }
}

TEST_F(MWLCompressTest, PerWordValuesStoredAndAbsent)
{
    std::vector<CWord> words = fixtureWords();
    // This reference into words is used again below for the second list, so nothing may be added
    // to the vector in between.
    CWord& river = words[3];
    river.classId = 515;
    river.unigram = 32;
    river.attributes = 17;
    river.affix = 4;
    river.semantic = 256;
    compressed_word_lists::Options o = optionsOf(kSettings[1]);
    // Stored values are offsets from a base. Class id 515 needs two bytes and reads back as 100 +
    // 515 = 615; a word without one gets base plus default, 100 + 7 = 107.
    o.classWidth = 2;
    o.classBase = 100;
    o.classDefault = 7;
    o.unigramBase = 1000;
    o.unigramDefault = 5;
    o.affixWidth = 1;
    o.affixBase = 3;
    o.semanticWidth = 2;
    const MWL* l = compressed(compressed_word_lists::build(words, o));
    ASSERT_NE(l, nullptr);
    const uint32_t stored = MWL_GetId(l, u16(u"river"), nullptr, 1);
    const uint32_t absent = MWL_GetId(l, u16(u"base"), nullptr, 1);
    ASSERT_NE(stored, kMWLNoWord);
    EXPECT_EQ(MWL_GetClassId(l, stored), 615);
    EXPECT_EQ(MWL_GetClassId(l, absent), 107);
    // The score follows the same sum: 1000 + 32 for river, and 1000 + 5 for base, which stores
    // none.
    EXPECT_EQ(MWL_GetUnigramScore(l, stored), 1032);
    EXPECT_EQ(MWL_GetUnigramScore(l, absent), 1005);
    EXPECT_EQ(MWL_GetAttributes(l, stored), 17);
    // Attributes have no base or default to fall back on, so a word without them answers -1. An
    // absent affix gives the bare base, 3.
    EXPECT_EQ(MWL_GetAttributes(l, absent), -1);
    EXPECT_EQ(MWL_GetAffixId(l, stored), 7);
    EXPECT_EQ(MWL_GetAffixId(l, absent), 3);
    EXPECT_EQ(MWL_GetSemanticId(l, stored), 256);
    EXPECT_EQ(MWL_GetSemanticId(l, absent), 0);
    // Run-time ids.
    const uint32_t runTime = 5000;
    // The list holds nine words and nothing was added, so 5000 is past the stored ids. Each getter
    // has its own answer for that: 32767 for the score, 65535 for the class and -1 for the rest.
    EXPECT_EQ(MWL_GetUnigramScore(l, runTime), 32767);
    EXPECT_EQ(MWL_GetClassId(l, runTime), 65535);
    EXPECT_EQ(MWL_GetAttributes(l, runTime), -1);
    EXPECT_EQ(MWL_GetAffixId(l, runTime), -1);
    EXPECT_EQ(MWL_GetSemanticId(l, runTime), -1);
    // Affix width 0: -1 everywhere; class ids keep their low 16 bits.
    o.affixWidth = 0;
    // The stored affix is taken away together with the width, since a width of 0 leaves no bytes
    // to write it in.
    river.affix.reset();
    // 65530 + 10 is 65540, and its low 16 bits are 65540 - 65536 = 4, the value expected below.
    o.classBase = 65530;
    river.classId = 10;
    const MWL* m = compressed(compressed_word_lists::build(words, o), "m");
    ASSERT_NE(m, nullptr);
    // The ids found in the first list still hold here: the words and their order are the same and
    // only their values changed.
    EXPECT_EQ(MWL_GetAffixId(m, stored), -1);
    EXPECT_EQ(MWL_GetAffixId(m, absent), -1);
    EXPECT_EQ(MWL_GetClassId(m, stored), 4);
}

TEST_F(MWLCompressTest, PartOfSpeechIdsOfStoredAndGeneratedProns)
{
    std::vector<CWord> words = fixtureWords();
    CWord& river = words[4];   // River: two prons
    // One id for each pron, in the order of the prons. The synthesis flags below mark the first
    // pron only, so the synthesis query must return 258 at index 0 and leave out 5.
    river.posIds = {258, 5};
    river.synthesis = {1, 0};
    CWord& base = words[0];    // generated
    base.posIds = {9};
    compressed_word_lists::Options o = optionsOf(kSettings[0]);
    // Two bytes are needed because 258 is above 255.
    o.posWidth = 2;
    const MWL* l = compressed(compressed_word_lists::build(words, o));
    ASSERT_NE(l, nullptr);
    const uint32_t id = MWL_GetId(l, u16(u"River"), nullptr, 1);
    ASSERT_NE(id, kMWLNoWord);
    std::vector<std::vector<uint16_t>> buffers(2, std::vector<uint16_t>(20));
    uint16_t* pointers[] = {buffers[0].data(), buffers[1].data()};
    int32_t pos[2] = {0, 0};
    ASSERT_EQ(MWL_GetMasterPronunciations(l, id, 2, pointers, pos), 2);
    EXPECT_EQ(pos[0], 258);
    EXPECT_EQ(pos[1], 5);
    int32_t posIds[4] = {0}, indices[4] = {0}, count = 0;
    EXPECT_EQ(MWL_GetTTSPosIds(l, id, 4, posIds, indices, &count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(posIds[0], 258);
    EXPECT_EQ(indices[0], 0);
    int32_t one = 0;
    MWL_GetPosIdForPron(l, id, 1, &one);
    EXPECT_EQ(one, 5);
    // River has prons 0 and 1, so index 2 is one past the end and gives -1.
    MWL_GetPosIdForPron(l, id, 2, &one);
    EXPECT_EQ(one, -1);
    // This word has no stored pron, yet its generated one, index 0, carries the part-of-speech id
    // stored for the word.
    const uint32_t generated = MWL_GetId(l, u16(u"base"), nullptr, 1);
    MWL_GetPosIdForPron(l, generated, 0, &one);
    EXPECT_EQ(one, 9);
    EXPECT_EQ(MWL_GetTTSPosIds(l, generated, 4, posIds, indices, &count), 1);
    EXPECT_EQ(posIds[0], 9);
    // Without part-of-speech ids a generated pron is no synthesis entry;
    // the plain store gives it one.
    const MWL* none = compressed(compressed_word_lists::build(words, optionsOf(kSettings[0])), "n");
    ASSERT_NE(none, nullptr);
    // The id comes from the first list and is valid here because both hold the same words in the
    // same order.
    EXPECT_EQ(MWL_GetTTSPosIds(none, generated, 4, posIds, indices, &count), 0);
    EXPECT_EQ(count, 0);
    std::vector<word_lists::Word> plainWords;
    for (const CWord& w : words)
        plainWords.push_back(w.word);
    const MWL* p = plain(word_lists::build(plainWords, o.list));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MWL_GetTTSPosIds(p, MWL_GetId(p, u16(u"base"), nullptr, 1), 4, posIds, indices, &count), 1);
    EXPECT_EQ(count, 1);
    // A run-time pron has no part-of-speech id.
    const Pron added = {2, 2, kMWLPronEnd};
    // The list was held as const because only lookups were needed so far; adding a pron changes
    // its run-time part. The new pron comes after the two stored ones, at index 2.
    ASSERT_EQ(MWL_AddMasterPronunciation(const_cast<MWL*>(l), id, added.data()), 1);
    MWL_GetPosIdForPron(l, id, 2, &one);
    EXPECT_EQ(one, -1);
    std::vector<std::vector<uint16_t>> three(3, std::vector<uint16_t>(20));
    uint16_t* threePointers[] = {three[0].data(), three[1].data(), three[2].data()};
    int32_t threePos[3] = {0, 0, 0};
    // Stored prons come first with their own ids, 258 and 5, and the run-time pron follows with
    // -1.
    ASSERT_EQ(MWL_GetMasterPronunciations(l, id, 3, threePointers, threePos), 3);
    EXPECT_EQ(threePos[0], 258);
    EXPECT_EQ(threePos[2], -1);
}

// Shift 1 puts "river" at the end of block 1 and "River" at the start of
// block 2: lookups across the boundary.
TEST_F(MWLCompressTest, LookupsRunAcrossBlockBoundaries)
{
    // With two words in a block the nine ids fall as 0 1, 2 3, 4 5, 6 7 and 8. The odd id of
    // river, 3, confirms that it ends its block.
    const MWL* l = compressed(compressed_word_lists::build(fixtureWords(), optionsOf(kSettings[1])));
    ASSERT_NE(l, nullptr);
    const uint32_t river = MWL_GetId(l, u16(u"river"), nullptr, 1);
    const uint32_t River = MWL_GetId(l, u16(u"River"), nullptr, 1);
    ASSERT_NE(river, kMWLNoWord);
    ASSERT_NE(River, kMWLNoWord);
    EXPECT_EQ(River, river + 1);
    EXPECT_EQ(river % 2, 1u);
    std::vector<uint32_t> ids(10);
    // The four are river, River, rivers and riverside, ids 3 to 6, so the match starts in block 1
    // and runs into block 3. The prefix r adds rock and RSVP for six.
    EXPECT_EQ(MWL_GetMatches(l, 0, 0, u16(u"riv"), ids.data(), 10, 1), 4);
    EXPECT_EQ(MWL_GetMatches(l, 0, 0, u16(u"r"), ids.data(), 10, 1), 6);
}

// More key text than 16-bit offsets reach (the plain store's limit, not
// this one's): every word is found under its own id.
TEST_F(MWLCompressTest, AListPastSixtyFourKiBOfKeysLoads)
{
    std::vector<CWord> words;
    // 12000 words of six letters make 72000 bytes of keys, more than 65536.
    for (int i = 0; i < 12000; ++i) {
        CWord w;
        // The letters are the six base-26 digits of i * 7919, lowest first: 7919 gives pslaaa. The
        // largest product, about 95 million, is below 26 to the sixth power, so no two words are
        // the same, and it fits in an int.
        for (int k = 0, v = i * 7919; k < 6; ++k, v /= 26)
            w.word.surface.push_back(static_cast<char16_t>(u'a' + v % 26));
        words.push_back(w);
    }
    compressed_word_lists::Options o = optionsOf(kSettings[2]);
    const MWL* l = compressed(compressed_word_lists::build(words, o));
    ASSERT_NE(l, nullptr);
    std::vector<word_lists::Word> plainWords;
    for (const CWord& w : words)
        plainWords.push_back(w.word);
    // A word's id is its place in the sorted list, not in words. order gives for each id the index
    // of its word, which is what the lookups below are checked against.
    const std::vector<size_t> order = word_lists::order(plainWords, o.list);
    for (uint32_t id = 0; id < order.size(); id += 997)
        EXPECT_EQ(MWL_GetId(l, u16(words[order[id]].word.surface), nullptr, 1), id);
    // Steps of 997 end at id 11964, so the last word, id 11999, is asked for on its own.
    EXPECT_EQ(MWL_GetId(l, u16(words[order.back()].word.surface), nullptr, 1), order.size() - 1);
}

using FieldsDamage = std::function<void(compressed_word_lists::Fields&)>;

TEST_F(MWLCompressTest, DamagedFilesAreRefused)
{
    // Each row breaks a copy of one good list with nine words in blocks of two. Adding 2 to the
    // count, for instance, makes 11 words, which need six blocks where the file has five. Writing
    // 'z' over the first byte turns base into zase, which sorts after the ebook that follows it.
    const struct {
        const char* what;
        FieldsDamage damage;
    } rows[] = {
        {"no block offsets with words", [](auto& f) { f.offsetCount = 0; f.blockOffsets.clear(); }},
        {"word count past the blocks", [](auto& f) { f.wordCount += 2; }},
        {"word count leaving a block empty", [](auto& f) { f.wordCount = 1; }},
        {"shift past 24", [](auto& f) { f.blockShift = 25; }},
        {"block offsets decreasing", [](auto& f) { std::swap(f.blockOffsets[1], f.blockOffsets[2]); }},
        {"last offset short of the stream", [](auto& f) { f.blockOffsets.back() -= 1; }},
        {"last offset past the stream", [](auto& f) { f.stream.pop_back(); }},
        {"a code without its code book", [](auto& f) { f.wordClasses[200] = 2; }},
        {"code book offsets decreasing",
         [](auto& f) {
             // Class 2 makes byte 200 a code, so a full code book is supplied with it. Its offsets
             // go up to 2 at entry 100 and back to 0 at 101, while the last one matches the two
             // bytes of text, leaving the order as the only rule broken.
             f.wordClasses[200] = 2;
             f.bookWOffsets.assign(257, 0);
             f.bookW = {'a', 'b'};
             f.bookWOffsets[100] = 2;
             f.bookWOffsets[256] = 2;
         }},
        {"code book entry 256 not its length",
         [](auto& f) {
             // Here the offsets never decrease, but the last one says 1 where the book has two
             // bytes.
             f.wordClasses[200] = 2;
             f.bookWOffsets.assign(257, 0);
             f.bookW = {'a', 'b'};
             for (size_t k = 201; k < 257; ++k)
                 f.bookWOffsets[k] = 1;
         }},
        {"window index past 7", [](auto& f) { f.spokenState[1] = 8; }},
        {"names not one per master phoneme", [](auto& f) { f.names.pop_back(); }},
        {"spoken index past the words", [](auto& f) { f.spokenIndex[0] = static_cast<uint32_t>(f.wordCount); }},
        {"class width past 4", [](auto& f) { f.classWidth = 5; }},
        {"part-of-speech width past 2", [](auto& f) { f.posWidth = 3; }},
        {"phoneme width 3", [](auto& f) { f.phonemeWidth = 3; }},
        {"keys descending", [](auto& f) { f.stream[0] = 'z'; }},
        {"shared count past the previous key",
         [](auto& f) {
             // "ebook" follows "base" in block 0: it claims 9 shared bytes.
             const std::string key = "ebook";
             // The settings use no code book, so the key stands in the stream as plain letters and
             // can be searched for. The byte right after it is the shared count; 9 is more than
             // the four bytes of base.
             auto at = std::search(f.stream.begin(), f.stream.end(), key.begin(), key.end());
             at[static_cast<long>(key.size())] = 9;
         }},
        {"phoneme not below E", [](auto& f) { f.phonemeEnd = 1; }},
        {"wrong class table length", [](auto& f) { f.pronClasses.pop_back(); }},
        {"non-CJK list without spelling codes", [](auto& f) { f.language = {'z', 'h', 'c', 'n', 0, 0, 0, 0}; }},
    };
    compressed_word_lists::Options o = optionsOf(kSettings[1]);
    const compressed_word_lists::Fields good = compressed_word_lists::build(fixtureWords(), o);
    // The undamaged list must load first, or the refusals below would prove nothing about the
    // damage.
    ASSERT_NE(compressed(good), nullptr);
    for (size_t k = 0; k < std::size(rows); ++k) {
        // The damage goes into a fresh copy, so the rows do not add up and can be reordered
        // freely.
        compressed_word_lists::Fields f = good;
        rows[k].damage(f);
        EXPECT_EQ(compressed(f, "d" + std::to_string(k)), nullptr) << rows[k].what;
    }
}

TEST_F(MWLCompressTest, EveryAllocationFailingInTurnGivesNullAndLeaksNothing)
{
    compressed_word_lists::Options o = optionsOf(kSettings[5]);
    const compressed_word_lists::Fields f = compressed_word_lists::build(fixtureWords(), o);
    setStore(kMWLStoreCompressed);
    // The table is written once, before the loop, so the allocations made to fail are those of the
    // load and not of the writer.
    WrittenTable table([f](BinFileWriter* w) { return compressed_word_lists::write(w, f); }, "mwl", "alloc.dvk");
    for (uint64_t n = 1;; ++n) {
        // The count starts from the calls made so far, so round n fails the n-th allocation of
        // this load.
        m_allocator.failAt(m_allocator.calls() + n);
        MWL* l = nullptr;
        // The load runs under DVKErr_Protect, so an error raised by the failed allocation ends
        // here with l still null and the loop can go on.
        DVKErr_Protect([&] { l = MWL_CreateFromBinFile(table.tar(), nullptr, nullptr, nullptr); });
        // Failing is switched off before anything else runs, so it cannot reach the deletion or
        // the next round's setup.
        m_allocator.failAt(0);
        // The first round whose n lies beyond the load's own allocations succeeds, which shows
        // that each one before it has been tried.
        if (l != nullptr) {
            MWL_Delete(l);
            break;
        }
        // A load that kept returning null for another reason would loop without end; this stops it
        // at round 500.
        ASSERT_LT(n, 500u);
    }
}

} // namespace

namespace {

// A stored code other than the spelling's own: a text whose code shares a
// bit with it finds the word.
TEST_F(MWLCompressTest, AStoredCodeSharingABitWithTheTextsFindsTheWord)
{
    std::vector<CWord> words = fixtureWords();
    CWord hello;
    hello.word = {u"Hello", u"", {{0, 1}}, 254};
    // 14 is 8 + 4 + 2. It is not the code the spelling gets by itself, which the plain half of the
    // test confirms, so finding Hello shows that one bit in common is enough. The code of hello
    // has no bit in common with it.
    hello.code = 14;
    words.push_back(hello);
    const compressed_word_lists::Options o = optionsOf(kSettings[1]);
    const MWL* l = compressed(compressed_word_lists::build(words, o));
    ASSERT_NE(l, nullptr);
    // The word was added last but sorts between eBook and New York, so its id is looked up and not
    // taken from its place in words.
    const uint32_t id = MWL_GetId(l, u16(u"Hello"), nullptr, 1);
    EXPECT_NE(id, kMWLNoWord);
    EXPECT_EQ(MWL_GetId(l, u16(u"hello"), nullptr, 1), kMWLNoWord);
    // The plain store with the same stored code asks for equal codes.
    std::vector<word_lists::Word> plainWords;
    for (const CWord& w : words)
        plainWords.push_back(w.word);
    word_lists::Fields pf = word_lists::build(plainWords, o.list);
    // The id comes from the compressed list and also fits the plain one, which sorts the same
    // words alike. The size check guards the indexing: had the lookup above failed, the id would
    // be far out of range.
    ASSERT_LT(id, pf.codes.size());
    // If the spelling's own code were 14 already, the change below would do nothing and the miss
    // at the end would mean nothing.
    ASSERT_NE(pf.codes[id], 14);
    pf.codes[id] = 14;
    const MWL* p = plain(pf);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(MWL_GetId(p, u16(u"Hello"), nullptr, 1), kMWLNoWord);
}

// A marker goes back into every stored pron of its word, and into a
// generated one; word 707 folds a stored part-of-speech id v into
// (v >> 8) x (highest master id + 1) + (v & 255).
TEST_F(MWLCompressTest, MarkersAndFoldedPartOfSpeechIds)
{
    std::vector<CWord> words = fixtureWords();
    words[4].word.marker = 2;   // River: two prons
    words[4].posIds = {258, 5};
    // This setting stores phonemes in two bytes and uses a P code book, so the marker is put back
    // into prons that were decoded from codes.
    compressed_word_lists::Options o = optionsOf(kSettings[3]);
    o.list.marker = 4;
    o.posWidth = 2;
    MWL* l = compressed(compressed_word_lists::build(words, o));
    ASSERT_NE(l, nullptr);
    const uint32_t id = MWL_GetId(l, u16(u"River"), nullptr, 1);
    std::vector<std::vector<uint16_t>> buffers(2, std::vector<uint16_t>(20, 0));
    uint16_t* pointers[] = {buffers[0].data(), buffers[1].data()};
    int32_t pos[2] = {0, 0};
    ASSERT_EQ(MWL_GetMasterPronunciations(l, id, 2, pointers, pos), 2);
    for (size_t k = 0; k < 2; ++k) {
        // The expected pron is built the same way as the buffer: phonemes, end value, then zeros
        // up to 20. Comparing the full 20 slots also catches a stray write after the end value.
        Pron expected = words[4].word.prons[k];
        expected.push_back(kMWLPronEnd);
        expected.resize(20, 0);
        MWLUtil_InsertMarkerPhoneme(expected.data(), 2, 4);
        EXPECT_EQ(buffers[k], expected) << k;
    }
    EXPECT_EQ(pos[0], 258);
    ParamBlockBuilder b;
    // The store word is left out, since the list is already loaded. Only the mapping of
    // part-of-speech ids is new.
    b.word(kBrevitParamExpansionPool, 40)
        .word(kBrevitParamMasterPhonemeSlots, 4)
        .word(kBrevitParamRecogPhonemeSlots, 4)
        .word(kBrevitParamPosIdMapping, 1);
    m_params.reset();
    m_params = std::make_unique<ScopedParamBlock>(b);
    // The same list is asked again without reloading, so the folding happens when the ids are read
    // out, not when the list is loaded.
    ASSERT_EQ(MWL_GetMasterPronunciations(l, id, 2, pointers, pos), 2);
    EXPECT_EQ(pos[0], 1 * 5 + 2);   // names B AA S ' .: highest id 4
    // 5 >> 8 is 0, so an id below 256 comes through the folding unchanged.
    EXPECT_EQ(pos[1], 5);
}

} // namespace

namespace {

// The creators are plain function pointers and cannot capture anything, so they record into a
// global.
std::vector<int> g_slotsCalled;
// One function is made for each slot number, so the number recorded tells which table entry was
// called. As the creators return null, this record is the only sign that a call took place.
template <int Slot>
MWL* recordingCreator(DVKTar*, const char*, const PG*)
{
    g_slotsCalled.push_back(Slot);
    return nullptr;
}

// Empty lists are made only through the optional-module table (never
// installed by the engine): the main list of either store, the
// supplementary list of the plain store alone.
TEST_F(MWLCompressTest, EmptyListsComeOnlyFromTheOptionalModuleTable)
{
    // The braces set the entries not filled in below to zero.
    BrevitFunctionTable table{};
    table.MWL1_Create = reinterpret_cast<void*>(&recordingCreator<40>);
    table.MWL1_CreateSupplementaryMWL = reinterpret_cast<void*>(&recordingCreator<41>);
    table.MWLCompress_Create = reinterpret_cast<void*>(&recordingCreator<42>);
    table.MWLCompress_CreateSupplementaryMWL = reinterpret_cast<void*>(&recordingCreator<43>);
    // A global keeps its contents between runs in one process, so it is emptied before use.
    g_slotsCalled.clear();
    BrevitFunctionTable* previous = spBrevitFunctionPointers;
    spBrevitFunctionPointers = &table;
    for (int32_t type : {0, 1, 2, 3}) {
        // EXPECT and not ASSERT: leaving the function here would keep the engine pointing at a
        // table on this stack frame.
        EXPECT_EQ(MWL_Create(nullptr, "", nullptr, type), nullptr);
        EXPECT_EQ(MWL_CreateSupplementaryMWL(nullptr, "", nullptr, type), nullptr);
    }
    spBrevitFunctionPointers = previous;
    // Of the eight calls only three reach a creator. Slot 43, the supplementary list of the
    // compressed store, is filled in above and must still not be called.
    EXPECT_EQ(g_slotsCalled, (std::vector<int>{42, 40, 41}));
    // Without a table the same request must give null, and the count of three below shows that no
    // creator ran.
    spBrevitFunctionPointers = nullptr;
    EXPECT_EQ(MWL_Create(nullptr, "", nullptr, 1), nullptr);
    spBrevitFunctionPointers = previous;
    EXPECT_EQ(g_slotsCalled.size(), 3u);
}

} // namespace

namespace {

// Code books given code by code: in first keys ("ri"), in suffixes ("oo"),
// across the end of a key, its shared count, spelling code and flags
// ("rock"'s), in spoken forms ("s v"), in a string holding another code's
// byte (" y" holds 'y', itself the code of "ri": not expanded again), and
// P codes spanning a phoneme and an end value. Each list answers as its
// twin without code books.
TEST_F(MWLCompressTest, GivenCodeBooksAnswerAsTheirCodeBookFreeTwins)
{
    const std::vector<CWord> words = fixtureWords();
    for (int32_t shift : {0, 1, 3}) {
        compressed_word_lists::Options o = optionsOf(kSettings[0]);
        o.blockShift = shift;
        // Built before the books are added to the options, so this version holds its bytes
        // plainly. It is both the reference for the answers and the place where the bytes after
        // rock can be read.
        const compressed_word_lists::Fields twin = compressed_word_lists::build(words, o);
        // At shifts 1 and 3 rock follows riverside in its block and stores only what comes after
        // the shared r. Searching for ock also works at shift 0, where the whole word is stored.
        const std::string rock = "ock";
        const auto at = std::search(twin.stream.begin(), twin.stream.end(), rock.begin(), rock.end());
        ASSERT_NE(at, twin.stream.end());
        const std::vector<uint8_t> across(at + 2, at + 6);   // 'k', shared count, code, flags
        // The count after rock's suffix is 0 or 1, since it has at most the letter r in common
        // with the word before it. A large value would mean that these are not the four bytes
        // wanted.
        ASSERT_LT(across[1], 32);
        const uint8_t end = static_cast<uint8_t>(twin.phonemeEnd);
        o.bookW = Book::Given;
        o.givenW = {{'y', {'r', 'i'}}, {0xF0, {' ', 'y'}}, {0xF1, {'o', 'o'}}, {0xF2, across}, {0xF3, {'s', ' ', 'v'}}};
        o.bookP = Book::Given;
        // The first code covers the end of river's pron, its last phoneme 4 together with the end
        // value; the second covers the 1 2 found in eBook's pron and several others.
        o.givenP = {{0xF0, {4, end}}, {0xF1, {1, 2}}};
        const compressed_word_lists::Fields coded = compressed_word_lists::build(words, o);
        // Every code is used and none is left as a literal.
        for (const auto& [code, bytes] : o.givenW)
            EXPECT_NE(std::find(coded.stream.begin(), coded.stream.end(), code), coded.stream.end()) << int{code};
        // Each code replaces at least two bytes, so using them must make the stream shorter.
        EXPECT_LT(coded.stream.size(), twin.stream.size());
        const std::string tag = std::to_string(shift);
        const MWL* c = compressed(coded, "g" + tag);
        const MWL* t = compressed(twin, "t" + tag);
        ASSERT_NE(c, nullptr) << shift;
        ASSERT_NE(t, nullptr) << shift;
        const auto texts = queries(words);
        const auto said = spokens(words);
        // Both lists are of the compressed store, so a difference can come only from expanding the
        // codes.
        EXPECT_EQ(answers(c, texts, said), answers(t, texts, said)) << "shift " << shift;
    }
}

// What a lookup at the start of a text needs of each record of a list,
// decoded by walking the whole list once.
struct DecodedKey {
    std::vector<uint8_t> key;
    int32_t code;
    std::vector<uint8_t> exact;
};

std::vector<DecodedKey> decodeAllKeys(const MWLCompressStatic* s)
{
    std::vector<DecodedKey> all;
    MWLCompressWalk w;
    MWLCompress_StartWalk(s, 0, &w);
    MWLCompressRecord r;
    uint32_t id = 0;
    // The loop ends whenever the walk returns false, which a record that fails to decode would
    // cause as well. The caller therefore compares the number of keys with the list's word count.
    while (MWLCompress_Next(&w, &r, &id)) {
        // The scan uses positions in this vector as word ids, so the two must be the same.
        EXPECT_EQ(id, all.size());
        all.push_back({r.key, r.code, r.exact});
    }
    return all;
}

// The words at the start of a text, by brute force over every record: a key
// the text begins with, at least the first minLength characters long, of
// the text's case, in list order.
std::vector<uint32_t> wordsAtStartByScan(const MWLCompress* l, const std::vector<DecodedKey>& all, int32_t caseFlag,
                                         int32_t minLength, const std::u16string& text, int32_t capacity)
{
    const MWLCompressStatic* s = l->s;
    std::vector<uint8_t> key, exact;
    // This goes in as a number of characters and comes back as the number of key bytes they take,
    // the unit of the comparison below. In UTF-8 the first three characters of naïve take 4 bytes.
    int32_t prefixBytes = minLength;
    std::vector<uint32_t> found;
    // The text is encoded twice: folded as the list's keys are, to compare with them, and
    // unfolded, for the case rule. A text the list's encoding cannot hold matches nothing.
    if (!MWLShared_Encode(key, u16(text), s->nonCJK, s->surfaceEncoding, &l->surfaceState, &prefixBytes) ||
        !MWLShared_Encode(exact, u16(text), 0, s->surfaceEncoding, &l->surfaceState))
        return found;
    // Cut at the closing zero, so that size() is the length of the text and the prefix test cannot
    // run into what follows it.
    key.resize(std::strlen(reinterpret_cast<const char*>(key.data())));
    exact.resize(std::strlen(reinterpret_cast<const char*>(exact.data())));
    const int32_t textCode = s->nonCJK ? MWLCode_GetCode(u16(text)) : kMWLCodeCaseless;
    // The scan stops once capacity words are found, so the result is the first ones in id order,
    // as a lookup with a small buffer should give.
    for (size_t id = 0; id < all.size() && static_cast<int32_t>(found.size()) < capacity; ++id) {
        const DecodedKey& r = all[id];
        const size_t n = r.key.size();
        // The length test must come first: std::equal reads as many bytes from the text's key as
        // the record has.
        if (n > key.size() || static_cast<int32_t>(n) < prefixBytes ||
            !std::equal(r.key.begin(), r.key.end(), key.begin()))
            continue;
        // The case rule is asked only of records whose key already fits, and not in CJK lists,
        // which have no spelling codes. n tells it how much of the text the word covers.
        if (caseFlag && s->nonCJK &&
            !MWLShared_MatchesAtStart(r.code, r.exact.data(), r.exact.size(), n, textCode, exact, s->surfaceEncoding))
            continue;
        found.push_back(static_cast<uint32_t>(id));
    }
    return found;
}

// The shipped English list: every prefix of 300 of its words, in its own
// case and upper case, words it lacks, the empty text, single letters and
// texts with non-ASCII letters find the same words as a scan of the whole
// list, for each least length, both case rules and a short and long cut.
TEST_F(MWLCompressTest, WordsAtTheStartOfTheShippedListAreThoseAScanFinds)
{
    setStore(kMWLStoreCompressed);
    DVKTar* tar = DVKTar_OpenForRead(MERROWIND_SOURCE_DIR "/data/voice/enus/lvr_enus.bin");
    ASSERT_NE(tar, nullptr);
    MWL* list = MWL_CreateFromBinFile(tar, "", &m_generator.base, nullptr);
    ASSERT_NE(list, nullptr);
    const MWLCompress* l = reinterpret_cast<const MWLCompress*>(list);
    const int32_t words = l->s->wordCount;
    // This bound also protects the loop below, whose step is words / 300: with fewer than 300
    // words the step would be 0 and the loop would not move.
    ASSERT_GT(words, 1000);
    const std::vector<DecodedKey> all = decodeAllKeys(l->s);
    // A walk cut short by a record that fails to decode would leave the scan with too few words.
    ASSERT_EQ(all.size(), static_cast<size_t>(words));
    // The last but one text is split into two literals because a hex escape takes as many hex
    // digits as follow it: \x01a would be the single character 0x1A.
    std::vector<std::u16string> texts = {u"", u"a", u"Z", u"x", u"zzyzx", u"smithereensqq", u"o'brien",
                                         u"O'Neil", u"naïve", u"Ünal", u"é", u"ß", u"北京", u"a b", u"call mom",
                                         u"\x01" u"a", u"~~~~"};
    std::vector<uint16_t> surface(static_cast<size_t>(MWL_GetMaxSurfaceFormLength(list)) + 2);
    // The step is rounded down, so somewhat more than 300 words may be taken: a list of 1001 has a
    // step of 3 and gives 334.
    for (int32_t id = 0; id < words; id += words / 300) {
        ASSERT_EQ(MWL_GetSurfaceAndSpokenForms(list, static_cast<uint32_t>(id), surface.data(), nullptr), 1);
        const std::u16string word(reinterpret_cast<const char16_t*>(surface.data()));
        std::u16string upper = word;
        for (char16_t& c : upper)
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - u'a' + u'A');
        for (size_t n = 1; n <= word.size(); ++n) {
            texts.push_back(word.substr(0, n));
            texts.push_back(upper.substr(0, n));
        }
        // Here the text is longer than a stored word, so the word itself must be found at its
        // start, once with letters running on and once before a space.
        texts.push_back(word + u"son");
        texts.push_back(word + u" street");
    }
    int32_t hits = 0;
    for (const std::u16string& t : texts)
        for (int32_t caseFlag : {0, 1})
            for (int32_t least : {0, 1, 2, 3}) {
                // One scan with room for 200 serves both capacities, since the shorter answer must
                // be the beginning of the longer one.
                const std::vector<uint32_t> scan = wordsAtStartByScan(l, all, caseFlag, least, t, 200);
                for (int32_t capacity : {2, 200}) {
                    std::vector<uint32_t> ids(static_cast<size_t>(capacity), 0xEEEE);
                    const int32_t n = MWL_GetMatchesAtStart(list, caseFlag, least, u16(t), ids.data(), capacity, 1);
                    // The buffer is cut to what was returned, and clamping keeps a count outside 0
                    // to capacity from resizing it wrongly. The filler is thus left out of the
                    // comparison.
                    ids.resize(static_cast<size_t>(std::clamp(n, 0, capacity)));
                    const std::vector<uint32_t> first(scan.begin(),
                                                      scan.begin() + std::min<long>(capacity, std::ssize(scan)));
                    // The message gives the text's length and first character code instead of the
                    // text, which may not be printable.
                    ASSERT_EQ(ids, first) << "case " << caseFlag << " least " << least << " capacity " << capacity
                                          << " text of " << t.size() << " characters, first "
                                          << (t.empty() ? 0 : int{t[0]});
                    hits += n;
                }
            }
    // The table is not all misses.
    EXPECT_GT(hits, 1000);
    // This list was not made through loadWith, so the test deletes it itself, before closing the
    // archive it was read from.
    MWL_Delete(list);
    DVKTar_Close(tar);
}

} // namespace
