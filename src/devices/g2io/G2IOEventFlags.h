#pragma once

#include "Libs/Bytes.h"

/// What has happened to a point or to the service. The byte travels in the "Events" messages.
enum class G2IOEventFlags : uint8_t {
    None = 0,
    Started = 1, ///< The service, or a binding, is new.
    ValueChanged = 2,
    Refresh = 4,          ///< Sent when there is no news.
    SettingsChanged = 16, ///< Also the writability and the bindings.
    WrittenByPeer = 32,   ///< Always with `ValueChanged`.

    // Of the service only.
    PointAdded = 2,
    PointRemoved = 8,
};

constexpr G2IOEventFlags operator|(G2IOEventFlags a, G2IOEventFlags b)
{
    return static_cast<G2IOEventFlags>(ToUnderlying(a) | ToUnderlying(b));
}

constexpr G2IOEventFlags& operator|=(G2IOEventFlags& a, G2IOEventFlags b)
{
    return a = a | b;
}

constexpr bool HasAny(G2IOEventFlags events, G2IOEventFlags wanted)
{
    return (ToUnderlying(events) & ToUnderlying(wanted)) != 0;
}

/// What is sent for `events`: a refresh when there are none.
constexpr G2IOEventFlags OrRefresh(G2IOEventFlags events)
{
    return events == G2IOEventFlags::None ? G2IOEventFlags::Refresh : events;
}
