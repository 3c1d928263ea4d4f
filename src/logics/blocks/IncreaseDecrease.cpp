#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"

namespace {

constexpr double kDefaultStrokeS = 120;
constexpr double kDefaultDeadZone = 0.2;

/// Drives a three-point actuator to the position at "Input". Nothing reports back, so the block first runs the
/// actuator shut for a whole stroke, and from then on reckons the position from the time that it has driven.
struct Logics_IncreaseDecrease {
    enum class State { New, Closing, Ready };

    Input<double> input;
    Input<bool> disable;
    double position = 0;
    bool increase = false;
    bool decrease = false;
    double startup = 0; ///< Seconds left of the first run.
    double strokeTime = kDefaultStrokeS;
    double max = 100;
    double min = 0;
    double edges = 0.2; ///< A target this near an end keeps the actuator pressed against it.
    double deadZone = kDefaultDeadZone;
    State state = State::New;
    bool moving = false;
    double closedAt = 0;
    double lastStep = 0; ///< 0 before the first.

    static constexpr auto Ports()
    {
        using Self = Logics_IncreaseDecrease;
        return std::tuple{In("Input", &Self::input),        In("Disable", &Self::disable),
                          Out("Position", &Self::position), Out("Increase", &Self::increase),
                          Out("Decrease", &Self::decrease), Out("Startup", &Self::startup)};
    }
};

enum class Drive { None, Increase, Decrease };

/// The one place that sets the two outputs, so they are never on together.
void SetDrive(Logics_IncreaseDecrease& actuator, Drive drive)
{
    actuator.increase = drive == Drive::Increase;
    actuator.decrease = drive == Drive::Decrease;
}

void RunShut(Logics_IncreaseDecrease& actuator, double now)
{
    using enum Logics_IncreaseDecrease::State;
    if (actuator.state == New) {
        actuator.state = Closing;
        actuator.closedAt = now + actuator.strokeTime;
        actuator.startup = actuator.strokeTime;
    } else if (now < actuator.closedAt) {
        SetDrive(actuator, Drive::Decrease);
        actuator.startup = actuator.closedAt - now;
    } else {
        actuator.state = Ready;
        actuator.startup = 0;
    }
}

void Approach(Logics_IncreaseDecrease& actuator, double target, double elapsed)
{
    if (actuator.moving || std::abs(actuator.position - target) > actuator.deadZone) {
        SetDrive(actuator, actuator.position < target ? Drive::Increase : Drive::Decrease);
        const double step = (actuator.max - actuator.min) / actuator.strokeTime * elapsed;
        actuator.position = MoveTowards(actuator.position, target, step);
        actuator.moving = actuator.position != target;
    }
    if (target < actuator.min + actuator.edges)
        SetDrive(actuator, Drive::Decrease);
    else if (target > actuator.max - actuator.edges)
        SetDrive(actuator, Drive::Increase);
}

int Logics_IncreaseDecrease_Initialize(Logics_IncreaseDecrease& actuator, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Time", actuator.strokeTime);
    LogicsBlock_Read(block, "Max", actuator.max);
    LogicsBlock_Read(block, "Min", actuator.min);
    LogicsBlock_Read(block, "Edges", actuator.edges);
    LogicsBlock_Read(block, "DeadZone", actuator.deadZone);
    if (actuator.strokeTime == 0)
        actuator.strokeTime = kDefaultStrokeS;
    if (actuator.deadZone < 0)
        actuator.deadZone = kDefaultDeadZone;
    return 0;
}

void Logics_IncreaseDecrease_Work(Logics_IncreaseDecrease& actuator, double now, int /*pulse*/)
{
    using enum Logics_IncreaseDecrease::State;
    SetDrive(actuator, Drive::None);
    if (actuator.disable.Or(false)) {
        actuator.lastStep = now;
        return;
    }
    if (actuator.state != Ready)
        RunShut(actuator, now);
    if (actuator.state != Ready || !actuator.input.Connected())
        return;

    // A target that is not a number could never be reached, so the actuator rests.
    if (actuator.lastStep != 0 && !std::isnan(*actuator.input))
        Approach(actuator, Limit(*actuator.input, actuator.min, actuator.max), now - actuator.lastStep);
    actuator.lastStep = now;
}

} // namespace

extern const LogicsBlockType g_Logics_IncreaseDecrease =
    BlockType<Logics_IncreaseDecrease_Initialize, Logics_IncreaseDecrease_Work>;
