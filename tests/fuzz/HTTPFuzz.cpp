// Responses of a web server, as the plain HTTP client and the simple HTTP client read them from their sockets.

#include "FuzzSupport.h"
#include "network/SimpleHTTPClient.h"
#include "network/wHTTPClient.h"
#include "support/network/TestServers.h"

namespace {

/// The first byte chooses the client and whether the server closes behind its bytes; the rest is the response.
void Run(Bytes input)
{
    if (input.empty())
        return;
    // Declared first, so that the server and the plain client are gone before the worker is
    // disposed of.
    FuzzWorld world;
    HTTPTestServer server;
    const uint8_t choice = input[0];
    const std::string response(AsText(input.subspan(1)));
    server.otherwise = [&](const HTTPTestRequest&) { return HTTPTestReply{response, (choice & 0x80) == 0}; };

    bool ended = false;
    Owned<wHTTPClient> plain;
    auto onStatus = [&](wHTTPClient&, wHTTPClientStatus status) {
        // Once set, the flag stays set, whatever status follows.
        ended = ended || status == wHTTPClient_STATUS_DONE || status == wHTTPClient_STATUS_TIMEOUT;
        return 0;
    };
    auto onEnd = [&](SimpleHTTPClientEvent, SimpleHTTPClient& request) {
        (void)SimpleHTTPClient_GetBody(request);
        (void)SimpleHTTPClient_GetErrorString(request);
        ended = true;
    };

    int started = -1;
    // The whole byte counts here, top bit included: the seed's 0x81 is 129, which leaves 0 and so
    // takes the plain client, while 0x80 leaves 2 and downloads.
    switch (choice % 3) {
    case 0:
        if (wHTTPClient_Initialize("localhost", server.Port(), plain) != 0)
            std::abort();
        started = wHTTPClient_GET(*plain, "/", Bind(onStatus), 2);
        break;
    case 1:
        started = SimpleHTTPClient_GET({server.Url(), Bind(onEnd), 2'000});
        break;
    default:
        started = SimpleHTTPClient_DOWNLOAD({server.Url(), Bind(onEnd), 2'000, "download"});
        break;
    }
    if (started != 0)
        std::abort();
    // At most 500 steps of 10 ms, which is 5 seconds on the test clock and so beyond the 2'000 ms
    // given to the simple client.
    for (int step = 0; step < 500 && !ended; ++step)
        FuzzWorld::RunFor(10);
    // A request that has not ended must go while the locals that its callback writes to still
    // exist, and before the world disposes of the worker.
    SimpleHTTPClient_DisposeAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSeeds_WriteIfAsked([] {
        const std::string ok =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}";
        const std::string moved = "HTTP/1.0 301 Moved\r\nLocation: /x\r\nX: y\r\n\r\n";
        // The zero byte is built by count, because a literal "\x00" would convert to an empty
        // string and the seed would lose its choice byte.
        return std::vector<std::string>{std::string(1, '\0') + ok, "\x01" + ok, "\x02" + ok, "\x81" + moved};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Run({data, size});
    return 0;
}
