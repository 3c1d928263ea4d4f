// Blocks that act on the price of electricity. Times on their ports are seconds since 1970, and prices öre per kWh.

#include "Libs/Log.h"
#include "Libs/Saturate.h"
#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"
#include "services/spotprice/Spotprice.h"

namespace {

/// The service may come and go between any two pulses, so a block keeps no pointer into it.
using ServiceHolder = const Owned<Spotprice>*;

int Attach(ServiceHolder& holder, LogicsBlock& block)
{
    block.workDivisor = kOnPulsesOnly;
    const int result = Spotprice_GetGlobalInstance(&holder);
    if (result != 0)
        wrintf("Spotprice_GetGlobalInstance: %i", result);
    return result == 0 ? 0 : -1;
}

EpochMs ToEpochMs(double seconds)
{
    return Saturate<EpochMs>(seconds * 1000);
}

double ToSeconds(EpochMs time)
{
    return static_cast<double>(time) / 1000;
}

/// A price, with its hour where it has one.
struct Figure {
    float price = 0;
    std::optional<EpochMs> hour;
};

/// One figure of the service, or of a span of the block's own. Type 0 is the price of the current or the first hour.
/// The other types come in fours, each a minimum, a mid, an average and a maximum.
struct Logics_Spotprice {
    static constexpr uint32_t kFiguresPerSpan = 4;
    static constexpr uint32_t kLastType = 16;

    struct Query {
        uint32_t type = 0;
        EpochMs start = 0;
        EpochMs end = 0;

        bool operator==(const Query&) const = default;
    };

    Input<double> typeInput;
    Input<double> startTime;
    Input<double> endTime;
    uint32_t type = 0;

    double price = 0;
    double time = 0;
    double timeToPrice = 0;
    bool error = false;

    ServiceHolder service = nullptr;
    Query lastQuery;                  ///< Of its own span.
    std::optional<Figure> lastAnswer; ///< Kept while the query stays the same.

    static constexpr auto Ports()
    {
        using Self = Logics_Spotprice;
        return std::tuple{In("Type", &Self::typeInput),  In("StartTime", &Self::startTime),
                          In("EndTime", &Self::endTime), Out("Price", &Self::price),
                          Out("Time", &Self::time),      Out("TimeToPrice", &Self::timeToPrice),
                          Out("Error", &Self::error)};
    }
};

Figure FigureOf(const SpotpriceSpanStats& stats, uint32_t type)
{
    const Figure figures[] = {{stats.minimum, stats.minimumHour.epoch},
                              {stats.mid},
                              {stats.average},
                              {stats.maximum, stats.maximumHour.epoch}};
    return figures[(type - 1) % Logics_Spotprice::kFiguresPerSpan];
}

std::optional<Figure> ServiceFigure(const Spotprice& service, uint32_t type)
{
    if (type == 0)
        return Figure{service.currentPrice};
    if (type > Logics_Spotprice::kLastType)
        return std::nullopt;
    const SpotpriceSpanStats* spans[] = {&service.ahead, &service.today, &service.ahead, &service.month};
    return FigureOf(*spans[(type - 1) / Logics_Spotprice::kFiguresPerSpan], type);
}

std::optional<Figure> SpanFigure(const Spotprice& service, uint32_t type, const DateTimeMS& start,
                                 const DateTimeMS& end)
{
    SpotpriceSpanStats stats;
    if (type > Logics_Spotprice::kFiguresPerSpan || SpotpriceServer_GetSpanStats(service, &start, &end, stats) != 0)
        return std::nullopt;
    if (type != 0)
        return FigureOf(stats, type);
    Figure first;
    return SpotpriceServer_GetValue(service, start, &first.price) == 0 ? std::optional(first) : std::nullopt;
}

std::optional<Figure> ChooseFigure(Logics_Spotprice& spot)
{
    const Spotprice* service = spot.service->get();
    if (!service)
        return spot.lastAnswer = std::nullopt;

    if (spot.typeInput.Connected())
        spot.type = *spot.typeInput > Logics_Spotprice::kLastType ? 0 : Saturate<uint32_t>(*spot.typeInput);
    if (!spot.startTime.Connected() || !spot.endTime.Connected())
        return ServiceFigure(*service, spot.type);

    const DateTimeMS start = Spotprice_StartOfHour(ToEpochMs(*spot.startTime));
    const DateTimeMS end = Spotprice_StartOfHour(ToEpochMs(*spot.endTime));
    const Logics_Spotprice::Query query{spot.type, start.epoch, end.epoch};
    if (std::exchange(spot.lastQuery, query) != query || !spot.lastAnswer)
        spot.lastAnswer = SpanFigure(*service, spot.type, start, end);
    return spot.lastAnswer;
}

int Logics_Spotprice_Initialize(Logics_Spotprice& spot, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Type", spot.type);
    return Attach(spot.service, block);
}

void Logics_Spotprice_Work(Logics_Spotprice& spot, double /*now*/, int /*pulse*/)
{
    const std::optional<Figure> chosen = ChooseFigure(spot);
    const Figure figure = chosen.value_or(Figure{});
    spot.error = !chosen;
    spot.price = figure.price;
    spot.time = ToSeconds(figure.hour.value_or(0));
    spot.timeToPrice = figure.hour ? spot.time - ToSeconds(SystemTimeMS()) : 0;
}

/// The current price as a shift for setpoints: 100 in the cheapest hour of today and tomorrow, -100 in the dearest.
struct Logics_SpotpriceDisplacement {
    double lower = 0;  ///< The size of a negative value.
    double higher = 0; ///< The size of a positive value.
    double value = 0;
    bool error = false;

    ServiceHolder service = nullptr;

    static constexpr auto Ports()
    {
        using Self = Logics_SpotpriceDisplacement;
        return std::tuple{Out("Lower", &Self::lower), Out("Higher", &Self::higher), Out("Value", &Self::value),
                          Out("Error", &Self::error)};
    }
};

/// From 1 at the lowest price to -1 at the highest.
float Cheapness(const Spotprice& service)
{
    const float low = std::min(service.today.minimum, service.ahead.minimum);
    const float high = std::max(service.today.maximum, service.ahead.maximum);
    if (service.today.minimum == service.today.maximum || high <= low)
        return 0;
    return 1 - 2 * (service.currentPrice - low) / (high - low);
}

int Logics_SpotpriceDisplacement_Initialize(Logics_SpotpriceDisplacement& shift, LogicsBlock& block)
{
    return Attach(shift.service, block);
}

void Logics_SpotpriceDisplacement_Work(Logics_SpotpriceDisplacement& shift, double /*now*/, int /*pulse*/)
{
    const Spotprice* service = shift.service->get();
    shift.error = !service;
    shift.value = service ? Cheapness(*service) * 100.0 : 0;
    shift.lower = std::max(0.0, -shift.value);
    shift.higher = std::max(0.0, shift.value);
}

constexpr size_t kHoursPerDay = 24;
constexpr std::string_view kMapWithoutService = "????????????????????????";
constexpr std::string_view kMapWithoutSeries = "!!!!!!!!!!!!!!!!!!!!!!!!";

/// Consecutive hours from a local midnight, also on a day when the clock changes.
using SelectorDay = std::array<SpotpriceHour, kHoursPerDay>;

/// Is on during the cheapest hours of each day.
struct Logics_SpotpriceSelector {
    Operand<double> hours{5.0};
    Input<double> time;
    bool defaultState = false; ///< The output while no hour is known to be on or off, as without prices.

    bool output = false;
    double nextOn = 0;
    double nextOff = 0;
    double timeToNextOn = 0;
    double timeToNextOff = 0;
    wString mapToday;
    wString mapTomorrow;
    bool error = false;

    ServiceHolder service = nullptr;
    SelectorDay today;
    SelectorDay tomorrow;

    static constexpr auto Ports()
    {
        using Self = Logics_SpotpriceSelector;
        return std::tuple{In("Hours", &Self::hours),
                          In("Time", &Self::time),
                          Out("Output", &Self::output),
                          Out("NextOn", &Self::nextOn),
                          Out("NextOff", &Self::nextOff),
                          Out("TimeToNextOn", &Self::timeToNextOn),
                          Out("TimeToNextOff", &Self::timeToNextOff),
                          Out("MapToday", &Self::mapToday),
                          Out("MapTomorrow", &Self::mapTomorrow),
                          Out("Error", &Self::error)};
    }
};

void SelectCheapest(SelectorDay& day, size_t count)
{
    SpotpriceServer_Sortvalues(day, SpotpriceSortKey::Price, SpotpriceOrder::Ascending);
    for (size_t rank = 0; rank < day.size(); ++rank)
        day[rank].selected = rank < count && day[rank].hasPrice;
    SpotpriceServer_Sortvalues(day, SpotpriceSortKey::Time, SpotpriceOrder::Ascending);
}

/// The map has "1" for a selected hour, "0" for another and "?" for one without a price.
void PlanDay(const Spotprice& service, const DateTimeMS& midnight, size_t count, SelectorDay& day, wString& map)
{
    const bool known = day[0].hour.epoch == midnight.epoch && std::ranges::all_of(day, &SpotpriceHour::hasPrice);
    if (!known && SpotpriceServer_Getvalues(service, midnight, day) != 0) {
        day.fill({});
        SetText(map, kMapWithoutSeries);
        return;
    }

    SelectCheapest(day, count);
    std::array<char, kHoursPerDay> marks;
    for (size_t index = 0; index < kHoursPerDay; ++index)
        marks[index] = day[index].selected ? '1' : day[index].hasPrice ? '0' : '?';
    SetText(map, {marks.data(), marks.size()});
}

/// The start of the first hour that is not over, and is selected or not as wanted.
std::optional<EpochMs> FindNext(const Logics_SpotpriceSelector& selector, EpochMs now, bool selected)
{
    // The day on which summer time ends has a 25th hour, which is in neither plan and so is never selected.
    const EpochMs todayEnd = selector.today.back().hour.epoch + kSpotpriceHourMs;
    if (!selected && todayEnd <= now && now < selector.tomorrow.front().hour.epoch)
        return todayEnd;

    for (const SelectorDay* day : {&selector.today, &selector.tomorrow}) {
        for (const SpotpriceHour& hour : *day) {
            if (hour.selected == selected && now < hour.hour.epoch + kSpotpriceHourMs)
                return hour.hour.epoch;
        }
    }
    return std::nullopt;
}

/// The next "off" hour decides the output over the next "on" hour; with neither, `otherwise` does.
void Show(Logics_SpotpriceSelector& selector, std::optional<EpochMs> on, std::optional<EpochMs> off, EpochMs now,
          bool otherwise)
{
    const auto secondsUntil = [now](std::optional<EpochMs> start) { return start > now ? ToSeconds(*start - now) : 0; };
    selector.output = off ? now < *off : on ? *on <= now : otherwise;
    selector.nextOn = ToSeconds(on.value_or(0));
    selector.nextOff = ToSeconds(off.value_or(0));
    selector.timeToNextOn = secondsUntil(on);
    selector.timeToNextOff = secondsUntil(off);
}

int Logics_SpotpriceSelector_Initialize(Logics_SpotpriceSelector& selector, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Hours", selector.hours);
    LogicsBlock_Read(block, "DefaultState", selector.defaultState);
    return Attach(selector.service, block);
}

void Logics_SpotpriceSelector_Work(Logics_SpotpriceSelector& selector, double /*now*/, int /*pulse*/)
{
    const Spotprice* service = selector.service->get();
    selector.error = !service;
    if (!service) {
        SetText(selector.mapToday, kMapWithoutService);
        SetText(selector.mapTomorrow, kMapWithoutService);
        return Show(selector, {}, {}, 0, false);
    }

    const size_t count = Saturate<size_t>(Limit(selector.hours.Latch(), 0, kHoursPerDay));
    const EpochMs now = selector.time.Connected() ? ToEpochMs(*selector.time) : SystemTimeMS();
    PlanDay(*service, Spotprice_StartOfDay(now), count, selector.today, selector.mapToday);
    PlanDay(*service, Spotprice_StartOfDay(now, 1), count, selector.tomorrow, selector.mapTomorrow);
    Show(selector, FindNext(selector, now, true), FindNext(selector, now, false), now, selector.defaultState);
}

} // namespace

extern const LogicsBlockType g_Logics_Spotprice = BlockType<Logics_Spotprice_Initialize, Logics_Spotprice_Work>;
extern const LogicsBlockType g_Logics_SpotpriceDisplacement =
    BlockType<Logics_SpotpriceDisplacement_Initialize, Logics_SpotpriceDisplacement_Work>;
extern const LogicsBlockType g_Logics_SpotpriceSelector =
    BlockType<Logics_SpotpriceSelector_Initialize, Logics_SpotpriceSelector_Work>;
