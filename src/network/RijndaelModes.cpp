/*
 * Cuts input into 16-byte blocks and runs each through the block cipher in the mode that the
 * cipher record names, chained through that record's IV. The four block and pad calls check their
 * arguments with `CanRun`, then hand a function for one block to a shared loop. A key must have
 * been set up first, since one with zero rounds is refused. Decryption leaves its progress in the
 * record's IV, while encryption does so only for CFB1.
 */
#include "network/RijndaelModes.h"

#include "Libs/Encryption/Padding.h"
#include "Libs/Memory.h"

#include <climits>
#include <utility>

namespace {

using Block = std::array<uint8_t, kRijndaelBlockSize>;
using Direction = RijndaelKey::Direction;
using Mode = RijndaelCipher::Mode;

/// The count of its bits fits the result.
constexpr size_t kMaxInputSize = INT_MAX / 8;

// A tail shorter than a block is left out: 40 bytes give 32, and 15 give none.
Bytes WholeBlocks(Bytes bytes)
{
    return bytes.first(bytes.size() - bytes.size() % kRijndaelBlockSize);
}

/// Whether the key is set up for `direction`, and `in` is of a size that can be reported.
bool CanRun(const RijndaelCipher* cipher, const RijndaelKey* key, Direction direction, Bytes in)
{
    // Zero rounds mark a key that was never set up. The size limit keeps `8 * in.size()` within
    // the `int` that the block calls return.
    if (!cipher || !key || key->rounds == 0 || in.size() > kMaxInputSize)
        return false;
    // CFB1 reads only `encryptSchedule`, which `rijndael_makeKey` fills for either direction, so
    // an encryption key can decrypt in this mode.
    return key->direction == direction || (direction == Direction::Decrypt && cipher->mode == Mode::CFB1);
}

/// Passes a block through the IV as a shift register, one bit and one run of the cipher at a time.
void FeedBackBits(Block& iv, const RijndaelKey& key, Direction direction, Block& block)
{
    for (uint8_t& byte : block) {
        for (int bit = 7; bit >= 0; --bit) {
            Block stream;
            rijndaelEncrypt(key.encryptSchedule, key.rounds, iv, stream);
            const uint8_t before = byte;
            // Moves the top bit of the stream to the place of the current bit: with `stream[0]`
            // 0x9A and `bit` 5, the mask is 0x20.
            byte ^= static_cast<uint8_t>(stream[0] >> 7 << bit);

            // The register takes the ciphertext bit in both directions: the new bit when
            // encrypting, the old one when decrypting. With anything else the two sides would
            // drift apart after one bit.
            const int cipherBit = (direction == Direction::Encrypt ? byte : before) >> bit & 1;
            // Going upwards, each byte takes the top bit of its neighbour before that one is
            // shifted: 0x81 followed by 0x80 becomes 0x03. The last byte takes the cipher bit.
            for (size_t i = 0; i < iv.size(); ++i)
                iv[i] = static_cast<uint8_t>(iv[i] << 1 | (i + 1 < iv.size() ? iv[i + 1] >> 7 : cipherBit));
        }
    }
}

void EncryptBlock(RijndaelCipher& cipher, const RijndaelKey& key, Block& block)
{
    if (cipher.mode == Mode::CFB1)
        return FeedBackBits(cipher.iv, key, Direction::Encrypt, block);
    if (cipher.mode == Mode::ECB)
        return rijndaelEncrypt(key.schedule, key.rounds, block, block);

    // In CBC the IV holds the ciphertext of the block before, so it is mixed in first and replaced
    // last.
    xor16(block, block, cipher.iv);
    rijndaelEncrypt(key.schedule, key.rounds, block, block);
    cipher.iv = block;
}

void DecryptBlock(RijndaelCipher& cipher, const RijndaelKey& key, Block& block)
{
    if (cipher.mode == Mode::CFB1)
        return FeedBackBits(cipher.iv, key, Direction::Decrypt, block);
    if (cipher.mode == Mode::ECB)
        return rijndaelDecrypt(key.schedule, key.rounds, block, block);

    // The ciphertext is saved before it is decrypted in place, because the next block is mixed
    // with it.
    const Block previous = std::exchange(cipher.iv, block);
    rijndaelDecrypt(key.schedule, key.rounds, block, block);
    xor16(block, block, previous);
}

/// `in` is whole blocks, and `out` no shorter.
template <auto Process>
void EachBlock(RijndaelCipher& cipher, const RijndaelKey& key, Bytes in, MutableBytes out)
{
    // Each block is read in full before its output is written, which lets `out` be `in`.
    for (size_t at = 0; at < in.size(); at += kRijndaelBlockSize) {
        Block block;
        Memory_Copy(block, in.subspan(at, block.size()));
        Process(cipher, key, block);
        Memory_Copy(out.subspan(at), block);
    }
}

} // namespace

RijndaelKey::~RijndaelKey()
{
    // `explicit_bzero` is not optimised away, as a plain `memset` on a dying object may be.
    explicit_bzero(schedule.data(), sizeof schedule);
    explicit_bzero(encryptSchedule.data(), sizeof encryptSchedule);
}

int rijndael_makeKey(RijndaelKey* key, Direction direction, size_t bits, Bytes material)
{
    if (!key)
        return kRijndaelNoKey;
    if (direction != Direction::Encrypt && direction != Direction::Decrypt)
        return kRijndaelBadDirection;
    // Surplus material is accepted and ignored. All checks come before the first write, so a
    // refused call leaves the key as it was.
    if ((bits != 128 && bits != 192 && bits != 256) || (!material.empty() && material.size() < bits / 8))
        return kRijndaelBadKeyLength;

    const MutableBytes held = MutableBytes(key->material).first(bits / 8);
    if (!material.empty())
        Memory_Copy(held, material.first(held.size()));
    key->direction = direction;
    key->bits = bits;
    // `held` is 16, 24 or 32 bytes here, so the rounds are never 0.
    key->rounds = (direction == Direction::Encrypt ? rijndaelKeySetupEnc : rijndaelKeySetupDec)(key->schedule, held);
    rijndaelKeySetupEnc(key->encryptSchedule, held);
    return kRijndaelOk;
}

int rijndael_cipherInit(RijndaelCipher& cipher, Mode mode, Bytes iv)
{
    if (mode < Mode::ECB || mode > Mode::CFB1)
        return kRijndaelBadMode;
    if (!iv.empty() && iv.size() != cipher.iv.size())
        return kRijndaelBadState;

    // The new record starts with a zero IV, which an empty `iv` leaves in place.
    RijndaelCipher fresh{.mode = mode};
    Memory_Copy(fresh.iv, iv);
    cipher = fresh;
    return kRijndaelOk;
}

int rijndael_blockEncrypt(RijndaelCipher* cipher, const RijndaelKey* key, Bytes in, MutableBytes out)
{
    in = WholeBlocks(in);
    if (!CanRun(cipher, key, Direction::Encrypt, in) || out.size() < in.size())
        return kRijndaelBadState;

    // In CBC the chain runs on a copy, so each call starts from the record's IV again.
    RijndaelCipher chain = *cipher;
    EachBlock<EncryptBlock>(cipher->mode == Mode::CBC ? chain : *cipher, *key, in, out);
    return static_cast<int>(8 * in.size());
}

int rijndael_blockDecrypt(RijndaelCipher* cipher, const RijndaelKey* key, Bytes in, MutableBytes out)
{
    in = WholeBlocks(in);
    if (!CanRun(cipher, key, Direction::Decrypt, in) || out.size() < in.size())
        return kRijndaelBadState;

    EachBlock<DecryptBlock>(*cipher, *key, in, out);
    return static_cast<int>(8 * in.size());
}

int rijndael_padEncrypt(RijndaelCipher* cipher, const RijndaelKey* key, Bytes in, MutableBytes out)
{
    if (!CanRun(cipher, key, Direction::Encrypt, in))
        return kRijndaelBadState;
    if (in.empty())
        return 0;
    const Bytes head = WholeBlocks(in);
    // Padding adds 1 to 16 bytes: 20 bytes of input become 32, and so do 16, whose last block is
    // padding alone.
    const size_t size = head.size() + kRijndaelBlockSize;
    if (cipher->mode == Mode::CFB1 || out.size() < size)
        return kRijndaelBadState;

    Block last;
    Padding_Add(last, Memory_Copy(last, in.subspan(head.size())));
    // One copy serves both calls below, so the padded block is chained to the end of the head.
    RijndaelCipher chain = *cipher;
    EachBlock<EncryptBlock>(chain, *key, head, out);
    EachBlock<EncryptBlock>(chain, *key, last, out.subspan(head.size()));
    return static_cast<int>(size);
}

int rijndael_padDecrypt(RijndaelCipher* cipher, const RijndaelKey* key, Bytes in, MutableBytes out)
{
    if (!CanRun(cipher, key, Direction::Decrypt, in))
        return kRijndaelBadState;
    if (in.empty())
        return 0;
    if (in.size() % kRijndaelBlockSize != 0)
        return kRijndaelBadPadding;
    const Bytes head = in.first(in.size() - kRijndaelBlockSize);
    if (cipher->mode == Mode::CFB1 || out.size() < head.size())
        return kRijndaelBadState;

    // The last block is decrypted aside, so `out` needs no room for padding: of 32 bytes, 16 go
    // straight to `out`, and a tail of 4 makes the result 20.
    Block last;
    EachBlock<DecryptBlock>(*cipher, *key, head, out);
    EachBlock<DecryptBlock>(*cipher, *key, in.last(last.size()), last);
    const std::optional<Bytes> tail = Padding_Strip(last);
    // At this point the head is already in `out` and the IV has moved on, whatever is returned.
    if (!tail)
        return kRijndaelBadPadding;
    if (out.size() - head.size() < tail->size())
        return kRijndaelBadState;
    return static_cast<int>(head.size() + Memory_Copy(out.subspan(head.size()), *tail));
}
