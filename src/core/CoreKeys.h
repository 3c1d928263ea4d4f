#pragma once

struct ComPrivateKey;

/// Sees to the key pair of `g_OrvaCore.deviceID` at the start. A private key that is missing is made with its pair; a
/// public key left without it is set aside as "<file>.bad" and logged first, and the pass phrase serves the new pair.
/// One that is there but cannot be used, being cut, altered or not unlocked by "<id>.pwd", is set aside with the public
/// key and the pass phrase as "<file>.bad", logged, and a new pair takes their place. A folder, or anything else that
/// is no file, in place of the private key or the pass phrase counts as damage. A usable key is kept, and its public
/// file made again when that is missing or damaged. One that cannot be read now is kept as it is.
void OrvaCore_ProvideKeys();

/// Makes the key pair of `g_OrvaCore.deviceID` in "certs", locked with the pass phrase in "<id>.pwd", which is made too
/// when it is missing or empty. The auth client then deposits the pair. This blocks for seconds on the board. Every
/// failure is printed.
///
/// Returns 0; -1 when the pass phrase cannot be read or written; -2 when the private key exists, and -3 when the public
/// one does; -4 when generating fails; -5 when unlocking does; -6 when the export does; -7 when the private key cannot
/// be saved; -8 when the public one cannot, and neither file is then left.
int OrvaCore_GenerateKeys();

/// Makes the public file again from `privateKey` when it is missing, as after a power cut between the two saves, or
/// damaged, which the load removes. A folder, or anything else that is no file, in its place is first set aside as
/// "<file>.bad". The auth client then deposits the pair. The private file is not touched, and every failure is printed.
///
/// Returns 0; 1 when the public file loads, or is there and cannot be read now; -1 when the export fails; -2 when what
/// stands in its place cannot be set aside or the file cannot be saved.
int OrvaCore_RestorePublicKey(ComPrivateKey& privateKey);
