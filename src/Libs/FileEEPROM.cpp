#include "Libs/FileEEPROM.h"

#include "Libs/Log.h"
#include "Libs/SystemPath.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr int kMaxEmptyTransfers = 10;
constexpr mode_t kNewFileMode = 0666;
constexpr std::array<uint8_t, 512> kZeros{};

bool RefreshSize(FileEEPROM& eeprom)
{
    struct stat status = {};
    if (fstat(eeprom.file.Get(), &status) != 0)
        return false;
    eeprom.size = status.st_size;
    return true;
}

bool Resize(FileEEPROM& eeprom, uint32_t size)
{
    return ftruncate(eeprom.file.Get(), size) == 0 && RefreshSize(eeprom);
}

/// Returns 0, or the codes of `FileEEPROM_Write`. The known size follows every byte that reaches the file.
int WriteBytes(FileEEPROM& eeprom, uint64_t offset, Bytes bytes)
{
    for (int emptyWrites = 0; !bytes.empty();) {
        const ssize_t count = pwrite(eeprom.file.Get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (count < 0 && errno != EINTR)
            return -3;
        if (count <= 0) {
            if (++emptyWrites > kMaxEmptyTransfers)
                return -2;
            continue;
        }
        emptyWrites = 0;
        bytes = bytes.subspan(count);
        offset += count;
        eeprom.size = std::max(eeprom.size, offset);
    }
    return 0;
}

int WriteZeros(FileEEPROM& eeprom, uint64_t offset, uint64_t count)
{
    for (uint64_t done = 0; done < count; done += kZeros.size()) {
        const auto piece = static_cast<size_t>(std::min<uint64_t>(count - done, kZeros.size()));
        if (const int result = WriteBytes(eeprom, offset + done, Bytes(kZeros).first(piece)); result != 0)
            return result;
    }
    return 0;
}

/// Makes the file reach `offset`. The size is taken anew first, so that the zeros never land on data.
int FillGap(FileEEPROM& eeprom, uint64_t offset)
{
    if (offset > eeprom.size && !RefreshSize(eeprom))
        return -3;
    return offset > eeprom.size ? WriteZeros(eeprom, eeprom.size, offset - eeprom.size) : 0;
}

int PrepareWrite(FileEEPROM& eeprom, uint32_t address)
{
    if (eeprom.file)
        return FillGap(eeprom, address);
    wrintf("FileEEPROM_Write failed: File not opened!");
    return -1;
}

} // namespace

int FileEEPROM_Initialize(FileEEPROM& eeprom, std::string_view path)
{
    FileEEPROM_Close(eeprom);
    if (wString_Set(eeprom.path, path) != 0)
        return -1;

    if (const SystemPath name(eeprom.path.View()); name)
        eeprom.file = Descriptor(open(name.CString(), O_RDWR | O_CREAT | O_CLOEXEC, kNewFileMode));
    if (!eeprom.file || !RefreshSize(eeprom)) {
        wrintf("Failed to open %s", eeprom.path.CString());
        FileEEPROM_Dispose(eeprom);
        return -2;
    }
    return eeprom.size == 0 ? 1 : 0;
}

int FileEEPROM_InitializePtr(std::string_view path, Owned<FileEEPROM>& out)
{
    constexpr auto initialize = [](FileEEPROM& eeprom, std::string_view name) {
        const int result = FileEEPROM_Initialize(eeprom, name);
        return result < 0 ? -2 : result;
    };
    return InitializePtr<initialize>(out, path);
}

int FileEEPROM_Read(FileEEPROM& eeprom, uint32_t address, MutableBytes buffer)
{
    std::ranges::fill(buffer, 0);
    if (!eeprom.file)
        return -1;
    if (address >= eeprom.size && !RefreshSize(eeprom))
        return -4;
    if (address > eeprom.size)
        return -2;

    const auto wanted = static_cast<size_t>(std::min<uint64_t>(buffer.size(), eeprom.size - address));
    size_t done = 0;
    for (int emptyReads = 0; done < wanted;) {
        const off_t offset = off_t{address} + static_cast<off_t>(done);
        const ssize_t count = pread(eeprom.file.Get(), &buffer[done], wanted - done, offset);
        if (count == 0)
            break;
        if (count < 0 && errno != EINTR)
            return -4;
        emptyReads = count < 0 ? emptyReads + 1 : 0;
        if (emptyReads > kMaxEmptyTransfers)
            return -3;
        done += std::max<ssize_t>(count, 0);
    }
    return static_cast<int>(done);
}

int FileEEPROM_Write(FileEEPROM& eeprom, uint32_t address, Bytes bytes)
{
    if (const int result = PrepareWrite(eeprom, address); result != 0)
        return result;
    const int result = WriteBytes(eeprom, address, bytes);
    return result != 0 ? result : static_cast<int>(bytes.size());
}

int FileEEPROM_Write(FileEEPROM& eeprom, uint32_t address, std::nullptr_t, size_t count)
{
    if (const int result = PrepareWrite(eeprom, address); result != 0)
        return result;
    const int result = WriteZeros(eeprom, address, count);
    return result != 0 ? result : static_cast<int>(count);
}

int FileEEPROM_Format(FileEEPROM& eeprom, uint64_t offset, uint64_t count)
{
    return eeprom.file && FillGap(eeprom, offset) == 0 && WriteZeros(eeprom, offset, count) == 0 ? 0 : -1;
}

int FileEEPROM_Extend(FileEEPROM& eeprom, uint32_t size)
{
    return RefreshSize(eeprom) && (size <= eeprom.size || Resize(eeprom, size)) ? 0 : -1;
}

int FileEEPROM_Truncate(FileEEPROM& eeprom)
{
    return Resize(eeprom, 0) ? 0 : -1;
}

int FileEEPROM_SetPosition(FileEEPROM& eeprom, uint32_t offset)
{
    return lseek(eeprom.file.Get(), offset, SEEK_SET) < 0 ? -1 : 0;
}

void FileEEPROM_Close(FileEEPROM& eeprom)
{
    eeprom.file.Close();
}

void FileEEPROM_Dispose(FileEEPROM& eeprom)
{
    eeprom = {};
}

void FileEEPROM_DisposePtr(Owned<FileEEPROM>& eeprom)
{
    DisposePtr<FileEEPROM_Dispose>(eeprom);
}
