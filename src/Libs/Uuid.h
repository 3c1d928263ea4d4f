#pragma once

#include "Libs/Bytes.h"

inline constexpr size_t kUuidSize = 16;
inline constexpr size_t kUuidTextLength = 36;

using UuidBytes = std::span<const uint8_t, kUuidSize>;

/// A 16-byte identifier with its text. A plain value that starts as the empty uuid. Only the bytes are compared or
/// sent; the text serves file names, JSON and logs, and every setter rebuilds it.
struct uuid {
    std::array<uint8_t, kUuidSize> bytes{};
    char text[kUuidTextLength + 1] = "00000000-0000-0000-0000-000000000000";

    constexpr bool operator==(const uuid& other) const { return bytes == other.bytes; }
};

/// A random version-4 uuid.
void uuid_Generate(uuid& id);

/// The uuid that stands for `name`: its bare MD5. Stored identifiers rely on there being no version bits.
void uuid_GenerateHash(uuid& id, std::string_view name);

void uuid_Set(uuid& id, UuidBytes bytes);
void uuid_Copy(uuid& id, const uuid& other);
void uuid_Clear(uuid& id);

/// Overwrites the leading bytes with at most 16 of `bytes` and keeps the rest.
void uuid_SetData(uuid& id, Bytes bytes);

/// Rebuilds the text after the bytes were changed in place.
void uuid_Update(uuid& id);

void uuid_Export(std::span<uint8_t, kUuidSize> out, const uuid& id);
UuidBytes uuid_GetData(const uuid& id);
bool uuid_IsEmpty(const uuid& id);

/// 0 when equal, else negative or positive by the order of the bytes.
int uuid_Compare(const uuid& a, const uuid& b);

/// Writes the lower-case 8-4-4-4-12 text and a terminator. Returns 0.
int uuid_ToString(UuidBytes bytes, std::span<char, kUuidTextLength + 1> out);

/// As `uuid_ToString`, without the dashes.
int uuid_ToStringEx(UuidBytes bytes, std::span<char, 2 * kUuidSize + 1> out);

/// Reads 16 hex pairs in either case from the start of `text`, skipping dashes wherever they stand.
/// Returns the characters consumed; -1 for fewer than 36 characters; -2 when no dash is in its usual place; -3 when
/// the pairs end early. After -3 `id` has its old text, but its leading bytes are overwritten.
[[nodiscard]] int uuid_Parse_(uuid& id, std::string_view text);
[[nodiscard]] int uuid_ParseL(uuid& id, std::string_view text);

/// Returns 0 when `text` begins with a uuid of 36 characters, else 1. Anything may follow it, such as a point's name
/// or "/../", so a path is built from `id.text` and never from `text`.
[[nodiscard]] int uuid_Parse(uuid& id, std::string_view text);

/// True when `uuid_Parse` succeeds.
[[nodiscard]] bool uuid_tryParse(uuid& id, std::string_view text);

/// True for the 8-4-4-4-12 layout exactly, with nothing after it.
[[nodiscard]] bool uuid_Validate(std::string_view text);

/// True for 16 bytes that are not all zero.
[[nodiscard]] bool uuid_ValidateData(Bytes bytes);
