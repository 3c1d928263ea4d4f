// Key files under "certs", as the controller loads its own private key and the public keys of its peers: the
// envelope, the DER inside it, the lock, and a public key's signature.

#include "FuzzSupport.h"
#include "support/Support.h"
#include "wcom/ComPrivateKey.h"
#include "wcom/ComPublicKey.h"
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
        seeds.push_back(kind + ReadFile("seed"));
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

/// The first byte chooses a public or a private key file; the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzWorld world;
    WriteFile("key", AsText({data + 1, size - 1}));
    if (data[0] & 1) {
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
