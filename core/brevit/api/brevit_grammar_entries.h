// Helpers the run-time grammar, phrase-class and rescoring entry points
// share.
#pragma once

#include "core/brevit/runtime/dvk_mem_stack.h"

#include <cstdint>

// Scratch memory taken during one call goes back when the call's scope ends,
// also when an engine error unwinds through it.
class BrevitScratchScope {
public:
    BrevitScratchScope() : m_mark(DVKTempMem_GetMark()) {}
    ~BrevitScratchScope() { DVKTempMem_ReleaseToMark(m_mark); }
    BrevitScratchScope(const BrevitScratchScope&) = delete;
    BrevitScratchScope& operator=(const BrevitScratchScope&) = delete;

    // Zeroed room for count elements (at least one).
    template <typename T>
    T* take(int64_t count)
    {
        const int64_t n = count < 1 ? 1 : count;
        return static_cast<T*>(DVKTempMem_Calloc(static_cast<uint32_t>(n * static_cast<int64_t>(sizeof(T)))));
    }

private:
    uint32_t m_mark;
};
