/*
 * Drives a left and a right stack over an in-memory wire and a test clock, and checks when
 * messages are resent, who accepts them, and how bodies too large for one message travel in
 * segments. The three suite names share one fixture. A typical test calls Send on the left, runs
 * the clock and compares the event numbers in its log; others cut the wire and play one side
 * themselves with ForgeReply and Inject. A complete list closes with 12, and the lists from
 * RunToTheEnd and Outcomes leave out the 1 and 2 that log.events shows for sends and resends.
 */
#include "support/Heap.h"
#include "wcom/StackTest.h"
#include "wcom/wComSegment.h"

namespace {

using Transport = StackTest;
using Device = StackTest;
using Segments = StackTest;

TEST_F(Transport, SpreadsItsTriesOverTheTimeoutAndAlwaysTellsTheOutcome)
{
    // The tries share the timeout evenly: 2000 ms over 4 tries sends every 500 ms and ends at
    // 2000. 1000 over 3 rounds down to 333, so the last interval is over at 999, and the request
    // then waits for 1000 without a fourth send. A timeout of 0 still leaves 100 ms, and 0 tries
    // still send once. On running out, a request reports 10 and a message with tries 9, while a
    // message with 0 tries reports neither.
    const struct {
        Type type;
        uint64_t timeoutMs;
        int tries;
        Events events;
        // One entry shorter than events, because the time of the closing 12 is not compared.
        std::vector<int> atMs;
    } cases[] = {
        {Type::Request, 2000, 4, {1, 2, 2, 2, 10, 12}, {0, 500, 1000, 1500, 2000}},
        {Type::Request, 1000, 3, {1, 2, 2, 10, 12}, {0, 333, 666, 1000}}, // the tries end before the timeout
        {Type::Request, 0, 1, {1, 10, 12}, {0, 100}},
        {Type::Message, 1000, 0, {1, 12}, {0}},
        {Type::Message, 3000, 3, {1, 2, 2, 9, 12}, {0, 1000, 2000, 3000}},
    };
    for (const auto& c : cases) {
        wComTransport transport;
        EventLog events;
        ComMessage* message = nullptr;
        ASSERT_EQ(wComTransport_CreateMessage(transport, c.type, 0, message), 0);
        ASSERT_EQ(ComMessage_SetCallback(*message, Bind(events)), 0);
        ASSERT_EQ(wComTransport_SendMessage(transport, *message, c.timeoutMs, c.tries), 0);
        // A message already under way is refused with 1, and the refusal must leave no trace in
        // the event list.
        EXPECT_EQ(wComTransport_SendMessage(transport, *message, c.timeoutMs, c.tries), 1);

        const MonotonicMs start = g_TestClock.monotonic;
        // Steps of 1 ms let the times be compared exactly, and 4000 ms outlasts the longest
        // timeout in the table, 3000.
        for (MonotonicMs now = start; now < start + 4000; ++now) {
            ComMessage out;
            wComTransport_Work(transport, now);
            wComTransport_NextMessage(transport, out, now);
        }
        // This has to stop the test on a mismatch, since the loop below indexes events.times and
        // would run past the end of a shorter list.
        ASSERT_EQ(events.events, c.events);
        for (size_t i = 0; i < c.atMs.size(); ++i)
            EXPECT_EQ(events.times[i] - start, c.atMs[i]) << "event " << i << " of " << c.tries << " tries";
    }
}

TEST_F(Transport, ResendsUntilTheReplyComesAndAcknowledgesWhatAsksForIt)
{
    // Lets the link settle first, so that the single write dropped next is the request's own. With
    // 2000 ms and 4 tries the resend follows 500 ms later, which gives the one 2 in the list.
    RunFor(200);
    wire.aToB.dropWrites = 1;
    Send(Type::Request, AsBytes("ping"), 2000, 4);
    RunToTheEnd();
    EXPECT_EQ(log.events, (Events{1, 2, 6, 12}));
    EXPECT_EQ(AsText(log.responses.at(0).body), "ping");

    log = {};
    Send(Type::Confirmed, {});
    EXPECT_EQ(RunToTheEnd(), (Events{8, 12}));

    ComMessage response;
    ForgeReply(response, Send(Type::Request, {}));
    response.ackWanted = true;
    // The first copy is taken by the waiting request and returns 1. The second finds no request
    // waiting and returns 0, yet the queue must still end with an acknowledgement for the sender.
    EXPECT_EQ(Inject(left, response), 1);
    EXPECT_EQ(Inject(left, response), 0);
    const ComMessage& ack = *LinkedList_GetLast(left.transport.queue);
    EXPECT_TRUE(ack.type == Type::ResponseAck && ack.id == response.id && ack.destination == rightID);
}

TEST_F(Transport, LetsTheCallbackDecideWhetherARequestGoesOn)
{
    // With nothing getting through, the forged response is the only one the request can receive.
    wire.aToB.cut = true;
    // The verdict is what the callback returns for the response. For an addressed request 0 ends
    // it, 2 lets it go on with its resend, and 3 keeps it waiting without one. For a broadcast 0
    // means going on, since more devices may answer, and 1 ends it.
    const struct {
        bool broadcast;
        int verdict;
        Events events;
    } cases[] = {
        {false, 0, {1, 6, 12}},       {false, 2, {1, 6, 2, 10, 12}}, {false, 3, {1, 6, 10, 12}},
        {true, 0, {1, 6, 2, 10, 12}}, {true, 1, {1, 6, 12}},
    };
    for (const auto& c : cases) {
        log = {.verdict = c.verdict};
        ComMessage& request = Send(Type::StackRequest, {}, 1000, 2);
        ComMessage response;
        ForgeReply(response, request);
        // The first send happens while the request is still addressed to the right. 100 ms is also
        // well before the resend at 500, so a 2 in the list can only come after the response.
        RunFor(100);
        if (c.broadcast)
            request.destination = {};
        // An addressed request must ignore a reply from another device, which is tried first and
        // must not add a 6. A broadcast accepts that same source.
        response.source = TestID(0x33);
        if (!c.broadcast) {
            EXPECT_EQ(Inject(left, response), 0) << "from a stranger";
            response.source = rightID;
        }
        EXPECT_EQ(Inject(left, response), 1);
        RunToTheEnd();
        EXPECT_EQ(log.events, c.events) << "verdict " << c.verdict;
    }
}

TEST_F(Transport, RefusesMoreThanItsCapacityAndSurvivesACallbackThatRetriesForEver)
{
    wComTransport transport;
    ComMessage* message = nullptr;
    ComMessageCallback retry;
    // Destroying a message inside its own callback can call the callback again, which creates the
    // next message, and so on. The nesting stops once a creation fails, as the condition then
    // skips the destroy. Everything is captured by reference, so retry may be assigned after the
    // lambda is made, but before its first call.
    auto createAndDestroy = [&](ComMessage_Event, ComMessage&, ComMessage*, MonotonicMs) {
        if (wComTransport_CreateMessage(transport, Type::Message, 0, message) == 0 &&
            ComMessage_SetCallback(*message, retry) == 0)
            wComTransport_DestroyMessage(transport, *message);
        return 0;
    };
    retry = Bind(createAndDestroy);
    ComMessage none;
    // Starts the chain by hand; the Work call after it lets the transport clean up before the
    // capacity is counted.
    retry(ComMessage_Event::Removed, none, nullptr, 0);
    wComTransport_Work(transport, 0);

    // Makes 255 creations that must succeed; the 256th, below, returns 1. Messages left behind by
    // the chain above would make this loop fail early.
    for (int i = 1; i < 256; ++i)
        ASSERT_EQ(wComTransport_CreateMessage(transport, Type::Message, 0, message), 0);
    EXPECT_EQ(wComTransport_CreateMessage(transport, Type::Message, 0, message), 1);
}

TEST_F(Transport, GivesAMessageOnlyToTheDevicesThatItIsFor)
{
    wComDevice_SetNetworkID(*right.device, ComValue::UI8(1));
    // An empty network or destination matches any device. The refusals, all -3, are a different
    // network, a message that names the receiver itself as its source, and a destination that is
    // someone else.
    const struct {
        ComValue network, source, destination;
        int result;
    } cases[] = {
        {{}, leftID, {}, 1},   {ComValue::UI8(1), leftID, rightID, 1}, {ComValue::UI8(2), leftID, rightID, -3},
        {{}, rightID, {}, -3}, {{}, leftID, TestID(0x33), -3},
    };
    for (const auto& c : cases) {
        ComMessage message;
        Forge(message, Type::Message, {});
        message.network = c.network;
        message.source = c.source;
        message.destination = c.destination;
        EXPECT_EQ(Inject(right, message), c.result) << &c - cases;
    }

    ComMessage utc;
    utc.type = Type::Notification;
    utc.method = ComValue::String("UTC");
    // After the leading 01 come the eight bytes of a big-endian double: 0x4004 gives an exponent
    // of 1 and a fraction of 1.25, so 1.25 * 2 = 2.5.
    ASSERT_EQ(Buffer_AddBuffer(utc.body, FromHex("01 40 04 00 00 00 00 00 00")), 0);
    Inject(right, utc);
    EXPECT_EQ(right.transport.utcOffset, 2.5);
}

TEST_F(Transport, AsksEverySessionInTurnAlsoWhenTheNextDeviceIsRemoved)
{
    // Both sessions on the left claim to have something to send every time they are asked, so only
    // the rotation keeps one from starving the other.
    auto speak = [](ComMessage&, MonotonicMs) { return 1; };
    client->m_FuncOut.next = left.Open(rightID, channel, ComValue::UI8(1)).m_FuncOut.next = Bind(speak);
    right.Open({}, channel, ComValue::UI8(1));
    // Varying the number of passes removes the extra device at different points of the round,
    // including when it is next in turn. The last passes then walk the list after the removal.
    for (int passes = 1; passes < 6; ++passes) {
        Weak<wComDevice> extra;
        ASSERT_EQ(wComTransport_CreateDevice(left.transport, {}, {}, &extra), 0);
        Rotate(passes);
        wComTransport_RemoveDevice(left.transport, extra);
        Rotate(3);
    }
    EXPECT_EQ(left.transport.devices.m_Count, 1);
    ASSERT_GE(right.heard.size(), 2u);
    // Different channels in the first two messages show that the two sessions took turns.
    EXPECT_TRUE(right.heard[0].source == leftID && right.heard[0].channelB != right.heard[1].channelB);
}

TEST_F(Device, ListsTheSessionsThatTheAskerMayUse)
{
    auto label = [] { return wComHooks::Label{"N", "A"}; };
    g_wComHooks.label = Bind(label);
    uuid_Set(service->id, TestID(0xAB).Data().first<16>());
    // Opened for another device, so this session must not appear in the left's list. The one
    // opened for leftID does, with its channels 2 and 3 as the closing 0102 0103.
    right.Open(TestID(0x33), ComValue::UI8(1));
    right.Open(leftID, ComValue::UI8(2), ComValue::UI8(3));

    const std::string zeros(32, '0');
    const std::string sessions = "abababababababababababababababab 0c 4563686f00 00" + zeros + "0102 0103";
    std::vector<uint8_t> body = left.Ask(*client, Type::StackRequest, "Discover").body;
    EXPECT_EQ(ToHex(body), ToHex(FromHex("01" + zeros + "4e00 4100" + sessions)));
    body = left.Ask(*client, Type::StackRequest, "Discover_old").body;
    EXPECT_EQ(ToHex(body), ToHex(FromHex("4e00" + sessions)));
    // The hook is global and bound to a local lambda, so it must be cleared before the test
    // returns.
    g_wComHooks.label = {};
}

TEST_F(Device, SignsAChallenge)
{
    // The second byte is the length of the text that follows, here 5. The last check claims 6 with
    // only five bytes present and must get no answer; neither does a first byte of 02.
    const auto ask = [&](const char* hex) { return left.Ask(*client, Type::StackRequest, "Sign", FromHex(hex)); };
    EXPECT_EQ(ToHex(ask("01 05 68656c6c6f").body), "ff");

    GiveTestKey(*right.device);
    EXPECT_EQ(ask("01 05 68656c6c6f").body, FromHex("00 80" + key_vectors::kSignature));
    EXPECT_FALSE(ask("02 05 68656c6c6f").answered);
    EXPECT_FALSE(ask("01 06 68656c6c6f").answered);
}

TEST_F(Segments, BeginTwelveBytesBelowWhatThePathCarries)
{
    // The limit is asked for a concrete message, so one is sent just for that and run to its end
    // before the sizes are tried.
    const int room = wComTransport_GetMaxSize(left.transport, Send(Type::Message, {})) - 12;
    RunToTheEnd();
    for (const int size : {room, room + 1}) {
        log = {};
        Send(Type::Message, Pattern(size));
        EXPECT_EQ(RunToTheEnd(), size == room ? (Events{12}) : (Events{8, 12}));
        // A plain message ends for its sender without word from the receiver, so the right gets
        // time to hear it.
        RunFor(100);
        EXPECT_EQ(right.heard.back().body, Pattern(size));
        EXPECT_EQ(right.heard.back().type, size == room ? Type::Message : Type::Confirmed);
    }

    // A broadcast has no single receiver to run a transfer with, so a body too large for one
    // message is refused with 3.
    ComMessage& broadcast = *ComPeer::Compose(*service, Type::Message, "m", Pattern(600));
    EXPECT_EQ(wComDevice_SendMessage(*right.device, broadcast, 1000, 1), 3);
}

TEST_F(Segments, Carry64KiBThereAndBackOverABadChannel)
{
    for (MemoryPipe* pipe : {&wire.aToB, &wire.bToA}) {
        pipe->maxRead = 211;
        pipe->maxWrite = 307;
    }
    // Resends more than a second apart, so that the polls between them bring a link that is out of step back.
    echoTimeoutMs = 6000;
    Send(Type::Request, Pattern(65536), 12'000, 8);
    // The transfer gets under way on a clean link before the faults begin. The two directions then
    // fail at different rates, so that losses and corruption do not fall in step.
    ASSERT_TRUE(RunUntil([&] { return log.events.size() > 3; }));
    wire.aToB.corruptOneIn = wire.bToA.dropOneIn = 9000;
    wire.aToB.dropOneIn = wire.bToA.corruptOneIn = 13000;

    EXPECT_EQ(RunToTheEnd(200'000), (Events{8, 6, 12}));
    // However many pieces are repeated, the service must see the request once.
    EXPECT_EQ(right.heard.size(), 1u);
    ASSERT_EQ(log.responses.size(), 1u);
    EXPECT_TRUE(log.responses[0].body == Pattern(65536));
    EXPECT_GT(log.times.back() - log.times[0], 2 * 12'000u) << "the transfers outlast the timeout";
}

TEST_F(Segments, EndWithOneOutcome)
{
    auto answerBriefly = [](ComMessage&, jansson_t*, Json&, MonotonicMs) { return 7; };
    service->m_FuncOut.json = Bind(answerBriefly);
    const std::string json = R"({"a": ")" + std::string(2000, 'x') + R"("})";

    // The response overtakes the reply to the Confirm.
    Send(Type::Request, AsBytes(json)).contentType = ComMessage_Content::JSON;
    EXPECT_EQ(RunToTheEnd(), (Events{6, 12}));

    log = {};
    Send(Type::Request, Pattern(2000));
    // From here on nothing arrives, so the request can only run out, after about 4000 ms with the
    // timeout Send uses by default.
    wire.aToB.cut = true;
    EXPECT_EQ(RunToTheEnd(), (Events{10, 12}));
    EXPECT_NEAR(static_cast<double>(log.times.back() - log.times[0]), 4000, 100);

    log = {};
    Send(Type::Request, Pattern(2000));
    RunFor(50);
    // The wire is still cut, so the 11 can only come from the removal. The left device is gone
    // afterwards, which is why this case comes last.
    wComTransport_RemoveDevice(left.transport, left.device);
    EXPECT_EQ(RunToTheEnd(), (Events{11, 12}));
}

TEST_F(Segments, WaitForALongResponseWhenTheReplyToTheConfirmIsLost)
{
    Send(Type::Request, Pattern(65536), 200);
    // Once the right has the whole body, what the sender still lacks is the reply to its Confirm.
    // Clearing the id makes that reply match nothing, and the 64 KiB echo then takes far longer
    // than the 200 ms timeout.
    ASSERT_TRUE(RunUntil([&] { return !right.heard.empty(); }));
    LinkedList_GetFirst(left.device->senders)->operation->id = {}; // No reply finds it now.
    const MonotonicMs delivered = g_TestClock.monotonic;

    EXPECT_EQ(RunToTheEnd(), (Events{8, 6, 12}));
    EXPECT_GT(log.times.back() - delivered, 2400u) << "the response outlasts the sender's patience";
}

TEST_F(Segments, EndAOneWayMessageWhenTheConfirmIsAnsweredButWaitForAResponse)
{
    // The left loses either every acknowledgement of a message as a whole or every answer to a Confirm. The service
    // answers nothing by itself.
    bool losesConfirmAnswers = false;
    // Stands between the left's network and its transport. Returning 1 without passing the message
    // on makes it vanish; all others go their normal way.
    auto lose = [&](ComMessage& message, MonotonicMs now) {
        const bool confirmAnswer = message.type == Type::SegmentResponse &&
                                   wComSegment_GetOperation(message.segment) == wComSegmentOperation::Confirm;
        if (losesConfirmAnswers ? confirmAnswer : message.type == Type::ConfirmedAck)
            return 1;
        return wComTransport_MessageReceived(left.transport, message, now);
    };
    auto hear = [&](ComMessage& message, MonotonicMs) {
        right.heard.emplace_back(message);
        return 1;
    };
    left.network.m_FuncOut.received = Bind(lose);
    service->m_FuncOut.received = Bind(hear);

    const struct {
        Type type;
        bool losesConfirmAnswers;
        Events events;
    } cases[] = {
        {Type::Message, false, {8, 12}}, // sent as a Confirmed one
        {Type::Request, false, {8, 6, 12}},
        {Type::StackRequest, false, {8, 6, 12}},
        {Type::Message, true, {8, 12}}, // the acknowledgement is the proof
    };
    for (const auto& c : cases) {
        log = {};
        losesConfirmAnswers = c.losesConfirmAnswers;
        // Held weakly, because the message may be gone when the loop looks at it again.
        const Weak<ComMessage> message = &Send(c.type, Pattern(1200), 1000);
        ASSERT_TRUE(RunUntil([&] { return !log.Outcomes().empty(); }));
        const MonotonicMs delivered = g_TestClock.monotonic;
        if (c.type != Type::Message) {
            // Half a second after the delivery is known, a request must still be there to take the
            // late response.
            RunFor(500);
            ASSERT_TRUE(message) << "a request waits for its response";
            ComMessage response;
            ForgeReply(response, *message, AsBytes("late"));
            EXPECT_EQ(Inject(left, response), 1);
        }
        EXPECT_EQ(RunToTheEnd(), c.events) << &c - cases;
        if (c.type == Type::Message && !c.losesConfirmAnswers) {
            EXPECT_LT(log.times.back() - delivered, 100u) << "nothing more to wait for";
        }
    }
    EXPECT_EQ(right.heard.size(), std::size(cases) - 1) << "all but the stack request, which is the device's own";
}

TEST_F(Segments, AreNotLockedOutByTransfersThatNeverEnd)
{
    // Opens 1000 transfers under different ids and never continues them. The device keeps 256 at
    // most, and 2000 ms later a new transfer must get in, although the Requests end in ffffffff.
    for (uint16_t id = 1000; id < 2000; ++id) {
        ComMessage operation;
        Forge(operation, Type::Segment, FromHex("01 05 020007 ffffffff"));
        operation.segment = {.id = ComValue::UI16(id), .size = 4};
        Inject(right, operation);
    }
    EXPECT_EQ(right.device->receivers.m_Count, 256);

    RunFor(2000);
    Send(Type::Message, Pattern(600));
    EXPECT_EQ(RunToTheEnd(), (Events{8, 12}));
}

TEST_F(Segments, SurviveTheEndOfTheirRequestAtAnyMoment)
{
    // Each pass destroys the request one rotation later than the one before, to hit the transfer
    // at 40 different moments. It may have ended by itself, hence the check of the weak pointer.
    // Neither a sender nor a receiver may stay behind.
    for (int passes = 0; passes < 40; ++passes) {
        log = {};
        const Weak<ComMessage> request = &Send(Type::Request, Pattern(1200));
        Rotate(passes);
        if (request)
            wComSession_DestroyMessage(*client, *request);
        RunFor(10'000, 50);
        EXPECT_TRUE(log.Ended());
        EXPECT_EQ(left.device->senders.m_Count + left.device->receivers.m_Count, 0);
    }
}

TEST_F(Segments, AreCheckedByTheReceiver)
{
    const char* const request = "01 05 020007 000007d0";
    // Address and size tell the operations apart: size alone is a Request, address alone a
    // Transfer, both together a Confirm. Addresses count from 1, so after two bytes the next piece
    // is at 3; three more bytes would make 5 of 4 and are refused with 03, while two fit. An
    // accepted Transfer answers 00 and the byte count of that piece, not the total. Repeating a
    // piece or a Confirm gets the same answer again.
    const struct {
        uint8_t id;
        uint32_t address, size;
        const char* body;
        const char* reply; ///< Empty for none.
    } steps[] = {
        {1, 1, 0, "01 aa", ""}, // before any Request
        {2, 0, 4, "", "02"},
        {3, 0, 4, "02", "03"},
        {4, 0, 4, "01 0e", "04"},
        {5, 0, 0xffffffff, request, "05"},
        {6, 0, 4, "01 09 020007 000007d0", "06"},
        {7, 0, 0x7fffffff, request, "00 00"},
        {7, 0x7000'0000, 0, "01 aa", "03"},
        {7, 1, 0, "01 aa", "00 00 00 00 01"},
        {7, 1, 0x7fffffff, "01", "02"}, // bytes are missing
        {8, 0, 4, request, "00 00"},
        {8, 0, 4, request, "01"},
        {8, 2, 0, "01 bb", "03"}, // leaves a gap
        {8, 0xffffffff, 0, "01 bb bb", "03"},
        {8, 1, 0, "", "01"},
        {8, 1, 0, "02 aa", "02"},
        {8, 1, 0, "01 aa bb", "00 00 00 00 02"},
        {8, 3, 0, "01 cc dd ee", "03"}, // passes the size
        {8, 3, 0, "01 cc dd", "00 00 00 00 02"},
        {8, 1, 0, "01 aa bb", "00 00 00 00 02"}, // a late repeat
        {8, 1, 4, "", "01"},
        {8, 1, 4, "01", "00"},
        {8, 1, 4, "01", "00"},
    };
    // Transfer 7 announces 0x7fffffff bytes but delivers one. The limit below shows that memory is
    // not set aside for the announced size.
    const HeapWatch heap;
    for (const auto& step : steps) {
        ComMessage operation;
        Forge(operation, Type::Segment, FromHex(step.body));
        operation.segment = {ComValue::UI16(step.id), step.size, step.address};
        Inject(right, operation);
        // Taking the reply out of the queue keeps it from being mistaken for the answer to the
        // next step; an empty queue counts as no reply.
        const Owned<ComMessage> reply = LinkedList_RemoveLast(right.transport.queue);
        EXPECT_EQ(reply ? ToHex(reply->body.Data()) : "", step.reply) << "step " << &step - steps;
    }
    EXPECT_LT(heap.LiveBytes(), 32'000);
    ASSERT_EQ(right.heard.size(), 1u);
    EXPECT_EQ(ToHex(right.heard[0].body), "aa bb cc dd");
    // The assembled message takes its id from the Request body, 020007, and not from the segment
    // id, which was 8.
    EXPECT_TRUE(right.heard[0].id == ComValue::UI16(7));

    // The Requests end in 000007d0, which is 2000, so after 2100 ms even the unfinished transfer 7
    // must be gone.
    RunFor(2100);
    EXPECT_EQ(right.device->receivers.m_Count, 0);
}

TEST_F(Segments, StartOverAfterARefusalAndDistrustTheCountStored)
{
    wire.aToB.cut = true;
    Send(Type::Request, Pattern(600));
    // Answers the sender's current operation and returns that operation as it was sent. It is
    // copied before Inject, because the reply makes the sender move on to its next one.
    const auto answer = [&](const std::string& hex) {
        const Weak<ComMessage>& operation = LinkedList_GetFirst(left.device->senders)->operation;
        EXPECT_TRUE(RunUntil([&] { return operation && operation->state == ComMessage_State::Waiting; }));
        const HeardMessage heard = *operation;
        ComMessage reply;
        ForgeReply(reply, *operation, FromHex(hex));
        Inject(left, reply);
        return heard;
    };

    answer("00 01 02"); // denied, as too large
    EXPECT_EQ(log.Outcomes(), Events{11});
    log = {};

    const HeardMessage request = answer("00 00");
    EXPECT_EQ(ToHex(request.body), "01 08 02 00 00 00 00 0f a0");
    EXPECT_TRUE(request.segment.id == ComValue::UI16(1) && request.segment.address == 0 && request.segment.size == 600);
    // The sender goes on from the count it is told, not from what it sent. 0x100 is 256, so the
    // next piece is at 257; 0x158 is 344, and 256 + 344 = 600 brings on the Confirm. Refusing that
    // with 02 restarts at a Request with address 0.
    EXPECT_EQ(answer("00 00000100").segment.address, 1u);
    EXPECT_EQ(answer("00 00000158").segment.address, 257u);
    EXPECT_EQ(answer("02").segment.size, 600u);
    EXPECT_EQ(answer("00 00").segment.address, 0u);
    // 0x259 is 601, one more than the 600 bytes there are. Such a count cannot be true, and the
    // transfer ends with 11.
    const HeardMessage again = answer("00 00000259");
    EXPECT_TRUE(again.segment.address == 1 && again.segment.size == 0);
    EXPECT_EQ(RunToTheEnd(), (Events{11, 12}));
}

TEST_F(Segments, GiveUpOnAPeerThatRefusesEveryConfirm)
{
    // The right is deaf; the test answers each operation in its place, allowing every Request, storing every piece
    // and refusing the first `refusals` Confirms.
    wire.aToB.cut = true;
    const auto converse = [&](int refusals) {
        int requests = 0;
        // The limit of 10 only keeps a sender that never gives up from hanging the test; 3
        // Requests are expected.
        while (requests < 10) {
            const Weak<wComSegmentSender> sender = LinkedList_GetFirst(left.device->senders);
            // A sender that has gone also ends the wait, and the loop then stops.
            const auto awaiting = [&] {
                return !sender || (sender->operation && sender->operation->state == ComMessage_State::Waiting);
            };
            if (!RunUntil(awaiting) || !sender)
                break;
            const ComMessage& operation = *sender->operation;
            ComMessage reply;
            ForgeReply(reply, operation);
            switch (wComSegment_GetOperation(operation.segment)) {
            case wComSegmentOperation::Request:
                ++requests;
                EXPECT_EQ(Buffer_AddBuffer(reply.body, FromHex("00 00")), 0);
                break;
            case wComSegmentOperation::Transfer:
                EXPECT_EQ(Buffer_AddUInt8(reply.body, 0), 0);
                // The first byte of a Transfer body is not data, so one less than its size is
                // stored.
                EXPECT_EQ(Buffer_AddUInt32(reply.body, operation.body.m_DataSize - 1), 0);
                break;
            default:
                EXPECT_EQ(Buffer_AddUInt8(reply.body, refusals-- > 0 ? 2 : 0), 0);
                break;
            }
            Inject(left, reply);
        }
        return requests;
    };

    // Refused for ever, a transfer ends as one that has timed out; refused twice, its last start gets through.
    const struct {
        Type type;
        Events thirdAnswered;
    } cases[] = {
        {Type::Message, {8, 12}},
        {Type::Request, {8, 6, 12}}, // and a request waits for its response
        {Type::StackRequest, {8, 6, 12}},
    };
    for (const auto& c : cases) {
        // INT_MAX never runs out here, so every Confirm is refused. With 2, the first two starts
        // fail and the third is accepted, so both values take three Requests.
        for (const int refusals : {INT_MAX, 2}) {
            log = {};
            const Weak<ComMessage> message = &Send(c.type, Pattern(1200), 1000);
            const MonotonicMs start = g_TestClock.monotonic;
            const Events events = refusals == 2 ? c.thirdAnswered : Events{10, 12};
            EXPECT_EQ(converse(refusals), 3) << &c - cases;
            if (events.size() == 3) {
                // The wire is cut, so the response must be forged, and only after the 8 has shown
                // that the transfer itself is done.
                ASSERT_TRUE(RunUntil([&] { return !log.Outcomes().empty(); }));
                ASSERT_TRUE(message);
                ComMessage response;
                ForgeReply(response, *message, AsBytes("late"));
                EXPECT_EQ(Inject(left, response), 1);
            }
            EXPECT_EQ(RunToTheEnd(), events) << &c - cases << " refused " << refusals;
            EXPECT_LT(log.times.back() - start, 2000u) << "no wait for the deadline";

            // Runs well past the timeout to show that nothing left over reports a second outcome.
            RunFor(5000);
            EXPECT_EQ(log.Outcomes(), events) << "one outcome";
            EXPECT_EQ(left.device->senders.m_Count, 0);
        }
    }
}

} // namespace
