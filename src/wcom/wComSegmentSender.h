#pragma once

#include "wcom/ComMessage.h"

struct wComDevice;

enum class wComSegmentSender_State : uint8_t {
    Initiated,
    Request,
    Requesting,
    Transfer,
    Transfering,
    Confirm,
    Confirming,
    Done,
    Timeout,
    Error,
    Remove,
    Dispose,
};

inline constexpr std::array<const char*, 12> wComSegmentSender_State_PRI = {
    "Initiated",  "Request", "Requesting", "Transfer", "Transfering", "Confirm",
    "Confirming", "Done",    "Timeout",    "Error",    "Remove",      "Dispose"};

enum class wComSegmentSender_DeniedReason : uint8_t { NoReason, OutOfMemory, TooLarge, UnSupported };

/// Carries one message that is too big for its path, one operation at a time; wComSegment.h has the dialogue.
/// The message stays in the transport's queue, held, and goes back to the transport when its last piece is confirmed.
struct wComSegmentSender : Watchable {
    wComDevice* device = nullptr; ///< Its owner.
    ComValue segmentID;
    Weak<ComMessage> message;   ///< The read position of its body is the next byte to send.
    Weak<ComMessage> operation; ///< The one in flight, until the transport has removed it.

    wComSegmentSender_State state = wComSegmentSender_State::Initiated;
    MonotonicMs nextAction = 0;
    MonotonicMs deadline = 0; ///< Moves on with every progress.
    uint8_t allow = 0;        ///< Of the last reply to a Request.
    uint8_t restarts = 0;     ///< Since the peer refused a Confirm.
    bool confirmed = false;   ///< The peer has all of it.

    ~wComSegmentSender();
};

/// Takes hold of `message`. Returns 0; -1 without a segment id.
[[nodiscard]] int wComSegmentSender_Initialize(wComSegmentSender& sender, wComDevice& device, const ComValue& segmentID,
                                               ComMessage& message);

/// Returns 0; -1 without memory; -2 without a segment id.
[[nodiscard]] int wComSegmentSender_InitializePtr(wComDevice& device, const ComValue& segmentID, ComMessage& message,
                                                  Owned<wComSegmentSender>& out);

/// One step. The device frees a sender that has reached `Dispose`.
void wComSegmentSender_Work(wComSegmentSender& sender, MonotonicMs now);

/// The response to its message has begun to arrive, so the peer has all of it. The peer forgets a transfer once it has
/// answered the Confirm; when that answer is lost, this is the only proof that comes.
void wComSegmentSender_NoteResponse(wComSegmentSender& sender);

// The callbacks of the three operations.
int wComSegmentSender_RequestCallback(wComSegmentSender& sender, ComMessage_Event event, ComMessage& operation,
                                      ComMessage* reply, MonotonicMs now);
int wComSegmentSender_TransferCallback(wComSegmentSender& sender, ComMessage_Event event, ComMessage& operation,
                                       ComMessage* reply, MonotonicMs now);
int wComSegmentSender_ConfirmCallback(wComSegmentSender& sender, ComMessage_Event event, ComMessage& operation,
                                      ComMessage* reply, MonotonicMs now);

/// Does nothing: the message is in the transport's queue, and loses its callbacks there.
void wComSegmentSender_RemoveCallbacks(wComSegmentSender& sender, const void* user);

/// A message that is still under way ends with `Error` on the transport's next pass.
void wComSegmentSender_Dispose(wComSegmentSender& sender);
void wComSegmentSender_DisposePtr(Owned<wComSegmentSender>& sender);
