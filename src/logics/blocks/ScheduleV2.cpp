/*
 * Connects a block to a schedule that the global schedule service keeps. Initialize only reads
 * constants; the schedule is opened from Work, on the first pulse that finds the service ready.
 * From then on Work passes the "Disabled" input to the schedule and copies the schedule's status
 * to the outputs, without calculating any times itself. Dispose takes the schedule out of the
 * service again.
 */
#include "Libs/Format.h"
#include "logics/LogicsApp.h"
#include "logics/LogicsBlockType.h"
#include "services/schedules/wSchedulesV2.h"

namespace {

/// Holds a calendar schedule open, and shows its status. Times are in seconds; -1 without a running or coming item.
struct Logics_ScheduleV2 {
    LogicsBlock* block = nullptr;
    Input<bool> disabled;

    bool active = false;
    double value = 0; ///< Always 0.
    double timeToNext = 0;
    double timeToEnd = 0;
    double nextStart = 0;
    double nextEnd = 0;
    wString nextTitle;
    double nextOutput = 0; ///< Always 0.
    std::array<bool, kScheduleOutputs> outputs{};

    std::string_view uuidText;
    ScheduleOutputNames outputNames;

    // Set in the editor, and without effect here.
    double maxLength = 0;
    bool valueEnabled = false;
    std::string_view valueUnit;
    double valueMin = 0;
    double valueMax = 0;

    // Null until Open succeeds. Should it become null later, the next pulse opens the schedule
    // again, as `failed` is still false.
    Weak<wScheduleV2> schedule;
    bool failed = false; ///< Until the app is reloaded.

    static constexpr auto Ports()
    {
        using Self = Logics_ScheduleV2;
        return std::tuple{In("Disabled", &Self::disabled),      Out("Active", &Self::active),
                          Out("Value", &Self::value),           Out("TimeToNext", &Self::timeToNext),
                          Out("TimeToEnd", &Self::timeToEnd),   Out("NextStart", &Self::nextStart),
                          Out("NextEnd", &Self::nextEnd),       Out("NextTitle", &Self::nextTitle),
                          Out("NextOutput", &Self::nextOutput), Out("Output%i", &Self::outputs)};
    }
};

// A block "Heating" in the app "House" gives "House/Heating". Without the constant the name is
// "House/NoName", and with an empty one just "House".
std::string ScheduleName(const LogicsBlock& block)
{
    std::string_view name = "NoName";
    LogicsBlock_Read(block, "Name", name);
    const char* appName = LogicsApp_GetFullName(*block.app);
    return name.empty() ? appName : Format("%s/%s", appName, name.data());
}

void Open(Logics_ScheduleV2& calendar)
{
    // A missing service does not set `failed`, unlike a refused schedule below. Even when the
    // service starts here, the schedule is opened on a later pulse.
    if (!g_wSchedulesV2) {
        std::ignore = wSchedulesV2_InitializeGlobal(); // Tried again on the next pulse.
        return;
    }

    wScheduleV2* opened = nullptr;
    const int result = wSchedulesV2_OpenOrCreate(*g_wSchedulesV2, calendar.uuidText, ScheduleName(*calendar.block),
                                                 calendar.outputNames, opened);
    if (result != 0) {
        printf("Failed to initialize new wSchedulesV2! Errorcode: %i\r\n", result);
        // Stops Work from trying, and printing the error, on each further pulse.
        calendar.failed = true;
        return;
    }
    calendar.schedule = opened;
}

// Without a current item, the start and end become kNoItem and the title becomes empty, so nothing
// of an earlier item stays visible.
void Show(Logics_ScheduleV2& calendar, const wScheduleV2::Status& status)
{
    const wScheduleV2Item* item = status.current;
    calendar.active = status.active;
    calendar.timeToNext = static_cast<double>(status.secondsToStart);
    calendar.timeToEnd = static_cast<double>(status.secondsToEnd);
    calendar.nextStart = static_cast<double>(item ? item->next.start.epoch : wScheduleV2::kNoItem);
    calendar.nextEnd = static_cast<double>(item ? item->next.end.epoch : wScheduleV2::kNoItem);

    const std::string_view title = item ? item->title.View() : "";
    // The string is written only when the title differs, not on each pulse.
    if (calendar.nextTitle.View() != title)
        std::ignore = wString_Set(calendar.nextTitle, title); // Tried again on the next pulse.

    for (size_t index = 0; index < kScheduleOutputs; ++index)
        calendar.outputs[index] = status.outputBits >> index & 1;
}

int Logics_ScheduleV2_Initialize(Logics_ScheduleV2& calendar, LogicsBlock& block)
{
    LogicsBlock_Read(block, "UUID", calendar.uuidText);
    LogicsBlock_Read(block, "MaxLength", calendar.maxLength);
    LogicsBlock_Read(block, "ValueEnabled", calendar.valueEnabled);
    LogicsBlock_Read(block, "ValueUnit", calendar.valueUnit);
    LogicsBlock_Read(block, "ValueMin", calendar.valueMin);
    LogicsBlock_Read(block, "ValueMax", calendar.valueMax);

    // The constants count from 1 and the array from 0, so "Output1" goes to `outputNames[0]`. A
    // constant that cannot be read leaves its name at the default.
    for (int number = 1; number <= std::ssize(calendar.outputNames); ++number) {
        std::string_view name;
        if (!LogicsBlock_Read(block, Format("Output%i", number), name))
            continue;
        ScheduleOutputName& output = calendar.outputNames[number - 1];
        output = ScheduleOutputName(name);
        printf(">Output%i = \"%s\"\r\n", number, output.CString());
    }
    // Work, and with it each retry in Open, therefore runs on pulses and not in every pass.
    block.workDivisor = kOnPulsesOnly;
    return 0;
}

void Logics_ScheduleV2_Work(Logics_ScheduleV2& calendar, double /*now*/, int /*pulse*/)
{
    // Open can return without a schedule, which is why the pointer is tested again after it.
    if (!calendar.schedule && !calendar.failed)
        Open(calendar);
    if (!calendar.schedule)
        return;

    // Unconnected, the input leaves the schedule's own flag as it is, instead of forcing it to
    // false.
    if (calendar.disabled.Connected())
        calendar.schedule->disabled = *calendar.disabled;
    Show(calendar, calendar.schedule->status);
}

void Logics_ScheduleV2_Dispose(Logics_ScheduleV2& calendar)
{
    // The pointer is null if no schedule was ever opened. Removal goes through the schedule's own
    // `service` pointer, not through the global one.
    if (const wScheduleV2* schedule = calendar.schedule)
        wSchedulesV2_RemoveSchedule(*schedule->service, *schedule);
}

} // namespace

extern const LogicsBlockType g_Logics_ScheduleV2 =
    BlockType<Logics_ScheduleV2_Initialize, Logics_ScheduleV2_Work, Logics_ScheduleV2_Dispose>;
