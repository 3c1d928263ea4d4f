// What other stations put on an MS/TP line, as two masters read it: one at address 5, one still looking for an
// address of its own.

#include "FuzzSupport.h"
#include "devices/serial/MSTP.h"
#include "support/MemoryChannel.h"
#include "support/Support.h"

#include <list>

namespace {

/// A master that asks station 9 for something now and then, and answers a question with "pong".
struct Station {
    MemoryChannel wire;
    MSTP node;
    int turns = 0;

    static MSTPNext Next(Station& self, MSTPFrame& frame)
    {
        if (++self.turns % 3 != 0)
            return MSTPNext::Nothing;
        MSTPFrame_SetData(frame, AsBytes("ping"));
        frame.type = MSTPFrame::Type::DataExpectingReply;
        frame.destination = 9;
        return MSTPNext::SendAndWait;
    }

    static MSTPAnswer Received(Station&, const MSTPFrame& frame, MSTPFrame* reply)
    {
        (void)frame.Data();
        if (frame.type != MSTPFrame::Type::DataExpectingReply || !reply)
            return MSTPAnswer::Taken;
        MSTPFrame_SetData(*reply, AsBytes("pong"));
        return MSTPAnswer::SendReply;
    }
};

/// The line: the input, and whatever each station writes, reach all others.
struct Line {
    FuzzWorld world;
    std::list<Station> stations;
    MemoryChannel other; ///< The carrier of the frames that the input describes.
    MSTPFraming framing;

    Line()
    {
        g_TestClock.stepPerReadMs = 1; // The framing waits actively inside a frame.
        MSTPFraming_Initialize(framing);
        for (const uint8_t address : {uint8_t{5}, MSTP::kDynamicAddress}) {
            Station& station = stations.emplace_back();
            MSTP_Initialize(station.node, address, false, Bind<Station::Received>(station),
                            Bind<Station::Next>(station));
            station.node.carrier = station.wire.a.Carrier();
            station.node.master.Nmax_master = 12;
        }
    }

    ~Line()
    {
        for (Station& station : stations)
            MSTP_Dispose(station.node);
    }

    void Put(Bytes bytes)
    {
        for (Station& station : stations)
            station.wire.bToA.Put(bytes);
    }

    /// Raw bytes, or a frame of type, destination and source from the first three bytes and the rest as its data.
    void Send(const FuzzParts::Part& part)
    {
        if (part.flag || part.bytes.size() < 3) {
            Put(part.bytes);
        } else if (MSTPFraming_Transmit(framing, other.a.Carrier(), MSTPFrame::Type{part.bytes[0]}, part.bytes[1],
                                        part.bytes[2], part.bytes.subspan(3)) == 0) {
            Put(other.aToB.TakeAll());
        }
        Run(60);
    }

    void Run(uint64_t ms)
    {
        for (const MonotonicMs end = g_TestClock.monotonic + ms; g_TestClock.monotonic < end;) {
            const MonotonicMs now = SystemMonotonicMS();
            for (Station& station : stations) {
                MSTP_Work(station.node, now);
                const std::vector<uint8_t> written = station.wire.aToB.TakeAll();
                for (Station& listener : stations)
                    if (&listener != &station)
                        listener.wire.bToA.Put(written);
            }
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSeeds_WriteIfAsked([] {
        const auto frame = [](uint8_t type, uint8_t to, uint8_t from, std::string_view data = {}) {
            std::vector<uint8_t> bytes{type, to, from};
            bytes.insert(bytes.end(), data.begin(), data.end());
            return bytes;
        };
        // A token for station 5, a poll for it, a question to it, and the standard's token as bytes.
        const std::vector<uint8_t> token = frame(0, 5, 16), poll = frame(1, 5, 16), ask = frame(5, 5, 16, "ask");
        const std::vector<uint8_t> wire = FromHex("55 ff 00 10 05 00 00 8c");
        return std::vector<std::string>{FuzzParts_Join({{false, token}, {false, poll}, {false, ask}}),
                                        FuzzParts_Join({{true, wire}, {false, frame(6, 255, 9, "broadcast")}})};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Line line;
    FuzzParts({data, size}).ForEach(32, [&](const FuzzParts::Part& part) { line.Send(part); });
    line.Run(2'000);
    return 0;
}
