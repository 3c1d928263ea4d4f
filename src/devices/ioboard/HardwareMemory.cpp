#include "devices/ioboard/HardwareMemory.h"

#include "Libs/Crc.h"
#include "Libs/Log.h"
#include "Libs/Memory.h"

#include <cerrno>

namespace {

constexpr uint16_t kMarker = 0x4F43; // "OC"
constexpr size_t kHeaderSize = 3;
constexpr size_t kCrcOffset = kHeaderSize + HardwareMemory::kPayloadSize;

/// `crc16` keeps only the six bits that are set here, so about one fault in 64 passes. Stored images rely on it.
constexpr uint16_t kCrcSeed = 1337;

constexpr uint8_t kErased = 0x80; ///< Clear in every valid block.
constexpr uint8_t kFormatted = 0x40;
constexpr uint8_t kInUse = 0x20;
constexpr uint8_t kBad = 0x10;

HardwareMemory::Header ParseHeader(Bytes bytes)
{
    ByteReader reader(bytes);
    return {reader.Read<uint16_t>(), reader.Read<uint8_t>()};
}

MutableBytes Payload(HardwareMemory& memory)
{
    return MutableBytes(memory.buffer).subspan(kHeaderSize, HardwareMemory::kPayloadSize);
}

MutableBytes CrcField(HardwareMemory& memory)
{
    return MutableBytes(memory.buffer).subspan(kCrcOffset);
}

uint16_t ComputeCrc(const HardwareMemory& memory)
{
    return crc16(kCrcSeed, Bytes(memory.buffer).first(kCrcOffset));
}

bool IsFree(HardwareMemory& memory, uint32_t block)
{
    const HardwareMemory::Header* header = HardwareMemory_ReadBlockHeader(memory, block);
    if (!header)
        wrintf("HardwareMemory_ReadBlockHeader: %i", errno);
    return header && (header->flags & (kInUse | kBad)) == 0;
}

int _HardwareMemory_WriteBlock(HardwareMemory& memory, uint32_t block, bool cleared)
{
    if (block >= memory.blockCount)
        return -2;

    ByteWriter header(memory.buffer);
    header.Write<uint16_t>(kMarker);
    header.Write<uint8_t>(cleared ? kFormatted : kFormatted | kInUse);
    Memory_UInt16ToBuffer(ComputeCrc(memory), CrcField(memory));

    if (const int result = memory.m_Write(block * HardwareMemory::kBlockSize, memory.buffer); result != 0) {
        wrintf("_HardwareMemory->m_Write: %i", result);
        return -2;
    }
    if (cleared)
        return 0;
    if (const int result = HardwareMemory_ReadBlock(memory, block, nullptr); result != 0) {
        wrintf("HardwareMemory_ReadBlock(VERIFY): %i", result);
        return -10;
    }
    return 0;
}

} // namespace

int HardwareMemory_Initialize(HardwareMemory& memory, uint32_t size, HardwareMemory::Read read,
                              HardwareMemory::Write write)
{
    memory = {.size = size, .m_Read = read, .m_Write = write, .blockCount = size / HardwareMemory::kBlockSize};
    return 0;
}

int HardwareMemory_InitializePtr(uint32_t size, HardwareMemory::Read read, HardwareMemory::Write write,
                                 Owned<HardwareMemory>& out)
{
    return InitializePtr<HardwareMemory_Initialize>(out, size, read, write);
}

void HardwareMemory_Dispose(HardwareMemory& memory)
{
    memory = {};
}

void HardwareMemory_DisposePtr(Owned<HardwareMemory>& memory)
{
    DisposePtr<HardwareMemory_Dispose>(memory);
}

int HardwareMemory_ReadBlock(HardwareMemory& memory, uint32_t block, MutableBytes* payload)
{
    if (block >= memory.blockCount)
        return -6;
    if (memory.m_Read(block * HardwareMemory::kBlockSize, memory.buffer) != 0)
        return -1;
    if (ComputeCrc(memory) != FromBytes<uint16_t>(CrcField(memory)))
        return -3;

    memory.header = ParseHeader(memory.buffer);
    const auto [marker, flags] = memory.header;
    if (marker != kMarker)
        return -5;
    if (!(flags & kFormatted) || (flags & kErased))
        return -4;
    if (flags & kBad)
        return -8;
    if (!(flags & kInUse))
        return -7;

    if (payload)
        *payload = Payload(memory);
    return 0;
}

MutableBytes HardwareMemory_GetWriteBuffer(HardwareMemory& memory)
{
    memory.buffer = {};
    return Payload(memory);
}

int HardwareMemory_WriteBlock(HardwareMemory& memory, uint32_t block)
{
    return _HardwareMemory_WriteBlock(memory, block, false);
}

int HardwareMemory_ClearBlock(HardwareMemory& memory, uint32_t block)
{
    memory.buffer = {};
    return _HardwareMemory_WriteBlock(memory, block, true);
}

void HardwareMemory_Format(HardwareMemory& memory)
{
    for (uint32_t block = 0; block < memory.blockCount; ++block)
        (void)HardwareMemory_ClearBlock(memory, block); // Logged, and no reason to spare the other blocks.
}

const HardwareMemory::Header* HardwareMemory_ReadBlockHeader(HardwareMemory& memory, uint32_t block)
{
    std::array<uint8_t, kHeaderSize> bytes{};
    if (block >= memory.blockCount || memory.m_Read(block * HardwareMemory::kBlockSize, bytes) != 0) {
        errno = -1;
        return nullptr;
    }
    memory.header = ParseHeader(bytes);
    return &memory.header;
}

uint32_t HardwareMemory_GetFreeBlock(HardwareMemory& memory, uint32_t start)
{
    uint32_t block = start;
    for (uint32_t tried = 1; tried < memory.blockCount; ++tried, ++block) {
        if (block == 0 || block >= memory.blockCount)
            block = 1;
        if (IsFree(memory, block))
            return block;
    }
    return 0;
}

uint32_t HardwareMemory_CountFreeBlocks(HardwareMemory& memory)
{
    uint32_t count = 0;
    for (uint32_t block = 0; block < memory.blockCount; ++block)
        count += IsFree(memory, block);
    return count;
}
