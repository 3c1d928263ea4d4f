#include "wcom/wComTransport.h"

#include "Libs/Log.h"
#include "wcom/wComNetwork.h"
#include "wcom/wComRecords.h"

#include <cstdio>

namespace {

using Event = ComMessage_Event;
using State = ComMessage_State;
using Type = ComMessage_Type;

constexpr uint64_t kAckTimeoutMs = 1000;

bool WaitsForReply(const ComMessage& message)
{
    return ComMessage_Type_Reply(message.type) != Type::None;
}

bool HasExpired(const ComMessage& message, MonotonicMs now)
{
    return now >= message.startTime + message.timeoutMs;
}

/// Appends a blank message. Returns 0; 1 when the queue is full; -1 without memory for it; -2 for its place.
int Enqueue(wComTransport& transport, Type type, int size, ComMessage*& out)
{
    if (transport.queue.m_Count >= transport.capacity)
        return 1;
    Owned<ComMessage> message;
    if (ComMessage_InitializePtr(type, size, message) != 0)
        return -1;
    return AppendCreated(transport.queue, std::move(message), &out);
}

void AddressReply(ComMessage& reply, const ComMessage& to)
{
    reply.id = to.id;
    reply.sequence = to.sequence;
    reply.network = to.network;
    reply.source = to.destination;
    reply.destination = to.source;
    reply.channelA = to.channelA;
    reply.channelB = to.channelB;
}

bool Answers(const ComMessage& reply, const ComMessage& request)
{
    if (!WaitsForReply(request) || reply.type != ComMessage_Type_Reply(request.type))
        return false;
    const bool isOperation = request.type == Type::Segment || request.type == Type::SegmentResponse;
    if (isOperation && (request.segment.id.IsNone() || request.segment.id != reply.segment.id))
        return false;
    return request.id == reply.id && request.source == reply.destination &&
           (request.destination.IsNone() || request.destination == reply.source);
}

// Sending

int SendQueued(ComMessage& message, ComMessage& out, MonotonicMs now)
{
    if (ComMessage_Copy(out, message) != 0) {
        message.state = State::Failed;
        return 0;
    }
    out.timeoutMs = message.timeoutMs;
    message.state = message.tries >= 2 || WaitsForReply(message) ? State::Waiting : State::Remove;
    ComMessage_EventCallback(message, message.attempts == 0 ? Event::Sent : Event::Resent, nullptr, now);
    return 1;
}

bool AskOwnerOrDevices(wComTransport& transport, ComMessage& out, MonotonicMs now)
{
    if (transport.cursor) {
        return AskInTurn(transport.devices, transport.cursor, [&](wComDevice& device) {
            return !device.disposed && wComDevice_NextMessage(device, out, now) == 1;
        });
    }

    const Weak<wComTransport> alive = &transport;
    if (transport.m_FuncOut.next(out, now) == 1)
        return true;
    if (alive)
        transport.cursor = LinkedList_GetFirst(transport.devices);
    return false;
}

// Receiving

/// A full queue loses the acknowledgement, and the peer sends again.
void Acknowledge(wComTransport& transport, const ComMessage& message)
{
    ComMessage* ack = nullptr;
    if (wComTransport_CreateMessage(transport, ComMessage_Type_Reply(message.type), 0, ack) != 0)
        return;
    AddressReply(*ack, message);
    if (ComMessage_Type_IsResponse(message.type))
        ack->segment = message.segment;
    wComTransport_SendMessage(transport, *ack, kAckTimeoutMs, 1);
}

/// The reply to a message in segments can overtake the reply to its last operation. The sender then ends it.
void Finish(ComMessage& request)
{
    if (request.state == State::Held)
        request.answered = true;
    else
        request.state = State::Remove;
}

void ApplyVerdict(ComMessage& request, int verdict)
{
    if (request.destination.IsNone()) {
        if (verdict == kComRequestDone)
            Finish(request);
    } else if (verdict == kComRequestStopResending) {
        request.nextResend = 0;
        if (request.state != State::Held)
            request.state = State::Waiting;
    } else if (verdict != kComRequestKeepWaiting) {
        Finish(request);
    }
}

int ReceiveReply(wComTransport& transport, ComMessage& reply, MonotonicMs now)
{
    ComMessage* found = nullptr;
    if (wComTransport_GetRequestMessage(transport, reply, found) != 0 || found->IsSettled())
        return 0;

    const Weak<ComMessage> request = found;
    const bool isAck = ComMessage_Type_IsAck(reply.type);
    const int verdict = ComMessage_EventCallback(*request, isAck ? Event::Ack : Event::Response, &reply, now);
    if (!request)
        return 1; // It has gone with the transport.

    if (!isAck && reply.ackWanted == 1)
        Acknowledge(transport, reply);
    if (request->IsSettled())
        return 1;
    if (isAck)
        Finish(*request);
    else
        ApplyVerdict(*request, verdict);
    return 1;
}

void NoteUtcOffset(wComTransport& transport, const ComMessage& message)
{
    if (message.type != Type::Notification || !message.method.IsString("UTC") || !message.network.IsNone() ||
        !message.source.IsNone() || !message.destination.IsNone())
        return;

    ByteReader body(message.body.Unread());
    const auto version = body.Read<uint8_t>();
    const auto offset = body.Read<double>();
    if (body.Ok() && version == 1)
        transport.utcOffset = offset;
}

bool IsFor(const wComDevice& device, const ComMessage& message)
{
    const bool sameNetwork =
        device.networkID.IsNone() || message.network.IsNone() || device.networkID == message.network;
    const bool itsOwn = !device.deviceID.IsNone() && device.deviceID == message.source;
    const bool addressed = message.destination.IsNone() || message.destination == device.deviceID;
    return !device.disposed && sameNetwork && !itsOwn && addressed;
}

bool OfferToDevices(wComTransport& transport, ComMessage& message, MonotonicMs now)
{
    const uint8_t* start = Buffer_GetReadPtr(message.body);
    bool handled = false;
    for (wComDevice& device : transport.devices) {
        if (!IsFor(device, message))
            continue;
        handled |= wComDevice_MessageReceived(device, message, now) == 1;
        if (const int result = Buffer_SetReadPtr(message.body, start); result != 0) {
            std::printf("TR. Buffer_SetReadPtr: %i\r\n", result);
            ComMessage_Print("wComTransport_MessageReceived", message);
        }
    }
    return handled;
}

// Housekeeping

void End(ComMessage& message, Event outcome, MonotonicMs now)
{
    message.state = State::Remove;
    ComMessage_EventCallback(message, outcome, nullptr, now);
}

void Expire(ComMessage& message, MonotonicMs now)
{
    const bool repeatsDone = !WaitsForReply(message) && message.tries > 0 && message.attempts + 1 >= message.tries;
    End(message, repeatsDone ? Event::RepeatsDone : Event::Timeout, now);
}

/// After its last try a message waits for its timeout, so that its sender always hears an outcome.
void Resend(wComTransport& transport, ComMessage& message, MonotonicMs now)
{
    message.nextResend = 0;
    if (message.attempts == UINT8_MAX || ++message.attempts >= message.tries)
        return;
    message.nextResend = now + message.timeoutMs / message.tries;
    message.state = State::Due;
    LinkedList_MoveToEnd(transport.queue, &message);
}

/// It stays in the queue through its last event, so that one callback can still remove another.
void Remove(wComTransport& transport, ComMessage& message, MonotonicMs now)
{
    const Weak<ComMessage> alive = &message;
    ComMessage_EventCallback(message, Event::Removed, nullptr, now);
    if (alive)
        LinkedList_Remove(transport.queue, &message);
}

void WorkMessage(wComTransport& transport, ComMessage& message, MonotonicMs now)
{
    switch (message.state) {
    case State::Due:
    case State::Waiting:
        if (HasExpired(message, now))
            Expire(message, now);
        else if (message.state == State::Waiting && message.nextResend != 0 && now >= message.nextResend)
            Resend(transport, message, now);
        break;
    case State::Failed:
        End(message, Event::Error, now);
        break;
    case State::Remove:
        Remove(transport, message, now);
        break;
    default:
        break;
    }
}

void WorkQueue(wComTransport& transport, MonotonicMs now)
{
    // What the callbacks add waits for the next pass: one that retries at every `Removed` must not hold the thread.
    int turnsLeft = transport.queue.m_Count;
    for (ComMessage& message : transport.queue) {
        if (turnsLeft-- == 0)
            break;
        WorkMessage(transport, message, now);
    }
}

void WorkDevices(wComTransport& transport, MonotonicMs now)
{
    for (wComDevice& device : transport.devices) {
        const Weak<wComDevice> alive = &device;
        if (!device.disposed)
            wComDevice_Work(device, now);
        if (alive && device.disposed) {
            Owned<wComDevice> removed = LinkedList_Remove(transport.devices, &device);
            wComDevice_DisposePtr(removed);
            return;
        }
    }
}

} // namespace

int wComTransport_Initialize(wComTransport& transport)
{
    wrintf("wComTransport_Initialize: %p\r\n", static_cast<void*>(&transport));
    Renew(transport);
    return 0;
}

int wComTransport_InitializePtr(Owned<wComTransport>& out)
{
    return InitializePtr<wComTransport_Initialize>(out);
}

void wComTransport_Attach(wComTransport& transport, wComNetwork& network)
{
    network.m_FuncOut = {Bind<wComTransport_NextMessage>(transport), Bind<wComTransport_MessageReceived>(transport)};
    transport.m_FuncMax = {Bind<wComNetwork_GetMaxSize>(network)};
}

void wComTransport_Work(wComTransport& transport, MonotonicMs now)
{
    const Weak<wComTransport> alive = &transport;
    WorkQueue(transport, now);
    if (alive)
        WorkDevices(transport, now);
}

void wComTransport_Dispose(wComTransport& transport)
{
    wrintf("wComTransport_Dispose: %p\r\n", static_cast<void*>(&transport));
    LinkedList_Dispose(transport.devices);
    LinkedList_Dispose(transport.queue);
    transport.m_FuncOut = {};
    transport.ReleaseWatchers();
}

void wComTransport_DisposePtr(Owned<wComTransport>& transport)
{
    DisposePtr<wComTransport_Dispose>(transport);
}

int wComTransport_CreateMessage(wComTransport& transport, ComMessage_Type type, int size, ComMessage*& out)
{
    const int result = Enqueue(transport, type, size, out);
    if (result == -2)
        std::puts("FAILED 1!");
    if (result == 0)
        out->id = ComValue::UI16(wComTransport_GetNextMessageID(transport));
    return result;
}

int wComTransport_CopyMessage(wComTransport& transport, const ComMessage& source, ComMessage*& out)
{
    if (wComTransport_CreateMessage(transport, source.type, static_cast<int>(source.body.m_DataSize), out) != 0)
        return -1;
    if (ComMessage_Copy(*out, source) == 0)
        return 0;
    wComTransport_DestroyMessage(transport, *out);
    return -1;
}

int wComTransport_CreateReponseMessage(wComTransport& transport, int size, const ComMessage& request, ComMessage*& out)
{
    const Type type = ComMessage_Type_Reply(request.type);
    if (!ComMessage_Type_IsResponse(type))
        return -2;

    const int result = Enqueue(transport, type, size, out);
    if (result == 1)
        wrintf("Transport queue is full!");
    if (result == -2)
        std::puts("FAILED 2!");
    if (result != 0)
        return result == -2 ? -3 : result;

    AddressReply(*out, request);
    out->method = request.method;
    out->segment = request.segment;
    return 0;
}

int wComTransport_SendMessage(wComTransport& /*transport*/, ComMessage& message, uint64_t timeoutMs, int tries)
{
    if (message.state != State::Created)
        return 1;
    wComTransport_StartClock(message, timeoutMs, tries);
    message.nextResend = message.tries != 0 ? message.startTime + message.timeoutMs / message.tries : 0;
    message.state = State::Due;
    return 0;
}

void wComTransport_StartClock(ComMessage& message, uint64_t timeoutMs, int tries)
{
    message.startTime = SystemMonotonicMS();
    message.timeoutMs = std::max(timeoutMs, wComTransport::kMinTimeoutMs);
    message.tries = tries < 2 ? 0 : tries;
    message.attempts = 0;
}

void wComTransport_DestroyMessage(wComTransport& /*transport*/, ComMessage& message)
{
    message.state = State::Remove;
}

void wComTransport_RemoveCallbacks(wComTransport& transport, const void* user)
{
    for (ComMessage& message : transport.queue)
        ComMessage_RemoveCallback(message, user);
}

void wComTransport_AbandonMessages(wComTransport& transport, const void* user)
{
    for (ComMessage& message : transport.queue) {
        ComMessageCallback* slot = nullptr;
        if (ComMessage_GetCallback(message, user, slot) != 0)
            continue;
        ComMessage_RemoveCallback(message, user);
        wComTransport_DestroyMessage(transport, message);
    }
}

int wComTransport_GetRequestMessage(const wComTransport& transport, const ComMessage& reply, ComMessage*& out)
{
    const auto isAnswered = [&](const ComMessage& request) { return Answers(reply, request); };
    return ReportFound(LinkedList_Find(transport.queue, isAnswered), &out);
}

uint16_t wComTransport_GetNextMessageID(wComTransport& transport)
{
    return transport.nextMessageID++;
}

void wComTransport_GetNextSegmentID(wComTransport& transport, ComValue& out)
{
    ComValue_Increment(transport.lastSegmentID, 1);
    out = transport.lastSegmentID;
}

int wComTransport_GetMaxSize(wComTransport& transport, ComMessage& message)
{
    return transport.m_FuncMax.MaxSizeOr(kComMaxPayload, message);
}

int wComTransport_NextMessage(wComTransport& transport, ComMessage& out, MonotonicMs now)
{
    const auto isDue = [now](const ComMessage& queued) {
        return queued.state == State::Due && !HasExpired(queued, now);
    };
    if (ComMessage* due = LinkedList_Find(transport.queue, isDue))
        return SendQueued(*due, out, now);

    std::array<uint8_t, kComMaxPayload> room;
    ComMessage scratch;
    scratch.type = Type::Message;
    Buffer_Set(scratch.body, room);
    return AskOwnerOrDevices(transport, scratch, now) && ComMessage_Copy(out, scratch) == 0;
}

int wComTransport_MessageReceived(wComTransport& transport, ComMessage& message, MonotonicMs now)
{
    if (ComMessage_Type_IsResponse(message.type) || ComMessage_Type_IsAck(message.type))
        return ReceiveReply(transport, message, now);
    NoteUtcOffset(transport, message);

    const Weak<wComTransport> alive = &transport;
    if (!OfferToDevices(transport, message, now) && (!alive || transport.m_FuncOut.received(message, now) != 1))
        return -3;
    if (alive && message.type == Type::Confirmed)
        Acknowledge(transport, message);
    return 1;
}

int wComTransport_CreateDevice(wComTransport& transport, const ComValue& deviceID, const ComValue& networkID,
                               Weak<wComDevice>* out)
{
    Owned<wComDevice> device;
    if (wComDevice_InitializePtr(transport, deviceID, networkID, device) != 0)
        return -1;
    wrintf("wComTransport_CreateDevice: %p > %p\r\n", static_cast<void*>(&transport), static_cast<void*>(device.get()));
    return AppendCreated(transport.devices, std::move(device), out);
}

int wComTransport_GetDevice(const wComTransport& transport, const ComValue& deviceID, const ComValue& networkID,
                            wComDevice*& out)
{
    const auto matches = [&](const wComDevice& device) {
        return device.deviceID == deviceID && device.networkID == networkID;
    };
    return ReportFound(LinkedList_Find(transport.devices, matches), &out);
}

void wComTransport_RemoveDevice(wComTransport& transport, Weak<wComDevice>& device)
{
    if (!device)
        return;
    wrintf("wComTransport_RemoveDevice: %p > %p\r\n", static_cast<void*>(&transport), static_cast<void*>(device.Get()));
    wComDevice_Dispose(*device);
    device = nullptr;
}
