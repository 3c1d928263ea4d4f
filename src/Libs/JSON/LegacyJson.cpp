#include "Libs/JSON/LegacyJson.h"

#include "Libs/JSON/LegacyJsonScanner.h"
#include "Libs/WAllocator.h"

#include <utility>

LegacyJsonError json_error_buffer;

namespace {

using Type = json_value::Type;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

/// For the bytes of a string and the children of a container.
constexpr size_t kMaxLength = UINT32_MAX - 8;

/// A string that is checked and measured, and waits for the memory to be decoded into.
struct MeasuredText {
    std::string_view source = "\""; ///< From behind the opening quote.
    size_t size = 0;

    /// Writes the text and a NUL to `out`, and moves `out` behind them.
    std::string_view DecodeTo(char*& out) const
    {
        const std::string_view text(out, *LegacyJsonScanner{source}.ReadString(out));
        out += size;
        *out++ = '\0';
        return text;
    }
};

/// Builds the tree in text order. A node is one block with its key and its string behind it, and hangs in the tree from
/// the start, so releasing the root is all the cleaning up that a failure needs.
struct Parser {
    const json_parse_settings& settings;
    LegacyJsonScanner scanner;
    LegacyJson root{nullptr, {settings}};
    json_value* open = nullptr; ///< The innermost container that is not closed yet.
    json_value* last = nullptr; ///< Its latest child.
    uint64_t usedBytes = 0;
};

bool CommentsAllowed(const Parser& parser)
{
    return parser.settings.options & json_parse_settings::kAllowComments;
}

/// Skips white space, and comments where the settings allow them.
bool SkipGap(Parser& parser)
{
    parser.scanner.SkipWhiteSpace();
    while (CommentsAllowed(parser) && parser.scanner.Accept("/")) {
        if (!parser.scanner.SkipComment())
            return false;
        parser.scanner.SkipWhiteSpace();
    }
    return true;
}

bool MeasureText(LegacyJsonScanner& scanner, MeasuredText& text)
{
    text.source = scanner.rest;
    const auto size = scanner.ReadString(nullptr);
    if (!size)
        return false;
    text.size = *size;
    return text.size <= kMaxLength || scanner.Fail("Too long (caught overflow)");
}

/// Zeroed memory, or null.
void* Allocate(Parser& parser, uint64_t size)
{
    const json_parse_settings& settings = parser.settings;
    parser.usedBytes += size;
    if (!std::in_range<size_t>(size) || (settings.maxMemory && parser.usedBytes > settings.maxMemory))
        return nullptr;
    const auto bytes = static_cast<size_t>(size);
    return settings.allocate ? settings.allocate(bytes, true, settings.user) : WAllocator_Calloc(bytes);
}

/// Hangs a copy of `value` into the open container. If it is a container itself, it is the open one from here on.
bool AddNode(Parser& parser, const json_value& value, const MeasuredText& key, const MeasuredText& string)
{
    if (parser.open && parser.open->length == kMaxLength)
        return parser.scanner.Fail("Too long (caught overflow)");

    const uint64_t headSize = uint64_t{sizeof(json_value)} + parser.settings.extraBytes;
    void* block = Allocate(parser, headSize + key.size + 1 + string.size + 1);
    if (!block) {
        parser.scanner.error = {"Memory allocation failure"};
        return false;
    }

    auto* node = new (block) json_value(value);
    char* texts = static_cast<char*>(block) + headSize;
    node->key = key.DecodeTo(texts);
    node->string = string.DecodeTo(texts);
    node->parent = parser.open;
    if (parser.open) {
        (parser.last ? parser.last->next : parser.open->first) = node;
        ++parser.open->length;
    } else {
        parser.root.reset(node);
    }

    parser.last = node;
    if (node->type == Type::Object || node->type == Type::Array)
        parser.open = std::exchange(parser.last, nullptr);
    return true;
}

/// Reads a whole value, or only the opening bracket of a container.
bool ReadValueToken(LegacyJsonScanner& scanner, json_value& value, MeasuredText& string)
{
    const char next = scanner.Peek();
    if (next == '-' || (next >= '0' && next <= '9'))
        return scanner.ReadNumber(value);

    switch (scanner.Take()) {
    case '{':
        value.type = Type::Object;
        return true;
    case '[':
        value.type = Type::Array;
        return true;
    case '"':
        value.type = Type::String;
        return MeasureText(scanner, string);
    case 't':
    case 'f':
        value.type = Type::Boolean;
        value.boolean = next == 't';
        return scanner.Accept(value.boolean ? "rue" : "alse") || scanner.Fail("Unknown value");
    case 'n':
        value.type = Type::Null;
        return scanner.Accept("ull") || scanner.Fail("Unknown value");
    case ']':
        return scanner.Fail("Unexpected4 ]");
    default:
        return scanner.Fail("Unexpected5 asc(%u) when seeking value", static_cast<unsigned>(static_cast<int8_t>(next)));
    }
}

bool ReadValue(Parser& parser, const MeasuredText& key = {})
{
    json_value value;
    MeasuredText string;
    return SkipGap(parser) && ReadValueToken(parser.scanner, value, string) && AddNode(parser, value, key, string);
}

bool CloseContainer(Parser& parser)
{
    parser.last = parser.open;
    parser.open = parser.open->parent;
    return true;
}

/// Reads the next element of the open array, or its end.
bool ContinueArray(Parser& parser)
{
    LegacyJsonScanner& scanner = parser.scanner;
    scanner.SkipWhiteSpace();
    if (parser.last && !scanner.Accept(",") && scanner.Peek() != ']') {
        if (scanner.Peek() == '/' && CommentsAllowed(parser))
            return scanner.Fail("Comment not allowed here");
        return scanner.Fail("Expected , before %c", scanner.Peek());
    }
    if (!SkipGap(parser))
        return false;
    return scanner.Accept("]") ? CloseContainer(parser) : ReadValue(parser);
}

/// Call it behind the opening quote of the key.
bool ReadMember(Parser& parser)
{
    MeasuredText key;
    if (!MeasureText(parser.scanner, key) || !SkipGap(parser))
        return false;
    if (!parser.scanner.Accept(":"))
        return parser.scanner.Fail("Expected : before %c", parser.scanner.Peek());
    return ReadValue(parser, key);
}

/// Reads the next member of the open object, or its end.
bool ContinueObject(Parser& parser)
{
    LegacyJsonScanner& scanner = parser.scanner;
    if (!SkipGap(parser))
        return false;
    const bool separated = !parser.last || scanner.Accept(",");
    if (!SkipGap(parser))
        return false;

    switch (const char next = scanner.Take()) {
    case '}':
        return CloseContainer(parser);
    case '"':
        return separated ? ReadMember(parser) : scanner.Fail("Expected , before \"");
    default:
        return scanner.Fail("Unexpected6 %c in object", next);
    }
}

bool ReadDocument(Parser& parser)
{
    parser.scanner.Accept(kByteOrderMark);
    bool ok = ReadValue(parser);
    while (ok && parser.open)
        ok = parser.open->type == Type::Array ? ContinueArray(parser) : ContinueObject(parser);
    if (!ok || !SkipGap(parser))
        return false;
    return parser.scanner.rest.empty() || parser.scanner.Fail("Trailing garbage: %c", parser.scanner.Peek());
}

} // namespace

LegacyJson json_parse_ex(const json_parse_settings& settings, std::string_view text, LegacyJsonError* error)
{
    Parser parser{settings, {text.substr(0, text.find('\0'))}};
    if (ReadDocument(parser))
        return std::move(parser.root);
    if (error)
        *error = parser.scanner.error.front() ? parser.scanner.error : LegacyJsonError{"Unknown error"};
    return nullptr;
}

LegacyJson json_parse(std::string_view text)
{
    json_error_buffer = {};
    return json_parse_ex({}, text, &json_error_buffer);
}

void json_value_free(json_value* root)
{
    json_value_free_ex({}, root);
}

void json_value_free_ex(const json_parse_settings& settings, json_value* root)
{
    if (root)
        root->parent = nullptr;

    // Each child is unhooked on the way down, so the way back up finds the next one in its place.
    for (json_value* node = root; node;) {
        if (node->first) {
            json_value* child = node->first;
            node->first = child->next;
            node = child;
            continue;
        }
        json_value* leaf = node;
        node = leaf->parent;
        if (settings.release)
            settings.release(leaf, settings.user);
        else
            WAllocator_Free(leaf);
    }
}
