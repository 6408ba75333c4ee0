// The keyed checksum that closes every section of a data log: an MD5 over the section's
// lines started from chaining words of the format's own, whose digest is enciphered with
// AES-256 under the checksum key and written as "C2(S2):" and upper-case hexadecimal.
// The exact constants are written down in docs/data-log-format.md for readers.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace Quorin {

using ChecksumKey = std::array<unsigned char, 32>;

// The built-in checksum key (the default of the configuration setting).
const ChecksumKey& defaultChecksumKey();

// Reads a key written as exactly 64 hexadecimal digits (either case). False, and `key`
// untouched, for anything else.
bool parseChecksumKey(std::string_view hex, ChecksumKey& key);

// One running section checksum. Not thread-safe; copyable.
class SectionChecksum {
 public:
  explicit SectionChecksum(const ChecksumKey& key = defaultChecksumKey());

  void setKey(const ChecksumKey& key);
  // Starts a new section: the state goes back to the format's chaining words.
  void reset();
  // Feeds bytes of the section.
  void update(std::string_view bytes);
  // The checksum line of everything fed since the last reset: "C2(S2):" followed by the
  // enciphered digest in upper-case hexadecimal. Does not change the running state.
  std::string text() const;

 private:
  struct State;
  // ... implementation-defined members
};

}  // namespace Quorin
