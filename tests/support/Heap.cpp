#include "support/Heap.h"

#include "Libs/WAllocator.h"

#include <atomic>
#include <cerrno>
#include <malloc.h>

namespace {

std::atomic<size_t> g_Allocations; ///< Atomic, because curl resolves names on a thread.
size_t g_RequestsToFailure = 0;    ///< 0 when no failure lies ahead.

} // namespace

#ifdef __SANITIZE_ADDRESS__

// AddressSanitizer owns the heap, and tells what happens on it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();

extern "C" void __sanitizer_malloc_hook(const volatile void*, size_t)
{
    ++g_Allocations;
}

namespace {

size_t BytesInUse()
{
    return __sanitizer_get_current_allocated_bytes();
}

} // namespace

#else

namespace {

std::atomic<size_t> g_BytesInUse;

size_t BytesInUse()
{
    return g_BytesInUse;
}

void* Counted(void* block)
{
    if (block) {
        ++g_Allocations;
        g_BytesInUse += malloc_usable_size(block);
    }
    return block;
}

} // namespace

// These stand in front of the C library's heap. In a dynamic program their names are enough for that; in a static
// one the linker is told to divert the calls.
#ifdef HEAP_WRAPPED
#define HEAP_ENTRY(name) __wrap_##name
#else
#define HEAP_ENTRY(name) name
#endif

extern "C" {

void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);

void* HEAP_ENTRY(malloc)(size_t size) noexcept
{
    return Counted(__libc_malloc(size));
}

void* HEAP_ENTRY(calloc)(size_t count, size_t size) noexcept
{
    return Counted(__libc_calloc(count, size));
}

void* HEAP_ENTRY(aligned_alloc)(size_t alignment, size_t size) noexcept
{
    return Counted(__libc_memalign(alignment, size));
}

int HEAP_ENTRY(posix_memalign)(void** block, size_t alignment, size_t size) noexcept
{
    *block = Counted(__libc_memalign(alignment, size));
    return *block ? 0 : ENOMEM;
}

void* HEAP_ENTRY(realloc)(void* block, size_t size) noexcept
{
    const size_t oldSize = malloc_usable_size(block);
    void* resized = __libc_realloc(block, size);
    if (resized || size == 0)
        g_BytesInUse -= oldSize;
    return Counted(resized);
}

void HEAP_ENTRY(free)(void* block) noexcept
{
    g_BytesInUse -= malloc_usable_size(block);
    __libc_free(block);
}

} // extern "C"

#endif

HeapWatch::HeapWatch() : allocationsAtStart(g_Allocations), bytesAtStart(BytesInUse()) {}

size_t HeapWatch::Allocations() const
{
    return g_Allocations - allocationsAtStart;
}

ptrdiff_t HeapWatch::LiveBytes() const
{
    return static_cast<ptrdiff_t>(BytesInUse() - bytesAtStart);
}

FailingAllocation::FailingAllocation(size_t n)
{
    g_RequestsToFailure = n;
}

FailingAllocation::~FailingAllocation()
{
    g_RequestsToFailure = 0;
}

bool FailingAllocation::Happened() const
{
    return g_RequestsToFailure == 0;
}

bool WAllocator_Refuses()
{
    return g_RequestsToFailure != 0 && --g_RequestsToFailure == 0;
}
