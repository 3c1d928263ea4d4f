// The inputs and outputs of the IO board. Each block has its channel to itself. Without a value from the board it sets
// "Error" and gives 0; when another block has the channel it sets "Error" and keeps its value.

#include "logics/LogicsBlockType.h"
#include "logics/blocks/PeripheralClaim.h"
#include "logics/blocks/ResistanceSensors.h"

namespace {

using Claim = PeripheralClaim::Result;

/// What all these blocks have.
struct HardwarePoint {
    bool overriden = false; ///< Never set, but apps wire it.
    bool error = false;

    std::string_view description;
    uint32_t channel = 0;
    PeripheralClaim peripheral;

    /// The port table of a block: its own rows, and the shared ones.
    template <class Self>
    static constexpr auto PortsWith(auto... own)
    {
        using Flag = bool Self::*;
        return std::tuple{own..., Out("Overriden", Flag{&Self::overriden}), Out("Error", Flag{&Self::error})};
    }
};

int ReadConstants(HardwarePoint& point, const LogicsBlock& block)
{
    LogicsBlock_Read(block, "Description", point.description);
    LogicsBlock_Read(block, "Channel", point.channel);
    return 0;
}

/// Sets "Error" unless the board has reported a value of that type, which is then returned; else NONE, which reads 0.
ComValue TakeReport(HardwarePoint& point, Claim claim, ComValue_Type type)
{
    ComValue report;
    point.error = claim != Claim::Held || Peripheral_GetValue(*point.peripheral, type, &report, false) != 0;
    return report;
}

// Inputs

struct Logics_DigitalInput : HardwarePoint {
    bool output = false;

    static constexpr auto Ports()
    {
        return PortsWith<Logics_DigitalInput>(Out("Output", &Logics_DigitalInput::output));
    }
};

int Logics_DigitalInput_Initialize(Logics_DigitalInput& input, LogicsBlock& block)
{
    return ReadConstants(input, block);
}

void Logics_DigitalInput_Work(Logics_DigitalInput& input, double /*now*/, int /*pulse*/)
{
    const Claim claim = input.peripheral.Hold(PeripheralType::DigitalInput, input.channel, PeripheralSide::Input);
    const ComValue report = TakeReport(input, claim, ComValue_Type::BOOL);
    if (claim != Claim::Taken)
        input.output = ComValue_ToBool(report);
}

/// The sensors whose reading is converted. Any other gives it as it is.
enum class SensorType : uint32_t { Plain = 0, PT1000 = 3, TenIs50 = 5, TenIs100 = 6, NI1000LG = 7 };

/// How the board is to measure each type of sensor.
constexpr std::array<uint8_t, 22> Logics_AIN_STYPE_TO_MTYPE = {0, 1, 2, 1, 1, 0, 0, 1};

struct Logics_AnalogInput : HardwarePoint {
    double output = 0;
    double raw = 0;
    SensorType sensorType = SensorType::Plain;

    static constexpr auto Ports()
    {
        using Self = Logics_AnalogInput;
        return PortsWith<Self>(Out("Output", &Self::output), Out("Raw", &Self::raw));
    }
};

float Convert(SensorType sensorType, float raw)
{
    switch (sensorType) {
    case SensorType::PT1000:
        return Logics_AnalogInput_PT1000_Lookup(raw);
    case SensorType::NI1000LG:
        return Logics_AnalogInput_NI_1000_LG_Lookup(raw);
    case SensorType::TenIs50:
        return raw * 50 / 10;
    case SensorType::TenIs100:
        return raw * 100 / 10;
    default:
        return raw;
    }
}

void SetMeasureType(Peripheral& peripheral, uint8_t measureType)
{
    auto* data = std::get_if<Peripheral_AnalogInput>(&peripheral.data);
    if (data && std::exchange(data->measureType, measureType) != measureType)
        Peripheral_Commit(peripheral);
}

int Logics_AnalogInput_Initialize(Logics_AnalogInput& input, LogicsBlock& block)
{
    LogicsBlock_Read(block, "SensorType", input.sensorType);
    if (ToUnderlying(input.sensorType) >= Logics_AIN_STYPE_TO_MTYPE.size())
        input.sensorType = SensorType::Plain;
    return ReadConstants(input, block);
}

void Logics_AnalogInput_Work(Logics_AnalogInput& input, double /*now*/, int /*pulse*/)
{
    const Claim claim = input.peripheral.Hold(PeripheralType::AnalogInput, input.channel, PeripheralSide::Input);
    if (claim == Claim::Held)
        SetMeasureType(*input.peripheral, Logics_AIN_STYPE_TO_MTYPE[ToUnderlying(input.sensorType)]);

    input.error = claim != Claim::Held || !ComValue_IsNumber(input.peripheral->reported);
    if (!input.error) {
        input.raw = ComValue_ToDouble(input.peripheral->reported);
        input.output = Convert(input.sensorType, static_cast<float>(input.raw));
    } else if (claim != Claim::Taken) {
        input.output = input.raw = 0;
    }
}

// Outputs

/// Drives its channel with "Input", or with 0 while that is unconnected. "Feedback" is what the board says it does.
template <class T>
struct HardwareOutput : HardwarePoint {
    Input<T> input;
    T feedback{};

    static constexpr auto Ports()
    {
        using Self = HardwareOutput;
        return PortsWith<Self>(In("Input", &Self::input), Out("Feedback", &Self::feedback));
    }
};

using Logics_DigitalOutput = HardwareOutput<bool>;
using Logics_AnalogOutput = HardwareOutput<double>;
using Logics_InternalDigtalOutput = HardwareOutput<bool>;

/// Sends `wanted`, and returns the board's report as `TakeReport` does.
ComValue Drive(HardwarePoint& output, Claim claim, const ComValue& wanted)
{
    if (claim == Claim::Held)
        Peripheral_SetValue(*output.peripheral, wanted);
    return TakeReport(output, claim, wanted.type);
}

/// Without its service the board goes on as it was told last.
bool KeepsFeedback(Claim claim)
{
    return claim == Claim::NoBoard || claim == Claim::Taken;
}

int Logics_DigitalOutput_Initialize(Logics_DigitalOutput& output, LogicsBlock& block)
{
    return ReadConstants(output, block);
}

void Logics_DigitalOutput_Work(Logics_DigitalOutput& output, double /*now*/, int /*pulse*/)
{
    const Claim claim = output.peripheral.Hold(PeripheralType::DigitalOutput, output.channel, PeripheralSide::Output);
    const ComValue report = Drive(output, claim, ComValue::Bool(output.input.Or(false)));
    if (!KeepsFeedback(claim))
        output.feedback = ComValue_ToBool(report);
}

int Logics_AnalogOutput_Initialize(Logics_AnalogOutput& output, LogicsBlock& block)
{
    return ReadConstants(output, block);
}

void Logics_AnalogOutput_Work(Logics_AnalogOutput& output, double /*now*/, int /*pulse*/)
{
    const Claim claim = output.peripheral.Hold(PeripheralType::AnalogOutput, output.channel, PeripheralSide::Output);
    const ComValue report = Drive(output, claim, ComValue::Float(static_cast<float>(output.input.Or(0))));
    if (!KeepsFeedback(claim))
        output.feedback = ComValue_ToDouble(report);
}

/// The board's one internal switch, for its 5 V supply.
constexpr uint32_t kSupplyChannel = 1;

int Logics_InternalDigtalOutput_Initialize(Logics_InternalDigtalOutput& output, LogicsBlock& block)
{
    output.channel = kSupplyChannel;
    return ReadConstants(output, block);
}

void Logics_InternalDigtalOutput_Work(Logics_InternalDigtalOutput& output, double /*now*/, int /*pulse*/)
{
    const Claim claim =
        output.channel == kSupplyChannel ? output.peripheral.Hold("INT/A5V_OUT_ENABLE") : Claim::NotFound;
    if (claim != Claim::Taken)
        output.feedback = ComValue_ToBool(Drive(output, claim, ComValue::Bool(output.input.Or(false))));
}

} // namespace

extern const LogicsBlockType g_Logics_DigitalInput =
    BlockType<Logics_DigitalInput_Initialize, Logics_DigitalInput_Work>;
extern const LogicsBlockType g_Logics_AnalogInput = BlockType<Logics_AnalogInput_Initialize, Logics_AnalogInput_Work>;
extern const LogicsBlockType g_Logics_DigitalOutput =
    BlockType<Logics_DigitalOutput_Initialize, Logics_DigitalOutput_Work>;
extern const LogicsBlockType g_Logics_AnalogOutput =
    BlockType<Logics_AnalogOutput_Initialize, Logics_AnalogOutput_Work>;
extern const LogicsBlockType g_Logics_InternalDigtalOutput =
    BlockType<Logics_InternalDigtalOutput_Initialize, Logics_InternalDigtalOutput_Work>;
