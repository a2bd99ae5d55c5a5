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

} // namespace
