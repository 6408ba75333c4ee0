// Vault: the signatures that known files must carry, and the RSA public key that checks
// them. A file is accepted only when its whole content verifies, with SHA-256, against
// the signature stored for it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "crypto/open_ssl.h"

namespace Quorin {

class Vault {
 public:
  // Signatures are RSA-2048 signatures: exactly this many bytes.
  static constexpr std::size_t kSignatureSize = 256;

  struct Entry {
    std::string name;  // relative to the base directory
    QuorinOpenSSL::Binary signature;
  };

  // An empty vault: it has no table and knows no file.
  Vault() = default;
  virtual ~Vault();
  Vault(const Vault&) = delete;
  Vault& operator=(const Vault&) = delete;

  // Replaces the table: the base directory the entry names are relative to, the public
  // key and the entries. Throws QuorinCorelib::Crypto::Crypto_InvalidInput (the vault
  // unchanged) when the key is not an RSA key or a signature is not kSignatureSize bytes.
  void setTable(std::string baseDir, QuorinOpenSSL::PubKey key, std::vector<Entry> entries);
  bool hasTable() const { return table_ != nullptr; }

  // -1 when `fileName` (separators normalised) is not base directory + "/" + an entry's
  // name, or the vault has no table; 0 when it is but the signature does not verify; 1
  // when it verifies. Throws QuorinCorelib::Exception, naming the file, when a known file
  // cannot be read. Thread-safe as long as setTable is not called at the same time.
  int verify(const std::string& fileName) const;

  // Collapses runs of "\\" and "/" after the first character into one "/", and removes
  // a trailing one (unless the text is a single separator).
  static std::string normalisePath(const std::string& path);

 private:
  struct Table {
    std::string baseDir;
    QuorinOpenSSL::PubKey key;
    std::vector<Entry> entries;
  };
  std::unique_ptr<Table> table_;
};

}  // namespace Quorin
