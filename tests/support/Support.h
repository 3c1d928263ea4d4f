#pragma once

#include "Libs/Bytes.h"
#include "support/TestClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

/// The bytes of a text of hex pairs; blanks between them are ignored.
std::vector<uint8_t> FromHex(std::string_view hex);

/// Lower-case hex pairs with a blank between them, for comparing with literal bytes.
std::string ToHex(Bytes bytes);

/// The whole file; empty when it is missing.
std::string ReadFile(const std::string& path);

/// Makes the file and the folders above it.
void WriteFile(const std::string& path, std::string_view content);

bool PathExists(const std::string& path);

inline bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

/// How often `part` stands in `text`.
inline int Occurrences(std::string_view text, std::string_view part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

/// What `action` prints to the console.
template <class Action>
std::string ConsoleOf(Action action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}
