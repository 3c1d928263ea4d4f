/*
 * Drives the app registry and the module built on it in whole rotations, and checks what they
 * call, store and reply. The fixture's callbacks add a word to `calls`, and those for start and
 * stop return `result`, so a test steers success or failure by one field and reads the order of
 * calls from one string. Nothing starts on registration: a test has to rotate before the app runs.
 */
#include "core/apps/Qmod.h"
#include "support/Disk.h"
#include "support/ServiceTest.h"

namespace {

constexpr const char* kPump = "11111111-2222-4333-8444-555555555555";
constexpr const char* kPumpRequest = R"({"id": "11111111-2222-4333-8444-555555555555"})";
const std::string kPath = std::string("apps/") + kPump + "/config.json";

/// A service that notes what the framework asks of it.
struct AppFramework : ServiceTest {
    std::string calls;
    // Returned by `Start` and `Stop`: 0 is success, and -1 makes the framework ask again on the
    // next rotation.
    int result = 0;
    Owned<Qmod> module;

    static int Start(AppFramework& test)
    {
        // Noted before the result is returned, so a failed attempt counts too.
        test.calls += "start ";
        return test.result;
    }
    static int Stop(AppFramework& test)
    {
        test.calls += "stop ";
        return test.result;
    }
    static void Work(AppFramework& test, MonotonicMs) { test.calls += "work "; }

    /// Fills in a speed, and refuses one that is no number.
    static Json Configure(Json settings)
    {
        // An empty object comes back as {"speed": 1}, while a text such as "x" yields null, which
        // refuses the settings.
        if (!jansson_object_get(settings, "speed"))
            Json_Set(settings, "speed", 1);
        return jansson_is_number(jansson_object_get(settings, "speed")) ? settings : nullptr;
    }

    static int OnMessage(ComMessage&, jansson_t* request, Json& data)
    {
        data = Json::Share(request);
        // No case here expects 7 of the framework itself, so this code proves that the answer came
        // from the app.
        return 7;
    }

    int Register()
    {
        return Qmod_Initialize(
            module, {kPump, "Pump", "42"},
            {Bind<Start>(*this), Bind<Configure>(), Bind<OnMessage>(), Bind<Work>(*this), Bind<Stop>(*this)});
    }

    std::string CallsOf(int rotations)
    {
        calls.clear();
        Rotate(rotations);
        return calls;
    }

    static Json Saved() { return ParseJson(ReadFile(kPath)); }
};

TEST_F(AppFramework, RetriesAStartAndAStopThatFail)
{
    ASSERT_EQ(Register(), 0);
    result = -1;
    EXPECT_EQ(CallsOf(2), "start start ");
    result = 0;
    // The first rotation starts the app and already lets it work; the second only works.
    EXPECT_EQ(CallsOf(2), "start work work ");

    ASSERT_EQ(App_Disable(module->app), 0);
    result = -1;
    EXPECT_EQ(CallsOf(2), "stop stop ");
    result = 0;
    EXPECT_EQ(CallsOf(2), "stop ");

    SetEnabled(kPump, true);
    calls.clear();
    Apps_DisposeGlobal();
    EXPECT_EQ(calls, "stop ");
}

TEST_F(AppFramework, AServiceHasOneAppHoweverOftenItIsInitialised)
{
    ASSERT_EQ(Register(), 0);
    Rotate();
    EXPECT_EQ(Register(), 1);
    EXPECT_EQ(CallsOf(1), "work ");

    // `CallsOf` clears the calls after this reset, so the empty text shows only that nothing runs
    // any more.
    module.reset();
    EXPECT_EQ(CallsOf(1), "");
    EXPECT_EQ(Register(), 0);
    EXPECT_EQ(CallsOf(1), "start work ");
    EXPECT_TRUE(
        ReplyIs(tool.Call(kServices, "list"), 0,
                R"([{"id": "11111111-2222-4333-8444-555555555555", "name": "Pump", "icon": "42", "enabled": true}])"));
}

TEST_F(AppFramework, AnAppThatAnotherRegistersStartsInTheSameRun)
{
    Weak<App> first;
    ASSERT_EQ(Apps_Register("99999999-2222-4333-8444-555555555555", "First", "", true, &first), 0);
    // Registers the pump from inside the first app's start, while the run is still going through
    // the apps.
    auto start = [this] { return Register(); };
    first->callbacks.start = Bind(start);
    EXPECT_EQ(CallsOf(1), "start work ");
    EXPECT_EQ(Apps_Register("../nonsense", "Third", "", true, nullptr), -1);
}

TEST_F(AppFramework, AnIdNamesTheFolderOnlyByItsUuid)
{
    // The part behind the uuid would climb out of the folder; the counts prove that it made no
    // second entry here or in `apps`.
    ASSERT_EQ(Apps_Register(std::string(kPump) + "/../../elsewhere", "Pump", "", true, nullptr), 0);
    EXPECT_TRUE(File_Exist(kPath));
    EXPECT_EQ(CountEntries("."), 1u);
    EXPECT_EQ(CountEntries("apps"), 1u);
}

TEST_F(AppFramework, RepairsASettingsFileWithoutLosingAnything)
{
    const char* defaults = R"({"version": 1, "enabled": true, "app": {}})";
    // A missing version is accepted as it is, and an `enabled` that is no boolean becomes true
    // while `app` survives. Another version, a text cut short or an array gives way to the
    // defaults, with the old bytes kept in `.bad`. The cases without a `.bad` come first, so none
    // can meet one left by an earlier case.
    const struct {
        const char *before, *after;
        bool keptAside;
    } cases[] = {
        {R"({"enabled": false, "app": {"a": 1}})", R"({"enabled": false, "app": {"a": 1}})", false},
        {R"({"version": 1, "enabled": 0, "app": {"a": 1}})", R"({"version": 1, "enabled": true, "app": {"a": 1}})",
         false},
        {"{}", defaults, false},
        {R"({"version": 2, "enabled": false})", defaults, true},
        {R"({"version": 1, "ena)", defaults, true},
        {"[]", defaults, true},
    };
    for (const auto& c : cases) {
        WriteFile(kPath, c.before);
        ASSERT_EQ(Register(), 0);
        EXPECT_TRUE(JsonIs(Saved(), c.after)) << c.before;
        EXPECT_EQ(module->app->enabled, JSON_getBool(Saved(), "enabled", false));
        EXPECT_EQ(ReadFile(kPath + ".bad"), c.keptAside ? c.before : "");
        // Otherwise the next `Register` would return 1 and leave the new file unread.
        Apps_Unregister(*module->app);
    }
}

TEST_F(AppFramework, ToolsReadAndWriteSettings)
{
    ASSERT_EQ(Register(), 0);
    Rotate();
    const Channels pump = AppChannels(kPump);
    EXPECT_TRUE(ReplyIs(tool.Call(pump, "read_config"), 0,
                        R"({"id": "11111111-2222-4333-8444-555555555555", "config": {"speed": 1}})"));

    // The first case must stay first: it stores speed 3, and the later ones have to leave that
    // file alone. -4 covers both settings equal to the present ones and settings that `Configure`
    // refuses; -3 is for a config that is no object.
    const struct {
        const char* request;
        int code;
    } cases[] = {
        {R"({"config": {"speed": 3}})", 0},
        {R"({"config": {"speed": 3}})", -4}, // unchanged
        {R"({"config": {"speed": "x"}})", -4},
        {R"({"config": 3})", -3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tool.Call(pump, "write_config", c.request).code, c.code) << c.request;
        EXPECT_TRUE(JsonIs(Saved(), R"({"version": 1, "enabled": true, "app": {"speed": 3}})"));
    }

    const std::string big = R"({"text": ")" + std::string(5'000, 'x') + R"("})";
    EXPECT_TRUE(ReplyIs(tool.Call(pump, "echo", big), 7, big));
}

TEST_F(AppFramework, TheRegistryRefusesWhatItDoesNotKnow)
{
    EXPECT_TRUE(ReplyIs(tool.Call(kServices, "Discover"), 0, "{}"));
    EXPECT_TRUE(ReplyIs(tool.Call(kServices, "enable"), -1));
    EXPECT_TRUE(ReplyIs(tool.Call(kServices, "disable", kPumpRequest), -2));
    EXPECT_FALSE(tool.Call(kServices, "other").answered);
}

TEST_F(AppFramework, ARetryAfterAFailedSaveSaves)
{
    ASSERT_EQ(Register(), 0);
    Rotate();
    const struct {
        Channels channels;
        const char *method, *request;
        int failure;
    } cases[] = {
        {AppChannels(kPump), "write_config", R"({"config": {"speed": 3}})", -4},
        {kServices, "disable", kPumpRequest, -3},
    };
    for (const auto& c : cases) {
        {
            // Lasts to the end of this block, so the second try meets a working disk. That try
            // must give 0: had the failed save left speed 3 in memory, the same request would
            // count as unchanged and return -4.
            const FailingFileCall failure(FileCall::Sync);
            EXPECT_TRUE(ReplyIs(tool.Call(c.channels, c.method, c.request), c.failure));
        }
        EXPECT_TRUE(module->app->started);
        EXPECT_EQ(tool.Call(c.channels, c.method, c.request).code, 0);
    }
    EXPECT_TRUE(JsonIs(Saved(), R"({"version": 1, "enabled": false, "app": {"speed": 3}})"));
}

} // namespace
