// A store the engine refuses leaves the engine as it was: what a save writes
// afterwards is byte for byte what it wrote before, whichever record of the
// store is damaged and whether the engine was adapted already or not.
#include "core/brevit/acoustic/am.h"
#include "core/brevit/api/brevit_call_frame.h"
#include "core/brevit/api/brevit_version_record.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "tests/brevit/api/create/model_set_fixture.h"

#include <gtest/gtest.h>

namespace {

using model_set::ModelSetSpec;

// An adapted copy of the model's means, each byte moved by delta.
void adaptBytes(AM* am, uint8_t delta)
{
    const uint32_t bytes = am->means.count * am->means.size;
    am->adaptedMeans = static_cast<uint8_t*>(DVKMem_CallocOrThrow(bytes));
    const auto* original = static_cast<const uint8_t*>(am->means.data);
    for (uint32_t i = 0; i < bytes; ++i)
        am->adaptedMeans[i] = static_cast<uint8_t>(original[i] + delta);
    am->means2 = am->adaptedMeans;
}

class StorageRefusalTest : public ModelSetTest {
protected:
    void SetUp() override
    {
        ModelSetTest::SetUp();
        // Two adaptable models: a refusal must not leave one adapted and
        // the other not.
        ModelSetSpec spec;
        spec.models[0]->adaptable = true;
        spec.models[1] = model_set::defaultModel(2);
        spec.models[1]->adaptable = true;
        m_setPath = write(spec);
    }
    // A fresh engine, or one adapted by delta with an item of client data.
    BrevitEngine* engine(uint8_t delta)
    {
        BrevitEngine* e = nullptr;
        EXPECT_EQ(create(m_setPath, &e), EBrevit_OK);
        if (e == nullptr || delta == 0)
            return e;
        EXPECT_EQ(BrevitPriv_Call(e,
                                  [delta](BrevitEngine* x) {
                                      adaptBytes(x->acousticModel0, delta);
                                      adaptBytes(x->acousticModel1, delta);
                                      return EBrevit_OK;
                                  }),
                  EBrevit_OK);
        const std::string data = "adapted by " + std::to_string(delta);
        EXPECT_EQ(Brevit_SetClientDataItem(e, "who", static_cast<int32_t>(data.size()), data.data()), EBrevit_OK);
        return e;
    }
    std::string saved(BrevitEngine* e)
    {
        if (Brevit_SaveToStorage(e, "refusal_saved.dvk") != EBrevit_OK)
            return "<not saved>";
        return model_set::readFile(pathOf("refusal_saved.dvk"));
    }
    model_set::Records storeOf(BrevitEngine* e, bool pair)
    {
        if (pair)
            EXPECT_EQ(Brevit_SaveToStoragePair(e, "refusal_a.dvk", "refusal_b.dvk"), EBrevit_OK);
        else
            EXPECT_EQ(Brevit_SaveToStorage(e, "refusal_whole.dvk"), EBrevit_OK);
        return model_set::parse(model_set::readFile(pathOf(pair ? "refusal_a.dvk" : "refusal_whole.dvk")));
    }
    std::string m_setPath;
};

// The store as another engine build saved it: its minor version differs
// from the engine's, so a refusal that kept the stored one shows in what a
// later save writes.
model_set::Records fromAnotherBuild(model_set::Records store)
{
    std::string record = store.at("brevitversion").data;
    record[12] = static_cast<char>(record[12] + 7);  // the minor version
    store.replace("brevitversion", record);
    return store;
}

// Each record of the store cut to nothing, to half and to all but its last
// byte, read into a fresh engine and into one adapted otherwise.
TEST_F(StorageRefusalTest, ARefusedStoreLeavesTheEngineAsItWas)
{
    BrevitEngine* source = engine(1);
    for (const bool pair : {false, true}) {
        const model_set::Records store = fromAnotherBuild(storeOf(source, pair));
        for (const model_set::Record& r : store.list)
            for (const size_t keep : {size_t{0}, r.data.size() / 2, r.data.size() - 1})
                for (const uint8_t targetDelta : {uint8_t{0}, uint8_t{2}}) {
                    SCOPED_TRACE((pair ? "half A, " : "one store, ") + r.name + " cut to " + std::to_string(keep) +
                                 (targetDelta ? ", adapted engine" : ", fresh engine"));
                    model_set::Records damaged = store;
                    damaged.cut(r.name, keep);
                    const std::string path = write(damaged, "refusal_damaged.dvk");
                    BrevitEngine* target = engine(targetDelta);
                    const std::string before = saved(target);
                    const EBrevit result = pair ? Brevit_LoadFromStoragePair(target, path.c_str(), nullptr)
                                                : Brevit_LoadFromStorage(target, path.c_str());
                    EXPECT_EQ(result, EBrevit_StoredDataError);
                    EXPECT_EQ(saved(target), before);
                    // Scoring reads the means it read before.
                    const AM* am = target->acousticModel0;
                    EXPECT_EQ(am->means2, targetDelta ? am->adaptedMeans : am->means.data);
                    destroy(target);
                }
    }
}

// Half B refused after half A was read: A's changes go back too.
TEST_F(StorageRefusalTest, ARefusedHalfBPutsBackWhatHalfAChanged)
{
    BrevitEngine* source = engine(1);
    storeOf(source, true);
    model_set::Records b = model_set::parse(model_set::readFile(pathOf("refusal_b.dvk")));
    b.cut(b.list.back().name, 1);
    const std::string damagedB = write(b, "refusal_damaged_b.dvk");
    const std::string otherA =
        write(fromAnotherBuild(model_set::parse(model_set::readFile(pathOf("refusal_a.dvk")))), "refusal_other_a.dvk");
    BrevitEngine* target = engine(0);
    const std::string before = saved(target);
    EXPECT_EQ(Brevit_LoadFromStoragePair(target, otherA.c_str(), damagedB.c_str()), EBrevit_StoredDataError);
    EXPECT_EQ(saved(target), before);
    // And the pair whole is taken.
    EXPECT_EQ(Brevit_LoadFromStoragePair(target, pathOf("refusal_a.dvk").c_str(), pathOf("refusal_b.dvk").c_str()),
              EBrevit_OK);
    EXPECT_EQ(saved(target), saved(source));
}

// A vocabulary half holding classes and constraints, each of its records cut
// to half and read into a fresh engine: the engine never goes on with part
// of the store (words without their classes, classes without their
// constraints). It is as it was, and then still takes the sound store, or it
// is broken and only to be destroyed; the answer names the store damaged.
TEST_F(StorageRefusalTest, ARefusedVocabularyHalfNeverLeavesTheEngineHalfLoaded)
{
    BrevitEngine* source = engine(0);
    int32_t classId = 0;
    int32_t index = 0;
    ASSERT_EQ(Brevit_AddClass(source, "names", 4, 4, 0, 0, 0, &classId), EBrevit_OK);
    ASSERT_EQ(Brevit_CreateWholeVocConstraint(source, nullptr, &index), EBrevit_OK);
    int32_t broken = 0;
    for (const bool pair : {false, true}) {
        storeOf(source, pair);
        const std::string sound = pathOf(pair ? "refusal_b.dvk" : "refusal_whole.dvk");
        const model_set::Records store = model_set::parse(model_set::readFile(sound));
        const auto load = [pair](BrevitEngine* e, const std::string& path) {
            return pair ? Brevit_LoadFromStoragePair(e, nullptr, path.c_str())
                        : Brevit_LoadFromStorage(e, path.c_str());
        };
        for (const model_set::Record& r : store.list) {
            SCOPED_TRACE((pair ? "half B, " : "one store, ") + r.name + " cut to half");
            model_set::Records damaged = store;
            damaged.cut(r.name, r.data.size() / 2);
            const std::string path = write(damaged, "refusal_damaged.dvk");
            BrevitEngine* target = engine(0);
            const std::string before = saved(target);
            EXPECT_EQ(load(target, path), EBrevit_StoredDataError);
            if (target->broken != 0) {
                ++broken;
                EXPECT_EQ(Brevit_SaveToStorage(target, "refusal_never.dvk"), EBrevit_EngineError);
            } else {
                EXPECT_TRUE(saved(target) == before) << "the engine holds part of the store";
                EXPECT_EQ(load(target, sound), EBrevit_OK);
            }
            destroy(target);
        }
    }
    // The classes and constraints come after the words: some cuts are found
    // only once the words were read.
    EXPECT_GT(broken, 0);
}

// A store whose record names another model set's state tying: its speaker
// half is refused untouched; a vocabulary half still loads, keeping the
// decoders' own state.
TEST_F(StorageRefusalTest, AdaptedParametersOfAnotherModelSetAreRefused)
{
    BrevitEngine* source = engine(1);
    storeOf(source, false);
    storeOf(source, true);
    const auto otherSet = [&](const char* name) {
        model_set::Records r = model_set::parse(model_set::readFile(pathOf(name)));
        std::string record = r.at("brevitversion").data;
        record[88] = static_cast<char>(record[88] ^ 1);  // the topology checksum
        r.replace("brevitversion", record);
        return write(r, std::string("other_") + name);
    };
    BrevitEngine* target = engine(0);
    const std::string before = saved(target);
    EXPECT_EQ(Brevit_LoadFromStorage(target, otherSet("refusal_whole.dvk").c_str()), EBrevit_StoredDataError);
    EXPECT_EQ(Brevit_LoadFromStoragePair(target, otherSet("refusal_a.dvk").c_str(), nullptr),
              EBrevit_StoredDataError);
    EXPECT_EQ(saved(target), before);
    EXPECT_EQ(Brevit_LoadFromStoragePair(target, nullptr, otherSet("refusal_b.dvk").c_str()), EBrevit_OK);
    // The same store with its own record is taken.
    EXPECT_EQ(Brevit_LoadFromStoragePair(target, pathOf("refusal_a.dvk").c_str(), nullptr), EBrevit_OK);
    EXPECT_EQ(target->acousticModel0->means2, target->acousticModel0->adaptedMeans);
}

// Every allocation failing in turn through a load of a pair, of one store
// and of a half B alone: the engine ends loaded, broken, or as it was, and
// nothing is left allocated once it is destroyed.
TEST_F(StorageRefusalTest, EveryAllocationFailingInTurnThroughALoad)
{
    BrevitEngine* source = engine(1);
    storeOf(source, false);
    storeOf(source, true);
    const std::string a = pathOf("refusal_a.dvk"), b = pathOf("refusal_b.dvk"), whole = pathOf("refusal_whole.dvk");
    struct Load {
        const char* what;
        const char* pathA;  // of LoadFromStoragePair; both null: LoadFromStorage
        const char* pathB;
        bool givesAll;      // a completed load holds the source's whole state
    };
    for (const Load& l : {Load{"pair", a.c_str(), b.c_str(), true}, Load{"one store", nullptr, nullptr, true},
                          Load{"half B", nullptr, b.c_str(), false}}) {
        for (uint64_t n = 1;; ++n) {
            SCOPED_TRACE(std::string(l.what) + ", allocation " + std::to_string(n));
            CountingAllocator allocator;
            BrevitEngine* target = nullptr;
            ASSERT_EQ(create(m_setPath, &target, &allocator), EBrevit_OK);
            const std::string before = saved(target);
            allocator.failAt(allocator.calls() + n);
            const EBrevit result = l.pathA == nullptr && l.pathB == nullptr
                                       ? Brevit_LoadFromStorage(target, whole.c_str())
                                       : Brevit_LoadFromStoragePair(target, l.pathA, l.pathB);
            const bool failed = allocator.failed();
            allocator.failAt(0);
            // The store is sound: memory that runs out is never reported as
            // a damaged store, which callers delete.
            EXPECT_NE(result, EBrevit_StoredDataError);
            // Some allocations the readers can do without (a lookup
            // directory): the load then completes.
            if (result == EBrevit_OK) {
                if (l.givesAll) {
                    EXPECT_EQ(saved(target), saved(source));
                }
            } else if (!target->broken) {
                EXPECT_TRUE(failed);
                EXPECT_EQ(saved(target), before);
            }
            // A broken engine is given back all the same.
            Brevit_Destroy(target, nullptr);
            ASSERT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
            if (!failed)
                break;
        }
    }
}

// A half's image with its pair stamp (presence byte 6) cleared: each pair
// save carries a new one.
std::string unstamped(const std::string& image)
{
    model_set::Records records = model_set::parse(image);
    std::string record = records.at("brevitversion").data;
    record[96 + kPresenceModel3] = 0;
    records.replace("brevitversion", record);
    return model_set::image(records);
}

// Every allocation failing in turn through a pair's save: both files hold
// what they held or both the new halves, never a part or a mix, and
// nothing is left allocated.
TEST_F(StorageRefusalTest, EveryAllocationFailingInTurnThroughASave)
{
    BrevitEngine* old = engine(2);
    storeOf(old, true);
    const std::string oldA = model_set::readFile(pathOf("refusal_a.dvk"));
    const std::string oldB = model_set::readFile(pathOf("refusal_b.dvk"));
    for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        CountingAllocator allocator;
        BrevitEngine* e = nullptr;
        ASSERT_EQ(create(m_setPath, &e, &allocator), EBrevit_OK);
        ASSERT_EQ(Brevit_SaveToStoragePair(e, "refusal_new_a.dvk", "refusal_new_b.dvk"), EBrevit_OK);
        const std::string newA = model_set::readFile(pathOf("refusal_new_a.dvk"));
        const std::string newB = model_set::readFile(pathOf("refusal_new_b.dvk"));
        model_set::writeFile(pathOf("refusal_a.dvk"), oldA);
        model_set::writeFile(pathOf("refusal_b.dvk"), oldB);
        allocator.failAt(allocator.calls() + n);
        const EBrevit result = Brevit_SaveToStoragePair(e, "refusal_a.dvk", "refusal_b.dvk");
        const bool failed = allocator.failed();
        allocator.failAt(0);
        const std::string a = model_set::readFile(pathOf("refusal_a.dvk"));
        const std::string b = model_set::readFile(pathOf("refusal_b.dvk"));
        // The pair is replaced whole or not at all.
        EXPECT_TRUE(result == EBrevit_OK ? unstamped(a) == unstamped(newA) && unstamped(b) == unstamped(newB)
                                         : a == oldA && b == oldB);
        Brevit_Destroy(e, nullptr);
        ASSERT_EQ(allocator.liveBlocks(), 0u) << allocator.describeLeaks();
        if (!failed)
            break;
    }
}

} // namespace
