// The bottom of a stack of blocks. A carrier owns a byte channel: the data link above opens it, and it closes with its
// block.

#include "Libs/Saturate.h"
#include "Libs/Serial.h"
#include "logics/LogicsBlockType.h"
#include "network/TCPClient.h"
#include "wcom/Lines.h"

namespace {

struct Logics_SerialCarrier {
    CarrierLine carrier;
    Serial serial;

    static constexpr auto Ports() { return std::tuple{Out("Carrier", &Logics_SerialCarrier::carrier)}; }
};

int Logics_SerialCarrier_Initialize(Logics_SerialCarrier& self, LogicsBlock& block)
{
    std::string_view path;
    double baud = 115200;
    bool parity = false;
    double stopBits = 1;
    double dataBits = 8;
    LogicsBlock_Read(block, "Port", path);
    LogicsBlock_Read(block, "Baud", baud);
    LogicsBlock_Read(block, "Parity", parity);
    LogicsBlock_Read(block, "StopBits", stopBits);
    LogicsBlock_Read(block, "DataBits", dataBits);

    self.carrier = CarrierLine_FromSerial(self.serial);
    return Serial_Initialize(self.serial, path, Saturate<uint32_t>(baud), parity ? 'y' : 'n',
                             Saturate<uint8_t>(dataBits), Saturate<uint8_t>(stopBits));
}

void Logics_SerialCarrier_Dispose(Logics_SerialCarrier& self)
{
    Serial_Dispose(self.serial);
}

/// It has no baud rate, so Modbus RTU stays idle on it.
struct Logics_TCPCarrier {
    CarrierLine carrier;
    bool error = false;
    Owned<TCPClient> client;

    static constexpr auto Ports()
    {
        using Self = Logics_TCPCarrier;
        return std::tuple{Out("Carrier", &Self::carrier), Out("Error", &Self::error)};
    }
};

int Logics_TCPCarrier_Initialize(Logics_TCPCarrier& self, LogicsBlock& block)
{
    std::string_view address;
    double port = 80;
    LogicsBlock_Read(block, "Address", address);
    LogicsBlock_Read(block, "Port", port);

    self.error = TCPClient_InitializePtr(address, Saturate<uint16_t>(port), self.client) != 0;
    if (self.error)
        return 0;
    TCPClient& client = *self.client;
    self.carrier = {.open = Bind<TCPClient_Connect>(client),
                    .read = Bind<TCPClient_Read>(client),
                    .write = Bind<TCPClient_Write>(client),
                    .close = Bind<TCPClient_Disconnect>(client),
                    .closed = Bind<TCPClient_HasEnded>(client),
                    .finished = Bind<TCPClient_PeerHasFinished>(client)};
    return 0;
}

void Logics_TCPCarrier_Dispose(Logics_TCPCarrier& self)
{
    TCPClient_DisposePtr(self.client);
}

} // namespace

extern const LogicsBlockType g_Logics_SerialCarrier =
    BlockType<Logics_SerialCarrier_Initialize, nullptr, Logics_SerialCarrier_Dispose>;
extern const LogicsBlockType g_Logics_TCPCarrier =
    BlockType<Logics_TCPCarrier_Initialize, nullptr, Logics_TCPCarrier_Dispose>;
