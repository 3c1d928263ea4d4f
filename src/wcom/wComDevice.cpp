#include "wcom/wComDevice.h"

#include "Libs/Log.h"
#include "wcom/wComDeviceRequests.h"
#include "wcom/wComRecords.h"
#include "wcom/wComSession.h"

#include <cstdio>

namespace {

using Type = ComMessage_Type;

constexpr uint64_t kSessionWorkMs = 100;
constexpr uint64_t kReplyTimeoutMs = 1000;

/// A body that comes closer than this to what its path carries goes in segments.
constexpr int kSizeMargin = 12;

/// A receiver takes far more memory than the Request that makes it, and lives as long as the peer says: up to 49 days.
/// So the oldest makes way, or a burst of Requests would shut every long message out for that time.
constexpr int kMaxReceivers = 256;

void LoadKeys(wComDevice& device)
{
    uuid id;
    if (ComValue_ToUUID(device.deviceID, &id) != 0)
        return;
    Owned<ComPrivateKey> privateKey;
    Owned<ComPublicKey> publicKey;
    wrintf("ComPrivateKey_InitializePtr: %i", ComPrivateKey_InitializePtr(id.text, privateKey));
    wrintf("ComPublicKey_InitializePtr: %i", ComPublicKey_InitializePtr(id.text, publicKey));
    wComDevice_SetKey(device, std::move(privateKey), std::move(publicKey));
}

void Stamp(const wComDevice& device, ComMessage& message)
{
    message.source = device.deviceID;
    message.network = device.networkID;
}

int SendWhole(wComDevice& device, ComMessage& message, uint64_t timeoutMs, int tries)
{
    const int result = wComTransport_SendMessage(*device.transport, message, timeoutMs, tries);
    if (result == 0)
        return 0;
    wrintf("wComTransport_SendMessage: %i\r\n", result);
    return -3;
}

int SendInSegments(wComDevice& device, ComMessage& message, uint64_t timeoutMs, int tries)
{
    if (device.deviceID.IsNone())
        return 2;
    if (message.destination.IsNone()) {
        wrintf("No segmented broadcast!\r\n");
        return 3;
    }
    if (message.type == Type::Message)
        message.type = Type::Confirmed;
    wComTransport_StartClock(message, timeoutMs, tries);
    return wComDevice_CreateSenderSegment(device, {}, message, nullptr) == 0 ? 0 : -1;
}

wComSegmentReceiver* FindOrCreateReceiver(wComDevice& device, const ComMessage& operation)
{
    wComSegmentReceiver* receiver = nullptr;
    const bool exists = wComDevice_GetReceiverSegment(device, operation, &receiver) == 0 ||
                        wComDevice_CreateReceiverSegment(device, operation, &receiver) == 0;
    return exists ? receiver : nullptr;
}

bool OfferToSessions(wComDevice& device, ComMessage& message, MonotonicMs now)
{
    const uint32_t start = Buffer_GetReadAddress(message.body);
    bool handled = false;
    for (wComSession& session : device.sessions) {
        if (session.channelA != message.channelA || session.channelB != message.channelB)
            continue;
        handled |= wComSession_MessageReceived(session, message, now) == 1;
        Buffer_SetReadAddress(message.body, start);
    }
    return handled;
}

/// Works each transfer, up to the first that is finished, and frees that one.
template <auto Work, class Transfer>
void WorkTransfers(OwnedList<Transfer>& transfers, MonotonicMs now)
{
    for (Transfer& transfer : transfers) {
        const Weak<Transfer> alive = &transfer;
        Work(transfer, now);
        if (alive && transfer.state == decltype(transfer.state)::Dispose) {
            LinkedList_Remove(transfers, &transfer);
            return;
        }
    }
}

} // namespace

wComDevice::~wComDevice()
{
    wComDevice_Cleanup(*this);
}

int wComDevice_Initialize(wComDevice& device, wComTransport& transport, const ComValue& deviceID,
                          const ComValue& networkID)
{
    Renew(device);
    device.open = true;
    device.transport = &transport;
    device.networkID = networkID;
    device.deviceID = deviceID;
    if (deviceID.IsNone()) {
        uuid id;
        uuid_Generate(id);
        device.deviceID = ComValue::Uuid(id);
    }
    LoadKeys(device);
    return 0;
}

int wComDevice_InitializePtr(wComTransport& transport, const ComValue& deviceID, const ComValue& networkID,
                             Owned<wComDevice>& out)
{
    return InitializePtr<wComDevice_Initialize>(out, transport, deviceID, networkID);
}

void wComDevice_SetKey(wComDevice& device, Owned<ComPrivateKey> privateKey, Owned<ComPublicKey> publicKey)
{
    std::printf(">>>>>>>>>>>>>>>>>>>wComDevice_SetKey: %s\n", ComValue_ToString(device.deviceID));
    device.privateKey = privateKey && ComPrivateKey_IsValid(*privateKey) ? std::move(privateKey) : nullptr;
    device.publicKey = publicKey && ComPublicKey_IsValid(*publicKey) ? std::move(publicKey) : nullptr;
}

void wComDevice_SetNetworkID(wComDevice& device, const ComValue& networkID)
{
    device.networkID = networkID;
    for (wComSession& session : device.sessions)
        session.nextKeepAlive = 0;
}

void wComDevice_Dispose(wComDevice& device)
{
    device.disposed = true;
}

void wComDevice_Cleanup(wComDevice& device)
{
    if (!std::exchange(device.open, false))
        return;
    wrintf("wComDevice_Dispose(%p): %s\r\n", static_cast<void*>(&device), ComValue_ToString(device.deviceID));

    while (wComSession* session = LinkedList_RemoveFirst(device.sessions)) {
        session->device = nullptr;
        // One that has idled out has no owner, and would never get its last turn.
        if (session->disposeRequested)
            wComSession_Dispose(*session);
    }
    device.cursor = nullptr;
    LinkedList_Dispose(device.receivers);
    LinkedList_Dispose(device.senders);
    device.privateKey = nullptr;
    device.publicKey = nullptr;
    device.disposed = false;
    device.ReleaseWatchers();
}

void wComDevice_DisposePtr(Owned<wComDevice>& device)
{
    DisposePtr<wComDevice_Cleanup>(device);
}

int wComDevice_CreateMessage(wComDevice& device, ComMessage_Type type, int size, ComMessage*& out)
{
    if (!device.transport)
        return -2;
    if (wComTransport_CreateMessage(*device.transport, type, size, out) != 0)
        return -1;
    out->ackWanted = true;
    Stamp(device, *out);
    return 0;
}

int wComDevice_CreateResponseMessage(wComDevice& device, int size, const ComMessage& request, ComMessage*& out)
{
    return device.transport ? wComTransport_CreateReponseMessage(*device.transport, size, request, out) : -2;
}

int wComDevice_SendMessage(wComDevice& device, ComMessage& message, uint64_t timeoutMs, int tries)
{
    if (!device.transport)
        return -2;
    if (message.state != ComMessage_State::Created)
        return 1;
    message.source = device.deviceID;

    const int room = wComTransport_GetMaxSize(*device.transport, message) - kSizeMargin;
    if (room <= 0 || message.body.m_DataSize <= static_cast<uint32_t>(room))
        return SendWhole(device, message, timeoutMs, tries);
    return SendInSegments(device, message, timeoutMs, tries);
}

int wComDevice_SendReply(wComDevice& device, ComMessage& reply)
{
    const int result = wComDevice_SendMessage(device, reply, kReplyTimeoutMs, 1);
    if (result != 0)
        wComDevice_DestroyMessage(device, reply);
    return result;
}

void wComDevice_DestroyMessage(wComDevice& device, ComMessage& message)
{
    if (device.transport)
        wComTransport_DestroyMessage(*device.transport, message);
}

void wComDevice_RemoveCallbacks(wComDevice& device, const void* user)
{
    // The messages that its senders and receivers know of are all in that queue.
    if (device.transport)
        wComTransport_RemoveCallbacks(*device.transport, user);
}

int wComDevice_CreateSession(wComDevice& device, std::string_view id, const ComValue& channelA,
                             const ComValue& channelB, const ComValue& remoteID, Weak<wComSession>* out)
{
    wComSession* session = nullptr;
    if (wComSession_InitializePtr(device, id, channelA, channelB, remoteID, session) != 0)
        return -1;
    if (LinkedList_AddLast(device.sessions, session) != 0) {
        wComSession_Dispose(*session);
        return -2;
    }
    if (out)
        *out = session;
    return 0;
}

int wComDevice_GetSession(const wComDevice& device, std::string_view id, const ComValue& channelA,
                          const ComValue& channelB, const ComValue& remoteID, wComSession*& out)
{
    const auto matches = [&](const wComSession& session) {
        return (id.empty() || id == session.id.text) && session.channelA == channelA && session.channelB == channelB &&
               session.remoteID == remoteID;
    };
    return ReportFound(LinkedList_Find(device.sessions, matches), &out);
}

void wComDevice_RemoveSession(wComDevice& device, wComSession& session)
{
    wrintf("wComDevice_RemoveSession(%p)\r\n", static_cast<void*>(&session));
    LinkedList_Remove(device.sessions, &session);
    device.cursor = nullptr;
}

void wComDevice_DestroySession(wComDevice& device, wComSession& session)
{
    wrintf("wComDevice_DestroySession(%p)\r\n", static_cast<void*>(&session));
    wComDevice_RemoveSession(device, session);
    wComSession_Dispose(session);
}

int wComDevice_NextMessage(wComDevice& device, ComMessage& out, MonotonicMs now)
{
    const Weak<wComDevice> alive = &device;
    bool given = false;
    if (device.cursor) {
        given = AskInTurn(device.sessions, device.cursor,
                          [&](wComSession& session) { return wComSession_NextMessage(session, out, now) == 1; });
    } else {
        device.cursor = LinkedList_GetFirst(device.sessions);
        given = device.m_FuncOut.next(out, now) == 1;
    }
    if (!given || !alive)
        return 0;
    Stamp(device, out);
    return 1;
}

int wComDevice_MessageReceived(wComDevice& device, ComMessage& message, MonotonicMs now)
{
    const bool traced = message.method.IsString("req");
    if (traced)
        ComMessage_Print("wComDevice_MessageReceived", message);

    if (message.type == Type::StackRequest && !wComDevice_AnswerRequest(device, message))
        return 0;
    if (message.type == Type::Segment) {
        if (wComSegmentReceiver* receiver = FindOrCreateReceiver(device, message))
            return wComSegmentReceiver_MessageReceived(*receiver, message, now);
    }

    const Weak<wComDevice> alive = &device;
    if (OfferToSessions(device, message, now))
        return 1;
    if (!alive || device.disposed || ComMessage_Type_IsStack(message.type))
        return 0;
    if (traced && !device.m_FuncOut.received)
        wrintf("_Device->m_FuncOut.received NOT SET!\r\n");
    return device.m_FuncOut.received(message, now);
}

void wComDevice_Work(wComDevice& device, MonotonicMs now)
{
    const Weak<wComDevice> alive = &device;
    if (now >= device.nextSessionWork) {
        device.nextSessionWork = now + kSessionWorkMs;
        for (wComSession& session : device.sessions)
            wComSession_Work(session, now);
    }
    if (!alive)
        return;
    WorkTransfers<wComSegmentReceiver_Work>(device.receivers, now);
    WorkTransfers<wComSegmentSender_Work>(device.senders, now);
}

int wComDevice_CreateReceiverSegment(wComDevice& device, const ComMessage& first, wComSegmentReceiver** out)
{
    Owned<wComSegmentReceiver> receiver;
    if (wComSegmentReceiver_InitializePtr(device, first, receiver) != 0)
        return -1;
    if (device.receivers.m_Count >= kMaxReceivers)
        LinkedList_RemoveFirst(device.receivers);
    return AppendCreated(device.receivers, std::move(receiver), out);
}

int wComDevice_GetReceiverSegment(const wComDevice& device, const ComMessage& operation, wComSegmentReceiver** out)
{
    const auto matches = [&](const wComSegmentReceiver& receiver) {
        return receiver.segmentID == operation.segment.id && receiver.source == operation.source;
    };
    return ReportFound(LinkedList_Find(device.receivers, matches), out);
}

int wComDevice_CreateSenderSegment(wComDevice& device, ComValue segmentID, ComMessage& message, wComSegmentSender** out)
{
    if (!device.transport)
        return -2;
    if (segmentID.IsNone())
        wComTransport_GetNextSegmentID(*device.transport, segmentID);

    Owned<wComSegmentSender> sender;
    if (wComSegmentSender_InitializePtr(device, segmentID, message, sender) != 0)
        return -1;
    return AppendCreated(device.senders, std::move(sender), out);
}

int wComDevice_GetSenderSegment(const wComDevice& device, const ComValue& segmentID, wComSegmentSender** out)
{
    const auto matches = [&](const wComSegmentSender& sender) { return sender.segmentID == segmentID; };
    return ReportFound(LinkedList_Find(device.senders, matches), out);
}
