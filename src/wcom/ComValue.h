#pragma once

#include "Libs/Buffer.h"
#include "Libs/JSON/Jansson.h"
#include "Libs/StringBuffer.h"
#include "Libs/Uuid.h"

/// The numbers are the tags on the wire and in files. A peer may send one that has no name here.
enum class ComValue_Type : uint8_t {
    NONE,
    UI8,
    UI16,
    UI32,
    UI64,
    I8,
    I16,
    I32,
    I64,
    BOOL,
    FLOAT,
    DOUBLE,
    STRING,
    BUFFER,
    UUID,
    E48ID,
    MAC,
    IP,
};

inline constexpr size_t kComValueTypeCount = 18;

inline constexpr std::array<const char*, kComValueTypeCount> ComValue_Type_PRI = {
    "NONE", "UI8",   "UI16",   "UI32",   "UI64",   "I8",   "I16",   "I32", "I64",
    "BOOL", "FLOAT", "DOUBLE", "STRING", "BUFFER", "UUID", "E48ID", "MAC", "IP"};

/// Stored time series are laid out by these, which is why BOOL has 1 and BUFFER 136.
inline constexpr std::array<uint16_t, kComValueTypeCount> ComValue_Type_BitSize = {
    0, 8, 16, 32, 64, 8, 16, 32, 64, 1, 32, 64, 1024, 136, 128, 48, 48, 32};

constexpr bool ComValue_Type_IsKnown(ComValue_Type type)
{
    return ToUnderlying(type) < kComValueTypeCount;
}

/// "NONE" for an unknown tag.
const char* ComValue_Type_ToString(ComValue_Type type);

/// NONE unless `name` is exactly the name of a type.
ComValue_Type ComValue_Type_Parse(std::string_view name);

/// 0 for an unknown tag.
uint32_t ComValue_GetBitSize(ComValue_Type type);

/// The typed scalar of message headers, points, time series and settings. A plain value that starts as NONE.
///
///     message.channelA = ComValue::String("Services");
///     message.channelB = ComValue::UI8(0);
///     if (message.method.IsString("Discover"))
struct ComValue {
    using Type = ComValue_Type;

    static constexpr size_t kMaxTextLength = 128;
    static constexpr size_t kMaxBufferSize = 129;

    Type type = Type::NONE;
    uint8_t size = 0; ///< The bytes in use. Only a BUFFER depends on it; `ComValue_GetSize` knows every type.
    std::array<uint8_t, 136> data{}; ///< Numbers are big-endian, as on the board, the wire and in files.

    // clang-format off
    static constexpr ComValue UI8(uint8_t number)   { return Of(Type::UI8, ToBigEndian(number)); }
    static constexpr ComValue UI16(uint16_t number) { return Of(Type::UI16, ToBigEndian(number)); }
    static constexpr ComValue UI32(uint32_t number) { return Of(Type::UI32, ToBigEndian(number)); }
    static constexpr ComValue UI64(uint64_t number) { return Of(Type::UI64, ToBigEndian(number)); }
    static constexpr ComValue I8(int8_t number)     { return Of(Type::I8, ToBigEndian(number)); }
    static constexpr ComValue I16(int16_t number)   { return Of(Type::I16, ToBigEndian(number)); }
    static constexpr ComValue I32(int32_t number)   { return Of(Type::I32, ToBigEndian(number)); }
    static constexpr ComValue I64(int64_t number)   { return Of(Type::I64, ToBigEndian(number)); }
    static constexpr ComValue Bool(bool flag)       { return Of(Type::BOOL, ToBigEndian<uint8_t>(flag)); }
    static constexpr ComValue Float(float number)   { return Of(Type::FLOAT, ToBigEndian(number)); }
    static constexpr ComValue Double(double number) { return Of(Type::DOUBLE, ToBigEndian(number)); }
    static constexpr ComValue Uuid(UuidBytes bytes) { return Of(Type::UUID, bytes); }
    static constexpr ComValue Uuid(const uuid& id)  { return Of(Type::UUID, id.bytes); }
    // clang-format on

    /// Cut at a NUL, or after 128 characters.
    static constexpr ComValue String(std::string_view text)
    {
        text = text.substr(0, std::min(text.find('\0'), kMaxTextLength));
        ComValue value{Type::STRING, static_cast<uint8_t>(text.size() + 1)};
        std::copy(text.begin(), text.end(), value.data.begin());
        return value;
    }

    /// Any type from its bytes, cut after 129, as in `Of(Type::MAC, address)`. Without bytes, the type's zero.
    static constexpr ComValue Of(Type type, Bytes bytes = {})
    {
        ComValue value{type, static_cast<uint8_t>(std::min(bytes.size(), kMaxBufferSize))};
        std::copy_n(bytes.begin(), value.size, value.data.begin());
        return value;
    }

    constexpr bool IsNone() const { return type == Type::NONE; }
    bool IsString(std::string_view text) const { return type == Type::STRING && Text() == text; }

    /// The characters of a STRING, in place; empty for any other type.
    std::string_view Text() const;

    /// The `ComValue_GetSize` bytes of the value, in place.
    Bytes Data() const;

    /// The number as it is stored, for a caller that has checked the type. The `ComValue_To` functions convert.
    template <WireNumber T>
    constexpr T Get() const
    {
        return FromBytes<T>(data);
    }

    /// As `ComValue_Compare`.
    bool operator==(const ComValue& other) const;
};

void ComValue_Clear(ComValue& value);
void ComValue_SetUInt8(ComValue& value, uint8_t number);

/// Returns 0; -1, with the value unchanged, for more than 128 characters unless `truncate` allows cutting them.
int ComValue_SetString(ComValue& value, std::string_view text, bool truncate);

/// True for the integers, FLOAT and DOUBLE.
bool ComValue_IsNumber(const ComValue& value);

/// The bytes of the data: with the NUL of a STRING, without the length byte of a BUFFER.
size_t ComValue_GetSize(const ComValue& value);

/// 0 when equal, else 1. Types must agree, except that FLOAT and DOUBLE compare with each other. They are equal within
/// 0.01 when `a` is a FLOAT, and within 0.0001 when it is a DOUBLE.
int ComValue_Compare(const ComValue& a, const ComValue& b);

/// Returns 0; -1 when `out` is null; -2 when the value is no UUID.
[[nodiscard]] int ComValue_ToUUID(const ComValue& value, uuid* out);

/// Gives the value that type and random data; a STRING or a BUFFER keeps the data that it has.
void ComValue_Randomize(ComValue& value, ComValue_Type type);
const char* ComValue_RandomizeToString(ComValue_Type type);

// Conversions. What is neither a number nor a BOOL gives 0. An integer that is too wide keeps its low bits; a real is
// truncated toward zero and stops at the type's limits.

int32_t ComValue_ToInt32(const ComValue& value);
uint32_t ComValue_ToUInt32(const ComValue& value);
int64_t ComValue_ToInt64(const ComValue& value);
uint64_t ComValue_ToUInt64(const ComValue& value);
double ComValue_ToDouble(const ComValue& value);

/// A BOOL gives 0 here.
float ComValue_ToFloat(const ComValue& value);

/// True for an integer above 0, a real from 1.0 up, a true BOOL, and the STRING "true" or "True".
bool ComValue_ToBool(const ComValue& value);

/// With `retype` the value becomes a FLOAT, or a DOUBLE. Without, a number, BOOL or STRING takes `number` in the type
/// that it has, and any other value is left alone.
void ComValue_SetFloat(ComValue& value, float number, bool retype);
void ComValue_SetDouble(ComValue& value, double number, bool retype);

/// Converts `source` to the type that `value` has. Returns 0; -1 unless that is a number, BOOL or STRING.
[[nodiscard]] int ComValue_SetSmart(ComValue& value, const ComValue& source);

// Arithmetic, computed in double. Integers of 8 and 16 bits wrap around; what is no number is left alone.

void ComValue_Increment(ComValue& value, double delta);
void ComValue_Decrement(ComValue& value, int count);
void ComValue_Multiply(ComValue& value, double factor);

/// Puts a - b, or whether two BOOLs differ, into the data of `out` and leaves its type. Other types give nothing.
/// Returns 0; 1 when the types differ.
[[nodiscard]] int ComValue_GetDelta(const ComValue& a, const ComValue& b, ComValue& out);

// The text form, such as "UI8(0)" or "STRING(Services)"

/// Room for the text form of any value, for a line that shows two.
using ComValueText = std::array<char, 328>;

/// The type's name and the value in parentheses. A FLOAT shows 2 decimals and a DOUBLE 4.
const char* ComValue_ToString(const ComValue& value, std::span<char> out = g_StringBuffer);

/// The value alone.
const char* ComValue_ToString_ex(const ComValue& value, std::span<char> out = g_StringBuffer);

/// Parses the text form at the start of `text`, which ends at the first ")". `out` is written only on success.
/// Returns the characters consumed; -1 for no text; -2 without "("; -3 for a name of no or more than 15 characters;
/// -4 for an unknown name; -5 without ")"; -6 to -36, printed, for a value that does not suit its type.
[[nodiscard]] int ComValue_Parse(std::string_view text, ComValue* out);
[[nodiscard]] int ComValue_Parse(const char* text, ComValue* out);

/// Clears `value` and parses the string under `key`. Returns as `ComValue_Parse`; -1 without such a string.
[[nodiscard]] int ComValue_ParseJSON(const jansson_t* object, const char* key, ComValue& value);

// The wire form: the tag, then the data. At most 127 characters of a STRING are sent, and an IP is its tag alone.

/// Returns 0; nonzero when the buffer cannot take the bytes.
[[nodiscard]] int Buffer_AddComValue(Buffer& buffer, const ComValue& value);

/// Returns -2 when nothing is left, else as `Buffer_LoadFromBuffer`.
[[nodiscard]] int Buffer_ReadComValue(Buffer& buffer, ComValue& value);

/// Reads the data for the type that `value` has. Returns 0; -3 for an unknown type; 1 for a number that is cut short
/// and a BUFFER that is too long; -1 for anything else that is cut short. So failures have either sign.
[[nodiscard]] int Buffer_LoadFromBuffer(Buffer& buffer, ComValue& value);

// The fixed-width record of the time series: the data without the tag, and 129 bytes for a STRING or a BUFFER.

/// Returns the bytes written; -1 for an unknown type; -2 when they do not fit.
[[nodiscard]] int ComValue_WriteToBuffer(const ComValue& value, MutableBytes destination);

/// Reads the data for the type that `value` has, and leaves its `size`. 128 bytes will do for a STRING and 17 for a
/// BUFFER. Returns the bytes read; -1 for an unknown type; -2 for too few.
[[nodiscard]] int ComValue_ReadFromBuffer(ComValue& value, Bytes source);
