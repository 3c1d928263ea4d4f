/*
 * Works out a dimmer's level on each pass, from a push button, held fade inputs, set commands and
 * an analog input. A pass first puts the limits in order, then lets the commands change the level
 * in a fixed sequence, and last clamps the result and derives the status flags from it. The level
 * is kept between passes, so fades and toggles build on what the previous pass published. Timing
 * compares stored end times with the `now` of a pass, so it is only as fine as the interval
 * between passes.
 */
#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"

namespace {

enum class Direction : uint32_t { Up, Down };

/// Turns buttons and commands into a level, which is either "OffValue" or between "MinValue" and "MaxValue".
///
/// A short "Push" toggles, once half of "Delay" has passed without another. One held for "Delay" fades, and turns round
/// after resting as long at a limit. A second push soon after a short one reverses the fade.
struct Logics_Dimmer {
    Input<bool> push, toggle, up, down;
    Input<bool> setMax, setMin, setLast, setOff;
    Input<bool> setInput, holdInput, tempInput;
    Input<double> input;
    Operand<double> maxValue{100.0};
    Operand<double> minValue{10.0};
    Operand<double> speed{5.0}; ///< Seconds from the lowest level to the highest.

    // Both the output and the starting point of the next pass.
    double level = 0;
    bool active = false;
    bool atMax = false;
    bool atMin = false;
    double countdown = 0;

    double off = 0;
    double delay = 1;
    double min = 0, max = 0; ///< For this pass, put in order above `off`.
    double last = 0;         ///< The level to come back to.
    Direction direction = Direction::Down;

    // Each is 0 while it does not apply.
    double pressEnd = 0;  ///< The push becomes a long one.
    double windowEnd = 0; ///< A short push becomes a toggle.
    double dwellEnd = 0;  ///< The rest at a limit is over.
    // Push, "Up" and "Down" share this clock, so elapsed time is used once: with "Up" and "Down"
    // both held, "Up" moves the level and the step of "Down" is 0.
    double lastFade = 0;

    Edge toggleEdge, upEdge, downEdge, setInputEdge, tempInputEdge;

    static constexpr auto Ports()
    {
        using Self = Logics_Dimmer;
        return std::tuple{
            In("Push", &Self::push),           In("Toogle", &Self::toggle),       In("Up", &Self::up),
            In("Down", &Self::down),           In("SetMax", &Self::setMax),       In("SetMin", &Self::setMin),
            In("SetLast", &Self::setLast),     In("SetOff", &Self::setOff),       In("SetInput", &Self::setInput),
            In("HoldInput", &Self::holdInput), In("TempInput", &Self::tempInput), In("Input", &Self::input),
            In("MaxValue", &Self::maxValue),   In("MinValue", &Self::minValue),   In("Speed", &Self::speed),
            Out("Output", &Self::level),       Out("Active", &Self::active),      Out("AtMax", &Self::atMax),
            Out("AtMin", &Self::atMin),        Out("Delay", &Self::countdown)};
    }
};

/// The first step of a fade only starts its clock.
void Logics_Dimmer_Fade(Logics_Dimmer& dimmer, Direction direction, double now)
{
    if (dimmer.lastFade > 0) {
        // With limits of 10 and 100 and a speed of 5 the level moves 18 a second, so a pass 0.1 s
        // after the last moves it by 1.8.
        const double step = (dimmer.max - dimmer.min) / dimmer.speed.Read() * (now - dimmer.lastFade);
        dimmer.level += direction == Direction::Up ? step : -step;
    }
    dimmer.lastFade = now;
}

// At 60 this stores 60 and switches off; the next call brings 60 back.
void Toggle(Logics_Dimmer& dimmer)
{
    if (dimmer.level <= dimmer.off)
        dimmer.level = dimmer.last;
    else
        dimmer.last = std::exchange(dimmer.level, dimmer.off);
}

void Reverse(Logics_Dimmer& dimmer)
{
    dimmer.direction = dimmer.direction == Direction::Up ? Direction::Down : Direction::Up;
}

void FadeBetweenLimits(Logics_Dimmer& dimmer, double now)
{
    // From off, with the direction still Down, the level already counts as being at the lower
    // limit, so the fade rests for "Delay" and then rises.
    if (dimmer.direction == Direction::Up ? dimmer.level < dimmer.max : dimmer.level > dimmer.min) {
        Logics_Dimmer_Fade(dimmer, dimmer.direction, now);
        dimmer.dwellEnd = 0;
        return;
    }
    if (dimmer.dwellEnd == 0)
        dimmer.dwellEnd = now + dimmer.delay;
    if (now < dimmer.dwellEnd) {
        dimmer.countdown = dimmer.pressEnd - now;
        return;
    }
    Reverse(dimmer);
    // Otherwise the rest would count as fading time, and the first step the other way would be a
    // jump.
    dimmer.lastFade = 0;
}

void WhilePushed(Logics_Dimmer& dimmer, double now)
{
    // An open window means that a short push came just before. Its toggle is dropped; if this push
    // is short too, it opens a window of its own.
    if (dimmer.windowEnd > 0) {
        Reverse(dimmer);
        dimmer.windowEnd = 0;
    }
    // First pass of a push. The clock and the rest of an earlier fade must not carry over into
    // this one.
    if (dimmer.pressEnd == 0) {
        dimmer.pressEnd = now + dimmer.delay;
        dimmer.dwellEnd = dimmer.lastFade = 0;
    }
    dimmer.countdown = std::max(0.0, dimmer.pressEnd - now);
    if (now >= dimmer.pressEnd)
        FadeBetweenLimits(dimmer, now);
}

void WhileReleased(Logics_Dimmer& dimmer, double now)
{
    if (dimmer.windowEnd == 0) {
        // `pressEnd` is 0 when no push came before and already past after a long one, so only a
        // short push opens the window. With a "Delay" of 1, a push seen at 10.0 and released at
        // 10.3 opens it until 10.8.
        if (now < dimmer.pressEnd)
            dimmer.windowEnd = now + dimmer.delay / 2;
        dimmer.countdown = 0;
    } else if (now < dimmer.windowEnd) {
        dimmer.countdown = dimmer.windowEnd - now;
    } else {
        dimmer.windowEnd = 0;
        Toggle(dimmer);
    }
    dimmer.pressEnd = 0;
}

void FadeWhile(Logics_Dimmer& dimmer, const Input<bool>& button, Edge& edge, Direction direction, double now)
{
    // Without this the idle time since an earlier fade would be added in one step.
    if (edge.Rises(button))
        dimmer.lastFade = 0;
    if (button.Or(false))
        Logics_Dimmer_Fade(dimmer, direction, now);
}

// Acts on every pass while the command is high, and leaves `last` alone: a toggle after "SetOff"
// brings back the level stored earlier, not the one just left.
template <auto Command, auto Level>
void SetWhile(Logics_Dimmer& dimmer)
{
    if ((dimmer.*Command).Or(false))
        dimmer.level = dimmer.*Level;
}

void Logics_Dimmer_WorkPush(Logics_Dimmer& dimmer, double now)
{
    if (!dimmer.push.Connected())
        return;
    if (*dimmer.push)
        WhilePushed(dimmer, now);
    else
        WhileReleased(dimmer, now);
}

void Logics_Dimmer_WorkToggle(Logics_Dimmer& dimmer)
{
    if (dimmer.toggleEdge.Rises(dimmer.toggle))
        Toggle(dimmer);
}

void Logics_Dimmer_WorkUp(Logics_Dimmer& dimmer, double now)
{
    FadeWhile(dimmer, dimmer.up, dimmer.upEdge, Direction::Up, now);
}

void Logics_Dimmer_WorkDown(Logics_Dimmer& dimmer, double now)
{
    FadeWhile(dimmer, dimmer.down, dimmer.downEdge, Direction::Down, now);
}

constexpr auto Logics_Dimmer_WorkSetMax = SetWhile<&Logics_Dimmer::setMax, &Logics_Dimmer::max>;
constexpr auto Logics_Dimmer_WorkSetMin = SetWhile<&Logics_Dimmer::setMin, &Logics_Dimmer::min>;
constexpr auto Logics_Dimmer_WorkSetLast = SetWhile<&Logics_Dimmer::setLast, &Logics_Dimmer::last>;
constexpr auto Logics_Dimmer_WorkSetOff = SetWhile<&Logics_Dimmer::setOff, &Logics_Dimmer::off>;

void Logics_Dimmer_WorkSetInput(Logics_Dimmer& dimmer)
{
    // Takes the value once, at the edge; later changes of "Input" are not followed, unlike with
    // "HoldInput".
    if (dimmer.input.Connected() && dimmer.setInputEdge.Rises(dimmer.setInput))
        dimmer.level = *dimmer.input;
}

void Logics_Dimmer_WorkHoldInput(Logics_Dimmer& dimmer)
{
    if (dimmer.input.Connected() && dimmer.holdInput.Or(false))
        dimmer.level = *dimmer.input;
}

void Logics_Dimmer_WorkTempInput(Logics_Dimmer& dimmer)
{
    if (!dimmer.input.Connected())
        return;
    // `Rises` updates `high`, so the old state has to be taken first for the fall to be noticed.
    const bool wasHigh = dimmer.tempInputEdge.high;
    if (dimmer.tempInputEdge.Rises(dimmer.tempInput))
        dimmer.last = std::exchange(dimmer.level, *dimmer.input);
    else if (wasHigh && !dimmer.tempInputEdge.high)
        dimmer.level = dimmer.last;
}

void Publish(Logics_Dimmer& dimmer)
{
    // A NaN would otherwise stay in the level through all later fades. With limits of 10 and 100
    // and off at 0, a level of 4 becomes 10, 130 becomes 100, and 0 stays off.
    dimmer.level = Limit(ZeroIfNaN(dimmer.level), dimmer.off, dimmer.max);
    dimmer.active = dimmer.level != dimmer.off;
    if (dimmer.active && dimmer.level < dimmer.min)
        dimmer.level = dimmer.min;
    dimmer.atMax = dimmer.level == dimmer.max;
    dimmer.atMin = dimmer.level == dimmer.min;
}

int Logics_Dimmer_Initialize(Logics_Dimmer& dimmer, LogicsBlock& block)
{
    LogicsBlock_Read(block, "MaxValue", dimmer.maxValue);
    LogicsBlock_Read(block, "MinValue", dimmer.minValue);
    LogicsBlock_Read(block, "OffValue", dimmer.off);
    LogicsBlock_Read(block, "Speed", dimmer.speed);
    LogicsBlock_Read(block, "Delay", dimmer.delay);
    // With 0 a push fades at once and cannot toggle, since no release comes before `pressEnd`.
    dimmer.delay = std::max(0.0, dimmer.delay);
    return 0;
}

void Logics_Dimmer_Work(Logics_Dimmer& dimmer, double now, int /*pulse*/)
{
    // Gives the first toggle a level to switch on to: `last` starts at 0 and becomes 10 with the
    // default "MinValue".
    dimmer.last = std::max(dimmer.minValue.value, dimmer.last);
    dimmer.min = std::max(dimmer.minValue.Read(), dimmer.off);
    // `Publish` relies on off <= min <= max. With "OffValue" 0, "MinValue" 50 and "MaxValue" 30,
    // both limits become 50.
    dimmer.max = std::max(dimmer.maxValue.Read(), dimmer.min);

    // A later command overrules an earlier one.
    Logics_Dimmer_WorkPush(dimmer, now);
    Logics_Dimmer_WorkToggle(dimmer);
    Logics_Dimmer_WorkUp(dimmer, now);
    Logics_Dimmer_WorkDown(dimmer, now);
    Logics_Dimmer_WorkSetMax(dimmer);
    Logics_Dimmer_WorkSetMin(dimmer);
    Logics_Dimmer_WorkSetLast(dimmer);
    Logics_Dimmer_WorkSetOff(dimmer);
    Logics_Dimmer_WorkSetInput(dimmer);
    Logics_Dimmer_WorkHoldInput(dimmer);
    Logics_Dimmer_WorkTempInput(dimmer);
    Publish(dimmer);
}

} // namespace

extern const LogicsBlockType g_Logics_Dimmer = BlockType<Logics_Dimmer_Initialize, Logics_Dimmer_Work>;
