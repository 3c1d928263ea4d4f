#pragma once

// Reading the stored prices, which are in öre per kWh.

#include "Libs/DateTimeMS.h"

struct Spotprice;

inline constexpr uint64_t kSpotpriceHourMs = 3'600'000;

struct SpotpriceHour {
    float price = 0;
    DateTimeMS hour;
    bool hasPrice = false;
    bool selected = false; ///< For the caller's use.
};

struct SpotpriceSpanStats {
    float minimum = 0;
    DateTimeMS minimumHour;
    float maximum = 0;
    DateTimeMS maximumHour;
    float mid = 0; ///< Half way between the two.
    float average = 0;
};

enum class SpotpriceSortKey : bool { Price, Time };
enum class SpotpriceOrder { Ascending, Descending };

/// The start of the local hour that holds `time`. It tells apart the two hours that share a name in autumn.
DateTimeMS Spotprice_StartOfHour(EpochMs time);

/// The local midnight that starts the day of `time`, or a later day.
DateTimeMS Spotprice_StartOfDay(EpochMs time, int daysAhead = 0);

/// The price of the hour that holds `time`; `price` may be null. Returns 0; -1 without a price; -2 without a series.
[[nodiscard]] int SpotpriceServer_GetValue(const Spotprice& service, const DateTimeMS& time, float* price);

/// Fills `hours` with consecutive hours from that of `start`. Returns 0; -1, with `hours` untouched, without a series.
[[nodiscard]] int SpotpriceServer_Getvalues(const Spotprice& service, const DateTimeMS& start,
                                            std::span<SpotpriceHour> hours);

/// Equal prices keep their order. Sorted by price, the hours that have none come last.
void SpotpriceServer_Sortvalues(std::span<SpotpriceHour> hours, SpotpriceSortKey key, SpotpriceOrder order);

/// The statistics of the hours from `from`, by default the current one, to before `to`, by default none.
/// Returns 0; -1 when none of them has a price: the minimum is then 9999999, the maximum -9999999 and the average 0.
int SpotpriceServer_GetSpanStats(const Spotprice& service, const DateTimeMS* from, const DateTimeMS* to,
                                 SpotpriceSpanStats& out);
