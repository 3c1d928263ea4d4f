#include "devices/serial/ModbusRTU.h"
#include "devices/serial/ModbusRTUCRC.h"
#include "support/ComPeer.h"
#include "support/MemoryChannel.h"

namespace {

using Type = ComMessage_Type;

// Reading three holding registers of unit 17, as in the public description of the protocol.
constexpr const char* kRequest = "11 03 00 6b 00 03 76 87";
constexpr const char* kResponse = "11 03 06 ae 41 56 52 43 40 49 ad";

class ModbusRTUTest : public testing::Test {
protected:
    struct Outgoing {
        Type type = Type::Request;
        std::vector<uint8_t> body = FromHex("00 6b 00 03");
        uint64_t timeoutMs = 0;
        ComValue unit = ComValue::UI8(17);
        uint8_t mark = kComModbusMark;
    };

    ModbusRTUTest()
    {
        g_TestClock.stepPerReadMs = 1;
        ModbusRTU_Initialize(link, ComValue::UI8(9));
        link.carrier = wire.a.Carrier();
        link.m_FuncOut = {Bind<Next>(*this), Bind<Received>(*this)};
    }

    /// Returns the console's output.
    std::string Run(uint64_t ms)
    {
        return ConsoleOf([&] {
            for (const MonotonicMs end = g_TestClock.monotonic + ms; g_TestClock.monotonic < end;) {
                const MonotonicMs now = SystemMonotonicMS();
                ModbusRTU_Work(link, now);
                longestCallMs = std::max(longestCallMs, g_TestClock.monotonic - now);
            }
        });
    }

    std::string Receive(Bytes frame)
    {
        wire.bToA.Put(frame);
        return Run(100);
    }

    std::string Sent() { return ToHex(wire.aToB.TakeAll()); }

    static int Next(ModbusRTUTest& test, ComMessage& out, MonotonicMs /*now*/)
    {
        if (test.outgoing.empty())
            return 0;
        const Outgoing& next = test.outgoing.front();
        EXPECT_EQ(out.ackWanted, 3);
        EXPECT_EQ(Buffer_AddBuffer(out.body, next.body), 0);
        out.type = next.type;
        out.ackWanted = next.mark;
        out.id = ComValue::UI16(0);
        out.destination = next.unit;
        out.method = ComValue::UI8(3);
        out.timeoutMs = next.timeoutMs;
        test.outgoing.pop_front();
        return 1;
    }

    static int Received(ModbusRTUTest& test, ComMessage& message, MonotonicMs /*now*/)
    {
        EXPECT_EQ(message.ackWanted, 3);
        EXPECT_EQ(message.channelB, ComValue::UI8(9));
        if (message.type == Type::Notification)
            ++test.ticks;
        else
            test.heard.emplace_back(message);
        return 1;
    }

    MemoryChannel wire;
    ModbusRTU link;
    std::deque<Outgoing> outgoing;
    std::vector<HeardMessage> heard;
    int ticks = 0;
    uint64_t longestCallMs = 0;
};

TEST_F(ModbusRTUTest, ARequestHoldsTheLineUntilItsResponse)
{
    EXPECT_EQ(ModbusRTUCRC_Calculate(FromHex("01 03 00 00 00 01")), 0x0A84);
    wire.aToB.maxWrite = wire.bToA.maxRead = 3;
    outgoing = {{}, {.type = Type::Response}};
    Run(500);
    EXPECT_EQ(Sent(), kRequest);
    EXPECT_EQ(link.silenceNs, 52'083'300U);

    Receive(FromHex(kResponse));
    Run(100);
    EXPECT_EQ(Sent(), kRequest);
    Receive(FromHex(kRequest));
    Receive(FromHex(kRequest));

    ASSERT_EQ(heard.size(), 3U);
    EXPECT_EQ(heard[0].type, Type::Response);
    EXPECT_EQ(heard[0].id, ComValue::UI16(0));
    EXPECT_EQ(heard[0].source, ComValue::UI8(17));
    EXPECT_EQ(heard[0].method, ComValue::UI8(3));
    EXPECT_EQ(ToHex(heard[0].body), "06 ae 41 56 52 43 40");
    EXPECT_EQ(heard[1].type, Type::Request);
    EXPECT_EQ(heard[1].destination, ComValue::UI8(17));
    EXPECT_NE(heard[1].id, heard[2].id);
}

TEST_F(ModbusRTUTest, AnUnansweredRequestFreesTheLineAtItsDeadline)
{
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 1000}, {300, 300}, {5000, 5000}, {5001, 1000}};
    for (const auto& [timeout, wait] : cases) {
        outgoing = {{.timeoutMs = timeout}, {.type = Type::Message}};
        Run(wait - 20);
        EXPECT_EQ(outgoing.size(), 1U) << timeout;
        Run(150);
        EXPECT_EQ(outgoing.size(), 0U) << timeout;
    }
}

TEST_F(ModbusRTUTest, TheLargestFramePassesAndNothingElseThatDoesNotFit)
{
    outgoing = {{.body = std::vector<uint8_t>(253)},
                {.body = std::vector<uint8_t>(255)},
                {.unit = ComValue::UI16(17)},
                {.mark = 1},
                {.body = std::vector<uint8_t>(252, 0xAB)}};
    Run(200);
    std::vector<uint8_t> frame = wire.aToB.TakeAll();
    ASSERT_EQ(frame.size(), 256U);
    EXPECT_EQ(ToHex(std::span(frame).last(3)), "ab 08 40");

    Receive(frame);
    ASSERT_EQ(heard.size(), 1U);
    EXPECT_EQ(heard[0].body, std::vector<uint8_t>(252, 0xAB));

    frame.push_back(0);
    EXPECT_EQ(Receive(frame), "ModbusRTU: Buffer full!\r\n");
    EXPECT_EQ(heard.size(), 1U);
}

TEST_F(ModbusRTUTest, BadFramesArePrintedAndDropped)
{
    EXPECT_EQ(Receive(FromHex("11 03 00")), "ModbusRTU SIZE_ERROR! (3): 11:03:00\r\n");
    EXPECT_EQ(Receive(FromHex("01 03 00 00 00 01 85 0a")).substr(0, 49),
              "ModbusRTU CRC_ERROR! (read = 2693, calc = 2692): ");
    EXPECT_TRUE(heard.empty());

    wire.bToA.Put(FromHex("11 03 00 6b")); // A gap that is shorter than the silence does not end the frame.
    Run(25);
    EXPECT_EQ(Receive(FromHex("00 03 76 87")), "");
    EXPECT_EQ(heard.size(), 1U);
}

TEST_F(ModbusRTUTest, NeitherNoiseNorAStalledPortKeepsTheThread)
{
    wire.a.baudRate = 300; // The silence is 1.7 s.
    wire.bToA.maxRead = 1;
    wire.bToA.bytes.assign(1000, 0x55);
    wire.aToB.maxWrite = 0;
    outgoing = {{}};
    Run(10'000);
    EXPECT_LE(longestCallMs, 25U);

    wire.aToB.maxWrite = SIZE_MAX;
    outgoing = {{}};
    Run(100);
    EXPECT_EQ(Sent(), kRequest);
}

TEST_F(ModbusRTUTest, OpensItsCarrierTicksAndOpensItAnewWhenItBreaks)
{
    wire.a.baudRate = 0;
    Run(100);
    EXPECT_EQ(wire.a.connects, 0);

    wire.a.baudRate = 9600;
    wire.a.connectResult = -1;
    Run(2500);
    EXPECT_EQ(wire.a.connects, 3);
    wire.a.connectResult = 0;
    Run(3000);
    EXPECT_EQ(ticks, 3);

    auto fail = [](MutableBytes) { return -1; };
    link.carrier.read = Bind(fail);
    Run(2500);
    EXPECT_EQ(wire.a.disconnects, 1);
    EXPECT_EQ(wire.a.connects, 5);
}

} // namespace
