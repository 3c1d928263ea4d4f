#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

/// Null when memory is exhausted.
[[nodiscard]] void* WAllocator_Alloc(size_t size);

/// As `WAllocator_Alloc`, filled with zeros.
[[nodiscard]] void* WAllocator_Calloc(size_t size);

/// Null is allowed.
void WAllocator_Free(void* block);

/// Moves `block` into a larger one, unless `oldSize` is enough already. Returns 0; -1 without memory, the block kept.
[[nodiscard]] int WAllocator_Realloc(void*& block, size_t oldSize, size_t newSize);

// The same allocator under the signatures of the C library.
[[nodiscard]] void* wAlloc(size_t size);
[[nodiscard]] void* wRealloc(void* block, size_t size);
[[nodiscard]] void* wCalloc(size_t count, size_t size);
void wFree(void* block);

/// Asked before each allocation. False in the program; the tests link their own, to run out of memory at will.
bool WAllocator_Refuses();

struct WAllocatorDeleter {
    template <class T>
    void operator()(T* record) const
    {
        std::destroy_at(record);
        WAllocator_Free(const_cast<std::remove_cv_t<T>*>(record));
    }
};

/// Sole owner of a record from the program's allocator, or with `T[]` of an array of plain values.
/// It may point at a base of the record only when that base comes first and has a virtual destructor.
template <class T>
using Owned = std::unique_ptr<T, WAllocatorDeleter>;

/// A new record; empty when memory is exhausted.
template <class T, class... Args>
[[nodiscard]] Owned<T> MakeOwned(Args&&... args)
{
    void* memory = WAllocator_Alloc(sizeof(T));
    return Owned<T>(memory ? new (memory) T(std::forward<Args>(args)...) : nullptr);
}

/// A new array of `count` zeros; empty when memory is exhausted.
template <class T>
[[nodiscard]] Owned<T[]> MakeOwnedArray(size_t count)
{
    static_assert(std::is_trivial_v<T>);
    return Owned<T[]>(static_cast<T*>(wCalloc(count, sizeof(T))));
}

/// The body of every `_InitializePtr`: makes a record and runs `Initialize` on it. Returns -1 without memory, else
/// the result of `Initialize`; `out` gets the record unless that is negative.
template <auto Initialize, class T, class... Args>
[[nodiscard]] int InitializePtr(Owned<T>& out, Args&&... args)
{
    Owned<T> record = MakeOwned<T>();
    if (!record)
        return -1;
    const int result = Initialize(*record, std::forward<Args>(args)...);
    if (result >= 0)
        out = std::move(record);
    return result;
}

/// As `InitializePtr`, but a failed `Initialize` is printed under its `name` and gives -2.
template <auto Initialize, class T, class... Args>
[[nodiscard]] int InitializePtrOrPrint(const char* name, Owned<T>& out, Args&&... args)
{
    Owned<T> record = MakeOwned<T>();
    if (!record)
        return -1;
    if (const int result = Initialize(*record, std::forward<Args>(args)...)) {
        std::printf("%s: %i\r\n", name, result);
        return -2;
    }
    out = std::move(record);
    return 0;
}

/// The body of every `_DisposePtr`. The pointer is empty before `Dispose` runs, so a callback on the way cannot
/// dispose the record a second time.
template <auto Dispose, class T>
void DisposePtr(Owned<T>& owner)
{
    if (const Owned<T> record = std::move(owner))
        Dispose(*record);
}
