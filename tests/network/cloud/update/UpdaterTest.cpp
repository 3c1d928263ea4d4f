#include "Libs/Format.h"
#include "core/apps/Args.h"
#include "network/cloud/update/UpdaterQmod.h"
#include "support/Disk.h"
#include "support/ServiceTest.h"
#include "support/network/TestAuthority.h"
#include "support/network/TestServers.h"

#include <optional>
#include <unistd.h>

namespace {

using Reply = HTTPTestReply;
using State = Updater::State;

constexpr const char* kAppID = "80e122a8-9a80-419f-925b-37e23ce5cf04";
const std::string kFolder = "/devices/a3d1e733-06cb-4741-8570-15393e262402/hw0/stable/";

class Update : public ServiceTest {
protected:
    Update()
    {
        authority.InstallAsSystemBundle();
        WriteFile("OrvaController", "old");
        tmp.emplace("/tmp");
        EXPECT_EQ(UpdaterQmod_Initialize(), 0);
        Rotate();
    }

    ~Update() override { UpdaterQmod_Dispose(); }

    void List(std::initializer_list<const char*> names)
    {
        Json list = jansson_array();
        for (const char* name : names)
            Json_Append(list, jansson_object({{"name", name}}));
        server.replies[kFolder + "?json=true"] = Reply::Ok(DumpJson(jansson_object({{"list", list}})));
    }

    void Publish(const std::string& build)
    {
        server.replies[kFolder + build + ".bin"] = Reply::Ok("abc");
        server.replies[kFolder + build + ".bin.hash"] = Reply::Ok("900150983cd24fb0d6963f7d28e17f72");
    }

    void Configure(const char* settings) { ASSERT_EQ(App_SetConfig(*g_UpdaterQmod->app, ParseJson(settings)), 0); }

    static bool Reaches(State state)
    {
        return RunUntil([=] { return g_UpdaterQmod->updater->state == state; }, 30'000);
    }

    /// Leaves a checked download in /tmp.
    void DownloadNewBuild()
    {
        List({"132270.bin"});
        Publish("132270");
        ASSERT_TRUE(Reaches(State::Validated));
    }

    TestAuthority authority;
    const TestCertificate certificate = authority.Issue("localhost");
    HTTPTestServer server{443, &certificate};
    std::optional<SmallDisk> tmp;
};

TEST_F(Update, CompletesItsSettings)
{
    Configure(R"({"channel": "beta", "interval": null})");
    EXPECT_TRUE(JsonIs(g_UpdaterQmod->updater->settings, R"({"version": 1, "url": "https://localhost/devices",
                                                            "channel": "beta", "release": 0, "interval": 600})"));
    EXPECT_TRUE(ReplyIs(tool.Call(AppChannels(kAppID), "Discover"), 0, R"({"version": 1})"));
}

TEST_F(Update, InstallsTheNewestBuildAndAsksForAReboot)
{
    List({"99.bin", "132271.bin.hash", "132270.bin", "132999.txt", "x132998.bin", "-1.bin", "99999999999.bin"});
    Publish("132271");
    ASSERT_TRUE(Reaches(State::Rebooting));

    EXPECT_EQ(ReadFile("OrvaController"), "abc");
    EXPECT_EQ(access("OrvaController", X_OK), 0);
    EXPECT_EQ(CountEntries("/tmp"), 0U);
    EXPECT_EQ(g_OrvaCore.rebootReason, OrvaCoreRebootReason::SoftwareUpdate);
    EXPECT_EQ(g_OrvaCore.rebootDeadline, g_TestClock.monotonic + 5000);
}

TEST_F(Update, InstallsAPinnedOlderBuildIntoTheNamedFile)
{
    ASSERT_EQ(Args_Add("filename", "/tmp/program"), 0);
    Configure(R"({"release": 132269})");
    RunFor(10'000, 100);
    EXPECT_TRUE(server.requests.empty());

    Publish("132100");
    Configure(R"({"release": 132100})");
    ASSERT_TRUE(Reaches(State::Rebooting));
    EXPECT_EQ(ReadFile("/tmp/program") + ReadFile("OrvaController"), "abcold");
    EXPECT_EQ(access("/tmp/program", X_OK), 0);
}

TEST_F(Update, DoesNotInstallAReleaseWhosePinCouldNotBeSaved)
{
    Configure(R"({"release": 132269})");
    Publish("132100");
    {
        const FailingFileCall failure(FileCall::Sync);
        EXPECT_TRUE(ReplyIs(tool.Call(AppChannels(kAppID), "write_config", R"({"config": {"release": 132100}})"), -4));
    }
    RunFor(10'000, 100);
    EXPECT_TRUE(server.requests.empty());
}

TEST_F(Update, TriesAPinnedBuildThatFailedAgainAfterTheIntervalOrANewStart)
{
    const std::string build = kFolder + "132100.bin";
    const auto downloads = [&] { return std::ranges::count(server.requests, build, &HTTPTestRequest::target); };
    const struct {
        const char* fault;
        Reply file, hash;
    } cases[] = {
        {"a wrong hash", Reply::Ok("abc"), Reply::Ok(std::string(32, '0'))},
        {"a missing file", Reply::With(404), Reply::Ok("900150983cd24fb0d6963f7d28e17f72")},
    };
    Configure(R"({"release": 132100, "interval": 60})");
    for (const auto& c : cases) {
        server.replies[build] = c.file;
        server.replies[build + ".hash"] = c.hash;
        server.requests.clear();
        SetEnabled(kAppID, false);
        SetEnabled(kAppID, true);
        ASSERT_TRUE(Reaches(State::Failed)) << c.fault;
        EXPECT_EQ(downloads(), 1) << c.fault;
        RunFor(55'000, 500);
        EXPECT_EQ(downloads(), 1) << c.fault;
        EXPECT_FALSE(PathExists("/tmp/update.bin")) << c.fault;
        EXPECT_EQ(ReadFile("OrvaController"), "old") << c.fault;
        EXPECT_TRUE(RunUntil([&] { return downloads() == 2; }, 10'000)) << c.fault;
    }
}

TEST_F(Update, ListsAgainOnlyAfterTheIntervalWhateverTheListGaveAndAtOnceOnANewStart)
{
    // A fleet would otherwise ask every two seconds for as long as the folder is missing or empty.
    const struct {
        const char* answer;
        Reply list;
    } cases[] = {
        {"a refusal", Reply::With(403)},
        {"a page that is no list", Reply::Ok("<html>")},
        {"an empty list", Reply::Ok(R"({"list": []})")},
        {"no newer build", Reply::Ok(R"({"list": [{"name": "132269.bin"}]})")},
    };
    for (const auto& c : cases) {
        server.replies[kFolder + "?json=true"] = c.list;
        server.requests.clear();
        SetEnabled(kAppID, false);
        SetEnabled(kAppID, true);
        ASSERT_TRUE(RunUntil([&] { return server.requests.size() == 1; }, 5000)) << c.answer;
        RunFor(595'000, 500);
        EXPECT_EQ(server.requests.size(), 1U) << c.answer;
        EXPECT_TRUE(RunUntil([&] { return server.requests.size() == 2; }, 10'000)) << c.answer;
    }
}

TEST_F(Update, FetchesNothingInTheClear)
{
    HTTPTestServer plain(80);
    for (const char* settings : {R"({"url": "http://localhost"})", R"({"url": "http://localhost", "release": 5})"}) {
        Configure(settings);
        EXPECT_TRUE(Reaches(State::Failed) && Reaches(State::Idle));
    }
    EXPECT_EQ(Updater_ValidateVersion(*g_UpdaterQmod->updater, 5), -2);
    RunFor(100);
    EXPECT_TRUE(plain.connections.empty());
}

TEST_F(Update, KeepsTheOldProgramWhicheverStepOfTheReplacementFails)
{
    const SmallDisk flash("flash");
    ASSERT_EQ(Args_Add("filename", "flash/program"), 0);
    const struct {
        const char* step;
        std::optional<FileCall> failing;
        int n;
    } cases[] = {
        // The first of each kind is the try to move the download, which cannot cross into another file system.
        {"the copy is not made executable", FileCall::Chmod, 2},
        {"the copy does not take the program's name", FileCall::Move, 2},
        {"the disk fills up", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        WriteFile("flash/program", "old");
        SetEnabled(kAppID, false);
        SetEnabled(kAppID, true);
        DownloadNewBuild();
        if (!c.failing)
            flash.Fill();
        {
            std::optional<FailingFileCall> failure;
            if (c.failing)
                failure.emplace(*c.failing, c.n);
            ASSERT_TRUE(Reaches(State::Failed)) << c.step;
            EXPECT_TRUE(!failure || failure->Happened()) << c.step;
        }

        EXPECT_EQ(ReadFile("flash/program"), "old") << c.step;
        EXPECT_EQ(CountEntries("flash"), c.failing ? 1U : 2U) << c.step; // With the filler on a full disk.
        EXPECT_FALSE(PathExists("/tmp/update.bin")) << c.step;
        EXPECT_EQ(g_OrvaCore.rebootDeadline, 0U) << c.step;
    }
}

TEST_F(Update, CanBeDisabledInTheMiddleOfADownload)
{
    List({"132270.bin"});
    server.replies[kFolder + "132270.bin"] = Reply::CutShort("abcdef");
    server.replies[kFolder + "132270.bin"].close = false;
    ASSERT_TRUE(RunUntil([] { return CountEntries("/tmp") == 1; }));

    SetEnabled(kAppID, false);
    EXPECT_EQ(CountEntries("/tmp"), 0U);
    RunFor(40'000, 500);
    SetEnabled(kAppID, true);
    DownloadNewBuild();
}

} // namespace
