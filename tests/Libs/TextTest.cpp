#include "Libs/Format.h"
#include "Libs/StringFunctions.h"
#include "Libs/strlib.h"
#include "Libs/wString.h"
#include "support/Heap.h"
#include "support/Support.h"

using namespace std::literals;

namespace {

wString Text(std::string_view content)
{
    wString string;
    EXPECT_EQ(wString_Initialize(string, 1) | wString_Set(string, content), 0);
    return string;
}

} // namespace

TEST(wString, GrowsInStepsOfItsFirstCapacity)
{
    wString string;
    ASSERT_EQ(wString_Initialize(string, 4) | wString_Put(string, "abc") | wString_Put(string, "def"), 0);
    EXPECT_EQ(string.capacity, 8u);
    ASSERT_EQ(wString_Initialize(string, 4) | wString_Put(string, "123456789"), 0);
    EXPECT_EQ(string.capacity, 16u);
    EXPECT_EQ(wString_ExtendBuffer(string, SIZE_MAX), -1);
}

TEST(wString, IsUsableWhenNewOrMovedFrom)
{
    wString string;
    wString_Clear(string);
    wString_TrimStart(string, 3);
    EXPECT_STREQ(string.CString(), "");
    ASSERT_EQ(wString_Put(string, "ab") | wString_sprintf(string, "%d", 7), 0);
    const wString moved = std::move(string);
    EXPECT_STREQ(moved.CString(), "ab7");
    ASSERT_EQ(wString_sprintf(string, "%200s", "x"), 0);
    EXPECT_EQ(string.CString(), Format("%200s", "x"));
    EXPECT_EQ(string.length, 200u);
}

TEST(wString, TakesViewsOfItselfAndIgnoresNull)
{
    wString string = Text("abc");
    ASSERT_EQ(wString_Concat(string, string) | wString_Set(string, string.View().substr(1)), 0);
    ASSERT_EQ(wString_Set(string, nullptr) | wString_Append(string, "de", 0) | wString_Append(string, ""sv), 0);
    EXPECT_STREQ(string.CString(), "bcabcde");
    wString_TrimStart(string, 2);
    wString_TrimEnd(string, 1);
    EXPECT_STREQ(string.CString(), "abcd");
    wString_TrimStart(string, 99);
    EXPECT_STREQ(string.CString(), "");
}

TEST(wString, KeepsItsContentWithoutMemory)
{
    int (*const changes[])(wString&) = {
        [](wString& s) { return wString_Put(s, "longer"); },
        [](wString& s) { return wString_Set(s, "much longer"); },
        [](wString& s) { return wString_sprintf(s, "%9d", 1); },
        [](wString& s) { return wString_ReplaceAll(s, "/", "..."); },
        wString_ToJSONSafe,
    };
    for (const auto change : changes) {
        wString string = Text("a//");
        const FailingAllocation failure;
        EXPECT_EQ(change(string), -1);
        EXPECT_STREQ(string.CString(), "a//");
    }
}

TEST(wString, EscapesForJSON)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"", ""}, {"a\"/\\b", R"(a\"\/\\b)"}, {"\b\t\n\f\r", R"(\b\t\n\f\r)"}, {"\0\x1F å"sv, R"(\u0000\u001f å)"}};
    for (const auto& [text, escaped] : cases) {
        wString string = Text(text);
        EXPECT_EQ(wString_ToJSONSafe(string), 0);
        EXPECT_EQ(string.CString(), escaped);
        EXPECT_EQ(EscapeJSON(text), escaped);
    }
}

TEST(wString, Converts)
{
    wString string = Text("\xC5s\"^\xF6");
    string.isLatin1 = true;
    EXPECT_EQ(wString_ConvertEncoding(string, false), 0);
    EXPECT_EQ(wString_ConvertEncoding(string, false), 1);
    EXPECT_EQ(wString_RemoveJSONUnsafe(string), 5u);
    EXPECT_EQ(wString_toUpper(string), 2);
    EXPECT_STREQ(string.CString(), "ÅSÖ");

    wString_Clear(string);
    EXPECT_EQ(wString_AppendAsHex(string, AsBytes("\xAB")) | wString_AppendAsBase64(string, AsBytes("f")) |
                  wString_AppendBase64(string, "Zm9v"),
              0);
    EXPECT_STREQ(string.CString(), "abZg==foo");
}

TEST(wString, SearchesReplacesAndSplits)
{
    wString string = Text("a,b,,c");
    EXPECT_EQ(wString_CaseCompare(string, "A,B"), 0);
    EXPECT_EQ(wString_CaseCompare(string, "A,B,,CD"), 7);
    EXPECT_EQ(wString_ReplaceChar(string, ',', ';', 4), -1);
    EXPECT_EQ(wString_ReplaceChar(string, ',', ';', 2), 3);
    EXPECT_EQ(wString_ReplaceAll(string, ",", ",,"), -10);
    OwnedList<wString> parts;
    ASSERT_EQ(wString_Split(string, ",,", parts), 3);
    EXPECT_STREQ(LinkedList_Get(parts, 1)->CString(), "b;");

    const wString script = Text("xvar n = 1;\nvar n = -12;\tvar s = \"a\"b\";");
    int number = 0;
    EXPECT_EQ(wString_GetJSIntValue(script, "n", number) | wString_GetJSStringValue(script, "s", string), 0);
    EXPECT_EQ(number, -12);
    EXPECT_STREQ(string.CString(), "a\"b");
    EXPECT_EQ(wString_GetJSIntValue(script, "m", number), 1);
}

TEST(wString, SavesAndReadsFiles)
{
    wString string = Text("old");
    EXPECT_EQ(wString_SaveToFile(Text("a\0"sv), "f") | wString_AppendToFile(Text("b"), "f"), 0);
    EXPECT_EQ(wString_SaveToFile(string, "missing/f"), -2);
    WriteFile("empty", "");
    EXPECT_EQ(wString_ReadFromFile(string, "missing"), -1);
    EXPECT_EQ(wString_ReadFromFile(string, "empty"), -2);

    g_TestClock.stepPerReadMs = 6'000;
    EXPECT_EQ(wString_SaveToFile(string, "f"), -4);
    EXPECT_EQ(wString_ReadFromFile(string, "f"), -4);
    EXPECT_STREQ(string.CString(), "old");
    EXPECT_EQ(wString_ReadFromFile(string, "f", 10), 0);
    EXPECT_EQ(string.View(), "a\0b"sv);
}

TEST(wString, ReadsLinesWithAnyEnd)
{
    WriteFile("f", "ab\r\nc\n\r\n\nd");
    wString string;
    ASSERT_EQ(wString_OpenFile(string, "f"), 0);
    for (const int length : {2, 1, 0, 0, -1})
        EXPECT_EQ(wString_ReadLine(string), length);
    EXPECT_STREQ(string.CString(), "abcd");
}

TEST(PlainText, CompareGivesThePositionOrWhatWasMissing)
{
    const struct {
        const char *a, *b;
        size_t count;
        int result;
    } cases[] = {{"Upgrade", "upgrade", 7, 1}, {"abX", "abY", 2, 0}, {"ab", "abc", 3, 3}, {"ab", "ab", 7, 5}};
    for (const auto& c : cases)
        EXPECT_EQ(String_Compare(c.a, c.b, c.count), c.result) << c.a << ' ' << c.b;
}

TEST(PlainText, EditsInPlace)
{
    char letters[] = "A\x8E\0B";
    String_ToLowerCase(letters);
    EXPECT_EQ(std::string_view(letters, 4), "a\x84\0B"sv);

    char text[] = "--a--b, c---";
    EXPECT_EQ(strtrim(text, "--"), 8u);
    EXPECT_EQ(strtrim_all(text, "--"), 6u);
    LinkedList<char> parts;
    ASSERT_EQ(strspl(text, ", ", parts), 2);
    EXPECT_STREQ(text, "ab");
    EXPECT_STREQ(LinkedList_Get(parts, 1), "c-");

    std::array<char, 16> address;
    EXPECT_EQ(String_DecimalIPToString(std::array<uint8_t, 4>{1, 2, 3, 4}, address), 7);
    EXPECT_STREQ(address.data(), "4.3.2.1");
}
