// The engine as tools see it: its session, its model, and the devices and displays of its apps.

#include "Libs/Format.h"
#include "Libs/JSON/JsonGetters.h"
#include "devices/virtual/VirtualManager.h"
#include "logics/LogicsQmod.h"
#include "services/displays/Displays.h"
#include "support/Disk.h"
#include "support/ServiceTest.h"

namespace {

// Sends requests to the Logics service as a tool would, and checks the reply together with the
// running apps, their virtual devices and displays, and the files on disk. Upload goes through the
// editor's channel and OnModel through that of the virtual devices; both act on the one engine in
// `g_LogicsQmod`. An upload for an unknown uuid makes a running app, while one for a known uuid
// waits until "Commit" puts it to work. Displays follow on a later turn of the services, so the
// tests call Rotate before they look for one.
constexpr Channels kEditor{ComValue::String("WLOG"), ComValue::String("HNDL")};
constexpr Channels kVirtual{ComValue::String("Virtual"), ComValue::UI8(0)};

const std::string kUuid = "a9900000-0000-4000-8000-00000000000a";
const std::string kOther = "a9900000-0000-4000-8000-00000000000b";
const std::string kPath = "Logics/apps/" + kUuid + ".wlogic";
constexpr const char* kWithDisplay = R"("name":"Plant","display":{"list":[1]})";

std::string Document(const std::string& id, const char* file = R"("name":"Plant","description":"")",
                     const char* head = R"("version":4,"hash":{"s":false})")
{
    return Format(R"({%s,"file":{"uuid":"%s",%s,"block":[]}})", head, id.c_str(), file);
}

// `value` goes in as raw JSON, so text must bring its own quotes.
std::string Request(const std::string& id, const char* key = "unused", const std::string& value = "0")
{
    return Format(R"({"version":1,"uuid":"%s","%s":%s})", id.c_str(), key, value.c_str());
}

class RemoteEditing : public ServiceTest {
protected:
    RemoteEditing()
    {
        // The virtual manager comes first and goes last, because the apps have their devices in
        // it. The type finder below knows no blocks, so the documents here have none.
        EXPECT_EQ(VirtualManager_InitializeGlobal(), 0);
        EXPECT_EQ(LogicsQmod_Initialize([](uint32_t) -> LogicsBlockType { return nullptr; }), 0);
        Rotate();
    }

    ~RemoteEditing() override
    {
        LogicsQmod_Dispose();
        VirtualManager_DisposeGlobal();
    }

    // Code 1 says that the app was made, 0 that a known app got a waiting version, and a negative
    // one that the upload failed.
    ComReply Upload(const std::string& id, const std::string& document)
    {
        return tool.Call(kEditor, "SetFileData", Request(id, "file", document));
    }

    ComReply OnModel(const char* method, const char* key, const std::string& value)
    {
        return tool.Call(kVirtual, method,
                         Format(R"({"type":"process","model":"Logics","%s":%s})", key, value.c_str()));
    }

    static size_t Apps() { return g_LogicsQmod->engine->apps.m_Count; }
    static size_t Devices() { return g_VirtualManager->devices.m_Count; }
};

TEST_F(RemoteEditing, ARefusedRequestChangesNothing)
{
    ASSERT_EQ(Upload(kUuid, Document(kUuid)).code, 1);
    const std::string stored = ReadFile(kPath);
    const char* const name = R"("name":"New")";

    // For an unknown uuid SetFileData makes the app first and commits it then. The last row has no
    // "hash", so it fails only at the commit, when the app and its device exist already and must
    // be taken back.
    const struct {
        const char* method;
        std::string request;
        int code;
        const char* text;
    } cases[] = {
        {"GetFileData", R"({"version":2})", -1, "Unknown request version!"},
        {"SetFileData", R"({"version":"1"})", -1, "Unknown request version!"},
        {"Delete", R"({"version":1,"uuid":7})", -2, "No uuid in request!"},
        {"Commit", Request(kOther), -3, "Failed to find app!"},
        {"Commit", Request(kUuid), -4, "Failed to commit .save file!"},
        {"RPD", Request(kUuid), -5, "Failed to load file from disk!"},
        {"WPD", Request(kUuid, "data", "[]"), -4, "No data node in request!"},
        {"SetFileData", Request("../x", "file", "{}"), -3, "Failed to parse appUUID!"},
        {"SetFileData", Request(kOther, "file", "[]"), -4, "Failed to read file node from json request!"},
        {"SetFileData", Request(kOther, "file", Document(kOther, name, R"("version":5)")), -5, "Failed to create app!"},
        {"SetFileData", Request(kOther, "file", Document(kOther, name, R"("version":4,"template":{"active":true})")),
         -5, "Failed to create app!"},
        {"SetFileData", Request(kOther, "file", Document(kOther, name, R"("version":4)")), -4,
         "Failed to commit .save file!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method + c.request);
        EXPECT_TRUE(ReplyIs(tool.Call(kEditor, c.method, c.request), c.code, Format("\"%s\"", c.text)));
        EXPECT_EQ(Apps(), 1U);
        EXPECT_EQ(Devices(), 1U);
        EXPECT_EQ(CountEntries("Logics/apps"), 1U);
        EXPECT_EQ(ReadFile(kPath), stored);
    }
    // An unknown method gets no answer at all, not an error code.
    EXPECT_FALSE(tool.Call(kEditor, "Rename").answered);
}

TEST_F(RemoteEditing, AFailedWriteIsReported)
{
    ASSERT_EQ(Upload(kUuid, Document(kUuid)).code, 1);
    {
        const FailingFileCall failure(FileCall::Write);
        EXPECT_TRUE(ReplyIs(Upload(kUuid, Document(kUuid)), -5, R"("Failed to save file to disk!")"));
    }
    {
        const FailingFileCall failure(FileCall::Write);
        EXPECT_TRUE(
            ReplyIs(tool.Call(kEditor, "WPD", Request(kUuid, "data", "{}")), -7, R"("Failed to write data to disk!")"));
    }
    {
        const FailingFileCall failure(FileCall::Write, 2); // The first is the file of the new app's device.
        EXPECT_TRUE(ReplyIs(Upload(kOther, Document(kOther)), -5, R"("Failed to save file to disk!")"));
    }
    // The app keeps running without its file, but reading and deleting it both need the file on
    // disk, so both requests fail and the app stays.
    std::remove(kPath.c_str());
    EXPECT_TRUE(ReplyIs(tool.Call(kEditor, "GetFileData", Request(kUuid)), -4, R"("Failed to read app from disk!")"));
    EXPECT_EQ(tool.Call(kEditor, "Delete", Request(kUuid)).code, -4);
    // Neither the failed creation nor the failed deletion changed the number of apps.
    EXPECT_EQ(Apps(), 1U);
}

TEST_F(RemoteEditing, AnAppRunsUnderTheUuidOfTheRequestThatMadeIt)
{
    ASSERT_EQ(Upload(kUuid, Document(kUuid, R"("name":"Plant","description":"","display":{"list":[1]})")).code, 1);
    const std::string original = ReadFile(kPath);
    const std::string copyPath = "Logics/apps/" + kOther + ".wlogic";

    // A tool copies an app by sending what it read of it under a new uuid.
    const Json copy = jansson_parse(original);
    // The document still names `kUuid`; the uuid of the request has to win, in the stored file
    // too.
    ASSERT_EQ(jansson_object_set(JSON_getObject(copy, "file"), "name", "Copy"), 0);
    EXPECT_TRUE(ReplyIs(Upload(kOther, DumpJson(copy)), 1, R"("App created on disk")"));
    EXPECT_STREQ(JSON_getString(jansson_parse(ReadFile(copyPath)), "file/uuid", ""), kOther.c_str());
    Rotate();
    EXPECT_NE(Displays_GetDisplay(g_Displays, kOther), nullptr);
    constexpr const char* kListed = R"({"uuid":"%s","name":"%s","description":"","hash":{"s":false}})";
    EXPECT_TRUE(ReplyIs(tool.Call(kEditor, "GetOverviewData"), 0,
                        Format(R"({"apps":[%s,%s]})", Format(kListed, kUuid.c_str(), "Plant").c_str(),
                               Format(kListed, kOther.c_str(), "Copy").c_str())));

    // Later versions that name another uuid, or none, change the copy alone.
    for (const std::string& named : {kUuid, std::string("none")}) {
        SCOPED_TRACE(named);
        EXPECT_TRUE(ReplyIs(Upload(kOther, Document(named)), 0, R"("App saved to disk")"));
        EXPECT_TRUE(ReplyIs(tool.Call(kEditor, "Commit", Request(kOther)), 0, R"("OK")"));
        // A version that ran under the uuid it names would clash with the original or add a third
        // app.
        EXPECT_EQ(Apps(), 2U);
        EXPECT_EQ(Devices(), 2U);
        // What a tool reads back names the copy, so that it does not act on the original by it.
        const ComReply read = tool.Call(kEditor, "GetFileData", Request(kOther));
        EXPECT_EQ(read.code, 0);
        EXPECT_STREQ(JSON_getString(read.data, "file/uuid", ""), kOther.c_str()) << DumpJson(read.data);
    }

    // Switching the service off and on loads the apps anew from their files.
    SetEnabled(kLogicsAppID, false);
    SetEnabled(kLogicsAppID, true);
    EXPECT_EQ(Apps(), 2U);
    EXPECT_TRUE(ReplyIs(tool.Call(kEditor, "Delete", Request(kOther)), 0, R"("OK")"));
    EXPECT_EQ(Apps(), 1U);
    EXPECT_EQ(Devices(), 1U);
    EXPECT_FALSE(PathExists(copyPath));
    // Byte for byte: nothing done to the copy reached the original.
    EXPECT_EQ(ReadFile(kPath), original);
    EXPECT_TRUE(ReplyIs(tool.Call(kEditor, "GetFileData", Request(kUuid)), 0, original));
    Rotate();
    EXPECT_NE(Displays_GetDisplay(g_Displays, kUuid), nullptr);
}

TEST_F(RemoteEditing, RequestsUnderOneUuidMakeOneAppWhateverItsDocumentNames)
{
    const std::string zero = "00000000-0000-0000-0000-000000000000";
    const struct {
        std::string id;
        const char* named; ///< The document's "file/uuid", or none.
    } cases[] = {{zero, nullptr},
                 {zero, R"("uuid":"none",)"},
                 {zero, R"("uuid":"00000000-0000-0000-0000-000000000000",)"},
                 {kOther, nullptr},
                 {kOther, R"("uuid":"a9900000-0000-4000-8000-00000000000a",)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + (c.named ? c.named : " and no uuid"));
        const std::string path = "Logics/apps/" + c.id + ".wlogic";
        const std::string document =
            Format(R"({"version":4,"hash":{"s":false},"file":{%s"name":"Plant","description":"","block":[]}})",
                   c.named ? c.named : "");
        EXPECT_TRUE(ReplyIs(Upload(c.id, document), 1, R"("App created on disk")"));
        // A repeated upload must find the app that the first one made, hence 0 and no longer 1. A
        // lookup by the document's uuid would miss it and try to make a second.
        for (int again = 0; again < 2; ++again)
            EXPECT_TRUE(ReplyIs(Upload(c.id, document), 0, R"("App saved to disk")"));
        EXPECT_EQ(Apps(), 1U);

        // It answers under that uuid, and starts under it again.
        SetEnabled(kLogicsAppID, false);
        SetEnabled(kLogicsAppID, true);
        EXPECT_EQ(Apps(), 1U);
        EXPECT_STREQ(JSON_getString(jansson_parse(ReadFile(path)), "file/uuid", ""), c.id.c_str());
        // The version that waited since the uploads has survived the restart, so there is
        // something to commit.
        EXPECT_TRUE(ReplyIs(tool.Call(kEditor, "Commit", Request(c.id)), 0, R"("OK")"));
        const ComReply read = tool.Call(kEditor, "GetFileData", Request(c.id));
        EXPECT_EQ(read.code, 0);
        EXPECT_STREQ(JSON_getString(read.data, "file/uuid", ""), c.id.c_str()) << DumpJson(read.data);
        EXPECT_TRUE(ReplyIs(tool.Call(kEditor, "Delete", Request(c.id)), 0, R"("OK")"));
        // Leaves nothing behind, as the next case may use the same uuid and expects code 1 again.
        EXPECT_EQ(Apps() + Devices(), 0U);
    }
}

TEST_F(RemoteEditing, TheOverviewListsOnlyCompleteApps)
{
    g_OrvaCore.settings = jansson_object({{"id", "the id"}, {"name", "QOX01"}});
    EXPECT_TRUE(
        ReplyIs(tool.Call(kEditor, "Discover"), 0, R"({"uuid":"the id","version":4,"name":"QOX01","area":""})"));

    // The path is made from the parsed uuid, whatever follows it in the request.
    ASSERT_EQ(Upload(kOther + "/../../../escaped", Document(kOther, R"("name":"No description")")).code, 1);
    EXPECT_TRUE(PathExists("Logics/apps/" + kOther + ".wlogic"));
    EXPECT_FALSE(PathExists("escaped.wlogic.save"));
    ASSERT_EQ(Upload(kUuid, Document(kUuid)).code, 1);
    // Upper case names the same app, hence 0. This version is never committed, yet the list below
    // shows its name, "Next"; the app without a description is left out.
    ASSERT_EQ(
        Upload("A9900000-0000-4000-8000-00000000000A", Document(kUuid, R"("name":"Next","description":"d")")).code, 0);
    EXPECT_TRUE(
        ReplyIs(tool.Call(kEditor, "GetOverviewData"), 0,
                R"({"apps":[{"uuid":")" + kUuid + R"(","name":"Next","description":"d","hash":{"s":false}}]})"));
}

TEST_F(RemoteEditing, TheModelCreatesReadsAndDeletesApps)
{
    const std::string id = '"' + kUuid + '"';
    const std::string document = Document(kUuid + "/../../../escaped");
    // No uuid can be parsed from this one, so it is refused; in `document` one can, and the rest
    // after it does not reach the path.
    EXPECT_EQ(OnModel("create", "data", Document("../escaped")).code, -5);
    EXPECT_TRUE(ReplyIs(OnModel("create", "data", document), 0,
                        R"({"id":)" + id + R"(,"type":"process","model":"Logics","name":"Plant","points":[]})"));
    EXPECT_TRUE(PathExists(kPath));
    EXPECT_EQ(OnModel("create", "data", Document(kUuid)).code, -5);

    ASSERT_EQ(Upload(kUuid, Document(kUuid, R"("name":"Waiting")")).code, 0);
    // The model gives the version that runs, not the one that waits.
    EXPECT_TRUE(ReplyIs(OnModel("get", "id", id), 0, document));

    // Without the service the model answers -2 and the devices are gone, while the app's file
    // stays for the next start.
    SetEnabled(kLogicsAppID, false);
    EXPECT_EQ(OnModel("get", "id", id).code, -2);
    EXPECT_EQ(Devices(), 0U);
    SetEnabled(kLogicsAppID, true);

    EXPECT_TRUE(ReplyIs(OnModel("delete", "id", id), 0, "{}"));
    EXPECT_EQ(OnModel("delete", "id", id).code, -5);
    EXPECT_EQ(Apps() + Devices(), 0U);
}

TEST_F(RemoteEditing, ADisplayIsListedForAsLongAsItsVersionRuns)
{
    ASSERT_EQ(Upload(kUuid, Document(kUuid, kWithDisplay)).code, 1);
    Rotate();
    // The document gives only the list; the other members are added to it. The raw string needs
    // its own delimiter, because `)"` occurs in the text after the network's id and would end it.
    EXPECT_TRUE(JsonIs(Displays_GetDisplay(g_Displays, kUuid),
                       Format(R"*({"list":[1],"uuid":"%s","device":"QOX01","path":"Plant","network":"UUID(%s)",
                                   "editable":false})*",
                              kUuid.c_str(), kNetworkID)));

    const std::pair<const char*, bool> versions[] = {
        {R"("display":{"list":[]})", false}, {R"("display":{"list":{"a":1}})", false}, {kWithDisplay, true}};
    // An empty list and a list that is no array give no display. The third version brings it back,
    // which shows that the removal does not last.
    for (const auto& [file, listed] : versions) {
        ASSERT_EQ(Upload(kUuid, Document(kUuid, file)).code, 0);
        ASSERT_EQ(tool.Call(kEditor, "Commit", Request(kUuid)).code, 0);
        Rotate();
        EXPECT_EQ(Displays_GetDisplay(g_Displays, kUuid) != nullptr, listed) << file;
    }
    SetEnabled(kLogicsAppID, false);
    // No Rotate here: switching off removes the display at once.
    EXPECT_EQ(g_Displays.displays.m_Count, 0U);
}

TEST_F(RemoteEditing, ASecondAppUnderOneUuidIsRefusedAndLeavesTheFirstItsDeviceAndDisplay)
{
    ASSERT_EQ(Upload(kUuid, Document(kUuid, kWithDisplay)).code, 1);
    Rotate();
    // The file at `kPath` is loaded a second time, so both the uuid and the path are those of the
    // running app.
    const std::string console =
        ConsoleOf([] { EXPECT_EQ(Logics_LoadApplication(*g_LogicsQmod->engine, {.path = kPath}), -1); });
    EXPECT_TRUE(Contains(console, "is left out: " + kUuid + " runs already")) << console;

    // Gives a display change that the refused app may have caused time to show before the checks.
    Rotate();
    EXPECT_EQ(Apps(), 1U);
    EXPECT_EQ(Devices(), 1U);
    EXPECT_NE(Displays_GetDisplay(g_Displays, kUuid), nullptr);
}

} // namespace
