#pragma once

#include "wcom/Lines.h"

enum class ASCIIComState : uint32_t {
    Initialized, ///< Waits for its carrier's slots.
    Connect,
    Connecting,
    Connected,
    Working,
    Read,
    Write, ///< Never entered.
    Failed,
    Disconnecting,
    Disconnected,
};

/// A diagnostic stage for devices that speak plain text. It connects, sends the delimiter once, and from then on logs
/// what it reads, line by line. After a failure it closes the carrier and starts over; mere silence is no failure.
struct ASCIICom {
    static constexpr char kDelimiter = ' ';

    ASCIIComState state = ASCIIComState::Initialized;
    uint64_t receiveTimeoutMs = 5000; ///< For a carrier that gives nothing but errors.
    MonotonicMs deadline = 0;
    std::array<char, 7> line{}; ///< Not terminated. A longer line is logged in pieces.
    size_t lineLength = 0;
    CarrierLine carrier;

    // Kept, but without effect: nothing is handed up.
    wComFuncOut m_FuncOut;
    uint32_t maxMessageSize = 1024;
};

/// Ignores both settings. The owner then fills `carrier`. Returns 0; -1 without memory.
[[nodiscard]] int ASCIICom_Initialize(std::string_view termination, int maxMessageSize, Owned<ASCIICom>& out);

/// One step, which never waits.
void ASCIICom_Work(ASCIICom& reader, MonotonicMs now);

/// Lets go of the carrier, and leaves it as it is.
void ASCIICom_Dispose(ASCIICom& reader);
