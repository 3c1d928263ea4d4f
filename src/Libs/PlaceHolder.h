#pragma once

#include "Libs/Callback.h"

// Where the bit-banged I2C bus meets the hardware. This board gives it no pins, so the hooks are empty until a port to
// another board, or a simulated sensor, fills them.

enum class BusLine { Clock, Data };

/// The two open-drain lines of the bus. With nothing attached they lead nowhere, and read high.
struct PlaceHolderLines {
    Callback<void(BusLine, bool high)> write;
    Callback<bool(BusLine)> read;
    Callback<void()> transactionEdge;

    /// Releases the line when `high`, else pulls it low.
    void Set(BusLine line, bool high) const { write(line, high); }

    /// The level on the wire: low while either side pulls.
    bool Sample(BusLine line) const { return !read || read(line); }
};

inline PlaceHolderLines g_OC_PlaceHolder_Value_INT;

/// Called at the start and at the end of each transaction on the bus.
inline void g_OC_PlaceHolder_Function_VOID()
{
    g_OC_PlaceHolder_Value_INT.transactionEdge();
}

inline char g_OC_PlaceHolder_Function_CHAR()
{
    return 0;
}

inline int g_OC_PlaceHolder_Function_INT()
{
    return 0;
}
