#pragma once

#include <optional>
#include <string_view>

// The head of an HTTP response: its status line and header lines, up to the blank line.

/// No real server comes near this; a peer that never ends its head must not use up the memory.
constexpr size_t kMaxHTTPHeadSize = 64 * 1024;

struct HTTPHeader {
    std::string_view name;
    std::string_view value; ///< Without the blanks that lead it.
};

/// The size of the head with its blank line; 0 while it is incomplete. Only the last `fresh` characters are new since
/// the previous call.
size_t HTTPHead_Size(std::string_view received, size_t fresh);

/// Splits a line at its first colon; nothing without one.
std::optional<HTTPHeader> HTTPHead_SplitHeader(std::string_view line);

/// Takes from `text` what stands before the first `separator`, and drops that too; all of it without one.
std::string_view HTTPHead_TakeUntil(std::string_view& text, std::string_view separator);
