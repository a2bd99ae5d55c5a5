/*
 * Checks a keyed store that keeps its items as consecutive records in a chunked byte array, each
 * made of a 16-bit key length, the key, a 32-bit data length and the data. Finding an item yields
 * its record's offset, clearing one closes the gap, and replacing one moves it to the end. The
 * tests follow these records through random edits, failed allocations, damaged lengths and a trip
 * through an archive. Loading requires an empty store, so a store is cleared before it is loaded
 * again.
 */
#include "core/brevit/runtime/bin_file_reader.h"
#include "core/brevit/runtime/bin_file_writer.h"
#include "core/brevit/runtime/dvk_chunked.h"
#include "core/brevit/runtime/dvk_client_data.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/counting_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

class EngineClientData : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Stores and archive are released before the count, because the members themselves are
        // destroyed only after TearDown.
        ClientData_Delete(m_store);
        ClientData_Delete(m_loaded);
        m_archive.reset();
        EXPECT_EQ(m_allocator.liveBlocks(), 0u) << m_allocator.describeLeaks();
    }

    // The key is passed as a C string and ends at its first zero byte, while the data goes with
    // its length and may contain zeros.
    static int32_t set(ClientData* store, const std::string& key, const std::string& data)
    {
        return ClientData_SetItem(store, key.c_str(), static_cast<uint32_t>(data.size()),
                                  data.data());
    }

    // The item's data, or nullopt when it cannot be had.
    static std::optional<std::string> get(const ClientData* store, const std::string& key)
    {
        // Preset to a value no test stores, so a lookup that succeeds without setting the length
        // does not pass unnoticed.
        uint32_t length = 0xDEAD;
        if (ClientData_FindItem(store, key.c_str(), &length) < 0)
            return std::nullopt;
        std::string data(length, '?');
        // GetItem is given no buffer size, so the buffer must first be sized with the length from
        // FindItem.
        if (ClientData_GetItem(store, key.c_str(), data.data()) != 1)
            return std::nullopt;
        return data;
    }

    ArchiveFixture& archive() { return *m_archive; }

    CountingAllocator m_allocator;
    ScopedEngineContext m_context{m_allocator};
    // Built at once, but held in an optional so that TearDown can destroy it before blocks are
    // counted.
    std::optional<ArchiveFixture> m_archive{std::in_place};
    ClientData* m_store = ClientData_Create(kClientDataChunkSize);
    ClientData* m_loaded = ClientData_Create(kClientDataChunkSize);
};

TEST_F(EngineClientData, SetGetClear)
{
    ASSERT_NE(m_store, nullptr);
    EXPECT_EQ(set(m_store, "a", "alpha"), 1);
    EXPECT_EQ(set(m_store, "b", "bravo!"), 1);
    // Each record costs 6 bytes besides key and data: 2 for the key length and 4 for the data
    // length. That makes 12 + 13 = 25 here.
    EXPECT_EQ(m_store->items.length, (6 + 1 + 5) + (6 + 1 + 6));
    EXPECT_EQ(get(m_store, "b"), "bravo!");
    // The result is the offset of the record, which starts right behind the 12 bytes of "a".
    EXPECT_EQ(ClientData_FindItem(m_store, "b", nullptr), 12);

    EXPECT_EQ(ClientData_ClearItem(m_store, "a"), 1);
    // Clearing "a" moved the later record down from 12 to 0, so offsets from earlier lookups do
    // not survive a clear.
    EXPECT_EQ(ClientData_FindItem(m_store, "b", nullptr), 0);
    EXPECT_EQ(get(m_store, "b"), "bravo!");
    EXPECT_EQ(get(m_store, "a"), std::nullopt);
    // Clearing an absent key succeeds as well. Success means that the item is not there
    // afterwards.
    EXPECT_EQ(ClientData_ClearItem(m_store, "a"), 1);
    char buffer[8];
    EXPECT_EQ(ClientData_GetItem(m_store, "a", buffer), 0);

    // Replacing changes the length by the difference of the data lengths.
    const int32_t before = m_store->items.length;
    EXPECT_EQ(set(m_store, "b", "bravissimo"), 1);
    EXPECT_EQ(m_store->items.length, before + 4);
    EXPECT_EQ(get(m_store, "b"), "bravissimo");

    // Empty data and the empty key are items like others.
    EXPECT_EQ(set(m_store, "", ""), 1);
    EXPECT_EQ(get(m_store, ""), "");
    // Null data is accepted with length 0; with length 1 it is refused.
    EXPECT_EQ(ClientData_SetItem(m_store, "c", 0, nullptr), 1);
    EXPECT_EQ(get(m_store, "c"), "");
    // Keys are whole strings: a prefix is another key.
    EXPECT_EQ(set(m_store, "bb", "x"), 1);
    EXPECT_EQ(get(m_store, "b"), "bravissimo");

    ClientData_ClearAll(m_store);
    EXPECT_EQ(m_store->items.length, 0);
    EXPECT_EQ(get(m_store, "b"), std::nullopt);
}

TEST_F(EngineClientData, RefusesWhatItCannotStore)
{
    // One more than the 16-bit key length can hold. Cut to 16 bits it would become 0 and pass for
    // the empty key, so it has to be refused. 0xFFFF is the longest key that fits.
    const std::string longKey(0x10000, 'k');
    EXPECT_EQ(set(m_store, longKey, "x"), 0);
    EXPECT_EQ(ClientData_FindItem(m_store, longKey.c_str(), nullptr), -1);
    EXPECT_EQ(m_store->items.length, 0);
    EXPECT_EQ(set(m_store, std::string(0xFFFF, 'k'), "x"), 1);
    EXPECT_EQ(ClientData_SetItem(m_store, nullptr, 1, "x"), 0);
    EXPECT_EQ(ClientData_SetItem(m_store, "k", 1, nullptr), 0);
    EXPECT_EQ(ClientData_SetItem(nullptr, "k", 1, "x"), 0);
    EXPECT_EQ(ClientData_FindItem(nullptr, "k", nullptr), -1);
    EXPECT_EQ(ClientData_Create(24), nullptr);
    ClientData_Delete(nullptr);
}

TEST_F(EngineClientData, AgreesWithAReferenceMapAcrossChunks)
{
    ClientData* store = ClientData_Create(16);
    std::map<std::string, std::string> reference;
    std::mt19937 random(3);
    for (int step = 0; step < 1500; ++step) {
        // With 40 keys and 1500 steps, keys repeat often, so replacing and clearing existing items
        // is tested as much as appending.
        const std::string key = "key" + std::to_string(random() % 40);
        switch (random() % 4) {
        case 0:
            ASSERT_EQ(ClientData_ClearItem(store, key.c_str()), 1);
            reference.erase(key);
            break;
        default: {
            // Up to 69 bytes of data in 16-byte chunks, so records often span several chunks and
            // their length fields can straddle a border.
            std::string data(random() % 70, '\0');
            for (char& c : data)
                c = static_cast<char>(random());
            ASSERT_EQ(set(store, key, data), 1);
            reference[key] = data;
        }
        }
        // The array's length must equal the sum of its records at each step, which shows that
        // replacing and clearing leave no gaps.
        int64_t length = 0;
        for (const auto& [k, d] : reference)
            length += 6 + static_cast<int64_t>(k.size() + d.size());
        ASSERT_EQ(store->items.length, length);
        if (step % 25 == 0) {
            // Probes the whole range of keys, including absent ones, so that a cleared item which
            // comes back is noticed too.
            for (int k = 0; k < 40; ++k) {
                const std::string probe = "key" + std::to_string(k);
                auto it = reference.find(probe);
                ASSERT_EQ(get(store, probe),
                          it == reference.end() ? std::nullopt : std::optional(it->second));
            }
        }
    }
    ClientData_Delete(store);
}

TEST_F(EngineClientData, FailedAppendLeavesTheStoreAsItWas)
{
    ClientData* store = ClientData_Create(16);
    EXPECT_EQ(set(store, "keep", "0123456789"), 1);  // 20 bytes: two chunks
    EXPECT_EQ(set(store, "old", "x"), 1);            // 30 bytes
    // The 30 bytes stored leave 2 free in the two chunks. Either new record needs 6 + 3 + 40 = 49,
    // so a further chunk is required, and its allocation fails.
    m_allocator.failNext(true);
    // Needs a third chunk: refused, and the item it was to replace is kept.
    EXPECT_EQ(set(store, "old", std::string(40, 'y')), 0);
    EXPECT_EQ(set(store, "new", std::string(40, 'z')), 0);
    m_allocator.failAt(0);
    EXPECT_EQ(store->items.length, 30);
    EXPECT_EQ(get(store, "keep"), "0123456789");
    EXPECT_EQ(get(store, "old"), "x");
    EXPECT_EQ(get(store, "new"), std::nullopt);
    // Replaced in the end, the record moves behind the others.
    EXPECT_EQ(set(store, "old", std::string(40, 'y')), 1);
    EXPECT_EQ(store->items.length, 20 + 6 + 3 + 40);
    // "keep" still occupies the first 20 bytes, so the replaced record now starts at 20.
    EXPECT_EQ(ClientData_FindItem(store, "old", nullptr), 20);
    EXPECT_EQ(get(store, "old"), std::string(40, 'y'));
    EXPECT_EQ(get(store, "keep"), "0123456789");
    ClientData_Delete(store);
}

TEST_F(EngineClientData, CorruptRecordsAreNotReadPastTheLength)
{
    // Records whose lengths point past the store: lookups stop, nothing is
    // read beyond the length.
    ClientData* store = ClientData_Create(16);
    // Layout of this 12-byte record: key length at 0, key at 2, data length at 3, data at 7. The
    // writes below overwrite the length fields in place.
    EXPECT_EQ(set(store, "a", "12345"), 1);
    const uint32_t hugeData = 0x7FFFFFF0u;
    DVKChunkedArray_Write(&store->items, 3, 4, &hugeData);
    EXPECT_EQ(ClientData_FindItem(store, "b", nullptr), -1);
    // Even the matching key is not found, because its data would run past the end of the store.
    EXPECT_EQ(ClientData_FindItem(store, "a", nullptr), -1);
    const uint16_t hugeKey = 0xFFFF;
    DVKChunkedArray_Write(&store->items, 0, 2, &hugeKey);
    EXPECT_EQ(ClientData_FindItem(store, "b", nullptr), -1);
    // With no record found, clearing reports success as for an absent key.
    EXPECT_EQ(ClientData_ClearItem(store, "a"), 1);
    ClientData_Delete(store);
}

TEST_F(EngineClientData, StoreRoundTrip)
{
    // Enough items to fill several 512-byte chunks, then one cleared: the
    // array keeps more chunks than its length needs.
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(set(m_store, "item" + std::to_string(i), std::string(30 + i, 'a' + i % 26)), 1);
    ASSERT_EQ(set(m_store, "secret", "do-not-keep-me"), 1);
    ASSERT_EQ(ClientData_ClearItem(m_store, "secret"), 1);
    for (int i = 10; i < 40; ++i)
        ASSERT_EQ(ClientData_ClearItem(m_store, ("item" + std::to_string(i)).c_str()), 1);
    // The 40 items take 2450 bytes and so five chunks. The ten that remain take 455 bytes and need
    // one.
    EXPECT_GT(m_store->items.chunkCount, (m_store->items.length + 511) / 512);

    // The same store is written twice into one archive, without and with a prefix, which keeps the
    // two sub-files apart.
    EXPECT_EQ(ClientData_WriteBinFile(m_store, archive().tar(), nullptr), 1);
    EXPECT_EQ(ClientData_WriteBinFile(m_store, archive().tar(), "bdec0/"), 1);
    archive().finish();
    // Bytes of a cleared item may linger in chunks past the length. They must not reach the file.
    EXPECT_EQ(archive().bytes().find("do-not-keep-me"), std::string::npos);

    for (bool mapped : {false, true}) {
        DVKTar* tar = mapped ? archive().openMapped() : archive().openForRead();
        ASSERT_NE(tar, nullptr);
        // The cast gives both list elements the type const char*; a bare nullptr would keep the
        // list's type from being deduced.
        for (const char* prefix : {static_cast<const char*>(nullptr), "bdec0/"}) {
            ClientData_ClearAll(m_loaded);
            ASSERT_EQ(ClientData_LoadFromBinFile(m_loaded, tar, prefix), 1);
            EXPECT_EQ(m_loaded->items.length, m_store->items.length);
            for (int i = 0; i < 10; ++i) {
                const std::string key = "item" + std::to_string(i);
                EXPECT_EQ(get(m_loaded, key), get(m_store, key)) << key;
            }
            EXPECT_EQ(get(m_loaded, "item10"), std::nullopt);
            // A loaded store goes on working.
            EXPECT_EQ(set(m_loaded, "new", "value"), 1);
            EXPECT_EQ(get(m_loaded, "new"), "value");
            // Loading needs an empty store.
            EXPECT_EQ(ClientData_LoadFromBinFile(m_loaded, tar, prefix), 0);
        }
        // Emptied first, so that the refusal below comes from the unknown prefix and not from
        // items left in the store.
        ClientData_ClearAll(m_loaded);
        EXPECT_EQ(ClientData_LoadFromBinFile(m_loaded, tar, "other/"), 0);
        archive().close(tar);
    }
}

TEST_F(EngineClientData, EmptyAndMissingStores)
{
    // A null store counts as success but adds no sub-file. An empty store is written and can be
    // loaded, unlike a missing one, which fails.
    EXPECT_EQ(ClientData_WriteBinFile(nullptr, archive().tar(), nullptr), 1);
    EXPECT_EQ(DVKTar_GetNSubFiles(archive().tar()), 0);
    EXPECT_EQ(ClientData_WriteBinFile(m_store, archive().tar(), nullptr), 1);
    archive().finish();
    DVKTar* tar = archive().openForRead();
    ASSERT_NE(tar, nullptr);
    EXPECT_EQ(ClientData_LoadFromBinFile(m_loaded, tar, nullptr), 1);
    EXPECT_EQ(m_loaded->items.length, 0);
    EXPECT_EQ(ClientData_LoadFromBinFile(m_loaded, tar, "missing/"), 0);
    EXPECT_EQ(ClientData_LoadFromBinFile(nullptr, tar, nullptr), 0);
}

// Stored forms whose records do not hold together are refused and leave the
// store empty and usable.
TEST_F(EngineClientData, BrokenRecordChainsAreRefused)
{
    // Builds the raw bytes of one record. A negative length argument means the real size; another
    // value is written as given, so the field can disagree with the bytes that follow.
    auto record = [](const std::string& key, const std::string& data, int64_t keyLength = -1,
                     int64_t dataLength = -1) {
        const uint16_t k = static_cast<uint16_t>(keyLength < 0 ? key.size() : keyLength);
        const uint32_t d = static_cast<uint32_t>(dataLength < 0 ? data.size() : dataLength);
        std::string out(reinterpret_cast<const char*>(&k), 2);
        out += key;
        out.append(reinterpret_cast<const char*>(&d), 4);
        return out + data;
    };
    struct Case {
        const char* name;
        std::string records;
    };
    // The first three chains have lengths that do not fit the bytes. In "partial header", 3 bytes
    // remain where a record needs at least 6. The last two chains have consistent lengths, and the
    // repeated key is what gets them refused.
    const Case cases[] = {
        {"key past the end", record("a", "1") + record("b", "", 200)},
        {"data past the end", record("a", "1", -1, 99)},
        {"partial header", record("a", "1") + std::string(3, '\0')},
        {"same key twice", record("a", "1") + record("b", "2") + record("a", "3")},
        {"empty key twice", record("", "1") + record("", "2")},
    };
    for (const Case& c : cases) {
        ClientData* store = ClientData_Create(16);
        ASSERT_NE(store, nullptr);
        // Written straight into the array, past SetItem, which would not produce such records.
        // WriteBinFile still reports success, so the refusal has to come from the load.
        ASSERT_EQ(DVKChunkedArray_Write(&store->items, 0, static_cast<int32_t>(c.records.size()),
                                        c.records.data()),
                  static_cast<int32_t>(c.records.size()));
        // The distance from the start of the array is the case's index, which gives each case its
        // own file.
        ArchiveFixture fixture(std::string("broken_") + std::to_string(&c - cases) + ".dvk");
        EXPECT_EQ(ClientData_WriteBinFile(store, fixture.tar(), nullptr), 1);
        fixture.finish();
        ClientData_Delete(store);

        DVKTar* tar = fixture.openForRead();
        ASSERT_NE(tar, nullptr);
        // Removes the item "x" that the previous case added, since loading into a store with items
        // is refused for that reason alone.
        ClientData_ClearAll(m_loaded);
        EXPECT_EQ(ClientData_LoadFromBinFile(m_loaded, tar, nullptr), 0) << c.name;
        EXPECT_EQ(m_loaded->items.length, 0) << c.name;
        EXPECT_EQ(set(m_loaded, "x", "y"), 1) << c.name;
    }
}

} // namespace
