#include "Libs/Log.h"

#include "Libs/Clock.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr size_t kMaxLineLength = 2046;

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
    std::vsnprintf(line.data() + stamp, line.size() - stamp, format, arguments);
    va_end(arguments);
    std::fputs(line.data(), stdout);

    const std::string_view text = format;
    if (text.size() >= 2 && !text.ends_with("\r\n"))
        std::puts("\r");
}

void ClearScreen()
{
    std::fflush(stdout);
    // A screen that cannot be cleared just scrolls.
    [[maybe_unused]] const int status = std::system("clear");
}
