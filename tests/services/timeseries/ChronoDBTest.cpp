/*
 * Exercises ChronoDB on real files, and pins down the bytes it writes and the result code of each
 * kind of failure. A file is a header of 52 bytes followed by groups of eight slots, each group
 * ending in two bytes that mark which slots hold a value; a slot's address thus follows from its
 * time alone. Tests open a series, create its file and set values, then read these back through
 * the interface or straight from the disk. Exports go to a second series.
 */
#include "services/timeseries/ChronoDB.h"

#include "Libs/Crc.h"
#include "support/Disk.h"
#include "support/Support.h"

#include <fstream>

namespace {

using Type = ComValue_Type;
using enum ChronoDB::Mode;

constexpr const char* kId = "00112233-4455-6677-8899-AABBCCDDEEFF";
constexpr const char* kPath = "cdb/00112233-4455-6677-8899-aabbccddeeff.cdb";
constexpr EpochMs kStart = 1'699'999'980'000; // The minute that the test clock starts in.
constexpr uint64_t kMinute = 60'000;

constexpr EpochMs At(uint64_t slot)
{
    return kStart + slot * kMinute;
}

struct Series : testing::Test {
    ChronoDB db;

    int Open() { return ChronoDB_Initialize(db, {}, kId); }

    // Creating replaces what the file held, so a test can call this again for another type. A
    // start of 0 stands for the clock's time, rounded down to the interval.
    void Create(Type type, EpochMs start = 0, uint64_t intervalMs = kMinute)
    {
        ASSERT_GE(Open(), 0);
        ASSERT_EQ(ChronoDB_Create(db, start, intervalMs, type), 0);
    }

    int Set(EpochMs time, const ComValue& value, bool force = true)
    {
        return ChronoDB_SetValue(db, &time, value, force);
    }

    /// The value's text, or the result of a failure.
    static std::string Get(ChronoDB& from, EpochMs time, ChronoDB::Mode mode = Exact)
    {
        ComValue value;
        const int result = ChronoDB_GetValue(from, time, value, mode);
        return result == 0 ? ComValue_ToString(value) : std::to_string(result);
    }

    static std::string Groups() { return ToHex(AsBytes(ReadFile(kPath).substr(52))); }

    /// Changes bytes of the header, and makes its CRC fit.
    static void Forge(size_t offset, std::string_view hex)
    {
        std::string file = ReadFile(kPath);
        std::ranges::copy(FromHex(hex), &file[offset]);
        // The CRC covers bytes 1 to 49 and is stored in the two after them. Byte 0 is outside it
        // and can be changed without a new CRC.
        std::ranges::copy(ToBigEndian(crc16(0xFFFF, AsBytes(file).subspan(1, 49))), &file[50]);
        WriteFile(kPath, file);
    }
};

/// The reads that this process has asked the kernel for.
uint64_t CountReads()
{
    std::ifstream counters("/proc/self/io");
    uint64_t count = 0;
    // Stops with the number that belongs to syscr. If the file can't be opened the count stays 0,
    // which the caller has to rule out.
    for (std::string name; counters >> name >> count && name != "syscr:";) {
    }
    return count;
}

} // namespace

TEST_F(Series, LaysOutItsFile)
{
    EXPECT_EQ(Open(), 1);
    Create(Type::UI16);
    // The unit has room for 8 bytes, and "öre/kWh" fills them because its ö takes two. The rest is
    // cut off.
    ASSERT_EQ(ChronoDB_SetUnit(db, "öre/kWh and more"), 0);
    ASSERT_EQ(Set(At(1), ComValue::UI16(0x1234)), 0);
    // Slot 23 is the last of the third group, as 23 = 2 * 8 + 7, so its mark is bit 7, or 80. The
    // group between is written as zeros.
    ASSERT_EQ(Set(At(23), ComValue::UI16(0xABCD)), 0);
    EXPECT_EQ(ToHex(AsBytes(ReadFile(kPath))),
              ToHex(FromHex("02 00112233445566778899aabbccddeeff 0000018bcfe519e0 0000018bcfe519e0 000000000000ea60"
                            "02 c3b672652f6b5768 65b6"
                            "0000 1234 0000 0000 0000 0000 0000 0000 02 00"
                            "0000 0000 0000 0000 0000 0000 0000 0000 00 00"
                            "0000 0000 0000 0000 0000 0000 0000 abcd 80 00")));

    ASSERT_EQ(Open(), 0);
    EXPECT_STREQ(db.header.unit.data(), "öre/kWh");
    EXPECT_EQ(Get(db, At(23)), "UI16(43981)");
    Buffer header;
    ASSERT_EQ(ChronoDB_ExportHeaderToBuffer(db, header), 0);
    // The exported header has the end of the last group at offset 25, where the file keeps the
    // start.
    EXPECT_EQ(FromBytes<uint64_t>(header.Data().subspan(25)), At(24));

    // The size is 52 + 3 * 18 = 106 bytes. A group of 18 bytes lasts 8 minutes, which makes 144
    // bits / 480 s = 0.30.
    const std::string dump = ConsoleOf([&] { ChronoDB_Print(db); });
    for (const char* line : {"startTime (UTC): 2023-11-14 22:13:00.0 (1699999980000)\r\n", "type: UI16 (16 bits)\r\n",
                             "FileSize:   106.00 bytes\r\n", "0.30 bits/second\r\n", "1.13 MB/year\r\n"})
        EXPECT_TRUE(Contains(dump, line)) << line;
}

TEST_F(Series, PacksBoolsAndStoresFalse)
{
    Create(Type::BOOL);
    EXPECT_EQ(Set(At(3), ComValue::Bool(true)), 0);
    EXPECT_EQ(Set(At(4), ComValue::Bool(false)), 0);
    EXPECT_EQ(Set(At(4), ComValue::Bool(false)), 1);
    EXPECT_EQ(Set(At(7), ComValue::Bool(true)), 0);
    // Eight values share the first byte: slots 3 and 7 give 88. The marks 98 add slot 4, which
    // tells a stored false from an empty slot.
    EXPECT_EQ(Groups(), "88 98 00");
    EXPECT_EQ(Set(At(3), ComValue::Bool(false)), 0);
    EXPECT_EQ(Groups(), "80 98 00");
    EXPECT_EQ(Get(db, At(4)), ComValue_ToString(ComValue::Bool(false)));
    EXPECT_EQ(Get(db, At(7)), ComValue_ToString(ComValue::Bool(true)));

    ChronoDB copy;
    ASSERT_EQ(ChronoDB_Initialize(copy, "", {}), 1);
    // At a quarter of the interval, slot 4 becomes slot 0 of the copy and slot 7 becomes slot 12,
    // which is bit 4 of the second group.
    ASSERT_EQ(ChronoDB_Export(db, At(4), At(8), kMinute / 4, copy), 0);
    EXPECT_EQ(ToHex(AsBytes(ReadFile(copy.file.path.CString()).substr(52))), "00 01 00 10 10 00");
}

TEST_F(Series, KeepsEveryTypeInsideItsSlot)
{
    for (uint8_t tag = 1; tag < kComValueTypeCount; ++tag) {
        const Type type{tag};
        if (type == Type::BOOL)
            continue;
        const size_t width = ComValue_GetBitSize(type) / 8;
        const auto full = [&](char byte, size_t size) { return ComValue::Of(type, AsBytes(std::string(size, byte))); };
        Create(type);
        // Fills the slots from the back, so that a write wider than its slot would spoil a
        // neighbour already there. The 128 bytes exceed the width and must be cut to it.
        for (const auto& [slot, byte] : {std::pair{7, 'C'}, {6, 'B'}, {0, 'A'}})
            ASSERT_EQ(Set(At(slot), full(byte, 128)), 0) << +tag;
        EXPECT_EQ(Set(At(6), full('B', 128)), 1) << +tag;

        const std::string expected = std::string(width, 'A') + std::string(5 * width, 0) + std::string(width, 'B') +
                                     std::string(width, 'C') + '\xC1' + '\0';
        EXPECT_EQ(Groups(), ToHex(AsBytes(expected))) << +tag;
        EXPECT_EQ(Get(db, At(6)), ComValue_ToString(full('B', width))) << +tag;
    }
}

TEST_F(Series, SaysWhatBecameOfAValue)
{
    Create(Type::DOUBLE);
    EpochMs time = 0;
    EXPECT_EQ(ChronoDB_SetValue(db, &time, ComValue::Float(21.5F), false), 0);
    EXPECT_EQ(time, kStart);
    // One millisecond before slot 1 is still slot 0, and a difference of 0.00005 counts as
    // unchanged.
    EXPECT_EQ(Set(At(1) - 1, ComValue::Double(21.50005)), 1);
    EXPECT_EQ(Set(At(0), ComValue::Double(22), false), 2);
    EXPECT_EQ(Set(At(0), ComValue::UI8(22)), -1);
    EXPECT_EQ(Set(At(0) - 1, ComValue::Double(22)), -3);
    EXPECT_EQ(Get(db, At(0)), "DOUBLE(21.5000)");

    // The first of these slots would wrap around to an address among the first groups.
    for (const EpochMs far : {At((UINT32_MAX / 66 + 1) * uint64_t{8}), UINT64_MAX}) {
        // A group takes 66 bytes here, and 65,075,263 groups come to 2^32 + 62, which 32 bits
        // would turn into 62.
        EXPECT_EQ(Set(far, ComValue::Double(1)), -4);
        EXPECT_EQ(Get(db, far), "-3");
    }
    EXPECT_EQ(ReadFile(kPath).size(), 52U + 66);
    EXPECT_EQ(ChronoDB_Create(db, 0, 0, Type::DOUBLE), -1);
}

TEST_F(Series, StepsBackOnlyFromPastTheEnd)
{
    Create(Type::UI8);
    EXPECT_EQ(Get(db, At(5), StepBack), "-4");
    ASSERT_EQ(Set(At(6), ComValue::UI8(6)), 0);
    // Slot 7 is empty but lies inside the only group, so it is not past the end. From slot 8 the
    // step back leads to slot 7, not on to the value in slot 6.
    EXPECT_EQ(Get(db, At(7), StepBack), "-3");
    EXPECT_EQ(Get(db, At(8), StepBack), "-3");
    EXPECT_EQ(Get(db, At(0) - 1, StepBack), "-4");
    ASSERT_EQ(Set(At(7), ComValue::UI8(7)), 0);
    EXPECT_EQ(Get(db, At(8)), "-3");

    EpochMs time = UINT64_MAX;
    ComValue value;
    ASSERT_EQ(ChronoDB_GetValue(db, time, value, StepBack), 0);
    EXPECT_EQ(time, At(7));
    EXPECT_EQ(value, ComValue::UI8(7));
}

TEST_F(Series, ReadsTenYearsAsCheaplyAsADay)
{
    const auto readsFor = [&](uint64_t days) {
        // A day's 1440 slots fill whole groups, so this is the last slot of the file and stepping
        // back from the far end finds it directly.
        const EpochMs last = At(days * 1440 - 1);
        EXPECT_EQ(Set(last, ComValue::UI8(9)), 0);
        const uint64_t before = CountReads();
        EXPECT_EQ(Get(db, last), "UI8(9)");
        EXPECT_EQ(Get(db, UINT64_MAX, StepBack), "UI8(9)");
        return CountReads() - before;
    };
    Create(Type::UI8);
    const uint64_t inADay = readsFor(1);
    EXPECT_GT(inADay, 0U);
    EXPECT_EQ(readsFor(3650), inADay);
}

TEST_F(Series, TakesNoRoomForALongGap)
{
    const SmallDisk disk("cdb");
    const EpochMs later = At(50 * 365 * 1440); // Over 200 MB of empty slots.
    Create(Type::DOUBLE);
    // The small disk is already in place, so the second write succeeds only if the gap between the
    // two takes up no space.
    ASSERT_EQ(Set(At(0), ComValue::Double(1)), 0);
    ASSERT_EQ(Set(later, ComValue::Double(2)), 0);

    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(ChronoDB_GetEndTime(db), later + 8 * kMinute);
    EXPECT_EQ(Get(db, At(0)), "DOUBLE(1.0000)");
    EXPECT_EQ(Get(db, later - kMinute), "-3");
    EXPECT_EQ(Get(db, later), "DOUBLE(2.0000)");
}

TEST_F(Series, RemovesAFileWithABadHeader)
{
    Create(Type::UI8);
    const std::string sound = ReadFile(kPath);
    // One byte too short, an unknown first byte, and a changed unit that no longer fits the CRC.
    const std::string damaged[] = {sound.substr(0, 51), '\3' + sound.substr(1), std::string(sound).replace(45, 1, "x")};
    for (const std::string& content : damaged) {
        WriteFile(kPath, content);
        EXPECT_EQ(Open(), -4);
        EXPECT_FALSE(PathExists(kPath));
    }
    WriteFile(kPath, sound);
    // An interval of zero under a fitting CRC has to be refused for its own sake.
    Forge(33, "0000000000000000");
    EXPECT_EQ(Open(), -4);
    EXPECT_EQ(Open(), 1);
    EXPECT_EQ(Get(db, At(0)), "-2");

    WriteFile(kPath, '\0' + sound.substr(1));
    Forge(41, "12");
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(Set(At(0), ComValue::UI8(1)), -2);
    EXPECT_EQ(Get(db, At(0)), "-1");

    EXPECT_EQ(ChronoDB_Initialize(db, "cdb", "../../etc/passwd"), -5);
    EXPECT_EQ(ChronoDB_Initialize(db, "no/such", kId), -1);
}

TEST_F(Series, FindsTheNextSlotOnTheSteadyClock)
{
    Create(Type::UI8);
    // 20 s into a slot leaves 40 s, while on a boundary the wait is a whole interval. A clock
    // before the start of the series also waits one interval.
    for (const auto& [wall, waitMs] : {std::pair{At(3) + 20'000, 40'000}, {At(3), 60'000}, {5'000, 60'000}}) {
        g_TestClock.wall = wall;
        EXPECT_EQ(ChronoDB_GetNextMonTime(db, 100), 100U + waitMs) << wall;
    }
}

TEST_F(Series, ExportsASpanAtAnotherInterval)
{
    Create(Type::UI8);
    ASSERT_EQ(ChronoDB_SetUnit(db, "%"), 0);
    for (const int slot : {0, 1, 2, 3, 5, 6, 7, 8, 9})
        ASSERT_EQ(Set(At(slot), ComValue::UI8(static_cast<uint8_t>(0x10 + slot))), 0);

    // The start is rounded down to a multiple of the new interval. Doubling it picks slots 0, 2,
    // 4, 6 and 8; slot 4 was never set, so the third place stays empty although slot 3 has a
    // value. With a third of the interval, each value appears once and two empty places follow.
    // The end is exclusive.
    const struct {
        EpochMs from, to;
        uint64_t intervalMs;
        EpochMs start;
        const char* groups;
    } cases[] = {
        {At(2) + 5, At(7), kMinute, At(2), "12 13 00 15 16 00 00 00 1b 00"},
        {0, UINT64_MAX, 2 * kMinute, At(0) - kMinute, "10 12 00 16 18 00 00 00 1b 00"},
        {At(1), At(3), kMinute / 3, At(1), "11 00 00 12 00 00 00 00 09 00"},
        {At(1), At(9), UINT64_MAX, 0, "11 00 00 00 00 00 00 00 01 00"},
    };
    ChronoDB copy;
    for (const auto& c : cases) {
        ASSERT_EQ(ChronoDB_Initialize(copy, "", {}), 1);
        ASSERT_EQ(ChronoDB_Export(db, c.from, c.to, c.intervalMs, copy), 0);
        const std::string file = ReadFile(std::string(copy.id.text) + ".cdb");
        EXPECT_EQ(ToHex(AsBytes(file).subspan(52)), c.groups);
        EXPECT_EQ(copy.header.start, c.start);
        EXPECT_STREQ(copy.header.unit.data(), "%");
        EXPECT_GE(ChronoDB_GetExportSize(db, c.from, c.to, c.intervalMs), file.size());
    }

    EXPECT_EQ(ChronoDB_Export(db, At(16), At(20), kMinute, copy), -1);
    EXPECT_EQ(ChronoDB_Export(db, At(0), At(20), 0, copy), -2);
    EXPECT_EQ(ChronoDB_GetExportSize(db, At(16), At(20), 1), 52U);
    // The 16 slots of the two groups last 960,000 ms; at 1 ms that makes 120,000 groups of 10
    // bytes.
    EXPECT_EQ(ChronoDB_GetExportSize(db, 0, UINT64_MAX, 1), 52 + 16 * kMinute / 8 * 10);
    EXPECT_EQ(ChronoDB_GetExportSize(db, 0, UINT64_MAX, 0), UINT64_MAX);
}

TEST_F(Series, ReportsAFullDisk)
{
    Create(Type::UI8);
    ASSERT_EQ(Set(At(100'000), ComValue::UI8(1)), 0);

    const SmallDisk disk("small");
    ChronoDB copy;
    ASSERT_EQ(ChronoDB_Initialize(copy, "small", {}), 1);
    ASSERT_EQ(ChronoDB_Create(copy, 0, kMinute, Type::UI8), 0);
    // The copy gets its file while there is still room, so that the failure comes from the export.
    disk.Fill();
    const std::string log = ConsoleOf([&] { EXPECT_EQ(ChronoDB_Export(db, 0, UINT64_MAX, kMinute, copy), -3); });
    EXPECT_LT(log.size(), 500U) << "a gap is logged once";
}
