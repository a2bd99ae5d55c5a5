#include "core/brevit/acoustic/am.h"
#include "core/brevit/api/brevit_audio_input.h"
#include "core/brevit/api/brevit_choice_list.h"
#include "core/brevit/api/brevit_crc.h"
#include "core/brevit/api/brevit_create.h"
#include "core/brevit/api/brevit_version_record.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "tests/brevit/api/create/model_set_fixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>

namespace {

using model_set::ModelSetSpec;

std::vector<uint32_t> crcArray(BrevitEngine* engine)
{
    const uint32_t* array = nullptr;
    int32_t count = 0;
    EXPECT_EQ(Brevit_ComputeCRCArray(engine, 0, &array, &count), EBrevit_OK);
    EXPECT_EQ(count, 8);
    return array != nullptr ? std::vector<uint32_t>(array, array + 8) : std::vector<uint32_t>{};
}

void set(BrevitEngine* engine, const char* name, const std::string& data)
{
    ASSERT_EQ(Brevit_SetClientDataItem(engine, name, static_cast<int32_t>(data.size()), data.data()), EBrevit_OK);
}

// Storage names are relative to the writable data directory, as the suite
// passes them; the file itself lies there.
std::string onDisk(const std::string& name)
{
    return (std::filesystem::path(dvkOemWritableDir()) / name).string();
}

model_set::Records savedRecords(const std::string& name)
{
    return model_set::parse(model_set::readFile(onDisk(name)));
}

std::vector<uint8_t> savedPresence(const std::string& path)
{
    const std::string record = savedRecords(path).at("brevitversion").data;
    return std::vector<uint8_t>(record.begin() + 96, record.begin() + 109);
}

int32_t savedMode(const std::string& path)
{
    const std::string record = savedRecords(path).at("brevitversion").data;
    int32_t mode = 0;
    std::memcpy(&mode, record.data() + 52, 4);
    return mode;
}

class StorageTest : public ModelSetTest {
protected:
    void SetUp() override
    {
        ModelSetTest::SetUp();
        m_setPath = write(ModelSetSpec{});
    }
    BrevitEngine* fresh()
    {
        BrevitEngine* engine = nullptr;
        EXPECT_EQ(create(m_setPath, &engine), EBrevit_OK);
        return engine;
    }
    std::string m_setPath;
};

TEST_F(StorageTest, OneArchiveRoundTripGivesEqualChecksumsAndClientData)
{
    BrevitEngine* source = fresh();
    set(source, "alpha", "one");
    set(source, "beta", std::string("\0two", 4));
    const std::string path = std::string("user.dvk");
    ASSERT_EQ(Brevit_SaveToStorage(source, path.c_str()), EBrevit_OK);
    EXPECT_EQ(savedMode(path), 3);
    EXPECT_FALSE(std::filesystem::exists(onDisk(path) + ".tmp"));

    BrevitEngine* target = fresh();
    ASSERT_EQ(Brevit_LoadFromStorage(target, path.c_str()), EBrevit_OK);
    EXPECT_EQ(crcArray(target), crcArray(source));
    EXPECT_EQ(clientDataItem(target, "alpha"), "one");
    EXPECT_EQ(clientDataItem(target, "beta"), std::string("\0two", 4));
}

TEST_F(StorageTest, PairRoundTripSplitsSpeakerAndWords)
{
    BrevitEngine* source = fresh();
    set(source, "alpha", "one");
    const std::string a = std::string("user_a.dvk");
    const std::string b = std::string("user_b.dvk");
    ASSERT_EQ(Brevit_SaveToStoragePair(source, a.c_str(), b.c_str()), EBrevit_OK);
    EXPECT_EQ(savedMode(a), 4);
    EXPECT_EQ(savedMode(b), 5);
    // Client data travels with A, the vocabulary with B.
    EXPECT_TRUE(savedRecords(a).has("bcld0"));
    EXPECT_FALSE(savedRecords(b).has("bcld0"));
    EXPECT_EQ(savedPresence(a), savedPresence(b));

    BrevitEngine* target = fresh();
    ASSERT_EQ(Brevit_LoadFromStoragePair(target, a.c_str(), b.c_str()), EBrevit_OK);
    EXPECT_EQ(crcArray(target), crcArray(source));
    EXPECT_EQ(clientDataItem(target, "alpha"), "one");
}

TEST_F(StorageTest, OnlyTheGivenHalfIsWritten)
{
    BrevitEngine* engine = fresh();
    const std::string a = std::string("only_a.dvk");
    const std::string b = std::string("only_b.dvk");
    ASSERT_EQ(Brevit_SaveToStoragePair(engine, nullptr, b.c_str()), EBrevit_OK);
    EXPECT_FALSE(std::filesystem::exists(onDisk(a)));
    EXPECT_EQ(savedMode(b), 5);
    EXPECT_EQ(Brevit_SaveToStoragePair(engine, nullptr, nullptr), EBrevit_BadArgument);
    ASSERT_EQ(Brevit_LoadFromStoragePair(engine, nullptr, b.c_str()), EBrevit_OK);
}

TEST_F(StorageTest, ModeMismatchesAndBadStorageAnswerThree)
{
    BrevitEngine* engine = fresh();
    const std::string one = std::string("one.dvk");
    ASSERT_EQ(Brevit_SaveToStorage(engine, one.c_str()), EBrevit_OK);
    EXPECT_EQ(Brevit_LoadFromStoragePair(engine, one.c_str(), nullptr), EBrevit_StoredDataError);
    EXPECT_EQ(Brevit_LoadFromStoragePair(engine, nullptr, one.c_str()), EBrevit_StoredDataError);
    EXPECT_EQ(Brevit_LoadFromStorage(engine, m_setPath.c_str()), EBrevit_StoredDataError);
    EXPECT_EQ(Brevit_LoadFromStorage(engine, std::string("absent.dvk").c_str()), EBrevit_StoredDataError);
    // A stored client data store that does not hold together.
    model_set::Records r = savedRecords(one);
    r.cut("bcld0", 3);
    const std::string damaged = write(r, "damaged.dvk");
    EXPECT_EQ(Brevit_LoadFromStorage(engine, damaged.c_str()), EBrevit_StoredDataError);
    EXPECT_EQ(Brevit_SaveToStorage(engine, nullptr), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_LoadFromStorage(engine, nullptr), EBrevit_BadArgument);
    engine->listening = 1;
    EXPECT_EQ(Brevit_SaveToStorage(engine, one.c_str()), EBrevit_WrongState);
    EXPECT_EQ(Brevit_LoadFromStorage(engine, one.c_str()), EBrevit_WrongState);
    engine->listening = 0;
}

TEST_F(StorageTest, LoadReplacesClientDataSetBeforeIt)
{
    BrevitEngine* source = fresh();
    set(source, "kept", "stored");
    const std::string path = std::string("client.dvk");
    ASSERT_EQ(Brevit_SaveToStorage(source, path.c_str()), EBrevit_OK);

    BrevitEngine* target = fresh();
    set(target, "local", "set before the load");
    ASSERT_EQ(Brevit_LoadFromStorage(target, path.c_str()), EBrevit_OK);
    EXPECT_EQ(clientDataItem(target, "kept"), "stored");
    EXPECT_EQ(clientDataItem(target, "local"), "<none>");
    // A second load reads into the store the first one filled.
    ASSERT_EQ(Brevit_LoadFromStorage(target, path.c_str()), EBrevit_OK);
    EXPECT_EQ(clientDataItem(target, "kept"), "stored");
}

TEST_F(StorageTest, ModelThreeIsNeitherMarkedNorSaved)
{
    ModelSetSpec spec;
    spec.models[1] = model_set::defaultModel(2);
    spec.models[3] = model_set::defaultModel(3);
    BrevitEngine* engine = created(spec, "four_models.dvk");
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(engine->acousticModel3, nullptr);
    const std::string path = std::string("four_models_user.dvk");
    ASSERT_EQ(Brevit_SaveToStorage(engine, path.c_str()), EBrevit_OK);
    const std::vector<uint8_t> presence = savedPresence(path);
    EXPECT_EQ(presence[kPresenceModel1], 1);
    EXPECT_EQ(presence[kPresenceModel3], 0);
    EXPECT_EQ(presence[kPresenceDecoder0 + 4], 1);
    std::vector<std::string> adapted;
    for (const model_set::Record& r : savedRecords(path).list)
        if (r.name.rfind("bamp", 0) == 0)
            adapted.push_back(r.name);
    EXPECT_EQ(adapted, (std::vector<std::string>{"bamp0", "bamp1"}));
}

// Writes are made to fail at every place in the file by a file-size limit.
TEST_F(StorageTest, AFailedSaveKeepsTheOldFileByteForByte)
{
    BrevitEngine* engine = fresh();
    set(engine, "alpha", "one");
    const std::string path = std::string("kept.dvk");
    ASSERT_EQ(Brevit_SaveToStorage(engine, path.c_str()), EBrevit_OK);
    const std::string old = model_set::readFile(onDisk(path));
    set(engine, "alpha", "changed");
    // Every sub-file's start and middle.
    std::vector<size_t> limits = {0, 10};
    size_t at = 18;
    for (const model_set::Record& r : savedRecords(path).list) {
        at += 2 + r.name.size() + 8;
        limits.push_back(at + 1);
        limits.push_back(at + r.data.size() / 2);
        at += r.data.size();
    }
    signal(SIGXFSZ, SIG_IGN);
    rlimit previous;
    getrlimit(RLIMIT_FSIZE, &previous);
    for (size_t limit : limits) {
        rlimit lowered = previous;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_FSIZE, &lowered);
        const EBrevit result = Brevit_SaveToStorage(engine, path.c_str());
        setrlimit(RLIMIT_FSIZE, &previous);
        EXPECT_EQ(result, EBrevit_StorageWriteError) << "limit " << limit;
        EXPECT_EQ(model_set::readFile(onDisk(path)), old) << "limit " << limit;
        EXPECT_FALSE(std::filesystem::exists(onDisk(path) + ".tmp")) << "limit " << limit;
    }
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(Brevit_SaveToStorage(engine, path.c_str()), EBrevit_OK);
    EXPECT_NE(model_set::readFile(onDisk(path)), old);
}

// A save killed part-way (by a power loss, or a killed process: here the
// signal of the file-size limit, in a child) leaves the stored file as it
// was; its own bytes lie only under the path and the temporary suffix,
// where a later load by the suite finds them as a leftover.
TEST_F(StorageTest, ASaveCutShortLeavesTheOldFileAndALeftover)
{
    BrevitEngine* engine = fresh();
    set(engine, "alpha", "one");
    const std::string path = "cut_short.dvk";
    ASSERT_EQ(Brevit_SaveToStorage(engine, path.c_str()), EBrevit_OK);
    const std::string old = model_set::readFile(onDisk(path));
    ASSERT_GT(old.size(), 200u);
    set(engine, "alpha", "changed");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 100;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_DFL);
        Brevit_SaveToStorage(engine, path.c_str());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_TRUE(model_set::readFile(onDisk(path)) == old);
    const std::string leftover = onDisk(path) + kBrevitStorageTemporarySuffix;
    ASSERT_TRUE(std::filesystem::exists(leftover));
    EXPECT_LE(std::filesystem::file_size(leftover), 100u);
}

// A store cut short (its tail lost, as a file a power loss caught before all
// of it reached the disk) is refused, wherever it ends: at the end of a
// sub-file, with the header counting more of them, or inside one.
TEST_F(StorageTest, AStoreCutShortIsRefused)
{
    BrevitEngine* source = fresh();
    set(source, "alpha", "one");
    struct Case {
        const char* name;
        std::function<EBrevit(BrevitEngine*, const char*)> load;
        std::function<EBrevit(BrevitEngine*, const char*)> save;
    };
    const Case cases[] = {
        {"one.dvk", Brevit_LoadFromStorage, Brevit_SaveToStorage},
        {"half_a.dvk", [](BrevitEngine* e, const char* p) { return Brevit_LoadFromStoragePair(e, p, nullptr); },
         [](BrevitEngine* e, const char* p) { return Brevit_SaveToStoragePair(e, p, nullptr); }},
        {"half_b.dvk", [](BrevitEngine* e, const char* p) { return Brevit_LoadFromStoragePair(e, nullptr, p); },
         [](BrevitEngine* e, const char* p) { return Brevit_SaveToStoragePair(e, nullptr, p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.save(source, c.name), EBrevit_OK);
        const std::string whole = model_set::readFile(onDisk(c.name));
        std::vector<size_t> ends;
        size_t at = 18;
        for (const model_set::Record& r : savedRecords(c.name).list) {
            const size_t start = at;
            at += 2 + r.name.size() + 8 + r.data.size();
            ends.push_back(start + (at - start) / 2);
            if (at < whole.size())
                ends.push_back(at);
        }
        ASSERT_EQ(at, whole.size());
        for (const size_t end : ends) {
            const std::string cut = std::string("cut_") + c.name;
            ASSERT_TRUE(model_set::writeFile(onDisk(cut), whole.substr(0, end)));
            BrevitEngine* target = fresh();
            EXPECT_EQ(c.load(target, cut.c_str()), EBrevit_StoredDataError) << "cut at " << end << " of " << whole.size();
        }
    }
}

// The second half failing to be written (its temporary name is taken by a
// directory) leaves the earlier pair on disk: a later load gets the speaker
// half and the words of one save, not a new A beside an old B.
TEST_F(StorageTest, APairWhoseSecondHalfFailsKeepsTheEarlierPair)
{
    BrevitEngine* old = fresh();
    set(old, "alpha", "earlier");
    const std::string a = std::string("kept_a.dvk");
    const std::string b = std::string("kept_b.dvk");
    ASSERT_EQ(Brevit_SaveToStoragePair(old, a.c_str(), b.c_str()), EBrevit_OK);
    const std::string oldA = model_set::readFile(onDisk(a));
    const std::string oldB = model_set::readFile(onDisk(b));

    BrevitEngine* changed = fresh();
    set(changed, "alpha", "later");
    std::filesystem::create_directory(onDisk(b) + ".tmp");
    EXPECT_EQ(Brevit_SaveToStoragePair(changed, a.c_str(), b.c_str()), EBrevit_StorageWriteError);
    std::filesystem::remove(onDisk(b) + ".tmp");
    EXPECT_TRUE(model_set::readFile(onDisk(a)) == oldA);
    EXPECT_TRUE(model_set::readFile(onDisk(b)) == oldB);
    EXPECT_FALSE(std::filesystem::exists(onDisk(a) + ".tmp"));

    BrevitEngine* target = fresh();
    ASSERT_EQ(Brevit_LoadFromStoragePair(target, a.c_str(), b.c_str()), EBrevit_OK);
    EXPECT_EQ(crcArray(target), crcArray(old));
    EXPECT_EQ(clientDataItem(target, "alpha"), "earlier");
}

// The file's record with its pair stamp (presence byte 6) cleared, as saves
// made before halves carried one wrote it.
void clearPairStamp(const std::string& name)
{
    model_set::Records records = savedRecords(name);
    std::string record = records.at("brevitversion").data;
    record[96 + kPresenceModel3] = 0;
    records.replace("brevitversion", record);
    ASSERT_TRUE(model_set::writeFile(onDisk(name), model_set::image(records)));
}

// Which halves a pair on disk holds decides whether it loads: halves of one
// pair save, or a half saved alone beside the pair it joins, load; a new A
// beside the B of an earlier pair save (what a save whose B could not be
// put in place after its A leaves) is refused, and the engine keeps its own
// state.
TEST_F(StorageTest, APairLoadsOnlyWithHalvesThatBelongTogether)
{
    const std::string a = "stamped_a.dvk", b = "stamped_b.dvk";
    const auto pair = [&](BrevitEngine* e, const char* alpha) {
        set(e, "alpha", alpha);
        ASSERT_EQ(Brevit_SaveToStoragePair(e, a.c_str(), b.c_str()), EBrevit_OK);
    };
    // A new pair saved over the first, whose B then goes back to the first's.
    const auto newABesideOldB = [&](BrevitEngine* e) {
        const std::string oldB = model_set::readFile(onDisk(b));
        pair(e, "second");
        ASSERT_TRUE(model_set::writeFile(onDisk(b), oldB));
    };
    struct Case {
        const char* what;
        std::function<void(BrevitEngine*)> after;  // run after a first pair save with alpha "first"
        EBrevit expected;
        const char* alpha;                          // what the loading engine then holds
    };
    const Case cases[] = {
        {"one pair save", [](BrevitEngine*) {}, EBrevit_OK, "first"},
        {"a new A beside an earlier B", newABesideOldB, EBrevit_StoredDataError, "<none>"},
        {"B saved alone later",
         [&](BrevitEngine* e) {
             set(e, "alpha", "second");
             ASSERT_EQ(Brevit_SaveToStoragePair(e, nullptr, b.c_str()), EBrevit_OK);
         },
         EBrevit_OK, "first"},
        {"A saved alone later",
         [&](BrevitEngine* e) {
             set(e, "alpha", "second");
             ASSERT_EQ(Brevit_SaveToStoragePair(e, a.c_str(), nullptr), EBrevit_OK);
         },
         EBrevit_OK, "second"},
        {"a new A beside an earlier B, both without stamps",
         [&](BrevitEngine* e) {
             newABesideOldB(e);
             clearPairStamp(a);
             clearPairStamp(b);
         },
         EBrevit_OK, "second"},
        // The engine that saves the new pair loaded the first: its stamp
        // must still differ from the one it loaded.
        {"a new A from an engine that loaded the pair, beside its B",
         [&](BrevitEngine*) {
             BrevitEngine* loaded = fresh();
             ASSERT_EQ(Brevit_LoadFromStoragePair(loaded, a.c_str(), b.c_str()), EBrevit_OK);
             newABesideOldB(loaded);
         },
         EBrevit_StoredDataError, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BrevitEngine* e = fresh();
        pair(e, "first");
        c.after(e);
        BrevitEngine* target = fresh();
        const std::vector<uint32_t> before = crcArray(target);
        EXPECT_EQ(Brevit_LoadFromStoragePair(target, a.c_str(), b.c_str()), c.expected);
        EXPECT_EQ(clientDataItem(target, "alpha"), c.alpha);
        if (c.expected != EBrevit_OK) {
            EXPECT_EQ(crcArray(target), before);
        }
    }
}

// ---- client data ----------------------------------------------------------------------

TEST_F(StorageTest, ClientDataEntries)
{
    BrevitEngine* engine = fresh();
    int32_t length = 0;
    EXPECT_EQ(Brevit_GetClientDataInfo(engine, "never", &length), EBrevit_OK);
    EXPECT_EQ(length, -1);
    EXPECT_EQ(Brevit_SetClientDataItem(engine, "empty", 0, nullptr), EBrevit_OK);
    EXPECT_EQ(Brevit_GetClientDataInfo(engine, "empty", &length), EBrevit_OK);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Brevit_SetClientDataItem(engine, "bad", -1, "x"), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_SetClientDataItem(engine, "", 1, "x"), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_SetClientDataItem(engine, nullptr, 1, "x"), EBrevit_BadArgument);
    const std::string longName(65536, 'n');
    EXPECT_EQ(Brevit_SetClientDataItem(engine, longName.c_str(), 1, "x"), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_GetClientDataInfo(engine, "x", nullptr), EBrevit_BadArgument);
    char buffer[8];
    EXPECT_EQ(Brevit_GetClientDataItem(engine, "never", buffer), EBrevit_BadArgument);
    EXPECT_EQ(Brevit_ClearClientDataItem(engine, "never"), EBrevit_EngineError);
    EXPECT_EQ(Brevit_ClearClientDataItem(engine, ""), EBrevit_BadArgument);
    set(engine, "a", "1");
    set(engine, "a", "22");
    EXPECT_EQ(clientDataItem(engine, "a"), "22");
    EXPECT_EQ(Brevit_ClearClientDataItem(engine, "a"), EBrevit_OK);
    EXPECT_EQ(clientDataItem(engine, "a"), "<none>");
    set(engine, "b", "3");
    EXPECT_EQ(Brevit_ClearAllClientData(engine), EBrevit_OK);
    EXPECT_EQ(clientDataItem(engine, "b"), "<none>");
    EXPECT_EQ(clientDataItem(engine, "empty"), "<none>");
}

// Each refused client-data call answers a bad argument and leaves the store
// as it was: the item set before still reads back whole, and no other name
// appears.
TEST_F(StorageTest, ClientDataBadArgumentsChangeNothing)
{
    BrevitEngine* engine = fresh();
    set(engine, "kept", "abc");
    char buffer[8] = {};
    int32_t length = 0;
    const struct {
        const char* what;
        std::function<EBrevit()> call;
    } cases[] = {
        {"set with a null name", [&] { return Brevit_SetClientDataItem(engine, nullptr, 1, "x"); }},
        {"set with an empty name", [&] { return Brevit_SetClientDataItem(engine, "", 1, "x"); }},
        {"set with a negative length", [&] { return Brevit_SetClientDataItem(engine, "kept", -1, "xyz"); }},
        {"set with data missing", [&] { return Brevit_SetClientDataItem(engine, "kept", 2, nullptr); }},
        {"info with a null name", [&] { return Brevit_GetClientDataInfo(engine, nullptr, &length); }},
        {"info without a length", [&] { return Brevit_GetClientDataInfo(engine, "kept", nullptr); }},
        {"read with a null name", [&] { return Brevit_GetClientDataItem(engine, nullptr, buffer); }},
        {"read of a name never set", [&] { return Brevit_GetClientDataItem(engine, "other", buffer); }},
        {"read into no buffer", [&] { return Brevit_GetClientDataItem(engine, "kept", nullptr); }},
        {"clear with an empty name", [&] { return Brevit_ClearClientDataItem(engine, ""); }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), EBrevit_BadArgument) << c.what;
        EXPECT_EQ(clientDataItem(engine, "kept"), "abc") << c.what;
        EXPECT_EQ(clientDataItem(engine, "other"), "<none>") << c.what;
    }
    // An empty item has nothing to copy: no buffer is needed to read it.
    set(engine, "empty", "");
    EXPECT_EQ(Brevit_GetClientDataItem(engine, "empty", nullptr), EBrevit_OK);
}

// ---- checksums -------------------------------------------------------------------------

TEST_F(StorageTest, TwoEnginesOfOneSetHaveOneChecksumUntilAMeanChanges)
{
    BrevitEngine* first = fresh();
    BrevitEngine* second = fresh();
    uint32_t a = 0, b = 1;
    ASSERT_EQ(Brevit_ComputeCRC(first, 0, &a), EBrevit_OK);
    ASSERT_EQ(Brevit_ComputeCRC(second, 0, &b), EBrevit_OK);
    EXPECT_EQ(a, b);
    EXPECT_EQ(crcArray(first), crcArray(second));
    static_cast<uint8_t*>(second->acousticModel0->means.data)[5] ^= 1;
    ASSERT_EQ(Brevit_ComputeCRC(second, 0, &b), EBrevit_OK);
    EXPECT_NE(a, b);
    EXPECT_EQ(Brevit_ComputeCRC(second, 0, nullptr), EBrevit_BadArgument);
    const uint32_t* array = nullptr;
    EXPECT_EQ(Brevit_ComputeCRCArray(second, 0, &array, nullptr), EBrevit_BadArgument);
}

TEST_F(StorageTest, ChecksumArrayMarksWhatIsMissing)
{
    BrevitEngine* engine = fresh();
    const std::vector<uint32_t> crcs = crcArray(engine);
    EXPECT_EQ(crcs[3], 0xFFFFFFFFu);  // no synthesis
    EXPECT_EQ(crcs[6], 0xFFFFFFFFu);  // no grammar
    // The audio input's state chained with the recognition state.
    EXPECT_EQ(crcs[7], DVKCrc_AddInt(BrevitPriv_RecognitionStateCRC(engine),
                                     DVKCrc_AddInt(BrevitPriv_AudioInputCRC(engine), 0xFFFFFFFFu)));
    EXPECT_NE(BrevitPriv_AudioInputCRC(engine), 0xFFFFFFFFu);

    ModelSetSpec spec;
    spec.grammar = grammar_file::Spec{};
    spec.decoders[0].present = false;
    spec.decoders[1].kind = 8;
    spec.params.word(kBrevitParamFastDecoderKind8, 1);
    BrevitEngine* other = created(spec, "flagged.dvk");
    ASSERT_NE(other, nullptr);
    const std::vector<uint32_t> flagged = crcArray(other);
    EXPECT_NE(flagged[6], 0xFFFFFFFFu);
    EXPECT_EQ(flagged[7], 0xFFFFFFFFu);
}

TEST_F(StorageTest, ChoiceListChecksumCoversListedChoicesOnly)
{
    CountingAllocator allocator;
    ScopedEngineContext context(allocator);
    ScopedParamBlock block(ParamBlockBuilder().word(kBrevitParamNBestRecords, 4).word(kBrevitParamChoiceWordSlots, 16));
    BrevitChoiceList* list = BrevitChoiceList_Create();
    ASSERT_NE(list, nullptr);
    // Two choices: 7 8 | 9, then a third past the count.
    const uint32_t words[] = {7, 8, kBrevitChoiceEnd, 9, kBrevitChoiceEnd, 4, kBrevitChoiceEnd};
    std::memcpy(list->wordIds, words, sizeof(words));
    list->count = 2;
    list->scores[0] = 100;
    list->scores[1] = 200;
    list->scores[2] = 300;
    const uint32_t base = BrevitPriv_ChoiceListCRC(list);
    auto moves = [&](auto change) {
        BrevitChoiceList* copy = BrevitChoiceList_Clone(list);
        change(copy);
        const uint32_t crc = BrevitPriv_ChoiceListCRC(copy);
        BrevitChoiceList_Delete(copy);
        return crc != base;
    };
    EXPECT_TRUE(moves([](BrevitChoiceList* l) { l->wordIds[0] = 6; }));
    EXPECT_TRUE(moves([](BrevitChoiceList* l) { l->wordIds[3] = 6; }));
    EXPECT_TRUE(moves([](BrevitChoiceList* l) { l->classEnds[0] = 1; }));
    EXPECT_TRUE(moves([](BrevitChoiceList* l) { l->scores[1] = 201; }));
    EXPECT_TRUE(moves([](BrevitChoiceList* l) { l->count = 1; }));
    // A choice's last word has no class-end byte in the sum.
    EXPECT_FALSE(moves([](BrevitChoiceList* l) { l->classEnds[1] = 1; }));
    EXPECT_FALSE(moves([](BrevitChoiceList* l) { l->wordIds[5] = 5; }));
    EXPECT_FALSE(moves([](BrevitChoiceList* l) { l->scores[2] = 301; }));
    // A listed choice not ended within the slots counts as -1.
    EXPECT_TRUE(moves([](BrevitChoiceList* l) {
        for (int32_t i = 0; i < l->wordSlots; ++i)
            l->wordIds[i] = 1;
    }));
    BrevitChoiceList_Delete(list);
}

}  // namespace

namespace {

// Full paths are saved through the temporary file as well.
TEST_F(StorageTest, SavesUnderAFullPath)
{
    BrevitEngine* engine = fresh();
    set(engine, "alpha", "one");
    const std::string path = pathOf("full_path_user.dvk");
    ASSERT_EQ(Brevit_SaveToStorage(engine, path.c_str()), EBrevit_OK);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    BrevitEngine* target = fresh();
    ASSERT_EQ(Brevit_LoadFromStorage(target, path.c_str()), EBrevit_OK);
    EXPECT_EQ(clientDataItem(target, "alpha"), "one");
}

}  // namespace
