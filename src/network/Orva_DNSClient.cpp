#include "network/Orva_DNSClient.h"

#include "Libs/Log.h"
#include "Libs/strlib.h"
#include "core/worker/StateMachineWorker.h"
#include "network/DNSMessage.h"

#include <bsd/stdlib.h>

namespace {

constexpr size_t kCacheSize = 16;
constexpr size_t kMaxDatagramSize = 2048;
constexpr uint64_t kWorkPeriodMs = 100;
constexpr uint64_t kQueryTimeoutMs = 10'000;
constexpr uint64_t kKeepFailedMs = 10'000;
constexpr int32_t kMinTtlS = 10;

struct CacheItem {
    enum class State { New = 0, Asked = 1, Resolved = 2, Failed = 4 };

    Owned<char[]> host; ///< Empty in a free item.
    State state = State::New;
    std::optional<uint16_t> queryId;
    MonotonicMs deadline = 0;   ///< Asked: when the query times out. Failed: when the item is freed.
    MonotonicMs freshUntil = 0; ///< Of the last answer.
    IPv4 address = 0;           ///< 0 while none is known.
    bool stale = false;         ///< A refresh of the address has timed out, and no answer has come since.
};

using State = CacheItem::State;

// Whoever can send to the controller could forge an answer, and with it the address of the time server, if the id and
// the port of a query were known. So each id is drawn at random, and the socket is closed once no query waits, so that
// the kernel gives the next one a new port.
struct Orva_DNSClient {
    SocketAddress server;
    Descriptor socket; ///< Closed while no query waits.
    TaskHandle task;   ///< Suspended while no item waits for anything.
    MonotonicMs nextWork = 0;
    std::array<CacheItem, kCacheSize> cache;
};

Owned<Orva_DNSClient> g_DNSClient;

// The cache.

template <class Predicate>
CacheItem* FindItem(Orva_DNSClient& client, Predicate matches)
{
    const auto found = std::ranges::find_if(client.cache, matches);
    return found != client.cache.end() ? &*found : nullptr;
}

CacheItem* Orva_DNSClient_FindItemByHost(Orva_DNSClient& client, std::string_view host)
{
    return FindItem(client, [host](const CacheItem& item) { return item.host && item.host.get() == host; });
}

CacheItem* Orva_DNSClient_FindItemByID(Orva_DNSClient& client, uint16_t id)
{
    return FindItem(client, [id](const CacheItem& item) { return item.queryId == id; });
}

CacheItem* Orva_DNSClient_NewItem(Orva_DNSClient& client, std::string_view host)
{
    CacheItem* item = FindItem(client, [](const CacheItem& candidate) { return !candidate.host; });
    if (!item)
        return nullptr;
    item->host = strdup_(host);
    if (!item->host)
        return nullptr;
    wrintf("\r\nOrva_DNSClient allocated new entry \"%s\"\r\n\r\n", item->host.get());
    return item;
}

void Orva_DNSClient_DisposeItem(CacheItem& item)
{
    if (item.host)
        wrintf("\r\nOrva_DNSClient dispose entry \"%s\"\r\n", item.host.get());
    item = {};
}

void TimeOut(CacheItem& item, MonotonicMs now)
{
    item.stale = item.address != 0;
    item.state = item.stale ? State::Resolved : State::Failed;
    item.deadline = now + kKeepFailedMs;
}

/// Returns whether the item still waits for a deadline.
bool Age(CacheItem& item, MonotonicMs now)
{
    const bool due = now >= item.deadline;
    if (item.state == State::Asked && due)
        TimeOut(item, now);
    else if (item.state == State::New || (item.state == State::Failed && due))
        Orva_DNSClient_DisposeItem(item);
    return item.state == State::Asked || item.state == State::Failed;
}

// The exchange with the server.

/// Drawn afresh until no item holds it: an answer to the id of a query still waiting would go to the wrong host.
uint16_t NewQueryId(Orva_DNSClient& client)
{
    uint16_t id = 0;
    do
        arc4random_buf(&id, sizeof id);
    while (Orva_DNSClient_FindItemByID(client, id));
    return id;
}

/// Returns 0; as `Orva_DNSClient_WriteQuery`; -4 when the datagram does not go out.
int Orva_DNSClient_Send(Orva_DNSClient& client, CacheItem& item, MonotonicMs now)
{
    const uint16_t id = NewQueryId(client);
    item.queryId = id;

    DNSQueryBuffer buffer;
    ByteWriter writer(buffer);
    if (const int result = Orva_DNSClient_WriteQuery(writer, id, item.host.get()))
        return result;

    if (!client.socket)
        client.socket = Socket_Open(SOCK_DGRAM, IPPROTO_UDP);
    const Bytes query = writer.Written();
    const ssize_t sent =
        sendto(client.socket.Get(), query.data(), query.size(), 0, client.server.Raw(), sizeof client.server);
    if (sent != std::ssize(query)) {
        wrintf("sendto: %i\r\n", static_cast<int>(sent));
        return -4;
    }
    item.state = State::Asked;
    item.deadline = now + kQueryTimeoutMs;
    return 0;
}

/// Returns 1 with a response from the server; 0 without; -1 for a malformed one; -2 on a socket error.
int Orva_DNSClient_Recv(Orva_DNSClient& client, MutableBytes buffer, DNSResponse& response)
{
    if (!client.socket)
        return 0;
    SocketAddress sender;
    socklen_t senderSize = sizeof sender;
    const ssize_t size = recvfrom(client.socket.Get(), buffer.data(), buffer.size(), 0, sender.Raw(), &senderSize);
    if (size < 0)
        return Socket_WouldBlock() ? 0 : -2;
    if (sender != client.server)
        return 0;

    if (const int result = Orva_DNSClient_ParseResponse(buffer.first(size), response)) {
        wrintf("Orva_DNSClient_ParseResponse: %i\r\n", result);
        return -1;
    }
    return 1;
}

bool HoldsAddress(const DNSResponse& response)
{
    const DNSAnswer& answer = response.answer;
    if (response.header.answerCount == 0)
        return false;
    if (answer.type != kDNSTypeA) {
        wrintf("Ignore answer type %u\r\n", answer.type);
        return false;
    }
    if (answer.data.size() != sizeof(IPv4)) {
        wrintf("Warning! Wrong A type answer data length! > %u\r\n", static_cast<unsigned>(answer.data.size()));
        return false;
    }
    return true;
}

/// Returns 0; 1 without an address, and the query then runs into its time-out; -1 when nobody has asked.
int Orva_DNSClient_HandleResponse(Orva_DNSClient& client, const DNSResponse& response, MonotonicMs now)
{
    CacheItem* item = Orva_DNSClient_FindItemByID(client, response.header.id);
    if (!item)
        return -1;
    if (!HoldsAddress(response))
        return 1;

    item->queryId.reset(); // Answered: a second answer with this id is a forgery or a stray.
    item->address = FromBytes<IPv4>(response.answer.data);
    item->freshUntil = now + uint64_t{1000} * std::max(response.answer.ttlS, kMinTtlS);
    item->stale = false;
    item->state = State::Resolved;
    return 0;
}

void CollectAnswer(Orva_DNSClient& client, MonotonicMs now)
{
    std::array<uint8_t, kMaxDatagramSize> buffer;
    DNSResponse response;
    const int received = Orva_DNSClient_Recv(client, buffer, response);
    if (received < 0)
        wrintf("Orva_DNSClient_Recv: %i\r\n", received);
    if (received != 1)
        return;
    if (const int result = Orva_DNSClient_HandleResponse(client, response, now))
        wrintf("Orva_DNSClient_HandleResponse: %i\r\n", result);
}

void Orva_DNSClient_Work(Orva_DNSClient& client, StateMachineTask& task, MonotonicMs now)
{
    if (now < client.nextWork)
        return;
    client.nextWork = now + kWorkPeriodMs;

    CollectAnswer(client, now);
    bool waiting = false;
    for (CacheItem& item : client.cache)
        waiting |= Age(item, now);
    if (std::ranges::none_of(client.cache, [](const CacheItem& item) { return item.state == State::Asked; }))
        client.socket.Close();
    if (!waiting)
        StateMachineWorker_SuspendTask(task, 0);
}

/// Starts a query unless the item is fresh or has one under way.
DNSResolveStatus Refresh(Orva_DNSClient& client, CacheItem& item, MonotonicMs now)
{
    if (item.state == State::Resolved && now < item.freshUntil)
        return DNSResolveStatus::Resolved;

    // Also when the send fails: only the task frees an item that never got its query out.
    if (client.task)
        StateMachineWorker_ResumeTask(*client.task);
    const bool asked = item.state == State::Asked || Orva_DNSClient_Send(client, item, now) == 0;
    if (item.stale)
        return DNSResolveStatus::Stale;
    return asked ? DNSResolveStatus::Pending : DNSResolveStatus::Failed;
}

DNSResolveStatus Give(DNSResolveStatus status, IPv4 address, IPv4* out)
{
    if (out && (status == DNSResolveStatus::Resolved || status == DNSResolveStatus::Stale))
        *out = address;
    return status;
}

} // namespace

int Orva_DNSClient_Initialize(IPv4 server, uint16_t port)
{
    Owned<Orva_DNSClient> client = MakeOwned<Orva_DNSClient>();
    if (!client)
        return -1;
    client->server = SocketAddress(server, port);
    client->socket = Socket_Open(SOCK_DGRAM, IPPROTO_UDP);
    if (!client->socket)
        return -2;
    client->task = StateMachineWorker_CreateTask<Orva_DNSClient_Work>(*client, "Orva_DNSClient");
    if (!client->task)
        return -1;
    g_DNSClient = std::move(client);
    return 0;
}

DNSResolveStatus Orva_DNSClient_Resolve(std::string_view host, IPv4* address, MonotonicMs /*now*/)
{
    if (const std::optional<IPv4> known = host == "localhost" ? INADDR_LOOPBACK : IPv4_Parse(host))
        return Give(DNSResolveStatus::Resolved, *known, address);
    if (!g_DNSClient)
        return DNSResolveStatus::Failed;

    CacheItem* item = Orva_DNSClient_FindItemByHost(*g_DNSClient, host);
    if (!item)
        item = Orva_DNSClient_NewItem(*g_DNSClient, host);
    if (!item)
        return DNSResolveStatus::Failed;

    // The deadlines are the task's, so they are set on its clock, whatever time the caller keeps.
    const DNSResolveStatus status = Refresh(*g_DNSClient, *item, SystemMonotonicMS());
    return Give(status, item->address, address);
}

void Orva_DNSClient_Dispose()
{
    const Owned<Orva_DNSClient> client = std::move(g_DNSClient);
    if (!client)
        return;
    wrintf("Orva_DNSClient_Dispose: %p\r\n", static_cast<void*>(client.get()));
    for (CacheItem& item : client->cache)
        Orva_DNSClient_DisposeItem(item);
}
