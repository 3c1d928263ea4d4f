/*
 * Finds when the sun's upper edge crosses the horizon at a place. `CalcTime` works by repetition:
 * a guess at the time gives the sun's position, and the position gives a better time. `RiseSet`
 * runs it for one date, moves the result to the caller's clock, and tries the day before or after
 * when the event lands on another date. `sunTime` and `isNightPeriod` both rest on `RiseSet` with
 * a clock in UTC. Days without an event come out of `CalcTime` as marker values, which have to be
 * tested before the result is used as a time.
 */
#include "Libs/Solar.h"

#include "Libs/Saturate.h"

#include <cmath>

namespace {

// Not the Julian 36525: the coefficients in `PositionAt` are scaled to this century.
constexpr double kDaysPerCentury = 36524;
constexpr double kHoursPerDay = 24;
// One day in the unit of `centuries`, to step to yesterday or tomorrow.
constexpr double kOneDay = 1 / kDaysPerCentury;
constexpr double kNoonOf2000Seconds = 946'728'000;
constexpr double kDegreesPerHour = 15;
constexpr double kRefractionDegrees = 0.5666667;
constexpr double kSunRadiusDegrees = 0.2666;
// Six seconds.
constexpr double kToleranceHours = 0.0016666667;
constexpr int kMaxIterations = 10;

struct SunPosition {
    double equationOfTime;  ///< Degrees.
    double declination;     ///< Radians.
    double horizonAltitude; ///< Radians: where the centre stands when the upper edge is seen on the horizon.
};

/// Brings `value` into [0, `period`).
double Wrap(double value, double period)
{
    // `fmod` keeps the sign of its first argument, so one call is not enough: with a period of
    // 360, -30 stays -30, becomes 330 by the addition and passes the outer call unchanged, while
    // 30 becomes 390 and is brought back to 30.
    return std::fmod(std::fmod(value, period) + period, period);
}

SunPosition PositionAt(double centuries)
{
    const double meanLongitude = Wrap(280.46 + 35999.7856376 * centuries, 360);
    const double anomaly = radian(Wrap(357.528 + 35998.0653572 * centuries, 360));
    // Left unwrapped on purpose: it stays within about two degrees of `meanLongitude`, and the
    // series for `rightAscension` follows it without a jump. The difference in `equationOfTime` is
    // therefore small and needs no wrapping at 360.
    const double longitude = radian(meanLongitude + 1.915 * std::sin(anomaly) + 0.02 * std::sin(2 * anomaly));
    const double obliquity = radian(23.439 - 0.0146096 * centuries);
    const double y = std::pow(std::tan(obliquity / 2), 2);
    const double rightAscension = longitude - y * std::sin(2 * longitude) + y * y / 2 * std::sin(4 * longitude);
    const double distance = 1.00014 - 0.01671 * std::cos(anomaly) - 0.00014 * std::cos(2 * anomaly);
    return {
        .equationOfTime = meanLongitude - degree(rightAscension),
        .declination = std::asin(std::sin(obliquity) * std::sin(longitude)),
        .horizonAltitude = radian(-(kSunRadiusDegrees / distance + kRefractionDegrees)),
    };
}

/// Outside (-1, 1) when the sun does not cross the horizon.
double CosineOfHourAngle(const SunPosition& sun, double latitude)
{
    // With the sun over the equator and a place on it, the second term is 0 and the first about
    // -0.0145. That is an hour angle of 90.83 degrees, a little over six hours from noon, because
    // the horizon altitude lies below zero.
    return std::sin(sun.horizonAltitude) / (std::cos(sun.declination) * std::cos(latitude)) -
           std::tan(sun.declination) * std::tan(latitude);
}

} // namespace

double CalcTime(double centuries, Place place, SunEvent event, double estimateHours)
{
    double hours = estimateHours;
    // Ends once a pass moves the time by less than the tolerance. After the last permitted pass
    // the latest value is returned, settled or not.
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        const SunPosition sun = PositionAt(centuries);
        const double cosine = CosineOfHourAngle(sun, radian(place.latitude));
        if (cosine >= 1)
            return kSunNeverRises;
        if (cosine <= -1)
            return kSunNeverSets;

        const double hourAngle = degree(std::acos(cosine)) * (event == SunEvent::Sunrise ? 1 : -1);
        const double previous = hours;
        // Each 15 degrees east bring the event an hour forward. At longitude 30, with an hour
        // angle of 90 and no equation of time, sunrise is 12 - 120 / 15 = 4 and sunset 12 - (30 -
        // 90) / 15 = 16.
        hours = 12 - (sun.equationOfTime + place.longitude + hourAngle) / kDegreesPerHour;
        if (std::abs(hours - previous) < kToleranceHours)
            break;
        // Moves the moment by as much as the hours moved, so that the next position belongs to the
        // new time.
        centuries += (hours - previous) / (kDaysPerCentury * kHoursPerDay);
    }
    return hours;
}

RiseSetResult RiseSet(const CalendarDate& date, Place place, double& hours, SunEvent event, double zoneHours)
{
    // Local noon in UTC hours, the first guess for either event: 6 at longitude 90, 18 at -90.
    const double noon = 12 - place.longitude / kDegreesPerHour;
    const double today =
        (AbsTime(date, Saturate<int>(noon), 0) - kNoonOf2000Seconds) / (kDaysPerCentury * kSecondsPerDay);

    double time = CalcTime(today, place, event, noon);
    if (time == kSunNeverRises)
        return RiseSetResult::DownAllDay;

    if (time == kSunNeverSets || zoneHours + time > kHoursPerDay) {
        // Nothing of today's falls on this date, but yesterday's event may have come after midnight.
        const bool polarDay = time == kSunNeverSets;
        // On a clock two hours ahead, a sunset at 22.5 UTC reads 24.5 and belongs to tomorrow.
        // Yesterday's at 22.4 reads 24.4, which `Wrap` below turns into 0.4 on this date.
        time = CalcTime(today - kOneDay, place, event, noon);
        if (time == kSunNeverRises)
            return RiseSetResult::DownAllDay;
        // When today is a polar day, yesterday's event counts only if it passed midnight. One that
        // reads 23.5 belongs to yesterday's date, and the sun stays up through all of this one.
        if (time == kSunNeverSets || (polarDay && zoneHours + time < kHoursPerDay))
            return RiseSetResult::UpAllDay;
    } else if (zoneHours + time < 0) {
        // Today's event came before midnight, so the one on this date is tomorrow's.
        time = CalcTime(today + kOneDay, place, event, noon);
        if ((time == kSunNeverRises || time == kSunNeverSets) && zoneHours + time > 0)
            return event == SunEvent::Sunrise ? RiseSetResult::UpAllDay : RiseSetResult::DownAllDay;
    }
    // The only write to `hours`: in the polar cases the caller's value is left as it was.
    hours = Wrap(zoneHours + time, kHoursPerDay);
    return RiseSetResult::Found;
}

SunTimeResult sunTime(const CalendarDate& date, Place place, SunEvent event, TimeOfDay& out)
{
    out = {};
    double hours = 0;
    // Translated by name, since a cast would swap the two polar cases.
    if (const RiseSetResult result = RiseSet(date, place, hours, event); result != RiseSetResult::Found)
        return result == RiseSetResult::UpAllDay ? SunTimeResult::UpAllDay : SunTimeResult::DownAllDay;

    // A product that reaches 86400 would otherwise give hour 24.
    const int seconds = Saturate<int>(hours * kSecondsPerHour) % kSecondsPerDay;
    out = {seconds / kSecondsPerHour, seconds / 60 % 60, seconds % 60};
    return SunTimeResult::Found;
}

bool isNightPeriod(double time, Place place)
{
    const CalendarTime now = Clock_PrintDate(time);
    double rise = 0;
    double set = 0;
    RiseSetResult result = RiseSet(now.date, place, rise, SunEvent::Sunrise);
    if (result == RiseSetResult::Found)
        result = RiseSet(now.date, place, set, SunEvent::Sunset);
    if (result != RiseSetResult::Found)
        return result == RiseSetResult::DownAllDay;

    const double hours = now.hour + now.minute / 60.0 + now.second / kSecondsPerHour;
    // Usually the night spans midnight UTC, as with a rise at 6 and a set at 18. Near longitude
    // 180 the rise is at about 18 and the set at about 6, and the night is the single stretch
    // between them.
    return rise < set ? hours < rise || hours >= set : hours >= set && hours < rise;
}
