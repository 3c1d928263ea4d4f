#include "Libs/CircularBuffer.h"

namespace {

/// The index that lies `distance` bytes, at most one lap, behind the oldest byte.
size_t IndexAt(const CircularBuffer& ring, size_t distance)
{
    const size_t index = ring.oldest + distance;
    return index < ring.capacity ? index : index - ring.capacity;
}

} // namespace

int CircularBuffer_Initialize(CircularBuffer& ring, size_t capacity)
{
    ring.capacity = std::min(capacity, CircularBuffer::kMaxCapacity);
    CircularBuffer_Clear(ring);
    return 0;
}

int CircularBuffer_InitializePtr(size_t capacity, Owned<CircularBuffer>& out)
{
    return InitializePtr<CircularBuffer_Initialize>(out, capacity);
}

void CircularBuffer_Dispose(CircularBuffer& /*ring*/) {}

size_t CircularBuffer_Write(CircularBuffer& ring, Bytes bytes)
{
    const size_t stored = std::min(bytes.size(), CircularBuffer_GetSpaceLeft(ring));
    for (const uint8_t byte : bytes.first(stored))
        ring.bytes[IndexAt(ring, ring.count++)] = byte;
    return stored;
}

size_t CircularBuffer_Read(CircularBuffer& ring, MutableBytes out)
{
    return CircularBuffer_Forward(ring, CircularBuffer_Peek(ring, out));
}

size_t CircularBuffer_Peek(const CircularBuffer& ring, MutableBytes out)
{
    const size_t copied = std::min(out.size(), ring.count);
    for (size_t i = 0; i < copied; ++i)
        out[i] = ring.bytes[IndexAt(ring, i)];
    return copied;
}

size_t CircularBuffer_Forward(CircularBuffer& ring, size_t count)
{
    const size_t dropped = std::min(count, ring.count);
    ring.oldest = IndexAt(ring, dropped);
    ring.count -= dropped;
    return dropped;
}

size_t CircularBuffer_GetSpaceLeft(const CircularBuffer& ring)
{
    return ring.capacity - ring.count;
}

void CircularBuffer_Clear(CircularBuffer& ring)
{
    ring.oldest = 0;
    ring.count = 0;
}
