#include "Libs/Log.h"

#include "support/Support.h"

namespace {

TEST(Log, StampsEndsAndCutsALine)
{
    SetTimeZone(kCentralEurope);
    SystemTime(); // An earlier test may have left the clock further on.
    const std::string stamp = "2023-11-14 22:13:20: ";

    EXPECT_EQ(ConsoleOf([] { wrintf("%i apps\r\n", 3); }), stamp + "3 apps\r\n");
    EXPECT_EQ(ConsoleOf([] { wrintf("%i apps", 3); }), stamp + "3 apps\r\n");
    EXPECT_EQ(ConsoleOf([] { wrintf("ab\n"); }), stamp + "ab\n\r\n");
    EXPECT_EQ(ConsoleOf([] { wrintf("1"); }), stamp + "1");
    EXPECT_EQ(ConsoleOf([] { wrintf("%3000i", 1); }).size(), 2046u + 2);
}

TEST(Clock, WarnsOnceWhenTheWallClockIsSetBack)
{
    const EpochMs earlier = SystemTimeMS() - 1;
    ASSERT_EQ(SetSystemTimeMS(earlier), 0);
    EXPECT_EQ(ConsoleOf([&] {
                  EXPECT_EQ(SystemTimeMS(), earlier);
                  SystemTimeMS();
              }),
              "Warning! SystemTimeMS har been reversed!\r\n");

    g_TestClock.refuseSet = true;
    EXPECT_EQ(SetSystemTimeMS(0), -1);
}

} // namespace
