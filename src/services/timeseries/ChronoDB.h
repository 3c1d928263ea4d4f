#pragma once

#include "Libs/Clock.h"
#include "Libs/FileEEPROM.h"
#include "wcom/ComValue.h"

#include <optional>

/// One time series of one type in one file. Slot k holds the value for the interval that begins at start + k intervals,
/// and is found by arithmetic alone. ChronoDBFile.h has the layout.
///
///     Owned<ChronoDB> series;
///     int result = ChronoDB_InitializePtr({}, id.text, series);
///     if (result == 1)
///         result = ChronoDB_Create(*series, 0, 60'000, ComValue_Type::DOUBLE);
struct ChronoDB {
    static constexpr uint32_t kHeaderSize = 52;
    static constexpr size_t kMaxUnitLength = 8;

    struct Header {
        uint8_t version = 0;
        EpochMs start = 0;
        EpochMs end = 0;                          ///< Goes stale as values are added: ask `ChronoDB_GetEndTime`.
        uint64_t intervalMs = 0;                  ///< 0 only until the series is created.
        ComValue_Type type = ComValue_Type::NONE; ///< A file may hold one that is unknown.
        std::array<char, kMaxUnitLength + 1> unit{};
        uint16_t crc = 0;
    };

    /// What a read gives for a time past the end of the file.
    enum class Mode : uint8_t {
        Exact,    ///< Nothing.
        StepBack, ///< The file's last slot, be it filled or not.
    };

    uuid id;
    Header header;
    FileEEPROM file; ///< Holds the path and the size too. No write is held back.
};

// Life cycle

/// Opens or makes "<folder>/<uuid>.cdb". Without a folder that is "cdb", and an empty one is the working directory;
/// without a uuid a random one is taken.
/// Returns 0 for a series that exists; 1 for a new file, which awaits `ChronoDB_Create`; -1 when the folder cannot be
/// made; -3 when the file cannot be opened; -4 when its header was damaged: the file is then gone, and a second call
/// starts anew; -5 for a text that is no uuid, or when reading fails.
[[nodiscard]] int ChronoDB_Initialize(ChronoDB& db, std::optional<std::string_view> folder,
                                      std::optional<std::string_view> uuidText);

/// Returns 0 or 1 as `ChronoDB_Initialize`; -1 without memory; -2, logged, on any other failure.
[[nodiscard]] int ChronoDB_InitializePtr(std::optional<std::string_view> folder,
                                         std::optional<std::string_view> uuidText, Owned<ChronoDB>& out);

/// Makes the file an empty series from `start`, 0 for now, rounded down to a multiple of the interval.
/// Returns 0; -1 for the interval 0 and when the file cannot be written.
[[nodiscard]] int ChronoDB_Create(ChronoDB& db, EpochMs start, uint64_t intervalMs, ComValue_Type type);

/// Keeps the first 8 bytes. Returns as `ChronoDB_WriteHeader`.
[[nodiscard]] int ChronoDB_SetUnit(ChronoDB& db, std::string_view unit);

/// Removes the file; the record stays open. Returns 0; -1, logged.
[[nodiscard]] int ChronoDB_Delete(ChronoDB& db);

void ChronoDB_Dispose(ChronoDB& db);
void ChronoDB_DisposePtr(Owned<ChronoDB>& db);

// Values

/// Stores `value` in the slot of `*time`, which becomes the start of that slot. No time, or 0, means now. FLOAT and
/// DOUBLE are converted into each other, and a BUFFER is cut or padded to 17 bytes.
/// Returns 0; 1 when the slot holds an equal value, as `ComValue_Compare` sees it; 2 when it holds any and `force` is
/// not set; -1 for a value of another type; -2 when the series' type is unknown; -3 for a time before the start; -4
/// when writing fails, or the slot would lie beyond 4 GiB. Failures other than -2 are logged.
[[nodiscard]] int ChronoDB_SetValue(ChronoDB& db, EpochMs* time, const ComValue& value, bool force);

/// Reads the slot of `time`. Only success changes `value`, and sets `time` to the start of the slot that was read.
/// Returns 0; -1 when the series' type is unknown; -2 when it has not been created; -3 when there is no value, or
/// reading fails; -4 for a time before the start, or a step back in a series without slots.
[[nodiscard]] int ChronoDB_GetValue(ChronoDB& db, EpochMs& time, ComValue& value, ChronoDB::Mode mode);

// Times

/// When the next slot begins, on the steady clock; one interval from `now` while the wall clock is before the start.
/// `now` and `wall` are the same moment.
MonotonicMs ChronoDB_GetNextMonTime(const ChronoDB& db, MonotonicMs now, EpochMs wall = SystemTimeMS());

/// The end of the file's last whole group of eight slots.
EpochMs ChronoDB_GetEndTime(const ChronoDB& db);

/// Seven groups before the end; the start for a series without slots.
EpochMs ChronoDB_GetMinEndTime(const ChronoDB& db);

// Export

/// Creates `destination`, which is open, as a copy of the span from `from` to before `to`, sampled at `intervalMs`.
/// Returns 0; -1, with `destination` untouched, when the span lies outside the series; -2 when it cannot be created;
/// -3 when it cannot be written.
[[nodiscard]] int ChronoDB_Export(ChronoDB& source, EpochMs from, EpochMs to, uint64_t intervalMs,
                                  ChronoDB& destination);

/// The most bytes that such a copy can take; `UINT64_MAX` for the interval 0 and for more than a file can hold. The
/// work of an export grows with this size, so whoever exports for a peer checks it first.
uint64_t ChronoDB_GetExportSize(const ChronoDB& source, EpochMs from, EpochMs to, uint64_t intervalMs);

/// Appends the header with the present end time. Returns 0; -1.
[[nodiscard]] int ChronoDB_ExportHeaderToBuffer(ChronoDB& db, Buffer& buffer);

// Console

/// Prints the header, and how fast the file grows.
void ChronoDB_Print(const ChronoDB& db);
void ChronoDB_PrintTime(const char* label, int64_t seconds, bool utc);
