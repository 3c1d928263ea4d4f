/*
 * Cuts a response head apart without copying: the results are sizes or views into the caller's
 * text, which must outlive them.
 */
#include "network/HTTPHead.h"

#include <algorithm>

size_t HTTPHead_Size(std::string_view received, size_t fresh)
{
    constexpr std::string_view kBlankLine = "\r\n\r\n";
    // Three older characters are searched again, since the blank line may be split between two
    // reads.
    const size_t unsearched = std::min(fresh + kBlankLine.size() - 1, received.size());
    const size_t end = received.find(kBlankLine, received.size() - unsearched);
    return end == received.npos ? 0 : end + kBlankLine.size();
}

std::optional<HTTPHeader> HTTPHead_SplitHeader(std::string_view line)
{
    const size_t colon = line.find(':');
    if (colon == line.npos)
        return std::nullopt;
    const size_t value = std::min(line.find_first_not_of(' ', colon + 1), line.size());
    return HTTPHeader{line.substr(0, colon), line.substr(value)};
}

std::string_view HTTPHead_TakeUntil(std::string_view& text, std::string_view separator)
{
    const std::string_view taken = text.substr(0, text.find(separator));
    // Without a separator the sum runs past the end, so the cap just empties `text`.
    text.remove_prefix(std::min(taken.size() + separator.size(), text.size()));
    return taken;
}
