#include "Libs/DateTimeMS.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr uint64_t kHourMs = 3'600'000;
constexpr size_t kWholeSecondsLength = 19;
constexpr size_t kTimeOffset = 11;

/// False, with the texts left empty, for a year that has not four digits.
bool Fill(DateTimeMS::Half& half, EpochMs epoch, TimeZone zone)
{
    half.fields = ms_time_to_fields(epoch, zone);

    std::array<char, kWholeSecondsLength + 1> room;
    const std::string_view text = ms_time_to_string(nullptr, epoch, zone, room);
    if (text.size() != kWholeSecondsLength)
        return false;

    std::snprintf(half.text, sizeof half.text, "%.19s.%03u", room.data(), static_cast<unsigned>(epoch % 1000));
    text.copy(half.date, sizeof half.date - 1);
    text.copy(half.time, sizeof half.time - 1, kTimeOffset);
    return true;
}

int SetFromFields(DateTimeMS& moment, tm fields, TimeZone zone)
{
    fields.tm_isdst = -1; // The platform decides whether summer time holds on the new date.
    const time_t seconds = zone == TimeZone::UTC ? timegm(&fields) : std::mktime(&fields);
    return DateTimeMS_SetEpoch(moment, static_cast<EpochMs>(seconds) * 1000);
}

void Change(int& field, int value)
{
    if (value != DateTimeFields::kKeep)
        field = value;
}

} // namespace

int DateTimeMS_SetEpoch(DateTimeMS& moment, EpochMs epoch)
{
    moment = {.epoch = epoch};
    if (!Fill(moment.local, epoch, TimeZone::Local))
        return -3;
    return Fill(moment.utc, epoch, TimeZone::UTC) ? 0 : -4;
}

int DateTimeMS_SetTM(DateTimeMS& moment, const DateTimeFields& fields, TimeZone zone)
{
    tm changed = zone == TimeZone::UTC ? moment.utc.fields : moment.local.fields;
    Change(changed.tm_sec, fields.second);
    Change(changed.tm_min, fields.minute);
    Change(changed.tm_hour, fields.hour);
    Change(changed.tm_mday, fields.day);
    Change(changed.tm_mon, fields.month);
    Change(changed.tm_year, fields.year);
    return SetFromFields(moment, changed, zone);
}

int DateTimeMS_Set(DateTimeMS& moment, int day, int hour, int minute, int second, TimeZone zone)
{
    return DateTimeMS_SetTM(moment, {.second = second, .minute = minute, .hour = hour, .day = day}, zone);
}

int DateTimeMS_AddHours(DateTimeMS& moment)
{
    return DateTimeMS_SetEpoch(moment, moment.epoch + kHourMs);
}

int DateTimeMS_AddDays(DateTimeMS& moment, int days)
{
    // Not through `DateTimeMS_Set`: a step back can land on day -1, which means "keep" there.
    tm changed = moment.local.fields;
    changed.tm_mday += days;
    return SetFromFields(moment, changed, TimeZone::Local);
}
