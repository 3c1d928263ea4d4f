#include "logics/LogicsBlockType.h"

#include <cmath>

namespace {

/// The dew point in degrees Celsius, from the temperature and the relative humidity in percent.
struct Logics_Dewpoint {
    Input<double> temperature;
    Input<double> humidity;
    double output = 0;

    static constexpr auto Ports()
    {
        using Self = Logics_Dewpoint;
        return std::tuple{In("Temperature", &Self::temperature), In("Humidity", &Self::humidity),
                          Out("Output", &Self::output)};
    }
};

double Magnus(double temperature, double humidity)
{
    constexpr double kSlope = 17.625;
    constexpr double kOffsetCelsius = 243.04f; // In single precision, as running sites have it.
    const double a = std::log(humidity / 100);
    const double b = kSlope * temperature / (temperature + kOffsetCelsius);
    return kOffsetCelsius * (a + b) / (kSlope - a - b);
}

void Logics_Dewpoint_Work(Logics_Dewpoint& dewpoint, double /*now*/, int /*pulse*/)
{
    if (dewpoint.temperature.Connected() && dewpoint.humidity.Connected())
        dewpoint.output = *dewpoint.humidity <= 0 ? 0 : Magnus(*dewpoint.temperature, *dewpoint.humidity);
}

} // namespace

extern const LogicsBlockType g_Logics_Dewpoint = BlockType<nullptr, Logics_Dewpoint_Work>;
