// The data links that run on a carrier. Each starts at its first pass with one, and offers a `NetworkLine` upwards.
//
// The blocks only join the layers. They do so on every pass, so their order in the app does not matter. Lines never
// leave their app, whose blocks all go between two turns of the worker: no task can follow a line to a block that has
// gone.

#include "Libs/Log.h"
#include "Libs/Saturate.h"
#include "core/worker/StateMachineWorker.h"
#include "devices/serial/ASCIICom.h"
#include "devices/serial/MSTP.h"
#include "devices/serial/ModbusRTU.h"
#include "logics/LogicsBlockType.h"

namespace {

/// Carries each message in one broadcast frame of a proprietary MS/TP type.
struct Logics_MSTPDataLink {
    static constexpr int kMaxMessageSize = 200;

    Input<CarrierLine> carrier;
    Input<bool> disable;
    NetworkLine network;
    MSTP node;
    TaskHandle task;

    static constexpr auto Ports()
    {
        using Self = Logics_MSTPDataLink;
        return std::tuple{In("Carrier", &Self::carrier), In("Disable", &Self::disable), Out("Network", &Self::network)};
    }
};

MSTPNext NextFrame(Logics_MSTPDataLink& self, MSTPFrame& frame)
{
    ComMessage message;
    Buffer_Set(message.body, frame.data);
    if (self.network.upward.next(message, SystemMonotonicMS()) != 1)
        return MSTPNext::Nothing;
    frame.type = MSTPFrame::Type::wCom;
    frame.length = static_cast<uint16_t>(message.body.m_DataSize);
    return MSTPNext::Send;
}

MSTPAnswer FrameReceived(Logics_MSTPDataLink& self, const MSTPFrame& frame, MSTPFrame* /*reply*/)
{
    if (frame.type != MSTPFrame::Type::wCom)
        return MSTPAnswer::Taken;

    std::array<uint8_t, MSTPFrame::kMaxDataSize> memory;
    ComMessage message;
    Buffer_Set(message.body, memory);
    Buffer_AddBufferFill(message.body, frame.Data());
    self.network.upward.received(message, SystemMonotonicMS());
    return MSTPAnswer::Taken;
}

int GetMaxSize(MSTP& /*node*/, ComMessage& /*message*/)
{
    return Logics_MSTPDataLink::kMaxMessageSize;
}

void SetDisabled(MSTP& node, bool disabled)
{
    const bool closed = node.state == MSTPState::Closed;
    if (disabled && !closed) {
        wrintf("MSTP_State_Disable\r\n");
        node.state = MSTPState::Close;
    } else if (!disabled && closed) {
        wrintf("MSTP_State_Enable\r\n");
        node.state = MSTPState::Reset;
    }
}

int Logics_MSTPDataLink_Initialize(Logics_MSTPDataLink& self, LogicsBlock& block)
{
    double address = MSTP::kDynamicAddress;
    double maxMaster = 10;
    LogicsBlock_Read(block, "Address", address);
    LogicsBlock_Read(block, "MaxMaster", maxMaster);

    MSTP_Initialize(self.node, Saturate<uint8_t>(address), false, Bind<FrameReceived>(self), Bind<NextFrame>(self));
    self.node.master.Nmax_master = Saturate<uint8_t>(maxMaster);
    return 0;
}

void Logics_MSTPDataLink_Work(Logics_MSTPDataLink& self, double /*now*/, int /*pulse*/)
{
    if (!self.carrier.Connected())
        return;
    if (!self.task) {
        self.node.carrier = *self.carrier;
        self.task = StateMachineWorker_CreatePrio<MSTP_Work>(self.node);
    }
    self.network.downward = {Bind<GetMaxSize>(self.node)};
    if (self.disable.Connected())
        SetDisabled(self.node, *self.disable);
}

void Logics_MSTPDataLink_Dispose(Logics_MSTPDataLink& self)
{
    self.task.Reset();
    MSTP_Dispose(self.node);
}

struct Logics_wComDataLink {
    Input<CarrierLine> carrier;
    Input<bool> disableRX;
    Input<bool> disableTX;
    NetworkLine network;
    bool error = false; ///< It could not start, and does not try again.
    wComLink link;
    TaskHandle task;

    static constexpr auto Ports()
    {
        using Self = Logics_wComDataLink;
        return std::tuple{In("Carrier", &Self::carrier), In("DisableRX", &Self::disableRX),
                          In("DisableTX", &Self::disableTX), Out("Network", &Self::network),
                          Out("Error", &Self::error)};
    }
};

/// It has no constants: the link is made with its carrier.
int Logics_wComDataLink_Initialize(Logics_wComDataLink& /*self*/, LogicsBlock& /*block*/)
{
    return 0;
}

void Logics_wComDataLink_Work(Logics_wComDataLink& self, double /*now*/, int /*pulse*/)
{
    if (!self.carrier.Connected() || self.error)
        return;
    wComLink& link = self.link;
    if (!self.task) {
        wComLink_Initialize(link, CarrierLine_GetChannel(*self.carrier));
        self.task = StateMachineWorker_CreatePrio<wComLink_Work>(link);
        self.error = !self.task;
    }
    link.m_FuncOut = self.network.upward;
    self.network.downward = {Bind<wComLink_GetMaxSize>(link)};
    if (self.disableRX.Connected())
        link.rx.enabled = !*self.disableRX;
    if (self.disableTX.Connected())
        link.tx.enabled = !*self.disableTX;
}

void Logics_wComDataLink_Dispose(Logics_wComDataLink& self)
{
    self.task.Reset();
    wComLink_Dispose(self.link);
}

/// Runs at the pace of its app, without a task. It takes the upward half of its line only once, and never fills the
/// downward half.
struct Logics_ASCIIDataLink {
    Input<CarrierLine> carrier;
    NetworkLine network;
    std::string_view termination;
    double maxMessageSize = 512;
    Owned<ASCIICom> reader;
    bool failed = false;

    static constexpr auto Ports()
    {
        using Self = Logics_ASCIIDataLink;
        return std::tuple{In("Carrier", &Self::carrier), Out("Network", &Self::network)};
    }
};

int Logics_ASCIIDataLink_Initialize(Logics_ASCIIDataLink& self, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Termination", self.termination);
    LogicsBlock_Read(block, "MaxMessageSize", self.maxMessageSize);
    return 0;
}

void Logics_ASCIIDataLink_Work(Logics_ASCIIDataLink& self, double now, int /*pulse*/)
{
    if (!self.carrier.Connected() || self.failed)
        return;
    if (self.reader)
        return ASCIICom_Work(*self.reader, Saturate<MonotonicMs>(now * 1000));

    self.failed = ASCIICom_Initialize(self.termination, Saturate<int>(self.maxMessageSize), self.reader) != 0;
    if (self.failed)
        return;
    self.reader->carrier = *self.carrier;
    self.reader->m_FuncOut = self.network.upward;
}

void Logics_ASCIIDataLink_Dispose(Logics_ASCIIDataLink& self)
{
    DisposePtr<ASCIICom_Dispose>(self.reader);
}

struct Logics_ModbusRTU {
    Input<CarrierLine> carrier;
    NetworkLine network;
    bool error = false; ///< It could not start, and does not try again.
    ModbusRTU link;
    TaskHandle task;

    static constexpr auto Ports()
    {
        using Self = Logics_ModbusRTU;
        return std::tuple{In("Carrier", &Self::carrier), Out("Network", &Self::network), Out("Error", &Self::error)};
    }
};

int Logics_ModbusRTU_Initialize(Logics_ModbusRTU& self, LogicsBlock& block)
{
    std::string_view text = "UI8(1)";
    LogicsBlock_Read(block, "Channel", text);

    ComValue channel;
    if (const int result = ComValue_Parse(text, &channel); result < 0)
        wrintf("Modbus: Logics_ModbusRTU: ComValue_Parse Channel (%s) failed! Errorcode: %i\r\n", text.data(), result);
    else
        wrintf("Modbus: Logics_ModbusRTU/ChannelID: %s", ComValue_ToString(channel));
    self.error = ModbusRTU_Initialize(self.link, channel) != 0;
    return 0;
}

void Logics_ModbusRTU_Work(Logics_ModbusRTU& self, double /*now*/, int /*pulse*/)
{
    if (!self.carrier.Connected() || self.error)
        return;
    if (!self.task) {
        self.link.carrier = *self.carrier;
        self.task = StateMachineWorker_CreatePrio<ModbusRTU_Work>(self.link);
        self.error = !self.task;
    }
    self.link.m_FuncOut = self.network.upward;
    self.network.downward = {Bind<ModbusRTU_GetMaxSize>(self.link)};
}

void Logics_ModbusRTU_Dispose(Logics_ModbusRTU& self)
{
    self.task.Reset();
    ModbusRTU_Dispose(self.link);
}

} // namespace

extern const LogicsBlockType g_Logics_MSTPDataLink =
    BlockType<Logics_MSTPDataLink_Initialize, Logics_MSTPDataLink_Work, Logics_MSTPDataLink_Dispose>;
extern const LogicsBlockType g_Logics_wComDataLink =
    BlockType<Logics_wComDataLink_Initialize, Logics_wComDataLink_Work, Logics_wComDataLink_Dispose>;
extern const LogicsBlockType g_Logics_ASCIIDataLink =
    BlockType<Logics_ASCIIDataLink_Initialize, Logics_ASCIIDataLink_Work, Logics_ASCIIDataLink_Dispose>;
extern const LogicsBlockType g_Logics_ModbusRTU =
    BlockType<Logics_ModbusRTU_Initialize, Logics_ModbusRTU_Work, Logics_ModbusRTU_Dispose>;
