#pragma once

#include <cstddef>

/// Measures the use of the heap from its construction on. It sees the whole process: `malloc` and its family,
/// `operator new`, and the libraries. GoogleTest may allocate too, so keep assertions out of what is measured.
class HeapWatch {
public:
    HeapWatch();

    /// The blocks handed out since, freed or not. Resizing a block counts as one.
    size_t Allocations() const;

    /// The bytes in use beyond those at the start. Without AddressSanitizer, blocks count as the heap rounds them up.
    ptrdiff_t LiveBytes() const;

private:
    size_t allocationsAtStart;
    size_t bytesAtStart;
};

/// While it lives, the `n`-th request to the program's allocator (Libs/WAllocator.h) fails, counted from 1.
/// The requests before and after it succeed. One at a time.
class FailingAllocation {
public:
    explicit FailingAllocation(size_t n = 1);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    bool Happened() const;
};

/// Runs `action(const FailingAllocation&)` with its first allocation failing, then with its second, and so on,
/// and last with none. Returns how many runs met a failure.
template <class Action>
size_t FailEachAllocation(Action action)
{
    for (size_t n = 1;; ++n) {
        const FailingAllocation failure(n);
        action(failure);
        if (!failure.Happened())
            return n - 1;
    }
}
