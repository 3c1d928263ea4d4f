/*
 * Keeps a 16-byte identifier and its text in step. Generating, hashing, copying and parsing write
 * the bytes first and then rebuild the text through `uuid_Update`. Reading has two levels:
 * `uuid_Parse_` accepts loosely placed dashes and reports how far it got, and the stricter checks
 * are built on its result.
 */
#include "Libs/Uuid.h"

#include "Libs/Hex.h"
#include "Libs/MD5.h"

#include <uuid/uuid.h>

#include <cstring>

namespace {

constexpr std::array<size_t, 4> kDashPositions = {8, 13, 18, 23};
// Bytes in each group, at two digits a byte. Four bytes fill characters 0 to 7, which puts the
// first dash at 8, as in `kDashPositions`.
constexpr std::array<size_t, 5> kGroupSizes = {4, 2, 2, 2, 6};

// Reads up to index 23 unchecked, so callers test the length first.
size_t CountDashesInPlace(std::string_view text)
{
    return std::ranges::count_if(kDashPositions, [text](size_t position) { return text[position] == '-'; });
}

bool IsAllZero(Bytes bytes)
{
    return std::ranges::all_of(bytes, [](uint8_t byte) { return byte == 0; });
}

} // namespace

void uuid_Generate(uuid& id)
{
    uuid_generate_random(id.bytes.data());
    uuid_Update(id);
}

void uuid_GenerateHash(uuid& id, std::string_view name)
{
    uuid_Set(id, MD5_Hash(AsBytes(name)));
}

void uuid_Set(uuid& id, UuidBytes bytes)
{
    uuid_SetData(id, bytes);
}

void uuid_Copy(uuid& id, const uuid& other)
{
    uuid_SetData(id, other.bytes);
}

void uuid_Clear(uuid& id)
{
    // A default `uuid` already has the matching text, so no update is needed.
    id = {};
}

void uuid_SetData(uuid& id, Bytes bytes)
{
    std::copy_n(bytes.begin(), std::min(bytes.size(), kUuidSize), id.bytes.begin());
    uuid_Update(id);
}

void uuid_Update(uuid& id)
{
    uuid_ToString(id.bytes, id.text);
}

void uuid_Export(std::span<uint8_t, kUuidSize> out, const uuid& id)
{
    std::ranges::copy(id.bytes, out.begin());
}

UuidBytes uuid_GetData(const uuid& id)
{
    // A view into `id`, not a copy: it follows later changes and must not outlive `id`.
    return id.bytes;
}

bool uuid_IsEmpty(const uuid& id)
{
    return IsAllZero(id.bytes);
}

int uuid_Compare(const uuid& a, const uuid& b)
{
    return std::memcmp(a.bytes.data(), b.bytes.data(), kUuidSize);
}

int uuid_ToString(UuidBytes bytes, std::span<char, kUuidTextLength + 1> out)
{
    ByteReader groups(bytes);
    size_t position = 0;
    for (const size_t size : kGroupSizes) {
        hex_toString(groups.Take(size), out.subspan(position));
        position += 2 * size;
        // The groups end at 8, 13, 18, 23 and 36. The last equals the text length and gets no
        // dash.
        if (position < kUuidTextLength)
            out[position++] = '-';
    }
    return 0;
}

int uuid_ToStringEx(UuidBytes bytes, std::span<char, 2 * kUuidSize + 1> out)
{
    hex_toString(bytes, out);
    return 0;
}

int uuid_Parse_(uuid& id, std::string_view text)
{
    if (text.size() < kUuidTextLength)
        return -1;
    // One dash in place is enough here; 36 hex digits in a row are turned away.
    if (CountDashesInPlace(text) == 0)
        return -2;

    const HexScan scan = hex_scan(text, id.bytes, "-");
    if (scan.bytes != kUuidSize)
        return -3;
    uuid_Update(id);
    return static_cast<int>(scan.consumed);
}

int uuid_ParseL(uuid& id, std::string_view text)
{
    return uuid_Parse_(id, text);
}

int uuid_Parse(uuid& id, std::string_view text)
{
    return uuid_tryParse(id, text) ? 0 : 1;
}

bool uuid_tryParse(uuid& id, std::string_view text)
{
    // 32 digits and four dashes make 36, so a text with fewer or more dashes among its digits
    // fails. The negative codes become huge unsigned values in this comparison and fail too.
    return uuid_Parse_(id, text) == kUuidTextLength;
}

bool uuid_Validate(std::string_view text)
{
    uuid scratch;
    // The length comes first because `CountDashesInPlace` relies on it.
    return text.size() == kUuidTextLength && CountDashesInPlace(text) == kDashPositions.size() &&
           uuid_tryParse(scratch, text);
}

bool uuid_ValidateData(Bytes bytes)
{
    return bytes.size() == kUuidSize && !IsAllZero(bytes);
}
