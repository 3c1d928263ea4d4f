#include "wcom/ComValue.h"

#include "Libs/Hex.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/Log.h"
#include "Libs/Memory.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

using enum ComValue_Type;

constexpr size_t kMaxTypeNameLength = 15;

/// Reads numbers, in the notations of the C library, from a text without a terminator. Unlike `sscanf` it refuses a
/// number that is outside its type.
class NumberScanner {
public:
    explicit NumberScanner(std::string_view text) : length(text.size()) { text.copy(copy.data(), copy.size() - 1); }

    /// Unsigned numbers are decimal; signed ones may be hexadecimal or octal too.
    template <class T>
    bool Scan(T& number)
    {
        const char* start = &copy[position];
        char* end = nullptr;
        errno = 0;
        const bool fits = Convert(start, end, number);
        position += end - start;
        return fits && end != start;
    }

    bool Skip(char wanted)
    {
        const bool found = copy[position] == wanted;
        position += found;
        return found;
    }

    bool AtEnd() const { return position == length; }

private:
    template <std::unsigned_integral T>
    static bool Convert(const char* start, char*& end, T& number)
    {
        const unsigned long long wide = std::strtoull(start, &end, 10);
        const bool negative = wide != 0 && std::string_view(start, end).find('-') != std::string_view::npos;
        number = static_cast<T>(wide);
        return errno != ERANGE && !negative && std::in_range<T>(wide);
    }

    template <std::signed_integral T>
    static bool Convert(const char* start, char*& end, T& number)
    {
        const long long wide = std::strtoll(start, &end, 0);
        number = static_cast<T>(wide);
        return errno != ERANGE && std::in_range<T>(wide);
    }

    template <std::floating_point T>
    static bool Convert(const char* start, char*& end, T& number)
    {
        if constexpr (std::is_same_v<T, float>)
            number = std::strtof(start, &end);
        else
            number = std::strtod(start, &end);
        return errno != ERANGE || !std::isinf(number);
    }

    ComValueText copy{}; ///< Holds any number that the printer writes.
    size_t length;
    size_t position = 0;
};

// A parser that is given a `failure` returns that for a text that it cannot read, and the next lower code when
// characters are left over.

template <class T>
int ParseNumber(std::string_view text, ComValue& value, int failure)
{
    NumberScanner scanner(text);
    T number{};
    if (!scanner.Scan(number))
        return failure;
    Memory_ToBuffer<T>(number, value.data);
    return scanner.AtEnd() ? 0 : failure - 1;
}

int ParseHardwareAddress(std::string_view text, ComValue& value, int failure)
{
    size_t consumed = 0;
    if (hex_parse_string(text, std::span(value.data).first(value.size), &consumed) != value.size)
        return failure;
    return consumed == text.size() ? 0 : failure - 1;
}

int ParseIP(std::string_view text, ComValue& value, int failure)
{
    NumberScanner scanner(text);
    for (size_t i = 0; i < value.size; ++i)
        if ((i > 0 && !scanner.Skip('.')) || !scanner.Scan(value.data[i]))
            return failure;
    return scanner.AtEnd() ? 0 : failure - 1;
}

int ParseBool(std::string_view text, ComValue& value)
{
    value.data[0] = text == "true" || text == "True";
    if (value.data[0] || text == "false" || text == "False")
        return 0;
    if (text.size() == 4)
        return -22;
    return text.size() == 5 ? -23 : -24;
}

int ParseUuid(std::string_view text, ComValue& value)
{
    uuid id;
    if (uuid_Parse(id, text) != 0)
        return -30;
    value = ComValue::Uuid(id);
    return 0;
}

/// Fills the data of a value whose type and size are set.
int ParseData(std::string_view text, ComValue& value)
{
    // clang-format off
    switch (value.type) {
    case NONE:   break;
    case UI8:    return ParseNumber<uint8_t>(text, value, -6);
    case UI16:   return ParseNumber<uint16_t>(text, value, -8);
    case UI32:   return ParseNumber<uint32_t>(text, value, -10);
    case UI64:   return ParseNumber<uint64_t>(text, value, -12);
    case I8:     return ParseNumber<int8_t>(text, value, -14);
    case I16:    return ParseNumber<int16_t>(text, value, -16);
    case I32:    return ParseNumber<int32_t>(text, value, -18);
    case I64:    return ParseNumber<int64_t>(text, value, -20);
    case BOOL:   return ParseBool(text, value);
    case FLOAT:  return ParseNumber<float>(text, value, -25);
    case DOUBLE: return ParseNumber<double>(text, value, -27);
    case STRING: value.data = ComValue::String(text).data; break;
    case BUFFER: return -29;
    case UUID:   return ParseUuid(text, value);
    case E48ID:  return ParseHardwareAddress(text, value, -31);
    case MAC:    return ParseHardwareAddress(text, value, -33);
    case IP:     return ParseIP(text, value, -35);
    }
    // clang-format on
    return 0;
}

/// Writes the value alone. `text` starts empty.
void PrintData(const ComValue& value, ComValueText& text)
{
    const auto& data = value.data;
    switch (value.type) {
    case NONE:
        break;
    case UI8:
    case UI16:
    case UI32:
    case UI64:
        std::snprintf(text.data(), text.size(), "%" PRIu64, ComValue_ToUInt64(value));
        break;
    case I8:
    case I16:
    case I32:
    case I64:
        std::snprintf(text.data(), text.size(), "%" PRIi64, ComValue_ToInt64(value));
        break;
    case BOOL:
        std::snprintf(text.data(), text.size(), "%s", data[0] == 1 ? "true" : "false");
        break;
    case FLOAT:
        std::snprintf(text.data(), text.size(), "%2.2f", value.Get<float>());
        break;
    case DOUBLE:
        std::snprintf(text.data(), text.size(), "%2.4lf", value.Get<double>());
        break;
    case STRING:
        std::snprintf(text.data(), text.size(), "%.*s", PRINTF_VIEW(value.Text()));
        break;
    case BUFFER:
    case E48ID:
    case MAC:
        hex_toString(value.Data(), text);
        break;
    case UUID:
        uuid_ToString(std::span(data).first<kUuidSize>(), std::span(text).first<kUuidTextLength + 1>());
        break;
    case IP:
        std::snprintf(text.data(), text.size(), "%u.%u.%u.%u", data[0], data[1], data[2], data[3]);
        break;
    }
}

} // namespace

const char* ComValue_ToString(const ComValue& value, std::span<char> out)
{
    ComValueText text{};
    PrintData(value, text);
    const char* shown = text.data();
    if (value.type == BOOL)
        shown = value.data[0] == 1 ? "True" : "False";
    std::snprintf(out.data(), out.size(), "%s(%s)", ComValue_Type_ToString(value.type), shown);
    return out.data();
}

const char* ComValue_ToString_ex(const ComValue& value, std::span<char> out)
{
    ComValueText text{};
    PrintData(value, text);
    std::snprintf(out.data(), out.size(), "%s", text.data());
    return out.data();
}

int ComValue_Parse(std::string_view text, ComValue* out)
{
    text = text.substr(0, text.find('\0'));
    const size_t open = text.find('(');
    if (open == std::string_view::npos)
        return -2;

    const std::string_view name = text.substr(0, open);
    std::printf("TypeLength: %i\r\n", static_cast<int>(name.size()));
    if (name.empty() || name.size() > kMaxTypeNameLength)
        return -3;

    std::printf("TypeStr: \"%.*s\"\r\n", PRINTF_VIEW(name));
    const ComValue_Type type = ComValue_Type_Parse(name);
    if (name != ComValue_Type_ToString(type))
        return -4;

    const size_t close = text.find(')', open);
    if (close == std::string_view::npos)
        return -5;

    ComValue value{type, static_cast<uint8_t>(ComValue_GetBitSize(type) / 8)};
    if (const int result = ParseData(text.substr(open + 1, close - open - 1), value); result != 0) {
        std::printf("Failed to parse ComValue(\"%.*s\")! Err: %i\r\n", PRINTF_VIEW(text), result);
        return result;
    }
    if (out)
        *out = value;
    return static_cast<int>(close + 1);
}

int ComValue_Parse(const char* text, ComValue* out)
{
    return text ? ComValue_Parse(std::string_view(text), out) : -1;
}

int ComValue_ParseJSON(const jansson_t* object, const char* key, ComValue& value)
{
    value = {};
    return ComValue_Parse(js_getString(object, key), &value);
}
