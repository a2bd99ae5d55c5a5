// A standard vector whose blocks come from the engine's allocator: they are
// counted against the engine, and a failed allocation raises the engine
// error (caught by the entry frame, or by DVKErr_Protect) where the
// standard allocator would throw std::bad_alloc past it.
#pragma once

#include "core/brevit/runtime/dvk_err.h"
#include "core/brevit/runtime/dvk_mem.h"

#include <cstddef>
#include <vector>

template <typename T>
struct DVKMemAllocator {
    using value_type = T;

    DVKMemAllocator() = default;
    template <typename U>
    DVKMemAllocator(const DVKMemAllocator<U>&)
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > kDVKMemMaxRequest / sizeof(T))
            DVKErr_Raise(__FILE__, __LINE__, "out of memory: %zu elements of %zu bytes", n, sizeof(T));
        return static_cast<T*>(DVKMem_MallocOrThrow(static_cast<uint32_t>(n * sizeof(T))));
    }
    void deallocate(T* p, std::size_t) { DVKMem_Free(p); }

    template <typename U>
    bool operator==(const DVKMemAllocator<U>&) const
    {
        return true;
    }
};

template <typename T>
using DVKVector = std::vector<T, DVKMemAllocator<T>>;
