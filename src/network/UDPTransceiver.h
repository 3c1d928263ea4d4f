#pragma once

#include "core/worker/StateMachineTask.h"
#include "network/Socket.h"
#include "wcom/wComFunc.h"

/// Carries link frames, one to a datagram, between a multicast group or the local broadcast address and the layer
/// above. Its task receives and sends by turns, and opens the sockets anew after an error.
struct UDPTransceiver : Watchable {
    enum class Kind { Multicast, Broadcast };
    enum class State { Idle = 1, OpenInput, OpenOutput, Receive, Send, Error, Wait, Close };
    enum class Step { None = 0, OutputSocket = 1, JoinGroup = 3, Bind = 4, SocketOption = 5, InputSocket = 6 };

    Kind kind = Kind::Multicast;
    TaskHandle task;
    State state = State::Idle;
    SocketAddress destination;
    Descriptor input;
    Descriptor output;
    wComFuncOut m_FuncOut; ///< The owner fills it. Its callbacks may dispose the transceiver.

    Step errorStep = Step::None;
    int errorNumber = 0;
    MonotonicMs waitUntil = 0;
};

struct UDPMulticast : UDPTransceiver {};
struct UDPBroadcast : UDPTransceiver {};

/// Returns 0; -1 when `group` is not a dotted address, and without memory.
[[nodiscard]] int UDPMulticast_Initialize(UDPMulticast& transceiver, std::string_view group, uint16_t port);

/// `address` is only logged: frames go to 255.255.255.255. Returns 0; -1 without memory.
[[nodiscard]] int UDPBroadcast_Initialize(UDPBroadcast& transceiver, std::string_view address, uint16_t port);

/// Both return 0; -1 without memory. A failed multicast initialisation is printed and gives -2.
[[nodiscard]] int UDPMulticast_InitializePtr(std::string_view group, uint16_t port, Owned<UDPMulticast>& out);
[[nodiscard]] int UDPBroadcast_InitializePtr(std::string_view address, uint16_t port, Owned<UDPBroadcast>& out);

/// One step. The owner may call it besides the task, with a time of its own: waits run on the steady clock.
void UDPTransceiver_Work(UDPTransceiver& transceiver, MonotonicMs now);

/// Hands the body of a checked frame to the layer above.
void UDPTransceiver_HandlePacket(UDPTransceiver& transceiver, MutableBytes body, MonotonicMs now);

/// For a `wComFuncMax`: 200 bytes.
int UDPTransceiver_GetMaxSize(UDPTransceiver& transceiver, ComMessage& message);

void UDPTransceiver_Dispose(UDPTransceiver& transceiver);

inline constexpr auto& UDPMulticast_Work = UDPTransceiver_Work;
inline constexpr auto& UDPMulticast_WorkTask = UDPTransceiver_Work;
inline constexpr auto& UDPMulticast_HandlePacket = UDPTransceiver_HandlePacket;
inline constexpr auto& UDPMulticast_GetMaxSize = UDPTransceiver_GetMaxSize;
inline constexpr auto& UDPMulticast_Dispose = UDPTransceiver_Dispose;
inline constexpr auto& UDPMulticast_DisposePtr = DisposePtr<UDPTransceiver_Dispose, UDPMulticast>;

inline constexpr auto& UDPBroadcast_Work = UDPTransceiver_Work;
inline constexpr auto& UDPBroadcast_WorkTask = UDPTransceiver_Work;
inline constexpr auto& UDPBroadcast_HandlePacket = UDPTransceiver_HandlePacket;
inline constexpr auto& UDPBroadcast_GetMaxSize = UDPTransceiver_GetMaxSize;
inline constexpr auto& UDPBroadcast_Dispose = UDPTransceiver_Dispose;
inline constexpr auto& UDPBroadcast_DisposePtr = DisposePtr<UDPTransceiver_Dispose, UDPBroadcast>;
