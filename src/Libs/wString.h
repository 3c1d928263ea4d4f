#pragma once

#include "Libs/File.h"
#include "Libs/LinkedList.h"

#include <utility>

/// A growable text that is always terminated, and reports exhausted memory instead of ending the program.
/// It is usable as it is made, and allocates nothing until it is written to. It may hold NULs.
///
/// Unless it says otherwise, a function returns 0, or -1 without memory and with the content kept.
struct wString {
    static constexpr uint32_t kDefaultStep = 64;

    Owned<char[]> text; ///< `capacity` + 1 bytes, or none while the capacity is 0.
    uint32_t capacity = 0;
    uint32_t step = kDefaultStep; ///< The capacity grows by multiples of this.
    uint32_t length = 0;
    File file;             ///< For `wString_ReadLine`.
    bool isLatin1 = false; ///< The text is ISO-8859-1, not UTF-8.

    wString() = default;
    wString(wString&& other) noexcept { *this = std::move(other); }
    wString& operator=(wString&& other) noexcept; ///< Leaves `other` empty and usable.

    /// Both are valid until the text changes.
    const char* CString() const { return text ? text.get() : ""; }
    std::string_view View() const { return {CString(), length}; }

    /// For changing the content in place.
    std::span<char> Characters() { return {text.get(), length}; }

    /// The free capacity, to be filled between `wString_ExtendBuffer` and `wString_SetLength`.
    std::span<char> Room() { return {text.get() + length, capacity - length}; }
};

// Life cycle and content. What is set or appended may be a view of the text itself.

/// Starts anew with room for `capacity` characters, at least 1, which is also the step of growth.
[[nodiscard]] int wString_Initialize(wString& string, uint32_t capacity);
void wString_Dispose(wString& string);

/// Makes room for `count` more characters.
[[nodiscard]] int wString_ExtendBuffer(wString& string, size_t count);

/// Ends the content at `length`, at most the capacity: cuts it, or takes in what was written into the room.
void wString_SetLength(wString& string, size_t length);

[[nodiscard]] int wString_Append(wString& string, std::string_view text);
[[nodiscard]] int wString_Concat(wString& string, const wString& other);
[[nodiscard]] int wString_Set(wString& string, std::string_view text);

// The same for C texts. Null changes nothing, and a `count` of 0 means "up to the terminator": what may be an empty
// read is passed as a view instead.
[[nodiscard]] int wString_Append(wString& string, const char* bytes, size_t count);
[[nodiscard]] int wString_Put(wString& string, const char* text);
[[nodiscard]] int wString_Set(wString& string, const char* text);
[[nodiscard]] int wString_SetBuffer(wString& string, const char* bytes, size_t count);

/// Wipes the whole buffer and keeps its capacity.
void wString_Clear(wString& string);

/// Both drop `count` characters, or all when there are fewer.
void wString_TrimStart(wString& string, size_t count);
void wString_TrimEnd(wString& string, size_t count);

// Formatting and conversion.

/// Appends; it never replaces. No argument may point into the text. Also returns -2 on a format error.
[[nodiscard, gnu::format(printf, 2, 3)]] int wString_sprintf(wString& string, const char* format, ...);

[[nodiscard]] int wString_AppendAsHex(wString& string, Bytes bytes);
[[nodiscard]] int wString_AppendAsBase64(wString& string, Bytes bytes);

/// Appends the decoded bytes.
[[nodiscard]] int wString_AppendBase64(wString& string, std::string_view base64);

/// Rewrites the content as `EscapeJSON` would.
[[nodiscard]] int wString_ToJSONSafe(wString& string);

/// Keeps only what passes `String_IsJSONSafe`. Returns the new length.
size_t wString_RemoveJSONUnsafe(wString& string);

/// Both convert ASCII and the UTF-8 letters Å, Ä and Ö, and return the number of changed characters.
int wString_toLower(wString& string);
int wString_toUpper(wString& string);

/// Converts an ISO-8859-1 text to UTF-8 when `toLatin1` is false. Returns 1 in every other case, with nothing done.
[[nodiscard]] int wString_ConvertEncoding(wString& string, bool toLatin1);

/// Converts the terminated text in `buffer` in place. Returns 0; the size that the buffer needs when it is too small.
[[nodiscard]] size_t Internal_wString_iso8859_1_to_utf8(std::span<char> buffer);

/// Logs the content behind `label`, which may be null, and with `dump` every byte too.
void wString_Print(const wString& string, const char* label, bool dump);

// Search and comparison.

/// Negative, 0 or positive, as `strcmp`.
int wString_Compare(const wString& string, std::string_view text);

/// 0 when the content starts with `text` in any case; else the position of the first difference, counted from 1.
int wString_CaseCompare(const wString& string, std::string_view text);

bool wString_Contains(const wString& string, std::string_view text);
bool wString_StartsWith(const wString& string, std::string_view prefix);
bool wString_EndsWith(const wString& string, std::string_view suffix);

/// The first index, or -1.
int wString_FindChar(const wString& string, char character);

/// With `nth` 0, replaces every occurrence and returns their number. Otherwise replaces only that occurrence, the last
/// one for a negative `nth`, and returns its index, or -1.
int wString_ReplaceChar(wString& string, char from, char to, int nth);

/// Replaces from left to right. Success is negative too: -(new length + 2). Returns -1 without memory.
[[nodiscard]] int wString_ReplaceAll(wString& string, std::string_view find, std::string_view replacement);

/// 1 + the number of places where `separator` starts.
int wString_SplitCount(const wString& string, std::string_view separator);

/// Fills `parts` with what stands between the separators. Returns their number; -1 without memory for the list; -2
/// without memory for a part.
[[nodiscard]] int wString_Split(const wString& string, std::string_view separator, OwnedList<wString>& parts);

/// Both read the value of `var name = "text";` or `var name = 12;` in a script, and return 1 when it is not there.
[[nodiscard]] int wString_GetJSStringValue(const wString& script, std::string_view name, wString& value);
[[nodiscard]] int wString_GetJSIntValue(const wString& script, std::string_view name, int& value);

// Files. A time-out is in seconds, and 0 means 5.

/// Replaces the file safely. Returns 0; -2 when it cannot be opened; -3 on a write error; -4 on a time-out.
[[nodiscard]] int wString_SaveToFile(const wString& string, std::string_view path, uint32_t timeoutS = 0);
[[nodiscard]] int wString_SaveToFilename(const wString& string, std::string_view folder, std::string_view name,
                                         uint32_t timeoutS = 0);

/// Adds to the end of the file, which is made when missing. Returns as `wString_SaveToFile`.
[[nodiscard]] int wString_AppendToFile(const wString& string, std::string_view path, uint32_t timeoutS = 0);

/// Makes the file the content. Returns 0; -1 when it cannot be opened; -2 when it is empty, or without memory; -3 on
/// a read error; -4 on a time-out.
[[nodiscard]] int wString_ReadFromFile(wString& string, std::string_view path, uint32_t timeoutS = 0);
[[nodiscard]] int wString_ReadFromFilename(wString& string, std::string_view folder, std::string_view name,
                                           uint32_t timeoutS = 0);

/// Opens a file for `wString_ReadLine`. Returns 0; 1 when one is open already; -1.
[[nodiscard]] int wString_OpenFile(wString& string, std::string_view path);

/// Appends the next line without its end, which is CR, LF or a pair of both. Returns its length; -1 at the end of the
/// file, where a last line without an end has still been appended; -2 on a read error or without memory.
[[nodiscard]] int wString_ReadLine(wString& string);

/// Returns 0; 1 when no file is open.
int wString_CloseFile(wString& string);
