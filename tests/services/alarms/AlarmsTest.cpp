/*
 * Drives the running alarm service from three sides, by changing an alarm's condition directly, by
 * calls over the cloud and by requests over the relay, and checks replies, broadcasts and files.
 * SetUp writes two alarm files and starts the service anew, so both alarms come from disk.
 * AlarmStories adds a scripted auth service and plays tables of steps, in which each row builds on
 * the state that the rows before it have left.
 */
#include "services/alarms/AlarmsTest.h"

#include "Libs/Folder.h"
#include "Libs/Format.h"
#include "network/cloud/AuthClient.h"
#include "support/ScriptedService.h"

namespace {

constexpr Channels kAlarms{ComValue::String("Alarms"), ComValue::UI8(0)};
constexpr const char* kFrost = "f0000000-0000-4000-8000-000000000001";
constexpr const char* kFilter = "f0000000-0000-4000-8000-000000000002";
// Holds what a JSON writer has to escape (quotes, backslash, tab, a control character, slash)
// beside a letter outside ASCII that passes unchanged.
constexpr const char* kAwkward = "\"Frys\"\\\t\x01 ö/";
constexpr const char* kAwkwardInJson = R"(\"Frys\"\\\t\u0001 ö\/)";

class Alarms : public AlarmsTest {
protected:
    static std::string FileOf(const char* id) { return Format("alarms/%s.json", id); }

    /// Starts the service anew, and finds its two alarms.
    void Restart()
    {
        // Everything held in memory goes, so what is found afterwards was read from the files. The
        // alarms are new objects, and pointers taken before this call must not be used again.
        wAlarms_DisposeGlobal();
        ASSERT_EQ(wAlarms_InitializeGlobal(), 0);
        ASSERT_TRUE(relay.AwaitPort(97));
        frost = wAlarms_GetAlarm(*g_Alarms, kFrost);
        filter = wAlarms_GetAlarm(*g_Alarms, kFilter);
        ASSERT_TRUE(frost && filter);
    }

    void SetUp() override
    {
        WriteFile(FileOf(kFrost), R"({"version":1,"title":"Frost","description":"Kallt","path":"Hall"})");
        WriteFile(FileOf(kFilter), R"({"version":1,"title":"Filter"})");
        // The base class has already started the service, before these files existed, so it has to
        // start once more to load them.
        Restart();
    }

    std::string Relay(const char* method, const std::string& payload, QuorlPacketKind kind = QuorlPacketKind::Request)
    {
        return relay.Request(97, method, payload, kind).value_or("none");
    }

    static std::string Naming(const char* id) { return Format(R"({"version":1,"uuid":"%s"})", id); }

    static std::string Titles(const jansson_t* answer)
    {
        // The set makes the result independent of the order in which the service lists its alarms.
        std::set<std::string> sorted;
        for (const jansson_t* alarm : JsonElements(jansson_object_get(answer, "list")))
            sorted.insert(jansson_readString(alarm, "title"));
        std::string titles;
        for (const std::string& title : sorted)
            titles += title;
        return titles;
    }

    wAlarm* frost = nullptr;
    wAlarm* filter = nullptr;
};

/// With the auth service, which hears the notifications.
class AlarmStories : public Alarms {
protected:
    // One action with all it may cause: `updates` holds the function names broadcast, parted by
    // spaces, and `events` the indexes into wAlarm_Event_String run together, so "30" is event 3
    // and then event 0. An empty string demands silence.
    struct Step {
        std::string action;
        int result;
        const char* updates;
        const char* events; ///< Their numbers.
    };

    AlarmStories()
    {
        EXPECT_EQ(Folder_Create("certs"), 0);
        // The auth service's public key is saved before the client starts, and the folder has to
        // exist before the key can be saved.
        EXPECT_EQ(ComPublicKey_Save(*auth.peer.device->publicKey), 0);
        EXPECT_EQ(Auth_Client_InitializeGlobal(), 0);
        RunFor(2'000);
    }

    // Runs before the base destructor, so the auth client ends while the alarm service and the
    // scripted auth service still exist.
    ~AlarmStories() override { Auth_Client_DisposeGlobal(); }

    // An action is a change of the condition, the name of a cloud method applied to Frost, or, if
    // it starts with a digit, a number of seconds to let pass.
    int Do(const std::string& action)
    {
        if (action == "on" || action == "off")
            return wAlarm_SetState(*frost, action == "on");
        if (!std::isdigit(action[0]))
            return tool.Call(kAlarms, action, Naming(kFrost)).code;
        RunFor(std::stoul(action) * 1000, 40); // An "Update" lives for 100 ms.
        return 0;
    }

    void Play(std::initializer_list<Step> steps)
    {
        for (const Step& step : steps) {
            SCOPED_TRACE(testing::Message() << "step " << &step - steps.begin() + 1 << ": " << step.action);
            // Both records are emptied first, so a step answers for its own messages and a late
            // one from the step before would show up as an error.
            tool.heard.clear();
            auth.heard.clear();
            EXPECT_EQ(Do(step.action), step.result);
            Rotate(20);
            EXPECT_EQ(Updates(), step.updates);
            EXPECT_EQ(Events(), step.events);
        }
    }

    std::string Updates() const
    {
        std::string functions;
        for (const HeardMessage& update : tool.HeardOf("Update")) {
            const Json body = update.JSON();
            EXPECT_STREQ(jansson_readString(body, "uuid"), kFrost);
            functions += (functions.empty() ? "" : " ") + std::string(jansson_readString(body, "function"));
        }
        return functions;
    }

    std::string Events() const
    {
        std::string numbers;
        for (const HeardMessage& message : auth.heard) {
            for (size_t event = 0; event < wAlarm_Event_String.size(); ++event) {
                if (Contains(AsText(message.body), Format("Hus \"A\"/QOX01: Frost %s", wAlarm_Event_String[event])))
                    numbers += std::to_string(event);
            }
        }
        return numbers;
    }

    ScriptedService auth{"53455256-0000-0000-0000-ff2a05746b16", "d1a199ae-22d0-47fa-bcff-130f29a76cd4", "Auth"};
};

TEST_F(AlarmStories, GoesIdleWhenSignedAndReturnedInEitherOrder)
{
    // An idle alarm cannot be signed. When the condition comes back before anyone has signed, the
    // state changes but no second event is raised, and the counter stays at 1.
    Play({{"Sign", 2, "", ""},
          {"Unsign", 1, "", ""},
          {"on", 0, "STATE ALARMING", "1"},
          {"on", 1, "", ""},
          {"off", 0, "RETURNED", "2"},
          {"on", 0, "STATE", ""},
          {"off", 0, "RETURNED", ""}});
    EXPECT_EQ(frost->counter, 1U);
    Play({{"Sign", 0, "SIGNED IDLE", "30"},
          {"on", 0, "STATE ALARMING", "1"},
          {"Sign", 0, "SIGNED", "3"},
          {"Unsign", 0, "UNSIGNED", "4"},
          {"Sign", 0, "SIGNED", "3"},
          {"off", 0, "IDLE", "0"}});
    EXPECT_FALSE(frost->active || frost->isSigned || frost->counter);
}

TEST_F(AlarmStories, WaitsOutItsDelayAndOnlyRemembersItsConditionWhileBlocked)
{
    frost->delayS = 30;
    // An "off" within the delay cancels it silently; the second "on" fires between 28 and 31 s.
    // While blocked, "on" returns 2 and sends nothing, yet Unblock starts the delay for it.
    // Blocking again during that delay, with no new "on", lets the next Unblock end in IDLE, and
    // 40 s more bring no alarm.
    Play({{"on", 0, "STATE ALARMING_DELAYED", ""},
          {"10", 0, "", ""},
          {"off", 0, "", ""},
          {"40", 0, "", ""},
          {"on", 0, "STATE ALARMING_DELAYED", ""},
          {"28", 0, "", ""},
          {"3", 0, "ALARMING", "1"},
          {"Block", 0, "BLOCKED IDLE", "50"},
          {"Block", 1, "", ""},
          {"on", 2, "", ""},
          {"40", 0, "", ""},
          {"Unblock", 0, "UNBLOCKED ALARMING_DELAYED", "6"},
          {"Block", 0, "BLOCKED", "5"},
          {"Unblock", 0, "UNBLOCKED IDLE", "60"},
          {"40", 0, "", ""}});

    frost->delayS = UINT32_MAX; // Its deadline must not wrap round into the past.
    Play({{"on", 0, "STATE ALARMING_DELAYED", ""}, {"5", 0, "", ""}});
}

TEST_F(Alarms, KeepsItsStateAndAwkwardTextsInItsFile)
{
    // The title is changed in memory alone; the state changes below write the whole file and take
    // it along. The condition comes twice, but the alarm never goes idle in between, so the
    // counter is saved as 1.
    ASSERT_EQ(wString_Set(frost->title, kAwkward), 0);
    for (const bool condition : {true, false, true})
        wAlarm_SetState(*frost, condition);
    wAlarm_SetSigned(*frost, true);
    EXPECT_EQ(ReadFile(FileOf(kFrost)),
              Format("{\r\n\t\"version\":1,\r\n\t\"priority\":0,\r\n\t\"path\":\"Hall\",\r\n\t\"title\":\"%s\",\r\n\t"
                     "\"description\":\"Kallt\",\r\n\t\"delay\":0,\r\n\t\"active\":true,\r\n\t\"state\":true,\r\n\t"
                     "\"signed\":true,\r\n\t\"blocked\":false,\r\n\t\"counter\":1\r\n}",
                     kAwkwardInJson));

    Restart();
    const std::string listed = Format(R"({"uuid":"%s","path":"Hall","title":"%s","description":"Kallt",)"
                                      R"("active":true,"state":true,"signed":true,"blocked":false})",
                                      kFrost, kAwkwardInJson);
    EXPECT_TRUE(ReplyIs(tool.Call(kAlarms, "GetAlarm", Naming(kFrost)), 0, listed));
    EXPECT_EQ(Relay("GetList", R"({"signed":true})"),
              R"({"success":0,"area":"Hus \"A\"","name":"QOX01","list":[)" + listed + "]}");
    EXPECT_EQ(frost->counter, 1U);
}

TEST_F(Alarms, ReportsWhatIsWrongWithAFile)
{
    // The member under test stands in front of a complete set of defaults, so its name occurs
    // twice and the first one counts: "version":2 gives -2 although "version":1 follows.
    const auto file = [](const char* first) {
        return Format(
            R"({%s,"version":1,"priority":254,"path":"","title":"","description":"","delay":0,"active":false,)"
            R"("state":false,"signed":false,"blocked":false,"counter":0})",
            first);
    };
    // 0 means the file was taken as it is, 1 that a value was unusable, 3 that the text does not
    // parse, and -2 that the version is missing or another. "state":true is refused because
    // "active" is false beside it.
    const std::pair<std::string, int> cases[] = {{file(R"("counter":4294967295)"), 0},
                                                 {file(R"("priority":255)"), 1},
                                                 {file(R"("delay":-1)"), 1},
                                                 {file(R"("title":7)"), 1},
                                                 {file(R"("state":true)"), 1},
                                                 {file(R"("version":2)"), -2},
                                                 {R"({"title":"x"})", -2},
                                                 {"", 3},
                                                 {R"({"version":1,"act)", 3}};
    const std::string path = Format("alarms/internal/%s.json", kFrost);
    Owned<wAlarm> alarm;
    // No file is there yet, which gives 2; the Frost that SetUp wrote one folder up does not
    // count.
    EXPECT_EQ(wAlarm_Initialize(*g_Alarms, kFrost, {}, true, alarm), 2);
    for (const auto& [content, result] : cases) {
        WriteFile(path, content);
        alarm.reset();
        EXPECT_EQ(wAlarm_Initialize(*g_Alarms, kFrost, {}, true, alarm), result) << content;
        EXPECT_EQ(alarm != nullptr, result >= 0);
        // Whatever was wrong, the alarm that results has usable values: no condition, no delay and
        // a priority below 255. Reading must also leave the file as it was.
        EXPECT_FALSE(alarm && (alarm->condition || alarm->delayS || alarm->priority == 255)) << content;
        EXPECT_EQ(ReadFile(path), content);
    }
    // A copy of text that does not parse is kept here; the one from the last case has replaced the
    // empty one.
    EXPECT_EQ(ReadFile(path + ".bad"), R"({"version":1,"act)");
}

TEST_F(Alarms, StartsDespiteADamagedFolderButNotOnAnotherVersion)
{
    WriteFile("alarms/data.json", "{");
    WriteFile("alarms/notes.json", R"({"version":1})");
    WriteFile(Format("alarms/%sx.json", kFrost), R"({"version":1})");
    Restart();
    // Neither notes.json nor a UUID with an x behind it names an alarm, so Frost and Filter remain
    // the only two.
    EXPECT_EQ(g_Alarms->alarms.m_Count, 2);
    EXPECT_EQ(ReadFile("alarms/data.json"), "{\r\n\t\"version\":1\r\n}");

    wAlarms_DisposeGlobal();
    const int tasks = LiveTasks();
    WriteFile("alarms/data.json", R"({"version":2})");
    wAlarms refused;
    // A refused start must leave nothing behind: the file of the other version stays untouched, no
    // task runs on, and neither the relay nor the cloud gets an answer.
    EXPECT_EQ(wAlarms_Initialize(refused, "alarms", {}, "", ""), -8);
    EXPECT_EQ(ReadFile("alarms/data.json"), R"({"version":2})");
    EXPECT_EQ(LiveTasks(), tasks);
    EXPECT_EQ(Relay("Discover", ""), "none");
    EXPECT_FALSE(tool.Call(kAlarms, "Discover").answered);

    g_OrvaCore.relayNetwork = nullptr;
    // data.json still holds version 2, so -3 shows that the relay network is checked before the
    // version.
    EXPECT_EQ(wAlarms_Initialize(refused, "alarms", {}, "", ""), -3);
}

TEST_F(Alarms, FiltersByIntegersOnTheCloudAndByBooleansOnTheRelay)
{
    wAlarm_SetState(*frost, true);
    wAlarm_SetBlocked(*filter, true);
    // On the cloud -1 means that a member does not filter; on the relay, text that is not JSON
    // filters nothing. Conditions add up: Frost is active and Filter is blocked, so asking for
    // both at once finds neither.
    const struct {
        const char *cloud, *relay, *titles;
    } cases[] = {{R"({"active":-1})", "not JSON", "FilterFrost"},
                 {R"({"active":1})", R"({"active":true})", "Frost"},
                 {R"({"state":0,"signed":0})", R"({"state":false,"signed":false})", "Filter"},
                 {R"({"active":1,"blocked":1})", R"({"active":true,"blocked":true})", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(Titles(tool.Call(kAlarms, "GetList", c.cloud).data), c.titles) << c.cloud;
        EXPECT_EQ(Titles(ParseJson(Relay("GetList", c.relay))), c.titles) << c.relay;
    }
}

TEST_F(Alarms, AnswersOnlyWhatItCanServe)
{
    const std::string unknown = Naming("f0000000-0000-4000-8000-00000000dead");
    const std::string identity = Format(R"("uuid":"%s","area":"Hus \"A\"","name":"QOX01"})", kDeviceID);
    // The rows run in order. "Block" leaves Frost blocked, and the malformed "Unblock" requests
    // further down must not undo that. Most failures are silent, but a request that is understood
    // and has nothing to change gets a positive code.
    const struct {
        const char* method;
        std::string request, answer;
    } cases[] = {{"Discover", "", R"({"success":0,)" + identity},
                 {"GetAlarm", Naming(kFrost), R"({"success":0})"},
                 {"Sign", Naming(kFrost), R"({"success":2})"},
                 {"Block", Naming(kFrost), R"({"success":0})"},
                 {"Unblock", Naming(kFilter), R"({"success":1})"},
                 {"SetNotifications", R"({"version":1,"data":[{"uuid":"u","types":[]},7]})", R"({"success":1})"},
                 {"SetNotifications", R"({"version":1})", "none"},
                 {"GetNotifications", "{", "none"},
                 {"GetAlarm", unknown, "none"},
                 {"Unblock", Format(R"({"uuid":"%s"})", kFrost), "none"},
                 {"Unblock", Format(R"({"version":2,"uuid":"%s"})", kFrost), "none"},
                 {"Unblock", R"({"version":1,"uuid":5})", "none"},
                 {"Unblock", "[", "none"},
                 {"Other", Naming(kFrost), "none"}};
    for (const auto& c : cases)
        EXPECT_EQ(Relay(c.method, c.request), c.answer) << c.method << ' ' << c.request;
    EXPECT_TRUE(jansson_is_array(jansson_object_get(ParseJson(Relay("GetNotifications", "{}")), "data")));

    EXPECT_EQ(Relay("Unblock", Naming(kFrost), QuorlPacketKind::GlobalNotification), "none");
    EXPECT_TRUE(frost->blocked);
    // A Message is carried out without a reply, while the GlobalNotification above was ignored
    // altogether.
    EXPECT_EQ(Relay("Unblock", Naming(kFrost), QuorlPacketKind::Message), "none");
    EXPECT_FALSE(frost->blocked);

    EXPECT_TRUE(ReplyIs(tool.Call(kAlarms, "Discover"), 0, "{" + identity));
    EXPECT_TRUE(ReplyIs(tool.Call(kAlarms, "Sign", Naming(kFrost)), 2, R"({"version":1})"));
    EXPECT_FALSE(tool.Call(kAlarms, "Block", unknown).answered);
    EXPECT_FALSE(tool.Call(kAlarms, "GetAlarm").answered);
}

TEST_F(Alarms, LeavesItsPortOpenAndSilentWhileDisabled)
{
    SetEnabled(kAlarmsID, false);
    EXPECT_EQ(Relay("GetList", ""), "none");
    // Disabling silences the service but keeps the port, so enabling it again needs no new
    // announcement to the relay.
    EXPECT_TRUE(relay.ports.contains(97));

    SetEnabled(kAlarmsID, true);
    EXPECT_EQ(Titles(ParseJson(Relay("GetList", ""))), "FilterFrost");
}

} // namespace
