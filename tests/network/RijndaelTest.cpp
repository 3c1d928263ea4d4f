/*
 * Checks the Rijndael functions against known ciphertexts, first on single blocks, then on chained
 * blocks, padded texts and bad arguments. Engine makes a key and a cipher with checked calls, and
 * the tests pass both to the block or pad functions. A key has one direction and a cipher's iv can
 * move with a call, so the chaining and padding tests give sender and receiver an Engine each.
 */
#include "network/RijndaelModes.h"
#include "support/Support.h"

namespace {

using Direction = RijndaelKey::Direction;
using Mode = RijndaelCipher::Mode;

// Encrypted with the openssl command, which pads ECB and CBC.
constexpr std::string_view kText = "two blocks of sixteen bytes each";
constexpr std::string_view kKey = "2b7e151628aed2a6abf7158809cf4f3c";
constexpr std::string_view kIv = "000102030405060708090a0b0c0d0e0f";
// The 32 bytes of kText fill two blocks, so padding adds a whole third one: 48 bytes, 96 hex
// digits. kCfb1 has no padding and stays at 32 bytes.
constexpr std::string_view kEcb =
    "1db2b8bcb45c132d38ee54c9c563e707dabf6db194bebb77ff177bc4af7ab7daa254be88e037ddd9d79fb6411c3f9df8";
constexpr std::string_view kCbc =
    "48d10ee37af4bf8255075415447eb29c40f2a56c477322baa2860709a028c6d6107b3e3a795b21a4326bf45461b4448e";
constexpr std::string_view kCfb1 = "7319f22cf886d2c264376ced398e5f4af3c99a7a4cc7e8cd8307aaf2b677414c";

struct Engine {
    RijndaelKey key;
    RijndaelCipher cipher;

    Engine(Direction direction, Mode mode, std::string_view keyHex = kKey)
    {
        EXPECT_EQ(rijndael_makeKey(&key, direction, 4 * keyHex.size(), FromHex(keyHex)), 1);
        EXPECT_EQ(rijndael_cipherInit(cipher, mode, FromHex(kIv)), 1);
    }
};

} // namespace

TEST(Rijndael, MatchesTheFips197Examples)
{
    constexpr std::string_view key = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    const std::vector<uint8_t> plain = FromHex("00112233445566778899aabbccddeeff");
    for (const auto& [bits, expected] : {std::pair{128u, "69c4e0d86a7b0430d8cdb78070b4c55a"},
                                         {192u, "dda97ca4864cdfe06eaf70a0ec0d7191"},
                                         {256u, "8ea2b7ca516745bfeafc49904b496089"}}) {
        // The three keys are prefixes of one: 128 bits take 32 hex digits, 192 take 48 and 256 all
        // 64.
        Engine engine(Direction::Encrypt, Mode::ECB, key.substr(0, bits / 4));
        std::vector<uint8_t> block = plain;
        EXPECT_EQ(rijndael_blockEncrypt(&engine.cipher, &engine.key, block, block), 128);
        EXPECT_EQ(block, FromHex(expected)) << bits;

        // No key bytes are passed here, so the decryption key has to come from what the key object
        // kept from the first call.
        ASSERT_EQ(rijndael_makeKey(&engine.key, Direction::Decrypt, bits, {}), 1);
        EXPECT_EQ(rijndael_blockDecrypt(&engine.cipher, &engine.key, block, block), 128);
        EXPECT_EQ(block, plain) << bits;
    }
}

TEST(Rijndael, ChainsWholeBlocks)
{
    for (const auto& [mode, hex] : {std::pair{Mode::CBC, kCbc}, {Mode::CFB1, kCfb1}}) {
        const std::vector<uint8_t> expected = FromHex(hex.substr(0, 64));
        const std::string lastBlock = ToHex(Bytes(expected).last(16));
        Engine sender(Direction::Encrypt, mode), receiver(Direction::Decrypt, mode);
        std::vector<uint8_t> data(32);
        // Only whole blocks are taken: of the 36 input bytes the 4 of "rest" are left out, and the
        // result counts bits, 2 * 128 = 256.
        EXPECT_EQ(rijndael_blockEncrypt(&sender.cipher, &sender.key, AsBytes(std::string(kText) + "rest"), data), 256);
        EXPECT_EQ(data, expected);
        // Encrypting leaves the iv alone in CBC but moves it to the last ciphertext block in CFB1;
        // decrypting moves it in both.
        EXPECT_EQ(ToHex(sender.cipher.iv), mode == Mode::CBC ? ToHex(FromHex(kIv)) : lastBlock);

        EXPECT_EQ(rijndael_blockDecrypt(&receiver.cipher, &receiver.key, data, data), 256);
        EXPECT_EQ(AsText(data), kText);
        EXPECT_EQ(ToHex(receiver.cipher.iv), lastBlock);
    }
}

TEST(Rijndael, PadsEveryLength)
{
    for (const auto& [mode, hex] : {std::pair{Mode::ECB, kEcb}, {Mode::CBC, kCbc}}) {
        std::vector<uint8_t> encrypted;
        for (size_t size = 1; size <= kText.size(); ++size) {
            Engine sender(Direction::Encrypt, mode), receiver(Direction::Decrypt, mode);
            // Padding adds 1 to 16 bytes: size 15 gives 16, size 16 gives 32. The pad functions
            // count bytes, not bits.
            encrypted.resize((size / 16 + 1) * 16);
            std::vector<uint8_t> plain(size);
            EXPECT_EQ(rijndael_padEncrypt(&sender.cipher, &sender.key, AsBytes(kText).first(size), encrypted),
                      std::ssize(encrypted));
            EXPECT_EQ(rijndael_padDecrypt(&receiver.cipher, &receiver.key, encrypted, plain), std::ssize(plain));
            EXPECT_EQ(AsText(plain), kText.substr(0, size));
        }
        // The last pass had all 32 bytes of text, so encrypted now holds the full 48 to compare.
        EXPECT_EQ(encrypted, FromHex(hex));
    }
}

TEST(Rijndael, RefusesMisuse)
{
    Engine sender(Direction::Encrypt, Mode::ECB), receiver(Direction::Decrypt, Mode::ECB);
    RijndaelCipher& cipher = sender.cipher;
    EXPECT_EQ(rijndael_makeKey(nullptr, Direction::Encrypt, 128, {}), -3);
    EXPECT_EQ(rijndael_makeKey(&sender.key, Direction{2}, 128, {}), -1);
    EXPECT_EQ(rijndael_makeKey(&sender.key, Direction::Encrypt, 100, {}), -2);
    EXPECT_EQ(rijndael_makeKey(&sender.key, Direction::Encrypt, 256, FromHex(kKey)), -2);
    EXPECT_EQ(rijndael_cipherInit(cipher, Mode{4}), -4);

    const std::vector<uint8_t> data = FromHex(kEcb);
    // small is one byte short of the 32 that data decrypts to.
    std::vector<uint8_t> out(48), small(31);
    EXPECT_EQ(rijndael_blockEncrypt(&cipher, &receiver.key, data, out), -5);
    EXPECT_EQ(rijndael_blockDecrypt(&cipher, &sender.key, data, out), -5);
    EXPECT_EQ(rijndael_padDecrypt(nullptr, &receiver.key, data, out), -5);
    // 48 bytes pad to 64, more than out holds.
    EXPECT_EQ(rijndael_padEncrypt(&cipher, &sender.key, data, out), -5);
    EXPECT_EQ(rijndael_padDecrypt(&cipher, &receiver.key, data, small), -5);
    EXPECT_EQ(rijndael_padEncrypt(&cipher, &sender.key, {}, out), 0);
    EXPECT_EQ(rijndael_padDecrypt(&cipher, &receiver.key, Bytes(data).first(20), out), -8);
    // The second block ends in the "h" of "each", and its value 104 is no possible padding length.
    EXPECT_EQ(rijndael_padDecrypt(&cipher, &receiver.key, Bytes(data).first(32), out), -8);

    cipher.mode = Mode::CFB1;
    // CFB1 decrypts with an encryption key too, which ECB refused above.
    EXPECT_EQ(rijndael_blockDecrypt(&cipher, &sender.key, data, out), 384);
    // 31 bytes would pad to 32 and fit, so the refusal is due to the mode.
    EXPECT_EQ(rijndael_padEncrypt(&cipher, &sender.key, small, out), -5);
}
