#include "Libs/wString.h"

#include "Libs/Clock.h"
#include "Libs/FileReplace.h"
#include "Libs/Folder.h"
#include "Libs/Log.h"

namespace {

constexpr uint32_t kDefaultTimeoutS = 5;
constexpr int kMaxEmptyTransfers = 10;

/// Calls `transfer`, which is `fread` or `fwrite`, until it has moved all of `rest`.
/// Returns 0; -3 on an error or when it gets nowhere; -4 on a time-out.
int TransferAll(auto transfer, auto rest, File& file, uint32_t timeoutS)
{
    const uint32_t startS = SystemMonotonic();
    const uint32_t limitS = timeoutS > 0 ? timeoutS : kDefaultTimeoutS;
    int emptyTransfers = 0;
    while (!rest.empty()) {
        if (SystemMonotonic() - startS > limitS)
            return -4;
        const size_t count = transfer(rest.data(), 1, rest.size(), file.get());
        emptyTransfers = count > 0 ? 0 : emptyTransfers + 1;
        if (ferror(file.get()) || emptyTransfers > kMaxEmptyTransfers)
            return -3;
        rest = rest.subspan(count);
    }
    return 0;
}

/// Consumes the second half of a CR LF or LF CR whose first half was `first`.
void SkipRestOfLineEnd(FILE* stream, int first)
{
    const int next = getc(stream);
    if (next != (first == '\r' ? '\n' : '\r'))
        ungetc(next, stream);
}

} // namespace

int wString_SaveToFile(const wString& string, std::string_view path, uint32_t timeoutS)
{
    FileReplacement replacement;
    if (FileReplacement_Begin(replacement, path) != SaveResult::Ok)
        return -2;
    if (const int result = TransferAll(fwrite, AsBytes(string.View()), replacement.file, timeoutS); result != 0)
        return result;
    return FileReplacement_Commit(replacement) == SaveResult::Ok ? 0 : -3;
}

int wString_SaveToFilename(const wString& string, std::string_view folder, std::string_view name, uint32_t timeoutS)
{
    return wString_SaveToFile(string, Folder_Join(folder, name), timeoutS);
}

int wString_AppendToFile(const wString& string, std::string_view path, uint32_t timeoutS)
{
    File file = File_TryOpen(path, "a+b");
    if (!file)
        return -2;
    if (const int result = TransferAll(fwrite, AsBytes(string.View()), file, timeoutS); result != 0)
        return result;
    return File_Close(file) == 0 ? 0 : -3;
}

int wString_ReadFromFile(wString& string, std::string_view path, uint32_t timeoutS)
{
    File file = File_TryOpen(path, "r+b");
    if (!file)
        return -1;
    const int64_t fileSize = File_GetSize(file);
    if (fileSize < 0)
        return -3;
    const auto size = static_cast<size_t>(fileSize);
    if (fileSize == 0 || !std::in_range<size_t>(fileSize) || wString_ExtendBuffer(string, size) != 0)
        return -2;

    // The file is read in behind the old content, which goes only when all of the new is there.
    const size_t oldLength = string.length;
    const int result = TransferAll(fread, string.Room().first(size), file, timeoutS);
    wString_SetLength(string, oldLength + size);
    if (result == 0)
        wString_TrimStart(string, oldLength);
    else
        wString_TrimEnd(string, size);
    return result;
}

int wString_ReadFromFilename(wString& string, std::string_view folder, std::string_view name, uint32_t timeoutS)
{
    return wString_ReadFromFile(string, Folder_Join(folder, name), timeoutS);
}

int wString_OpenFile(wString& string, std::string_view path)
{
    if (string.file)
        return 1;
    string.file = File_TryOpen(path, "r+b");
    return string.file ? 0 : -1;
}

int wString_ReadLine(wString& string)
{
    FILE* stream = string.file.get();
    if (!stream)
        return -2;

    int count = 0;
    for (int next = getc(stream); next != EOF; next = getc(stream), ++count) {
        if (next == '\r' || next == '\n') {
            SkipRestOfLineEnd(stream, next);
            return count;
        }
        const char character = static_cast<char>(next);
        if (wString_Append(string, &character, 1) != 0)
            return -2;
    }
    if (ferror(stream))
        return -2;
    wrintf("FOUND EOF!\r\n");
    return -1;
}

int wString_CloseFile(wString& string)
{
    return std::exchange(string.file, nullptr) ? 0 : 1;
}
