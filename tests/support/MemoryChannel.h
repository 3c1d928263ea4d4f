#pragma once

#include "wcom/Lines.h"

#include <deque>
#include <random>
#include <vector>

/// One direction of an in-memory byte channel. It is faultless until a test says otherwise, and its faults are the
/// same on every run.
struct MemoryPipe {
    std::deque<uint8_t> bytes; ///< Written and not yet read.

    size_t maxRead = SIZE_MAX;  ///< Splits: the most that one read gives.
    size_t maxWrite = SIZE_MAX; ///< Splits: the most that one write takes; 0 stalls the writer.
    bool cut = false;           ///< Every write is taken and lost.
    unsigned dropWrites = 0;    ///< So many of the next writes are taken and lost.
    unsigned dropOneIn = 0;     ///< About one byte in so many is lost; 0 for none.
    unsigned corruptOneIn = 0;  ///< About one byte in so many has a bit flipped; 0 for none.
    unsigned faults = 0;        ///< The bytes lost or changed so far.
    std::minstd_rand random;

    int Write(Bytes offered)
    {
        const Bytes taken = offered.first(std::min(offered.size(), maxWrite));
        if (dropWrites > 0)
            --dropWrites;
        else if (!cut)
            Carry(taken);
        return static_cast<int>(taken.size());
    }

    int Read(MutableBytes buffer)
    {
        const size_t count = std::min({buffer.size(), bytes.size(), maxRead});
        std::copy_n(bytes.begin(), count, buffer.begin());
        bytes.erase(bytes.begin(), bytes.begin() + count);
        return static_cast<int>(count);
    }

    /// For a test that plays the writer: adds bytes, untouched by any fault.
    void Put(Bytes more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

    /// For a test that plays the reader: removes all that is waiting.
    std::vector<uint8_t> TakeAll()
    {
        std::vector<uint8_t> all(bytes.begin(), bytes.end());
        bytes.clear();
        return all;
    }

private:
    bool OnceIn(unsigned n) { return n != 0 && random() % n == 0; }

    void Carry(Bytes taken)
    {
        for (const uint8_t byte : taken) {
            if (OnceIn(dropOneIn)) {
                ++faults;
                continue;
            }
            const bool corrupt = OnceIn(corruptOneIn);
            faults += corrupt;
            bytes.push_back(static_cast<uint8_t>(corrupt ? byte ^ 1 << random() % 8 : byte));
        }
    }
};

/// One end of a `MemoryChannel`, as a link or a carrier's user sees it.
struct MemoryEnd {
    MemoryPipe& in;
    MemoryPipe& out;

    int connectResult = 0;
    int connects = 0; ///< Attempts, whatever their result.
    int disconnects = 0;
    bool peerGone = false;     ///< What the link learns when a read or a write moves nothing.
    bool peerFinished = false; ///< The same for the peer's side alone.
    uint32_t baudRate = 9600;

    CarrierLine Carrier()
    {
        return {
            .open = Bind<Connect>(*this),
            .flushReceive = Bind<Flush>(*this),
            .read = Bind<Read>(*this),
            .write = Bind<Write>(*this),
            .close = Bind<Disconnect>(*this),
            .getBaudRate = Bind<BaudRate>(*this),
            .closed = Bind<PeerGone>(*this),
            .finished = Bind<PeerFinished>(*this),
        };
    }

    wComLinkChannel Channel() { return CarrierLine_GetChannel(Carrier()); }

private:
    static bool PeerGone(const MemoryEnd& end) { return end.peerGone; }
    static bool PeerFinished(const MemoryEnd& end) { return end.peerFinished; }
    static int Read(MemoryEnd& end, MutableBytes buffer) { return end.in.Read(buffer); }
    static int Write(MemoryEnd& end, Bytes bytes) { return end.out.Write(bytes); }
    static uint32_t BaudRate(MemoryEnd& end) { return end.baudRate; }

    static int Connect(MemoryEnd& end, MonotonicMs /*now*/)
    {
        ++end.connects;
        return end.connectResult;
    }

    static int Disconnect(MemoryEnd& end)
    {
        ++end.disconnects;
        return 0;
    }

    static int Flush(MemoryEnd& end)
    {
        end.in.bytes.clear();
        return 0;
    }
};

/// Two ends that are joined in memory:
///
///     MemoryChannel wire;
///     wComLink_Initialize(left, wire.a.Channel());
///     wComLink_Initialize(right, wire.b.Channel());
///     wire.a.out.corruptOneIn = 1000;
struct MemoryChannel {
    MemoryPipe aToB;
    MemoryPipe bToA;
    MemoryEnd a{bToA, aToB};
    MemoryEnd b{aToB, bToA};

    MemoryChannel() = default;
    MemoryChannel(const MemoryChannel&) = delete;
    MemoryChannel& operator=(const MemoryChannel&) = delete;
};
