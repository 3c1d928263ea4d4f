// The header of every message, on every medium:
//
//     version | value flags | part flags | hop count | type | ack wanted | content type     a byte each
//     id | sequence | network | source | destination | channel A | channel B | method       values, when flagged
//     segment id | address (4) | size (4)                                                   when flagged
//     crypto version | crypto bits                                                          when flagged

#include "wcom/wComNetwork.h"

#include "Libs/Log.h"

#include <cstdio>

namespace {

constexpr uint8_t kVersion = 1;
constexpr uint8_t kCryptoVersion = 1;

constexpr size_t kFixedSize = 7;
constexpr size_t kSegmentNumbersSize = 8;
constexpr size_t kCryptoSize = 2;

// The part flags.
constexpr uint8_t kHasSegment = 0x01;
constexpr uint8_t kIsService = 0x02;
constexpr uint8_t kHasCrypto = 0x04;

// The crypto bits.
constexpr uint8_t kSigned = 0x01;
constexpr uint8_t kRsaEncrypted = 0x02;
constexpr uint8_t kAesEncrypted = 0x04;

struct ValueField {
    ComValue ComMessageHeader::*member;
    uint8_t flag;
    int8_t writeError;
    int8_t readError;

    /// The sequence is sent even when it is NONE.
    bool IsSentIn(const ComMessageHeader& header) const
    {
        return member == &ComMessageHeader::sequence || !(header.*member).IsNone();
    }
};

// clang-format off
constexpr ValueField kValueFields[] = {
    {&ComMessageHeader::id,          0x01, -1,  -4},
    {&ComMessageHeader::sequence,    0x02, -2,  -5},
    {&ComMessageHeader::network,     0x04, -3,  -6},
    {&ComMessageHeader::source,      0x08, -6,  -7},
    {&ComMessageHeader::destination, 0x10, -7,  -8},
    {&ComMessageHeader::channelA,    0x20, -4,  -9},
    {&ComMessageHeader::channelB,    0x40, -5, -10},
    {&ComMessageHeader::method,      0x80, -8, -11},
};
// clang-format on

uint8_t ValueFlags(const ComMessageHeader& header)
{
    uint8_t flags = 0;
    for (const ValueField& field : kValueFields)
        if (field.IsSentIn(header))
            flags |= field.flag;
    return flags;
}

uint8_t CryptoBits(const ComMessageHeader::Crypto& crypto)
{
    return (crypto.isSigned ? kSigned : 0) | (crypto.rsaEncrypted ? kRsaEncrypted : 0) |
           (crypto.aesEncrypted ? kAesEncrypted : 0);
}

uint8_t PartFlags(const ComMessageHeader& header)
{
    return (header.segment.id.IsNone() ? 0 : kHasSegment) | (header.service ? kIsService : 0) |
           (CryptoBits(header.crypto) != 0 ? kHasCrypto : 0);
}

/// The tag, the length byte of a BUFFER, and the data.
size_t RoomFor(const ComValue& value)
{
    return (value.type == ComValue_Type::BUFFER ? 2 : 1) + ComValue_GetSize(value);
}

// Writing

/// Passes on whether an append has failed, and logs it.
bool Failed(const char* field, int result)
{
    if (result != 0)
        wrintf("wComNetwork_BuildMessage.ComMessage_WriteValue.%s: %i\r\n", field, result);
    return result != 0;
}

int WriteFixedPart(Buffer& out, const ComMessageHeader& header)
{
    const std::array<uint8_t, kFixedSize> bytes = {
        kVersion,
        ValueFlags(header),
        PartFlags(header),
        static_cast<uint8_t>(header.hopCount + 1),
        ToUnderlying(header.type),
        header.ackWanted,
        ToUnderlying(header.contentType),
    };
    return Buffer_AddBuffer(out, bytes) == 0 ? 0 : -1;
}

int WriteValues(Buffer& out, const ComMessageHeader& header)
{
    for (const ValueField& field : kValueFields) {
        const int result = field.IsSentIn(header) ? Buffer_AddComValue(out, header.*field.member) : 0;
        if (field.member == &ComMessageHeader::id ? Failed("id", result) : result != 0)
            return field.writeError;
    }
    return 0;
}

int WriteSegment(Buffer& out, const ComMessageHeader& header)
{
    if (header.segment.id.IsNone())
        return 0;
    if (Failed("segment.id", Buffer_AddComValue(out, header.segment.id)))
        return -9;
    if (Failed("segment.address", Buffer_AddUInt32(out, header.segment.address)))
        return -10;
    return Failed("segment.size", Buffer_AddUInt32(out, header.segment.size)) ? -11 : 0;
}

int WriteCrypto(Buffer& out, const ComMessageHeader& header)
{
    const uint8_t bits = CryptoBits(header.crypto);
    if (bits == 0)
        return 0;
    if (Failed("cryptography.version", Buffer_AddUInt8(out, kCryptoVersion)))
        return -12;
    return Failed("cryptographyBits", Buffer_AddUInt8(out, bits)) ? -13 : 0;
}

// Reading

int ReadFixedPart(Buffer& in, ComMessageHeader& header)
{
    const std::optional<Bytes> bytes = Buffer_Take(in, 4);
    if (!bytes)
        return -2;

    ByteReader reader(*bytes);
    header.hopCount = reader.Read<uint8_t>();
    header.type = reader.Read<ComMessage_Type>();
    header.ackWanted = reader.Read<uint8_t>() == 1;
    header.contentType = reader.Read<ComMessage_Content>();
    return header.contentType > ComMessage_Content::JSON ? -3 : 0;
}

int ReadValues(Buffer& in, ComMessageHeader& header, uint8_t flags)
{
    for (const ValueField& field : kValueFields) {
        if (!(flags & field.flag))
            header.*field.member = {};
        else if (Buffer_ReadComValue(in, header.*field.member) != 0)
            return field.readError;
    }
    return 0;
}

int ReadSegment(Buffer& in, ComMessageHeader::Segment& segment, uint8_t flags)
{
    segment = {};
    if (!(flags & kHasSegment))
        return 0;
    if (Buffer_ReadComValue(in, segment.id) != 0)
        return -12;
    if (Buffer_ReadUInt32(in, segment.address) != 0)
        return -13;
    return Buffer_ReadUInt32(in, segment.size) != 0 ? -14 : 0;
}

int ReadCrypto(Buffer& in, ComMessageHeader::Crypto& crypto, uint8_t flags)
{
    crypto = {};
    if (!(flags & kHasCrypto))
        return 0;

    uint8_t version = 0;
    uint8_t bits = 0;
    if (Buffer_ReadUInt8(in, version) != 0)
        return -15;
    if (version != kCryptoVersion)
        return -16;
    if (Buffer_ReadUInt8(in, bits) != 0)
        return -17;
    if (bits > (kSigned | kRsaEncrypted | kAesEncrypted)) {
        std::puts("cryptographyBits error!");
        return -18;
    }
    crypto.isSigned = bits & kSigned;
    crypto.rsaEncrypted = bits & kRsaEncrypted;
    crypto.aesEncrypted = bits & kAesEncrypted;
    return 0;
}

} // namespace

int wComNetwork_GetHeaderSize(ComMessage& message)
{
    if (message.sequence.IsNone())
        message.sequence = ComValue::UI64(0);
    if (const size_t size = ComValue_GetSize(message.sequence); size < sizeof(uint64_t))
        std::printf("wComNetwork_GetHeaderSize: Sequence size is less than 8 bytes! (%i)\r\n", static_cast<int>(size));

    size_t size = kFixedSize;
    for (const ValueField& field : kValueFields)
        if (field.IsSentIn(message))
            size += RoomFor(message.*field.member);
    if (!message.segment.id.IsNone())
        size += RoomFor(message.segment.id) + kSegmentNumbersSize;
    if (CryptoBits(message.crypto) != 0)
        size += kCryptoSize;
    return static_cast<int>(size);
}

int wComNetwork_BuildMessage(const wComNetwork& /*network*/, ComMessage& out, const ComMessage& source)
{
    ComMessage_Set(out, source);
    for (const auto write : {WriteFixedPart, WriteValues, WriteSegment, WriteCrypto})
        if (const int result = write(out.body, source); result != 0)
            return result;

    const int result = Buffer_AddBuffer(out.body, source.body.Data());
    if (result == 0)
        return 0;
    ComMessage_Print("Too large", source);
    std::printf("_Dst->buffer.m_DataSize: %u\r\n", out.body.m_DataSize);
    std::printf("wComNetwork_BuildMessage.Buffer_AddBuffer._Src->buffer.m_Data: %i\r\n", result);
    return -14;
}

int wComNetwork_ReadHeader(ComMessage& message)
{
    Buffer& in = message.body;
    const std::optional<Bytes> flags = Buffer_Take(in, 2);
    if (!flags)
        return -1;
    const uint8_t valueFlags = flags->front();
    const uint8_t partFlags = flags->back();

    if (const int result = ReadFixedPart(in, message); result != 0)
        return result;
    message.service = partFlags & kIsService;
    if (const int result = ReadValues(in, message, valueFlags); result != 0)
        return result;
    if (const int result = ReadSegment(in, message.segment, partFlags); result != 0)
        return result;
    return ReadCrypto(in, message.crypto, partFlags);
}
