#include "Libs/File.h"

#include "Libs/FileReplace.h"
#include "Libs/Log.h"
#include "Libs/SystemPath.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>

namespace {

/// Byte counts are returned as `int`.
constexpr size_t kMaxTransferBytes = INT_MAX;
constexpr size_t kCopyBlockBytes = 4096;

int CopyWriteFailed(std::string_view path)
{
    wrintf("Write to file \"%.*s\" failed! (%i)", PRINTF_VIEW(path), -1);
    return -3;
}

} // namespace

int File_Open(File& file, std::string_view path, const char* mode)
{
    file.reset();
    file = File_TryOpen(path, mode);
    if (file)
        return 0;
    printf("File_Open(%.*s, %s): %s\r\n", PRINTF_VIEW(path), mode, strerror(errno));
    return -1;
}

File File_TryOpen(std::string_view path, const char* mode)
{
    const SystemPath name(path);
    File file(name ? fopen(name.CString(), mode) : nullptr);
    if (file)
        fcntl(fileno(file.get()), F_SETFD, FD_CLOEXEC);
    return file;
}

int File_Close(File& file)
{
    if (!file)
        return 0;
    const bool failedEarlier = ferror(file.get());
    return fclose(file.release()) != 0 || failedEarlier ? -1 : 0;
}

int File_SetPosition(File& file, int64_t offset)
{
    return file && fseeko(file.get(), offset, SEEK_SET) == 0 ? 0 : -1;
}

int64_t File_GetSize(File& file)
{
    if (!file || fseeko(file.get(), 0, SEEK_END) != 0)
        return -1;
    const int64_t size = ftello(file.get());
    return File_SetPosition(file, 0) == 0 ? size : -1;
}

int File_Read(File& file, MutableBytes buffer)
{
    if (!file)
        return -1;
    if (buffer.empty())
        return 0;
    const size_t wanted = std::min(buffer.size(), kMaxTransferBytes);
    const size_t count = fread(buffer.data(), 1, wanted, file.get());
    return count < wanted && ferror(file.get()) ? -1 : static_cast<int>(count);
}

int File_ReadAll(File& file, MutableBytes buffer)
{
    if (!buffer.data())
        return 1;
    if (File_GetSize(file) < 0)
        return -1;
    const int count = File_Read(file, buffer);
    return count < 0 ? -2 : count;
}

Owned<char[]> File_LoadString(std::string_view path)
{
    File file = File_TryOpen(path, "r");
    const int64_t fileSize = File_GetSize(file);
    if (fileSize < 0 || std::cmp_greater_equal(fileSize, kMaxTransferBytes))
        return nullptr;

    const auto size = static_cast<size_t>(fileSize);
    Owned<char[]> text = MakeOwnedArray<char>(size + 1);
    if (!text || fread(text.get(), 1, size, file.get()) != size)
        return nullptr;
    return text;
}

int File_WriteAll(File& file, Bytes bytes)
{
    if (!file || bytes.size() > kMaxTransferBytes)
        return -1;
    if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return -1;
    return static_cast<int>(bytes.size());
}

int File_WriteString(File& file, const char* text)
{
    return text ? File_WriteAll(file, AsBytes({text, strlen(text) + 1})) : -1;
}

int File_WriteStringToPath(std::string_view path, std::string_view text, FileWriteMode mode)
{
    if (mode == FileWriteMode::Truncate)
        return SaveResult_ToCode(File_Replace(path, AsBytes(text)), -1, -2);

    File file = File_TryOpen(path, "a");
    if (!file)
        return -1;
    return File_WriteAll(file, AsBytes(text)) >= 0 && File_Close(file) == 0 ? 0 : -2;
}

int File_ReadString(File& file, std::span<char> buffer)
{
    if (!file || buffer.empty())
        return -1;
    const size_t count = fread(buffer.data(), 1, buffer.size() - 1, file.get());
    buffer[count] = '\0';
    return count > 0 ? static_cast<int>(count) : -1;
}

int File_SetAside(std::string_view path)
{
    return File_Exist(path) ? File_Rename(path, std::string(path) + ".bad") : 0;
}

int File_Copy(std::string_view from, std::string_view to)
{
    File source = File_TryOpen(from, "r");
    if (!source)
        return -1;
    FileReplacement copy;
    if (FileReplacement_Begin(copy, to) != SaveResult::Ok)
        return -2;

    std::array<uint8_t, kCopyBlockBytes> block;
    while (const int count = File_Read(source, block)) {
        if (count < 0) {
            wrintf("Read from file \"%.*s\" failed! (%i)", PRINTF_VIEW(from), count);
            return -4;
        }
        if (FileReplacement_Write(copy, Bytes(block).first(count)) != SaveResult::Ok)
            return CopyWriteFailed(to);
    }
    return FileReplacement_Commit(copy) == SaveResult::Ok ? 0 : CopyWriteFailed(to);
}

int File_Remove(std::string_view path)
{
    const SystemPath name(path);
    return name && remove(name.CString()) == 0 ? 0 : -1;
}

int File_Executable(std::string_view path)
{
    const SystemPath name(path);
    return name && chmod(name.CString(), S_IRWXU) == 0 ? 0 : -1;
}

bool File_Exist(std::string_view path)
{
    const SystemPath name(path);
    return name && access(name.CString(), F_OK) == 0;
}

FileKind File_GetKind(std::string_view path)
{
    const SystemPath name(path);
    struct stat status {};
    if (!name)
        return FileKind::Unknown;
    if (lstat(name.CString(), &status) != 0)
        return errno == ENOENT ? FileKind::Missing : FileKind::Unknown;
    if (stat(name.CString(), &status) != 0)
        return FileKind::Unknown;
    return S_ISREG(status.st_mode) ? FileKind::Regular : FileKind::Other;
}
