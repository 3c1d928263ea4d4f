#include "Libs/Solar.h"
#include "Libs/Clock.h"
#include "logics/LogicsBlockType.h"

#include <algorithm>

namespace {

/// What the outputs show when the sun stays up or down all day.
constexpr double kNoEvent = -1;

/// The sun times of a site, in seconds since 1970. Days are those of UTC.
/// "Time" picks another day than today, but what has passed is always judged by the clock.
struct Logics_Solar {
    Input<double> time;
    Operand<double> latitude, longitude;
    Operand<double> isNightOffset, isDayOffset; ///< Seconds by which the flag runs ahead.
    double systemTime = 0;
    double todaysSunset = 0;
    double nextSunset = 0;
    double timeToNextSunset = 0;
    double todaysSunrise = 0; ///< Tomorrow's, once the sun has set.
    double nextSunrise = 0;
    double timeToNextSunrise = 0;
    bool isNight = false;
    bool isDay = false;

    static constexpr auto Ports()
    {
        using Self = Logics_Solar;
        return std::tuple{In("Time", &Self::time),
                          In("Latitude", &Self::latitude),
                          In("Longitude", &Self::longitude),
                          In("IsNightOffset", &Self::isNightOffset),
                          In("IsDayOffset", &Self::isDayOffset),
                          Out("SystemTime", &Self::systemTime),
                          Out("TodaysSunset", &Self::todaysSunset),
                          Out("NextSunset", &Self::nextSunset),
                          Out("TimeToNextSunset", &Self::timeToNextSunset),
                          Out("TodaysSunrise", &Self::todaysSunrise),
                          Out("NextSunrise", &Self::nextSunrise),
                          Out("TimeToNextSunrise", &Self::timeToNextSunrise),
                          Out("IsNight", &Self::isNight),
                          Out("IsDay", &Self::isDay)};
    }
};

double StartOfDay(double time)
{
    const CalendarTime fields = Clock_PrintDate(time);
    return time - (fields.hour * kSecondsPerHour + fields.minute * 60 + fields.second);
}

/// The event of the day that begins at `midnight`.
std::optional<double> EventOn(double midnight, Place place, SunEvent event)
{
    TimeOfDay at;
    if (sunTime(Clock_PrintDate(midnight).date, place, event, at) != SunTimeResult::Found)
        return std::nullopt;
    return midnight + at.hour * kSecondsPerHour + at.minute * 60 + at.second;
}

/// Returns whether the sun has set on that day. On the eve of a polar day or night, "NextSunset" then stays.
bool FindSunset(Logics_Solar& solar, double midnight, Place place)
{
    std::optional<double> sunset = EventOn(midnight, place, SunEvent::Sunset);
    if (!sunset) {
        solar.todaysSunset = solar.nextSunset = solar.timeToNextSunset = kNoEvent;
        return false;
    }

    solar.todaysSunset = *sunset;
    const bool hasSet = *sunset < solar.systemTime;
    if (hasSet)
        sunset = EventOn(midnight + kSecondsPerDay, place, SunEvent::Sunset);
    if (sunset) {
        solar.nextSunset = *sunset;
        solar.timeToNextSunset = *sunset - solar.systemTime;
    }
    return hasSet;
}

void FindSunrise(Logics_Solar& solar, double midnight, Place place, bool hasSet)
{
    const std::optional<double> todays = EventOn(midnight + (hasSet ? kSecondsPerDay : 0), place, SunEvent::Sunrise);
    solar.todaysSunrise = todays.value_or(kNoEvent);

    // Far from Greenwich a day's sunrise comes after its sunset, so the search does not go by `hasSet`.
    const double firstDay = std::max(midnight, StartOfDay(solar.systemTime));
    std::optional<double> next = EventOn(firstDay, place, SunEvent::Sunrise);
    if (!next || *next < solar.systemTime) {
        if (!todays) {
            solar.nextSunrise = solar.timeToNextSunrise = kNoEvent;
            return;
        }
        next = EventOn(firstDay + kSecondsPerDay, place, SunEvent::Sunrise);
    }
    if (next) {
        solar.nextSunrise = *next;
        solar.timeToNextSunrise = *next - solar.systemTime;
    }
}

int Logics_Solar_Initialize(Logics_Solar& solar, LogicsBlock& block)
{
    block.workDivisor = kOnPulsesOnly;
    LogicsBlock_Read(block, "Latitude", solar.latitude);
    LogicsBlock_Read(block, "Longitude", solar.longitude);
    LogicsBlock_Read(block, "IsNightOffset", solar.isNightOffset);
    LogicsBlock_Read(block, "IsDayOffset", solar.isDayOffset);
    return 0;
}

void Logics_Solar_Work(Logics_Solar& solar, double /*now*/, int /*pulse*/)
{
    solar.systemTime = static_cast<double>(SystemTime());
    const double time = solar.time.Or(solar.systemTime);
    const Place place{solar.latitude.Latch(), solar.longitude.Latch()};
    solar.isNight = isNightPeriod(time + solar.isNightOffset.Latch(), place);
    solar.isDay = !isNightPeriod(time + solar.isDayOffset.Latch(), place);

    const double midnight = StartOfDay(time);
    const bool hasSet = FindSunset(solar, midnight, place);
    FindSunrise(solar, midnight, place, hasSet);
}

} // namespace

extern const LogicsBlockType g_Logics_Solar = BlockType<Logics_Solar_Initialize, Logics_Solar_Work>;
