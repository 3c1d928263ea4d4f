#pragma once

// A firmware image of the IO board, a file ".ofw":
//
//     MD5 of the hashed bytes (16) | their count (4)
//     compile time (4) | release | model name | software name | model ID | version (4) | build | line count (4)
//     the lines, each behind its length byte
//     start address (4) | length (4) | CRC (2)
//
// The hashed bytes run from the compile time to the end of the trailer. Texts end in a NUL.

#include "devices/ioboard/ZorvexBootloader_HWInfo.h"

inline constexpr size_t kFirmwareTrailerSize = 10;

/// Checks that the image is intact, made for this board, and that its lines and trailer fill the hashed bytes to the
/// end, and logs what is wrong with it. Gives its line count, with the read position at the first line and the data
/// ending with the trailer; nothing for an image that must not be programmed.
[[nodiscard]] std::optional<uint32_t> FirmwareImage_Check(Buffer& image, const ZorvexBootloader_HWInfo& board);
