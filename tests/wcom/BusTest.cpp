/*
 * Checks how the main bus passes messages among its interfaces and picks routes. The fixture adds
 * two interfaces to what BusTest sets up; tests feed messages into one and look at the queue of
 * the other. Its message carries the right network, without which the bus passes nothing on.
 */
#include "support/ComPeer.h"

namespace {

class Router : public BusTest {
public:
    wBus& bus = *wBusHandler_GetMainBus();
    Weak<wBusInterface> in, polled;
    ComMessage message;

    Router()
    {
        EXPECT_EQ(wBus_CreateInterface(bus, "In", false, in), 0);
        EXPECT_EQ(wBus_CreateInterface(bus, "Polled", false, polled), 0);
        message.network = networkID;
    }
};

TEST_F(Router, CarriesCallsToItsDevicesAndStampsWhatTheySend)
{
    Weak<wComSession> session;
    ASSERT_EQ(wComDevice_CreateSession(*device, {}, ComValue::UI8(1), {}, {}, &session), 0);
    auto echo = [](ComMessage&, jansson_t* request, Json& data, MonotonicMs) {
        data = Json::Share(request);
        return 3;
    };
    session->m_FuncOut.json = Bind(echo);

    const std::string json = R"([")" + std::string(3000, 'x') + R"("])";
    const ComReply reply = peer.Call(peer.Open(deviceID, ComValue::UI8(1)), "echo", json);
    EXPECT_EQ(reply.code, 3);
    EXPECT_TRUE(JsonIs(reply.data, json));
    wComSession_Close(session, &echo);

    // Numbers only what the device sent, expecting 0, 1, 2 and on without a gap. More than ten are
    // expected, as the reply of 3004 characters travels in parts.
    uint64_t sequence = 0;
    while (wBusInterface_NextMessage(*polled, message, 0) == 1) {
        if (message.source == deviceID) {
            EXPECT_TRUE(message.sequence == ComValue::UI64(sequence++));
        }
    }
    EXPECT_GT(sequence, 10u);
}

TEST_F(Router, OffersTheUnreadBytesToEveryOtherInterface)
{
    ASSERT_EQ(Buffer_AddBuffer(message.body, AsBytes("head, body")), 0);
    // Skips the 6 bytes of "head, ", so that only "body" should reach the other queue.
    ASSERT_EQ(Buffer_ForwardRead(message.body, 6), 0);
    // A message with 4 hops goes nowhere, while one with 3 still reaches the other interface.
    message.hopCount = 4;
    EXPECT_EQ(wBusInterface_MessageReceived(*in, message, 0), 0);
    message.hopCount = 3;
    EXPECT_EQ(wBusInterface_MessageReceived(*in, message, 0), 1);
    message.network = {};
    EXPECT_EQ(wBusInterface_MessageReceived(*in, message, 0), 0);

    EXPECT_EQ(in->queue.m_Count, 0);
    ASSERT_EQ(polled->queue.m_Count, 1);
    EXPECT_EQ(AsText(Queue_Peek(polled->queue)->body.Data()), "body");
}

TEST_F(Router, DropsAFullQueueWhole)
{
    for (int i = 0; i < 512; ++i)
        wBusInterface_MessageReceived(*in, message, 0);
    EXPECT_EQ(polled->queue.m_Count, 512);
    // The 513th message empties the full queue, so that 1 is left and not 512.
    wBusInterface_MessageReceived(*in, message, 0);
    EXPECT_EQ(polled->queue.m_Count, 1);
}

TEST_F(Router, PrefersTheRouteWithTheFewestHops)
{
    const auto hear = [&](wBusInterface& interface, uint8_t hops, uint64_t sequence) {
        message.hopCount = hops;
        message.sequence = ComValue::UI64(sequence);
        return wBusInterface_SetRoute(interface, message, nullptr);
    };
    EXPECT_EQ(hear(*in, 3, 5), -1);
    message.source = message.destination = TestID(1);
    EXPECT_EQ(hear(*in, 3, 5), 0);
    EXPECT_EQ(hear(*polled, 2, 5), 0);
    // Sequence 4 is older than the 5 already heard, so even its single hop does not win.
    EXPECT_EQ(hear(*in, 1, 4), 2);

    wBusInterface* best = nullptr;
    EXPECT_TRUE(wBus_GetBestInterface(bus, message, best) == 0 && best == polled);
    EXPECT_EQ(hear(*in, 1, 6), 1);
    EXPECT_TRUE(wBus_GetBestInterface(bus, message, best) == 0 && best == in);
}

TEST_F(Router, ExistsOnceAndMayBeDisposedFromInsideACallback)
{
    EXPECT_EQ(wBusHandler_Initialize(), 1);
    EXPECT_EQ(wBusHandler_GetList()->m_Count, 1);

    // The message spoken by one interface reaches the callback of the other, which disposes the
    // whole bus while it is still delivering. The weak handles then show that all of it is gone.
    auto speak = [&](ComMessage& out, MonotonicMs) { return ComMessage_Copy(out, message) == 0; };
    auto dispose = [](ComMessage&, MonotonicMs) { return wBusHandler_Dispose(); };
    polled->m_FuncOut.next = Bind(speak);
    in->m_FuncOut.received = Bind(dispose);
    Rotate(2);
    EXPECT_FALSE(g_BusHandler || in || device);
}

} // namespace
