#include "network/relay/wNetworkLayer.h"

#include "Libs/Log.h"
#include "network/relay/SlotList.h"

namespace {

using State = wNetworkLayer::State;

constexpr MonotonicMs kRequestPeriodMs = 5000;
constexpr uint8_t kInformationVersion = 1;
constexpr uint8_t kAccepted = 1;

void SendRegistration(wNetworkLayer& layer, std::string_view method, Bytes payload)
{
    // Without a free slot the packet is lost, and the next "RV_REQ" starts the sequence over.
    QuorlLayer_SendControl(*layer.codec, {.m_ProtocolMessageType = QuorlProtocol::Registration, .m_Method = method},
                           payload);
}

void TakeInformation(wNetworkLayer& layer, const QuorlPacket& packet)
{
    ByteReader reader(packet.payload);
    const bool known = reader.Read<uint8_t>() == kInformationVersion;
    const uint32_t value = known ? reader.Read<uint32_t>() : 0;
    if (!reader.Ok())
        return;

    if (packet.m_Method == "IP" && known) {
        layer.publicAddress = value;
    } else if (packet.m_Method == "NTC") {
        layer.relayTimeArrivedAt = SystemMonotonicMS();
        if (known)
            layer.relayTimeBase = value;
    }
}

void TakeRegistration(wNetworkLayer& layer, const QuorlPacket& packet)
{
    if (packet.m_Method == "RV_REQ")
        wNetworkLayer_RegisterVendor(layer);
    else if (packet.m_Method == "RV_RESP")
        wNetworkLayer_RegisterChallange(layer, packet);
    else if (packet.m_Method == "CHA_RESP" && !packet.payload.empty() && packet.payload[0] == kAccepted)
        wNetworkLayer_Registered(layer);
}

enum class Origin { Relay, Local };

/// Names match by their beginning, and in opposite directions for the two origins. The relay relies on it: its answer
/// to "VNW_REQ" may carry no name at all.
bool NameMatches(std::string_view network, const QuorlPacket& packet, Origin origin)
{
    return origin == Origin::Relay ? network.starts_with(packet.m_Network) : packet.m_Network.starts_with(network);
}

void Deliver(wNetworkLayer& layer, const QuorlPacket& packet, Origin origin)
{
    using enum QuorlPacketKind;
    const bool toAll = packet.kind == GlobalNotification || packet.kind == GlobalRequest;
    const bool toNamed = packet.kind == NetworkNotification || packet.kind == NetworkRequest;

    for (wNetworkSubLayer& network : layer.networks) {
        if (origin == Origin::Local && network.deviceId == packet.m_SrcDevice)
            continue;
        const bool named = NameMatches(network.name, packet, origin);
        if (toAll || (toNamed && named))
            wNetworkSubLayer_PacketReceived(network, packet);
        else if (named && network.deviceId == packet.m_DestDevice)
            return wNetworkSubLayer_PacketReceived(network, packet);
    }
}

} // namespace

void wNetworkLayer_Initialize(wNetworkLayer& layer, QuorlLayer& codec, uint16_t vendorId)
{
    wrintf("wNetworkLayer_Initialize();\r\n");
    layer.codec = &codec;
    layer.vendorId = vendorId;
    layer.onRegistered = layer.onDisconnected = {};
    layer.publicAddress = layer.relayTimeBase = layer.relayTime = 0;
    layer.relayTimeArrivedAt = 0;
    wNetworkLayer_Connected(layer);
}

void wNetworkLayer_Dispose(wNetworkLayer& layer)
{
    wrintf("wNetworkLayer_Dispose();\r\n");
    for (wNetworkSubLayer& network : layer.networks)
        wNetworkLayer_DisposeNetwork(network);
}

void wNetworkLayer_Work(wNetworkLayer& layer, MonotonicMs now)
{
    if (layer.relayTimeArrivedAt != 0) {
        // The time may have arrived in this very pass, after `now` was read.
        const MonotonicMs elapsed = now - std::min(now, layer.relayTimeArrivedAt);
        layer.relayTime = layer.relayTimeBase + static_cast<uint32_t>(elapsed / 1000);
    }
    if (layer.state == State::Connected && now >= layer.nextRequestAt) {
        layer.nextRequestAt = now + kRequestPeriodMs;
        wNetworkLayer_RegisterVendor(layer);
    }
    for (wNetworkSubLayer& network : layer.networks)
        wNetworkSubLayer_Work(network);
}

wNetworkSubLayer* wNetworkLayer_CreateNetwork(wNetworkLayer& layer, std::string_view name, uint16_t deviceId,
                                              std::string_view deviceUuid)
{
    const FreeSlot slot = SlotList_FirstFree(layer.networks);
    Owned<wNetworkSubLayer> owner;
    if (slot.number >= wNetworkLayer::kMaxNetworks ||
        InitializePtr<wNetworkSubLayer_Initialize>(owner, layer, static_cast<uint16_t>(slot.number), name, deviceId,
                                                   deviceUuid) != 0)
        return nullptr;

    wNetworkSubLayer* network = owner.get();
    if (LinkedList_InsertBefore(layer.networks, slot.next, std::move(owner)) != 0)
        return nullptr;
    if (layer.state == State::Registered)
        wNetworkSubLayer_Connected(*network);
    return network;
}

void wNetworkLayer_DisposeNetwork(wNetworkSubLayer& network)
{
    if (const Owned<wNetworkSubLayer> removed = LinkedList_Remove(network.layer->networks, &network))
        wNetworkSubLayer_Dispose(*removed);
}

void wNetworkLayer_PacketReceived(wNetworkLayer& layer, const QuorlPacket& packet)
{
    if (layer.codec->debug) // On the wire both texts are terminated.
        wrintf(
            "wNetworkLayer_PacketReceived(m_ProtocolMessageType:%u, m_Network:\"%s\", m_ChannelID:%u, m_SrcDevice:%u, m_DestDevice:%u, m_Method:\"%s\");\r\n",
            ToUnderlying(packet.m_ProtocolMessageType), packet.m_Network.data(), packet.m_ChannelID, packet.m_SrcDevice,
            packet.m_DestDevice, packet.m_Method.data());

    if (packet.m_ProtocolMessageType == QuorlProtocol::Information)
        TakeInformation(layer, packet);
    else if (packet.m_ProtocolMessageType == QuorlProtocol::Registration)
        TakeRegistration(layer, packet);
    else if (packet.m_ProtocolMessageType >= QuorlProtocol::Network)
        Deliver(layer, packet, Origin::Relay);
}

void wNetworkLayer_SendPacket(wNetworkLayer& layer, const QuorlPacket& packet)
{
    Deliver(layer, packet, Origin::Local);
}

void wNetworkLayer_Connected(wNetworkLayer& layer)
{
    layer.state = State::Connected;
    layer.nextRequestAt = 0;
}

void wNetworkLayer_ReConnected(wNetworkLayer& layer)
{
    wNetworkLayer_Connected(layer);
}

void wNetworkLayer_Disconnected(wNetworkLayer& layer)
{
    if (std::exchange(layer.state, State::Disconnected) == State::Disconnected)
        return;
    for (wNetworkSubLayer& network : layer.networks)
        wNetworkSubLayer_Disconnected(network);
    layer.onDisconnected(layer);
}

void wNetworkLayer_Registered(wNetworkLayer& layer)
{
    if (std::exchange(layer.state, State::Registered) == State::Registered)
        return;
    for (wNetworkSubLayer& network : layer.networks)
        wNetworkSubLayer_Connected(network);
    layer.onRegistered(layer);
}

void wNetworkLayer_RegisterVendor(wNetworkLayer& layer)
{
    SendRegistration(layer, "RV_REQ", ToBigEndian(layer.vendorId));
}

void wNetworkLayer_RegisterChallange(wNetworkLayer& layer, const QuorlPacket& challenge)
{
    SendRegistration(layer, "CHA_REQ", challenge.payload);
}
