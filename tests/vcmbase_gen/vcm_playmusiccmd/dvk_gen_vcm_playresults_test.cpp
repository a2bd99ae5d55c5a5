// The play command's result list over a fake library: how many records a
// call and a list may hold, ids already listed, titles and albums several
// artists share (alternates, at most three, one per artist), the alternate
// list, invalid ids taken out, and songs that cannot be read.
#include "vcmbase_gen/vcm_playmusiccmd/dvk_gen_vcm_playresults.h"

#include "tests/sdk/common/fake_oem.h"
#include "tests/support/suite_memory.h"

#include "core/utils/dvk_ucs2.h"
#include "sdk/common/dvk_mem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// "kind:song[+alternates]" or "0:p<playlist>" per record.
std::string describe(dvk_array* list)
{
    // A null list prints as "(none)", which keeps it apart from a list with no records, printed as
    // an empty string.
    if (list == nullptr)
        return "(none)";
    std::string out;
    for (long i = 0; i < dvk_array_getCount(list); i++) {
        const dvk_gen_vcm_PlayResult* r = dvk_gen_vcm_playResultAt(list, i);
        out += (i > 0 ? " " : "") + std::to_string(r->kind) + ":";
        // A playlist record is identified by its playlist id; the other kinds, artists and albums
        // included, are identified by the id of a song. "3:1+2" is thus a song record for song 1
        // with song 2 as its alternate.
        out += r->kind == DVK_GEN_PLAY_PLAYLIST ? "p" + std::to_string(r->playlistId) : std::to_string(r->songId);
        for (int32_t a = 0; a < r->alternateCount; a++)
            out += "+" + std::to_string(r->alternates[a]);
    }
    return out;
}

// Runs the result list functions directly, without a dialog. The fake library is global, so it is
// emptied before and after each test; a test fills it first and then refers to its items by
// 1-based place.
class PlayResultsTest : public SuiteMemoryTest {
protected:
    void SetUp() override
    {
        SuiteMemoryTest::SetUp();
        resetFakeOemSettings();
        fakeSongs().clear();
        fakePlaylists().clear();
    }
    void TearDown() override
    {
        fakeSongs().clear();
        fakePlaylists().clear();
        SuiteMemoryTest::TearDown();
    }
    // Appends to the library, so the first pair given after SetUp has id 1. All songs of one call
    // share the album.
    static void songs(const std::vector<std::pair<std::u16string, std::u16string>>& titleArtist,
                      const std::u16string& album = u"")
    {
        for (const auto& [title, artist] : titleArtist) {
            FakeSong s;
            s.title = title;
            s.artist = artist;
            s.album = album;
            fakeSongs().push_back(s);
        }
    }
    // The list after one call per id group, all of one kind.
    static std::string add(int32_t kind, const std::vector<std::vector<uint32_t>>& calls)
    {
        dvk_array* list = nullptr;
        for (const auto& ids : calls) {
            // The list returned by one call is passed into the next, and the first call starts
            // from null. Ids go in either the playlist or the song argument, according to the
            // kind, and the other one is null.
            list = addResults(list, static_cast<int32_t>(ids.size()), kind,
                              kind == DVK_GEN_PLAY_PLAYLIST ? ids.data() : nullptr,
                              kind == DVK_GEN_PLAY_PLAYLIST ? nullptr : ids.data());
            if (list == nullptr)
                return "(none)";
        }
        const std::string out = describe(list);
        destroyPlayResultList(&list);
        return out;
    }
};

TEST_F(PlayResultsTest, RecordsByCallAndList)
{
    songs({{u"a", u"X"}, {u"b", u"X"}, {u"c", u"X"}, {u"d", u"X"}, {u"e", u"X"}, {u"f", u"X"}});
    fakePlaylists() = {{u"P1", u"", u"", u"", 1}, {u"P2", u"", u"", u"", 2}, {u"P3", u"", u"", u"", 3}};
    // One call adds at most two records, so {1, 2, 3} leaves out 3, and a list holds at most four,
    // so the third call {5, 6} adds nothing. Ids already listed do not use up a call's share:
    // after {1}, the call {1, 2} adds 2, and {2, 3} then adds 3. Playlists keep the order of the
    // ids given, hence p3 before p1.
    const struct {
        int32_t kind;
        std::vector<std::vector<uint32_t>> calls;
        std::string list;
    } cases[] = {
        {DVK_GEN_PLAY_SONG, {{1, 2, 3}}, "3:1 3:2"},
        {DVK_GEN_PLAY_SONG, {{1, 2}, {3, 4}, {5, 6}}, "3:1 3:2 3:3 3:4"},
        {DVK_GEN_PLAY_SONG, {{1}, {1, 2}, {2, 3}}, "3:1 3:2 3:3"},
        {DVK_GEN_PLAY_ARTIST, {{1, 2}}, "2:1 2:2"},
        {DVK_GEN_PLAY_PLAYLIST, {{3, 1, 2}}, "0:p3 0:p1"},
        {DVK_GEN_PLAY_SONG, {{9}}, "(none)"},
        {DVK_GEN_PLAY_PLAYLIST, {{4}}, "(none)"},  // read for its name, as a song is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(add(c.kind, c.calls), c.list);
    }
}

TEST_F(PlayResultsTest, SharedTitlesAndAlbums)
{
    // Songs 1 to 6 share the title T, with artists A, B, A, C, D and E; song 7 is U by A. In the
    // call {1, 2, 3, 4, 5}, songs 2, 4 and 5 fill the three alternates and 3 repeats A. Song 6
    // then finds no room and is dropped, while 7 starts a record of its own. For albums, 7 adds
    // nothing to 1 because both are by A.
    songs({{u"T", u"A"}, {u"T", u"B"}, {u"T", u"A"}, {u"T", u"C"}, {u"T", u"D"}, {u"T", u"E"}, {u"U", u"A"}},
          u"Hits");
    const struct {
        int32_t kind;
        std::vector<std::vector<uint32_t>> calls;
        std::string list;
    } cases[] = {
        // Another artist becomes an alternate; the same artist again does not.
        {DVK_GEN_PLAY_SONG, {{1, 2, 3}}, "3:1+2"},
        // At most three alternates; merged songs do not count as added.
        {DVK_GEN_PLAY_SONG, {{1, 2, 3, 4, 5}, {6, 7}}, "3:1+2+4+5 3:7"},
        {DVK_GEN_PLAY_ALBUM, {{1, 7}, {2}}, "1:1+2"},
        // Artists are not merged.
        {DVK_GEN_PLAY_ARTIST, {{1, 2}}, "2:1 2:2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(add(c.kind, c.calls), c.list);
    }
}

TEST_F(PlayResultsTest, AlternateArtistList)
{
    // The record stands for song 4 with two alternates, 7 and 9. The count of 2 keeps the unused
    // third slot out of the list, which starts with the record's own song.
    const dvk_gen_vcm_PlayResult record = {DVK_GEN_PLAY_ALBUM, 0, 4, {7, 9, 0}, 2, {'H', 'i', 't', 's', 0}};
    dvk_array* list = createAlternateArtistResultList(&record);
    EXPECT_EQ(describe(list), "1:4 1:7 1:9");
    dvk_array* copy = dvk_gen_vcm_copyPlayResultList(list);
    EXPECT_EQ(describe(copy), "1:4 1:7 1:9");
    // The name is compared separately because describe prints ids only.
    for (long i = 0; i < 3; i++)
        EXPECT_EQ(dvk_ucs2_strcmp(dvk_gen_vcm_playResultAt(copy, i)->name, record.name), 0) << i;
    destroyPlayResultList(&list);
    destroyPlayResultList(&copy);
    // The destroy function takes the address of the pointer and sets it to null.
    EXPECT_EQ(list, nullptr);
}

TEST_F(PlayResultsTest, InvalidIdsTakenOut)
{
    songs({{u"a", u"X"}, {u"b", u""}, {u"c", u"Y"}});
    // The ids are compacted in place and the count lowered: song 2 has no artist, so {3, 2, 1}
    // becomes {3, 1} with their order kept. With no name said, a missing artist does not count as
    // stale.
    uint32_t ids[] = {3, 2, 1};
    int32_t count = 3;
    bool stale = false;
    EXPECT_EQ(removeInvalidSongs(ids, &count, dvk_play_getSongArtist, nullptr, &stale), 0);
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + count), (std::vector<uint32_t>{3, 1}));
    EXPECT_FALSE(stale);
    // An empty artist where one was said: the place has moved on.
    uint32_t said[] = {2};
    count = 1;
    EXPECT_EQ(removeInvalidSongs(said, &count, dvk_play_getSongArtist, reinterpret_cast<const dvk_ucs2_Char*>(u"Y"),
                                 &stale),
              0);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(stale);
    // The flag was set by the call before, so it is cleared here; otherwise the later check that
    // the playlists are not stale would see the old value.
    stale = false;

    fakePlaylists() = {{u"P", u"", u"", u"", 1}, {u"", u"", u"", u"", 2}};
    uint32_t playlists[] = {2, 1};
    count = 2;
    EXPECT_EQ(removeInvalidPlaylists(playlists, &count, nullptr, &stale), 0);
    EXPECT_EQ(std::vector<uint32_t>(playlists, playlists + count), (std::vector<uint32_t>{1}));
    EXPECT_FALSE(stale);
}

// Ids the library has moved away from since the grammar: past its end, or
// where the name said is no longer the item's, taken out as stale.
TEST_F(PlayResultsTest, StaleIdsTakenOut)
{
    songs({{u"Help!", u"The Beatles"}, {u"Yellow Submarine", u"The Beatles"}});
    fakePlaylists() = {{u"Road Trip", u"", u"", u"", 1}};
    const std::u16string road = u"road trip";
    // A single id taken out is enough to set stale, even when others are kept: with two songs, {1,
    // 3} keeps 1 and is stale because 3 is past the end. Part of a name is enough to keep an id,
    // as "Submarine" does for song 2, but "yellow river" has a word the title lacks.
    const struct {
        std::vector<uint32_t> ids;
        std::u16string said;
        bool playlists;
        std::vector<uint32_t> kept;
        bool stale;
    } cases[] = {
        {{1, 3}, u"", false, {1}, true},
        {{2, 1}, u"yellow submarine", false, {2}, true},
        {{1}, u"help", false, {1}, false},
        {{2}, u"Submarine", false, {2}, false},
        {{2}, u"yellow river", false, {}, true},
        {{1, 2}, road, true, {1}, true},
        {{1}, u"trip", true, {1}, false},
        {{1}, u"gym", true, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.said.begin(), c.said.end()));
        // The functions rewrite the ids in place, so they work on a copy of the constant case.
        // After the call only the first count elements are meaningful.
        std::vector<uint32_t> ids = c.ids;
        auto count = static_cast<int32_t>(ids.size());
        bool stale = false;
        const auto* said = reinterpret_cast<const dvk_ucs2_Char*>(c.said.c_str());
        const int result = c.playlists ? removeInvalidPlaylists(ids.data(), &count, said, &stale)
                                       : removeInvalidSongs(ids.data(), &count, dvk_play_getSongTitle, said, &stale);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.begin() + count), c.kept);
        EXPECT_EQ(stale, c.stale);
    }
}

// The name said against the item's, word by word.
TEST_F(PlayResultsTest, NamesItem)
{
    // Each word said must be a whole word of the name, ignoring case and punctuation. "submarine"
    // therefore matches, while "yell" against Yellow and "yellow" against Yell do not. A text with
    // no words in it, such as " ! ", matches like nothing said.
    const struct {
        std::u16string name, said;
        bool names;
    } cases[] = {
        {u"Help!", u"help", true},
        {u"Yellow Submarine", u"YELLOW SUBMARINE", true},
        {u"Yellow Submarine", u"submarine", true},
        {u"Yellow Submarine", u"yellow river", false},
        {u"Yellow", u"yell", false},
        {u"Yell", u"yellow", false},
        {u"Don't Stop", u"don't stop", true},
        {u"Hey Jude", u"", true},
        {u"Hey Jude", u" ! ", true},
        {u"", u"jude", false},
        {u"Ça plane", u"ça", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.said.begin(), c.said.end()));
        EXPECT_EQ(dvk_gen_vcm_namesItem(reinterpret_cast<const dvk_ucs2_Char*>(c.name.c_str()),
                                        reinterpret_cast<const dvk_ucs2_Char*>(c.said.c_str())),
                  c.names);
    }
    // A null text also counts as nothing said and matches.
    EXPECT_TRUE(dvk_gen_vcm_namesItem(reinterpret_cast<const dvk_ucs2_Char*>(u"Hey"), nullptr));
}

TEST_F(PlayResultsTest, EachAllocationFailingLeavesNothing)
{
    songs({{u"T", u"A"}, {u"T", u"B"}, {u"U", u"A"}});
    const uint32_t ids[] = {1, 2, 3};
    const long base = dvk_mem_liveBlocks();
    // The allowed number of allocations rises from 0 until the call succeeds, so each allocation
    // on the way gets its turn to fail.
    for (long n = 0;; n++) {
        SCOPED_TRACE(n);
        dvk_mem_failAfter(n);
        dvk_array* list = addResults(nullptr, 3, DVK_GEN_PLAY_SONG, nullptr, ids);
        // Failing is switched off before the result is looked at, so that it affects the call
        // under test alone.
        dvk_mem_failAfter(-1);
        if (list != nullptr) {
            // The finished list must be complete: T by A with B's song as alternate, then U as a
            // second record.
            EXPECT_EQ(describe(list), "3:1+2 3:3");
            destroyPlayResultList(&list);
            break;
        }
        // After a failed call the number of live blocks must be back at the starting count, so a
        // partly built list has been freed.
        ASSERT_EQ(dvk_mem_liveBlocks(), base);
        // Ends the test if the call never succeeds, where the loop would otherwise run on.
        ASSERT_LT(n, 100);
    }
}

}  // namespace
