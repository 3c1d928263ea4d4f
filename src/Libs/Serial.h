#pragma once

#include "Libs/Descriptor.h"
#include "Libs/wString.h"

/// A serial port, raw and non-blocking. It can be opened again after a close.
struct Serial {
    wString path;

    /// 2400, 9600, 19200, 115200, 230400, 460800 and 921600 are used as given. Any other rate runs at 38400.
    uint32_t baudRate = 0;

    // Only stored: the line always runs 8N1, and installed sites may work only because it does.
    char parity = 'n';
    uint8_t dataBits = 8;
    uint8_t stopBits = 1;

    Descriptor port; ///< Closed while the port is.
};

/// Fills the record and leaves the port closed. Returns 0; -1 without memory.
[[nodiscard]] int Serial_Initialize(Serial& serial, std::string_view path, uint32_t baudRate, char parity,
                                    uint8_t dataBits, uint8_t stopBits);
[[nodiscard]] int Serial_InitializePtr(std::string_view path, uint32_t baudRate, char parity, uint8_t dataBits,
                                       uint8_t stopBits, Owned<Serial>& out);

/// Opens the port and drops what was waiting in it. Returns as `Serial_SetupComPort`.
[[nodiscard]] int Serial_Open(Serial& serial);

/// One read. Returns the byte count; 0 when nothing is waiting; -1 when closed or on an error.
[[nodiscard]] int Serial_Read(Serial& serial, MutableBytes buffer);

/// One write, which may be short. Returns the byte count; -1 when closed, when the port is full or on an error.
[[nodiscard]] int Serial_Write(Serial& serial, Bytes bytes);
[[nodiscard]] int Serial_WriteByte(Serial& serial, uint8_t value);

/// Discards the pending output, and the pending input too. Returns 0; -1 when closed.
int Serial_FlushTX(Serial& serial);

/// As `Serial_FlushTX`, and then drops whatever can still be read.
int Serial_FlushRX(Serial& serial);

/// The stored rate, even where the line runs at another.
uint32_t Serial_GetBaudRate(const Serial& serial);

/// Always returns 1.
int Serial_Close(Serial& serial);

void Serial_Dispose(Serial& serial);
void Serial_DisposePtr(Owned<Serial>& serial);

/// Opens and sets up a terminal device. Returns 0; -1, printed, when it cannot be opened; -2 when its settings cannot
/// be read; -3 when the speed cannot be set. A failure leaves `port` closed.
[[nodiscard]] int Serial_SetupComPort(Descriptor& port, std::string_view path, uint32_t baudRate);

/// A `write` that a broken line cannot turn into a SIGPIPE. Returns the byte count; -1 with `errno` set.
[[nodiscard]] int Serial_safe_write(const Descriptor& port, Bytes bytes);
