/*
 * Forwards to malloc and free, with a per-thread countdown that can make one allocation fail.
 */
#include "oem/dvk_oem_mem.h"

#include <cstdlib>

namespace {

thread_local long t_allocationsLeft = -1;

} // namespace

void* dvk_oem_mem_alloc(size_t size)
{
    // With 2 set, two calls go to malloc, the third returns null and leaves -1, which turns the
    // countdown off.
    if (t_allocationsLeft >= 0 && t_allocationsLeft-- == 0)
        return nullptr;
    return std::malloc(size);
}

void dvk_oem_mem_free(void* block)
{
    std::free(block);
}

void dvk_oem_mem_failOnceOnThisThread(long allocations)
{
    t_allocationsLeft = allocations < 0 ? -1 : allocations;
}
