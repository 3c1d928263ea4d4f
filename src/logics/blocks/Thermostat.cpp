/*
 * Switches one output on and off from a temperature, with a band around the setpoint in which the
 * output keeps its state. The "Cooling" setting swaps the ends of the band: heating goes on at the
 * cold end and cooling at the warm one.
 */
#include "logics/LogicsBlockType.h"

#include <cmath>

namespace {

/// A two-point controller. It switches at one hysteresis below the setpoint and at one above it.
struct Logics_Thermostat {
    Input<double> temperature;
    Operand<double> setPoint{20.0};
    Operand<double> hysteresis{2.0};
    bool active = false;
    bool error = false;
    bool cooling = false;

    static constexpr auto Ports()
    {
        using Self = Logics_Thermostat;
        return std::tuple{In("Temperature", &Self::temperature), In("SetPoint", &Self::setPoint),
                          In("Hysteresis", &Self::hysteresis), Out("Active", &Self::active),
                          Out("Error", &Self::error)};
    }
};

int Logics_Thermostat_Initialize(Logics_Thermostat& thermostat, LogicsBlock& block)
{
    LogicsBlock_Read(block, "SetPoint", thermostat.setPoint);
    LogicsBlock_Read(block, "Hysteresis", thermostat.hysteresis);
    LogicsBlock_Read(block, "Cooling", thermostat.cooling);
    return 0;
}

void Logics_Thermostat_Work(Logics_Thermostat& thermostat, double /*now*/, int /*pulse*/)
{
    if (!thermostat.temperature.Connected())
        return;
    const double temperature = *thermostat.temperature;
    // NaN fails both comparisons below, so without this check the output could stay on. After an
    // error it stays off until the temperature reaches the end that switches it on.
    thermostat.error = std::isnan(temperature);
    if (thermostat.error) {
        thermostat.active = false;
        return;
    }

    const double setPoint = thermostat.setPoint.Latch();
    const double hysteresis = thermostat.hysteresis.Latch();
    const bool cold = temperature <= setPoint - hysteresis;
    const bool warm = temperature >= setPoint + hysteresis;
    // With a setpoint of 20 and a hysteresis of 2, heating goes on at 18 and off at 22, and at 21
    // nothing changes. With a hysteresis of 0, both ends hold at the setpoint itself, and on wins.
    if (thermostat.cooling ? warm : cold)
        thermostat.active = true;
    else if (cold || warm)
        thermostat.active = false;
}

} // namespace

extern const LogicsBlockType g_Logics_Thermostat = BlockType<Logics_Thermostat_Initialize, Logics_Thermostat_Work>;
