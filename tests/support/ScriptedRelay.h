#pragma once

#include "network/relay/ChannelCipher.h"
#include "network/relay/QuorlClient.h"
#include "support/MemoryChannel.h"
#include "support/WorkerTest.h"

#include <set>

/// A packet that owns its texts. By default it is a request from the relay's one peer to the controller.
struct RelayPacket {
    static constexpr uint16_t kController = 7; ///< The device id that the relay hands out.
    static constexpr uint16_t kPeer = 42;

    QuorlPacketKind kind = QuorlPacketKind::Request;
    QuorlProtocol protocol = QuorlProtocol::ChannelData;
    uint16_t id = 0;
    uint16_t segmentCount = 0;
    uint8_t port = 0;
    std::string method;
    std::string payload;
    std::string network; ///< The empty name matches every network.
    uint16_t source = kPeer;
    uint16_t destination = kController;
};

/// The big-endian bytes of the numbers, as a payload.
template <class... Numbers>
std::string RelayPayload(Numbers... numbers)
{
    return (std::string(AsText(ToBigEndian(numbers))) + ...);
}

/// The relay service and one peer behind it, in memory. It lives inside a `WorkerTest`, and answers the handshake, the
/// registration, the ports and segmented transfers by itself.
///
///     ScriptedRelay relay;
///     relay.Attach(*g_QuorlClient);
///     ASSERT_TRUE(relay.AwaitPort(97));
///     EXPECT_EQ(relay.Request(97, "GetList", R"({"version":1})"), "[]");
///     EXPECT_TRUE(relay.Await("Update"));
class ScriptedRelay {
public:
    MemoryChannel wire;             ///< The client has end `a`.
    std::vector<RelayPacket> heard; ///< Everything from the client, in order; a transfer also as its whole packet.
    std::set<uint8_t> ports;        ///< Listened on this connection.
    std::set<std::string> ignored;  ///< Methods that are heard and get no automatic answer.
    std::vector<uint8_t> key;       ///< When set, channel data is encrypted with it.
    bool frozen = false;            ///< It neither reads nor writes.
    bool broken = false;            ///< The client's writes fail, until it connects again.

    ScriptedRelay() : task(StateMachineWorker_CreatePrio<Work>(*this))
    {
        wPhysicalLayer_Setup(physical, {.Read = Bind<Read>(wire.aToB), .Write = Bind<Write>(wire.bToA)});
        EXPECT_EQ(wLinkLayer_Initialize(link, physical, wLinkRole::Server, Bind<QuorlLayer_MessageReceived>(codec)), 0);
        QuorlLayer_Initialize(codec, link, Bind<OnPacket>(*this));
        link.masking = false;
    }

    ~ScriptedRelay()
    {
        if (client)
            QuorlClient_Setup(*client, {});
    }

    /// Takes the place of the client's TCP connection. Either may go first.
    void Attach(QuorlClient& to)
    {
        client = &to;
        QuorlClient_Setup(
            to, {.Connect = Bind<Connect>(*this), .Read = Bind<Read>(wire.bToA), .Write = Bind<ClientWrite>(*this)});
    }

    /// Runs until the client has asked for `port` and has heard the answer.
    [[nodiscard]] bool AwaitPort(uint8_t port, uint64_t limitMs = 60'000)
    {
        return WorkerTest::RunUntil([&] { return ports.contains(port) && Idle(); }, limitMs);
    }

    /// Runs until a packet with `method` is in `heard`, and takes it out. Single segments do not count.
    std::optional<RelayPacket> Await(std::string_view method, uint64_t limitMs = 3'000)
    {
        return AwaitWhere([&](const RelayPacket& packet) { return packet.method == method; }, limitMs);
    }

    /// Sends a request, and gives the payload of its reply; nothing when none comes in three seconds.
    std::optional<std::string> Request(uint8_t port, const std::string& method, const std::string& payload = "",
                                       QuorlPacketKind kind = QuorlPacketKind::Request)
    {
        const uint16_t id = nextId++;
        Send({.kind = kind, .id = id, .port = port, .method = method, .payload = payload});
        const auto reply = AwaitWhere(
            [&](const RelayPacket& packet) { return packet.id == id && QuorlPacketKind_IsReply(packet.kind); }, 3'000);
        return reply ? std::optional(reply->payload) : std::nullopt;
    }

    /// Queues a packet; a big one goes in segments.
    void Send(const RelayPacket& packet)
    {
        if (packet.payload.size() <= kSegmentHeader + kSegment)
            return SendWhole(packet);
        outgoing = packet;
        sent = 0;
        RelayPacket request = packet;
        request.kind = QuorlPacketKind::TransferRequest;
        request.method = "SEG";
        request.payload = RelayPayload(uint8_t{2}, static_cast<uint32_t>(packet.payload.size()), packet.kind);
        SendWhole(request);
    }

    void Answer(const RelayPacket& request, QuorlPacketKind kind, std::string payload, std::string method = "")
    {
        RelayPacket answer = request;
        std::swap(answer.source, answer.destination);
        answer.kind = kind;
        answer.segmentCount = 0;
        answer.payload = std::move(payload);
        answer.method = method.empty() ? request.method : method;
        Send(answer);
    }

    /// Runs, with the clock standing still, until nothing more is under way.
    void Settle()
    {
        for (int quiet = 0, passes = 0; quiet < 5 && passes < 10'000; ++passes) {
            WorkerTest::Rotate();
            quiet = Idle() ? quiet + 1 : 0;
        }
    }

    size_t Count(std::string_view method) const { return std::ranges::count(heard, method, &RelayPacket::method); }

private:
    static constexpr size_t kSegment = 9216;
    static constexpr size_t kSegmentHeader = 6;

    TaskHandle task;
    Weak<QuorlClient> client;
    wPhysicalLayer physical;
    wLinkLayer link;
    QuorlLayer codec;
    uint16_t nextId = 1000;
    RelayPacket outgoing; ///< The transfer to the client.
    size_t sent = 0;
    std::string incoming; ///< The transfer from the client.

    static int Read(MemoryPipe& pipe, MutableBytes out) { return pipe.Read(out); }
    static int Write(MemoryPipe& pipe, Bytes bytes) { return pipe.Write(bytes); }
    static int ClientWrite(ScriptedRelay& relay, Bytes bytes)
    {
        return relay.broken ? -1 : relay.wire.aToB.Write(bytes);
    }
    static bool HasQueued(const wLinkLayer& side) { return std::ranges::any_of(side.slots, &wLinkMessage::queued); }

    static int Connect(ScriptedRelay& relay, MonotonicMs)
    {
        ++relay.wire.a.connects;
        relay.broken = relay.wire.a.connectResult != kConnectReady;
        relay.wire.aToB.bytes.clear();
        relay.wire.bToA.bytes.clear();
        relay.ports.clear();
        wLinkLayer_Disconnected(relay.link);
        wLinkLayer_Reset(relay.link);
        return relay.wire.a.connectResult;
    }

    static void Work(ScriptedRelay& relay, MonotonicMs)
    {
        while (!relay.frozen && wLinkLayer_Work(relay.link, SystemMonotonic()) == wLinkResult::Healthy &&
               !relay.wire.aToB.bytes.empty()) {
        }
    }

    bool Idle() const
    {
        return wire.aToB.bytes.empty() && wire.bToA.bytes.empty() && !HasQueued(link) &&
               !(client && HasQueued(client->link));
    }

    template <class Predicate>
    std::optional<RelayPacket> AwaitWhere(Predicate matches, uint64_t limitMs)
    {
        const auto find = [&] {
            return std::ranges::find_if(heard,
                                        [&](auto& packet) { return packet.segmentCount == 0 && matches(packet); });
        };
        Settle();
        if (!WorkerTest::RunUntil([&] { return find() != heard.end(); }, limitMs))
            return std::nullopt;
        const RelayPacket found = *find();
        heard.erase(find());
        return found;
    }

    void SendWhole(const RelayPacket& packet)
    {
        const bool encrypted = !key.empty() && packet.protocol == QuorlProtocol::ChannelData;
        const size_t length = packet.payload.size();
        const QuorlPacket header{.id = packet.id,
                                 .kind = packet.kind,
                                 .m_ProtocolMessageType = packet.protocol,
                                 .cipher = encrypted ? QuorlCipher::Aes128 : QuorlCipher::Plain,
                                 .segmentCount = packet.segmentCount,
                                 .m_Network = packet.network,
                                 .m_ChannelID = packet.port,
                                 .m_SrcDevice = packet.source,
                                 .m_DestDevice = packet.destination,
                                 .m_Method = packet.method};
        QuorlDraft draft;
        ASSERT_EQ(
            QuorlLayer_CreatePacket(codec, draft, header, encrypted && length ? ChannelCipher_Size(length) : length),
            0);
        const MutableBytes room = draft.room;
        QuorlLayer_AddString(draft, packet.payload);
        ASSERT_TRUE(!encrypted || length == 0 || ChannelCipher_Encrypt(key, room, length));
        QuorlLayer_EnqueuePacket(codec, draft);
    }

    static void OnPacket(ScriptedRelay& relay, const QuorlPacket& raw)
    {
        Buffer storage;
        const bool encrypted = raw.cipher == QuorlCipher::Aes128 && !raw.payload.empty();
        const auto payload = encrypted ? ChannelCipher_Decrypt(relay.key, raw.payload, storage) : raw.payload;
        ASSERT_TRUE(payload);
        ASSERT_EQ(raw.cipher == QuorlCipher::Aes128,
                  !relay.key.empty() && raw.m_ProtocolMessageType == QuorlProtocol::ChannelData);
        const RelayPacket packet{raw.kind,
                                 raw.m_ProtocolMessageType,
                                 raw.id,
                                 raw.segmentCount,
                                 raw.m_ChannelID,
                                 std::string(raw.m_Method),
                                 std::string(AsText(*payload)),
                                 std::string(raw.m_Network),
                                 raw.m_SrcDevice,
                                 raw.m_DestDevice};
        relay.heard.push_back(packet);
        if (relay.ignored.contains(packet.method))
            return;
        if (packet.kind == QuorlPacketKind::Control)
            relay.OnControl(packet);
        else
            relay.OnTransfer(packet);
    }

    void OnControl(RelayPacket packet)
    {
        constexpr auto kControl = QuorlPacketKind::Control;
        if (packet.method == "RV_REQ") {
            Answer(packet, kControl, "challenge", "RV_RESP");
        } else if (packet.method == "CHA_REQ") {
            Answer(packet, kControl, RelayPayload(uint8_t{packet.payload == "challenge"}), "CHA_RESP");
        } else if (packet.method == "VNW_REQ") {
            packet.source = FromBytes<uint16_t>(AsBytes(packet.payload).last(2));
            const uint16_t id = packet.source == kAnyRelayDevice ? RelayPacket::kController : packet.source;
            Answer(packet, kControl, RelayPayload(uint8_t{0}, id), "VNW_RESP");
        } else {
            if (packet.method == "LISTEN")
                ports.insert(packet.port);
            else if (packet.method == "UNLISTEN")
                ports.erase(packet.port);
            Answer(packet, kControl, RelayPayload(uint8_t{0}));
        }
    }

    void OnTransfer(const RelayPacket& packet)
    {
        const std::string ok = RelayPayload(uint8_t{1}, uint8_t{0});
        if (packet.kind == QuorlPacketKind::TransferRequest) {
            incoming.clear();
            Answer(packet, QuorlPacketKind::TransferReply, ok);
        } else if (packet.method == "SEG") {
            if (packet.payload.starts_with(ok) && sent < outgoing.payload.size())
                SendNextSegment();
        } else if (packet.segmentCount > 0) {
            incoming.resize(FromBytes<uint32_t>(AsBytes(packet.payload)));
            incoming += packet.payload.substr(kSegmentHeader);
            Answer(packet, QuorlPacketKind::SegmentAck, ok + packet.payload.substr(4, 2), "SEG");
            if (packet.segmentCount == 1) {
                heard.push_back(packet);
                heard.back().segmentCount = 0;
                heard.back().payload = incoming;
            }
        }
    }

    void SendNextSegment()
    {
        RelayPacket segment = outgoing;
        const std::string data = outgoing.payload.substr(sent, kSegment);
        segment.segmentCount = static_cast<uint16_t>((outgoing.payload.size() - sent + kSegment - 1) / kSegment);
        segment.kind = segment.segmentCount > 1 ? QuorlPacketKind::Segment : outgoing.kind;
        segment.payload = RelayPayload(static_cast<uint32_t>(sent), static_cast<uint16_t>(data.size())) + data;
        sent += data.size();
        SendWhole(segment);
    }
};
