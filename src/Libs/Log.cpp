/*
 * Stamps printf-style messages with the UTC time and sends them to the console or to the end of a
 * file, formatting into a fixed stack buffer so that a long message is cut and cannot overflow.
 */
#include "Libs/Log.h"

#include "Libs/Clock.h"
#include "Libs/File.h"
#include "Libs/Format.h"
#include "Libs/TimeText.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr size_t kMaxLineLength = 2046;
constexpr size_t kMaxFileLineLength = 1023;

} // namespace

void wrintf(const char* format, ...)
{
    std::array<char, kMaxLineLength + 1> line{};

    const auto now = static_cast<time_t>(SystemTime());
    tm utc{};
    gmtime_r(&now, &utc);
    const size_t stamp = std::strftime(line.data(), line.size(), "%Y-%m-%d %H:%M:%S: ", &utc);

    va_list arguments;
    va_start(arguments, format);
    // The stamp takes 21 characters, which leaves 2025 for the message and one for the terminator.
    std::vsnprintf(line.data() + stamp, line.size() - stamp, format, arguments);
    va_end(arguments);
    std::fputs(line.data(), stdout);

    // The format is tested, not the finished text: "ready" gets the "\r" below plus the "\n" that
    // `puts` adds.
    const std::string_view text = format;
    if (text.size() >= 2 && !text.ends_with("\r\n"))
        std::puts("\r");
}

void LogToFile(std::string_view path, const char* format, va_list arguments)
{
    std::array<char, kMaxFileLineLength + 1> message{};
    std::vsnprintf(message.data(), message.size(), format, arguments);

    const char* time = ms_time_to_string(nullptr, SystemTimeMS(), TimeZone::UTC);
    const std::string line = Format("%s - %s\r\n", time, message.data()).substr(0, kMaxFileLineLength);
    std::ignore = File_WriteStringToPath(path, line, FileWriteMode::Append);
}

void ClearScreen()
{
    // The command writes to the terminal itself, so text still buffered here would otherwise
    // appear after the clearing.
    std::fflush(stdout);
    // A screen that cannot be cleared just scrolls.
    [[maybe_unused]] const int status = std::system("clear");
}
