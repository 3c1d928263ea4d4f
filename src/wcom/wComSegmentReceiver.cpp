#include "wcom/wComSegmentReceiver.h"

#include "Libs/Log.h"
#include "wcom/wComSegment.h"
#include "wcom/wComTransport.h"

#include <cstdio>

namespace {

using Operation = wComSegmentOperation;
using State = wComSegmentReceiver_State;
using Type = ComMessage_Type;

enum class RequestStatus : uint8_t { Ok, AlreadyReceiving, NoVersion, BadVersion, BadType, NoMemory, NotAwaited };
enum class TransferStatus : uint8_t { Ok, NoVersion, BadVersion, NotStored };
enum class ConfirmStatus : uint8_t { Ok, NoVersion, Refused };

/// A status, and the most that follows one.
using ReplyRoom = std::array<uint8_t, 1 + sizeof(uint32_t)>;

/// Sends `body` as the reply; `name` is what the log calls it. Returns as `wComSegmentReceiver_MessageReceived`.
int Reply(wComDevice& device, const ComMessage& operation, Bytes body, const char* name)
{
    ComMessage* reply = nullptr;
    if (wComDevice_CreateResponseMessage(device, static_cast<int>(body.size()), operation, reply) != 0) {
        wrintf("Failed to initialize wComSegment. Failed to create %s message!\r\n", name);
        return -2;
    }
    Buffer_AddBufferFill(reply->body, body);
    if (wComDevice_SendReply(device, *reply) != 0) {
        wrintf("Failed to initialize wComSegment. Failed to add %s message to queue!\r\n", name);
        return -3;
    }
    return 1;
}

/// The request that the message answers. It may end between two pieces, so it is looked up each time.
ComMessage* WaitingRequest(const wComSegmentReceiver& receiver)
{
    ComMessage* request = nullptr;
    if (!receiver.message || receiver.message->type != Type::Response || !receiver.device->transport ||
        wComTransport_GetRequestMessage(*receiver.device->transport, *receiver.message, request) != 0)
        return nullptr;
    return request->IsSettled() ? nullptr : request;
}

/// Keeps the waiting request from timing out, and tells its owner, who may dispose the receiver.
void ReportProgress(wComSegmentReceiver& receiver, MonotonicMs now)
{
    ComMessage* request = WaitingRequest(receiver);
    if (!request)
        return;
    request->startTime = now;
    for (wComSegmentSender& sender : receiver.device->senders) {
        if (sender.message == request)
            wComSegmentSender_NoteResponse(sender);
    }
    ComMessage_EventCallback(*request, ComMessage_Event::SegmentReceived, receiver.message.get(), now);
}

RequestStatus Begin(wComSegmentReceiver& receiver, ComMessage& operation)
{
    if (receiver.message || receiver.delivered)
        return RequestStatus::AlreadyReceiving;
    uint8_t version = 0;
    if (Buffer_ReadUInt8(operation.body, version) != 0)
        return RequestStatus::NoVersion;
    if (version != kSegmentVersion)
        return RequestStatus::BadVersion;
    Type type{};
    if (Buffer_Read(operation.body, type) != 0 || type > Type::SegmentResponseAck)
        return RequestStatus::BadType;
    if (operation.segment.size > Buffer::kMaxSize ||
        ComMessage_InitializePtr(type, kComBodyExpandable, receiver.message) != 0)
        return RequestStatus::NoMemory;

    ComMessage& message = *receiver.message;
    ComMessage_Set(message, operation);
    message.type = type;
    if (uint32_t timeoutMs = 0;
        ComMessage_ReadValue(operation, message.id) == 0 && Buffer_ReadUInt32(operation.body, timeoutMs) == 0)
        receiver.timeoutMs = timeoutMs;
    receiver.size = operation.segment.size;
    receiver.state = State::Requested;
    return type == Type::Response && !WaitingRequest(receiver) ? RequestStatus::NotAwaited : RequestStatus::Ok;
}

int OnRequest(wComSegmentReceiver& receiver, ComMessage& operation, MonotonicMs now)
{
    const RequestStatus status = Begin(receiver, operation);
    receiver.deadline = now + receiver.timeoutMs;

    const std::array<uint8_t, 2> reply = {ToUnderlying(status), kSegmentAllowed};
    const bool accepted = status == RequestStatus::Ok;
    const int result = Reply(*receiver.device, operation, Bytes(reply).first(accepted ? 2 : 1), "response");
    if (accepted)
        ReportProgress(receiver, now);
    return result;
}

/// A piece may be one that has come before, but leaves no gap and stays inside `size`. Returns 0, or negative.
int Store(Buffer& body, uint32_t size, uint64_t offset, Bytes piece)
{
    if (offset > body.m_DataSize || offset + piece.size() > size)
        return -1;
    const Bytes fresh = piece.subspan(std::min(piece.size(), static_cast<size_t>(body.m_DataSize - offset)));

    // Doubling keeps a long message from being moved once per piece.
    Buffer_SetExandSize(body, std::min(body.m_BufferSize, size - std::min(size, body.m_BufferSize)));
    return Buffer_AddBuffer(body, fresh);
}

TransferStatus TakePiece(wComSegmentReceiver& receiver, ComMessage& operation)
{
    uint8_t version = 0;
    if (Buffer_ReadUInt8(operation.body, version) != 0)
        return TransferStatus::NoVersion;
    if (version != kSegmentVersion)
        return TransferStatus::BadVersion;

    const uint32_t offset = operation.segment.address - kSegmentFirstAddress;
    const int result = Store(receiver.message->body, receiver.size, offset, operation.body.Unread());
    if (result == 0)
        return TransferStatus::Ok;
    std::printf("Failed to write received segment into buffer! Errorocode: %i\r\n", result);
    return TransferStatus::NotStored;
}

int OnTransfer(wComSegmentReceiver& receiver, ComMessage& operation, MonotonicMs now)
{
    if (receiver.state != State::Requested && receiver.state != State::Receiving) {
        wrintf("Warning! SegmentReceiver received transfer segment when Segment is in state: %s!\r\n",
               wComSegmentReceiver_State_PRI[ToUnderlying(receiver.state)]);
        return 1;
    }
    receiver.state = State::Receiving;
    receiver.deadline = now + receiver.timeoutMs;

    const TransferStatus status = TakePiece(receiver, operation);
    ReplyRoom room;
    ByteWriter reply(room);
    reply.Write<TransferStatus>(status);
    if (status == TransferStatus::Ok)
        reply.Write<uint32_t>(operation.body.m_BytesLeft);
    const int result = Reply(*receiver.device, operation, reply.Written(), "SegmentTransfer response");
    ReportProgress(receiver, now);
    return result;
}

ConfirmStatus Check(wComSegmentReceiver& receiver, ComMessage& operation)
{
    uint8_t version = 0;
    if (Buffer_ReadUInt8(operation.body, version) != 0)
        return ConfirmStatus::NoVersion;
    if (version != kSegmentVersion)
        return ConfirmStatus::Refused;
    if (operation.segment.size == receiver.size &&
        (receiver.delivered || receiver.message->body.m_DataSize == receiver.size))
        return ConfirmStatus::Ok;

    // The sender starts over, and its Request must not find this transfer in the way.
    receiver.state = State::Error;
    return ConfirmStatus::Refused;
}

/// The message leaves the receiver first: its handler may dispose the device, and the receiver with it.
void Deliver(wComSegmentReceiver& receiver, MonotonicMs now)
{
    const Owned<ComMessage> message = std::move(receiver.message);
    receiver.delivered = true;
    receiver.state = State::Done;
    receiver.deadline = now + receiver.timeoutMs;
    message->startTime = now;
    if (receiver.device->transport)
        wComTransport_MessageReceived(*receiver.device->transport, *message, now);
}

int OnConfirm(wComSegmentReceiver& receiver, ComMessage& operation, MonotonicMs now)
{
    const Weak<wComDevice> device = receiver.device;
    const ConfirmStatus status = Check(receiver, operation);
    if (status == ConfirmStatus::Ok && !receiver.delivered)
        Deliver(receiver, now);
    return device ? Reply(*device, operation, ToBigEndian(status), "confirm") : 1;
}

} // namespace

int wComSegmentReceiver_Initialize(wComSegmentReceiver& receiver, wComDevice& device, const ComMessage& first)
{
    if (wComSegment_GetOperation(first.segment) != Operation::Request)
        return -1;
    receiver.device = &device;
    receiver.segmentID = first.segment.id;
    receiver.source = first.source;
    return 0;
}

int wComSegmentReceiver_InitializePtr(wComDevice& device, const ComMessage& first, Owned<wComSegmentReceiver>& out)
{
    if (wComSegment_GetOperation(first.segment) != Operation::Request)
        return -2;
    return InitializePtr<wComSegmentReceiver_Initialize>(out, device, first);
}

int wComSegmentReceiver_MessageReceived(wComSegmentReceiver& receiver, ComMessage& operation, MonotonicMs now)
{
    const Operation kind = wComSegment_GetOperation(operation.segment);
    if (kind == Operation::Request)
        return OnRequest(receiver, operation, now);

    if (!receiver.message && !receiver.delivered) {
        if (kind == Operation::Transfer)
            wrintf("Warning! SegmentReceiver received transfer segment before request message!\r\n");
        receiver.state = State::Error;
        return 1;
    }
    if (kind == Operation::Transfer)
        return OnTransfer(receiver, operation, now);
    return kind == Operation::Confirm ? OnConfirm(receiver, operation, now) : 1;
}

void wComSegmentReceiver_Work(wComSegmentReceiver& receiver, MonotonicMs now)
{
    if (receiver.deadline == 0)
        receiver.deadline = now + receiver.timeoutMs;

    switch (receiver.state) {
    case State::Initiated:
    case State::Requested:
    case State::Receiving:
        if (now >= receiver.deadline)
            receiver.state = State::Timeout;
        break;
    case State::Done:
    case State::Timeout:
    case State::Error:
        receiver.state = State::Remove;
        break;
    case State::Remove:
    case State::Dispose:
        receiver.state = State::Dispose;
        break;
    }
}

void wComSegmentReceiver_RemoveCallbacks(wComSegmentReceiver& receiver, const void* user)
{
    if (ComMessage* request = WaitingRequest(receiver))
        ComMessage_RemoveCallback(*request, user);
}

void wComSegmentReceiver_Dispose(wComSegmentReceiver& receiver)
{
    receiver.message = nullptr;
    receiver.state = State::Dispose;
}

void wComSegmentReceiver_DisposePtr(Owned<wComSegmentReceiver>& receiver)
{
    DisposePtr<wComSegmentReceiver_Dispose>(receiver);
}
