#pragma once

#include "Libs/Callback.h"
#include "Libs/Clock.h"
#include "Libs/WAllocator.h"
#include "Libs/Weak.h"
#include "wcom/ComValue.h"

/// The type byte of the header. A peer may send one that has no name here.
enum class ComMessage_Type : uint8_t {
    None = 0,
    Notification = 1, ///< A keep-alive, or another broadcast of the stack itself.
    StackRequest = 2, ///< "Sign", "Encrypt" or "Discover".
    StackResponse = 3,
    StackResponseAck = 4,
    Message = 5,   ///< One way: events and updates.
    Confirmed = 6, ///< One way, and acknowledged.
    ConfirmedAck = 7,
    Request = 8, ///< To a service.
    Response = 9,
    ResponseAck = 10,
    Segment = 11, ///< One operation of a segmented transfer.
    SegmentResponse = 12,
    SegmentResponseAck = 13,
};

/// The reply that a message of this type waits for; `None` when it waits for none.
constexpr ComMessage_Type ComMessage_Type_Reply(ComMessage_Type type)
{
    using enum ComMessage_Type;
    const bool waits = type == StackRequest || type == StackResponse || type == Confirmed || type == Request ||
                       type == Response || type == Segment || type == SegmentResponse;
    return waits ? static_cast<ComMessage_Type>(ToUnderlying(type) + 1) : None;
}

constexpr bool ComMessage_Type_IsResponse(ComMessage_Type type)
{
    using enum ComMessage_Type;
    return type == StackResponse || type == Response || type == SegmentResponse;
}

constexpr bool ComMessage_Type_IsAck(ComMessage_Type type)
{
    using enum ComMessage_Type;
    return type == StackResponseAck || type == ConfirmedAck || type == ResponseAck || type == SegmentResponseAck;
}

/// True for what the stack says to its peer, which never reaches a service.
constexpr bool ComMessage_Type_IsStack(ComMessage_Type type)
{
    return type >= ComMessage_Type::Notification && type <= ComMessage_Type::StackResponseAck;
}

/// Where a message stands in its transport's queue.
enum class ComMessage_State : uint8_t {
    Created = 0,  ///< Not yet submitted.
    Due = 1,      ///< To be sent.
    Waiting = 2,  ///< Sent; waits for its reply or its next resend.
    Held = 4,     ///< By a segment sender: the transport neither sends it nor times it out.
    Remove = 6,   ///< Freed on the transport's next pass.
    Failed = 7,   ///< Gets `Error`, and is then removed.
    Received = 8, ///< In no queue: made from a Modbus frame.
};

enum class ComMessage_Content : uint8_t {
    Raw = 0,
    Reserved = 1, ///< Valid on the wire, without a meaning here.
    JSON = 2,     ///< Text and a NUL.
};

/// What the sender of a message is told.
enum class ComMessage_Event : uint8_t {
    Sent = 1,
    Resent = 2,
    SegmentStarted = 3,
    SegmentRequested = 4, ///< The argument is the operation.
    SegmentSent = 5,      ///< A piece or the confirmation; the argument is the operation.
    Response = 6,         ///< The argument is the response.
    SegmentReceived = 7,  ///< A piece of the response; the argument is the response so far.
    Ack = 8,              ///< The argument is the acknowledgement, or null at the end of a segmented transfer.
    RepeatsDone = 9,      ///< A message that waits for no reply has had all its tries.
    Timeout = 10,
    Error = 11,
    Removed = 12, ///< Always the last: the message is freed next.
};

struct ComMessage;

/// A result other than 0 keeps the event from the callbacks that were set earlier.
using ComMessageCallback =
    Callback<int(ComMessage_Event event, ComMessage& message, ComMessage* argument, MonotonicMs now)>;

// What a callback answers to a `Response`. With 0 a request ends too, unless it is a broadcast.
inline constexpr int kComRequestDone = 1;
inline constexpr int kComRequestKeepWaiting = 2;
inline constexpr int kComRequestStopResending = 3; ///< And keep waiting.

/// As the size of a body: it starts at 64 bytes and grows.
inline constexpr int kComBodyExpandable = -1;

/// As `ackWanted`: the message stands for a Modbus frame, and never gets a wCom header.
inline constexpr uint8_t kComModbusMark = 3;

/// The part of a message that is handed from layer to layer. A value that is NONE is not sent.
struct ComMessageHeader {
    struct Segment {
        ComValue id;
        uint32_t size = 0;
        uint32_t address = 0;
    };

    struct Crypto {
        // These three travel in the header.
        bool isSigned = false;
        bool rsaEncrypted = false;
        bool aesEncrypted = false;

        // The receiving session sets these.
        bool verified = false;
        bool rsaDecrypted = false;
        bool aesDecrypted = false;
        uuid signer;
    };

    ComMessage_Type type = ComMessage_Type::None;
    ComMessage_Content contentType = ComMessage_Content::Raw;
    uint8_t ackWanted = 0; ///< 0 or 1; or `kComModbusMark`.
    bool service = false;  ///< Between two network layers.
    uint8_t hopCount = 0;
    uint8_t attempts = 0; ///< Sendings after the first.

    ComValue id;       ///< The sender's number for the message.
    ComValue sequence; ///< The router's stamp.
    ComValue network;
    ComValue source;
    ComValue destination; ///< NONE for a broadcast.
    ComValue channelA;    ///< With `channelB`, selects the session.
    ComValue channelB;
    ComValue method;
    Segment segment;
    Crypto crypto;
};

/// One message, as every layer sees it. A queued one belongs to its transport: its sender holds it by a `Weak`, or
/// forgets it at `Removed`.
struct ComMessage : ComMessageHeader, Watchable {
    Buffer body; ///< Empty and expandable in a new message.

    ComMessage_State state = ComMessage_State::Created;
    bool answered = false; ///< Its reply came while it was `Held`.
    int32_t tries = 0;     ///< The sendings wanted; 0 for one.
    uint64_t timeoutMs = 0;
    MonotonicMs startTime = 0;  ///< When it was submitted, or decoded.
    MonotonicMs nextResend = 0; ///< 0 when none is planned.

    std::array<ComMessageCallback, 4> callbacks;

    /// Whether it has had its outcome, or is about to: nothing that arrives concerns it any more.
    bool IsSettled() const
    {
        return state == ComMessage_State::Remove || state == ComMessage_State::Failed || answered;
    }
};

/// Makes it a new message.
void ComMessage_Clear(ComMessage& message);

/// A new message whose body takes at most `size` bytes, or any number with `kComBodyExpandable`.
/// Returns 0; -1 without memory.
[[nodiscard]] int ComMessage_Initialize(ComMessage& message, ComMessage_Type type, int size);

/// Returns 0; -1 without memory for the record; -2 without memory for the body.
[[nodiscard]] int ComMessage_InitializePtr(ComMessage_Type type, int size, Owned<ComMessage>& out);

void ComMessage_Dispose(ComMessage& message);
void ComMessage_DisposePtr(Owned<ComMessage>& message);

/// Copies the header, and nothing else.
void ComMessage_Set(ComMessage& destination, const ComMessage& source);

/// Copies the header and the whole body, read or not, into the body that `destination` has.
/// Returns as `Buffer_AddBuffer`.
[[nodiscard]] int ComMessage_Copy(ComMessage& destination, const ComMessage& source);
[[nodiscard]] int ComMessage_Clone(ComMessage& destination, const ComMessage& source);

/// An empty text makes the method NONE. Returns 0; -1, with the method unchanged, for more than 128 characters.
[[nodiscard]] int ComMessage_SetMethodString(ComMessage& message, std::string_view text);

/// A checksum of the attempt and of the values that tell one message from another.
uint32_t ComMessage_GetHeaderCRC(const ComMessage& message);

// The body

/// Replaces it with an empty one of a fixed size. Returns 0; -1 without memory.
[[nodiscard]] int ComMessage_Alloc(ComMessage& message, size_t size);

/// Empties it and keeps its memory.
void ComMessage_Reset(ComMessage& message);
void ComMessage_Free(ComMessage& message);

/// As `Buffer_ReadComValue` and `Buffer_AddComValue`.
[[nodiscard]] int ComMessage_ReadValue(ComMessage& message, ComValue& value);
[[nodiscard]] int ComMessage_WriteValue(ComMessage& message, const ComValue& value);

/// Parses the unread bytes up to a NUL, and consumes nothing. None, logged, unless they are JSON and marked as such.
[[nodiscard]] Json ComMessage_ReadJSON(const ComMessage& message);

/// Dumps the unread bytes and the whole body to the console. The label is not printed.
void ComMessage_Print(const char* label, const ComMessage& message);

// Callbacks. `user` is the record that a callback was bound to.

/// Returns 0; -1 when all four slots are taken.
[[nodiscard]] int ComMessage_SetCallback(ComMessage& message, ComMessageCallback callback);

/// Finds the first callback of `user`. Returns 0; 1 when there is none.
[[nodiscard]] int ComMessage_GetCallback(ComMessage& message, const void* user, ComMessageCallback*& slot);

/// Removes every callback of `user`. Returns 0.
int ComMessage_RemoveCallback(ComMessage& message, const void* user);

/// Calls the slots from the last to the first, until one returns other than 0 or has freed the message.
/// Returns the last result.
int ComMessage_EventCallback(ComMessage& message, ComMessage_Event event, ComMessage* argument, MonotonicMs now);
