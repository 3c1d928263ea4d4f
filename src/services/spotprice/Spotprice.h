#pragma once

#include "core/worker/StateMachineTask.h"
#include "devices/g2io/G2IO.h"
#include "services/spotprice/SpotpriceServer.h"

enum class HTTPClientEvent;
struct HTTPClient;
struct HTTPClientResponse;

/// Whoever keeps the global instance alive. It must stay where it is until `Spotprice_DisposeGlobal`.
struct SpotpriceUser {
    Weak<Spotprice> instance;
};

/// The fetch of one day's prices.
struct SpotpriceRequest {
    Spotprice* service = nullptr;
    int area = 0;
    Owned<HTTPClient> client;

    SpotpriceRequest();
    ~SpotpriceRequest();
};

/// Keeps the hourly electricity prices of one price area in a time series. At most once an hour a pass walks the hours
/// of today and tomorrow, one to a turn of its task, and fetches the day of each one that has no price.
///
/// The controller app does not start it, so the spot-price blocks report an error until something else does.
struct Spotprice : Watchable {
    LinkedList<SpotpriceUser> users;

    bool started = false; ///< A pass is under way.
    DateTimeMS nextPass;  ///< Not set for "at once".
    DateTimeMS dayStart;
    DateTimeMS hour; ///< Where the pass stands.
    DateTimeMS passEnd;
    TaskHandle task;
    OwnedList<SpotpriceRequest> requests;

    Owned<ChronoDB> series; ///< Null when its file cannot be used.
    float currentPrice = 0; ///< The last known one, when the current hour has none.
    SpotpriceSpanStats today;
    SpotpriceSpanStats ahead; ///< From the current hour to the end of tomorrow.
    SpotpriceSpanStats month; ///< So far.

    G2IO areaPoint; ///< The price area, 1 to 4, which a peer chooses.
    G2IO nowPoint;
    uint32_t parameter = 0; ///< Kept, and not used.

    Spotprice();
    ~Spotprice();
};

// Life cycle

/// Makes the global instance unless it exists, and gives it to `user`. Returns 0; -1.
[[nodiscard]] int Spotprice_InitializeGlobal(uint32_t parameter, SpotpriceUser& user);

/// The instance goes with its last user.
void Spotprice_DisposeGlobal(SpotpriceUser& user);

/// Gives the holder of the global instance, which is filled and emptied as instances come and go.
/// Returns 0; -1 when `out` is null.
[[nodiscard]] int Spotprice_GetGlobalInstance(const Owned<Spotprice>** out);

/// Needs the G2IO service. Returns 0, also without a series; -1 without "Spotprice/Now"; -2 without "Spotprice/Area";
/// -3 without a task.
[[nodiscard]] int Spotprice_Initialize(Spotprice& service, uint32_t parameter);

/// Returns as `Spotprice_Initialize`; -1 without memory.
[[nodiscard]] int Spotprice_InitializePtr(uint32_t parameter, Owned<Spotprice>& out);

/// Ends its requests, withdraws its points and closes its series.
void Spotprice_Dispose(Spotprice& service);
void Spotprice_DisposePtr(Owned<Spotprice>& service);

/// Returns 0 for a new series; 1 for a stored one; -1 when it cannot be opened; -2 when it cannot be created.
int Spotprice_CreateDatabase(Spotprice& service);

// The pass

/// Takes a step of the pass. Between passes it refreshes the figures, and sleeps until the next full hour.
void Spotprice_Work(Spotprice& service, StateMachineTask& task, MonotonicMs now);

/// Returns 1 while the pass goes on; 0 when it is over, or not due.
int Spotprice_Update(Spotprice& service);

/// Renews the current price, its point and the statistics.
void Spotprice_UpdateGIOS(Spotprice& service);

/// Requests the day of the hour where the pass stands. Returns 0; -1 for an invalid area, or when the request cannot be
/// started; -2 without a client.
[[nodiscard]] int SpotpriceServer_PollCurrent(Spotprice& service);

// Callbacks

/// Stores the answer, and frees the request at its end.
int SpotpriceServer_Callback(SpotpriceRequest& request, HTTPClient& client, HTTPClientEvent event,
                             HTTPClientResponse& response);

/// When a peer chooses another area, all prices are discarded and a new pass starts.
void Spotprice_G2IOAreaCallback(Spotprice& service, G2IO& point, G2IOEventFlags events);

/// A handler for a session, should the service get one.
int Spotprice_JSONMessageReceived(Spotprice& service, ComMessage& message, jansson_t* request, Json& data,
                                  MonotonicMs now);
