// A block of the engine's scratch stack for a decoder call, given back when
// the owner goes (also when an engine error unwinds through it), so blocks
// declared in turn are released in reverse order.
#pragma once

#include "core/brevit/runtime/dvk_mem_stack.h"

#include <algorithm>
#include <cstdint>

template <typename T>
class DecoderScratch {
public:
    explicit DecoderScratch(int32_t count)
        : m_bytes(static_cast<uint32_t>(std::max(count, 1)) * static_cast<uint32_t>(sizeof(T))),
          m_data(static_cast<T*>(DVKTempMem_Calloc(m_bytes)))
    {
    }
    ~DecoderScratch() { DVKTempMem_Free(m_data, m_bytes); }
    DecoderScratch(const DecoderScratch&) = delete;
    DecoderScratch& operator=(const DecoderScratch&) = delete;
    T* data() { return m_data; }
    T& operator[](int32_t i) { return m_data[i]; }

private:
    uint32_t m_bytes;
    T* m_data;
};
