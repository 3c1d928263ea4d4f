#pragma once

// What the files of this folder share.

#include "devices/g2io/G2IO.h"

/// The first byte of a binary body, and "version" in a JSON reply.
inline constexpr uint8_t kG2IOMessageVersion = 1;

/// A value's text form in room of its own, for a line that shows several.
class ValueText {
public:
    explicit ValueText(const ComValue& value) { ComValue_ToString(value, text); }

    const char* CString() const { return text.data(); }

private:
    ComValueText text{};
};

inline const char* G2IO_GetPath(const G2IO& point)
{
    return G2IO_GetData_String(point, "path", "");
}

inline const char* G2IO_GetUnit(const G2IO& point)
{
    return G2IO_GetData_String(point, "unit", "");
}

inline bool G2IO_IsPublished(const G2IO& point)
{
    return point.level >= kG2IOLevelPublished;
}

/// Arms the end of a timed write, or with the deadline 0 disarms it, in the record and in its settings.
void G2IO_SetRestore(G2IO& point, const ComValue& value, EpochMs deadline);

/// Ends a timed write whose time is up, and returns whether it did.
bool G2IO_RestoreIfDue(G2IO& point, EpochMs wall);

[[nodiscard]] bool G2IO_IsSaveDue(G2IO& point, MonotonicMs now);

/// Saves the settings with the present value. The events stay pending when that fails, and when it has to wait: for a
/// second after a failure, and while other points have used up the service's turn.
void G2IO_SaveInTurn(G2IO& point, MonotonicMs now);

/// The same at once, if a change is waiting that a peer has been told is made. For a point that is worked no longer.
void G2IO_SaveEdits(G2IO& point);

void G2IO_LogIfDue(G2IO& point, EpochMs wall, MonotonicMs now);
void G2IO_CloseSeries(G2IO& point);
