#include "services/timeseries/ChronoDBStream.h"

#include "services/timeseries/ChronoDB.h"
#include "services/timeseries/ChronoDBDevice.h"
#include "wcom/ComFields.h"

#include <cinttypes>

namespace {

using State = ChronoDBStream::State;

constexpr uint64_t kHeartbeatTimeoutMs = 10'000;
constexpr uint64_t kFramePeriodMs = 100;
constexpr uint8_t kFrameVersion = 2;
constexpr uint32_t kFullFrameSize = 350;

/// The peer chooses the span, and may choose ages without a value.
constexpr int kMaxLookUpsPerFrame = 1024;

/// Peers that ask for 5, 9, 17... points are used to getting the slot behind the frame too.
State StateAfterFrame(const ChronoDBStream& stream)
{
    return stream.lastPoint >= 4 && std::has_single_bit(stream.lastPoint) ? State::Beyond : State::Finished;
}

/// Goes on with the odd multiples of `step`.
void Refine(ChronoDBStream& stream, uint64_t step)
{
    stream.step = step;
    stream.index = 1;
    stream.state = step != 0 ? State::Between : StateAfterFrame(stream);
}

/// Gives the number of the next point and moves on; nothing when none is left.
std::optional<uint64_t> TakePoint(ChronoDBStream& stream)
{
    switch (stream.state) {
    case State::First:
        stream.state = stream.lastPoint != 0 ? State::Last : State::Finished;
        return 0;
    case State::Last:
        Refine(stream, std::bit_floor(stream.lastPoint - 1));
        return stream.lastPoint;
    case State::Between: {
        const uint64_t point = stream.index * stream.step;
        stream.index += 2;
        if (stream.index > (stream.lastPoint - 1) / stream.step)
            Refine(stream, stream.step / 2);
        return point;
    }
    case State::Beyond:
        stream.state = State::Finished;
        return stream.lastPoint + 1;
    case State::Idle:
    case State::Finished:
        break;
    }
    return std::nullopt;
}

/// `fill(body)` returns whether it had room.
template <class Fill>
int Send(ChronoDBStream& stream, std::string_view method, Fill fill)
{
    ComMessage* message = nullptr;
    if (!stream.session || wComSession_CreateMessage(*stream.session, {}, ComMessage_Type::Message, method,
                                                     kComBodyExpandable, message) != 0)
        return -1;
    if (!fill(message->body)) {
        wComSession_DestroyMessage(*stream.session, *message);
        return -1;
    }
    return wComSession_SendOrDestroy(*stream.session, *message, kComFieldsTimeoutMs, 1) == 0 ? 0 : -2;
}

bool WriteVersion(Buffer& body)
{
    return ComFields_Write(body, kChronoDBMessageVersion);
}

/// Returns the code of the reply.
int8_t ApplyFrame(ChronoDBStream& stream, Buffer& body)
{
    uint8_t version = 0;
    EpochMs from = 0;
    EpochMs to = 0;
    if (!ComFields_Read(body, version, from, to) || version != kChronoDBMessageVersion)
        return -1;
    if (const int result = ChronoDBStream_SetFrame(stream, from, to); result != 0) {
        printf("ChronoDBStream_SetFrame: %i\r\n", result);
        return -2;
    }
    return 0;
}

} // namespace

ChronoDBStream::~ChronoDBStream()
{
    ChronoDBStream_Dispose(*this);
}

int ChronoDBStream_Initialize(ChronoDBStream& stream, ChronoDBDevice& device, ChronoDB& series, const ComValue& peer)
{
    stream.series = &series;
    uuid_Generate(stream.id);
    if (!device.session ||
        wComSession_Spawn(*device.session, {}, {}, ComValue::Uuid(stream.id), peer, &stream.session) != 0)
        return -1;
    stream.session->m_FuncOut.received = Bind<ChronoDBStream_MessageReceived>(stream);
    stream.session->m_FuncOut.json = Bind<ChronoDBDevice_JSONMessageReceived>();
    return 0;
}

int ChronoDBStream_InitializePtr(ChronoDBDevice& device, ChronoDB& series, const ComValue& peer,
                                 Owned<ChronoDBStream>& out)
{
    return InitializePtrOrPrint<ChronoDBStream_Initialize>("ChronoDBStream_Initialize", out, device, series, peer);
}

void ChronoDBStream_Dispose(ChronoDBStream& stream)
{
    wComSession_Close(stream.session, &stream);
}

void ChronoDBStream_DisposePtr(Owned<ChronoDBStream>& stream)
{
    DisposePtr<ChronoDBStream_Dispose>(stream);
}

int ChronoDBStream_SetFrame(ChronoDBStream& stream, EpochMs from, EpochMs to)
{
    const uint64_t intervalMs = stream.series->header.intervalMs;
    if (to < from || intervalMs == 0)
        return -1;
    stream.frameStart = from - from % intervalMs;
    stream.lastPoint = to / intervalMs - from / intervalMs;
    stream.state = State::First;
    stream.nextSend = 0;
    printf("SetFrame: %" PRIu64 " - %" PRIu64 " totalPoints: %u\r\n", stream.frameStart,
           (to / intervalMs + 1) * intervalMs, static_cast<unsigned>(stream.lastPoint + 1));
    return 0;
}

bool ChronoDBStream_SetFrameBuffer(ChronoDBStream& stream, Buffer& body)
{
    const std::optional<uint64_t> point = TakePoint(stream);
    if (!point)
        return true;

    EpochMs time = stream.frameStart + *point * stream.series->header.intervalMs;
    ComValue value;
    // Room for the pair first, so that a time never goes without its value.
    if (ChronoDB_GetValue(*stream.series, time, value, ChronoDB::Mode::Exact) == 0 &&
        Buffer_ValidateSize(body, body.m_DataSize, sizeof time + sizeof value) == 0)
        (void)ComFields_Write(body, time, value);
    return stream.state == State::Finished;
}

int ChronoDBStream_SendStartFrame(ChronoDBStream& stream)
{
    return Send(stream, "StartFrame", WriteVersion);
}

int ChronoDBStream_SendNextFrame(ChronoDBStream& stream)
{
    return Send(stream, "Frame", [&stream](Buffer& body) {
        if (!ComFields_Write(body, kFrameVersion))
            return false;
        for (int lookUps = 0; lookUps < kMaxLookUpsPerFrame && body.m_DataSize < kFullFrameSize; ++lookUps) {
            if (ChronoDBStream_SetFrameBuffer(stream, body))
                break;
        }
        return true;
    });
}

int ChronoDBStream_SendEndFrame(ChronoDBStream& stream)
{
    return Send(stream, "EndFrame", WriteVersion);
}

bool ChronoDBStream_Work(ChronoDBStream& stream, MonotonicMs now)
{
    if (stream.heartbeatDeadline == 0)
        stream.heartbeatDeadline = now + kHeartbeatTimeoutMs;
    if (now > stream.heartbeatDeadline)
        return false;
    if (stream.state == State::Idle || now <= stream.nextSend)
        return true;

    if (stream.state == State::Finished) {
        ChronoDBStream_SendEndFrame(stream);
        stream.state = State::Idle;
        return true;
    }
    stream.nextSend = now + kFramePeriodMs;
    if (const int result = ChronoDBStream_SendNextFrame(stream); result != 0)
        wrintf("ChronoDBStream_SendNextFrame: %i\r\n", result);
    return true;
}

int ChronoDBStream_MessageReceived(ChronoDBStream& stream, ComMessage& message, MonotonicMs now)
{
    printf("ChronoDBStream_MessageReceived: %s\r\n", ComValue_ToString_ex(message.method));

    if (message.method.IsString("Heartbeat")) {
        printf("%s\r\n", ComValue_ToString(ComValue::Uuid(stream.id)));
        stream.heartbeatDeadline = now + kHeartbeatTimeoutMs;
        ComFields_Reply(stream.session, message, kChronoDBMessageVersion);
        return 1;
    }
    if (message.method.IsString("SetFrame")) {
        ComFields_Reply(stream.session, message, kChronoDBMessageVersion, ApplyFrame(stream, message.body));
        ChronoDBStream_SendStartFrame(stream);
        return 1;
    }
    ComMessage_Print("ChronoDBStream_MessageReceived", message);
    return 0;
}
