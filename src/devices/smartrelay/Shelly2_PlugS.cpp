#include "devices/smartrelay/Shelly2_PlugS.h"

#include "Libs/Format.h"
#include "Libs/JSON/JsonGetters.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"

namespace {

constexpr uint64_t kPollIntervalMs = 1'000;
constexpr uint64_t kRequestTimeoutMs = 1'000;

/// Reads the point, and tells whether its value is new.
bool HasChanged(VirtualPoint* point)
{
    return point && VirtualPoint_GetValue(*point, nullptr) == 0;
}

/// Whether the points ask for on or for off; nothing when they ask for neither.
std::optional<bool> ReadCommand(Shelly2_PlugS& plug)
{
    if (HasChanged(plug.output) || (plug.output && plug.output->connected))
        return ComValue_ToBool(plug.output->value);
    if (HasChanged(plug.on))
        return true;
    if (HasChanged(plug.off))
        return false;
    return std::nullopt;
}

int Request(const std::string& url, SimpleHTTPClientCallback callback = {}, SimpleHTTPClientHandle* handle = nullptr)
{
    const SimpleHTTPClientRequest request{.url = url, .callback = callback, .timeout = kRequestTimeoutMs, .path = {}};
    return SimpleHTTPClient_GET(request, handle) == 0 ? 0 : -2;
}

} // namespace

int Shelly2_PlugS_Initialize(Shelly2_PlugS& plug, Shelly2Device& device)
{
    using enum VirtualPoint::Direction;
    using enum ComValue_Type;

    wrintf("Shelly2_PlugS_Initialize: %p", static_cast<void*>(&plug));
    plug.device = &device;
    const bool made = Shelly2Device_CreatePoint(device, "Output", Receive, BOOL, plug.output) == 0 &&
                      Shelly2Device_CreatePoint(device, "On", Receive, BOOL, plug.on) == 0 &&
                      Shelly2Device_CreatePoint(device, "Off", Receive, BOOL, plug.off) == 0 &&
                      Shelly2Device_CreatePoint(device, "Power", Transmit, DOUBLE, plug.power) == 0;
    return made ? 0 : -1;
}

int Shelly2_PlugS_InitializePtr(Shelly2Device& device, Owned<Shelly2_PlugS>& out)
{
    return InitializePtr<Shelly2_PlugS_Initialize>(out, device);
}

void Shelly2_PlugS_Dispose(Shelly2_PlugS& plug)
{
    wrintf("Shelly2_PlugS_Dispose: %p", static_cast<void*>(&plug));
    for (SimpleHTTPClientHandle& poll : plug.polls)
        poll.Cancel();
}

void Shelly2_PlugS_DisposePtr(Owned<Shelly2_PlugS>& plug)
{
    DisposePtr<Shelly2_PlugS_Dispose>(plug);
}

void Shelly2_PlugS_Work(Shelly2_PlugS& plug, MonotonicMs now)
{
    if (now < plug.nextPoll)
        return;
    plug.nextPoll = now + kPollIntervalMs;

    if (const std::optional<bool> on = ReadCommand(plug))
        Shelly2_PlugS_SendValue(plug, "turn", *on ? "on" : "off");
    Shelly2_PlugS_GetPower(plug);
}

int Shelly2_PlugS_SendValue(Shelly2_PlugS& plug, const char* key, const char* value)
{
    const char* address = Shelly2Device_GetAddress(plug.device->data);
    if (!address)
        return -1;
    wrintf("Shelly2_PlugS_SendValue(%s): %s = %s", address, key, value);
    return Request(Format("http://%s/relay/0?%s=%s", address, key, value));
}

int Shelly2_PlugS_GetPower(Shelly2_PlugS& plug)
{
    const char* address = Shelly2Device_GetAddress(plug.device->data);
    if (!address)
        return -1;
    wrintf("Shelly2_PlugS_GetPower(%s)", address);
    SimpleHTTPClientHandle& poll = plug.polls[plug.pollCount++ % plug.polls.size()];
    return Request(Format("http://%s/status", address), Bind<Shelly2_PlugS_GetPower_Callback>(plug), &poll);
}

void Shelly2_PlugS_GetPower_Callback(Shelly2_PlugS& plug, SimpleHTTPClientEvent event, SimpleHTTPClient& request)
{
    if (event == SimpleHTTPClient_Event_Error) {
        wrintf("Shelly2_PlugS_GetPower_Callback: SimpleHTTPClient_Event_Error");
        return;
    }
    const Json status = jansson_parse(SimpleHTTPClient_GetBody(request));
    if (!status) {
        wrintf("Shelly2_PlugS_GetPower_Callback: Failed to parse JSON response.");
        return;
    }
    const jansson_t* watts = jansson_getPath(status, "meters.0.power");
    if (plug.power && jansson_is_number(watts))
        VirtualPoint_SetValue(*plug.power, ComValue::Double(jansson_number_value(watts)));
}

int Shelly2_PlugS_MessageReceived(Shelly2_PlugS& /*plug*/, ComMessage& /*message*/, MonotonicMs /*now*/)
{
    return 1;
}

Owned<Shelly2Plugin> Shelly2_PlugS_Plugin_Init(Shelly2Device& device)
{
    return Shelly2Plugin_Init(device, Shelly2_PlugS_InitializePtr, "Shelly2_PlugS_Initialize failed: %i");
}

void Shelly2_PlugS_Plugin_Work(Shelly2Plugin& plugin, MonotonicMs now)
{
    Shelly2_PlugS_Work(static_cast<Shelly2_PlugS&>(plugin), now);
}

void Shelly2_PlugS_Plugin_Dispose(Owned<Shelly2Plugin> plugin)
{
    Shelly2_PlugS_Dispose(static_cast<Shelly2_PlugS&>(*plugin));
}
