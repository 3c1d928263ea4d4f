#include "Libs/Format.h"
#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"

namespace {

constexpr int kStageCount = 8;
constexpr int kNoStage = -1;

struct Stage {
    Operand<double> time{10.0}; ///< A stage with 0 is skipped.
    bool on = false;

    double EndFrom(double now) const { return now + (time.value > 0 ? time.value : 1.0); }
};

/// Where the round stands. Each time is 0 while it does not apply.
struct Round {
    int index = 0;
    double stageEnd = 0;
    double gapEnd = 0;
    double lastHeld = 0;
};

/// Switches its stages on one after another, round and round, with a gap of "Delay" between them.
/// "Pause" stops the time; "Inhibit" also switches the stage off. "ForceStage" shows another stage while time runs on.
struct Logics_MultiStage {
    Input<bool> enabled, pause, nextStage, inhibit;
    Input<double> forceStage;
    std::array<Stage, kStageCount> stages{};
    bool active = false;
    double currentStage = 0; ///< From 1. In a gap, the one that has ended.
    double timeToNext = 0;
    double delay = 1;
    Round round;
    Edge nextEdge;

    static constexpr auto Ports()
    {
        using Self = Logics_MultiStage;
        return std::tuple{In("Enabled", &Self::enabled),        In("Pause", &Self::pause),
                          In("NextStage", &Self::nextStage),    In("Inhibit", &Self::inhibit),
                          In("ForceStage", &Self::forceStage),  In("Stage%iTime", &Self::stages, &Stage::time),
                          Out("Active", &Self::active),         Out("CurrentStage", &Self::currentStage),
                          Out("TimeToNext", &Self::timeToNext), Out("Stage%i", &Self::stages, &Stage::on)};
    }
};

/// Switches on the stage with that number, if there is one, and all others off.
void SwitchTo(Logics_MultiStage& stager, double number)
{
    for (int index = 0; index < kStageCount; ++index)
        stager.stages[index].on = index + 1 == number;
}

/// While held, the deadlines move along with the time.
void Hold(Round& round, bool held, double now)
{
    const double since = std::exchange(round.lastHeld, held ? now : 0);
    if (!held || since == 0)
        return;
    if (round.stageEnd != 0)
        round.stageEnd += now - since;
    if (round.gapEnd != 0)
        round.gapEnd += now - since;
}

/// Starts the first stage from `first` on that has a time.
void StartStage(Logics_MultiStage& stager, int first, double now)
{
    Round& round = stager.round;
    round = {.index = kNoStage, .lastHeld = round.lastHeld};
    for (int tried = 0; tried < kStageCount; ++tried) {
        const int index = (first + tried) % kStageCount;
        if (const Stage& stage = stager.stages[index]; stage.time.value != 0) {
            round.index = index;
            round.stageEnd = stage.EndFrom(now);
            return;
        }
    }
}

void Advance(Logics_MultiStage& stager, bool held, double now)
{
    Round& round = stager.round;
    if (stager.nextEdge.Rises(stager.nextStage) && !held)
        round.stageEnd = now;
    if (round.stageEnd == 0)
        return StartStage(stager, 0, now);
    // A stage is endless only for as long as its time is infinite: one bad sample must not stop the round for good.
    if (std::isinf(round.stageEnd))
        round.stageEnd = stager.stages[round.index].EndFrom(now);
    if (held || now < round.stageEnd)
        return;

    if (round.gapEnd == 0)
        round.gapEnd = now + stager.delay;
    if (now >= round.gapEnd)
        StartStage(stager, round.index + 1, now);
}

void Publish(Logics_MultiStage& stager, double now)
{
    const Round& round = stager.round;
    stager.active = !stager.inhibit.Or(false);
    stager.currentStage = stager.active ? round.index + 1 : 0;
    stager.timeToNext = round.index == kNoStage ? 0 : round.stageEnd - now + stager.delay;
    SwitchTo(stager, round.gapEnd == 0 ? stager.currentStage : 0);
}

int Logics_MultiStage_Initialize(Logics_MultiStage& stager, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Delay", stager.delay);
    for (int index = 0; index < kStageCount; ++index)
        LogicsBlock_Read(block, Format("Stage%iTime", index + 1), stager.stages[index].time);
    return 0;
}

void Logics_MultiStage_Work(Logics_MultiStage& stager, double now, int /*pulse*/)
{
    if (!stager.enabled.Or(true)) {
        stager.round = {};
        stager.active = false;
        stager.currentStage = stager.timeToNext = 0;
        SwitchTo(stager, 0);
        return;
    }

    const bool held = stager.inhibit.Or(false) || stager.pause.Or(false);
    Hold(stager.round, held, now);
    for (Stage& stage : stager.stages)
        stage.time.Latch();

    if (const double forced = stager.forceStage.Or(0); forced >= 1 && forced <= kStageCount) {
        stager.currentStage = forced;
        stager.timeToNext = 0;
        SwitchTo(stager, forced);
        return;
    }
    Advance(stager, held, now);
    Publish(stager, now);
}

} // namespace

extern const LogicsBlockType g_Logics_MultiStage = BlockType<Logics_MultiStage_Initialize, Logics_MultiStage_Work>;
