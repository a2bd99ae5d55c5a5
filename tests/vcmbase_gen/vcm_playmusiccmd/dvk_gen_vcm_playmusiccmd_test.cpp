// The play command over a fake library, from the root: the category word
// alone asks for the name, found music is played at once or confirmed, a
// title several artists share asks which artist, at most four candidates
// are offered, no to all goes back, and ids of music deleted since the
// grammar was built are not found. Music ids are places in the library's
// walks (1-based); each value's text is the name its ids shared when said.
#include "tests/vcmbase_gen/harness/dialog_harness.h"
#include "tests/vcmbase_gen/harness/recording_answers.h"

#include "core/nbest/dvk_nbest.h"
#include "core/utils/dvk_ucs2.h"
#include "sdk/common/dvk_mem.h"
#include "sdk/common/dvk_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using Log = std::vector<std::string>;
using Ids = std::vector<uint32_t>;
// Music ids by value slot: 1 album, 4 artist, 21 playlist, 24 song.
using Entry = std::map<int32_t, Ids>;

enum : int32_t { ALBUM = 1, ARTIST = 4, PLAYLIST = 21, SONG = 24 };

class PlayMusicCmdTest : public DialogHarness {
protected:
    void SetUp() override
    {
        DialogHarness::SetUp();
        fakeSongs().clear();
        fakePlaylists().clear();
        recordAnswers(&notifications);
        dvk_settings_setChoiceListMusicConfirmMode(0);
    }
    void TearDown() override
    {
        fakeSongs().clear();
        fakePlaylists().clear();
        DialogHarness::TearDown();
    }
    static void song(const std::u16string& title, const std::u16string& artist, const std::u16string& album = u"",
                     int32_t context = 0)
    {
        FakeSong s;
        s.title = title;
        s.artist = artist;
        s.album = album;
        s.songContext = context;
        s.artistContext = context + 1;
        s.albumContext = context + 2;
        fakeSongs().push_back(s);
    }
    // The name of the slot's item at the place, as the library holds it
    // now: title, artist or album of the place's song with a title, or the
    // playlist's name; none past the end.
    static std::u16string nameAt(int32_t slot, uint32_t id)
    {
        if (slot == PLAYLIST)
            return id >= 1 && id <= fakePlaylists().size() ? fakePlaylists()[id - 1].name : u"";
        uint32_t place = 0;
        for (const FakeSong& s : fakeSongs())
            if (!s.title.empty() && ++place == id)
                return slot == SONG ? s.title : slot == ARTIST ? s.artist : s.album;
        return u"";
    }
    // The text the recogniser heard for the slot: the name every id's item
    // has now, else none (ids of different names, heard by part of them).
    static std::u16string heard(int32_t slot, const Ids& ids)
    {
        std::u16string text = ids.empty() ? u"" : nameAt(slot, ids[0]);
        for (uint32_t id : ids)
            if (nameAt(slot, id) != text)
                return u"";
        return text;
    }
    // The entries' values added to nbest, texts as the library holds them now.
    static void addEntries(dvk_nbest_List* nbest, const std::vector<Entry>& entries, bool commandWord)
    {
        for (size_t e = 0; e < entries.size(); e++) {
            // Every entry holds the command word, as the gate's grammar gives it.
            if (e > 0 && (dvk_nbest_addEntry(nbest) != static_cast<int32_t>(e) ||
                          (commandWord && dvk_nbest_duplicateValue(nbest, 0, nbest, static_cast<int32_t>(e), 9) != 0)))
                ADD_FAILURE() << "entry " << e;
            for (const auto& [slot, ids] : entries[e]) {
                const std::u16string text = heard(slot, ids);
                const auto* chars = reinterpret_cast<const dvk_ucs2_Char*>(text.c_str());
                dvk_nbest_addValue(nbest, static_cast<int32_t>(e), slot, "music", chars, chars, 0, nullptr,
                                   static_cast<int32_t>(ids.size()), ids.data());
            }
        }
    }
    // The root with the play gate (command 23), then it said with these
    // entries of music ids; change runs between the hearing and the
    // command (the library changed since the grammar was built).
    void sayPlay(const std::vector<Entry>& entries, const std::function<void()>& change = nullptr)
    {
        configure({{{200}, {}, 400, -1, 68, 23}});
        start();
        take();
        dvk_nbest_List* nbest = said(0);
        addEntries(nbest, entries, true);
        if (change)
            change();
        result(nbest);
    }
    static std::string confirm(int32_t title, const std::vector<std::string>& items, int32_t selected = 0)
    {
        std::string line = "confirm 72 title " + std::to_string(title) + " body \"\" bar 586 items";
        for (const std::string& item : items)
            line += " \"" + item + "\"";
        return line + " selected " + std::to_string(selected) + " [278,271] keys 497/14 -1/0 492/4 start -1 time 10000";
    }
};

TEST_F(PlayMusicCmdTest, CategoryWordAloneAsksForTheName)
{
    song(u"Hello", u"Adele");
    configure({{{200}, {}, 400, -1, 68, 23}});
    start();
    take();
    dvk_nbest_List* nbest = said(0);
    const dvk_ucs2_Char artists[] = {'S', 't', 'r', 'i', 'n', 'g', ' ', '1', 0};
    dvk_nbest_addValueNoIds(nbest, 0, 22, "category", artists, artists);
    result(nbest);
    EXPECT_EQ(take(), (Log{"step vcm_playsaymusic",
                           "listen 71 title 610 body 230 image -1 bar 586 [] keys 497/14 -1/0 492/4 start -1 time -1",
                           "addPrompt 390", "addEarcon 1", "listen 24 38"}));
}

TEST_F(PlayMusicCmdTest, NothingFoundAsksForAnyMusic)
{
    song(u"Hello", u"Adele");  // no album
    sayPlay({{{ALBUM, {1}}}});
    EXPECT_EQ(top(), "vcm_playsaymusic");
    EXPECT_EQ(*static_cast<int32_t*>(dvk_vcm_currentContext(vcms)), -1);
}

TEST_F(PlayMusicCmdTest, OneResultPlaysAtOnce)
{
    song(u"Hello", u"Adele", u"25", 10);
    song(u"Skyfall", u"adele", u"", 20);
    fakePlaylists() = {{u"Road", u"", u"", u"", 30}};
    const struct {
        Entry entry;
        std::string body;
        std::string answer;
    } cases[] = {
        {{{PLAYLIST, {1}}}, "String 219\nRoad", "play '' '' '' 'Road' 0 0 0 30"},
        {{{ALBUM, {1}}}, "String 158\n25\n\nString 159\nAdele", "play '' 'Adele' '25' '' 0 11 12 0"},
        {{{ARTIST, {1}}}, "String 159\nAdele", "play '' 'Adele' '' '' 0 11 0 0"},
        {{{SONG, {2}}}, "String 246\nSkyfall\n\nString 159\nadele", "play 'Skyfall' 'adele' '' '' 20 21 0 0"},
        // A song by a named artist: the artist's name matched ignoring case.
        {{{SONG, {1}}, {ARTIST, {2}}}, "String 246\nHello\n\nString 159\nAdele", "play 'Hello' 'Adele' '' '' 10 11 0 0"},
        // No song by the artist named: the artist.
        {{{SONG, {1}}, {ARTIST, {3}}}, "", ""},
    };
    song(u"Rain", u"Other", u"", 40);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        sayPlay({c.entry});
        const Log log = take();
        if (c.body.empty()) {
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(log[1], "text 73 title 608 body \"String 159\nOther\" keys -1/0 -1/0 492/4 time -1");
        } else {
            ASSERT_GE(log.size(), 2u);
            EXPECT_EQ(log[0], "step vcm_playComplete");
            EXPECT_EQ(log[1], "text 73 title 608 body \"" + c.body + "\" keys -1/0 -1/0 492/4 time -1");
            EXPECT_EQ(log.back(), c.answer);
        }
        dvk_vcm_endSession(&vcms);
    }
}

TEST_F(PlayMusicCmdTest, PlayedSaysTheChoice)
{
    song(u"Hello", u"Adele");
    fakeSongs()[0].titlePronunciation = u"heh low";
    sayPlay({{{SONG, {1}}, {ARTIST, {1}}}});
    EXPECT_EQ(take(), (Log{"step vcm_playComplete",
                           "text 73 title 608 body \"String 246\nHello\n\nString 159\nAdele\" keys -1/0 -1/0 492/4 time -1",
                           "addText heh low String 48 Adele", "addPrompt 376", "addEarcon 6",
                           "play 'Hello' 'Adele' '' '' 0 1 0 0"}));
    EXPECT_EQ(dvk_vcm_done(vcms), 1);
}

TEST_F(PlayMusicCmdTest, TitleSharedByTwoArtistsAsksWhichArtist)
{
    song(u"Hello", u"Adele", u"", 10);
    song(u"Hello", u"Lionel", u"", 20);
    sayPlay({{{SONG, {1, 2}}}});
    EXPECT_EQ(take(), (Log{"step vcm_playmusic_confirm", confirm(647, {"String 168 Adele", "String 168 Lionel"}),
                           "addPrompt 435", "addText Adele", "addEarcon 2", "listen 37 38"}));
    event(DVK_UI_EVENT_SELECT, 1);
    const Log log = take();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1], "text 73 title 608 body \"String 246\nHello\n\nString 159\nLionel\" keys -1/0 -1/0 492/4 time -1");
    // Confirmed: not said again; the tip follows.
    EXPECT_EQ(Log(log.begin() + 2, log.end()),
              (Log{"addPrompt 376", "addEarcon 6", "addPrompt 403", "addPrompt 309",
                   "addText String 46 Hello String 48 Lionel", "play 'Hello' 'Lionel' '' '' 20 21 0 0"}));
}

TEST_F(PlayMusicCmdTest, SharedTitleAmongOthersIsConfirmedThenAsked)
{
    song(u"Hello", u"Adele", u"", 10);
    song(u"Hello", u"Lionel", u"", 20);
    song(u"Rain", u"Adele", u"", 30);
    sayPlay({{{SONG, {1, 2}}}, {{SONG, {3}}}});
    EXPECT_EQ(take(), (Log{"step vcm_playmusic_confirm",
                           confirm(613, {"String 171 Hello String 48 String 406", "String 171 Rain String 48 Adele"}),
                           "addPrompt 93", "addText Hello String 48 String 406", "addEarcon 2", "listen 37 38"}));
    event(DVK_UI_EVENT_YES);
    EXPECT_EQ(take()[1], confirm(647, {"String 168 Adele", "String 168 Lionel"}));
}

TEST_F(PlayMusicCmdTest, AtMostFourCandidates)
{
    for (char16_t c = u'a'; c < u'a' + 8; c++)
        song(std::u16string(1, c), u"X");
    sayPlay({{{SONG, {1, 2}}}, {{SONG, {3, 4}}}, {{SONG, {5, 6}}}, {{SONG, {7, 8}}}});
    const Log log = take();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1], confirm(613, {"String 171 a String 48 X", "String 171 b String 48 X", "String 171 c String 48 X",
                                    "String 171 d String 48 X"}));
    dvk_vcm_endSession(&vcms);

    // Five ids in one entry: two taken from it.
    sayPlay({{{SONG, {1, 2, 3, 4, 5, 6, 7, 8}}}});
    EXPECT_EQ(take()[1], confirm(613, {"String 171 a String 48 X", "String 171 b String 48 X"}));
    dvk_vcm_endSession(&vcms);

    // The same ids again add nothing.
    sayPlay({{{SONG, {1}}}, {{SONG, {1}}}, {{ARTIST, {2}}}});
    EXPECT_EQ(take()[1], confirm(613, {"String 171 a String 48 X", "String 168 X"}));
}

TEST_F(PlayMusicCmdTest, AlbumsOfOneNameMerge)
{
    song(u"One", u"Adele", u"Hits", 10);
    song(u"Two", u"Lionel", u"Hits", 20);
    song(u"Three", u"Adele", u"Hits", 30);
    sayPlay({{{ALBUM, {1, 2}}}, {{ALBUM, {3}}}});
    // One record with one alternate (the third has an artist it holds).
    EXPECT_EQ(take()[1], confirm(647, {"String 168 Adele", "String 168 Lionel"}));
}

TEST_F(PlayMusicCmdTest, ConfirmationModeOnePlaysTheFirst)
{
    song(u"a", u"X", u"", 10);
    song(u"b", u"X", u"", 20);
    dvk_settings_setChoiceListMusicConfirmMode(1);
    sayPlay({{{SONG, {1, 2}}}});
    const Log log = take();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "step vcm_playComplete");
    EXPECT_EQ(log.back(), "play 'a' 'X' '' '' 10 11 0 0");
}

TEST_F(PlayMusicCmdTest, NoToEveryCandidateGoesBack)
{
    song(u"a", u"X");
    song(u"b", u"X");
    sayPlay({{{SONG, {1, 2}}}});
    take();
    event(DVK_UI_EVENT_NO);
    EXPECT_EQ(top(), "vcm_playmusic_confirm");
    EXPECT_EQ(take(), (Log{"step vcm_playmusic_confirm",
                           confirm(613, {"String 171 a String 48 X", "String 171 b String 48 X"}, 1), "addPrompt 93",
                           "addText b String 48 X", "addEarcon 2", "listen 37 38"}));
    // A spoken no is the same.
    const dvk_ucs2_Char no[] = {'n', 'o', 0};
    dvk_nbest_List* answer = dvk_nbest_create(37, "yesno", 90);
    dvk_nbest_addEntry(answer);
    dvk_nbest_addValueNoIds(answer, 0, 26, "yesno", no, no);
    result(answer);
    EXPECT_EQ(top(), "vcm_root");
}

// Music deleted on the phone between the grammar's build and the command:
// what was said is not found (the session goes on at the no-match state,
// not out of memory), and no other item plays in its place.
TEST_F(PlayMusicCmdTest, MusicDeletedSinceTheGrammarIsNotFound)
{
    const auto library = [] {
        fakeSongs().clear();
        song(u"Help!", u"The Beatles", u"Help!", 10);
        song(u"Yellow Submarine", u"The Beatles", u"Revolver", 20);
        song(u"Bohemian Rhapsody", u"Queen", u"A Night at the Opera", 30);
        fakePlaylists() = {{u"Road", u"", u"", u"", 40}, {u"Gym", u"", u"", u"", 50}};
    };
    const auto eraseSong = [](size_t i) { return [i] { fakeSongs().erase(fakeSongs().begin() + i); }; };
    const struct {
        const char* what;
        Entry entry;
        std::function<void()> change;
        std::string played;  // the notification, empty: not found
    } cases[] = {
        {"unchanged library", {{SONG, {2}}}, nullptr, "play 'Yellow Submarine' 'The Beatles' '' '' 20 21 0 0"},
        {"unchanged, by artist", {{SONG, {2}}, {ARTIST, {3}}}, nullptr, "play '' 'Queen' '' '' 0 31 0 0"},
        {"song past the end", {{SONG, {3}}}, eraseSong(2), ""},
        {"song before it deleted", {{SONG, {2}}}, eraseSong(0), ""},
        {"album before it deleted", {{ALBUM, {2}}}, eraseSong(0), ""},
        {"artist past the end", {{ARTIST, {3}}}, eraseSong(0), ""},
        {"album before it deleted, a song without one in its place",
         {{ALBUM, {2}}},
         [] {
             fakeSongs().erase(fakeSongs().begin());
             fakeSongs()[1].album.clear();
         },
         ""},
        {"another song in its place", {{SONG, {1}}}, [] { fakeSongs()[0].title = u"Let It Be"; }, ""},
        {"playlist before it deleted", {{PLAYLIST, {2}}}, [] { fakePlaylists().erase(fakePlaylists().begin()); },
         ""},
        {"every playlist deleted", {{PLAYLIST, {1}}}, [] { fakePlaylists().clear(); }, ""},
    };
    // The listening no-match: it plays nothing (without feature 65 the
    // application would play music of its own choice).
    feature(65, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        library();
        sayPlay({c.entry}, c.change);
        const Log log = take();
        EXPECT_EQ(driver.lastResult, 0);
        if (c.played.empty()) {
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log[0], "step vcm_nomatch_listen");
            for (const std::string& line : log)
                EXPECT_NE(line.rfind("play ", 0), 0u) << line;
        } else {
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.back(), c.played);
        }
        dvk_vcm_endSession(&vcms);
        driver.lastResult = 0;
    }
}

// A stale entry beside one the library still holds: the held one plays.
TEST_F(PlayMusicCmdTest, StaleEntryBesideAHeldOne)
{
    song(u"Help!", u"The Beatles", u"", 10);
    song(u"Yellow Submarine", u"The Beatles", u"", 20);
    song(u"Bohemian Rhapsody", u"Queen", u"", 30);
    sayPlay({{{SONG, {3}}}, {{SONG, {1}}}}, [] { fakeSongs().erase(fakeSongs().begin() + 1); });
    const Log log = take();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "play 'Help!' 'The Beatles' '' '' 10 11 0 0");
}

// A candidate deleted while the confirmation is shown: choosing it is not
// found, not out of memory; so is a title shared by artists one of whose
// songs was deleted (the which-artist question could not name it), and a
// candidate whose place a deletion before it gave to another song.
TEST_F(PlayMusicCmdTest, CandidateDeletedWhileConfirmingIsNotFound)
{
    feature(65, 1);
    const struct {
        const char* what;
        std::vector<std::pair<std::u16string, std::u16string>> songs;  // title, artist
        std::vector<Entry> entries;
        size_t deleted;
        int32_t chosen;
    } cases[] = {
        {"song", {{u"a", u"X"}, {u"b", u"X"}}, {{{SONG, {1, 2}}}}, 1, 1},
        {"shared title", {{u"Rain", u"Adele"}, {u"Hello", u"Adele"}, {u"Hello", u"Lionel"}},
         {{{SONG, {1}}}, {{SONG, {2, 3}}}}, 2, 1},
        {"place shifted", {{u"a", u"X"}, {u"b", u"X"}, {u"c", u"X"}}, {{{SONG, {2, 3}}}}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fakeSongs().clear();
        for (const auto& [title, artist] : c.songs)
            song(title, artist);
        sayPlay(c.entries);
        EXPECT_EQ(top(), "vcm_playmusic_confirm");
        take();
        fakeSongs().erase(fakeSongs().begin() + static_cast<long>(c.deleted));
        event(DVK_UI_EVENT_SELECT, c.chosen);
        EXPECT_EQ(driver.lastResult, 0);
        const Log log = take();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0], "step vcm_nomatch_listen");
        for (const std::string& line : log)
            EXPECT_NE(line.rfind("play ", 0), 0u) << line;
        dvk_vcm_endSession(&vcms);
        driver.lastResult = 0;
    }
}

// The whole library deleted: no music stored.
TEST_F(PlayMusicCmdTest, LibraryEmptiedSinceTheGrammar)
{
    song(u"Help!", u"The Beatles", u"Help!", 10);
    sayPlay({{{SONG, {1}}}}, [] { fakeSongs().clear(); });
    EXPECT_EQ(top(), "vcm_nomusicstored");
    EXPECT_EQ(driver.lastResult, 0);
}

TEST_F(PlayMusicCmdTest, EmptyLibraryOrNoResult)
{
    configure({{{200}, {}, 400, -1, 68, 23}});
    start();
    take();
    result(said(0));
    EXPECT_EQ(take(), (Log{"step vcm_nomusicstored", "text 77 title 598 body 257 keys 497/14 -1/0 492/4 time 10000",
                           "addEarcon 5", "addPrompt 333", "addStringId 257"}));
    dvk_vcm_endSession(&vcms);

    song(u"a", u"X");
    const struct {
        int32_t listening, nonListening;
        const char* state;
    } cases[] = {{1, 0, "vcm_nomatch_listen"}, {0, 0, "vcm_nomatch_nonlisten"}, {1, 1, "vcm_nomatch_nonlisten"}};
    for (const auto& c : cases) {
        feature(65, c.listening);
        feature(63, c.nonListening);
        open();
        dvk_vcm_setGateCmd(vcms, 23);
        ASSERT_EQ(dvk_vcm_push(vcms, dvk_gen_vcm_newPlayMusicCmd(vcms)), 0);
        dvk_msg_Message* message = nullptr;
        EXPECT_EQ(dvk_vcm_handleResult(vcms, nullptr, &message), 0);
        EXPECT_EQ(message, nullptr);
        EXPECT_EQ(top(), c.state);
        dvk_vcm_endSession(&vcms);
    }
}

TEST_F(PlayMusicCmdTest, EachAllocationFailingLeavesNothing)
{
    song(u"Hello", u"Adele", u"Hits", 10);
    song(u"Hello", u"Lionel", u"Hits", 20);
    song(u"Rain", u"Adele", u"", 30);
    fakePlaylists() = {{u"Road", u"", u"", u"", 40}};
    const std::vector<Entry> entries = {{{SONG, {1, 2}}}, {{SONG, {3}}, {ARTIST, {1}}}, {{PLAYLIST, {1}}},
                                        {{ALBUM, {1, 2}}}};
    open();
    dvk_vcm_setGateCmd(vcms, 23);
    dvk_vcm_clearStack(vcms);
    dvk_vcm_resetState(vcms);
    const long base = dvk_mem_liveBlocks();
    for (long n = 0;; n++) {
        SCOPED_TRACE(n);
        ASSERT_EQ(dvk_vcm_push(vcms, dvk_gen_vcm_newPlayMusicCmd(vcms)), 0);
        dvk_nbest_List* nbest = dvk_nbest_create(-2, "music", 90);
        dvk_nbest_addEntry(nbest);
        addEntries(nbest, entries, false);
        dvk_msg_Message* message = nullptr;
        dvk_mem_failAfter(n);
        const int result = dvk_vcm_handleResult(vcms, nbest, &message);
        dvk_mem_failAfter(-1);
        EXPECT_TRUE(result == 0 || result == 1);
        const std::string reached = top();
        dvk_vcm_clearStack(vcms);
        dvk_vcm_resetState(vcms);
        ASSERT_EQ(dvk_mem_liveBlocks(), base);
        if (result == 0) {
            EXPECT_EQ(reached, "vcm_playmusic_confirm");
            break;
        }
        ASSERT_LT(n, 400);
    }
}

}  // namespace
