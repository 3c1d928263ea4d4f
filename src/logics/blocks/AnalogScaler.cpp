#include "logics/LogicsBlockType.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Point {
    double x = 0;
    double y = 0;
};

/// Follows a curve of straight lines, given as its points: "0>0;10>100;20>150". Beyond the ends the curve is flat.
struct Logics_AnalogScaler {
    Input<double> input;
    double output = 0;
    bool error = false;
    bool saturatedHigh = false;
    bool saturatedLow = false;
    std::vector<Point> points; ///< By rising x. None when the curve is invalid.

    static constexpr auto Ports()
    {
        using Self = Logics_AnalogScaler;
        return std::tuple{In("Input", &Self::input), Out("Output", &Self::output), Out("Error", &Self::error),
                          Out("SaturatedHigh", &Self::saturatedHigh), Out("SaturatedLow", &Self::saturatedLow)};
    }
};

/// The last point before an x and the first from it on. Each is null where there is none.
struct Neighbours {
    const Point* lower = nullptr;
    const Point* upper = nullptr;
};

void Logics_AnalogScaler_Clear(Logics_AnalogScaler& scaler)
{
    scaler.points.clear();
}

/// False when the curve has a point at that x already.
bool Logics_AnalogScaler_AddPoint(Logics_AnalogScaler& scaler, Point point)
{
    const auto next = std::ranges::lower_bound(scaler.points, point.x, {}, &Point::x);
    if (next != scaler.points.end() && next->x == point.x)
        return false;
    scaler.points.insert(next, point);
    return true;
}

/// False at the first faulty point. A spare ";" does no harm.
bool Logics_AnalogScaler_Parse(Logics_AnalogScaler& scaler, std::string_view curve)
{
    for (size_t start = 0; (start = curve.find_first_not_of(';', start)) != curve.npos;) {
        const std::string token(curve.substr(start, curve.find(';', start) - start));
        start += token.size();

        Point point;
        if (std::sscanf(token.c_str(), "%lf>%lf", &point.x, &point.y) != 2 || std::isnan(point.x) ||
            !Logics_AnalogScaler_AddPoint(scaler, point))
            return false;
    }
    return true;
}

Neighbours Logics_AnalogScaler_GetPoints(const Logics_AnalogScaler& scaler, double x)
{
    if (std::isnan(x))
        return {};
    const auto next = std::ranges::lower_bound(scaler.points, x, {}, &Point::x);
    return {next == scaler.points.begin() ? nullptr : &next[-1], next == scaler.points.end() ? nullptr : &*next};
}

int Logics_AnalogScaler_Initialize(Logics_AnalogScaler& scaler, LogicsBlock& block)
{
    std::string_view curve;
    LogicsBlock_Read(block, "Curve", curve);
    if (!Logics_AnalogScaler_Parse(scaler, curve))
        Logics_AnalogScaler_Clear(scaler);
    return 0;
}

void Logics_AnalogScaler_Work(Logics_AnalogScaler& scaler, double /*now*/, int /*pulse*/)
{
    if (!scaler.input.Connected())
        return;

    const double x = *scaler.input;
    const auto [lower, upper] = Logics_AnalogScaler_GetPoints(scaler, x);
    scaler.error = !lower && !upper;
    scaler.saturatedHigh = lower && !upper;
    scaler.saturatedLow = upper && !lower && x != upper->x;

    if (lower && upper)
        scaler.output = lower->y + (upper->y - lower->y) * (x - lower->x) / (upper->x - lower->x);
    else if (lower || upper)
        scaler.output = (lower ? lower : upper)->y;
}

} // namespace

extern const LogicsBlockType g_Logics_AnalogScaler =
    BlockType<Logics_AnalogScaler_Initialize, Logics_AnalogScaler_Work>;
