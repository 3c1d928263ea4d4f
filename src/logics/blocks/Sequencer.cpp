/*
 * Turns one analog input into up to six on/off outputs with hysteresis. Initialize reads the
 * thresholds and derives from their order which way each stage switches. Each pass then walks the
 * stages in order, and the two turn timers they share make a switch by one stage hold back the
 * others. Disabling bypasses all timing.
 */
#include "Libs/Format.h"
#include "logics/LogicsBlockType.h"

namespace {

enum class Mode : uint8_t { Unused, OnWhenHigh, OnWhenLow };

struct Threshold {
    bool on = false;
    Mode mode = Mode::Unused;
    double onAt = 0;
    double offAt = 0;
    double heldUntil = 0; ///< The end of its least time on or off, or 0.
};

/// Switches up to six stages, each at its own two thresholds. They switch one at a time, the lowest number first.
struct Logics_Sequencer {
    Input<bool> enable;
    Input<double> input;
    bool enabled = false;
    std::array<Threshold, 6> stages{};
    double stageCount = 0;
    double minOn = 1;
    double minOff = 1;
    double stageDelayOn = 2;
    double stageDelayOff = 1;
    double nextOn = 0;  ///< No stage comes on before this.
    double nextOff = 0; ///< None goes off before this.

    static constexpr auto Ports()
    {
        using Self = Logics_Sequencer;
        return std::tuple{In("Enable", &Self::enable), In("Input", &Self::input), Out("Enabled", &Self::enabled),
                          Out("Stage%i", &Self::stages, &Threshold::on), Out("StageCount", &Self::stageCount)};
    }
};

// 20 on and 15 off gives OnWhenHigh, 5 on and 8 off OnWhenLow. Equal thresholds, such as the
// defaults of 0, leave the stage unused.
Mode Logics_Sequencer_GetMode(double onAt, double offAt)
{
    if (onAt > offAt)
        return Mode::OnWhenHigh;
    return onAt < offAt ? Mode::OnWhenLow : Mode::Unused;
}

// Between the thresholds the state stays: with 20 on and 15 off, an input of 17 changes nothing.
// Unused stages must be filtered out by the caller.
bool WantsToSwitch(const Threshold& stage, double input)
{
    if (stage.mode == Mode::OnWhenHigh)
        return stage.on ? input < stage.offAt : input >= stage.onAt;
    return stage.on ? input >= stage.offAt : input < stage.onAt;
}

void Logics_Sequencer_SetState(Logics_Sequencer& sequencer, Threshold& stage, double now)
{
    if (stage.heldUntil > 0) {
        // The pass that ends the hold only clears it; the stage can switch on the next pass at the
        // earliest.
        if (now >= stage.heldUntil)
            stage.heldUntil = 0;
        return;
    }
    // Bound before the flip, so the timer tested here is the one set below. With the defaults, a
    // stage coming on at 10 is held until 11, and no other comes on before 12.
    double& turn = stage.on ? sequencer.nextOff : sequencer.nextOn;
    if (turn > now || !WantsToSwitch(stage, *sequencer.input))
        return;

    stage.on = !stage.on;
    stage.heldUntil = now + (stage.on ? sequencer.minOn : sequencer.minOff);
    turn = now + (stage.on ? sequencer.stageDelayOn : sequencer.stageDelayOff);
}

int Logics_Sequencer_Initialize(Logics_Sequencer& sequencer, LogicsBlock& block)
{
    LogicsBlock_Read(block, "MinOn", sequencer.minOn);
    LogicsBlock_Read(block, "MinOff", sequencer.minOff);
    LogicsBlock_Read(block, "StageDelayOn", sequencer.stageDelayOn);
    LogicsBlock_Read(block, "StageDelayOff", sequencer.stageDelayOff);
    int number = 1;
    for (Threshold& stage : sequencer.stages) {
        LogicsBlock_Read(block, Format("Stage%i_ON", number), stage.onAt);
        LogicsBlock_Read(block, Format("Stage%i_OFF", number), stage.offAt);
        stage.mode = Logics_Sequencer_GetMode(stage.onAt, stage.offAt);
        ++number;
    }
    return 0;
}

void Logics_Sequencer_Work(Logics_Sequencer& sequencer, double now, int /*pulse*/)
{
    sequencer.enabled = sequencer.enable.Or(sequencer.input.Connected());
    sequencer.stageCount = 0;
    for (Threshold& stage : sequencer.stages) {
        // Goes off at once, even within the least time on.
        if (!sequencer.enabled) {
            stage.on = false;
            stage.heldUntil = 0;
        } else if (sequencer.input.Connected() && stage.mode != Mode::Unused) {
            Logics_Sequencer_SetState(sequencer, stage, now);
            sequencer.stageCount += stage.on;
        }
    }
}

} // namespace

extern const LogicsBlockType g_Logics_Sequencer = BlockType<Logics_Sequencer_Initialize, Logics_Sequencer_Work>;
