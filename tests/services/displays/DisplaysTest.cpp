/*
 * Calls the display service as a tool on the cloud would, and checks its replies, the pages it
 * uploads and the files it leaves. Pages are registered directly in g_Displays; a fetch starts an
 * upload to the scripted file server, is asked for again until it is done and ends with a URL. The
 * start page differs in that the tool sets it and the service stores it in a file.
 */
#include "services/displays/Displays.h"

#include "services/displays/DisplaysQmod.h"
#include "support/Disk.h"
#include "support/ScriptedService.h"
#include "support/ServiceTest.h"

namespace {

constexpr Channels kDisplays{ComValue::String("Displays"), ComValue::UI8(1)};
constexpr const char* kAskForPage = R"({"uuid": "11111111-1111-1111-1111-111111111111"})";
constexpr const char* kPagePath = "/tmp/11111111-1111-1111-1111-111111111111.json";

Json Page(const char* path)
{
    Json page = ParseJson(kAskForPage);
    Json_Set(page, "path", path);
    return page;
}

class DisplayService : public ServiceTest {
protected:
    DisplayService()
    {
        EXPECT_EQ(DisplaysQmod_Initialize(), 0);
        Rotate();
    }

    ~DisplayService() override
    {
        // g_Displays is global and keeps its pages when the module stops, so without this they
        // would turn up in the next test.
        LinkedList_Dispose(g_Displays.displays);
        DisplaysQmod_Dispose();
    }

    /// Asks as a tool does until it gets the URL, and gives what was uploaded last.
    Json Fetch(const char* method, const char* request = "{}")
    {
        ComReply reply;
        // A positive code means that the transfer is still under way, so the same call is repeated
        // until the code is 0 or negative.
        EXPECT_TRUE(RunUntil([&] { return (reply = tool.Call(kDisplays, method, request)).code <= 0; }));
        EXPECT_TRUE(ReplyIs(reply, 0,
                            DumpJson(jansson_object(
                                {{"version", 1}, {"state", 14}, {"url", files.kURL + ("?key=" + files.kReadKey)}}))));
        return files.web.requests.empty() ? nullptr : ParseJson(files.web.requests.back().body);
    }

    ScriptedFileServer files;
    const SmallDisk tmp{"/tmp"};
};

TEST_F(DisplayService, ListsThePagesUnlessTheToolHasThatList)
{
    EXPECT_EQ(Displays_RegisterDisplay(g_Displays, ParseJson(R"({"uuid": 1})")), -1);
    EXPECT_EQ(Displays_RegisterDisplay(g_Displays, Page("Hall")), 0);
    EXPECT_EQ(Displays_RegisterDisplay(g_Displays, Page("Twin")), 1);

    std::string list = R"({"uuid": "a3d1e733-0000-0000-0000-020000000001", "name": "QOX01", "area": "", "apps": [{)"
                       R"("uuid": "11111111-1111-1111-1111-111111111111", "path": "Hall", "description": "", )"
                       R"("icon": "", "editable": false, "time": 0}]})";
    // The hash is taken over the list without its hash member. It must be computed before the
    // insert below, which changes `list` itself by putting the member right behind the opening
    // brace.
    const std::string hash = R"("hash": ")" + std::string(MD5_HashToString(AsBytes(list))) + '"';
    EXPECT_TRUE(ReplyIs(tool.Call(kDisplays, "GetList"), 0, list.insert(1, hash + ",")));
    EXPECT_TRUE(ReplyIs(tool.Call(kDisplays, "GetList", "{" + hash + "}"), 1));

    // A page is found by its uuid: the path "Twin" was never listed, yet this removes "Hall", and
    // the old hash no longer matches.
    Displays_UnregisterDisplay(g_Displays, Page("Twin"));
    EXPECT_EQ(tool.Call(kDisplays, "GetList", "{" + hash + "}").code, 0);
}

TEST_F(DisplayService, AnswersWhatItCannotServe)
{
    // Any string is accepted as uuid here, but GetDisplay answers -2 for this one, where a page
    // that is not registered gives -1.
    ASSERT_EQ(Displays_RegisterDisplay(g_Displays, ParseJson(R"({"uuid": "../etc/x"})")), 0);
    const struct {
        const char *method, *request;
        int code;
    } cases[] = {
        {"GetDisplay", "{}", -1},
        {"GetDisplay", kAskForPage, -1},
        {"GetDisplay", R"({"uuid": "../etc/x"})", -2},
        {"get", "{}", -1},
        {"get", kAskForPage, -2},

        {"SetStartpage", "{}", -2},
        {"SetStartpage", R"({"file": []})", -2},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(ReplyIs(tool.Call(kDisplays, c.method, c.request), c.code)) << c.method << c.request;
    EXPECT_FALSE(PathExists("startpage.widget"));
    EXPECT_FALSE(tool.Call(kDisplays, "Other").answered);
}

TEST_F(DisplayService, ServesAPageAsItIsNow)
{
    ASSERT_EQ(Displays_RegisterDisplay(g_Displays, Page("First")), 0);
    EXPECT_TRUE(ReplyIs(tool.Call(kDisplays, "GetDisplay", kAskForPage), 1, R"({"version": 1, "state": 1})"));
    // The call above merely started the transfer. Once Fetch has the URL, the temporary file must
    // be gone.
    EXPECT_TRUE(jansson_equal(Fetch("GetDisplay", kAskForPage), Page("First")));
    EXPECT_FALSE(PathExists(kPagePath));

    // Neither the finished transfer nor a file that an abandoned fetch has left may stand in for the new page.
    WriteFile(kPagePath, "{}");
    Displays_UnregisterDisplay(g_Displays, Page("First"));
    ASSERT_EQ(Displays_RegisterDisplay(g_Displays, Page("Second")), 0);
    EXPECT_TRUE(jansson_equal(Fetch("GetDisplay", kAskForPage), Page("Second")));
}

TEST_F(DisplayService, OffersANewStartPageAndThenTheLastOneSet)
{
    Json_Set(g_OrvaCore.settings, "network", "UUID(net)");
    const ComReply first = tool.Call(kDisplays, "GetStartpage");
    jansson_t* blank = jansson_object_get(first.data, "fileData");
    EXPECT_TRUE(uuid_Validate(jansson_readString(blank, "uuid")));
    // `blank` points into the reply, so this removes the newly made uuid from `first` itself, and
    // the rest can be compared with a fixed text.
    jansson_object_del(blank, "uuid");
    EXPECT_TRUE(ReplyIs(first, 3, R"json({"version": 1, "state": 1, "fileData": {"version": 1, "time": 0, "list": [],
        "path": "Startpage", "description": "", "network": "UUID(net)", "editable": true}})json"));

    // The second page comes while the first is on its way.
    const auto accept = std::exchange(files.web.replies.begin()->second, HTTPTestReply::Silence());
    EXPECT_TRUE(ReplyIs(tool.Call(kDisplays, "SetStartpage", R"({"file": {"n": 1}})"), 0, R"({"version": 1})"));
    ASSERT_TRUE(RunUntil([&] { return !files.web.requests.empty(); }));
    // The server keeps silent, so the first upload hangs at 0.0. Its normal reply is put back
    // before the second page is set, and from then on the second page must be the one uploaded and
    // stored.
    EXPECT_TRUE(ReplyIs(tool.Call(kDisplays, "GetStartpage"), 2, R"({"version": 1, "state": 8, "progress": 0.0})"));
    files.web.replies.begin()->second = accept;
    EXPECT_EQ(tool.Call(kDisplays, "SetStartpage", R"({"file": {"n": 2}})").code, 0);

    EXPECT_TRUE(JsonIs(Fetch("GetStartpage"), R"({"n": 2})"));
    EXPECT_EQ(ReadFile("startpage.widget"), "{\n \"n\": 2\n}");
    // A little over ten seconds later the client must have let go of its transfers.
    RunFor(10'100);
    EXPECT_EQ(g_TarnClient->files.m_Count, 0);
}

TEST_F(DisplayService, KeepsItsPagesAndOneSessionThroughStopsAndStarts)
{
    const auto& sessions = CloudClientNetwork_GlobalDevice()->sessions;
    // `sessions` refers to the live list, so the count is copied while the service runs; a start
    // that opened a second session would differ from it.
    const int whileStarted = sessions.m_Count;
    SetEnabled(kDisplaysID, false);
    EXPECT_FALSE(tool.Call(kDisplays, "Discover").answered);

    ASSERT_EQ(Displays_RegisterDisplay(g_Displays, Page("Hall")), 0);
    for (const bool enabled : {true, false, true}) {
        SetEnabled(kDisplaysID, enabled);
        EXPECT_EQ(jansson_array_size(jansson_object_get(tool.Call(kDisplays, "GetList").data, "apps")), 1U);
        EXPECT_EQ(sessions.m_Count, whileStarted);
    }
}

} // namespace
