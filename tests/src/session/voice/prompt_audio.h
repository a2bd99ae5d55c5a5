// A recorded prompt as the sound device receives it at the start of a
// playback: its AMR frames from the installed prompt file, decoded by a
// fresh decoder as the porting layer decodes them.
#pragma once

#include "core/prompt/dvk_prompt_table.h"
#include "oem/AmrStub.h"

#include <cstdint>
#include <vector>

inline std::vector<int16_t> decodedPrompt(dvk_lang_Language language, int32_t id)
{
    std::vector<int16_t> samples;
    dvk_prompt_Table* table = dvk_prompt_createPromptTable(language);
    if (table == nullptr)
        return samples;
    dvk_prompt_Prompt* prompt =
        dvk_prompt_loadPromptTableRange(table, 0) != nullptr ? dvk_prompt_createPrompt(table, id) : nullptr;
    if (prompt != nullptr) {
        const uint8_t* data = dvk_prompt_getData(prompt);
        const uint32_t length = dvk_prompt_getDataLength(prompt);
        Decode_Init_AMR();
        for (uint32_t at = 0; at < length;) {
            const int32_t size = AMR_frameSize(data[at]);
            if (size <= 0 || at + static_cast<uint32_t>(size) > length)
                break;
            int16_t frame[160] = {};
            Decode_AMR(frame, data + at, size);
            samples.insert(samples.end(), frame, frame + 160);
            at += static_cast<uint32_t>(size);
        }
        Decode_Cleanup_AMR();
        dvk_prompt_destroyPrompt(&prompt);
    }
    dvk_prompt_destroyPromptTable(&table);
    return samples;
}
