// The keyed checksum that closes every section of a data log: an MD5 over the section's
// lines started from chaining words of the format's own, whose digest is enciphered with
// AES-256 under the checksum key and written as "C2(S2):" and upper-case hexadecimal.
// The exact constants are written down in docs/data-log-format.md for readers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Quorin {

using ChecksumKey = std::array<unsigned char, 32>;
using Md5Words = std::array<std::uint32_t, 4>;
using Md5Digest = std::array<unsigned char, 16>;

// The four chaining words (A, B, C, D) every section's MD5 starts from: the ASCII bytes of
// "LogGleaner-C2S2!" read as four little-endian 32-bit words. Fixed for good: readers of
// old data logs depend on them.
inline constexpr Md5Words kSectionChainingWords = {0x47676F4Cu, 0x6E61656Cu, 0x432D7265u,
                                                   0x21325332u};

// The built-in checksum key (the default of the configuration setting). Built on first
// use; thread-safe. Never write it to a log.
const ChecksumKey& defaultChecksumKey();

// Reads a key written as exactly 64 hexadecimal digits (either case). False, and `key`
// untouched, for anything else.
bool parseChecksumKey(std::string_view hex, ChecksumKey& key);

// The MD5 digest of `bytes` (padding, length field and compression exactly as RFC 1321
// defines them) started from the chaining words `initial`; the standard words
// {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476} give plain MD5. Throws
// QuorinCorelib::Crypto::Crypto_OutOfMemory only when OpenSSL itself fails.
Md5Digest md5FromWords(const Md5Words& initial, std::string_view bytes);

// The checksum line for a section digest: "C2(S2):" and the 16 digest bytes, enciphered as
// one AES-256 block (no chaining, no padding) under `key`, as 32 upper-case hexadecimal
// digits. Throws Crypto_OutOfMemory or Crypto_InvalidMethod only when OpenSSL fails.
std::string checksumText(const Md5Digest& digest, const ChecksumKey& key);

// One running section checksum. Not thread-safe; copyable (a copy carries the running
// state and the key).
class SectionChecksum {
 public:
  explicit SectionChecksum(const ChecksumKey& key = defaultChecksumKey());
  ~SectionChecksum();
  SectionChecksum(const SectionChecksum& other);
  SectionChecksum& operator=(const SectionChecksum& other);

  void setKey(const ChecksumKey& key);
  // Starts a new section: the state goes back to the format's chaining words.
  void reset();
  // Feeds bytes of the section.
  void update(std::string_view bytes);
  // The MD5 digest of everything fed since the last reset. Does not change the running
  // state.
  Md5Digest digest() const;
  // The checksum line of everything fed since the last reset: "C2(S2):" followed by the
  // enciphered digest in upper-case hexadecimal. Does not change the running state.
  // Throws as checksumText does.
  std::string text() const;

 private:
  // OpenSSL's MD5 context; kept out of this header so its deprecation stays in one file.
  struct State;
  std::unique_ptr<State> state_;
  ChecksumKey key_;
};

}  // namespace Quorin
