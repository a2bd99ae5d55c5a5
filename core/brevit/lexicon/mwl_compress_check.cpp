// The load pass over the compressed store's records. It reads every byte a
// lookup would and refuses what the decoder refuses (a record running out
// of its block, a shared count past the previous key or pron, more prons
// than the list allows, a block not ending where the next begins, keys out
// of order, a missing spelling code, an exact spelling that does not fold
// to its key), but keeps only lengths: no record is built.
#include "core/brevit/lexicon/mwl_code.h"
#include "core/brevit/lexicon/mwl_compress_cursor.h"
#include "core/brevit/lexicon/mwl_compress_record.h"
#include "core/brevit/lexicon/mwl_util.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kMWLCompressRawParts = kMWLCompressUnigram | kMWLCompressClass | kMWLCompressAttributes |
                                         kMWLCompressAffix | kMWLCompressSemantic;

struct Scratch {
    std::vector<uint8_t> key;      // the previous record's whole key, then this one's
    std::vector<uint8_t> suffix;
    std::vector<uint8_t> exact;
    std::vector<uint8_t> spoken;
    std::vector<uint8_t> folded;
};

// Stream bytes while they pass keep, which refuses every code byte: for a
// cursor with nothing pending they are what it would give. The bytes taken.
template <typename Keep>
int32_t literalRun(MWLCompressCursor* c, Keep keep)
{
    const uint8_t* stream = c->s->stream;
    const int32_t from = c->position;
    int32_t p = from;
    while (p < c->end && keep(stream[p]))
        ++p;
    c->position = p;
    return p - from;
}

// The pron part: false when damaged; the stored prons' lengths raise the
// maxima (a generated pron is measured by no one here).
bool checkProns(MWLCompressCursor* c, int32_t flags, MWLCompress* l)
{
    const MWLCompressStatic* s = c->s;
    const bool marker = s->marker != 0xFFFF;
    if (c->pendingCount > 0)
        return false;
    if (!(flags & kMWLCompressProns)) {
        // The marker position, then the synthesis flag and part-of-speech id.
        const int32_t bytes = (marker ? 1 : 0) + (s->posWidth > 0 ? 1 + s->posWidth : 0);
        for (int32_t i = 0; i < bytes; ++i)
            MWLCompressCursor_PronByte(c);
        return !c->failed;
    }
    MWLCompressPronHead h = MWLCompressCursor_PronHead(c);
    auto byte = [&]() { return MWLCompressCursor_PronsByte(c, &h); };
    if (c->failed || h.stored < 0 || h.stored > s->maxProns)
        return false;
    const int32_t markerLength = marker && h.markerPosition != kMWLNoMarker ? 1 : 0;
    int32_t previous = 0;
    for (int32_t k = 0; k < h.stored; ++k) {
        for (int32_t i = 0; s->posWidth > 0 && i <= s->posWidth; ++i)
            byte();
        int32_t phonemes = 0;
        for (;;) {
            // Literal phoneme bytes straight from the stream, up to a code,
            // the pron's end or the block's; the cursor reads what stops them.
            if (s->phonemeWidth == 1 && h.held < 0 && c->pendingCount == 0)
                phonemes += literalRun(c, [s](uint8_t b) { return s->pronClasses[b] != 2 && b < s->phonemeEnd; });
            const int32_t v = MWLCompressCursor_PronsValue(c, &h);
            if (v < 0)
                return false;
            if (v < s->phonemeEnd) {
                ++phonemes;
                continue;
            }
            const int32_t shared = v - s->phonemeEnd;
            if (shared > (k > 0 ? previous : 0))
                return false;
            previous = shared + phonemes;
            break;
        }
        l->maxMaster = std::max(l->maxMaster, previous + markerLength);
        l->maxRecog = std::max(l->maxRecog, previous);
    }
    return !c->failed && h.held < 0;
}

// One record at the cursor, its key built on the previous one in x.key.
bool checkRecord(MWLCompressCursor* c, bool firstOfBlock, bool firstOfList, Scratch* x, MWLCompress* l)
{
    const MWLCompressStatic* s = c->s;
    x->suffix.clear();
    // Literal text bytes straight from the stream, up to a code or the end
    // of the text; the cursor reads the rest.
    const int32_t from = c->position;
    const int32_t n = literalRun(c, [s](uint8_t b) { return s->wordClasses[b] != 2 && b >= 32; });
    x->suffix.assign(s->stream + from, s->stream + from + n);
    const int32_t shared = MWLCompressCursor_ReadText(c, x->suffix);
    if (c->failed || static_cast<size_t>(shared) > (firstOfBlock ? 0 : x->key.size()))
        return false;
    // Keys ascend (equal ones may follow each other), across blocks too: the
    // new key shares its first shared bytes with the previous one.
    if (!firstOfList && std::lexicographical_compare(x->suffix.begin(), x->suffix.end(), x->key.begin() + shared,
                                                     x->key.end()))
        return false;
    x->key.resize(static_cast<size_t>(shared));
    x->key.insert(x->key.end(), x->suffix.begin(), x->suffix.end());
    int32_t code = kMWLCodeCaseless;
    if (s->nonCJK) {
        code = MWLCompressCursor_WordByte(c);
        if (code == 0)
            return false;
        x->exact.clear();
        if (code == kMWLCodeExact && MWLCompressCursor_ReadText(c, x->exact) < 0)
            return false;
    }
    const int32_t flags = MWLCompressCursor_WordByte(c);
    x->spoken.clear();
    if (!c->failed && (flags & kMWLCompressSpoken))
        for (int32_t b = MWLCompressCursor_WordByte(c); b > 0; b = MWLCompressCursor_WordByte(c))
            x->spoken.push_back(static_cast<uint8_t>(b));
    if (c->failed || !checkProns(c, flags, l))
        return false;
    const int32_t widths[5] = {1, s->classWidth, 1, s->affixWidth, s->semanticWidth};
    const int32_t bits[5] = {kMWLCompressUnigram, kMWLCompressClass, kMWLCompressAttributes, kMWLCompressAffix,
                             kMWLCompressSemantic};
    for (int32_t i = 0; (flags & kMWLCompressRawParts) && i < 5; ++i)
        for (int32_t k = 0; (flags & bits[i]) && k < widths[i]; ++k)
            MWLCompressCursor_RawByte(c);
    if (c->failed || c->pendingCount > 0)
        return false;
    const std::vector<uint8_t>& surface = code == kMWLCodeExact ? x->exact : x->key;
    if (code == kMWLCodeExact) {
        // The exact spelling folds to the key.
        x->exact.push_back(0);
        x->folded.assign(x->exact.size() * 2, 0);
        MWLCode_ConvertToInternalE(x->folded.data(), x->exact.data(), 1,
                                   s->surfaceEncoding == 1 ? 2 : s->surfaceEncoding, &l->surfaceState, nullptr);
        x->exact.pop_back();
        const size_t folded = std::strlen(reinterpret_cast<const char*>(x->folded.data()));
        if (folded != x->key.size() || !std::equal(x->key.begin(), x->key.end(), x->folded.begin()))
            return false;
    }
    // A text holds no more characters than bytes: one no longer than the
    // longest so far cannot raise a maximum, and is not decoded.
    if (static_cast<int32_t>(surface.size()) > l->maxSurface)
        l->maxSurface = std::max(l->maxSurface, MWLCode_CountCharacters(surface.data(),
                                                                        static_cast<int32_t>(surface.size()),
                                                                        s->surfaceEncoding, &l->surfaceState));
    if (!x->spoken.empty() && static_cast<int32_t>(x->spoken.size()) > l->maxSpoken)
        l->maxSpoken = std::max(l->maxSpoken, MWLCode_CountCharacters(x->spoken.data(),
                                                                      static_cast<int32_t>(x->spoken.size()),
                                                                      s->spokenEncoding, &s->spokenState));
    return true;
}

} // namespace

bool MWLCompress_CheckAndMeasure(MWLCompress* l)
{
    MWLCompressStatic* s = l->s;
    const int32_t blocks = s->offsetCount > 0 ? s->offsetCount - 1 : 0;
    const int32_t perBlock = 1 << s->blockShift;
    Scratch x;
    int32_t position = 0;
    for (int32_t id = 0; id < s->wordCount; ++id) {
        const int32_t block = id >> s->blockShift;
        const int32_t index = id & (perBlock - 1);
        if (block >= blocks)
            return false;
        if (index == 0)
            position = static_cast<int32_t>(s->blockOffsets[block]);
        s->recordStarts[id] = static_cast<uint32_t>(position);
        MWLCompressCursor c = MWLCompressCursor_At(s, block, position);
        if (!checkRecord(&c, index == 0, id == 0, &x, l))
            return false;
        position = c.position;
        // A block's last record ends where the next block begins.
        if ((index + 1 == perBlock || id + 1 == s->wordCount) && position != c.end)
            return false;
    }
    s->recordStarts[s->wordCount] = static_cast<uint32_t>(position);
    // Nothing but the N records lies in the stream.
    return s->wordCount == 0 || position == static_cast<int32_t>(s->blockOffsets[s->offsetCount - 1]);
}
