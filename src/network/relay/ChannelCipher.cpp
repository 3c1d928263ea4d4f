#include "network/relay/ChannelCipher.h"

#include "Libs/Log.h"
#include "network/RijndaelModes.h"

#include <bsd/stdlib.h>

namespace {

constexpr size_t kKeyBits = 128;
constexpr size_t kPrefixSize = kRijndaelBlockSize + 1; ///< The vector and the check byte.

uint8_t CheckByte(Bytes plaintext)
{
    uint8_t check = 0;
    for (const uint8_t byte : plaintext)
        check = static_cast<uint8_t>((check ^ byte) + 1);
    return check;
}

/// Returns the bytes written; 0 or less on failure.
int RunCipher(RijndaelKey::Direction direction, Bytes keyBytes, Bytes iv, Bytes in, MutableBytes out)
{
    RijndaelKey key;
    RijndaelCipher cipher;
    if (rijndael_makeKey(&key, direction, kKeyBits, keyBytes) != kRijndaelOk ||
        rijndael_cipherInit(cipher, RijndaelCipher::Mode::CBC, iv) != kRijndaelOk)
        return -1;
    const auto run = direction == RijndaelKey::Direction::Encrypt ? rijndael_padEncrypt : rijndael_padDecrypt;
    return run(&cipher, &key, in, out);
}

} // namespace

size_t ChannelCipher_Size(size_t length)
{
    return kPrefixSize + (length / kRijndaelBlockSize + 1) * kRijndaelBlockSize;
}

bool ChannelCipher_Encrypt(Bytes key, MutableBytes payload, size_t length)
{
    if (payload.size() != ChannelCipher_Size(length))
        return false;
    const MutableBytes iv = payload.first(kRijndaelBlockSize);
    const MutableBytes body = payload.subspan(kPrefixSize);
    const Bytes plaintext = body.first(length);

    std::memmove(body.data(), payload.data(), length);
    arc4random_buf(iv.data(), iv.size());
    payload[iv.size()] = CheckByte(plaintext);
    return RunCipher(RijndaelKey::Direction::Encrypt, key, iv, plaintext, body) > 0;
}

std::optional<Bytes> ChannelCipher_Decrypt(Bytes key, Bytes payload, Buffer& storage)
{
    ByteReader reader(payload);
    const Bytes iv = reader.Take(kRijndaelBlockSize);
    const auto check = reader.Read<uint8_t>();
    const Bytes body = reader.Rest();

    const bool ready = !body.empty() && Buffer_Allocate(storage, body.size(), false) == 0;
    const int length = ready ? RunCipher(RijndaelKey::Direction::Decrypt, key, iv, body, storage.Room()) : -1;
    if (length < 0 || Buffer_ForwardWrite(storage, length) != 0) {
        wrintf("Encryptionerror!\r\n");
        return std::nullopt;
    }
    if (CheckByte(storage.Data()) != check)
        return std::nullopt;
    return storage.Data();
}
