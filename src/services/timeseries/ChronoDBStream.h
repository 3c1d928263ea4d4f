#pragma once

#include "wcom/ComMessage.h"

struct ChronoDB;
struct ChronoDBDevice;
struct wComSession;

/// The first byte of every body but that of a "Frame".
inline constexpr uint8_t kChronoDBMessageVersion = 1;

/// Sends one peer the points of a time frame, coarse ones first, so that it can draw a chart early and refine it:
/// both ends, then the odd multiples of ever smaller powers of two. Nine points go as 0, 8, 4, 2, 6, 1, 3, 5, 7.
struct ChronoDBStream {
    enum class State : uint8_t { Idle, First, Last, Between, Beyond, Finished };

    ChronoDB* series = nullptr; ///< The device destroys the stream before the series goes.
    uuid id;                    ///< Also channel B of its session.
    Weak<wComSession> session;  ///< Hears only its peer.
    MonotonicMs heartbeatDeadline = 0;
    MonotonicMs nextSend = 0;

    EpochMs frameStart = 0; ///< The time of point 0.
    uint64_t lastPoint = 0;
    State state = State::Idle;
    uint64_t step = 0; ///< Between the ends, the next point is `index` steps from the start.
    uint64_t index = 0;

    ~ChronoDBStream();
};

/// Returns 0; -1 without a session.
[[nodiscard]] int ChronoDBStream_Initialize(ChronoDBStream& stream, ChronoDBDevice& device, ChronoDB& series,
                                            const ComValue& peer);

/// Returns 0; -1 without memory; -2, printed, when the initialisation fails.
[[nodiscard]] int ChronoDBStream_InitializePtr(ChronoDBDevice& device, ChronoDB& series, const ComValue& peer,
                                               Owned<ChronoDBStream>& out);

/// Ends its session.
void ChronoDBStream_Dispose(ChronoDBStream& stream);
void ChronoDBStream_DisposePtr(Owned<ChronoDBStream>& stream);

/// Starts over, with the slots from that of `from` to that of `to`. Returns 0; -1 when `to` is before `from`, or the
/// series has not been created.
[[nodiscard]] int ChronoDBStream_SetFrame(ChronoDBStream& stream, EpochMs from, EpochMs to);

/// Visits the next point, and appends its time and value when the series has one. Returns whether that was the last.
bool ChronoDBStream_SetFrameBuffer(ChronoDBStream& stream, Buffer& body);

// Each returns 0; -1 when the message cannot be made; -2 when it cannot be sent.
int ChronoDBStream_SendStartFrame(ChronoDBStream& stream);
int ChronoDBStream_SendNextFrame(ChronoDBStream& stream);
int ChronoDBStream_SendEndFrame(ChronoDBStream& stream);

/// Returns false when the peer has fallen silent.
[[nodiscard]] bool ChronoDBStream_Work(ChronoDBStream& stream, MonotonicMs now);

int ChronoDBStream_MessageReceived(ChronoDBStream& stream, ComMessage& message, MonotonicMs now);
