/*
 * Converts a `ComID` between its fields, its 16 packed bytes and its text. `ComID_Pack` and
 * `ComID_Unpack` are the core: comparison, the full text, the UUID and the buffer functions all go
 * through the packed bytes. The text functions write into one shared buffer, so a returned pointer
 * shows whichever text was made last and must be used before the next call. Unpacking writes
 * straight into the caller's `ComID` while it checks.
 */
#include "wcom/ComID.h"

#include "Libs/Hex.h"

#include <cstdio>

namespace {

/// The flags of `S1`, in the order of their bits in the packed form.
constexpr std::array<uint8_t, 3> kPackedFlags = {ComID::writable, ComID::readable, ComID::eventMode};

// Moves the flags from the high bits of `S1` to the low bits of the packed byte: 0xA0, writable
// and eventMode, becomes bits 0 and 2, so 5. Any other bit of `S1` is dropped.
uint8_t PackFlags(const ComID& id)
{
    unsigned packed = 0;
    for (size_t bit = 0; bit < kPackedFlags.size(); ++bit)
        packed |= unsigned{id.Has(kPackedFlags[bit])} << bit;
    return static_cast<uint8_t>(packed);
}

// The way back: 5 gives 0xA0. Bits above the third are ignored here, and `ComID_Unpack` refuses
// them.
uint8_t UnpackFlags(unsigned packed)
{
    uint8_t flags = 0;
    for (size_t bit = 0; bit < kPackedFlags.size(); ++bit)
        if (packed >> bit & 1)
            flags |= kPackedFlags[bit];
    return flags;
}

} // namespace

bool ComID::operator==(const ComID& other) const
{
    // Whatever packing drops does not count: two identifiers that differ only in `S2`, or in bits
    // of `S1` that are no flag, are equal.
    return ComID_Pack(*this) == ComID_Pack(other);
}

void ComID_Clear(ComID& id)
{
    id = {};
}

void ComID_Set(ComID& destination, const ComID& source)
{
    destination = source;
}

ComID& ComID_Copy(const ComID& source, ComID& destination)
{
    return destination = source;
}

int ComID_Compare(const ComID& a, const ComID& b)
{
    return a == b ? 0 : 1;
}

PackedComID ComID_Pack(const ComID& id)
{
    // The order of the writes is the format, and `ComID_Unpack` must read in the same one: 4 + 2 +
    // 1 + 1 + 1 + 1 + 6 = 16 bytes.
    PackedComID packed{};
    ByteWriter writer(packed);
    writer.Append(id.deviceType);
    writer.Write<uint16_t>(id.index);
    writer.Write<uint8_t>(static_cast<uint8_t>(id.type));
    writer.Write<ComValue_Type>(id.valueType);
    // The place of `S2`. It is 0 whatever the field holds, since `ComID_Unpack` refuses anything
    // else.
    writer.Write<uint8_t>(0);
    writer.Write<uint8_t>(PackFlags(id));
    writer.Append(id.mac);
    return packed;
}

bool ComID_Unpack(std::span<const uint8_t, ComID::kPackedSize> packed, ComID& id)
{
    ByteReader reader(packed);
    reader.ReadInto(id.deviceType);
    id.index = reader.Read<uint16_t>();

    id.type = reader.Read<uint8_t>();
    if (id.type >= ComID::kTypeCount)
        return false;

    id.valueType = reader.Read<ComValue_Type>();
    // Type 0 is the device itself and has no value, so it must come with NONE. Types 1 to 9 may
    // come with any known value type.
    if (!ComValue_Type_IsKnown(id.valueType) || (id.type == 0 && id.valueType != ComValue_Type::NONE))
        return false;

    id.S2 = reader.Read<uint8_t>();
    if (id.S2 != 0)
        return false;

    const auto flags = reader.Read<uint8_t>();
    id.S1 = UnpackFlags(flags);
    // A byte of 8 has a bit beyond the three flags: 8 >> 3 is 1, so it is refused.
    if (flags >> kPackedFlags.size() != 0)
        return false;

    reader.ReadInto(id.mac);
    return true;
}

bool ComID_Parse(std::string_view text, ComID& id)
{
    uuid packed;
    // The tests stop at the first failure: `id` stays untouched when the text is no UUID, but may
    // be partly overwritten when only its fields are refused.
    return uuid_Validate(text) && uuid_tryParse(packed, text) && ComID_Unpack(packed.bytes, id);
}

const char* ComID_ToString(const ComID& id)
{
    uuid_ToString(ComID_Pack(id), g_ComID_StringBuffer);
    return g_ComID_StringBuffer.data();
}

const char* ComID_ToShortString(const ComID& id)
{
    const std::span<char> text = g_ComID_StringBuffer;
    // Four bytes make eight hex digits, so the dash lands at index 8 and the digits of the MAC
    // start at 9.
    const size_t dash = 2 * id.deviceType.size();
    hex_toString(id.deviceType, text);
    text[dash] = '-';
    hex_toString(id.mac, text.subspan(dash + 1));
    return text.data();
}

void ComID_ToUUID(const ComID& id, uuid& out)
{
    uuid_Set(out, ComID_Pack(id));
}

int ComID_ToComValue(const ComID& id, ComValue& value)
{
    std::snprintf(g_StringBuffer.data(), g_StringBuffer.size(), "UUID(%s)", ComID_ToString(id));
    return ComValue_Parse(g_StringBuffer.data(), &value);
}

void ComID_Printf(const char* label, const ComID* id)
{
    std::printf("-----------ComID(%s)-----------\r\n", label);
    if (!id) {
        std::fputs("NULL\r\n", stdout);
        return;
    }
    const auto& kind = id->deviceType;
    const auto& mac = id->mac;
    // Both texts share one buffer, so each is printed before the next is made.
    std::printf("Full: %s\r\n", ComID_ToString(*id));
    std::printf("Short: %s\r\n", ComID_ToShortString(*id));
    std::printf("deviceType: %02x%02x%02x%02x\r\n", kind[0], kind[1], kind[2], kind[3]);
    std::printf("Index: %u\r\n", id->index);
    std::printf("Type: %u\r\n", id->type);
    std::printf("ValueType: %u\r\n", ToUnderlying(id->valueType));
    std::printf("S2: %02x\r\n", id->S2);
    std::printf("S1: %02x (writable=%d, readable=%d, eventMode=%d)\r\n", id->S1, id->Has(ComID::writable),
                id->Has(ComID::readable), id->Has(ComID::eventMode));
    std::printf("DeviceID: %02x%02x%02x%02x%02x%02x\r\n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    std::fputs("-------------------------------\r\n", stdout);
}

void Buffer_AddComID(Buffer& buffer, const ComID& id)
{
    (void)Buffer_AddBuffer(buffer, ComID_Pack(id));
}

int Buffer_ReadComID(Buffer& buffer, ComID& id)
{
    const std::optional<Bytes> packed = Buffer_Take(buffer, ComID::kPackedSize);
    if (!packed)
        return -1;
    // The 16 bytes are already taken here, so after -3 the buffer stands behind the bad
    // identifier.
    if (ComID_Unpack(packed->first<ComID::kPackedSize>(), id))
        return 0;
    std::puts("Buffer_ReadComID: Failed to unpack ComID from buffer!");
    return -3;
}
