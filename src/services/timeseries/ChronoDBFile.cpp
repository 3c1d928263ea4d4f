#include "services/timeseries/ChronoDBFile.h"

#include "Libs/BitHelper.h"
#include "Libs/Crc.h"
#include "Libs/Log.h"

namespace {

using Type = ComValue_Type;
using HeaderBytes = std::array<uint8_t, ChronoDB::kHeaderSize>;

constexpr uint64_t kMaxFileSize = uint64_t{UINT32_MAX} + 1;

/// A longer gap is left as a hole. After months without logging, or a jump of the clock, writing its zeros would fill
/// the flash and hold the worker for minutes.
constexpr uint64_t kMaxFilledGapSize = 4096;

/// The two bytes that end a group.
struct Flags {
    std::array<uint8_t, 2> bytes{};

    bool AnyFilled() const { return bytes[0] != 0; }
    bool IsFilled(const ChronoDBSlot& slot) const { return BitHelper_GetBit(bytes[0], slot.index); }

    void MarkFilled(const ChronoDBSlot& slot)
    {
        BitHelper_SetBit(bytes[0], slot.index, true);
        BitHelper_SetBit(bytes[1], slot.index, false);
    }
};

/// The bytes of one slot, or the byte that eight BOOLs share. The codec moves more bytes for a STRING or a BUFFER than
/// their slots hold, so it works on this room and never on the file's bytes.
struct Cell {
    explicit Cell(Type type) : size(type == Type::BOOL ? 1 : ComValue_GetBitSize(type) / 8) {}

    MutableBytes Stored() { return MutableBytes(room).first(size); }

    size_t size;
    std::array<uint8_t, ComValue::kMaxBufferSize> room{};
};

uint16_t HeaderCrc(Bytes header)
{
    return crc16(0xFFFF, header.subspan(1, ChronoDB::kHeaderSize - 1 - sizeof(uint16_t)));
}

// These three are for a group below `ChronoDB_GetMaxGroupCount`.

uint32_t GroupAddress(const ChronoDB& db, const ChronoDBSlot& slot)
{
    return ChronoDB::kHeaderSize + static_cast<uint32_t>(slot.group) * ChronoDB_GetGroupSize(db);
}

uint32_t CellAddress(const ChronoDB& db, const ChronoDBSlot& slot)
{
    return GroupAddress(db, slot) + slot.index * (ComValue_GetBitSize(db.header.type) / 8);
}

uint32_t FlagsAddress(const ChronoDB& db, const ChronoDBSlot& slot)
{
    return GroupAddress(db, slot) + ComValue_GetBitSize(db.header.type);
}

bool ReadAll(ChronoDB& db, uint32_t address, MutableBytes bytes)
{
    return FileEEPROM_Read(db.file, address, bytes) == std::ssize(bytes);
}

bool WriteAll(ChronoDB& db, uint32_t address, Bytes bytes)
{
    if (address > db.file.size + kMaxFilledGapSize && FileEEPROM_Extend(db.file, address) != 0)
        return false;
    return FileEEPROM_Write(db.file, address, bytes) == std::ssize(bytes);
}

/// A group that the file does not hold in full is empty.
bool ReadFlags(ChronoDB& db, const ChronoDBSlot& slot, Flags& flags)
{
    return slot.group >= ChronoDB_GetGroupCount(db) || ReadAll(db, FlagsAddress(db, slot), flags.bytes);
}

bool Decode(Type type, const ChronoDBSlot& slot, const Cell& cell, ComValue& value)
{
    if (type == Type::BOOL) {
        value = ComValue::Bool(BitHelper_GetBit(cell.room[0], slot.index));
        return true;
    }
    ComValue decoded{.type = type, .size = static_cast<uint8_t>(cell.size)};
    if (const int result = ComValue_ReadFromBuffer(decoded, cell.room); result < 0) {
        wrintf("ComValue_ReadFromBuffer: %i\r\n", result);
        return false;
    }
    value = decoded;
    return true;
}

bool Encode(const ComValue& value, const ChronoDBSlot& slot, Cell& cell)
{
    if (value.type == Type::BOOL) {
        BitHelper_SetBit(cell.room[0], slot.index, ComValue_ToBool(value));
        return true;
    }
    if (const int result = ComValue_WriteToBuffer(value, cell.room); result < 0) {
        wrintf("ComValue_WriteToBuffer: %i\r\n", result);
        return false;
    }
    std::ranges::fill(MutableBytes(cell.room).subspan(cell.size), 0);
    return true;
}

/// Compares what the two cells would read back as. Returns 1 when equal; 0; -2 when decoding fails.
int HoldSameValue(Type type, const ChronoDBSlot& slot, const Cell& a, const Cell& b)
{
    ComValue first;
    ComValue second;
    if (!Decode(type, slot, a, first) || !Decode(type, slot, b, second))
        return -2;
    return ComValue_Compare(first, second) == 0 ? 1 : 0;
}

} // namespace

uint32_t ChronoDB_GetGroupSize(const ChronoDB& db)
{
    return ComValue_GetBitSize(db.header.type) + uint32_t{sizeof(Flags::bytes)};
}

uint64_t ChronoDB_GetGroupCount(const ChronoDB& db)
{
    if (!ComValue_Type_IsKnown(db.header.type) || db.file.size < ChronoDB::kHeaderSize)
        return 0;
    return (std::min(db.file.size, kMaxFileSize) - ChronoDB::kHeaderSize) / ChronoDB_GetGroupSize(db);
}

uint64_t ChronoDB_GetMaxGroupCount(const ChronoDB& db)
{
    return (kMaxFileSize - ChronoDB::kHeaderSize) / ChronoDB_GetGroupSize(db);
}

int ChronoDB_Calculate(const ChronoDB& db, EpochMs time, ChronoDBSlot& slot)
{
    const ChronoDB::Header& header = db.header;
    if (header.intervalMs == 0 || time < header.start)
        return -1;
    const uint64_t number = (time - header.start) / header.intervalMs;
    slot = {.start = header.start + number * header.intervalMs,
            .group = number / kChronoDBSlotsPerGroup,
            .index = static_cast<uint32_t>(number % kChronoDBSlotsPerGroup)};
    return 0;
}

int ChronoDB_Format(ChronoDB& db, EpochMs start, uint64_t intervalMs, ComValue_Type type)
{
    if (intervalMs == 0)
        return -1;

    // Slots left from an earlier series would be read at other times, or as another type.
    int result = FileEEPROM_Truncate(db.file);
    if (result == 0)
        result = FileEEPROM_Format(db.file, 0, ChronoDB::kHeaderSize);
    if (result != 0) {
        wrintf("FileEEPROM_Format: %i", result);
        return -1;
    }
    start -= start % intervalMs;
    db.header = {.version = kChronoDBVersion, .start = start, .end = start, .intervalMs = intervalMs, .type = type};
    return ChronoDB_WriteHeader(db) == 0 ? 0 : -1;
}

int ChronoDB_WriteHeaderToMemory(ChronoDB& db, std::span<uint8_t, ChronoDB::kHeaderSize> out)
{
    ChronoDB::Header& header = db.header;
    header.end = ChronoDB_GetEndTime(db);

    ByteWriter writer(out);
    writer.Write<uint8_t>(header.version);
    writer.Append(db.id.bytes);
    writer.Write<uint64_t>(header.start);
    writer.Write<uint64_t>(header.end);
    writer.Write<uint64_t>(header.intervalMs);
    writer.Write<Type>(header.type);
    writer.Append(AsBytes({header.unit.data(), ChronoDB::kMaxUnitLength}));
    header.crc = HeaderCrc(out);
    writer.Write<uint16_t>(header.crc);

    if (const auto size = static_cast<uint32_t>(writer.Written().size()); size != ChronoDB::kHeaderSize) {
        wrintf("ChronoDB: Calculated header size differs from defined size! %u != %u\r\n", size, ChronoDB::kHeaderSize);
        return -1;
    }
    return 0;
}

int ChronoDB_WriteHeader(ChronoDB& db)
{
    HeaderBytes bytes{};
    if (ChronoDB_WriteHeaderToMemory(db, bytes) != 0)
        return -1;
    return WriteAll(db, 0, bytes) ? 0 : -2;
}

int ChronoDB_ReadHeader(ChronoDB& db)
{
    HeaderBytes bytes{};
    if (const int count = FileEEPROM_Read(db.file, 0, bytes); count != std::ssize(bytes)) {
        wrintf("FileEEPROM_Read: %i\r\n", count);
        return count < 0 ? kChronoDBUnreadable : -1;
    }

    ByteReader reader(bytes);
    ChronoDB::Header header;
    header.version = reader.Read<uint8_t>();
    reader.Take(kUuidSize); // The file's name says which series this is.
    header.start = reader.Read<uint64_t>();
    header.end = reader.Read<uint64_t>();
    header.intervalMs = reader.Read<uint64_t>();
    header.type = reader.Read<Type>();
    std::ranges::copy(AsText(reader.Take(ChronoDB::kMaxUnitLength)), header.unit.begin());
    header.crc = reader.Read<uint16_t>();

    if (header.version > kChronoDBVersion) {
        wrintf("ChronoDB version missmatch! %u != %u\r\n", header.version, kChronoDBVersion);
        return -2;
    }
    if (const uint16_t crc = HeaderCrc(bytes); crc != header.crc) {
        wrintf("crc error: %u != %u\r\n", crc, header.crc);
        return -3;
    }
    if (header.intervalMs == 0)
        return -4;

    db.header = header;
    db.header.end = ChronoDB_GetEndTime(db);
    return 0;
}

int ChronoDB_ReadValue(ChronoDB& db, const ChronoDBSlot& slot, ComValue& value)
{
    Flags flags;
    if (!ReadFlags(db, slot, flags))
        return -1;
    if (!flags.IsFilled(slot))
        return 1;
    Cell cell(db.header.type);
    if (!ReadAll(db, CellAddress(db, slot), cell.Stored()))
        return -1;
    return Decode(db.header.type, slot, cell, value) ? 0 : -2;
}

int ChronoDB_WriteValue(ChronoDB& db, const ChronoDBSlot& slot, const ComValue& value, bool force)
{
    if (slot.group >= ChronoDB_GetMaxGroupCount(db))
        return -4;
    Flags flags;
    if (!ReadFlags(db, slot, flags))
        return -1;
    const bool filled = flags.IsFilled(slot);
    if (filled && !force)
        return 2;

    Cell before(value.type);
    const bool cellInUse = value.type == Type::BOOL ? flags.AnyFilled() : filled;
    if (cellInUse && !ReadAll(db, CellAddress(db, slot), before.Stored()))
        return -1;
    Cell after = before;
    if (!Encode(value, slot, after))
        return -2;
    if (const int same = filled ? HoldSameValue(value.type, slot, before, after) : 0; same != 0)
        return same;

    // The flags go last, so that a slot is never marked before its value is there.
    flags.MarkFilled(slot);
    const bool written =
        WriteAll(db, CellAddress(db, slot), after.Stored()) && WriteAll(db, FlagsAddress(db, slot), flags.bytes);
    return written ? 0 : -3;
}

ChronoDBGroup ChronoDB_ReadGroup(ChronoDB& db, uint64_t number)
{
    ChronoDBGroup group{number};
    const MutableBytes stored = MutableBytes(group.bytes).first(ChronoDB_GetGroupSize(db));
    if (number >= ChronoDB_GetGroupCount(db) || !ReadAll(db, GroupAddress(db, {.group = number}), stored))
        group.bytes = {};
    return group;
}

int ChronoDB_WriteGroup(ChronoDB& db, const ChronoDBGroup& group)
{
    if (group.bytes[ComValue_GetBitSize(db.header.type)] == 0)
        return 0;
    if (group.number >= ChronoDB_GetMaxGroupCount(db))
        return -4;
    const Bytes stored = Bytes(group.bytes).first(ChronoDB_GetGroupSize(db));
    return WriteAll(db, GroupAddress(db, {.group = group.number}), stored) ? 0 : -3;
}

bool ChronoDB_CopySlot(Type type, const ChronoDBGroup& from, uint32_t fromIndex, ChronoDBGroup& to, uint32_t toIndex)
{
    const uint32_t flagsOffset = ComValue_GetBitSize(type);
    if (!BitHelper_GetBit(from.bytes[flagsOffset], fromIndex))
        return false;

    const uint32_t width = ComValue_GetBitSize(type) / 8;
    if (type == Type::BOOL)
        BitHelper_SetBit(to.bytes[0], toIndex, BitHelper_GetBit(from.bytes[0], fromIndex));
    else
        std::copy_n(&from.bytes[fromIndex * width], width, &to.bytes[toIndex * width]);
    BitHelper_SetBit(to.bytes[flagsOffset], toIndex, true);
    return true;
}
