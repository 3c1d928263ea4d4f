#pragma once

#include <array>
#include <cstdint>

/// Why a request has ended without a usable response. These share the record's `code` with the HTTP statuses.
enum class SimpleHTTPClientError : uint32_t {
    Timeout = 1, ///< Also for a refused connection and a refused certificate.
    ConnectionFailed = 2,
    WriteFailed = 3,
    ReadFailed = 4,
    OutOfMemory = 5,
    InvalidCode = 6,
    InvalidHeader = 7,
    InvalidContentType = 9,
    InvalidJson = 10,
    FailedOnSave = 11,
    LocalFileNotExists = 12,
};

struct SimpleHTTPClientCodeText {
    uint32_t code;
    const char* text;
};

/// The errors above, then the statuses below.
extern const std::array<SimpleHTTPClientCodeText, 73> g_SimpleHTTPClient_ErrorStrings;

/// The statuses that a response may carry.
extern const std::array<uint16_t, 62> SimpleHTTPClient_HTTPStatusCodes;

bool SimpleHTTPClient_HTTPStatusValidateCode(uint32_t code);
