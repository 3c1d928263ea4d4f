// Key files under "certs", as the controller loads its own private key and the public keys of its peers: the
// envelope, the DER inside it, the lock, and a public key's signature.

#include "FuzzSupport.h"
#include "Libs/Crc.h"
#include "support/Support.h"
#include "wcom/ComPrivateKey.h"
#include "wcom/ComPublicKey.h"
#include "wcom/KeyFile.h"
#include "wcom/KeyVectors.h"

namespace {

constexpr const char* kPassphrase = "correct horse battery staple";

/// The files that the controller writes for the tests' key pair: public and signed, private and clear, and locked.
std::vector<std::string> Seeds()
{
    ComPrivateKey secret;
    ComPublicKey open;
    const std::vector<uint8_t> der = FromHex(key_vectors::kPrivateDer);
    if (ComPrivateKey_Initialize(secret) != 0 || ComKey_InitializePtr(secret.key) != 0 ||
        ComKey_FromBytes(*secret.key, der) != 0)
        std::abort();
    secret.keySize = ComKey_Size::Bits1024;
    std::ranges::copy(der, secret.data.begin());
    secret.dataLength = static_cast<uint16_t>(der.size());
    (void)uuid_tryParse(secret.id, "a3d1e733-06cb-4741-8570-15393e262402");
    (void)ComPrivateKey_SetMail(secret, "controller@example.test");
    if (ComPrivateKey_ExportPublicKey(secret, open) != 0 ||
        ComPublicKey_Sign(open, 1'893'456'000'000, secret.id, *secret.key) != 0)
        std::abort();

    std::vector<std::string> seeds;
    const auto add = [&](char kind, int saved) {
        if (saved != 0)
            std::abort();
        seeds.push_back(static_cast<char>(kind | 2) + ReadFile("seed"));
    };
    add('\0', ComPublicKey_SaveToFile(open, "seed"));
    add('\1', ComPrivateKey_SaveToFile(secret, "seed"));
    if (ComPrivateKey_Lock(secret, kPassphrase) != 0)
        std::abort();
    add('\1', ComPrivateKey_SaveToFile(secret, "seed"));
    return seeds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSeeds_WriteIfAsked([] {
        FuzzWorld world;
        return Seeds();
    });
    return 0;
}

/// The first byte chooses a public or a private key file, and whether the envelope gets the right CRC, so that the
/// fuzzer need not find it. The rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool isPrivate = data[0] & 1;
    std::vector<uint8_t> file(data + 1, data + size);
    if (data[0] & 2 && file.size() >= kKeyEnvelopeSize) {
        const size_t body = std::min<size_t>(size_t{file[1]} << 8 | file[2], file.size() - kKeyEnvelopeSize);
        const uint16_t crc =
            crc16((isPrivate ? ComPrivateKeyFile : ComPublicKeyFile).crcSeed, Bytes(file).subspan(3, body));
        file[1] = static_cast<uint8_t>(body >> 8);
        file[2] = static_cast<uint8_t>(body & 0xFF);
        file[3 + body] = static_cast<uint8_t>(crc >> 8);
        file[4 + body] = static_cast<uint8_t>(crc & 0xFF);
    }
    FuzzWorld world;
    WriteFile("key", AsText(file));
    if (isPrivate) {
        ComPrivateKey secret;
        if (ComPrivateKey_LoadFromFile(secret, "key") != 0)
            return 0;
        ComPublicKey open;
        if (ComPrivateKey_SoftUnlock(secret, kPassphrase))
            (void)ComPrivateKey_ExportPublicKey(secret, open);
    } else {
        ComPublicKey open;
        if (ComPublicKey_LoadFromFile(open, "key") == 0 && open.key)
            (void)ComPublicKey_Verify(open, *open.key);
    }
    return 0;
}
