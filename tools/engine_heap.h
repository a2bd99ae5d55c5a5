#pragma once

#include "core/brevit/api/brevit.h"

#include <cstdlib>

namespace tool_support {

// The tools' engines take their memory from the process heap.
inline BrevitAllocator heapAllocator()
{
    BrevitAllocator allocator{};
    allocator.alloc = [](BrevitAllocator*, uint32_t size) { return std::malloc(size); };
    allocator.free = [](BrevitAllocator*, void* block) { std::free(block); };
    allocator.usableSize = [](BrevitAllocator*, void*) -> uint32_t { return 0; };
    return allocator;
}

} // namespace tool_support
