// The exceptions of the OpenSSL wrappers. They derive from the corelib exception base, so
// they carry a catalogue-style message and can be nested and logged like its others.
#pragma once

#include "core/corelib_exception.h"

namespace QuorinCorelib::Crypto {

// Data was fed to, or a signature checked with, a digest that has already been finished.
QUORIN_CORELIB_EXCEPTION(Digest_AlreadyFinalized, Exception,
                         "@crypto.digest-finalized{Digest already finalized};");
// A signature was checked before a digest was set up.
QUORIN_CORELIB_EXCEPTION(Signature_NoDigest, Exception,
                         "@crypto.signature-no-digest{No digest to check the signature against};");
// A digest or key of an unusable kind was given.
QUORIN_CORELIB_EXCEPTION(Crypto_InvalidMethod, Exception,
                         "@crypto.invalid-method{Invalid cryptographic method};");
QUORIN_CORELIB_EXCEPTION(Crypto_OutOfMemory, Exception, "@crypto.out-of-memory{Out of memory};");
// Data that cannot be used as given (an unreadable key, a signature of the wrong size).
QUORIN_CORELIB_EXCEPTION(Crypto_InvalidInput, Exception,
                         "@crypto.invalid-input{Invalid input: %};");

}  // namespace QuorinCorelib::Crypto
