/*
 * Polls a booking service over HTTP and turns the last booking heard of into block outputs:
 * whether the room is booked, the time left, a title and a setpoint. Each Work first shows the
 * booking that the block holds and then lets RequestWhenDue post a request if it is time. The
 * answer comes through the status callback, which stores the booking but writes no output, so a
 * later Work shows it. A failed request or an error answer leaves the stored booking alone, and
 * its countdown goes on from the system clock.
 */
#include "Libs/Format.h"
#include "Libs/JSON/LegacyJsonGetters.h"
#include "Libs/Log.h"
#include "Libs/Saturate.h"
#include "Libs/TimeText.h"
#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"
#include "network/wHTTPClient.h"

namespace {

// Marks a missing start or end. ShowNoBooking also puts it on the time outputs, so they read
// 4294967295 when nothing is booked.
constexpr uint32_t kNoBooking = UINT32_MAX;
constexpr const char* kNoBookingTitle = "Ingen bokning";
constexpr uint32_t kFirstRequestDelayS = 2;
constexpr uint32_t kRetryS = 10;
constexpr uint32_t kTimeoutS = 20;
constexpr uint32_t kBodyCapacity = 512;

/// The "success" of an answer. Any other value is an error.
enum Outcome : int32_t { kBookingFollows = 0, kNothingBooked = 1 };

/// The heat codes that name an input. One above 0 is the setpoint itself, and any other means "SetpHigh".
enum HeatCode : int32_t { kHeatLow = -1, kHeatClean = -3, kHeatSetpoint1 = -4, kHeatSetpoint5 = -8 };

/// Follows the next booking of a room in an outside booking service, which speaks plain HTTP.
struct Logics_TesraBokning {
    Input<double> setpHigh;
    Input<double> setpLow;
    Input<double> setpClean;
    std::array<Input<double>, 5> setpoints;
    Input<double> setpMax;

    bool hasBooking = false;
    bool active = false;
    double timeToStart = 0;
    double timeToEnd = 0;
    wString nextTitle;
    double nextSetpoint = 0;
    wString infoText;

    // These views do not own their text, so the settings they point into must outlive their use
    // here.
    std::string_view address;
    double port = 80;
    std::string_view url;
    double updateIntervalS = 300;
    std::string_view scheduleID;

    // The booking, as last heard of. Its times are seconds since 1970.
    wString title;
    uint32_t start = kNoBooking;
    uint32_t end = kNoBooking;
    int32_t heat = 0;
    uint32_t setpointChosenFor = kNoBooking; ///< The start of the booking that `nextSetpoint` belongs to.

    uint64_t nextRequestS = 0; ///< On the steady clock.
    bool inFlight = false;
    Owned<wHTTPClient> client;

    static constexpr auto Ports()
    {
        using Self = Logics_TesraBokning;
        return std::tuple{In("SetpHigh", &Self::setpHigh),
                          In("SetpLow", &Self::setpLow),
                          In("SetpClean", &Self::setpClean),
                          In("Setpoint%i", &Self::setpoints),
                          In("SetpMax", &Self::setpMax),
                          Out("HasBooking", &Self::hasBooking),
                          Out("Active", &Self::active),
                          Out("TimeToStart", &Self::timeToStart),
                          Out("TimeToEnd", &Self::timeToEnd),
                          Out("NextTitle", &Self::nextTitle),
                          Out("NextSetpoint", &Self::nextSetpoint),
                          Out("InfoText", &Self::infoText)};
    }
};

// The outputs

/// Needs "SetpHigh", which stands in for every input that is not connected.
double SetpointOf(const Logics_TesraBokning& room)
{
    const double high = *room.setpHigh;
    // A booked temperature is capped by "SetpMax": 24 with a maximum of 22 gives 22. Unconnected,
    // the maximum falls back to the wanted value itself, so nothing is capped.
    if (room.heat > 0) {
        const double wanted = static_cast<float>(room.heat);
        return std::min(wanted, room.setpMax.Or(wanted));
    }
    if (room.heat == kHeatLow)
        return room.setpLow.Or(high);
    if (room.heat == kHeatClean)
        return room.setpClean.Or(high);
    // The codes run downwards while the index runs upwards: -4 gives index 0, -6 gives 2 and -8
    // gives 4. The range check keeps the index inside the five setpoints.
    if (room.heat <= kHeatSetpoint1 && room.heat >= kHeatSetpoint5)
        return room.setpoints[static_cast<size_t>(kHeatSetpoint1 - room.heat)].Or(high);
    return high;
}

void ShowNoBooking(Logics_TesraBokning& room)
{
    room.hasBooking = room.active = false;
    room.timeToStart = room.timeToEnd = kNoBooking;
    SetText(room.nextTitle, kNoBookingTitle);
}

void ShowBookingOver(Logics_TesraBokning& room)
{
    ShowNoBooking(room);
    room.nextSetpoint = room.setpHigh.Or(room.nextSetpoint);
    // With the mark cleared, a booking that is first seen running gets a setpoint chosen anew,
    // even if it has the same start as this one.
    room.setpointChosenFor = kNoBooking;
    SetText(room.infoText, "");
}

void ShowBooking(Logics_TesraBokning& room, int64_t now)
{
    room.hasBooking = true;
    // In the very second of the start the booking is not active yet, and the time to the start is
    // 0. With a start of 1000 and an end of 1600, a clock of 1060 gives active, 0 to the start and
    // 540 to the end.
    room.active = room.start < now;
    room.timeToStart = room.active ? 0 : static_cast<double>(room.start - now);
    room.timeToEnd = static_cast<double>(room.end - now);
    SetText(room.nextTitle, room.title.View());

    const uint32_t left = Saturate<uint32_t>(room.active ? room.timeToEnd : room.timeToStart);
    if (SetText(room.infoText, room.active ? "Avslutas om " : "Bokad om: "))
        std::ignore = time_PrintFromSeconds(room.infoText, left); // Tried again on the next pulse.

    // The setpoint is fixed once the booking runs. One that is first seen running, as after a restart, still needs one.
    if (room.setpHigh.Connected() && (!room.active || room.setpointChosenFor != room.start)) {
        // While the booking waits, this runs on each pulse, so the setpoint follows its inputs.
        // Once it is active, the stored start matches and the value is held, until the service
        // sends another start.
        room.nextSetpoint = SetpointOf(room);
        room.setpointChosenFor = room.start;
    }
}

// The booking service

void TakeBooking(Logics_TesraBokning& room, const json_value* answer)
{
    if (const char* title = nullptr; json_extend_getStringValueByName(answer, "title", title) == kJsonFound)
        SetText(room.title, title);

    uint32_t start = 0;
    uint32_t end = 0;
    if (json_extend_getUIntValueByName(answer, "start", start) == kJsonFound &&
        json_extend_getUIntValueByName(answer, "end", end) == kJsonFound) {
        // The two times are stored together or not at all, so a new start is never paired with an
        // old end.
        room.start = start;
        room.end = end;
        if (room.title.length == 0)
            SetText(room.title, "Extern bokning");
    } else {
        wrintf("Logics_TesraBokning: Server responded with no \"start\"-node or no \"end\"-node!\r\n");
    }

    // Cleared first, so that an answer without a heat does not keep that of the booking before. 0
    // names no input and so means "SetpHigh".
    room.heat = 0;
    json_extend_getIntValueByName(answer, "heat", room.heat);
}

void TakeAnswer(Logics_TesraBokning& room, const wString& text)
{
    wrintf("%s\r\n", text.CString());
    LegacyJsonError error{};
    const LegacyJson answer = json_parse_ex({}, text.View(), &error);
    if (!answer)
        return wrintf("JSON error: %s\r\n", error.data());

    int32_t outcome = 0;
    if (json_extend_getIntValueByName(answer.get(), "success", outcome) != kJsonFound)
        return;
    if (outcome == kBookingFollows) {
        TakeBooking(room, answer.get());
    } else if (outcome == kNothingBooked) {
        room.start = room.end = kNoBooking;
        SetText(room.title, kNoBookingTitle);
    } else {
        wrintf("Logics_TesraBokning: Failed to fetch data. Server responded with error: %i\r\n", outcome);
    }
}

// A status other than done or timeout leaves the request in flight. The client is still in use
// here, so it is left for RequestWhenDue to dispose of on a later pulse.
int Logics_TesraBokning_PostStatus(Logics_TesraBokning& room, wHTTPClient& client, wHTTPClientStatus status)
{
    if (status == wHTTPClient_STATUS_DONE) {
        room.inFlight = false;
        TakeAnswer(room, client.response);
    } else if (status == wHTTPClient_STATUS_TIMEOUT) {
        room.inFlight = false;
        wrintf("Logics_TesraBokning_PostStatus: wHTTPClient_STATUS_TIMEOUT\r\n");
    }
    return 0;
}

/// Returns whether the request is on its way.
bool Post(Logics_TesraBokning& room)
{
    wString body;
    if (wString_Initialize(body, kBodyCapacity) != 0 ||
        wString_sprintf(body, R"({"method":"getNext","uuid":"%s"})", EscapeJSON(room.scheduleID).c_str()) != 0) {
        wrintf("Warning! Out of memory. Could not allocate data for POST-string for Logics_TesraBokning_Work!\r\n");
        return false;
    }
    // If the POST after this fails, the client stays behind. RequestWhenDue disposes of it on the
    // next pulse, because `inFlight` is still false.
    if (wHTTPClient_Initialize(room.address, Saturate<uint16_t>(room.port), room.client) != 0)
        return false;

    printf("Logics_TesraBokning_Post: \"%s\"\r\n", body.CString());
    const wHTTPClientCallback onStatus = Bind<Logics_TesraBokning_PostStatus>(room);
    return wHTTPClient_POST(*room.client, room.url, body.View(), onStatus, kTimeoutS) == 0;
}

void RequestWhenDue(Logics_TesraBokning& room)
{
    if (room.client && !room.inFlight)
        wHTTPClient_Dispose(room.client);

    const uint64_t nowS = SystemMonotonic();
    if (nowS < room.nextRequestS)
        return;
    // The short retry is set first and holds for a failed post and for a request still in flight.
    // A post under way gets the full interval, as does a missing UUID, which would only repeat its
    // warning. From second 1000, a failure is due again at 1010 and a success, with the default
    // interval, at 1300.
    room.nextRequestS = nowS + kRetryS;
    if (room.inFlight)
        return;

    if (room.scheduleID.empty())
        wrintf("Warning! No Schedule-UUID set for Logics_TesraBokning!\r\n");
    else
        room.inFlight = Post(room);
    if (room.inFlight || room.scheduleID.empty())
        room.nextRequestS = nowS + Saturate<uint32_t>(room.updateIntervalS);
}

int Logics_TesraBokning_Initialize(Logics_TesraBokning& room, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Address", room.address);
    LogicsBlock_Read(block, "Port", room.port);
    LogicsBlock_Read(block, "URL", room.url);
    LogicsBlock_Read(block, "UpdateInterval", room.updateIntervalS);
    LogicsBlock_Read(block, "UUID", room.scheduleID);
    room.nextRequestS = SystemMonotonic() + kFirstRequestDelayS;
    block.workDivisor = kOnPulsesOnly;
    return 0;
}

void Logics_TesraBokning_Work(Logics_TesraBokning& room, double /*now*/, int /*pulse*/)
{
    // The wall clock, because the booking times are seconds since 1970. The requests are timed by
    // the steady clock instead, so setting the time does not shift them.
    const int64_t now = SystemTime();
    if (room.start == kNoBooking || room.end == kNoBooking)
        ShowNoBooking(room);
    else if (room.start < now && room.end < now)
        ShowBookingOver(room);
    else
        ShowBooking(room, now);
    RequestWhenDue(room);
}

void Logics_TesraBokning_Dispose(Logics_TesraBokning& room)
{
    wHTTPClient_Dispose(room.client);
}

} // namespace

extern const LogicsBlockType g_Logics_TesraBokning =
    BlockType<Logics_TesraBokning_Initialize, Logics_TesraBokning_Work, Logics_TesraBokning_Dispose>;
