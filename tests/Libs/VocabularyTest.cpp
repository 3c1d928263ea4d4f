/*
 * Pins down the edge cases of the small helpers: callbacks, weak pointers, pointer initialisation,
 * saturating conversion, and byte readers and writers. One record, Counter, and one function that
 * returns its new total serve the first three tests, so the numbers expected there are running
 * sums.
 */
#include "Libs/Bytes.h"
#include "Libs/Callback.h"
#include "Libs/Saturate.h"
#include "Libs/WAllocator.h"
#include "Libs/Weak.h"

#include "support/Support.h"

#include <cmath>

namespace {

struct Counter : Watchable {
    int total = 0;
};

int Counter_Add(Counter& counter, int amount)
{
    return counter.total += amount;
}

TEST(Callback, CallsWhatItIsBoundToAndNothingWhenEmpty)
{
    Counter counter;
    Callback<int(int)> callback;
    EXPECT_EQ(callback(1), 0);

    callback = Bind<Counter_Add>(counter);
    EXPECT_EQ(callback(2), 2);
    EXPECT_EQ(callback.User(), &counter);

    // The total already stands at 2, so adding twice 3 gives 8.
    const auto twice = [&](int amount) { return Counter_Add(counter, 2 * amount); };
    callback = Bind(twice);
    EXPECT_EQ(callback(3), 8);
}

TEST(Weak, EveryPointerLearnsThatItsTargetIsGone)
{
    Owned<Counter> counter = MakeOwned<Counter>();
    Counter other;
    const Weak<Counter> first = counter.get();
    Weak<Counter> movedOn = first;
    const Weak<Counter> last = first;
    {
        const Weak<Counter> shortLived = last;
    }
    // Moving on must also detach the pointer from the counter, or the reset below would clear it
    // although it now points to other.
    movedOn = &other;

    counter.reset();
    EXPECT_FALSE(first);
    EXPECT_FALSE(last);
    EXPECT_EQ(movedOn.Get(), &other);
}

TEST(InitializePtr, HandsOutTheRecordUnlessInitialisingFails)
{
    Owned<Counter> counter;
    // Adding to a fresh total returns 0 - 3 = -3, and that negative result leaves the owner empty.
    EXPECT_EQ(InitializePtr<Counter_Add>(counter, -3), -3);
    EXPECT_FALSE(counter);
    EXPECT_EQ(InitializePtr<Counter_Add>(counter, 1), 1);
    EXPECT_TRUE(counter);
}

TEST(Saturate, StopsAtTheLimitsOfTheType)
{
    EXPECT_EQ(Saturate<int32_t>(-2.9), -2);
    EXPECT_EQ(Saturate<int32_t>(-1e10), INT32_MIN);
    EXPECT_EQ(Saturate<uint8_t>(-1), 0);
    // 2^63 is one more than INT64_MAX.
    EXPECT_EQ(Saturate<int64_t>(0x1p63), INT64_MAX);
    EXPECT_EQ(Saturate<uint64_t>(INFINITY), UINT64_MAX);
    EXPECT_EQ(Saturate<int16_t>(NAN), 0);
}

TEST(Bytes, FieldsAreBigEndianAndStayInsideTheirRoom)
{
    std::array<uint8_t, 7> room{};
    ByteWriter writer(room);
    writer.Write<int16_t>(-2);
    writer.Write<float>(1.5f);
    EXPECT_TRUE(writer.Ok());
    // Six of the seven bytes are used, so two no longer fit. The single byte after it would, but a
    // writer that has failed once takes nothing more.
    writer.Write<uint16_t>(1);
    writer.Write<uint8_t>(1);
    EXPECT_FALSE(writer.Ok());
    EXPECT_EQ(ToHex(writer.Written()), "ff fe 3f c0 00 00");

    ByteReader reader(room);
    EXPECT_EQ(reader.Read<int16_t>(), -2);
    EXPECT_EQ(reader.Read<float>(), 1.5f);
    // The size is 2^32 + 1. Cut to 32 bits it would be 1, which fits the byte that is left.
    EXPECT_TRUE(reader.Take(0x1'0000'0001).empty());
    EXPECT_EQ(reader.Read<uint8_t>(), 0);
    EXPECT_FALSE(reader.Ok());
}

} // namespace
