#pragma once

// `json_old`: the read-only tree that alarms, schedules and bookings are read into. Their stored files rely on what
// this parser forgives and the JSON library does not: trailing commas, raw control characters, a lone "-", repeated
// keys. Nothing here recurses, so nesting costs no stack.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

/// One node. `for (const json_value& child : node)` walks an array's elements or an object's members in text order.
struct json_value {
    enum class Type : int { None, Object, Array, Integer, Double, String, Boolean, Null };

    struct Iterator {
        const json_value* node;

        const json_value& operator*() const { return *node; }
        void operator++() { node = node->next; }
        bool operator==(const Iterator&) const = default;
    };

    json_value* parent = nullptr; ///< Null at the root.
    json_value* first = nullptr;  ///< The first child.
    json_value* next = nullptr;   ///< The next child of the parent.
    uint32_t length = 0;          ///< The number of children.
    Type type = Type::None;

    // Both texts have a NUL behind them, and may hold one from an escape.
    std::string_view key = "";    ///< Of an object's member.
    std::string_view string = ""; ///< Of a `String`.

    union {
        int64_t integer = 0; ///< Of an `Integer`; longer digit runs stop at the limits.
        double dbl;          ///< Of a `Double`; infinite when the exponent is too large.
        bool boolean;        ///< Of a `Boolean`.
    };

    Iterator begin() const { return {first}; }
    Iterator end() const { return {nullptr}; }
};

struct json_parse_settings {
    static constexpr int kAllowComments = 0x01;

    uint32_t maxMemory = 0; ///< Bytes that the tree may take; 0 for no limit.
    int options = 0;
    void* (*allocate)(size_t size, bool zero, void* user) = nullptr; ///< Null for the program's allocator.
    void (*release)(void* block, void* user) = nullptr;              ///< Null for the program's allocator.
    void* user = nullptr;
    uint32_t extraBytes = 0; ///< Zeroed room for the caller behind every node.
};

/// Releases a whole tree; null is allowed. A `LegacyJson` does this by itself.
void json_value_free(json_value* root);
void json_value_free_ex(const json_parse_settings& settings, json_value* root);

struct LegacyJsonDeleter {
    json_parse_settings settings;

    void operator()(json_value* root) const { json_value_free_ex(settings, root); }
};

/// Sole owner of a tree.
using LegacyJson = std::unique_ptr<json_value, LegacyJsonDeleter>;

/// The reason for a failed parse, as a text that ends in a NUL.
using LegacyJsonError = std::array<char, 128>;

/// Why the last `json_parse` failed; empty when it did not.
extern LegacyJsonError json_error_buffer;

/// Parses one value of any type; a NUL ends the text. Empty on failure, and `error`, if given, then says why.
[[nodiscard]] LegacyJson json_parse_ex(const json_parse_settings& settings, std::string_view text,
                                       LegacyJsonError* error);

/// `json_parse_ex` with the default settings and `json_error_buffer`.
[[nodiscard]] LegacyJson json_parse(std::string_view text);
