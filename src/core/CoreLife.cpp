#include "core/CoreLife.h"

#include "Libs/File.h"
#include "Libs/Folder.h"
#include "core/CoreConfigFile.h"
#include "core/CoreKeys.h"
#include "core/apps/Apps.h"
#include "core/apps/OrvaCore.h"
#include "core/worker/Scheduler.h"
#include "core/worker/StateMachineWorker.h"
#include "network/CurlGlobal.h"
#include "network/NTPClient.h"
#include "network/Orva_DNSClient.h"
#include "network/OutsideServices.h"
#include "network/SimpleHTTPClient.h"
#include "network/cloud/AuthClient.h"
#include "network/cloud/CloudClient.h"
#include "network/relay/QuorlClient.h"
#include "network/relay/wNetworkSubLayer.h"
#include "wcom/wBusHandler.h"

#include <cstdio>

// Where a result is ignored here, the module prints its own failure, and its users cope with its absence.

namespace {

constexpr int32_t kRotationsPerSecond = 100;
constexpr int32_t kRotationsTolerance = 5;
constexpr uint32_t kThrottleStepUs = 10;
constexpr uint64_t kThrottlePeriodMs = 1'000;

constexpr uint64_t kUpdateCheckMs = 30'000;

constexpr uint16_t kRelayVendor = 1;
constexpr uint8_t kCorePort = 115;

void Announce()
{
    const auto [major, minor, patch, build] = kOrvaVersion;
    printf("Initializing OrvaCore v%u.%u.%u (%u)\r\n", major, minor, patch, build);
    OrvaCore_Log("Initializing OrvaCore v%u.%u.%u (%u)", major, minor, patch, build);
}

ComID DeviceID(const MacAddress* address)
{
    uuid product;
    std::ignore = uuid_Parse(product, kOrvaProductUUID);
    const Bytes bytes = product.bytes;

    ComID id;
    std::ranges::copy(bytes.first(id.deviceType.size()), id.deviceType.begin());
    std::ranges::copy(address ? Bytes(*address) : bytes.last(id.mac.size()), id.mac.begin());
    return id;
}

void StartWorkerAndClients()
{
    std::ignore = StateMachineWorker_Initialize();
    printf("Scheduler_Initialize: %i\r\n", Scheduler_Initialize());
    std::ignore = Orva_DNSClient_Initialize(g_OutsideServices.dns, kDNSPort);
    std::ignore = CurlGlobal_Initialize();
    std::ignore = NTPClient_InitializeGlobal();
    StateMachineWorker_SetThrottle(true, kRotationsPerSecond, kRotationsTolerance, kThrottleStepUs, kThrottlePeriodMs);
}

wComHooks::Label Label()
{
    return {OrvaCore_GetSetting("name"), OrvaCore_GetSetting("area")};
}

void JoinRelay()
{
    std::ignore = QuorlClient_InitializeGlobal(kRelayVendor, g_OutsideServices);
    g_OrvaCore.relayClient = g_QuorlClient.get();

    ComValueText text;
    std::string_view name = ComValue_ToString_ex(g_OrvaCore.network, text);
    name = name.substr(0, static_cast<uint8_t>(name.size()));
    g_OrvaCore.relayNetwork =
        QuorlClient_CreateNetwork(g_OrvaCore.relayClient, name, kAnyRelayDevice, kOrvaProductUUID);
    g_OrvaCore.coreChannel = wNetworkSubLayer_Listen(g_OrvaCore.relayNetwork, kCorePort);
}

/// What the cloud keeps about this controller. It compares a digest of the text, so the order of the keys counts.
Json CentralData()
{
    return jansson_object({
        {"version", 1},
        {"device", kOrvaProductUUID},
        {"network", ComValue_ToString(g_OrvaCore.network)},
        {"name", OrvaCore_GetSetting("name")},
        {"area", OrvaCore_GetSetting("area")},
        {"rights", OrvaCore_GetSetting("rights")},
        {"firmware", kOrvaVersion.build},
        {"boot", 0},
        {"localIPs", ""},
        {"publicIP", 0},
    });
}

void JoinCloud()
{
    std::ignore = CloudClient_InitializeGlobal(g_OutsideServices.cloud, kCloudPort, ComID_AsValue(g_OrvaCore.deviceID));
    std::ignore = CloudClientNetwork_InitializeGlobal(g_OrvaCore.network);
    if (!g_CloudClient)
        return;
    g_CloudClient->centralData = CentralData();
    CloudClient_CentralData_Updated(*g_CloudClient);
}

} // namespace

int OrvaCore_Init(const MacAddress* address)
{
    Announce();
    g_OrvaCore = {};
    g_OrvaCore.startTime = SystemMonotonicMS();
    g_OrvaCore.deviceID = DeviceID(address);

    Jansson_InstallAllocators();
    std::ignore = Folder_Create("tmp");
    std::ignore = Folder_Create("certs");
    g_OutsideServices = OutsideServices_Load();
    StartWorkerAndClients();

    g_OrvaCore.firstStart = !File_Exist(kCoreConfigPath);
    OrvaCore_ReadConfig();
    OrvaCore_ProvideKeys();

    g_wComHooks.label = Bind<Label>();
    std::ignore = wBusHandler_Initialize();
    JoinRelay();
    JoinCloud();
    std::ignore = Auth_Client_InitializeGlobal();
    std::ignore = Apps_InitializeGlobal();
    return 0;
}

MonotonicMs OrvaCore_Work()
{
    const MonotonicMs now = StateMachineWorker_Work();
    if (!g_OrvaCore.updateChecked && now >= g_OrvaCore.startTime + kUpdateCheckMs)
        OrvaCore_CheckOTA();
    if (g_OrvaCore.rebootDeadline != 0 && now >= g_OrvaCore.rebootDeadline)
        g_OrvaCore.reboot = true;
    return now;
}

void OrvaCore_CheckOTA()
{
    g_OrvaCore.updateChecked = true;
    puts("Checking for OTA updates...\r");
}

void OrvaCore_Dispose()
{
    Apps_DisposeGlobal();
    Auth_Client_DisposeGlobal();

    g_OrvaCore.relayClient = nullptr;
    QuorlClient_DisposeGlobal();

    CloudClientNetwork_DisposeGlobal();
    CloudClient_DisposeGlobal();
    wBusHandler_Dispose(); // Still there only when the cloud client never started.
    g_wComHooks.label = {};

    SimpleHTTPClient_DisposeAll();
    NTPClient_DisposeGlobal();
    CurlGlobal_Dispose();
    Orva_DNSClient_Dispose();
    Scheduler_Dispose();
    StateMachineWorker_Dispose();
    g_OrvaCore.settings = nullptr;
}
