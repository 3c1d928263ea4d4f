#pragma once

#include "Libs/JSON/JsonGetters.h"
#include "support/ComPeer.h"

#include <functional>

/// The two values that select a session.
struct Channels {
    ComValue a;
    ComValue b{};
};

/// `EXPECT_TRUE(ReplyIs(tool.Call(kPump, "Get"), 0, R"({"speed": 3})"))`. Without `data` there must be none.
inline testing::AssertionResult ReplyIs(const ComReply& reply, int code, std::string_view data = {})
{
    if (!reply.answered)
        return testing::AssertionFailure() << "no reply";
    if (reply.code != code || (data.empty() && reply.data))
        return testing::AssertionFailure() << "code " << reply.code << ", data " << DumpJson(reply.data);
    return data.empty() ? testing::AssertionSuccess() : JsonIs(reply.data, data);
}

/// A `ComPeer` on the main bus that talks to one controller: a management tool, or one of the cloud's devices. It opens
/// its sessions as it needs them, and `heard` gets every message to it and every broadcast in its network.
class Tool : public ComPeer {
public:
    /// Gives the body of the response to a request of the controller. Requests go unanswered without it.
    std::function<std::vector<uint8_t>(const HeardMessage& request)> answer;

    Tool(const ComValue& id, const ComValue& networkID, const ComValue& controllerID)
        : ComPeer(id, networkID), controller(controllerID)
    {
        Join(*wBusHandler_GetMainBus());
        device->m_FuncOut.received = Bind<OnMessage>(*this);
    }

    using ComPeer::Call;

    /// A handler that gives 0 without data leaves the request not `answered`.
    ComReply Call(const Channels& channels, std::string_view method, std::string_view request = "{}")
    {
        return Call(Session(channels), method, request);
    }

    ComReply Call(const Channels& channels, std::string_view method, const Json& request)
    {
        return Call(channels, method, DumpJson(request));
    }

    /// The tool's end of a session, for `CallRaw` and `Ask`.
    wComSession& Session(const Channels& channels)
    {
        wComSession* session = nullptr;
        if (wComDevice_GetSession(*device, {}, channels.a, channels.b, controller, session) != 0) {
            session = &Open(controller, channels.a, channels.b);
            session->m_FuncOut.received = Bind<OnMessage>(*this);
        }
        return *session;
    }

    /// What has been heard with that method, oldest first.
    std::vector<HeardMessage> HeardOf(std::string_view method) const
    {
        std::vector<HeardMessage> found = heard;
        std::erase_if(found, [method](const HeardMessage& message) { return !message.method.IsString(method); });
        return found;
    }

private:
    static int OnMessage(Tool& tool, ComMessage& message, MonotonicMs /*now*/)
    {
        if (ComMessage_Type_IsStack(message.type))
            return 0;
        tool.heard.emplace_back(message);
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

    ComValue controller;
};
