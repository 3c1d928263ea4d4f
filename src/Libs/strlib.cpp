/*
 * Edits, compares and copies C strings. The editing functions work in the caller's buffer and
 * never make the text longer.
 */
#include "Libs/strlib.h"

#include <cctype>
#include <cstring>

namespace {

int Lower(char character)
{
    // `tolower` is undefined for a negative `char`, hence the cast.
    return tolower(static_cast<unsigned char>(character));
}

} // namespace

void strToLower(char* text)
{
    for (; *text; ++text)
        *text = static_cast<char>(Lower(*text));
}

bool strEndsWith(std::string_view text, std::string_view suffix)
{
    return text.ends_with(suffix);
}

Owned<char[]> strdup_(std::string_view text)
{
    // The array starts as zeros, so the extra element is the terminator.
    Owned<char[]> copy = MakeOwnedArray<char>(text.size() + 1);
    if (copy)
        text.copy(copy.get(), text.size());
    return copy;
}

int strcmpi(const char* a, const char* b)
{
    while (*a && Lower(*a) == Lower(*b)) {
        ++a;
        ++b;
    }
    return Lower(*a) - Lower(*b);
}

int strspl(char* text, std::string_view separator, LinkedList<char>& parts)
{
    for (int count = 1;; ++count) {
        // "a,b," split at "," gives "a", "b" and an empty part, and returns 3. After a failure the
        // earlier separators stay cut.
        if (LinkedList_AddLast(parts, text) != 0)
            return -1;
        const size_t at = std::string_view(text).find(separator);
        // An empty separator would match at 0 forever, so the text stays one part.
        if (separator.empty() || at == std::string_view::npos)
            return count;
        text[at] = '\0';
        text += at + separator.size();
    }
}

size_t strtrim(char* text, std::string_view pattern)
{
    std::string_view kept = text;
    while (!pattern.empty() && kept.starts_with(pattern))
        kept.remove_prefix(pattern.size());
    while (!pattern.empty() && kept.ends_with(pattern))
        kept.remove_suffix(pattern.size());
    // Source and target overlap, which `memcpy` does not allow.
    memmove(text, kept.data(), kept.size());
    text[kept.size()] = '\0';
    return kept.size();
}

size_t strtrim_all(char* text, std::string_view pattern)
{
    size_t length = 0;
    for (std::string_view rest = text; !rest.empty();) {
        const bool matches = !pattern.empty() && rest.starts_with(pattern);
        // Writing never overtakes reading. A match formed by a removal stays: "aabb" without "ab"
        // gives "ab".
        if (!matches)
            text[length++] = rest.front();
        rest.remove_prefix(matches ? pattern.size() : 1);
    }
    text[length] = '\0';
    return length;
}
