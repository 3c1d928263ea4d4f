#pragma once

// For the sources that call the crypto library themselves. No header includes this one.

#include "Libs/Bytes.h"

#ifndef LTM_DESC
#define LTM_DESC
#endif
#include <tomcrypt.h>

/// What RSA shares across the process. Valid after `Jex_RSA_InitializeLib`.
struct JexInternal {
    prng_state prng;
    int prngIndex;
    int hashIndex;
};

extern JexInternal g_Jex_Internal;
extern bool g_Jex_RSALib_Initialized;

/// The address of `bytes`, and never null as that of an empty span may be: the library aborts on a null pointer.
template <class Byte>
Byte* NonNull(std::span<Byte> bytes)
{
    static uint8_t nothing = 0;
    return bytes.empty() ? &nothing : bytes.data();
}
