/*
 * Checks files against a table of RSA signatures. setTable checks the key and every signature
 * length and normalises the base directory and the entry names, then swaps in the new table.
 * verify normalises the asked-for name the same way, finds the entry it matches, reads the whole
 * file and checks it with SHA-256. Read failures propagate; failures inside the signature check
 * become 0.
 */
#include "crypto/vault.h"

#include <openssl/evp.h>

#include "crypto/crypto_exception.h"

namespace Quorin {

Vault::~Vault() = default;

std::string Vault::normalisePath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  bool lastWasSep = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    const bool sep = c == '/' || c == '\\';
    // The first character is kept as it is, so a leading "//" survives: "//server/share/" gives
    // "//server/share".
    if (i == 0) {
      out += c;
    } else if (!sep) {
      out += c;
    } else if (!lastWasSep) {
      out += '/';
    }
    lastWasSep = i > 0 && sep;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

void Vault::setTable(std::string baseDir, QuorinOpenSSL::PubKey key, std::vector<Entry> entries) {
  if (key.baseId() != EVP_PKEY_RSA) {
    throw QuorinCorelib::Crypto::Crypto_InvalidInput(
        QuorinCorelib::params("not an RSA public key"));
  }
  // Every check runs before table_ is touched, so a bad entry leaves the old table in place.
  for (auto& e : entries) {
    if (e.signature.size() != kSignatureSize) {
      throw QuorinCorelib::Crypto::Crypto_InvalidInput(
          QuorinCorelib::params("signature of " + e.name + " is not 256 bytes"));
    }
    e.name = normalisePath(e.name);
  }
  table_ =
      std::make_unique<Table>(Table{normalisePath(baseDir), std::move(key), std::move(entries)});
}

int Vault::verify(const std::string& fileName) const {
  if (!table_) return -1;
  const std::string name = normalisePath(fileName);
  const Entry* found = nullptr;
  const std::string& base = table_->baseDir;
  // The normalised base has no trailing '/' unless it is "/" itself, so the prefix never becomes
  // "//".
  const std::string prefix = (!base.empty() && base.back() == '/') ? base : base + "/";
  for (const auto& e : table_->entries) {
    // Lengths must match exactly. For example, base "/d" and entry "a.lic" match only the
    // 8-character name "/d/a.lic", never "/d/a.lic.bak".
    if (name.size() == prefix.size() + e.name.size() && name.starts_with(prefix) &&
        name.compare(prefix.size(), e.name.size(), e.name) == 0) {
      found = &e;
      break;
    }
  }
  if (!found) return -1;
  // The file is read outside the try, so a known file that is missing or unreadable throws, naming
  // the file, instead of giving 0.
  const QuorinOpenSSL::Binary content = QuorinOpenSSL::Binary::fromFile(name);
  try {
    QuorinOpenSSL::DigestVerify check;
    check.init(EVP_sha256(), table_->key);
    check.update(content);
    return check.verify(found->signature) ? 1 : 0;
  } catch (const QuorinCorelib::Exception&) {
    return 0;  // a check that cannot be completed does not vouch for the file
  }
}

}  // namespace Quorin
