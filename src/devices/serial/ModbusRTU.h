#pragma once

// Modbus over a serial line, RTU mode. A frame ends with a silence.
//
//     unit address | function code | data (0 to 252) | CRC (2)
//
// The layer knows no Modbus function. Toward the layer above a frame is a message with `kComModbusMark`, the channel as
// channel B, the function code as a UI8 method and the data as its body. The unit address is a UI8 too: the source of
// a `Response`, and otherwise the destination.

#include "devices/serial/Framing.h"

/// A half-duplex link, which receives and sends by turns. Its callbacks do not dispose it.
struct ModbusRTU {
    /// The owner writes `Restart` to have the carrier closed and opened anew.
    enum class State : uint32_t { Start, Open, Opened, Receive, Transmit, Restart, Close };
    enum class ReceivePhase : uint8_t { Wait = 0, Collect = 2, Done };
    enum class TransmitPhase : uint8_t { Prepare, Send };

    /// Nothing more is sent until it is answered. The next frame of any unit counts as the answer.
    struct Request {
        uint16_t id = 0;
        MonotonicMs deadline = 0;
    };

    static constexpr size_t kMaxFrameSize = 256;

    ComValue channel = ComValue::UI8(1);
    State state = State::Start;
    CarrierLine carrier; ///< The link is idle unless it can open, read, write and tell its baud rate.
    CarrierWatch watch;
    wComFuncOut m_FuncOut; ///< Also gets a `Notification` without a method once a second while the line is quiet.

    /// The spare byte shows a frame that is too long, in either direction.
    std::array<uint8_t, kMaxFrameSize + 1> frame{};
    size_t size = 0;
    size_t cursor = 0; ///< The next byte to write.
    ReceivePhase receivePhase = ReceivePhase::Wait;
    TransmitPhase transmitPhase = TransmitPhase::Prepare;

    uint64_t silenceNs = 0; ///< That ends a frame.
    uint64_t phaseDeadlineNs = 0;
    MonotonicMs nextWork = 0;
    MonotonicMs nextIdleTick = 0;

    std::optional<Request> pending;
    uint16_t nextMessageID = 0;
};

/// A `channel` of NONE stands for UI8 1. The owner then fills `carrier` and `m_FuncOut`. Returns 0.
int ModbusRTU_Initialize(ModbusRTU& link, const ComValue& channel = {});

/// Returns 0; -1 without memory.
[[nodiscard]] int ModbusRTU_InitializePtr(const ComValue& channel, Owned<ModbusRTU>& out);

/// Leaves the carrier as it is.
void ModbusRTU_Dispose(ModbusRTU& link);
void ModbusRTU_DisposePtr(Owned<ModbusRTU>& link);

/// For a `wComFuncMax`: 255. A message whose body exceeds 252 bytes is dropped all the same.
int ModbusRTU_GetMaxSize(ModbusRTU& link, ComMessage& message);

/// One step, for every pass of the worker. Returns 1.
int ModbusRTU_Work(ModbusRTU& link, MonotonicMs now);

// One step of each phase, which may wait actively. Both return whether the phase is complete.
bool ModbusRTU_Read(ModbusRTU& link, MonotonicMs now);
bool ModbusRTU_Write(ModbusRTU& link, MonotonicMs now);

/// Hands up the frame, which has been checked: as the `Response` to a pending request, or else as a `Request`.
void ModbusRTU_MessageReady(ModbusRTU& link, MonotonicMs now);

uint64_t ModbusRTU_GetMonotonicNanoSeconds();
