#pragma once

#include "Libs/TimeText.h"

/// One moment as texts and calendar fields, in UTC and in local time. A plain value; a new one, all zero, is "not set".
struct DateTimeMS {
    struct Half {
        char text[24] = ""; ///< "2023-11-14 22:13:20.123"
        char date[11] = ""; ///< "2023-11-14"
        char time[9] = "";  ///< "22:13:20"
        tm fields{};
    };

    Half utc;
    Half local;
    EpochMs epoch = 0;
};

/// The fields to change, counted as in `tm`. One that is out of range carries over: day 32 lies in the next month.
struct DateTimeFields {
    static constexpr int kKeep = -1;

    int second = kKeep;
    int minute = kKeep;
    int hour = kKeep;
    int day = kKeep;   ///< Of the month, from 1.
    int month = kKeep; ///< From 0.
    int year = kKeep;  ///< Since 1900.
};

// Each function returns 0; -3 when the local time lies outside the years 1970 to 9999, -4 when only UTC does. No
// reading of the clock fails, so a caller that starts from one need not check.

int DateTimeMS_SetEpoch(DateTimeMS& moment, EpochMs epoch);

/// Changes fields of the half that `zone` names and sets the record anew from them. The milliseconds become 0.
int DateTimeMS_SetTM(DateTimeMS& moment, const DateTimeFields& fields, TimeZone zone);

/// `DateTimeMS_SetTM` with the year and the month kept.
int DateTimeMS_Set(DateTimeMS& moment, int day, int hour, int minute, int second, TimeZone zone);

/// Moves on by one hour of real time. The milliseconds are kept.
int DateTimeMS_AddHours(DateTimeMS& moment);

/// Moves by whole days and keeps the local clock time, also across a daylight-saving change. The milliseconds become 0.
int DateTimeMS_AddDays(DateTimeMS& moment, int days);
