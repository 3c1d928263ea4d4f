/*
 * Drives the schedule service as a whole: requests arrive through a scripted relay, time moves by
 * hand, and replies, events, status and files on disk are compared. The fixture opens one
 * schedule, and most tests add items with Ask or Add, let time pass with PassAt or RunFor, and
 * then look at the results. Saving happens some time after a change, so a test that reads the file
 * must first let the service run or close the schedule. Closing and opening again shows what
 * really reached the disk.
 */
#include "core/apps/OrvaCore.h"
#include "network/OutsideServices.h"
#include "support/Disk.h"
#include "support/Heap.h"
#include "support/ScheduleItems.h"
#include "support/ScriptedRelay.h"

#include <sys/stat.h>

namespace {

// A well-formed id that belongs to no open schedule, as opposed to the malformed "../x" used
// below.
constexpr const char* kUnknownId = "5c4ed000-0000-4000-8000-00000000dead";

/// The service with one open schedule, a tool on the relay, and the clock at 09:00 on a Wednesday.
class Schedules : public WorkerTest {
protected:
    ScriptedRelay relay;
    QuorlClient client;
    wScheduleV2* schedule = nullptr;

    // The relay network has to be in place before the service starts, and requests can be sent
    // once its port 12 has appeared. The clock is set before the schedule opens, so that its first
    // calculation sees 09:00. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_EQ(QuorlClient_Initialize(client, 1, {}), 0);
        relay.Attach(client);
        g_OrvaCore.relayNetwork = QuorlClient_CreateNetwork(&client, "home", kAnyRelayDevice, kOrvaProductUUID);
        ASSERT_EQ(wSchedulesV2_InitializeGlobal(), 0);
        ASSERT_TRUE(relay.AwaitPort(12));
        SetLocalTime("2024-01-03 09:00");
        ASSERT_EQ(Open(), 0);
    }

    // A destructor body runs before the members are destroyed, so the service shuts down while the
    // relay and the client still exist.
    ~Schedules() override { wSchedulesV2_DisposeGlobal(); }

    int Open()
    {
        // "Fan" is the name of the first and the third output, so an item for "Fan" sets the bits
        // 0b101, and one for "Pump" sets 0b010.
        const ScheduleOutputNames outputs{ScheduleOutputName("Fan"), ScheduleOutputName("Pump"),
                                          ScheduleOutputName("Fan")};
        return wSchedulesV2_OpenOrCreate(*g_wSchedulesV2, kScheduleId, "Hall \"ö\"", outputs, schedule);
    }

    void Close()
    {
        // The pointer is cleared before the schedule is removed, so a second Close does nothing
        // and no test can go on using the removed object.
        if (schedule)
            wSchedulesV2_RemoveSchedule(*g_wSchedulesV2, *std::exchange(schedule, nullptr));
    }

    // The data goes into the request as it is, so a test can send broken JSON on purpose. "(none)"
    // stands for a request that got no reply.
    std::string Ask(const char* method, const std::string& data, const char* id = kScheduleId)
    {
        const std::string request = Format(R"({"version":1,"uuid":"%s","data":%s})", id, data.c_str());
        return relay.Request(12, method, request).value_or("(none)");
    }

    // Success 1 means that the item is new; saving one with a known id answers 0.
    void Add(const ItemText& item) { EXPECT_EQ(Ask("SetItem", item.Text()), R"({"success":1})"); }
    static std::string Naming(int item, const char* more = "")
    {
        return R"({"uuid":")" + ItemId(item) + '"' + more + '}';
    }

    /// The names of the "ItemEvent"s since the last call.
    std::string Events()
    {
        std::string names;
        // With a wait of 0 this takes just the packets that have already arrived. Each name is
        // followed by a space, hence the trailing one in expectations such as "added ".
        while (const auto packet = relay.Await("ItemEvent", 0))
            names += TextOfEvent(packet->payload) + ' ';
        return names;
    }

    static std::string TextOfEvent(const std::string& payload)
    {
        return jansson_string_value(jansson_object_get(ParseJson(payload), "event"));
    }

    // The wall clock may jump by days while the monotonic clock moves on by 1'000, and the service
    // then gets one round. State changes must therefore follow from the wall clock, not from
    // counting rounds.
    void PassAt(const char* time)
    {
        SetLocalTime(time);
        g_TestClock.monotonic += 1'000;
        Rotate();
    }
};

TEST_F(Schedules, MakesAFreshFileWhoseSettingsThenHold)
{
    // Left without its closing brace because it is used twice: the file goes on with the items,
    // while the reply to GetSchedule closes without them. The three output names are filled up to
    // eight.
    const std::string fresh =
        Format(R"({"version":2,"uuid":"%s","name":"Hall \"ö\"","value":{"enabled":false,"unit":"",)"
               R"("max":0.0000,"min":0.0000},"outputs":["Fan","Pump","Fan","","","","",""])",
               kScheduleId);
    EXPECT_EQ(ReadFile(kScheduleFile), fresh + R"(,"items":[]})");
    EXPECT_EQ(Ask("GetSchedule", "0"), R"({"success":0, "data": )" + fresh + "}}");

    // -1e999 is beyond the range of a double, and the minimum is then stored as 0. After
    // reopening, the same settings answer code 1 as nothing differs, which shows that the stored
    // name wins over the one passed to Open.
    const std::string settings = R"({"version":2,"name":"A\tB","value":{"unit":"°C","max":30.5,"min":-1e999}})";
    EXPECT_EQ(Ask("SetSchedule", settings), R"({"success":0,"code":0})");
    Close();
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(Ask("SetSchedule", settings), R"({"success":2,"code":1})");
    EXPECT_TRUE(Contains(ReadFile(kScheduleFile), R"("unit":"°C","max":30.5000,"min":0.0000})"));
    EXPECT_EQ(relay.Request(12, "GetList"),
              Format(R"({"success":0,"list":[{"uuid":"%s","name":"A\tB"}]})", kScheduleId));
}

TEST_F(Schedules, AnswersFaultyRequestsAndLosesNothing)
{
    Add({});
    // Gives the new item time to be saved, so that `stored` holds it and the comparison at the end
    // means something.
    RunFor(2'000);
    const std::string stored = ReadFile(kScheduleFile);

    std::string incomplete = ItemText{}.Text();
    // Changes the member to "Description", so the item lacks a required one while the JSON stays
    // valid.
    incomplete.replace(incomplete.find("description"), 1, "D");
    const struct {
        const char* method;
        std::string data;
        const char* id;
        const char* reply;
    } cases[] = {
        {"GetSchedule", "{}", kUnknownId, R"({"success":1})"},
        {"SetSchedule", "{}", kUnknownId, R"({"success":1,"code":0})"},
        {"SetSchedule", R"({"version":1,"name":"x"})", kScheduleId, R"({"success":2,"code":-2})"},
        {"SetItem", "{}", "../x", R"({"success":-1})"},
        {"SetItem", "[]", kScheduleId, R"({"success":-2})"},
        {"SetItem", incomplete, kScheduleId, R"({"success":-3})"},
        {"DeleteItem", Naming(1), kUnknownId, R"({"success":-1})"},
        {"DeleteItem", "{}", kScheduleId, R"({"success":-3})"},
        {"DeleteItem", Naming(2), kScheduleId, R"({"success":1})"},
        {"GetEvents", Naming(1, R"(,"start":"2024-01-01")"), kScheduleId, R"({"success":-4})"},
        {"GetEvents", Naming(1, R"(,"start":"2024-01-01","end":"x")"), kScheduleId, R"({"success":-5})"},
        {"GetEvents", Naming(1, R"(,"start":"2024-01-01","end":"2025-01-01","pageSize":1,"page":2)"), kScheduleId,
         R"({"success":0,"list":[{"start":"2024-01-08 08:00:00","end":"2024-01-08 10:00:00"}]})"},
        {"DeleteItem", "{", kScheduleId, "(none)"},
        {"Delete", Naming(1), kScheduleId, "(none)"},
    };
    // A reply code belongs to its method: an unknown schedule is 1 for GetSchedule but -1 for
    // DeleteItem. Page 2 with size 1 is the third event from 1 January, after those of the 1st and
    // the 3rd. Broken JSON and an unknown method get no reply at all.
    for (const auto& c : cases)
        EXPECT_EQ(Ask(c.method, c.data, c.id), c.reply) << c.method << ' ' << c.data;

    const std::string uuid = Format(R"("uuid":"%s")", kScheduleId);
    // An envelope with another version, without data or without the schedule's id is dropped in
    // silence, even though the item it names exists.
    for (const std::string& members : {R"("version":2,"data":)" + Naming(1) + ',' + uuid, R"("version":1,)" + uuid,
                                       R"("version":1,"data":)" + Naming(1)})
        EXPECT_FALSE(relay.Request(12, "DeleteItem", '{' + members + '}')) << members;

    EXPECT_EQ(ReadFile(kScheduleFile), stored);
    EXPECT_EQ(Events(), "added ");
}

TEST_F(Schedules, TellsAndLogsTheLifeOfAnItem)
{
    const ItemText item{.title = R"(\"Vår\"\n)", .endDate = "2024-01-09"};
    Add(item);
    const auto added = relay.Await("ItemEvent");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->kind, QuorlPacketKind::NetworkNotification);
    EXPECT_TRUE(
        DumpJson(ParseJson(added->payload))
            .starts_with(Format(R"({"schedule":"%s","uuid":"%s","event":"added","data":{"uuid":"%s","title":"%s")",
                                kScheduleId, ItemId(1).c_str(), ItemId(1).c_str(), item.title)));

    // The end date of the 9th makes Monday the 8th the last occurrence. From 10:00 on the 3rd to
    // 08:00 on the 8th are five days less two hours, 118, and the end is two hours later. Once the
    // item has ended, both counters are -1.
    const struct {
        const char* time;
        const char* events;
        int64_t toStart, toEnd;
        int bits;
    } story[] = {
        {"2024-01-03 09:59:59", "", 0, 1, 0b101}, // It starts active, which is no event.
        {"2024-01-03 10:00:00", "unactivated ", 118 * 3600, 120 * 3600, 0},
        {"2024-01-08 07:59:59", "", 1, 7201, 0},
        {"2024-01-08 08:00:00", "activated ", 0, 7200, 0b101},
        {"2024-01-08 10:00:00", "ended ", -1, -1, 0},
    };
    for (const auto& step : story) {
        SCOPED_TRACE(step.time);
        PassAt(step.time);
        EXPECT_EQ(Events(), step.events);
        const wScheduleV2::Status& status = schedule->status;
        EXPECT_EQ(std::tuple(status.secondsToStart, status.secondsToEnd, int{status.outputBits}, status.active),
                  std::tuple(step.toStart, step.toEnd, step.bits, step.bits != 0));
    }

    // An item that has ended is removed from the file, while the log keeps its history. The second
    // field is the time of the event in epoch seconds: 1704272400 is 09:00 on the 3rd. That the
    // item started active is not logged either.
    EXPECT_TRUE(ReadFile(kScheduleFile).ends_with(R"("items":[]})"));
    std::string log;
    for (const char* line : {"1,1704272400,itemAdded,", "1,1704276000,itemUnactivated,", "1,1704700800,itemActivated,",
                             "1,1704708000,itemEnded,"})
        log += line + ItemId(1) + "\r\n";
    EXPECT_EQ(ReadFile(Format("wSchedules/%s.events", kScheduleId)), log);
}

TEST_F(Schedules, OutputsStayOnWhileItemsEndAreEditedOrDeleted)
{
    // At 09:29:59 the first item runs on "Fan" until 09:30 and this one on "Pump", together 0b111.
    // When the first ends, when this one is edited and when the third is deleted before its start,
    // the pump must stay on without a gap.
    const ItemText pump{.number = 2, .outputs = R"("Pump")", .from = "08:30:00"};
    Add({.startDate = "2024-01-03", .once = true, .to = "09:30:00"});
    Add(pump);
    Add({.number = 3, .from = "09:45:00"});
    PassAt("2024-01-03 09:29:59");
    EXPECT_EQ(schedule->status.outputBits, 0b111);

    const auto onlyThePumpRuns = [&] {
        const wScheduleV2::Status& status = schedule->status;
        return status.active && status.outputBits == 0b010 && status.current->id.text == ItemId(2);
    };
    PassAt("2024-01-03 09:30:00");
    EXPECT_TRUE(onlyThePumpRuns());
    EXPECT_EQ(Ask("SetItem", pump.Text()), R"({"success":0})");
    EXPECT_TRUE(onlyThePumpRuns());
    EXPECT_EQ(Ask("DeleteItem", Naming(3)), R"({"success":0})");
    EXPECT_TRUE(onlyThePumpRuns());
    EXPECT_EQ(Events(), "added added added ended edited deleted ");
    EXPECT_EQ(schedule->items.m_Count, 1);
}

TEST_F(Schedules, AnEditIsSavedWhileDisabledAfterAFailureAndAtClose)
{
    Add({});
    RunFor(2'000);
    ASSERT_EQ(schedule->status.outputBits, 0b101);

    // Disabling switches the outputs off and ends the countdown but must not stop saving. The
    // rename fails once, which leaves the old content under the file's name; the next try comes
    // between 990 and 1'000 later and succeeds.
    schedule->disabled = true;
    Add({.number = 2});
    {
        const FailingFileCall failure(FileCall::Rename);
        ASSERT_TRUE(RunUntil([&] { return failure.Happened(); }, 1'000));
    }
    RunFor(990);
    EXPECT_FALSE(Contains(ReadFile(kScheduleFile), ItemId(2)));
    RunFor(10);
    EXPECT_TRUE(Contains(ReadFile(kScheduleFile), ItemId(2)));
    EXPECT_EQ(schedule->status.outputBits, 0);
    EXPECT_EQ(schedule->status.secondsToEnd, -1);

    // Nothing runs between this deletion and Close, so Close itself has to write the change.
    EXPECT_EQ(Ask("DeleteItem", Naming(1)), R"({"success":0})");
    EXPECT_EQ(schedule->status.outputBits, 0);
    Close();
    EXPECT_FALSE(Contains(ReadFile(kScheduleFile), ItemId(1)));
}

TEST_F(Schedules, AFileThatCannotBeUsedStaysUntouched)
{
    Close();
    // JSON cut short, an unknown format version and an array in place of an object. Opening must
    // fail and leave the bytes as they are, so that nothing the user had is overwritten.
    for (const char* content : {R"({"version":2,"items":[)", R"({"version":3})", "[1]"}) {
        WriteFile(kScheduleFile, content);
        EXPECT_EQ(Open(), -1) << content;
        EXPECT_EQ(ReadFile(kScheduleFile), content);
    }

    ASSERT_EQ(File_Remove(kScheduleFile), 0);
    // A directory in place of the file cannot be read as one, even by root, whom file permissions
    // would not stop.
    ASSERT_EQ(mkdir(kScheduleFile, 0700), 0);
    EXPECT_EQ(Open(), -1) << "unreadable";
    ASSERT_EQ(rmdir(kScheduleFile), 0);

    // An empty file holds nothing to lose, so it is treated as a new schedule and filled in.
    WriteFile(kScheduleFile, "");
    EXPECT_EQ(Open(), 0);
    EXPECT_TRUE(ReadFile(kScheduleFile).ends_with(R"("items":[]})"));
}

TEST_F(Schedules, ARepairKeepsTheGoodItemsAndACopyOfTheRest)
{
    Close();
    // The first item has no start date, and the second and third share an id. The names in the
    // file are the other way round than in Open: "Fan" is second here, so the bits become 0b010,
    // which shows that the file's names count.
    const std::string damaged = R"({"outputs":["Pump","Fan"],"items":[{"title":"No date"},)" + ItemText{}.Text() + ',' +
                                ItemText{.title = "Twin"}.Text() + R"(,{"startDate":"2023-01-01"}]})";
    WriteFile(kScheduleFile, damaged);
    ASSERT_EQ(Open(), 0);
    RunFor(3'000);

    EXPECT_EQ(schedule->status.outputBits, 0b010);
    EXPECT_EQ(jansson_array_size(jansson_object_get(ParseJson(ReadFile(kScheduleFile)), "items")), 2U);
    EXPECT_EQ(ReadFile(kScheduleFile + std::string(".bad")), damaged);
    EXPECT_EQ(Open(), 1) << "the file has a new uuid, and is still open";
}

TEST_F(Schedules, OpeningWithoutMemoryLosesNothing)
{
    // A season and an exclusion make Open allocate for those lists too, so that their allocations
    // also get to fail.
    Add({.season = R"({"start":"jan,1","end":"mar,1"})", .events = R"({"start":"2024-01-08 08:00"})"});
    Close();
    const std::string stored = ReadFile(kScheduleFile);
    // Each run must either fail with -1 or succeed fully, and the file must stay the same in both
    // cases: an item lost to a failed allocation must never be saved as if it had been deleted.
    FailEachAllocation([&](const FailingAllocation& failure) {
        const int result = Open();
        EXPECT_EQ(result, failure.Happened() ? -1 : 0);
        Close();
        EXPECT_EQ(ReadFile(kScheduleFile), stored);
    });
}

} // namespace
