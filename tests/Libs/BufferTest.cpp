#include "Libs/Buffer.h"
#include "Libs/Memory.h"
#include "support/Heap.h"
#include "support/Support.h"

namespace {

Buffer Holding(std::string_view hex)
{
    Buffer buffer;
    EXPECT_EQ(Buffer_AddBuffer(buffer, FromHex(hex)), 0);
    return buffer;
}

TEST(Buffer, AppendsAndReadsBigEndian)
{
    Buffer buffer;
    ASSERT_EQ(Buffer_AddUInt16(buffer, 0x1234) | Buffer_AddInt32(buffer, -2) | Buffer_AddDouble(buffer, 1.5) |
                  Buffer_AddBool(buffer, true) | Buffer_AddString(buffer, "a"),
              0);
    EXPECT_EQ(ToHex(buffer.Data()), "12 34 ff ff ff fe 3f f8 00 00 00 00 00 00 01 61 00");

    uint16_t small = 0;
    int32_t large = 0;
    double real = 0;
    ASSERT_EQ(Buffer_ReadUInt16(buffer, small) | Buffer_ReadInt32(buffer, large) | Buffer_ReadDouble(buffer, real), 0);
    EXPECT_EQ(std::tuple(small, large, real), std::tuple(0x1234, -2, 1.5));

    EXPECT_EQ(Buffer_ReadInt32(buffer, large), 1);
    EXPECT_EQ(ToHex(buffer.Unread()), "01 61 00");

    bool flag = false;
    EXPECT_TRUE(Buffer_ReadBool(buffer, flag) == 0 && flag);
    EXPECT_TRUE(Buffer_ReadBool(buffer, flag) == 0 && !flag);

    Buffer_ResetRead(buffer);
    buffer.m_LittleEndian = true;
    EXPECT_TRUE(Buffer_ReadUInt16(buffer, small) == 0 && small == 0x3412);
}

TEST(Buffer, GrowthKeepsThePositionsAndASourceInsideTheBuffer)
{
    Buffer buffer;
    ASSERT_EQ(Buffer_Allocate(buffer, 3, true), 0);
    ASSERT_EQ(Buffer_AddBuffer(buffer, FromHex("01 02 03")) | Buffer_ForwardRead(buffer, 1), 0);
    {
        const FailingAllocation failure;
        EXPECT_EQ(Buffer_AddBuffer(buffer, buffer.Data()), -2);
    }
    ASSERT_EQ(Buffer_AddBuffer(buffer, buffer.Data()), 0);
    EXPECT_EQ(ToHex(buffer.Unread()), "02 03 01 02 03");
    EXPECT_EQ(buffer.m_BufferSize, 3u + 64);

    ASSERT_EQ(Buffer_PushDataForward(buffer, 2), 0);
    EXPECT_EQ(ToHex(buffer.Unread()), "00 01 02 03 01 02 03");
}

TEST(Buffer, WrappedMemoryNeverGrows)
{
    std::array<uint8_t, 3> memory{7, 8, 9};
    Buffer buffer;
    ASSERT_EQ(Buffer_Set(buffer, memory) | Buffer_ForwardWrite(buffer, 1), 0);

    EXPECT_EQ(Buffer_AddUInt32(buffer, 1), -1);
    EXPECT_EQ(Buffer_AddString(buffer, "ab"), -1);
    EXPECT_EQ(Buffer_Addsprintf(buffer, "%d", 12), -2);
    EXPECT_EQ(Buffer_ForwardWrite(buffer, 3), -1);
    EXPECT_EQ(Buffer_PushDataForward(buffer, 3), -1);
    EXPECT_EQ(Buffer_WriteUInt16(buffer, 2, 0), -1);
    EXPECT_EQ(Buffer_ExpandTo(buffer, 4), -2);
    EXPECT_EQ(Buffer_AddBufferFill(buffer, FromHex("01 02 03")), 2u);
    EXPECT_EQ(ToHex(buffer.Data()), "07 01 02");
}

TEST(Buffer, OffsetWritesSurviveGrowthAndCannotWrap)
{
    Buffer buffer;
    EXPECT_EQ(Buffer_WriteUInt16(buffer, 1, 0xAABB), 2);
    EXPECT_EQ(Buffer_WriteUInt8(buffer, 500, 0xCC), 1);
    for (const uint64_t offset : {uint64_t{UINT32_MAX}, UINT64_MAX, uint64_t{INT32_MAX}})
        EXPECT_EQ(Buffer_WriteUInt32(buffer, offset, 0), -1) << offset;
    EXPECT_EQ(buffer.m_DataSize, 0u);

    ASSERT_EQ(Buffer_ForwardWrite(buffer, 501), 0);
    EXPECT_EQ(ToHex(buffer.Data().first(4)), "00 aa bb 00");
    EXPECT_EQ(ToHex(buffer.Data().last(3)), "00 00 cc");
}

TEST(Buffer, FormattedTextThatJustFillsTheRoomIsKeptWhole)
{
    Buffer buffer;
    ASSERT_EQ(Buffer_Allocate(buffer, 4, true), 0);
    EXPECT_EQ(Buffer_Addsprintf(buffer, "%s%d", "ab", 12), 4);
    EXPECT_EQ(AsText(buffer.Data()), "ab12");
    EXPECT_EQ(*buffer.m_WritePtr, 0);
}

TEST(Buffer, ReadsTexts)
{
    const struct {
        const char *data, *text, *left;
        int result;
    } cases[] = {
        {"61 62 63 00 ff", "abc", "ff", 0},
        {"61 62 63 64 00", "abc", "64 00", 1},
        {"61 62", "ab", "", 1},
        {"", "", "", 1},
    };
    for (const auto& c : cases) {
        Buffer buffer = Holding(c.data);
        std::array<char, 4> out{'x', 'x', 'x', 'x'};
        EXPECT_EQ(Buffer_ReadStringBuffer(buffer, out), c.result) << c.data;
        EXPECT_STREQ(out.data(), c.text);
        EXPECT_EQ(ToHex(buffer.Unread()), c.left);
    }

    Buffer buffer = Holding("61 00 62");
    std::string_view text;
    EXPECT_TRUE(Buffer_ReadString(buffer, text) == 0 && text == "a");
    EXPECT_TRUE(Buffer_ReadString(buffer, text) == 1 && text.empty() && buffer.m_BytesLeft == 0);
}

TEST(Buffer, TheReadPositionStaysInsideTheData)
{
    Buffer buffer = Holding("61 62 63");
    EXPECT_EQ(Buffer_FindString(buffer, "bc"), buffer.m_Buffer + 1);
    EXPECT_EQ(Buffer_FindString(buffer, "ab"), nullptr);
    EXPECT_EQ(Buffer_SetReadPtr(buffer, buffer.m_Buffer + 4), -2);
    EXPECT_EQ(buffer.m_BytesLeft, 2u);
    EXPECT_EQ(Buffer_SetReadPtr(buffer, buffer.m_Buffer + 3), 0);
    Buffer_SetReadAddress(buffer, 99);
    EXPECT_EQ(buffer.m_BytesLeft, 0u);
    Buffer_ReverseRead(buffer, 99);
    EXPECT_EQ(AsText(buffer.Unread()), "abc");
}

TEST(Buffer, ShortensTheDataAndTheUnreadBytesWithIt)
{
    Buffer buffer = Holding("61 62 63 64");
    EXPECT_EQ(Buffer_Shorten(buffer, 5), -1);
    EXPECT_EQ(Buffer_ForwardRead(buffer, 1) | Buffer_Shorten(buffer, 3), 0);
    EXPECT_EQ(AsText(buffer.Unread()), "bc");
    EXPECT_EQ(Buffer_AddUInt8(buffer, 0x65), 0);
    EXPECT_EQ(AsText(buffer.Data()), "abce");

    ASSERT_EQ(Buffer_ForwardRead(buffer, 3) | Buffer_Shorten(buffer, 2), 0);
    EXPECT_EQ(Buffer_GetReadAddress(buffer), 2u);
    EXPECT_EQ(buffer.m_BytesLeft, 0u);
}

TEST(Buffer, IsEmptyAndUsableAfterAMoveOrAFree)
{
    Buffer source = Holding("01");
    Buffer target = Holding("02");
    target = std::move(source);
    EXPECT_EQ(ToHex(target.Unread()), "01");
    Buffer_Free(target);

    for (Buffer* buffer : {&source, &target}) {
        uint8_t byte = 0;
        EXPECT_EQ(Buffer_ReadUInt8(*buffer, byte), 1);
        EXPECT_EQ(Buffer_AddUInt8(*buffer, 3), 0);
    }
}

TEST(Buffer, AppendsAFileWholeOrNotAtAll)
{
    const std::string content(600, 'x');
    WriteFile("in", content);
    Buffer buffer = Holding("61");
    EXPECT_EQ(Buffer_ReadFromFile(buffer, "missing"), -1);
    EXPECT_EQ(Buffer_ReadFromFile(buffer, "in") | Buffer_WriteToFile(buffer, "out"), 0);
    EXPECT_EQ(ReadFile("out"), "a" + content);
    EXPECT_EQ(Buffer_WriteToFile(buffer, "no/folder"), -1);

    ASSERT_EQ(Buffer_Allocate(buffer, 300, false), 0);
    EXPECT_EQ(Buffer_ReadFromFile(buffer, "in"), -3);
    EXPECT_EQ(buffer.m_DataSize, 0u);
}

TEST(Memory, CodecsDoNotDependOnTheHost)
{
    std::array<uint8_t, 7> bytes{};
    const size_t at = Memory_Float32ToBuffer(-2.0f, bytes);
    EXPECT_EQ(Memory_UInt24ToBuffer(0x11223344, MutableBytes(bytes).subspan(at)), 3u);
    EXPECT_EQ(ToHex(bytes), "c0 00 00 00 22 33 44");

    uint32_t value = 0;
    EXPECT_TRUE(Memory_ParseUInt32(bytes, value) == 4 && value == 0xC0000000);
    EXPECT_TRUE(Memory_ParseUInt32LE(bytes, value) == 4 && value == 0xC0);
    EXPECT_EQ(Memory_Find(bytes, 0x44), 6);
    EXPECT_EQ(Memory_Find(bytes, 0x55), -1);
}

} // namespace
