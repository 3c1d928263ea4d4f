// Datagrams from the name server, as the resolver receives them on its socket, answering the queries that it asked.

#include "FuzzSupport.h"
#include "network/Orva_DNSClient.h"
#include "support/Support.h"
#include "support/network/TestServers.h"

namespace {

constexpr const char* kHosts[] = {"a.test", "cloud.example.test"};

/// Each part goes to the resolver as one datagram. A part without the flag gets the id of the last query in its
/// first two bytes, so that it answers it.
void Run(Bytes input)
{
    FuzzWorld world;
    DNSTestServer server;
    IPv4 address = 0;
    for (const char* host : kHosts)
        (void)Orva_DNSClient_Resolve(host, &address, 0);
    FuzzWorld::Rotate(2);

    FuzzParts(input).ForEach(16, [&](const FuzzParts::Part& part) {
        std::vector<uint8_t> datagram(part.bytes.begin(), part.bytes.end());
        if (!part.flag && datagram.size() >= 2 && !server.received.empty() && server.received.back().size() >= 2)
            std::copy_n(server.received.back().begin(), 2, datagram.begin());
        server.Reply(datagram);
        FuzzWorld::RunFor(50);
        for (const char* host : kHosts)
            (void)Orva_DNSClient_Resolve(host, &address, 0);
    });
    FuzzWorld::RunFor(30'000, 1'000); // Past every time-out and time to live that a test clock can hold.
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSeeds_WriteIfAsked([] {
        // The answer to a query for a.test: an alias, then its address.
        const std::vector<uint8_t> answer = FromHex("0000 8180 0001 0002 0000 0000"
                                                    "01 61 04 74 65 73 74 00 0001 0001"
                                                    "c00c 0005 0001 0000003c 0004 01 62 c0 0e"
                                                    "c02a 0001 0001 0000003c 0004 7f000001");
        const std::vector<uint8_t> cut(answer.begin(), answer.begin() + 30);
        return std::vector<std::string>{FuzzParts_Join({{false, answer}}),
                                        FuzzParts_Join({{false, cut}, {false, answer}})};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Run({data, size});
    return 0;
}
