#include "network/UDPTransceiver.h"

#include "Libs/Crc.h"
#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"
#include "wcom/wComLink.h"

#include <cerrno>
#include <cstring>

namespace {

using Frame = wComLinkFrame;
using Kind = UDPTransceiver::Kind;
using State = UDPTransceiver::State;
using Step = UDPTransceiver::Step;

constexpr int kMaxMessageSize = 200;
constexpr uint64_t kMulticastRetryMs = 4000;
constexpr uint64_t kBroadcastRetryMs = 1000;
constexpr uint16_t kCrcStart = 0xFFFF;

bool IsBroadcast(const UDPTransceiver& transceiver)
{
    return transceiver.kind == Kind::Broadcast;
}

const char* NameOf(const UDPTransceiver& transceiver)
{
    return IsBroadcast(transceiver) ? "UDPBroadcast" : "UDPMulticast";
}

// Opening and closing

void Announce(const UDPTransceiver& transceiver, const char* state)
{
    if (IsBroadcast(transceiver))
        std::printf("UDPBroadcast_State_%s\r\n", state);
}

// These give the step that has failed, with `errno` set.

Step OpenMulticastInput(UDPTransceiver& transceiver)
{
    const SocketAddress local(INADDR_ANY, transceiver.destination.Port());
    const ip_mreq membership = {transceiver.destination.sin_addr, local.sin_addr};
    if (!Socket_EnableOption(transceiver.input, SO_REUSEADDR))
        return Step::SocketOption;
    if (bind(transceiver.input.Get(), local.Raw(), sizeof local) != 0)
        return Step::Bind;
    if (setsockopt(transceiver.input.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0)
        return Step::JoinGroup;
    return Step::None;
}

Step OpenBroadcastInput(UDPTransceiver& transceiver)
{
    if (!Socket_EnableOption(transceiver.input, SO_BROADCAST))
        return Step::SocketOption;
    if (bind(transceiver.input.Get(), transceiver.destination.Raw(), sizeof transceiver.destination) != 0)
        return Step::Bind;
    return Step::None;
}

Step OpenInputSocket(UDPTransceiver& transceiver)
{
    transceiver.input = Socket_Open(SOCK_DGRAM, IPPROTO_UDP);
    if (!transceiver.input)
        return Step::InputSocket;
    return IsBroadcast(transceiver) ? OpenBroadcastInput(transceiver) : OpenMulticastInput(transceiver);
}

Step OpenOutputSocket(UDPTransceiver& transceiver)
{
    transceiver.output = Socket_Open(SOCK_DGRAM, IPPROTO_UDP);
    if (!transceiver.output)
        return Step::OutputSocket;
    if (IsBroadcast(transceiver))
        return Socket_EnableOption(transceiver.output, SO_BROADCAST) ? Step::None : Step::OutputSocket;
    Socket_EnableOption(transceiver.output, SO_REUSEADDR);
    return Step::None;
}

/// `next`, unless a step has failed.
State Proceed(UDPTransceiver& transceiver, Step failed, State next)
{
    if (failed == Step::None)
        return next;
    transceiver.errorStep = failed;
    transceiver.errorNumber = errno;
    return State::Error;
}

void Idle(UDPTransceiver& transceiver)
{
    Announce(transceiver, "Idle");
    transceiver.state = State::OpenInput;
}

void OpenInput(UDPTransceiver& transceiver)
{
    Announce(transceiver, "ConnectInput");
    transceiver.state =
        transceiver.input ? State::Close : Proceed(transceiver, OpenInputSocket(transceiver), State::OpenOutput);
}

void OpenOutput(UDPTransceiver& transceiver)
{
    Announce(transceiver, "ConnectOutput");
    transceiver.state =
        transceiver.output ? State::Close : Proceed(transceiver, OpenOutputSocket(transceiver), State::Receive);
}

void ReportError(UDPTransceiver& transceiver)
{
    wrintf("%s_State_Error: %i (%s)\r\n", NameOf(transceiver), ToUnderlying(transceiver.errorStep),
           std::strerror(transceiver.errorNumber));
    transceiver.waitUntil = SystemMonotonicMS() + (IsBroadcast(transceiver) ? kBroadcastRetryMs : kMulticastRetryMs);
    transceiver.state = State::Wait;
}

void Wait(UDPTransceiver& transceiver)
{
    if (SystemMonotonicMS() >= transceiver.waitUntil)
        transceiver.state = State::Close;
}

void Close(UDPTransceiver& transceiver)
{
    Socket_Shutdown(transceiver.input);
    Socket_Shutdown(transceiver.output);
    transceiver.state = State::Idle;
}

// Frames

bool EndsInItsCrc(Bytes field)
{
    return crc16(kCrcStart, field.first(field.size() - Frame::kCrcSize)) ==
           FromBytes<uint16_t>(field.last(Frame::kCrcSize));
}

std::nullopt_t Reject(const char* reason)
{
    wrintf("%s\r\n", reason);
    return std::nullopt;
}

/// Nothing, logged, unless the datagram is exactly one sound data frame.
std::optional<MutableBytes> BodyOf(MutableBytes datagram)
{
    if (datagram.size() < Frame::kHeaderSize) {
        wrintf("Read size error (%i)!\r\n", static_cast<int>(datagram.size()));
        return std::nullopt;
    }
    const Bytes header = datagram.first(Frame::kHeaderSize);
    if (FromBytes<Frame::Kind>(header) != Frame::Kind::Data)
        return Reject("Preamble error!");
    if (!EndsInItsCrc(header))
        return Reject("CRC_HEADER ERROR!");

    const size_t length = FromBytes<uint16_t>(header.subspan(sizeof(Frame::Kind)));
    const MutableBytes rest = datagram.subspan(Frame::kHeaderSize);
    if (rest.size() != (length == 0 ? 0 : length + Frame::kCrcSize))
        return Reject("Size error!");
    if (length != 0 && !EndsInItsCrc(rest))
        return Reject("CRC_BODY ERROR!");
    return rest.first(length);
}

void Receive(UDPTransceiver& transceiver, MonotonicMs now)
{
    transceiver.state = State::Send;

    decltype(Frame::wire) datagram;
    const ssize_t size = recv(transceiver.input.Get(), datagram.data(), datagram.size(), 0);
    if (size < 0 && !Socket_WouldBlock())
        wrintf("RX: %i\r\n", errno);
    if (size < 0 || (size == 0 && IsBroadcast(transceiver)))
        return;
    if (const std::optional<MutableBytes> body = BodyOf(std::span(datagram).first(size)))
        UDPTransceiver_HandlePacket(transceiver, *body, now);
}

void Transmit(UDPTransceiver& transceiver, Bytes datagram)
{
    const SocketAddress& to = transceiver.destination;
    const ssize_t sent = sendto(transceiver.output.Get(), datagram.data(), datagram.size(), 0, to.Raw(), sizeof to);
    if (sent < 0 && !Socket_WouldBlock())
        wrintf("%s TX: %i\r\n", NameOf(transceiver), errno);
    if (sent >= 0 && sent != std::ssize(datagram))
        transceiver.state = State::Error;
}

void Send(UDPTransceiver& transceiver, MonotonicMs now)
{
    transceiver.state = State::Receive;
    if (!transceiver.m_FuncOut.next)
        return;

    Frame frame;
    ComMessage message;
    message.ackWanted = true;
    Buffer_Set(message.body, frame.PayloadRoom());

    const Weak<UDPTransceiver> alive = &transceiver;
    if (transceiver.m_FuncOut.next(message, now) != 1 || !alive)
        return;
    frame.length = static_cast<uint16_t>(message.body.m_DataSize);
    wComLink_PrepareBuffer(frame, Frame::Kind::Data);
    Transmit(transceiver, frame.Unwritten());
}

/// Fails without a `target`.
int Initialize(UDPTransceiver& transceiver, Kind kind, std::string_view shown, std::optional<IPv4> target,
               uint16_t port)
{
    transceiver.kind = kind;
    wrintf("%s_Initialize(%.*s:%u);\r\n", NameOf(transceiver), PRINTF_VIEW(shown), port);
    if (!target)
        return -1;
    transceiver.destination = SocketAddress(*target, port);
    transceiver.task = StateMachineWorker_CreateTask<UDPTransceiver_Work>(transceiver, NameOf(transceiver));
    return transceiver.task ? 0 : -1;
}

} // namespace

int UDPMulticast_Initialize(UDPMulticast& transceiver, std::string_view group, uint16_t port)
{
    return Initialize(transceiver, Kind::Multicast, group, IPv4_Parse(group), port);
}

int UDPBroadcast_Initialize(UDPBroadcast& transceiver, std::string_view address, uint16_t port)
{
    return Initialize(transceiver, Kind::Broadcast, address, INADDR_BROADCAST, port);
}

int UDPMulticast_InitializePtr(std::string_view group, uint16_t port, Owned<UDPMulticast>& out)
{
    return InitializePtrOrPrint<UDPMulticast_Initialize>("UDPMulticast_Initialize", out, group, port);
}

int UDPBroadcast_InitializePtr(std::string_view address, uint16_t port, Owned<UDPBroadcast>& out)
{
    return InitializePtr<UDPBroadcast_Initialize>(out, address, port);
}

void UDPTransceiver_Work(UDPTransceiver& transceiver, MonotonicMs now)
{
    switch (transceiver.state) {
    case State::Idle:
        return Idle(transceiver);
    case State::OpenInput:
        return OpenInput(transceiver);
    case State::OpenOutput:
        return OpenOutput(transceiver);
    case State::Receive:
        return Receive(transceiver, now);
    case State::Send:
        return Send(transceiver, now);
    case State::Error:
        return ReportError(transceiver);
    case State::Wait:
        return Wait(transceiver);
    case State::Close:
        return Close(transceiver);
    }
    transceiver.state = State::Error;
}

void UDPTransceiver_HandlePacket(UDPTransceiver& transceiver, MutableBytes body, MonotonicMs now)
{
    ComMessage message;
    if (!body.empty() && (Buffer_Set(message.body, body) != 0 || Buffer_ForwardWrite(message.body, body.size()) != 0))
        return;

    const char* name = NameOf(transceiver); // The callback may dispose it.
    if (const int result = transceiver.m_FuncOut.received(message, now); result < 0)
        std::printf("%s_HandlePacket->m_FuncOut.received: %i\r\n", name, result);
}

int UDPTransceiver_GetMaxSize(UDPTransceiver& /*transceiver*/, ComMessage& /*message*/)
{
    return kMaxMessageSize;
}

void UDPTransceiver_Dispose(UDPTransceiver& transceiver)
{
    wrintf("%s_Dispose();\r\n", NameOf(transceiver));
    transceiver.ReleaseWatchers();
    Close(transceiver);
    transceiver.task.Reset();
}
