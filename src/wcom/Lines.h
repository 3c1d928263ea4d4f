#pragma once

// What the blocks of a logic app hand each other to build a stack: a carrier, a data link on it, and a layer above.

#include "wcom/wComLink.h"

struct Serial;

/// Joins a data link to the layer above it. Each side fills one half and uses the other.
struct NetworkLine {
    wComFuncOut upward;   ///< Filled by the layer above.
    wComFuncMax downward; ///< Filled by the link.
};

/// A byte channel, as its carrier offers it to the data link that opens it. None of the calls blocks. A slot that the
/// carrier leaves empty does nothing and gives 0.
struct CarrierLine {
    Callback<int(MonotonicMs now)> open; ///< Returns 0 when open; 2 while connecting; anything else when it failed.
    Callback<int()> flushReceive;
    Callback<int()> flushTransmit;
    Callback<int(MutableBytes buffer)> read; ///< Returns the bytes read; 0 for none; negative on an error.
    Callback<int(Bytes bytes)> write;        ///< Returns the bytes taken; 0 for none; negative on an error.
    Callback<int()> close;
    Callback<uint32_t()> getBaudRate;

    /// For a connection, as a link's channel tells them: it has gone, or its peer sends nothing more.
    Callback<bool()> closed;
    Callback<bool()> finished;
};

/// Every slot, on a port that outlives the line.
CarrierLine CarrierLine_FromSerial(Serial& serial);

/// The slots that a `wComLink` uses.
inline wComLinkChannel CarrierLine_GetChannel(const CarrierLine& carrier)
{
    return {carrier.open, carrier.read, carrier.write, carrier.close, carrier.closed, carrier.finished};
}
