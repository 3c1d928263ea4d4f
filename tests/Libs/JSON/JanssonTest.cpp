#include "Libs/JSON/JsonGetters.h"
#include "Libs/Uuid.h"
#include "support/Heap.h"
#include "support/JsonSupport.h"
#include "support/Support.h"

#include <cmath>

using namespace std::literals;

TEST(Jansson, BuildsADocumentFromTypedValues)
{
    enum class Mode { Off, Auto };
    const Json shared = ParseJson(R"({"x": 1})");
    Json built = jansson_object({
        {"flag", true},
        {"numbers", jansson_array({0, uint8_t{200}, -7, UINT32_MAX, Mode::Auto, 1.5f, 2.0, NAN, -INFINITY})},
        {"texts", jansson_array({"a", "bc"sv.substr(0, 1), "c"s, std::string_view(), uuid{}})},
        {"nothing", jansson_array({nullptr, static_cast<const char*>(nullptr)})},
        {"owned", shared},
    });
    Json_Set(built, "borrowed", jansson_object_get(shared, "x"));

    EXPECT_EQ(DumpJson(built), R"({"flag":true,"numbers":[0,200,-7,4294967295,1,1.5,2.0,null,null],)"
                               R"("texts":["a","b","c","","00000000-0000-0000-0000-000000000000"],)"
                               R"("nothing":[null,null],"owned":{"x":1},"borrowed":1})");
    EXPECT_EQ(JSON_getUInt64(jansson_object({{"n", UINT64_MAX}}), "n", 0), UINT64_MAX);
}

TEST(Jansson, AnyTextCanBeSavedAndLoadedAgain)
{
    const std::pair<std::string_view, const char*> cases[] = {
        {"a\0b"sv, R"(["a"])"},
        {"\xE5r \xC3\xA5", R"(["\uFFFDr \u00E5"])"},
        {"\xF0\x9F\x98\x80\xF0\x9F", R"(["\uD83D\uDE00\uFFFD\uFFFD"])"}, // cut short
        {"\xE0\x80\x80", R"(["\uFFFD\uFFFD\uFFFD"])"},                   // overlong
        {"\xED\xA0\x80", R"(["\uFFFD\uFFFD\uFFFD"])"},                   // a surrogate
    };
    for (const auto& [text, expected] : cases)
        EXPECT_TRUE(JsonIs(jansson_parse(jansson_dumps(jansson_array({text}))), expected));
}

TEST(Jansson, AMissingItemVoidsABuildButNotAnEdit)
{
    EXPECT_FALSE(jansson_object({{"a", jansson_array({1, Json()})}, {"b", 2}}));

    const Json held = ParseJson(R"({"a": 1})");
    EXPECT_EQ(jansson_object_set(held, "a", Json()), -1);
    EXPECT_TRUE(JsonIs(held, R"({"a": 1})"));
}

TEST(Jansson, RunningOutOfMemoryNeverGivesHalfAText)
{
    Jansson_InstallAllocators();
    const std::string key(200, 'k');
    const std::string whole = R"({"a":[1,"x"],")" + key + R"(":{"b":2.5}})";
    const size_t failures = FailEachAllocation([&](const FailingAllocation& failure) {
        Json built = jansson_object({{"a", jansson_array({1, "x"})}});
        Json_Set(built, key, jansson_object({{"b", 2.5}}));
        const JsonText text = jansson_dumps(built);
        if (text || !failure.Happened()) {
            EXPECT_EQ(text.view(), whole);
        }
    });
    EXPECT_GT(failures, 10u);
}

TEST(Jansson, WalksKeepTheirValueAliveAndSurviveDeletion)
{
    int64_t sum = 0;
    for (jansson_t* element : JsonElements(ParseJson("[1, 2, 4]")))
        sum += jansson_integer_value(element);
    EXPECT_EQ(sum, 7);

    const Json object = ParseJson(R"({"b": 1, "a": 2, "c": 3})");
    std::string keys;
    for (const auto [key, value] : JsonMembers(object)) {
        keys += key;
        jansson_object_del(object, key);
    }
    EXPECT_EQ(keys, "bac");

    for (const Json& other : {Json(), ParseJson("5")}) {
        EXPECT_TRUE(JsonElements(other).begin() == JsonElements::End{});
        EXPECT_TRUE(JsonMembers(other).begin() == JsonMembers::End{});
    }
}

TEST(Jansson, MergesObjectsDeeply)
{
    const Json destination = ParseJson(R"({"a": {"y": 3}, "b": {"z": 4}})");
    EXPECT_EQ(jansson_update(ParseJson(R"({"a": {"x": 1}, "b": 2})"), destination), 0);
    EXPECT_EQ(DumpJson(destination), R"({"a":{"y":3,"x":1},"b":2})");
    EXPECT_EQ(jansson_update(ParseJson("[]"), destination), -1);
    EXPECT_EQ(jansson_update(destination, nullptr), -1);
}

TEST(JsonText, ParsesOneObjectOrArray)
{
    EXPECT_TRUE(JsonIs(jansson_parse("[1] \0x"sv), "[1]"));
    EXPECT_TRUE(JsonIs(jansson_parse("[1]x", JSON_DISABLE_EOF_CHECK), "[1]"));
    for (const std::string_view text : {std::string_view(), "5"sv, "[1]x"sv, "[1,]"sv, "[1]"sv.substr(0, 2)})
        EXPECT_FALSE(jansson_parse(text)) << text;
    EXPECT_FALSE(jansson_parse(std::string(100'000, '[')));
}

TEST(JsonText, RunningOutOfMemoryFailsAParse)
{
    Jansson_InstallAllocators();
    for (const size_t length : {14, 20}) { // The token buffer grows at the closing quote, or before it.
        const std::string text = "[\"" + std::string(length, 'a') + "\"]";
        FailEachAllocation([&](const FailingAllocation& failure) {
            const Json parsed = jansson_parse(text);
            EXPECT_EQ(!parsed, failure.Happened()) << text;
        });
    }
}

TEST(JsonText, SavesAndLoadsFiles)
{
    EXPECT_EQ(jansson_dump_file(ParseJson(R"({"a": [1]})"), "f.json"), 0);
    EXPECT_EQ(jansson_dump_file(nullptr, "f.json"), -1);
    EXPECT_EQ(jansson_dump_file(jansson_object(), "missing/f.json"), -1);
    EXPECT_EQ(ReadFile("f.json"), "{\n \"a\": [\n  1\n ]\n}");

    Json loaded;
    EXPECT_EQ(ConsoleOf([&] { loaded = jansson_load_file("f.json"); }), "Loading JSON file: f.json\n");
    EXPECT_TRUE(JsonIs(loaded, R"({"a": [1]})"));

    jansson_error_t error{};
    WriteFile("f.json", "{\n?");
    EXPECT_FALSE(jansson_load_file("f.json", &error));
    EXPECT_EQ(error.line, 2);
}

TEST(JsonText, PrintsToTheConsole)
{
    EXPECT_EQ(ConsoleOf([] { JSON_Printf(ParseJson("[1]")); }), "[\n 1\n]\r\n");
    EXPECT_EQ(ConsoleOf([] { JSON_Printf(nullptr); }), "JSON_Printf: JSON is NULL\r\n");
    EXPECT_EQ(ConsoleOf([] { JSON_Printf(ParseJson("1")); }), "JSON_Printf: failed to dump JSON\r\n");
    EXPECT_EQ(ConsoleOf([] { jansson_printf(nullptr, nullptr); }), "");
}
