/*
 * Runs one schedule: it loads the items, lets them work at a fixed step, drops those that have
 * ended and saves what changed. wScheduleV2_Initialize comes first, since it sets the service, id
 * and path before it loads. A save is due when needSave is set on the schedule or changed on an
 * item, which wScheduleV2_Work and wScheduleV2_Dispose both test through IsUnsaved. The status is
 * derived: UpdateStatus rebuilds it from the items, and its current item is a pointer into their
 * list.
 */
#include "services/schedules/wScheduleV2.h"

#include "Libs/Log.h"
#include "services/schedules/ScheduleText.h"
#include "services/schedules/wSchedulesV2.h"

namespace {

using State = wScheduleV2Item::State;

bool IsUnsaved(const wScheduleV2& schedule)
{
    return schedule.needSave || LinkedList_Find(schedule.items, [](auto& item) { return item.changed; });
}

void UpdateStatus(wScheduleV2& schedule, int64_t wallSeconds)
{
    wScheduleV2::Status& status = schedule.status;
    // Cleared first, so that the output bits of items that are no longer active go out, and a
    // disabled schedule shows nothing.
    status = {};
    if (schedule.disabled)
        return;

    for (const wScheduleV2Item& item : schedule.items) {
        if (item.state == State::Active) {
            for (const ScheduleOutputName& name : item.outputs)
                wScheduleV2_SetOutputName(schedule, &name, true);
        } else if (item.state != State::Unactive) {
            continue;
        }
        // The earliest start wins; on a tie the item that comes first in the list stays.
        if (!status.current || item.next.start < status.current->next.start)
            status.current = &item;
    }
    if (!status.current)
        return;

    // With a start at 1000, an end at 1600 and the clock at 1200 this gives 0 and 400, so active;
    // at 1600 both are 0 and it is not.
    status.secondsToStart = std::max<int64_t>(status.current->next.start.epoch - wallSeconds, 0);
    status.secondsToEnd = std::max<int64_t>(status.current->next.end.epoch - wallSeconds, 0);
    status.active = status.secondsToStart == 0 && status.secondsToEnd > 0;
}

void WorkItems(wScheduleV2& schedule, MonotonicMs now)
{
    // Read once, so that the items and the status are worked out for the same second.
    const int64_t wallSeconds = SystemTime();
    for (wScheduleV2Item& item : schedule.items) {
        wScheduleV2Item_Work(item, wallSeconds, now);
        if (item.state == State::Ended)
            wScheduleV2_RemoveItem(schedule, item, ScheduleChange::Edit);
    }
    UpdateStatus(schedule, wallSeconds);
}

} // namespace

int wScheduleV2_Initialize(wScheduleV2& schedule, wSchedulesV2& service, std::string_view uuidText,
                           std::string_view name, const ScheduleOutputNames& outputs)
{
    schedule.service = &service;
    if (!uuid_tryParse(schedule.id, uuidText))
        uuid_Generate(schedule.id);
    schedule.path = wSchedulesV2_GetPath(service, schedule.id);
    if (wString_Set(schedule.name, name) != 0)
        return -1;
    schedule.outputs = outputs;
    for (int number = 1; const ScheduleOutputName& output : outputs)
        printf("OUTPUT%i = \"%s\"\r\n", number++, output.CString());

    constexpr int kNoFile = -2;
    const int loaded = wScheduleV2_Load(schedule);
    wrintf("wScheduleV2_Load(%s): %i\r\n", schedule.path.c_str(), loaded);
    if (loaded < 0 && loaded != kNoFile)
        return -2;
    if (schedule.damaged) // The repair leaves out what could not be read; a person may still make sense of it.
        std::ignore = File_Copy(schedule.path, schedule.path + ".bad");
    // Both a missing file and a positive result lead to a save; only 0 leaves the file alone.
    if (loaded != 0)
        wScheduleV2_Save(schedule);

    printf("wScheduleV2 initiated(%s): %s\r\n", schedule.id.text, schedule.name.CString());
    return 0;
}

void wScheduleV2_Dispose(Owned<wScheduleV2> schedule)
{
    if (!schedule)
        return;
    printf("wScheduleV2_Dispose();\r\n");
    if (IsUnsaved(*schedule))
        wScheduleV2_Save(*schedule);
}

void wScheduleV2_Work(wScheduleV2& schedule, MonotonicMs now)
{
    // Zero means that no time is set yet: the first call only sets one, and the items first work a
    // step later.
    if (schedule.nextWork == 0)
        schedule.nextWork = now + kScheduleStepMs;
    if (now < schedule.nextWork)
        return;

    if (schedule.disabled)
        schedule.status = {};
    else
        WorkItems(schedule, now);

    // A disabled schedule stays due, to start as soon as it may; but a save that fails is not retried on every turn.
    const bool unsaved = IsUnsaved(schedule);
    if (unsaved || !schedule.disabled)
        schedule.nextWork = now + kScheduleStepMs;
    if (unsaved)
        wScheduleV2_Save(schedule);
}

// Null stands for all outputs, and outputs that share a name switch together. If outputs 0 and 1
// are on and the name fits 1 and 3, switching it off clears mask 1010 from 0011 and leaves 0001.
void wScheduleV2_SetOutputName(wScheduleV2& schedule, const ScheduleOutputName* name, bool active)
{
    uint8_t named = 0;
    for (size_t index = 0; index < kScheduleOutputs; ++index) {
        if (!name || schedule.outputs[index] == *name)
            named |= static_cast<uint8_t>(1 << index);
    }
    uint8_t& bits = schedule.status.outputBits;
    bits = static_cast<uint8_t>(active ? bits | named : bits & ~named);
}

wScheduleV2Item* wScheduleV2_GetItem(const wScheduleV2& schedule, std::string_view uuidText)
{
    uuid id;
    if (!uuid_tryParse(id, uuidText))
        return nullptr;
    return LinkedList_Find(schedule.items, [&](auto& item) { return item.id == id; });
}

int wScheduleV2_AppendItem(wScheduleV2& schedule, Owned<wScheduleV2Item> item, ScheduleChange change)
{
    // Taken before the move, which empties `item`; the caller must not pass an empty one.
    wScheduleV2Item& added = *item;
    if (LinkedList_AddLast(schedule.items, std::move(item)) != 0)
        return -1;
    if (change == ScheduleChange::Edit)
        schedule.needSave = added.changed = true;
    return 0;
}

int wScheduleV2_CreateItem(wScheduleV2& schedule, const json_value* json, wScheduleV2Item*& out, ScheduleChange change)
{
    // A known uuid answers 1 with the item as it is, and the JSON is not applied to it. Otherwise
    // `out` is null from here on and stays so on failure.
    out = wScheduleV2_GetItem(schedule, TextOf(json, "uuid").value_or(""));
    if (out)
        return 1;

    Owned<wScheduleV2Item> item;
    if (wScheduleV2Item_Initialize(schedule, json, item) == -2)
        return -1;
    if (!item || wScheduleV2_AppendItem(schedule, std::move(item), change) != 0)
        return -2;
    out = LinkedList_GetLast(schedule.items);
    return 0;
}

void wScheduleV2_RemoveItem(wScheduleV2& schedule, const wScheduleV2Item& item, ScheduleChange change)
{
    wScheduleV2Item_Dispose(LinkedList_Remove(schedule.items, &item));
    schedule.needSave |= change == ScheduleChange::Edit;
    // The status may still point to the item that was just disposed of, so it has to be rebuilt
    // before anyone reads it.
    UpdateStatus(schedule, SystemTime());
}

int wScheduleV2_ArchiveItem(wScheduleV2& /*schedule*/, const wScheduleV2Item& /*item*/)
{
    return 0;
}
