// Fetching a day's prices from the web service.

#include "Libs/CalendarText.h"
#include "Libs/Format.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/JSON/JsonText.h"
#include "network/HTTPClient.h"
#include "network/OutsideServices.h"
#include "services/spotprice/Spotprice.h"
#include "services/timeseries/ChronoDB.h"

namespace {

constexpr int kFirstArea = 1;
constexpr int kLastArea = 4;
constexpr uint64_t kTimeoutMs = 10'000;
constexpr int kStatusOk = 200;
constexpr int kStatusNotFound = 404;
constexpr double kOrePerKrona = 100;

int ChosenArea(const Spotprice& service)
{
    const ComValue& area = service.areaPoint.value;
    // A value of another type counts as area 0, which lies below the first area and is refused by
    // `SpotpriceServer_PollCurrent`.
    return area.type == ComValue_Type::UI8 ? area.Get<uint8_t>() : 0;
}

std::string DayUrl(const DateTimeMS& hour, int area)
{
    const tm& day = hour.utc.fields;
    return "https://" + g_OutsideServices.spotPrice +
           Format("/api/v1/prices/%i/%02d-%02d_SE%i.json", day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, area);
}

/// The seconds of an offset such as "+02:00".
std::optional<int> ParseOffset(const char* text)
{
    tm offset{};
    // Text without a sign, such as "Z" or nothing at all, is no offset. The caller then falls back
    // on the local zone.
    if ((*text != '+' && *text != '-') || !my_strptime(text + 1, "%H:%M", offset))
        return std::nullopt;
    const int seconds = offset.tm_hour * kSecondsPerHour + offset.tm_min * 60;
    // The sign covers the minutes too: "-02:30" is 7200 + 1800 seconds, and so -9000.
    return *text == '-' ? -seconds : seconds;
}

/// Reads a local time. The offset behind it counts only when the local zone has it at that time, which is what tells
/// apart the two hours that share a name in autumn.
std::optional<EpochMs> ParseLocalTime(const char* text)
{
    tm fields{};
    const char* rest = my_strptime(text, "%Y-%m-%dT%H:%M:%S", fields);
    if (!rest)
        return std::nullopt;

    if (const std::optional<int> offset = ParseOffset(rest)) {
        // `timegm` may change the fields it is given, and the fallback below still needs them as
        // they were read.
        tm asUtc = fields;
        // Where the local zone goes from +02:00 to +01:00, "02:30:00+02:00" becomes 00:30 UTC and
        // "02:30:00+01:00" becomes 01:30 UTC, so the two hours stay apart.
        const int64_t seconds = timegm(&asUtc) - *offset;
        const EpochMs time = static_cast<EpochMs>(seconds) * 1000;
        if (seconds > 0 && ms_time_to_fields(time, TimeZone::Local).tm_gmtoff == *offset)
            return time;
    }
    // Leaves it to the library to decide whether summer time applies. The offset in the text is
    // ignored on this way.
    fields.tm_isdst = -1;
    const int64_t seconds = std::mktime(&fields);
    // `mktime` reports a failure as -1, which this check turns into no time.
    return seconds > 0 ? std::optional(static_cast<EpochMs>(seconds) * 1000) : std::nullopt;
}

void StorePrice(ChronoDB& series, const jansson_t* element)
{
    // The answer is in kronor and the series in öre: 1.25 is stored as 125. An element without a
    // price is passed over.
    double kronor = 0;
    if (jansson_extend_getDblValueByName(element, "SEK_per_kWh", kronor) != kJsonFound)
        return;

    const char* start = jansson_readString(element, "time_start");
    std::optional<EpochMs> time = ParseLocalTime(start);
    if (!time) {
        printf("Failed to parse time \"%s\"\r\n", start);
        return;
    }
    // A failure is logged, and the next pass asks again.
    std::ignore = ChronoDB_SetValue(series, &*time, ComValue::Float(static_cast<float>(kronor * kOrePerKrona)), true);
}

void HandleResponse(Spotprice& service, const HTTPClientResponse& response)
{
    // The caller has made sure that the series exists, as it is used here without a check.
    if (response.code == kStatusOk) {
        for (const jansson_t* element : JsonElements(jansson_parse(AsText(response.body.Data()))))
            StorePrice(*service.series, element);
    } else if (response.code == kStatusNotFound) {
        printf("No remote data for %s\r\n", service.hour.local.date);
        DateTimeMS_AddDays(service.hour, 1);
    } else {
        // Nothing is stored, so the hours stay without a price and a later step can ask for them
        // again.
        printf("HTTPClient response-code: %i\r\n", response.code);
    }
}

} // namespace

SpotpriceRequest::SpotpriceRequest() = default;
SpotpriceRequest::~SpotpriceRequest() = default;

int SpotpriceServer_PollCurrent(Spotprice& service)
{
    const int area = ChosenArea(service);
    if (area < kFirstArea || area > kLastArea) {
        printf("Spotprice: Invalid area (%i)\r\n", area);
        return -1;
    }

    Owned<SpotpriceRequest> request = MakeOwned<SpotpriceRequest>();
    // A request that could not be allocated counts as a failed client, so both cases end in -2 and
    // the null request is not used.
    if (const int result = request ? HTTPClient_Initialize(request->client) : -1; result != 0) {
        printf("HTTPClient_Initialize: %i\r\n", result);
        return -2;
    }
    request->service = &service;
    request->area = area;

    const std::string url = DayUrl(service.hour, area);
    printf("%s\r\n", url.c_str());
    // The callback is bound to the request object itself. Moving its owner into the list below
    // does not change its address.
    const int result =
        HTTPClient_GET(*request->client, url.c_str(), Bind<SpotpriceServer_Callback>(*request), kTimeoutMs);
    // The request is not in the list yet, so returning frees it together with its client.
    if (result != 0) {
        printf("HTTPClient_GET(%s): %i\r\n", url.c_str(), result);
        return -1;
    }
    // From here on the list owns the request, until the callback removes it.
    return LinkedList_AddLast(service.requests, std::move(request));
}

int SpotpriceServer_Callback(SpotpriceRequest& request, HTTPClient& /*client*/, HTTPClientEvent event,
                             HTTPClientResponse& response)
{
    // Progress is the one event that leaves the request open. After any other, it is removed.
    if (event == HTTPClientEvent::Progress)
        return 0;

    // Taken before the request is removed, because the service is still needed after that.
    Spotprice& service = *request.service;
    // The area may have changed while the request was under way. Such an answer is dropped, or the
    // new series would mix the prices of two areas. The series can also be null by now, if it
    // could not be made again.
    if (event != HTTPClientEvent::Timeout && service.series && request.area == ChosenArea(service))
        HandleResponse(service, response);
    // This frees the request and the client it owns, so neither may be used below.
    LinkedList_Remove(service.requests, &request);

    // Answers that come after their pass would otherwise not show until the next full hour.
    if (!service.started && service.requests.m_Count == 0)
        Spotprice_UpdateGIOS(service);
    return 0;
}
