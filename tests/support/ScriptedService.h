#pragma once

#include "network/cloud/tarnClient.h"
#include "support/CloudTest.h"
#include "support/ComPeer.h"
#include "support/network/TestServers.h"

/// One of the cloud's fixed devices, on the main bus. It accepts encryption, and answers requests from a script.
class ScriptedService {
public:
    using Body = std::vector<uint8_t>;

    ScriptedService(const char* id, const char* network, const char* channel) : peer(UuidValue(id), UuidValue(network))
    {
        peer.Join(*wBusHandler_GetMainBus());
        GiveTestKey(*peer.device);
        wComSession& session = peer.Open({}, ComValue::String(channel));
        session.m_FuncOut.received = Bind<OnMessage>(*this);
        EXPECT_TRUE(EventHooks_Hook(session.hooks, Bind<Accept>(*this)));
    }

    ComPeer peer;
    std::vector<HeardMessage> heard;
    Body reply;           ///< To every request; empty for silence.
    bool encrypts = true; ///< Its replies.

private:
    static int Accept(ScriptedService& service, wComSession&, wComSession_Event event, wComSession* data)
    {
        if (event == wComSession_Event::NewEncryptSpawn)
            service.encrypted = data;
        return 1;
    }

    static int OnMessage(ScriptedService& service, ComMessage& message, MonotonicMs)
    {
        if (ComMessage_Type_IsStack(message.type))
            return 0;
        service.heard.emplace_back(message);
        if (message.type == ComMessage_Type::Request && !service.reply.empty() && service.encrypted)
            service.Respond(message);
        return 1;
    }

    void Respond(const ComMessage& request)
    {
        ComMessage* response = nullptr;
        ASSERT_EQ(wComSession_CreateResponseMessage(*encrypted, kComBodyExpandable, request, response), 0);
        EXPECT_EQ(Buffer_AddBuffer(response->body, reply), 0);
        response->crypto = {};
        EXPECT_EQ(encrypts ? wComSession_SendMessage(*encrypted, *response, 1000, 1)
                           : wComDevice_SendReply(*peer.device, *response),
                  0);
    }

    Weak<wComSession> encrypted;
};

/// The file server of a `CloudTest`: its device, and the web server that takes the uploads.
class ScriptedFileServer : public ScriptedService {
public:
    static constexpr const char* kURL = "https://me:secret@localhost:8443/f/1";
    static inline const std::string kReadKey = std::string(32, 'a');
    static inline const std::string kWriteKey = std::string(32, 'b');

    /// Starts the file-transfer client, to give its device a key.
    ScriptedFileServer()
        : ScriptedService("53455256-0000-0000-0000-5441524e0a01", "506e99e1-aea1-4ad0-bc63-3a938a01d1ea", "Global")
    {
        EXPECT_EQ(tarnClient_Initialize(), 0);
        keys.Add(*peer.device);
        keys.Add(*g_TarnClient->network->device);
        reply = Reply("01 00", kURL, kReadKey + kWriteKey);
        web.replies["/f/1?key=" + kWriteKey] = HTTPTestReply::Ok();
    }

    ~ScriptedFileServer() { tarnClient_Dispose(); }

    static Body Reply(const std::string& head, const std::string& url, const std::string& keyDigits)
    {
        return FromHex(head + ToHex(AsBytes(url)) + "00" + keyDigits);
    }

    HTTPTestServer web{80};

private:
    KnownKeys keys;
};
