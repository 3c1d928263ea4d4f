#pragma once

#include "wcom/ComValue.h"

/// Names a device, or one of its points. A plain value; packed it takes 16 bytes and passes for a UUID.
struct ComID {
    static constexpr size_t kPackedSize = 16;
    static constexpr uint32_t kTypeCount = 10;

    // The flags of `S1`. The packed form has them in bits 0, 1 and 2 instead.
    static constexpr uint8_t writable = 0x80;
    static constexpr uint8_t readable = 0x40;
    static constexpr uint8_t eventMode = 0x20;

    std::array<uint8_t, 4> deviceType{};
    uint16_t index = 0;
    uint32_t type = 0;                             ///< What the point is; 0 for the device itself.
    ComValue_Type valueType = ComValue_Type::NONE; ///< NONE while `type` is 0.
    uint8_t S2 = 0;                                ///< Reserved.
    uint8_t S1 = 0;
    std::array<uint8_t, 6> mac{}; ///< Of the device.

    constexpr bool Has(uint8_t flag) const { return (S1 & flag) != 0; }

    /// As `ComID_Compare`.
    bool operator==(const ComID& other) const;
};

using PackedComID = std::array<uint8_t, ComID::kPackedSize>;

/// Holds the last text of `ComID_ToString` or `ComID_ToShortString`.
inline std::array<char, kUuidTextLength + 1> g_ComID_StringBuffer{};

void ComID_Clear(ComID& id);
void ComID_Set(ComID& destination, const ComID& source);
ComID& ComID_Copy(const ComID& source, ComID& destination);

/// 0 when the packed forms are equal, else 1.
int ComID_Compare(const ComID& a, const ComID& b);

[[nodiscard]] PackedComID ComID_Pack(const ComID& id);

/// False for an invalid identifier; the fields up to the faulty one are then overwritten.
[[nodiscard]] bool ComID_Unpack(std::span<const uint8_t, ComID::kPackedSize> packed, ComID& id);

/// Takes exactly the text of `ComID_ToString`, in either case, and goes on as `ComID_Unpack`.
[[nodiscard]] bool ComID_Parse(std::string_view text, ComID& id);

/// The packed form, written as a UUID.
const char* ComID_ToString(const ComID& id);

/// The device type and the MAC, as in "0a0b0c0d-001122334455".
const char* ComID_ToShortString(const ComID& id);

void ComID_ToUUID(const ComID& id, uuid& out);

/// The UUID value of the packed form.
inline ComValue ComID_AsValue(const ComID& id)
{
    return ComValue::Uuid(ComID_Pack(id));
}

/// As `ComID_AsValue`, by way of the text form. Returns as `ComValue_Parse`.
int ComID_ToComValue(const ComID& id, ComValue& value);

/// Prints every field, or "NULL".
void ComID_Printf(const char* label, const ComID* id);

/// Appends the packed form, or nothing when there is no room.
void Buffer_AddComID(Buffer& buffer, const ComID& id);

/// Returns 0; -1, consuming nothing, for fewer than 16 bytes; -3, printed, for an invalid identifier.
[[nodiscard]] int Buffer_ReadComID(Buffer& buffer, ComID& id);
