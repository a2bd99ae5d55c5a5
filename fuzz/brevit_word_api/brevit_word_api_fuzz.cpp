// Arbitrary UTF-16 texts and word ids through the text and word entry
// points of an engine of the generator's model set. Input: a capacity byte,
// a flag byte, then little-endian 16-bit units; a 0 unit ends one text and
// starts the next. The same units, read in pairs, are the word ids. Every
// entry must answer without breaking the engine, activated words must be
// active, and the engine is destroyed with nothing left allocated.
#include "core/brevit/api/brevit.h"
#include "core/brevit/api/brevit_create.h"
#include "core/brevit/api/brevit_engine.h"
#include "core/brevit/lexicon/vocabulary.h"
#include "core/brevit/runtime/dvk_tar.h"
#include "tests/brevit/api/create/linch_stand_in.h"
#include "tests/support/fuzz_model_set_image.h"
#include "tests/support/system_engine_context.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Builds a new engine for each input and drives it with texts first and raw word ids second, so
// the ids meet whatever words the texts made active. One capacity and one set of flag bits serve
// the whole input. Results that must hold go through this check, which aborts, while calls that
// may rightly refuse arbitrary input are only run. At the end unreferenced words are removed, the
// broken flag is read while the engine still exists, and the memory count is taken after it is
// destroyed.
void check(bool holds)
{
    if (!holds)
        std::abort();
}

// Ids a call handed out must name active words.
void checkActive(BrevitEngine* engine, const std::vector<VocId>& ids, int32_t count)
{
    for (int32_t k = 0; k < count; ++k) {
        int32_t active = 0;
        check(Brevit_IsWordIdActive(engine, ids[static_cast<size_t>(k)], &active) == EBrevit_OK && active == 1);
    }
}

void throughText(BrevitEngine* engine, const std::vector<uint16_t>& text, const std::vector<uint16_t>& next,
                 int32_t capacity, int32_t flags)
{
    // One more than capacity, because the variants call below is given capacity + 1.
    std::vector<VocId> ids(static_cast<size_t>(capacity) + 1);
    std::vector<int32_t> a(ids.size()), b(ids.size());
    int32_t count = 0;
    // Bits 0 and 1 are the two switches and bit 2 picks the activation call below. Flags of 6 mean
    // off, on, and activation as a name.
    const EBrevit tokenized = Brevit_TokenizeU(engine, text.data(), flags & 1, (flags >> 1) & 1, capacity,
                                               ids.data(), a.data(), b.data(), &count);
    // Too little room is the only failure allowed, since capacity can be as small as 1.
    check(tokenized == EBrevit_OK || tokenized == EBrevit_BufferTooSmall);
    // Entries are looked at only on success. The sum is held against text.size(), which counts the
    // terminator.
    for (int32_t k = 0; tokenized == EBrevit_OK && k < count; ++k)
        check(a[static_cast<size_t>(k)] >= 0 && b[static_cast<size_t>(k)] >= 0 &&
              a[static_cast<size_t>(k)] + b[static_cast<size_t>(k)] <= static_cast<int32_t>(text.size()));
    Brevit_TokenizeForTTSU(engine, text.data(), capacity, ids.data(), a.data(), b.data(), &count);

    auto activate = flags & 4 ? Brevit_MakeNameActiveU : Brevit_MakePhraseActiveU;
    if (activate(engine, text.data(), capacity, ids.data(), &count) == EBrevit_OK) {
        // Must come before checkActive, which uses count to index ids.
        check(count >= 0 && count <= capacity);
        checkActive(engine, ids, count);
    }
    if (Brevit_MakeSpokenPhraseActiveU(engine, text.data(), next.data(), capacity, ids.data(), &count) ==
        EBrevit_OK) {
        check(count >= 0 && count <= capacity);
        checkActive(engine, ids, count);
    }
    int32_t variants = 0;
    Brevit_TokenizeCreateVariants(engine, text.data(), flags % 8, capacity + 1, ids.data(), &variants);
    check(variants == 0 || variants == 1);

    int32_t matches = 0;
    check(Brevit_GetNumberPrefixMatchesU(engine, flags & 1, (flags >> 1) & 1, text.data(), &matches) == EBrevit_OK);
    for (int32_t n = 0; n < 20; ++n) {
        VocId word = 0;
        check(Brevit_GetNthPrefixMatchU(engine, n, flags & 1, (flags >> 1) & 1, text.data(), &word) == EBrevit_OK);
        // Asking past the last match must succeed and give kVocNoId. With 3 matches, n from 0 to 2
        // gives words and 3 to 19 gives none; with 50, all 20 answers are words.
        check((word == kVocNoId) == (n >= std::min(matches, 20)));
    }
}

void throughIds(BrevitEngine* engine, const std::vector<VocId>& ids, int32_t capacity)
{
    std::vector<uint16_t> buffer(static_cast<size_t>(capacity) + 1, 0);
    // The ids are arbitrary, so no result is judged here.
    for (VocId id : ids) {
        Brevit_GetSurfaceFormU(engine, id, capacity, buffer.data());
        Brevit_GetSpokenFormU(engine, id, capacity, buffer.data());
        int32_t active = 0;
        Brevit_IsWordIdActive(engine, id, &active);
        VocId canonical = 0;
        Brevit_GetCanonicalID(engine, id, &canonical);
    }
    // Clears what the loop wrote, so the check on the last unit speaks for the formatting call
    // alone.
    buffer.assign(buffer.size(), 0);
    const VocId none = kVocNoId;
    // An empty vector may have no data pointer and has no last element, so a stand-by id and
    // kVocNoId take their places with a count of 0.
    check(Brevit_FormatTextFromIdsU(engine, static_cast<int32_t>(ids.size()), ids.empty() ? &none : ids.data(),
                                    capacity, ids.empty() ? kVocNoId : ids.back(), buffer.data()) == EBrevit_OK);
    // The call was told of capacity units, so the one after them must still be zero.
    check(buffer.back() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = !fuzzModelSetImage().empty();
    if (!ready || size < 2 || size > 4096)
        return 0;
    SystemEngineContext context;
    const std::string& image = fuzzModelSetImage();
    DVKTar* set = DVKTar_OpenForMemoryMappedRead(static_cast<uint32_t>(image.size()), image.data());
    BrevitEngine* engine = nullptr;
    const EBrevit created = BrevitPriv_CreateFromArchive(set, DVKMem_GetMemoryAllocator(), &engine);
    // Closed before the engine is used, so the engine must not need the archive any more.
    DVKTar_Close(set);
    if (created != EBrevit_OK)
        std::abort();  // the generator's own set always makes an engine

    // Gives 1 to 32 and never 0: a byte of 255 leaves 31, so 32.
    const int32_t capacity = 1 + data[0] % 32;
    const int32_t flags = data[1];
    std::vector<uint16_t> units;
    for (size_t at = 2; at + 1 < size; at += 2)
        units.push_back(static_cast<uint16_t>(data[at] | (data[at + 1] << 8)));
    // Each text keeps its own terminator. Units a, 0, b become {a, 0} and {b, 0}, while no units
    // at all give one empty text {0}.
    std::vector<std::vector<uint16_t>> texts(1);
    for (uint16_t unit : units) {
        texts.back().push_back(unit);
        if (unit == 0)
            texts.emplace_back();
    }
    texts.back().push_back(0);
    // The last text is paired with the first, and a single text with itself.
    for (size_t k = 0; k < texts.size(); ++k)
        throughText(engine, texts[k], texts[(k + 1) % texts.size()], capacity, flags);
    std::vector<VocId> ids;
    // The low half comes first: 0x0005 then 0x0001 is id 0x00010005. An odd last unit is left out.
    for (size_t k = 0; k + 1 < units.size(); k += 2)
        ids.push_back(units[k] | (static_cast<VocId>(units[k + 1]) << 16));
    throughIds(engine, ids, capacity);
    int32_t removed = 0;
    check(Brevit_RemoveUnreferencedWordIds(engine, 1, &removed) == EBrevit_OK);
    check(engine->broken == 0);
    Brevit_Destroy(engine, nullptr);
    check(context.liveBlocks() == 0);
    return 0;
}
