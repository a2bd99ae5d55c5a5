// The compressed store's load pass against a walk that decodes every record
// whole through the lookups' own decoder: on lists damaged byte by byte and
// header values changed within what the header check lets through, both
// refuse the same lists and measure the same maxima, and a damaged list the
// pass accepts answers every lookup safely.
#include "core/brevit/lexicon/mwl_code.h"
#include "core/brevit/lexicon/mwl_compress.h"
#include "core/brevit/lexicon/mwl_compress_record.h"
#include "core/brevit/lexicon/mwl_util.h"
#include "tests/brevit/lexicon/word_store_test.h"
#include "tests/support/compressed_word_list_writer.h"
#include "tests/support/fuzz_word_list_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using compressed_word_lists::Book;
using CWord = compressed_word_lists::Word;

// The reference: every record decoded whole, in id order.
bool decodingCheckAndMeasure(MWLCompress* l)
{
    // The caller sets l's four maxima before the call, as run does. This walk only raises them,
    // and a refusal returns at once with whatever had been raised by then.
    const MWLCompressStatic* s = l->s;
    MWLCompressWalk w;
    MWLCompress_StartWalk(s, 0, &w);
    MWLCompressRecord r;
    std::vector<uint8_t> last;
    uint32_t id = 0;
    std::vector<uint16_t> scratch;
    for (int32_t count = 0; count < s->wordCount; ++count) {
        // Ids must come out as 0, 1, 2 and so on, so a walk that skips or repeats a record is
        // refused just like a record that does not decode.
        if (!MWLCompress_Next(&w, &r, &id) || id != static_cast<uint32_t>(count))
            return false;
        // Keys are compared byte by byte. Equal neighbours pass, because case variants such as
        // river and River share one folded key; only a step downwards is refused. Code 0 is
        // refused in non-CJK lists alone.
        if ((count > 0 && r.key < last) || (s->nonCJK && r.code == 0))
            return false;
        // A record with an exact spelling holds two forms of one word, so folding the exact one
        // again must give the key. The fold reads up to a closing zero, which is why one is
        // appended to the copy. A key with a zero inside never matches, as the folded text is cut
        // at its first zero.
        if (r.code == kMWLCodeExact) {
            std::vector<uint8_t> folded(r.exact.size() * 2 + 1, 0);
            std::vector<uint8_t> exact = r.exact;
            exact.push_back(0);
            MWLCode_ConvertToInternalE(folded.data(), exact.data(), 1,
                                       s->surfaceEncoding == 1 ? 2 : s->surfaceEncoding, &l->surfaceState, nullptr);
            if (std::string(reinterpret_cast<const char*>(folded.data())) != std::string(r.key.begin(), r.key.end()))
                return false;
        }
        // At the last record of a block, and at the last word of the list, the walk must stand
        // exactly where the next block starts. With shift 2 that is tested after each fourth
        // record. Without it, bytes left over between two blocks would go unnoticed.
        if ((w.index == (1 << s->blockShift) || id + 1 == static_cast<uint32_t>(s->wordCount)) &&
            w.position != static_cast<int32_t>(s->blockOffsets[w.block + 1]))
            return false;
        last = r.key;
        // Length is measured by restoring the spelling and finding its closing zero. The 0xEEEE
        // filler is not zero, so the zero found is one that MWLCode_RestoreSpelling wrote and not
        // a slot it left alone.
        auto characters = [&](const std::vector<uint8_t>& bytes, int32_t code, int32_t encoding, const DVKSCSU* state) {
            scratch.assign(bytes.size() + 1, 0xEEEE);
            MWLCode_RestoreSpelling(scratch.data(), bytes.data(), static_cast<int32_t>(bytes.size()), code, encoding,
                                    state);
            return static_cast<int32_t>(std::find(scratch.begin(), scratch.end(), 0) - scratch.begin());
        };
        const bool exact = r.code == kMWLCodeExact;
        // An exact spelling is measured on its own bytes and without a case code, since its
        // capitals are already in place. Other records are measured on the folded key with their
        // stored code applied.
        l->maxSurface = std::max(l->maxSurface, characters(exact ? r.exact : r.key,
                                                           exact || r.code == kMWLCodeCaseless ? kMWLCodeNoUpper : r.code,
                                                           s->surfaceEncoding, &l->surfaceState));
        l->maxSpoken = std::max(l->maxSpoken, characters(r.spoken, kMWLCodeNoUpper, s->spokenEncoding, &s->spokenState));
        if (r.flags & kMWLCompressProns) {
            // A marker lengthens the master form of a pron but not the recognizer's: five phonemes
            // in a word with a marker count as 6 for maxMaster and 5 for maxRecog. Both a marker
            // phoneme in the header and a position in the record are needed.
            const bool marked = s->marker != 0xFFFF && r.markerPosition != kMWLNoMarker;
            for (const MWLCompressPron& p : r.prons) {
                const int32_t length = static_cast<int32_t>(p.phonemes.size());
                l->maxMaster = std::max(l->maxMaster, length + (marked ? 1 : 0));
                l->maxRecog = std::max(l->maxRecog, length);
            }
        }
    }
    // The walk must also finish at the last block offset. An empty list passes before blockOffsets
    // is read, so it needs no entries there.
    return s->wordCount == 0 || w.position == static_cast<int32_t>(s->blockOffsets[s->offsetCount - 1]);
}

struct Outcome {
    bool accepted;
    int32_t maxima[4];

    bool operator==(const Outcome& o) const
    {
        // Two refusals are equal whatever their maxima: the two checks may give up at different
        // points, having raised different values by then.
        return accepted == o.accepted && (!accepted || std::equal(maxima, maxima + 4, o.maxima));
    }
};

std::string describe(const Outcome& o)
{
    return o.accepted ? "accepted " + std::to_string(o.maxima[0]) + " " + std::to_string(o.maxima[1]) + " " +
                            std::to_string(o.maxima[2]) + " " + std::to_string(o.maxima[3])
                      : "refused";
}

// Each run starts again from the header's maxima, so the second check on a list does not inherit
// what the first one measured. The header values act as a floor, and the result can only be the
// same or larger.
Outcome run(MWLCompress* l, bool (*check)(MWLCompress*))
{
    l->maxSurface = l->s->maxSurface;
    l->maxSpoken = l->s->maxSpoken;
    l->maxMaster = l->s->maxMaster;
    l->maxRecog = l->s->maxRecog;
    const bool accepted = check(l);
    return {accepted, {l->maxSurface, l->maxSpoken, l->maxMaster, l->maxRecog}};
}

std::vector<CWord> words(uint32_t seed, int count, const std::u16string& letters)
{
    // The standard fixes the output of mt19937, and plain remainders are used in place of library
    // distributions, so a seed gives the same words with each standard library.
    std::mt19937 random(seed);
    std::vector<CWord> out;
    for (int k = 0; k < count; ++k) {
        CWord w;
        const int length = 1 + static_cast<int>(random() % 7);
        for (int i = 0; i < length; ++i)
            w.word.surface += letters[random() % letters.size()];
        if (random() % 4 == 0)
            w.word.spoken = u"s" + std::u16string(1, static_cast<char16_t>(u'a' + random() % 3));
        const int prons = static_cast<int>(random() % 4);
        for (int p = 0; p < prons; ++p) {
            Pron pron;
            for (int i = 0, n = 1 + static_cast<int>(random() % 6); i < n; ++i)
                pron.push_back(static_cast<uint16_t>(random() % 5));
            w.word.prons.push_back(pron);
        }
        // Markers go only to words with no pron or one, so the marked length is tried on generated
        // and single prons.
        if (prons <= 1 && random() % 3 == 0)
            w.word.marker = static_cast<uint8_t>(1 + random() % 2);
        if (random() % 3 == 0)
            w.unigram = random() % 200;
        // Class ids run up to 299, so some of them do not fit in one byte.
        if (random() % 3 == 0)
            w.classId = random() % 300;
        out.push_back(w);
    }
    return out;
}

class MWLCompressCheckTest : public WordStoreTest {
protected:
    void SetUp() override
    {
        WordStoreTest::SetUp();
        ParamBlockBuilder b;
        b.word(kBrevitParamExpansionPool, 40)
            .word(kBrevitParamMasterPhonemeSlots, 4)
            .word(kBrevitParamRecogPhonemeSlots, 4)
            .word(kBrevitParamKeepPronunciations, 1)
            .word(kBrevitParamCompressedStore, kMWLStoreCompressed);
        // The block is held in a member because the lists are loaded later, in the test body, and
        // must still find these parameters in force.
        m_params = std::make_unique<ScopedParamBlock>(b);
    }

    void TearDown() override
    {
        // Released before the base fixture is torn down, the reverse of the order in SetUp.
        m_params.reset();
        WordStoreTest::TearDown();
    }

    // The list handed back belongs to the caller, who must pass it to MWL_Delete; null means the
    // load refused it. The written table lives only as long as this call.
    MWL* load(const compressed_word_lists::Fields& f, const std::string& name)
    {
        WrittenTable table([f](BinFileWriter* w) { return compressed_word_lists::write(w, f); }, "mwl",
                           name + ".dvk");
        return MWL_CreateFromBinFile(table.tar(), nullptr, nullptr, nullptr);
    }

    std::unique_ptr<ScopedParamBlock> m_params;
};

TEST_F(MWLCompressCheckTest, TheLoadPassRefusesAndMeasuresAsTheDecodingWalk)
{
    const struct {
        const char* what;
        std::u16string letters;
        const char* language;
        int32_t encoding;
        int32_t shift;
        Book books;
        int32_t phonemeWidth;
        int32_t posWidth;
        uint16_t marker;
    } lists[] = {
        // Mixed case gives exact spellings (code 16) among the records.
        {"UTF-8 coded", u"aAbBrRxY ", "enus", 3, 2, Book::Automatic, 1, 0, 0xFFFF},
        {"UTF-8 plain, wide phonemes, marker", u"abrz\u00e9\u00c9", "enus", 3, 3, Book::None, 2, 1, 4},
        // The English set's shape: no code books, one-byte phonemes.
        {"UTF-8 plain", u"abrRz\u00e9", "enus", 3, 1, Book::None, 1, 0, 0xFFFF},
        {"Latin-1, part-of-speech ids", u"ab\u00e9\u00c9R", "enus", 2, 1, Book::Automatic, 1, 2, 0xFFFF},
        {"CJK", u"\u4e2d\u56fdab", "zhcn", 3, 0, Book::Automatic, 1, 0, 0xFFFF},
    };
    // One generator serves the five lists in turn, so the damage done in a trial depends on the
    // trials before it. To see a failing trial again, run the loop from its start.
    std::mt19937 random(7);
    int accepted = 0, refused = 0;
    for (const auto& list : lists) {
        compressed_word_lists::Options o;
        o.blockShift = list.shift;
        o.bookW = list.books;
        o.bookP = list.books;
        o.phonemeWidth = list.phonemeWidth;
        o.posWidth = list.posWidth;
        o.list.rules = false;
        o.list.language = list.language;
        o.list.encoding = list.encoding;
        o.list.marker = list.marker;
        const compressed_word_lists::Fields f = compressed_word_lists::build(words(11, 60, list.letters), o);
        MWL* loaded = load(f, "list" + std::to_string(&list - lists));
        ASSERT_NE(loaded, nullptr) << list.what;
        // The fixture's parameters choose the compressed store, which is what makes this cast
        // valid.
        MWLCompress* l = reinterpret_cast<MWLCompress*>(loaded);
        MWLCompressStatic* s = l->s;
        const std::vector<uint8_t> stream(s->stream, s->stream + f.stream.size());
        // The trials write into the loaded list in place, so its stream and header are copied
        // first. The header copy is shallow: its pointers still refer to the list's own memory.
        const MWLCompressStatic header = *s;
        // The undamaged list is compared first, so that a mismatch in the trials can be put down
        // to the damage.
        ASSERT_EQ(run(l, MWLCompress_CheckAndMeasure), run(l, decodingCheckAndMeasure)) << list.what;
        for (int trial = 0; trial < 400; ++trial) {
            // Each trial starts from the stream and the three header values as loaded; otherwise
            // damage would pile up until nearly every list was refused.
            std::copy(stream.begin(), stream.end(), s->stream);
            s->maxProns = header.maxProns;
            s->phonemeEnd = header.phonemeEnd;
            s->marker = header.marker;
            // One to three bytes changed, often to a shared count or a
            // small value; now and then a header value too.
            for (int k = 0, n = 1 + static_cast<int>(random() % 3); k < n && !stream.empty(); ++k)
                s->stream[random() % stream.size()] =
                    static_cast<uint8_t>(random() % 2 ? random() % 40 : random() % 256);
            // Remainder 0 changes the pron limit, 1 the phoneme end and 2 the marker, 50 of the
            // 400 trials each. The other 250 damage the stream alone.
            if (trial % 8 == 0)
                s->maxProns = static_cast<int32_t>(random() % 4);
            if (trial % 8 == 1)
                s->phonemeEnd = static_cast<int32_t>(random() % 8);
            // The change switches the marker on or off: a list that has one loses it, and a list
            // without one gets phoneme 3.
            if (trial % 8 == 2)
                s->marker = s->marker == 0xFFFF ? 3 : 0xFFFF;
            const Outcome lean = run(l, MWLCompress_CheckAndMeasure);
            // This run comes second, so the maxima left in the list for the queries below are the
            // ones it measured. They equal the first run's whenever the comparison holds.
            const Outcome whole = run(l, decodingCheckAndMeasure);
            EXPECT_EQ(lean, whole) << list.what << " trial " << trial << ": " << describe(lean) << " against "
                                   << describe(whole);
            // An accepted list answers every question inside its own
            // buffers, its lookups passing records where the load pass
            // found them (header values as loaded: the run-time part was
            // made with them).
            if (lean.accepted && trial % 8 > 2)
                fuzz_word_lists::ask(loaded);
            (lean.accepted ? accepted : refused) += 1;
        }
        // The stream and header go back to their loaded state before MWL_Delete sees the list.
        std::copy(stream.begin(), stream.end(), s->stream);
        *s = header;
        MWL_Delete(loaded);
    }
    // Both outcomes came up often enough to tell the walks apart.
    EXPECT_GT(accepted, 50);
    // Five lists of 400 trials give 2000 outcomes to share between the two counters.
    EXPECT_GT(refused, 200);
}

TEST_F(MWLCompressCheckTest, CharactersAreCountedAsTheRestoredSpellingHasThem)
{
    DVKSCSU compact{};
    // The compact encoding needs its eight window offsets filled in before it can be read; a
    // zeroed state would have them all at 0.
    std::copy(kSCSUDefaultOffsets, kSCSUDefaultOffsets + 8, compact.windowOffsets);
    std::mt19937 random(3);
    for (int32_t encoding = 0; encoding <= 6; ++encoding)
        for (int trial = 0; trial < 2000; ++trial) {
            // Bytes from every range: ASCII, escapes, UTF-8 leads and
            // continuations, zeros inside, sequences whose 16 bits are 0.
            std::vector<uint8_t> key(random() % 10);
            // A third of the bytes take any value, and the others fall between 0x80 and 0xCF, so
            // multi-byte sequences, whole and broken, come up often.
            for (uint8_t& b : key)
                b = static_cast<uint8_t>(random() % 3 == 0 ? random() % 256 : 0x80 + random() % 0x50);
            std::vector<uint16_t> out(key.size() + 1, 0xEEEE);
            MWLCode_RestoreSpelling(out.data(), key.data(), static_cast<int32_t>(key.size()), kMWLCodeNoUpper, encoding,
                                    &compact);
            // The count stops at the first zero, so a character whose 16 bits are 0 ends the
            // spelling early, and the counter must stop there too. With no zero written this would
            // come to key.size() + 1.
            const auto written = std::find(out.begin(), out.end(), 0) - out.begin();
            ASSERT_EQ(MWLCode_CountCharacters(key.data(), static_cast<int32_t>(key.size()), encoding, &compact), written)
                << "encoding " << encoding << " trial " << trial;
        }
}

} // namespace
