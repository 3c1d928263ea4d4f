#include "Libs/BitHelper.h"
#include "logics/LogicsBlockType.h"
#include "logics/blocks/Signals.h"
#include "network/cloud/CloudClientNetwork.h"
#include "wcom/wBusHandler.h"

namespace {

constexpr std::string_view kSessionID = "228cb83f-b7ac-44e7-a3e5-7f7eced398ed";
constexpr std::string_view kCloudNetwork = "*";
constexpr uint8_t kBodyVersion = 1;
constexpr unsigned kActivateBit = 0;
constexpr uint64_t kTimeoutMs = 1000;
constexpr double kRetryS = 1.0;
constexpr double kMinIntervalS = 1.0;
constexpr double kOfflineIntervals = 4;

/// What the device is told, and how often. Levels are 0 to 100.
struct WindowState {
    bool activate = false;
    double intervalS = 0;
    double brightness = 0;
    double red = 0;
    double green = 0;
    double blue = 0;
    double clear = 0;

    bool operator==(const WindowState&) const = default;
};

/// Drives a remote light: it sends "SET" at every change and once per interval, and the acknowledgements tell that the
/// light is online. Any device on the session's two channels may take the message, so "DeviceID" has no effect; nor
/// has "Color".
struct Logics_Window {
    Operand<bool> activate;
    Input<wString> color;
    Operand<double> brightness;
    Operand<double> red;
    Operand<double> green;
    Operand<double> blue;
    Operand<double> clear;
    Operand<double> interval{120.0};
    bool online = false;
    bool error = false; ///< From a time-out to the next acknowledgement.

    Weak<wComDevice> ownDevice; ///< Null on the cloud's network, whose device it borrows.
    Weak<wComSession> session;
    Weak<ComMessage> pending; ///< Until the transport removes it.

    WindowState current;
    WindowState sent;
    std::optional<WindowState> acknowledged;

    // In the seconds of the app.
    double nextTransmission = 0;
    double notBefore = 0; ///< After a failure, even a change waits.
    double onlineDeadline = 0;

    static constexpr auto Ports()
    {
        using Self = Logics_Window;
        return std::tuple{In("Activate", &Self::activate),     In("Color", &Self::color),
                          In("Brightness", &Self::brightness), In("Red", &Self::red),
                          In("Green", &Self::green),           In("Blue", &Self::blue),
                          In("Clear", &Self::clear),           In("Interval", &Self::interval),
                          Out("Online", &Self::online),        Out("Error", &Self::error)};
    }
};

// The session

/// NONE for a text that is no value.
ComValue ReadValue(const LogicsBlock& block, std::string_view name)
{
    ComValue value;
    if (std::string_view text; LogicsBlock_Read(block, name, text))
        (void)ComValue_Parse(text, &value);
    return value;
}

wComDevice* FindOrMakeDevice(Logics_Window& window, const LogicsBlock& block)
{
    if (std::string_view network; LogicsBlock_Read(block, "NetworkID", network) && network == kCloudNetwork)
        return CloudClientNetwork_GlobalDevice();

    if (wBus* bus = wBusHandler_GetMainBus())
        (void)wComTransport_CreateDevice(*bus->transport, {}, ReadValue(block, "NetworkID"), &window.ownDevice);
    return window.ownDevice;
}

// "SET"

/// Levels travel in half percent. Only brightness and red use the odd steps.
std::array<uint8_t, 7> Encode(const WindowState& state)
{
    const auto halves = [](double level) { return static_cast<uint8_t>(level * 2); };
    const auto wholes = [&](double level) { return halves(std::trunc(level)); };
    uint8_t flags = 0;
    BitHelper_SetBit(flags, kActivateBit, state.activate);
    return {
        kBodyVersion,       flags, halves(state.brightness), halves(state.red), wholes(state.green), wholes(state.blue),
        wholes(state.clear)};
}

int Logics_Window_SetCallback(Logics_Window& window, ComMessage_Event event, ComMessage& /*message*/,
                              ComMessage* /*argument*/, MonotonicMs now)
{
    if (event == ComMessage_Event::Ack) {
        window.acknowledged = window.sent; // What has changed since is still to be sent.
        window.error = false;
        window.onlineDeadline = static_cast<double>(now / 1000) + kOfflineIntervals * window.current.intervalS;
    } else if (event == ComMessage_Event::Timeout) {
        window.error = true;
    }
    return 0;
}

/// Returns 0; -1 when the message cannot be made; -2 when it cannot be sent.
int Logics_Window_Transmit(Logics_Window& window)
{
    const auto body = Encode(window.current);
    ComMessage* message = nullptr;
    if (!window.session ||
        wComSession_CreateMessage(*window.session, {}, ComMessage_Type::Confirmed, "SET", body.size(), message) != 0)
        return -1;

    Buffer_AddBufferFill(message->body, body);
    if (wComSession_SendOrDestroy(*window.session, *message, kTimeoutMs, 1, Bind<Logics_Window_SetCallback>(window)) !=
        0)
        return -2;
    window.pending = message;
    window.sent = window.current;
    return 0;
}

// The block

/// A NaN would differ from every acknowledged state, and be sent without end.
WindowState TakeInputs(Logics_Window& window)
{
    const auto level = [](Operand<double>& input) { return Limit(ZeroIfNaN(input.Latch()), 0, 100); };
    return {.activate = window.activate.Latch(),
            .intervalS = std::max(ZeroIfNaN(window.interval.Latch()), kMinIntervalS),
            .brightness = level(window.brightness),
            .red = level(window.red),
            .green = level(window.green),
            .blue = level(window.blue),
            .clear = level(window.clear)};
}

int Logics_Window_Initialize(Logics_Window& window, LogicsBlock& block)
{
    LogicsBlock_Read(block, "Brightness", window.brightness);
    LogicsBlock_Read(block, "Red", window.red);
    LogicsBlock_Read(block, "Green", window.green);
    LogicsBlock_Read(block, "Blue", window.blue);
    LogicsBlock_Read(block, "Clear", window.clear);
    LogicsBlock_Read(block, "Interval", window.interval);

    // Without a session the block runs on, and in time reports the light offline.
    if (wComDevice* device = FindOrMakeDevice(window, block)) {
        (void)wComDevice_CreateSession(*device, kSessionID, ReadValue(block, "FunctionID"),
                                       ReadValue(block, "ChannelID"), {}, &window.session);
    }
    return 0;
}

void Logics_Window_Work(Logics_Window& window, double now, int /*pulse*/)
{
    window.current = TakeInputs(window);

    const bool due = now >= window.nextTransmission || window.current != window.acknowledged;
    if (due && !window.pending && now >= window.notBefore) {
        if (Logics_Window_Transmit(window) == 0)
            window.nextTransmission = now + window.current.intervalS;
        else
            window.nextTransmission = window.notBefore = now + kRetryS;
    }

    if (window.onlineDeadline == 0)
        window.onlineDeadline = now + kOfflineIntervals * window.current.intervalS;
    else
        window.online = now < window.onlineDeadline;
}

void Logics_Window_Dispose(Logics_Window& window)
{
    wComSession_Close(window.session, &window); // A queued "SET" runs its course, but no longer calls the block.
    if (window.ownDevice && window.ownDevice->transport)
        wComTransport_RemoveDevice(*window.ownDevice->transport, window.ownDevice);
}

} // namespace

extern const LogicsBlockType g_Logics_Window =
    BlockType<Logics_Window_Initialize, Logics_Window_Work, Logics_Window_Dispose>;
