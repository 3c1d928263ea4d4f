/*
 * Drives four LEDs by sending one 16-byte command to a peripheral found by name. Initialize reads
 * the constants; after that, each pass claims the peripheral, brings speed and brightness into
 * range, and has CommandOf encode the state. The command is sent in every pass, changed or not.
 */
#include "Libs/Format.h"
#include "Libs/Hex.h"
#include "Libs/Saturate.h"
#include "logics/LogicsBlockType.h"
#include "logics/blocks/PeripheralClaim.h"

namespace {

/// The lights of each channel.
constexpr std::array<std::string_view, 2> kLights = {"INT/Logo", "INT/Knob"};

constexpr double kMaxSpeedS = 60;
constexpr double kMaxBrightnessPercent = 100;

/// Effect | speed in milliseconds (2) | brightness of 255 | red, green and blue of each LED. All zero is off.
using Command = std::array<uint8_t, 16>;

using Color = std::array<uint8_t, 3>;

/// Sets one group of four LEDs on the controller's front.
struct Logics_RGB {
    Input<bool> activate;
    Input<double> effectInput;
    Operand<double> speed{1.0};
    Operand<double> brightness{kMaxBrightnessPercent};
    std::array<Operand<wString>, 4> colors;

    uint32_t effect = 1;
    uint32_t channel = 0;
    PeripheralClaim peripheral;

    static constexpr auto Ports()
    {
        using Self = Logics_RGB;
        return std::tuple{In("Activate", &Self::activate), In("Effect", &Self::effectInput), In("Speed", &Self::speed),
                          In("Brightness", &Self::brightness), In("Color_LED%u", &Self::colors)};
    }
};

/// From a text like "#FF8000". Any other is black, and so is what follows a malformed pair.
Color Logics_RGB_SetColor(std::string_view text)
{
    Color color{};
    // Seven characters are the least that pass: '#' and two digits for each of three bytes. The
    // size is tested first because `front()` must not be called on an empty text.
    if (text.size() > 2 * color.size() && text.front() == '#')
        std::ignore = hex_parse_string(text.substr(1), color);
    return color;
}

Command CommandOf(const Logics_RGB& rgb)
{
    Command command{};
    // The writes fill the array exactly: 1 + 2 + 1 + 4 * 3 = 16 bytes. Their order is the format,
    // so a new field needs a larger Command.
    ByteWriter writer(command);
    writer.Write<uint8_t>(static_cast<uint8_t>(rgb.effect));
    writer.Write<uint16_t>(Saturate<uint16_t>(rgb.speed.value * 1000));
    // 20 percent gives 20 / 100 * 255 = 51, and 100 percent gives 255.
    writer.Write<uint8_t>(Saturate<uint8_t>(rgb.brightness.value / kMaxBrightnessPercent * UINT8_MAX));
    for (const Operand<wString>& color : rgb.colors)
        writer.Append(Logics_RGB_SetColor(color.Read()));
    return command;
}

int Logics_RGB_Initialize(Logics_RGB& rgb, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Channel", rgb.channel);
    LogicsBlock_Read(block, "Effect", rgb.effect);
    LogicsBlock_Read(block, "Speed", rgb.speed);
    LogicsBlock_Read(block, "Brightness", rgb.brightness);
    // The constants count from 1: `colors[0]` comes from "Color_LED1".
    for (unsigned led = 0; led < rgb.colors.size(); ++led)
        LogicsBlock_Read(block, Format("Color_LED%u", led + 1), rgb.colors[led]);
    return 0;
}

void Logics_RGB_Work(Logics_RGB& rgb, double /*now*/, int /*pulse*/)
{
    // The range test must come first, as it guards the index into kLights. A channel of 2 or more
    // leaves the block idle.
    if (rgb.channel >= kLights.size() || rgb.peripheral.Hold(kLights[rgb.channel]) != PeripheralClaim::Result::Held)
        return;

    if (rgb.effectInput.Connected())
        rgb.effect = Saturate<uint32_t>(*rgb.effectInput);
    // CommandOf uses `value` and not `Read()`, so the clamped readings have to be stored there
    // before it runs. At most 60 s become 60000 ms, which fits the 16-bit field.
    rgb.speed.value = std::clamp(rgb.speed.Read(), 0.0, kMaxSpeedS);
    rgb.brightness.value = std::clamp(rgb.brightness.Read(), 0.0, kMaxBrightnessPercent);

    // Unconnected, "Activate" counts as on.
    const Command command = rgb.activate.Or(true) ? CommandOf(rgb) : Command{};
    Peripheral_SetValue(*rgb.peripheral, ComValue::Of(ComValue_Type::BUFFER, command));
}

} // namespace

extern const LogicsBlockType g_Logics_RGB = BlockType<Logics_RGB_Initialize, Logics_RGB_Work>;
