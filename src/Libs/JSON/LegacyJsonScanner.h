#pragma once

#include "Libs/JSON/LegacyJson.h"

#include <optional>

/// Reads the tokens of one text for the legacy parser. A function that fails has written the reason to `error`.
struct LegacyJsonScanner {
    std::string_view rest; ///< What is not read yet. It holds no NUL, so a NUL from `Peek` is the end.
    int line = 1;
    LegacyJsonError error{};

    char Peek() const { return rest.empty() ? '\0' : rest.front(); }

    /// The next character, consumed.
    char Take();

    /// Consumes `word` if it comes next.
    bool Accept(std::string_view word);

    /// Records a reason behind the position, and returns false.
    [[gnu::format(printf, 2, 3)]] bool Fail(const char* format, ...);

    void SkipWhiteSpace();

    /// Call it behind a "/".
    [[nodiscard]] bool SkipComment();

    /// Call it behind the opening quote. Returns the decoded size; with a null `out` it only checks and measures.
    [[nodiscard]] std::optional<size_t> ReadString(char* out);

    /// Call it at a "-" or a digit. Sets the type and the number of `node`.
    [[nodiscard]] bool ReadNumber(json_value& node);
};
