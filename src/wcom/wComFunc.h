#pragma once

// The two records that join each layer of the stack to its neighbours. A layer owns its own; whoever builds the stack
// fills them, and empties them before the neighbour goes:
//
//     link.m_FuncOut = {Bind<wComNetwork_NextMessage>(network), Bind<wComNetwork_MessageReceived>(network)};
//     network.m_FuncMax = {Bind<wComLink_GetMaxSize>(link)};

#include "wcom/ComMessage.h"

/// The most that one frame carries, and what a layer assumes with nothing below it.
inline constexpr int kComMaxPayload = 500;

/// Toward the layer above. The message, and the memory of its body, are lent for the call only.
struct wComFuncOut {
    /// Returns 1 when `out` now holds a message to send; 0 when there is none; negative on an error.
    Callback<int(ComMessage& out, MonotonicMs now)> next;

    /// Returns 1 when handled; 0 when not taken; negative on an error.
    Callback<int(ComMessage& message, MonotonicMs now)> received;

    /// For sessions only. The result and `data` make the reply; 0 without data means not taken.
    Callback<int(ComMessage& message, jansson_t* request, Json& data, MonotonicMs now)> json;
};

/// Toward the layer below.
struct wComFuncMax {
    /// The largest body that the layers below can carry for `message`, whose header they may complete.
    Callback<int(ComMessage& message)> get_max_size;

    /// Asks the layer below, when there is one.
    int MaxSizeOr(int fallback, ComMessage& message) const { return get_max_size ? get_max_size(message) : fallback; }
};
