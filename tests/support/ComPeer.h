#pragma once

#include "support/JsonSupport.h"
#include "support/WorkerTest.h"
#include "wcom/KeyVectors.h"
#include "wcom/wBusHandler.h"
#include "wcom/wComLink.h"
#include "wcom/wComNetwork.h"
#include "wcom/wComSession.h"

#include <list>

/// The uuid value whose 16 bytes are all `fill`.
inline ComValue TestID(uint8_t fill)
{
    std::array<uint8_t, kUuidSize> bytes;
    bytes.fill(fill);
    return ComValue::Uuid(bytes);
}

/// Gives a device with a uuid the tests' one key pair, without a file and without the wait for a new key.
inline void GiveTestKey(wComDevice& device)
{
    auto privateKey = MakeOwned<ComPrivateKey>();
    auto publicKey = MakeOwned<ComPublicKey>();
    privateKey->keySize = ComKey_Size::Bits1024;
    ASSERT_EQ(ComValue_ToUUID(device.deviceID, &privateKey->id), 0);
    ASSERT_EQ(ComKey_InitializePtr(privateKey->key), 0);
    ASSERT_EQ(ComKey_FromBytes(*privateKey->key, FromHex(key_vectors::kPrivateDer)), 0);
    ASSERT_EQ(ComPrivateKey_ExportPublicKey(*privateKey, *publicKey), 0);
    wComDevice_SetKey(device, std::move(privateKey), std::move(publicKey));
}

/// While it lives it stands in for the auth client, and knows the public keys of the devices that it has been given.
class KnownKeys {
public:
    KnownKeys() { g_wComHooks.publicKey = Bind<Find>(*this); }
    ~KnownKeys() { g_wComHooks.publicKey = {}; }

    void Add(wComDevice& device)
    {
        GiveTestKey(device);
        devices.emplace_back(&device);
    }

private:
    static const ComPublicKey* Find(KnownKeys& keys, const uuid& id)
    {
        for (const Weak<wComDevice>& device : keys.devices)
            if (device && device->deviceID == ComValue::Uuid(id))
                return device->publicKey.get();
        return nullptr;
    }

    std::list<Weak<wComDevice>> devices;
};

/// A copy of a message that a test has been given.
struct HeardMessage : ComMessageHeader {
    std::vector<uint8_t> body; ///< What was unread.

    HeardMessage() = default;
    HeardMessage(const ComMessage& message)
        : ComMessageHeader(message), body(message.body.Unread().begin(), message.body.Unread().end())
    {
    }

    Json JSON() const { return jansson_parse(AsText(body)); }
};

/// What came back from a request.
struct ComReply : HeardMessage {
    static constexpr int kNoCode = INT_MIN;

    bool answered = false;
    int code = kNoCode; ///< Of a JSON response.
    Json data;          ///< Of a JSON response; none when it has none.
};

/// The other end of a conversation: a stack with one device, worked by a task of a `WorkerTest`.
///
///     ComPeer tool;
///     tool.Join(*wBusHandler_GetMainBus());
///     wComSession& services = tool.Open(controllerID, ComValue::String("Services"), ComValue::UI8(0));
///     const ComReply reply = tool.Call(services, "read_config", R"({"name": "Alarms"})");
///     EXPECT_EQ(reply.code, 0);
///     EXPECT_TRUE(JsonIs(reply.data, R"({"enabled": true})"));
class ComPeer {
public:
    wComLink link;       ///< Only on a byte channel.
    wComNetwork network; ///< Only on a byte channel.
    wComTransport transport;
    Weak<wComDevice> device;

    std::vector<HeardMessage> heard; ///< What has come to its sessions, but for replies.
    bool signs = false;              ///< Its requests are signed; `KnownKeys::Add` gives it the key.
    uint64_t timeoutMs = 5000;       ///< Of its requests, which are sent once.

    /// Without a network id it hears the broadcasts of every network.
    explicit ComPeer(const ComValue& id = TestID(0xEE), const ComValue& networkID = {})
        : task(StateMachineWorker_CreateTask<Work>(*this, "ComPeer"))
    {
        EXPECT_EQ(wComTransport_CreateDevice(transport, id, networkID, &device), 0);
    }

    ~ComPeer()
    {
        for (wComSession* session : sessions)
            wComSession_Close(session, this);
        if (interface)
            wBus_DestroyInterface(*interface->bus, interface);
    }

    /// Becomes an interface of the bus. Messages pass as they are, without frames.
    void Join(wBus& bus)
    {
        ASSERT_EQ(wBus_CreateInterface(bus, "Peer", false, interface), 0);
        interface->m_FuncOut = {Bind<wComTransport_NextMessage>(transport),
                                Bind<wComTransport_MessageReceived>(transport)};
    }

    /// Speaks frames over a byte channel, such as an end of a `MemoryChannel`. It does not ask for a network id.
    void Join(const wComLinkChannel& channel)
    {
        wComLink_Initialize(link, channel);
        wComNetwork_Attach(network, link);
        wComTransport_Attach(transport, network);
        network.service.state = wComNetwork::Service::State::Idle;
        hasLink = true;
    }

    /// A session that lasts as long as the peer, and puts what it gets into `heard`.
    wComSession& Open(const ComValue& remoteID, const ComValue& channelA, const ComValue& channelB = {})
    {
        Weak<wComSession>& session = sessions.emplace_back();
        EXPECT_EQ(wComDevice_CreateSession(*device, {}, channelA, channelB, remoteID, &session), 0);
        session->m_FuncOut.received = Bind<Hear>(*this);
        return *session;
    }

    /// Sends a JSON request, and runs the worker until it has ended.
    ComReply Call(wComSession& session, std::string_view method, std::string_view json = "{}")
    {
        std::vector<uint8_t> body(json.begin(), json.end());
        body.push_back(0);
        return Ask(session, ComMessage_Type::Request, method, body, ComMessage_Content::JSON);
    }

    /// The same with a body of raw bytes.
    ComReply CallRaw(wComSession& session, std::string_view method, Bytes body = {})
    {
        return Ask(session, ComMessage_Type::Request, method, body);
    }

    /// The same for any type; one that has no response is never `answered`.
    ComReply Ask(wComSession& session, ComMessage_Type type, std::string_view method, Bytes body = {},
                 ComMessage_Content content = ComMessage_Content::Raw)
    {
        ComReply reply;
        auto onEvent = [&](ComMessage_Event event, ComMessage&, ComMessage* response, MonotonicMs) {
            return event == ComMessage_Event::Response ? Keep(reply, *response) : 0;
        };

        const Weak<ComMessage> request = Compose(session, type, method, body);
        if (!request)
            return reply;
        request->contentType = content;
        EXPECT_EQ(signs ? wComSession_SendSignedMessage(session, device->privateKey.get(), *request, timeoutMs, 1,
                                                        Bind(onEvent))
                        : wComSession_SendMessage(session, *request, timeoutMs, 1, Bind(onEvent)),
                  0);
        EXPECT_TRUE(WorkerTest::RunUntil([&] { return !request; }, 20 * timeoutMs));
        wComTransport_AbandonMessages(transport, &onEvent);
        return reply;
    }

    /// A message that is ready to be sent; null, and the test failed, when it cannot be made.
    static ComMessage* Compose(wComSession& session, ComMessage_Type type, std::string_view method, Bytes body = {})
    {
        ComMessage* message = nullptr;
        EXPECT_EQ(wComSession_CreateMessage(session, {}, type, method, kComBodyExpandable, message), 0);
        EXPECT_TRUE(message && Buffer_AddBuffer(message->body, body) == 0);
        return message;
    }

private:
    static void Work(ComPeer& peer, MonotonicMs now)
    {
        if (peer.hasLink)
            wComLink_Work(peer.link, now);
        wComTransport_Work(peer.transport, now);
    }

    static int Hear(ComPeer& peer, ComMessage& message, MonotonicMs /*now*/)
    {
        peer.heard.emplace_back(message);
        return 1;
    }

    static int Keep(ComReply& reply, const ComMessage& response)
    {
        static_cast<HeardMessage&>(reply) = response;
        reply.answered = true;
        if (response.contentType != ComMessage_Content::JSON)
            return kComRequestDone;

        const Json json = reply.JSON();
        if (const jansson_t* code = jansson_object_get(json, "code"))
            reply.code = static_cast<int>(jansson_integer_value(code));
        reply.data = Json::Share(jansson_object_get(json, "data"));
        return kComRequestDone;
    }

    std::list<Weak<wComSession>> sessions;
    Weak<wBusInterface> interface;
    bool hasLink = false;
    TaskHandle task;
};

/// The fixture of a service that lives on a device: the router, that device on its main bus, and a peer beside it.
class BusTest : public WorkerTest {
public:
    const ComValue deviceID = TestID(0xC0);
    const ComValue networkID = TestID(0x4E);

    Weak<wComDevice> device;
    ComPeer peer;

    BusTest()
    {
        EXPECT_EQ(wBusHandler_Initialize(), 0);
        EXPECT_EQ(wComTransport_CreateDevice(*wBusHandler_GetMainBus()->transport, deviceID, networkID, &device), 0);
        peer.Join(*wBusHandler_GetMainBus());
    }

    ~BusTest() override { wBusHandler_Dispose(); }
};
