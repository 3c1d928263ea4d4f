/*
 * Links a wComNetwork object with the line below it and the line it offers above. Initialize
 * creates the object, and each pass of Work hands its callbacks to both neighbours and takes
 * theirs, so the links are renewed all the time. While `error` is set, Work touches neither line.
 */
#include "logics/LogicsBlockType.h"
#include "wcom/Lines.h"
#include "wcom/wComNetwork.h"

namespace {

/// Puts the wCom header layer on a data link. With nothing above it, it only exchanges network identifiers.
struct Logics_wComNetwork {
    Input<NetworkLine> below;
    NetworkLine above;
    bool error = false;
    Owned<wComNetwork> network;

    static constexpr auto Ports()
    {
        using Self = Logics_wComNetwork;
        return std::tuple{In("Network", &Self::below), Out("Network", &Self::above), Out("Error", &Self::error)};
    }
};

int Logics_wComNetwork_Initialize(Logics_wComNetwork& self, LogicsBlock& /*block*/)
{
    // A failure shows only on the "Error" port, because Initialize returns 0 either way.
    self.error = wComNetwork_InitializePtr({}, {}, self.network) != 0;
    return 0;
}

void Logics_wComNetwork_Work(Logics_wComNetwork& self, double /*now*/, int /*pulse*/)
{
    if (self.error)
        return;
    wComNetwork& network = *self.network;
    if (NetworkLine* below = self.below.Get()) {
        below->upward = {Bind<wComNetwork_NextMessage>(network), Bind<wComNetwork_MessageReceived>(network)};
        network.m_FuncMax = below->downward;
    }
    // A block of this kind attached above writes its callbacks here, just as this one fills
    // `below->upward`.
    network.m_FuncOut = self.above.upward;
    self.above.downward = {Bind<wComNetwork_GetMaxSize>(network)};
}

void Logics_wComNetwork_Dispose(Logics_wComNetwork& self)
{
    wComNetwork_DisposePtr(self.network);
}

} // namespace

extern const LogicsBlockType g_Logics_wComNetwork =
    BlockType<Logics_wComNetwork_Initialize, Logics_wComNetwork_Work, Logics_wComNetwork_Dispose>;
