#pragma once

#include <string>

/// A folder that is a small file system of its own, seen by this process only.
class SmallDisk {
public:
    /// `size` as the mount option takes it, as in "256k".
    explicit SmallDisk(std::string folder, const char* size = "256k");
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    /// Takes up all the room that is left, with the file "filler".
    void Fill() const;

private:
    std::string path;
};

/// The steps of a save that can be made to fail, in their order. `Move` is no such step, but `File_Rename`, and
/// `Chmod` counts the changes of mode by path too, as of `File_Executable`.
enum class FileCall { Chmod, OpenStream, Write, Close, Sync, Rename, Move };

/// While it lives, the `n`-th such call, counted from 1, fails with EIO. One at a time.
class FailingFileCall {
public:
    explicit FailingFileCall(FileCall call, int n = 1);
    ~FailingFileCall();
    FailingFileCall(const FailingFileCall&) = delete;
    FailingFileCall& operator=(const FailingFileCall&) = delete;

    bool Happened() const;
};

/// The number of entries in a folder, hidden ones included.
size_t CountEntries(const std::string& folder);

inline size_t CountOpenDescriptors()
{
    return CountEntries("/proc/self/fd");
}
