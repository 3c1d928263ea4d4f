#pragma once

#include <cstdint>

// The registers of the APDS-9960 and their bit fields, under the names of its datasheet.

enum class APDS9960_Register : uint8_t {
    ENABLE = 0x80,
    ATIME = 0x81,
    AILTL = 0x84,
    AILTH = 0x85,
    AIHTL = 0x86,
    AIHTH = 0x87,
    PILT = 0x89,
    PIHT = 0x8B,
    PERS = 0x8C,
    PPULSE = 0x8E,
    CONTROL = 0x8F,
    CONFIG2 = 0x90,
    ID = 0x92,
    STATUS = 0x93,
    CDATAL = 0x94,
    RDATAL = 0x96,
    GDATAL = 0x98,
    BDATAL = 0x9A,
    PDATA = 0x9C,
    GPENTH = 0xA0,
    GCONF1 = 0xA2,
    GCONF2 = 0xA3,
    GOFFSET_U = 0xA4,
    GOFFSET_D = 0xA5,
    GPULSE = 0xA6,
    GOFFSET_L = 0xA7,
    GOFFSET_R = 0xA9,
    GCONF3 = 0xAA,
    GCONF4 = 0xAB,
    GFLVL = 0xAE,
    GSTATUS = 0xAF,
    AICLEAR = 0xE7,
    GFIFO_U = 0xFC,
};

/// Copies of the registers that hold several fields, so that changing one field takes no read.
struct APDS9960Shadow {
    // clang-format off
    struct { bool PON, AEN, PEN, WEN, AIEN, PIEN, GEN; }                enable{};
    struct { uint8_t APERS, PPERS; }                                    pers{};
    struct { uint8_t PPULSE, PPLEN; }                                   ppulse{};
    struct { uint8_t AGAIN, PGAIN, LDRIVE; }                            control{};
    struct { bool WLONG; }                                              config1{};
    struct { uint8_t LED_BOOST; bool CPSIEN, PSIEN; }                   config2{};
    struct { bool AVALID, PVALID, GINT, AINT, PINT, PGSAT, CPSAT; }     status{};
    struct { bool PMASK_R, PMASK_L, PMASK_D, PMASK_U, SAI, PCMP; }      config3{};
    struct { uint8_t GEXPERS, GEXMSK, GFIFOTH; }                        gconf1{};
    struct { uint8_t GWTIME, GLDRIVE, GGAIN; }                          gconf2{};
    struct { uint8_t GPULSE, GPLEN; }                                   gpulse{};
    struct { uint8_t GDIMS; }                                           gconf3{};
    struct { bool GMODE, GIEN; }                                        gconf4{};
    struct { bool GVALID, GFOV; }                                       gstatus{};
    // clang-format on
};

// Each packs a register's byte. A value that is too wide for its field loses its high bits.

uint8_t APDS9960_enable_get(const APDS9960Shadow& shadow);
uint8_t APDS9960_pers_get(const APDS9960Shadow& shadow);
uint8_t APDS9960_ppulse_get(const APDS9960Shadow& shadow);
uint8_t APDS9960_control_get(const APDS9960Shadow& shadow);
uint8_t APDS9960_config1_get(const APDS9960Shadow& shadow);
uint8_t APDS9960_config2_get(const APDS9960Shadow& shadow);
uint8_t APDS9960_config3_get(const APDS9960Shadow& shadow);
uint8_t APDS9960_gconf1_get(const APDS9960Shadow& shadow);
uint8_t APDS9960_gconf2_get(const APDS9960Shadow& shadow);
uint8_t APDS9960_gpulse_get(const APDS9960Shadow& shadow);
uint8_t APDS9960_gconf3_get(const APDS9960Shadow& shadow);
uint8_t APDS9960_gconf4_get(const APDS9960Shadow& shadow);

// Each unpacks a byte that was read.

void APDS9960_status_set(APDS9960Shadow& shadow, uint8_t byte);
void APDS9960_gstatus_set(APDS9960Shadow& shadow, uint8_t byte);
