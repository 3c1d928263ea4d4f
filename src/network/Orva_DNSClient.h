#pragma once

#include "Libs/Clock.h"
#include "network/Socket.h"

// The controller's resolver of IPv4 addresses. It never waits: a question returns at once, its task collects the
// answer, and the caller asks again. It remembers 16 hosts, and never forgets one that it has resolved.

enum class DNSResolveStatus {
    Pending = 1,  ///< Ask again later. A name that is never answered stays here, so bound the wait.
    Resolved = 2, ///< The address is given.
    Stale = 3,    ///< The server has stopped answering and is being asked again; the last known address is given.
    Failed = 4,   ///< The name is malformed, the query cannot be sent, or the cache is full.
};

constexpr uint16_t kDNSPort = 53;

/// Starts the resolver with an empty cache. Returns 0; -1 without memory; -2 without a socket.
[[nodiscard]] int Orva_DNSClient_Initialize(IPv4 server, uint16_t port);

/// `address` may be null. "localhost" and dotted addresses resolve at once, even before the resolver has been started.
[[nodiscard]] DNSResolveStatus Orva_DNSClient_Resolve(std::string_view host, IPv4* address, MonotonicMs now);

void Orva_DNSClient_Dispose();
