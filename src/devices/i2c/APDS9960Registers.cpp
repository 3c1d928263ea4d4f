#include "devices/i2c/APDS9960Registers.h"

#include "Libs/BitHelper.h"

namespace {

/// For reserved bits that are to be written as ones.
constexpr uint8_t kOnes = 0xFF;

/// `value` in the bits `High` down to `Low`.
template <unsigned High, unsigned Low = High>
constexpr uint8_t Bits(uint8_t value)
{
    constexpr unsigned kMask = (1U << (High - Low + 1)) - 1;
    return static_cast<uint8_t>((value & kMask) << Low);
}

} // namespace

uint8_t APDS9960_enable_get(const APDS9960Shadow& shadow)
{
    const auto& r = shadow.enable;
    return Bits<0>(r.PON) | Bits<1>(r.AEN) | Bits<2>(r.PEN) | Bits<3>(r.WEN) | Bits<4>(r.AIEN) | Bits<5>(r.PIEN) |
           Bits<6>(r.GEN);
}

uint8_t APDS9960_pers_get(const APDS9960Shadow& shadow)
{
    const auto& r = shadow.pers;
    return Bits<3, 0>(r.APERS) | Bits<7, 4>(r.PPERS);
}

uint8_t APDS9960_ppulse_get(const APDS9960Shadow& shadow)
{
    const auto& r = shadow.ppulse;
    return Bits<5, 0>(r.PPULSE) | Bits<7, 6>(r.PPLEN);
}

uint8_t APDS9960_control_get(const APDS9960Shadow& shadow)
{
    const auto& r = shadow.control;
    return Bits<1, 0>(r.AGAIN) | Bits<3, 2>(r.PGAIN) | Bits<7, 6>(r.LDRIVE);
}

uint8_t APDS9960_config1_get(const APDS9960Shadow& shadow)
{
    const auto& r = shadow.config1;
    return Bits<1>(r.WLONG) | Bits<6, 5>(kOnes);
}

uint8_t APDS9960_config2_get(const APDS9960Shadow& shadow)
{
    const auto& r = shadow.config2;
    return Bits<0>(kOnes) | Bits<5, 4>(r.LED_BOOST) | Bits<6>(r.CPSIEN) | Bits<7>(r.PSIEN);
}

uint8_t APDS9960_config3_get(const APDS9960Shadow& shadow)
{
    const auto& r = shadow.config3;
    return Bits<0>(r.PMASK_R) | Bits<1>(r.PMASK_L) | Bits<2>(r.PMASK_D) | Bits<3>(r.PMASK_U) | Bits<4>(r.SAI) |
           Bits<5>(r.PCMP);
}

uint8_t APDS9960_gconf1_get(const APDS9960Shadow& shadow)
{
    const auto& r = shadow.gconf1;
    return Bits<1, 0>(r.GEXPERS) | Bits<5, 2>(r.GEXMSK) | Bits<7, 6>(r.GFIFOTH);
}

uint8_t APDS9960_gconf2_get(const APDS9960Shadow& shadow)
{
    const auto& r = shadow.gconf2;
    return Bits<2, 0>(r.GWTIME) | Bits<4, 3>(r.GLDRIVE) | Bits<6, 5>(r.GGAIN);
}

uint8_t APDS9960_gpulse_get(const APDS9960Shadow& shadow)
{
    const auto& r = shadow.gpulse;
    return Bits<5, 0>(r.GPULSE) | Bits<7, 6>(r.GPLEN);
}

uint8_t APDS9960_gconf3_get(const APDS9960Shadow& shadow)
{
    const auto& r = shadow.gconf3;
    return Bits<1, 0>(r.GDIMS);
}

uint8_t APDS9960_gconf4_get(const APDS9960Shadow& shadow)
{
    const auto& r = shadow.gconf4;
    return Bits<0>(r.GMODE) | Bits<1>(r.GIEN);
}

void APDS9960_status_set(APDS9960Shadow& shadow, uint8_t byte)
{
    shadow.status = {
        .AVALID = BitHelper_GetBit(byte, 0),
        .PVALID = BitHelper_GetBit(byte, 1),
        .GINT = BitHelper_GetBit(byte, 2),
        .AINT = BitHelper_GetBit(byte, 4),
        .PINT = BitHelper_GetBit(byte, 5),
        .PGSAT = BitHelper_GetBit(byte, 6),
        .CPSAT = BitHelper_GetBit(byte, 7),
    };
}

void APDS9960_gstatus_set(APDS9960Shadow& shadow, uint8_t byte)
{
    shadow.gstatus = {.GVALID = BitHelper_GetBit(byte, 0), .GFOV = BitHelper_GetBit(byte, 1)};
}
