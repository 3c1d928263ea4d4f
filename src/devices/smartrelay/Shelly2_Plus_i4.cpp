#include "devices/smartrelay/Shelly2_Plus_i4.h"

#include "Libs/Format.h"
#include "Libs/JSON/JsonText.h"
#include "Libs/Log.h"

namespace {

constexpr uint64_t kTickMs = 1'000;
constexpr uint64_t kCommandTimeoutMs = 4'000;

constexpr std::array kButtonNames = {"Button1", "Button2", "Button3", "Button4"};

} // namespace

int Shelly2_Plus_i4_Initialize(Shelly2_Plus_i4& panel, Shelly2Device& device)
{
    wrintf("Shelly2_Plus_i4_Initialize: %p", static_cast<void*>(&panel));
    panel.device = &device;
    for (size_t i = 0; i < panel.buttons.size(); ++i) {
        if (Shelly2Device_CreatePoint(device, kButtonNames[i], VirtualPoint::Direction::Transmit, ComValue_Type::BOOL,
                                      panel.buttons[i]) != 0)
            return -1;
    }
    return 0;
}

int Shelly2_Plus_i4_InitializePtr(Shelly2Device& device, Owned<Shelly2_Plus_i4>& out)
{
    return InitializePtr<Shelly2_Plus_i4_Initialize>(out, device);
}

void Shelly2_Plus_i4_Dispose(Shelly2_Plus_i4& panel)
{
    wrintf("Shelly2_Plus_i4_Dispose: %p", static_cast<void*>(&panel));
    HTTPClient_Dispose(panel.client);
}

void Shelly2_Plus_i4_DisposePtr(Owned<Shelly2_Plus_i4>& panel)
{
    DisposePtr<Shelly2_Plus_i4_Dispose>(panel);
}

int Shelly2_Plus_i4_SendValue(Shelly2_Plus_i4& panel, const char* key, const char* value)
{
    wrintf("Shelly2_Plus_i4_SendValue: %s = %s", key, value);
    if (panel.client || HTTPClient_Initialize(panel.client) != 0)
        return -1;

    const char* address = Shelly2Device_GetAddress(panel.device->data);
    if (!address || HTTPClient_GET(*panel.client, Format("http://%s/?%s=%s", address, key, value).c_str(),
                                   Bind<Shelly2_Plus_i4_TurnCallback>(panel), kCommandTimeoutMs) != 0) {
        HTTPClient_Dispose(panel.client);
        return -2;
    }
    return 0;
}

int Shelly2_Plus_i4_TurnCallback(Shelly2_Plus_i4& panel, HTTPClient& /*client*/, HTTPClientEvent event,
                                 HTTPClientResponse& response)
{
    if (event == HTTPClientEvent::Done)
        (void)jansson_parse(AsText(response.body.Data())); // Nothing in the answer is used.
    if (event != HTTPClientEvent::Progress)
        HTTPClient_Dispose(panel.client);
    return 0;
}

int Shelly2_Plus_i4_MessageReceived(Shelly2_Plus_i4& /*panel*/, ComMessage& /*message*/, MonotonicMs /*now*/)
{
    return 1;
}

Owned<Shelly2Plugin> Shelly2_Plus_i4_Plugin_Init(Shelly2Device& device)
{
    return Shelly2Plugin_Init(device, Shelly2_Plus_i4_InitializePtr, "Shelly2_Plus_i4_Initialize failed: %i");
}

void Shelly2_Plus_i4_Plugin_Work(Shelly2Plugin& plugin, MonotonicMs now)
{
    auto& panel = static_cast<Shelly2_Plus_i4&>(plugin);
    if (now >= panel.nextTick)
        panel.nextTick = now + kTickMs;
}

void Shelly2_Plus_i4_Plugin_Dispose(Owned<Shelly2Plugin> plugin)
{
    Shelly2_Plus_i4_Dispose(static_cast<Shelly2_Plus_i4&>(*plugin));
}
