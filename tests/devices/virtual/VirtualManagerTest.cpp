/*
 * Checks the virtual manager through direct calls and through tools on the "Virtual" channel:
 * devices, their points, the connections that carry values between points, and models with
 * callbacks. Each test begins with two devices of fixed ids, the pump and the valve, and moves the
 * clock by hand to see when values travel. Connections are kept in the pump's file under virtual/,
 * so some tests dispose the manager and start it again to see what comes back. The fixture's
 * destructor disposes whichever manager is running at the end.
 */
#include "devices/virtual/VirtualManager.h"

#include "support/Disk.h"
#include "support/Heap.h"
#include "support/ServiceTest.h"

namespace {

using enum VirtualPoint::Direction;

constexpr Channels kVirtual{ComValue::String("Virtual"), ComValue::UI8(0)};
// Stands for a call that gets no reply code; its data then prints as "(none)".
constexpr int kSilence = ComReply::kNoCode;

const std::string kPump = "11111111-1111-4111-8111-111111111111";
const std::string kValve = "22222222-2222-4222-8222-222222222222";
// No device is created with this id. Connecting to it is allowed all the same, and the tests use
// it as a target that cannot be reached.
const std::string kAbsent = "33333333-3333-4333-8333-333333333333";
const std::string kPumpFile = "virtual/" + kPump + ".json";

class VirtualManagerTest : public ServiceTest {
protected:
    VirtualManagerTest() { Start(); }
    ~VirtualManagerTest() override { VirtualManager_DisposeGlobal(); }

    // Also called by tests that have disposed the manager, and then points the pump and the valve
    // at the new devices. The result 0 means newly made, where 1 would mean found, so devices do
    // not come back from their files by themselves. A void function may use ASSERT, which a
    // constructor may not.
    void Start()
    {
        ASSERT_EQ(VirtualManager_InitializeGlobal(), 0);
        ASSERT_EQ(Create(jansson_object({{"id", kPump}, {"type", "process"}, {"name", "Pump"}}), &pump), 0);
        ASSERT_EQ(Create(jansson_object({{"id", kValve}}), &valve), 0);
    }

    static int Create(Json data, Weak<VirtualDevice>* out)
    {
        return VirtualManager_CreateDevice(*g_VirtualManager, std::move(data), out);
    }

    // The device keeps the point, so the reference is good until the point or its device is
    // destroyed.
    static VirtualPoint& Add(VirtualDevice* device, const char* name, VirtualPoint::Direction direction,
                             ComValue_Type type = ComValue_Type::UI8)
    {
        Weak<VirtualPoint> point;
        EXPECT_EQ(VirtualDevice_CreatePoint(*device, VirtualPoint_Describe(name, direction, type), &point), 0);
        return *point;
    }

    // Reads the pump's file as it is on disk now, so a connection not saved yet does not show. The
    // parsed document is a temporary, and sharing the member keeps it beyond the end of the
    // expression.
    static Json Stored() { return Json::Share(jansson_object_get(ParseJson(ReadFile(kPumpFile)), "connections")); }

    Weak<VirtualDevice> pump;
    Weak<VirtualDevice> valve;
};

TEST_F(VirtualManagerTest, PushesOnlyChangesAndAtMostTwiceASecond)
{
    VirtualPoint& out = Add(pump, "Out", Transmit);
    VirtualPoint& in = Add(valve, "In.1", Receive);
    // Three of the targets lead nowhere: an absent device, a missing point and a device without a
    // point name. They are accepted and must not hinder the fourth, whose point name has a dot in
    // it.
    for (const std::string& target : {kAbsent + ".In", kValve + ".Missing", kValve, kValve + ".In.1"})
        ASSERT_EQ(VirtualPoint_Connect(out, target), 0);
    Rotate();

    // A new UI8 point already holds 0, so setting 0 gives 1 for unchanged. A value of another type
    // gives -1.
    EXPECT_EQ(VirtualPoint_SetValue(out, ComValue::UI8(0)), 1);
    EXPECT_EQ(VirtualPoint_SetValue(out, ComValue::Bool(true)), -1);
    // Reading a value uses up its newness. After 7 has been read, the check 499 ms after setting 8
    // therefore finds nothing new, and one millisecond later 8 is there.
    for (const uint8_t number : FromHex("07 08")) {
        EXPECT_EQ(VirtualPoint_SetValue(out, ComValue::UI8(number)), 0);
        RunFor(499);
        EXPECT_EQ(VirtualPoint_GetValue(in, nullptr), 1);
        RunFor(1);
        ComValue read;
        EXPECT_EQ(VirtualPoint_GetValue(in, &read), 0);
        EXPECT_EQ(read, ComValue::UI8(number));
    }
    // With no change of value, two seconds pass without another push.
    EXPECT_FALSE(Contains(ConsoleOf([] { RunFor(2'000); }), "TransmitPoint"));
}

TEST_F(VirtualManagerTest, PullsOnceASecondAndOnlyItsOwnType)
{
    VirtualPoint& in = Add(pump, "In", Receive);
    VirtualPoint_SetValue(Add(valve, "Number", Transmit), ComValue::UI8(5));
    VirtualPoint_SetValue(Add(valve, "Text", Transmit, ComValue_Type::STRING), ComValue::String("x"));
    EXPECT_EQ(VirtualPoint_ReceivedValue(in, ComValue::Bool(true)), -1);
    // The text point comes after the number and has the wrong type, so its "x" must not replace
    // the 5. The absent device must not hinder the pull either.
    for (const std::string& target : {kValve + ".Number", kValve + ".Text", kAbsent + ".Number"})
        ASSERT_EQ(VirtualPoint_Connect(in, target), 0);
    // Once the receiving point has connections of its own, a value pushed to it gives 2, and the
    // check at 999 ms still finds nothing new.
    EXPECT_EQ(VirtualPoint_ReceivedValue(in, ComValue::UI8(9)), 2);

    Rotate();
    RunFor(999);
    EXPECT_EQ(VirtualPoint_GetValue(in, nullptr), 1);
    RunFor(1);
    EXPECT_EQ(VirtualPoint_GetValue(in, nullptr), 0);
    EXPECT_EQ(in.value, ComValue::UI8(5));
}

TEST_F(VirtualManagerTest, ATimedValueReturnsOnceUnlessItIsOverwritten)
{
    VirtualPoint& point = Add(pump, "Out", Transmit);
    // The value to return to must have the point's type as well; a Bool on a UI8 point is refused.
    EXPECT_EQ(VirtualPoint_SetTimedValue(point, ComValue::UI8(1), ComValue::Bool(true), 100), -1);
    EXPECT_EQ(VirtualPoint_SetTimedValue(point, ComValue::UI8(1), ComValue::UI8(2), 100), 0);
    RunFor(99);
    EXPECT_EQ(point.value, ComValue::UI8(1));
    RunFor(1);
    EXPECT_EQ(point.value, ComValue::UI8(2));

    // Both values are 3, so the value cannot tell whether the return has taken place. The 100 ms
    // after it must not log another "Restoring".
    EXPECT_EQ(VirtualPoint_SetTimedValue(point, ComValue::UI8(3), ComValue::UI8(3), 100), 0);
    RunFor(100);
    EXPECT_FALSE(Contains(ConsoleOf([] { RunFor(100); }), "Restoring"));

    // Setting 6 cancels the pending return: after 200 ms, twice the delay, the point holds 6 and
    // not 5.
    EXPECT_EQ(VirtualPoint_SetTimedValue(point, ComValue::UI8(4), ComValue::UI8(5), 100), 0);
    VirtualPoint_SetValue(point, ComValue::UI8(6));
    RunFor(200);
    EXPECT_EQ(point.value, ComValue::UI8(6));
}

TEST_F(VirtualManagerTest, ListsPointsWithWhatWasUsableOfTheirDescriptions)
{
    // A is usable as it stands. B has an unknown direction, which becomes 0, and a value that does
    // not fit type 9, which becomes that type's default. C's direction is 2^32 + 1, which would
    // pass as 1 if it were cut to 32 bits, but has to become 0; its type 30 becomes 0 too.
    for (const char* description : {R"j({"name": "A", "direction": 1, "type": 1, "value": "UI8(4)"})j",
                                    R"j({"name": "B", "direction": 5, "type": 9, "value": "UI8(4)"})j",
                                    R"j({"name": "C", "direction": 4294967297, "type": 30})j"})
        EXPECT_EQ(VirtualDevice_CreatePoint(*valve, ParseJson(description), nullptr), 0);
    EXPECT_EQ(VirtualDevice_CreatePoint(*valve, ParseJson("{}"), nullptr), -1);
    // Leaves the valve as the sole device in the list. It was created with just an id, hence the
    // default type and name below.
    EXPECT_EQ(VirtualManager_DestroyDevice(pump), 0);

    EXPECT_TRUE(ReplyIs(tool.Call(kVirtual, "list"), 0, R"j([{"id": ")j" + kValve + R"j(", "type": "device",
        "model": "", "name": "No name!", "points": [
        {"name": "A", "direction": 1, "type": 1, "value": "UI8(4)", "connections": []},
        {"name": "B", "direction": 0, "type": 9, "value": "BOOL(False)", "connections": []},
        {"name": "C", "direction": 0, "type": 0, "value": "NONE()", "connections": []}]}])j"));
}

TEST_F(VirtualManagerTest, FindsADeviceByItsIdOrElseByTypeAndName)
{
    // The result is 1 for a device found, 0 for a new one and negative for a refusal. A known id
    // wins over a different name, and an unusable id falls back to type and name. The "*" case
    // runs before the one that makes a second "Pump" of type "device", so a single device has that
    // name at that time. A name without a type gives -1, an empty name -2.
    const struct {
        std::string data;
        int result;
    } cases[] = {
        {R"({"id": ")" + kPump + R"(", "name": "Other"})", 1},
        {R"({"id": "no uuid", "type": "process", "name": "Pump"})", 1},
        {R"({"type": "*", "name": "Pump"})", 1},
        {R"({"type": "device", "name": "Pump"})", 0},
        {R"({"name": "Pump"})", -1},
        {R"({"type": "process", "name": ""})", -2},
    };
    for (const auto& c : cases) {
        Weak<VirtualDevice> device;
        EXPECT_EQ(Create(ParseJson(c.data), &device), c.result) << c.data;
        // In the other cases the handle is either a new device or empty, and neither equals the
        // pump.
        EXPECT_EQ(device == pump, c.result == 1) << c.data;
    }
}

TEST_F(VirtualManagerTest, ToolsConnectAndDisconnect)
{
    VirtualPoint& out = Add(pump, "Out", Transmit);
    const std::string source = kPump + ".Out";
    // Codes 0 and 1 tell whether the call changed something, and -1 means that the source device
    // lacks the point. A target without a uuid, a source without a point name and a source on an
    // absent device get no reply at all. The rows build on each other, so their order matters.
    const struct {
        const char* method;
        std::string src, dst;
        int code;
    } cases[] = {
        {"connect", source, kValve + ".A", 0},
        {"connect", source, kValve + ".A", 1},
        {"connect", source, kAbsent + ".B", 0},
        {"disconnect", source, kValve + ".A", 0},
        {"disconnect", source, kValve + ".A", 1},
        {"connect", source, kValve + ".C", 0},
        {"connect", kPump + ".Missing", kValve, -1},
        {"connect", source, "valve.A", kSilence},
        {"connect", kPump, kValve, kSilence},
        {"connect", kPump + ".", kValve, kSilence},
        {"connect", kAbsent + ".Out", kValve, kSilence},
    };
    for (const auto& c : cases) {
        const ComReply reply = tool.Call(kVirtual, c.method, jansson_object({{"src", c.src}, {"dst", c.dst}}));
        EXPECT_EQ(reply.code, c.code) << c.method << " " << c.src << " " << c.dst;
        EXPECT_EQ(DumpJson(reply.data), c.code == kSilence ? "(none)" : "{}");
    }
    // After the rows above, B and C are left, and C is listed first although it was connected
    // later.
    EXPECT_TRUE(JsonIs(Stored(), R"(["Out>)" + kValve + R"(.C", "Out>)" + kAbsent + R"(.B"])"));

    // B and C are already connected, so numbers 3 to 16 fill the point up to 16 connections and
    // the seventeenth is refused.
    for (int n = 3; n <= 17; ++n)
        EXPECT_EQ(VirtualPoint_Connect(out, kValve + "." + std::to_string(n)), n <= 16 ? 0 : -1);
}

TEST_F(VirtualManagerTest, ToolsReachTheCallbacksOfAModel)
{
    // The request's data steers this callback: "device" chooses whether a device is handed out,
    // "result" is what it returns.
    auto create = [&](const VirtualModel&, jansson_t* data, VirtualDevice*& out) {
        out = JSON_getBool(data, "device", false) ? valve.Get() : nullptr;
        return JSON_getInt(data, "result", 0);
    };
    auto get = [](std::string_view id) { return id == "a" ? jansson_array({1}) : nullptr; };
    auto set = [](std::string_view id, jansson_t*) { return id == "a" ? 0 : -9; };
    auto destroy = [](std::string_view id) { return id == "a" ? 0 : 1; };
    VirtualModel* model = VirtualManager_AddModel("device", "M", "Full");
    model->create = Bind(create);
    model->get = Bind(get);
    model->set = Bind(set);
    model->destroy = Bind(destroy);
    // Has the same id as the full model but another type and no callbacks, which is what the -3
    // below needs. A request that names no type gets the "device" model.
    ASSERT_TRUE(VirtualManager_AddModel("process", "M", "Bare"));

    // The checks come in steps: no model named, model unknown, callback not set, and finally the
    // members that the method needs are missing.
    for (const char* method : {"create", "get", "set", "delete"}) {
        EXPECT_TRUE(ReplyIs(tool.Call(kVirtual, method, "{}"), -1));
        EXPECT_TRUE(ReplyIs(tool.Call(kVirtual, method, R"({"model": "X"})"), -2));
        EXPECT_TRUE(ReplyIs(tool.Call(kVirtual, method, R"({"type": "process", "model": "M"})"), -3));
        EXPECT_TRUE(ReplyIs(tool.Call(kVirtual, method, R"({"model": "M"})"), -4));
    }
    // A callback's failure gives -5, but -6 for "set", where -5 already stands for missing data.
    // Results other than 0 count as failures, even the positive 1 of "create" and "delete". A
    // created device is answered with its data, and a create without one with an empty object.
    const struct {
        const char* method;
        std::string members;
        int code;
        std::string data;
    } cases[] = {
        {"create", R"("data": {})", 0, "{}"},
        {"create", R"("data": {"device": true})", 0, DumpJson(VirtualDevice_GetData(*valve))},
        {"create", R"("data": {"result": 1})", -5, ""},
        {"get", R"("id": "a")", 0, "[1]"},
        {"get", R"("id": "b")", -5, ""},
        {"set", R"("id": "a", "data": {})", 0, "{}"},
        {"set", R"("id": "a")", -5, ""},
        {"set", R"("id": "b", "data": {})", -6, ""},
        {"delete", R"("id": "a")", 0, "{}"},
        {"delete", R"("id": "b")", -5, ""},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(ReplyIs(tool.Call(kVirtual, c.method, R"({"model": "M", )" + c.members + "}"), c.code, c.data))
            << c.method << " " << c.members;
    }
    EXPECT_FALSE(tool.Call(kVirtual, "rename").answered);
}

TEST_F(VirtualManagerTest, HoldersOutliveTheManagerAndConnectionsComeBack)
{
    Weak<VirtualPoint> point = &Add(pump, "Out", Transmit);
    const Weak<VirtualModel> model = VirtualManager_AddModel("device", "M", "Title");
    ASSERT_EQ(VirtualPoint_Connect(*point, kValve + ".In"), 0);
    Rotate();

    VirtualManager_DisposeGlobal();
    // Weak handles turn empty when the manager goes. The calls that follow have to cope with empty
    // handles and with no manager at all.
    EXPECT_FALSE(point || pump || model);
    EXPECT_EQ(VirtualDevice_DestroyPoint(point), -1);
    EXPECT_EQ(VirtualManager_DestroyDevice(pump), -1);
    VirtualManager_RemoveModel(model);
    EXPECT_FALSE(VirtualManager_AddModel("device", "M", "Title"));
    EXPECT_FALSE(tool.Call(kVirtual, "list").answered);

    Start();
    // Stored connections return by point name: "Other" has none in the file, while "Out" gets its
    // own back as soon as it is created.
    EXPECT_FALSE(Add(pump, "Other", Transmit).connected);
    EXPECT_TRUE(VirtualPoint_IsConnected(Add(pump, "Out", Transmit), kValve + ".In"));
}

TEST_F(VirtualManagerTest, AnUnreadableFileIsSetAsideAndAFailedSaveIsRepeated)
{
    VirtualManager_DisposeGlobal();
    WriteFile(kPumpFile, "{cut");
    Start();
    // The damaged content is kept beside the original name, and Start has still been able to
    // create the pump.
    EXPECT_EQ(ReadFile(kPumpFile + ".bad"), "{cut");

    // Makes the rename of the first save fail. At 990 ms the file still has its old empty list,
    // and by 1,010 ms the repeated save has gone through.
    const FailingFileCall failure(FileCall::Rename);
    ASSERT_EQ(VirtualPoint_Connect(Add(pump, "Out", Transmit), kValve + ".In"), 0);
    RunFor(990);
    EXPECT_TRUE(JsonIs(Stored(), "[]"));
    RunFor(20);
    EXPECT_EQ(jansson_array_size(Stored()), 1U);
}

TEST_F(VirtualManagerTest, KeepsAndMergesItsConfiguration)
{
    EXPECT_EQ(ReadFile("virtual/config.json"), "{\n \"version\": 1\n}");
    // Merges into the stored configuration instead of replacing it: "version" stays, and both
    // members survive the restart.
    EXPECT_EQ(VirtualManager_UpdateConfig(*g_VirtualManager, ParseJson(R"({"a": 2})")), 0);
    VirtualManager_DisposeGlobal();
    Start();
    EXPECT_TRUE(JsonIs(g_VirtualManager->config.content, R"({"version": 1, "a": 2})"));
}

TEST_F(VirtualManagerTest, RemakingADeviceUsesUpNoMemory)
{
    // Takes the pump by reference, because each round destroys the device and puts a new one with
    // the same id in its handle.
    const auto remake = [&] {
        VirtualManager_DestroyDevice(pump);
        Create(jansson_object({{"id", kPump}}), &pump);
        Add(pump, "Out", Transmit);
    };
    ASSERT_EQ(VirtualPoint_Connect(Add(pump, "Out", Transmit), kValve + ".In"), 0);
    Rotate();
    // One round before the measurement keeps allocations that happen just once out of the count.
    // Less than 1,000 bytes after 1,000 rounds then means that not even one byte per round may
    // stay behind.
    remake();
    const HeapWatch heap;
    for (int i = 0; i < 1'000; ++i)
        remake();
    EXPECT_LT(heap.LiveBytes(), 1'000);
}

} // namespace
