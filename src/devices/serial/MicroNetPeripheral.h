#pragma once

#include "devices/virtual/VirtualPoint.h"
#include "wcom/ComID.h"

struct ComMessage;
struct MicroNetDevice;

/// One input or output of a MicroNet device. Each side has a value and a copy of the other's, and keeps sending until
/// they agree.
///
/// It is published as the BOOL point "Output", whatever it is: stored connections use that name. The point of a
/// writable peripheral receives and drives it; any other transmits what the device reports.
struct MicroNetPeripheral {
    static constexpr uint64_t kMinSendIntervalMs = 1'000;  ///< While it has changed.
    static constexpr uint64_t kMaxSendIntervalMs = 60'000; ///< While it has not.

    uuid id;
    ComID comID; ///< The same, unpacked.
    MicroNetDevice* device = nullptr;
    Weak<VirtualPoint> point;
    ComValue local;  ///< The controller's value.
    ComValue remote; ///< The device's, as last reported.
    MonotonicMs lastSend = 0;
    uint64_t ticket = 0; ///< Of those that are due, the one with the lowest is sent first.
    bool changed = true;
};

/// Returns 0; -1 when `id` is no uuid.
[[nodiscard]] int MicroNetPeripheral_Initialize(MicroNetPeripheral& peripheral, const char* id);

/// Returns 0; -1 without memory; -2 when `id` is no uuid.
[[nodiscard]] int MicroNetPeripheral_InitializePtr(const char* id, Owned<MicroNetPeripheral>& out);

/// Its point goes with the virtual device.
void MicroNetPeripheral_Dispose(MicroNetPeripheral& peripheral);
void MicroNetPeripheral_DisposePtr(Owned<MicroNetPeripheral>& peripheral);

/// Also makes its point, when it has none and the device is published.
void MicroNetPeripheral_SetDevice(MicroNetPeripheral& peripheral, MicroNetDevice& device);

/// Both have the device saved. They return 0; 1 when it is the value already.
int MicroNetPeripheral_SetLocalValue(MicroNetPeripheral& peripheral, const ComValue& value);
int MicroNetPeripheral_SetRemoteValue(MicroNetPeripheral& peripheral, const ComValue& value);

// The body of "Peripheral", both ways:
//
//     1 | uuid (16) | 1 | the sender's kind, always 1 | the sender's value | its copy of the other side's

/// Takes what follows the uuid, and ignores it when it is malformed. Returns 0.
int MicroNetPeripheral_MessageReceived(MicroNetPeripheral& peripheral, ComMessage& message);

/// Appends the whole body. False without room.
[[nodiscard]] bool MicroNetPeripheral_WriteBody(const MicroNetPeripheral& peripheral, Buffer& body);

/// Carries values between the peripheral and its point, and notes when the two sides disagree.
void MicroNetPeripheral_Work(MicroNetPeripheral& peripheral);

/// Whether it is time to send it.
bool MicroNetPeripheral_IsDue(const MicroNetPeripheral& peripheral, MonotonicMs now);
