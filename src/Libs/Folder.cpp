#include "Libs/Folder.h"

#include "Libs/File.h"
#include "Libs/Log.h"

#include <cstring>

std::array<char, kPathSize> g_FolderBuffer;

namespace {

constexpr mode_t kFolderMode = 0777;

/// True for a folder itself, false for a link to one.
bool IsRealFolder(std::string_view path)
{
    const SystemPath name(path);
    struct stat status = {};
    return name && lstat(name.CString(), &status) == 0 && S_ISDIR(status.st_mode);
}

int CopyEntry(std::string_view from, std::string_view to)
{
    if (!IsRealFolder(from))
        return File_Copy(from, to) == 0 ? 0 : -3;
    if (File_Exist(to))
        return -1;
    return Folder_Copy(from, to) == 0 ? 0 : -2;
}

int RemoveEntry(std::string_view path)
{
    if (IsRealFolder(path))
        return Folder_Remove(path) == 0 ? 0 : -2;
    return File_Remove(path);
}

} // namespace

const char* Folder_GetFullPath(std::string_view path)
{
    const SystemPath name(path);
    return strcpy(g_FolderBuffer.data(), name.CString());
}

std::string Folder_Join(std::string_view folder, std::string_view name)
{
    return std::string(folder).append("/").append(name);
}

int Folder_Create(std::string_view path)
{
    const int result = _Folder_Create(path);
    printf("Folder_Create(%.*s): %i\r\n", PRINTF_VIEW(path), result);
    return result;
}

int _Folder_Create(std::string_view path)
{
    const SystemPath name(path);
    if (name && mkdir(name.CString(), kFolderMode) == 0)
        return 0;
    return errno == EEXIST ? 1 : -1;
}

int Folder_CreateRecursive(std::string_view path)
{
    for (size_t slash = path.find('/', 1); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        if (Folder_Create(path.substr(0, slash)) < 0)
            return -1;
    }
    return Folder_Create(path) < 0 ? -1 : 0;
}

int Folder_Exists(std::string_view path)
{
    const SystemPath name(path);
    if (name && std::unique_ptr<DIR, DirCloser>(opendir(name.CString())))
        return 0;
    return errno == ENOENT ? 1 : -1;
}

bool Folder_isEmpty(std::string_view path)
{
    DirReader reader;
    if (DirReader_open(reader, path) != 0)
        return true;
    while (reader.hasNext && IsDotEntry(reader.name))
        DirReader_next(reader);
    return !reader.hasNext;
}

int Folder_Move(std::string_view from, std::string_view to)
{
    const SystemPath oldName(from), newName(to);
    return oldName && newName && rename(oldName.CString(), newName.CString()) == 0 ? 0 : -1;
}

int Folder_Copy(std::string_view from, std::string_view to)
{
    const FolderListing listing(from);
    if (!listing.Ok() || Folder_Create(to) < 0)
        return -1;
    for (const DirEntry& entry : listing) {
        if (const int result = CopyEntry(entry.path, Folder_Join(to, entry.name)); result != 0)
            return result;
    }
    return 0;
}

int Folder_RemoveAll(std::string_view path)
{
    // Not a `FolderListing`: drafts and dangling links must go too.
    DirReader reader;
    if (DirReader_open(reader, path) != 0)
        return Folder_Exists(path) == 1 ? 0 : -1;

    while (reader.hasNext) {
        if (const int result = IsDotEntry(reader.name) ? 0 : RemoveEntry(Folder_Join(path, reader.name)); result != 0)
            return result;
        if (DirReader_next(reader) != 0)
            return -1;
    }
    return 0;
}

int Folder_Remove(std::string_view path)
{
    if (Folder_Exists(path) != 0)
        return -2;
    if (const int result = IsRealFolder(path) ? Folder_RemoveAll(path) : 0; result != 0) {
        wrintf("Failed to remove folder %.*s. Folder_RemoveAll returned errorcode: %i", PRINTF_VIEW(path), result);
        return -1;
    }
    return File_Remove(path) == 0 ? 0 : -2;
}
