#pragma once

#include "devices/ioboard/PeripheralData.h"
#include "wcom/ComMessage.h"

struct Hardware;

enum class PeripheralSide : uint8_t { None, Input, Output };

enum class PeripheralSyncState : uint8_t { MustSend, Pending, InSync };

/// What a channel is. The controller and the board each keep a copy, and the one saved later wins. As a record:
///
///     version 2 | save time (8) | type | channel | side | spare | name and NUL | the type's data
struct PeripheralDescription {
    static constexpr size_t kMaxNameLength = 32;

    EpochMs saveTime = 0;
    PeripheralType type = PeripheralType::None;
    uint8_t channel = 0;
    PeripheralSide side = PeripheralSide::None;
    uint8_t spare = 0;
    std::array<char, kMaxNameLength + 1> name{};
};

/// One channel of the IO board. It belongs to its `Hardware` and may go at any moment, so its users hold it by a
/// `Weak`, and check before each use that they are still its owner.
struct Peripheral : Watchable {
    Hardware* hardware = nullptr;
    uint16_t index = 0; ///< Names it in messages, and names its file.
    PeripheralSyncState syncState = PeripheralSyncState::MustSend;

    ComValue wanted;            ///< What the board is to apply.
    ComValue reported;          ///< What the board has said last.
    MonotonicMs reportedAt = 0; ///< When that came.
    MonotonicMs nextSend = 0;   ///< Of the wanted value; 0 for as soon as possible.

    PeripheralDescription description;
    PeripheralData data;         ///< Of the description's type.
    const void* owner = nullptr; ///< The one user that may write it. A change of type takes it away.
};

// Life cycle

/// Loads its description, or saves an empty one for the board to replace. Returns 0; 1 when it is new; -3 when it
/// cannot be saved.
[[nodiscard]] int Peripheral_Initialize(Peripheral& peripheral, Hardware& hardware, uint16_t index);

/// Returns 0 or 1 as `Peripheral_Initialize`; -1 without memory; -2, logged, when that fails.
[[nodiscard]] int Peripheral_InitializePtr(Hardware& hardware, uint16_t index, Owned<Peripheral>& out);

/// Gives up its request to the board. Its file stays.
void Peripheral_Dispose(Peripheral& peripheral);
void Peripheral_DisposePtr(Owned<Peripheral>& peripheral);

/// Describes it anew, with zeroed type data. The name is cut after 32 characters, and kept when none is given.
/// Returns 0; -1 for an invalid type; -2 when it cannot be saved.
[[nodiscard]] int Peripheral_Setup(Peripheral& peripheral, uint8_t channel, PeripheralType type, PeripheralSide side,
                                   std::optional<std::string_view> name);

/// Follows a local change of the description or the type data: stamps it, saves it and offers it to the board.
/// Returns as `Peripheral_Save`.
int Peripheral_Commit(Peripheral& peripheral);

// Values and ownership

/// Takes any type. Returns 0 when the value will be sent at once; 1 when it is wanted already.
int Peripheral_SetValue(Peripheral& peripheral, const ComValue& value);

/// Gives the reported value, which `consume` then clears. Returns 0; -1 when it is not of that type.
[[nodiscard]] int Peripheral_GetValue(Peripheral& peripheral, ComValue_Type type, ComValue* out, bool consume);

/// Returns 0; 1 when `owner` holds it already; -1 when another does.
[[nodiscard]] int Peripheral_TakeOwnership(Peripheral& peripheral, const void* owner);

/// Returns 0; -1 when `owner` does not hold it.
int Peripheral_ReleaseOwnership(Peripheral& peripheral, const void* owner);

// Its record, and its file "/PIO/<index>.pio"

/// Appends the description and the type data. Returns 0; -1 without room.
[[nodiscard]] int Peripheral_BuildBuffer(const Peripheral& peripheral, Buffer& buffer);

/// Reads a description, and leaves the type data unread. Returns 0; -1 when nothing is left; -2 for an unknown
/// version; -3 to -8 for the field that is missing.
[[nodiscard]] int Peripheral_ReadBuffer(Buffer& buffer, PeripheralDescription& out);

/// Makes the type data that of `type`, and reads it from `buffer` when one is given. The caller then sets the type in
/// the description. Returns 0; -1 when the data cannot be made; -2 when it cannot be read. Both are logged.
int Peripheral_SetupType(Peripheral& peripheral, PeripheralType type, Buffer* buffer);

/// Takes over a description that has been read from `rest`, and the type data that follows it there.
void Peripheral_Adopt(Peripheral& peripheral, const PeripheralDescription& description, Buffer& rest);

/// Returns 0; -1 when the file cannot be opened or written; -2 when the record cannot be built. All are logged.
[[nodiscard]] int Peripheral_Save(const Peripheral& peripheral);

/// Returns 0; -1 without the file; -2 when it cannot be read; -3 for a malformed description; -4 for an invalid type.
[[nodiscard]] int Peripheral_Load(Peripheral& peripheral);

// Keeping in step with the board

/// Offers the record to the board when that is due and `mayStart`. Returns 1 while its request is pending, else 0.
int Peripheral_Work(Peripheral& peripheral, MonotonicMs now, bool mayStart);

int Peripheral_Sync_Callback(Peripheral& peripheral, ComMessage_Event event, ComMessage& request, ComMessage* response,
                             MonotonicMs now);

/// Answers the board's own offer, whose index has been read. A bad record gets no answer. Returns 0.
int Peripheral_MessageReceived(Peripheral& peripheral, ComMessage& message, MonotonicMs now);
