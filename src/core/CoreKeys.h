#pragma once

struct ComPrivateKey;

/// Makes the key pair of `g_OrvaCore.deviceID` in "certs", locked with the pass phrase in "<id>.pwd", which is made too
/// when it is missing or empty. The auth client then deposits the pair. This blocks for seconds on the board. Every
/// failure is printed.
///
/// Returns 0; -1 when the pass phrase cannot be read or written; -2 when the private key exists, and -3 when the public
/// one does; -4 when generating fails; -5 when unlocking does; -6 when the export does; -7 when the private key cannot
/// be saved; -8 when the public one cannot, and neither file is then left.
int OrvaCore_GenerateKeys();

/// Makes the public file again from `privateKey` when it is missing, as after a power cut between the two saves. The
/// auth client then deposits the pair. The private file is not touched, and every failure is printed.
///
/// Returns 0; 1 when the public file is there; -1 when the export fails; -2 when the file cannot be saved.
int OrvaCore_RestorePublicKey(ComPrivateKey& privateKey);
