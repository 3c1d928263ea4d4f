#pragma once

#include "Libs/LinkedList.h"

#include <string_view>

// Small tools for terminated texts. An empty pattern or separator matches nowhere.

/// Converts in place, ASCII only.
void strToLower(char* text);

bool strEndsWith(std::string_view text, std::string_view suffix);

/// A terminated copy; empty without memory.
[[nodiscard]] Owned<char[]> strdup_(std::string_view text);

/// The difference of the first characters that differ in lower case; 0 when there are none.
int strcmpi(const char* a, const char* b);

/// Cuts `text` at each separator and appends the start of each part to `parts`. Returns their number; -1 without
/// memory.
[[nodiscard]] int strspl(char* text, std::string_view separator, LinkedList<char>& parts);

/// Removes whole repetitions of `pattern` from both ends. Returns the new length.
size_t strtrim(char* text, std::string_view pattern);

/// Removes every occurrence of `pattern`. Returns the new length.
size_t strtrim_all(char* text, std::string_view pattern);
