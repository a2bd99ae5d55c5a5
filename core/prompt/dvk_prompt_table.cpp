/*
 * Loads the prompt tables of a language and hands out a prompt's recorded audio or its text by id.
 * A table has two ranges, one per block of ids, and a lookup finds nothing until the range is
 * loaded. A range's data comes from a built-in descriptor, a mapped file, or a file whose arrays
 * and text are read into buffers while the audio stays on disk. Lookups pick the range and index,
 * then check that the audio or text lies within its block. Prompts may point into the range, so
 * they must not be used after it is unloaded.
 */
#include "core/prompt/dvk_prompt_table.h"

#include "core/lang/dvk_table_file.h"
#include "oem/dvk_oem_audio_types.h"
#include "sdk/common/dvk_assert.h"
#include "sdk/common/dvk_mem.h"

#include "platform/core/wex_logger.h"

#include <cstring>

namespace {

// Marks a prompt without audio, in either the offset or the length array.
const uint32_t kNone = 0xFFFFFFFF;

// Frees whichever backing the range has. Built-in and mapped ranges borrow their arrays, so those
// are freed only when ownsBuffers is set. A NULL range is left alone.
void freeRange(dvk_prompt_Range** range)
{
    if (*range == nullptr)
        return;
    if ((*range)->ownsBuffers) {
        for (const uint8_t* block : {(*range)->audioOffsets, (*range)->audioLengths,
                                     (*range)->textOffsets, (*range)->text}) {
            // The dealloc takes the address of a pointer, so it gets a local, non-const copy.
            void* owned = const_cast<uint8_t*>(block);
            dvk_mem_dealloc(&owned);
        }
    }
    dvk_mmap_unmapFile(&(*range)->mapping);
    if ((*range)->file != nullptr)
        dvk_file_fclose(&(*range)->file);
    dvk_mem_dealloc(range);
}

// Reads size bytes (none when size is 0) into a new buffer at *into.
bool readBlock(dvk_table_File* file, int64_t size, const uint8_t** into)
{
    // *into stays NULL, and a range with NULL text reports no text for its prompts.
    if (size == 0)
        return true;
    *into = static_cast<const uint8_t*>(dvk_table_readExact(file, size));
    return *into != nullptr;
}

WexLogger s_log("DvkPrompt");

// The range of a file, or NULL. Header, arrays and blocks must lie in the file.
dvk_prompt_Range* loadFile(const char* name, const dvk_dvkrc_PromptTable* descriptor)
{
    dvk_table_File file;
    // A file that does not open gives NULL without a log entry; the log below is for files that
    // open but are refused.
    if (!dvk_table_open(name, &file))
        return nullptr;
    auto* range = static_cast<dvk_prompt_Range*>(dvk_mem_alloc(sizeof(dvk_prompt_Range)));
    if (range == nullptr) {
        dvk_table_close(&file);
        return nullptr;
    }
    *range = dvk_prompt_Range{};
    uint8_t header[DVK_PROMPT_HEADER_SIZE];
    // Without a descriptor the header is not compared with anything, and just the encoding and
    // size checks below apply.
    const char* why = !dvk_table_readHeader(&file, header, DVK_PROMPT_HEADER_SIZE) ? "header cut short"
                      : descriptor != nullptr && !dvk_prompt_validatePromptFile(descriptor, header)
                          ? "header of another version, language or size"
                          : nullptr;
    bool ok = why == nullptr;
    if (ok) {
        range->count = dvk_table_word(header, 28);
        range->vocoderType = dvk_prompt_getVocoderType(reinterpret_cast<const char*>(header + 32));
        range->audioSize = dvk_table_word(header, 40);
        range->encoding = dvk_table_word(header, 44);
        range->textLength = dvk_table_word(header, 48);
        // File layout: header, audio offsets, audio lengths, audio, text offsets, text. The sums
        // are 64-bit so that a huge count cannot wrap past the size check. With 447 prompts each
        // array takes 1788 bytes and the audio starts 3576 bytes after the header.
        const int64_t arrayBytes = 4 * static_cast<int64_t>(range->count);
        // The text length counts characters: one byte each in encoding 1, two in encoding 0.
        const int64_t textBytes = static_cast<int64_t>(range->textLength) * (range->encoding == 1 ? 1 : 2);
        range->audioStart = DVK_PROMPT_HEADER_SIZE + 2 * arrayBytes;
        const int64_t textOffsetsAt = range->audioStart + range->audioSize;
        // Bytes after the text are tolerated; a file that is too short is not.
        ok = (range->encoding == 0 || range->encoding == 1) &&
             textOffsetsAt + arrayBytes + textBytes <= file.size;
        why = ok ? nullptr
              : range->encoding != 0 && range->encoding != 1 ? "unknown text encoding"
                                                              : "tables, audio and text run past the end of the file";
        // A mapped file needs no copies: every pointer leads into the mapping, which must stay
        // until the range is freed.
        if (ok && file.mapping != nullptr) {
            range->audioOffsets = file.bytes + DVK_PROMPT_HEADER_SIZE;
            range->audioLengths = file.bytes + DVK_PROMPT_HEADER_SIZE + arrayBytes;
            range->audioBase = file.bytes + range->audioStart;
            range->textOffsets = file.bytes + textOffsetsAt;
            range->text = textBytes > 0 ? file.bytes + textOffsetsAt + arrayBytes : nullptr;
            range->mapping = file.mapping;
            file.mapping = nullptr;  // the range keeps it
        } else if (ok) {
            // Set before the first read, so that a failure halfway lets freeRange free the blocks
            // already read.
            range->ownsBuffers = 1;
            // The stream stands just after the header, so the two audio arrays are read in
            // sequence. The seek then skips the audio, which dvk_prompt_createPrompt reads one
            // prompt at a time.
            ok = readBlock(&file, arrayBytes, &range->audioOffsets) &&
                 readBlock(&file, arrayBytes, &range->audioLengths) &&
                 dvk_table_seek(&file, textOffsetsAt) &&
                 readBlock(&file, arrayBytes, &range->textOffsets) &&
                 readBlock(&file, textBytes, &range->text);
            // Handed over even when a read failed: freeRange then closes the stream, and
            // dvk_table_close below must not do it as well.
            range->file = file.stream;
            file.stream = nullptr;  // the range keeps it
            why = ok ? nullptr : "cannot be read whole";
        }
    }
    dvk_table_close(&file);
    if (why != nullptr)
        s_log.log(WexLogError, "prompt table %s refused: %s", name, why);
    // Also clears range, so the return gives NULL.
    if (!ok)
        freeRange(&range);
    return range;
}

} // namespace

// Wraps a built-in table without copying. With ownsBuffers, mapping and file left empty, freeing
// the range frees just the struct and not the descriptor's data.
dvk_prompt_Range* dvk_prompt_buildRange(const dvk_dvkrc_PromptTable* descriptor)
{
    DVK_ASSERT(descriptor != DVK_NULL);
    auto* range = static_cast<dvk_prompt_Range*>(dvk_mem_alloc(sizeof(dvk_prompt_Range)));
    if (range == nullptr)
        return nullptr;
    *range = dvk_prompt_Range{};
    range->count = descriptor->count;
    range->vocoderType = dvk_prompt_getVocoderType(descriptor->vocoder);
    range->encoding = descriptor->encoding;
    range->audioSize = descriptor->audioSize;
    range->textLength = descriptor->textLength;
    // The descriptor's words are in the program's order, little-endian here.
    range->audioOffsets = reinterpret_cast<const uint8_t*>(descriptor->audioOffsets);
    range->audioLengths = reinterpret_cast<const uint8_t*>(descriptor->audioLengths);
    range->audioBase = descriptor->audio;
    range->textOffsets = reinterpret_cast<const uint8_t*>(descriptor->textOffsets);
    range->text = static_cast<const uint8_t*>(descriptor->text);
    // Audio needs all three parts. If one is missing, all are dropped, so the prompts count as
    // having no audio and their text can serve instead.
    if (range->audioOffsets == nullptr || range->audioLengths == nullptr || range->audioBase == nullptr) {
        range->audioOffsets = range->audioLengths = range->audioBase = nullptr;
        range->audioSize = 0;
    }
    // Text cannot be found without its offsets, and textOf tests the text pointer alone.
    if (range->textOffsets == nullptr)
        range->text = nullptr;
    return range;
}

namespace {

// The first block excludes its upper limit while the second includes its last id; ids between the
// blocks are invalid.
bool validId(int32_t id)
{
    return (id >= DVK_PROMPT_FIRST && id < DVK_PROMPT_MAX) ||
           (id >= DVK_PROMPT_VSEARCH_FIRST && id <= DVK_PROMPT_VSEARCH_LAST);
}

// The loaded range holding a valid id, with its index; NULL when the range
// is not loaded or the index is past its count.
dvk_prompt_Range* rangeOf(dvk_prompt_Table* table, int32_t id, uint32_t* index)
{
    DVK_ASSERT(table != DVK_NULL);
    // Expects an id that passed validId: this comparison alone picks the range. The first id of
    // the second block has index 0 in range 1.
    dvk_prompt_Range* range = id < DVK_PROMPT_MAX ? table->ranges[0] : table->ranges[1];
    *index = static_cast<uint32_t>(id < DVK_PROMPT_MAX ? id : id - DVK_PROMPT_VSEARCH_FIRST);
    return range != nullptr && *index < range->count ? range : nullptr;
}

// Widened before the multiplication, so a large index does not wrap in 32 bits on a 64-bit
// platform.
uint32_t wordAt(const uint8_t* words, uint32_t index)
{
    return dvk_table_word(words + 4 * static_cast<size_t>(index), 0);
}

// The prompt's audio when it lies whole in the audio block of a known vocoder.
bool audioOf(const dvk_prompt_Range* range, uint32_t index, uint32_t* offset, uint32_t* length)
{
    // With the audio left on disk audioBase is NULL, and the open file counts as audio.
    if (range->audioOffsets == nullptr || (range->audioBase == nullptr && range->file == nullptr))
        return false;
    *offset = wordAt(range->audioOffsets, index);
    *length = wordAt(range->audioLengths, index);
    // Added in 64 bits: offset 0xFFFFFF00 with length 0x200 would wrap to 0x100 in 32 bits and
    // pass the check.
    return range->vocoderType != DVK_OEM_AUDIO_VOCTYPE_NONE && *offset != kNone && *length != kNone &&
           *length >= 1 && static_cast<uint64_t>(*offset) + *length <= range->audioSize;
}

// The position counts characters, not bytes, in both encodings.
dvk_ucs2_Char unitAt(const dvk_prompt_Range* range, uint32_t position)
{
    return dvk_table_textUnit(range->text, range->encoding == 1, position);
}

// The prompt's text when it starts and ends (terminated) in the text block.
bool textOf(const dvk_prompt_Range* range, uint32_t index, uint32_t* start, uint32_t* length)
{
    if (range->text == nullptr)
        return false;
    return dvk_table_terminatedText(range->text, range->encoding == 1, range->textLength,
                                    wordAt(range->textOffsets, index), start, length);
}

} // namespace

// Both ranges start unloaded; dvk_prompt_loadPromptTableRange fills them.
dvk_prompt_Table* dvk_prompt_createPromptTable(dvk_lang_Language language)
{
    auto* table = static_cast<dvk_prompt_Table*>(dvk_mem_alloc(sizeof(dvk_prompt_Table)));
    if (table != nullptr)
        *table = dvk_prompt_Table{{nullptr, nullptr}, language};
    return table;
}

void dvk_prompt_destroyPromptTable(dvk_prompt_Table** table)
{
    DVK_ASSERT(table != DVK_NULL);
    if (*table == nullptr)
        return;
    dvk_prompt_unloadPromptTableRange(*table, 0);
    dvk_prompt_unloadPromptTableRange(*table, 1);
    dvk_mem_dealloc(table);
}

// Returns the table itself as a sign of success. NULL means that the range did not load; the table
// still belongs to the caller and must be destroyed as usual.
dvk_prompt_Table* dvk_prompt_loadPromptTableRange(dvk_prompt_Table* table, int range)
{
    DVK_ASSERT(table != DVK_NULL);
    DVK_ASSERT((range == 0) || (range == 1));
    const dvk_dvkrc_PromptTable* descriptor = range == 0 ? dvk_dvkrc_getPromptTable(table->language) : nullptr;
    // Built-in data is preferred to a file, and exists for range 0 alone. A descriptor with
    // neither audio nor text holds no prompts, so the range is then loaded from a file.
    if (descriptor != nullptr && (descriptor->audio != nullptr || descriptor->text != nullptr)) {
        // A range already loaded is kept, so prompts that point into it stay valid.
        if (table->ranges[0] == nullptr)
            table->ranges[0] = dvk_prompt_buildRange(descriptor);
        return table->ranges[0] != nullptr ? table : nullptr;
    }
    return dvk_table_loadRange(&table->ranges[range], table->language, range, dvk_dvkrc_getPromptTable,
                               dvk_lang_getPromptsFileName, dvk_lang_getVSearchPromptsFileName, loadFile)
               ? table
               : nullptr;
}

// Prompts that borrow the range's audio dangle after this, so destroy them first. The slot is
// cleared, so unloading twice is harmless and lookups answer as if it had not been loaded.
void dvk_prompt_unloadPromptTableRange(dvk_prompt_Table* table, int range)
{
    DVK_ASSERT(table != DVK_NULL);
    DVK_ASSERT((range == 0) || (range == 1));
    freeRange(&table->ranges[range]);
}

// Compares every header field the loader uses, plus version, locale and magic. Text fields have
// fixed widths: version at 0 (16 bytes), locale at 16 (8) and vocoder at 32 (8); the numbers are
// 4-byte words.
int dvk_prompt_validatePromptFile(const dvk_dvkrc_PromptTable* descriptor, const uint8_t* header)
{
    DVK_ASSERT(descriptor != DVK_NULL);
    DVK_ASSERT(header != DVK_NULL);
    const char* text = reinterpret_cast<const char*>(header);
    return dvk_table_sameText(text, descriptor->version, 16) &&
           dvk_table_sameText(text + 16, descriptor->locale, 8) &&
           dvk_table_word(header, 24) == descriptor->magic &&
           dvk_table_word(header, 28) == descriptor->count &&
           dvk_table_sameText(text + 32, descriptor->vocoder, 8) &&
           dvk_table_word(header, 40) == descriptor->audioSize &&
           dvk_table_word(header, 44) == descriptor->encoding &&
           dvk_table_word(header, 48) == descriptor->textLength;
}

// Compares at most 8 characters, the width of the header field, which SPEEXUWB fills without a
// terminator. An unknown name gives NONE, which audioOf takes as no audio while the text stays
// usable.
int32_t dvk_prompt_getVocoderType(const char* name)
{
    DVK_ASSERT(name != DVK_NULL);
    static const struct {
        const char* name;
        int32_t type;
    } kNames[] = {
        {"EVRC", DVK_OEM_AUDIO_VOCTYPE_EVRC},       {"AMR", DVK_OEM_AUDIO_VOCTYPE_AMR},
        {"GSM", DVK_OEM_AUDIO_VOCTYPE_GSM},         {"GSMMSFT", DVK_OEM_AUDIO_VOCTYPE_GSM65},
        {"SPEEX", DVK_OEM_AUDIO_VOCTYPE_SPEEXNB},   {"SPEEXWB", DVK_OEM_AUDIO_VOCTYPE_SPEEXWB},
        {"SPEEXUWB", DVK_OEM_AUDIO_VOCTYPE_SPEEXUWB}, {"QCELP", DVK_OEM_AUDIO_VOCTYPE_QCELP},
    };
    for (const auto& entry : kNames)
        if (dvk_table_sameText(name, entry.name, 8))
            return entry.type;
    return DVK_OEM_AUDIO_VOCTYPE_NONE;
}

// An invalid id or an unloaded range gives 0 here, whereas dvk_prompt_createPrompt asserts that
// the id is valid.
int dvk_prompt_isVocoded(dvk_prompt_Table* table, int32_t id)
{
    uint32_t index = 0, offset = 0, length = 0;
    const dvk_prompt_Range* range = validId(id) ? rangeOf(table, id, &index) : nullptr;
    return range != nullptr && audioOf(range, index, &offset, &length);
}

int dvk_prompt_isTts(dvk_prompt_Table* table, int32_t id)
{
    uint32_t index = 0, start = 0, length = 0;
    const dvk_prompt_Range* range = validId(id) ? rangeOf(table, id, &index) : nullptr;
    return range != nullptr && textOf(range, index, &start, &length);
}

// Returns NULL when the prompt has no usable audio or memory is short. The caller destroys the
// result with dvk_prompt_destroyPrompt.
dvk_prompt_Prompt* dvk_prompt_createPrompt(dvk_prompt_Table* table, int32_t id)
{
    DVK_ASSERT(((id >= DVK_PROMPT_FIRST) && (id < DVK_PROMPT_MAX)) ||
               ((id >= DVK_PROMPT_VSEARCH_FIRST) && (id <= DVK_PROMPT_VSEARCH_LAST)));
    uint32_t index = 0, offset = 0, length = 0;
    dvk_prompt_Range* range = rangeOf(table, id, &index);
    if (range == nullptr || !audioOf(range, index, &offset, &length))
        return nullptr;
    auto* prompt = static_cast<dvk_prompt_Prompt*>(dvk_mem_alloc(sizeof(dvk_prompt_Prompt)));
    if (prompt == nullptr)
        return nullptr;
    *prompt = dvk_prompt_Prompt{range->vocoderType, nullptr, length, 0};
    // The prompt borrows the range's bytes, and owned stays 0 so that destroying it leaves them
    // alone.
    if (range->audioBase != nullptr) {
        prompt->data = range->audioBase + offset;
        return prompt;
    }
    // A temporary wrapper around the range's stream; it is not closed, because the range keeps the
    // stream open for later prompts.
    dvk_table_File file{nullptr, nullptr, range->file, 0};
    // The position is set for each prompt, since the stream is shared and stands wherever the last
    // read left it.
    if (dvk_table_seek(&file, range->audioStart + offset))
        prompt->data = static_cast<const uint8_t*>(dvk_table_readExact(&file, length));
    // Either the seek or the read failed; data was NULL from the start.
    if (prompt->data == nullptr) {
        dvk_mem_dealloc(&prompt);
        return nullptr;
    }
    prompt->owned = 1;
    return prompt;
}

void dvk_prompt_destroyPrompt(dvk_prompt_Prompt** prompt)
{
    DVK_ASSERT(prompt != DVK_NULL);
    if (*prompt == nullptr)
        return;
    if ((*prompt)->owned) {
        void* data = const_cast<uint8_t*>((*prompt)->data);
        dvk_mem_dealloc(&data);
    }
    dvk_mem_dealloc(prompt);
}

const uint8_t* dvk_prompt_getData(const dvk_prompt_Prompt* prompt)
{
    DVK_ASSERT(prompt != DVK_NULL);
    return prompt->data;
}

uint32_t dvk_prompt_getDataLength(const dvk_prompt_Prompt* prompt)
{
    DVK_ASSERT(prompt != DVK_NULL);
    return prompt->length;
}

int32_t dvk_prompt_getVocoder(const dvk_prompt_Prompt* prompt)
{
    DVK_ASSERT(prompt != DVK_NULL);
    return prompt->vocoderType;
}

// Gives a new, terminated 16-bit copy whatever the stored encoding, for the caller to free; NULL
// when the prompt has no text.
dvk_ucs2_Char* dvk_prompt_createTtsString(dvk_prompt_Table* table, int32_t id)
{
    uint32_t index = 0, start = 0, length = 0;
    const dvk_prompt_Range* range = validId(id) ? rangeOf(table, id, &index) : nullptr;
    if (range == nullptr || !textOf(range, index, &start, &length))
        return nullptr;
    auto* copy = static_cast<dvk_ucs2_Char*>(
        dvk_mem_alloc((static_cast<size_t>(length) + 1) * sizeof(dvk_ucs2_Char)));
    if (copy == nullptr)
        return nullptr;
    // Runs to length inclusive to copy the terminator, which textOf has found inside the block: a
    // text of 5 characters copies 6 units.
    for (uint32_t i = 0; i <= length; ++i)
        copy[i] = unitAt(range, start + i);
    return copy;
}
