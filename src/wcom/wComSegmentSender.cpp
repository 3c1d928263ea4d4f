#include "wcom/wComSegmentSender.h"

#include "Libs/Log.h"
#include "wcom/wComSegment.h"
#include "wcom/wComTransport.h"

namespace {

using Event = ComMessage_Event;
using State = wComSegmentSender_State;
using Type = ComMessage_Type;

constexpr uint64_t kShortPauseMs = 100;
constexpr uint64_t kLongPauseMs = 1000;
constexpr int kRequestBodySize = 128;
constexpr uint8_t kMaxRestarts = 2; ///< Of a transfer whose Confirm has been refused.

/// How long either end waits for progress.
uint64_t Patience(const ComMessage& message)
{
    return 2 * (message.timeoutMs + 1000);
}

/// Null once the message's owner has destroyed it.
ComMessage* HeldMessage(const wComSegmentSender& sender)
{
    return sender.message && sender.message->state == ComMessage_State::Held ? sender.message.Get() : nullptr;
}

/// Returns what a callback answers to a reply that brought no progress.
int Pause(wComSegmentSender& sender, State next, MonotonicMs until)
{
    sender.state = next;
    sender.nextAction = until;
    return 0;
}

int Proceed(wComSegmentSender& sender, const ComMessage& message, MonotonicMs now)
{
    sender.deadline = now + Patience(message);
    sender.state = State::Transfer;
    return kComRequestDone;
}

// The operations

bool WriteRequest(wComSegmentSender& /*sender*/, const ComMessage& message, ComMessage& operation)
{
    operation.segment.size = message.body.m_DataSize;
    const auto timeoutMs = static_cast<uint32_t>(std::min<uint64_t>(Patience(message), UINT32_MAX));
    return Buffer_Add<Type>(operation.body, message.type) == 0 && ComMessage_WriteValue(operation, message.id) == 0 &&
           Buffer_AddUInt32(operation.body, timeoutMs) == 0;
}

bool WriteTransfer(wComSegmentSender& sender, const ComMessage& message, ComMessage& operation)
{
    operation.segment.address = kSegmentFirstAddress + Buffer_GetReadAddress(message.body);
    const int room = wComTransport_GetMaxSize(*sender.device->transport, operation) - int{sizeof kSegmentVersion};
    const Bytes rest = message.body.Unread();
    return room > 0 && Buffer_AddBuffer(operation.body, rest.first(std::min<size_t>(rest.size(), room))) == 0;
}

bool WriteConfirm(wComSegmentSender& /*sender*/, const ComMessage& message, ComMessage& operation)
{
    operation.segment.address = kSegmentFirstAddress;
    operation.segment.size = message.body.m_DataSize;
    return true;
}

/// What tells one kind of operation from another.
struct Operation {
    int bodySize;
    bool (*write)(wComSegmentSender&, const ComMessage& message, ComMessage& operation);
    State awaiting;
    Event event;
};

constexpr Operation kRequest = {kRequestBodySize, WriteRequest, State::Requesting, Event::SegmentRequested};
constexpr Operation kTransfer = {kComBodyExpandable, WriteTransfer, State::Transfering, Event::SegmentSent};
constexpr Operation kConfirm = {sizeof kSegmentVersion, WriteConfirm, State::Confirming, Event::SegmentSent};

void CopyHeader(const wComSegmentSender& sender, const ComMessage& message, ComMessage& operation)
{
    const ComValue id = operation.id;
    ComMessage_Set(operation, message);
    operation.type = Type::Segment;
    operation.id = id;
    operation.source = sender.device->deviceID;
    operation.segment = {sender.segmentID};
}

void Send(wComSegmentSender& sender, ComMessage& message, const Operation& kind, ComMessageCallback callback,
          MonotonicMs now)
{
    wComDevice& device = *sender.device;
    ComMessage* operation = nullptr;
    if (wComDevice_CreateMessage(device, Type::Segment, kind.bodySize, operation) != 0) {
        sender.nextAction = now + kShortPauseMs;
        return;
    }

    CopyHeader(sender, message, *operation);
    if (Buffer_AddUInt8(operation->body, kSegmentVersion) != 0 || !kind.write(sender, message, *operation) ||
        ComMessage_SetCallback(*operation, callback) != 0 ||
        wComTransport_SendMessage(*device.transport, *operation, message.timeoutMs, message.tries) != 0) {
        wrintf("wComSegmentSender error! State: %s", wComSegmentSender_State_PRI[ToUnderlying(sender.state)]);
        wComDevice_DestroyMessage(device, *operation);
        sender.nextAction = now + kLongPauseMs;
        return;
    }

    sender.state = kind.awaiting;
    sender.operation = operation;
    ComMessage_EventCallback(message, kind.event, operation, now);
}

// Their replies

/// Reads the status byte, and logs what is wrong with it in the name of `callback`.
bool ReadSuccess(ByteReader& reply, const char* callback)
{
    const auto status = reply.Read<uint8_t>();
    if (!reply.Ok())
        wrintf("%s: Buffer_Read success error!\r\n", callback);
    else if (status != 0)
        wrintf("%s: success = %i\r\n", callback, status);
    return reply.Ok() && status == 0;
}

/// Reads a byte of the reply to a Request, and logs when it is missing or above `max`.
bool ReadChoice(ByteReader& reply, const char* name, uint8_t max, uint8_t& out)
{
    out = reply.Read<uint8_t>();
    if (!reply.Ok())
        wrintf("wComSegment_RequestCallback: Buffer_Read %s error!\r\n", name);
    else if (out > max)
        wrintf("wComSegment_RequestCallback: %s = %u\r\n", name, out);
    return reply.Ok() && out <= max;
}

int OnRequestReply(wComSegmentSender& sender, ByteReader reply, MonotonicMs now)
{
    Pause(sender, State::Request, now + kLongPauseMs);
    ComMessage* message = HeldMessage(sender);
    if (!message || !ReadSuccess(reply, "wComSegment_RequestCallback") ||
        !ReadChoice(reply, "allow", kSegmentDenied, sender.allow))
        return 0;

    if (sender.allow == kSegmentAllowed) {
        Buffer_ResetRead(message->body); // The transfer may be starting over.
        sender.nextAction = 0;
        return Proceed(sender, *message, now);
    }
    uint8_t reason = 0;
    if (ReadChoice(reply, "reason", ToUnderlying(wComSegmentSender_DeniedReason::UnSupported), reason))
        ComMessage_EventCallback(*message, Event::Error, nullptr, now);
    return 0;
}

int OnTransferReply(wComSegmentSender& sender, ByteReader reply, MonotonicMs now)
{
    if (!ReadSuccess(reply, "wComSegmentSender_TransferCallback"))
        return Pause(sender, State::Error, now + kShortPauseMs);

    const auto stored = reply.Read<uint32_t>();
    ComMessage* message = HeldMessage(sender);
    if (!reply.Ok())
        wrintf("wComSegmentSender_TransferCallback: Buffer_Read bytesWritten error!\r\n");
    else if (!message)
        wrintf("wComSegmentSender_TransferCallback: _Segment->m_Message == NULL!!\r\n");
    else if (stored == 0 || Buffer_ForwardRead(message->body, stored) != 0)
        wrintf("wComSegmentSender_TransferCallback: bytesWritten = %u\r\n", stored);
    else
        return Proceed(sender, *message, now);
    return Pause(sender, State::Error, now + kShortPauseMs);
}

int OnConfirmReply(wComSegmentSender& sender, ByteReader reply, MonotonicMs now)
{
    if (ReadSuccess(reply, "wComSegmentSender_ConfirmCallback")) {
        sender.state = State::Done;
        return kComRequestDone;
    }
    if (!reply.Ok())
        return Pause(sender, State::Confirm, now + kShortPauseMs);
    // A refusal starts the transfer over, and every start renews the deadline: without a limit, a peer that refuses
    // every Confirm would hold the message for ever.
    if (sender.restarts >= kMaxRestarts)
        return Pause(sender, State::Timeout, now);
    ++sender.restarts;
    return Pause(sender, State::Request, now + kShortPauseMs);
}

bool IsFailure(Event event)
{
    return event == Event::Timeout || event == Event::Error;
}

const char* FailureName(Event event)
{
    return event == Event::Timeout ? "ComMessage_Event_TIMEOUT" : "ComMessage_Event_ERROR";
}

// The end

/// Whether a message that has got through still waits for something. The peer hands a Confirmed message on before it
/// answers the Confirm, so that answer is its proof of delivery; a request waits for its response.
bool WaitsOnceDelivered(const ComMessage& message)
{
    return message.type == Type::StackRequest || message.type == Type::Request;
}

/// A message that has got through goes on to wait for its reply as a whole, with the full timeout.
void Release(wComSegmentSender& sender, MonotonicMs now)
{
    if (ComMessage* message = HeldMessage(sender)) {
        const bool waits = WaitsOnceDelivered(*message) && sender.confirmed && !message->answered;
        message->state = waits ? ComMessage_State::Waiting : ComMessage_State::Remove;
        message->startTime = now;
        message->nextResend = 0;
    }
    sender.message = nullptr;
    sender.state = State::Dispose;
}

void Conclude(wComSegmentSender& sender, ComMessage& message, Event outcome, MonotonicMs now)
{
    sender.state = State::Remove;
    sender.confirmed = outcome == Event::Ack;
    if (!sender.confirmed || !WaitsOnceDelivered(message))
        message.state = ComMessage_State::Remove; // A reply that comes now would be a second outcome.
    ComMessage_EventCallback(message, outcome, nullptr, now);
}

void Step(wComSegmentSender& sender, ComMessage& message, MonotonicMs now)
{
    switch (sender.state) {
    case State::Initiated:
        sender.state = State::Request;
        ComMessage_EventCallback(message, Event::SegmentStarted, nullptr, now);
        break;
    case State::Request:
        Send(sender, message, kRequest, Bind<wComSegmentSender_RequestCallback>(sender), now);
        break;
    case State::Transfer:
        if (message.body.m_BytesLeft == 0)
            sender.state = State::Confirm;
        else
            Send(sender, message, kTransfer, Bind<wComSegmentSender_TransferCallback>(sender), now);
        break;
    case State::Confirm:
        Send(sender, message, kConfirm, Bind<wComSegmentSender_ConfirmCallback>(sender), now);
        break;
    case State::Done:
        Conclude(sender, message, Event::Ack, now);
        break;
    case State::Timeout:
        Conclude(sender, message, Event::Timeout, now);
        break;
    case State::Error:
        Conclude(sender, message, Event::Error, now);
        break;
    default:
        break;
    }
}

} // namespace

wComSegmentSender::~wComSegmentSender()
{
    wComSegmentSender_Dispose(*this);
}

int wComSegmentSender_Initialize(wComSegmentSender& sender, wComDevice& device, const ComValue& segmentID,
                                 ComMessage& message)
{
    if (segmentID.IsNone())
        return -1;
    sender.device = &device;
    sender.segmentID = segmentID;
    sender.message = &message;
    message.state = ComMessage_State::Held;
    return 0;
}

int wComSegmentSender_InitializePtr(wComDevice& device, const ComValue& segmentID, ComMessage& message,
                                    Owned<wComSegmentSender>& out)
{
    return segmentID.IsNone() ? -2 : InitializePtr<wComSegmentSender_Initialize>(out, device, segmentID, message);
}

void wComSegmentSender_Work(wComSegmentSender& sender, MonotonicMs now)
{
    if (sender.state == State::Dispose)
        return;
    if (sender.state == State::Remove) {
        if (!sender.operation)
            Release(sender, now);
        return;
    }

    // A reply to the message as a whole proves that it has arrived, and is the one outcome that its owner hears.
    ComMessage* message = HeldMessage(sender);
    if (!message || message->answered) {
        sender.state = State::Remove;
        return;
    }

    if (sender.deadline == 0)
        sender.deadline = now + Patience(*message);
    if (now >= sender.deadline && sender.state != State::Done)
        sender.state = State::Timeout;
    else if (now < sender.nextAction)
        return;
    sender.nextAction = 0;
    Step(sender, *message, now);
}

void wComSegmentSender_NoteResponse(wComSegmentSender& sender)
{
    if (sender.state == State::Confirm || sender.state == State::Confirming)
        sender.state = State::Done;
}

int wComSegmentSender_RequestCallback(wComSegmentSender& sender, ComMessage_Event event, ComMessage& /*operation*/,
                                      ComMessage* reply, MonotonicMs now)
{
    if (sender.state != State::Requesting)
        return 0;
    if (event == Event::Response)
        return OnRequestReply(sender, ByteReader(reply->body.Unread()), now);
    if (!IsFailure(event))
        return 0;
    wrintf("wComSegmentSender_RequestCallback: %s", FailureName(event));
    return Pause(sender, State::Request, now + kLongPauseMs);
}

int wComSegmentSender_TransferCallback(wComSegmentSender& sender, ComMessage_Event event, ComMessage& /*operation*/,
                                       ComMessage* reply, MonotonicMs now)
{
    if (sender.state != State::Transfering)
        return 0;
    if (event == Event::Response)
        return OnTransferReply(sender, ByteReader(reply->body.Unread()), now);
    if (!IsFailure(event))
        return 0;
    wrintf("wComSegmentSender_TransferCallback: %s", FailureName(event));
    return Pause(sender, State::Transfer, now + kShortPauseMs);
}

int wComSegmentSender_ConfirmCallback(wComSegmentSender& sender, ComMessage_Event event, ComMessage& /*operation*/,
                                      ComMessage* reply, MonotonicMs now)
{
    if (sender.state != State::Confirming)
        return 0;
    if (event == Event::Response)
        return OnConfirmReply(sender, ByteReader(reply->body.Unread()), now);
    if (!IsFailure(event))
        return 0;
    wrintf("wComSegmentSender_ConfirmCallback: ComMessage_Event_TIMEOUT");
    return Pause(sender, State::Confirm, now + kShortPauseMs);
}

void wComSegmentSender_RemoveCallbacks(wComSegmentSender& /*sender*/, const void* /*user*/) {}

void wComSegmentSender_Dispose(wComSegmentSender& sender)
{
    if (sender.device && sender.device->transport)
        wComTransport_AbandonMessages(*sender.device->transport, &sender);

    ComMessage* message = HeldMessage(sender);
    if (message && !message->answered && !sender.confirmed)
        message->state = ComMessage_State::Failed;
    Release(sender, SystemMonotonicMS());
}

void wComSegmentSender_DisposePtr(Owned<wComSegmentSender>& sender)
{
    DisposePtr<wComSegmentSender_Dispose>(sender);
}
