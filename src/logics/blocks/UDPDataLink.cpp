#include "Libs/Log.h"
#include "Libs/Saturate.h"
#include "logics/LogicsBlockType.h"
#include "network/UDPTransceiver.h"
#include "wcom/Lines.h"

namespace {

/// A data link that needs no carrier: it speaks to the multicast group "GroupIP", or without one by broadcast.
struct Logics_UDPDataLink {
    NetworkLine network;
    bool error = false;

    // Exactly one of the two, unless `error` is set.
    Owned<UDPMulticast> multicast;
    Owned<UDPBroadcast> broadcast;

    UDPTransceiver& Endpoint() { return multicast ? static_cast<UDPTransceiver&>(*multicast) : *broadcast; }

    static constexpr auto Ports()
    {
        using Self = Logics_UDPDataLink;
        return std::tuple{Out("Network", &Self::network), Out("Error", &Self::error)};
    }
};

int Logics_UDPDataLink_Initialize(Logics_UDPDataLink& self, LogicsBlock& block)
{
    std::string_view group;
    double portNumber = 47241;
    LogicsBlock_Read(block, "GroupIP", group);
    LogicsBlock_Read(block, "Port", portNumber);

    const auto port = Saturate<uint16_t>(portNumber);
    const int result = group.empty() ? UDPBroadcast_InitializePtr("", port, self.broadcast)
                                     : UDPMulticast_InitializePtr(group, port, self.multicast);
    self.error = result != 0;
    if (self.error) {
        wrintf("LogicsUDPDataLink: Failed to initialize %s client! Errorcode: %i\r\n",
               group.empty() ? "UDPBroadcast" : "UDPMulticast", result);
    }
    return 0;
}

void Logics_UDPDataLink_Work(Logics_UDPDataLink& self, double now, int /*pulse*/)
{
    if (self.error)
        return;
    UDPTransceiver& endpoint = self.Endpoint();
    endpoint.m_FuncOut = self.network.upward;
    self.network.downward = {Bind<UDPTransceiver_GetMaxSize>(endpoint)};
    UDPTransceiver_Work(endpoint, Saturate<MonotonicMs>(now * 1000)); // Besides its own task.
}

void Logics_UDPDataLink_Dispose(Logics_UDPDataLink& self)
{
    UDPMulticast_DisposePtr(self.multicast);
    UDPBroadcast_DisposePtr(self.broadcast);
}

} // namespace

extern const LogicsBlockType g_Logics_UDPDataLink =
    BlockType<Logics_UDPDataLink_Initialize, Logics_UDPDataLink_Work, Logics_UDPDataLink_Dispose>;
