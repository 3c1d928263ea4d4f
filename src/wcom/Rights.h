#pragma once

#include "Libs/Uuid.h"

#include <optional>

// A rights text is a row of entries such as "U-<uuid>#LRX--;": an identity, with or without one of the prefixes "A-",
// "G-", "N-" and "U-", and one character for each right. The right's own letter grants it, "X" denies it, and anything
// else says nothing. The all-zero identity stands for everyone.

/// In the order of "LRWCD".
enum class Right : uint8_t { List, Read, Write, Create, Delete };

enum class RightsVerdict { Denied, Undecided, Granted };

/// The five characters of an entry, terminated.
using RightsLetters = std::array<char, 6>;

/// A denial outweighs every grant. Identities are compared as lower-case text, so one in upper case never applies.
[[nodiscard]] RightsVerdict Rights_Match(UuidBytes identity, std::string_view text, Right right);

/// Reads the next entry whose identity is a uuid, and gives the text behind it; nothing when no entry is left.
///
///     for (std::optional<std::string_view> rest = text; (rest = Rights_GetNext(*rest, identity, letters));)
[[nodiscard]] std::optional<std::string_view> Rights_GetNext(std::string_view text, uuid& identity,
                                                             RightsLetters& letters);
