#include "wcom/wComLink.h"

#include "support/MemoryChannel.h"
#include "support/Support.h"

namespace {

const std::string kPoll = "aa 00 00 ba 61";
const std::string kRequest = "ab 00 00 e0 bd";
const std::string kGrant = "ac 00 00 6c b8";
const std::string kEmpty = "ff 00 00 00 3f";
const std::string kHi = "ff 00 02 23 2d 68 69 5a 15";

/// A connected link. The test plays both its peer and the layer above.
struct Link : testing::Test {
    MemoryChannel wire;
    Owned<wComLink> link;
    std::deque<std::string> toSend;
    std::vector<std::string> received;
    bool disposeInCallback = false;

    static int Next(Link& test, ComMessage& out, MonotonicMs)
    {
        if (test.toSend.empty())
            return 0;
        EXPECT_EQ(Buffer_AddBuffer(out.body, AsBytes(test.toSend.front())), 0);
        test.toSend.pop_front();
        return test.Handled();
    }

    static int Received(Link& test, ComMessage& message, MonotonicMs)
    {
        test.received.emplace_back(AsText(message.body.Unread()));
        return test.Handled();
    }

    int Handled()
    {
        if (disposeInCallback)
            wComLink_DisposePtr(link);
        return 1;
    }

    void SetUp() override
    {
        ASSERT_EQ(wComLink_InitializePtr(wire.a.Channel(), link), 0);
        link->m_FuncOut = {Bind<Next>(*this), Bind<Received>(*this)};
        ASSERT_EQ(Step(), kPoll);
    }

    /// Lets time pass and bytes arrive, and gives what the link sends in one step.
    std::string Step(uint64_t ms = 0, const std::string& arriving = "")
    {
        g_TestClock.Advance(ms);
        wire.a.in.Put(FromHex(arriving));
        wComLink_Work(*link, g_TestClock.monotonic);
        return ToHex(wire.a.out.TakeAll());
    }
};

TEST_F(Link, SendsDataAndPollsAfterASecondOfSilence)
{
    toSend = {"hi", ""};
    EXPECT_EQ(Step(500), kHi);
    EXPECT_EQ(Step(), kEmpty);
    EXPECT_EQ(Step(999), "");
    EXPECT_EQ(Step(1), kPoll);

    toSend = {"hi", "hi"};
    wire.a.out.maxWrite = 5;
    EXPECT_EQ(Step(), "ff 00 02 23 2d");
    EXPECT_EQ(Step(1000), "68 69 5a 15") << "a poll does not cut in";
}

TEST_F(Link, DeliversOnlyIntactDataFrames)
{
    const struct {
        std::string arriving;
        std::vector<std::string> received;
        uint32_t errors;
    } cases[] = {
        {"00 13 37" + kHi + kPoll + kEmpty, {"hi", ""}, 0},
        {"ff 00 02 23 2e" + kHi, {"hi"}, 1},
        {"ff 00 02 23 2d 68 68 5a 15" + kHi, {"hi"}, 1},
        {"ff" + kHi, {}, 1},                 // a broken frame is not scanned again
        {"ff 01 f5 b9 c5" + kHi, {"hi"}, 0}, // 501 bytes
    };
    link->m_MaxSize = 9999; // The frame's own room is the limit then.
    for (const size_t piece : {1, 512}) {
        wire.a.in.maxRead = piece;
        for (const auto& c : cases) {
            received.clear();
            link->rx.counters = {};
            for (Step(0, c.arriving); !wire.a.in.bytes.empty();)
                Step();
            EXPECT_EQ(received, c.received) << c.arriving;
            EXPECT_EQ(link->rx.counters.errors, c.errors) << c.arriving;
        }
    }
}

TEST_F(Link, StaysOutOfStepWhileAFrameThatEndsLikeAStartIsResent)
{
    wComLinkFrame frame;
    frame.PayloadRoom()[0] = 0xAA;
    frame.length = 1;
    wComLink_PrepareBuffer(frame, wComLinkFrame::Kind::Data);
    const std::string whole = ToHex(frame.Unwritten());

    Step(0, ToHex(frame.Unwritten().first(frame.length - 1)));
    for (int resends = 0; resends < 8; ++resends)
        Step(0, whole);
    EXPECT_TRUE(received.empty());

    Step(0, kPoll + whole);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(Link, ReconnectsToASilentPeerAndBacksOffAfterAFailure)
{
    Step(5000, kPoll);
    Step(5999);
    EXPECT_EQ(wire.a.disconnects, 0);

    wire.a.connectResult = wComLinkChannel::kConnecting;
    EXPECT_EQ(Step(1), "");
    EXPECT_EQ(wire.a.disconnects, 1);
    EXPECT_EQ(wire.a.connects, 2);

    wire.a.connectResult = -1;
    Step();
    Step(5999);
    EXPECT_EQ(wire.a.connects, 3);
    EXPECT_EQ(wire.a.disconnects, 2);

    wire.a.connectResult = 0;
    EXPECT_EQ(Step(1), kPoll);
}

TEST_F(Link, ClosesAtOnceWhenThePeerHasGoneAndConnectsAgainAtTheDeadline)
{
    toSend = {"hi"};
    wire.a.peerGone = true;
    EXPECT_EQ(Step(500), "") << "found by a read";
    EXPECT_EQ(wire.a.disconnects, 1);
    EXPECT_EQ(toSend.size(), 1u) << "nothing is taken from above for a closed connection";

    wire.a.peerGone = false;
    EXPECT_EQ(Step(5499), "");
    EXPECT_EQ(wire.a.connects, 1);
    EXPECT_EQ(Step(1), kPoll);
    EXPECT_EQ(Step(), kHi);

    // What the peer sent before it went is read out, though the writes fail.
    toSend = {"hi"};
    wire.a.out.maxWrite = 0;
    wire.a.peerGone = true;
    Step(0, kPoll);
    EXPECT_EQ(wire.a.disconnects, 1) << "not found by a write";
    Step();
    EXPECT_EQ(wire.a.disconnects, 2) << "found by the read that comes empty";
    EXPECT_EQ(wire.a.connects, 2);

    link->rx.enabled = false;
    wire.a.peerGone = false;
    Step(6000);
    EXPECT_EQ(wire.a.connects, 3);
    wire.a.peerGone = true;
    Step();
    EXPECT_EQ(wire.a.disconnects, 3) << "found by a write where nothing is read";
}

TEST_F(Link, OnlySendsOnceThePeerHasFinishedUntilAWriteFailsOrTheDeadlineComes)
{
    Step(0, kHi);
    wire.a.peerFinished = true;
    toSend = {"hi"};
    EXPECT_EQ(Step(), kHi) << "the answer to what came last";
    const uint32_t reads = link->rx.counters.calls;
    EXPECT_EQ(Step(), kPoll) << "which a peer that has gone altogether cannot take";
    EXPECT_EQ(Step(500), "");
    toSend = {"hi"};
    EXPECT_EQ(Step(), kHi);
    EXPECT_EQ(link->rx.counters.calls, reads) << "no more reads";
    EXPECT_EQ(wire.a.disconnects, 0);

    wire.a.out.maxWrite = 0;
    wire.a.peerGone = true;
    toSend = {"hi"};
    Step();
    EXPECT_EQ(wire.a.disconnects, 1) << "found by a write";
    wire.a.out.maxWrite = SIZE_MAX;
    wire.a.peerGone = wire.a.peerFinished = false;
    EXPECT_EQ(Step(5499), "");
    EXPECT_EQ(wire.a.connects, 1);
    received.clear();
    EXPECT_EQ(Step(1, kHi), kPoll);
    EXPECT_EQ(received, std::vector<std::string>{"hi"}) << "a new connection is read";

    wire.a.peerFinished = true;
    EXPECT_EQ(Step(), kPoll);
    EXPECT_EQ(Step(5999), kPoll);
    EXPECT_EQ(wire.a.disconnects, 1);
    Step(1);
    EXPECT_EQ(std::pair(wire.a.disconnects, wire.a.connects), std::pair(2, 3)) << "the deadline";
}

TEST_F(Link, CarriesNoHalfFrameIntoANewConnection)
{
    toSend = {"hi"};
    wire.a.out.maxWrite = 5;
    Step(0, "ff 00 02 23 2d 68");
    EXPECT_EQ(Step(6000, kHi), kPoll);
    EXPECT_EQ(received, std::vector<std::string>{"hi"});
}

TEST_F(Link, SendsOneFramePerGrantOnceThePeerHasAskedForOne)
{
    toSend = {"hi", "hi"};
    EXPECT_EQ(Step(0, kRequest), kGrant);
    EXPECT_EQ(Step(), kRequest);
    EXPECT_EQ(Step(999), "");
    EXPECT_EQ(Step(1), "") << "no poll";
    EXPECT_EQ(Step(), kRequest);
    EXPECT_EQ(Step(0, kGrant), kHi);
    EXPECT_EQ(Step(), kRequest);
    EXPECT_EQ(Step(), "");
    EXPECT_EQ(Step(0, kGrant), kHi);
}

TEST_F(Link, HonoursItsTwoSwitches)
{
    link->rx.enabled = false;
    for (int second = 0; second < 10; ++second)
        EXPECT_EQ(Step(1000, kHi), kPoll);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(wire.a.disconnects, 0) << "writes count as life";

    link->rx.enabled = true;
    link->tx.enabled = false;
    EXPECT_EQ(Step(1000), "");
    EXPECT_EQ(received.size(), 10u);

    link->rx.enabled = false;
    Step();
    Step(7000);
    EXPECT_EQ(wire.a.disconnects, 1);
    EXPECT_EQ(wire.a.connects, 1);
}

TEST_F(Link, MayBeDisposedWhileReceiving)
{
    disposeInCallback = true;
    Step(0, kHi + kHi);
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(Link, MayBeDisposedWhileSending)
{
    disposeInCallback = true;
    toSend = {"hi"};
    EXPECT_EQ(Step(), "");
}

} // namespace
