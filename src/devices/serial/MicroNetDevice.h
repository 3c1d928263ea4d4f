#pragma once

#include "devices/serial/MicroNetPeripheral.h"
#include "devices/virtual/VirtualManager.h"
#include "wcom/wComSession.h"

/// The first byte of every body.
inline constexpr uint8_t kMicroNetVersion = 1;

/// The time-out of every message but "Bind". Each is sent once: the next round makes up for a loss.
inline constexpr uint64_t kMicroNetTimeoutMs = 1'000;

/// Consumes a byte, and tells whether it is the version.
[[nodiscard]] inline bool MicroNet_ReadVersion(Buffer& body)
{
    uint8_t version = 0;
    return Buffer_ReadUInt8(body, version) == 0 && version == kMicroNetVersion;
}

/// The role of this end. The controller is the master of every device that it makes.
enum class MicroNetDevice_Type : uint32_t { Unknown, Master, Slave };
inline constexpr std::array<const char*, 3> MicroNetDevice_Type_String = {"Unknown", "Master", "Slave"};

enum class MicroNetDevice_Power : uint32_t { Unknown, Constant, Battery };
inline constexpr std::array<const char*, 3> MicroNetDevice_Power_String = {"Unknown", "Constant", "Battery"};

struct MicroNetDescription {
    MicroNetDevice_Type kind = MicroNetDevice_Type::Master;
    ComValue network{};  ///< Only a slave uses it.
    ComValue function{}; ///< With `channel`, selects the device's session.
    ComValue channel{};
    ComValue remote{}; ///< Its identifier on the line.
    MicroNetDevice_Power power = MicroNetDevice_Power::Unknown;
};

/// One field device on the line: its session, its file, and its peripherals, published as one virtual device.
struct MicroNetDevice {
    Weak<wComSession> baseSession;
    std::string path; ///< Empty once disposed.
    MicroNetDescription description;
    Weak<wComSession> session;

    Weak<VirtualManager> manager; ///< Where it is published. It is published anew with each manager that comes.
    Weak<VirtualDevice> virtualDevice;

    /// Never reordered: their points share one name, so a stored connection goes to the first.
    OwnedList<MicroNetPeripheral> peripherals;
    uint64_t nextTicket = 0;

    bool bindPending = false;
    bool savePending = false;
    bool saveNow = false; ///< From its first new peripheral on, a pending save does not wait for the minute.
    EpochMs lastSave = 0;
    MonotonicMs saveDue = 0; ///< In the future only after a save has failed.
    MonotonicMs nextHeartbeat = 0;
    MonotonicMs lastHeartbeat = 0; ///< Received.

    ~MicroNetDevice();
};

/// Starts from the file at `path`. When that does not load it is written anew from `description`, unless that is of a
/// master without a remote, which says nothing. Returns 0, or logged: -2 when the file is neither loaded nor written;
/// -3 when it has no "peripherals"; -4 without a session.
[[nodiscard]] int MicroNetDevice_Initialize(MicroNetDevice& device, wComSession& baseSession, std::string_view path,
                                            const MicroNetDescription& description);

/// Returns 0; -1 without memory; -2 when the initialisation fails.
[[nodiscard]] int MicroNetDevice_InitializePtr(wComSession& baseSession, std::string_view path,
                                               const MicroNetDescription& description, Owned<MicroNetDevice>& out);

/// Writes a pending save, and ends its session, its peripherals and its virtual device. Returns 0.
int MicroNetDevice_Dispose(MicroNetDevice& device);
void MicroNetDevice_DisposePtr(Owned<MicroNetDevice>& device);

void MicroNetDevice_Print(const MicroNetDevice& device);

/// Saves when that is due, and sends at most one message.
void MicroNetDevice_Work(MicroNetDevice& device, MonotonicMs now);

/// Takes "Heartbeat" and "Peripheral". Returns 1 when handled, else 0.
int MicroNetDevice_MessageReceived(MicroNetDevice& device, ComMessage& message, MonotonicMs now);

// Peripherals

/// Null when there is none.
MicroNetPeripheral* MicroNetDevice_GetPeripheral(const MicroNetDevice& device, std::string_view id);

/// Returns 0; 1 when it has one with that uuid; -1 without memory. Unless 0, `peripheral` is freed.
[[nodiscard]] int MicroNetDevice_RegisterPeripheral(MicroNetDevice& device, Owned<MicroNetPeripheral> peripheral);

/// Frees it, with its point. Returns 0; 1 when it is not this device's.
int MicroNetDevice_UnregisterPeripheral(MicroNetDevice& device, MicroNetPeripheral& peripheral);

/// Makes each of them due.
void MicroNetDevice_ResetPeripherals(MicroNetDevice& device);

// The file

/// Takes the description from the file, all of it or nothing, and gives the whole content. Returns 0; -1 when it is
/// missing or no JSON; -2 for a bad "network"; -3 "function"; -4 "channel"; -5 "remote". A master's "remote" is also
/// bad when it is NONE, or another than the one that the description has.
[[nodiscard]] int MicroNetDevice_Load(MicroNetDevice& device, Json& content);

/// Makes the peripherals of the file's content, with their last values. Returns 0; -1 without "peripherals".
[[nodiscard]] int MicroNetDevice_LoadPeripherals(MicroNetDevice& device, const jansson_t* content);

/// To spare the flash it writes once a minute, unless forced. Returns 0; 1 when postponed; -2, logged, and the save
/// is then pending.
[[nodiscard]] int MicroNetDevice_Save(MicroNetDevice& device, bool force);

/// Whether the minute since the last save has passed.
bool MicroNetDevice_MaySave(const MicroNetDevice& device);

// As a slave

/// Asks for a master. Returns 0; 1 while it asks, or when no message can be made; -1 for a master; -2 when sending
/// fails.
[[nodiscard]] int MicroNetDevice_Bind(MicroNetDevice& device);

/// Takes whoever answers as its master, and joins that one's network.
int MicroNetDevice_BindCallback(MicroNetDevice& device, ComMessage_Event event, ComMessage& request,
                                ComMessage* response, MonotonicMs now);
