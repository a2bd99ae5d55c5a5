// An application's list and recognition results of any shape, through the
// speech API's list walk and its result records: the walk visits exactly the
// items the recogniser can take, in order, a refused first one not at all
// (it would be an empty entry of the word class), spoken forms lie inside
// their texts, records never take more than they hold nor texts past 255
// units, and no suite block is left behind.
#include "core/dkapi/dvk_dkapi.h"
#include "core/dkapi/dvk_dkapi_engine.h"
#include "core/nbest/dvk_nbest.h"
#include "core/utils/dvk_ucs2.h"
#include "sdk/common/dvk_mem.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Aborts instead of using assert, so a broken promise still stops the run when NDEBUG is defined.
void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Keeps empty parts: n separators give n + 1 parts, and empty text gives one empty part. That is
// why records[0] exists even for an empty input.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// The caller owns the result and releases it with dvk_ucs2_destroy.
dvk_ucs2_Char* ucs2(const std::string& text)
{
    return dvk_ucs2_cvtFromLatin1(text.c_str());
}

// The record points into its own vector, so a copied Record would still point at the original's
// texts. One row is allocated even for capacity 0, which keeps the pointer non-null.
struct Record {
    explicit Record(int32_t capacity) : texts(static_cast<size_t>(capacity > 0 ? capacity : 1))
    {
        record.count = capacity;
        record.texts = texts.data();
    }
    // The count goes in as the capacity and is read back here as the number of rows filled.
    void check(int32_t capacity) const
    {
        ::check(record.count >= 0 && record.count <= capacity);
        for (int32_t i = 0; i < record.count; ++i) {
            int32_t n = 0;
            // The bound stops the scan inside the row: a text with no terminator ends at n = 256
            // and fails the check below.
            while (n < 256 && record.texts[i][n] != 0)
                ++n;
            ::check(n <= 255);
        }
    }
    std::vector<dvk_ucs2_Char[256]> texts;
    DKAPI_Result record{-1, 0, nullptr};
};

// An iterator is the complement of the item's index, so index 0 is -1 and 0 is free to mean the
// end. For "!a", "b", "!c", "d" the walk must give -2, then -4, while expected goes 1, 3, 4.
void walk(const dvk_dkapi_List& list)
{
    dvk_dkapi_setPhraseList(&list);
    int32_t expected = 0;
    while (expected < list.count && !list.items[expected].recognisable)
        ++expected;
    for (int32_t it = dvk_dkapi_pfl_getFirst(); it != 0; it = dvk_dkapi_pfl_getNext(it)) {
        check(~it == expected);
        const dvk_ucs2_Char* text = nullptr;
        const dvk_ucs2_Char* spoken = nullptr;
        dvk_dkapi_pfl_getEntry(it, &text, &spoken);
        const dvk_dkapi_ListItem& item = list.items[~it];
        check((text != nullptr) == (item.recognisable != 0));
        if (text != nullptr)
            check(spoken >= text && spoken <= text + dvk_ucs2_strlen(text));
        do
            ++expected;
        while (expected < list.count && !list.items[expected].recognisable);
    }
    // Catches a walk that stops while a recognisable item is still ahead.
    check(expected >= list.count);
    dvk_dkapi_setPhraseList(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const long before = dvk_mem_liveBlocks();
    const std::vector<std::string> records = split(std::string(reinterpret_cast<const char*>(data), size), '\0');
    const std::vector<std::string> lines = split(records[0], '\n');
    // The cast keeps bytes above 127 from giving a negative capacity: 0xE9 is 233, and 233 % 8 is
    // 1. The range is 0 to 7.
    const int32_t capacity = records[0].empty() ? 0 : static_cast<uint8_t>(records[0][0]) % 8;

    std::vector<dvk_dkapi_ListItem> items;
    for (size_t i = 0; i < lines.size() && i < 100; ++i) {
        const bool refused = !lines[i].empty() && lines[i][0] == '!';
        items.push_back({ucs2(lines[i].substr(refused ? 1 : 0)), refused ? 0 : 1});
        check(items.back().text != nullptr);
    }
    // Built only once items has stopped growing, since push_back may move the storage.
    dvk_dkapi_List list{items.data(), static_cast<int32_t>(items.size()), nullptr};
    walk(list);

    // Without a zero byte in the input the list stays null, and both fill calls below run on that
    // null list.
    dvk_nbest_List* nbest = records.size() > 1 ? dvk_nbest_create(1, "fuzz", static_cast<int32_t>(size % 101)) : nullptr;
    for (size_t r = 1; r < records.size(); ++r) {
        const int32_t entry = dvk_nbest_addEntry(nbest);
        check(entry >= 0);
        int32_t slot = 0;
        for (const std::string& line : split(records[r], '\n')) {
            // Only the first '=' divides: "a=b=c" is class "a" with text "b=c". An empty line has
            // none, so it adds an empty utterance.
            const size_t equals = line.find('=');
            dvk_ucs2_Char* text = ucs2(equals == std::string::npos ? line : line.substr(equals + 1));
            if (equals == std::string::npos)
                check(dvk_nbest_addUtt(nbest, entry, text) == 0);
            else
                dvk_nbest_addValueNoIds(nbest, entry, slot++ % 64, line.substr(0, equals).c_str(), text, nullptr);
            dvk_ucs2_destroy(&text);
        }
    }
    Record result(capacity);
    dvk_dkapi_fillResult(&result.record, nbest, &list);
    result.check(capacity);
    Record song(capacity), artist(capacity), album(capacity), playlist(capacity);
    DKAPI_Result* const music[4] = {&song.record, &artist.record, &album.record, &playlist.record};
    dvk_dkapi_fillMusicResults(music, nbest);
    for (const Record* r : {&song, &artist, &album, &playlist}) {
        r->check(capacity);
        // Stricter than for the plain result: a music row that is counted must hold text.
        for (int32_t i = 0; i < r->record.count; ++i)
            check(r->record.texts[i][0] != 0);
    }

    dvk_nbest_destroy(&nbest);
    for (dvk_dkapi_ListItem& item : items)
        dvk_ucs2_destroy(&item.text);
    // Compared only after the n-best list and the item texts are released, as these would
    // otherwise count as left behind.
    check(dvk_mem_liveBlocks() == before);
    return 0;
}
