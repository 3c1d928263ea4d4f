#pragma once

#include "Libs/JSON/Jansson.h"
#include "Libs/Uuid.h"
#include "logics/LogicsPort.h"

struct LogicsApp;
struct LogicsBlock;

/// The pulse number of a pass between two pulses. Pulses count from 1.
inline constexpr int kNoPulse = -1;

/// The work divisor of a block that works once per pulse.
inline constexpr int32_t kOnPulsesOnly = 1;

/// All that the engine knows of a block type's record. LogicsBlockType.h fills these slots; nothing does so by hand.
struct LogicsInstance {
    virtual void* GetOutputPtr(LogicsPort port) = 0;
    virtual InputSlot* GetInputPtr(LogicsPort port) = 0;
    virtual void Work(double now, int pulse) = 0;
    virtual ~LogicsInstance() = default;

    /// The block, if it has a work divisor or has stored a value. Most have neither, and a pass works their instances
    /// directly, which keeps their block records out of the processor's cache.
    LogicsBlock* workThrough = nullptr;
};

/// Gives a block its instance. Returns 0; -1 without memory; another negative code when the type refuses.
using LogicsBlockType = int (*)(LogicsBlock& block);

/// The type behind a number, or null. The types lie in a layer above the engine, which is handed this.
using LogicsBlockTypes = LogicsBlockType (*)(uint32_t number);

/// One element of an app's block array, at work. It borrows from the app's document and settings, which outlive it.
struct LogicsBlock {
    Owned<LogicsInstance> instance;
    int32_t workDivisor = 0;   ///< Set by the type's Initialize, to work only on the pulses that are multiples of it.
    bool storageDirty = false; ///< The storage holds changes that its file lacks.
    bool flushNow = false;     ///< They do not wait for `nextFlush`.

    LogicsApp* app = nullptr;
    const jansson_t* json = nullptr;
    const jansson_t* settings = nullptr; ///< Its entry in the app's settings, or null.
    Json storage;                        ///< Loaded on first use.
    double nextFlush = 0;                ///< In the seconds of `LogicsBlock_Work`.
    uint32_t id = 0;                     ///< By which inputs name their producer.
    uint32_t type = 0;
    ::uuid uuid; ///< Names the storage file and the settings entry.

    ~LogicsBlock();
};

/// Returns 0; -1 without memory; -2 when "id", "type" or "uuid" is missing, the type is unknown, or it refuses.
[[nodiscard]] int LogicsBlock_Initialize(LogicsApp& app, const jansson_t* json, Owned<LogicsBlock>& out);

/// Ends the instance, then writes what is unsaved in the storage.
void LogicsBlock_Dispose(LogicsBlock& block);

/// One pass: writes the changed storage when that is due, and works the instance unless the divisor says otherwise.
/// `now` is the steady clock in seconds.
void LogicsBlock_Work(LogicsBlock& block, double now, int pulse);

// Both give null when the block has no such port.
void* LogicsBlock_GetOutput(LogicsBlock& block, LogicsPort port);
InputSlot* LogicsBlock_GetInput(LogicsBlock& block, LogicsPort port);

// Constants. A getter writes `out` only when the constant is there and of a kind that it takes, so `out` holds the
// default beforehand. Values and texts are borrowed for the life of the block, and a text is terminated.

/// Where a constant came from. It tests false when there is none.
enum LogicsConstantSource : int { kConstantMissing, kConstantFixed, kConstantPersistent, kConstantFromSettings };

/// "persistent" goes before "constant". Once the block's settings have "data", that replaces every persistent value,
/// and one that it lacks is missing.
LogicsConstantSource LogicsBlock_GetConstant(const LogicsBlock& block, std::string_view name, jansson_t*& out);

/// Takes a number, or a string that is wholly one.
LogicsConstantSource LogicsBlock_GetConstant_WLDEC(const LogicsBlock& block, std::string_view name, double& out);

/// Takes true, false or a number, which is true above zero.
LogicsConstantSource LogicsBlock_GetConstant_BOOL(const LogicsBlock& block, std::string_view name, bool& out);

LogicsConstantSource LogicsBlock_GetConstant_STRING(const LogicsBlock& block, std::string_view name,
                                                    std::string_view& out);

/// Takes an integer or a real.
LogicsConstantSource LogicsBlock_GetConstant_ENUM(const LogicsBlock& block, std::string_view name, uint32_t& out);

/// Picks the getter by the type of `out`: one of the four above, an `enum class` over `uint32_t`, which may then hold
/// a number that it does not name, or an `Operand`.
template <class T>
LogicsConstantSource LogicsBlock_Read(const LogicsBlock& block, std::string_view name, T& out)
{
    if constexpr (std::derived_from<T, InputSlot>)
        return LogicsBlock_Read(block, name, out.value);
    else if constexpr (std::same_as<T, double>)
        return LogicsBlock_GetConstant_WLDEC(block, name, out);
    else if constexpr (std::same_as<T, bool>)
        return LogicsBlock_GetConstant_BOOL(block, name, out);
    else if constexpr (std::same_as<T, std::string_view>)
        return LogicsBlock_GetConstant_STRING(block, name, out);
    else if constexpr (std::is_enum_v<T>) {
        std::underlying_type_t<T> number = static_cast<uint32_t>(out);
        const LogicsConstantSource source = LogicsBlock_GetConstant_ENUM(block, name, number);
        out = static_cast<T>(number);
        return source;
    } else
        return LogicsBlock_GetConstant_ENUM(block, name, out);
}

// Storage: the values that a block keeps across reloads and restarts, in a file of its own. To spare the flash, the
// file is written at most once per storage interval of the app, and when the block is disposed.

/// When a stored value reaches the file. The latest store decides for all that is unsaved.
enum class Flush : bool { Later, Now };

/// Returns 0 and the borrowed value; -1 without a file; -2 when it lacks the key.
[[nodiscard]] int LogicsBlock_GetStorageValue(LogicsBlock& block, std::string_view key, jansson_t*& out);

// Both give `out` its stored value. When there is none they log that, leave `out` alone and return false.
bool LogicsBlock_Restore(LogicsBlock& block, std::string_view key, double& out);
bool LogicsBlock_Restore(LogicsBlock& block, std::string_view key, bool& out);

/// Returns 0; -1 without memory, and the storage is as it was.
int LogicsBlock_SetStorageValue(LogicsBlock& block, std::string_view key, JsonItem value, Flush flush = Flush::Later);

/// Stores a number unless it is stored already. Returns 0; 1 when it was; -1 without memory or when it is not finite.
int LogicsBlock_SetStorage_WLDEC(LogicsBlock& block, std::string_view key, double value, Flush flush = Flush::Later);
