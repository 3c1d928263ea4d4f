#include "KeyVectors.h"
#include "Libs/Crc.h"
#include "support/Heap.h"
#include "support/Support.h"
#include "wcom/ComPrivateKey.h"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <random>

using namespace key_vectors;

namespace {

using LockType = ComPrivateKey::LockType;
using ByteVector = std::vector<uint8_t>;

const std::string kIdText = "00112233-4455-6677-8899-aabbccddeeff";
const std::string kPublicPath = "certs/" + kIdText + ".public";
const std::string kPrivatePath = "certs/" + kIdText + ".private";

const std::string kId = "00112233445566778899aabbccddeeff";
const std::string kHead = kId + "03 614062";    // the mail "a@b"
const std::string kExpiry = "000001b8dac5b400"; // 2030-01-01
const std::string kPublicFields = kExpiry + "0400 008c" + kPublicDer;
const std::string kPublicBody = kHead + kPublicFields + "0400" + kId + kSelfSignature;
const std::string kLockedBody = kHead + "01 0400 0270" + kLockedDer + kIv + kSalt;
const std::string kClearBody = kHead + "00 0400 0260" + kPrivateDer;
const ByteVector kPublicFile = FromHex("02 013e" + kPublicBody + "ad0c");
const ByteVector kLockedFile = FromHex("02 02d9" + kLockedBody + "38c8");

ByteVector Wrap(uint16_t crcSeed, Bytes body, uint8_t version = 2)
{
    ByteVector file(body.size() + 5);
    ByteWriter writer(file);
    writer.Write<uint8_t>(version);
    writer.Write<uint16_t>(static_cast<uint16_t>(body.size()));
    writer.Append(body);
    writer.Write<uint16_t>(crc16(crcSeed, body));
    return file;
}

ByteVector PublicFile(const std::string& body, uint8_t version = 2)
{
    return Wrap(0xAFAF, FromHex(body), version);
}

ByteVector PrivateFile(const std::string& body, uint8_t version = 2)
{
    return Wrap(0xFAFA, FromHex(body), version);
}

ByteVector Changed(ByteVector bytes, size_t at)
{
    bytes[at] ^= 1;
    return bytes;
}

ComKey KeyOf(const std::string& der)
{
    ComKey key;
    EXPECT_EQ(ComKey_FromBytes(key, FromHex(der)), 0);
    return key;
}

ComPrivateKey PrivateKeyOf(Bytes file)
{
    ComPrivateKey key;
    EXPECT_EQ(ComPrivateKey_FromBytes(key, file), static_cast<int>(file.size()));
    return key;
}

/// Of "hello"; empty on failure.
ByteVector SignatureBy(const ComKey* key)
{
    ByteVector signature(kMaxSignatureSize);
    size_t written = 0;
    signature.resize(key && ComKey_CreateSignature(*key, AsBytes("hello"), signature, written) == 0 ? written : 0);
    return signature;
}

} // namespace

TEST(ComKey, SignsAndVerifiesAsOtherToolsDo)
{
    const ComKey secret = KeyOf(kPrivateDer), open = KeyOf(kPublicDer);
    const ByteVector signature = FromHex(kSignature);
    EXPECT_EQ(SignatureBy(&secret), signature);
    EXPECT_EQ(ComKey_VerifySignature(open, AsBytes("hello"), signature), 0);
    EXPECT_EQ(ComKey_VerifySignature(open, AsBytes("jello"), signature), -6);
    EXPECT_EQ(ComKey_VerifySignature(open, {}, signature), -6);
    EXPECT_EQ(ComKey_VerifySignature(open, AsBytes("hello"), Changed(signature, 9)), -5);
    EXPECT_EQ(ComKey_VerifySignature(open, AsBytes("hello"), {}), -5);
    EXPECT_EQ(ComKey_VerifySignature(secret, AsBytes("hello"), signature), -1);
    EXPECT_TRUE(SignatureBy(&open).empty());
}

TEST(ComKey, DecryptsWhatOtherToolsAndItselfEncrypt)
{
    const ComKey secret = KeyOf(kPrivateDer), open = KeyOf(kPublicDer);
    ByteVector own(128), plain(5);
    size_t written = 0;
    ASSERT_EQ(ComKey_Encrypt(open, AsBytes("howdy"), own, written), 0);
    EXPECT_EQ(ComKey_Decrypt(secret, own, plain, written), 0);
    EXPECT_EQ(AsText(plain), "howdy");
    EXPECT_EQ(ComKey_Decrypt(secret, FromHex(kCiphertext), plain, written), 0);
    EXPECT_EQ(AsText(plain), "hello");
    EXPECT_EQ(written, 5u);

    EXPECT_EQ(ComKey_Decrypt(secret, Changed(FromHex(kCiphertext), 9), plain, written), -3);
    EXPECT_EQ(ComKey_Decrypt(secret, {}, plain, written), -2);
    EXPECT_EQ(ComKey_Decrypt(secret, own, MutableBytes(plain).first(4), written), -2);
    EXPECT_EQ(ComKey_Decrypt(open, own, plain, written), -2);
    EXPECT_EQ(ComKey_Decrypt(ComKey(), own, plain, written), -1);
    EXPECT_EQ(ComKey_Encrypt(open, ByteVector(118), own, written), -2);
}

TEST(ComKey, DegenerateKeysFailEveryUse)
{
    for (const char* der : {"", "30", "3000", "3006 020100 020100", "3006 020101 020100", "3006 020180 020180",
                            "3004 0200 0200", "3012 300d 06092a864886f70d010101 0500 030100",
                            "301b 020100 020100 020100 020100 020100 020100 020100 020100 020100"}) {
        ComKey key;
        std::ignore = ComKey_FromBytes(key, FromHex(der));
        ByteVector out(kMaxSignatureSize);
        size_t written = 0;
        EXPECT_TRUE(SignatureBy(&key).empty()) << der;
        for (const ByteVector& in : {ByteVector(), ByteVector(1), ByteVector(128)}) {
            EXPECT_LT(ComKey_Encrypt(key, in, out, written), 0) << der;
            EXPECT_LT(ComKey_Decrypt(key, in, out, written), 0) << der;
            EXPECT_LT(ComKey_VerifySignature(key, in, in), 0) << der;
        }
    }
}

TEST(ComPublicKey, ReadsAndWritesTheFile)
{
    WriteFile(kPublicPath, AsText(kPublicFile));
    Owned<ComPublicKey> key;
    ASSERT_EQ(ComPublicKey_InitializePtr(kIdText, key), 1);
    EXPECT_EQ(key->mail, "a@b");
    EXPECT_TRUE(key->isSigned && key->isVerified && key->isSelfSigned);
    EXPECT_TRUE(Contains(ConsoleOf([&] { ComPublicKey_Printf(nullptr, *key); }),
                         "mail: a@b\r\nexpires: 2030-01-01\r\nkeySize: 1024bits\r\nisSigned: True\r\n"));

    ComPublicKey copy;
    ASSERT_EQ(ComPublicKey_Copy(copy, *key), 0);
    ASSERT_EQ(ComPublicKey_SaveToFile(copy, "copy"), 0);
    EXPECT_EQ(ReadFile("copy"), AsText(kPublicFile));

    MD5Digest hash;
    ASSERT_EQ(ComPublicKey_GetHash(*key, hash), 0);
    EXPECT_EQ(ComPublicKey_ValidateHashFromFile(kIdText, hash), 0);

    uuid found;
    EXPECT_EQ(ComPublicKey_MailToID("a@c", found), 1);
    EXPECT_EQ(ComPublicKey_MailToID("a@b", found), 0);
    EXPECT_EQ(found.text, kIdText);
    EXPECT_EQ(ComPublicKey_InitializePtr("../../etc/passwd", key), -2);
}

TEST(ComPublicKey, SignatureCoversIdExpiryAndKey)
{
    ComPublicKey key;
    ASSERT_GT(ComPublicKey_FromBytes(key, PublicFile(kHead + "0000000000000000 0400 008c" + kPublicDer + "0000")), 0);
    EXPECT_EQ(ComPublicKey_Verify(key, *key.key), -5);
    ASSERT_EQ(ComPublicKey_Sign(key, 1'893'456'000'000, key.id, KeyOf(kPrivateDer)), 0);
    Buffer buffer;
    ASSERT_EQ(ComPublicKey_ToBuffer(key, buffer), 0);
    EXPECT_EQ(ToHex(buffer.Data()), ToHex(kPublicFile));

    constexpr size_t kExpiryOffset = 20;
    ASSERT_GT(ComPublicKey_FromBytes(key, Wrap(0xAFAF, Changed(FromHex(kPublicBody), kExpiryOffset))), 0);
    EXPECT_TRUE(key.isSigned);
    EXPECT_FALSE(key.isVerified || key.isSelfSigned);
}

TEST(ComPublicKey, OldAndOverlongMailReadAsEmpty)
{
    const std::string rest = kPublicFields + "0000";
    for (const ByteVector& file : {PublicFile(kId + rest, 1), PublicFile(kId + "46" + std::string(140, '4') + rest)}) {
        ComPublicKey key{.mail = "stale"};
        EXPECT_EQ(ComPublicKey_FromBytes(key, file), static_cast<int>(file.size()));
        EXPECT_EQ(key.mail, "");
    }
}

TEST(KeyFiles, DamageGivesItsCodeAndKeepsTheRecord)
{
    const struct {
        ByteVector file;
        int result;
    } publicCases[] =
        {
            {FromHex("02 0000 00"), -1},
            {PublicFile(kPublicBody, 0), -2},
            {PublicFile(kPublicBody, 3), -2},
            {{kPublicFile.begin(), kPublicFile.end() - 1}, -3},
            {Changed(kPublicFile, 30), -4},
            {PublicFile(kHead + kExpiry + "0200 008c" + kPublicDer + "0000"), -5},
            {PublicFile(kHead + kExpiry + "0400 0000 0000"), -7},
            {PublicFile(kHead + kPublicFields + "0200"), -8},
        },
      privateCases[] = {
          {PrivateFile(kLockedBody, 3), -2},
          {Changed(kLockedFile, 30), -4},
          {PrivateFile(kHead + "00 0000 0260" + kPrivateDer), -5},
          {PrivateFile(kHead + "00 0400 04c9" + kPrivateDer), -6},
          {PrivateFile(kHead + "00 0400 0270" + kLockedDer), -7},
      };

    ComPublicKey open;
    ASSERT_GT(ComPublicKey_FromBytes(open, kPublicFile), 0);
    ComPrivateKey secret = PrivateKeyOf(PrivateFile(kClearBody));
    for (const auto& c : publicCases)
        EXPECT_EQ(ComPublicKey_FromBytes(open, c.file), c.result);
    for (const auto& c : privateCases)
        EXPECT_EQ(ComPrivateKey_FromBytes(secret, c.file), c.result);

    // A body cut anywhere, under a good CRC.
    const ByteVector publicBody = FromHex(kPublicBody), lockedBody = FromHex(kLockedBody);
    for (size_t size = 0; size < publicBody.size(); ++size)
        EXPECT_EQ(ComPublicKey_FromBytes(open, Wrap(0xAFAF, Bytes(publicBody).first(size))), -3) << size;
    for (size_t size = 0; size < lockedBody.size(); ++size)
        EXPECT_EQ(ComPrivateKey_FromBytes(secret, Wrap(0xFAFA, Bytes(lockedBody).first(size))), -3) << size;

    EXPECT_EQ(ComKey_VerifySignature(*open.key, AsBytes("hello"), SignatureBy(secret.key.get())), 0);
}

// The crypto library aborts on arguments that it dislikes, so no bytes from outside may become one.
TEST(KeyFiles, ScrambledKeysAreRefusedOrUsable)
{
    std::minstd_rand random;
    const auto scrambled = [&](const std::string& hex) {
        ByteVector body = FromHex(hex);
        body[16 + random() % 32] = static_cast<uint8_t>(random());
        body[random() % body.size()] = static_cast<uint8_t>(random());
        return body;
    };
    for (int i = 0; i < 300; ++i) {
        ComPublicKey open;
        const int openResult = ComPublicKey_FromBytes(open, Wrap(0xAFAF, scrambled(kPublicBody)));
        EXPECT_EQ(openResult > 0, ComPublicKey_IsValid(open));
        ComPrivateKey secret;
        const int secretResult = ComPrivateKey_FromBytes(secret, Wrap(0xFAFA, scrambled(kClearBody)));
        EXPECT_EQ(secretResult > 0, ComPrivateKey_IsValid(secret));
    }
}

TEST(KeyFiles, OnlyABadPublicFileIsDeleted)
{
    ComPublicKey open;
    ComPrivateKey secret;
    for (const auto& [content, result] : {std::pair{"", -2}, {"no key at all", -5}}) {
        WriteFile("file", content);
        EXPECT_EQ(ComPrivateKey_LoadFromFile(secret, "file"), result);
        EXPECT_TRUE(PathExists("file"));
        EXPECT_EQ(ComPublicKey_LoadFromFile(open, "file"), result);
        EXPECT_FALSE(PathExists("file"));
    }
    EXPECT_EQ(ComPublicKey_Initialize(open, kIdText), 0);

    // Running out of memory says nothing of the file.
    WriteFile("file", AsText(kPublicFile));
    size_t run = 0;
    const size_t failures = FailEachAllocation([&](const FailingAllocation& failure) {
        ++run;
        const int result = ComPublicKey_LoadFromFile(open, "file");
        EXPECT_EQ(result, failure.Happened() ? -5 : 0) << "allocation " << run << " failed";
        EXPECT_TRUE(PathExists("file")) << "allocation " << run << " failed";
    });
    EXPECT_GE(failures, 2u);
}

TEST(ComKey, ImportTellsNoKeyFromNoMemory)
{
    ComKey key;
    ASSERT_EQ(ComKey_Initialize(key), 0);
    const ByteVector der = FromHex(kPublicDer);
    const struct {
        const char* bytes;
        ByteVector der;
        int result;
    } cases[] = {
        {"none", {}, kImportNoKey},
        {"garbage", FromHex("3003020101"), kImportNoKey},
        {"a key cut short", {der.begin(), der.begin() + 40}, kImportNoKey},
        {"a key", der, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComKey_Import(key, c.der), c.result) << c.bytes;

    const FailingAllocation failure;
    EXPECT_EQ(ComKey_Import(key, der), kImportNothingLearnt);
    EXPECT_TRUE(failure.Happened());
}

TEST(ComPrivateKey, AClearKeyThatCannotBeImportedForLackOfMemoryIsNotCalledDamaged)
{
    const ByteVector file = PrivateFile(kClearBody);
    size_t run = 0;
    const size_t failures = FailEachAllocation([&](const FailingAllocation& failure) {
        ++run;
        ComPrivateKey secret;
        const int result = ComPrivateKey_FromBytes(secret, file);
        EXPECT_EQ(result, failure.Happened() ? kPrivateKeyNothingLearnt : static_cast<int>(file.size()))
            << "allocation " << run << " failed";
    });
    EXPECT_GE(failures, 2u);
}

TEST(KeyFiles, FollowEachOtherInABuffer)
{
    Buffer buffer;
    ASSERT_EQ(ComPrivateKey_ToBuffer(PrivateKeyOf(kLockedFile), buffer), 0);
    ASSERT_EQ(Buffer_AddBuffer(buffer, kPublicFile), 0);
    ComPrivateKey secret;
    ComPublicKey open;
    EXPECT_EQ(ComPublicKey_FromBuffer(open, buffer), -1);
    EXPECT_EQ(ComPrivateKey_FromBuffer(secret, buffer), 0);
    EXPECT_EQ(ComPublicKey_FromBuffer(open, buffer), 0);
    EXPECT_EQ(buffer.m_BytesLeft, 0u);

    ASSERT_EQ(Buffer_Allocate(buffer, 100, false), 0);
    EXPECT_EQ(ComPrivateKey_ToBuffer(secret, buffer), -2);
    EXPECT_EQ(ComPublicKey_ToBuffer(open, buffer), -3);
}

TEST(ComPrivateKey, SavesForTheOwnerOnlyAndNeverLosesTheOldFile)
{
    WriteFile(kPrivatePath, AsText(kLockedFile));
    ComPrivateKey key;
    ASSERT_EQ(ComPrivateKey_Initialize(key, kIdText), 1);
    EXPECT_EQ(ComPrivateKey_Save(key), 0);
    EXPECT_EQ(ComPrivateKey_SaveToFile(ComPrivateKey(), kPrivatePath), -2);
    EXPECT_EQ(ComPrivateKey_SaveToFile(key, "missing/file"), -1);

    EXPECT_EQ(ReadFile(kPrivatePath), AsText(kLockedFile));
    struct stat status = {};
    ASSERT_EQ(stat(kPrivatePath.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(ComPrivateKey, UnlocksWithTheRightPassPhraseOnly)
{
    ComPrivateKey key = PrivateKeyOf(kLockedFile);
    EXPECT_EQ(ComPrivateKey_SoftUnlock(key), nullptr);
    EXPECT_EQ(ComPrivateKey_Unlock(key, "wrong"), nullptr);
    EXPECT_EQ(ComPrivateKey_Unlock(key, "wrong288"), nullptr); // decrypts to valid padding

    EXPECT_EQ(SignatureBy(ComPrivateKey_SoftUnlock(key, "open sesame")), FromHex(kSignature));
    EXPECT_EQ(ToHex(key.Data()), ToHex(FromHex(kLockedDer)));
    EXPECT_NE(ComPrivateKey_SoftUnlock(key, "wrong"), nullptr);
    EXPECT_EQ(ComPrivateKey_Lock(key, "again"), -1);

    ASSERT_NE(ComPrivateKey_Unlock(key, "open sesame"), nullptr);
    ASSERT_EQ(ComPrivateKey_SaveToFile(key, "clear"), 0);
    EXPECT_EQ(ReadFile("clear"), AsText(PrivateFile(kClearBody)));
    EXPECT_TRUE(Contains(ConsoleOf([&] { ComPrivateKey_Printf(nullptr, key); }), "a@b\r\nlock_type: None\r\n-----"));

    ComPrivateKey_SoftLock(key);
    EXPECT_EQ(ComPrivateKey_Lock(key, "again"), -2);
    EXPECT_EQ(SignatureBy(ComPrivateKey_SoftUnlock(key)), FromHex(kSignature));
}

TEST(ComPrivateKey, TellsWhetherAPassPhraseCannotUnlockOrNothingWasLearnt)
{
    const std::string passphraseFile = kIdText + ".pwd";
    const struct {
        const char* pass;
        std::string given;
        std::optional<std::string> file; // None: no file.
        size_t cut;                      // Bytes taken from the end of the data.
        int result;
    } cases[] = {
        {"right", "open sesame", std::nullopt, 0, 0},
        {"right, from the file", "", "open sesame", 0, 0},
        {"none at all", "", std::nullopt, 0, kUnlockNoPassphrase},
        {"an empty file", "", "", 0, kUnlockNoPassphrase},
        {"wrong", "wrong", std::nullopt, 0, kUnlockRefused},
        {"wrong, from the file", "", "wrong", 0, kUnlockRefused},
        {"wrong, with valid padding", "wrong288", std::nullopt, 0, kUnlockRefused},
        {"right, over cut data", "open sesame", std::nullopt, 8, kUnlockRefused},
        {"a file that cannot be read", "", "loop", 0, kUnlockNothingLearnt},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(passphraseFile);
        if (c.file == "loop") // Rights would not stop root. A link that leads to itself stops anyone.
            ASSERT_EQ(symlink(passphraseFile.c_str(), passphraseFile.c_str()), 0);
        else if (c.file)
            WriteFile(passphraseFile, *c.file);

        ComPrivateKey key = PrivateKeyOf(kLockedFile);
        key.dataLength -= static_cast<uint16_t>(c.cut);
        EXPECT_EQ(ComPrivateKey_TrySoftUnlock(key, c.given), c.result) << c.pass;
        EXPECT_EQ(ComPrivateKey_IsUnlocked(key), c.result == 0) << c.pass;
    }
    std::filesystem::remove(passphraseFile);
}

TEST(ComPrivateKey, TriesTheStartOfThePassPhraseFileAndThenAllOfIt)
{
    const std::string start(64, 'p'), content = start + "\n";
    WriteFile(kIdText + ".pwd", content);
    for (const std::string& passphrase : {start, content}) {
        ComPrivateKey key = PrivateKeyOf(PrivateFile(kClearBody));
        ASSERT_EQ(ComPrivateKey_Lock(key, passphrase), 0);
        EXPECT_FALSE(ComPrivateKey_IsUnlocked(key));
        EXPECT_FALSE(Contains(ConsoleOf([&] { EXPECT_NE(ComPrivateKey_SoftUnlock(key), nullptr); }), start));
    }
}

TEST(ComPrivateKey, GeneratesALockedPairThatWorks)
{
    ComPrivateKey key;
    EXPECT_EQ(ComPrivateKey_Generate(key, ComKey_Size::None), -3);
    EXPECT_EQ(ComPrivateKey_Generate(key, ComKey_Size{3}), -1);
    EXPECT_EQ(ComPrivateKey_Generate(key, ComKey_Size::Bits1024, "no id"), -1);
    EXPECT_FALSE(ComPrivateKey_IsValid(key));

    for (const ComKey_Size size : {ComKey_Size::Bits1024, ComKey_Size::Bits2048}) {
        ASSERT_EQ(ComPrivateKey_Generate(key, size, {}, "phrase"), 0);
        EXPECT_EQ(key.lockType, LockType::AES_256_CBC);
        EXPECT_FALSE(uuid_IsEmpty(key.id));

        ComPublicKey open, copy;
        EXPECT_EQ(ComPrivateKey_ExportPublicKey(key, open), -1);
        const ByteVector signature = SignatureBy(ComPrivateKey_SoftUnlock(key, "phrase"));
        EXPECT_EQ(signature.size(), ComKey_Sign_Size_Value[ToUnderlying(size)]);
        ASSERT_EQ(ComPrivateKey_ExportPublicKey(key, open), 0);
        ASSERT_EQ(ComPublicKey_Copy(copy, open), 0);
        EXPECT_EQ(copy.id, key.id);
        EXPECT_EQ(ComKey_VerifySignature(*copy.key, AsBytes("hello"), signature), 0);
    }
}

TEST(ComPrivateKey, PassPhrasesUseEveryCharacterButTheLast)
{
    std::string drawn(20'000, '\0'), expected;
    ComPrivateKey_GeneratePassphrase(drawn);
    std::ranges::sort(drawn);
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    for (char character = '!'; character < '}'; ++character)
        if (!Contains("\"%\\`", {&character, 1}))
            expected += character;
    EXPECT_EQ(drawn, expected);
}
