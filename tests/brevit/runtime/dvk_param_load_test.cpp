/*
 * Loads the parameter sub-file from archives built for the tests and checks the resulting block of
 * 4032 bytes. The layout table kDVKParamLayout is the common reference: helpers walk its runs to
 * fill a builder and to look up which kind of value is stored at a word. The builder writes the
 * sub-file, an ArchiveFixture finishes the archive, and DVKParam_LoadFromBinFile returns a block
 * or null. An archive has to be finished before it is opened, and a loaded block has to be freed
 * by the test or its fixture. The counting allocator shows at tear-down whether a load, successful
 * or refused, left memory behind.
 */
#include "core/brevit/runtime/bin_file_writer.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_param_load.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/param_block_builder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <optional>
#include <set>
#include <string>

namespace {

// Words the stored order never writes.
const int kAlignmentWords[] = {59,  69,  75,  105, 151, 171, 233, 423, 521, 591,
                               609, 683, 689, 777, 781, 819, 885, 925, 1007};

// Every loaded word, real and string set to something non-zero.
// The bound of a word that sizes memory, else any value.
uint32_t mostOf(int word)
{
    for (int32_t k = 0; k < kDVKParamBoundCount; ++k)
        if (kDVKParamBounds[k].word == word)
            return kDVKParamBounds[k].most;
    // A word without an entry gets the largest 32-bit value, so the std::min in fullBuilder leaves
    // its fill value alone.
    return 0xFFFFFFFFu;
}

// Derives the fill from the position, so that a value loaded into the wrong place shows up: word
// 1006 gets 0x1000 + 1006 = 0x13EE, and the real that starts at word 988 gets 988.25.
ParamBlockBuilder fullBuilder()
{
    ParamBlockBuilder builder;
    for (int32_t r = 0; r < kDVKParamLayoutRuns; ++r) {
        const DVKParamRun& run = kDVKParamLayout[r];
        for (uint32_t i = 0; i < run.count && run.kind != kDVKParamString; ++i) {
            // Words are capped by their bound, because the loader refuses a block in which a word
            // that sizes memory is too large. A real takes two words, hence the step of 2 * i in
            // the other branch.
            if (run.kind == kDVKParamWords)
                builder.word(run.at + i, std::min(0x1000u + run.at + i, mostOf(run.at + i)));
            else
                builder.real(run.at + 2 * i, run.at + 2 * i + 0.25);
        }
        // For a string run, at is a byte offset and count the slot size in bytes, so at / 4 gives
        // the word. The count - 1 letters leave one byte for the terminator; a one-byte slot has
        // room for nothing else and stays empty.
        if (run.kind == kDVKParamString && run.count > 1)
            builder.string(run.at / 4, std::string(run.count - 1u, static_cast<char>('a' + r % 26)));
    }
    return builder;
}

// Keeps the allocator, the engine context, the archive and the loaded block of one test together.
// A test should call load at most once: it finishes the archive, and m_block remembers just one
// block for TearDown to free.
class ParameterBlock : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The order matters: the block and the archive go back while the context is still in
        // place, and a live count above 0 means a leak only after both are released.
        DVKMem_Free(m_block);
        m_archive.reset();
        EXPECT_EQ(m_allocator.liveBlocks(), 0u) << m_allocator.describeLeaks();
    }

    // Writes "dvkpar" from the builder and loads it back.
    BrevitGlobalParameters* load(const ParamBlockBuilder& builder, const char* prefix = nullptr)
    {
        EXPECT_TRUE(builder.write(m_archive->tar(), prefix));
        m_archive->finish();
        m_block = DVKParam_LoadFromBinFile(m_archive->openMapped(), prefix);
        return m_block;
    }

    // Members are destroyed in reverse order, so the allocator, declared first, outlives the
    // context that refers to it.
    CountingAllocator m_allocator;
    ScopedEngineContext m_context{m_allocator};
    // Optional, so that TearDown can destroy the archive before it counts live blocks.
    std::optional<ArchiveFixture> m_archive{std::in_place};
    BrevitGlobalParameters* m_block = nullptr;
};

TEST_F(ParameterBlock, StoredOrderHoldsEveryValueOnce)
{
    size_t words = 0;
    size_t reals = 0;
    // Keyed by slot size in bytes. It has to be a multiset because many slots share a size and
    // each one must be counted.
    std::multiset<uint32_t> slots;
    for (int32_t r = 0; r < kDVKParamLayoutRuns; ++r) {
        const DVKParamRun& run = kDVKParamLayout[r];
        if (run.kind == kDVKParamWords)
            words += run.count;
        else if (run.kind == kDVKParamReals)
            reals += run.count;
        else
            slots.insert(run.count);
    }
    EXPECT_EQ(words, 788u);
    EXPECT_EQ(reals, 47u);
    EXPECT_EQ(slots.size(), 36u);
    EXPECT_EQ(slots.count(1), 32u);
    EXPECT_EQ(slots.count(128), 2u);
    EXPECT_EQ(slots.count(30), 2u);
    // A string is one record whatever its size, and a real is one record although it fills two
    // words, so the total is 871.
    EXPECT_EQ(ParamBlockBuilder::recordCount(), 788u + 47 + 36);
    // 4032 bytes are 1008 words of 4 bytes, which makes alignment word 1007 the last index in the
    // block.
    EXPECT_EQ(sizeof(BrevitGlobalParameters), 4032u);
}

// What the stored order puts at a word: 'w' word, 'r' first word of a real,
// 's' start of a string slot, 0 nothing.
char kindAt(int word)
{
    for (int32_t r = 0; r < kDVKParamLayoutRuns; ++r) {
        const DVKParamRun& run = kDVKParamLayout[r];
        if (run.kind == kDVKParamWords && word >= run.at && word < run.at + run.count)
            return 'w';
        // A real is reported only at its first word, so a name that points at its second half gets
        // 0 and fails the test below.
        if (run.kind == kDVKParamReals && word >= run.at && word < run.at + 2 * run.count)
            return (word - run.at) % 2 == 0 ? 'r' : 0;
        // The offset is in bytes here, so a slot that starts inside a word, such as byte 2 of word
        // 507, never matches.
        if (run.kind == kDVKParamString && run.at == word * 4)
            return 's';
    }
    return 0;
}

TEST_F(ParameterBlock, NamedWordsHoldTheKindsTheirReadersExpect)
{
    // These names are plain word indexes. If the index of a real were off by one, its reader would
    // build a double from two unrelated halves.
    for (int word : {kBrevitParamGarbageScale, kBrevitParamWordEndPruneScale,
                     kBrevitParamClusterCloseness, kBrevitParamRunTimeWordScale})
        EXPECT_EQ(kindAt(word), 'r') << word;
    EXPECT_EQ(kindAt(kBrevitParamSelfLoopClassName), 's');
    for (int word : {kBrevitParamWarnings, kBrevitParamAbortOnError, kBrevitParamArchiveMode,
                     kBrevitParamCepstrumCount, kBrevitParamFrameQueueCapacity,
                     kBrevitParamMaxTrees, kBrevitParamIteratorMode, kBrevitParamPackedFrames0})
        EXPECT_EQ(kindAt(word), 'w') << word;
}

TEST_F(ParameterBlock, LoadsEveryValueAndLeavesAlignmentWordsZero)
{
    const ParamBlockBuilder builder = fullBuilder();
    BrevitGlobalParameters* block = load(builder);
    ASSERT_NE(block, nullptr);
    const BrevitGlobalParameters expected = builder.block();
    // Compares the whole block, so bytes that no record fills have to agree with the builder's
    // copy as well.
    EXPECT_EQ(std::memcmp(block, &expected, sizeof(expected)), 0);
    for (int word : kAlignmentWords)
        EXPECT_EQ(block->words[word], 0u) << "word " << word;
    // Spot checks at fixed indexes, which do not rest on builder.block() being right. The slot at
    // word 439 has 128 bytes, so 127 letters fill it up to the terminator.
    EXPECT_EQ(block->words[0], 0x1000u);
    EXPECT_EQ(block->words[1006], 0x1000u + 1006);
    double real = 0;
    std::memcpy(&real, &block->words[988], sizeof(real));
    EXPECT_EQ(real, 988.25);
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(&block->words[439])), 127u);
}

TEST_F(ParameterBlock, AWordThatSizesMemoryPastItsBoundIsRefused)
{
    for (int32_t k = 0; k < kDVKParamBoundCount; ++k) {
        const DVKParamBound& bound = kDVKParamBounds[k];
        EXPECT_EQ(kindAt(bound.word), 'w') << bound.word;
        // The bound is inclusive: the bound itself loads, while one more and the largest 32-bit
        // value are refused.
        for (const uint32_t value : {bound.most, bound.most + 1, 0xFFFFFFFFu}) {
            // The name carries the word and the value, so no two rounds use the same archive name.
            ArchiveFixture archive("bound-" + std::to_string(bound.word) + "-" + std::to_string(value) + ".dvk");
            ASSERT_TRUE(ParamBlockBuilder().word(bound.word, value).write(archive.tar()));
            archive.finish();
            BrevitGlobalParameters* block = DVKParam_LoadFromBinFile(archive.openMapped(), nullptr);
            EXPECT_EQ(block != nullptr, value == bound.most) << "word " << bound.word << " = " << value;
            // Freed in each round, because m_block never sees this block and TearDown would count
            // it as a leak.
            DVKMem_Free(block);
        }
    }
    // The English set's choice list: one byte turned 64 word slots into 318,767,168.
    ArchiveFixture archive("choice-slots.dvk");
    ASSERT_TRUE(ParamBlockBuilder().word(kBrevitParamChoiceWordSlots, 318767168u).write(archive.tar()));
    archive.finish();
    EXPECT_EQ(DVKParam_LoadFromBinFile(archive.openMapped(), nullptr), nullptr);
}

TEST_F(ParameterBlock, PrefixSelectsTheInstance)
{
    BrevitGlobalParameters* block =
        load(ParamBlockBuilder().word(kBrevitParamWarnings, 1), "model0/");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->words[kBrevitParamWarnings], 1u);
    // The sub-file was stored under "model0/" alone, so a request without a prefix has to fail
    // instead of falling back to it.
    EXPECT_EQ(DVKParam_LoadFromBinFile(m_archive->openMapped(), nullptr), nullptr);
}

TEST_F(ParameterBlock, WrongFormatOrShortSubFileLeavesNoBlock)
{
    struct Case {
        const char* what;
        ParamBlockBuilder builder;
    };
    // The second row drops the last of the 871 records, which shows that a block filled almost to
    // the end is still given up.
    const Case cases[] = {
        {"format 870", ParamBlockBuilder().formatNumber(870)},
        {"one word short", ParamBlockBuilder().recordLimit(ParamBlockBuilder::recordCount() - 1)},
        {"no values", ParamBlockBuilder().recordLimit(0)},
    };
    for (const Case& c : cases) {
        // c is a reference into the array, so &c - cases is the row index and gives each archive a
        // name of its own.
        ArchiveFixture archive(std::string("params-") + std::to_string(&c - cases) + ".dvk");
        ASSERT_TRUE(c.builder.write(archive.tar()));
        archive.finish();
        EXPECT_EQ(DVKParam_LoadFromBinFile(archive.openForRead(), nullptr), nullptr) << c.what;
        // Counted inside the loop, while this round's archive is still open; a higher count would
        // mean that a reader or a half-filled block was left behind.
        EXPECT_EQ(m_allocator.liveBlocks(), 1u) << c.what;  // the open archive only
    }
    // No sub-file at all.
    m_archive->addBytes("other", "x");
    m_archive->finish();
    EXPECT_EQ(DVKParam_LoadFromBinFile(m_archive->openForRead(), nullptr), nullptr);
}

TEST_F(ParameterBlock, StringsMustFitTheirSlots)
{
    struct Case {
        const char* what;
        // Together with byte this addresses the slot at word * 4 + byte, since a short slot can
        // start inside a word: word 507, byte 2 is offset 2030.
        int word;
        int byte;
        std::string text;
        bool loads;
    };
    // A string needs its length plus one byte: 127 characters fit in 128 bytes, 128 do not, and a
    // one-byte slot takes only the empty string. One that is too long makes the whole load fail;
    // it is not cut to size.
    const Case cases[] = {
        {"127 characters in 128 bytes", 439, 0, std::string(127, 'x'), true},
        {"128 characters in 128 bytes", 471, 0, std::string(128, 'x'), false},
        {"29 characters in 30 bytes", 755, 0, std::string(29, 'y'), true},
        {"30 characters in 30 bytes", 642, 0, std::string(30, 'y'), false},
        {"one character in a one-byte slot", 68, 0, "z", false},
        {"one character in a one-byte slot of a shared word", 507, 2, "z", false},
        {"beyond the work buffer", 439, 0, std::string(1024, 'w'), false},
    };
    for (const Case& c : cases) {
        ArchiveFixture archive(std::string("strings-") + std::to_string(&c - cases) + ".dvk");
        ASSERT_TRUE(ParamBlockBuilder().string(c.word, c.text, c.byte).write(archive.tar()));
        archive.finish();
        BrevitGlobalParameters* block = DVKParam_LoadFromBinFile(archive.openMapped(), nullptr);
        EXPECT_EQ(block != nullptr, c.loads) << c.what;
        if (block != nullptr) {
            const char* slot = reinterpret_cast<const char*>(block->words) + c.word * 4 + c.byte;
            EXPECT_EQ(std::string(slot), c.text) << c.what;
        }
        DVKMem_Free(block);
    }
}

TEST_F(ParameterBlock, NullStringRecordsLoadAsEmptyStrings)
{
    // Writes the sub-file by hand in the stored order, with the format number first, then 1 for a
    // word, 1.0 for a real and one null string per slot. After the first failed write, ok stops
    // the rest and is passed back to add.
    m_archive->add(kDVKParamSubFileTag, [](BinFileWriter* w) {
        bool ok = BinFileWriter_WriteUnsignedInt(w, kDVKParamFormatNumber) != 0;
        for (int32_t r = 0; ok && r < kDVKParamLayoutRuns; ++r) {
            const DVKParamRun& run = kDVKParamLayout[r];
            if (run.kind == kDVKParamString)
                ok = BinFileWriter_WriteString(w, nullptr);
            for (uint32_t i = 0; ok && run.kind != kDVKParamString && i < run.count; ++i)
                ok = run.kind == kDVKParamWords ? BinFileWriter_WriteInt(w, 1)
                                                : BinFileWriter_WriteReal(w, 1.0);
        }
        return ok;
    });
    m_archive->finish();
    m_block = DVKParam_LoadFromBinFile(m_archive->openMapped(), nullptr);
    ASSERT_NE(m_block, nullptr);
    // The slot at word 68 is one byte long, but the comparison takes the whole word, so the other
    // three bytes have to be zero as well. Word 67 is an ordinary value and still has to read 1.
    EXPECT_EQ(m_block->words[68], 0u);
    EXPECT_EQ(m_block->words[439], 0u);
    EXPECT_EQ(m_block->words[67], 1u);
}

TEST_F(ParameterBlock, OppositeByteOrderIsRefused)
{
    // Has to be set before the write, since it governs the bytes written. The loader refuses such
    // a file instead of swapping its values.
    m_archive->useOppositeByteOrder();
    ASSERT_TRUE(fullBuilder().write(m_archive->tar()));
    m_archive->finish();
    EXPECT_EQ(DVKParam_LoadFromBinFile(m_archive->openMapped(), nullptr), nullptr);
}

TEST_F(ParameterBlock, FailedAllocationLeavesNoBlock)
{
    ASSERT_TRUE(fullBuilder().write(m_archive->tar()));
    m_archive->finish();
    // Opened before the calls are counted, so the archive's own allocations do not shift the one
    // chosen to fail.
    DVKTar* tar = m_archive->openMapped();
    // Reader record, its stream, the stream's name, then the block.
    m_allocator.failAt(m_allocator.calls() + 4);
    EXPECT_EQ(DVKParam_LoadFromBinFile(tar, nullptr), nullptr);
    // Confirms that the planned failure was reached; without this, the null could come from an
    // earlier refusal.
    EXPECT_TRUE(m_allocator.failed());
}

TEST_F(ParameterBlock, InstalledBlockIsReadByNameAndRemovedAfterItsScope)
{
    // The pointer is global, so a block left installed by another test is caught here before it
    // can change the results below.
    ASSERT_EQ(gpBrevitGlobalParameters, nullptr);
    // With no block installed, reading a word gives 0.
    EXPECT_EQ(BrevitParam_Word(kBrevitParamArchiveMode), 0u);
    {
        // The block stays installed for the lifetime of params; leaving the braces removes it and
        // sets the global pointer back to null.
        ScopedParamBlock params(ParamBlockBuilder().word(kBrevitParamArchiveMode, 1));
        EXPECT_EQ(BrevitParam_Word(kBrevitParamArchiveMode), 1u);
    }
    EXPECT_EQ(gpBrevitGlobalParameters, nullptr);
}

} // namespace
