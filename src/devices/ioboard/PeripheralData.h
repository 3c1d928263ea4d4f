#pragma once

#include "wcom/ComValue.h"

#include <tuple>
#include <variant>

/// The numbers are those of the board. The ones between them are valid too, but carry no data.
enum class PeripheralType : uint8_t {
    None = 0,
    DigitalInput = 2,
    DigitalOutput = 3,
    AnalogInput = 5,
    AnalogOutput = 6,
    RGB = 9,
    RTC = 10,
};

inline constexpr size_t kPeripheralTypeCount = 11;

constexpr bool PeripheralType_IsValid(PeripheralType type)
{
    return ToUnderlying(type) < kPeripheralTypeCount;
}

/// The kind of value that each type reports and takes. Nothing enforces it.
inline constexpr auto PeripheralType_ValueType = [] {
    using enum ComValue_Type;
    return std::array{NONE, BUFFER, BOOL, BOOL, BOOL, FLOAT, FLOAT, FLOAT, BUFFER, BUFFER, UI64};
}();

// The settings of each type. `Fields` is their order in files and messages, behind a version byte. What they mean is
// the board's business: the controller only keeps them. PeripheralFunctions.h has their operations.

template <PeripheralType Type>
struct Peripheral_Digital {
    static constexpr const char* kName = Type == PeripheralType::DigitalInput ? "DigitalInput" : "DigitalOutput";

    uint8_t mode = 0;
    std::array<uint64_t, 4> parameters{};

    constexpr auto Fields() { return std::tie(mode, parameters[0], parameters[1], parameters[2], parameters[3]); }
};

using Peripheral_DigitalInput = Peripheral_Digital<PeripheralType::DigitalInput>;
using Peripheral_DigitalOutput = Peripheral_Digital<PeripheralType::DigitalOutput>;

struct Peripheral_AnalogInput {
    static constexpr const char* kName = "AnalogInput";

    uint8_t measureType = 0; ///< Set by the logic block, to suit its sensor.
    std::array<uint32_t, 3> parameters{};

    constexpr auto Fields() { return std::tie(measureType, parameters[0], parameters[1], parameters[2]); }
};

struct Peripheral_AnalogOutput {
    static constexpr const char* kName = "AnalogOutput";

    std::array<uint32_t, 3> parameters{};

    constexpr auto Fields() { return std::tie(parameters[0], parameters[1], parameters[2]); }
};

struct Peripheral_RGB {
    static constexpr const char* kName = "RGB";

    constexpr auto Fields() { return std::tie(); }
};

struct Peripheral_RTC {
    static constexpr const char* kName = "RTC";

    uint16_t parameter = 0;

    constexpr auto Fields() { return std::tie(parameter); }
};

using PeripheralData = std::variant<std::monostate, Peripheral_DigitalInput, Peripheral_DigitalOutput,
                                    Peripheral_AnalogInput, Peripheral_AnalogOutput, Peripheral_RGB, Peripheral_RTC>;
