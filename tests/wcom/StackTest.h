#pragma once

#include "support/ComPeer.h"
#include "support/MemoryChannel.h"

/// The events of one message, by their numbers.
struct EventLog {
    std::vector<int> events;
    std::vector<MonotonicMs> times;
    std::vector<HeardMessage> responses;
    int verdict = 0; ///< What it answers to a response.

    int operator()(ComMessage_Event event, ComMessage& /*message*/, ComMessage* argument, MonotonicMs now)
    {
        events.push_back(ToUnderlying(event));
        times.push_back(now);
        if (event != ComMessage_Event::Response)
            return 0;
        responses.emplace_back(*argument);
        return verdict;
    }

    bool Ended() const { return !events.empty() && events.back() == 12; }

    /// Without the events that only tell of progress.
    std::vector<int> Outcomes() const
    {
        std::vector<int> outcomes = events;
        std::erase_if(outcomes, [](int event) { return event <= 5 || event == 7; });
        return outcomes;
    }
};

using Events = std::vector<int>;

/// Bytes in which a piece that is out of place shows.
inline std::vector<uint8_t> Pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    std::ranges::generate(bytes, [random = std::minstd_rand()]() mutable { return static_cast<uint8_t>(random()); });
    return bytes;
}

/// Two whole stacks on one byte channel. `service`, on the right, answers a raw request with its body.
class StackTest : public WorkerTest {
public:
    using Type = ComMessage_Type;

    const ComValue leftID = TestID(0x11);
    const ComValue rightID = TestID(0x22);
    const ComValue channel = ComValue::String("Echo");

    EventLog log;
    MemoryChannel wire;
    ComPeer left{leftID};
    ComPeer right{rightID};
    Weak<wComSession> client = &left.Open(rightID, channel);
    Weak<wComSession> service = &right.Open({}, channel);
    Weak<wComSession> replier = service; ///< The session that the echo goes through.
    uint64_t echoTimeoutMs = 1000;

    StackTest()
    {
        left.Join(wire.a.Channel());
        right.Join(wire.b.Channel());
        service->m_FuncOut.received = Bind<Echo>(*this);
    }

    static int Echo(StackTest& test, ComMessage& message, MonotonicMs /*now*/)
    {
        if (message.type == Type::Segment)
            return 0;
        test.right.heard.emplace_back(message);
        ComMessage* response = nullptr;
        if (wComSession_CreateResponseMessage(*test.replier, kComBodyExpandable, message, response) == 0) {
            EXPECT_EQ(Buffer_AddBuffer(response->body, message.body.Unread()), 0);
            EXPECT_EQ(wComSession_SendMessage(*test.replier, *response, test.echoTimeoutMs, 4), 0);
        }
        return 1;
    }

    /// From the client, with its events going to `log`.
    ComMessage& Send(Type type, Bytes body, uint64_t timeoutMs = 1000, int tries = 1)
    {
        ComMessage& message = *ComPeer::Compose(*client, type, "m", body);
        EXPECT_EQ(wComSession_SendMessage(*client, message, timeoutMs, tries, Bind(log)), 0);
        return message;
    }

    Events RunToTheEnd(uint64_t limitMs = 60'000)
    {
        EXPECT_TRUE(RunUntil([this] { return log.Ended(); }, limitMs));
        return log.Outcomes();
    }

    /// Makes `message` one from the left to the service, as its transport would get it.
    void Forge(ComMessage& message, Type type, Bytes body) const
    {
        message.type = type;
        message.source = leftID;
        message.destination = rightID;
        message.channelA = channel;
        EXPECT_EQ(Buffer_AddBuffer(message.body, body), 0);
    }

    /// Makes `response` the answer to `request`, from its destination.
    static void ForgeReply(ComMessage& response, const ComMessage& request, Bytes body = {})
    {
        response.type = ComMessage_Type_Reply(request.type);
        response.id = request.id;
        response.segment = request.segment;
        response.source = request.destination;
        response.destination = request.source;
        EXPECT_EQ(Buffer_AddBuffer(response.body, body), 0);
    }

    static int Inject(ComPeer& peer, ComMessage& message)
    {
        return wComTransport_MessageReceived(peer.transport, message, g_TestClock.monotonic);
    }
};
