#include "Libs/BitHelper.h"
#include "logics/LogicsBlockType.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr unsigned kMaxStages = 4;

/// Meets a demand in percent with two to four stages whose powers are as 1, 2, 4 and 8.
/// "Effective" is the power that they give, and "Remaining" what rounding to them left over.
struct Logics_BinarySequencer {
    enum class Type : uint32_t { RoundDown, RoundUp };

    Input<double> input;
    Input<bool> disable; ///< Has no effect.
    Operand<double> stageNumber;
    std::array<bool, kMaxStages> stages{};
    double effective = 0;
    double remaining = 0;
    Type type = Type::RoundDown; ///< An unknown type rounds down.

    static constexpr auto Ports()
    {
        using Self = Logics_BinarySequencer;
        return std::tuple{
            In("Input", &Self::input),     In("Disable", &Self::disable),      In("StageNumber", &Self::stageNumber),
            Out("Stage%i", &Self::stages), Out("Effective", &Self::effective), Out("Remaining", &Self::remaining)};
    }
};

/// How many bands of that width begin at or below `demand`: none for one that is negative or not a number.
uint32_t BandsReached(double demand, double width)
{
    uint32_t count = 0;
    while (count * width <= demand)
        ++count;
    return count;
}

void SwitchUnits(Logics_BinarySequencer& sequencer, uint32_t units)
{
    for (unsigned stage = 0; stage < kMaxStages; ++stage)
        sequencer.stages[stage] = BitHelper_GetBit(units, stage);
}

/// For a demand below 100, with `levels` ways to combine the stages.
void Share(Logics_BinarySequencer& sequencer, double demand, double levels)
{
    if (sequencer.type == Logics_BinarySequencer::Type::RoundUp) {
        const double unit = 100 / (levels - 1);
        const uint32_t units = BandsReached(demand, unit);
        SwitchUnits(sequencer, units);
        sequencer.effective = units * unit;
        sequencer.remaining = sequencer.effective - demand;
    } else {
        const uint32_t units = std::max(BandsReached(demand, 100 / levels), 1u) - 1;
        SwitchUnits(sequencer, units);
        sequencer.effective = units * 100 / (levels - 1);
        sequencer.remaining = demand - sequencer.effective;
    }
}

int Logics_BinarySequencer_Initialize(Logics_BinarySequencer& sequencer, LogicsBlock& block)
{
    LogicsBlock_Read(block, "StageNumber", sequencer.stageNumber);
    LogicsBlock_Read(block, "Type", sequencer.type);
    return 0;
}

void Logics_BinarySequencer_Work(Logics_BinarySequencer& sequencer, double /*now*/, int /*pulse*/)
{
    if (!sequencer.input.Connected())
        return;

    const double count = std::min<double>(sequencer.stageNumber.Read(), kMaxStages);
    if (!(count > 1)) {
        sequencer.stages = {};
        sequencer.effective = sequencer.remaining = 0;
    } else if (*sequencer.input >= 100) {
        std::fill_n(sequencer.stages.begin(), static_cast<size_t>(std::ceil(count)), true);
        sequencer.effective = 100;
        sequencer.remaining = 0;
    } else {
        Share(sequencer, *sequencer.input, std::pow(2, count));
    }
}

} // namespace

extern const LogicsBlockType g_Logics_BinarySequencer =
    BlockType<Logics_BinarySequencer_Initialize, Logics_BinarySequencer_Work>;
