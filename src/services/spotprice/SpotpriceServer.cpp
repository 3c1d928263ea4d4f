/*
 * Looks up hourly prices in a service's time series and hands them out singly, as a row of hours
 * or as statistics over a span. Each lookup ends in `PriceAt`, which asks for the exact slot, so
 * an hour without a value is told apart from one that costs 0. `SpotpriceServer_Getvalues` fills
 * an array that `SpotpriceServer_Sortvalues` can then reorder in place.
 */
#include "services/spotprice/SpotpriceServer.h"

#include "services/spotprice/Spotprice.h"
#include "services/timeseries/ChronoDB.h"

namespace {

constexpr float kBeyondAnyPrice = 9999999.0F;

// `time` is taken by value because a successful `ChronoDB_GetValue` moves it to the start of its
// slot; the caller's time must not follow.
std::optional<float> PriceAt(ChronoDB& series, EpochMs time)
{
    ComValue value;
    if (ChronoDB_GetValue(series, time, value, ChronoDB::Mode::Exact) != 0)
        return std::nullopt;
    return ComValue_ToFloat(value);
}

bool BelongsBehind(const SpotpriceHour& hour, const SpotpriceHour& next, SpotpriceSortKey key, SpotpriceOrder order)
{
    const auto outOfOrder = [order](auto first, auto second) {
        return (order == SpotpriceOrder::Ascending && first > second) ||
               (order == SpotpriceOrder::Descending && first < second);
    };
    if (key == SpotpriceSortKey::Time)
        return outOfOrder(hour.hour.epoch, next.hour.epoch);
    // A missing price decides before the order is looked at, since the 0 in `price` would
    // otherwise sort as a real one.
    return !hour.hasPrice || (next.hasPrice && outOfOrder(hour.price, next.price));
}

/// Takes the prices of a span into the extremes and the average. Returns whether there were any.
bool Gather(ChronoDB& series, EpochMs from, EpochMs to, SpotpriceSpanStats& stats)
{
    // A logic app may ask for any span at all: only what the series covers is walked.
    from = std::max(from, series.header.start);
    to = std::min(to, ChronoDB_GetEndTime(series));

    double sum = 0;
    uint32_t count = 0;
    for (EpochMs hour = from; hour < to; hour += kSpotpriceHourMs) {
        const std::optional<float> price = PriceAt(series, hour);
        if (!price)
            continue;
        sum += *price;
        ++count;
        // The two tests are independent because the first price has to replace both starting
        // extremes. Being strict, they keep the earliest of equal hours.
        if (*price < stats.minimum) {
            stats.minimum = *price;
            DateTimeMS_SetEpoch(stats.minimumHour, hour);
        }
        if (*price > stats.maximum) {
            stats.maximum = *price;
            DateTimeMS_SetEpoch(stats.maximumHour, hour);
        }
    }
    if (count > 0)
        stats.average = static_cast<float>(sum / count);
    return count > 0;
}

} // namespace

DateTimeMS Spotprice_StartOfHour(EpochMs time)
{
    const tm local = ms_time_to_fields(time, TimeZone::Local);
    // At 14:25:30.250 this is (25 * 60 + 30) * 1000 + 250 = 1,530,250 ms. Subtracting it from the
    // epoch time avoids a conversion back from local fields, which is ambiguous in autumn.
    const uint64_t spentMs = static_cast<uint64_t>(local.tm_min * 60 + local.tm_sec) * 1000 + time % 1000;
    DateTimeMS hour;
    DateTimeMS_SetEpoch(hour, time - std::min(time, spentMs));
    return hour;
}

DateTimeMS Spotprice_StartOfDay(EpochMs time, int daysAhead)
{
    DateTimeMS day;
    DateTimeMS_SetEpoch(day, time);
    // Counts calendar days, not spans of 24 hours, because a day on which the clocks change has 23
    // or 25. The sum can pass the end of the month, as in 31 + 1, and `DateTimeMS_Set` has to
    // carry it.
    DateTimeMS_Set(day, day.local.fields.tm_mday + daysAhead, 0, 0, 0, TimeZone::Local);
    return day;
}

int SpotpriceServer_GetValue(const Spotprice& service, const DateTimeMS& time, float* price)
{
    if (!service.series)
        return -2;
    const std::optional<float> stored = PriceAt(*service.series, time.epoch);
    if (stored && price)
        *price = *stored;
    return stored ? 0 : -1;
}

int SpotpriceServer_Getvalues(const Spotprice& service, const DateTimeMS& start, std::span<SpotpriceHour> hours)
{
    if (!service.series)
        return -1;
    for (DateTimeMS time = Spotprice_StartOfHour(start.epoch); SpotpriceHour & hour : hours) {
        // Resets the whole element, so a reused array keeps no old price or `selected` mark where
        // the lookup finds nothing.
        hour = {.hour = time};
        hour.hasPrice = SpotpriceServer_GetValue(service, time, &hour.price) == 0;
        DateTimeMS_AddHours(time);
    }
    return 0;
}

void SpotpriceServer_Sortvalues(std::span<SpotpriceHour> hours, SpotpriceSortKey key, SpotpriceOrder order)
{
    // A bubble sort: stable, without memory, and there are a day's hours to sort.
    for (size_t unsorted = hours.size(); unsorted > 1; --unsorted) {
        // Each pass carries the element that belongs last to the end of the unsorted part, which
        // is why that part shrinks by one.
        for (size_t index = 1; index < unsorted; ++index) {
            if (BelongsBehind(hours[index - 1], hours[index], key, order))
                std::swap(hours[index - 1], hours[index]);
        }
    }
}

int SpotpriceServer_GetSpanStats(const Spotprice& service, const DateTimeMS* from, const DateTimeMS* to,
                                 SpotpriceSpanStats& out)
{
    const EpochMs start = from ? from->epoch : Spotprice_StartOfHour(SystemTimeMS()).epoch;
    out = {.minimum = kBeyondAnyPrice, .maximum = -kBeyondAnyPrice};
    const bool found = service.series && Gather(*service.series, start, to ? to->epoch : start, out);
    // Prices from 40 to 100 give 60 * 0.5 + 40 = 70. Without any price the two opposite starting
    // values cancel out to 0.
    out.mid = (out.maximum - out.minimum) * 0.5F + out.minimum;
    return found ? 0 : -1;
}
