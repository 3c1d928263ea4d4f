// "hardware.dat", the image of the IO board's memory, as the IO board service opens its file system on it and reads
// the files of its peripherals.

#include "FuzzSupport.h"
#include "Libs/Crc.h"
#include "Libs/Memory.h"
#include "devices/ioboard/HWFS.h"
#include "devices/ioboard/HardwareQmod.h"
#include "devices/ioboard/Peripheral.h"
#include "support/Support.h"

namespace {

constexpr const char* kImagePath = "hardware.dat";
constexpr uint32_t kImageSize = 0x8000;

/// The store under the file system, on the image file, as the service has it.
struct Board {
    FuzzWorld world;
    FileEEPROM image;
    HardwareMemory memory;
    HWFS fs;

    int Open()
    {
        if (FileEEPROM_Initialize(image, kImagePath) < 0)
            return -1;
        HardwareMemory_Initialize(memory, kImageSize, Bind<_FileEEPROM_Read>(image), Bind<_FileEEPROM_Write>(image));
        return HWFS_Initialize(fs, memory);
    }

    ~Board()
    {
        HWFS_Dispose(fs);
        HardwareMemory_Dispose(memory);
        FileEEPROM_Dispose(image);
    }
};

/// Reads a whole file, at most a little more than the image holds.
std::vector<uint8_t> ReadAll(HWFS& fs, int slot)
{
    std::vector<uint8_t> content;
    std::array<uint8_t, 100> chunk{};
    for (int count; content.size() <= kImageSize && (count = HWFS_Read(fs, slot, chunk)) > 0;)
        content.insert(content.end(), chunk.begin(), chunk.begin() + count);
    return content;
}

/// An image as the service leaves it, with a peripheral's file and one more.
std::string Written()
{
    Board board;
    if (board.Open() != 0 || HWFS_MakeDir(board.fs, "/PIO") != 0)
        std::abort();
    const std::vector<uint8_t> peripheral = FromHex("02 0000018bcfe56800 05 00 01 00 54 31 00 00 03 00 00 00 00");
    for (const auto& [path, content] : {std::pair{"/PIO/0.pio", AsText(peripheral)}, {"/notes", "x"}}) {
        const int slot = HWFS_Open(board.fs, path, "w");
        if (slot < 0 || HWFS_Write(board.fs, slot, AsBytes(content)) < 0)
            std::abort();
        HWFS_Close(board.fs, slot);
    }
    return "\1" + ReadFile(kImagePath);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSeeds_WriteIfAsked([] { return std::vector<std::string>{Written(), std::string(1, '\0')}; });
    return 0;
}

/// The first byte tells whether each block of the rest gets the right CRC before it is stored, so that the fuzzer
/// need not find them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> image(data + 1, data + size);
    for (size_t block = 0; data[0] & 1 && block + HardwareMemory::kBlockSize <= image.size();
         block += HardwareMemory::kBlockSize) {
        const MutableBytes bytes = MutableBytes(image).subspan(block, HardwareMemory::kBlockSize);
        Memory_UInt16ToBuffer(crc16(1337, bytes.first(62)), bytes.subspan(62));
    }

    Board board;
    WriteFile(kImagePath, AsText(image));
    if (board.Open() != 0)
        return 0;
    for (int entry = 0; entry < HWFS::kEntryCount; ++entry) {
        if (board.fs.table[entry].type != HWFS::Entry::Type::Regular)
            continue;
        const std::string path = HWFS_GetPathFromTableIndex(board.fs, entry);
        const int slot = HWFS_Open(board.fs, path, "r");
        if (slot < 0)
            continue;
        const std::vector<uint8_t> content = ReadAll(board.fs, slot);
        HWFS_Close(board.fs, slot);
        Buffer buffer;
        PeripheralDescription description;
        if (Buffer_Allocate(buffer, content.size() + 1, true) == 0 && Buffer_AddBuffer(buffer, content) == 0)
            (void)Peripheral_ReadBuffer(buffer, description);
    }
    // What the service does next: a new file for a peripheral, beside those that are there, and its removal.
    if (const int slot = HWFS_Open(board.fs, "/PIO/9.pio", "w"); slot >= 0) {
        (void)HWFS_Write(board.fs, slot, AsBytes("new peripheral"));
        (void)HWFS_Delete(board.fs, slot);
    }
    return 0;
}
