#pragma once

#include "Libs/Bytes.h"

/// Makes the crypto library ready for RSA. Only the first successful call does any work.
/// Returns 0; -1 when the Yarrow generator cannot be registered or started; -2 when SHA-1 cannot be registered.
[[nodiscard]] int Jex_RSA_InitializeLib();

/// The system's random source: every key, pass phrase, salt, IV and challenge comes from here. Returns 0.
int s_read_Jex_ChosenRandomFunc(MutableBytes out);
