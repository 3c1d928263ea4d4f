#include "Libs/Encryption/JexRSA.h"

#include "Libs/Encryption/JexInternal.h"
#include "Libs/Encryption/Secret.h"

#include <bsd/stdlib.h>
#include <tommath.h>

#include <cstdio>

JexInternal g_Jex_Internal;
bool g_Jex_RSALib_Initialized = false;

namespace {

constexpr size_t kSeedSize = 16;

mp_err ReadRandomForMath(void* out, size_t size)
{
    s_read_Jex_ChosenRandomFunc({static_cast<uint8_t*>(out), size});
    return MP_OKAY;
}

bool StartYarrow(prng_state& prng)
{
    Secret<kSeedSize> seed;
    s_read_Jex_ChosenRandomFunc(seed);
    return yarrow_start(&prng) == CRYPT_OK && yarrow_add_entropy(seed.data(), seed.size(), &prng) == CRYPT_OK &&
           yarrow_ready(&prng) == CRYPT_OK;
}

} // namespace

int Jex_RSA_InitializeLib()
{
    if (g_Jex_RSALib_Initialized)
        return 0;

    printf("Jex_RSA_InitializeLib\r\n");
    ltc_mp = ltm_desc;
    mp_rand_source(ReadRandomForMath);
    g_Jex_Internal = {};

    if (register_prng(&yarrow_desc) < 0)
        return -1;
    if (register_hash(&sha1_desc) < 0)
        return -2;
    g_Jex_Internal.prngIndex = find_prng("yarrow");
    g_Jex_Internal.hashIndex = find_hash("sha1");
    if (!StartYarrow(g_Jex_Internal.prng))
        return -1;

    g_Jex_RSALib_Initialized = true;
    return 0;
}

int s_read_Jex_ChosenRandomFunc(MutableBytes out)
{
    arc4random_buf(NonNull(out), out.size());
    return 0;
}
