#include "wcom/ComValue.h"

#include "Libs/Memory.h"

namespace {

using enum ComValue_Type;

/// One less than a value holds and than is read: peers expect no more.
constexpr size_t kMaxSentTextLength = 127;

/// What a STRING or a BUFFER takes in a fixed-width record.
constexpr size_t kLongRecordSize = 129;

/// Consumes `value.size` bytes into the data. False, consuming nothing, when fewer are left.
bool LoadData(Buffer& buffer, ComValue& value)
{
    const std::optional<Bytes> bytes = Buffer_Take(buffer, value.size);
    if (bytes)
        Memory_Copy(value.data, *bytes);
    return bytes.has_value();
}

int LoadNumber(Buffer& buffer, ComValue& value)
{
    if (!LoadData(buffer, value))
        return 1;
    if (buffer.m_LittleEndian && value.type != FLOAT && value.type != DOUBLE)
        std::ranges::reverse(std::span(value.data).first(value.size));
    return 0;
}

int LoadBool(Buffer& buffer, ComValue& value)
{
    uint8_t byte = 0;
    if (Buffer_ReadUInt8(buffer, byte) != 0)
        return -1;
    value.data[0] = byte != 0;
    return 0;
}

int LoadString(Buffer& buffer, ComValue& value)
{
    // The byte behind the longest text ends it, whatever it is.
    const std::string_view text = AsTextUpToNul(buffer.Unread()).substr(0, ComValue::kMaxTextLength);
    const bool ended = Buffer_ForwardRead(buffer, text.size()) == 0 && Buffer_ForwardRead(buffer, 1) == 0;
    value = ComValue::String(ended ? text : "");
    return ended ? 0 : -1;
}

int LoadBuffer(Buffer& buffer, ComValue& value)
{
    value.size = 0;
    uint8_t length = 0;
    if (Buffer_ReadUInt8(buffer, length) != 0)
        return -1;
    if (length > ComValue::kMaxBufferSize)
        return 1;
    const std::optional<Bytes> bytes = Buffer_Take(buffer, length);
    if (!bytes)
        return -1;
    value = ComValue::Of(BUFFER, *bytes);
    return 0;
}

size_t RecordSize(const ComValue& value)
{
    return value.type == STRING || value.type == BUFFER ? kLongRecordSize : ComValue_GetSize(value);
}

} // namespace

int Buffer_AddComValue(Buffer& buffer, const ComValue& value)
{
    if (Buffer_Add<ComValue_Type>(buffer, value.type) != 0)
        return -1;

    switch (value.type) {
    case IP:
        // Peers expect the tag alone: four more bytes would shift every field behind it.
        return 0;
    case BOOL:
        return Buffer_AddBool(buffer, value.data[0] == 1);
    case STRING:
        return Buffer_AddString(buffer, value.Text().substr(0, kMaxSentTextLength));
    case BUFFER:
        if (Buffer_AddUInt8(buffer, static_cast<uint8_t>(value.Data().size())) != 0)
            return -1;
        [[fallthrough]];
    default:
        return Buffer_AddBuffer(buffer, value.Data());
    }
}

int Buffer_ReadComValue(Buffer& buffer, ComValue& value)
{
    ComValue_Type type{};
    if (Buffer_Read(buffer, type) != 0)
        return -2;
    value = ComValue::Of(type);
    return Buffer_LoadFromBuffer(buffer, value);
}

int Buffer_LoadFromBuffer(Buffer& buffer, ComValue& value)
{
    if (!ComValue_Type_IsKnown(value.type))
        return -3;

    value.size = static_cast<uint8_t>(ComValue_GetBitSize(value.type) / 8);
    switch (value.type) {
    case NONE:
    case IP:
        return 0;
    case BOOL:
        return LoadBool(buffer, value);
    case STRING:
        return LoadString(buffer, value);
    case BUFFER:
        return LoadBuffer(buffer, value);
    case UUID:
    case E48ID:
    case MAC:
        return LoadData(buffer, value) ? 0 : -1;
    default:
        return LoadNumber(buffer, value);
    }
}

int ComValue_WriteToBuffer(const ComValue& value, MutableBytes destination)
{
    if (!ComValue_Type_IsKnown(value.type))
        return -1;
    const size_t size = RecordSize(value);
    if (destination.size() < size)
        return -2;

    Memory_Copy(destination, std::span(value.data).first(size));
    if (value.type == BOOL)
        destination[0] = value.data[0] == 1;
    return static_cast<int>(size);
}

int ComValue_ReadFromBuffer(ComValue& value, Bytes source)
{
    if (!ComValue_Type_IsKnown(value.type))
        return -1;
    if (uint64_t{source.size()} * 8 < ComValue_GetBitSize(value.type))
        return -2;

    const Bytes record = source.first(std::min(source.size(), RecordSize(value)));
    value.data = {};
    Memory_Copy(value.data, record);
    if (value.type == BOOL)
        value.data[0] = record[0] == 1;
    if (value.type == STRING)
        value.data[ComValue::kMaxTextLength] = 0;
    return static_cast<int>(record.size());
}
