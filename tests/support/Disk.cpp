#include "support/Disk.h"

#include "Libs/Descriptor.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

FileCall g_FailingCall;
int g_CallsUntilFailure = 0;

bool Fails(FileCall call)
{
    if (g_CallsUntilFailure == 0 || call != g_FailingCall || --g_CallsUntilFailure > 0)
        return false;
    errno = EIO;
    return true;
}

} // namespace

// The linker leads the calls here; tests/CMakeLists.txt names them.
extern "C" {

decltype(chmod) __real_chmod;
decltype(fchmod) __real_fchmod;
decltype(fdopen) __real_fdopen;
decltype(fwrite) __real_fwrite;
decltype(fclose) __real_fclose;
decltype(fsync) __real_fsync;
decltype(renameat) __real_renameat;
decltype(rename) __real_rename;

int __wrap_chmod(const char* path, mode_t mode)
{
    return Fails(FileCall::Chmod) ? -1 : __real_chmod(path, mode);
}

int __wrap_fchmod(int file, mode_t mode)
{
    return Fails(FileCall::Chmod) ? -1 : __real_fchmod(file, mode);
}

FILE* __wrap_fdopen(int file, const char* mode)
{
    return Fails(FileCall::OpenStream) ? nullptr : __real_fdopen(file, mode);
}

size_t __wrap_fwrite(const void* items, size_t size, size_t count, FILE* stream)
{
    return __real_fwrite(items, size, Fails(FileCall::Write) ? count / 2 : count, stream);
}

int __wrap_fclose(FILE* stream)
{
    const int result = __real_fclose(stream);
    return Fails(FileCall::Close) ? EOF : result;
}

int __wrap_fsync(int file)
{
    return Fails(FileCall::Sync) ? -1 : __real_fsync(file);
}

int __wrap_renameat(int oldFolder, const char* oldName, int newFolder, const char* newName)
{
    return Fails(FileCall::Rename) ? -1 : __real_renameat(oldFolder, oldName, newFolder, newName);
}

int __wrap_rename(const char* oldPath, const char* newPath)
{
    return Fails(FileCall::Move) ? -1 : __real_rename(oldPath, newPath);
}

} // extern "C"

SmallDisk::SmallDisk(std::string folder, const char* size) : path(std::move(folder))
{
    std::filesystem::create_directories(path);
    const std::string options = std::string("size=") + size;
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        perror("SmallDisk");
        std::abort();
    }
}

SmallDisk::~SmallDisk()
{
    umount2(path.c_str(), MNT_DETACH);
}

void SmallDisk::Fill() const
{
    const Descriptor filler(open((path + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600));
    const char block[4096] = {};
    while (write(filler.Get(), block, sizeof block) > 0) {
    }
}

FailingFileCall::FailingFileCall(FileCall call, int n)
{
    g_FailingCall = call;
    g_CallsUntilFailure = n;
}

FailingFileCall::~FailingFileCall()
{
    g_CallsUntilFailure = 0;
}

bool FailingFileCall::Happened() const
{
    return g_CallsUntilFailure == 0;
}

size_t CountEntries(const std::string& folder)
{
    return std::distance(std::filesystem::directory_iterator(folder), {});
}
