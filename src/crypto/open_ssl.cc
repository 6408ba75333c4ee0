/*
 * Wraps OpenSSL byte buffers, PEM public keys and signature checks. Binary holds bytes, read whole
 * from a file through a file BIO. PubKey parses a key from such a buffer. DigestVerify owns a
 * digest context that is driven by init, then updates, then a single verify, after which every
 * further call throws. Failures raise the crypto exceptions or a plain corelib Exception with a
 * fixed text.
 */
#include "crypto/open_ssl.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "crypto/crypto_exception.h"

namespace QuorinOpenSSL {

namespace Crypto = QuorinCorelib::Crypto;

Binary::Binary(const void* data, std::size_t size) {
  // A size of zero gives an empty buffer even for a null pointer; only a null pointer with bytes
  // to copy is refused.
  if (size == 0) return;
  if (!data) throw Crypto::Crypto_InvalidInput(QuorinCorelib::params("null buffer"));
  const auto* p = static_cast<const unsigned char*>(data);
  bytes_.assign(p, p + size);
}

Binary Binary::fromFile(const std::string& fileName) {
  std::error_code ec;
  const bool regular = std::filesystem::is_regular_file(fileName, ec);
  // file_size is asked only for a regular file; a failing call sets ec, and any of these cases
  // raises the same error as a file BIO that cannot open.
  const auto size = regular ? std::filesystem::file_size(fileName, ec) : 0;
  if (!regular || ec) {
    throw QuorinCorelib::Exception("Failed to create new file Bio to read: " + fileName);
  }
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(size);
  } catch (const std::bad_alloc&) {
    throw QuorinCorelib::Exception("Failed to allocate memory of size " + std::to_string(size) +
                                   " for file " + fileName);
  }
  std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_file(fileName.c_str(), "rb"), BIO_free);
  if (!bio) throw QuorinCorelib::Exception("Failed to create new file Bio to read: " + fileName);
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t got = 0;
    // BIO_read_ex may return fewer bytes than asked, so reading repeats until the size found
    // earlier is filled; a read of zero bytes, as from a file that shrank meanwhile, raises
    // instead of looping.
    if (BIO_read_ex(bio.get(), bytes.data() + done, bytes.size() - done, &got) != 1 || got == 0) {
      throw QuorinCorelib::Exception("Failed to read file Bio: " + fileName);
    }
    done += got;
  }
  // release hands the BIO to BIO_free here so its result can be checked; the unique_ptr then frees
  // nothing.
  if (BIO_free(bio.release()) != 1) {
    throw QuorinCorelib::Exception("Failed to free up file Bio: " + fileName);
  }
  return Binary(std::move(bytes));
}

PKey::PKey(EVP_PKEY* key) : key_(key, EVP_PKEY_free) {}

int PKey::baseId() const { return key_ ? EVP_PKEY_get_base_id(key_.get()) : 0; }

PubKey PubKey::fromPem(const Binary& pem) {
  // An empty buffer is refused by the memory BIO itself, which would read as a lack of
  // memory; it is simply no key.
  if (pem.empty()) throw Crypto::Crypto_InvalidInput(QuorinCorelib::params("no PEM public key"));
  // BIO_new_mem_buf takes an int length, so larger buffers are refused before the cast.
  if (pem.size() > static_cast<std::size_t>(INT32_MAX)) {
    throw Crypto::Crypto_InvalidInput(QuorinCorelib::params("public key too large"));
  }
  std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                          BIO_free);
  if (!bio) throw Crypto::Crypto_OutOfMemory();
  EVP_PKEY* key = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
  if (!key) throw Crypto::Crypto_InvalidInput(QuorinCorelib::params("no PEM public key"));
  return PubKey(key);
}

PubKey PubKey::fromPemFile(const std::string& fileName) {
  return fromPem(Binary::fromFile(fileName));
}

DigestVerify::DigestVerify() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_) throw QuorinCorelib::Exception("Failed to allocate and initialize digest context");
}

DigestVerify::~DigestVerify() { EVP_MD_CTX_free(ctx_); }

void DigestVerify::init(const EVP_MD* digest, const PKey& key) {
  if (!digest || !key.valid()) throw Crypto::Crypto_InvalidMethod();
  if (finalised_) throw Crypto::Digest_AlreadyFinalized();
  if (EVP_DigestVerifyInit(ctx_, nullptr, digest, nullptr, key.get()) != 1) {
    throw QuorinCorelib::Exception("Failed to hash public key to the context.");
  }
  initialised_ = true;
}

void DigestVerify::update(const Binary& data) {
  if (!initialised_) throw Crypto::Signature_NoDigest();
  if (finalised_) throw Crypto::Digest_AlreadyFinalized();
  if (EVP_DigestVerifyUpdate(ctx_, data.data(), data.size()) != 1) {
    throw QuorinCorelib::Exception("Failed to digest.");
  }
}

bool DigestVerify::verify(const Binary& signature) {
  if (!initialised_) throw Crypto::Signature_NoDigest();
  if (finalised_) throw Crypto::Digest_AlreadyFinalized();
  // finalised_ is set before the final call, so even a failing check leaves the context closed to
  // further data.
  finalised_ = true;
  const int rc = EVP_DigestVerifyFinal(ctx_, signature.data(), signature.size());
  // OpenSSL returns 1 for a matching signature and 0 for a mismatch; any other value is an error
  // and raises.
  if (rc == 1) return true;
  if (rc == 0) return false;
  throw QuorinCorelib::Exception("Failed to digest.");
}

}  // namespace QuorinOpenSSL
