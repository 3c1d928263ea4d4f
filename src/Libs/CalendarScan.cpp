/*
 * Reads dates, months and zones from text, and looks up their names. `my_strptime` walks the
 * format and hands the input position from reader to reader through `ReadDirective`; a null
 * position ends the walk. The zone functions search one table in both directions, and the month
 * scan compares against the names that the print functions give.
 */
#include "Libs/CalendarText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <strings.h>

namespace {

// `tm_year` counts from 1900: "69" stays 69 for 1969, while "68" becomes 168 for 2068.
constexpr int kFirstShortYearOf1900s = 69;

struct ZoneName {
    std::string_view name;
    int zone;
    bool summerTime;
};

// The order matters: a search by number takes the first match, so zone 0 prints as UTC.
constexpr ZoneName kZoneNames[] = {
    {"UTC", 0, false}, {"GMT", 0, false}, {"Z", 0, false},   {"EST", 5, false}, {"EDT", 5, true},
    {"CST", 6, false}, {"CDT", 6, true},  {"MST", 7, false}, {"MDT", 7, true},  {"PST", 8, false},
    {"PDT", 8, true},  {"YST", 9, false}, {"YDT", 9, true},
};

bool IsDigit(char character)
{
    return character >= '0' && character <= '9';
}

// Only `name` is converted, so `text` must already be in capitals: "JAN" matches January, "Jan"
// does not.
bool IsUpperCaseOf(std::string_view text, std::string_view name)
{
    return std::ranges::equal(text, name, [](char upper, char letter) { return upper == std::toupper(letter); });
}

// Each reader returns the position after what it has read, or null on a mismatch.

const char* ReadLiteral(const char* input, char expected)
{
    return *input != '\0' && *input == expected ? input + 1 : nullptr;
}

// Three letters decide and only they are consumed, so "Monday" leaves "day" to the rest of the
// format. Without a match the position and `field` stay as they are, and the scan goes on.
const char* ReadName(const char* input, std::span<const std::string_view> names, int& field)
{
    for (size_t i = 0; i < names.size(); ++i) {
        if (strncasecmp(input, names[i].data(), kShortNameLength) == 0) {
            field = static_cast<int>(i);
            return input + kShortNameLength;
        }
    }
    return input;
}

// Takes every digit in a row, whatever the usual width: `%Y%m` fails on "202403", because the year
// uses up all six. No digit, or a number too large for `int`, gives null and leaves `field` alone.
// `origin` turns "2024" into 124 for `tm_year`.
const char* ReadNumber(const char* input, int& field, int origin = 0)
{
    const char* end = input;
    while (IsDigit(*end))
        ++end;
    int number = 0;
    if (std::from_chars(input, end, number).ec != std::errc{})
        return nullptr;
    field = number - origin;
    return end;
}

const char* ReadShortYear(const char* input, int& field)
{
    const char* end = ReadNumber(input, field);
    if (end && field < kFirstShortYearOf1900s)
        field += 100;
    return end;
}

const char* ReadDirective(const char* input, char directive, tm& out)
{
    switch (directive) {
    case '%':
        return ReadLiteral(input, '%');
    case 'a':
    case 'A':
        return ReadName(input, kWeekdayNames, out.tm_wday);
    case 'b':
    case 'B':
    case 'h':
        return ReadName(input, kMonthNames, out.tm_mon);
    case 'd':
    case 'e':
        return ReadNumber(input, out.tm_mday);
    case 'H':
        return ReadNumber(input, out.tm_hour);
    case 'M':
        return ReadNumber(input, out.tm_min);
    case 'S':
        return ReadNumber(input, out.tm_sec);
    case 'm':
        return ReadNumber(input, out.tm_mon, 1);
    case 'Y':
        return ReadNumber(input, out.tm_year, 1900);
    case 'y':
        return ReadShortYear(input, out.tm_year);
    default:
        return nullptr;
    }
}

} // namespace

// Returns the first character the format did not use, or null. Fields the format does not name
// keep their values, and those read before a mismatch stay changed.
const char* my_strptime(const char* input, std::string_view format, tm& out)
{
    for (size_t i = 0; input && i < format.size(); ++i) {
        if (format[i] != '%')
            input = ReadLiteral(input, format[i]);
        else
            input = ++i < format.size() ? ReadDirective(input, format[i], out) : nullptr;
    }
    return input;
}

// Zone 0 has no summer entry, so it matches whatever `summerTime` says. Zone 5 gives EST or EDT.
int Clock_PrintZone2(std::string_view& out, int zone, bool summerTime)
{
    for (const ZoneName& entry : kZoneNames) {
        if (entry.zone == zone && (entry.summerTime == summerTime || zone == 0)) {
            out = entry.name;
            return 0;
        }
    }
    return -1;
}

int Clock_ScanZone2(std::string_view name, int& zone, bool& summerTime)
{
    const ZoneName* entry = std::ranges::find(kZoneNames, name, &ZoneName::name);
    if (entry == std::end(kZoneNames))
        return -1;
    zone = entry->zone;
    summerTime = entry->summerTime;
    return 0;
}

int Clock_ScanMonth(std::string_view name)
{
    for (int month = 1; month <= std::ssize(kMonthNames); ++month) {
        if (IsUpperCaseOf(name, Clock_PrintMonth3(month)) || IsUpperCaseOf(name, Clock_PrintMonth(month)))
            return month;
    }
    return -1;
}

std::string_view Clock_PrintMonth(int month)
{
    return month >= 1 && month <= std::ssize(kMonthNames) ? kMonthNames[month - 1] : "";
}

std::string_view Clock_PrintMonth3(int month)
{
    return Clock_PrintMonth(month).substr(0, kShortNameLength);
}

int Clock_ScanDateNumber(double& time, std::string_view digits)
{
    // The even length lets `pair` read two digits wherever it starts within the text.
    if (digits.size() < 4 || digits.size() > 14 || digits.size() % 2 != 0 || !std::ranges::all_of(digits, IsDigit))
        return 1;

    const auto pair = [digits](size_t at, int absent = 0) {
        return at < digits.size() ? (digits[at] - '0') * 10 + (digits[at + 1] - '0') : absent;
    };
    // The order is year, month, day, hour, minute, second, and whatever is absent takes its lowest
    // value: "2024" is 1 January 2024 at 00:00, "202402291230" is 29 February at 12:30.
    const CalendarDate date{pair(0) * 100 + pair(2), pair(4, 1), pair(6, 1)};
    if (!Clock_IsPossibleDate(date))
        return 1;
    time = AbsTime(date, pair(8), pair(10)) + pair(12);
    return 0;
}

// `list` must end with a null pointer, which stops the search. Of equal entries the first one
// counts.
int GetIndexFromStr(std::string_view text, const char* const* list)
{
    for (int index = 0; list[index]; ++index) {
        if (text == list[index])
            return index;
    }
    return -1;
}
