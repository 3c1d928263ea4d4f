/*
 * Checks how URL text is split into parts, which texts are refused with which code, and how paths
 * and queries are cut into a caller's array. PartsOf flattens a parsed URL into one line, so that
 * a table can tell an absent part from an empty one.
 */
#include "Libs/wURL.h"
#include "support/Heap.h"
#include "support/Support.h"

namespace {

/// The parts in the URL's order, with "-" for an absent one.
std::string PartsOf(const wURL& url)
{
    // The port is a number and so is never absent: even "/api/items", which has no host, shows 80.
    const std::string port = std::to_string(url.port);
    std::string parts;
    for (const char* part : {url.scheme, url.username, url.password, url.host, port.c_str(), url.path, url.query})
        parts += std::string(part ? part : "-") + "|";
    return parts + (url.fragment ? url.fragment : "-");
}

TEST(wURL, SplitsIntoParts)
{
    const std::pair<const char*, const char*> cases[] = {
        {"https://h", "https|-|-|h|443|-|-|-"},        {"https://h/a/b?x=1#f?g", "https|-|-|h|443|a/b|x=1|f?g"},
        {"http://h:8080", "http|-|-|h|8080|-|-|-"},    {"ftp://u:p:q@h:65535/", "ftp|u|p:q|h|65535||-|-"},
        {"http://h/a@b:c", "http|-|-|h|80|a@b:c|-|-"}, {"http://h?a/b", "http|-|-|h|80|-|a/b|-"},
        {"/api/items", "-|-|-|-|80|api/items|-|-"},
    };
    // One object serves all cases, so parts left over from the URL before would show up in the
    // next comparison.
    wURL url;
    for (const auto& [text, parts] : cases) {
        ASSERT_EQ(wURL_init(url, text), 0) << text;
        EXPECT_EQ(PartsOf(url), parts);
    }
}

TEST(wURL, RefusesWhatIsMalformed)
{
    wURL url;
    EXPECT_EQ(wURL_init(url, nullptr), -1);
    EXPECT_EQ(wURL_init(url, "http://h"), -2);
    // 65616 is 65536 + 80, so a port cut to 16 bits would pass as 80.
    for (const char* text :
         {"example.org", "://example", "http:/host", "longscheme:", "longscheme://", "http:///path", "http://@host",
          "http://user@host", "http://u:p@", "http://:80", "http://h:/a", "http://h:65616", "http://h:99999999999999"})
        EXPECT_EQ(wURL_init(url, text), -4) << text;
}

TEST(wURL, ReportsExhaustedMemory)
{
    const FailingAllocation failure;
    wURL url;
    EXPECT_EQ(wURL_init(url, "http://host"), -3);
}

TEST(wURL, CutsPathsAndQueriesUpToTheRoomGiven)
{
    char path[] = "/a//b/c";
    const char* parts[2];
    // The empty piece between the two slashes is skipped, and "c" is dropped because the array
    // holds two.
    ASSERT_EQ(wURL_split_path(path, parts), 2);
    EXPECT_STREQ(parts[0], "a");
    EXPECT_STREQ(parts[1], "b");

    char query[] = "a=1=2&b&c=3";
    wURLParameter pairs[2];
    // Only the first "=" separates key from value. A key without one gets a null value, not an
    // empty one.
    ASSERT_EQ(wURL_parse_query(query, '&', pairs), 2);
    EXPECT_STREQ(pairs[0].value, "1=2");
    EXPECT_STREQ(pairs[1].key, "b");
    EXPECT_EQ(pairs[1].value, nullptr);
}

} // namespace
