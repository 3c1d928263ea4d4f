#pragma once

#include "devices/ioboard/HardwareSettings.h"
#include "devices/ioboard/Peripheral.h"
#include "wcom/wComNetwork.h"
#include "wcom/wComSession.h"

struct HWFS;
struct ZorvexBootloaderClient;

/// The controller is the master. The slave is the board's side of the same protocol.
enum class HardwareRole : uint8_t { Slave, Master };

/// The first byte of the answer to a "Device" or a "Peripheral" request, each of which offers a record.
enum class HardwareSyncCode : int8_t {
    Unreadable = -2,
    SaveFailed = -1,
    Taken = 0,
    NoChange = 1,
    Newer = 2,        ///< The answerer's own record follows.
    CountDiffers = 3, ///< From a slave, about the settings. Its own record follows.
};

/// The IO board as the controller sees it: its settings, its peripherals and its firmware, kept in step over one link.
///
/// The settings are synchronised once, then the peripherals' descriptions, one at a time. Values flow meanwhile, as
/// messages without a method: the index of a peripheral, as 16 bits, and a `ComValue`.
struct Hardware : Watchable {
    HardwareRole role = HardwareRole::Master;
    HWFS* fs = nullptr; ///< Borrowed.
    uuid id;            ///< All zero: no board tells one.

    HardwareSettings settings;
    bool settingsSynced = false;
    std::optional<MonotonicMs> syncGate; ///< No request is made before it. None until the first step.

    Weak<wComLink> link;
    wComNetwork network;
    wComTransport transport;

    /// Only sends. On the transport's list it would get the updater's messages with their channels wiped, and send the
    /// board keep-alives.
    wComDevice device;
    Weak<wComSession> session;

    OwnedList<Peripheral> peripherals; ///< One for each index below the count. Whoever has had a turn goes last.
    Weak<Peripheral> syncing;          ///< The one whose request is pending.
    Weak<Peripheral> cursor;           ///< The last one asked for a value to send.

    ZorvexBootloader_HWInfo info;
    Owned<ZorvexBootloaderClient> updater; ///< Null when it could not be made.

    Hardware();
    ~Hardware();

    bool IsMaster() const { return role == HardwareRole::Master; }
};

/// Null while the app "Hardware" is stopped, which it may be at any moment.
extern Owned<Hardware> g_Hardware;

// Life cycle. The file system outlives the record, and the link's owner works the link.

/// Returns 0; 1 when it exists; -1, logged.
[[nodiscard]] int Hardware_InitializeGlobal(HardwareRole role, wComLink& link, HWFS& fs);

/// Returns 0; -1 without memory; -2, logged, when the initialisation fails.
[[nodiscard]] int Hardware_InitializePtr(HardwareRole role, wComLink& link, HWFS& fs, Owned<Hardware>& out);

/// Returns 0; -1 when there are no settings and none can be saved; -2 without memory.
[[nodiscard]] int Hardware_Initialize(Hardware& hardware, HardwareRole role, wComLink& link, HWFS& fs);

/// Frees the peripherals and the updater, and leaves the link without a layer above it.
void Hardware_Dispose(Hardware& hardware);
void Hardware_DisposePtr(Owned<Hardware>& hardware);
void Hardware_DisposeGlobal();

// The settings

/// `label` names the caller in the log. With `stamp` the save time becomes the present.
/// Returns 0; -2 when the file cannot be opened; -3 when it cannot be written. Both are logged.
[[nodiscard]] int Hardware_Save(Hardware& hardware, const char* label, bool stamp);

/// A master then makes its peripherals. Returns 0; -1 without the file; -2 when it is short; -3 when it is malformed.
[[nodiscard]] int Hardware_Load(Hardware& hardware);

/// Makes them the settings, and tells the updater which firmware they ask for.
void Hardware_AdoptSettings(Hardware& hardware, const HardwareSettings& settings);

// The peripherals

/// A master fits the list to the count in the settings, and a slave the count to the list.
/// Returns 0; -1 when a peripheral cannot be made or the count cannot be saved; -2 when one cannot be listed.
int Hardware_ConfigurePeripherals(Hardware& hardware);

/// Returns 0; 1 when its index is taken; -1 without memory. Unless it is listed it is freed.
[[nodiscard]] int Hardware_RegisterPeripheral(Hardware& hardware, Owned<Peripheral> peripheral);

/// Disposes it. Returns 0; 1 when it is not listed.
int Hardware_UnregisterPeripheral(Hardware& hardware, const Peripheral* peripheral);

// Each gives null when there is none.
Peripheral* Hardware_GetPeripheral(const Hardware& hardware, uint16_t index);
Peripheral* Hardware_SearchPeripheral(const Hardware& hardware, PeripheralType type, uint8_t channel,
                                      PeripheralSide side);
Peripheral* Hardware_SearchPeripheralByName(const Hardware& hardware, std::string_view name);

// The conversation with the board. While the updater programs it, nothing else is sent.

void Hardware_Work(Hardware& hardware, MonotonicMs now);

/// Gives a wanted value that has changed, or that was last sent 10 s ago. Returns 1 when `out` holds a message, else 0.
int Hardware_NextMessage(Hardware& hardware, ComMessage& out, MonotonicMs now);

/// Returns 1 for a value that it knows the peripheral of, "Device" and "Firmware"; else 0.
int Hardware_MessageReceived(Hardware& hardware, ComMessage& message, MonotonicMs now);

int Hardware_Sync_Device_Callback(Hardware& hardware, ComMessage_Event event, ComMessage& request, ComMessage* response,
                                  MonotonicMs now);
