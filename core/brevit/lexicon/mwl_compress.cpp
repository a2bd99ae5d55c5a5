/*
 * Implements the word-list operations over a compressed, read-only static store joined with a
 * dynamic list of added words. Ids below the static word count belong to the store, and other ids
 * are passed to MWLDynamic. Surface lookups encode the text, find the block where its key could
 * begin, and walk the ascending keys until one is too great; then the dynamic list fills the room
 * left. Operations that need both parts for pronunciations or changes go through an MWLShared view
 * made for each call. Callers reach nearly all of it through the operation table at the end.
 */
#include "core/brevit/lexicon/mwl_compress.h"
#include "core/brevit/lexicon/mwl_code.h"
#include "core/brevit/lexicon/mwl_compress_record.h"
#include "core/brevit/lexicon/mwl_shared.h"
#include "core/brevit/lexicon/mwl_util.h"
#include "core/brevit/runtime/brevit_global_parameters.h"
#include "core/brevit/runtime/brevit_param_words.h"
#include "core/brevit/runtime/dvk_crc.h"
#include "core/brevit/runtime/dvk_mem.h"
#include "core/brevit/runtime/dvk_str.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The cast holds as long as the handle is the start of an MWLCompress, so a handle made by another
// kind of list must not come here.
const MWLCompress* of(const MWL* l) { return reinterpret_cast<const MWLCompress*>(l); }
MWLCompress* of(MWL* l) { return reinterpret_cast<MWLCompress*>(l); }

// Static ids run from 0 to wordCount - 1, and the unsigned comparison sends everything above them
// to the dynamic list.
bool isStatic(const MWLCompress* l, uint32_t id) { return id < static_cast<uint32_t>(l->s->wordCount); }

int32_t encodingForLookup(int32_t e) { return MWLShared_EncodingForLookup(e); }

// Text to the list's bytes, without terminator; false when a character has
// no form there.
bool encode(std::vector<uint8_t>& out, const uint16_t* text, int32_t lower, int32_t encoding,
            const DVKSCSU* state, int32_t* prefix = nullptr)
{
    const bool ok = MWLShared_Encode(out, text, lower, encoding, state, prefix);
    // Cutting at the terminator makes size() the byte count. The comparisons below work on whole
    // vectors, so a leftover 0 would make equal keys differ.
    out.resize(std::strlen(reinterpret_cast<const char*>(out.data())));
    return ok;
}

bool beginsWith(const std::vector<uint8_t>& word, const std::vector<uint8_t>& key)
{
    // The size test comes first because std::equal reads as many bytes from word as key has.
    return word.size() >= key.size() && std::equal(key.begin(), key.end(), word.begin());
}

// A key hit checked for case: code 16 words by their exact spelling, a
// code-16 text by nothing else, otherwise the codes share a bit.
bool caseMatches(const MWLCompressRecord& r, int32_t textCode, const std::vector<uint8_t>& exact)
{
    // Stricter than MWLCode_MatchesSpelling, which compares a code 16 text with the restored key.
    // Here a text coded 10, such as "Paris", matches records coded 2, 8 or 10, and a code 16 text
    // matches code 16 records alone.
    if (r.code == kMWLCodeExact)
        return r.exact == exact;
    if (textCode == kMWLCodeExact)
        return false;
    return (r.code & textCode) != 0;
}

// Scans on from the walk for the next record whose key equals the key
// (prefix mode: begins with it); false once a greater key or the end of the
// words ends the scan.
bool MWLCompress_ScanForKey(MWLCompressWalk* w, const std::vector<uint8_t>& key, bool prefix,
                            MWLCompressRecord* r, uint32_t* id)
{
    // Records are passed on their keys; only a hit is decoded whole.
    while (MWLCompress_NextKey(w, r, id)) {
        // A hit whose tail cannot be decoded also ends the scan with false, so callers never see a
        // half-filled record as a match.
        if (prefix ? beginsWith(r->key, key) : r->key == key)
            return MWLCompress_DecodeTail(w, r);
        // Relies on the records being stored in ascending byte order. Looking for "car" among
        // "car", "card", "cat", the whole-word scan stops at "card", while the prefix scan takes
        // "card" as well and stops at "cat".
        if (!(r->key < key))
            return false;
    }
    return false;
}

// Calls hit for every record of the key until it answers false; the walk
// starts at the key's candidate block.
template <typename Hit>
void forEachKeyRecord(const MWLCompressStatic* s, const std::vector<uint8_t>& key, bool prefix, Hit hit)
{
    if (s->wordCount == 0)
        return;
    // A key with a byte below 32 is answered as not found, without a walk.
    for (uint8_t b : key)
        if (b < 32)
            return;
    MWLCompressWalk w;
    MWLCompressRecord r;
    uint32_t id = 0;
    MWLCompress_StartWalk(s, MWLCompress_FindBlock(s, key.data(), static_cast<int32_t>(key.size())), &w);
    // The body is empty because the condition does the work: the scan must succeed and fill r
    // before hit looks at it.
    while (MWLCompress_ScanForKey(&w, key, prefix, &r, &id) && hit(id, r)) {
    }
}

void deleteList(MWL* list)
{
    MWLCompress* l = of(list);
    // The static store is freed just when it is marked as owned, since it may be memory that
    // belongs to someone else. The dynamic part and the list itself are freed in any case, the
    // list last because its pointers are read before.
    if (l->s != nullptr && l->s->owner)
        MWLCompress_DeleteStatic(l->s);
    if (l->dynamic != nullptr)
        MWLDynamic_Delete(l->dynamic);
    DVKMem_Free(l);
}

int32_t getEncoding(const MWL* l) { return of(l)->s->surfaceEncoding; }
const char* getLanguage(const MWL* l) { return of(l)->s->language; }
int32_t getTokenizeType(const MWL* l) { return of(l)->s->tokenizeType; }

uint32_t getId(const MWL* list, const uint16_t* surface, const uint16_t* spoken, int32_t staticOnly)
{
    const MWLCompress* l = of(list);
    const MWLCompressStatic* s = l->s;
    std::vector<uint8_t> key, exact, said;
    uint32_t found = kMWLNoWord;
    // Three forms are needed: the folded key finds the records, the exact bytes settle code 16
    // spellings, and the spoken bytes tell apart records with the same surface. If one of them
    // cannot be encoded, no static word can match and the dynamic list is asked.
    if (s->wordCount > 0 && encode(key, surface, s->nonCJK, s->surfaceEncoding, &l->surfaceState) &&
        encode(exact, surface, 0, s->surfaceEncoding, &l->surfaceState) &&
        encode(said, spoken, 0, s->spokenEncoding, &s->spokenState)) {
        // Lists that are not nonCJK are not folded, so their texts get the caseless code instead
        // of a computed one.
        const int32_t textCode = s->nonCJK ? MWLCode_GetCode(surface) : kMWLCodeCaseless;
        forEachKeyRecord(s, key, false, [&](uint32_t id, const MWLCompressRecord& r) {
            if (caseMatches(r, textCode, exact) && r.spoken == said) {
                found = id;
                return false;
            }
            return true;
        });
    }
    // A static word wins over a dynamic one with the same forms, so the dynamic list is searched
    // last.
    if (found != kMWLNoWord || staticOnly)
        return found;
    return MWLDynamic_GetId(l->dynamic, surface, spoken);
}

int32_t getIdsFromSpoken(const MWL* list, const uint16_t* spoken, uint32_t* ids, int32_t capacity,
                         int32_t countAll)
{
    const MWLCompress* l = of(list);
    const MWLCompressStatic* s = l->s;
    if (capacity == 0 && countAll == 0)
        return 0;
    std::vector<uint8_t> said;
    // A spoken form that the static encoding cannot hold cannot be in the store, but a dynamic
    // word may still have it.
    if (!encode(said, spoken, 0, s->spokenEncoding, &s->spokenState))
        return MWLDynamic_GetIdsFromSpoken(l->dynamic, spoken, ids, capacity, countAll);
    int32_t count = 0;
    // Counts beyond capacity but writes within it, so with countAll the result may be greater than
    // the number of ids filled in.
    auto take = [&](uint32_t id) {
        if (count < capacity)
            ids[count] = id;
        ++count;
    };
    MWLCompressRecord r;
    if (s->spokenIndex != nullptr) {
        // The index holds word ids ordered by spoken form, so each probe has to decode a word to
        // learn its form.
        auto spokenOf = [&](int32_t k) {
            MWLCompress_LocateWord(s, s->spokenIndex[k], &r);
            return r.spoken;
        };
        int32_t low = 0, high = s->spokenIndexLength;
        // Finds the first entry not below said. With forms a, b, b, c and said b: mid 2 sets high
        // to 2, mid 1 sets it to 1, mid 0 sets low to 1. The loop after it then takes entries 1
        // and 2 and stops at c.
        while (low < high) {
            const int32_t mid = (low + high) / 2;
            if (spokenOf(mid) < said)
                low = mid + 1;
            else
                high = mid;
        }
        for (int32_t k = low; k < s->spokenIndexLength && spokenOf(k) == said && (countAll || count < capacity); ++k)
            take(s->spokenIndex[k]);
    } else {
        MWLCompressWalk w;
        // Without an index the spoken forms lie in the order of the surface keys, so nothing but a
        // walk over all words finds them.
        MWLCompress_StartWalk(s, 0, &w);
        uint32_t id = 0;
        while ((countAll || count < capacity) && MWLCompress_Next(&w, &r, &id))
            if (r.spoken == said)
                take(id);
    }
    if (count < capacity || countAll) {
        // With countAll, count may have passed capacity, so both the room and the offset are
        // clamped: capacity 4 and count 6 give room 0 at ids + 4, and the dynamic matches are
        // merely counted.
        const int32_t room = capacity - count > 0 ? capacity - count : 0;
        count += MWLDynamic_GetIdsFromSpoken(l->dynamic, spoken, ids + (count < capacity ? count : capacity),
                                             room, countAll);
    }
    return count;
}

uint32_t getNextDynamicId(const MWL* l, uint32_t* cursor) { return MWLDynamic_GetNextDynamicId(of(l)->dynamic, cursor); }
int32_t getMaxSurface(const MWL* l) { return of(l)->maxSurface; }
int32_t getMaxSpoken(const MWL* l) { return of(l)->maxSpoken; }

// The surface form restored as the plain store does.
void restoreSurface(const MWLCompress* l, const MWLCompressRecord& r, uint16_t* surface)
{
    const std::vector<uint8_t>& text = r.code == kMWLCodeExact ? r.exact : r.key;
    // The exact spelling already has its capitals, and Caser would treat code 16 as a capital for
    // each word, so it is copied with code 1. The caller's buffer needs one unit per stored byte
    // and one for the terminator.
    const int32_t restore = (r.code == kMWLCodeExact || r.code == kMWLCodeCaseless) ? kMWLCodeNoUpper : r.code;
    MWLCode_RestoreSpelling(surface, text.data(), static_cast<int32_t>(text.size()), restore,
                            l->s->surfaceEncoding, &l->surfaceState);
}

void restoreSpoken(const MWLCompress* l, const MWLCompressRecord& r, uint16_t* spoken)
{
    // Spoken forms are encoded without folding, so code 1 returns them as stored.
    MWLCode_RestoreSpelling(spoken, r.spoken.data(), static_cast<int32_t>(r.spoken.size()), kMWLCodeNoUpper,
                            l->s->spokenEncoding, &l->s->spokenState);
}

int32_t getForms(const MWL* list, uint32_t id, uint16_t* surface, uint16_t* spoken)
{
    const MWLCompress* l = of(list);
    // The dynamic list does its own restoring. For both kinds of word a null buffer stands for a
    // form that is not wanted.
    if (!isStatic(l, id))
        return MWLDynamic_GetSurfaceAndSpokenForms(l->dynamic, id, surface, nullptr, spoken);
    MWLCompressRecord r;
    if (!MWLCompress_LocateWord(l->s, id, &r))
        return 0;
    if (surface != nullptr)
        restoreSurface(l, r, surface);
    if (spoken != nullptr)
        restoreSpoken(l, r, spoken);
    return 1;
}

void getOrthographies(const MWL* l, const uint32_t* ids, int32_t count, uint16_t* const* surfaces,
                      uint16_t* const* spokens)
{
    // Results are not reported: the buffers of a static id that cannot be located stay as the
    // caller left them, so they should be initialised beforehand.
    for (int32_t k = 0; k < count; ++k)
        getForms(l, ids[k], surfaces[k], spokens != nullptr ? spokens[k] : nullptr);
}

int32_t MWLCompress_FindMatches(const MWLCompress* l, int32_t caseFlag, int32_t exactLength, const uint16_t* text,
                    uint32_t* ids, int32_t capacity, int32_t stop, int32_t staticOnly)
{
    const MWLCompressStatic* s = l->s;
    std::vector<uint8_t> key, exact;
    // A text the list's encoding cannot hold rules out the static words alone, so the dynamic list
    // is still searched unless the caller wants static words.
    if (!encode(key, text, s->nonCJK, s->surfaceEncoding, &l->surfaceState) ||
        !encode(exact, text, 0, s->surfaceEncoding, &l->surfaceState)) {
        if (staticOnly)
            return 0;
        return MWLDynamic_GetMatches(l->dynamic, text, caseFlag ? MWLCode_GetCode(text) : 0, ids, capacity, stop);
    }
    // A caseless list has no capitals to compare, so the flag is dropped here and for the dynamic
    // search below too.
    if (!s->nonCJK)
        caseFlag = 0;
    const int32_t textCode = s->nonCJK ? MWLCode_GetCode(text) : kMWLCodeCaseless;
    int32_t count = 0;
    bool full = false;
    // Keys ascend, so a whole-word match is the key's own records, ended by
    // the first longer key.
    forEachKeyRecord(s, key, exactLength == 0, [&](uint32_t id, const MWLCompressRecord& r) {
        if (caseFlag) {
            // The plain store's rule, over the rebuilt key and exact spelling.
            std::vector<uint8_t> word = r.key, spelled = r.exact;
            // Record strings carry no terminator, but the spelling test reads up to one, so copies
            // are extended. The record itself must stay as it is while the walk goes on.
            word.push_back(0);
            spelled.push_back(0);
            if (!MWLCode_MatchesSpelling(text, textCode, word.data(), r.code,
                                         r.code == kMWLCodeExact ? spelled.data() : nullptr,
                                         encodingForLookup(s->surfaceEncoding), &l->surfaceState))
                return true;
        }
        if (count < capacity)
            ids[count] = id;
        ++count;
        // With stop set the walk ends once the buffer is full. Without it the count runs on past
        // capacity, which is how getNumMatches counts with no buffer at all.
        if (stop && count >= capacity) {
            full = true;
            return false;
        }
        return true;
    });
    // The second test also covers a capacity of 0 with no static hit, where full was never set but
    // there is still no room.
    if (!staticOnly && !full && !(stop && count >= capacity)) {
        const int32_t room = capacity - count > 0 ? capacity - count : 0;
        // No offset is formed from a null ids, the case when matches are merely counted.
        count += MWLDynamic_GetMatches(l->dynamic, text, caseFlag ? textCode : 0,
                                       ids != nullptr ? ids + (count < capacity ? count : capacity) : nullptr,
                                       room, stop);
    }
    return count;
}

int32_t getNumMatches(const MWL* l, int32_t caseFlag, int32_t exact, const uint16_t* text)
{
    // Capacity 0 with stop off makes the search count static and dynamic matches without writing
    // an id.
    return MWLCompress_FindMatches(of(l), caseFlag, exact, text, nullptr, 0, 0, 0);
}

int32_t getMatches(const MWL* l, int32_t caseFlag, int32_t exact, const uint16_t* text, uint32_t* ids,
                   int32_t capacity, int32_t staticOnly)
{
    return MWLCompress_FindMatches(of(l), caseFlag, exact, text, ids, capacity, 1, staticOnly);
}

// Words that begin the text and are at least minLength characters long:
// only the text's own prefixes can match, and keys ascend, so the walk
// starts in the block of the shortest one and, when a key parts from the
// text before the end of the prefix it is at, moves on to the block of the
// next longer prefix instead of decoding every key between them. The first
// key greater than the text's prefix of its own length ends the scan.
int32_t getMatchesAtStart(const MWL* list, int32_t caseFlag, int32_t minLength, const uint16_t* text,
                          uint32_t* ids, int32_t capacity, int32_t staticOnly)
{
    const MWLCompress* l = of(list);
    const MWLCompressStatic* s = l->s;
    std::vector<uint8_t> key, exact;
    // Goes in as characters and comes out as bytes of the encoded key, the unit in which keys are
    // measured below.
    int32_t prefixBytes = minLength;
    if (!encode(key, text, s->nonCJK, s->surfaceEncoding, &l->surfaceState, &prefixBytes) ||
        !encode(exact, text, 0, s->surfaceEncoding, &l->surfaceState))
        return MWLDynamic_GetMatchesAtStart(l->dynamic, text, minLength, ids, capacity);
    const int32_t textCode = s->nonCJK ? MWLCode_GetCode(text) : kMWLCodeCaseless;
    const int32_t keyBytes = static_cast<int32_t>(key.size());
    int32_t count = 0;
    // No key longer than the text begins it.
    if (s->wordCount > 0 && count < capacity && prefixBytes <= keyBytes) {
        MWLCompressWalk w;
        // Traced for the text "cards" with a minimum of 2 and the keys ca, cab, car, card, cat:
        // "ca" matches, "cab" falls below at byte 2 and moves the search on to "car", then "car"
        // and "card" match, and "cat" lies above the text and ends the scan.
        MWLCompress_StartWalk(s, MWLCompress_FindBlock(s, key.data(), prefixBytes), &w);
        MWLCompressRecord r;
        uint32_t id = 0;
        int32_t sought = prefixBytes;   // the prefix the walk's block was found for
        // Key, spelling code and exact spelling are all a match needs.
        while (count < capacity && MWLCompress_NextKey(&w, &r, &id)) {
            const int32_t n = static_cast<int32_t>(r.key.size());
            int32_t i = 0;
            while (i < n && i < keyBytes && r.key[static_cast<size_t>(i)] == key[static_cast<size_t>(i)])
                ++i;
            // The key either goes on past the end of the text or is greater at its first different
            // byte. Later keys are greater still, so none of them can begin the text.
            if (i < n && (i >= keyBytes || r.key[static_cast<size_t>(i)] > key[static_cast<size_t>(i)]))
                break;
            if (i < n) {
                // Below the text from byte i on: the next match is at least
                // the text's first i + 1 bytes.
                const int32_t next = std::max(i + 1, prefixBytes);
                if (next > sought) {
                    sought = next;
                    const int32_t block = MWLCompress_FindBlock(s, key.data(), next);
                    // The walk may jump forward but never restarts in its own block or an earlier
                    // one; that would read records again and could return the same id twice.
                    if (block > w.block)
                        MWLCompress_StartWalk(s, block, &w);
                }
                continue;
            }
            // The block may begin with keys shorter than the minimum; they begin the text but are
            // too short to report.
            if (n < prefixBytes)
                continue;
            if (!caseFlag || !s->nonCJK ||
                MWLShared_MatchesAtStart(r.code, r.exact.data(), r.exact.size(), static_cast<size_t>(n), textCode,
                                         exact, s->surfaceEncoding))
                ids[count++] = id;
        }
    }
    if (!staticOnly && count < capacity)
        count += MWLDynamic_GetMatchesAtStart(l->dynamic, text, minLength, ids + count, capacity - count);
    return count;
}

// Per-word values: stored plus base, else base plus default.
int32_t value(const MWLCompress* l, uint32_t id, int32_t which)
{
    const MWLCompressStatic* s = l->s;
    // The index which ties together this table, the record's raw values and the switch below, so a
    // new value has to be added to all of them in the same position.
    static const int32_t kBits[5] = {kMWLCompressUnigram, kMWLCompressClass, kMWLCompressAttributes,
                                     kMWLCompressAffix, kMWLCompressSemantic};
    MWLCompressRecord r;
    if (!MWLCompress_LocateWord(s, id, &r))
        return -1;
    const bool present = (r.flags & kBits[which]) != 0;
    const uint32_t stored = r.raw[which];
    switch (which) {
    case 0:
        // The sum is cut to 16 bits, so it wraps: a base of 65000 and a stored 1000 give 464. The
        // default is relative to the base too, as a stored value is.
        return static_cast<uint16_t>(static_cast<uint32_t>(s->unigramBase) +
                                     (present ? stored : static_cast<uint32_t>(s->unigramDefault)));
    case 1:
        return static_cast<uint16_t>(static_cast<uint32_t>(s->classBase) +
                                     (present ? stored : static_cast<uint32_t>(s->classDefault)));
    case 2:
        // Attributes have no base; -1 tells a word without them from one whose stored value is 0.
        return present ? static_cast<int32_t>(stored) : -1;
    case 3:
        // An absent affix counts as 0 on top of the base, and an absent semantic id below does the
        // same; neither has a default of its own.
        return static_cast<int32_t>(static_cast<uint32_t>(s->affixBase) + (present ? stored : 0));
    default:
        return static_cast<int32_t>(static_cast<uint32_t>(s->semanticBase) + (present ? stored : 0));
    }
}

// Dynamic words have none of these per-word values here, so each getter answers with a fixed value
// for them.
int32_t getUnigramScore(const MWL* l, uint32_t id) { return isStatic(of(l), id) ? value(of(l), id, 0) : 32767; }
int32_t getClassId(const MWL* l, uint32_t id) { return isStatic(of(l), id) ? value(of(l), id, 1) : 65535; }
int32_t getAttributes(const MWL* l, uint32_t id) { return isStatic(of(l), id) ? value(of(l), id, 2) : -1; }

int32_t getAffixId(const MWL* l, uint32_t id)
{
    // With a width of 0 the list stores no affix ids at all, and -1 is returned rather than the
    // bare base.
    return isStatic(of(l), id) && of(l)->s->affixWidth > 0 ? value(of(l), id, 3) : -1;
}

int32_t getSemanticId(const MWL* l, uint32_t id)
{
    return isStatic(of(l), id) && of(l)->s->semanticWidth > 0 ? value(of(l), id, 4) : -1;
}

int32_t getWordTypeFlags(const MWL* list, uint32_t id)
{
    const MWLCompress* l = of(list);
    return isStatic(l, id) ? 0 : MWLDynamic_GetWordTypeFlags(l->dynamic, id);
}

int32_t getFreeRecog(MWL* l) { return MWLDynamic_GetFreeRecogPhonemeId(of(l)->dynamic); }
int32_t getMaxMaster(const MWL* l) { return of(l)->maxMaster; }
int32_t getMaxRecog(const MWL* l) { return of(l)->maxRecog; }
int32_t getMaxProns(const MWL* l) { return MWLDynamic_GetMaxNumPronunciations(of(l)->dynamic); }

// Word 707: a stored part-of-speech id as the callers' combined form.
int32_t mappedPos(const MWLCompress* l, int32_t v)
{
    if (v < 0 || BrevitParam_Word(kBrevitParamPosIdMapping) == 0)
        return v;
    // The part above the low byte is scaled by the number of phoneme ids: with a highest phoneme
    // of 99, 0x0203 becomes 2 * 100 + 3 = 203. The product is formed in 64 bits, and negative ids
    // have already been returned unchanged.
    const int64_t mapped = static_cast<int64_t>(v >> 8) * (l->s->maxMasterPhoneme + 1) + (v & 0xFF);
    return static_cast<int32_t>(mapped);
}

} // namespace

// A static word's prons into buffers (each slot 21 + 1 long): the count,
// with capacity 0 the count without writing. posIds may be null.
int32_t MWLCompress_GetStaticMasterPronunciations(const MWLCompress* l, uint32_t id, int32_t capacity,
                                                  uint16_t* const* prons, int32_t* posIds)
{
    const MWLCompressStatic* s = l->s;
    MWLCompressRecord r;
    if (!MWLCompress_LocateWord(s, id, &r))
        return 0;
    // Both are needed: a list that has a marker phoneme and a word with a place for it.
    const bool marker = s->marker != 0xFFFF && r.markerPosition != kMWLNoMarker;
    if (r.flags & kMWLCompressProns) {
        for (int32_t k = 0; k < r.stored && k < capacity; ++k) {
            const MWLCompressPron& p = r.prons[static_cast<size_t>(k)];
            std::copy(p.phonemes.begin(), p.phonemes.end(), prons[k]);
            // The end is written before the marker goes in, because the insertion is given no
            // length and has to find the end itself. The buffer needs room for that one extra
            // phoneme.
            prons[k][p.phonemes.size()] = kMWLPronEnd;
            if (posIds != nullptr)
                posIds[k] = mappedPos(l, p.posId);
            if (marker)
                MWLUtil_InsertMarkerPhoneme(prons[k], r.markerPosition, s->marker);
        }
        // The full stored count is returned even when capacity was smaller, so callers must clamp
        // it before they read the buffers.
        return r.stored;
    }
    // A word without stored pronunciations is counted as having one, without running the
    // generator. The later call may still return 0 if nothing can be generated.
    if (capacity == 0)
        return 1;
    if (posIds != nullptr)
        posIds[0] = mappedPos(l, r.prons[0].posId);
    // Ends the buffer first, so the caller finds an empty pronunciation there if no generator is
    // set or the room is too small.
    prons[0][0] = kMWLPronEnd;
    if (l->generator == nullptr)
        return 0;
    // The spoken form when there is one, else the restored surface form.
    std::vector<uint16_t> text(r.key.size() + r.exact.size() + r.spoken.size() + 2, 0);
    if (r.flags & kMWLCompressSpoken)
        restoreSpoken(l, r, text.data());
    else
        restoreSurface(l, r, text.data());
    // One place is held back for the marker inserted afterwards: a longest pronunciation of 21
    // gives room for 22 units with the end, or 21 when a marker follows.
    const int32_t room = l->maxMaster + 1 - (marker ? 1 : 0);
    int32_t score = 0, needed = 0;
    int32_t c = room > 1 ? PG_TextToMasterPron(l->generator, text.data(), s->language[0] == 'z' ? 1 : 0, prons[0],
                                               room, &score, 1, &needed)
                         : 0;
    // One buffer was passed, so no more than one pronunciation is reported.
    if (c > 1)
        c = 1;
    if (c == 1 && marker)
        MWLUtil_InsertMarkerPhoneme(prons[0], r.markerPosition, s->marker);
    return c;
}

namespace {

int32_t getMasterProns(const MWL* list, uint32_t id, int32_t capacity, uint16_t* const* prons, int32_t* posIds)
{
    const MWLCompress* l = of(list);
    int32_t count = 0;
    if (isStatic(l, id))
        count = MWLCompress_GetStaticMasterPronunciations(l, id, capacity, prons, posIds);
    // The static count may exceed capacity, so the dynamic pronunciations are placed after those
    // really written: capacity 4 with 1 static one leaves room for 3.
    const int32_t written = count < capacity ? count : capacity;
    const int32_t room = capacity - written;
    int32_t added = 0;
    // A static word may have added pronunciations too. They are asked for while room is left, so a
    // static word's count leaves them out when its buffers are full or capacity is 0; a dynamic
    // word is asked in any case.
    if (room > 0 || !isStatic(l, id))
        added = MWLDynamic_GetMasterPronunciations(l->dynamic, id, prons + written, room, l->maxMaster + 1);
    // The dynamic call fills no part-of-speech ids, so its slots are marked as having none, up to
    // the end of the buffer.
    if (posIds != nullptr)
        for (int32_t k = written; k < written + added && k < capacity; ++k)
            posIds[k] = -1;
    return count + added;
}

int32_t MWLCompress_GetTTSPosIds(const MWL* list, uint32_t id, int32_t capacity, int32_t* posIds, int32_t* pronIndices,
                     int32_t* count)
{
    const MWLCompress* l = of(list);
    int32_t n = 0, total = 0;
    if (isStatic(l, id)) {
        MWLCompressRecord r;
        if (MWLCompress_LocateWord(l->s, id, &r)) {
            const bool generated = !(r.flags & kMWLCompressProns);
            for (int32_t k = 0; k < static_cast<int32_t>(r.prons.size()); ++k) {
                const MWLCompressPron& p = r.prons[static_cast<size_t>(k)];
                // Entries not meant for synthesis are passed over. For a word without stored
                // pronunciations the entry counts only if the list stores part-of-speech ids at
                // all.
                if (generated ? (l->s->posWidth == 0 || !p.synthesis) : !p.synthesis)
                    continue;
                if (n < capacity) {
                    posIds[n] = mappedPos(l, p.posId);
                    // Stores the pronunciation's own index, not its place in the output, so that
                    // it can be given to MWLCompress_GetPosIdForPron even after entries were
                    // passed over.
                    pronIndices[n] = k;
                    ++n;
                }
                ++total;
            }
        }
    } else {
        // A dynamic word has no part-of-speech id, so one pronunciation is fetched into a scratch
        // buffer just to learn whether there is any. With capacity 0 this is not tried and the
        // total stays 0.
        std::vector<uint16_t> one(static_cast<size_t>(l->maxMaster + 2));
        uint16_t* p = one.data();
        if (capacity > 0 && MWLDynamic_GetMasterPronunciations(l->dynamic, id, &p, 1, l->maxMaster + 1) > 0) {
            posIds[0] = -1;
            pronIndices[0] = 0;
            n = total = 1;
        }
    }
    *count = total;
    return n;
}

void MWLCompress_GetPosIdForPron(const MWL* list, uint32_t id, int32_t index, int32_t* pos)
{
    const MWLCompress* l = of(list);
    *pos = -1;
    MWLCompressRecord r;
    if (index < 0 || !isStatic(l, id) || !MWLCompress_LocateWord(l->s, id, &r))
        return;
    // A word with a generated pronunciation has a usable id when the list stores such ids; in the
    // other cases -1 stays in place.
    if (index < static_cast<int32_t>(r.prons.size()) && (r.flags & kMWLCompressProns || l->s->posWidth > 0))
        *pos = mappedPos(l, r.prons[static_cast<size_t>(index)].posId);
}

void markUsed(MWL* l, int32_t count, const uint32_t* ids) { MWLDynamic_MarkUsed(of(l)->dynamic, count, ids); }

int32_t getLeastRecentlyUnused(const MWL* l, int32_t mask, int32_t capacity, uint32_t* ids)
{
    return MWLDynamic_GetLeastRecentlyUnused(of(l)->dynamic, mask, capacity, ids);
}

int32_t removeWord(MWL* l, uint32_t id, int32_t* freed) { return MWLDynamic_RemoveWord(of(l)->dynamic, id, freed); }
const uint8_t* refCounts(const MWL* l) { return MWLDynamic_GetRecogPhonemeRefCounts(of(l)->dynamic); }

int32_t isWordRemovable(const MWL* list, uint32_t id)
{
    const MWLCompress* l = of(list);
    // Static words cannot be removed. For a dynamic id the answer is the same as that of
    // isWordIdInUse, so the two differ for static words alone.
    return isStatic(l, id) ? 0 : MWLDynamic_IsWordIdInUse(l->dynamic, id);
}

int32_t isWordIdInUse(const MWL* list, uint32_t id)
{
    const MWLCompress* l = of(list);
    return isStatic(l, id) ? 1 : MWLDynamic_IsWordIdInUse(l->dynamic, id);
}

uint32_t getNextMasterId(const MWL* list, uint32_t id)
{
    const MWLCompress* l = of(list);
    const uint32_t n = static_cast<uint32_t>(l->s->wordCount);
    // Walks the static ids and then the dynamic ones. With 3 static words, kMWLNoWord gives 0,
    // then 1 and 2 follow, and id 2 is handed to the dynamic list, which continues from there.
    // With no static words the dynamic list gets the start as well.
    if (id == kMWLNoWord && n > 0)
        return 0;
    if (id != kMWLNoWord && id + 1 < n)
        return id + 1;
    return MWLDynamic_GetNextMasterId(l->dynamic, id);
}

int32_t containsGender(const MWL* l) { return of(l)->s->genders != nullptr ? 1 : 0; }

uint32_t MWLCompress_ComputeCRC(const MWL* list)
{
    const MWLCompress* l = of(list);
    // Starts from the stored checksum of the static part instead of reading the stream again. The
    // four maxima and the dynamic part are added because they can change while the list is in use.
    uint32_t crc = l->s->staticCRC;
    for (int32_t v : {l->maxSurface, l->maxSpoken, l->maxRecog, l->maxMaster})
        crc = DVKCrc_AddInt(static_cast<uint32_t>(v), crc);
    return DVKCrc_AddInt(MWLDynamic_ComputeCRC(l->dynamic), crc);
}

uint32_t recogSetCRC(const MWL* l) { return of(l)->s->recogSetCRC; }
uint32_t masterSetCRC(const MWL* l) { return of(l)->s->masterSetCRC; }
uint32_t semanticSetCRC(const MWL* l) { return of(l)->s->semanticSetCRC; }
uint32_t clingSetCRC(const MWL* l) { return of(l)->s->clingSetCRC; }
int32_t boundary(const MWL* l) { return of(l)->s->boundaryPhoneme; }

int32_t maxMasterPhonemeId(const MWL* list)
{
    const MWLCompress* l = of(list);
    const int32_t highest = l->s->maxMasterPhoneme;
    const int32_t added = highest + MWLDynamic_GetHighestMasterSlot(l->dynamic);
    // The comparison keeps the result from falling below the static maximum if the dynamic list
    // reports a negative slot.
    return added > highest ? added : highest;
}

const char* masterPhonemeName(const MWL* list, int32_t phoneme)
{
    const MWLCompressStatic* s = of(list)->s;
    // The name table may be shorter than the phoneme range, so both limits are tested before it is
    // indexed.
    if (phoneme < 0 || phoneme > s->maxMasterPhoneme || phoneme >= s->nameCount)
        return nullptr;
    return s->names[phoneme];
}

int32_t MWLCompress_WritePSAFile(const MWL* list, DVKTar* tar, const char* prefix)
{
    return MWLDynamic_WritePSAFile(of(list)->dynamic, tar, prefix);
}

int32_t MWLCompress_ReadPSAFile(MWL* list, DVKTar* tar, const char* prefix)
{
    MWLCompress* l = of(list);
    if (MWLDynamic_ReadPSAFile(l->dynamic, tar, prefix) == 0)
        return 0;
    // The words just read may be longer than any before, and buffers are sized by these maxima, so
    // they are updated before success is reported. After a failed read they are not touched.
    MWLDynamic_AfterRead(l->dynamic, &l->maxSurface, &l->maxSpoken, &l->maxMaster, &l->maxRecog);
    return 1;
}

void nothing(const MWL*) {}

} // namespace

uint32_t MWLCompress_ComputeStaticCRC(const MWLCompressStatic* s)
{
    const int32_t k = s->offsetCount;
    // Without offsets there is no stream length to look up, and index k - 1 would lie before the
    // array, so the bare starting value is returned.
    if (k == 0)
        return 0xFFFFFFFFu;
    uint32_t crc = 0xFFFFFFFFu;
    // The last offset is the end of the stream, so it serves as the number of bytes to add.
    crc = DVKCrc_AddBytes(s->stream, static_cast<int32_t>(s->blockOffsets[k - 1]), crc);
    crc = DVKCrc_AddArray(s->blockOffsets, 4, k, crc);
    // The order and width of the values are part of the checksum: moving a field, or adding it as
    // an int instead of a short, gives another result for the same list.
    for (int32_t v : {s->wordCount, s->classWidth, s->posWidth, s->affixWidth, s->semanticWidth})
        crc = DVKCrc_AddInt(static_cast<uint32_t>(v), crc);
    if (s->wordCount > 0) {
        // A missing code book is added as zero offsets, so its share of the checksum has the same
        // length either way. From entry 32 on, 225 entries reach the last one, 256.
        static const uint16_t kNone[257] = {0};
        crc = DVKCrc_AddArray((s->bookWOffsets != nullptr ? s->bookWOffsets : kNone) + 32, 2, 225, crc);
        crc = DVKCrc_AddBytes(s->bookW, s->bookWLength, crc);
        crc = DVKCrc_AddArray((s->bookPOffsets != nullptr ? s->bookPOffsets : kNone) + 32, 2, 225, crc);
        crc = DVKCrc_AddBytes(s->bookP, s->bookPLength, crc);
    }
    crc = DVKCrc_AddBytes(s->wordClasses, 256, crc);
    crc = DVKCrc_AddBytes(s->pronClasses, 256, crc);
    for (int32_t v : {s->offsetCount, s->maxSurface, s->maxSpoken, s->maxMaster, s->maxRecog, s->classBase,
                      s->classDefault, s->unigramBase, s->unigramDefault, s->posBase, s->affixBase,
                      s->semanticBase, s->maxProns, s->phonemeEnd, s->blockShift})
        crc = DVKCrc_AddInt(static_cast<uint32_t>(v), crc);
    crc = DVKCrc_AddShort(s->maxRecogPhoneme, crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(s->phonemeWidth), crc);
    crc = DVKCrc_AddShort(s->boundaryPhoneme, crc);
    if (s->rules != nullptr)
        crc = DVKCrc_AddInt(PhoneRewrite_ComputeCRC(s->rules), crc);
    crc = DVKCrc_AddShort(s->maxMasterPhoneme, crc);
    for (uint32_t v : {s->recogSetCRC, s->masterSetCRC, s->semanticSetCRC, s->clingSetCRC})
        crc = DVKCrc_AddInt(v, crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(s->surfaceEncoding), crc);
    // The terminator is included, which keeps the language apart from the values added after it.
    crc = DVKCrc_AddBytes(s->language, DVKStr_Length(s->language) + 1, crc);
    crc = DVKCrc_AddInt(static_cast<uint32_t>(s->nonCJK), crc);
    return DVKCrc_AddInt(static_cast<uint32_t>(s->tokenizeType), crc);
}

MWL* MWLCompress_Create(DVKTar* tar, const char* prefix, const PG* generator)
{
    return MWLCompress_CreateFromBinFile(tar, prefix, generator, nullptr);
}

namespace {

// Gives the shared code the static pronunciations in the shape it calls, leaving out the
// part-of-speech ids.
int32_t staticMasters(const MWL* list, uint32_t id, int32_t capacity, uint16_t* const* prons)
{
    return MWLCompress_GetStaticMasterPronunciations(of(list), id, capacity, prons, nullptr);
}

// Made afresh for each call so that it shows the list's present dynamic part and maxima. It
// borrows the list's pointers and must not outlive the call.
MWLShared sharedOf(const MWL* list)
{
    // The const is dropped because the same view serves both the reading functions and those that
    // add or remove; the reading callers must not change the list through it.
    MWLCompress* l = const_cast<MWLCompress*>(of(list));
    const MWLCompressStatic* s = l->s;
    // The values are matched to the members by position, so their order has to follow the
    // declaration of MWLShared; two neighbouring ints swapped would still compile.
    return MWLShared{&l->base, s->rules, s->maxMasterPhoneme, l->dynamic, s->genders, s->genderLength, s->marker,
                     s->wordCount, l->maxSurface, l->maxSpoken, l->maxRecog, l->maxMaster, staticMasters};
}

int32_t getRecogProns(const MWL* l, uint32_t id, int32_t capacity, uint16_t* const* prons)
{
    const MWLShared v = sharedOf(l);
    return MWLShared_GetRecogPronunciations(&v, id, capacity, prons);
}

int32_t convertMasterToRecog(const MWL* l, const uint16_t* master, uint16_t* recog)
{
    const MWLShared v = sharedOf(l);
    return MWLShared_ConvertMasterToRecogPron(&v, master, recog);
}

int32_t isMasterLegal(const MWL* l, const uint16_t* pron)
{
    const MWLShared v = sharedOf(l);
    return MWLShared_IsMasterPronunciationLegal(&v, pron);
}

int32_t isPronLegal(const MWL* l, const uint16_t* pron)
{
    const MWLShared v = sharedOf(l);
    return MWLShared_IsPronunciationLegal(&v, pron);
}

uint32_t addWordWithProns(MWL* l, const uint16_t* surface, const uint16_t* spoken, int32_t count,
                          const uint16_t* const* prons, int32_t flags, int32_t sharing)
{
    const MWLShared v = sharedOf(l);
    return MWLShared_AddWordWithPronunciations(&v, surface, spoken, count, prons, flags, sharing);
}

uint32_t addWord(MWL* l, const uint16_t* surface, const uint16_t* spoken, const uint16_t* const* recogProns,
                 int32_t count, int32_t flags)
{
    const MWLShared v = sharedOf(l);
    return MWLShared_AddWord(&v, surface, spoken, recogProns, count, flags);
}

int32_t addMasterPron(MWL* l, uint32_t id, const uint16_t* pron)
{
    const MWLShared v = sharedOf(l);
    return MWLShared_AddMasterPronunciation(&v, id, pron);
}

int32_t removePron(MWL* l, uint32_t id, int32_t index, int32_t* freed)
{
    const MWLShared v = sharedOf(l);
    return MWLShared_RemovePronunciation(&v, id, index, freed);
}

int32_t getGender(const MWL* l, uint32_t id, int32_t index)
{
    const MWLShared v = sharedOf(l);
    return MWLShared_GetGender(&v, id, index);
}

} // namespace

// Callers pick an operation by its position, so the order is fixed. Swapping entries of the same
// signature, such as getMaxSurface and getMaxSpoken, compiles without a word and gives wrong
// answers. Slots 38, 53, 57 and 58 are null and must not be called, while 54 and 59 can be called
// and do nothing.
const MWLOps sMasterWordListCompressBase = {
    deleteList,                        // 0
    getEncoding,                       // 1
    getLanguage,                       // 2
    getTokenizeType,                   // 3
    getId,                             // 4
    getIdsFromSpoken,                  // 5
    getNextDynamicId,                  // 6
    getMaxSurface,                     // 7
    getMaxSpoken,                      // 8
    getForms,                          // 9
    getOrthographies,                  // 10
    getNumMatches,                     // 11
    getMatches,                        // 12
    getMatchesAtStart,                 // 13
    getUnigramScore,                   // 14
    getClassId,                        // 15
    getAttributes,                     // 16
    getAffixId,                        // 17
    getSemanticId,                     // 18
    getWordTypeFlags,                  // 19
    getFreeRecog,                      // 20
    getMaxMaster,                      // 21
    getMaxRecog,                       // 22
    getMaxProns,                       // 23
    getRecogProns,                     // 24
    getMasterProns,                    // 25
    MWLCompress_GetTTSPosIds,          // 26
    MWLCompress_GetPosIdForPron,       // 27
    markUsed,                          // 28
    getLeastRecentlyUnused,            // 29
    convertMasterToRecog,              // 30
    isPronLegal,                       // 31
    addWord,                           // 32
    addWordWithProns,                  // 33
    removeWord,                        // 34
    refCounts,                         // 35
    isWordRemovable,                   // 36
    isWordIdInUse,                     // 37
    nullptr,                           // 38
    addMasterPron,                     // 39
    removePron,                        // 40
    getNextMasterId,                   // 41
    containsGender,                    // 42
    isMasterLegal,                     // 43
    getGender,                         // 44
    MWLCompress_ComputeCRC,            // 45
    recogSetCRC,                       // 46
    masterSetCRC,                      // 47
    semanticSetCRC,                    // 48
    clingSetCRC,                       // 49
    boundary,                          // 50
    maxMasterPhonemeId,                // 51
    masterPhonemeName,                 // 52
    nullptr,                           // 53
    nothing,                           // 54
    MWLCompress_WritePSAFile,          // 55
    MWLCompress_ReadPSAFile,           // 56
    nullptr,                           // 57
    nullptr,                           // 58
    nothing,                           // 59
};
