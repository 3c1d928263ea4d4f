#pragma once

#include "Libs/Bytes.h"
#include "Libs/WAllocator.h"

/// A ring of bytes, held inside its owner. Every transfer moves what it can and returns that count.
struct CircularBuffer {
    static constexpr size_t kMaxCapacity = 512;

    std::array<uint8_t, kMaxCapacity> bytes{};
    size_t capacity = kMaxCapacity;
    size_t oldest = 0; ///< The index of the next byte to read.
    size_t count = 0;
};

/// Empties the ring and gives it `capacity` bytes, at most 512. Returns 0.
int CircularBuffer_Initialize(CircularBuffer& ring, size_t capacity);

/// Returns 0; -1 without memory.
[[nodiscard]] int CircularBuffer_InitializePtr(size_t capacity, Owned<CircularBuffer>& out);

/// Does nothing: a ring holds only its own bytes.
void CircularBuffer_Dispose(CircularBuffer& ring);

[[nodiscard]] size_t CircularBuffer_Write(CircularBuffer& ring, Bytes bytes);
[[nodiscard]] size_t CircularBuffer_Read(CircularBuffer& ring, MutableBytes out);

/// Reads and leaves the bytes in the ring.
[[nodiscard]] size_t CircularBuffer_Peek(const CircularBuffer& ring, MutableBytes out);

/// Drops the oldest bytes.
size_t CircularBuffer_Forward(CircularBuffer& ring, size_t count);

size_t CircularBuffer_GetSpaceLeft(const CircularBuffer& ring);
void CircularBuffer_Clear(CircularBuffer& ring);
