// A base for the service's private parts that come from the OEM memory, as
// the records the service posts between its threads do: a refused block is
// one out-of-memory for all of them, and callers see it as a null object.
#pragma once

#include "oem/dvk_oem_mem.h"

#include <cstddef>
#include <new>

struct QrvOemAllocated {
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return dvk_oem_mem_alloc(size); }
    static void operator delete(void* block) noexcept { dvk_oem_mem_free(block); }
    static void operator delete(void* block, const std::nothrow_t&) noexcept { dvk_oem_mem_free(block); }
};
