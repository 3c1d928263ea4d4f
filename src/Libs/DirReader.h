#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// One entry of a folder. A symbolic link is described by what it leads to.
struct DirEntry {
    std::string path; ///< The folder's path, "/" and the name.
    std::string name;
    std::string extension; ///< What follows the last "." of the name; empty without one.
    bool isDirectory = false;
    bool isRegular = false;
    struct stat status = {};
};

struct DirCloser {
    void operator()(DIR* handle) const { closedir(handle); }
};

/// Reads a folder entry by entry, "." and ".." included, in the file system's order. Most want `FolderListing`.
struct DirReader {
    std::string path;
    bool hasNext = false; ///< Whether there is a current entry.
    std::unique_ptr<DIR, DirCloser> handle;
    std::string_view name; ///< Of the current entry.
};

/// Opens the folder and reads its first entry. Returns 0; -1 with `errno` EINVAL for an empty path, ENAMETOOLONG for
/// one of 4096 characters or more, ENOENT when it cannot be opened.
[[nodiscard]] int DirReader_open(DirReader& reader, std::string_view path);

/// Moves on. Returns 0; -1 with ENOENT when already at the end; -1 on a read error, which ends the listing.
int DirReader_next(DirReader& reader);

/// Describes the current entry. Returns 0; -1 with ENOENT at the end, ENAMETOOLONG, or the error of `stat`.
[[nodiscard]] int DirReader_readfile(const DirReader& reader, DirEntry& entry);

void DirReader_close(DirReader& reader);

/// What a folder held when the listing was made. The loop may save and remove files in it, which can make a
/// `DirReader` meet an entry twice or miss one.
///
///     for (const DirEntry& entry : FolderListing("certs"))
///
/// Left out are "." and "..", the drafts of saves, and entries that cannot be described.
class FolderListing {
public:
    explicit FolderListing(std::string_view path);

    /// False when the folder could not be opened, or the listing was cut short by a read error.
    [[nodiscard]] bool Ok() const { return ok; }

    auto begin() const { return entries.begin(); }
    auto end() const { return entries.end(); }

private:
    std::vector<DirEntry> entries;
    bool ok = false;
};

/// Whether `name` is "." or "..".
constexpr bool IsDotEntry(std::string_view name)
{
    return name == "." || name == "..";
}
