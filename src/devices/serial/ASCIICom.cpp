#include "devices/serial/ASCIICom.h"

#include "Libs/Log.h"

namespace {

using State = ASCIIComState;
using Chunk = std::array<uint8_t, 8>;

constexpr uint64_t kPauseMs = 1000;

void Enter(ASCIICom& reader, State state, MonotonicMs deadline)
{
    reader.state = state;
    reader.deadline = deadline;
}

// Lines

void EndLine(ASCIICom& reader)
{
    wrintf("Message: \"%.*s\"", static_cast<int>(reader.lineLength), reader.line.data());
    reader.lineLength = 0;
}

void TakeCharacter(ASCIICom& reader, char character)
{
    const bool endsLine = character == ASCIICom::kDelimiter;
    if (!endsLine && reader.lineLength == reader.line.size()) {
        wrintf("Warning! ASCIICom buffer full!");
        EndLine(reader);
        wrintf("restart_read");
    }
    wrintf("%c", character);
    if (endsLine)
        EndLine(reader);
    else
        reader.line[reader.lineLength++] = character;
}

// The states

void AwaitCarrier(ASCIICom& reader)
{
    wrintf("ASCIICom_STATE_INITIALIZED");
    const CarrierLine& carrier = reader.carrier;
    if (carrier.open && carrier.read && carrier.write && carrier.close)
        reader.state = State::Connect;
}

void Connect(ASCIICom& reader, MonotonicMs now)
{
    wrintf("ASCIICom_STATE_CONNECT");
    Enter(reader, reader.carrier.open(now) == 0 ? State::Connecting : State::Failed, now + kPauseMs);
}

void TestRead(ASCIICom& reader, MonotonicMs now)
{
    wrintf("ASCIICom_STATE_CONNECTING");
    Chunk discarded;
    Enter(reader, reader.carrier.read(discarded) >= 0 ? State::Connected : State::Failed, now + kPauseMs);
}

void SendDelimiter(ASCIICom& reader, MonotonicMs now)
{
    wrintf("ASCIICom_STATE_CONNECTED");
    const bool sent = reader.carrier.write(AsBytes({&ASCIICom::kDelimiter, 1})) == 1;
    Enter(reader, sent ? State::Working : State::Failed, now + reader.receiveTimeoutMs);
}

void Read(ASCIICom& reader, MonotonicMs now)
{
    Chunk chunk;
    const int count = reader.carrier.read(chunk);
    if (count < 0) {
        if (now >= reader.deadline)
            Enter(reader, State::Failed, now + kPauseMs);
        return;
    }
    reader.deadline = now + reader.receiveTimeoutMs;
    if (count > 0)
        wrintf("restart_read");
    for (const char character : AsText(std::span(chunk).first(count)))
        TakeCharacter(reader, character);
}

void Disconnect(ASCIICom& reader, MonotonicMs now)
{
    wrintf("ASCIICom_STATE_DISCONNECTING");
    reader.carrier.close();
    Enter(reader, State::Disconnected, now + kPauseMs);
}

void WaitThen(ASCIICom& reader, State next, MonotonicMs now)
{
    if (now >= reader.deadline)
        reader.state = next;
}

} // namespace

int ASCIICom_Initialize(std::string_view /*termination*/, int /*maxMessageSize*/, Owned<ASCIICom>& out)
{
    out = MakeOwned<ASCIICom>();
    return out ? 0 : -1;
}

void ASCIICom_Work(ASCIICom& reader, MonotonicMs now)
{
    switch (reader.state) {
    case State::Initialized:
        return AwaitCarrier(reader);
    case State::Connect:
        return Connect(reader, now);
    case State::Connecting:
        return TestRead(reader, now);
    case State::Connected:
        return SendDelimiter(reader, now);
    case State::Working:
        wrintf("ASCIICom_STATE_WORKING");
        reader.state = State::Read;
        return;
    case State::Read:
        return Read(reader, now);
    case State::Write:
        return wrintf("ASCIICom_STATE_WRITE");
    case State::Failed:
        wrintf("ASCIICom_STATE_FAILED");
        return WaitThen(reader, State::Disconnecting, now);
    case State::Disconnecting:
        return Disconnect(reader, now);
    case State::Disconnected:
        wrintf("ASCIICom_STATE_DISCONNECTED");
        return WaitThen(reader, State::Connect, now);
    }
}

void ASCIICom_Dispose(ASCIICom& reader)
{
    reader = {};
}
