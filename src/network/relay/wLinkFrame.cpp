#include "network/relay/wLinkFrame.h"

#include "Libs/Random.h"

namespace {

using Field = wLinkFrameReader::Field;

constexpr uint8_t kFinalBit = 0x80;
constexpr uint8_t kMaskBit = 0x80;
constexpr uint8_t kLength16 = 126; ///< In the place of the length: a u16 follows.
constexpr uint8_t kLength64 = 127; ///< A u64 follows.
constexpr uint8_t kMaskKeySize = 4;

void ReadStart(wLinkFrameReader& reader, uint8_t byte)
{
    using enum wLinkOpcode;
    for (const wLinkOpcode opcode : {Continuation, Text, Binary, Close, Ping, Pong}) {
        if (byte == (kFinalBit | ToUnderlying(opcode))) {
            reader.opcode = opcode;
            reader.field = Field::Length;
        }
    }
}

void EndLength(wLinkFrameReader& reader)
{
    reader.field = reader.masked ? Field::MaskKey : Field::Payload;
    reader.fieldBytesLeft = kMaskKeySize;
}

void ReadLength(wLinkFrameReader& reader, uint8_t byte)
{
    reader.masked = (byte & kMaskBit) != 0;
    const int length = byte & ~kMaskBit;
    if (length < kLength16) {
        reader.length = length;
        return EndLength(reader);
    }
    reader.field = Field::LongLength;
    reader.fieldBytesLeft = length == kLength16 ? sizeof(uint16_t) : sizeof(uint64_t);
}

void ReadLongLength(wLinkFrameReader& reader, uint8_t byte)
{
    reader.length = reader.length << 8 | byte;
    if (--reader.fieldBytesLeft == 0)
        EndLength(reader);
}

void ReadMaskKey(wLinkFrameReader& reader, uint8_t byte)
{
    reader.maskKey[kMaskKeySize - reader.fieldBytesLeft] = byte;
    if (--reader.fieldBytesLeft == 0)
        reader.field = Field::Payload;
}

void ReadPayload(wLinkFrameReader& reader, uint8_t byte)
{
    if (reader.received == 0) {
        if (reader.length <= kLinkMaxIncoming)
            reader.payload = MakeOwnedArray<uint8_t>(static_cast<size_t>(reader.length));
        reader.discarding = !reader.payload;
    }
    const auto at = static_cast<size_t>(reader.received++);
    if (!reader.discarding)
        reader.payload[at] = byte ^ reader.maskKey[at % kMaskKeySize]; // Without a mask the key is all zeros.
}

} // namespace

bool wLinkFrame_Read(wLinkFrameReader& reader, uint8_t byte)
{
    switch (reader.field) {
    case Field::Start:
        ReadStart(reader, byte);
        break;
    case Field::Length:
        ReadLength(reader, byte);
        break;
    case Field::LongLength:
        ReadLongLength(reader, byte);
        break;
    case Field::MaskKey:
        ReadMaskKey(reader, byte);
        break;
    case Field::Payload:
        ReadPayload(reader, byte);
        break;
    }
    return reader.field == Field::Payload && reader.received == reader.length;
}

size_t wLinkFrame_HeaderSize(size_t payloadSize, bool masked)
{
    const size_t longLength = payloadSize < kLength16     ? 0
                              : payloadSize <= UINT16_MAX ? sizeof(uint16_t)
                                                          : sizeof(uint64_t);
    return 2 + longLength + (masked ? kMaskKeySize : 0);
}

void wLinkFrame_Write(MutableBytes header, MutableBytes payload, wLinkOpcode opcode, bool masked)
{
    const uint8_t maskBit = masked ? kMaskBit : 0;
    ByteWriter writer(header);
    writer.Write<uint8_t>(kFinalBit | ToUnderlying(opcode));
    if (payload.size() < kLength16) {
        writer.Write<uint8_t>(maskBit | static_cast<uint8_t>(payload.size()));
    } else if (payload.size() <= UINT16_MAX) {
        writer.Write<uint8_t>(maskBit | kLength16);
        writer.Write<uint16_t>(static_cast<uint16_t>(payload.size()));
    } else {
        writer.Write<uint8_t>(maskBit | kLength64);
        writer.Write<uint64_t>(payload.size());
    }
    if (!masked)
        return;

    const MutableBytes key = header.last(kMaskKeySize);
    Random_Buffer(key);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] ^= key[i % kMaskKeySize];
}
