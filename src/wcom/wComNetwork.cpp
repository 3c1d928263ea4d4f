#include "wcom/wComNetwork.h"

#include "Libs/Log.h"
#include "wcom/wComLink.h"

namespace {

// The body of a service message: version | command, and in an answer | network ID | device ID.

using State = wComNetwork::Service::State;

enum class Command : uint8_t { Request = 1, Answer = 2 };

constexpr uint8_t kDeviceAsValue = 1; ///< The version whose device ID is a value.
constexpr uint8_t kDevicePacked = 2;  ///< The version whose device ID is 16 bare bytes.

constexpr int32_t kMaxRequests = 6;
constexpr uint64_t kRequestIntervalMs = 1000;

// Sending. The scratch body has room for any service message.

void StartServiceMessage(ComMessage& message, uint8_t version, Command command)
{
    message.type = ComMessage_Type::Notification;
    message.service = true;
    (void)Buffer_AddUInt8(message.body, version);
    (void)Buffer_Add<Command>(message.body, command);
}

bool NextAnswer(wComNetwork& network, ComMessage& message)
{
    network.service.state = State::Idle;
    StartServiceMessage(message, network.service.answerVersion, Command::Answer);
    (void)ComMessage_WriteValue(message, network.networkID);
    if (network.service.answerVersion == kDeviceAsValue)
        (void)ComMessage_WriteValue(message, ComID_AsValue(network.deviceID));
    else
        Buffer_AddComID(message.body, network.deviceID);
    wrintf("wComNetwork_NextMessage: Sending network ID: %s\r\n", ComValue_ToString(network.networkID));
    return true;
}

bool NextRequest(wComNetwork::Service& service, ComMessage& message, MonotonicMs now)
{
    if (now < service.nextRequest)
        return false;
    if (service.requestCount >= kMaxRequests) {
        service.state = State::Idle;
        wrintf("wComNetwork_NextMessage: Too many requests for network ID. Stopping requests.\r\n");
        return false;
    }
    ++service.requestCount;
    service.nextRequest = now + kRequestIntervalMs;
    StartServiceMessage(message, kDevicePacked, Command::Request);
    wrintf("wComNetwork_NextMessage: Requesting network ID from service.\r\n");
    return true;
}

bool NextFromAbove(wComNetwork& network, ComMessage& message, MonotonicMs now)
{
    const Weak<wComNetwork> alive = &network;
    const int result = network.m_FuncOut.next(message, now);
    if (result != 0 && result != 1)
        wrintf("wComNetwork_NextMessage.m_FuncOut.next: %i\r\n", result);
    return result == 1 && alive;
}

bool Next(wComNetwork& network, ComMessage& message, MonotonicMs now)
{
    switch (network.service.state) {
    case State::Requesting:
        return NextRequest(network.service, message, now);
    case State::Answering:
        return NextAnswer(network, message);
    case State::Idle:
        break;
    }
    return NextFromAbove(network, message, now);
}

// Receiving

bool ReadDeviceID(Buffer& body, uint8_t version, ComID& id)
{
    ComValue value;
    if ((version == kDeviceAsValue ? Buffer_ReadComValue(body, value) : Buffer_ReadComID(body, id)) != 0) {
        wrintf("wComNetwork_MessageReceived: Failed to read deviceID from service message!\r\n");
        return false;
    }
    if (version == kDeviceAsValue && !ComID_Parse(ComValue_ToString_ex(value), id)) {
        wrintf("wComNetwork_MessageReceived: Failed to parse ComValue deviceID from service message!\r\n");
        return false;
    }
    return true;
}

int ReceiveAnswer(wComNetwork& network, Buffer& body, uint8_t version)
{
    ComValue networkID;
    if (Buffer_ReadComValue(body, networkID) != 0) {
        wrintf("wComNetwork_MessageReceived: Failed to read networkID from service message!\r\n");
        return -22;
    }
    network.networkID = networkID;

    ComID deviceID;
    if (!ReadDeviceID(body, version, deviceID))
        return -23;
    if (deviceID != network.deviceID) {
        uuid old;
        ComID_ToUUID(network.deviceID, old);
        wrintf("wComNetwork_MessageReceived: DeviceID changed from: %s to: %s\r\n", old.text, ComID_ToString(deviceID));
        network.deviceID = deviceID;
    }
    wrintf("wComNetwork_MessageReceived: Network ID set to: %s\r\n", ComValue_ToString(networkID));
    network.service.state = State::Idle;
    return 1;
}

int ReceiveService(wComNetwork& network, Buffer& body)
{
    uint8_t version = 0;
    if (Buffer_ReadUInt8(body, version) != 0) {
        wrintf("wComNetwork_MessageReceived: Failed to read version from service message!\r\n");
        return -19;
    }
    if (version != kDeviceAsValue && version != kDevicePacked) {
        wrintf("wComNetwork_MessageReceived: Unknown service message version: %u\r\n", version);
        return -20;
    }
    Command command{};
    if (Buffer_Read(body, command) != 0) {
        wrintf("wComNetwork_MessageReceived: Failed to read command from service message!\r\n");
        return -21;
    }

    switch (command) {
    case Command::Request:
        network.service.state = State::Answering;
        network.service.answerVersion = version;
        return 1;
    case Command::Answer:
        return ReceiveAnswer(network, body, version);
    }
    wrintf("wComNetwork_MessageReceived: Unknown command in service message: %u\r\n", ToUnderlying(command));
    return -24;
}

} // namespace

int wComNetwork_Initialize(wComNetwork& network, const ComValue& networkID, const ComID& deviceID)
{
    wrintf("wComNetwork_Initialize: %p\r\n", static_cast<void*>(&network));
    network.m_FuncOut = {};
    network.m_FuncMax = {};
    network.networkID = networkID;
    network.deviceID = deviceID;
    network.service = {};
    network.debugLevel = 0;
    return 0;
}

int wComNetwork_InitializePtr(const ComValue& networkID, const ComID& deviceID, Owned<wComNetwork>& out)
{
    return InitializePtr<wComNetwork_Initialize>(out, networkID, deviceID);
}

void wComNetwork_Attach(wComNetwork& network, wComLink& link)
{
    link.m_FuncOut = {Bind<wComNetwork_NextMessage>(network), Bind<wComNetwork_MessageReceived>(network)};
    network.m_FuncMax = {Bind<wComLink_GetMaxSize>(link)};
}

int wComNetwork_GetMaxSize(wComNetwork& network, ComMessage& message)
{
    const int room = network.m_FuncMax.MaxSizeOr(kComMaxPayload, message);
    return std::max(room - wComNetwork_GetHeaderSize(message), 0);
}

int wComNetwork_NextMessage(wComNetwork& network, ComMessage& out, MonotonicMs now)
{
    std::array<uint8_t, kComMaxPayload> memory;
    ComMessage message;
    message.type = ComMessage_Type::Message;
    Buffer_Set(message.body, memory);
    if (!Next(network, message, now))
        return 0;

    if (const int result = wComNetwork_BuildMessage(network, out, message); result != 0) {
        wrintf("wComNetwork_NextMessage.wComNetwork_BuildMessage: %i\r\n", result);
        return 0;
    }
    if (network.debugLevel >= (message.type == ComMessage_Type::Notification ? 4 : 3))
        ComMessage_Print("Sent", out);
    return 1;
}

int wComNetwork_MessageReceived(wComNetwork& network, ComMessage& message, MonotonicMs now)
{
    // Every later version is read with the layout of the first.
    uint8_t version = 0;
    if (Buffer_ReadUInt8(message.body, version) != 0 || version == 0) {
        wrintf("Unknown message version received: %u\r\n", version);
        return 0;
    }
    if (const int result = wComNetwork_ReadHeader(message); result != 0)
        return result;

    message.startTime = now;
    if (network.debugLevel >= (message.service ? 2 : 1))
        ComMessage_Print("Received", message);

    if (message.type == ComMessage_Type::Notification && message.service)
        return ReceiveService(network, message.body);
    return network.m_FuncOut.received(message, now) == 1 ? 1 : 0;
}

void wComNetwork_Dispose(wComNetwork& network)
{
    wrintf("wComNetwork_Dispose: %p\r\n", static_cast<void*>(&network));
    network.ReleaseWatchers();
}

void wComNetwork_DisposePtr(Owned<wComNetwork>& network)
{
    DisposePtr<wComNetwork_Dispose>(network);
}
