// The byte cursor over one block of the compressed store's word stream:
// literal bytes, or codes expanded through their code book. Bytes past the
// block's end are refused, so a damaged stream never drives a read out of
// it.
#pragma once

#include "core/brevit/lexicon/mwl_compress.h"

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
