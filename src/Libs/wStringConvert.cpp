#include "Libs/wString.h"

#include "Libs/Base64.h"
#include "Libs/Format.h"
#include "Libs/Hex.h"
#include "Libs/Log.h"
#include "Libs/StringFunctions.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace {

/// One ISO-8859-1 character in UTF-8.
class Utf8Character {
public:
    explicit Utf8Character(char latin1)
    {
        const auto code = static_cast<uint8_t>(latin1);
        if (code >= 0x80)
            text = {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
        else
            text = {latin1};
    }

    std::string_view View() const { return {text.data(), text[1] ? 2u : 1u}; }

private:
    std::array<char, 2> text{};
};

template <class Expansion>
uint64_t ExpandedLength(std::string_view text)
{
    uint64_t length = 0;
    for (const char byte : text)
        length += Expansion(byte).View().size();
    return length;
}

/// Works from the end, so that nothing is overwritten before it has been read.
template <class Expansion>
void ExpandInPlace(char* text, size_t length, size_t expandedLength)
{
    while (length > 0) {
        const Expansion expansion(text[--length]);
        expandedLength -= expansion.View().size();
        std::ranges::copy(expansion.View(), text + expandedLength);
    }
}

/// Replaces every byte by its `Expansion`.
template <class Expansion>
int Expand(wString& string)
{
    const uint64_t added = ExpandedLength<Expansion>(string.View()) - string.length;
    if (added == 0)
        return 0;
    if (!std::in_range<size_t>(added) || wString_ExtendBuffer(string, static_cast<size_t>(added)) != 0)
        return -1;

    const size_t length = string.length + static_cast<size_t>(added);
    ExpandInPlace<Expansion>(string.text.get(), string.length, length);
    wString_SetLength(string, length);
    return 0;
}

/// Appends the `size` characters at most that `produce` writes and counts. They are made on the side, since their
/// source may be the text itself.
int AppendProduced(wString& string, size_t size, auto produce)
{
    const Owned<char[]> scratch = MakeOwnedArray<char>(size + 1);
    if (!scratch)
        return -1;
    const size_t count = produce(std::span(scratch.get(), size + 1));
    return wString_Append(string, std::string_view(scratch.get(), count));
}

// The letters Å, Ä and Ö in UTF-8 are this byte, followed by one of those below.
constexpr char kNordicLead = '\xC3';
constexpr std::string_view kNordicUpper = "\x85\x84\x96";
constexpr std::string_view kNordicLower = "\xA5\xA4\xB6";

int ConvertCase(wString& string, int (*convert)(int), std::string_view nordicFrom, std::string_view nordicTo)
{
    int changed = 0;
    char previous = '\0';
    for (char& byte : string.Characters()) {
        const size_t nordic = previous == kNordicLead ? nordicFrom.find(byte) : std::string_view::npos;
        previous = byte;
        byte = nordic != std::string_view::npos ? nordicTo[nordic]
                                                : static_cast<char>(convert(static_cast<uint8_t>(byte)));
        changed += byte != previous;
    }
    return changed;
}

} // namespace

int wString_AppendAsHex(wString& string, Bytes bytes)
{
    return AppendProduced(string, 2 * bytes.size(), [&](std::span<char> out) {
        hex_toString(bytes, out);
        return 2 * bytes.size();
    });
}

int wString_AppendAsBase64(wString& string, Bytes bytes)
{
    return AppendProduced(string, base64_length(bytes.size()),
                          [&](std::span<char> out) { return base64_encode_w(bytes, out); });
}

int wString_AppendBase64(wString& string, std::string_view base64)
{
    return AppendProduced(string, base64.size(), [&](std::span<char> out) {
        return base64_decode_w(base64, {reinterpret_cast<uint8_t*>(out.data()), out.size()});
    });
}

int wString_ToJSONSafe(wString& string)
{
    return Expand<EscapedJSONByte>(string);
}

size_t wString_RemoveJSONUnsafe(wString& string)
{
    const auto characters = string.Characters();
    const auto kept = std::remove_if(characters.begin(), characters.end(), std::not_fn(String_IsJSONSafe));
    wString_TrimEnd(string, static_cast<size_t>(characters.end() - kept));
    return string.length;
}

int wString_toLower(wString& string)
{
    return ConvertCase(string, tolower, kNordicUpper, kNordicLower);
}

int wString_toUpper(wString& string)
{
    return ConvertCase(string, toupper, kNordicLower, kNordicUpper);
}

int wString_ConvertEncoding(wString& string, bool toLatin1)
{
    if (!string.isLatin1 || toLatin1)
        return 1;
    if (Expand<Utf8Character>(string) != 0)
        return -1;
    string.isLatin1 = false;
    return 0;
}

size_t Internal_wString_iso8859_1_to_utf8(std::span<char> buffer)
{
    const size_t length = std::ranges::find(buffer, '\0') - buffer.begin();
    const auto expandedLength = static_cast<size_t>(ExpandedLength<Utf8Character>({buffer.data(), length}));
    if (expandedLength >= buffer.size())
        return expandedLength + 1;
    ExpandInPlace<Utf8Character>(buffer.data(), length, expandedLength);
    buffer[expandedLength] = '\0';
    return 0;
}

void wString_Print(const wString& string, const char* label, bool dump)
{
    if (label)
        wrintf("%s = \"%s\"\r\n", label, string.CString());
    else
        wrintf("%s\r\n", string.CString());
    if (!dump)
        return;

    wrintf("---------------wString data(%u/%u)---------------\r\n", string.length, string.capacity);
    for (const uint8_t byte : AsBytes(string.View()))
        wrintf("%2X:", byte);
    wrintf("\r\n------------------------------------------\r\n\r\n");
}
