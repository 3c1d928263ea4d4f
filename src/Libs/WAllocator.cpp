/*
 * Puts the C heap behind one gate: each request for memory asks `WAllocator_Refuses` first, and a
 * refusal looks like exhausted memory.
 */
#include "Libs/WAllocator.h"

#include <cstdlib>

// Weak, so an ordinary definition elsewhere replaces it at link time.
[[gnu::weak]] bool WAllocator_Refuses()
{
    return false;
}

void* WAllocator_Alloc(size_t size)
{
    return WAllocator_Refuses() ? nullptr : std::malloc(size);
}

void* WAllocator_Calloc(size_t size)
{
    return WAllocator_Refuses() ? nullptr : std::calloc(1, size);
}

void WAllocator_Free(void* block)
{
    std::free(block);
}

int WAllocator_Realloc(void*& block, size_t oldSize, size_t newSize)
{
    if (oldSize >= newSize)
        return 0;
    // Kept apart from `block`, which stays valid and owned by the caller if this fails.
    void* larger = wRealloc(block, newSize);
    if (!larger)
        return -1;
    block = larger;
    return 0;
}

void* wAlloc(size_t size)
{
    return WAllocator_Alloc(size);
}

void* wRealloc(void* block, size_t size)
{
    return WAllocator_Refuses() ? nullptr : std::realloc(block, size);
}

void* wCalloc(size_t count, size_t size)
{
    size_t total = 0;
    // A product that wrapped round would yield too small a block.
    return __builtin_mul_overflow(count, size, &total) ? nullptr : WAllocator_Calloc(total);
}

void wFree(void* block)
{
    WAllocator_Free(block);
}
