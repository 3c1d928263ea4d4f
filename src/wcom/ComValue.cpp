#include "wcom/ComValue.h"

#include "Libs/Memory.h"
#include "Libs/Saturate.h"

#include <cmath>

namespace {

using enum ComValue_Type;

constexpr double kFloatTolerance = 0.01;
constexpr double kDoubleTolerance = 0.0001;

bool IsUnsigned(const ComValue& value)
{
    return value.type >= UI8 && value.type <= UI64;
}

bool IsSigned(const ComValue& value)
{
    return value.type >= I8 && value.type <= I64;
}

bool IsReal(const ComValue& value)
{
    return value.type == FLOAT || value.type == DOUBLE;
}

/// An integer of any width, or a BOOL, extended to 64 bits by its own signedness. 0 for other types.
uint64_t LoadInteger(const ComValue& value)
{
    if (value.type == BOOL)
        return value.data[0] == 1;
    if (!IsUnsigned(value) && !IsSigned(value))
        return 0;

    uint64_t bits = IsSigned(value) && value.Get<int8_t>() < 0 ? UINT64_MAX : 0;
    for (const uint8_t byte : value.Data())
        bits = bits << 8 | byte;
    return bits;
}

/// Keeps as many low bits as the type has.
void StoreInteger(ComValue& value, uint64_t bits)
{
    const auto bytes = ToBigEndian(bits);
    Memory_Copy(value.data, std::span(bytes).last(ComValue_GetSize(value)));
}

/// Converts `number` to the type that `value` has, when that is a number.
void StoreNumber(ComValue& value, double number)
{
    switch (value.type) {
    case UI8:
    case UI16:
    case I8:
    case I16:
    case I64:
        return StoreInteger(value, Saturate<int64_t>(number));
    case UI32:
        return StoreInteger(value, Saturate<uint32_t>(number));
    case I32:
        return StoreInteger(value, Saturate<int32_t>(number));
    case UI64:
        return StoreInteger(value, Saturate<uint64_t>(number));
    case FLOAT:
        Memory_Float32ToBuffer(static_cast<float>(number), value.data);
        return;
    case DOUBLE:
        Memory_Double64ToBuffer(number, value.data);
        return;
    default:
        return;
    }
}

template <std::integral T>
T ToInteger(const ComValue& value)
{
    return IsReal(value) ? Saturate<T>(ComValue_ToDouble(value)) : static_cast<T>(LoadInteger(value));
}

/// `real` is a FLOAT or a DOUBLE.
void SetReal(ComValue& value, const ComValue& real, bool retype)
{
    if (retype)
        value.type = real.type;

    ComValueText text;
    if (value.type == STRING)
        value = ComValue::String(ComValue_ToString_ex(real, text));
    else if (value.type == BOOL)
        value.data[0] = ComValue_ToBool(real);
    else
        StoreNumber(value, ComValue_ToDouble(real));
}

bool RealsAreEqual(const ComValue& a, const ComValue& b)
{
    const double distance = a.type == FLOAT ? std::fabs(a.Get<float>() - ComValue_ToFloat(b))
                                            : std::fabs(a.Get<double>() - ComValue_ToDouble(b));
    const double tolerance = a.type == FLOAT ? kFloatTolerance : kDoubleTolerance;
    return a.type == b.type ? distance < tolerance : distance <= tolerance;
}

} // namespace

const char* ComValue_Type_ToString(ComValue_Type type)
{
    return ComValue_Type_PRI[ToUnderlying(ComValue_Type_IsKnown(type) ? type : NONE)];
}

ComValue_Type ComValue_Type_Parse(std::string_view name)
{
    for (uint8_t tag = 0; tag < kComValueTypeCount; ++tag)
        if (name == ComValue_Type_PRI[tag])
            return ComValue_Type{tag};
    return NONE;
}

uint32_t ComValue_GetBitSize(ComValue_Type type)
{
    return ComValue_Type_IsKnown(type) ? ComValue_Type_BitSize[ToUnderlying(type)] : 0;
}

std::string_view ComValue::Text() const
{
    return AsTextUpToNul(std::span(data).first(type == STRING ? kMaxTextLength : 0));
}

Bytes ComValue::Data() const
{
    return std::span(data).first(ComValue_GetSize(*this));
}

bool ComValue::operator==(const ComValue& other) const
{
    if (IsReal(*this) && IsReal(other))
        return RealsAreEqual(*this, other);
    if (type != other.type)
        return false;
    return type == STRING ? Text() == other.Text() : std::ranges::equal(Data(), other.Data());
}

void ComValue_Clear(ComValue& value)
{
    value = {};
}

void ComValue_SetUInt8(ComValue& value, uint8_t number)
{
    value = ComValue::UI8(number);
}

int ComValue_SetString(ComValue& value, std::string_view text, bool truncate)
{
    if (text.size() > ComValue::kMaxTextLength && !truncate)
        return -1;
    value = ComValue::String(text);
    return 0;
}

bool ComValue_IsNumber(const ComValue& value)
{
    return IsUnsigned(value) || IsSigned(value) || IsReal(value);
}

size_t ComValue_GetSize(const ComValue& value)
{
    switch (value.type) {
    case BOOL:
        return 1;
    case STRING:
        return value.Text().size() + 1;
    case BUFFER:
        return std::min<size_t>(value.size, ComValue::kMaxBufferSize);
    default:
        return ComValue_GetBitSize(value.type) / 8;
    }
}

int ComValue_Compare(const ComValue& a, const ComValue& b)
{
    return a == b ? 0 : 1;
}

int ComValue_ToUUID(const ComValue& value, uuid* out)
{
    if (!out)
        return -1;
    if (value.type != UUID)
        return -2;
    uuid_Set(*out, std::span(value.data).first<kUuidSize>());
    return 0;
}

void ComValue_Randomize(ComValue& value, ComValue_Type type)
{
    uuid random;
    uuid_Generate(random);

    value.type = type;
    if (type == BOOL)
        value.data[0] = random.bytes[0] > 128;
    else if (type != STRING && type != BUFFER)
        Memory_Copy(value.data, std::span(random.bytes).first(ComValue_GetSize(value)));
}

const char* ComValue_RandomizeToString(ComValue_Type type)
{
    ComValue value;
    ComValue_Randomize(value, type);
    return ComValue_ToString(value);
}

// clang-format off
int32_t ComValue_ToInt32(const ComValue& value)   { return ToInteger<int32_t>(value); }
uint32_t ComValue_ToUInt32(const ComValue& value) { return ToInteger<uint32_t>(value); }
int64_t ComValue_ToInt64(const ComValue& value)   { return ToInteger<int64_t>(value); }
uint64_t ComValue_ToUInt64(const ComValue& value) { return ToInteger<uint64_t>(value); }
// clang-format on

double ComValue_ToDouble(const ComValue& value)
{
    if (value.type == FLOAT)
        return value.Get<float>();
    if (value.type == DOUBLE)
        return value.Get<double>();
    if (IsSigned(value))
        return static_cast<double>(static_cast<int64_t>(LoadInteger(value)));
    return static_cast<double>(LoadInteger(value));
}

float ComValue_ToFloat(const ComValue& value)
{
    return ComValue_IsNumber(value) ? static_cast<float>(ComValue_ToDouble(value)) : 0;
}

bool ComValue_ToBool(const ComValue& value)
{
    if (value.type == BOOL)
        return value.data[0] != 0;
    if (value.type == STRING)
        return value.IsString("true") || value.IsString("True");
    return ComValue_ToDouble(value) >= 1.0;
}

void ComValue_SetFloat(ComValue& value, float number, bool retype)
{
    SetReal(value, ComValue::Float(number), retype);
}

void ComValue_SetDouble(ComValue& value, double number, bool retype)
{
    SetReal(value, ComValue::Double(number), retype);
}

int ComValue_SetSmart(ComValue& value, const ComValue& source)
{
    ComValueText text;
    if (IsUnsigned(value))
        StoreInteger(value, value.type == UI64 ? ComValue_ToUInt64(source) : ComValue_ToUInt32(source));
    else if (IsSigned(value))
        StoreInteger(value, value.type == I64 ? ComValue_ToInt64(source) : ComValue_ToInt32(source));
    else if (IsReal(value))
        StoreNumber(value, value.type == FLOAT ? ComValue_ToFloat(source) : ComValue_ToDouble(source));
    else if (value.type == BOOL)
        value.data[0] = ComValue_ToBool(source);
    else if (value.type == STRING)
        value = ComValue::String(ComValue_ToString_ex(source, text));
    else
        return -1;
    return 0;
}

void ComValue_Increment(ComValue& value, double delta)
{
    StoreNumber(value, ComValue_ToDouble(value) + delta);
}

void ComValue_Decrement(ComValue& value, int count)
{
    ComValue_Increment(value, -static_cast<double>(count));
}

void ComValue_Multiply(ComValue& value, double factor)
{
    StoreNumber(value, ComValue_ToDouble(value) * factor);
}

int ComValue_GetDelta(const ComValue& a, const ComValue& b, ComValue& out)
{
    if (a.type != b.type)
        return 1;

    ComValue delta = ComValue::Of(a.type);
    if (a.type == BOOL)
        delta.data[0] = a != b;
    else if (IsReal(a))
        StoreNumber(delta, ComValue_ToDouble(a) - ComValue_ToDouble(b));
    else if (ComValue_IsNumber(a))
        StoreInteger(delta, LoadInteger(a) - LoadInteger(b));
    else
        return 0;
    Memory_Copy(out.data, delta.Data());
    return 0;
}
