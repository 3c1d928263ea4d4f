#include "logics/LogicsBlockType.h"

namespace {

/// Shapes "Enabled", which is true while unconnected, by one of seven timer functions. The output "Time" counts down.
struct Logics_Timer {
    enum class Type : uint32_t { RetrigPulse = 1, OnDelay, LatchedOnDelay, OffDelay, MinOn, MinOff, MaxOn };

    Input<bool> enabled;
    Input<bool> reset; ///< Has no effect on the last three types.
    Operand<double> time{1.0};
    bool active = false;
    double remaining = 0;
    Type type = Type::RetrigPulse;
    bool running = false;
    bool wasReset = false;    ///< No new pulse until both inputs have fallen.
    bool retriggered = false; ///< The pulse is not started over until "Enabled" has fallen.
    double start = 0;

    static constexpr auto Ports()
    {
        using Self = Logics_Timer;
        return std::tuple{In("Enabled", &Self::enabled), In("Reset", &Self::reset), In("Time", &Self::time),
                          Out("Active", &Self::active), Out("Time", &Self::remaining)};
    }

    bool Enabled() const { return enabled.Or(true); }
    bool Reset() const { return reset.Or(false); }
    double End() const { return start + time.value; }
    double Left(double now) const { return time.value - (now - start); }
};

void Start(Logics_Timer& timer, double now)
{
    timer.active = timer.running = true;
    timer.start = now;
    timer.remaining = timer.time.value;
}

/// Idle, with the whole time ahead.
void Rest(Logics_Timer& timer)
{
    timer.active = timer.running = false;
    timer.start = 0;
    timer.remaining = timer.time.value;
}

/// Off, with no time left.
void Expire(Logics_Timer& timer)
{
    timer.active = false;
    timer.remaining = 0;
}

void Finish(Logics_Timer& timer)
{
    Expire(timer);
    timer.running = false;
}

void StartOrRest(Logics_Timer& timer, double now)
{
    if (timer.Enabled())
        Start(timer, now);
    else
        Rest(timer);
}

/// One pulse for each rising edge. An edge within the pulse starts it over.
void Logics_Timer_Internal_Work_RetrigPulse(Logics_Timer& timer, double now)
{
    if (!timer.running) {
        timer.wasReset = timer.wasReset && (timer.Reset() || timer.Enabled());
        if (!timer.wasReset)
            StartOrRest(timer, now);
    } else if (timer.Reset()) {
        Rest(timer);
        timer.wasReset = true;
    } else if (now > timer.End()) {
        Expire(timer);
        timer.start = 0;
        timer.running = timer.Enabled();
    } else {
        if (timer.Enabled() && !timer.retriggered)
            Start(timer, now);
        timer.retriggered = timer.Enabled();
        timer.remaining = timer.Left(now);
    }
}

/// The latched kind runs on when "Enabled" falls, and stays active until it is reset.
void Logics_Timer_Internal_Work_OnDelay(Logics_Timer& timer, double now)
{
    if (!timer.running) {
        StartOrRest(timer, now);
        timer.active = false;
    } else if (timer.Reset()) {
        Rest(timer);
    } else if (!timer.Enabled() && timer.type == Logics_Timer::Type::OnDelay) {
        Finish(timer);
    } else if (now > timer.End()) {
        timer.active = true;
        timer.remaining = 0;
    } else {
        timer.remaining = timer.Left(now);
    }
}

void Logics_Timer_Internal_Work_OffDelay(Logics_Timer& timer, double now)
{
    if (timer.Reset())
        Rest(timer);
    else if (timer.Enabled() || !timer.running)
        StartOrRest(timer, now);
    else if (now < timer.End())
        timer.remaining = timer.Left(now);
    else
        Expire(timer);
}

void Logics_Timer_Internal_Work_MinOn(Logics_Timer& timer, double now)
{
    if (!timer.running)
        StartOrRest(timer, now);
    else if (now < timer.End())
        timer.remaining = timer.Left(now);
    else if (timer.Enabled())
        timer.remaining = 0;
    else
        Finish(timer);
}

/// The time runs from the moment that it goes off. While it is on, `start` is 0.
void Logics_Timer_Internal_Work_MinOff(Logics_Timer& timer, double now)
{
    if (timer.active && !timer.Enabled()) {
        Start(timer, now);
        timer.active = false;
    } else if (timer.start != 0 && now < timer.End()) {
        timer.remaining = timer.Left(now);
    } else {
        StartOrRest(timer, 0);
    }
}

void Logics_Timer_Internal_Work_MaxOn(Logics_Timer& timer, double now)
{
    if (!timer.running) {
        if (timer.Enabled())
            Start(timer, now);
    } else if (!timer.Enabled()) {
        Finish(timer);
    } else if (now < timer.End()) {
        timer.remaining = timer.Left(now);
    } else {
        Expire(timer);
    }
}

int Logics_Timer_Initialize(Logics_Timer& timer, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Type", timer.type);
    LogicsBlock_Read(block, "Time", timer.time);
    return 0;
}

void Logics_Timer_Work(Logics_Timer& timer, double now, int /*pulse*/)
{
    timer.time.Latch();

    // An unknown type does nothing.
    // clang-format off
    switch (timer.type) {
        using enum Logics_Timer::Type;
    case RetrigPulse:    return Logics_Timer_Internal_Work_RetrigPulse(timer, now);
    case OnDelay:
    case LatchedOnDelay: return Logics_Timer_Internal_Work_OnDelay(timer, now);
    case OffDelay:       return Logics_Timer_Internal_Work_OffDelay(timer, now);
    case MinOn:          return Logics_Timer_Internal_Work_MinOn(timer, now);
    case MinOff:         return Logics_Timer_Internal_Work_MinOff(timer, now);
    case MaxOn:          return Logics_Timer_Internal_Work_MaxOn(timer, now);
    }
    // clang-format on
}

} // namespace

extern const LogicsBlockType g_Logics_Timer = BlockType<Logics_Timer_Initialize, Logics_Timer_Work>;
