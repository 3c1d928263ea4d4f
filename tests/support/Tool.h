#pragma once

#include "Libs/JSON/JsonGetters.h"
#include "support/JsonSupport.h"
#include "support/WorkerTest.h"
#include "wcom/wBusHandler.h"
#include "wcom/wComSession.h"

#include <functional>

/// The two values that select a session.
struct Channels {
    ComValue a;
    ComValue b{};
};

struct ToolReply {
    static constexpr int kUnanswered = INT_MIN;

    int code = kUnanswered; ///< A handler that gives 0 without data sends no reply.
    Json data;
};

/// `EXPECT_TRUE(ReplyIs(tool.Call(kPump, "Get"), 0, R"({"speed": 3})"))`. Without `data` there must be none.
inline testing::AssertionResult ReplyIs(const ToolReply& reply, int code, std::string_view data = {})
{
    if (reply.code == ToolReply::kUnanswered && code != reply.code)
        return testing::AssertionFailure() << "no reply";
    if (reply.code != code || (data.empty() && reply.data))
        return testing::AssertionFailure() << "code " << reply.code << ", data " << DumpJson(reply.data);
    return data.empty() ? testing::AssertionSuccess() : JsonIs(reply.data, data);
}

/// A peer on the main bus, with a whole stack of its own: a management tool, or one of the cloud's devices. What it
/// exchanges with the controller is routed, acknowledged and segmented as it would be through the cloud.
class Tool {
public:
    static constexpr uint64_t kTimeoutMs = 5'000;

    /// A message that the controller sent unasked.
    struct Heard : ComMessageHeader {
        std::vector<uint8_t> body;
        Json json; ///< None unless the body is JSON.
    };

    /// Needs the message router. `peerID` is where its calls go.
    Tool(const ComValue& id, const ComValue& network, const ComValue& peerID) : peer(peerID)
    {
        wBus& bus = *wBusHandler_GetMainBus();
        wComTransport_Initialize(transport);
        transport.m_FuncMax = {Bind<wBus_GetMaxSize>(bus)};
        EXPECT_EQ(wBus_CreateInterface(bus, "Tool", false, interface), 0);
        interface->m_FuncOut = {
            Bind<wComTransport_NextMessage>(transport), Bind<wComTransport_MessageReceived>(transport), {}};
        EXPECT_EQ(wComTransport_CreateDevice(transport, id, network, &device), 0);
        device->m_FuncOut.received = Bind<OnMessage>(*this);
        task = StateMachineWorker_CreateTask<wComTransport_Work>(transport, "Tool");
    }

    ~Tool()
    {
        for (wComSession& session : device->sessions)
            wComSession_Dispose(session);
        if (interface)
            wBus_DestroyInterface(*interface->bus, interface);
        wComTransport_Dispose(transport);
    }

    /// Sends a request with a JSON literal, and turns the worker and the clock until it is answered or times out.
    ToolReply Call(const Channels& channels, std::string_view method, std::string_view request = "{}")
    {
        return Call(channels, method, ParseJson(request));
    }

    ToolReply Call(const Channels& channels, std::string_view method, const Json& request)
    {
        ComMessage* message = nullptr;
        if (wComSession_CreateJSONMessage(Session(channels), peer, ComMessage_Type::Request, method, request,
                                          message) != 0) {
            ADD_FAILURE() << "Cannot make the request " << method;
            return {};
        }
        const Json reply = Exchange(channels, *message).json;
        return {JSON_getInt(reply, "code", ToolReply::kUnanswered), Json::Share(jansson_object_get(reply, "data"))};
    }

    /// Sends a message that was made on `Session(channels)`. Gives its response, of type `None` when there is none.
    Heard Exchange(const Channels& channels, ComMessage& message)
    {
        Heard response;
        bool over = false;
        auto onEvent = [&](ComMessage_Event event, ComMessage&, ComMessage* argument, MonotonicMs) {
            if (event == ComMessage_Event::Response)
                response = Record(*argument);
            over = event == ComMessage_Event::Removed;
            return 0;
        };
        EXPECT_EQ(wComSession_SendOrDestroy(Session(channels), message, kTimeoutMs, 1, Bind(onEvent)), 0);
        EXPECT_TRUE(WorkerTest::RunUntil([&] { return over; }, 100 * kTimeoutMs));
        wComTransport_RemoveCallbacks(transport, &onEvent);
        return response;
    }

    /// The tool's end of a session, opened at its first use.
    wComSession& Session(const Channels& channels)
    {
        for (wComSession& session : device->sessions) {
            if (session.channelA == channels.a && session.channelB == channels.b)
                return session;
        }
        Weak<wComSession> session;
        EXPECT_EQ(wComDevice_CreateSession(*device, {}, channels.a, channels.b, {}, &session), 0);
        session->m_FuncOut.received = Bind<OnMessage>(*this);
        return *session;
    }

    /// What has been heard with that method, oldest first.
    std::vector<Heard> HeardOf(std::string_view method) const
    {
        std::vector<Heard> found;
        std::ranges::copy_if(heard, std::back_inserter(found),
                             [method](const Heard& h) { return h.method.IsString(method); });
        return found;
    }

    /// Every message to the tool and every broadcast in its network, but for those of the stack itself.
    std::vector<Heard> heard;

    /// Gives the body of the response to a request of the controller. Requests go unanswered without it.
    std::function<std::vector<uint8_t>(const Heard& request)> answer;

    Weak<wComDevice> device;

private:
    static Heard Record(const ComMessage& message)
    {
        const Bytes body = message.body.Unread();
        const bool isJson = message.contentType == ComMessage_Content::JSON;
        return {message, {body.begin(), body.end()}, isJson ? ComMessage_ReadJSON(message) : nullptr};
    }

    static int OnMessage(Tool& tool, ComMessage& message, MonotonicMs)
    {
        if (ComMessage_Type_IsStack(message.type))
            return 0;
        tool.heard.push_back(Record(message));
        if (message.type == ComMessage_Type::Request && tool.answer)
            tool.Respond(message, tool.answer(tool.heard.back()));
        return 1;
    }

    void Respond(const ComMessage& request, Bytes body)
    {
        ComMessage* response = nullptr;
        ASSERT_EQ(wComDevice_CreateResponseMessage(*device, kComBodyExpandable, request, response), 0);
        EXPECT_EQ(Buffer_AddBuffer(response->body, body), 0);
        EXPECT_EQ(wComDevice_SendReply(*device, *response), 0);
    }

    ComValue peer;
    wComTransport transport;
    Weak<wBusInterface> interface;
    TaskHandle task;
};
