// The blocks that a user's buttons and switches are wired to.

#include "Libs/Saturate.h"
#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"

namespace {

/// Toggles once for each press that lasts "MinTime". The output outlasts a restart.
struct Logics_ToggleSwitch {
    LogicsBlock* block = nullptr;
    Input<bool> input;
    bool output = false;
    double minTime = 0.1;
    bool invertInput = false;  ///< Has no effect.
    bool invertOutput = false; ///< Has no effect.
    bool awaitsRelease = false;
    double deadline = 0; ///< When the press counts, or 0.

    static constexpr auto Ports()
    {
        using Self = Logics_ToggleSwitch;
        return std::tuple{In("Input", &Self::input), Out("Output", &Self::output)};
    }
};

int Logics_ToggleSwitch_Initialize(Logics_ToggleSwitch& toggle, LogicsBlock& block)
{
    LogicsBlock_Read(block, "MinTime", toggle.minTime);
    LogicsBlock_Read(block, "InvertInput", toggle.invertInput);
    LogicsBlock_Read(block, "InvertOutput", toggle.invertOutput);
    LogicsBlock_Restore(block, "output", toggle.output);
    return 0;
}

void Logics_ToggleSwitch_Work(Logics_ToggleSwitch& toggle, double now, int /*pulse*/)
{
    if (!toggle.input.Connected())
        return;

    if (!*toggle.input) {
        toggle.awaitsRelease = false;
        toggle.deadline = 0;
    } else if (toggle.deadline == 0) {
        toggle.deadline = now + toggle.minTime;
    } else if (toggle.deadline <= now && !toggle.awaitsRelease) {
        toggle.awaitsRelease = true;
        toggle.output = !toggle.output;
        LogicsBlock_SetStorageValue(*toggle.block, "output", toggle.output);
    }
}

/// A latch: "On" goes before "Off", and both before a rising "Trigger", which toggles. The output outlasts a restart.
struct Logics_OnOff {
    LogicsBlock* block = nullptr;
    Input<bool> on;
    Input<bool> off;
    Input<bool> trigger;
    bool output = false;
    Edge triggerEdge;

    static constexpr auto Ports()
    {
        using Self = Logics_OnOff;
        return std::tuple{In("On", &Self::on), In("Off", &Self::off), In("Trigger", &Self::trigger),
                          Out("Output", &Self::output)};
    }
};

int Logics_OnOff_Initialize(Logics_OnOff& latch, LogicsBlock& block)
{
    LogicsBlock_Restore(block, "output", latch.output);
    return 0;
}

void Logics_OnOff_Work(Logics_OnOff& latch, double /*now*/, int /*pulse*/)
{
    if (latch.on.Or(false))
        latch.output = true;
    else if (latch.off.Or(false))
        latch.output = false;
    else if (latch.triggerEdge.Rises(latch.trigger))
        latch.output = !latch.output;
    else
        return;
    LogicsBlock_SetStorageValue(*latch.block, "output", latch.output);
}

/// Inverts its input. Unconnected, it keeps its output.
struct Logics_Inverter {
    Input<bool> input;
    bool output = false;

    static constexpr auto Ports()
    {
        return std::tuple{In("Input", &Logics_Inverter::input), Out("Output", &Logics_Inverter::output)};
    }
};

void Logics_Inverter_Work(Logics_Inverter& inverter, double /*now*/, int /*pulse*/)
{
    if (inverter.input.Connected())
        inverter.output = !*inverter.input;
}

/// A hand / off / auto switch that can be overridden from afar. "Value" is the number of the position.
struct Logics_Hand0Auto {
    enum Position : int32_t { Hand, Off, Auto };

    Input<bool> handInput, offInput, autoInput;
    Input<bool> handOverride, offOverride, autoOverride;
    Input<double> overrideValue; ///< -1 or less overrides nothing. NaN counts as 0.
    bool hand = false;
    bool off = false;
    bool automatic = false;
    bool overridden = false;
    double value = 0;

    static constexpr auto Ports()
    {
        using Self = Logics_Hand0Auto;
        return std::tuple{In("HandInput", &Self::handInput),
                          In("OffInput", &Self::offInput),
                          In("AutoInput", &Self::autoInput),
                          In("HandOverride", &Self::handOverride),
                          In("OffOverride", &Self::offOverride),
                          In("AutoOverride", &Self::autoOverride),
                          In("OverrideValue", &Self::overrideValue),
                          Out("Hand", &Self::hand),
                          Out("Off", &Self::off),
                          Out("Auto", &Self::automatic),
                          Out("Overriden", &Self::overridden),
                          Out("Value", &Self::value)};
    }
};

/// The position of the first contact that is closed, or else `fallback`.
int32_t FirstClosed(const Input<bool>& hand, const Input<bool>& off, const Input<bool>& automatic, int32_t fallback)
{
    if (hand.Or(false))
        return Logics_Hand0Auto::Hand;
    if (off.Or(false))
        return Logics_Hand0Auto::Off;
    return automatic.Or(false) ? Logics_Hand0Auto::Auto : fallback;
}

/// With no contact closed, the switch stands in whichever positions have no wire.
void ShowUnwiredPositions(Logics_Hand0Auto& selector)
{
    using enum Logics_Hand0Auto::Position;
    selector.hand = !selector.handInput.Connected();
    selector.off = !selector.offInput.Connected();
    selector.automatic = !selector.autoInput.Connected() || (!selector.hand && !selector.off);
    selector.value = selector.automatic ? Auto : selector.off ? Off : Hand;
}

void Logics_Hand0Auto_Work(Logics_Hand0Auto& selector, double /*now*/, int /*pulse*/)
{
    using enum Logics_Hand0Auto::Position;
    constexpr int32_t kNone = -1;

    int32_t position = FirstClosed(selector.handOverride, selector.offOverride, selector.autoOverride,
                                   Saturate<int32_t>(selector.overrideValue.Or(kNone)));
    selector.overridden = position >= 0;
    if (!selector.overridden)
        position = FirstClosed(selector.handInput, selector.offInput, selector.autoInput, kNone);
    if (position == kNone)
        return ShowUnwiredPositions(selector);

    selector.hand = position == Hand;
    selector.off = position == Off;
    selector.automatic = position >= Auto;
    selector.value = position;
}

} // namespace

extern const LogicsBlockType g_Logics_ToggleSwitch =
    BlockType<Logics_ToggleSwitch_Initialize, Logics_ToggleSwitch_Work>;
extern const LogicsBlockType g_Logics_OnOff = BlockType<Logics_OnOff_Initialize, Logics_OnOff_Work>;
extern const LogicsBlockType g_Logics_Inverter = BlockType<nullptr, Logics_Inverter_Work>;
extern const LogicsBlockType g_Logics_Hand0Auto = BlockType<nullptr, Logics_Hand0Auto_Work>;
