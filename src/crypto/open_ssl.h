// Small owning wrappers over OpenSSL's EVP interface: byte buffers read from memory or
// files, public keys, and a digest-verify context that checks a detached signature.
// Failures throw QuorinCorelib::Exception (the crypto kinds of crypto_exception.h for
// misuse and bad input, the base class with a text naming the file for file errors).
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace QuorinOpenSSL {

// A byte buffer with its length. Copyable; not shared between threads while written.
class Binary {
 public:
  Binary() = default;
  Binary(const void* data, std::size_t size);
  explicit Binary(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

  // The whole content of `fileName`, read through a file BIO. Throws the corelib
  // Exception "Failed to create new file Bio to read: " + name when the file cannot be
  // opened (missing, a directory), "Failed to read file Bio: " + name on a short read.
  static Binary fromFile(const std::string& fileName);

  const unsigned char* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }

 private:
  std::vector<unsigned char> bytes_;
};

// An OpenSSL key object, shared by copies (the key itself is immutable once read).
class PKey {
 public:
  PKey() = default;
  virtual ~PKey() = default;
  bool valid() const { return key_ != nullptr; }
  // The key; never null on a valid key. Owned by this object.
  EVP_PKEY* get() const { return key_.get(); }
  // EVP_PKEY_RSA, EVP_PKEY_EC, ...; 0 without a key.
  int baseId() const;

 protected:
  explicit PKey(EVP_PKEY* key);  // takes ownership

 private:
  std::shared_ptr<EVP_PKEY> key_;
};

// The public-key form: read from PEM ("-----BEGIN PUBLIC KEY-----", SubjectPublicKeyInfo).
class PubKey : public PKey {
 public:
  PubKey() = default;
  // Throws Crypto_InvalidInput when `pem` holds no public key.
  static PubKey fromPem(const Binary& pem);
  static PubKey fromPemFile(const std::string& fileName);

 private:
  explicit PubKey(EVP_PKEY* key) : PKey(key) {}
};

// One signature check: init with a digest and a key, feed data, check. Single use: after
// `verify` the context is finished. Not thread-safe.
class DigestVerify {
 public:
  DigestVerify();  // throws "Failed to allocate and initialize digest context"
  ~DigestVerify();
  DigestVerify(const DigestVerify&) = delete;
  DigestVerify& operator=(const DigestVerify&) = delete;

  // Throws Crypto_InvalidMethod for a null digest or an invalid key, and the corelib
  // Exception "Failed to hash public key to the context." when OpenSSL refuses them.
  void init(const EVP_MD* digest, const PKey& key);
  // Throws Signature_NoDigest before init, Digest_AlreadyFinalized after verify, and
  // "Failed to digest." when OpenSSL fails.
  void update(const Binary& data);
  // True when `signature` verifies over the data fed; false when it does not. Throws as
  // update does for misuse.
  bool verify(const Binary& signature);

 private:
  EVP_MD_CTX* ctx_;
  bool initialised_ = false;
  bool finalised_ = false;
};

}  // namespace QuorinOpenSSL
