#pragma once

// Between the source files of the session; no service needs these.
//
//     encrypted body      IV (16) | AES-256-CBC of the body
//     signed body         signer (16) | length (1) | signature of what follows | the body, encrypted or not
//     "Encrypt" request   RSA, for the peer, of: 1 | 1 | 32 | AES key; signed
//     "Encrypt" response  status (1) | for 0, the channel A of the encrypted session

#include "wcom/wComSession.h"

/// The session that sends for this one: its encrypted child, or itself.
wComSession& wComSession_GetCarrier(wComSession& session);

/// Registers `callback`, and encrypts when the session does. Returns as `wComSession_SendMessage`.
[[nodiscard]] int wComSession_Prepare(wComSession& session, ComMessage& message, ComMessageCallback callback);

/// Hands a prepared message to the device. Returns 0; -2 without a device; -7, printed, when it refuses.
[[nodiscard]] int wComSession_Submit(wComSession& session, ComMessage& message, uint64_t timeoutMs, int tries);

/// Replaces the body with its encrypted form. Returns 0; -1 without memory; -6 when encrypting fails; -7 when a request
/// has no slot left for the decrypting callback.
[[nodiscard]] int wComSession_EncryptBody(wComSession& session, ComMessage& message);

/// Consumes the signature block, and marks the message verified when the signature holds.
/// Returns false for a malformed block.
[[nodiscard]] bool wComSession_ReadSignature(ComMessage& message);

/// The side that asks: sends "Encrypt", or waits for the peer's public key.
void wComSession_StartHandshake(wComSession& session, MonotonicMs now);

/// The side that is asked. Returns as `wComSession_MessageReceived`.
int wComSession_AnswerHandshake(wComSession& session, ComMessage& request, MonotonicMs now);

/// How long an encrypted session lives without a keep-alive from its peer.
inline constexpr uint64_t kSessionIdleMs = 10'000;
