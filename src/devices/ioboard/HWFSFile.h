#pragma once

#include "devices/ioboard/HWFS.h"

/// A slot of the file system that closes itself. It tests false when the file could not be opened.
struct HWFSFile {
    HWFS& fs;
    const int slot;

    HWFSFile(HWFS& fileSystem, std::string_view path, std::string_view mode)
        : fs(fileSystem), slot(HWFS_Open(fs, path, mode))
    {
    }

    HWFSFile(const HWFSFile&) = delete;

    ~HWFSFile()
    {
        if (*this)
            HWFS_Close(fs, slot);
    }

    explicit operator bool() const { return slot >= 0; }
};
