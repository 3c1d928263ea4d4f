#include "network/relay/wNetworkSubLayer.h"

#include "Libs/Log.h"
#include "network/relay/SlotList.h"
#include "network/relay/wNetworkLayer.h"

namespace {

using State = wNetworkSubLayer::State;

constexpr uint32_t kRegisterSeconds = 5;
constexpr uint32_t kUnregisterSeconds = 2;
constexpr uint32_t kListenRoundSeconds = 1;
constexpr uint8_t kDeviceIdRequested = 0x01;
constexpr uint8_t kResultOk = 0;

void SetIdentity(wNetworkSubLayer& network, std::string_view name, uint16_t deviceId)
{
    network.name = name.substr(0, wNetworkSubLayer::kMaxNameLength);
    network.deviceIdRequested = deviceId != kAnyRelayDevice;
    network.deviceId = deviceId;
}

void SetChannels(wNetworkSubLayer& network, wNetworkChannel::State state)
{
    for (wNetworkChannel& channel : network.channels)
        channel.state = state;
}

// Periodic steps

void ListenRound(wNetworkSubLayer& network, uint32_t now)
{
    network.timer = now + kListenRoundSeconds;
    for (wNetworkChannel& channel : network.channels) {
        const bool unlisten = channel.state == wNetworkChannel::State::UnlistenWanted;
        if ((unlisten ? wNetworkChannel_UnRegister(channel) : wNetworkChannel_Register(channel)) != 0)
            return;
    }
}

/// Returns whether the network lives on.
[[nodiscard]] bool Step(wNetworkSubLayer& network, uint32_t now)
{
    const bool due = now >= network.timer;
    switch (network.state) {
    case State::Unregistered:
        wNetworkSubLayer_Register(network, false);
        break;
    case State::Registering:
        if (due)
            network.state = State::Unregistered;
        break;
    case State::Registered:
        if (due)
            ListenRound(network, now);
        break;
    case State::Removed:
        if (network.layer->state != wNetworkLayer::State::Registered)
            return false;
        wNetworkSubLayer_UnRegister(network);
        break;
    case State::Unregistering:
        if (due)
            network.state = State::Deleted;
        break;
    case State::Deleted:
        return false;
    case State::Disconnected:
    case State::Moving:
        break;
    }
    return true;
}

// Received packets

bool IsConfirmation(const QuorlPacket& packet, std::string_view method)
{
    return packet.m_Method == method && !packet.payload.empty() && packet.payload[0] == kResultOk;
}

void SendDiscover(wNetworkSubLayer& network, QuorlPacket header)
{
    header.id = network.nextPacketId++;
    header.m_Method = "DISCOVER";
    if (QuorlDraft packet; wNetworkSubLayer_CreatePacket(network, packet, header, 0) == 0)
        wNetworkSubLayer_SendPacket(network, packet);
}

void TakeJoinResult(wNetworkSubLayer& network, const QuorlPacket& packet)
{
    ByteReader reader(packet.payload);
    if (const auto result = reader.Read<uint8_t>(); result != kResultOk)
        return wrintf("Error connecting to VNW: %u\r\n", result);
    const auto deviceId = reader.Read<uint16_t>();
    if (!reader.Ok())
        return;
    network.deviceId = deviceId;
    wNetworkSubLayer_Registered(network);
}

void AnswerDiscover(wNetworkSubLayer& network, const QuorlPacket& request)
{
    const auto portCount = static_cast<uint8_t>(std::min<int>(network.channels.m_Count, UINT8_MAX));
    const Bytes deviceUuid = AsBytes({network.deviceUuid.data(), network.deviceUuid.size()});
    QuorlDraft reply;
    if (wNetworkSubLayer_CreateResponse(network, reply, request, 1 + portCount + 1 + deviceUuid.size()) != 0)
        return;

    QuorlLayer_AddUInt8(reply, portCount);
    for (int i = 0; i < portCount; ++i)
        QuorlLayer_AddUInt8(reply, LinkedList_Get(network.channels, i)->port);
    QuorlLayer_AddUInt8(reply, static_cast<uint8_t>(deviceUuid.size()));
    QuorlLayer_AddBuffer(reply, deviceUuid);
    wNetworkSubLayer_SendPacket(network, reply);
}

void AnswerAnnounce(wNetworkSubLayer& network, const QuorlPacket& packet)
{
    ByteReader reader(packet.payload);
    const auto value = reader.Read<uint8_t>();
    const auto port = reader.Read<uint8_t>();
    if (!reader.Ok())
        return;
    wrintf("Got NETWORK ANNOUNCE %u, %u\r\n", value, port);
    SendDiscover(network, {.kind = QuorlPacketKind::Message,
                           .m_ProtocolMessageType = QuorlProtocol::ChannelControl,
                           .m_ChannelID = port,
                           .m_DestDevice = packet.m_SrcDevice});
}

void TakeNetworkPacket(wNetworkSubLayer& network, const QuorlPacket& packet)
{
    if (packet.m_Method == "VNW_REQ")
        wNetworkSubLayer_Register(network, true);
    else if (packet.m_Method == "VNW_RESP")
        TakeJoinResult(network, packet);
    else if (packet.m_Method == "VNW_INFO" && packet.payload.size() >= sizeof(uint16_t))
        network.information = FromBytes<uint16_t>(packet.payload);
    else if (IsConfirmation(packet, "UNREGISTER"))
        wNetworkSubLayer_UnRegistered(network);
    else if (packet.m_Method == "DISCOVER" && packet.kind == QuorlPacketKind::GlobalRequest)
        AnswerDiscover(network, packet);
    else if (packet.m_Method == "ANNOUNCE")
        AnswerAnnounce(network, packet);
}

void CompleteMove(wNetworkSubLayer& network)
{
    const wNetworkSubLayer::Move move = *std::exchange(network.move, std::nullopt);
    wrintf("Unregistered from VNW(%u): %s (Moving to %s)\r\n", network.deviceId, network.name.c_str(),
           move.name.c_str());
    SetIdentity(network, move.name, move.deviceId);
    wNetworkSubLayer_Connected(network);
    EventHooks_NewEvent(network.hooks, wNetworkSubLayer::Event::Moved, &network);
}

} // namespace

int wNetworkSubLayer_Initialize(wNetworkSubLayer& network, wNetworkLayer& layer, uint16_t slot, std::string_view name,
                                uint16_t deviceId, std::string_view deviceUuid)
{
    network.layer = &layer;
    network.slot = slot;
    SetIdentity(network, name, deviceId);
    deviceUuid.copy(network.deviceUuid.data(), kUuidTextLength);
    return EventHooks_Initialize(network.hooks, network);
}

void wNetworkSubLayer_Dispose(wNetworkSubLayer& network)
{
    network.ReleaseWatchers();
    while (Owned<wNetworkChannel> channel = LinkedList_RemoveFirst(network.channels))
        wNetworkChannel_Dispose(std::move(channel));
    EventHooks_Dispose(network.hooks);
}

void wNetworkSubLayer_Work(wNetworkSubLayer& network)
{
    if (network.debug)
        wrintf("%u: %p(%u) > %s\r\n", static_cast<unsigned>(SystemTime()), static_cast<void*>(&network), network.slot,
               wNetworkSubLayer_Status_STR[ToUnderlying(network.state)]);

    if (!Step(network, SystemMonotonic()))
        return wNetworkLayer_DisposeNetwork(network);
    for (wNetworkChannel& channel : network.channels)
        wNetworkChannel_Work(channel);
}

void wNetworkSubLayer_PacketReceived(wNetworkSubLayer& network, const QuorlPacket& packet)
{
    if (packet.m_ProtocolMessageType == QuorlProtocol::Network)
        return TakeNetworkPacket(network, packet);

    wNetworkChannel* channel = wNetworkSubLayer_GetChannel(network, packet.m_ChannelID);
    if (!channel)
        return;

    const bool control = packet.m_ProtocolMessageType == QuorlProtocol::ChannelControl;
    if (control && IsConfirmation(packet, "LISTEN")) {
        wNetworkChannel_Registered(*channel);
    } else if (control && IsConfirmation(packet, "UNLISTEN")) {
        if (wNetworkChannel_Unregistered(*channel))
            wNetworkChannel_Dispose(LinkedList_Remove(network.channels, channel));
    } else if (network.state == State::Registered) {
        wNetworkChannel_PacketReceived(*channel, packet);
    }
}

// Channels and packets

wNetworkChannel* wNetworkSubLayer_Listen(wNetworkSubLayer* network, uint8_t port,
                                         wNetworkChannel::ListeningCallback onListening,
                                         wNetworkChannel::PacketCallback onPacket)
{
    if (!network)
        return nullptr;
    if (wNetworkChannel* existing = wNetworkSubLayer_GetChannel(*network, port)) {
        wNetworkChannel_Reset(*existing, onListening, onPacket);
        return existing;
    }

    // There are as many slots as ports, so one is free.
    const FreeSlot slot = SlotList_FirstFree(network->channels);
    Owned<wNetworkChannel> owner;
    if (wNetworkChannel_Initiate(*network, static_cast<uint8_t>(slot.number), port, onListening, onPacket, owner) != 0)
        return nullptr;
    wNetworkChannel* channel = owner.get();
    return LinkedList_InsertBefore(network->channels, slot.next, std::move(owner)) == 0 ? channel : nullptr;
}

wNetworkChannel* wNetworkSubLayer_GetChannel(const wNetworkSubLayer& network, uint8_t port)
{
    return LinkedList_Find(network.channels, [port](const wNetworkChannel& channel) { return channel.port == port; });
}

int wNetworkSubLayer_CreatePacket(wNetworkSubLayer& network, QuorlDraft& packet, QuorlPacket header,
                                  size_t payloadLength)
{
    header.m_Network = network.name;
    header.m_SrcDevice = network.deviceId;
    return QuorlLayer_CreatePacket(*network.layer->codec, packet, header, payloadLength);
}

int wNetworkSubLayer_CreateResponse(wNetworkSubLayer& network, QuorlDraft& packet, const QuorlPacket& request,
                                    size_t payloadLength)
{
    const std::optional<QuorlPacketKind> kind = QuorlPacketKind_Reply(request.kind);
    if (!kind)
        return -1;
    QuorlPacket header = request;
    header.kind = *kind;
    header.segmentCount = 0;
    header.m_DestDevice = request.m_SrcDevice;
    return wNetworkSubLayer_CreatePacket(network, packet, header, payloadLength);
}

int wNetworkSubLayer_SendPacket(wNetworkSubLayer& network, QuorlDraft& packet, wLinkStatusCallback onStatus)
{
    QuorlDraft sent = std::exchange(packet, {});
    const Weak<wNetworkSubLayer> alive = &network;
    wNetworkLayer_SendPacket(*network.layer, sent);
    if (!alive || network.state != State::Registered)
        return 1;
    QuorlLayer_EnqueuePacket(*network.layer->codec, sent, onStatus);
    return 0;
}

void wNetworkSubLayer_Discover(wNetworkSubLayer& network)
{
    SendDiscover(network,
                 {.kind = QuorlPacketKind::NetworkNotification, .m_ProtocolMessageType = QuorlProtocol::Network});
}

// Joining and leaving

void wNetworkSubLayer_Register(wNetworkSubLayer& network, bool force)
{
    if (!force && network.state != State::Unregistered)
        return;
    if (!network.deviceIdRequested)
        network.deviceId = kAnyRelayDevice;

    std::array<uint8_t, 1 + wNetworkSubLayer::kMaxNameLength + 1 + sizeof(uint16_t)> memory;
    ByteWriter payload(memory);
    payload.Write<uint8_t>(static_cast<uint8_t>(network.name.size()));
    payload.Append(AsBytes(network.name));
    payload.Write<uint8_t>(network.deviceIdRequested ? kDeviceIdRequested : 0);
    payload.Write<uint16_t>(network.deviceId);

    const QuorlPacket header{.m_ProtocolMessageType = QuorlProtocol::Network, .m_Method = "VNW_REQ"};
    const bool sent = QuorlLayer_SendControl(*network.layer->codec, header, payload.Written());
    network.state = sent ? State::Registering : State::Unregistered;
    network.timer = SystemMonotonic() + kRegisterSeconds;
    SetChannels(network, wNetworkChannel::State::ToListen); // A new membership starts without ports.
}

void wNetworkSubLayer_Registered(wNetworkSubLayer& network)
{
    network.state = State::Registered;
    network.timer = 0;
}

int wNetworkSubLayer_UnRegister(wNetworkSubLayer& network)
{
    if (network.state == State::Registered || network.state == State::Removed) {
        network.state = State::Unregistering;
        network.timer = SystemMonotonic() + kUnregisterSeconds;
    } else if (network.state != State::Moving) {
        return 0;
    }
    const QuorlPacket header{.m_ProtocolMessageType = QuorlProtocol::Network,
                             .m_Network = network.name,
                             .m_SrcDevice = network.deviceId,
                             .m_Method = "UNREGISTER"};
    return QuorlLayer_SendControl(*network.layer->codec, header) ? 0 : 1;
}

void wNetworkSubLayer_UnRegistered(wNetworkSubLayer& network)
{
    if (network.state == State::Unregistering) {
        wrintf("Unregistered from VNW(%u): %s\r\n", network.deviceId, network.name.c_str());
        wNetworkLayer_DisposeNetwork(network);
    } else if (network.state == State::Moving) {
        CompleteMove(network);
    } else {
        network.state = State::Unregistered;
    }
}

int wNetworkSubLayer_MoveTo(wNetworkSubLayer& network, std::string_view name, uint16_t deviceId)
{
    network.move = {std::string(name.substr(0, wNetworkSubLayer::kMaxNameLength)), deviceId};
    network.state = State::Moving;
    wNetworkSubLayer_UnRegister(network);
    return 0;
}

State wNetworkSubLayer_DisposeNetwork(wNetworkSubLayer& network)
{
    return network.state = State::Removed;
}

void wNetworkSubLayer_Connected(wNetworkSubLayer& network)
{
    network.state = State::Unregistered;
    SetChannels(network, wNetworkChannel::State::ToListen);
}

void wNetworkSubLayer_Disconnected(wNetworkSubLayer& network)
{
    network.state = State::Disconnected;
    SetChannels(network, wNetworkChannel::State::Disconnected);
}
