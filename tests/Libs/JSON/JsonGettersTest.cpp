#include "Libs/JSON/JsonGetters.h"
#include "Libs/JSON/LegacyJsonGetters.h"
#include "support/JsonSupport.h"

namespace {

template <class T>
struct Case {
    const char* literal;
    int status;
    T value;
};

/// Asks `get` for the member "k" that holds each literal, with the out-value preset to `preset`.
template <class Value, class T>
void Check(JsonGetterStatus (*get)(const Value*, const char*, T&), T preset, std::initializer_list<Case<T>> cases)
{
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"k": )") + c.literal + "}";
        T out = preset;
        if constexpr (std::same_as<Value, json_value>)
            EXPECT_EQ(get(json_parse(text).get(), "k", out), c.status) << text;
        else
            EXPECT_EQ(get(ParseJson(text), "k", out), c.status) << text;
        EXPECT_EQ(out, c.value) << text;
    }
}

} // namespace

TEST(JsonGetters, ConvertByKey)
{
    Check(jansson_extend_getIntValueByName, 9,
          {{"4294967298", 0, 2}, {"-2.9", 0, -2}, {"1e30", 0, INT32_MAX}, {R"("1")", -3, 9}});
    Check(jansson_extend_getUIntValueByName, 9u, {{"-1", 0, UINT32_MAX}, {"3e9", 0, 3'000'000'000}, {"true", -3, 9}});
    Check(jansson_extend_getUInt64ValueByName, uint64_t{9}, {{"9007199254740993", 0, 9'007'199'254'740'993}});
    Check(jansson_extend_getFloatValueByName, 9.0f, {{"2", 0, 2}, {"0.1", 0, 0.1f}, {R"("1")", -3, 9}});
    Check(jansson_extend_getDblValueByName, 9.0,
          {{R"(" 1.5e1")", 0, 15},
           {R"("")", 0, 0},
           {R"("1.5x")", -4, 9},
           {R"("nan")", -4, 9},
           {R"("0x10")", -4, 9},
           {"null", -3, 9}});
    Check(jansson_extend_getBoolValueByName, true, {{"-1", 0, false}, {"false", 0, false}, {R"("false")", -3, true}});
    Check(jansson_extend_getBoolValueByName, false, {{"0.5", 0, true}, {"true", 0, true}});
}

TEST(JsonGetters, TellAMissingKeyFromAMissingValue)
{
    const Json object = ParseJson(R"({"s": "text", "n": 5, "list": []})");
    int32_t number = 0;
    EXPECT_EQ(jansson_extend_getIntValueByName(nullptr, "n", number), -2);
    EXPECT_EQ(jansson_extend_getIntValueByName(nullptr, nullptr, number), -3);
    EXPECT_EQ(jansson_extend_getIntValueByName(ParseJson("7"), nullptr, number), 0);
    EXPECT_EQ(number, 7);

    std::string_view text;
    EXPECT_EQ(jansson_extend_getStringValueByName(nullptr, nullptr, text), -1);
    EXPECT_EQ(jansson_extend_getStringValueByName(object, "n", text), -1);
    EXPECT_STREQ(jansson_readString(object, "s"), "text");
    EXPECT_STREQ(jansson_readString(object, "n"), "");

    jansson_t* node = nullptr;
    EXPECT_EQ(jansson_extend_getNodeByName(object, "list", node), -3);
    EXPECT_EQ(jansson_extend_getArrayByName(object, "s", node), 0);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(jansson_extend_getArrayByName(object, "list", node), 0);
    EXPECT_TRUE(JsonIs(node, "[]"));
}

TEST(JsonGetters, AskAListUntilOneAnswers)
{
    const Json values = ParseJson(R"([{}, {"n": 1}, {"n": 2}])");
    const jansson_t* list[] = {nullptr, jansson_array_get(values, 0), jansson_array_get(values, 1),
                               jansson_array_get(values, 2)};
    int32_t number = 0;
    EXPECT_EQ(jansson_extend_getIntValueByName_({list, 1}, "n", number), -1);
    EXPECT_EQ(jansson_extend_getIntValueByName_({list, 2}, "n", number), -2);
    EXPECT_EQ(jansson_extend_getIntValueByName_(list, "n", number), 0);
    EXPECT_EQ(number, 1);
}

TEST(JsonGetters, FollowPaths)
{
    using enum JsonPathStatus;
    const std::string longKey(1024, 'k');
    const Json root = ParseJson(R"({"a": {"b": -2.9, "t": "12abc", "u": "abc", "v": true}, "l": [{"x": 4}]})");
    ASSERT_EQ(jansson_object_set(root, longKey, jansson_object({{"b", 1}})), 0);

    const struct {
        std::string path;
        int32_t value;
        JsonPathStatus status;
    } cases[] = {
        {"a/b", -2, Found},    {"/a//b", -2, Found},    {"a///b", 9, Missing},
        {"a/b/c", 9, Missing}, {"a/t", 12, Found},      {"a/u", 0, Found},
        {"a/v", 9, WrongKind}, {longKey, 9, WrongKind}, {longKey + "/b", 9, Missing},
    };
    for (const auto& c : cases) {
        JsonPathStatus status{1};
        EXPECT_EQ(JSON_getInt(root, c.path, 9, &status), c.value) << c.path;
        EXPECT_EQ(status, c.status) << c.path;
    }
    EXPECT_EQ(JSON_getDouble(root, "a/t", 9), 12);
    EXPECT_EQ(JSON_getUInt32(root, "a/b", 9), 9u);
    EXPECT_TRUE(JSON_getBool(root, "a/b", true));
    EXPECT_STREQ(JSON_getString(root, "a/b", "fallback"), "fallback");

    EXPECT_TRUE(JsonIs(jansson_getPath(root, "l.0.x"), "4"));
    for (const char* path : {"l.1.x", "l.-0.x", "l.0x.x", "l..x"})
        EXPECT_EQ(jansson_getPath(root, path), nullptr) << path;
}

TEST(LegacyJsonGetters, ConvertNumbersAndTexts)
{
    Check(json_extend_getIntValueByName, 9,
          {{"4294967298", 0, 2},
           {"-1e999", 0, INT32_MIN},
           {R"(" -12")", 0, -12},
           {R"("")", 0, 0},
           {R"("12abc")", -4, 9},
           {R"("3000000000")", 0, INT32_MAX},
           {"true", -3, 9},
           {R"(1, "k": 2)", 0, 1}});
    Check(json_extend_getUIntValueByName, 9u, {{R"("-1")", 0, UINT32_MAX}, {R"("4294967296")", 0, UINT32_MAX}});
    Check(json_extend_getUInt64ValueByName, uint64_t{9}, {{R"("18446744073709551614")", 0, UINT64_MAX - 1}});
    Check(json_extend_getDblValueByName, 9.0, {{R"("1.5")", 0, 1.5}, {R"("1\u0000x")", -4, 9}, {"[]", -3, 9}});
    Check(json_extend_getBoolValueByName, true,
          {{R"("False")", 0, false}, {"-1", 0, false}, {R"("yes")", -4, true}, {"null", -3, true}});
    Check(json_extend_getBoolValueByName, false, {{R"("true")", 0, true}, {"0.5", 0, true}, {"true", 0, true}});
}

TEST(LegacyJsonGetters, ClearTextsUnlessThereIsNoObject)
{
    const char* text = "preset";
    EXPECT_EQ(json_extend_getStringValueByName(nullptr, "k", text), -3);
    EXPECT_STREQ(text, "preset");
    EXPECT_EQ(json_extend_getStringValueByName(json_parse("[]").get(), "k", text), -1);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(json_extend_getStringValueByName(json_parse(R"({"kk": ""})").get(), "k", text), -2);
}
