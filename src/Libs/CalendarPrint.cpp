/*
 * Prints a time as text, one format character or directive at a time. `Clock_Print2` shifts the
 * time to the zone's clock once, then passes each directive to `Clock_FormatParse`, which handles
 * a few itself and leaves the rest to `strftime`. The shifted time is read as if it were UTC, so
 * no later step may apply a zone again.
 */
#include "Libs/CalendarText.h"

#include "Libs/Log.h"
#include "Libs/Saturate.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr std::string_view kStandardDirectives = "%AaBbDdeHhIjMmnpRrSTtUWwy";

enum Weekday { kAnyWeekday = -1, kMonday = 1, kThursday = 4 };

/// Falls on `day` of `month`, or on the first `weekday` from then on.
struct Holiday {
    int month;
    int day;
    Weekday weekday;
    std::string_view name;
};

// With a weekday, the day is the earliest possible one: a third Monday falls on the 15th to the
// 21st, the last Monday of May on the 25th to the 31st.
constexpr Holiday kHolidays[] = {
    {1, 1, kAnyWeekday, "New Years Day"},    {1, 15, kMonday, "Martin Luther King Jr Day"},
    {2, 15, kMonday, "Presidents Day"},      {5, 25, kMonday, "Memorial Day"},
    {7, 4, kAnyWeekday, "Independence Day"}, {9, 1, kMonday, "Labor Day"},
    {10, 8, kMonday, "Columbus Day"},        {11, 11, kAnyWeekday, "Veterans Day"},
    {11, 22, kThursday, "Thanksgiving Day"}, {12, 25, kAnyWeekday, "Christmas Day"},
};

bool FallsOn(const Holiday& holiday, const tm& date)
{
    if (date.tm_mon + 1 != holiday.month)
        return false;
    if (holiday.weekday == kAnyWeekday)
        return date.tm_mday == holiday.day;
    // Seven days in a row hold each weekday once: Monday 27 May 2024 lies within 25 to 31, so it
    // is Memorial Day.
    return date.tm_wday == holiday.weekday && date.tm_mday >= holiday.day && date.tm_mday < holiday.day + 7;
}

std::string_view NameOfDay(const tm& date)
{
    for (const Holiday& holiday : kHolidays) {
        if (FallsOn(holiday, date))
            return holiday.name;
    }
    return kWeekdayNames[date.tm_wday];
}

tm FieldsOf(double time)
{
    const auto seconds = Saturate<time_t>(std::floor(time));
    tm fields{};
    // `gmtime_r` fails when the year does not fit an `int`. The zeroed fields still hold a valid
    // weekday index for `NameOfDay`.
    return gmtime_r(&seconds, &fields) ? fields : tm{};
}

// `out` must not be empty. When `strftime` returns 0 the content is unspecified, so the text is
// then cut to nothing.
void PrintStandard(std::span<char> out, const tm& fields, char directive)
{
    const char format[] = {'%', directive, '\0'};
    if (kStandardDirectives.find(directive) == std::string_view::npos)
        std::snprintf(out.data(), out.size(), "unknown %c", directive);
    else if (std::strftime(out.data(), out.size(), format, &fields) == 0)
        out.front() = '\0';
}

} // namespace

void Clock_FormatParse(std::span<char> out, double time, char directive)
{
    if (out.empty())
        return;

    const tm fields = FieldsOf(time);
    switch (directive) {
    case 'E':
        PrintStandard(out, fields, 'e');
        break;
    case 'G':
        PrintStandard(out, fields, 'H');
        break;
    case 'Y':
        std::snprintf(out.data(), out.size(), "%04ld", static_cast<long>(Clock_PrintDate(time).date.year));
        break;
    case 'f':
        std::snprintf(out.data(), out.size(), "%05.2f", Clock_PrintDate(time).second);
        break;
    case 'v':
        std::snprintf(out.data(), out.size(), "%.*s", PRINTF_VIEW(NameOfDay(fields)));
        break;
    default:
        PrintStandard(out, fields, directive);
    }
}

void Clock_Print2(std::span<char> out, double time, std::string_view format, int zone, bool summerTime)
{
    if (out.empty())
        return;

    // New York has zone 5, so in summer its clock is 4 hours behind UTC.
    const double hoursBehind = summerTime && Clock_IsDaylightSaving2(time, zone) ? zone - 1.0 : zone;
    const double local = time - hoursBehind * kSecondsPerHour;

    size_t length = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        // The zeros behind the character terminate it. A `%` that ends the format has no directive
        // and is printed as it is.
        std::array<char, 32> piece = {format[i]};
        if (format[i] == '%' && i + 1 < format.size())
            Clock_FormatParse(piece, local, format[++i]);
        // `copy` stops one byte short of the end, so `length` stays a valid index for the NUL and
        // text that is too long is cut.
        length += std::string_view(piece.data()).copy(&out[length], out.size() - 1 - length);
    }
    out[length] = '\0';
}

void Clock_Print(std::span<char> out, double time, std::string_view format, bool summerTime)
{
    Clock_Print2(out, time, format, Clock_GetTimeZone(), summerTime);
}
