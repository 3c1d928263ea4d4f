#pragma once

// JSON values to and from text: in memory, in files and on the console.

#include "Libs/JSON/Jansson.h"
#include "Libs/WAllocator.h"

// Layouts of a dump. The library's other flags, such as `JSON_ENCODE_ANY`, may be added with `|`.
constexpr size_t kJsonCompact = JSON_COMPACT;    ///< Messages and hashes: no blanks at all.
constexpr size_t kJsonOneLine = 0;               ///< A blank after each comma and colon.
constexpr size_t kJsonIndented = JSON_INDENT(1); ///< Files and the console.

/// A dumped value. After a failed dump it is false, and reads as the empty text.
struct JsonText {
    Owned<char[]> text;
    size_t size = 0; ///< Without the closing NUL.

    explicit operator bool() const { return text != nullptr; }
    const char* c_str() const { return text ? text.get() : ""; }
    std::string_view view() const { return {c_str(), size}; }
    operator std::string_view() const { return view(); }
};

/// Fails for none, without memory, and for anything but an object or an array unless the flags allow it.
[[nodiscard]] JsonText jansson_dumps(const jansson_t* value, size_t flags = kJsonCompact);

/// Parses one object or array, with only white space behind it; a NUL ends the text. None on any error.
/// With the flag `JSON_DISABLE_EOF_CHECK`, whatever follows the value is ignored.
[[nodiscard]] Json jansson_parse(std::string_view text, size_t flags = 0, jansson_error_t* error = nullptr);

/// Announces the file on the console and parses it. None when it is missing or malformed.
[[nodiscard]] Json jansson_load_file(const char* path, jansson_error_t* error = nullptr);

/// Why a parse or a load failed, as the library numbers it.
inline int jansson_error_code(const jansson_error_t& error)
{
    return json_error_code(&error);
}

/// Replaces the file in one step. Returns 0; -1 on any failure, and the file then keeps its old content.
[[nodiscard]] int jansson_dump_file(const jansson_t* value, const char* path, size_t flags = kJsonIndented);

/// Prints the value indented, or a line that says why it cannot.
void JSON_Printf(const jansson_t* value);

/// Prints the value indented, or nothing.
void jansson_printf(const void* ignored, const jansson_t* value);
