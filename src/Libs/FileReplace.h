#pragma once

#include "Libs/Descriptor.h"
#include "Libs/File.h"

#include <string>

// The one way to save a whole file. The new content is written beside the old, synced, and renamed over it, so that
// after a failure, a kill or a power cut the file holds all of the old content or all of the new.

/// After either failure the old content is untouched.
enum class SaveResult { Ok, OpenFailed, WriteFailed };

/// 0, or the caller's own code for the failure.
[[nodiscard]] constexpr int SaveResult_ToCode(SaveResult result, int openFailed, int writeFailed)
{
    if (result == SaveResult::Ok)
        return 0;
    return result == SaveResult::OpenFailed ? openFailed : writeFailed;
}

enum class FileAccess {
    Keep,      ///< The mode of the old file; for a new one, what the umask allows.
    OwnerOnly, ///< 0600 from before the first byte is written.
    Private,   ///< As `OwnerOnly`, and any link is replaced, not followed: for a folder that others can write to.
};

/// Makes `content` the file at `path`. A symbolic link of our own user is followed; a folder or a device is refused.
[[nodiscard]] SaveResult File_Replace(std::string_view path, Bytes content, FileAccess access = FileAccess::Keep);

/// `File_Replace` for content that comes in pieces: begin, write, commit. Dropping it earlier leaves no trace.
struct FileReplacement {
    File file; ///< Open from begin to commit. The `File_Write...` functions may be used on it.
    Descriptor folder;
    std::string name;      ///< Within the folder.
    std::string draftName; ///< Within the folder.
    Descriptor draft;      ///< Tells our draft from a later one of the same name.
    bool failed = false;

    ~FileReplacement();
};

/// Gives `Ok` or `OpenFailed`, with `errno` set. Of two replacements of one file, only the later can commit.
[[nodiscard]] SaveResult FileReplacement_Begin(FileReplacement& replacement, std::string_view path,
                                               FileAccess access = FileAccess::Keep);

/// Gives `Ok` or `WriteFailed`. A failed write fails the commit too, so it is enough to check that.
SaveResult FileReplacement_Write(FileReplacement& replacement, Bytes bytes);

/// Puts the new content in place and ends the replacement. Gives `Ok` or `WriteFailed`.
[[nodiscard]] SaveResult FileReplacement_Commit(FileReplacement& replacement);

/// Drops whatever has not been committed.
void FileReplacement_Dispose(FileReplacement& replacement);

/// Whether a folder entry is the draft of a replacement, under way or left by a power cut.
bool FileReplacement_IsDraft(std::string_view name);
