/*
 * Produces a sine by accumulating phase from the time between passes, so a change of frequency
 * bends the wave without a jump. Work handles disable, sync and pause in that order, then latches
 * the operands that the generator reads. The time of the last step links the passes.
 */
#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kFullTurn = 360;

/// A signal generator. A rising "Sync" starts the wave over, and "Pause" holds it.
struct Logics_SineWave {
    Input<bool> enable;
    Input<bool> sync;
    Input<bool> pause;
    Operand<double> frequency{1.0}; ///< In hertz.
    Operand<double> amplitude{1.0};
    Operand<double> offset{1.0};
    double output = 0;
    double phase = 0;    ///< In degrees; negative with a negative frequency.
    double lastStep = 0; ///< 0 before the first.
    Edge syncEdge;

    static constexpr auto Ports()
    {
        using Self = Logics_SineWave;
        return std::tuple{In("Enable", &Self::enable),       In("Sync", &Self::sync),
                          In("Pause", &Self::pause),         In("Frequency", &Self::frequency),
                          In("Amplitude", &Self::amplitude), In("Offset", &Self::offset),
                          Out("Output", &Self::output),      Out("Phase", &Self::phase)};
    }
};

void generate_sine_wave(Logics_SineWave& wave, double now)
{
    // At 1 Hz, 0.25 s after phase 300 gives 390, wrapped to 30. An infinite or NaN result leaves
    // the phase as it was.
    SetIfFinite(wave.phase,
                std::fmod(wave.phase + wave.frequency.value * kFullTurn * (now - wave.lastStep), kFullTurn));
    wave.output = wave.amplitude.value * std::sin(wave.phase * std::numbers::pi / 180) + wave.offset.value;
    wave.lastStep = now;
}

int Logics_SineWave_Initialize(Logics_SineWave& wave, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Frequency", wave.frequency);
    LogicsBlock_Read(block, "Amplitude", wave.amplitude);
    LogicsBlock_Read(block, "Offset", wave.offset);
    return 0;
}

void Logics_SineWave_Work(Logics_SineWave& wave, double now, int /*pulse*/)
{
    if (!wave.enable.Or(true)) {
        wave.output = wave.phase = 0;
        return;
    }
    // Comes before the pause test, so a sync during a pause still resets the phase, while the
    // output holds.
    if (wave.syncEdge.Rises(wave.sync)) {
        wave.lastStep = now;
        wave.phase = 0;
    }
    if (wave.pause.Or(false)) {
        // Keeps moving so that the paused time is not added to the phase afterwards.
        wave.lastStep = now;
        return;
    }

    wave.frequency.Latch();
    wave.amplitude.Latch();
    wave.offset.Latch();
    // The first pass only sets the reference, rounded down to a whole second: starting at 12.4, a
    // pass at 12.5 advances by 0.5 s.
    if (wave.lastStep == 0)
        wave.lastStep = std::floor(now);
    else
        generate_sine_wave(wave, now);
}

} // namespace

extern const LogicsBlockType g_Logics_SineWave = BlockType<Logics_SineWave_Initialize, Logics_SineWave_Work>;
