#pragma once

#include <cstdarg>
#include <string_view>

/// Writes one line to the console, behind the UTC time and cut at 2046 characters. The line end "\r\n" is added
/// when a format of two characters or more lacks it.
[[gnu::format(printf, 1, 2)]] void wrintf(const char* format, ...);

/// Appends "<UTC time> - <message>" as a line of at most 1023 characters. It is lost when the file cannot be written.
[[gnu::format(printf, 2, 0)]] void LogToFile(std::string_view path, const char* format, va_list arguments);

/// Clears the console, through the shell command "clear".
void ClearScreen();

/// The two arguments that "%.*s" takes, for printing a `std::string_view`.
#define PRINTF_VIEW(view) static_cast<int>(std::string_view(view).size()), std::string_view(view).data()
