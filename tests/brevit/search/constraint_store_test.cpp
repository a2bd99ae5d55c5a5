// The constraint stores: the manager's "bcm0" (round trip, refusals, cuts,
// allocation failures) and the constraint file's "bcn0".
#include "core/brevit/runtime/bin_file_writer.h"
#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/search/constraint_manager.h"
#include "tests/brevit/search/constraint_test.h"
#include "tests/support/archive_fixture.h"
#include "tests/support/constraint_store_writer.h"
#include "tests/support/fuzz_seed_check.h"
#include "tests/support/class_pair_network.h"
#include "tests/brevit/search/fake_vocabulary.h"
#include "tests/brevit/search/constraint_kind_doubles.h"

#include <array>
#include <string>
#include <vector>

namespace {

using constraint_store::ConstraintFileSpec;
using constraint_store::ManagerSpec;
using constraint_store::Records;
using constraint_store::RecordWriter;

// A made-up non-null address. The tests hand it to the readers and compare it with `classManager`
// afterwards, so the pointer may be stored and compared but must not be dereferenced on any path
// run here.
auto* const kClasses = reinterpret_cast<ClassManager*>(0x40);

// The lambda captures `spec` by value because callers pass temporaries, and the record is written
// later, when the archive image is built.
RecordWriter recordOf(const ScriptedSpec& spec)
{
    return [spec](BinFileWriter* w) { return ScriptedConstraint_WriteRecord(w, spec); };
}

// Fixture that owns every manager made through manager() and deletes them at the end, so a test
// can stop at a failed assertion without freeing them itself. Both the manager tests and, by
// inheritance, the constraint file tests build their stores with its helpers.
class ConstraintStoreTest : public ConstraintTest {
protected:
    void TearDown() override
    {
        // References go first: saved() leaves two on index 2, and a manager still holding them
        // could not free that constraint. The base TearDown runs last, once the managers have
        // given back their memory.
        for (ConstraintManager* m : m_managers) {
            dropClassHolds(m);
            ConstraintManager_Delete(m);
        }
        m_managers.clear();
        ConstraintTest::TearDown();
    }

    // The fixture keeps ownership of the returned manager, so tests must not delete it. A fresh
    // one accounts for a single live allocator block, which the leak checks below rely on.
    ConstraintManager* manager(int32_t n = 1)
    {
        m_managers.push_back(ConstraintManager_Create(n));
        return m_managers.back();
    }

    // The class side of the references is not here: drop its holds so that
    // the manager's deletion can free what it holds.
    static void dropClassHolds(ConstraintManager* m)
    {
        // `highest` is an index and not a count, hence `<=`; an empty manager has -1 and the loop
        // does not run. The inner loop repeats until the call no longer reports a positive number,
        // so an index with two references needs more than one call.
        for (int32_t i = 0; i <= m->highest; ++i)
            while (ConstraintManager_RemoveReference(m, i) > 0) {
            }
    }

    // One recipe serves both the constraints added to a manager and the records written by hand,
    // which is what lets the two stores be compared byte for byte. Only class pairs get class ids.
    static ScriptedSpec spec(const std::string& name, int32_t type, uint32_t crc)
    {
        ScriptedSpec s = named(name, type);
        s.crc = crc;
        s.steps = {{0, 10, 1, 1, 3}};
        s.classIds = type == kConstraintTypeClassPair ? std::vector<uint32_t>{7, 9} : std::vector<uint32_t>{};
        return s;
    }

    // The saved manager of the round trip: whole vocabulary at 0, a
    // transcription at 1, a class pair with two class references at 2.
    ConstraintManager* saved()
    {
        ConstraintManager* m = manager();
        // With -1 the manager picks the index. On an empty manager the three calls land at 0, 1
        // and 2, and the tests address the constraints by those numbers.
        ConstraintManager_AddConstraint(m, ScriptedConstraint_Create(spec("voc", 2, 0x11111111u)), -1);
        ConstraintManager_AddConstraint(m, ScriptedConstraint_Create(spec("words", 1, 0x22222222u)), -1);
        ConstraintManager_AddConstraint(m, ScriptedConstraint_Create(spec("pair", 3, 0x33333333u)), -1);
        ConstraintManager_AddReference(m, 2);
        ConstraintManager_AddReference(m, 2);
        return m;
    }

public:
    // Public because the seed builders further down are free functions and cannot reach the
    // protected spec() and savedSpec(). Every seed constraint carries the same CRC.
    static ScriptedSpec seedSpec(const std::string& name, int32_t type) { return spec(name, type, 0x5EED); }
    static ManagerSpec seedManager() { return savedSpec(); }

protected:
    // The same store from the writer.
    static ManagerSpec savedSpec()
    {
        ManagerSpec s;
        // Must stay in step with saved(). Index 1 is missing on purpose of the format: the
        // transcription constraint is not stored, and `unstored` accounts for it.
        s.entries = {{0, 2, recordOf(spec("voc", 2, 0x11111111u))}, {2, 3, recordOf(spec("pair", 3, 0x33333333u))}};
        s.unstored = 1;
        s.referenceCapacity = 2;
        // The low bits of a word count references: two AddReference calls on index 2 give
        // 0x40000002, and none on index 1 gives 0x40000000. Index 1 keeps its word although its
        // constraint is left out. Index 0 needs no entry here, yet the image holds 0x40000000 for
        // it.
        s.references = {{1, 0x40000000u}, {2, 0x40000002u}};
        return s;
    }

    // The archive image holding one sub-file of these records.
    static std::string image(const char* tag, const Records& records, const char* name = "store.dvk")
    {
        // The round trip passes the name of the archive it compares with, since it expects
        // equality of the whole image and not just of the sub-file.
        ArchiveFixture archive(name);
        archive.add(tag, [&](BinFileWriter* w) { return records.write(w); });
        archive.finish();
        return archive.bytes();
    }

    uint32_t referenceWord(const ConstraintManager* m, int32_t i)
    {
        // Reference words sit in pages of 256: the upper bits of the index choose the page and the
        // low eight the word in it. Index 300 would be word 44 of page 1. The page must exist, as
        // nothing is checked here.
        return static_cast<uint32_t*>(m->references[i >> 8])[i & 255];
    }

    // Reads image into a fresh manager: the result, and the manager unchanged
    // on failure.
    int32_t readInto(ConstraintManager* m, const std::string& bytes)
    {
        // The archive fixture is local and ends with this call, while callers go on using the
        // manager; what was read has to stand on its own by then.
        ArchiveFixture archive("read.dvk");
        DVKTar* tar = archive.openMapped(bytes);
        EXPECT_NE(tar, nullptr);
        return ConstraintManager_ReadPSAFile(m, tar, nullptr, nullptr, kClasses);
    }

    // Owning list, emptied by TearDown.
    std::vector<ConstraintManager*> m_managers;
};

TEST_F(ConstraintStoreTest, RoundTripIntoAFreshManager)
{
    ConstraintManager* original = saved();
    ArchiveFixture archive("saved.dvk");
    ASSERT_EQ(ConstraintManager_WritePSAFile(original, archive.tar(), nullptr), 1);
    archive.finish();

    ConstraintManager* restored = manager();
    // The result differs from the original in one place: the transcription constraint is gone, so
    // index 1 is empty. The others keep their indices instead of closing the gap, which is why the
    // count is 2 and the highest index is also 2.
    ASSERT_EQ(readInto(restored, archive.bytes()), 1);
    EXPECT_STREQ(ConstraintManager_GetConstraint(restored, 0)->name, "voc");
    EXPECT_EQ(ConstraintManager_GetConstraint(restored, 1), nullptr);
    EXPECT_STREQ(ConstraintManager_GetConstraint(restored, 2)->name, "pair");
    // The class manager is not part of the store; the reader attaches the one the caller passes.
    EXPECT_EQ(ConstraintManager_GetConstraint(restored, 2)->classManager, kClasses);
    EXPECT_EQ(ConstraintManager_GetNumConstraints(restored), 2);
    EXPECT_EQ(ConstraintManager_GetMaxIndex(restored), 2);
    EXPECT_EQ(referenceWord(restored, 0), 0x40000000u);
    EXPECT_EQ(referenceWord(restored, 2), 0x40000002u);
    // The original still holds the transcription constraint that the store left out. Without this
    // release the two managers would differ in content and the CRCs could not be compared.
    ConstraintManager_ReleaseConstraint(original, 1);
    EXPECT_EQ(ConstraintManager_ComputeCRC(restored), ConstraintManager_ComputeCRC(original));

    // The writer makes the same sub-file.
    EXPECT_EQ(image("bcm0", constraint_store::managerRecords(savedSpec()), "saved.dvk"), archive.bytes());
}

TEST_F(ConstraintStoreTest, AnEmptyManagerRoundTrips)
{
    // The two managers are created with different sizes, 300 and 1, and must still have equal CRCs
    // after the restore.
    ConstraintManager* original = manager(300);
    ArchiveFixture archive("empty.dvk");
    ASSERT_EQ(ConstraintManager_WritePSAFile(original, archive.tar(), "user/"), 1);
    archive.finish();
    ConstraintManager* restored = manager(1);
    DVKTar* tar = archive.openMapped();
    // The refused read must leave both the archive and the manager usable, because the next line
    // reads again with the same pair. A null class manager will do here, as no constraint comes
    // back to need one.
    EXPECT_EQ(ConstraintManager_ReadPSAFile(restored, tar, nullptr, nullptr, nullptr), 0);   // other prefix
    ASSERT_EQ(ConstraintManager_ReadPSAFile(restored, tar, "user/", nullptr, nullptr), 1);
    EXPECT_EQ(ConstraintManager_ComputeCRC(restored), ConstraintManager_ComputeCRC(original));
}

TEST_F(ConstraintStoreTest, ARestoreGoesOnlyIntoAManagerWithoutConstraints)
{
    const std::string bytes = image("bcm0", constraint_store::managerRecords(savedSpec()));
    ConstraintManager* busy = manager();
    ConstraintManager_AddConstraint(busy, ScriptedConstraint_Create(named("mine")), -1);
    // One constraint is enough to refuse the restore, and the constraint already there has to
    // survive the refusal.
    EXPECT_EQ(readInto(busy, bytes), 0);
    EXPECT_EQ(ConstraintManager_GetNumConstraints(busy), 1);

    // Emptied again (its pages stay): the restore replaces them.
    ConstraintManager_ReleaseConstraint(busy, 0);
    EXPECT_EQ(readInto(busy, bytes), 1);
    EXPECT_EQ(ConstraintManager_GetNumConstraints(busy), 2);
}

TEST_F(ConstraintStoreTest, WritingFailsWithAFailingKindAndOppositeByteOrderIsRefused)
{
    ConstraintManager* m = saved();
    ScriptedSpec failing = spec("failing", 3, 1);
    failing.writeFails = true;
    // Goes to index 3, after the three good constraints, so the failure comes when earlier ones
    // have been passed already. A single failing kind makes the whole write return 0.
    ConstraintManager_AddConstraint(m, ScriptedConstraint_Create(failing), -1);
    {
        // This archive is given up without finish(), since its sub-file is incomplete.
        ArchiveFixture archive("failing.dvk");
        EXPECT_EQ(ConstraintManager_WritePSAFile(m, archive.tar(), nullptr), 0);
    }
    // With the failing constraint gone the manager can be written again. The next write succeeds
    // in the opposite byte order, so the refusal that follows is the reader's doing.
    ConstraintManager_ReleaseConstraint(m, 3);
    ArchiveFixture archive("swapped.dvk");
    archive.useOppositeByteOrder();
    ASSERT_EQ(ConstraintManager_WritePSAFile(m, archive.tar(), nullptr), 1);
    archive.finish();
    ConstraintManager* restored = manager();
    EXPECT_EQ(readInto(restored, archive.bytes()), 0);
    EXPECT_EQ(ConstraintManager_GetMaxIndex(restored), -1);
}

// One way to spoil a good store. The function gets both the spec and the records built from it:
// most cases overwrite a word in the finished records, while the reference word cases change the
// spec and build the records anew.
struct Damage {
    const char* what;
    void (*apply)(ManagerSpec&, Records&);
};

TEST_F(ConstraintStoreTest, DamagedStoresAreRefusedLeavingTheManagerUnchanged)
{
    // Words are written unsigned but judged as signed: 0xFFFFFFFF is -1 and 0xFFFFFFFE is -2. The
    // other values sit just past a limit: 65537 pages against 65536, highest 256 when the one page
    // ends at 255, and count 4 when highest 2 allows 3.
    const Damage damages[] = {
        {"negative capacity", [](ManagerSpec&, Records& r) { r.changeWord("capacity", 0xFFFFFFFFu); }},
        {"pages above capacity", [](ManagerSpec&, Records& r) { r.changeWord("capacity", 0); }},
        {"capacity above 65536 pages", [](ManagerSpec&, Records& r) { r.changeWord("capacity", 65537); }},
        {"reference capacity above 65536 pages",
         [](ManagerSpec&, Records& r) { r.changeWord("referenceCapacity", 65537); }},
        {"reference pages other than pages", [](ManagerSpec&, Records& r) { r.changeWord("referencePages", 2); }},
        {"reference pages above their capacity",
         [](ManagerSpec&, Records& r) { r.changeWord("referenceCapacity", 0); }},
        {"highest below -1", [](ManagerSpec&, Records& r) { r.changeWord("highest", 0xFFFFFFFEu); }},
        {"highest past the pages", [](ManagerSpec&, Records& r) { r.changeWord("highest", 256); }},
        {"count above highest + 1", [](ManagerSpec&, Records& r) { r.changeWord("count", 4); }},
        {"negative count", [](ManagerSpec&, Records& r) { r.changeWord("count", 0xFFFFFFFFu); }},
        {"stored flag 2", [](ManagerSpec&, Records& r) { r.changeWord("flag 1", 2); }},
        {"unknown type", [](ManagerSpec&, Records& r) { r.changeWord("type 2", 4); }},
        {"transcription type", [](ManagerSpec&, Records& r) { r.changeWord("type 0", 1); }},
        {"kind record unreadable", [](ManagerSpec&, Records& r) {
             // A lone integer stands where the scripted record should be, so the header and type
             // are fine and the kind's own reader has to refuse. By then the constraint at 0 has
             // been read and must be freed again.
             r.change("record 2", [](BinFileWriter* w) { return BinFileWriter_WriteInt(w, 5) == 1; });
         }},
        {"reference pages missing", [](ManagerSpec&, Records& r) {
             // A single zero replaces the whole reference table, although the header still
             // announces its pages.
             r.change("references", [](BinFileWriter* w) { return BinFileWriter_WriteUnsignedInt(w, 0) == 1; });
         }},
        {"a constraint without a reference word", [](ManagerSpec& s, Records& r) {
             // Word 0 at index 2 contradicts the class pair stored there; even a constraint
             // without references has 0x40000000.
             s.references = {{2, 0}};
             // The records were made before this function ran, so changing the spec alone would
             // have no effect.
             r = constraint_store::managerRecords(s);
         }},
        {"a reference word with bit 31", [](ManagerSpec& s, Records& r) {
             // This is the normal word 0x40000000 with bit 31 added, so only that bit can be the
             // ground for refusal.
             s.references = {{0, 0xC0000000u}};
             r = constraint_store::managerRecords(s);
         }},
    };
    // One manager goes through all the cases. Anything left behind by a refused read would show in
    // the CRC, the page pointer or the block count of that case.
    ConstraintManager* m = manager();
    const uint32_t crc = ConstraintManager_ComputeCRC(m);
    for (const Damage& d : damages) {
        // Spec and records are built afresh for each case, so damages do not add up.
        ManagerSpec s = savedSpec();
        Records records = constraint_store::managerRecords(s);
        d.apply(s, records);
        EXPECT_EQ(readInto(m, image("bcm0", records)), 0) << d.what;
        EXPECT_EQ(ConstraintManager_ComputeCRC(m), crc) << d.what;
        EXPECT_EQ(m->pages, nullptr) << d.what;
        // The one remaining block is the manager itself; a higher number means the refused read
        // kept something.
        EXPECT_EQ(m_allocator.liveBlocks(), 1u) << d.what << "\n" << m_allocator.describeLeaks();
    }
    // The undamaged store reads.
    EXPECT_EQ(readInto(m, image("bcm0", constraint_store::managerRecords(savedSpec()))), 1);
}

TEST_F(ConstraintStoreTest, AHeaderPromisingMoreThanTheSubFileHoldsAllocatesNothing)
{
    // Allocations of a read refused at its first header word: the reader's own.
    auto allocationsOf = [&](const Records& records) {
        const std::string bytes = image("bcm0", records);
        ArchiveFixture archive("read.dvk");
        DVKTar* tar = archive.openMapped(bytes);
        // Sampled after the image is built and mapped, so neither is counted. The manager created
        // in the call below is counted, but equally in each measurement, so the comparison still
        // holds.
        const uint64_t calls = m_allocator.calls();
        EXPECT_EQ(ConstraintManager_ReadPSAFile(manager(), tar, nullptr, nullptr, kClasses), 0);
        return m_allocator.calls() - calls;
    };
    // Capacity -1 is refused at once, which makes this count the baseline.
    const uint64_t readerOnly =
        allocationsOf(Records(constraint_store::managerRecords(savedSpec())).changeWord("capacity", 0xFFFFFFFFu));
    // Both pairs pass the plain range checks: 65536 pages is the largest capacity allowed, and 4
    // pages hold 1024 entries, enough for highest 1000. Only the sub-file's real size shows that
    // the promise is false.
    for (const auto& [pages, highest] : {std::pair{65536u, 2u}, std::pair{4u, 1000u}}) {
        Records records = constraint_store::managerRecords(savedSpec());
        // All the page numbers are raised together, because a mismatch between them would be
        // refused for that reason and would not reach the size check.
        records.changeWord("capacity", pages).changeWord("pages", pages).changeWord("referencePages", pages);
        records.changeWord("referenceCapacity", pages).changeWord("highest", highest);
        EXPECT_EQ(allocationsOf(records), readerOnly) << pages;
    }
}

TEST_F(ConstraintStoreTest, ACutAfterAnyRecordIsRefused)
{
    const Records whole = constraint_store::managerRecords(savedSpec());
    ConstraintManager* m = manager();
    // The last record is left out of the loop: a cut after it would remove nothing and the store
    // would read normally.
    for (size_t k = 0; k + 1 < whole.list().size(); ++k) {
        Records cut = whole;
        cut.cutAfter(whole.list()[k].name);
        EXPECT_EQ(readInto(m, image("bcm0", cut)), 0) << "cut after " << whole.list()[k].name;
        EXPECT_EQ(m->highest, -1);
        EXPECT_EQ(m_allocator.liveBlocks(), 1u) << m_allocator.describeLeaks();
    }
    // An archive without the sub-file must be refused just like a damaged one.
    ArchiveFixture none("none.dvk");
    none.finish();
    EXPECT_EQ(readInto(m, none.bytes()), 0);
}

TEST_F(ConstraintStoreTest, EachAllocationFailingInTurnWhileReading)
{
    const std::string bytes = image("bcm0", constraint_store::managerRecords(savedSpec()));
    ArchiveFixture archive("read.dvk");
    // Opened once, outside the loop, so the failures hit allocations of the read alone.
    DVKTar* tar = archive.openMapped(bytes);
    ConstraintManager* m = manager();
    const uint32_t crc = ConstraintManager_ComputeCRC(m);
    // Each round lets the read get one allocation further. There is no upper bound because the
    // number is not known beforehand: the loop ends with the first round in which the read
    // finishes before its allocation n.
    for (uint64_t n = 1;; ++n) {
        const size_t live = m_allocator.liveBlocks();
        const uint64_t failures = m_allocator.failures();
        // failAt() takes an absolute call number, so n is added to the calls made so far; n = 1
        // fails the very next allocation.
        m_allocator.failAt(m_allocator.calls() + n);
        // The reader's own record comes from the raising allocator.
        int32_t result = 0;
        // If the allocator raises, control leaves the lambda before the assignment and `result`
        // stays 0, the same value as an ordinary refusal.
        DVKErr_Protect([&] { result = ConstraintManager_ReadPSAFile(m, tar, nullptr, nullptr, kClasses); });
        const bool failed = m_allocator.failures() > failures;
        // Switched off before the checks, so that a failure still pending cannot strike the code
        // that inspects the manager.
        m_allocator.failAt(0);
        if (!failed) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(ConstraintManager_GetNumConstraints(m), 2);
            break;
        }
        EXPECT_EQ(result, 0) << "allocation " << n;
        EXPECT_EQ(ConstraintManager_ComputeCRC(m), crc);
        EXPECT_EQ(m_allocator.liveBlocks(), live) << "allocation " << n << "\n" << m_allocator.describeLeaks();
    }
}

// ---- "bcn0" ------------------------------------------------------------------

class ConstraintFileTest : public ConstraintStoreTest {
protected:
    void TearDown() override
    {
        // Covers the whole array, mostly null entries, which Constraint_Delete ignores.
        for (Constraint* con : m_array)
            Constraint_Delete(con, 0);
        ConstraintStoreTest::TearDown();
    }

    // `m_array` is not cleared first. A test that loads twice has to delete and null the filled
    // entries in between, or the second load finds its index taken.
    int32_t load(const std::string& bytes, int32_t n)
    {
        ArchiveFixture archive("file.dvk");
        DVKTar* tar = archive.openMapped(bytes);
        EXPECT_NE(tar, nullptr);
        return Constraint_LoadFromBinFile(tar, nullptr, kClasses, m_array.data(), n);
    }

    std::vector<std::string> names(int32_t n) const
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < n; ++i)
            out.push_back(m_array[static_cast<size_t>(i)] != nullptr ? m_array[static_cast<size_t>(i)]->name : "-");
        return out;
    }

    static ConstraintFileSpec threeOfFour()
    {
        ConstraintFileSpec s;
        s.n = 4;
        // The entries are deliberately out of order and skip index 1. Record names in this file
        // count positions, so "record 0" is the constraint "two".
        s.entries = {{2, recordOf(spec("two", 3, 2))}, {0, recordOf(spec("zero", 3, 0))},
                     {3, recordOf(spec("three", 3, 3))}};
        return s;
    }

    // One entry more than the 1024 a load accepts, so the refused size 1025 still describes a real
    // array. The braces make every entry null, which the loader needs to see free places.
    std::array<Constraint*, 1025> m_array{};
};

TEST_F(ConstraintFileTest, EntriesLandAtTheirIndicesUntilTheTerminator)
{
    EXPECT_EQ(load(image("bcn0", constraint_store::constraintFileRecords(threeOfFour())), 4), 1);
    EXPECT_EQ(names(4), (std::vector<std::string>{"zero", "-", "two", "three"}));
    EXPECT_EQ(m_array[2]->classManager, kClasses);
    EXPECT_EQ(m_array[4], nullptr);
}

TEST_F(ConstraintFileTest, AbsentOrTooManyAreRefused)
{
    ArchiveFixture none("none.dvk");
    none.finish();
    EXPECT_EQ(load(none.bytes(), 4), 0);
    ConstraintFileSpec big;
    big.n = 1025;
    EXPECT_EQ(load(image("bcn0", constraint_store::constraintFileRecords(big)), 1025), 0);
    big.n = 1024;
    // 1024 is the largest size accepted, and a file without entries still counts as loaded.
    EXPECT_EQ(load(image("bcn0", constraint_store::constraintFileRecords(big)), 1024), 1);
    EXPECT_EQ(load(image("bcn0", constraint_store::constraintFileRecords(big)), -1), 0);
}

TEST_F(ConstraintFileTest, AFileEndingEarlyKeepsWhatWasRead)
{
    Records records = constraint_store::constraintFileRecords(threeOfFour());
    // The cut leaves one complete entry and no terminator. That counts as success, and "two"
    // stays.
    EXPECT_EQ(load(image("bcn0", Records(records).cutAfter("record 0")), 4), 1);
    EXPECT_EQ(names(4), (std::vector<std::string>{"-", "-", "two", "-"}));
    // Frees index 2 for the loads below, which bring "two" again.
    Constraint_Delete(m_array[2], 0);
    m_array[2] = nullptr;
    // Now the index is there but its record is not. Nothing was loaded, so the result is 0 and not
    // 1 as above.
    EXPECT_EQ(load(image("bcn0", Records(records).cutAfter("index 0")), 4), 0);
    // An unreadable second record acts like an early end: the first constraint stays and the third
    // is not looked for.
    EXPECT_EQ(load(image("bcn0", Records(records).change("record 1", [](BinFileWriter* w) {
        return BinFileWriter_WriteInt(w, 1) == 1;
    })), 4), 1);
    EXPECT_EQ(names(4), (std::vector<std::string>{"-", "-", "two", "-"}));
}

TEST_F(ConstraintFileTest, AnIndexPastTheArrayOrARepeatedOneStopsWithoutWriting)
{
    ConstraintFileSpec s = threeOfFour();
    // Position 1 is the entry "zero". The load stops there, so "three" is missing too, although
    // its own index is valid. Six names are compared in order to see that entry 5 was not written.
    s.entries[1].first = 5;   // past n = 4
    EXPECT_EQ(load(image("bcn0", constraint_store::constraintFileRecords(s)), 4), 1);
    EXPECT_EQ(names(6), (std::vector<std::string>{"-", "-", "two", "-", "-", "-"}));
    Constraint_Delete(m_array[2], 0);
    m_array[2] = nullptr;

    s = threeOfFour();
    // The repeated index must neither replace nor leak the first "two", and again ends the load
    // before "three".
    s.entries[1].first = 2;   // two again
    EXPECT_EQ(load(image("bcn0", constraint_store::constraintFileRecords(s)), 4), 1);
    EXPECT_EQ(names(4), (std::vector<std::string>{"-", "-", "two", "-"}));
}

TEST_F(ConstraintFileTest, EachAllocationFailingInTurnWhileLoading)
{
    ConstraintFileSpec s;
    s.n = 2;
    // Just one constraint: with a second one, a failure while reading it could still give 1,
    // because a load keeps what it has read. With one, any failure must give something other than
    // 1.
    s.entries = {{1, recordOf(spec("one", 3, 1))}};
    const std::string bytes = image("bcn0", constraint_store::constraintFileRecords(s));
    for (uint64_t n = 1;; ++n) {
        const size_t live = m_allocator.liveBlocks();
        const uint64_t failures = m_allocator.failures();
        m_allocator.failAt(m_allocator.calls() + n);
        // Opening lies inside the failing range here, so `tar` can be null; the load is then
        // skipped and `result` stays -1.
        ArchiveFixture archive("file.dvk");
        DVKTar* tar = archive.openMapped(bytes);
        int32_t result = -1;
        if (tar != nullptr)
            DVKErr_Protect([&] { result = Constraint_LoadFromBinFile(tar, nullptr, kClasses, m_array.data(), 2); });
        const bool failed = m_allocator.failures() > failures;
        m_allocator.failAt(0);
        if (!failed) {
            EXPECT_EQ(result, 1);
            break;
        }
        // Closed before the blocks are counted, as an open archive would look like a leak.
        if (tar != nullptr)
            archive.close(tar);
        EXPECT_NE(result, 1) << "allocation " << n;
        EXPECT_EQ(m_array[1], nullptr);
        EXPECT_EQ(m_allocator.liveBlocks(), live) << "allocation " << n << "\n" << m_allocator.describeLeaks();
    }
}

// ---- fuzz seeds ----------------------------------------------------------------

// Both stores in one archive, whole or cut after a constraint record.
std::string seedArchive(bool cut)
{
    ConstraintFileSpec file;
    file.n = 4;
    file.entries = {{2, recordOf(ConstraintStoreTest::seedSpec("two", 3))},
                    {0, recordOf(ConstraintStoreTest::seedSpec("zero", 3))}};
    Records manager = constraint_store::managerRecords(ConstraintStoreTest::seedManager());
    Records constraints = constraint_store::constraintFileRecords(file);
    if (cut) {
        // Manager records are named by constraint index, so this keeps the class pair at 2 and
        // drops the reference table. In the constraint file "record 0" is the first entry, the
        // constraint "two".
        manager.cutAfter("record 2");
        constraints.cutAfter("record 0");
    }
    ArchiveFixture archive(cut ? "cut.dvk" : "whole.dvk");
    archive.add("bcm0", [&](BinFileWriter* w) { return manager.write(w); });
    archive.add("bcn0", [&](BinFileWriter* w) { return constraints.write(w); });
    archive.finish();
    return archive.bytes();
}

// A "bcm0" of two whole-vocabulary constraints (free words at 0, one word at 1).
std::string wholeVocSeed()
{
    ManagerSpec spec;
    // These records come from the real class pair network writer and not from the scripted kind,
    // so reading them takes the real kind code.
    spec.entries = {{0, 2, [](BinFileWriter* w) { return ClassPairNetwork_WriteWholeVocRecord(w, "free", 0); }},
                    {1, 2, [](BinFileWriter* w) { return ClassPairNetwork_WriteWholeVocRecord(w, "one", 1); }}};
    Records manager = constraint_store::managerRecords(spec);
    ArchiveFixture archive("voc.dvk");
    archive.add("bcm0", [&](BinFileWriter* w) { return manager.write(w); });
    archive.finish();
    return archive.bytes();
}

TEST_F(ConstraintStoreTest, CommittedFuzzSeedsAreWhatTheWriterMakes)
{
    // The bytes depend on savedSpec(), seedSpec() and both record writers. A change to any of them
    // means the committed seeds have to be made again.
    checkFuzzSeed("brevit_constraint_store", "stores", seedArchive(false));
    checkFuzzSeed("brevit_constraint_store", "cut", seedArchive(true));
    checkFuzzSeed("brevit_constraint_store", "wholevoc", wholeVocSeed());
}

TEST_F(ConstraintStoreTest, WholeVocabularyConstraintsComeBackFromTheManagersStore)
{
    // Takes the scripted kinds out so that the real ones read these records; the returned set is
    // put back at the end of the test.
    const ConstraintKindDoubles* previous = ConstraintKinds_InstallDoubles(nullptr);
    FakeVocabulary words(std::map<uint16_t, std::vector<uint16_t>>{{7, {0, 1}}, {8, {3, 4}}});
    ConstraintManager* m = manager();
    ArchiveFixture archive("in.dvk");
    DVKTar* tar = archive.openMapped(wholeVocSeed());
    ASSERT_EQ(ConstraintManager_ReadPSAFile(m, tar, nullptr, words.voc(), nullptr), 1);
    // Closed before the constraints are used, which shows that they do not lean on the mapped
    // archive.
    archive.close(tar);
    Constraint* free = ConstraintManager_GetConstraint(m, 0);
    Constraint* one = ConstraintManager_GetConstraint(m, 1);
    ASSERT_NE(free, nullptr);
    ASSERT_NE(one, nullptr);
    EXPECT_STREQ(free->name, "free");
    // Fixed CRCs pin down the restored content itself, while comparing two managers would miss an
    // error made the same way in both.
    EXPECT_EQ(Constraint_ComputeCRC(free, 0), 0x6811A70Fu);
    EXPECT_EQ(Constraint_ComputeCRC(one, 0), 0xD0ADC06Au);
    // Written back, the store is the one read.
    ArchiveFixture out("out.dvk");
    ASSERT_EQ(ConstraintManager_WritePSAFile(m, out.tar(), nullptr), 1);
    out.finish();
    ConstraintManager* again = manager();
    ArchiveFixture back("back.dvk");
    DVKTar* reread = back.openMapped(out.bytes());
    ASSERT_EQ(ConstraintManager_ReadPSAFile(again, reread, nullptr, words.voc(), nullptr), 1);
    back.close(reread);
    EXPECT_EQ(ConstraintManager_ComputeCRC(again), ConstraintManager_ComputeCRC(m));
    ConstraintKinds_InstallDoubles(previous);
}

} // namespace
