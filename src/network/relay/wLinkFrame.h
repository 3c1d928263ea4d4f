#pragma once

// Websocket frames of RFC 6455, as far as the relay uses them: one packet to a frame, and no fragments.

#include "Libs/Bytes.h"
#include "Libs/WAllocator.h"

enum class wLinkOpcode : uint8_t { Continuation = 0, Text = 1, Binary = 2, Close = 8, Ping = 9, Pong = 10 };

/// The longest payload that is taken in. A longer frame is read to its end and discarded.
inline constexpr size_t kLinkMaxIncoming = 10240;

/// Puts incoming frames together, byte by byte.
struct wLinkFrameReader {
    enum class Field : uint8_t { Start, Length, LongLength, MaskKey, Payload };

    Field field = Field::Start;
    wLinkOpcode opcode = wLinkOpcode::Continuation;
    bool masked = false;
    bool discarding = false; ///< The frame is too long, or there is no memory for it.
    uint8_t fieldBytesLeft = 0;
    std::array<uint8_t, 4> maskKey{};
    uint64_t length = 0;
    uint64_t received = 0;
    Owned<uint8_t[]> payload;

    /// Of a complete frame that is not discarded.
    MutableBytes Payload() { return {payload.get(), static_cast<size_t>(length)}; }
};

/// Returns whether `byte` completes a frame; the caller then takes the frame and renews the reader.
/// Between frames, a byte that cannot start one is skipped.
[[nodiscard]] bool wLinkFrame_Read(wLinkFrameReader& reader, uint8_t byte);

/// The size of the header in front of `payloadSize` bytes.
size_t wLinkFrame_HeaderSize(size_t payloadSize, bool masked);

/// Fills `header`, which has the size from `wLinkFrame_HeaderSize`, and masks `payload` in place with a new key.
void wLinkFrame_Write(MutableBytes header, MutableBytes payload, wLinkOpcode opcode, bool masked);
