#include "wcom/Lines.h"

#include "Libs/Serial.h"

namespace {

int OpenSerial(Serial& serial, MonotonicMs /*now*/)
{
    return Serial_Open(serial);
}

} // namespace

CarrierLine CarrierLine_FromSerial(Serial& serial)
{
    return {
        .open = Bind<OpenSerial>(serial),
        .flushReceive = Bind<Serial_FlushRX>(serial),
        .flushTransmit = Bind<Serial_FlushTX>(serial),
        .read = Bind<Serial_Read>(serial),
        .write = Bind<Serial_Write>(serial),
        .close = Bind<Serial_Close>(serial),
        .getBaudRate = Bind<Serial_GetBaudRate>(serial),
    };
}
