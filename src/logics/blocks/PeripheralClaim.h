#pragma once

#include "devices/ioboard/Hardware.h"

/// A block's exclusive hold on a peripheral of the IO board. The hold ends with the block, and earlier when the
/// peripheral goes or changes its type.
class PeripheralClaim {
public:
    enum class Result { Held, NoBoard, NotFound, Taken };

    PeripheralClaim() = default;
    PeripheralClaim(const PeripheralClaim&) = delete;

    ~PeripheralClaim()
    {
        if (peripheral)
            Peripheral_ReleaseOwnership(*peripheral, this);
    }

    // A block calls one of these in each pass. They search only while nothing is held.

    /// The board's channel numbers have 8 bits, and the rest is ignored.
    Result Hold(PeripheralType type, uint32_t channel, PeripheralSide side)
    {
        return HoldFound(
            [&] { return Hardware_SearchPeripheral(*g_Hardware, type, static_cast<uint8_t>(channel), side); });
    }

    Result Hold(std::string_view name)
    {
        return HoldFound([&] { return Hardware_SearchPeripheralByName(*g_Hardware, name); });
    }

    /// Only in the pass in which `Hold` has given `Held`.
    Peripheral& operator*() const { return *peripheral; }
    Peripheral* operator->() const { return peripheral; }

private:
    Result HoldFound(auto search)
    {
        if (peripheral && peripheral->owner == this)
            return Result::Held;
        if (!g_Hardware)
            return Result::NoBoard;
        peripheral = search();
        if (!peripheral)
            return Result::NotFound;
        return Peripheral_TakeOwnership(*peripheral, this) < 0 ? Result::Taken : Result::Held;
    }

    Weak<Peripheral> peripheral;
};
