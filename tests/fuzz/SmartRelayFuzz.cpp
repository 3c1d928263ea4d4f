// The smart relays of the site: their HTTP callbacks to the controller's port 8181, and their answers when the
// controller asks a plug for its status.

#include "FuzzSupport.h"
#include "Libs/Format.h"
#include "devices/smartrelay/Shelly2Server.h"
#include "network/SimpleHTTPClient.h"
#include "network/Socket.h"
#include "network/cloud/CloudClient.h"
#include "support/CloudTest.h"
#include "support/Support.h"
#include "support/network/TestServers.h"
#include "wcom/wBusHandler.h"

#include <list>

namespace {

constexpr const char* kPlug = "11111111-1111-4111-8111-111111111111";

/// The smart-relay service with one plug, which is a web server on loopback.
struct Site {
    FuzzWorld world;
    HTTPTestServer plug;
    std::list<Socket> callers;

    Site()
    {
        plug.otherwise = [this](const HTTPTestRequest&) { return status; };
        WriteFile(
            std::string("Shelly/devices/") + kPlug + ".json",
            Format(R"({"type": "SHPLG-S", "id": "%s", "name": "Lamp", "ip": "127.0.0.1:%u"})", kPlug, plug.Port()));
        if (wBusHandler_Initialize() != 0 ||
            CloudClient_InitializeGlobal("localhost", kCloudPort, UuidValue(CloudTest::kDeviceID)) != 0 ||
            CloudClientNetwork_InitializeGlobal(UuidValue(CloudTest::kNetworkID)) != 0 ||
            VirtualManager_InitializeGlobal() != 0 || Shelly2Server_InitializeGlobal() != 0)
            std::abort();
    }

    ~Site()
    {
        callers.clear();
        Shelly2Server_DisposeGlobal();
        VirtualManager_DisposeGlobal();
        SimpleHTTPClient_DisposeAll();
        CloudClientNetwork_DisposeGlobal();
        CloudClient_DisposeGlobal();
    }

    /// A callback on a new connection, or the plug's next answer.
    void Send(const FuzzParts::Part& part)
    {
        if (part.flag) {
            status = {std::string(AsText(part.bytes)), true};
        } else {
            Socket& caller = callers.emplace_back();
            if (Socket_Initialize(caller, SOCK_STREAM, 0, INADDR_LOOPBACK, Shelly2Server::kPort) != 0)
                std::abort();
            FuzzWorld::Rotate(2);
            (void)Socket_Write(caller, part.bytes);
        }
        FuzzWorld::RunFor(1'500, 50);
    }

    HTTPTestReply status = HTTPTestReply::Ok(R"({"meters": [{"power": 12.5}]})");
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSeeds_WriteIfAsked([] {
        const std::string callback = std::string("GET /shelly/") + kPlug + "?state=on HTTP/1.1\r\nHost: x\r\n\r\n";
        const std::string named = "GET /shelly/STRING(Lamp)? HTTP/1.1\r\n\r\n";
        const std::string status = HTTPTestReply::Ok(R"({"meters": [{"power": 3}, {"power": 4}]})").bytes;
        return std::vector<std::string>{
            FuzzParts_Join({{false, AsBytes(callback)}, {true, AsBytes(status)}, {false, AsBytes(named)}})};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Site site;
    FuzzParts({data, size}).ForEach(8, [&](const FuzzParts::Part& part) { site.Send(part); });
    FuzzWorld::RunFor(25'000, 500); // Past the time that a silent caller is held.
    return 0;
}
