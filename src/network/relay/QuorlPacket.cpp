#include "network/relay/QuorlPacket.h"

#include "Libs/Memory.h"

size_t QuorlLayer_AddBuffer(QuorlDraft& packet, Bytes bytes)
{
    const size_t count = Memory_Copy(packet.room, bytes.first(std::min(bytes.size(), packet.room.size())));
    packet.room = packet.room.subspan(count);
    return count;
}

size_t QuorlLayer_AddString(QuorlDraft& packet, std::string_view text)
{
    return QuorlLayer_AddBuffer(packet, AsBytes(text));
}

size_t QuorlLayer_AddCircularBuffer(QuorlDraft& packet, CircularBuffer& ring, size_t count, bool peek)
{
    if (count > packet.room.size())
        return 0;
    const MutableBytes out = packet.room.first(count);
    const size_t taken = peek ? CircularBuffer_Peek(ring, out) : CircularBuffer_Read(ring, out);
    packet.room = packet.room.subspan(taken);
    return taken;
}
