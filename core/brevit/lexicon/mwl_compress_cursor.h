// The byte cursor over one block of the compressed store's word stream:
// literal bytes, or codes expanded through their code book. Bytes past the
// block's end are refused, so a damaged stream never drives a read out of
// it.
#pragma once

#include "core/brevit/lexicon/mwl_compress.h"
#include "core/brevit/lexicon/mwl_util.h"

#include <cstdint>
#include <vector>

struct MWLCompressCursor {
    const MWLCompressStatic* s;
    int32_t position;
    int32_t end;
    const uint8_t* pending;
    int32_t pendingCount;
    bool failed;
};

inline int32_t MWLCompressCursor_Next(MWLCompressCursor* c, const uint8_t* classes, const uint16_t* offsets,
                                      const uint8_t* book)
{
    if (c->pendingCount > 0) {
        --c->pendingCount;
        return *c->pending++;
    }
    // A code whose string is empty stands for nothing: the next byte is read.
    for (;;) {
        if (c->position >= c->end) {
            c->failed = true;
            return -1;
        }
        const uint8_t b = c->s->stream[c->position++];
        if (classes[b] != 2)
            return b;
        const int32_t from = offsets[b];
        const int32_t count = offsets[b + 1] - from;
        if (count > 0) {
            c->pending = book + from + 1;
            c->pendingCount = count - 1;
            return book[from];
        }
    }
}

inline int32_t MWLCompressCursor_WordByte(MWLCompressCursor* c)
{
    return MWLCompressCursor_Next(c, c->s->wordClasses, c->s->bookWOffsets, c->s->bookW);
}

inline int32_t MWLCompressCursor_PronByte(MWLCompressCursor* c)
{
    return MWLCompressCursor_Next(c, c->s->pronClasses, c->s->bookPOffsets, c->s->bookP);
}

// A raw byte: not through the classes, with nothing pending.
inline int32_t MWLCompressCursor_RawByte(MWLCompressCursor* c)
{
    if (c->pendingCount > 0 || c->position >= c->end) {
        c->failed = true;
        return -1;
    }
    return c->s->stream[c->position++];
}

// The head of a stored pron part: the pron count and marker position, and
// a byte read ahead that already belongs to the first pron (-1 none).
struct MWLCompressPronHead {
    int32_t stored;
    int32_t markerPosition;
    int32_t held;
};

inline MWLCompressPronHead MWLCompressCursor_PronHead(MWLCompressCursor* c)
{
    const bool marker = c->s->marker != 0xFFFF;
    MWLCompressPronHead h{1, kMWLNoMarker, MWLCompressCursor_PronByte(c)};
    if (h.held == 255) {
        h.stored = MWLCompressCursor_PronByte(c);
        if (marker)
            h.markerPosition = MWLCompressCursor_PronByte(c);
        h.held = -1;
    } else if (marker) {
        h.markerPosition = h.held;
        h.held = -1;
    }
    return h;
}

// The next byte of the prons after their head: the byte read ahead first.
inline int32_t MWLCompressCursor_PronsByte(MWLCompressCursor* c, MWLCompressPronHead* h)
{
    if (h->held >= 0) {
        const int32_t b = h->held;
        h->held = -1;
        return b;
    }
    return MWLCompressCursor_PronByte(c);
}

// The next value of the prons after their head: a phoneme below the end
// threshold, else the end of a pron; -1 when the block ends first.
inline int32_t MWLCompressCursor_PronsValue(MWLCompressCursor* c, MWLCompressPronHead* h)
{
    int32_t v = MWLCompressCursor_PronsByte(c, h);
    if (c->s->phonemeWidth == 2)
        v |= MWLCompressCursor_PronsByte(c, h) << 8;
    return c->failed ? -1 : v;
}

// Word-part bytes of 32 or above into out up to one below 32, which is
// given back (-1 when the block ends first).
inline int32_t MWLCompressCursor_ReadText(MWLCompressCursor* c, std::vector<uint8_t>& out)
{
    for (;;) {
        const int32_t b = MWLCompressCursor_WordByte(c);
        if (b < 32)
            return b;
        out.push_back(static_cast<uint8_t>(b));
    }
}

// The cursor at a position of a block, nothing pending.
inline MWLCompressCursor MWLCompressCursor_At(const MWLCompressStatic* s, int32_t block, int32_t position)
{
    return {s, position, static_cast<int32_t>(s->blockOffsets[block + 1]), nullptr, 0, false};
}
