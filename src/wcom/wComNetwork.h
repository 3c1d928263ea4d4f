#pragma once

#include "wcom/ComID.h"
#include "wcom/wComFunc.h"

struct wComLink;

/// The layer above a link. It puts the header on what goes out and takes it off what comes in.
///
/// After its start it asks the peer for a network and a device identifier, six times at most and a second apart, and
/// sends nothing else meanwhile. It answers when the peer asks the same.
struct wComNetwork : Watchable {
    /// The exchange of identifiers.
    struct Service {
        enum class State : uint8_t { Idle, Requesting, Answering };

        State state = State::Requesting;
        uint8_t answerVersion = 0; ///< The version that the peer asked in.
        int32_t requestCount = 0;
        MonotonicMs nextRequest = 0;
    };

    wComFuncOut m_FuncOut;
    wComFuncMax m_FuncMax;
    ComValue networkID;
    ComID deviceID;
    Service service;

    /// From 1 it dumps the messages received, from 2 those of the service too; from 3 the messages sent, from 4
    /// notifications too.
    uint8_t debugLevel = 0;
};

/// The peer's answer replaces both identifiers. Returns 0.
int wComNetwork_Initialize(wComNetwork& network, const ComValue& networkID = {}, const ComID& deviceID = {});

/// Returns 0; -1 without memory.
[[nodiscard]] int wComNetwork_InitializePtr(const ComValue& networkID, const ComID& deviceID, Owned<wComNetwork>& out);

/// Joins the layer and the link below it, both ways. Both are initialised first.
void wComNetwork_Attach(wComNetwork& network, wComLink& link);

/// What the link carries, less the header of `message`; at least 0. For the `wComFuncMax` of the layer above.
int wComNetwork_GetMaxSize(wComNetwork& network, ComMessage& message);

/// For the link's `wComFuncOut`. Returns 1 when the body of `out` holds an encoded message, else 0.
int wComNetwork_NextMessage(wComNetwork& network, ComMessage& out, MonotonicMs now);

/// For the link's `wComFuncOut`. Decodes the header from the body of `message` and hands it up with the rest unread.
/// Returns 1 when handled; 0 when not taken, or of version 0; -1 to -18 for a malformed header; -19 to -24 for a
/// malformed service message.
int wComNetwork_MessageReceived(wComNetwork& network, ComMessage& message, MonotonicMs now);

void wComNetwork_Dispose(wComNetwork& network);
void wComNetwork_DisposePtr(Owned<wComNetwork>& network);

// The header

/// The room that the header needs. A sequence that is NONE becomes UI64 0 first, as room for the router's stamp.
int wComNetwork_GetHeaderSize(ComMessage& message);

/// Copies the header of `source` to `out`, and appends it in encoded form, with the whole body, to the body of `out`.
/// Returns 0; -1 to -13 for the field that does not fit; -14 when the body does not.
[[nodiscard]] int wComNetwork_BuildMessage(const wComNetwork& network, ComMessage& out, const ComMessage& source);

/// Reads the header that follows the version byte from the body of `message` into its fields.
/// Returns 0; -1 to -18 for the field that is missing or invalid.
[[nodiscard]] int wComNetwork_ReadHeader(ComMessage& message);
