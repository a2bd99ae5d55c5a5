/*
 * Turns the compressed byte stream back into word records and finds the block where a key search
 * starts. A record has a head (key, spelling code, exact spelling) and a tail (flags, spoken form,
 * prons, raw values), decoded in that order with one cursor. Keys are stored as differences from
 * the key before, so a walk starts at a block's beginning and carries the previous key along.
 * MWLCompress_Next decodes whole records; MWLCompress_NextKey decodes heads and jumps over tails
 * by means of recordStarts, which the load pass must have filled.
 */
#include "core/brevit/lexicon/mwl_compress_record.h"
#include "core/brevit/lexicon/mwl_compress_cursor.h"
#include "core/brevit/lexicon/mwl_code.h"
#include "core/brevit/lexicon/mwl_util.h"

#include <vector>

namespace {

using Cursor = MWLCompressCursor;

int32_t wordByte(Cursor* c) { return MWLCompressCursor_WordByte(c); }
int32_t pronByte(Cursor* c) { return MWLCompressCursor_PronByte(c); }
int32_t rawByte(Cursor* c) { return MWLCompressCursor_RawByte(c); }

// Lowest byte first: 0x05 then 0x01 gives 261. Width 0 reads nothing and gives 0. A failed read
// adds 0xFF here, so the value counts only if the cursor's failed flag is still clear.
uint32_t rawValue(Cursor* c, int32_t width)
{
    uint32_t v = 0;
    for (int32_t i = 0; i < width; ++i)
        v |= static_cast<uint32_t>(rawByte(c) & 0xFF) << (8 * i);
    return v;
}

int32_t readText(Cursor* c, std::vector<uint8_t>& out) { return MWLCompressCursor_ReadText(c, out); }

bool decodeProns(Cursor* c, MWLCompressRecord* r)
{
    const MWLCompressStatic* s = c->s;
    const bool marker = s->marker != 0xFFFF;
    r->prons.clear();
    // Pending bytes come from the word book and would be handed out as pron bytes, so the word
    // part has to end exactly with a code.
    if (c->pendingCount > 0)
        return false;
    // Without the flag no phonemes are stored: one pron with an empty phoneme list stands in, with
    // at most a marker position and part-of-speech data read for it.
    if (!(r->flags & kMWLCompressProns)) {
        r->stored = 1;
        if (marker)
            r->markerPosition = pronByte(c);
        MWLCompressPron p{{}, -1, s->posWidth == 0 ? 0 : 1};
        if (s->posWidth > 0) {
            p.synthesis = pronByte(c) != 0 ? 1 : 0;
            uint32_t v = 0;
            for (int32_t i = 0; i < s->posWidth; ++i)
                v |= static_cast<uint32_t>(pronByte(c) & 0xFF) << (8 * i);
            // The stored number is relative to posBase: bytes giving 261 with a base of 10 make id
            // 271.
            p.posId = static_cast<int32_t>(v + static_cast<uint32_t>(s->posBase));
        }
        r->prons.push_back(p);
        return !c->failed;
    }
    MWLCompressPronHead h = MWLCompressCursor_PronHead(c);
    r->stored = h.stored;
    r->markerPosition = h.markerPosition;
    auto byte = [&]() { return MWLCompressCursor_PronsByte(c, &h); };
    // The count is checked before the loop, so a damaged one cannot make the record grow past
    // maxProns.
    if (c->failed || r->stored < 0 || r->stored > s->maxProns)
        return false;
    for (int32_t k = 0; k < r->stored && !c->failed; ++k) {
        MWLCompressPron p{{}, -1, 1};
        if (s->posWidth > 0) {
            p.synthesis = byte() != 0 ? 1 : 0;
            uint32_t v = 0;
            for (int32_t i = 0; i < s->posWidth; ++i)
                v |= static_cast<uint32_t>(byte() & 0xFF) << (8 * i);
            p.posId = static_cast<int32_t>(v + static_cast<uint32_t>(s->posBase));
        }
        std::vector<uint16_t>& stored = r->scratchPhonemes;
        stored.clear();
        for (;;) {
            const int32_t v = MWLCompressCursor_PronsValue(c, &h);
            if (v < 0)
                return false;
            if (v < s->phonemeEnd) {
                stored.push_back(static_cast<uint16_t>(v));
                continue;
            }
            // The closing value also tells how many leading phonemes are taken from the pron
            // before. With phonemeEnd 200, a previous pron 7 8 9 and the values 5 202, two are
            // shared and the result is 7 8 5. The first pron has none before it and can only share
            // 0.
            const size_t shared = static_cast<size_t>(v - s->phonemeEnd);
            const std::vector<uint16_t>* previous = k > 0 ? &r->prons.back().phonemes : nullptr;
            if (shared > (previous != nullptr ? previous->size() : 0))
                return false;
            if (shared > 0)
                p.phonemes.assign(previous->begin(), previous->begin() + static_cast<long>(shared));
            p.phonemes.insert(p.phonemes.end(), stored.begin(), stored.end());
            break;
        }
        r->prons.push_back(std::move(p));
    }
    return !c->failed && h.held < 0;
}

// The key, spelling code and exact spelling of the record at the cursor.
bool decodeHead(Cursor* c, const std::vector<uint8_t>& previous, MWLCompressRecord* r)
{
    const MWLCompressStatic* s = c->s;
    r->key.clear();
    r->exact.clear();
    std::vector<uint8_t>& suffix = r->scratchSuffix;
    suffix.clear();
    // The new ending comes first and the byte below 32 that closes it is the shared length, so at
    // most 31 bytes are shared. After the key "abcd", the bytes "x" and 3 give "abcx".
    const int32_t shared = readText(c, suffix);
    if (c->failed || shared < 0 || static_cast<size_t>(shared) > previous.size())
        return false;
    r->shared = shared;
    r->key.assign(previous.begin(), previous.begin() + shared);
    r->key.insert(r->key.end(), suffix.begin(), suffix.end());
    r->code = kMWLCodeCaseless;
    if (s->nonCJK) {
        r->code = wordByte(c);
        // Here the closing byte has no meaning beyond ending the text; only a failed read, -1,
        // matters.
        if (r->code == kMWLCodeExact && readText(c, r->exact) < 0)
            return false;
    }
    return !c->failed;
}

// The rest of the record from its flags byte on.
bool decodeTail(Cursor* c, MWLCompressRecord* r)
{
    const MWLCompressStatic* s = c->s;
    r->spoken.clear();
    r->markerPosition = kMWLNoMarker;
    r->flags = wordByte(c);
    if (c->failed)
        return false;
    if (r->flags & kMWLCompressSpoken) {
        // A zero byte ends the spoken form. A failed read gives -1, not 0, so the loop has to test
        // the flag itself or it would never end.
        for (int32_t b = wordByte(c); b != 0; b = wordByte(c)) {
            if (c->failed)
                return false;
            r->spoken.push_back(static_cast<uint8_t>(b));
        }
    }
    if (!decodeProns(c, r))
        return false;
    // The order of both tables is the order in the stream and in raw. The values stay as stored:
    // unlike posId, no base from the header is added.
    const int32_t widths[5] = {1, s->classWidth, 1, s->affixWidth, s->semanticWidth};
    const int32_t bits[5] = {kMWLCompressUnigram, kMWLCompressClass, kMWLCompressAttributes,
                             kMWLCompressAffix, kMWLCompressSemantic};
    for (int32_t i = 0; i < 5; ++i)
        r->raw[i] = (r->flags & bits[i]) ? rawValue(c, widths[i]) : 0;
    return !c->failed;
}

bool decode(Cursor* c, const std::vector<uint8_t>& previous, MWLCompressRecord* r)
{
    return decodeHead(c, previous, r) && decodeTail(c, r);
}

// The last offset only marks the end of the stream and starts no block.
int32_t blockCount(const MWLCompressStatic* s) { return s->offsetCount > 0 ? s->offsetCount - 1 : 0; }

// Whether the first key of a block, read straight from the stream, is
// below the key: a shorter first key the key begins with is.
bool firstKeyBelow(const MWLCompressStatic* s, int32_t block, const uint8_t* key, int32_t keyLength)
{
    Cursor c = MWLCompressCursor_At(s, block, static_cast<int32_t>(s->blockOffsets[block]));
    for (int32_t i = 0;; ++i) {
        // A byte below 32, or the -1 of a failed read, ends the stored key. First key "ab" against
        // "abc" ends at i = 2, below 3, so it is smaller; against "ab" it is equal and so not
        // below.
        const int32_t b = wordByte(&c);
        if (b < 32)
            return i < keyLength;   // a shorter first key the key begins with is smaller
        if (i >= keyLength)
            return false;           // it begins with the key
        if (b != key[i])
            return b < key[i];
    }
}

} // namespace

// Leaves w->tail unset: MWLCompress_DecodeTail may be called only after a successful
// MWLCompress_NextKey. A block past the last is allowed, and the walk then ends at once.
void MWLCompress_StartWalk(const MWLCompressStatic* s, int32_t block, MWLCompressWalk* w)
{
    w->s = s;
    w->block = block;
    w->index = 0;
    w->position = block < blockCount(s) ? static_cast<int32_t>(s->blockOffsets[block]) : 0;
    w->previous.clear();
}

namespace {

// Moves the walk on to the block of its next record; false past the last
// word.
bool advance(MWLCompressWalk* w)
{
    const MWLCompressStatic* s = w->s;
    const int32_t perBlock = 1 << s->blockShift;
    for (;;) {
        if (w->block >= blockCount(s))
            return false;
        const uint32_t at = (static_cast<uint32_t>(w->block) << s->blockShift) + static_cast<uint32_t>(w->index);
        // The second test ends a partly filled last block. With blockShift 2 and 5 words, block 1
        // holds id 4 only; at index 1 the id would be 5, and the walk moves on and ends.
        if (w->index < perBlock && at < static_cast<uint32_t>(s->wordCount))
            return true;
        // The next block's first key shares nothing.
        ++w->block;
        w->index = 0;
        w->previous.clear();
        if (w->block < blockCount(s))
            w->position = static_cast<int32_t>(s->blockOffsets[w->block]);
    }
}

uint32_t idAt(const MWLCompressWalk* w)
{
    return (static_cast<uint32_t>(w->block) << w->s->blockShift) + static_cast<uint32_t>(w->index);
}

// The walk past its record, which ends at end.
void pass(MWLCompressWalk* w, int32_t end, const MWLCompressRecord* r, uint32_t* id)
{
    *id = idAt(w);
    w->position = end;
    // Copied, so the caller may reuse or change the record between steps without upsetting the
    // next key.
    w->previous = r->key;
    ++w->index;
}

// A block's first key shares nothing (the previous key is not copied).
const std::vector<uint8_t>& previousOf(const MWLCompressWalk* w)
{
    static const std::vector<uint8_t> kNothing;
    return w->index == 0 ? kNothing : w->previous;
}

} // namespace

bool MWLCompress_Next(MWLCompressWalk* w, MWLCompressRecord* r, uint32_t* id)
{
    if (!advance(w))
        return false;
    Cursor c = MWLCompressCursor_At(w->s, w->block, w->position);
    // Only a byte position is carried to the next record, so bytes still pending from a code would
    // be lost. On failure the walk is not moved past the record, and a further call fails on it
    // again.
    if (!decode(&c, previousOf(w), r) || c.pendingCount > 0)
        return false;
    pass(w, c.position, r, id);
    return true;
}

bool MWLCompress_NextKey(MWLCompressWalk* w, MWLCompressRecord* r, uint32_t* id)
{
    if (!advance(w))
        return false;
    Cursor c = MWLCompressCursor_At(w->s, w->block, w->position);
    if (!decodeHead(&c, previousOf(w), r))
        return false;
    // The rest of the record is not read: the next begins where the load
    // pass found it.
    w->tail = c;
    // The start of the following id is the end of this record; for the last word it is the extra
    // entry of recordStarts.
    pass(w, static_cast<int32_t>(w->s->recordStarts[idAt(w) + 1]), r, id);
    return true;
}

bool MWLCompress_DecodeTail(const MWLCompressWalk* w, MWLCompressRecord* r)
{
    // Works on a copy, so the walk stays as it is and the same tail can be decoded again.
    Cursor c = w->tail;
    return decodeTail(&c, r) && c.pendingCount == 0;
}

bool MWLCompress_LocateWord(const MWLCompressStatic* s, uint32_t id, MWLCompressRecord* r)
{
    if (id >= static_cast<uint32_t>(s->wordCount))
        return false;
    MWLCompressWalk w;
    // The key can only be rebuilt from the block's start. With blockShift 2, id 13 is in block 3:
    // the heads of 12 and 13 are decoded, and then the tail of 13 alone.
    MWLCompress_StartWalk(s, static_cast<int32_t>(id >> s->blockShift), &w);
    uint32_t at = 0;
    while (MWLCompress_NextKey(&w, r, &at))
        if (at == id)
            return MWLCompress_DecodeTail(&w, r);
    return false;
}

int32_t MWLCompress_FindBlock(const MWLCompressStatic* s, const uint8_t* key, int32_t keyLength)
{
    int32_t low = 0, high = blockCount(s) - 1;
    while (high > low) {
        // Rounded up so that the range shrinks: with low 0 and high 1, rounding down would try
        // block 0 for ever. Block 0 is never tested, being the answer when no other fits.
        const int32_t mid = (low + high + 1) / 2;
        if (firstKeyBelow(s, mid, key, keyLength))
            low = mid;
        else
            high = mid - 1;
    }
    // A key equal to a block's first key gives the block before it, so the search must walk on
    // over the block's end. Without blocks the result is 0, where a walk ends at once.
    return low;
}
