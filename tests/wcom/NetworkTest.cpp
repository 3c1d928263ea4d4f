/*
 * Checks the network layer by itself and then on top of a link. Most tests hand header bytes to
 * wComNetwork_MessageReceived and compare what wComNetwork_NextMessage or wComNetwork_BuildMessage
 * makes of a message: Receive decodes into `incoming`, and Send encodes `outgoing`, which the
 * bound Next callback copies out. A new network layer asks for its identifiers before it sends
 * anything ordinary, so a test that needs `outgoing` at once sets the service state to Idle or
 * lets the asking end. The last two tests drive Station objects through wComLink, over a faulty
 * channel and over a loop back to the sender.
 */
#include "wcom/wComNetwork.h"

#include "support/Heap.h"
#include "support/MemoryChannel.h"
#include "support/Support.h"

namespace {

const std::string kFullHeader = "01 ff 05 04 08 01 02 "
                                "02 00 07 01 09 01 0a 01 0b 01 0c 01 0d 01 0e 0c 6d 00 "
                                "02 00 01 00 00 00 02 00 00 00 03 01 05";
const std::string kServiceHeader = "01 02 02 01 01 00 00 00 ";
const std::string kDevice = "0a 0b 0c 0d 00 00 00 00 00 00 00 11 22 33 44 55";

/// The fields of `kFullHeader`.
void FillHeader(ComMessage& message)
{
    message.type = ComMessage_Type::Request;
    message.contentType = ComMessage_Content::JSON;
    message.ackWanted = true;
    message.hopCount = 3;
    message.id = ComValue::UI16(7);
    message.sequence = ComValue::UI8(9);
    message.network = ComValue::UI8(10);
    message.source = ComValue::UI8(11);
    message.destination = ComValue::UI8(12);
    message.channelA = ComValue::UI8(13);
    message.channelB = ComValue::UI8(14);
    message.method = ComValue::String("m");
    message.segment = {.id = ComValue::UI16(1), .size = 3, .address = 2};
    message.crypto = {.isSigned = true, .aesEncrypted = true};
}

/// A network layer that is given payloads directly. The layer above sends `outgoing` whenever it is asked.
struct Network : testing::Test {
    wComNetwork network;
    ComMessage outgoing;
    ComMessage incoming;
    int deliveries = 0;

    static int Next(Network& test, ComMessage& out, MonotonicMs) { return ComMessage_Copy(out, test.outgoing) == 0; }
    static int Received(Network& test, ComMessage&, MonotonicMs) { return ++test.deliveries > 0; }

    void SetUp() override
    {
        wComNetwork_Initialize(network);
        network.m_FuncOut = {Bind<Next>(*this), Bind<Received>(*this)};
        outgoing.type = ComMessage_Type::Message;
    }

    // Decodes into the same `incoming` each time, so a field that the decoder failed to reset
    // would show in the next message. The time is fixed at 42 for the check of startTime.
    int Receive(Bytes payload)
    {
        EXPECT_EQ(ComMessage_Alloc(incoming, payload.size()), 0);
        EXPECT_EQ(Buffer_AddBuffer(incoming.body, payload), 0);
        return wComNetwork_MessageReceived(network, incoming, 42);
    }

    // Gives the next message in hex, or an empty string when wComNetwork_NextMessage returns
    // anything but 1, so that a test can expect silence.
    std::string Send(MonotonicMs now = 1000)
    {
        ComMessage out;
        return wComNetwork_NextMessage(network, out, now) == 1 ? ToHex(out.body.Data()) : "";
    }

    // Builds `outgoing` into exactly `room` bytes, so that the result tells which part no longer
    // fits.
    int Build(size_t room)
    {
        ComMessage out;
        EXPECT_EQ(ComMessage_Alloc(out, room), 0);
        return wComNetwork_BuildMessage(network, out, outgoing);
    }
};

TEST_F(Network, EncodesAndDecodesEveryField)
{
    // Without this, the first Send would give a request for identifiers instead of `outgoing`.
    network.service.state = wComNetwork::Service::State::Idle;
    FillHeader(outgoing);
    ASSERT_EQ(Buffer_AddUInt8(outgoing.body, 0xEE), 0);
    EXPECT_EQ(Send(), kFullHeader + " ee");

    ASSERT_EQ(Receive(FromHex(kFullHeader + " ee")), 1);
    EXPECT_EQ(ToHex(incoming.body.Unread()), "ee");
    EXPECT_EQ(incoming.startTime, 42u);
    ComMessage_Set(outgoing, incoming);
    // The hop count of 3 was written as 04 and decoded as 4, so it now goes out as 05. The 11
    // characters that substr skips are the four bytes spelled out here.
    EXPECT_EQ(Send(), "01 ff 05 05" + kFullHeader.substr(11) + " ee") << "the same, one hop further";

    ASSERT_EQ(Receive(FromHex("09 00 00 01 05 00 00")), 1);
    // ComMessage_Set leaves the body alone: this message came without one, and the ee expected
    // below has been in `outgoing` since the start of the test.
    ComMessage_Set(outgoing, incoming);
    EXPECT_EQ(Send(), "01 02 00 02 05 00 00 00 ee") << "nothing is left of the message before";
}

TEST_F(Network, NamesTheFieldWhereTheBytesEnd)
{
    // Each entry is a run of header bytes with the results for input, or room, that ends inside
    // it. The first covers length 0, the second lengths 1 and 2, and the third lengths 3 to 6,
    // where decoding gives -2. Building gives -1 for lengths 0 to 9, the first four entries
    // together. The two directions number their results differently.
    const struct {
        size_t size;
        int receive, build;
    } fields[] = {{1, 0, -1},    {2, -1, -1},   {4, -2, -1},   {3, -4, -1},  {2, -5, -2},  {2, -6, -3},
                  {2, -7, -6},   {2, -8, -7},   {2, -9, -4},   {2, -10, -5}, {3, -11, -8}, {3, -12, -9},
                  {4, -13, -10}, {4, -14, -11}, {1, -15, -12}, {1, -17, -13}};
    const std::vector<uint8_t> header = FromHex(kFullHeader);
    FillHeader(outgoing);
    size_t length = 0;
    for (const auto& field : fields) {
        for (const size_t end = length + field.size; length < end; ++length) {
            EXPECT_EQ(Receive(Bytes(header).first(length)), field.receive) << length;
            EXPECT_EQ(Build(length), field.build) << length;
        }
    }
    EXPECT_EQ(length, header.size());
    EXPECT_EQ(deliveries, 0);
}

TEST_F(Network, RefusesInvalidFields)
{
    const struct {
        std::string payload;
        int result;
    } cases[] = {
        {"00 00 00 01 05 00 00", 0},
        {"01 00 00 01 05 00 03", -3},
        {"01 01 00 01 05 00 00 12", -4},
        {"01 00 04 01 05 00 00 02 01", -16},
        {"01 00 04 01 05 00 00 01 08", -18},
        {kServiceHeader, -19},
        {kServiceHeader + "03 01", -20},
        {kServiceHeader + "02", -21},
        {kServiceHeader + "02 02 03 00", -22},
        {kServiceHeader + "02 02 00 0a 0b", -23},
        {kServiceHeader + "01 02 00 01 05", -23},
        {kServiceHeader + "02 03", -24},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Receive(FromHex(c.payload)), c.result) << c.payload;
        // The identifiers must stay unset even if the bytes before the fault could be read, so
        // nothing may be adopted until the whole message has passed.
        EXPECT_TRUE(network.networkID.IsNone()) << c.payload;
    }
    EXPECT_EQ(deliveries, 0);
    EXPECT_EQ(network.deviceID, ComID{});
}

TEST_F(Network, SurvivesDamagedHeadersAndDeliversNoneThatItRefuses)
{
    // The default seed makes each run damage the same bytes. The first damaged byte takes any
    // value and the second one below 20, which is where most bytes of a good header lie, so that
    // more of the damage gets past the first checks.
    std::minstd_rand random;
    for (int round = 0; round < 5000; ++round) {
        std::vector<uint8_t> payload = FromHex(round % 2 ? kFullHeader : kServiceHeader + "01 02 00 0e" + kDevice);
        for (int damage = 0; damage < 2; ++damage)
            payload[random() % payload.size()] = static_cast<uint8_t>(random() % (damage ? 20 : 256));
        deliveries = 0;
        const int result = Receive(payload);
        // A damaged payload can still be well formed, so 1 is allowed. Any other result must be a
        // code from 0 down to -24, with Received not called.
        ASSERT_TRUE(result == 1 || (result >= -24 && result <= 0 && deliveries == 0)) << ToHex(payload);
    }
}

TEST_F(Network, OffersExactlyTheRoomThatTheHeaderLeaves)
{
    EXPECT_EQ(wComNetwork_GetMaxSize(network, outgoing), 500 - 16);
    // The call itself has put this sequence into the message, so the size it returned already
    // allows for it.
    EXPECT_EQ(outgoing.sequence, ComValue::UI64(0));

    FillHeader(outgoing);
    outgoing.channelA = ComValue::Of(ComValue_Type::BUFFER, FromHex("01 02 03"));
    // The body takes up all the room that was offered: 500 bytes must then be just enough, and 499
    // one too few.
    ASSERT_EQ(Buffer_AddBuffer(outgoing.body, std::vector<uint8_t>(wComNetwork_GetMaxSize(network, outgoing))), 0);
    EXPECT_EQ(Build(500), 0);
    EXPECT_EQ(Build(499), -14);

    // Four strings of 127 characters come to 508 bytes, more than a whole payload. The room must
    // then be 0 and not negative.
    outgoing.source = outgoing.network = outgoing.channelB = outgoing.method = ComValue::String(std::string(127, 'x'));
    EXPECT_EQ(wComNetwork_GetMaxSize(network, outgoing), 0);
}

TEST_F(Network, AsksSixTimesForItsIdentifiersBeforeItSendsAnythingElse)
{
    // Requests go out at 1000, 2000 and so on up to 6000, and 999 ms after each one it is still
    // too early for the next.
    for (MonotonicMs now = 1000; now <= 6000; now += 1000) {
        EXPECT_EQ(Send(now), kServiceHeader + "02 01");
        EXPECT_EQ(Send(now + 999), "");
    }
    // At 7000 the layer gives up asking. That call yields nothing, and the next one, at the same
    // time, yields the first ordinary message.
    EXPECT_EQ(Send(7000), "");
    EXPECT_EQ(Send(7000), "01 02 00 01 05 00 00 00");
}

TEST_F(Network, AdoptsAnAnswerAndAnswersInTheVersionAsked)
{
    const struct {
        std::string request, answer;
    } versions[] = {{"01 01", "01 02 01 07 0e " + kDevice}, {"02 01", "02 02 01 07 " + kDevice}};
    for (const auto& version : versions) {
        // Starts each version with a fresh network layer, since the answer to the first would
        // otherwise still be known.
        SetUp();
        const auto answered = [&] { EXPECT_EQ(Receive(FromHex(kServiceHeader + version.answer)), 1); };
        EXPECT_TRUE(Contains(ConsoleOf(answered), "from: 00000000-0000-0000-0000-000000000000 to: 0a0b0c0d-"));
        EXPECT_FALSE(Contains(ConsoleOf(answered), "DeviceID changed"));
        EXPECT_EQ(Send(), "01 02 00 01 05 00 00 00");

        EXPECT_EQ(Receive(FromHex(kServiceHeader + version.request)), 1);
        // The answer goes out once, ahead of the ordinary message, in the form that the request
        // used.
        EXPECT_EQ(Send(), kServiceHeader + version.answer);
        EXPECT_EQ(Send(), "01 02 00 01 05 00 00 00");
    }
    // Service messages are dealt with inside the network layer, so Received hears of none,
    // although receiving them returns 1.
    EXPECT_EQ(deliveries, 0);
}

/// A link and a network layer that send the fullest messages that they can, and check those that arrive.
struct Station {
    wComLink link;
    wComNetwork network;
    uint8_t sent = 0;
    int intact = 0;
    int damaged = 0;

    explicit Station(const wComLinkChannel& channel)
    {
        wComLink_Initialize(link, channel);
        wComNetwork_Initialize(network);
        wComNetwork_Attach(network, link);
        network.m_FuncOut = {Bind<Next>(*this), Bind<Received>(*this)};
    }

    static int Next(Station& station, ComMessage& out, MonotonicMs)
    {
        // The id has to be set before the size is asked for, because it takes up room in the
        // header: 500 - 18 bytes remain, against 500 - 16 without it.
        out.id = ComValue::UI8(++station.sent);
        const int size = wComNetwork_GetMaxSize(station.network, out);
        std::ranges::fill(out.body.Room(), station.sent);
        return Buffer_ForwardWrite(out.body, size) == 0;
    }

    static int Received(Station& station, ComMessage& message, MonotonicMs)
    {
        // Every body byte repeats the id, so a lost, altered or foreign byte brings the count
        // below 482.
        const bool whole = std::ranges::count(message.body.Unread(), message.id.Get<uint8_t>()) == 500 - 18;
        ++(whole ? station.intact : station.damaged);
        return 1;
    }
};

TEST(NetworkOverLink, PassesOnlyWholeMessagesOverAFaultyChannel)
{
    MemoryChannel wire;
    Station a(wire.a.Channel());
    Station b(wire.b.Channel());
    // The odd limits split frames across reads and writes, so the receiver has to put them
    // together again. One direction corrupts and the other drops.
    wire.aToB.maxWrite = 97;
    wire.aToB.corruptOneIn = 2000;
    wire.bToA.maxRead = 61;
    wire.bToA.maxWrite = 50;
    wire.bToA.dropOneIn = 2000;
    for (int pass = 0; pass < 2000; ++pass) {
        g_TestClock.Advance(10);
        wComLink_Work(a.link, g_TestClock.monotonic);
        wComLink_Work(b.link, g_TestClock.monotonic);
    }
    for (const Station* station : {&a, &b}) {
        EXPECT_GT(station->intact, 50);
        EXPECT_EQ(station->damaged, 0);
    }
    // An upper bound, to show that the faults did cost messages; otherwise the zero for damaged
    // ones would prove little.
    EXPECT_LT(b.intact, 300) << "of about 330 sent";
}

TEST(NetworkOverLink, AllocatesNothingPerFrame)
{
    std::array<uint8_t, 512> echo{};
    int waiting = 0;
    // Hands back what was last written and clears `waiting`, so each write is read once and the
    // station receives its own messages.
    const auto read = [&](MutableBytes buffer) {
        std::copy_n(echo.begin(), waiting, buffer.begin());
        return std::exchange(waiting, 0);
    };
    const auto write = [&](Bytes bytes) {
        std::ranges::copy(bytes, echo.begin());
        return waiting = static_cast<int>(bytes.size());
    };
    Station station({.read = Bind(read), .write = Bind(write)});
    station.network.service.state = wComNetwork::Service::State::Idle;

    // Counting starts after the set-up, whose allocations do not matter here.
    const HeapWatch heap;
    for (int pass = 0; pass < 12; ++pass)
        wComLink_Work(station.link, g_TestClock.monotonic);
    EXPECT_EQ(heap.Allocations(), 0u);
    EXPECT_EQ(station.intact, 10);
}

} // namespace
