/*
 * Compares key derivation and AES encryption with fixed vectors, in one call and as a stream, then
 * checks how bad input is refused. TestKey supplies one key and IV throughout, and the derivation
 * test must arrive at that same key. The vectors serve both directions, and their ciphertexts also
 * act as raw input in the refusal cases.
 */
#include "Libs/Encryption/JexAES.h"
#include "Libs/Encryption/JexRSA.h"
#include "support/Heap.h"
#include "support/Support.h"

#include <numeric>

// The keys and ciphertexts here were made with the openssl command.

namespace {

// Returned by value, so each call starts from the original IV, whatever an earlier run did to its
// copy.
JexAESKey TestKey()
{
    JexAESKey key;
    std::ranges::copy(FromHex("0bcd0a45d10e66b2d587432ae283a3383645bd5224b27d720d87b278c0215c4c"), key.key.begin());
    std::iota(key.iv.begin(), key.iv.end(), uint8_t{0xA0});
    return key;
}

// The lengths 15, 16 and 37 need 1, 11 hex and 11 padding bytes in hex terms of 01, 10 and 0b:
// padding is added even to a full block, so 16 bytes become 32.
const struct {
    std::string_view plain, cipher;
} kVectors[] = {
    {"fifteen letters", "243d200f62c1b227b5bf205914370061"},
    {"sixteen letters!", "f4fd5653fdb05d8c32b38b5b4dd3edbf 4476ad6e67e0a78ec8149bb88e6bdf71"},
    {"a text that fills two blocks and more",
     "aaa5c68bc4f6f8d4db2ead15f51d67aa f104c6940fb0e714e82cb62e0adbaa23 2e1b2f66d3cf4501f4741a76ad439f21"},
};

/// Runs `in` through a stream, five bytes at a time.
template <auto Step, auto Finish>
std::vector<uint8_t> InPieces(Bytes in)
{
    // Both directions share this state and its set-up; only Step and Finish differ. Pieces of five
    // don't divide a 16-byte block, so bytes must be held back between calls.
    JexAESEncryptState state;
    std::vector<uint8_t> out(64);
    size_t size = 0, written = 0;
    EXPECT_EQ(Jex_AESEncrypt_Initialize(state, TestKey()), 0);
    // The size grows after the body, by what Step has just written, which may be 0 while a block
    // is incomplete.
    for (size_t at = 0; at < in.size(); at += 5, size += written) {
        const Bytes piece = in.subspan(at, std::min<size_t>(5, in.size() - at));
        EXPECT_EQ(Step(state, piece, MutableBytes(out).subspan(size), written), 0);
    }
    EXPECT_EQ(Finish(state, MutableBytes(out).subspan(size), written), 0);
    EXPECT_EQ(Jex_AESEncrypt_Dispose(state), 0);
    // A second dispose is harmless and says so with 1.
    EXPECT_EQ(Jex_AESEncrypt_Dispose(state), 1);
    out.resize(size + written);
    return out;
}

} // namespace

TEST(Jex, StartsTheLibraryOnce)
{
    ASSERT_EQ(Jex_RSA_InitializeLib(), 0);
    // The repeated call must succeed without printing anything.
    EXPECT_EQ(ConsoleOf([] { EXPECT_EQ(Jex_RSA_InitializeLib(), 0); }), "");
}

TEST(Jex, DerivesTheKeyAndLeavesTheIV)
{
    std::array<uint8_t, 64> salt;
    std::iota(salt.begin(), salt.end(), uint8_t{0});
    // The IV is set beforehand because derivation fills only the key and must leave it alone.
    JexAESKey key{.iv = TestKey().iv};
    ASSERT_EQ(Jex_AESKeyGenerateFromPassphrase("open sesame", salt, 1024, key), 0);
    EXPECT_EQ(ToHex(key.key), ToHex(TestKey().key));
    EXPECT_EQ(key.iv, TestKey().iv);
    EXPECT_EQ(Jex_AESKeyGenerateFromPassphrase({}, {}, 1024, key), 1);
}

TEST(Jex, MatchesTheVectorsWholeAndInPieces)
{
    for (const auto& vector : kVectors) {
        const std::vector<uint8_t> cipher = FromHex(vector.cipher);
        // The decryption buffer has exactly the plain size, with no spare room for padding.
        std::vector<uint8_t> encrypted(Jex_AESEncryptedSize(vector.plain.size())), decrypted(vector.plain.size());
        size_t written = 0;
        EXPECT_EQ(Jex_AESEncryption_QuickEncrypt(TestKey(), AsBytes(vector.plain), encrypted, written), 0);
        EXPECT_EQ(written, cipher.size());
        EXPECT_EQ(encrypted, cipher);
        EXPECT_EQ(Jex_AESEncryption_QuickDecrypt(TestKey(), cipher, decrypted, written), 0);
        EXPECT_EQ(written, vector.plain.size());
        EXPECT_EQ(AsText(decrypted), vector.plain);

        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ((InPieces<Jex_AESEncrypt_EncryptBytes, Jex_AESEncrypt_FinishEncryption>(decrypted)), cipher);
        EXPECT_EQ((InPieces<Jex_AESEncrypt_DecryptBytes, Jex_AESEncrypt_FinishDecryption>(cipher)), decrypted);
    }
}

TEST(Jex, RefusesBadInputAndTooLittleRoom)
{
    const auto encrypt = Jex_AESEncryption_QuickEncrypt, decrypt = Jex_AESEncryption_QuickDecrypt;
    // Too little room for the data itself gives -2, and too little for the final block -3: 16
    // bytes encrypt to 32, so 15 fails early and 31 at the end. Padding must be 1 to 16 bytes that
    // all equal their count, which rules out 00, 11 (17 in decimal) and 02 03 03.
    const struct {
        decltype(encrypt) run;
        std::string_view in;
        size_t room;
        int result;
    } cases[] = {
        {encrypt, "", 32, -3},
        {encrypt, kVectors[0].cipher, 15, -2},
        {encrypt, kVectors[0].cipher, 31, -3},
        {decrypt, "", 32, -2},
        {decrypt, kVectors[1].cipher, 15, -2},
        {decrypt, kVectors[0].cipher, 14, -3},
        {decrypt, "243d200f62c1b227b5bf2059143700", 32, -3},      // a cut block
        {decrypt, "243d200f62c1b227b5bf205914370061 00", 32, -3}, // a byte too many
        {decrypt, "c1604682900a415714c7c1c84b87206b", 32, -3},    // ends in 00
        {decrypt, "4ffb3f7f4c9b75b679af834fd4ac3c1b", 32, -3},    // ends in 11
        {decrypt, "2d2697effea416cb3470d7a04c042ed2", 32, -3},    // ends in 02 03 03
    };
    size_t written = 0;
    for (const auto& c : cases) {
        std::vector<uint8_t> out(c.room);
        EXPECT_EQ(c.run(TestKey(), FromHex(c.in), out, written), c.result) << c.in << " into " << c.room;
    }

    const FailingAllocation failure;
    // The allocation failure is reported as -1 even though the output has no room either.
    EXPECT_EQ(encrypt(TestKey(), AsBytes("x"), {}, written), -1);
}
