#include "Libs/DirReader.h"

#include "Libs/FileReplace.h"

#include <cerrno>

namespace {

constexpr size_t kEntryPathSize = 4096;
constexpr size_t kEntryNameSize = 256;

int FailWith(int error)
{
    errno = error;
    return -1;
}

int ReadEntry(DirReader& reader)
{
    errno = 0;
    const dirent* entry = readdir(reader.handle.get());
    reader.hasNext = entry != nullptr;
    reader.name = entry ? entry->d_name : "";
    return entry || errno == 0 ? 0 : -1;
}

} // namespace

int DirReader_open(DirReader& reader, std::string_view path)
{
    DirReader_close(reader);
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return FailWith(EINVAL);
    if (path.size() >= kEntryPathSize)
        return FailWith(ENAMETOOLONG);

    reader.path = path;
    reader.handle.reset(opendir(reader.path.c_str()));
    return reader.handle ? ReadEntry(reader) : FailWith(ENOENT);
}

int DirReader_next(DirReader& reader)
{
    return reader.hasNext ? ReadEntry(reader) : FailWith(ENOENT);
}

int DirReader_readfile(const DirReader& reader, DirEntry& entry)
{
    if (!reader.hasNext)
        return FailWith(ENOENT);
    if (reader.path.size() + 1 + reader.name.size() >= kEntryPathSize || reader.name.size() >= kEntryNameSize)
        return FailWith(ENAMETOOLONG);

    entry.path.assign(reader.path).append("/").append(reader.name);
    if (stat(entry.path.c_str(), &entry.status) != 0)
        return -1;

    const size_t dot = reader.name.rfind('.');
    entry.name = reader.name;
    entry.extension = dot == std::string_view::npos ? "" : reader.name.substr(dot + 1);
    entry.isDirectory = S_ISDIR(entry.status.st_mode);
    entry.isRegular = S_ISREG(entry.status.st_mode);
    return 0;
}

void DirReader_close(DirReader& reader)
{
    reader = {};
}

FolderListing::FolderListing(std::string_view path)
{
    DirReader reader;
    for (ok = DirReader_open(reader, path) == 0; reader.hasNext; ok = DirReader_next(reader) == 0) {
        if (IsDotEntry(reader.name) || FileReplacement_IsDraft(reader.name))
            continue;
        if (DirEntry entry; DirReader_readfile(reader, entry) == 0)
            entries.push_back(std::move(entry));
    }
}
