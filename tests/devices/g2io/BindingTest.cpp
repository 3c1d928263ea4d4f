/*
 * Binds output points to input points and follows values, ownership and time-outs across the
 * service, its files and the wire. A source pushes its value to each target in its list, and the
 * target answers with a dynamic binding of its own that lives as long as the source is heard. Mode
 * 0 makes the source the sole owner of the target, mode 1 lets others write too. Time must pass
 * between a change and its check, since bindings work only in rotations.
 */
#include "devices/g2io/G2IOTest.h"
#include "support/Heap.h"

namespace {

using Bindings = G2IOTest;

int HeldSlots()
{
    int held = 0;
    for (const G2IODevice_Item& slot : g_G2IODevice->slots)
        held += slot.count != 0;
    return held;
}

TEST_F(Bindings, AnExclusiveSourceOwnsTheInputUntilItFallsSilent)
{
    MakeInput();
    MakeOutput();
    Make(other, kOther, G2IO_Direction_Output);
    Set(output, 5);
    BindTo(output, kInput, 0);
    RunFor(600);
    EXPECT_EQ(Get(input), 5);
    EXPECT_EQ(Write(input, 6), -1);

    BindTo(other, kInput, 1);
    RunFor(10); // The new list has cleared every dynamic binding, and the source comes back with its next push.
    Set(output, 7);
    RunFor(10);
    EXPECT_EQ(Get(input), 7);
    // The shared source now pushes against the exclusive one, which keeps its 7.
    Set(other, 9);
    EXPECT_TRUE(Contains(ConsoleOf([] { RunFor(10); }), "result in a collision!"));
    EXPECT_EQ(Get(input), 7);

    G2IO_Dispose(other);
    RunFor(600'000, 1'000);
    // One last push before the source goes, so that the 180 s of the time-out count from here.
    Set(output, 8);
    Rotate();
    G2IO_Dispose(output);
    RunFor(179'000, 1'000);
    EXPECT_FALSE(G2IO_GetWritable(input));
    RunFor(1'000);
    EXPECT_TRUE(G2IO_GetWritable(input));
    EXPECT_EQ(HeldSlots(), 1);
}

TEST_F(Bindings, ASharedSourceSendsOnlyItsChanges)
{
    MakeInput();
    MakeOutput();
    BindTo(output, kInput, 1);
    Set(output, 5);
    RunFor(20);
    EXPECT_EQ(Get(input), 5);
    EXPECT_EQ(Write(input, 6), 0);
    // Well beyond the 180 s time-out: the source keeps the binding alive without overwriting the 6
    // with its old 5.
    RunFor(400'000, 1'000);
    EXPECT_EQ(Get(input), 6);
    EXPECT_EQ(input.bindings.list.m_Count, 1) << "kept alive";
}

TEST_F(Bindings, ListsAreAppliedSavedAndLoaded)
{
    MakeInput();
    MakeOutput(3);
    const auto set = [&](uint8_t id, const std::string& list) {
        const std::string request = R"({"list": [{"initiator": ")" + Text(id) + R"(", "list": )" + list + "}, {}]}";
        EXPECT_TRUE(ReplyIs(tool.Call(kMain, "SetBindings", request), 0, "{}"));
        RunFor(2'000);
    };
    // `rest` may close the object and open another, as the first list below does. Its mode 7 is
    // taken as 0 and its junk id is dropped.
    const auto entry = [](uint8_t id, const std::string& rest) {
        return R"([{"id": ")" + Text(id) + "\"" + rest + "}]";
    };

    set(kOutput, entry(kInput, R"(, "mode": 7}, {"id": "junk")"));
    // What the input reports of its own side. Sent back with the dynamic mark it stays dynamic and
    // unsaved; without the mark it becomes static and is stored under `con`.
    const std::string echo = entry(kOutput, R"(, "mode": 0, "dynamic": true)");
    EXPECT_TRUE(ReplyIs(tool.Call(kMain, "GetBindings"), 0,
                        R"({"version": 1, "list": [{"initiator": ")" + Text(kInput) + R"(", "list": )" + echo +
                            R"(}, {"initiator": ")" + Text(kOutput) + R"(", "list": )" +
                            entry(kInput, R"(, "mode": 0, "dynamic": false)") + "}]}"));

    set(kInput, echo);
    EXPECT_FALSE(JSON_getArray(Stored(kInput), "con")) << "an echo changes nothing";
    ASSERT_TRUE(LinkedList_GetFirst(input.bindings.list)->dynamic);
    set(kInput, entry(kOutput, ""));
    EXPECT_TRUE(JsonIs(JSON_getArray(Stored(kInput), "con"), entry(kOutput, "")));

    MakeInput();
    MakeOutput();
    EXPECT_TRUE(JsonIs(G2IO_Connections_GetList(input.bindings), entry(kOutput, R"(, "mode": 0, "dynamic": false)")));
    Set(output, 3);
    RunFor(20);
    EXPECT_EQ(Get(input), 3);

    set(kOutput, "[]");
    RunFor(180'000, 1'000);
    EXPECT_TRUE(G2IO_GetWritable(input));
    EXPECT_EQ(input.bindings.list.m_Count, 1) << "a static binding outlasts its time-out";
    EXPECT_TRUE(ReplyIs(tool.Call(kMain, "SetBindings"), -1, "{}"));
}

TEST_F(Bindings, ReachAnotherController)
{
    ComPeer neighbour(TestID(0xB0), UuidValue(kNetworkID));
    neighbour.Join(*wBusHandler_GetMainBus());
    Owned<G2IODevice> far;
    ASSERT_EQ(G2IODevice_InitializePtr("far", "Far", *neighbour.device, far), 0);
    // A new point joins the device that the global holds at that moment, so `input` goes to the
    // neighbour and `output` to this controller.
    std::swap(far, g_G2IODevice);
    MakeInput();
    std::swap(far, g_G2IODevice);

    MakeOutput();
    BindTo(output, kInput, 0);
    for (const double value : {1.0, 2.0}) {
        Set(output, value);
        EXPECT_TRUE(RunUntil([&] { return Get(input) == value; }, 2'000));
    }
    RunFor(2'000);
    EXPECT_EQ(LinkedList_GetFirst(input.bindings.list)->remoteAddress, UuidValue(kDeviceID));

    G2IO_Dispose(output);
    // A source on another controller has an hour, 3'590 s and 10 s more, where a local one has 180
    // s. Its dynamic binding then goes altogether.
    RunFor(3'590'000, 10'000);
    EXPECT_FALSE(G2IO_GetWritable(input));
    RunFor(10'000, 1'000);
    EXPECT_EQ(input.bindings.list.m_Count, 0);
}

TEST_F(Bindings, SpeakTheWireFormat)
{
    // The tool plays the other controller: it gives the same two bytes as answer to each message,
    // and the output then sends it its events.
    tool.answer = [](const HeardMessage&) { return FromHex("01 ff"); };
    RunFor(50);
    MakeOutput();
    BindTo(output, kInput, 1);
    Set(output, 2);
    RunFor(2'500);

    ASSERT_EQ(tool.HeardOf("Search").size(), 1U);
    EXPECT_EQ(ToHex(tool.HeardOf("Search")[0].body), Hex("01" + Wire(kInput)));
    std::vector<std::string> events;
    for (const HeardMessage& message : tool.HeardOf("Events"))
        events.push_back(ToHex(message.body));
    const std::string two = "0b 4000000000000000";
    EXPECT_EQ(events, (std::vector{Hex("514f583031 00 01"), Hex("01" + Wire(kInput) + Wire(kOutput) + "13 01" + two),
                                   Hex("514f583031 00 02"), Hex("01" + Wire(kOutput) + "12" + two)}));
}

TEST_F(Bindings, ReloadingUsesUpNoSlotAndNoMemory)
{
    wBusInterface_Disable(*g_CloudClient->interface); // Or the broadcasts would pile up for the absent cloud.
    MakeOutput();
    BindTo(output, kInput, 0);
    const auto reload = [&](int times) {
        ConsoleOf([&] {
            for (int i = 0; i < times; ++i) {
                MakeInput();
                // A new number each time, since the restarted input may have loaded the previous
                // one from its file.
                Set(output, i + 1);
                RunFor(2'000, 500);
                ASSERT_EQ(Get(input), i + 1);
            }
            RunFor(5'000);
        });
        // Assigning a new container also gives back the memory, which `clear` could keep and the
        // heap watch would then count.
        tool.heard = decltype(tool.heard)();
    };
    // Lets buffers reach their usual size before the heap is measured.
    reload(10);
    const HeapWatch heap;
    // More rounds than the 1'024 points that a device holds, so losing one slot each time would
    // fill the table.
    reload(1'100);
    EXPECT_LT(heap.LiveBytes(), 10'000); // A few messages may be under way; a leaked list node would come to more.
    EXPECT_EQ(HeldSlots(), 2);
}

TEST_F(Bindings, PointsOutliveTheServiceAndJoinTheNext)
{
    MakeInput();
    MakeOutput();
    BindTo(output, kInput, 0);
    auto brief = MakeOwned<G2IO>();
    Make(*brief, kOther, G2IO_Direction_Output);
    BindTo(*brief, 0x99, 0);
    // Waits until a broadcast and a message are both under way, so that the service and then the
    // point go while these are still open.
    ASSERT_TRUE(
        RunUntil([&] { return brief->bindings.broadcast && LinkedList_GetFirst(brief->bindings.list)->inFlight; }));

    G2IOQmod_Dispose();
    brief.reset();
    Set(output, 4);
    G2IO_Work(output, g_TestClock.wall, g_TestClock.monotonic);
    EXPECT_EQ(G2IO_Transmit(output, true, g_TestClock.monotonic), G2IO_TransmitResult::Nothing);
    EXPECT_EQ(G2IO_Initialize(other, TestID(0x44), G2IO_Direction_Input, ComValue_Type::BOOL, 4, nullptr), -4);
    EXPECT_FALSE(PathExists(FileOf(0x44)));
    RunFor(3'000);
    EXPECT_EQ(Get(input), 0);

    ASSERT_EQ(G2IOQmod_Initialize(), 0);
    for (const double value : {4.0, 5.0}) {
        EXPECT_TRUE(RunUntil([&] { return Get(input) == value; }));
        EXPECT_EQ(HeldSlots(), 2);
        SetEnabled(kG2IOAppID, false);
        EXPECT_FALSE(tool.Call(kMain, "Discover").answered);
        // Set while the service is off and expected by the next round: 4 + 1 = 5.
        Set(output, value + 1);
        SetEnabled(kG2IOAppID, true);
    }
}

} // namespace
