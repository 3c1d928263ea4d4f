#pragma once

#include "Libs/Bytes.h"
#include "Libs/Callback.h"
#include "Libs/Clock.h"

// The results of every `_Connect`.
constexpr int kConnectReady = 0;   ///< Also when it was open already. The handshake may still be under way.
constexpr int kConnectPending = 2; ///< Call again later.
constexpr int kConnectFailed = 3;

/// The operations of a byte-stream client, for a user that does not care which kind it drives. None of them blocks.
/// Made by `TCPClient_Interface` or `TLSClient_Interface`.
struct ClientInterface {
    Callback<int(MonotonicMs now)> Connect;

    /// The bytes read; below 0 on an error. 0 stands both for an idle connection and for one that the peer has closed,
    /// so every user needs a time-out of its own.
    Callback<int(MutableBytes buffer)> Read;

    /// The bytes taken, which may be fewer than given, or 0; below 0 on an error.
    Callback<int(Bytes data)> Write;

    /// Returns 1.
    Callback<int()> Disconnect;

    /// Releases the client and empties its owner's pointer. No other slot may be called afterwards.
    Callback<void()> DisposePtr;
};
