// A point's time series.

#include "Libs/File.h"
#include "Libs/Log.h"
#include "Libs/TimeText.h"
#include "devices/g2io/G2IOInternal.h"
#include "services/timeseries/ChronoDB.h"
#include "services/timeseries/ChronoDBDevice.h"

namespace {

/// 2010-01-01. A clock that says less has not been set: it counts from 1970, or from 2000 after a flat battery.
constexpr EpochMs kEarliestTrueTime = 1'262'304'000'000;

/// 0 when the point is not to be logged.
uint64_t WantedIntervalMs(const G2IO& point)
{
    const int64_t intervalMs = G2IO_GetData_Integer(point, "log_interval", 0);
    return G2IO_GetData_Boolean(point, "log_enabled", false) && intervalMs > 0 ? intervalMs : 0;
}

/// Leaves the point without a series when that fails.
void OpenSeries(G2IO& point, const uuid& id, uint64_t intervalMs)
{
    Owned<ChronoDB> series;
    const int opened = ChronoDB_InitializePtr("cdb", id.text, series);
    wrintf("ChronoDB_InitializePtr: %i\r\n", opened);
    if (opened < 0)
        return;
    if (opened == 1) {
        if (const int result = ChronoDB_Create(*series, 0, intervalMs, point.value.type); result != 0) {
            printf("ChronoDB_Create: %i\r\n", result);
            return;
        }
    }
    point.nextLog = ChronoDB_GetNextMonTime(*series, SystemMonotonicMS());
    ChronoDBDevice_Add(g_ChronoDBDevice, *series);
    point.series = std::move(series);
}

/// Returns whether the point now has a series of that interval. A file that is damaged, or has another interval, is
/// removed instead.
bool TrySetup(G2IO& point, const uuid& id, uint64_t intervalMs)
{
    if (!point.series)
        OpenSeries(point, id, intervalMs);
    if (!point.series)
        return false;
    if (point.series->header.intervalMs == intervalMs)
        return true;

    wrintf("ChronoDB interval change detected!\r\nCleaning file...\r\n");
    (void)ChronoDB_Delete(*point.series); // Logged, and the next try meets the same file.
    G2IO_CloseSeries(point);
    return false;
}

/// A series that was written wholly before the clock was set cannot go on: the present lies decades of slots ahead, and
/// at a short interval beyond the reach of its file. Its values have no true times, so they are kept apart.
void RestartIfClockWasSet(G2IO& point, EpochMs wall)
{
    if (wall < kEarliestTrueTime || ChronoDB_GetEndTime(*point.series) >= kEarliestTrueTime)
        return;
    wrintf("G2IO: The series of %s dates from before the clock was set, and starts anew", G2IO_GetPath(point));
    if (File_SetAside(point.series->file.path.View()) != 0)
        return;
    G2IO_CloseSeries(point);
    G2IO_Setup(point);
}

} // namespace

void G2IO_Setup(G2IO& point)
{
    uuid id;
    if (ComValue_ToUUID(point.id, &id) != 0)
        return;

    const uint64_t intervalMs = WantedIntervalMs(point);
    if (intervalMs == 0)
        G2IO_CloseSeries(point);
    else if (!TrySetup(point, id, intervalMs))
        TrySetup(point, id, intervalMs); // With a new file, if the old one could be removed.
}

void G2IO_CloseSeries(G2IO& point)
{
    if (point.series)
        ChronoDBDevice_Remove(g_ChronoDBDevice, *point.series);
    ChronoDB_DisposePtr(point.series);
}

int G2IO_SetValueByTime(G2IO& point, const ComValue& value, EpochMs time)
{
    if (!point.series)
        return -1;
    if (const int result = ChronoDB_SetValue(*point.series, &time, value, true); result < 0) {
        wrintf("%i > ChronoDB_SetValue(%s) %s: %s", result, G2IO_GetPath(point),
               ms_time_to_string("%Y-%m-%d %H:%M:%S", time, TimeZone::Local), ComValue_ToString(value));
        return -2;
    }
    return 0;
}

void G2IO_LogIfDue(G2IO& point, EpochMs wall, MonotonicMs now)
{
    if (!point.series || now < point.nextLog)
        return;
    point.nextLog = ChronoDB_GetNextMonTime(*point.series, now, wall);
    RestartIfClockWasSet(point, wall);
    (void)G2IO_SetValueByTime(point, point.value, wall); // Logged, and the slot stays empty.
}
