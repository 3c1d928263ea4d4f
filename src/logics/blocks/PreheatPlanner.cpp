/*
 * Gives the block its ports, two constants and a file of its own, and does nothing once it is
 * loaded. Initialize reads the constants, opens the file and reports through its return value
 * whether that worked. With a null work function, nothing here reads the inputs or writes the
 * outputs.
 */
#include "Libs/FileEEPROM.h"
#include "Libs/Folder.h"
#include "Libs/Format.h"
#include "Libs/Log.h"
#include "logics/LogicsBlockType.h"

namespace {

/// Plans nothing: its outputs stay 0. It has its ports, its constants and its file, so that apps that hold one load.
struct Logics_PreheatPlanner {
    Input<double> indoorTemp;
    Input<double> setpoint;
    Input<double> outdoorTemp;
    Operand<double> leadTime{3600.0};
    bool active = false;
    double timeToOn = 0;
    bool useWeatherForecast = false;
    FileEEPROM file;

    static constexpr auto Ports()
    {
        using Self = Logics_PreheatPlanner;
        return std::tuple{In("IndoorTemp", &Self::indoorTemp),   In("Setpoint", &Self::setpoint),
                          In("OutdoorTemp", &Self::outdoorTemp), In("LeadTime", &Self::leadTime),
                          Out("Active", &Self::active),          Out("TimeToOn", &Self::timeToOn)};
    }
};

int Logics_PreheatPlanner_Initialize(Logics_PreheatPlanner& planner, LogicsBlock& block)
{
    LogicsBlock_Read(block, "LeadTime", planner.leadTime);
    LogicsBlock_Read(block, "UseWeatherForecast", planner.useWeatherForecast);

    std::ignore = Folder_Create("PH"); // Without the folder, opening the file fails.
    // The block's UUID names the file, so blocks with different UUIDs do not share one.
    const int result = FileEEPROM_Initialize(planner.file, Format("PH/%s.ph", block.uuid.text));
    if (result < 0) {
        wrintf("FileEEPROM_Initialize: %i", result);
        return -2;
    }
    // Both 0 and 1 count as success. A result of 2 becomes -3 and, unlike a negative one, is not
    // logged.
    return result <= 1 ? 0 : -3;
}

constexpr auto Logics_PreheatPlanner_Work = nullptr;

} // namespace

extern const LogicsBlockType g_Logics_PreheatPlanner =
    BlockType<Logics_PreheatPlanner_Initialize, Logics_PreheatPlanner_Work>;
