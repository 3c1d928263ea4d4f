#pragma once

// The payload of an encrypted channel:
//
//     initialisation vector, 16 bytes | check byte of the plaintext | the plaintext in AES-128-CBC, padded

#include "Libs/Buffer.h"

/// The size of the payload for a plaintext of `length` bytes, which is not empty.
size_t ChannelCipher_Size(size_t length);

/// Turns the `length` bytes at the start of `payload` into the whole of it. False when its size does not fit.
[[nodiscard]] bool ChannelCipher_Encrypt(Bytes key, MutableBytes payload, size_t length);

/// The plaintext, which lives in `storage`; nothing when `payload` is damaged or made with another key.
[[nodiscard]] std::optional<Bytes> ChannelCipher_Decrypt(Bytes key, Bytes payload, Buffer& storage);
