#pragma once

#include "support/ComPeer.h"
#include "support/TestBoard.h"

/// `g_Hardware`, spoken to through its transport. Bodies are written as hex.
class BoardTest : public WorkerTest {
protected:
    static void Work(BoardTest& test, MonotonicMs now)
    {
        if (!g_Hardware)
            return;
        Hardware_Work(*g_Hardware, now);
        ComMessage out;
        if (wComTransport_NextMessage(g_Hardware->transport, out, now) == 1)
            test.sent.emplace_back(out);
    }

    static int Deliver(const ComMessageHeader& header, Bytes body)
    {
        ComMessage message;
        static_cast<ComMessageHeader&>(message) = header;
        EXPECT_EQ(Buffer_AddBuffer(message.body, body), 0);
        return wComTransport_MessageReceived(g_Hardware->transport, message, g_TestClock.monotonic);
    }

    static void Reply(ComMessageHeader request, std::string_view hex)
    {
        request.type = ComMessage_Type::Response;
        request.ackWanted = false;
        std::swap(request.source, request.destination);
        Deliver(request, FromHex(hex));
    }

    /// Runs until a message with that method has been sent, and takes it out of `sent`. None has the type `None`.
    HeardMessage Await(std::string_view method, uint64_t limitMs = 100)
    {
        auto found = sent.end();
        const auto isThere = [&] {
            found = std::ranges::find_if(sent, [&](const HeardMessage& each) { return each.method.Text() == method; });
            return found != sent.end();
        };
        if (!RunUntil(isThere, limitMs))
            return {};
        const HeardMessage message = *found;
        sent.erase(found);
        return message;
    }

    bool Sends(std::string_view method, uint64_t limitMs = 100)
    {
        return Await(method, limitMs).type != ComMessage_Type::None;
    }

    TestBoard board;
    std::vector<HeardMessage> sent;
    TaskHandle task = StateMachineWorker_CreateTask<Work>(*this, "Board");
};

/// Hex in the layout of `ToHex`.
inline std::string Hex(std::string_view hex)
{
    return ToHex(FromHex(hex));
}
