#pragma once

#include "network/OutsideServices.h"
#include "support/ScriptedRelay.h"

/// A client that has joined the network "home", with a service that echoes the method "Echo".
class RelayTest : public WorkerTest {
public:
    using Kind = QuorlPacketKind;
    using Status = ChannelPacketStatus;

    static constexpr uint8_t kPort = 97;
    static constexpr const char* kDeviceUuid = "a3d1e733-06cb-4741-8570-15393e262402";
    static constexpr const char* kServiceUuid = "a6b2a493-b0b3-4978-9f78-3de1417c857d";

    ScriptedRelay relay;

    // What the service has been told.
    std::vector<std::string> delivered; ///< Payloads.
    std::vector<Status> statuses;
    std::vector<std::string> replies;
    int reason = 0;
    size_t repliesWanted = 1;

    QuorlClient client;
    Weak<wNetworkSubLayer> network;
    Weak<wNetworkChannel> channel;

    void SetUp() override
    {
        ASSERT_EQ(QuorlClient_Initialize(client, 1, {}), 0);
        relay.Attach(client);
        network = QuorlClient_CreateNetwork(&client, "home", kAnyRelayDevice, kDeviceUuid);
        channel = wNetworkSubLayer_Listen(network, kPort);
        wNetworkChannel_SetUtilizer(*channel, kServiceUuid, Bind<OnPacket>(*this));
        ASSERT_TRUE(relay.AwaitPort(kPort));
    }

    static void OnPacket(RelayTest& test, wNetworkChannel& from, const QuorlPacket& packet)
    {
        test.delivered.emplace_back(AsText(packet.payload));
        if (packet.m_Method == "Echo")
            wNetworkChannel_Respond(from, packet, AsText(packet.payload));
    }

    static bool OnStatus(RelayTest& test, wNetworkSubLayer&, const ChannelPacketReport& report)
    {
        test.statuses.push_back(report.status);
        test.reason = report.reason;
        if (report.reply)
            test.replies.emplace_back(AsText(report.reply->payload));
        return test.replies.size() >= test.repliesWanted;
    }

    /// Sends a packet of the method "Ask" with a time-out of 5 s, and starts a new record of statuses.
    int Ask(Kind kind, std::string_view payload = "?", uint16_t to = RelayPacket::kPeer,
            std::string_view method = "Ask")
    {
        statuses.clear();
        replies.clear();
        QuorlDraft packet;
        EXPECT_EQ(wNetworkChannel_CreatePacket(*channel, packet, kind, 0, to, method, payload.size()), 0);
        QuorlLayer_AddString(packet, payload);
        return wNetworkChannel_SendPacket(*channel, packet, Bind<OnStatus>(*this), 5);
    }

    void Tell(const RelayPacket& packet)
    {
        relay.Send(packet);
        relay.Settle();
    }

    /// A text in which no stretch of a segment's length repeats.
    static std::string Pattern(size_t size)
    {
        std::string text(size, 0);
        for (size_t i = 0; i < size; ++i)
            text[i] = static_cast<char>(i % 251);
        return text;
    }

    static std::string Hex(std::string_view hex) { return std::string(AsText(FromHex(hex))); }
};
