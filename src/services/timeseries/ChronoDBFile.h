#pragma once

#include "services/timeseries/ChronoDB.h"

// How a series lies in its file, big-endian. The header:
//
//     0 version   1 uuid   17 start   25 end   33 interval   41 type   42 unit   50 CRC of the bytes 1 to 49
//
// Groups of eight slots follow. A group is its eight values, a byte with a bit for each slot that is filled, and a
// second flag byte that nothing reads. Eight values of B bits take B bytes, so the eight BOOLs of a group share one.
// Slot 0 has bit 0.

inline constexpr uint8_t kChronoDBVersion = 2;
inline constexpr uint32_t kChronoDBSlotsPerGroup = 8;

struct ChronoDBSlot {
    EpochMs start = 0;
    uint64_t group = 0; ///< May lie far beyond what a file can hold.
    uint32_t index = 0; ///< Within the group.
};

/// In bytes.
uint32_t ChronoDB_GetGroupSize(const ChronoDB& db);

/// The whole groups in the file; none when the type is unknown.
uint64_t ChronoDB_GetGroupCount(const ChronoDB& db);

/// The groups that 32-bit addresses reach.
uint64_t ChronoDB_GetMaxGroupCount(const ChronoDB& db);

/// Finds the slot of `time`. Returns 0; -1 before the start, and for a series that has not been created.
[[nodiscard]] int ChronoDB_Calculate(const ChronoDB& db, EpochMs time, ChronoDBSlot& slot);

/// Empties the file and writes a header without a unit. Takes `start` as it is, also 0. Returns as `ChronoDB_Create`.
[[nodiscard]] int ChronoDB_Format(ChronoDB& db, EpochMs start, uint64_t intervalMs, ComValue_Type type);

/// Brings the record's end time and CRC up to date, and lays the header out. Returns 0; -1, logged.
[[nodiscard]] int ChronoDB_WriteHeaderToMemory(ChronoDB& db, std::span<uint8_t, ChronoDB::kHeaderSize> out);

/// Returns 0; -1 when it cannot be laid out; -2 when it cannot be written.
[[nodiscard]] int ChronoDB_WriteHeader(ChronoDB& db);

/// Returns 0. A damaged header gives -1 when it is short; -2 for a later version; -3 for a wrong CRC; -4 for the
/// interval 0. `kChronoDBUnreadable` says nothing about the header: reading failed.
[[nodiscard]] int ChronoDB_ReadHeader(ChronoDB& db);
inline constexpr int kChronoDBUnreadable = -5;

/// Returns 0; 1 for an empty slot, or one past the end; -1 when reading fails; -2, logged, when decoding does.
[[nodiscard]] int ChronoDB_ReadValue(ChronoDB& db, const ChronoDBSlot& slot, ComValue& value);

/// `value` has the series' type. Returns 0; 1 when the slot holds an equal value; 2 when it holds any and `force` is
/// not set; -1 when reading fails; -2, logged, when encoding or decoding does; -3 when writing does; -4 for a slot
/// beyond 4 GiB.
[[nodiscard]] int ChronoDB_WriteValue(ChronoDB& db, const ChronoDBSlot& slot, const ComValue& value, bool force);

/// A whole group in memory, for an export: slot by slot, that would take twenty times the system calls.
struct ChronoDBGroup {
    uint64_t number = 0;
    std::array<uint8_t, std::ranges::max(ComValue_Type_BitSize) + 2> bytes{};
};

/// A group that cannot be read is empty.
ChronoDBGroup ChronoDB_ReadGroup(ChronoDB& db, uint64_t number);

/// A group without a filled slot is left out. Returns 0; -3 and -4 as `ChronoDB_WriteValue`.
[[nodiscard]] int ChronoDB_WriteGroup(ChronoDB& db, const ChronoDBGroup& group);

/// Copies a slot between groups of one type. Returns false, having done nothing, when it is empty.
bool ChronoDB_CopySlot(ComValue_Type type, const ChronoDBGroup& from, uint32_t fromIndex, ChronoDBGroup& to,
                       uint32_t toIndex);
