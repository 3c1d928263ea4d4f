#pragma once

#include "Libs/Calendar.h"

#include <ctime>
#include <span>

// Dates to and from text, in English. Times and zones are those of Calendar.h. A text in `out` is always terminated.

/// Reads `input` by `format`, which knows %% %a %A %b %B %h %d %e %H %M %S %m %y and %Y, into the fields that it names.
/// A name is three letters in either case; where there is none, the directive is passed over.
/// Returns the position after the match; null on a mismatch, a missing number or any other directive.
[[nodiscard]] const char* my_strptime(const char* input, std::string_view format, tm& out);

/// Formats one directive for `time`. As in `strftime`: % A a B b D d e H h I j M m n p R r S T t U W w Y y. Besides,
/// E is e, G is H, f the seconds with hundredths, and v the date's holiday in the United States or else its weekday.
void Clock_FormatParse(std::span<char> out, double time, char directive);

/// Formats `time` for `zone` with the directives of `Clock_FormatParse`, cut to fit. With `summerTime` it is an hour
/// later while `Clock_IsDaylightSaving2` holds.
void Clock_Print2(std::span<char> out, double time, std::string_view format, int zone, bool summerTime);

/// `Clock_Print2` for the zone of `Clock_GetTimeZone`.
void Clock_Print(std::span<char> out, double time, std::string_view format, bool summerTime);

/// Gives "UTC" or the name of one of the zones 5 to 9, such as "EST". Returns 0; -1 for any other zone.
[[nodiscard]] int Clock_PrintZone2(std::string_view& out, int zone, bool summerTime);

/// The reverse, which also knows "GMT" and "Z". Returns 0; -1 for any other name.
[[nodiscard]] int Clock_ScanZone2(std::string_view name, int& zone, bool& summerTime);

/// 1 to 12 for an upper-case name, of three letters or in full; else -1.
[[nodiscard]] int Clock_ScanMonth(std::string_view name);

/// The name of the month 1 to 12; else empty.
std::string_view Clock_PrintMonth(int month);
std::string_view Clock_PrintMonth3(int month);

/// Reads YYYY[MM[DD[hh[mm[ss]]]]] as UTC. Returns 0; 1 for any other length, a non-digit or an impossible date.
[[nodiscard]] int Clock_ScanDateNumber(double& time, std::string_view digits);

/// The index of `text` in a list that ends with null; -1 when it is not there.
[[nodiscard]] int GetIndexFromStr(std::string_view text, const char* const* list);
