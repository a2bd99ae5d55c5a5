/*
 * Writes small configuration files, loads each into a configuration manager and compares the
 * grammar it builds with expected names, ids and transitions. The order is fixed: the file is
 * written first, the manager is created from it, and dvk_config_addConstraints then fills a
 * dynamic table, after which gates have constraint ids and results can be traced back to a gate.
 * The table is a recording one, so its contents can be read directly. The fixture gives each test
 * a fresh table, while managers are destroyed by the tests themselves. Other tests feed in files
 * with values out of range, a count too big for 32 bits, and failing calls.
 */
#include "core/config/dvk_config.h"

#include "platform/core/wex_root.h"
#include "tests/core/config/fake_dynamic_table.h"
#include "tests/support/suite_memory.h"
#include "tests/support/table_file_writers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char kFile[] = "dvk_config_gen.bin";

// Must give the same text as the string table for the same id, for example "String 102" for 102.
// Copying char by char into UTF-16 is enough because the text is ASCII.
std::u16string text(int n)
{
    std::string digits = "String " + std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

class ConfigTest : public SuiteMemoryTest {
protected:
    void SetUp() override
    {
        SuiteMemoryTest::SetUp();
        std::filesystem::create_directories(wexRootPath("/media/cryptofs/data"));
        table_ = dvk_constraints_createDynamicTable();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the table goes before the base class is torn down.
        dvk_constraints_destroyDynamicTable(&table_);
        SuiteMemoryTest::TearDown();
    }

    // Replaces the file of an earlier call, then reads it back. The caller owns the manager and
    // gets null when the file is refused.
    static dvk_config_Manager* load(const std::string& bytes)
    {
        writeTableFile(kFile, bytes);
        return dvk_config_createConfigManager();
    }

    dvk_constraints_DynamicTable* table_ = nullptr;
};

TEST_F(ConfigTest, BuildsSharedAndCategoryGrammar)
{
    const std::string bytes = threeGates().bytes();
    ASSERT_EQ(bytes.size(), 352u);
    dvk_config_Manager* cm = load(bytes);
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(dvk_config_getGateCmdCount(cm), 3);
    // This index counts from 0, so 2 is the third gate. The calls below that take a gate number
    // count from 1.
    EXPECT_EQ(dvk_config_getGateCmd(cm, 2), 3);
    EXPECT_EQ(dvk_config_getGateCmdConstraintId(cm, 1), -1);  // not built yet
    ASSERT_EQ(dvk_config_addConstraints(cm, table_), 0);

    // Gates one and two both name static constraint 7, so their phrases are pooled in one class.
    // Each phrase keeps its own gate's feature: 0 and 0 for 100 and 101, 1 for 102. Gate three
    // names no static constraint and gets a class of its own, plus one for its category members.
    // The number in a name is the index, from 0, of the first gate it was built for.
    ASSERT_EQ(table_->classes.size(), 3u);
    EXPECT_EQ(table_->classes[0].name, "VSearch #0");
    EXPECT_EQ(table_->classes[0].key, 9);
    EXPECT_EQ(table_->classes[0].stringIds, (std::vector<int32_t>{100, 101, 102}));
    EXPECT_EQ(table_->classes[0].features, (std::vector<int32_t>{0, 0, 1}));
    EXPECT_EQ(table_->classes[1].name, "VSearch #2");
    EXPECT_EQ(table_->classes[1].stringIds, (std::vector<int32_t>{103}));
    EXPECT_EQ(table_->classes[2].name, "VSearch Cat #2");
    EXPECT_EQ(table_->classes[2].key, 27);
    EXPECT_EQ(table_->classes[2].stringIds, (std::vector<int32_t>{200, 201}));
    EXPECT_EQ(table_->classes[2].features, (std::vector<int32_t>{68, 68}));

    ASSERT_EQ(table_->constraints.size(), 3u);
    const FakeConstraint* shared = fakeConstraint(table_, -2);
    EXPECT_EQ(shared->name, "VSearch #0");
    EXPECT_EQ(shared->copiedFrom, 7);
    // The shared constraint is a copy of static 7 in which the class with key 9 gives way to class
    // 0, the pooled phrases.
    EXPECT_EQ(shared->transitions, (std::vector<std::string>{"replace 9=0", "S>0", "0>E"}));
    const FakeConstraint* gate3 = fakeConstraint(table_, -3);
    EXPECT_EQ(gate3->name, "VSearch #2");
    EXPECT_EQ(gate3->classes, (std::vector<int32_t>{1, 2}));
    // Two ways through: the phrase alone, S to 1 to E, or the phrase followed by a category
    // member, S to 1 to 2 to E.
    EXPECT_EQ(gate3->transitions, (std::vector<std::string>{"S>1", "1>E", "1>2", "2>E"}));
    const FakeConstraint* category = fakeConstraint(table_, -4);
    EXPECT_EQ(category->name, "VSearch Cat #2");
    EXPECT_EQ(category->classes, (std::vector<int32_t>{2}));
    EXPECT_EQ(category->transitions, (std::vector<std::string>{"S>2", "2>E"}));

    // Indexed by gate number. 0 and 4 lie outside the three gates and give -1, the same answer as
    // for a gate not built yet. Gates one and two share -2.
    const int32_t constraintOf[] = {-1, -2, -2, -3, -1};
    for (int32_t gate = 0; gate <= 4; ++gate)
        EXPECT_EQ(dvk_config_getGateCmdConstraintId(cm, gate), constraintOf[gate]) << gate;

    // The vocabulary id is the gate's first phrase: gate one has 100 and 101 and reports 100.
    int32_t stringId, vocabularyId, feature, command;
    dvk_config_getGateCmdInfo(cm, 1, &stringId, &vocabularyId, &feature, &command);
    EXPECT_EQ(std::vector<int32_t>({stringId, vocabularyId, feature, command}),
              std::vector<int32_t>({10, 100, 0, 1}));
    dvk_config_getGateCmdInfo(cm, 3, &stringId, &vocabularyId, &feature, &command);
    EXPECT_EQ(std::vector<int32_t>({stringId, vocabularyId, feature, command}),
              std::vector<int32_t>({12, 103, 68, 3}));
    // Gate numbers are turned into indices by taking one off, so gate 4 becomes 3 and fails the
    // upper check, and gate 0 becomes -1 and fails the lower one.
    EXPECT_DEATH(dvk_config_getGateCmdInfo(cm, 4, &stringId, &vocabularyId, &feature, &command),
                 "index < configMgr->configMgrTable->numGateCmds");
    EXPECT_DEATH(dvk_config_getGateCmdInfo(cm, 0, &stringId, &vocabularyId, &feature, &command),
                 "index >= 0");
    EXPECT_DEATH(dvk_config_getGateCmd(cm, 3), "index < configMgr->configMgrTable->numGateCmds");

    // Results against the string table ("String n" for id n).
    StringFileWriter strings;
    strings.strings = numberedStrings(u"String ", 679);
    strings.textLength = 16812;
    writeTableFile("str_enus.bin", strings.bytes());
    dvk_string_Table* table = dvk_string_createStringTable(5);
    ASSERT_NE(dvk_string_loadStringTableRange(table, 0), nullptr);
    // In the shared constraint the text decides the gate: 102 belongs to gate two, while 103
    // belongs to neither sharer and gives 0. In -3 only the phrase counts, so member 200 gives 0.
    // Constraint -4 belongs to gate three alone, which is found whatever the text, even for string
    // 5. An id that was never built, -5, gives 0.
    const struct {
        int32_t constraint, result, gate;
    } finds[] = {{-2, 102, 2}, {-2, 100, 1}, {-2, 103, 0}, {-3, 103, 3}, {-3, 200, 0},
                 {-4, 5, 3},   {-4, 200, 3}, {-5, 100, 0}};
    for (const auto& f : finds) {
        std::u16string result = text(f.result);
        EXPECT_EQ(dvk_config_findGateCmdFromResult(
                      cm, table, f.constraint, reinterpret_cast<const dvk_ucs2_Char*>(result.c_str())),
                  f.gate)
            << f.constraint << " " << f.result;
    }
    const dvk_ucs2_Char empty[] = {0};
    // -1 is what a gate without a constraint reports, so passing it on to this lookup is a
    // caller's error and stops the program.
    EXPECT_DEATH(dvk_config_findGateCmdFromResult(cm, table, -1, empty), "constraintId < -1");
    dvk_string_destroyStringTable(&table);
    dvk_config_destroyConfigManager(&cm);
    EXPECT_EQ(cm, nullptr);
}

TEST_F(ConfigTest, FileWithoutCategoriesBuilds)
{
    ConfigFileWriter w;
    w.gates = {{{100, 101}, {}, 10, -1, 68, 1}, {{102}, {}, 11, -1, 68, 24}};
    const std::string bytes = w.bytes();
    ASSERT_EQ(bytes.size(), 296u);
    dvk_config_Manager* cm = load(bytes);
    ASSERT_NE(cm, nullptr);
    // With no members in any gate the pointer stays null, so code that walks the members has to go
    // by their count.
    EXPECT_EQ(cm->configMgrTable->categoryMembers, nullptr);
    ASSERT_EQ(dvk_config_addConstraints(cm, table_), 0);
    // Neither gate names a static constraint, so nothing is shared: two classes, and constraints
    // -2 and -3, one for each gate.
    EXPECT_EQ(table_->classes.size(), 2u);
    EXPECT_EQ(fakeConstraint(table_, -2)->transitions, (std::vector<std::string>{"S>0", "0>E"}));
    EXPECT_EQ(fakeConstraint(table_, -3)->transitions, (std::vector<std::string>{"S>1", "1>E"}));
    EXPECT_EQ(dvk_config_getGateCmdConstraintId(cm, 2), -3);
    dvk_config_destroyConfigManager(&cm);
}

TEST_F(ConfigTest, ASharedGateWithCategoryMembersBuildsWithoutThem)
{
    ConfigFileWriter w;
    w.gates = {{{100}, {200}, 10, 7, 68, 1}, {{101}, {}, 11, 7, 68, 2}};
    dvk_config_Manager* cm = load(w.bytes());
    ASSERT_NE(cm, nullptr);
    ASSERT_EQ(dvk_config_addConstraints(cm, table_), 0);
    // A shared constraint has room for phrases only. Member 200 of the first gate is left out
    // without an error, and no category class is made.
    ASSERT_EQ(table_->classes.size(), 1u);
    EXPECT_EQ(table_->classes[0].stringIds, (std::vector<int32_t>{100, 101}));
    ASSERT_EQ(table_->constraints.size(), 1u);
    EXPECT_EQ(fakeConstraint(table_, -2)->transitions,
              (std::vector<std::string>{"replace 9=0", "S>0", "0>E"}));
    // The second id of a gate's pair is its category constraint, and -1 says there is none.
    EXPECT_EQ(cm->constraintPairs[0][1], -1);
    dvk_config_destroyConfigManager(&cm);
}

TEST_F(ConfigTest, FilesOutOfRangeGiveNoManager)
{
    struct Case {
        const char* name;
        void (*change)(ConfigFileWriter&);
    };
    // Each case spoils one value of a file that otherwise loads, so a refusal can only come from
    // that value. Many sit right at a limit: 351 of 352 bytes, 76 gates where 75 load, three
    // members where M is 2, phrase id 679 where the strings end at 678, and feature 69 where 68 is
    // accepted.
    const Case cases[] = {
        {"one byte short", [](ConfigFileWriter& w) { w.cutTo = 351; }},
        {"N = 0", [](ConfigFileWriter& w) { w.n = 0; }},
        {"N = 76", [](ConfigFileWriter& w) { w.n = 76; }},
        {"N negative", [](ConfigFileWriter& w) { w.n = -1; }},
        {"K beyond the file", [](ConfigFileWriter& w) { w.k = 0x3fffffff; }},
        {"M negative", [](ConfigFileWriter& w) { w.m = -2; }},
        {"phrase count negative", [](ConfigFileWriter& w) { w.overrides["phraseCount"][0] = -1; }},
        {"phrases past K", [](ConfigFileWriter& w) { w.overrides["phraseStart"][2] = 4; }},
        {"phrase start negative", [](ConfigFileWriter& w) { w.overrides["phraseStart"][0] = -1; }},
        {"members past M", [](ConfigFileWriter& w) { w.overrides["categoryCount"][2] = 3; }},
        {"phrase id 679", [](ConfigFileWriter& w) { w.overrides["phrases"][0] = 679; }},
        {"phrase id 8191", [](ConfigFileWriter& w) { w.overrides["phrases"][0] = 8191; }},
        {"member id -1", [](ConfigFileWriter& w) { w.overrides["categoryMembers"][1] = -1; }},
        {"display id 4095", [](ConfigFileWriter& w) { w.overrides["stringId"][1] = 4095; }},
        {"feature 69", [](ConfigFileWriter& w) { w.overrides["feature"][0] = 69; }},
        {"feature -1", [](ConfigFileWriter& w) { w.overrides["feature"][0] = -1; }},
        {"gate command 34", [](ConfigFileWriter& w) { w.overrides["gateCmdId"][1] = 34; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigFileWriter w = threeGates();
        c.change(w);
        dvk_config_Manager* cm = load(w.bytes());
        EXPECT_EQ(cm, nullptr);
        // The manager is null here, so this also checks that destroy accepts that.
        dvk_config_destroyConfigManager(&cm);
    }
    // The last case left its file behind. It has to go before the missing file can be tried.
    std::filesystem::remove(dvkOemJoin(dvkOemWritableDir(), kFile));
    EXPECT_EQ(dvk_config_createConfigManager(), nullptr);

    ConfigFileWriter w = threeGates();
    // For a display string -1 is a legal value meaning none, unlike for the category member above,
    // where it is refused.
    w.overrides["stringId"][0] = -1;  // no display string
    dvk_config_Manager* cm = load(w.bytes());
    EXPECT_NE(cm, nullptr);
    dvk_config_destroyConfigManager(&cm);
}

TEST_F(ConfigTest, ASharedClassOfMorePhrasesThanItCanCountIsRefused)
{
    // 75 gates share one constraint and each names every one of k phrases:
    // together more than a 32-bit count. The phrase array is left a hole in
    // the file, read as string id 0, so the file takes no disk.
    const int32_t k = 28633116;
    // 75 times 28633116 is 2147483700, which is 53 above the largest 32-bit count. One phrase
    // fewer gives 2147483625, which would still fit.
    ASSERT_GT(75 * int64_t{k}, int64_t{INT32_MAX});
    ConfigFileWriter w;
    w.gates.assign(75, ConfigGate{{}, {}, 10, 7, 68, 1});
    w.k = k;
    for (size_t g = 0; g < 75; ++g)
        w.overrides["phraseCount"][g] = k;
    const std::string bytes = w.bytes();
    // The phrases start after 212 bytes and five arrays of one 32-bit value per gate. The writer
    // was given k but no phrases, so its bytes go straight on with what follows them.
    const size_t phrasesAt = 212 + 5 * 75 * 4;
    std::filesystem::create_directories(dvkOemWritableDir());
    {
        std::ofstream out(dvkOemJoin(dvkOemWritableDir(), kFile), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(phrasesAt));
        // Leaves a gap of 4 * k bytes where the phrases belong, then the rest of the file is
        // written behind it. The file so has the length that k demands and the manager accepts it.
        out.seekp(static_cast<std::streamoff>(phrasesAt + 4 * size_t{k}));
        out.write(bytes.data() + phrasesAt, static_cast<std::streamsize>(bytes.size() - phrasesAt));
        ASSERT_TRUE(out.good());
    }
    dvk_config_Manager* cm = dvk_config_createConfigManager();
    ASSERT_NE(cm, nullptr);
    EXPECT_EQ(dvk_config_addConstraints(cm, table_), 1);
    // The sum has to be refused before a class is added, so the table is still empty.
    EXPECT_TRUE(table_->classes.empty());
    dvk_config_destroyConfigManager(&cm);
}

TEST_F(ConfigTest, FailuresLeakNothing)
{
    writeTableFile(kFile, threeGates().bytes());
    for (long allowed = 0; allowed < 20; ++allowed) {
        dvk_mem_failAfter(allowed);
        dvk_config_Manager* cm = dvk_config_createConfigManager();
        // Switched off before the destroy call, which gets either a whole manager or null,
        // depending on where creation failed.
        dvk_mem_failAfter(-1);
        dvk_config_destroyConfigManager(&cm);
    }
    for (int calls = 0; calls < 16; ++calls) {  // the build makes 15 calls
        dvk_config_Manager* cm = dvk_config_createConfigManager();
        // A new table for each round, since failAfter counts down and the recorded classes would
        // add up. The 15 calls are three classes, three constraints, one replaced class and eight
        // transitions. With failAfter at 14 the last of them still fails, and at 15 the build
        // succeeds.
        dvk_constraints_DynamicTable* table = dvk_constraints_createDynamicTable();
        table->failAfter = calls;
        EXPECT_EQ(dvk_config_addConstraints(cm, table), calls < 15 ? 1 : 0) << calls;
        dvk_constraints_destroyDynamicTable(&table);
        dvk_config_destroyConfigManager(&cm);
    }
}

} // namespace
