#pragma once

#include "Libs/LinkedList.h"
#include "core/worker/StateMachineTask.h"
#include "services/timeseries/ChronoDBStream.h"

struct wComDevice;

/// Lets peers read the open time series as streams. The controller does not start it; only its list of series is kept.
struct ChronoDBDevice {
    TaskHandle task;
    Weak<wComDevice> device; ///< Owned by the transport.
    Weak<wComSession> session;
    LinkedList<ChronoDB> series; ///< Their owners add them, and remove them before they close them.
    OwnedList<ChronoDBStream> streams;

    ~ChronoDBDevice();
};

extern ChronoDBDevice g_ChronoDBDevice;

/// On the device of `g_CloudNetwork`. Returns 0; -1, printed.
[[nodiscard]] int ChronoDBDevice_InitializeGlobal();

/// Starts without series. `name` is not used. Returns 0; -1 without the session or the task.
[[nodiscard]] int ChronoDBDevice_Initialize(ChronoDBDevice& device, std::string_view name, wComDevice* comDevice);

/// Returns 0; -1 without memory; -2, printed, when the initialisation fails.
[[nodiscard]] int ChronoDBDevice_InitializePtr(std::string_view name, wComDevice* comDevice,
                                               Owned<ChronoDBDevice>& out);

void ChronoDBDevice_Dispose(ChronoDBDevice& device);
void ChronoDBDevice_DisposePtr(Owned<ChronoDBDevice>& device);
void ChronoDBDevice_DisposeGlobal();

// The series. These need no initialisation.

/// Returns 0; 1 when it is listed already; -1 without memory.
int ChronoDBDevice_Add(ChronoDBDevice& device, ChronoDB& series);

/// Destroys its streams too. Returns 0; 1 when it is not listed.
int ChronoDBDevice_Remove(ChronoDBDevice& device, const ChronoDB& series);

/// Returns 0; 1 when no series has that id.
[[nodiscard]] int ChronoDBDevice_Get(const ChronoDBDevice& device, const uuid& id, ChronoDB*& out);

// The streams

/// Returns 0; -1, printed.
[[nodiscard]] int ChronoDBDevice_CreateStream(ChronoDBDevice& device, ChronoDB& series, const ComValue& peer,
                                              ChronoDBStream*& out);

/// Returns 0; 1 when no stream has that id.
[[nodiscard]] int ChronoDBDevice_GetStream(const ChronoDBDevice& device, std::string_view id, ChronoDBStream*& out);

void ChronoDBDevice_DestroyStream(ChronoDBDevice& device, ChronoDBStream& stream);

void ChronoDBDevice_Work(ChronoDBDevice& device, MonotonicMs now);

int ChronoDBDevice_MessageReceived(ChronoDBDevice& device, ComMessage& message, MonotonicMs now);

/// The JSON handler of its session, and of those of its streams.
int ChronoDBDevice_JSONMessageReceived(ComMessage& message, jansson_t* request, Json& data, MonotonicMs now);
