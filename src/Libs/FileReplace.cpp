#include "Libs/FileReplace.h"

#include "Libs/Format.h"
#include "Libs/Log.h"
#include "Libs/SystemPath.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

constexpr const char* kDraftPrefix = ".~draft";
constexpr mode_t kOwnerOnlyMode = 0600;
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kPermissionBits = 0777;

/// Holds nothing of the file's name, by which a scan might take it for a stored record. It is the same for every save
/// of one file, so what a power cut leaves behind is cleared by the next.
std::string DraftNameFor(std::string_view name)
{
    return Format("%s%zx", kDraftPrefix, std::hash<std::string_view>{}(name));
}

/// A link stays a link: it may lead to another partition. Another user's link, as in /tmp, is not trusted.
std::string FollowOwnLink(const char* path)
{
    struct stat status = {};
    std::array<char, PATH_MAX> target;
    const bool ownLink = lstat(path, &status) == 0 && S_ISLNK(status.st_mode) && status.st_uid == geteuid();
    return ownLink && realpath(path, target.data()) ? target.data() : path;
}

size_t NameStart(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

Descriptor OpenFolderOf(std::string_view path)
{
    const std::string folder = std::string(path.substr(0, NameStart(path))) + '.';
    return Descriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool OpenFolder(FileReplacement& replacement, std::string_view path, FileAccess access)
{
    const SystemPath given(path);
    if (!given)
        return false;

    const std::string target = access == FileAccess::Private ? given.CString() : FollowOwnLink(given.CString());
    replacement.name = target.substr(NameStart(target));
    replacement.folder = OpenFolderOf(target);
    return static_cast<bool>(replacement.folder);
}

/// Gives the mode of the old file, if there is one. False when what stands there must not be replaced.
bool InspectTarget(const FileReplacement& replacement, std::optional<mode_t>& mode)
{
    struct stat status = {};
    if (fstatat(replacement.folder.Get(), replacement.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT && !replacement.name.empty();
    if (S_ISREG(status.st_mode))
        mode = status.st_mode & kPermissionBits;
    else if (!S_ISLNK(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    return true;
}

/// Undoes the umask. A file system without modes refuses `fchmod`, so it is asked only when needed.
bool EnsureMode(const Descriptor& file, mode_t mode)
{
    struct stat status = {};
    if (fstat(file.Get(), &status) == 0 && (status.st_mode & kPermissionBits) == mode)
        return true;
    return fchmod(file.Get(), mode) == 0;
}

bool CreateDraft(FileReplacement& replacement, std::optional<mode_t> mode)
{
    const int folder = replacement.folder.Get();
    replacement.draftName = DraftNameFor(replacement.name);
    const char* name = replacement.draftName.c_str();

    unlinkat(folder, name, 0);
    replacement.draft =
        Descriptor(openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode.value_or(kNewFileMode)));
    return replacement.draft && (!mode || EnsureMode(replacement.draft, *mode));
}

/// The stream has a descriptor of its own, so that it can be closed, and checked, before the rename.
bool OpenStream(FileReplacement& replacement)
{
    Descriptor copy(fcntl(replacement.draft.Get(), F_DUPFD_CLOEXEC, 0));
    replacement.file.reset(copy ? fdopen(copy.Get(), "w") : nullptr);
    if (!replacement.file)
        return false;
    copy.Release();
    return true;
}

/// False once the name has been renamed away, or taken over by a later replacement.
bool OwnsDraft(const FileReplacement& replacement)
{
    struct stat ours = {}, named = {};
    return replacement.draft && fstat(replacement.draft.Get(), &ours) == 0 &&
           fstatat(replacement.folder.Get(), replacement.draftName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           ours.st_ino == named.st_ino;
}

bool FinishDraft(FileReplacement& replacement)
{
    return replacement.file && !replacement.failed && File_Close(replacement.file) == 0 &&
           fsync(replacement.draft.Get()) == 0;
}

/// Every reader already sees the new name, so a failure is only logged: a power cut could still bring back the old.
void SyncFolder(const Descriptor& folder, std::string_view name)
{
    // EINVAL is from a file system that has no such sync.
    if (fsync(folder.Get()) != 0 && errno != EINVAL)
        wrintf("Failed to sync the folder of %.*s: %s", PRINTF_VIEW(name), strerror(errno));
}

bool PublishDraft(const FileReplacement& replacement)
{
    const int folder = replacement.folder.Get();
    if (!OwnsDraft(replacement) ||
        renameat(folder, replacement.draftName.c_str(), folder, replacement.name.c_str()) != 0)
        return false;

    SyncFolder(replacement.folder, replacement.name);
    return true;
}

} // namespace

SaveResult File_Replace(std::string_view path, Bytes content, FileAccess access)
{
    FileReplacement replacement;
    if (FileReplacement_Begin(replacement, path, access) != SaveResult::Ok)
        return SaveResult::OpenFailed;
    FileReplacement_Write(replacement, content);
    return FileReplacement_Commit(replacement);
}

FileReplacement::~FileReplacement()
{
    FileReplacement_Dispose(*this);
}

SaveResult FileReplacement_Begin(FileReplacement& replacement, std::string_view path, FileAccess access)
{
    FileReplacement_Dispose(replacement);

    std::optional<mode_t> oldMode;
    if (OpenFolder(replacement, path, access) && InspectTarget(replacement, oldMode) &&
        CreateDraft(replacement, access == FileAccess::Keep ? oldMode : kOwnerOnlyMode) && OpenStream(replacement))
        return SaveResult::Ok;

    FileReplacement_Dispose(replacement);
    return SaveResult::OpenFailed;
}

SaveResult FileReplacement_Write(FileReplacement& replacement, Bytes bytes)
{
    replacement.failed = replacement.failed || File_WriteAll(replacement.file, bytes) < 0;
    return replacement.failed ? SaveResult::WriteFailed : SaveResult::Ok;
}

SaveResult FileReplacement_Commit(FileReplacement& replacement)
{
    const bool saved = FinishDraft(replacement) && PublishDraft(replacement);
    FileReplacement_Dispose(replacement);
    return saved ? SaveResult::Ok : SaveResult::WriteFailed;
}

void FileReplacement_Dispose(FileReplacement& replacement)
{
    const int reason = errno; // The caller may want to print why the save failed.
    replacement.file.reset();
    if (OwnsDraft(replacement))
        unlinkat(replacement.folder.Get(), replacement.draftName.c_str(), 0);
    replacement.draft.Close();
    replacement.folder.Close();
    replacement.failed = false;
    errno = reason;
}

bool FileReplacement_IsDraft(std::string_view name)
{
    return name.starts_with(kDraftPrefix);
}

int File_Rename(std::string_view from, std::string_view to)
{
    const SystemPath oldName(from), newName(to);
    if (!oldName || !newName || rename(oldName.CString(), newName.CString()) != 0) {
        printf("Rename failed: %s\r\n", strerror(errno));
        return -1;
    }
    SyncFolder(OpenFolderOf(to), to);
    return 0;
}
