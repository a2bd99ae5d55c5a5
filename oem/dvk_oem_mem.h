// Memory of the porting interface: the suite's blocks come from the process
// heap (jemalloc in release builds).
#pragma once

#include <cstddef>

// A block of at least size bytes, or NULL when the allocator has none.
void* dvk_oem_mem_alloc(size_t size);
// Returns a block of dvk_oem_mem_alloc; NULL is allowed and does nothing.
void dvk_oem_mem_free(void* block);

// Test tool: after `allocations` more blocks on the calling thread, its next
// dvk_oem_mem_alloc answers NULL, once; a negative value switches the
// failure off (the default).
void dvk_oem_mem_failOnceOnThisThread(long allocations);
