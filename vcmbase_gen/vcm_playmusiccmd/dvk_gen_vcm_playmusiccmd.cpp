// "vcm_playMusicCmd": turns a play command into what to play. It gathers up
// to four candidates from the recogniser's results, checked against the
// music library, merges titles several artists share, and plays a single
// one or has the user confirm (or say the music's name when only a category
// was said). The confirmation comes back here with the chosen index.
#include "vcmbase_gen/common/dvk_gen_vcm_common.h"
#include "vcmbase_gen/vcm_playmusiccmd/dvk_gen_vcm_playresults.h"

#include "core/nbest/dvk_nbest.h"
#include "core/utils/dvk_ucs2.h"
#include "sdk/common/dvk_mem.h"
#include "sdk/common/dvk_settings.h"

namespace {

const char kUnit[] = "vcmbase_gen/vcm_playmusiccmd/dvk_gen_vcm_playmusiccmd";

// The SLOT values select fields of a recogniser result; BY and OTHER_ARTISTS are string table ids.
// MAX_IDS is the size of the id arrays in addEntry, so idsOf must cap its count to it.
// ANY_CATEGORY has to lie outside kCategories, where 0 is a real category.
enum : int32_t {
    SLOT_ALBUM = 1,
    SLOT_ARTIST = 4,
    SLOT_PLAYLIST_ID = 21,
    SLOT_CATEGORY = 22,
    SLOT_SONG = 24,
    MAX_IDS = 5,
    ANY_CATEGORY = -1,
    FEATURE_LISTENING_NO_MATCH = 65,
    FEATURE_NON_LISTENING_NO_MATCH = 63,
    BY = 48,
    OTHER_ARTISTS = 406,
};

// The categories a play-by-category phrase may name, tried in this order.
const int32_t kCategories[] = {74, 1, 0, 47};

// results decides which half of playMusicCmdCompletion runs: NULL means the recogniser's result is
// still to be read, a list means the index passed in picks from it. asked becomes 1 once the user
// has been asked something, and play hands it on to the announcement.
struct PlayMusicContext {
    int32_t asked;
    dvk_array* results;  // NULL until built
};

PlayMusicContext* context(dvk_vcm_Session* vcms)
{
    auto* ctx = static_cast<PlayMusicContext*>(dvk_vcm_currentContext(vcms));
    DVK_GEN_VCM_ASSERT(kUnit, ctx != DVK_NULL);
    return ctx;
}

// A string rather than a character, because dvk_ucs2_createConcat takes a NULL-ended run of
// strings.
const dvk_ucs2_Char kSpace[] = {' ', 0};

// The texts of one confirmation candidate: label and name shown, the name
// said (its pronunciation when it has one), then "by" and the artist, or
// "by" "other artists" for a record several artists share.
struct CandidateTexts {
    int32_t label;
    const dvk_ucs2_Char* name;
    const dvk_ucs2_Char* spokenName;
    const dvk_ucs2_Char* artist;  // NULL: none
    const dvk_ucs2_Char* spokenArtist;
    bool shared;
};

// An empty pronunciation counts as none, so the written name is said instead.
const dvk_ucs2_Char* orName(const dvk_ucs2_Char* pronunciation, const dvk_ucs2_Char* name)
{
    return pronunciation != nullptr && pronunciation[0] != 0 ? pronunciation : name;
}

// Builds both texts from one description. With label L, name N and artist A it shows "L N by A"
// and says "N by A": the label is not spoken. Both outputs must be NULL on entry, because a
// missing string table entry leaves them untouched and the result is judged by them. After a
// failure one may still be set, and the caller frees it.
bool candidateTexts(dvk_vcm_Session* vcms, const CandidateTexts& t, dvk_ucs2_Char** display, dvk_ucs2_Char** spoken)
{
    dvk_string_Table* strings = dvk_vcm_stringTable(vcms);
    dvk_ucs2_Char* label = dvk_string_getString(strings, t.label);
    // The strings that the chosen form does not need stay NULL, and each branch below tests just
    // the ones it uses. shared outranks artist: a shared record is worded with the other artists
    // string even though t.artist is set.
    dvk_ucs2_Char* by = t.shared || t.artist != nullptr ? dvk_string_getString(strings, BY) : nullptr;
    dvk_ucs2_Char* others = t.shared ? dvk_string_getString(strings, OTHER_ARTISTS) : nullptr;
    if (label != nullptr && t.shared && by != nullptr && others != nullptr) {
        *display = dvk_ucs2_createConcat(label, kSpace, t.name, kSpace, by, kSpace, others, nullptr);
        *spoken = dvk_ucs2_createConcat(t.spokenName, kSpace, by, kSpace, others, nullptr);
    } else if (label != nullptr && !t.shared && t.artist != nullptr && by != nullptr) {
        *display = dvk_ucs2_createConcat(label, kSpace, t.name, kSpace, by, kSpace, t.artist, nullptr);
        *spoken = dvk_ucs2_createConcat(t.spokenName, kSpace, by, kSpace, t.spokenArtist, nullptr);
    } else if (label != nullptr && !t.shared && t.artist == nullptr) {
        *display = dvk_ucs2_createConcat(label, kSpace, t.name, nullptr);
        *spoken = dvk_ucs2_createCopy(t.spokenName);
    }
    dvk_ucs2_destroy(&label);
    dvk_ucs2_destroy(&by);
    dvk_ucs2_destroy(&others);
    return *display != nullptr && *spoken != nullptr;
}

bool recordTexts(dvk_vcm_Session* vcms, const dvk_gen_vcm_PlayResult* record, int32_t alternateArtist,
                 dvk_ucs2_Char** display, dvk_ucs2_Char** spoken)
{
    if (record->kind == DVK_GEN_PLAY_PLAYLIST) {
        dvk_play_PlaylistEntry* playlist = dvk_gen_vcm_playlistOf(record->playlistId);
        if (playlist == nullptr)
            return false;
        const dvk_ucs2_Char* name = dvk_play_getPlaylistName(playlist);
        // The texts are built before the entry is destroyed, because name and pronunciation are
        // read from it.
        const bool made = candidateTexts(
            vcms, {169, name, orName(dvk_play_getPlaylistPronunciation(playlist), name), nullptr, nullptr, false},
            display, spoken);
        dvk_play_destroyPlaylistEntry(&playlist);
        return made;
    }
    dvk_play_SongEntry* song = dvk_gen_vcm_songOf(record->songId);
    if (song == nullptr)
        return false;
    const dvk_ucs2_Char* artist = dvk_play_getSongArtist(song);
    const dvk_ucs2_Char* spokenArtist = orName(dvk_play_getArtistPronunciation(song), artist);
    CandidateTexts t = {0, nullptr, nullptr, nullptr, nullptr, false};
    // When asking which artist, the records are still albums or songs, but the artist's name is
    // the one thing that tells them apart, so it takes the place of the name.
    if (alternateArtist != 0) {
        t = {168, artist, spokenArtist, nullptr, nullptr, false};
    } else if (record->kind == DVK_GEN_PLAY_ALBUM) {
        t = {167, dvk_play_getSongAlbum(song), orName(dvk_play_getAlbumPronunciation(song), dvk_play_getSongAlbum(song)),
             artist, spokenArtist, record->alternateCount > 0};
    } else if (record->kind == DVK_GEN_PLAY_ARTIST) {
        t = {168, artist, spokenArtist, nullptr, nullptr, false};
    } else {
        // A song by a named artist is not treated as shared: mergeInto leaves that kind alone, so
        // it gathers no alternates.
        t = {record->kind == DVK_GEN_PLAY_SONG_BY_ARTIST ? 170 : 171, dvk_play_getSongTitle(song),
             orName(dvk_play_getSongPronunciation(song), dvk_play_getSongTitle(song)), artist, spokenArtist,
             record->kind == DVK_GEN_PLAY_SONG && record->alternateCount > 0};
    }
    // An empty artist field is treated as no artist, which gives the label and name form instead
    // of a text ending in "by".
    if (t.artist != nullptr && t.artist[0] == 0)
        t.artist = nullptr;
    const bool made = candidateTexts(vcms, t, display, spoken);
    dvk_play_destroySongEntry(&song);
    return made;
}

// The confirmation of every record of the list (NULL when it cannot be made).
dvk_vcm_Module* constructConfirmVCM(dvk_vcm_Session* vcms, dvk_array* list, int32_t alternateArtist)
{
    const auto count = static_cast<int32_t>(dvk_array_getCount(list));
    // An empty list still asks for room for one pointer, so the size is not zero; made is false
    // then and the arrays are released below.
    const size_t size = sizeof(dvk_ucs2_Char*) * static_cast<size_t>(count > 0 ? count : 1);
    auto* display = static_cast<dvk_ucs2_Char**>(dvk_mem_alloc(size));
    auto* spoken = static_cast<dvk_ucs2_Char**>(dvk_mem_alloc(size));
    bool made = display != nullptr && spoken != nullptr && count > 0;
    // Cleared before texts are made, so that after a failure at record i the clean-up can go over
    // the whole of both arrays.
    for (int32_t i = 0; display != nullptr && spoken != nullptr && i < count; i++)
        display[i] = spoken[i] = nullptr;
    for (int32_t i = 0; made && i < count; i++)
        made = recordTexts(vcms, dvk_gen_vcm_playResultAt(list, i), alternateArtist, &display[i], &spoken[i]);
    // From here the arrays belong to the confirmation, which frees them itself if it cannot be
    // built. Freeing them here as well would release them twice.
    if (made)
        return dvk_gen_vcm_newPlayMusicConfirm(vcms, display, spoken, count, alternateArtist);
    for (int32_t i = 0; display != nullptr && spoken != nullptr && i < count; i++) {
        dvk_ucs2_destroy(&display[i]);
        dvk_ucs2_destroy(&spoken[i]);
    }
    dvk_mem_dealloc(&display);
    dvk_mem_dealloc(&spoken);
    return nullptr;
}

// Replaces the list by the record's songs by each artist and asks which.
int askWhichArtist(dvk_vcm_Session* vcms, PlayMusicContext* ctx, long index)
{
    // The new list is built from a record inside ctx->results, so it must exist before the old
    // list is destroyed. If it cannot be made, the old list is kept and 1 is returned. Callers
    // must not use a record of the old list afterwards.
    dvk_array* alternates = createAlternateArtistResultList(dvk_gen_vcm_playResultAt(ctx->results, index));
    if (alternates == nullptr)
        return 1;
    destroyPlayResultList(&ctx->results);
    ctx->results = alternates;
    ctx->asked = 1;
    // The context now holds the list that the question shows, so the index coming back from the
    // confirmation picks from the same records in the same order.
    return dvk_vcm_pushAndSave(vcms, constructConfirmVCM(vcms, ctx->results, 1));
}

// The chosen record goes to the announcement, each name in its place.
int play(dvk_vcm_Session* vcms, const PlayMusicContext* ctx, const dvk_gen_vcm_PlayResult* record)
{
    if (record->kind == DVK_GEN_PLAY_PLAYLIST) {
        dvk_play_PlaylistEntry* playlist = dvk_gen_vcm_playlistOf(record->playlistId);
        if (playlist == nullptr)
            return 1;
        const dvk_ucs2_Char* name = dvk_play_getPlaylistName(playlist);
        const int result = dvk_vcm_push(
            vcms, dvk_gen_vcm_newPlayComplete(vcms, ctx->asked, name,
                                              orName(dvk_play_getPlaylistPronunciation(playlist), name), nullptr,
                                              nullptr, dvk_play_getPlaylistContext(playlist), 0,
                                              DVK_GEN_PLAY_PLAYLIST));
        dvk_play_destroyPlaylistEntry(&playlist);
        return result;
    }
    dvk_play_SongEntry* song = dvk_gen_vcm_songOf(record->songId);
    if (song == nullptr)
        return 1;
    const dvk_ucs2_Char* artist = dvk_play_getSongArtist(song);
    const dvk_ucs2_Char* spokenArtist = orName(dvk_play_getArtistPronunciation(song), artist);
    const dvk_ucs2_Char* name = nullptr;
    const dvk_ucs2_Char* spoken = nullptr;
    int32_t nameContext = 0;
    switch (record->kind) {
    case DVK_GEN_PLAY_ALBUM:
        name = dvk_play_getSongAlbum(song);
        spoken = orName(dvk_play_getAlbumPronunciation(song), name);
        nameContext = dvk_play_getAlbumContext(song);
        break;
    // For an artist record the artist is the name itself, so artist is cleared to keep it from
    // being passed a second time as "by".
    case DVK_GEN_PLAY_ARTIST:
        name = artist;
        spoken = spokenArtist;
        nameContext = dvk_play_getArtistContext(song);
        artist = nullptr;
        break;
    default:
        name = dvk_play_getSongTitle(song);
        spoken = orName(dvk_play_getSongPronunciation(song), name);
        nameContext = dvk_play_getSongContext(song);
        break;
    }
    if (artist != nullptr && artist[0] == 0)
        artist = nullptr;
    // A song by a named artist with the artist's name missing plays as a song.
    const int32_t kind = record->kind == DVK_GEN_PLAY_SONG_BY_ARTIST && artist == nullptr ? int32_t{DVK_GEN_PLAY_SONG}
                                                                                          : record->kind;
    // The artist's three values go together: without a name, the spoken name is NULL and the
    // context 0 too.
    const int result = dvk_vcm_push(
        vcms, dvk_gen_vcm_newPlayComplete(vcms, ctx->asked, name, spoken, artist,
                                          artist != nullptr ? spokenArtist : nullptr, nameContext,
                                          artist != nullptr ? dvk_play_getArtistContext(song) : 0, kind));
    dvk_play_destroySongEntry(&song);
    return result;
}

// Up to MAX_IDS music ids of the entry's slot, copied into ids.
int32_t idsOf(dvk_nbest_List* nbest, int32_t entry, int32_t slot, uint32_t* ids)
{
    const uint32_t* found = nullptr;
    int32_t count = dvk_nbest_getIrIds(nbest, entry, slot, &found);
    if (count > MAX_IDS)
        count = MAX_IDS;
    for (int32_t i = 0; i < count; i++)
        ids[i] = found[i];
    return count;
}

// The songs whose artist is, ignoring case, one of the artists' songs'
// artist: kept in place; -1 when a song cannot be read or memory is short.
int32_t songsByArtists(uint32_t* songs, int32_t songCount, const uint32_t* artists, int32_t artistCount)
{
    int32_t kept = 0;
    for (int32_t s = 0; s < songCount; s++) {
        dvk_play_SongEntry* song = dvk_gen_vcm_songOf(songs[s]);
        // Artist names are lowercased in copies, because the entry's text is read-only.
        dvk_ucs2_Char* songArtist = song != nullptr ? dvk_ucs2_createCopy(dvk_play_getSongArtist(song)) : nullptr;
        dvk_play_destroySongEntry(&song);
        if (songArtist == nullptr)
            return -1;
        dvk_ucs2_cvtToLowercase(songArtist);
        bool match = false;
        for (int32_t a = 0; !match && a < artistCount; a++) {
            dvk_play_SongEntry* other = dvk_gen_vcm_songOf(artists[a]);
            dvk_ucs2_Char* artist = other != nullptr ? dvk_ucs2_createCopy(dvk_play_getSongArtist(other)) : nullptr;
            dvk_play_destroySongEntry(&other);
            // songArtist is still held at this point and has to be released before leaving.
            if (artist == nullptr) {
                dvk_ucs2_destroy(&songArtist);
                return -1;
            }
            dvk_ucs2_cvtToLowercase(artist);
            match = dvk_ucs2_strcmp(songArtist, artist) == 0;
            dvk_ucs2_destroy(&artist);
        }
        dvk_ucs2_destroy(&songArtist);
        if (match)
            songs[kept++] = songs[s];
    }
    return kept;
}

// One entry's candidates added to *list: 0, or 1 on failure (the list
// freed). *found is set when the entry named anything in the library,
// *stale when it named something the library no longer holds.
int addEntry(dvk_nbest_List* nbest, int32_t entry, dvk_array** list, bool* found, bool* stale)
{
    // Artists and albums are held as song ids as well: each stands for a song through which the
    // name is read. Playlist ids count places in the playlists instead.
    uint32_t playlists[MAX_IDS], songs[MAX_IDS], artists[MAX_IDS], albums[MAX_IDS];
    int32_t playlistCount = idsOf(nbest, entry, SLOT_PLAYLIST_ID, playlists);
    int32_t songCount = idsOf(nbest, entry, SLOT_SONG, songs);
    int32_t artistCount = idsOf(nbest, entry, SLOT_ARTIST, artists);
    int32_t albumCount = idsOf(nbest, entry, SLOT_ALBUM, albums);
    // Nothing named in these four slots is not a failure; the list and both flags stay as they
    // are.
    if (playlistCount + songCount + artistCount + albumCount == 0)
        return 0;
    // Filters the four id arrays in place against the library and lowers their counts. Each call
    // may set *stale, and a non-zero result means an entry could not be read, so the list is given
    // up.
    if (removeInvalidSongs(albums, &albumCount, dvk_play_getSongAlbum, dvk_nbest_getStr(nbest, entry, SLOT_ALBUM),
                           stale) != 0 ||
        removeInvalidSongs(songs, &songCount, dvk_play_getSongTitle, dvk_nbest_getStr(nbest, entry, SLOT_SONG),
                           stale) != 0 ||
        removeInvalidSongs(artists, &artistCount, dvk_play_getSongArtist, dvk_nbest_getStr(nbest, entry, SLOT_ARTIST),
                           stale) != 0 ||
        removeInvalidPlaylists(playlists, &playlistCount, dvk_nbest_getStr(nbest, entry, SLOT_PLAYLIST_ID), stale) !=
            0) {
        destroyPlayResultList(list);
        return 1;
    }
    // Checked again because the filter may have removed everything. *found stays false then, and
    // *stale can tell the caller why.
    if (playlistCount + songCount + artistCount + albumCount == 0)
        return 0;
    *found = true;
    // A song decides first, then an artist, then an album, then a playlist. An entry with both an
    // artist and an album but no song therefore gives artist records, and its album is not used.
    if (songCount == 0) {
        if (artistCount > 0)
            *list = addResults(*list, artistCount, DVK_GEN_PLAY_ARTIST, nullptr, artists);
        else if (albumCount > 0)
            *list = addResults(*list, albumCount, DVK_GEN_PLAY_ALBUM, nullptr, albums);
        else
            *list = addResults(*list, playlistCount, DVK_GEN_PLAY_PLAYLIST, playlists, nullptr);
    } else if (artistCount == 0) {
        *list = addResults(*list, songCount, DVK_GEN_PLAY_SONG, nullptr, songs);
    } else {
        // Song and artist together keep the songs by that artist. If no song matches, kept is 0
        // and the artist is offered instead.
        const int32_t kept = songsByArtists(songs, songCount, artists, artistCount);
        if (kept < 0) {
            destroyPlayResultList(list);
            return 1;
        }
        *list = kept == 0 ? addResults(*list, artistCount, DVK_GEN_PLAY_ARTIST, nullptr, artists)
                          : addResults(*list, kept, DVK_GEN_PLAY_SONG_BY_ARTIST, nullptr, songs);
    }
    // addResults frees the list and returns NULL on failure, so there is nothing left to release
    // here.
    return *list != nullptr ? 0 : 1;
}

// The category a play-by-category phrase names, or ANY_CATEGORY.
int32_t categoryOf(dvk_vcm_Session* vcms, const dvk_ucs2_Char* word)
{
    // The ids in kCategories are string table ids as well: the one whose string equals the word is
    // returned.
    for (int32_t category : kCategories)
        if (dvk_string_compareString(dvk_vcm_stringTable(vcms), category, word) == 0)
            return category;
    return ANY_CATEGORY;
}

// results stays NULL here, so the next completion of this command reads a fresh recogniser result
// instead of taking an index.
int askForTheName(dvk_vcm_Session* vcms, PlayMusicContext* ctx, int32_t category)
{
    ctx->asked = 1;
    return dvk_vcm_pushAndSave(vcms, dvk_gen_vcm_newPlaySayMusic(vcms, category));
}

int firstCompletion(dvk_vcm_Session* vcms, PlayMusicContext* ctx, dvk_nbest_List* nbest, dvk_msg_Message** message)
{
    // Comes before the look at nbest: with neither a playlist nor a song stored, the user is told
    // so whatever was said.
    if (dvk_play_getFirstPlaylist() == nullptr && dvk_play_getFirstSong() == nullptr)
        return dvk_vcm_push(vcms, dvk_gen_vcm_newNoMusicStored(vcms));
    if (nbest == nullptr || dvk_nbest_getCount(nbest) == 0) {
        // The listening variant needs feature 65 to be 1 and feature 63 not to be 1; other
        // combinations give the non-listening one.
        const bool nonListening = dvk_gen_vcm_featureOn(FEATURE_LISTENING_NO_MATCH) != 1 ||
                                  dvk_gen_vcm_featureOn(FEATURE_NON_LISTENING_NO_MATCH) == 1;
        return dvk_gen_vcm_replaceStack(vcms,
                                        nonListening ? dvk_gen_vcm_newNoMatchNonListening(vcms)
                                                     : dvk_gen_vcm_newNoMatchFound(vcms),
                                        false);
    }
    const dvk_ucs2_Char* category = dvk_nbest_getStr(nbest, 0, SLOT_CATEGORY);
    // The category path depends on the key count of the first entry being exactly 2; with another
    // count the entry goes through the candidate search below.
    if (category != nullptr && dvk_nbest_getKeyCount(nbest, 0) == 2) {
        dvk_nbest_chop(nbest, 1);
        return askForTheName(vcms, ctx, categoryOf(vcms, category));
    }
    dvk_array* list = nullptr;
    bool found = false, stale = false;
    // The entries share one list, so a later entry can merge into records of an earlier one. When
    // addEntry fails it has already freed the list, hence the plain return.
    for (int32_t entry = 0; entry < dvk_nbest_getCount(nbest); entry++)
        if (addEntry(nbest, entry, &list, &found, &stale) != 0)
            return 1;
    // stale matters just when nothing was found: one usable candidate is enough to go on, even if
    // other names have left the library.
    if (!found || list == nullptr || dvk_array_getCount(list) == 0) {
        destroyPlayResultList(&list);
        // What was said has left the library since the grammar was built:
        // nothing matches, as for a name not understood.
        if (stale)
            return dvk_vcm_push(vcms, dvk_gen_vcm_newNoMatchState(vcms));
        return askForTheName(vcms, ctx, ANY_CATEGORY);
    }
    // Must be set before the completion or the confirmation below: a non-NULL results is what
    // makes the next completion take its index as a choice. From here the context owns the list.
    ctx->results = list;
    // Confirm mode 1 takes the first candidate even when there are several. If that record is
    // shared by several artists, the user is still asked which one.
    if (dvk_array_getCount(list) == 1 || dvk_settings_getChoiceListMusicConfirmMode() == 1) {
        if (dvk_gen_vcm_playResultAt(list, 0)->alternateCount == 0)
            return dvk_vcm_completion(vcms, nullptr, 0, message);
        return askWhichArtist(vcms, ctx, 0);
    }
    ctx->asked = 1;
    return dvk_vcm_pushAndSave(vcms, constructConfirmVCM(vcms, ctx->results, 0));
}

int playMusicCmdCompletion(dvk_vcm_Session* vcms, dvk_nbest_List* nbest, int32_t index, dvk_msg_Message** message)
{
    PlayMusicContext* ctx = context(vcms);
    // The first completion builds the list, later ones choose from it. With results set, nbest is
    // not looked at.
    if (ctx->results == nullptr)
        return firstCompletion(vcms, ctx, nbest, message);
    // Keeps a bad index from reaching the list; the context is left unchanged.
    if (index < 0 || index >= dvk_array_getCount(ctx->results))
        return 1;
    const dvk_gen_vcm_PlayResult* record = dvk_gen_vcm_playResultAt(ctx->results, index);
    // Deleted, or moved by a deletion, while the user was choosing: not
    // found, like a name said that has left the library.
    const int held = dvk_gen_vcm_recordHeld(record);
    if (held < 0)
        return 1;
    if (held > 0)
        return dvk_vcm_push(vcms, dvk_gen_vcm_newNoMatchState(vcms));
    // A shared record leads to one more question. Its list then holds records without alternates,
    // so the next choice passes this test and plays.
    if (record->alternateCount > 0)
        return askWhichArtist(vcms, ctx, index);
    return play(vcms, ctx, record);
}

void playMusicCmdDestructor(dvk_vcm_Module* vcm, dvk_vcm_Module**)
{
    DVK_GEN_VCM_ASSERT(kUnit, vcm != DVK_NULL);
    auto* ctx = static_cast<PlayMusicContext*>(vcm->context);
    // dvk_gen_vcm_newPlayMusicCmd can leave a module with a NULL context when memory is short;
    // there is nothing to release then.
    if (ctx == nullptr)
        return;
    destroyPlayResultList(&ctx->results);
    dvk_mem_dealloc(&ctx);
    vcm->context = nullptr;
}

void* playMusicCmdCopy(void* from)
{
    const auto* ctx = static_cast<const PlayMusicContext*>(from);
    DVK_GEN_VCM_ASSERT(kUnit, ctx != DVK_NULL);
    auto* copy = static_cast<PlayMusicContext*>(dvk_mem_alloc(sizeof(PlayMusicContext)));
    if (copy == nullptr)
        return nullptr;
    *copy = {ctx->asked, nullptr};
    if (ctx->results != nullptr) {
        copy->results = dvk_gen_vcm_copyPlayResultList(ctx->results);
        // Half a copy is not handed out: without its list the context would look like a command
        // not yet begun. The return value counts on dvk_mem_dealloc leaving copy NULL.
        if (copy->results == nullptr)
            dvk_mem_dealloc(&copy);
    }
    return copy;
}

const dvk_gen_vcm_Descriptor playMusicCmd = {
    {"vcm_playMusicCmd", nullptr, nullptr, nullptr, nullptr, nullptr, dvk_gen_vcm_completeResult,
     playMusicCmdCompletion, playMusicCmdCopy, playMusicCmdDestructor},
    kUnit,
    nullptr,
    nullptr,
    {DVK_UI_EVENT_NONE, 0},
    nullptr,
};
const dvk_vcm_Vtable& playMusicCmdVtable = playMusicCmd.vtable;

const dvk_vcm_Etable playMusicCmdEtable[] = {
    {DVK_UI_EVENT_NONE, nullptr},
};

}  // namespace

dvk_vcm_Module* dvk_gen_vcm_newPlayMusicCmd(dvk_vcm_Session* vcms)
{
    DVK_GEN_VCM_ASSERT(kUnit, vcms != DVK_NULL);
    dvk_vcm_Module* vcm = dvk_vcm_newVCM(vcms, &playMusicCmdVtable, playMusicCmdEtable);
    if (vcm == nullptr)
        return nullptr;
    auto* ctx = static_cast<PlayMusicContext*>(dvk_mem_alloc(sizeof(PlayMusicContext)));
    // Stored before the test, so the module has a definite context, NULL included, if it has to be
    // destroyed.
    vcm->context = ctx;
    if (ctx == nullptr) {
        dvk_vcm_destroy(vcms, &vcm);
        return nullptr;
    }
    *ctx = {0, nullptr};
    return vcm;
}
