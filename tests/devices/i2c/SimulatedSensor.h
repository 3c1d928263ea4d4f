#pragma once

#include "Libs/Format.h"
#include "Libs/PlaceHolder.h"

#include <algorithm>
#include <deque>
#include <vector>

/// An APDS-9960 on the two lines of the bus, for as long as it lives. It sees nothing but their levels.
class SimulatedSensor {
public:
    std::array<uint8_t, 256> registers{};
    std::deque<std::vector<uint8_t>> samples; ///< What the gesture FIFO holds at each look.
    int acknowledgesLeft = INT32_MAX;

    /// "[" is a start and "]" a stop; a byte is followed by "+" when it was acknowledged, else by "-".
    std::string traffic;

    SimulatedSensor()
    {
        registers[0x92] = 0xAB;
        g_OC_PlaceHolder_Value_INT = {.write = Bind<OnWrite>(*this), .read = Bind<OnRead>(*this)};
    }

    ~SimulatedSensor() { g_OC_PlaceHolder_Value_INT = {}; }

private:
    enum class Phase { Deaf, Address, Register, Receiving, Sending };

    bool Data() const { return masterData && ownData; }
    static bool OnRead(SimulatedSensor& self, BusLine line) { return line == BusLine::Data ? self.Data() : self.clock; }

    static void OnWrite(SimulatedSensor& self, BusLine line, bool high)
    {
        const bool dataBefore = self.Data();
        const bool clockBefore = self.clock;
        (line == BusLine::Data ? self.masterData : self.clock) = high;

        if (self.clock && self.Data() != dataBefore)
            self.OnCondition(dataBefore);
        else if (self.clock && !clockBefore)
            self.OnRisingClock();
        else if (!self.clock && clockBefore)
            self.OnFallingClock();
    }

    void OnCondition(bool start)
    {
        traffic += start ? '[' : ']';
        phase = start ? Phase::Address : Phase::Deaf;
        bits = 0;
    }

    void OnRisingClock()
    {
        if (++bits <= 8) {
            onWire = static_cast<uint8_t>(onWire << 1 | Data());
            return;
        }
        traffic += Format("%02x%c", onWire, Data() ? '-' : '+');
        bits = 0;
        if (Data())
            phase = Phase::Deaf;
        else if (phase == Phase::Sending)
            toSend = NextByte();
    }

    void OnFallingClock()
    {
        if (phase == Phase::Sending)
            ownData = bits == 8 || (toSend << bits & 0x80);
        else
            ownData = !(bits == 8 && phase != Phase::Deaf && Accept(onWire));
    }

    bool Accept(uint8_t byte)
    {
        if (acknowledgesLeft-- <= 0 || (phase == Phase::Address && byte >> 1 != 0x39))
            return false;
        if (phase == Phase::Address) {
            phase = byte & 1 ? Phase::Sending : Phase::Register;
        } else if (phase == Phase::Register) {
            pointer = byte;
            phase = Phase::Receiving;
        } else {
            registers[pointer++] = byte;
        }
        return true;
    }

    uint8_t NextByte()
    {
        registers[0xAF] = !samples.empty();
        if (pointer == 0xAE && !samples.empty()) {
            registers[0xAE] = static_cast<uint8_t>(samples.front().size());
            std::ranges::copy(samples.front(), &registers[0xFC]);
            samples.pop_front();
        }
        return registers[pointer++];
    }

    bool clock = true;
    bool masterData = true;
    bool ownData = true;
    Phase phase = Phase::Deaf;
    int bits = 0;
    uint8_t onWire = 0;
    uint8_t toSend = 0;
    uint8_t pointer = 0;
};
