/*
 * Talks to the running ChronoDB device as a peer would, and checks its raw replies and the
 * messages it sends by itself. A peer connects with the id of a series and gets a stream, keeps it
 * alive with heartbeats and sets a frame, whose points then arrive in Frame messages until
 * EndFrame. Connect has to come before the helpers that use the stream.
 */
#include "services/timeseries/ChronoDB.h"
#include "services/timeseries/ChronoDBDevice.h"
#include "support/ServiceTest.h"

#include <numeric>

namespace {

/// The running device, and a series of one value a second whose slot k holds k.
class Streams : public ServiceTest {
public:
    static constexpr Channels kDevice{ComValue::String("CDB"), ComValue::UI8(1)};
    static constexpr EpochMs kStart = 1'000'000;

    ChronoDB series;
    Channels stream;

    void SetUp() override
    {
        ASSERT_EQ(ChronoDBDevice_InitializeGlobal(), 0);
        ASSERT_EQ(ChronoDB_Initialize(series, {}, {}), 1);
        ASSERT_EQ(ChronoDB_Create(series, kStart, 1'000, ComValue_Type::UI8), 0);
        for (uint8_t slot = 0; slot < 200; ++slot) {
            EpochMs time = kStart + slot * 1'000;
            ASSERT_EQ(ChronoDB_SetValue(series, &time, ComValue::UI8(slot), true), 0);
        }
        ASSERT_EQ(ChronoDBDevice_Add(g_ChronoDBDevice, series), 0);
    }

    void TearDown() override { ChronoDBDevice_DisposeGlobal(); }

    ComReply Ask(const Channels& channels, std::string_view method, const std::string& hex = "")
    {
        return tool.CallRaw(tool.Session(channels), method, FromHex(hex));
    }

    ComReply Connect()
    {
        const ComReply reply = Ask(kDevice, "Connect", "01" + ToHex(series.id.bytes));
        // Skips two leading bytes and the type tag of the UUID. The stream shares the device's
        // first channel and has this UUID as its second.
        stream = {kDevice.a, ComValue::Of(ComValue_Type::UUID, Bytes(reply.body).subspan(3, kUuidSize))};
        return reply;
    }

    std::string SetFrame(EpochMs from, EpochMs to)
    {
        // Forgets earlier messages, so that whatever is heard later belongs to this frame.
        tool.heard.clear();
        EXPECT_EQ(ToHex(Ask(stream, "Heartbeat").body), "01");
        return ToHex(Ask(stream, "SetFrame", "01" + ToHex(ToBigEndian(from)) + ToHex(ToBigEndian(to))).body);
    }

    /// The slots that come for a frame of the first `count`.
    std::vector<int> Fetch(int count)
    {
        EXPECT_EQ(SetFrame(kStart + 1, kStart + count * 1'000 - 1), "01 00");
        EXPECT_TRUE(RunUntil([&] { return !tool.HeardOf("EndFrame").empty(); }));
        std::vector<int> slots;
        for (const HeardMessage& frame : tool.HeardOf("Frame")) {
            // A point takes 8 + 1 + 1 = 10 bytes after the leading byte, so at most 35 fit in a
            // message and 200 slots need several.
            EXPECT_LT(frame.body.size(), 360U);
            ByteReader body(frame.body);
            EXPECT_EQ(body.Read<uint8_t>(), 2);
            while (!body.Rest().empty()) {
                const auto time = body.Read<uint64_t>();
                EXPECT_EQ(body.Read<ComValue_Type>(), ComValue_Type::UI8);
                slots.push_back(body.Read<uint8_t>());
                EXPECT_EQ(time, kStart + slots.back() * 1'000);
            }
        }
        return slots;
    }
};

TEST_F(Streams, ConnectGivesTheSizeAndTheHeader)
{
    EXPECT_EQ(ChronoDBDevice_Add(g_ChronoDBDevice, series), 1);
    EXPECT_EQ(ToHex(Ask(kDevice, "Discover").body), "01");
    EXPECT_FALSE(Ask(kDevice, "Connect", "01" + ToHex(uuid().bytes)).answered);
    EXPECT_FALSE(Ask(kDevice, "Connect", "02" + ToHex(series.id.bytes)).answered);

    const ComReply reply = Connect();
    ASSERT_EQ(reply.body.size(), 2 + 17 + 4 + 52U);
    EXPECT_EQ(ToHex(Bytes(reply.body).first(3)), "01 00 0e");
    // The size 0x12e is 302: 52 bytes of header, and 25 groups of 8 + 2 bytes for the 200 slots.
    EXPECT_EQ(ToHex(Bytes(reply.body).subspan(19, 21)), "00 00 01 2e 02 " + ToHex(series.id.bytes));
    for (const Channels& channels : {kDevice, stream})
        EXPECT_TRUE(ReplyIs(tool.Call(channels, "Discover"), 0, R"({"version": 1})"));
}

TEST_F(Streams, SendEveryPointOfAFrameCoarseOnesFirst)
{
    Connect();
    // The step halves from round to round: 0 and 4, then 2, then 1, 3 and 5. The last round can
    // reach one slot past the frame.
    EXPECT_EQ(Fetch(5), (std::vector{0, 4, 2, 1, 3, 5}));
    EXPECT_EQ(Fetch(9), (std::vector{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
    for (const int count : {1, 2, 3, 4, 6, 24, 200}) {
        std::vector<int> slots = Fetch(count);
        std::ranges::sort(slots);
        std::vector<int> all(count);
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(slots, all) << count;
    }
}

TEST_F(Streams, WithstandAnySpan)
{
    Connect();
    // A frame that ends before it starts is answered with fe, and no points follow.
    EXPECT_EQ(SetFrame(2, 1), "01 fe");
    RunFor(500);
    EXPECT_EQ(tool.HeardOf("StartFrame").size(), 1U);
    EXPECT_EQ(tool.HeardOf("Frame").size(), 0U);

    // Messages come at a steady rate, about one in 100 ms, however wide the span.
    EXPECT_EQ(SetFrame(0, UINT64_MAX), "01 00");
    RunFor(1'000);
    EXPECT_NEAR(static_cast<double>(tool.HeardOf("Frame").size()), 10, 1);
}

TEST_F(Streams, EndWithTheirPeerOrTheirSeries)
{
    Connect();
    RunFor(9'000);
    EXPECT_TRUE(Ask(stream, "Heartbeat").answered);
    RunFor(9'000);
    // Reads the count because another heartbeat would renew the stream, which outlives 9 s of
    // silence but not 10.1 s.
    EXPECT_EQ(g_ChronoDBDevice.streams.m_Count, 1);
    RunFor(1'100);
    EXPECT_FALSE(Ask(stream, "Heartbeat").answered);

    Connect();
    EXPECT_EQ(ChronoDBDevice_Remove(g_ChronoDBDevice, series), 0);
    EXPECT_FALSE(Ask(stream, "Heartbeat").answered);
    EXPECT_EQ(ChronoDBDevice_Remove(g_ChronoDBDevice, series), 1);
}

} // namespace
