#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <iterator>
#include <memory>
#include <string>
#include <string_view>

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

/// What a folder holds, for one range `for`, whose body may remove the current entry:
///
///     for (const DirEntry& entry : FolderListing("certs"))
///
/// Left out are "." and "..", the drafts of saves, and entries that cannot be described.
class FolderListing {
public:
    struct Iterator {
        FolderListing& listing;

        const DirEntry& operator*() const { return listing.entry; }
        void operator++() { listing.Advance(); }
        bool operator==(std::default_sentinel_t) const { return !listing.reader.hasNext; }
    };

    explicit FolderListing(std::string_view path);

    /// False when the folder could not be opened, or the listing was cut short by a read error.
    [[nodiscard]] bool Ok() const { return ok; }

    Iterator begin() { return {*this}; }
    std::default_sentinel_t end() const { return {}; }

private:
    bool LoadEntry();
    void Advance();

    DirReader reader;
    DirEntry entry;
    bool ok;
};

/// Whether `name` is "." or "..".
constexpr bool IsDotEntry(std::string_view name)
{
    return name == "." || name == "..";
}
