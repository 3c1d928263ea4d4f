#include "support/Heap.h"

#include "Libs/WAllocator.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Other tests show that nothing is allocated, which says little unless the watch sees every way to allocate.
TEST(HeapWatch, SeesTheProgramTheLanguageAndTheLibraries)
{
    const std::string text(999, 'x');
    const HeapWatch heap;
    void* volatile grown = wRealloc(WAllocator_Calloc(10), 1000);
    void* volatile made = operator new(1000);
    void* volatile copied = strdup(text.c_str());
    const ptrdiff_t held = heap.LiveBytes();
    wFree(grown);
    operator delete(made);
    free(copied);
    const ptrdiff_t left = heap.LiveBytes();

    EXPECT_EQ(heap.Allocations(), 4u);
    EXPECT_GE(held, 3000);
    EXPECT_LT(held, 3100);
    EXPECT_EQ(left, 0);
}

TEST(WAllocator, ReportsExhaustionAndKeepsTheOldBlock)
{
    std::string outcomes;
    const size_t failures = FailEachAllocation([&](const FailingAllocation&) {
        const Owned<int> record = MakeOwned<int>();
        void* block = WAllocator_Calloc(1);
        outcomes += record ? "r" : "-";
        outcomes += block ? "b" : "-";
        outcomes += WAllocator_Realloc(block, 1, 100) == 0 ? "g " : "- ";
        WAllocator_Free(block);
    });
    EXPECT_EQ(failures, 3u);
    EXPECT_EQ(outcomes, "-bg r-g rb- rbg ");
}

} // namespace
