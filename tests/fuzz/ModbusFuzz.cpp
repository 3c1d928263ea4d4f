// Frames on a Modbus RTU line, as the link reads them for the layer above, with a request of its own under way.

#include "FuzzSupport.h"
#include "devices/serial/ModbusRTU.h"
#include "devices/serial/ModbusRTUCRC.h"
#include "support/MemoryChannel.h"
#include "support/Support.h"

namespace {

/// The link, and above it a layer that asks unit 17 for three registers once.
struct Link {
    FuzzWorld world;
    MemoryChannel wire;
    ModbusRTU link;
    bool asked = false;

    Link()
    {
        g_TestClock.stepPerReadMs = 1; // The link waits actively for the silence that ends a frame.
        ModbusRTU_Initialize(link, ComValue::UI8(9));
        link.carrier = wire.a.Carrier();
        link.m_FuncOut = {Bind<Next>(*this), Bind<Received>(*this)};
    }

    ~Link() { ModbusRTU_Dispose(link); }

    static int Next(Link& self, ComMessage& out, MonotonicMs)
    {
        if (std::exchange(self.asked, true) || Buffer_AddBuffer(out.body, FromHex("00 6b 00 03")) != 0)
            return 0;
        out.type = ComMessage_Type::Request;
        out.ackWanted = kComModbusMark;
        out.id = ComValue::UI16(0);
        out.destination = ComValue::UI8(17);
        out.method = ComValue::UI8(3);
        out.timeoutMs = 500;
        return 1;
    }

    static int Received(Link&, ComMessage& message, MonotonicMs)
    {
        (void)message.body.Unread();
        return 1;
    }

    /// Raw bytes, or a frame with its CRC, and then a silence.
    void Send(const FuzzParts::Part& part)
    {
        wire.bToA.Put(part.bytes);
        if (!part.flag) {
            const uint16_t crc = ModbusRTUCRC_Calculate(part.bytes);
            const uint8_t tail[] = {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
            wire.bToA.Put(tail);
        }
        Run(50);
    }

    void Run(uint64_t ms)
    {
        for (const MonotonicMs end = g_TestClock.monotonic + ms; g_TestClock.monotonic < end;) {
            ModbusRTU_Work(link, SystemMonotonicMS());
            wire.aToB.bytes.clear();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSeeds_WriteIfAsked([] {
        // The answer of unit 17 with its three registers, a request to the controller, and the same as bytes.
        const std::vector<uint8_t> response = FromHex("11 03 06 ae 41 56 52 43 40");
        const std::vector<uint8_t> request = FromHex("09 03 00 6b 00 03");
        const std::vector<uint8_t> raw = FromHex("11 03 00 6b 00 03 76 87");
        return std::vector<std::string>{FuzzParts_Join({{false, response}}),
                                        FuzzParts_Join({{false, request}, {true, raw}, {false, response}})};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Link link;
    link.Run(20);
    FuzzParts({data, size}).ForEach(32, [&](const FuzzParts::Part& part) { link.Send(part); });
    link.Run(1'000);
    return 0;
}
