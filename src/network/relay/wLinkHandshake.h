#pragma once

// The texts of the websocket's opening handshake, for both roles. The link moves the bytes.

#include "Libs/wString.h"
#include "network/relay/wLinkLayer.h"

struct wLinkHandshake {
    static constexpr size_t kMaxLineLength = 1022; ///< The rest of a longer line is dropped.

    // The peer's head.
    std::array<char, kMaxLineLength> line{};
    size_t lineLength = 0;
    bool firstLineRead = false;
    bool complete = false;       ///< It has ended, and is accepted.
    bool wantsText = false;      ///< Its path is "/bs64".
    bool asksToUpgrade = false;  ///< It has a good "connection" header.
    bool namesWebsocket = false; ///< It has a good "upgrade" header.
    std::string origin;
    std::string expectedAccept; ///< What the client's key calls for; empty without a key.
    std::string receivedAccept;

    // Our own head.
    wString text;
    size_t written = 0;
};

/// Makes the client's request. Gives `Healthy` or `NoMemory`.
[[nodiscard]] wLinkResult wLinkHandshake_MakeRequest(wLinkHandshake& handshake, const std::string& hostHeader,
                                                     const std::string& key);

/// Consumes `bytes` up to the end of the peer's head, and judges each line as `role` must. What follows the head stays
/// in `bytes`. A server has its answer in `text` once the head is complete.
[[nodiscard]] wLinkResult wLinkHandshake_Read(wLinkHandshake& handshake, wLinkRole role, Bytes& bytes);
