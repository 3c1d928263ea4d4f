#pragma once

// Small pieces that several block types share.

#include "logics/LogicsPort.h"

#include <algorithm>
#include <cmath>

/// Finds the rising edges of an input. One that is true from the start rises once.
struct Edge {
    bool high = false;

    /// An unconnected input never rises, and is remembered as it last was.
    bool Rises(const Input<bool>& input)
    {
        const bool was = std::exchange(high, input.Or(high));
        return high && !was;
    }
};

/// For what a block carries from pass to pass, where one infinity or NaN would stay until the app is reloaded.
inline void SetIfFinite(double& state, double value)
{
    if (std::isfinite(value))
        state = value;
}

inline double ZeroIfNaN(double value)
{
    return std::isnan(value) ? 0 : value;
}

/// Unlike `std::clamp`, it takes limits in the wrong order, which a user may well set. NaN passes through.
inline double Limit(double value, double low, double high)
{
    if (value > high)
        return high;
    return value < low ? low : value;
}

/// `value` moved by `step`, but not past `target`. It stays when the target is not a number.
inline double MoveTowards(double value, double target, double step)
{
    if (std::isnan(target))
        return value;
    return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

inline bool SpellsTrue(std::string_view text)
{
    return text == "true" || text == "True" || text == "TRUE";
}

/// Without memory the old text stays. Returns whether `output` now holds `text`.
inline bool SetText(wString& output, std::string_view text)
{
    return output.View() == text || wString_Set(output, text) == 0;
}
