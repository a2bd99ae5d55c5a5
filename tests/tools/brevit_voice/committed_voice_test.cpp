#include "core/brevit/api/brevit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void* heapAlloc(BrevitAllocator*, uint32_t size) { return std::malloc(size); }
void heapFree(BrevitAllocator*, void* block) { std::free(block); }
uint32_t heapUsableSize(BrevitAllocator*, void*) { return 0; }

// The committed English voice loads through the engine's entry points and
// speaks a name it never heard at the desktop's 8 kHz: speech of a name's
// length at a speaking level, and 16 kHz (not its rate or half of it) refused.
TEST(CommittedVoice, SpeaksAnUnheardNameAtEightKilohertz)
{
    BrevitAllocator allocator{};
    allocator.alloc = heapAlloc;
    allocator.free = heapFree;
    allocator.usableSize = heapUsableSize;
    BrevitEngine* engine = nullptr;
    ASSERT_EQ(Brevit_CreateFromBinFile(MERROWIND_TTS_VOICE, &allocator, &engine), EBrevit_OK);
    int32_t encoding = 0;
    ASSERT_EQ(Brevit_GetTTSEncoding(engine, &encoding), EBrevit_OK);
    EXPECT_EQ(encoding, 4);
    const std::u16string text = u"call aaron carter";
    EXPECT_NE(Brevit_StartTTSFromTextU(engine, reinterpret_cast<const uint16_t*>(text.c_str()), 4, 16000, 100, 0),
              EBrevit_OK);
    ASSERT_EQ(Brevit_StartTTSFromTextU(engine, reinterpret_cast<const uint16_t*>(text.c_str()), 4, 8000, 100, 0),
              EBrevit_OK);
    std::vector<int16_t> pcm;
    int16_t block[160];
    EBrevit result = EBrevit_OK;
    for (int32_t done = 0; result == EBrevit_OK && !done;) {
        int32_t n = 0;
        result = Brevit_ProcessTTSPCM(engine, 160, block, &n, &done);
        pcm.insert(pcm.end(), block, block + n);
    }
    EXPECT_EQ(result, EBrevit_OK);
    Brevit_Destroy(engine, nullptr);
    const double seconds = static_cast<double>(pcm.size()) / 8000;
    EXPECT_GT(seconds, 0.8);
    EXPECT_LT(seconds, 3.0);
    double energy = 0;
    for (int16_t s : pcm)
        energy += static_cast<double>(s) * s;
    const double rmsDb = 10 * std::log10(energy / static_cast<double>(pcm.size()) / (32768.0 * 32768.0));
    EXPECT_GT(rmsDb, -35.0);
    EXPECT_LT(rmsDb, -10.0);
}

// The committed voice's samples of a text at 8 kHz (empty when refused).
std::vector<int16_t> spoken(const std::u16string& text)
{
    BrevitAllocator allocator{};
    allocator.alloc = heapAlloc;
    allocator.free = heapFree;
    allocator.usableSize = heapUsableSize;
    BrevitEngine* engine = nullptr;
    std::vector<int16_t> pcm;
    if (Brevit_CreateFromBinFile(MERROWIND_TTS_VOICE, &allocator, &engine) != EBrevit_OK)
        return pcm;
    EBrevit result = Brevit_StartTTSFromTextU(engine, reinterpret_cast<const uint16_t*>(text.c_str()), 4, 8000, 100, 0);
    int16_t block[160];
    for (int32_t done = 0; result == EBrevit_OK && !done;) {
        int32_t n = 0;
        result = Brevit_ProcessTTSPCM(engine, 160, block, &n, &done);
        pcm.insert(pcm.end(), block, block + n);
    }
    Brevit_Destroy(engine, nullptr);
    return pcm;
}

// Names the voice's lexicon lacks are read by its letter-to-sound tree:
// each adds speech of a word's length to "call" alone (without the tree
// the text path drops them and nothing is added).
TEST(CommittedVoice, NamesTheLexiconLacksAreSpoken)
{
    const size_t call = spoken(u"call").size();
    ASSERT_GT(call, 2000u);
    for (const char16_t* name : {u"kowalczyk", u"zbigniew", u"oyelaran", u"thorvaldsen"}) {
        const size_t with = spoken(std::u16string(u"call ") + name).size();
        EXPECT_GT(with, call + 8000 * 3 / 10) << std::string(name, name + std::char_traits<char16_t>::length(name));
        EXPECT_LT(with, call + 8000 * 3 / 2);
    }
}

struct Spoken {
    EBrevit start = EBrevit_OK;
    EBrevit last = EBrevit_OK;
    std::vector<int16_t> pcm;
};

Spoken speakWith(const char* set, const std::u16string& text)
{
    BrevitAllocator allocator{};
    allocator.alloc = heapAlloc;
    allocator.free = heapFree;
    allocator.usableSize = heapUsableSize;
    BrevitEngine* engine = nullptr;
    Spoken out;
    if (Brevit_CreateFromBinFile(set, &allocator, &engine) != EBrevit_OK) {
        out.start = -1;
        return out;
    }
    out.start = Brevit_StartTTSFromTextU(engine, reinterpret_cast<const uint16_t*>(text.c_str()), 4, 8000, 100, 0);
    EBrevit result = out.start;
    int16_t block[160];
    for (int32_t done = 0; result == EBrevit_OK && !done;) {
        int32_t n = 0;
        result = Brevit_ProcessTTSPCM(engine, 160, block, &n, &done);
        out.pcm.insert(out.pcm.end(), block, block + n);
    }
    out.last = result;
    Brevit_Destroy(engine, nullptr);
    return out;
}

// Both committed voices (the text voice and the one joined into the
// recognition set) on names no one should have to read: no failure, no
// clipped sample; characters the voice cannot say are left out, so the
// speech is exactly that of the text without them; a text of nothing
// sayable gives no speech at all.
TEST(CommittedVoice, OddTextIsSpokenWithoutWhatCannotBeSaid)
{
    std::u16string longName = u"call ";
    for (int k = 0; k < 300; ++k)
        longName += static_cast<char16_t>(u'a' + k % 26);
    std::u16string manyWords = u"call";
    for (int k = 0; k < 200; ++k)
        manyWords += u" smith";
    struct Case {
        const char* what;
        std::u16string text;
        std::u16string same;   // the text it says exactly as
    };
    const std::vector<Case> cases = {
        {"empty", u"", u""},
        {"blanks", u"   ", u""},
        {"emoji only", u"\U0001F600\U0001F389", u""},
        {"han only", u"\u674e\u5c0f\u9f8d", u""},
        {"punctuation only", u"...!!!,,,", u""},
        {"combining marks only", u"\u0301\u0301\u0301", u""},
        {"emoji in a name", u"call \U0001F600 smith", u"call smith"},
        {"lone high surrogate", std::u16string(u"call ") + char16_t(0xD83D) + u" smith", u"call smith"},
        {"lone low surrogate", std::u16string(u"call ") + char16_t(0xDE00) + u" smith", u"call smith"},
        {"control characters", u"call \u0001\u0007\u001b smith", u"call smith"},
        {"noncharacters and BOM", u"call \uffff\ufffe\ufeff smith", u"call smith"},
        {"mixed scripts", u"call Jos\u00e9 M\u00fcller \u674e\u5c0f\u9f8d \u0412\u0430\u0441\u044f", u""},
        {"digits", u"call 0123456789", u""},
        {"very long name", longName, u""},
        {"many words", manyWords, u""},
    };
    for (const char* set : {MERROWIND_TTS_VOICE, MERROWIND_TTS_JOINED}) {
        const size_t call = speakWith(set, u"call").pcm.size();
        ASSERT_GT(call, 2000u) << set;
        for (const Case& c : cases) {
            const Spoken s = speakWith(set, c.text);
            EXPECT_EQ(s.start, EBrevit_OK) << set << ": " << c.what;
            EXPECT_EQ(s.last, EBrevit_OK) << set << ": " << c.what;
            int clipped = 0;
            for (int16_t v : s.pcm)
                clipped += v == 32767 || v == -32768;
            EXPECT_EQ(clipped, 0) << set << ": " << c.what;
            if (!c.same.empty() || c.text.find(u"call") == std::u16string::npos)
                EXPECT_EQ(s.pcm, speakWith(set, c.same).pcm) << set << ": " << c.what;
            else
                EXPECT_GE(s.pcm.size(), call) << set << ": " << c.what;
        }
    }
}

// Digits (ASCII or Arabic-Indic) and "+" in a prompt are spoken by both
// committed voices: each adds speech to the text without them (0.15 s a
// symbol at least), where the text voice used to say "extension 4451"
// exactly as "extension".
// The text voice says them as it says the words they stand for, sample for
// sample.
TEST(CommittedVoice, DigitsInATextAreSpoken)
{
    struct Case {
        std::u16string text;
        std::u16string without;   // the text less its digits and "+"
        int symbols;
        std::u16string spelt;     // the text voice's same speech; empty: none given
    };
    const std::vector<Case> cases = {
        {u"extension 4451", u"extension", 4, u"extension four four five one"},
        {u"call 5", u"call", 1, u"call five"},
        {u"+1 555 0100", u"", 9, u"plus one five five five zero one zero zero"},
        {u"4451", u"", 4, u"four four five one"},
        {u"the 2nd floor", u"the nd floor", 1, u""},
        {u"at 10:30", u"at :", 4, u""},
        {u"Calling 07912 345678, extension 9.", u"Calling , extension .", 12, u""},
        // Arabic-Indic and Extended Arabic-Indic digits.
        {u"extension \u0664\u0664\u0665\u0661", u"extension", 4, u"extension four four five one"},
        {u"\u06F0\u06F7\u06F9", u"", 3, u"zero seven nine"},
    };
    for (const char* set : {MERROWIND_TTS_VOICE, MERROWIND_TTS_JOINED}) {
        for (const Case& c : cases) {
            const std::string what(c.text.begin(), c.text.end());
            const Spoken with = speakWith(set, c.text);
            ASSERT_EQ(with.start, EBrevit_OK) << set << ": " << what;
            EXPECT_EQ(with.last, EBrevit_OK) << set << ": " << what;
            const size_t without = speakWith(set, c.without).pcm.size();
            EXPECT_GT(with.pcm.size(), without + static_cast<size_t>(c.symbols) * 8000 * 3 / 20) << set << ": " << what;
            if (set == std::string(MERROWIND_TTS_VOICE) && !c.spelt.empty()) {
                EXPECT_TRUE(with.pcm == speakWith(set, c.spelt).pcm) << what;
            }
        }
    }
}

// The samples of a text fetched in pieces of the given sizes, taken in turn;
// empty when a start or a fetch fails.
std::vector<int16_t> fetchedInPieces(BrevitEngine* engine, const std::u16string& text,
                                     const std::vector<int32_t>& sizes)
{
    std::vector<int16_t> pcm;
    if (Brevit_StartTTSFromTextU(engine, reinterpret_cast<const uint16_t*>(text.c_str()), 4, 8000, 100, 0) !=
        EBrevit_OK)
        return {};
    std::vector<int16_t> block;
    size_t turn = 0;
    for (int32_t done = 0; !done; ++turn) {
        const int32_t size = sizes[turn % sizes.size()];
        block.assign(static_cast<size_t>(size) + 1, 0x5a5a);
        int32_t n = -1;
        if (Brevit_ProcessTTSPCM(engine, size, block.data(), &n, &done) != EBrevit_OK || n < 0 || n > size ||
            block[static_cast<size_t>(size)] != 0x5a5a)
            return {};
        pcm.insert(pcm.end(), block.begin(), block.begin() + n);
    }
    return pcm;
}

// The read-back voice hands its speech out as it is made: however small or
// odd the pieces the player asks for, put together they are, sample for
// sample, the utterance fetched in one piece.
TEST(CommittedVoice, PiecesOfAnySizeMakeTheWholeUtterance)
{
    const std::u16string texts[] = {
        u"Calling Ann Lee.",
        u"Calling Bartholomew Featherstonehaugh-Montgomery on 07912 345678, extension 4451. Is that right?",
        u"Please call Doctor Bartholomew Featherstonehaugh at his office on Wednesday afternoon, then remind Ann "
        u"Lee about the meeting with the accounting team in the second floor conference room tomorrow morning.",
    };
    const std::vector<std::vector<int32_t>> pieces = {
        {1}, {7}, {79}, {80}, {81}, {160}, {800}, {1600}, {3, 800, 1, 161, 4000, 2},
    };
    for (const char* set : {MERROWIND_TTS_VOICE, MERROWIND_TTS_JOINED}) {
        BrevitAllocator allocator{};
        allocator.alloc = heapAlloc;
        allocator.free = heapFree;
        allocator.usableSize = heapUsableSize;
        BrevitEngine* engine = nullptr;
        ASSERT_EQ(Brevit_CreateFromBinFile(set, &allocator, &engine), EBrevit_OK) << set;
        for (const std::u16string& text : texts) {
            const std::vector<int16_t> whole = fetchedInPieces(engine, text, {8000 * 60});
            ASSERT_GT(whole.size(), 4000u) << set;
            for (const std::vector<int32_t>& sizes : pieces) {
                const std::vector<int16_t> pcm = fetchedInPieces(engine, text, sizes);
                EXPECT_EQ(pcm.size(), whole.size()) << set << ", pieces of " << sizes[0];
                EXPECT_TRUE(pcm == whole) << set << ", pieces of " << sizes[0];
            }
        }
        Brevit_Destroy(engine, nullptr);
    }
}

} // namespace
