/*
 * Checks ComValue in its three forms: the text with the type's name and brackets, the wire form
 * with a type byte in front, and the record form, which is the content alone. Tables pair inputs
 * with exact results, so that a change to a format or a result code shows in its row. Later tests
 * cover comparison, conversion and arithmetic, where the type of the value decides the outcome.
 */
#include "wcom/ComValue.h"

#include "support/Support.h"

#include <cfloat>
#include <cmath>

namespace {

using Type = ComValue_Type;

ComValue Parsed(const char* text)
{
    ComValue value;
    EXPECT_GT(ComValue_Parse(text, &value), 0) << text;
    return value;
}

Buffer BufferOf(Bytes bytes)
{
    Buffer buffer;
    EXPECT_EQ(Buffer_AddBuffer(buffer, bytes), 0);
    return buffer;
}

TEST(ComValue, HasATextAWireAndARecordForm)
{
    // The first wire byte is the type, and numbers follow with the high byte first: UI16(258) is
    // 0x0102 and gives 02 01 02. A string carries its terminator. Texts must be spelled as
    // ComValue_ToString writes them, with two decimals for FLOAT and four for DOUBLE, since they
    // are compared on the way back.
    const struct {
        const char *text, *wire;
    } cases[] = {
        {"NONE()", "00"},
        {"UI8(255)", "01 ff"},
        {"UI16(258)", "02 01 02"},
        {"UI32(4294967294)", "03 ff ff ff fe"},
        {"UI64(18446744073709551614)", "04 ff ff ff ff ff ff ff fe"},
        {"I8(-128)", "05 80"},
        {"I16(-2)", "06 ff fe"},
        {"I32(-16909061)", "07 fe fd fc fb"},
        {"I64(-9223372036854775808)", "08 80 00 00 00 00 00 00 00"},
        {"BOOL(True)", "09 01"},
        {"BOOL(False)", "09 00"},
        {"FLOAT(1.50)", "0a 3f c0 00 00"},
        {"DOUBLE(-2.2500)", "0b c0 02 00 00 00 00 00 00"},
        {"STRING(ab)", "0c 61 62 00"},
        {"UUID(00112233-4455-6677-8899-aabbccddeeff)", "0e 00 11 22 33 44 55 66 77 88 99 aa bb cc dd ee ff"},
        {"E48ID(0102030405ab)", "0f 01 02 03 04 05 ab"},
        {"MAC(0102030405ab)", "10 01 02 03 04 05 ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ComValue value = Parsed(c.text);
        Buffer buffer;
        ASSERT_EQ(Buffer_AddComValue(buffer, value), 0);
        EXPECT_EQ(ToHex(buffer.Data()), c.wire);

        ComValue read = ComValue::String("stale");
        ASSERT_EQ(Buffer_ReadComValue(buffer, read), 0);
        EXPECT_EQ(buffer.m_BytesLeft, 0u);
        EXPECT_STREQ(ComValue_ToString(read), c.text);
        if (value.type == Type::STRING)
            continue;

        const Bytes untagged = buffer.Data().subspan(1);
        std::vector<uint8_t> record(untagged.size());
        EXPECT_EQ(ComValue_WriteToBuffer(value, record), static_cast<int>(record.size()));
        EXPECT_EQ(ToHex(record), ToHex(untagged));
        // A record does not name its type, so the reader must be given it beforehand.
        read = ComValue::Of(value.type);
        EXPECT_EQ(ComValue_ReadFromBuffer(read, record), static_cast<int>(record.size()));
        EXPECT_STREQ(ComValue_ToString(read), c.text);
        // One byte short must fail in both directions. NONE has no bytes to take away.
        if (!record.empty()) {
            record.pop_back();
            EXPECT_EQ(ComValue_WriteToBuffer(value, record), -2);
            EXPECT_EQ(ComValue_ReadFromBuffer(read, record), -2);
        }
    }
}

TEST(ComValue, ParsesOtherNotations)
{
    // Signed types take hex and octal, so I32(-010) is -8, while UI8(010) is plain 10. Text ends
    // at the first closing bracket: STRING(a)b) uses 9 characters and yields "a". The count covers
    // that bracket but nothing behind it.
    const struct {
        const char* text;
        int consumed;
        const char* shown;
    } cases[] = {
        {"I8(0x7f)", 8, "127"},       {"I32(-010)", 9, "-8"},
        {"UI8(010)", 8, "10"},        {"UI8( +7)rest", 8, "7"},
        {"BOOL(true)", 10, "true"},   {"STRING(a)b)", 9, "a"},
        {"NONE(anything)", 14, ""},   {"MAC(01:02:03:04:05:AB)", 22, "0102030405ab"},
        {"FLOAT(1e-60)", 12, "0.00"}, {"IP(10.0.1.255)", 14, "10.0.1.255"},
    };
    for (const auto& c : cases) {
        ComValue value;
        EXPECT_EQ(ComValue_Parse(c.text, &value), c.consumed) << c.text;
        EXPECT_STREQ(ComValue_ToString_ex(value), c.shown);
    }

    // A sign, 309 digits, a point and 4 decimals make 315 characters, and "DOUBLE()" adds 8. All
    // must fit, or the value would not come back the same.
    ComValueText longest;
    EXPECT_EQ(Parsed(ComValue_ToString(ComValue::Double(-DBL_MAX), longest)).Get<double>(), -DBL_MAX);

    ComValue value;
    const Json settings = jansson_object({{"channel", "UI8(3)"}});
    EXPECT_EQ(ComValue_ParseJSON(settings, "channel", value), 6);
    EXPECT_EQ(value, ComValue::UI8(3));
    // A missing key resets the value to NONE, whereas a text that ComValue_Parse refuses leaves
    // the old value alone.
    EXPECT_EQ(ComValue_ParseJSON(settings, "other", value), -1);
    EXPECT_TRUE(value.IsNone());
}

TEST(ComValue, RefusesBadTextAndKeepsTheOldValue)
{
    // clang-format off
    const struct { const char* text; int result; } cases[] = {
        {nullptr, -1}, {"UI8", -2}, {"(5)", -3}, {"ABCDEFGHIJKLMNOP(5)", -3}, {"SHORT(5)", -4}, {"ui8(5)", -4},
        {"UI8(5", -5}, {"UI8()", -6}, {"UI8(256)", -6}, {"UI8(-1)", -6}, {"UI8(1x)", -7},
        {"UI16(65536)", -8}, {"UI16(0x1)", -9}, {"UI32(4294967296)", -10}, {"UI32(1 )", -11},
        {"UI64(18446744073709551616)", -12}, {"UI64(-1)", -12}, {"UI64(1.0)", -13},
        {"I8(128)", -14}, {"I8(09)", -15}, {"I16(-32769)", -16}, {"I16(1x)", -17}, {"I32(0x80000000)", -18},
        {"I32(1x)", -19}, {"I64(9223372036854775808)", -20}, {"I64(1x)", -21},
        {"BOOL(TRUE)", -22}, {"BOOL(FALSE)", -23}, {"BOOL(yes)", -24},
        {"FLOAT(x)", -25}, {"FLOAT(1e39)", -25}, {"FLOAT(1,5)", -26}, {"DOUBLE(1e309)", -27}, {"DOUBLE(1x)", -28},
        {"BUFFER(00)", -29}, {"UUID(0011)", -30}, {"E48ID(0102)", -31}, {"E48ID(01020304050607)", -32},
        {"MAC(01020304050g)", -33}, {"MAC(010203040506:)", -34},
        {"IP(1.2.3)", -35}, {"IP(300.1.1.1)", -35}, {"IP(1.2.3.4.5)", -36},
    };
    // clang-format on
    for (const auto& c : cases) {
        // For integers the first code means no number or one out of range, the second a leftover
        // behind it: UI8(256) gives -6 and UI8(1x) gives -7. UI16(0x1) is read as 0 with "x1" left
        // over, and I8(09) stops at the 9, which is no octal digit.
        ComValue value = ComValue::UI16(9);
        EXPECT_EQ(ComValue_Parse(c.text, &value), c.result) << c.text;
        EXPECT_EQ(value, ComValue::UI16(9));
    }
    EXPECT_LT(ComValue_Parse("UI8(" + std::string(2000, '0') + "1)", nullptr), 0);
    EXPECT_EQ(ConsoleOf([] { (void)ComValue_Parse("UI8(x)", nullptr); }),
              "TypeLength: 3\r\nTypeStr: \"UI8\"\r\nFailed to parse ComValue(\"UI8(x)\")! Err: -6\r\n");
}

TEST(ComValue, Holds128CharactersAndSends127)
{
    const std::string text(200, 'x');
    ComValue value = ComValue::UI8(1);
    // With false a text of 129 characters is refused; with true it is cut to 128, as the parser
    // also does.
    EXPECT_EQ(ComValue_SetString(value, text.substr(0, 129), false), -1);
    EXPECT_EQ(value, ComValue::UI8(1));
    EXPECT_EQ(ComValue_SetString(value, text, true), 0);
    EXPECT_EQ(value, Parsed(("STRING(" + text + ")").c_str()));

    Buffer buffer;
    ASSERT_EQ(Buffer_AddComValue(buffer, value), 0);
    EXPECT_EQ(value.Text().size(), 128u);
    ASSERT_EQ(Buffer_ReadComValue(buffer, value), 0);
    EXPECT_EQ(value.Text().size(), 127u);

    // Text without a terminator is still accepted at this length: 128 characters are kept, 129
    // bytes are used up, and 71 of the 200 are left.
    buffer = BufferOf(AsBytes("\x0c" + text));
    ASSERT_EQ(Buffer_ReadComValue(buffer, value), 0);
    EXPECT_EQ(value.Text().size(), 128u);
    EXPECT_EQ(buffer.m_BytesLeft, 200u - 129);
}

TEST(ComValue, ReadsWhatPeersSend)
{
    // A failed read may still use bytes and set the type: "0c 61 62" ends as an empty STRING with
    // nothing left, while the short UI32 keeps its three bytes unread. The content of a BUFFER
    // starts with its length, so 02 0a ff holds two bytes.
    const struct {
        const char* wire;
        int result;
        uint32_t left;
        const char* text;
    } cases[] = {
        {"", -2, 0, "NONE()"},
        {"12 00", -3, 1, "NONE()"},
        {"03 01 02 03", 1, 3, "UI32(0)"},
        {"09", -1, 0, "BOOL(False)"},
        {"09 02", 0, 0, "BOOL(True)"},
        {"0c 61 62", -1, 0, "STRING()"},
        {"0d", -1, 0, "BUFFER()"},
        {"0d 82 00", 1, 1, "BUFFER()"},
        {"0d 02 0a", -1, 1, "BUFFER()"},
        {"0d 02 0a ff 00", 0, 1, "BUFFER(0aff)"},
        {"10 01 02", -1, 2, "MAC(000000000000)"},
        {"11 01", 0, 1, "IP(0.0.0.0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wire);
        Buffer buffer = BufferOf(FromHex(c.wire));
        ComValue value;
        EXPECT_EQ(Buffer_ReadComValue(buffer, value), c.result);
        EXPECT_EQ(buffer.m_BytesLeft, c.left);
        EXPECT_STREQ(ComValue_ToString(value), c.text);
    }

    Buffer buffer;
    // The address itself is not sent: only the type byte 11 goes out, and the next value follows
    // at once.
    EXPECT_EQ(Buffer_AddComValue(buffer, Parsed("IP(1.2.3.4)")), 0);
    EXPECT_EQ(Buffer_AddComValue(buffer, ComValue::Of(Type::BUFFER, FromHex("0a ff"))), 0);
    EXPECT_EQ(ToHex(buffer.Data()), "11 0d 02 0a ff");
}

TEST(ComValue, ReadsALongRecordNoFurtherThanItsSource)
{
    // A string record needs at least 128 bytes. Where 136 are offered, 129 are used: 128
    // characters and the place of the terminator.
    ComValue text = ComValue::Of(Type::STRING);
    EXPECT_EQ(ComValue_ReadFromBuffer(text, std::vector<uint8_t>(127, 'x')), -2);
    EXPECT_EQ(ComValue_ReadFromBuffer(text, std::vector<uint8_t>(128, 'x')), 128);
    EXPECT_EQ(ComValue_ReadFromBuffer(text, std::vector<uint8_t>(136, 'x')), 129);
    std::vector<uint8_t> record(136, 0xEE);
    EXPECT_EQ(ComValue_WriteToBuffer(text, record), 129);
    EXPECT_EQ(ToHex(Bytes(record).subspan(127, 3)), "78 00 ee");

    ComValue bytes = ComValue::Of(Type::BUFFER, std::vector<uint8_t>(18, 0xEE));
    EXPECT_EQ(ComValue_ReadFromBuffer(bytes, std::vector<uint8_t>(17, 1)), 17);
    // The source was one byte short, so the last place is zero and not the old 0xEE.
    EXPECT_EQ(ToHex(bytes.Data().last(2)), "01 00");
    EXPECT_EQ(ComValue_WriteToBuffer(ComValue::Of(Type{18}), record), -1);
}

// The left value sets the tolerance, so swapping the sides can change the result: FLOAT(1) takes
// DOUBLE(1.005) as equal, but DOUBLE(1.005) does not take FLOAT(1). UI8(1) and I8(1) differ by
// type alone.
TEST(ComValue, ComparesRealsWithATolerance)
{
    // clang-format off
    const struct { const char *a, *b; int result; } cases[] = {
        {"FLOAT(1.004)", "FLOAT(1)", 0},     {"FLOAT(1.02)", "FLOAT(1)", 1},
        {"DOUBLE(1.00005)", "DOUBLE(1)", 0}, {"DOUBLE(0.0001)", "DOUBLE(0)", 1}, {"DOUBLE(0.0001)", "FLOAT(0)", 0},
        {"FLOAT(1)", "DOUBLE(1.005)", 0},    {"DOUBLE(1.005)", "FLOAT(1)", 1},
        {"UI8(1)", "I8(1)", 1},              {"UI16(1)", "UI16(257)", 1},        {"IP(1.2.3.4)", "IP(1.2.3.5)", 1},
        {"STRING(a)", "STRING(ab)", 1},      {"NONE()", "NONE(x)", 0},
    };
    // clang-format on
    for (const auto& c : cases)
        EXPECT_EQ(ComValue_Compare(Parsed(c.a), Parsed(c.b)), c.result) << c.a << c.b;
    EXPECT_NE(ComValue::Of(Type::BUFFER, FromHex("01")), ComValue::Of(Type::BUFFER, FromHex("01 00")));
}

TEST(ComValue, ConvertsToTheTypeThatItHas)
{
    // clang-format off
    const struct { Type type; const char *source, *result; } cases[] = {
        {Type::I64, "I8(-2)", "I64(-2)"},             {Type::UI32, "I16(-1)", "UI32(4294967295)"},
        {Type::I32, "UI64(4294967298)", "I32(2)"},    {Type::UI64, "UI32(4294967295)", "UI64(4294967295)"},
        {Type::I32, "DOUBLE(-2.9)", "I32(-2)"},       {Type::I32, "DOUBLE(1e30)", "I32(2147483647)"},
        {Type::UI8, "BOOL(true)", "UI8(1)"},          {Type::UI8, "STRING(5)", "UI8(0)"},
        {Type::DOUBLE, "BOOL(true)", "DOUBLE(1.0000)"}, {Type::FLOAT, "BOOL(true)", "FLOAT(0.00)"},
        {Type::DOUBLE, "I16(-3)", "DOUBLE(-3.0000)"}, {Type::STRING, "FLOAT(1.5)", "STRING(1.50)"},
        {Type::BOOL, "I8(-1)", "BOOL(False)"},        {Type::BOOL, "FLOAT(0.9)", "BOOL(False)"},
        {Type::BOOL, "UI16(256)", "BOOL(True)"},      {Type::BOOL, "STRING(True)", "BOOL(True)"},
    };
    // clang-format on
    for (const auto& c : cases) {
        // Integers keep their low bits, so 4294967298, which is 2^32 + 2, becomes I32(2), and
        // I16(-1) is sign-extended to 4294967295. Reals lose their fraction and stop at the type's
        // limit. For BOOL, both -1 and 0.9 are false, while 256 is true although its low byte is
        // zero.
        ComValue value = ComValue::Of(c.type);
        EXPECT_EQ(ComValue_SetSmart(value, Parsed(c.source)), 0);
        EXPECT_STREQ(ComValue_ToString(value), c.result) << c.source;
    }

    ComValue value = ComValue::Of(Type::MAC);
    EXPECT_EQ(ComValue_SetSmart(value, ComValue::UI8(1)), -1);
    // The flag true turns the value into a FLOAT; false keeps its type, so the string below
    // receives the number as text.
    ComValue_SetFloat(value, 2.5F, true);
    EXPECT_STREQ(ComValue_ToString(value), "FLOAT(2.50)");
    value = ComValue::String("");
    ComValue_SetDouble(value, 2.5, false);
    EXPECT_STREQ(ComValue_ToString(value), "STRING(2.5000)");
}

TEST(ComValue, CountsInItsOwnType)
{
    // clang-format off
    const struct { const char* start; double delta; const char* result; } cases[] = {
        {"UI16(65535)", 1, "UI16(0)"},        {"UI8(0)", -1, "UI8(255)"}, {"UI64(4294967295)", 1, "UI64(4294967296)"},
        {"DOUBLE(0.5)", 1, "DOUBLE(1.5000)"}, {"I32(7)", NAN, "I32(0)"},  {"BOOL(false)", 1, "BOOL(False)"},
    };
    // clang-format on
    for (const auto& c : cases) {
        ComValue value = Parsed(c.start);
        // Integers wrap at the bounds of their type, 65535 + 1 giving 0. A delta that is not a
        // number leaves 0, and BOOL stays as it is.
        ComValue_Increment(value, c.delta);
        EXPECT_STREQ(ComValue_ToString(value), c.result);
    }

    ComValue value = ComValue::Of(Type::I16);
    EXPECT_EQ(ComValue_GetDelta(ComValue::UI16(1), ComValue::UI8(3), value), 1);
    // The delta is the first minus the second, 1 - 3 = -2, which the signed I16 can hold. Then -2
    // - 3 = -5, and -5 * 2.5 = -12.5 loses its fraction.
    EXPECT_EQ(ComValue_GetDelta(ComValue::UI16(1), ComValue::UI16(3), value), 0);
    ComValue_Decrement(value, 3);
    ComValue_Multiply(value, 2.5);
    EXPECT_EQ(value, ComValue::I16(-12));
}

} // namespace
