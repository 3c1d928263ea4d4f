#pragma once

#include "Libs/JSON/JsonText.h"

#include <gtest/gtest.h>

#include <string>

/// The value of a literal of any kind. A malformed literal fails the test.
inline Json ParseJson(std::string_view literal)
{
    jansson_error_t error{};
    Json value = jansson_parse(literal, JSON_DECODE_ANY, &error);
    if (!value)
        ADD_FAILURE() << "Not JSON (" << error.text << "): " << literal;
    return value;
}

/// The compact text, keys in stored order; "(none)" for none.
inline std::string DumpJson(const jansson_t* value)
{
    return value ? jansson_dumps(value, kJsonCompact | JSON_ENCODE_ANY).c_str() : "(none)";
}

/// `EXPECT_TRUE(JsonIs(reply, R"({"code": 0})"))`. Blanks and the order of keys do not count; 1 and 1.0 differ.
inline testing::AssertionResult JsonIs(const jansson_t* actual, std::string_view literal)
{
    const Json expected = ParseJson(literal);
    if (jansson_equal(actual, expected))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "\n  actual: " << DumpJson(actual) << "\nexpected: " << DumpJson(expected);
}

inline void PrintTo(const Json& value, std::ostream* out)
{
    *out << DumpJson(value);
}
