// What the relay sends over the websocket, once the client has registered, joined a network and listens on its ports:
// websocket frames as they come, or relay packets, each in a binary frame. The schedules service listens too, with one
// schedule open.

#include "FuzzSupport.h"
#include "core/apps/OrvaCore.h"
#include "network/OutsideServices.h"
#include "network/relay/wLinkFrame.h"
#include "support/ScheduleItems.h"
#include "support/ScriptedRelay.h"

namespace {

constexpr uint8_t kPort = 97;

/// A client in the network "home", whose service on `kPort` answers every request with its payload, and the schedules
/// service on its port.
struct Relayed {
    FuzzWorld world;
    // Members are destroyed in reverse order, so the client goes before the relay that it is
    // attached to, and both before the world's worker.
    ScriptedRelay relay;
    QuorlClient client;
    Weak<wNetworkSubLayer> network;
    Weak<wNetworkChannel> channel;
    wScheduleV2* schedule = nullptr;

    // The steps build on each other: the client is attached before it creates the network, and the
    // network exists before anything listens on it. A checked step that fails aborts, so a broken
    // set-up cannot pass for an input without effect.
    Relayed()
    {
        if (QuorlClient_Initialize(client, 1, {}) != 0)
            std::abort();
        relay.Attach(client);
        network = QuorlClient_CreateNetwork(&client, "home", kAnyRelayDevice, "a3d1e733-06cb-4741-8570-15393e262402");
        channel = wNetworkSubLayer_Listen(network, kPort);
        if (!channel)
            std::abort();
        wNetworkChannel_SetUtilizer(*channel, "a6b2a493-b0b3-4978-9f78-3de1417c857d", Bind<Echo>(*this));
        g_OrvaCore.relayNetwork = network;
        const ScheduleOutputNames outputs{ScheduleOutputName("Fan")};
        // Both ports must be awaited while the relay still plays its script, since freezing it
        // leaves only the input to answer the client.
        if (wSchedulesV2_InitializeGlobal() != 0 ||
            wSchedulesV2_OpenOrCreate(*g_wSchedulesV2, kScheduleId, "Hall", outputs, schedule) != 0 ||
            !relay.AwaitPort(kPort) || !relay.AwaitPort(wSchedulesV2::kPort))
            std::abort();
        relay.frozen = true; // From here on the input speaks for the relay.
    }

    ~Relayed()
    {
        // This body runs before the members are destroyed, so the service ends while the client
        // and its network still exist. Resetting the global then keeps the next input from meeting
        // this one's network.
        wSchedulesV2_DisposeGlobal();
        g_OrvaCore = {};
    }

    void Send(const FuzzParts::Part& part)
    {
        if (part.flag) {
            // Raw bytes need not be a whole frame; a later part may carry on where this one stops.
            relay.wire.bToA.Put(part.bytes);
        } else {
            std::vector<uint8_t> payload(part.bytes.begin(), part.bytes.end());
            // The header's size depends on the payload's length, so it is worked out first. Header
            // and payload then go onto the wire back to back and read as one frame.
            std::vector<uint8_t> header(wLinkFrame_HeaderSize(payload.size(), false));
            wLinkFrame_Write(header, payload, wLinkOpcode::Binary, false);
            relay.wire.bToA.Put(header);
            relay.wire.bToA.Put(payload);
        }
        FuzzWorld::RunFor(100);
        // Nothing here reads what the client wrote, so it is dropped after each part and does not
        // pile up over the run.
        relay.wire.aToB.bytes.clear();
    }

    static void Echo(Relayed&, wNetworkChannel& from, const QuorlPacket& packet)
    {
        wNetworkChannel_Respond(from, packet, AsText(packet.payload));
    }
};

/// A packet of version 2, plain, from the relay's peer 42 to the controller, 7.
std::string Packet(QuorlProtocol protocol, QuorlPacketKind kind, uint16_t segments, uint16_t id,
                   std::string_view method, std::string_view payload, uint8_t port = kPort)
{
    // A length byte, the text and a NUL that the length leaves out: "home" becomes 04 68 6f 6d 65
    // 00. The text must stay below 256 bytes for its length to fit.
    const auto text = [](std::string_view value) {
        return std::string(1, static_cast<char>(value.size())) + std::string(value) + '\0';
    };
    // The braces make a list of characters, so the 2 is the first byte and not a count. Protocol
    // and kind share the second byte, four bits each, and wide numbers go high byte first: id 1000
    // becomes 03 e8.
    std::string packet{2,
                       static_cast<char>(ToUnderlying(protocol) << 4 | ToUnderlying(kind)),
                       static_cast<char>(segments >> 8),
                       static_cast<char>(segments & 0xFF),
                       0,
                       static_cast<char>(id >> 8),
                       static_cast<char>(id & 0xFF),
                       0,
                       0};
    // Sender 42 and receiver 7 take two bytes each. A list keeps their zero bytes, where a literal
    // would end at the first.
    packet += text("home") + static_cast<char>(port) + std::string{0, 42, 0, 7} + text(method);
    packet += static_cast<char>(payload.size() >> 8);
    packet += static_cast<char>(payload.size() & 0xFF);
    return packet + std::string(payload);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSeeds_WriteIfAsked([] {
        using enum QuorlPacketKind;
        // The part only views the packet's bytes, so each packet needs a named string that lives
        // until the parts are joined.
        const auto part = [](const std::string& packet) { return FuzzParts::Part{false, AsBytes(packet)}; };
        const std::string echo = Packet(QuorlProtocol::ChannelData, Request, 0, 1000, "Echo", "back");
        // The three packets of this transfer share id 1001. The 12 announced here is the sum of
        // the two pieces, "twelve" at offset 0 and " bytes" at offset 6, six bytes each.
        const std::string open = Packet(QuorlProtocol::ChannelData, TransferRequest, 0, 1001, "SEG",
                                        std::string{2, 0, 0, 0, 12, static_cast<char>(ToUnderlying(Request))});
        const std::string first =
            Packet(QuorlProtocol::ChannelData, Segment, 2, 1001, "Echo", std::string{0, 0, 0, 0, 0, 6} + "twelve");
        const std::string last =
            Packet(QuorlProtocol::ChannelData, Request, 1, 1001, "Echo", std::string{0, 0, 0, 6, 0, 6} + " bytes");
        // A websocket ping with two bytes of data. The close frame used below holds a zero byte,
        // hence its explicit length of 2.
        const std::string ping = "\x89\x02hi";
        // The uuid is that of the schedule which the fixture opened, so these requests concern one
        // that exists.
        const auto schedules = [](uint16_t id, std::string_view method, const std::string& data) {
            return Packet(QuorlProtocol::ChannelData, Request, 0, id, method,
                          Format(R"({"version":1,"uuid":"%s","data":%s})", kScheduleId, data.c_str()),
                          wSchedulesV2::kPort);
        };
        const std::string setItem = schedules(1002, "SetItem", ItemText{}.Text());
        const std::string getSchedule = schedules(1003, "GetSchedule", "{}");
        return std::vector<std::string>{
            FuzzParts_Join({part(echo)}),
            FuzzParts_Join({part(open), part(first), part(last)}),
            FuzzParts_Join({{true, AsBytes(ping)}, part(echo), {true, AsBytes(std::string_view("\x88\x00", 2))}}),
            FuzzParts_Join({part(setItem), part(getSchedule)}),
        };
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Relayed relayed;
    // Parts after the 32nd are ignored. Each takes 100 ms of test time, so a full input lasts 3.2
    // seconds before the final wait.
    FuzzParts({data, size}).ForEach(32, [&](const FuzzParts::Part& part) { relayed.Send(part); });
    FuzzWorld::RunFor(30'000, 500); // Past the time-outs of requests and transfers.
    return 0;
}
