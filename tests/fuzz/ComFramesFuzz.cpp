// wCom frames from the cloud's connection, into the running stack: link, header layer, router, transport, device,
// sessions and segments, with the services that tools reach over it.

#include "FuzzSupport.h"
#include "core/apps/Apps.h"
#include "core/apps/OrvaCore.h"
#include "devices/g2io/G2IOQmod.h"
#include "devices/virtual/VirtualManager.h"
#include "logics/LogicsQmod.h"
#include "logics/blocks/BlockTypes.h"
#include "network/cloud/CloudClient.h"
#include "services/alarms/wAlarmsQmod.h"
#include "services/displays/DisplaysQmod.h"
#include "support/CloudTest.h"
#include "support/ComPeer.h"
#include "support/MemoryChannel.h"
#include "wcom/ComID.h"

namespace {

constexpr const char* kDeviceID = CloudTest::kDeviceID;
constexpr const char* kNetworkID = CloudTest::kNetworkID;

/// The controller as it runs with a cloud connection, whose bytes come through `wire`: its end `b` is the cloud.
struct Controller {
    FuzzWorld world;
    MemoryChannel wire;

    Controller()
    {
        if (wBusHandler_Initialize() != 0 ||
            CloudClient_InitializeGlobal("localhost", kCloudPort, UuidValue(kDeviceID)) != 0 ||
            CloudClientNetwork_InitializeGlobal(UuidValue(kNetworkID)) != 0 ||
            !ComID_Parse(kDeviceID, g_OrvaCore.deviceID))
            std::abort();
        g_CloudClient->link->channel = wire.a.Channel();
        g_OrvaCore.network = UuidValue(kNetworkID);
        g_OrvaCore.settings = jansson_object({{"name", "QOX01"}, {"area", ""}, {"rights", kOrvaDefaultRights}});
        g_OrvaCore.startTime = g_TestClock.monotonic;
        // The services of the controller app, in its order, but those that open serial ports or listen on TCP.
        if (Apps_InitializeGlobal() != 0 || VirtualManager_InitializeGlobal() != 0 || G2IOQmod_Initialize() != 0 ||
            DisplaysQmod_Initialize() != 0 || wAlarmsQmod_Initialize() != 0 ||
            LogicsQmod_Initialize(BlockTypes_Find) != 0)
            std::abort();
        FuzzWorld::Rotate(3);
    }

    ~Controller()
    {
        LogicsQmod_Dispose();
        G2IOQmod_Dispose();
        Apps_DisposeGlobal();
        VirtualManager_DisposeGlobal();
        CloudClientNetwork_DisposeGlobal();
        CloudClient_DisposeGlobal();
        g_OrvaCore = {};
    }

    /// Sends bytes as they are, or a data frame around them, and lets the controller answer.
    void Send(const FuzzParts::Part& part)
    {
        if (part.flag) {
            wire.bToA.Put(part.bytes);
        } else {
            wComLinkFrame frame;
            const size_t size = std::min(part.bytes.size(), frame.PayloadRoom().size());
            std::copy_n(part.bytes.begin(), size, frame.PayloadRoom().begin());
            frame.length = static_cast<uint16_t>(size);
            wComLink_PrepareBuffer(frame, wComLinkFrame::Kind::Data);
            wire.bToA.Put(frame.Unwritten());
        }
        FuzzWorld::RunFor(200);
        wire.aToB.bytes.clear();
    }
};

/// Splits what a peer wrote into the input form: the payload of each data frame as a part to be framed again, and
/// anything else as it is.
std::string AsParts(Bytes written)
{
    std::string parts;
    while (!written.empty()) {
        const bool data = written.size() >= 7 && written[0] == 0xFF;
        const size_t payload = data ? size_t{written[1]} << 8 | written[2] : 0;
        const size_t size = data ? std::min(written.size(), 7 + payload) : std::min<size_t>(written.size(), 5);
        parts += data ? FuzzParts_Join({{false, written.subspan(5, size - 7)}})
                      : FuzzParts_Join({{true, written.first(size)}});
        written = written.subspan(size);
    }
    return parts;
}

/// A tool in the cloud's network that calls one method of one session, and what it wrote for that.
std::string Record(const ComValue& channelA, const ComValue& channelB, std::string_view method, std::string_view json)
{
    struct Tap {
        MemoryChannel& wire;
        std::vector<uint8_t> written;

        static int Read(Tap& tap, MutableBytes buffer) { return tap.wire.aToB.Read(buffer); }
        static int Write(Tap& tap, Bytes bytes)
        {
            tap.written.insert(tap.written.end(), bytes.begin(), bytes.end());
            return tap.wire.bToA.Write(bytes);
        }
    };

    Controller controller;
    Tap tap{controller.wire};
    ComPeer tool(TestID(0x70), UuidValue(kNetworkID));
    tool.Join(wComLinkChannel{.read = Bind<Tap::Read>(tap), .write = Bind<Tap::Write>(tap)});
    wComSession& session = tool.Open(UuidValue(kDeviceID), channelA, channelB);
    const ComReply reply = tool.Call(session, method, json);
    std::fprintf(stderr, "Seed %s: %s\n", std::string(method).c_str(), reply.answered ? "answered" : "not answered");
    return AsParts(tap.written);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSeeds_WriteIfAsked([] {
        return std::vector<std::string>{
            Record(ComValue::String("Services"), ComValue::UI8(0), "list", "{}"),
            Record(ComValue::String("Services"), ComValue::UI8(0), "disable",
                   R"({"id": "a9900000-0000-4000-8000-000000000001"})"),
            Record(ComValue::String("WLOG"), ComValue::String("HNDL"), "GetOverviewData", "{}"),
            // Longer than a frame carries, so that it goes in segments.
            Record(ComValue::String("WLOG"), ComValue::String("HNDL"), "SetFileData",
                   R"({"version":1,"uuid":"a9900000-0000-4000-8000-000000000001","data":{"version":4,"file":{)"
                   R"("uuid":"a9900000-0000-4000-8000-000000000001","name":")" +
                       std::string(900, 'n') + R"(","block":[]}}})"),
        };
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Controller controller;
    FuzzParts({data, size}).ForEach(32, [&](const FuzzParts::Part& part) { controller.Send(part); });
    FuzzWorld::RunFor(60'000, 1'000); // Past the time-outs of sessions and segments.
    return 0;
}
