#include "Libs/JSON/LegacyJson.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::literals;

namespace {

using Type = json_value::Type;

/// The tree as a short text, such as `{a=[1 2 ] }`; checks the links on the way.
std::string Outline(const json_value& node)
{
    switch (node.type) {
    case Type::Integer:
        return std::to_string(node.integer);
    case Type::Double:
        return std::to_string(node.dbl);
    case Type::String:
        return "'" + std::string(node.string) + "'";
    case Type::Boolean:
        return node.boolean ? "yes" : "no";
    case Type::Null:
        return "null";
    default:
        break;
    }
    const bool object = node.type == Type::Object;
    std::string text = object ? "{" : "[";
    uint32_t count = 0;
    for (const json_value& child : node) {
        EXPECT_EQ(child.parent, &node);
        text += (object ? std::string(child.key) + "=" : "") + Outline(child) + " ";
        ++count;
    }
    EXPECT_EQ(node.length, count);
    return text + (object ? "}" : "]");
}

using Cases = std::initializer_list<std::pair<std::string_view, std::string_view>>;

/// Each text must give that outline or that error. It is parsed from a block of its exact size.
void Check(Cases cases, const json_parse_settings& settings = {})
{
    for (const auto& [text, expected] : cases) {
        const std::vector<char> exact(text.begin(), text.end());
        LegacyJsonError error{};
        const LegacyJson root = json_parse_ex(settings, {exact.data(), exact.size()}, &error);
        EXPECT_EQ(root ? Outline(*root) : error.data(), expected) << text;
    }
}

} // namespace

TEST(LegacyJson, ReadsWhatStoredFilesHold)
{
    Check({
        {R"( {"a": [1, [], {"b": null}, true], "\n": false, "a": "x"} )", "{a=[1 [] {b=null } yes ] \n=no a='x' }"},
        {R"([[1,2,], {"a":1,},])", "[[1 2 ] {a=1 } ]"},
        {"\xEF\xBB\xBF{}\0xyz"sv, "{}"},
        {"[-, -0, -1.25, 25E-1, 1e+2, 0e99999999999]", "[0 0 -1.250000 2.500000 100.000000 0.000000 ]"},
        {"\"\t\xFF\\q\\/\\\"\\\\\\b\\f\\r\\t\"", "'\t\xFFq/\"\\\b\f\r\t'"},
        {R"("\u0041\u00e5\u20AC\uD83D\uDE00\ud840\udc00\u0000")",
         "'A\xC3\xA5\xE2\x82\xAC\xF0\x9F\x98\x80\xF0\xA0\x80\x80\0'"sv},
    });
}

TEST(LegacyJson, LongDigitRunsDoNotOverflow)
{
    Check({
        {"9223372036854775808", "9223372036854775807"},
        {"-9223372036854775807", "-9223372036854775807"},
        {"-99999999999999999999999", "-9223372036854775808"},
        {"0.9876541999999999999999999999", "0.987654"},
        {"100000000000000000000000.0e-21", "100.000000"},
        {"[1e99999999999999999999, 1e-4294967296]", "[inf 0.000000 ]"},
    });
}

TEST(LegacyJson, SaysWhyATextIsMalformed)
{
    Check({
        {"", "1:0: Unexpected5 asc(0) when seeking value"},
        {"\n\xE5", "2:0: Unexpected5 asc(4294967269) when seeking value"},
        {"[,]", "1:0: Unexpected5 asc(44) when seeking value"},
        {"/**/1", "1:0: Unexpected5 asc(47) when seeking value"},
        {"\"a\\", "Unexpected0 EOF in string (at 1:0)"},
        {R"("\u12)", "Invalid character value u (at 1:0)"},
        {R"("\uD83Dx")", "Invalid character value u (at 1:0)"},
        {"{}x", "1:0: Trailing garbage: x"},
        {R"({"a":])", "1:0: Unexpected4 ]"},
        {"[1 2]", "1:0: Expected , before 2"},
        {"[[1]", "1:0: Expected , before "},
        {R"({"a" 1})", "1:0: Expected : before 1"},
        {R"({"a":1 "b":2})", "1:0: Expected , before \""},
        {R"({"a":1,,})", "1:0: Unexpected6 , in object"},
        {"{,}", "1:0: Unexpected6 , in object"},
        {"01", "1:0: Unexpected7 0 before 1"},
        {"-.5", "1:0: Expected digit before ."},
        {"1.e5", "1:0: Expected digit after ."},
        {"1e+-1", "1:0: Expected digit after e"},
        {"tru", "1:0: Unknown value"},
    });
}

TEST(LegacyJson, SkipsCommentsWhenAsked)
{
    Check(
        {
            {"// x\n{/**/\"a\": /* * */ [/**/1] /**/,} // end", "{a=[1 ] }"},
            {"[1 /**/]", "1:0: Comment not allowed here"},
            {"1 /", "1:0: EOF unexpected2"},
            {"/x", "1:0: Unexpected3 x in comment opening sequence"},
            {"/*\n*", "2:0: Unexpected1 EOF in block comment"},
        },
        {.options = json_parse_settings::kAllowComments});
}

TEST(LegacyJson, DeepNestingCostsNoStack)
{
    const std::string opening(100'000, '[');
    EXPECT_FALSE(json_parse(opening));
    EXPECT_STRNE(json_error_buffer.data(), "");
    EXPECT_TRUE(json_parse(opening + std::string(100'000, ']')));
    EXPECT_STREQ(json_error_buffer.data(), "");
}

TEST(LegacyJson, ReleasesEverythingWhenMemoryRunsOut)
{
    struct Heap {
        int allowed;
        int live = 0;
    };
    json_parse_settings settings{.extraBytes = 5};
    settings.allocate = [](size_t size, bool, void* user) {
        Heap& heap = *static_cast<Heap*>(user);
        return heap.live < heap.allowed ? (++heap.live, std::calloc(1, size)) : nullptr;
    };
    settings.release = [](void* block, void* user) {
        --static_cast<Heap*>(user)->live;
        std::free(block);
    };

    constexpr int kNodes = 4;
    for (int allowed = 0; allowed <= kNodes; ++allowed) {
        Heap heap{allowed};
        settings.user = &heap;
        Check({{R"({"a": ["b", 1]})", allowed < kNodes ? "Memory allocation failure" : "{a=['b' 1 ] }"}}, settings);
        EXPECT_EQ(heap.live, 0);
    }
    Check({{"1", "1"}, {"[1]", "Memory allocation failure"}}, {.maxMemory = 2 * sizeof(json_value)});
}
