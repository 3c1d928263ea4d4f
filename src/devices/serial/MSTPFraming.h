#pragma once

// MS/TP frames on the wire. The length is big-endian; the data CRC goes low byte first, and only with data.
//
//     55 FF | type | destination | source | length (2) | header CRC | data | data CRC (2)

#include "devices/serial/Framing.h"
#include "devices/serial/MSTPFrame.h"

/// The receiver, and the clock of the line's silence.
struct MSTPFraming {
    enum class State : uint8_t { Idle, Preamble, Header, Data };
    enum class Error : uint8_t { None, Read, Damaged };

    std::array<uint8_t, 512> buffer{};
    uint16_t readPosition = 0;
    uint16_t bytesLeft = 0;

    State state = State::Idle;
    std::array<uint8_t, 6> header{}; ///< From the type to the CRC.
    uint16_t cursor = 0;             ///< The bytes so far of the header, or of the data with its CRC.
    uint8_t headerCrc = 0;
    uint16_t dataCrc = 0;
    MSTPFrame frame;
    bool frameReady = false; ///< Nothing more is received until it is cleared.

    Error error = Error::None;    ///< Of the latest byte or read.
    uint32_t eventCount = 0;      ///< Bytes and read errors. The master clears it.
    MonotonicMs lastByteTime = 0; ///< In either direction.
    CarrierWatch watch;
};

enum class MSTPReceived { Nothing = 0, Frame = 1, StillWaiting = 2, ReadError = 3 };

/// Starts anew, with the silence counted from now. Returns 0.
int MSTPFraming_Initialize(MSTPFraming& framing);
inline void MSTPFraming_Dispose(MSTPFraming& /*framing*/) {}

/// Forgets the frame, whether it is ready or under way.
void MSTPFraming_InitFrame(MSTPFraming& framing);

/// As if `frame` had just been received.
void MSTPFraming_SetFrame(MSTPFraming& framing, const MSTPFrame& frame);

/// Receives up to the end of one frame. Inside a frame it waits actively, and drops the frame after 20 ms without a
/// byte. Damaged frames are dropped silently. A call takes at most the bytes of the largest frame, and leaves a slow
/// frame to be finished by the next.
MSTPReceived MSTPFraming_Receive(MSTPFraming& framing, const CarrierLine& carrier);

/// Sends one frame, after the turnaround gap. Returns 0; 1 for too much data, a write error, or a stall of 20 ms.
[[nodiscard]] int MSTPFraming_Transmit(MSTPFraming& framing, const CarrierLine& carrier, MSTPFrame::Type type,
                                       uint8_t destination, uint8_t source, Bytes data);

/// 0 when a byte has moved later than `now`, which is as old as the worker's pass.
inline uint64_t MSTPFraming_SilenceMs(const MSTPFraming& framing, MonotonicMs now)
{
    return now - std::min(now, framing.lastByteTime);
}
