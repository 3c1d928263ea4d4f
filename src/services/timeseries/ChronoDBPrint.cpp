#include "services/timeseries/ChronoDBFile.h"

#include "Libs/TimeText.h"

#include <cinttypes>
#include <cstdio>

namespace {

struct Period {
    const char* name;
    uint64_t ms;
};

constexpr Period kPeriods[] = {
    {"second", 1'000},     {"minute", 60'000},       {"hour", 3'600'000},      {"day", 86'400'000},
    {"week", 604'800'000}, {"month", 2'678'400'000}, {"year", 31'536'000'000},
};

struct Amount {
    double number;
    const char* unit;
};

/// In the largest unit of which there is a whole one.
Amount ToAmount(double bits)
{
    if (bits < 8)
        return {bits, "bits"};
    double number = bits / 8;
    for (const char* unit : {"bytes", "kB", "MB"}) {
        if (number < 1024)
            return {number, unit};
        number /= 1024;
    }
    return {number, "GB"};
}

const char* ToUTC(EpochMs time)
{
    return ms_time_to_string(nullptr, time, TimeZone::UTC);
}

void PrintHeader(const ChronoDB& db)
{
    const ChronoDB::Header& header = db.header;
    const EpochMs end = ChronoDB_GetEndTime(db);
    printf("version: %u\r\n", header.version);
    printf("uuid: %s\r\n", db.id.text);
    printf("startTime (UTC): %s.%" PRIu64 " (%" PRIu64 ")\r\n", ToUTC(header.start), header.start % 1000, header.start);
    printf("endTime (UTC): %s (%" PRIu64 ")\r\n", ToUTC(end), end);
    printf("interval: %" PRIu64 "ms\r\n", header.intervalMs);
    if (ComValue_Type_IsKnown(header.type))
        printf("type: %s (%u bits)\r\n", ComValue_Type_ToString(header.type), ComValue_GetBitSize(header.type));
    else
        puts("type: UNKNOWN!\r");
    printf("unit: %s\r\n", header.unit.data());
    printf("crc: %u\r\n", header.crc);
}

void PrintGrowth(const ChronoDB& db)
{
    const Amount size = ToAmount(8 * static_cast<double>(db.file.size));
    printf("FileSize:   %2.2lf %s\r\n", size.number, size.unit);
    if (db.header.intervalMs == 0)
        return;

    // Eight slots take a group's bytes, so one takes as many bits.
    const double bitsPerSlot = ChronoDB_GetGroupSize(db);
    for (const Period& period : kPeriods) {
        const double slots = static_cast<double>(period.ms) / static_cast<double>(db.header.intervalMs);
        const Amount growth = ToAmount(slots * bitsPerSlot);
        printf("Accumulates %2.2lf %s/%s\r\n", growth.number, growth.unit, period.name);
    }
}

} // namespace

void ChronoDB_Print(const ChronoDB& db)
{
    puts("---------------ChronoDB_Header---------------\r");
    PrintHeader(db);
    puts("--------------------Stats--------------------\r");
    PrintGrowth(db);
    puts("---------------------------------------------\r");
}

void ChronoDB_PrintTime(const char* label, int64_t seconds, bool utc)
{
    constexpr const char* kAsctimeFormat = "%a %b %e %H:%M:%S %Y\n";
    const EpochMs time = static_cast<EpochMs>(seconds) * 1000;
    const TimeZone zone = utc ? TimeZone::UTC : TimeZone::Local;
    const bool summer = ms_time_to_fields(time, zone).tm_isdst > 0;
    printf("%s: (%s)%s", label, summer ? "DST" : "NO", ms_time_to_string(kAsctimeFormat, time, zone));
}
