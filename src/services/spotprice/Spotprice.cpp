/*
 * Runs one shared price service from a task that alternates between a pass over the hours of two
 * days and a refresh of the published figures. `Spotprice_Work` asks `Spotprice_Update` for one
 * step: a 1 keeps the pass going on the next turn, a 0 leads to a refresh and sleep until the next
 * full hour. `started`, `hour` and `passEnd` carry the pass from turn to turn, while the answers
 * to its requests fill `series` in between. A peer that writes the area point empties the series,
 * resets the pass and wakes the task. The global instance lives as long as its list of users is
 * not empty.
 */
#include "services/spotprice/Spotprice.h"

#include "Libs/Log.h"
#include "core/worker/StateMachineWorker.h"
#include "devices/g2io/G2IODevice.h"
#include "services/timeseries/ChronoDB.h"

namespace {

constexpr const char* kSeriesID = "7fbc3e1b-9d57-4d80-913b-83b6bc444069";
constexpr EpochMs kSeriesStart = 1'199'059'200'000; ///< 2007-12-31 00:00 UTC.
constexpr const char* kUnit = "öre/kWh";
constexpr uint32_t kPointLevel = 5;
constexpr uint64_t kStartDelayMs = 1000;
constexpr uint64_t kPassAfterFullHourMs = 10 * 60'000;
// Today and tomorrow. It also sets the end of the `ahead` span.
constexpr int kPassDays = 2;

Owned<Spotprice> g_Spotprice;

bool Publish(G2IO& point, const char* path, G2IO_Direction direction, ComValue_Type type, const char* unit = nullptr)
{
    // Without the G2IO device nothing can be published, and `Start` fails.
    if (!g_G2IODevice)
        return false;
    ComValue id;
    G2IODevice_CalculateGIO_ID(id, *g_G2IODevice, path);
    Json meta = jansson_object({{"path", path}});
    if (unit)
        Json_Set(meta, "unit", unit);
    return G2IO_Initialize(point, id, direction, type, kPointLevel, meta) == 0;
}

/// Returns as `Spotprice_Initialize`, and leaves it to clean up.
int Start(Spotprice& service)
{
    // The result is left aside on purpose: without a series the service still starts, and the
    // steps that need one check for null.
    Spotprice_CreateDatabase(service);
    if (!Publish(service.nowPoint, "Spotprice/Now", G2IO_Direction_Output, ComValue_Type::FLOAT, kUnit))
        return -1;
    if (!Publish(service.areaPoint, "Spotprice/Area", G2IO_Direction_Input, ComValue_Type::UI8))
        return -2;
    service.areaPoint.onChange = Bind<Spotprice_G2IOAreaCallback>(service);

    service.task = StateMachineWorker_CreateTask<Spotprice_Work>(service, "Spotprice");
    if (!service.task)
        return -3;
    StateMachineWorker_SuspendTask(*service.task, kStartDelayMs);
    return 0;
}

/// Returns as `ChronoDB_InitializePtr`.
int OpenSeries(Owned<ChronoDB>& series)
{
    // A file with a damaged header is gone after the first try.
    const int result = ChronoDB_InitializePtr("cdb", kSeriesID, series);
    // A second failure stands and is given to the caller.
    return result < 0 ? ChronoDB_InitializePtr("cdb", kSeriesID, series) : result;
}

void StartPass(Spotprice& service, EpochMs now)
{
    service.hour = service.dayStart = Spotprice_StartOfDay(now);
    // The end is exclusive: it is the first moment of the day after tomorrow.
    service.passEnd = Spotprice_StartOfDay(now, kPassDays);
    service.started = true;
}

void FinishPass(Spotprice& service, EpochMs now)
{
    printf("Spotprice: Finished\r\n");
    // A pass that ends at 14:03 makes the next one due at 14:10. One that ends at 14:25 finds
    // 14:10 gone by and takes 15:10.
    const EpochMs due = Spotprice_StartOfHour(now).epoch + kPassAfterFullHourMs;
    DateTimeMS_SetEpoch(service.nextPass, due < now ? due + kSpotpriceHourMs : due);
    Spotprice_UpdateGIOS(service);
    service.started = false;
}

void ReadCurrentPrice(Spotprice& service, const DateTimeMS& hour)
{
    EpochMs time = hour.epoch;
    ComValue price;
    // Only a price stored for this very hour counts. When there is none, `currentPrice` keeps its
    // last value.
    if (const int result = ChronoDB_GetValue(*service.series, time, price, ChronoDB::Mode::Exact); result != 0)
        printf("ChronoDB_GetValue(%i): %s\r\n", result, hour.local.text);
    else
        service.currentPrice = ComValue_ToFloat(price);
}

} // namespace

Spotprice::Spotprice() = default;

Spotprice::~Spotprice()
{
    Spotprice_Dispose(*this);
}

int Spotprice_InitializeGlobal(uint32_t parameter, SpotpriceUser& user)
{
    if (const int result = g_Spotprice ? 0 : Spotprice_InitializePtr(parameter, g_Spotprice); result != 0) {
        wrintf("Spotprice_InitializePtr: %i", result);
        return -1;
    }
    // A user that holds an instance is in the list already, so a repeated call does not add it
    // twice.
    if (!user.instance && LinkedList_AddLast(g_Spotprice->users, &user) != 0) {
        // Also drops an instance that was just made and has no other user, which would otherwise
        // stay without an owner to end it.
        Spotprice_DisposeGlobal(user);
        return -1;
    }
    user.instance = g_Spotprice.get();
    return 0;
}

void Spotprice_DisposeGlobal(SpotpriceUser& user)
{
    user.instance = nullptr;
    if (!g_Spotprice)
        return;
    LinkedList_Remove(g_Spotprice->users, &user);
    if (g_Spotprice->users.m_Count == 0)
        Spotprice_DisposePtr(g_Spotprice);
}

int Spotprice_GetGlobalInstance(const Owned<Spotprice>** out)
{
    if (!out)
        return -1;
    *out = &g_Spotprice;
    return 0;
}

int Spotprice_Initialize(Spotprice& service, uint32_t parameter)
{
    service.parameter = parameter;
    const int result = Start(service);
    // `Start` may stop at any step, so what it has set up so far is undone here in one place.
    if (result != 0)
        Spotprice_Dispose(service);
    return result;
}

int Spotprice_InitializePtr(uint32_t parameter, Owned<Spotprice>& out)
{
    return InitializePtr<Spotprice_Initialize>(out, parameter);
}

void Spotprice_Dispose(Spotprice& service)
{
    if (service.task)
        printf("Spotprice_Dispose: %p\r\n", static_cast<void*>(&service));
    // The order matters: the task stops before the state it works on goes, and the requests end
    // before the series into which their answers are written.
    service.task.Reset();
    service.ReleaseWatchers();
    LinkedList_Clear(service.users);
    LinkedList_Clear(service.requests);
    G2IO_Dispose(service.areaPoint);
    G2IO_Dispose(service.nowPoint);
    ChronoDB_DisposePtr(service.series);
}

void Spotprice_DisposePtr(Owned<Spotprice>& service)
{
    DisposePtr<Spotprice_Dispose>(service);
}

int Spotprice_CreateDatabase(Spotprice& service)
{
    // The old series has to be closed before the same file is opened again. It stays null if
    // anything below fails.
    ChronoDB_DisposePtr(service.series);
    Owned<ChronoDB> series;
    const int opened = OpenSeries(series);
    if (opened < 0) {
        wrintf("Failed to initiate CDB. Errorcode: %i", opened);
        return -1;
    }

    // The numbers are the other way round here: opening gives 1 for a new series, while this
    // function returns 0 for it.
    const bool isNew = opened == 1;
    if (isNew) {
        if (const int result = ChronoDB_Create(*series, kSeriesStart, kSpotpriceHourMs, ComValue_Type::FLOAT)) {
            wrintf("Failed to create CDB on disk. Errorcode: %i", result);
            return -2;
        }
        std::ignore = ChronoDB_SetUnit(*series, kUnit); // The prices are of use without it.
    }
    wrintf(isNew ? "CDB created on disk" : "CDB loaded from disk");
    ChronoDB_Print(*series);
    service.series = std::move(series);
    return isNew ? 0 : 1;
}

void Spotprice_Work(Spotprice& service, StateMachineTask& task, MonotonicMs /*now*/)
{
    // Taken first: should the hour turn during the refresh, the task wakes at once and does not miss it.
    const EpochMs now = SystemTimeMS();
    // The task is not suspended during a pass, so its next turn takes the next hour.
    if (Spotprice_Update(service) == 1)
        return;
    Spotprice_UpdateGIOS(service);

    DateTimeMS nextHour = Spotprice_StartOfHour(now);
    DateTimeMS_AddHours(nextHour);
    printf("Suspending task until %s\r\n", nextHour.local.text);
    StateMachineWorker_SuspendTaskUntil(task, nextHour.epoch);
}

int Spotprice_Update(Spotprice& service)
{
    // Without a series there is nowhere to store prices, so no pass starts and the task just
    // sleeps from hour to hour.
    if (!service.series)
        return 0;

    const EpochMs now = SystemTimeMS();
    if (service.started) {
        // The turn that starts a pass looks at 00:00 itself. Each later turn moves on first, so
        // the second one looks at 01:00.
        DateTimeMS_AddHours(service.hour);
    } else {
        printf("Spotprice: Not started\r\n");
        // A cleared `nextPass` lies in the past, which is how a change of area gets its pass at
        // once.
        if (now < service.nextPass.epoch)
            return 0;
        StartPass(service, now);
    }

    if (service.hour.epoch >= service.passEnd.epoch) {
        FinishPass(service, now);
        return 0;
    }
    if (SpotpriceServer_GetValue(service, service.hour, nullptr) != 0)
        wrintf("SpotpriceServer_PollCurrent: %i", SpotpriceServer_PollCurrent(service));
    return 1;
}

void Spotprice_UpdateGIOS(Spotprice& service)
{
    printf("Spotprice_UpdateGIOS\r\n");
    if (!service.series)
        return;

    DateTimeMS now;
    DateTimeMS_SetEpoch(now, SystemTimeMS());
    const DateTimeMS hour = Spotprice_StartOfHour(now.epoch);
    const DateTimeMS today = Spotprice_StartOfDay(now.epoch);
    const DateTimeMS tomorrow = Spotprice_StartOfDay(now.epoch, 1);
    const DateTimeMS afterTomorrow = Spotprice_StartOfDay(now.epoch, kPassDays);
    DateTimeMS firstOfMonth = now;
    DateTimeMS_Set(firstOfMonth, 1, 0, 0, 0, TimeZone::Local);

    // At 14:30 on the 10th, `today` runs from the 10th 00:00 to the 11th 00:00, `ahead` from the
    // 10th 14:00 to the 12th 00:00, and `month` from the 1st 00:00 to the 10th 14:30.
    ReadCurrentPrice(service, hour);
    SpotpriceServer_GetSpanStats(service, &today, &tomorrow, service.today);
    SpotpriceServer_GetSpanStats(service, &hour, &afterTomorrow, service.ahead);
    SpotpriceServer_GetSpanStats(service, &firstOfMonth, &now, service.month);
    G2IO_SetValue(service.nowPoint, ComValue::Float(service.currentPrice));
}

void Spotprice_G2IOAreaCallback(Spotprice& service, G2IO& /*point*/, G2IOEventFlags events)
{
    // Changes that do not come from a peer must not throw the stored prices away.
    if (!HasAny(events, G2IOEventFlags::WrittenByPeer))
        return;

    service.nextPass = {};
    service.started = false;
    // Deleted before the series is made anew, or the prices of the former area would be loaded
    // again.
    if (service.series)
        std::ignore = ChronoDB_Delete(*service.series); // It logs a failure.
    Spotprice_CreateDatabase(service);
    // The callback is bound before the task is created, so there may be none yet.
    if (service.task)
        StateMachineWorker_ResumeTask(*service.task);
}

int Spotprice_JSONMessageReceived(Spotprice& /*service*/, ComMessage& message, jansson_t* /*request*/, Json& data,
                                  MonotonicMs /*now*/)
{
    // Only "Discover" fills in data. Other messages are printed, and 0 is returned for them as
    // well.
    if (message.method.IsString("Discover"))
        data = jansson_object({{"version", 1}});
    else
        ComMessage_Print("Spotprice_JSONMessageReceived", message);
    return 0;
}
