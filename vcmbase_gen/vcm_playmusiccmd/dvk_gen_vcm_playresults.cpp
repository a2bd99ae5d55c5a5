/*
 * Turns ids into library entries and keeps the candidate list of the play command. An id is a
 * place in the library counted from 1, so it can come to mean another item after a deletion; each
 * record therefore keeps the name it was made with, and a later check compares the two. Ids are
 * first filtered against what was said, then made into records, where albums or songs of the same
 * name are merged into one with alternates. Lists own their records, and the functions that build
 * them return NULL after freeing what they had.
 */
#include "vcmbase_gen/vcm_playmusiccmd/dvk_gen_vcm_playresults.h"

#include "core/utils/dvk_ucs2.h"
#include "sdk/common/dvk_mem.h"

namespace {

// Id 1 is the first song and id 3 is reached by two steps from it; 0, or an id past the end, gives
// NULL. Each lookup walks from the start, so its cost grows with the id.
dvk_play_SongIterator songIterator(uint32_t id)
{
    dvk_play_SongIterator it = id > 0 ? dvk_play_getFirstSong() : nullptr;
    for (uint32_t place = 1; it != nullptr && place < id; place++)
        it = dvk_play_getNextSong(it);
    return it;
}

dvk_play_PlaylistIterator playlistIterator(uint32_t id)
{
    dvk_play_PlaylistIterator it = id > 0 ? dvk_play_getFirstPlaylist() : nullptr;
    for (uint32_t place = 1; it != nullptr && place < id; place++)
        it = dvk_play_getNextPlaylist(it);
    return it;
}

// Blanks and ASCII punctuation part words: "Help!" is said "help".
bool separates(dvk_ucs2_Char c)
{
    // Characters from 0x80 up count as parts of words, so accented and non-Latin letters do not
    // split a name. The terminating 0 also counts as a separator here, which is why nextWord tests
    // for it separately.
    return c < 0x80 && !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

// Works on a two-character string of its own, because the library call changes its argument in
// place and texts here are read-only.
dvk_ucs2_Char lower(dvk_ucs2_Char c)
{
    dvk_ucs2_Char one[2] = {c, 0};
    dvk_ucs2_cvtToLowercase(one);
    return one[0];
}

// The start of the first word at or after s (its end when none).
const dvk_ucs2_Char* nextWord(const dvk_ucs2_Char* s)
{
    while (*s != 0 && separates(*s))
        s++;
    return s;
}

long wordLength(const dvk_ucs2_Char* w)
{
    long n = 0;
    while (w[n] != 0 && !separates(w[n]))
        n++;
    return n;
}

// Looks for a whole word, ignoring case. "help" is found in "Help!" because "!" ends the word
// after four letters; "hel" is not, because "p" follows.
bool hasWord(const dvk_ucs2_Char* text, const dvk_ucs2_Char* word, long length)
{
    for (const dvk_ucs2_Char* w = nextWord(text); *w != 0; w = nextWord(w + wordLength(w))) {
        long n = 0;
        while (n < length && w[n] != 0 && !separates(w[n]) && lower(w[n]) == lower(word[n]))
            n++;
        if (n == length && (w[n] == 0 || separates(w[n])))
            return true;
    }
    return false;
}

bool sameIds(const dvk_gen_vcm_PlayResult* a, const dvk_gen_vcm_PlayResult* b)
{
    return a->kind == b->kind && a->playlistId == b->playlistId && a->songId == b->songId;
}

// The text two records of one kind are merged on: album name or title.
const dvk_ucs2_Char* mergedOn(int32_t kind, const dvk_play_SongEntry* song)
{
    return kind == DVK_GEN_PLAY_ALBUM ? dvk_play_getSongAlbum(song) : dvk_play_getSongTitle(song);
}

// MERGE_NONE tells addResults to add the record, MERGE_DROPPED that an existing record already
// covers it, MERGE_FAILED that a song could not be read.
enum Merge { MERGE_NONE, MERGE_DROPPED, MERGE_FAILED };

// Whether the song already has a record of its album name or title (then
// it becomes one of that record's alternates when its artist is new there).
Merge mergeInto(dvk_array* list, const dvk_gen_vcm_PlayResult* added)
{
    // Playlists, artists and songs by a named artist are kept as separate records.
    if (added->kind != DVK_GEN_PLAY_ALBUM && added->kind != DVK_GEN_PLAY_SONG)
        return MERGE_NONE;
    dvk_play_SongEntry* song = dvk_gen_vcm_songOf(added->songId);
    if (song == nullptr)
        return MERGE_FAILED;
    Merge merge = MERGE_NONE;
    for (long i = 0; merge == MERGE_NONE && i < dvk_array_getCount(list); i++) {
        auto* record = static_cast<dvk_gen_vcm_PlayResult*>(dvk_array_getItem(list, i));
        if (record->kind != added->kind)
            continue;
        dvk_play_SongEntry* other = dvk_gen_vcm_songOf(record->songId);
        if (other == nullptr) {
            merge = MERGE_FAILED;
            break;
        }
        // Names are compared as stored, without lowercasing. If title T is listed by artist A, T
        // by B becomes an alternate of that record; another T by A or by B is dropped without
        // adding anything.
        if (dvk_ucs2_strcmp(mergedOn(added->kind, song), mergedOn(added->kind, other)) == 0) {
            merge = MERGE_DROPPED;
            bool newArtist = dvk_ucs2_strcmp(dvk_play_getSongArtist(song), dvk_play_getSongArtist(other)) != 0;
            for (int32_t a = 0; newArtist && a < record->alternateCount; a++) {
                dvk_play_SongEntry* alternate = dvk_gen_vcm_songOf(record->alternates[a]);
                if (alternate == nullptr)
                    merge = MERGE_FAILED;
                else
                    newArtist = dvk_ucs2_strcmp(dvk_play_getSongArtist(song), dvk_play_getSongArtist(alternate)) != 0;
                dvk_play_destroySongEntry(&alternate);
            }
            // Once the alternates are full, a further artist is dropped and the record stays as it
            // is.
            if (merge == MERGE_DROPPED && newArtist && record->alternateCount < DVK_GEN_PLAY_MAX_ALTERNATES)
                record->alternates[record->alternateCount++] = added->songId;
        }
        dvk_play_destroySongEntry(&other);
    }
    dvk_play_destroySongEntry(&song);
    return merge;
}

// The name of the item of kind at the place into name: 0, 1 when the
// library does not reach the place, -1 when memory is short.
int nameAt(int32_t kind, uint32_t id, dvk_ucs2_Char* name)
{
    const dvk_ucs2_Char* text = nullptr;
    dvk_play_PlaylistEntry* playlist = nullptr;
    dvk_play_SongEntry* song = nullptr;
    if (kind == DVK_GEN_PLAY_PLAYLIST) {
        dvk_play_PlaylistIterator it = playlistIterator(id);
        if (it == nullptr)
            return 1;
        playlist = dvk_play_getPlaylistEntry(it);
        text = playlist != nullptr ? dvk_play_getPlaylistName(playlist) : nullptr;
    } else {
        dvk_play_SongIterator it = songIterator(id);
        if (it == nullptr)
            return 1;
        song = dvk_play_getSongEntry(it);
        if (song != nullptr)
            text = kind == DVK_GEN_PLAY_ALBUM    ? dvk_play_getSongAlbum(song)
                   : kind == DVK_GEN_PLAY_ARTIST ? dvk_play_getSongArtist(song)
                                                 : dvk_play_getSongTitle(song);
    }
    if (text != nullptr) {
        // Cut to the buffer and ended explicitly. Records and later checks both get their names
        // here, so a long name is cut the same way on both sides and still compares equal.
        dvk_ucs2_strncpy(name, text, DVK_OEM_TEXT_LENGTH - 1);
        name[DVK_OEM_TEXT_LENGTH - 1] = 0;
    }
    dvk_play_destroyPlaylistEntry(&playlist);
    dvk_play_destroySongEntry(&song);
    return text != nullptr ? 0 : -1;
}

// The list stores pointers, so it gets a heap copy of the record, which destroyPlayResultList
// frees later.
bool addRecord(dvk_array* list, const dvk_gen_vcm_PlayResult& record)
{
    auto* copy = static_cast<dvk_gen_vcm_PlayResult*>(dvk_mem_alloc(sizeof(dvk_gen_vcm_PlayResult)));
    if (copy == nullptr)
        return false;
    *copy = record;
    if (dvk_array_addItem(list, copy) == nullptr) {
        dvk_mem_dealloc(&copy);
        return false;
    }
    return true;
}

}  // namespace

// The caller destroys the entry. NULL means either no such place or an unreadable entry; code that
// must tell these apart, such as removeInvalidSongs, uses the iterator itself.
dvk_play_SongEntry* dvk_gen_vcm_songOf(uint32_t id)
{
    dvk_play_SongIterator it = songIterator(id);
    return it != nullptr ? dvk_play_getSongEntry(it) : nullptr;
}

dvk_play_PlaylistEntry* dvk_gen_vcm_playlistOf(uint32_t id)
{
    dvk_play_PlaylistIterator it = playlistIterator(id);
    return it != nullptr ? dvk_play_getPlaylistEntry(it) : nullptr;
}

// Returns 0 when the record still names the same item, 1 when its place is gone or holds another
// name, and -1 when the name cannot be read.
int dvk_gen_vcm_recordHeld(const dvk_gen_vcm_PlayResult* record)
{
    dvk_ucs2_Char now[DVK_OEM_TEXT_LENGTH];
    if (record->kind == DVK_GEN_PLAY_PLAYLIST) {
        const int read = nameAt(record->kind, record->playlistId, now);
        return read != 0 ? read : dvk_ucs2_strcmp(now, record->name) != 0 ? 1 : 0;
    }
    // Step -1 stands for the record's own song and the rest for its alternates, so two alternates
    // mean three songs checked. They were merged on one name, so each is compared with
    // record->name, and one that has changed makes the whole record count as gone.
    for (int32_t a = -1; a < record->alternateCount; a++) {
        const int read = nameAt(record->kind, a < 0 ? record->songId : record->alternates[a], now);
        if (read != 0)
            return read;
        if (dvk_ucs2_strcmp(now, record->name) != 0)
            return 1;
    }
    return 0;
}

// The records are freed before the array that points to them. Callers count on *list being NULL
// afterwards.
void destroyPlayResultList(dvk_array** list)
{
    if (*list == nullptr)
        return;
    for (long i = 0; i < dvk_array_getCount(*list); i++) {
        auto* record = static_cast<dvk_gen_vcm_PlayResult*>(dvk_array_getItem(*list, i));
        dvk_mem_dealloc(&record);
    }
    dvk_array_destroy(list);
}

const dvk_gen_vcm_PlayResult* dvk_gen_vcm_playResultAt(dvk_array* list, long i)
{
    return static_cast<const dvk_gen_vcm_PlayResult*>(dvk_array_getItem(list, i));
}

// Takes over list, or starts one when it is NULL, and returns it; on failure the list is freed and
// NULL returned, so callers must replace their pointer with the result.
dvk_array* addResults(dvk_array* list, int32_t count, int32_t kind, const uint32_t* playlistIds,
                      const uint32_t* songIds)
{
    if (list == nullptr)
        list = dvk_array_create();
    if (list == nullptr)
        return nullptr;
    int32_t added = 0;
    // One call adds at most two new records. With ids 4, 4, 7 and 9 of different names, 4 is
    // added, the second 4 is known, 7 is added, and 9 is not looked at, even for merging.
    for (int32_t i = 0; i < count && added < 2 && dvk_array_getCount(list) < DVK_GEN_PLAY_MAX_RESULTS; i++) {
        dvk_gen_vcm_PlayResult record = {kind, 0, 0, {0, 0, 0}, 0, {0}};
        if (kind == DVK_GEN_PLAY_PLAYLIST)
            record.playlistId = playlistIds != nullptr ? playlistIds[i] : 0;
        else
            record.songId = songIds != nullptr ? songIds[i] : 0;
        bool known = false;
        for (long r = 0; !known && r < dvk_array_getCount(list); r++)
            known = sameIds(dvk_gen_vcm_playResultAt(list, r), &record);
        if (known)
            continue;
        // The name is needed first, both for the record and for the later check that it is still
        // held. A place the library does not reach also counts as a failure here.
        const Merge merge = nameAt(kind, kind == DVK_GEN_PLAY_PLAYLIST ? record.playlistId : record.songId,
                                   record.name) != 0
                                ? MERGE_FAILED
                                : mergeInto(list, &record);
        if (merge == MERGE_FAILED || (merge == MERGE_NONE && !addRecord(list, record))) {
            destroyPlayResultList(&list);
            return nullptr;
        }
        if (merge == MERGE_NONE)
            added++;
    }
    return list;
}

// A record with two alternates becomes three records, its own song first. They have no alternates
// themselves, so choosing one leads to playing it and not to the same question again.
dvk_array* createAlternateArtistResultList(const dvk_gen_vcm_PlayResult* record)
{
    dvk_array* list = dvk_array_create();
    for (int32_t i = -1; list != nullptr && i < record->alternateCount; i++) {
        dvk_gen_vcm_PlayResult one = {record->kind, 0, i < 0 ? record->songId : record->alternates[i],
                                      {0, 0, 0}, 0, {0}};
        // The shared name goes along, because dvk_gen_vcm_recordHeld compares it when the user has
        // chosen.
        dvk_ucs2_strcpy(one.name, record->name);
        if (!addRecord(list, one))
            destroyPlayResultList(&list);
    }
    return list;
}

// Records hold their name and alternates inside themselves, so copying the struct is enough and
// the lists share nothing.
dvk_array* dvk_gen_vcm_copyPlayResultList(dvk_array* list)
{
    dvk_array* copy = dvk_array_create();
    for (long i = 0; copy != nullptr && i < dvk_array_getCount(list); i++)
        if (!addRecord(copy, *dvk_gen_vcm_playResultAt(list, i)))
            destroyPlayResultList(&copy);
    return copy;
}

// Keeps the ids whose field fits what was said, moved to the front in their order. kept is never
// ahead of i, so an id is read before its place is overwritten. On a return of 1 *count is not
// updated and the ids must not be used.
int removeInvalidSongs(uint32_t* ids, int32_t* count, const dvk_ucs2_Char* (*field)(const dvk_play_SongEntry*),
                       const dvk_ucs2_Char* said, bool* stale)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < *count; i++) {
        dvk_play_SongIterator it = songIterator(ids[i]);
        // The place lies past the end of the library: the item is gone, which is noted but is not
        // a failure.
        if (it == nullptr) {
            *stale = true;
            continue;
        }
        dvk_play_SongEntry* song = dvk_play_getSongEntry(it);
        if (song == nullptr)
            return 1;
        // An empty field the grammar cannot have heard a name from: stale
        // when a name was said, else merely nothing to play.
        const dvk_ucs2_Char* text = field(song);
        if (!dvk_gen_vcm_namesItem(text, said))
            *stale = true;
        else if (text[0] != 0)
            ids[kept++] = ids[i];
        dvk_play_destroySongEntry(&song);
    }
    *count = kept;
    return 0;
}

int removeInvalidPlaylists(uint32_t* ids, int32_t* count, const dvk_ucs2_Char* said, bool* stale)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < *count; i++) {
        dvk_play_PlaylistIterator it = playlistIterator(ids[i]);
        if (it == nullptr) {
            *stale = true;
            continue;
        }
        dvk_play_PlaylistEntry* playlist = dvk_play_getPlaylistEntry(it);
        if (playlist == nullptr)
            return 1;
        const dvk_ucs2_Char* name = dvk_play_getPlaylistName(playlist);
        // As for songs: a name that does not fit sets *stale, and an empty one is skipped.
        if (!dvk_gen_vcm_namesItem(name, said))
            *stale = true;
        else if (name[0] != 0)
            ids[kept++] = ids[i];
        dvk_play_destroyPlaylistEntry(&playlist);
    }
    *count = kept;
    return 0;
}

// True when the words said all occur in the name, in whatever order and with other words between.
// "help" fits "Help! Live", but "help me" does not, as "me" is missing. With nothing said, or no
// words in it, there is nothing to contradict and the name fits.
bool dvk_gen_vcm_namesItem(const dvk_ucs2_Char* name, const dvk_ucs2_Char* said)
{
    if (said == nullptr)
        return true;
    for (const dvk_ucs2_Char* w = nextWord(said); *w != 0; w = nextWord(w + wordLength(w)))
        if (!hasWord(name, w, wordLength(w)))
            return false;
    return true;
}
